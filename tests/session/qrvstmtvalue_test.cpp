// The values procedural code holds for prepared statements and called
// routines (made by the session evaluator's factory), and prepared
// procedure calls: their errors at the caller's position, result cursors
// and rows, and the routine manager opened with a shared lock while
// prepared. What must hold when a body fails (status lines, log, the
// caller's user) is tested here; bodies that run are the interpreter's
// tests (tests/execution/qrvinterp_*).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvuser.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvprocmgr.h"
#include "session/qrvstmtmgr.h"
#include "session/qrvstmtvalue.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvviewmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

class RoutineValuesTest : public QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    CreateTable(u"T", true);
    InsertNumbered(u"T", 6);
    S->SetOnStatusMessage([this](const std::u16string& Msg) { Lines.push_back(Msg); });
  }
  void TearDown() override {
    Values.clear();
    Tokens.clear();
    QueryManagerTest::TearDown();
  }

  // A token named Name at line 3, column 5, kept until the test ends;
  // with CursorName it is the statement of a cursor declaration.
  TQRVExprToken* NamedToken(TQRVTokenType Type, const std::u16string& Name, const std::u16string& CursorName = {}) {
    auto Token = std::make_unique<TQRVExprToken>(Type, toNONE);
    Token->SetName(Name);
    Token->SetLine(3);
    Token->SetCol(5);
    TQRVExprToken* Raw = Token.get();
    if (CursorName.empty()) {
      Tokens.push_back(std::move(Token));
      return Raw;
    }
    auto Cursor = std::make_unique<TQRVExprToken>(ttCURSOR, toNONE);
    Cursor->SetName(CursorName);
    // The tree does not own its nodes here: both stay in Tokens.
    Cursor->AddArgument(Raw);
    Tokens.push_back(std::move(Cursor));
    Tokens.push_back(std::move(Token));
    return Raw;
  }
  template <class TValue>
  TValue* MadeBy(TQRVExprToken* Token) {
    std::unique_ptr<TQRVValue> Made = CreateRoutineValue(*Evaluator, Token);
    auto* Typed = dynamic_cast<TValue*>(Made.get());
    EXPECT_NE(Typed, nullptr);
    Values.push_back(std::move(Made));
    return Typed;
  }

  // A procedure P (IN A INTEGER, OUT B INTEGER) with an empty body, or
  // with Header in place of the parameter list and Body in place of the
  // body.
  TQRVRoutine* AddProcedure(const std::u16string& Header = u"(IN A INTEGER, OUT B INTEGER)",
                            const std::u16string& Body = u"BEGIN\r\nEND") {
    TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
    M->CatalogManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Procedures().GetNewObject(S->CurrentUser());
    auto* Procedure = static_cast<TQRVRoutine*>(Obj.get());
    Procedure->SetName(u"P");
    Procedure->SetLockSlot(M->Catalog()->GetNewRoutineLockSlot());
    Procedure->Definition().SetExpression(u"PROCEDURE P " + Header + u"\r\n" + Body);
    for (const auto& [Name, Mode] : {std::pair<std::u16string, int32_t>{u"A", rpInput}, {u"B", rpOutput}}) {
      std::unique_ptr<TQRVConfigObject> P = Procedure->Params().GetNewObject();
      auto* Param = static_cast<TQRVRoutineParam*>(P.get());
      Param->SetName(Name);
      Param->SetParamType(Mode);
      Param->SetDataType(dtInteger);
      Procedure->Params().Add(std::move(P));
    }
    Procedure->GrantDefaultPrivileges();
    Schema.Procedures().Add(std::move(Obj));
    M->CatalogManager()->EndUpdate();
    return Procedure;
  }

  std::vector<std::unique_ptr<TQRVExprToken>> Tokens;
  std::vector<std::unique_ptr<TQRVValue>> Values;
  std::vector<std::u16string> Lines;
};

TEST_F(RoutineValuesTest, UnpreparedStatementAndRoutineFailAtTheCallersPosition) {
  auto* Statement = MadeBy<TQRVStatementValue>(NamedToken(ttSTATEMENT, u"S"));
  const EQRVException E = Raised([&] { Statement->Execute(nullptr, 3, 5); });
  EXPECT_EQ(E.ErrorCode(), 900);
  EXPECT_EQ(E.ErrorMsg(),
            u"An error occurred with the statement at line 3 and column 5 (An attempt was made to execute the "
            u"unprepared statement S)");
  EXPECT_EQ(E.ErrorLine(), 3);
  EXPECT_EQ(E.ErrorColumn(), 5);

  auto* Routine = MadeBy<TQRVRoutineValue>(NamedToken(ttPROCREF, u"P"));
  const EQRVException R = Raised([&] { Routine->Execute(nullptr); });
  EXPECT_EQ(R.ErrorCode(), 901);
  EXPECT_EQ(R.ErrorMsg(),
            u"An error occurred with the P routine at line 3 and column 5 (An attempt was made to execute the "
            u"unprepared procedure P)");
  EXPECT_EQ(R.ErrorLine(), 3);
  EXPECT_EQ(R.ErrorColumn(), 5);
}

