// What the procedural interpreter's tests share: the query tests' session
// (database "Q" current for the evaluator), scripts compiled by the
// session's parser and validator and run through ExecuteRoutineBody under
// the pushed context, stored procedures and functions added to Q's
// catalog, and the log, status, progress and debugger callbacks recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::interptest {

class InterpTest : public qmtest::QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    TQRVEvaluatorContext& C = Scope->Context();
    C.SetOnLogMessage([this](const std::u16string& Msg) { Logs.push_back(Msg); });
    C.SetOnStatusMessage([this](const std::u16string& Msg, bool User) {
      if (User) Statuses.push_back(Msg);
    });
  }
  void TearDown() override {
    for (const std::unique_ptr<TQRVScriptRoutine>& Script : Scripts) Evaluator->Reset(Script->Tokens());
    Scripts.clear();
    QueryManagerTest::TearDown();
  }

  // "SCRIPT <Text>" compiled and initialised; the test keeps it.
  TQRVExprToken* CompileScript(const std::u16string& Text) {
    auto Script = std::make_unique<TQRVScriptRoutine>(nullptr);
    Script->SetCatalog(M->Catalog());
    Script->SetExpression(u"SCRIPT " + Text);
    Script->Compile();
    TQRVExprToken* Tokens = Script->Tokens();
    Scripts.push_back(std::move(Script));
    Evaluator->Initialize(Tokens);
    return Tokens;
  }
  // Compiles and runs a script body ("BEGIN ... END").
  TQRVExprToken* RunScript(const std::u16string& Text) {
    TQRVExprToken* Tokens = CompileScript(Text);
    Evaluator->ExecuteRoutineBody(Tokens);
    return Tokens;
  }
  // The engine error a script raises (code 0 when it raises none).
  EQRVException ScriptError(const std::u16string& Text) {
    TQRVExprToken* Tokens = CompileScript(Text);
    try {
      Evaluator->ExecuteRoutineBody(Tokens);
    } catch (const EQRVException& E) {
      return E;
    }
    return EQRVException(0, u"");
  }

  // A stored procedure or function of Q from its definition text
  // ("PROCEDURE P (...) BEGIN ... END", "FUNCTION F (...) RETURNS ...").
  void AddRoutine(const std::u16string& Name, const std::u16string& Definition, bool Function) {
    TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
    M->CatalogManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> Obj =
        Function ? Schema.Functions().GetNewObject(S->CurrentUser()) : Schema.Procedures().GetNewObject(S->CurrentUser());
    auto* Routine = static_cast<TQRVRoutine*>(Obj.get());
    Routine->SetName(Name);
    Routine->SetLockSlot(M->Catalog()->GetNewRoutineLockSlot());
    Routine->Definition().SetExpression(Definition);
    Routine->GrantDefaultPrivileges();
    if (Function)
      Schema.Functions().Add(std::move(Obj));
    else
      Schema.Procedures().Add(std::move(Obj));
    M->CatalogManager()->EndUpdate();
  }

  std::vector<std::unique_ptr<TQRVScriptRoutine>> Scripts;
  std::vector<std::u16string> Logs;
  std::vector<std::u16string> Statuses;
};

}  // namespace qrv::interptest
