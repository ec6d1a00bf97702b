// What the schema-definition tests share: a logged-in local session with
// the database "Q" open and current for the session's evaluator,
// statements compiled by the session's parser and validator, and tables
// created or altered the way the DDL handlers do it (Begin, the fills,
// End or Cancel).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvlocktype.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "tests/session/qrvlocalsession_fixture.h"

namespace qrv::filltest {

class SchemaFillTest : public test::LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    S = LoginSession();
    AddFillDatabase(u"Q");
    M = OpenFillDatabase(u"Q");
    Evaluator = dynamic_cast<TQRVLocalExprEvaluator*>(S->Evaluator());
    ASSERT_NE(Evaluator, nullptr);
    TQRVEvaluatorContext Context;
    Context.Assign(*Evaluator->Context());
    Context.SetDatabaseManager(M);
    Scope = std::make_unique<TQRVEvaluatorContextScope>(*Evaluator, Context);
  }
  void TearDown() override {
    CancelAlter();
    for (const std::unique_ptr<TQRVCatalogStatement>& St : Statements) Evaluator->Reset(St->Tokens());
    Statements.clear();
    Scope.reset();
    S->Free();
    LocalSessionTest::TearDown();
  }

  void AddFillDatabase(const std::u16string& Name) {
    S->ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S->Config()->Databases().GetNewObject(S->CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(Name);
    Container->SetPath(Name);
    Container->GrantDefaultPrivileges();
    S->Config()->Databases().Add(std::move(New));
    S->ConfigManager()->EndUpdate();
  }
  TQRVLocalDatabaseManager* OpenFillDatabase(const std::u16string& Name) {
    return dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(Name, ltShared));
  }

  // The statement bound by the session's validator against Database's
  // catalog (Q's by default); the test keeps it.
  TQRVExprToken* Statement(const std::u16string& Text, TQRVLocalDatabaseManager* Database = nullptr) {
    auto St = std::make_unique<TQRVCatalogStatement>(nullptr);
    St->SetCatalog((Database != nullptr ? Database : M)->Catalog());
    St->SetExpression(Text);
    St->Compile();
    TQRVExprToken* Tokens = St->Tokens();
    Statements.push_back(std::move(St));
    return Tokens;
  }

  // CREATE TABLE as its handler runs it: the system column, the elements
  // in order, the table clauses, the hidden key when none was declared.
  TQRVBaseTable* CreateTable(const std::u16string& Text, TQRVLocalDatabaseManager* Database = nullptr) {
    TQRVLocalDatabaseManager& D = Database != nullptr ? *Database : *M;
    TQRVExprToken* St = Statement(Text, &D);
    TQRVBaseTable* T = D.BeginCreateTable(St->ArgumentTokens(TableDefSlot::Table)->Name());
    try {
      T->CreateSystemColumns();
      TQRVExprToken* Entries = St->ArgumentTokens(TableDefSlot::Entries);
      for (int32_t I = 0; I < Entries->NumArguments(); ++I)
        Evaluator->FillTableEntry(*T, Entries->ArgumentTokens(I), false);
      Evaluator->FillTableClauses(*T, St);
      T->CheckForPrimaryKeyConstraint();
      D.EndCreateTable(T);
    } catch (...) {
      D.CancelCreateTable(T);
      throw;
    }
    return T;
  }

  // ALTER TABLE applied to a working copy that the test looks at; the
  // alteration is cancelled when the test ends (or by CancelAlter).
  TQRVBaseTable* AlterCopy(const std::u16string& Text) {
    TQRVExprToken* St = Statement(Text);
    Altered = M->BeginAlterTable(St->ArgumentTokens(TableDefSlot::Table)->Name());
    Copy = M->CreateMaintenanceTable(*Altered);
    Copy->SetAlterState({});
    TQRVExprToken* Entries = St->ArgumentTokens(TableDefSlot::Entries);
    for (int32_t I = 0; I < Entries->NumArguments(); ++I)
      Evaluator->FillTableEntry(*Copy, Entries->ArgumentTokens(I), true);
    Evaluator->FillTableClauses(*Copy, St);
    return Copy;
  }
  // The same, cancelled when a fill raises, the error passed on.
  void AlterExpectingError(const std::u16string& Text) {
    try {
      AlterCopy(Text);
    } catch (...) {
      CancelAlter();
      throw;
    }
  }
  void CancelAlter() {
    if (Altered != nullptr) M->CancelAlterTable(Altered, Copy);
    Altered = nullptr;
    Copy = nullptr;
  }

  TQRVBaseTable* FindFillTable(const std::u16string& Name) {
    return M->Catalog()->FindTable(*M->Catalog()->DefaultSchema(), Name, nullptr, true, true);
  }
  // The visible column names in order.
  static std::vector<std::u16string> ColumnNames(const TQRVBaseTable& T) {
    std::vector<std::u16string> Names;
    for (int32_t I = 0; I < T.Columns().Count(); ++I)
      if (!T.Columns().GetColumn(I)->Hidden()) Names.push_back(T.Columns().GetColumn(I)->Name());
    return Names;
  }
  static int32_t PrimaryKeyCount(const TQRVBaseTable& T) {
    int32_t Count = 0;
    for (int32_t I = 0; I < T.Constraints().Count(); ++I)
      if (T.Constraints().GetConstraint(I)->ConstraintType() == ctPrimaryKey) ++Count;
    return Count;
  }
  static TQRVConstraint* ConstraintOf(const TQRVBaseTable& T, const std::u16string& Name) {
    return static_cast<TQRVConstraint*>(T.Constraints().FindByName(Name, true));
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
  TQRVLocalExprEvaluator* Evaluator = nullptr;
  std::unique_ptr<TQRVEvaluatorContextScope> Scope;
  std::vector<std::unique_ptr<TQRVCatalogStatement>> Statements;
  TQRVBaseTable* Altered = nullptr;
  TQRVBaseTable* Copy = nullptr;
};

// The names of the states in a set, in ordinal order, for comparisons
// that read well when they fail.
inline std::vector<std::string> FillStateNames(const TQRVAlterStates& States) {
  static const char* const Names[AlterStateCount] = {
      "asRebuild",           "asRebuildAll",           "asRebuildRows",           "asRebuildIndexes",
      "asRebuildAllIndexes", "asRebuildUpdates",       "asIdentityColumnsAltered", "asColumnsAltered",
      "asColumnAdded",       "asColumnAltered",        "asColumnDropped",         "asIndexesAltered",
      "asIndexesDropped",    "asConstraintsAltered",   "asKeyConstraintAdded",    "asKeyConstraintAltered",
      "asKeyConstraintDropped", "asCheckConstraintAdded", "asCheckConstraintAltered", "asCheckConstraintDropped",
      "asIndexAltered",      "asRebuildIndex"};
  std::vector<std::string> Out;
  for (int32_t I = 0; I < AlterStateCount; ++I)
    if (States.Contains(static_cast<TQRVAlterState>(I))) Out.push_back(Names[I]);
  return Out;
}

}  // namespace qrv::filltest