TEST_F(RoutineValuesTest, CursorChecksNameTheCursor) {
  auto* Statement = MadeBy<TQRVStatementValue>(NamedToken(ttSTATEMENT, u"S", u"C"));
  const EQRVException Closed = Raised([&] { Statement->CheckCursorOpen(3, 5); });
  EXPECT_EQ(Closed.ErrorCode(), 1000);
  EXPECT_EQ(Closed.ErrorMsg(),
            u"An error occurred with the cursor C at line 3 and column 5 (An attempt was made to access a closed "
            u"cursor)");
  // Grp = NULL matches nothing: the cursor is open without a row.
  Statement->Prepare(u"SELECT ID FROM T WHERE Grp = ?", 3, 5);
  Statement->Execute(nullptr, 3, 5);
  ASSERT_NE(Statement->ResultCursor(), nullptr);
  EXPECT_EQ(Statement->ResultCursor()->Name(), u"C");
  Statement->CheckCursorOpen(3, 5);
  const EQRVException NoRow = Raised([&] { Statement->CheckActiveRow(3, 5); });
  EXPECT_EQ(NoRow.ErrorCode(), 1000);
  EXPECT_EQ(NoRow.ErrorMsg(),
            u"An error occurred with the cursor C at line 3 and column 5 (The cursor has no active row)");
}

TEST_F(RoutineValuesTest, ExecutedStatementKeepsItsCursorAndFirstRow) {
  auto* Statement = MadeBy<TQRVStatementValue>(NamedToken(ttSTATEMENT, u"S"));
  Statement->SetWantLiveResult(false);
  Statement->Prepare(u"SELECT ID, Name FROM T WHERE Grp = 2 ORDER BY ID", 1, 1);
  for (int32_t Round = 0; Round < 2; ++Round) {
    Statement->Execute(nullptr, 1, 1);
    ASSERT_NE(Statement->ResultCursor(), nullptr);
    Statement->CheckActiveRow(1, 1);
    EXPECT_EQ(Statement->ResultCursor()->RowCount(), 2);
    ASSERT_NE(Statement->ResultCursorRow(), nullptr);
    EXPECT_EQ(Statement->StatementManager()->AffectedRowCount(), 2);
  }
  Statement->UnPrepare();
  EXPECT_EQ(Statement->ResultCursor(), nullptr);
  EXPECT_EQ(Statement->StatementManager(), nullptr);
}

TEST_F(RoutineValuesTest, ReturnedCursorTakesItsStatementAlong) {
  std::unique_ptr<TQRVValue> Made = CreateRoutineValue(*Evaluator, NamedToken(ttSTATEMENT, u"S"));
  auto* Statement = dynamic_cast<TQRVStatementValue*>(Made.get());
  ASSERT_NE(Statement, nullptr);
  Statement->Prepare(u"SELECT ID FROM T WHERE Grp = 1", 1, 1);
  Statement->Execute(nullptr, 1, 1);
  TQRVLocalCursor* Cursor = Statement->ResultCursor();
  ASSERT_NE(Cursor, nullptr);
  const int32_t StmtHandle = Statement->StatementManager()->Handle();
  // As a routine hands back the cursor of its RETURN CURSOR statement.
  Statement->ReleaseResultCursor(false);
  Cursor->SetStatementValue(std::move(Made));
  EXPECT_EQ(Cursor->RowCount(), 2);
  EXPECT_TRUE(S->StatementManagers().ObjectExists(StmtHandle));
  delete Cursor;
  EXPECT_FALSE(S->StatementManagers().ObjectExists(StmtHandle));
}

