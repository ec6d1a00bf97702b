// Support of the join tests: a logged-in local session with the database
// "Vostrel", small tables (ID INTEGER primary key, K INTEGER, V INTEGER,
// optionally indexed on K) filled straight through their table managers,
// SELECTs compiled by the session's parser and validator against that
// database, and the walk of a FROM list's cursor values that collects each
// combination as the IDs of its tables (absent for a NULL row).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvview.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaldb.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvtablemgr.h"
#include "tests/helpers/qrvlocaltable.h"
#include "tests/session/qrvlocalsession_fixture.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv::test {

// (K, V) of one row; its ID is its place in the list, from 1.
using JoinRow = std::pair<std::optional<int32_t>, std::optional<int32_t>>;
// Table name -> ID of its row in the combination (absent: NULL row).
using JoinCombo = std::map<std::u16string, std::optional<int32_t>>;

class JoinQueryTest : public LocalSessionTest {
 public:
  void SetUp() override {
    LocalSessionTest::SetUp();
    Engine->Settings()->SetStandardNullBehavior(true);
    S = LoginSession(u"S1");
    Db = AddLocalDatabase(*S, u"Vostrel", u"Vostrel");
    Eval = dynamic_cast<TQRVLocalExprEvaluator*>(S->Evaluator());
    ASSERT_NE(Eval, nullptr);
    SavedDatabase = Eval->Context()->DatabaseManager();
    Eval->Context()->SetDatabaseManager(Db);
  }
  void TearDown() override {
    // The values go first, bottom-up, while every token still stands;
    // then the trees.
    for (auto& Query : Queries)
      if (Query->Tokens() != nullptr) Eval->Reset(Query->Tokens());
    Queries.clear();
    if (Eval != nullptr) Eval->Context()->SetDatabaseManager(SavedDatabase);
    S->Free();
    LocalSessionTest::TearDown();
  }

  void AddJoinTable(const std::u16string& Name, bool IndexK, const std::vector<JoinRow>& Rows) {
    TableSpec Spec;
    Spec.Name = Name;
    Spec.Integer(u"ID").Required = true;
    Spec.Integer(u"K");
    Spec.Integer(u"V");
    Spec.Key(ctPrimaryKey, u"PK_" + Name, {u"ID"});
    if (IndexK) {
      IndexSpec& Index = Spec.Indexes.emplace_back();
      Index.Name = u"IX_" + Name + u"_K";
      Index.Columns = {u"K"};
    }
    CreateLocalTable(*Db, *S, Spec);
    std::unique_ptr<TQRVCursor> Cursor(Db->OpenTable(u"", Name, false, false));
    auto& Manager = *static_cast<TQRVTableManager*>(dynamic_cast<TQRVLocalCursor&>(*Cursor).TableManager());
    const int32_t IDPos = Cursor->Columns().FindByName(u"ID", true)->Position();
    const int32_t KPos = Cursor->Columns().FindByName(u"K", true)->Position();
    const int32_t VPos = Cursor->Columns().FindByName(u"V", true)->Position();
    int32_t ID = 0;
    for (const JoinRow& Row : Rows) {
      RowBuffer Buffer(Manager);
      Buffer->Items(IDPos)->SetAsInteger(++ID);
      if (Row.first) Buffer->Items(KPos)->SetAsInteger(*Row.first);
      if (Row.second) Buffer->Items(VPos)->SetAsInteger(*Row.second);
      InsertValues(Manager, *Buffer);
    }
  }

  // The SELECT compiled against the database; the tree stays with the
  // fixture.
  TQRVExprToken* CompileQuery(const std::u16string& Text) {
    auto& Query = Queries.emplace_back(std::make_unique<TQRVCatalogQuery>(nullptr));
    Query->SetCatalog(Db->Catalog());
    Query->SetExpression(Text);
    Query->Compile();
    EXPECT_TRUE(Query->Compiled());
    return Query->Tokens();
  }

  static TQRVExprToken* FromOf(TQRVExprToken* Q) { return Q->ArgumentTokens(QuerySlot::From); }
  static TQRVExprToken* TableRef(TQRVExprToken* Q, int32_t Index) { return FromOf(Q)->ArgumentTokens(Index); }
  static TQRVCursorValue& ValueOf(TQRVExprToken* Table) { return *dynamic_cast<TQRVCursorValue*>(Table->Value()); }

