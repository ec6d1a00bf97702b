// The procedural interpreter's calls and data statements: CALL and
// stored functions (recursion, the nesting limit, parameter passing),
// transactions, USE, and loops stopped through the session's progress
// handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvuser.h"
#include "engine/qrvparam.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvfixedclock.h"
#include "session/qrvprocmgr.h"
#include "session/qrvstmtvalue.h"
#include "tests/execution/qrvinterp_testutil.h"
#include "tests/helpers/qrvstoragedouble.h"

namespace qrv::interptest {
namespace {

using CallTexts = std::vector<std::u16string>;

TEST_F(InterpTest, RecursiveProcedureKeepsEachActivationsValues) {
  AddRoutine(u"Fact",
             u"PROCEDURE Fact (IN N INTEGER, OUT R INTEGER) BEGIN DECLARE Mine, Inner INTEGER; SET Mine = N;"
             u" IF N <= 1 THEN SET R = 1; ELSE CALL Fact(N - 1, Inner); SET R = N * Inner; END IF;"
             u" IF Mine <> N THEN RAISE ERROR CODE 10010 MESSAGE 'lost'; END IF; END",
             false);
  RunScript(u"BEGIN DECLARE R INTEGER; CALL Fact(10, R); SET LOG MESSAGE TO CAST(R AS VARCHAR(20)); END");
  EXPECT_EQ(Logs, (CallTexts{u"3628800"}));
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

TEST_F(InterpTest, RoutineBodiesNestAtMost64Deep) {
  AddRoutine(u"Down", u"PROCEDURE Down (IN N INTEGER) BEGIN IF N > 1 THEN CALL Down(N - 1); END IF; END", false);
  AddRoutine(u"Endless", u"PROCEDURE Endless (IN N INTEGER) BEGIN CALL Endless(N + 1); END", false);
  TQRVUser* Caller = S->CurrentUser();
  TQRVEvaluatorContext* Context = Evaluator->Context();
  // The script and 63 levels of Down: 64 bodies.
  RunScript(u"BEGIN CALL Down(63); SET LOG MESSAGE TO 'deep'; END");
  EXPECT_EQ(Logs, (CallTexts{u"deep"}));
  EXPECT_EQ(ScriptError(u"BEGIN CALL Down(64); END").ErrorCode(), 901);

  const EQRVException E = ScriptError(u"BEGIN CALL Endless(1); END");
  EXPECT_EQ(E.ErrorCode(), 901);
  // Each CALL level wraps the message; the innermost detail is the limit.
  const std::u16string& Msg = E.ErrorMsg();
  EXPECT_EQ(Msg.rfind(u"An error occurred with the Endless routine at line 1 and column ", 0), 0u)
      << platform::Utf16ToUtf8(Msg);
  const size_t Last = Msg.find_last_not_of(u')');
  ASSERT_NE(Last, std::u16string::npos);
  const std::u16string Limit = u"(Routines cannot be nested more than 64 levels deep";
  EXPECT_EQ(Msg.substr(Last + 1 - Limit.size(), Limit.size()), Limit) << platform::Utf16ToUtf8(Msg);
  // Everything is as it was.
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
  EXPECT_EQ(Evaluator->Context(), Context);
  EXPECT_EQ(S->CurrentUser(), Caller);
  EXPECT_EQ(Evaluator->RoutineDepth(), 0);
  // And the session still runs routines.
  Logs.clear();
  RunScript(u"BEGIN CALL Down(3); SET LOG MESSAGE TO 'again'; END");
  EXPECT_EQ(Logs, (CallTexts{u"again"}));
}

TEST_F(InterpTest, FunctionsReturnTheirValue) {
  AddRoutine(u"Twice", u"FUNCTION Twice (IN X INTEGER) RETURNS INTEGER BEGIN RETURN X * 2; END", true);
  AddRoutine(u"Early",
             u"FUNCTION Early (IN X INTEGER) RETURNS INTEGER BEGIN DECLARE Y INTEGER; SET Y = X;"
             u" IF X > 0 THEN LEAVE; END IF; SET Y = 100; RETURN Y + 1; END",
             true);
  RunScript(
      u"BEGIN SET LOG MESSAGE TO CAST(Twice(21) AS VARCHAR(10));"
      u" SET LOG MESSAGE TO CAST(Twice(Twice(3)) AS VARCHAR(10));"
      u" SET LOG MESSAGE TO CAST(Early(5) AS VARCHAR(10)); SET LOG MESSAGE TO CAST(Early(0) AS VARCHAR(10)); END");
  // LEAVE of the body (the innermost named block) still evaluates RETURN.
  EXPECT_EQ(Logs, (CallTexts{u"42", u"12", u"6", u"101"}));
}

TEST_F(InterpTest, FunctionEndedByABareRaiseReturnsNothing) {
  // A bare RAISE parses only in scripts, ERROR triggers and EXCEPTION
  // clauses: the body is built from a compiled function by putting a
  // RAISE node before its statements.
  AddRoutine(u"Plain", u"FUNCTION Plain (IN X INTEGER) RETURNS INTEGER BEGIN RETURN X + 1; END", true);
  TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
  Manager->Prepare(u"Plain");
  ASSERT_EQ(Manager->ParamValues().Count(), 2);
  Manager->ParamValues().Items(0)->SetAsInteger(4);
  Manager->Execute();
  EXPECT_EQ(Manager->GetResultValue()->AsInteger(), 5);

  TQRVExprToken* Body = Manager->Routine()->Definition().Tokens()->ArgumentTokens(RoutineSlot::Body);
  TQRVExprToken* Statements = Body->ArgumentTokens(BlockSlot::Statements);
  auto Raise = std::make_unique<TQRVExprToken>(ttCONTROL, toRAISE);
  Raise->AddArgument(nullptr);
  Raise->AddArgument(nullptr);
  Statements->AddArgument(Raise.release());
  Manager->ParamValues().Items(0)->SetAsInteger(4);
  Manager->GetResultValue()->SetNull(true);
  Manager->Execute();
  EXPECT_TRUE(Manager->GetResultValue()->Null());
  Manager->Free();
}

// A prepared function hands its result back as its last parameter value,
// and its body runs with System's rights whoever calls it. CURRENT_USER
// keeps naming the caller, so the body's user is looked at from the
// session's log handler while the body runs.
TEST_F(InterpTest, PreparedFunctionRunsAsSystemAndEndsItsParametersWithTheResult) {
  AddRoutine(u"Who",
             u"FUNCTION Who (IN X INTEGER) RETURNS VARCHAR(60) BEGIN SET LOG MESSAGE TO 'inside';"
             u" RETURN CAST(X AS VARCHAR(10)) || ' ' || CURRENT_USER; END",
             true);
  std::vector<bool> AsSystem;
  S->SetOnLogMessage([&](const std::u16string&) { AsSystem.push_back(S->IsSystemUser()); });
  TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
  Manager->Prepare(u"Who");
  ASSERT_EQ(Manager->ParamValues().Count(), 2);
  EXPECT_EQ(Manager->ParamValues().Items(1), Manager->GetResultValue());
  TQRVUser* Caller = S->CurrentUser();
  ASSERT_NE(Caller, nullptr);
  ASSERT_FALSE(S->IsSystemUser());
  Manager->ParamValues().Items(0)->SetAsInteger(7);
  EXPECT_EQ(Manager->Execute(), nullptr);
  EXPECT_EQ(AsSystem, std::vector<bool>{true});
  EXPECT_EQ(Manager->ParamValues().Items(1)->AsString(), u"7 Administrator");
  EXPECT_EQ(S->CurrentUser(), Caller);
  Manager->Free();
  S->SetOnLogMessage(nullptr);
}

TEST_F(InterpTest, CallFromProceduralCodeSendsNoStatusLines) {
  AddRoutine(u"P", u"PROCEDURE P (IN A INTEGER, OUT B INTEGER) BEGIN SET B = A + 1; END", false);
  std::vector<std::u16string> Lines;
  S->SetOnStatusMessage([&](const std::u16string& Msg) { Lines.push_back(Msg); });
  RunScript(u"BEGIN DECLARE B INTEGER; CALL P(1, B); SET LOG MESSAGE TO CAST(B AS VARCHAR(5)); END");
  EXPECT_EQ(Logs, (CallTexts{u"2"}));
  EXPECT_TRUE(Lines.empty());
}

TEST_F(InterpTest, CursorDeclaredWithReturnKeepsItsStatementValue) {
  AddRoutine(u"Kept", u"PROCEDURE Kept () BEGIN DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s; END", false);
  AddRoutine(u"Gone", u"PROCEDURE Gone () BEGIN DECLARE c CURSOR FOR s; END", false);
  for (const char16_t* Name : {u"Kept", u"Gone"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Name));
    TQRVLocalProcedureManager* Manager = Create<TQRVLocalProcedureManager>(M).release();
    Manager->Prepare(Name);
    TQRVExprToken* Body = Manager->Routine()->Definition().Tokens()->ArgumentTokens(RoutineSlot::Body);
    TQRVExprToken* Declare = Body->ArgumentTokens(BlockSlot::Declarations)->ArgumentTokens(0);
    TQRVExprToken* Cursor = Declare->ArgumentTokens(DeclareSlot::Names)->ArgumentTokens(0);
    TQRVExprToken* Statement = Cursor->ArgumentTokens(CursorDeclSlot::Statement);
    const TQRVValue* Before = Statement->Value();
    Manager->Execute();
    if (std::u16string_view(Name) == u"Kept") {
      // The block left its own value for the caller, and the procedure
      // manager took it as the result cursor's (none: never opened).
      EXPECT_EQ(Statement->Value(), nullptr);
    } else {
      EXPECT_EQ(Statement->Value(), Before);
    }
    EXPECT_EQ(Evaluator->ValueStackCount(), 0);
    Manager->Free();
  }
}

TEST_F(InterpTest, InputParametersTakeArgumentsAndOutputOnesGoBack) {
  std::unique_ptr<TQRVParamValues> List = Create<TQRVParamValues>(S->CharacterSet());
  TQRVParamValues& Params = *List;
  const auto Add = [&](int32_t Type, int32_t DataType) {
    TQRVParamValue* P = Params.CreateNew();
    P->SetParamType(Type);
    P->SetDataType(DataType);
    return P;
  };
  TQRVParamValue* In = Add(ptInput, 0);
  TQRVParamValue* InOut = Add(ptInputOutput, dtInteger);
  TQRVParamValue* Out = Add(ptOutput, dtInteger);
  TQRVParamValue* Missing = Add(ptInput, dtInteger);
  Out->SetAsInteger(77);
  Missing->SetAsInteger(5);
  // Arguments: a VARCHAR(8) text, an integer and an untyped variable; the
  // clause owns them.
  TQRVExprToken* Clause = new TQRVExprToken(ttCLAUSE, toNONE);
  struct FreeClause {
    TQRVExprToken*& Root;
    ~FreeClause() { FreeTokenTree(Root); }
  } Freeing{Clause};
  auto* Text = new TQRVExprToken(ttCONST, toNONE);
  Text->SetDataType(dtCharacter);
  Text->SetLength(8);
  Text->SetTokenConstant(u"abc");
  Clause->AddArgument(Text);
  auto* Number = new TQRVExprToken(ttCONST, toNONE);
  Number->SetDataType(dtInteger);
  Number->SetTokenConstant(u"9");
  Clause->AddArgument(Number);
  auto* Target = new TQRVExprToken(ttVARIABLE, toNONE);
  Clause->AddArgument(Target);
  Evaluator->TokenValue(Target)->SetNull(true);

  Evaluator->AssignInputParams(Params, Clause);
  // An untyped IN parameter takes the argument's type first.
  EXPECT_EQ(In->DataType(), dtCharacter);
  EXPECT_EQ(In->AsString(), u"abc");
  EXPECT_EQ(InOut->AsInteger(), 9);
  // OUT parameters are not read from arguments; no argument gives NULL.
  EXPECT_EQ(Out->AsInteger(), 77);
  EXPECT_TRUE(Missing->Null());

  Out->SetAsInteger(123);
  InOut->SetAsInteger(10);
  Evaluator->AssignOutputParams(Params, Clause);
  // Only below both counts, and only OUT, INOUT and result parameters:
  // the untyped third argument takes the parameter's type first.
  EXPECT_EQ(Clause->ArgumentTokens(0)->Value()->AsString(), u"abc");
  EXPECT_EQ(Clause->ArgumentTokens(1)->Value()->AsInteger(), 10);
  EXPECT_EQ(Target->Value()->DataType(), dtInteger);
  EXPECT_EQ(Target->Value()->AsInteger(), 123);
}

// Parameters by mode, one VARCHAR(8) argument each: what
// AssignInputParams leaves in the parameter and what AssignOutputParams
// hands back to the argument once the routine has answered.
TEST_F(InterpTest, UntypedInOutParametersTakeTheArgumentsTypeAndResultsOnlyGoBack) {
  struct Case {
    const char* Name;
    int32_t Mode;
    int32_t DataType;  // of the parameter before the call; 0 = untyped
    bool Preset;       // the parameter holds 42 before the call
    int32_t TypeAfterInput;
    int32_t LengthAfterInput;    // declared
    std::u16string AfterInput;   // the parameter's value as text
    std::u16string Answer;       // set by the routine ("" = none)
    std::u16string AfterOutput;  // the argument's value as text
  };
  const std::vector<Case> Cases = {
      // Typed like the argument first, to its declared length, then given
      // its value; an answer longer than that value still goes back.
      {"untyped INOUT", ptInputOutput, 0, false, dtCharacter, 8, u"abc", u"done", u"done"},
      // A result is the routine's to fill: the argument is not read into it.
      {"typed result", ptResult, dtInteger, true, dtInteger, 0, u"42", u"7", u"7"},
      {"untyped result", ptResult, 0, false, 0, 0, u"", u"", u""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TQRVParamValues> List = Create<TQRVParamValues>(S->CharacterSet());
    TQRVParamValue* Param = List->CreateNew();
    Param->SetParamType(C.Mode);
    Param->SetDataType(C.DataType);
    if (C.Preset) Param->SetAsInteger(42);
    // The argument is a VARCHAR(8) variable holding 'abc'; the clause owns it.
    TQRVExprToken* Clause = new TQRVExprToken(ttCLAUSE, toNONE);
    struct FreeClause {
      TQRVExprToken*& Root;
      ~FreeClause() { FreeTokenTree(Root); }
    } Freeing{Clause};
    auto* Variable = new TQRVExprToken(ttVARIABLE, toNONE);
    Variable->SetDataType(dtCharacter);
    Variable->SetLength(8);
    Clause->AddArgument(Variable);
    TQRVValue* Argument = Evaluator->TokenValue(Variable);
    Argument->SetAsString(u"abc");

    Evaluator->AssignInputParams(*List, Clause);
    EXPECT_EQ(Param->DataType(), C.TypeAfterInput);
    EXPECT_EQ(Param->DefinedLength(), C.LengthAfterInput);
    if (C.TypeAfterInput != 0) {
      EXPECT_EQ(Param->AsString(), C.AfterInput);
    }

    if (C.Answer.empty()) continue;
    Param->SetAsString(C.Answer);
    Evaluator->AssignOutputParams(*List, Clause);
    EXPECT_EQ(Argument->AsString(), C.AfterOutput);
  }
}

TEST_F(InterpTest, TransactionStatementsReachTheDatabase) {
  CreateTable(u"T");
  RunScript(
      u"BEGIN START TRANSACTION; SET LOG MESSAGE TO CAST(INTRANSACTION AS VARCHAR(10)); COMMIT NO FLUSH;"
      u" START TRANSACTION ON TABLES 'T' TIMEOUT 10; ROLLBACK; START TRANSACTION; COMMIT;"
      u" SET LOG MESSAGE TO CAST(INTRANSACTION AS VARCHAR(10)); END");
  EXPECT_EQ(Logs, (CallTexts{u"TRUE", u"FALSE"}));
  const EQRVException E = ScriptError(u"BEGIN COMMIT; END");
  EXPECT_EQ(E.ErrorCode(), 404);
  EXPECT_EQ(E.ErrorMsg(),
            u"Transaction error: This operation cannot be performed without an active transaction on the database Q "
            u"(COMMIT ON Q)");
}

TEST_F(InterpTest, CommitWithoutATransactionNamesTheDatabaseInUse) {
  AddDatabase(*S, u"Vostrel");
  // Opened once by the test, so that its catalog exists for binding.
  TQRVDatabaseManager* Vostrel = S->OpenDatabase(u"Vostrel", ltShared);
  ASSERT_NE(Vostrel, nullptr);
  // The error names the database the COMMIT works on, the one USE made
  // current, not the routine's base database.
  const EQRVException E = ScriptError(u"BEGIN USE Vostrel; COMMIT; END");
  EXPECT_EQ(E.ErrorCode(), 404);
  EXPECT_EQ(E.ErrorMsg(),
            u"Transaction error: This operation cannot be performed without an active transaction on the database "
            u"Vostrel (COMMIT ON Vostrel)");
  EXPECT_EQ(Scope->Context().CurrentDatabaseManager(), M);
  S->CloseDatabase(Vostrel);
}

TEST_F(InterpTest, UseOpensAnotherDatabaseUntilTheRoutineEnds) {
  AddDatabase(*S, u"D2");
  // Opened once by the test, so that its catalog exists for binding.
  auto* D2 = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"D2", ltShared));
  ASSERT_NE(D2, nullptr);
  int32_t QUses = 0;
  int32_t D2Uses = 0;
  // Each log line notes the current database and the use counts then.
  Scope->Context().SetOnLogMessage([&](const std::u16string& Msg) {
    Logs.push_back(Msg + u" " + IntToText(M->UseCount() - QUses) + u"/" + IntToText(D2->UseCount() - D2Uses));
  });
  // Counted from after preparation (binding reads D2's catalog); a USE
  // met while preparing holds its database only for the preparation.
  const auto Run = [&](const std::u16string& Text) {
    TQRVExprToken* Tokens = CompileScript(Text);
    EXPECT_EQ(Scope->Context().CurrentDatabaseManager(), M);
    QUses = M->UseCount();
    D2Uses = D2->UseCount();
    Evaluator->ExecuteRoutineBody(Tokens);
  };
  // The current database in other letter case opens nothing.
  Run(u"BEGIN USE q; SET LOG MESSAGE TO CURRENT_DATABASE(); END");
  EXPECT_EQ(Logs, (CallTexts{u"Q 0/0"}));
  Logs.clear();
  Run(u"BEGIN USE D2; SET LOG MESSAGE TO CURRENT_DATABASE(); USE; SET LOG MESSAGE TO CURRENT_DATABASE();"
      u" USE D2; SET LOG MESSAGE TO CURRENT_DATABASE(); END");
  EXPECT_EQ(Logs, (CallTexts{u"D2 0/1", u"Q 0/0", u"D2 0/1"}));
  EXPECT_EQ(Scope->Context().CurrentDatabaseManager(), M);
  EXPECT_EQ(D2->UseCount(), D2Uses);
  // Closed again also when the body fails.
  EXPECT_THROW(Run(u"BEGIN USE D2; RAISE ERROR CODE 10011 MESSAGE 'u'; END"), EQRVException);
  EXPECT_EQ(Scope->Context().CurrentDatabaseManager(), M);
  EXPECT_EQ(D2->UseCount(), D2Uses);
  EXPECT_EQ(M->UseCount(), QUses);
  TQRVDatabaseManager* Closing = D2;
  S->CloseDatabase(Closing);
}

// Records the transaction calls it gets; nothing else is asked of it.
class TransactionRecordingDatabase : public test::StorageDatabaseDouble {
 public:
  TransactionRecordingDatabase() : StorageDatabaseDouble(nullptr, nullptr, nullptr) {}
  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override {
    std::u16string Call = u"start " + IntToText(LockTimeout);
    for (const std::u16string& Name : TableNames) Call += u" " + Name;
    Calls.push_back(Call);
  }
  void Commit(bool Flush, bool KeepLocks) override {
    Calls.push_back(std::u16string(u"commit ") + (Flush ? u"flush" : u"noflush") + (KeepLocks ? u" keep" : u""));
  }
  void Rollback() override { Calls.push_back(u"rollback"); }
  std::vector<std::u16string> Calls;
};

TEST_F(InterpTest, TransactionStatementsPassTheirClauses) {
  TQRVExprToken* Tokens = CompileScript(
      u"BEGIN START TRANSACTION; START TRANSACTION ON TABLES 'T', 'U' TIMEOUT 10; COMMIT; COMMIT WORK NO FLUSH;"
      u" ROLLBACK; END");
  TQRVExprToken* List = Tokens->ArgumentTokens(RoutineSlot::Body)->ArgumentTokens(BlockSlot::Statements);
  TransactionRecordingDatabase Recording;
  Scope->Context().SetCurrentDatabaseManager(&Recording);
  for (int32_t I = 0; I < List->NumArguments(); ++I) Evaluator->ExecuteControl(List->ArgumentTokens(I));
  Scope->Context().SetCurrentDatabaseManager(M);
  EXPECT_EQ(Recording.Calls, (CallTexts{u"start -1", u"start 10 T U", u"commit flush", u"commit noflush", u"rollback"}));
}

// Ticks advance by one each time the clock is read.
class CountingInterpClock : public test::FixedClock {
 public:
  uint32_t TickCount() override { return ++Ticks; }
  uint32_t Ticks = 0;
};

TEST_F(InterpTest, EndlessLoopEndsWhenTheProgressHandlerAnswersStop) {
  CountingInterpClock Counting;
  TQRVScopedClockSource ClockScope(&Counting);
  S->SetProgressInterval(50);
  int32_t Asked = 0;
  S->SetOnProgress([&](int32_t, bool& Continue) {
    ++Asked;
    Continue = false;
  });
  // The run's start and end ask the handler as well: only the asks in
  // between count.
  S->StartProgress();
  Asked = 0;
  const uint32_t Start = Counting.Ticks;
  RunScript(u"BEGIN LOOP END LOOP; END");
  const uint32_t Used = Counting.Ticks - Start;
  EXPECT_EQ(Asked, 1);
  S->EndProgress();
  EXPECT_TRUE(Scope->Context().Aborted());
  EXPECT_LE(Used, 60u);
  // WHILE and REPEAT stop the same way.
  for (const char16_t* Body : {u"BEGIN DECLARE i INTEGER; WHILE TRUE DO SET i = 1; END WHILE; END",
                               u"BEGIN DECLARE i INTEGER; REPEAT SET i = 1; UNTIL FALSE END REPEAT; END"}) {
    S->StartProgress();
    Asked = 0;
    RunScript(Body);
    EXPECT_EQ(Asked, 1);
    S->EndProgress();
    EXPECT_TRUE(Scope->Context().Aborted());
  }
}

}  // namespace
}  // namespace qrv::interptest
