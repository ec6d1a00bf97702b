// What the INSERT, UPDATE and DELETE tests share: the query-manager
// fixture's session and database, DML statements compiled by the
// session's parser and validator, managers over them, and the rows of a
// table read back as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalogexpr.h"
#include "execution/qrvdmlmgr.h"
#include "sql/qrvexpr_parser.h"
#include "tests/execution/qrvquerymgr_testutil.h"
#include "tests/execution/qrvsqldiff_corpus.h"

namespace qrv::qmtest {

// A DML statement as a session prepares it: dynamic parameters allowed.
class DmlSessionStatement : public TQRVCatalogStatement {
 public:
  using TQRVCatalogStatement::TQRVCatalogStatement;
  TQRVExprToken* Parse() override {
    TQRVExprParser* Parser = ConfigParser();
    Parser->Initialize(this);
    return Parser->ParseStatement(SessionStatementOptions);
  }
};

class DmlTest : public QueryManagerTest {
 protected:
  void TearDown() override {
    // Managers go before the trees they run, the values before their tree.
    Managers.clear();
    for (const std::unique_ptr<DmlSessionStatement>& Statement : Statements) Evaluator->Reset(Statement->Tokens());
    Statements.clear();
    QueryManagerTest::TearDown();
  }

  // The statement bound by the session's validator; the test keeps it.
  TQRVExprToken* CompileDml(const std::u16string& Text) {
    auto Statement = std::make_unique<DmlSessionStatement>(nullptr);
    Statement->SetCatalog(M->Catalog());
    Statement->SetExpression(Text);
    Statement->Compile();
    TQRVExprToken* Tokens = Statement->Tokens();
    Statements.push_back(std::move(Statement));
    return Tokens;
  }

  // A manager over Text, prepared, kept until the test ends.
  template <class TManager>
  TManager* NewDml(const std::u16string& Text) {
    TQRVExprToken* Tokens = CompileDml(Text);
    auto Made = std::make_unique<TManager>(Evaluator, Tokens);
    TManager* Raw = Made.get();
    Managers.push_back(std::move(Made));
    Raw->Prepare();
    return Raw;
  }
  // Prepares and executes Text once; its affected row count.
  template <class TManager>
  int32_t Run(const std::u16string& Text) {
    TManager* Manager = NewDml<TManager>(Text);
    EXPECT_TRUE(Manager->Execute());
    return Manager->AffectedRowCount();
  }
  int32_t Insert(const std::u16string& Text) { return Run<TQRVInsertManager>(Text); }
  int32_t Update(const std::u16string& Text) { return Run<TQRVUpdateManager>(Text); }
  int32_t Delete(const std::u16string& Text) { return Run<TQRVDeleteManager>(Text); }

  // The statement's dynamic parameter Index (place 0 of its body).
  TQRVValue* DmlParam(TQRVDmlManager& Manager, int32_t Index) {
    TQRVExprToken* Params = Manager.Tokens()->ArgumentTokens(QuerySlot::Parameters);
    EXPECT_TRUE(Params != nullptr && Index < Params->NumArguments());
    return Evaluator->TokenValue(Params->ArgumentTokens(Index));
  }

  // Every live row of Table, its visible columns as text joined by "|"
  // (NULL for NULL), sorted.
  std::vector<std::string> TableRows(const std::u16string& Table) {
    std::unique_ptr<TQRVCursor> Cursor(M->OpenTable(u"", Table, true, false));
    std::vector<std::string> Rows = CursorTextRows(*Cursor);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  std::vector<std::unique_ptr<DmlSessionStatement>> Statements;
  std::vector<std::unique_ptr<TQRVExecutionManager>> Managers;
};

inline std::vector<std::string> DmlSorted(std::vector<std::string> Rows) {
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

}  // namespace qrv::qmtest