  // Every FROM table's cursor value opened (or refreshed).
  void OpenSources(TQRVExprToken* Q) {
    for (int32_t I = 0; I < FromOf(Q)->NumArguments(); ++I) Eval->EvaluateTokenValue(TableRef(Q, I));
  }

  // What the query manager does for a run in declared order: the table
  // conditions activated and one filter per join condition on its target.
  void MakeSourceFilters(TQRVExprToken* Q) {
    for (int32_t I = 0; I < FromOf(Q)->NumArguments(); ++I) {
      TQRVExprToken* Table = TableRef(Q, I);
      TQRVLocalCursor& Cursor = *ValueOf(Table).Cursor();
      if (TQRVExprToken* Conditions = Table->ArgumentTokens(TableRefSlot::Conditions))
        for (int32_t C = 0; C < Conditions->NumArguments(); ++C) {
          TQRVLocalFilter* Filter = Cursor.CreateQueryFilter(*Eval->Context(), Conditions->ArgumentTokens(C), false,
                                                             true, true, false, Table, true);
          Conditions->ArgumentTokens(C)->SetFilterObject(Filter);
          Cursor.ActivateQueryFilter(Filter->Handle());
        }
      if (TQRVExprToken* Joins = Table->ArgumentTokens(TableRefSlot::Joins))
        for (int32_t J = 0; J < Joins->NumArguments(); ++J) {
          TQRVExprToken* Join = Joins->ArgumentTokens(J);
          if (Join->TokenOperator() == toCROSSJOIN) continue;
          TQRVExprToken* Target = Join->TargetToken();
          TQRVLocalFilter* Filter = ValueOf(Target).Cursor()->CreateQueryFilter(
              *Eval->Context(), Join->ArgumentTokens(JoinSlot::FirstCondition), false, true, false, false, Target,
              false);
          Join->SetFilterObject(Filter);
        }
    }
  }

  // The combination the FROM list's values stand on now.
  JoinCombo CurrentCombo(TQRVExprToken* Q) {
    JoinCombo Combo;
    for (int32_t I = 0; I < FromOf(Q)->NumArguments(); ++I) {
      TQRVExprToken* Table = TableRef(Q, I);
      TQRVCursorValue& Value = ValueOf(Table);
      const int32_t IDPos = Value.Cursor()->Columns().FindByName(u"ID", true)->Position();
      TQRVValue* ID = Value.ActiveRow()->Values().Items(IDPos);
      const std::u16string Name = Table->CorrelationName().empty() ? Table->Name() : Table->CorrelationName();
      Combo[Name] = ID->Null() ? std::nullopt : std::optional<int32_t>(ID->AsInteger());
    }
    return Combo;
  }

  // The conditions left in WHERE hold for the current combination.
  bool WherePasses(TQRVExprToken* Q) {
    TQRVExprToken* Where = Q->ArgumentTokens(QuerySlot::Where);
    for (int32_t I = 0; Where != nullptr && I < Where->NumArguments(); ++I) {
      TQRVValue* Result = Eval->EvaluateTokenValue(Where->ArgumentTokens(I));
      if (Result->Null() || !Result->AsBoolean()) return false;
    }
    return true;
  }

  // Every combination the driver yields, stepping forward (FirstRow,
  // NextRow) or backward (LastRow, PriorRow), WHERE applied.
  std::vector<JoinCombo> StepCombos(TQRVExprToken* Q, bool Backward) {
    std::vector<JoinCombo> Combos;
    TQRVCursorValue& Driver = ValueOf(TableRef(Q, 0));
    bool Continue = true;
    bool Found = Backward ? Driver.LastRow(false, Continue) : Driver.FirstRow(false, Continue);
    // A runaway walk must end the test, not hang it.
    for (int32_t Guard = 0; Found && Guard < 1000000; ++Guard) {
      if (WherePasses(Q)) Combos.push_back(CurrentCombo(Q));
      Found = Backward ? Driver.PriorRow(false, Continue) : Driver.NextRow(false, Continue);
    }
    return Combos;
  }

  static std::vector<JoinCombo> Sorted(std::vector<JoinCombo> Combos) {
    std::sort(Combos.begin(), Combos.end());
    return Combos;
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* Db = nullptr;
  TQRVLocalExprEvaluator* Eval = nullptr;
  TQRVStorageDatabaseManager* SavedDatabase = nullptr;
  std::vector<std::unique_ptr<TQRVCatalogQuery>> Queries;
};

}  // namespace qrv::test