TEST_F(RoutineValuesTest, ExecutionErrorsAreWrappedAtTheStatement) {
  auto* Failing = MadeBy<TQRVStatementValue>(NamedToken(ttSTATEMENT, u"S"));
  Failing->SetWantLiveResult(false);
  Failing->Prepare(u"SELECT ID, CAST(Name AS INTEGER) FROM T", 7, 2);
  const EQRVException Engine = Raised([&] { Failing->Execute(nullptr, 7, 2); });
  EXPECT_NE(Engine.ErrorCode(), 900);
  EXPECT_EQ(Engine.ErrorMsg().rfind(u"An error occurred with the statement at line 7 and column 2 (", 0), 0u)
      << platform::Utf16ToUtf8(Engine.ErrorMsg());
  EXPECT_EQ(Engine.ErrorLine(), 7);

  // An administrative statement's error keeps its code and is placed at
  // the caller's position too.
  auto* Admin = MadeBy<TQRVStatementValue>(NamedToken(ttSTATEMENT, u"D"));
  Admin->Prepare(u"MIGRATE DATABASE FROM M", 7, 2);
  const EQRVException Wrapped = Raised([&] { Admin->Execute(nullptr, 7, 2); });
  EXPECT_EQ(Wrapped.ErrorCode(), 401);
  EXPECT_EQ(Wrapped.ErrorMsg().rfind(u"An error occurred with the statement at line 7 and column 2 (", 0), 0u);
}

TEST_F(RoutineValuesTest, StatementValueParametersComeFromTheUsingValues) {
  auto* Statement = MadeBy<TQRVStatementValue>(NamedToken(ttSTATEMENT, u"S"));
  Statement->Prepare(u"UPDATE T SET Price = ? WHERE Grp = ?", 1, 1);
  // Without USING values both parameters are NULL: no row has Grp NULL.
  Statement->Execute(nullptr, 1, 1);
  EXPECT_EQ(Statement->StatementManager()->AffectedRowCount(), 0);
  EXPECT_EQ(Statement->ResultCursor(), nullptr);
}

TEST_F(RoutineValuesTest, ProcedureManagerHoldsTheRoutineWhilePrepared) {
  TQRVRoutine* Procedure =
      AddProcedure(u"(IN A INTEGER, OUT B INTEGER)", u"BEGIN RAISE ERROR CODE 10020 MESSAGE 'fails'; END");
  TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
  Manager->Prepare(u"P");
  ASSERT_NE(Manager->RoutineManager(), nullptr);
  EXPECT_EQ(Manager->Routine(), Procedure);
  EXPECT_TRUE(Manager->RoutineManager()->Opened());
  ASSERT_EQ(Manager->ParamValues().Count(), 2);
  EXPECT_EQ(Manager->GetResultValue(), nullptr);
  TQRVUser* Caller = S->CurrentUser();

  // The body raises: the run fails, and says so on every channel, with
  // the caller's user current again.
  EXPECT_THROW(Manager->Execute(), std::exception);
  EXPECT_EQ(S->CurrentUser(), Caller);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], u"Executing the P procedure...");
  // The session's progress time under the test's fixed clock.
  EXPECT_EQ(Lines[1], u"The execution of the P procedure did not complete and was stopped at 0 seconds");
  EXPECT_EQ(Events(*S).back().FunctionCode, EventExecuteProcedure);
  EXPECT_EQ(Events(*S).back().ErrorCode, 10020);

  // Inside procedural code: no lines.
  Lines.clear();
  Manager->SetInRoutine(true);
  EXPECT_THROW(Manager->Execute(), std::exception);
  EXPECT_TRUE(Lines.empty());

  const int32_t Handle = Manager->Handle();
  Manager->UnPrepare();
  EXPECT_EQ(Manager->RoutineManager(), nullptr);
  Manager->Free();
  EXPECT_FALSE(M->ProcedureManagers().ObjectExists(Handle));
  EXPECT_FALSE(S->ProcedureManagers().ObjectExists(Handle));
}

TEST_F(RoutineValuesTest, DirectRunOfABodySendsItsLinesAndHandsNoCursor) {
  AddProcedure(u"(IN A INTEGER, OUT B INTEGER)", u"BEGIN SET B = A + 1; END");
  TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
  Manager->Prepare(u"P");
  TQRVUser* Caller = S->CurrentUser();
  Manager->ParamValues().Items(0)->SetAsInteger(41);
  EXPECT_EQ(Manager->Execute(), nullptr);
  EXPECT_EQ(Manager->ParamValues().Items(1)->AsInteger(), 42);
  EXPECT_EQ(S->CurrentUser(), Caller);
  // The session's progress time under the test's fixed clock.
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Executing the P procedure...",
                                                u"The P procedure was executed successfully in 0 seconds"}));
  Manager->Free();
}

TEST_F(RoutineValuesTest, EachCallLevelKeepsItsOwnInAndInOutValues) {
  AddProcedure(u"(IN A INTEGER, INOUT C INTEGER)");
  TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
  Manager->Prepare(u"P");
  TQRVExprToken* Params = Manager->Routine()->Definition().Tokens()->ArgumentTokens(RoutineSlot::Parameters);
  ASSERT_EQ(Params->NumArguments(), 2);
  // The outer level's values.
  Manager->ParamValues().Items(0)->SetAsInteger(1);
  Manager->ParamValues().Items(1)->SetAsInteger(10);
  // An inner call passing other variables to both parameters.
  TQRVExprToken* Call = NamedToken(ttCLAUSE, u"");
  TQRVExprToken* First = NamedToken(ttVARIABLEREF, u"X");
  TQRVExprToken* Second = NamedToken(ttVARIABLEREF, u"Y");
  Call->AddArgument(First);
  Call->AddArgument(Second);
  Manager->EnterRoutineCall(Call);
  ASSERT_EQ(Manager->ParamValues().Count(), 2);
  EXPECT_TRUE(Manager->ParamValues().Items(0)->Null());
  EXPECT_TRUE(Manager->ParamValues().Items(1)->Null());
  Manager->ParamValues().Items(0)->SetAsInteger(2);
  Manager->ParamValues().Items(1)->SetAsInteger(99);
  Manager->LeaveRoutineCall(Call);
  EXPECT_EQ(Manager->ParamValues().Items(0)->AsInteger(), 1);
  EXPECT_EQ(Manager->ParamValues().Items(1)->AsInteger(), 10);

  // A parameter passed on as itself is not saved: the inner level works
  // on the caller's value.
  Second->SetSourceToken(Params->ArgumentTokens(1));
  Manager->EnterRoutineCall(Call);
  Manager->ParamValues().Items(1)->SetAsInteger(42);
  Manager->LeaveRoutineCall(Call);
  EXPECT_EQ(Manager->ParamValues().Items(1)->AsInteger(), 42);
  EXPECT_EQ(Manager->ParamValues().Items(0)->AsInteger(), 1);
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
  Manager->Free();
}

TEST_F(RoutineValuesTest, ClosingTheDatabaseUnpreparesThenFreesProcedures) {
  AddProcedure(u"(IN A INTEGER, OUT B INTEGER)", u"BEGIN SET B = A * 2; END");
  TQRVLocalProcedureManager* Ran = Create<TQRVLocalProcedureManager>(M).release();
  Ran->Prepare(u"P");
  Ran->ParamValues().Items(0)->SetAsInteger(4);
  EXPECT_EQ(Ran->Execute(), nullptr);
  TQRVLocalProcedureManager* Idle = Create<TQRVLocalProcedureManager>(M).release();
  Idle->Prepare(u"P");
  const std::vector<int32_t> Handles = {Ran->Handle(), Idle->Handle()};
  Values.clear();
  Tokens.clear();
  Scope.reset();
  for (const std::unique_ptr<QmSessionQuery>& Query : Compiled) Evaluator->Reset(Query->Tokens());
  Compiled.clear();
  // Forced, as the session closes its databases.
  M->Close(true);
  for (const int32_t Handle : Handles) {
    EXPECT_FALSE(M->ProcedureManagers().ObjectExists(Handle)) << Handle;
    EXPECT_FALSE(S->ProcedureManagers().ObjectExists(Handle)) << Handle;
  }

  // Opened again, the procedure was let go of: it prepares and runs.
  M = OpenQ(*S);
  TQRVEvaluatorContext Context;
  Context.Assign(*Evaluator->Context());
  Context.SetDatabaseManager(M);
  Scope = std::make_unique<TQRVEvaluatorContextScope>(*Evaluator, Context);
  TQRVLocalProcedureManager* Again = Create<TQRVLocalProcedureManager>(M).release();
  Again->Prepare(u"P");
  EXPECT_TRUE(Again->RoutineManager()->Opened());
  Again->ParamValues().Items(0)->SetAsInteger(5);
  EXPECT_EQ(Again->Execute(), nullptr);
  EXPECT_EQ(Again->ParamValues().Items(1)->AsInteger(), 10);
  Again->Free();
}

TEST_F(RoutineValuesTest, UnknownProcedureIsRefusedAndLeavesNothingOpen) {
  TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
  const EQRVException E = Raised([&] { Manager->Prepare(u"Missing"); });
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_EQ(Manager->RoutineManager(), nullptr);
  Manager->Free();
}

}  // namespace
}  // namespace qrv::qmtest
