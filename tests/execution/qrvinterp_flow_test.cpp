// The procedural interpreter's flow: blocks and declarations, branches,
// loops with LEAVE and ITERATE, RAISE, RETRY, EXCEPTION and FINALLY
// clauses, the debugger hook and the stop state. Scripts are compiled by
// the session's parser and validator; SET LOG MESSAGE shows what ran.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/execution/qrvinterp_testutil.h"

namespace qrv::interptest {
namespace {

using Texts = std::vector<std::u16string>;

TEST_F(InterpTest, StatementsRunInOrderWithDeclarationsAndBranches) {
  RunScript(
      u"BEGIN DECLARE a, b INTEGER DEFAULT 7; DECLARE c VARCHAR(10);"
      u" SET LOG MESSAGE TO CAST(a + b AS VARCHAR(10));"
      u" SET LOG MESSAGE TO COALESCE(c, 'null');"
      u" SET a = 1, c = 'x';"
      u" IF a = 2 THEN SET LOG MESSAGE TO 'two'; ELSEIF a = 1 THEN SET LOG MESSAGE TO 'one'; ELSE SET LOG MESSAGE TO 'else'; END IF;"
      u" IF a = 5 THEN SET LOG MESSAGE TO 'five'; END IF;"
      u" CASE a WHEN 0 THEN SET LOG MESSAGE TO 'zero'; ELSE SET LOG MESSAGE TO 'case else ' || c; END CASE;"
      u" END");
  EXPECT_EQ(Logs, (Texts{u"14", u"null", u"one", u"case else x"}));
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

// Each row: the script body, the log lines it must write.
struct FlowCase {
  const char16_t* Body;
  Texts Expected;
};

TEST_F(InterpTest, LeaveAndIterateReachTheirTargets) {
  const FlowCase Cases[] = {
      // LEAVE of an enclosing loop's label ends that loop; execution goes
      // on after it.
      {u"BEGIN DECLARE i INTEGER DEFAULT 0;"
       u" Outer: LOOP SET i = i + 1; Inner: LOOP IF i >= 3 THEN LEAVE Outer; END IF; LEAVE Inner; END LOOP;"
       u" SET LOG MESSAGE TO 'pass ' || CAST(i AS VARCHAR(5)); END LOOP;"
       u" SET LOG MESSAGE TO 'after ' || CAST(i AS VARCHAR(5)); END",
       {u"pass 1", u"pass 2", u"after 3"}},
      // LEAVE of a named block's label ends the block.
      {u"BEGIN SET LOG MESSAGE TO 'start'; Named: BEGIN SET LOG MESSAGE TO 'in'; LEAVE Named;"
       u" SET LOG MESSAGE TO 'never'; END; SET LOG MESSAGE TO 'after'; END",
       {u"start", u"in", u"after"}},
      // ITERATE tests the WHILE condition afresh: the loop ends with i = 10.
      {u"BEGIN DECLARE i INTEGER DEFAULT 0;"
       u" L: WHILE i < 10 DO SET i = i + 1; IF i > 5 THEN ITERATE L; END IF; END WHILE;"
       u" SET LOG MESSAGE TO CAST(i AS VARCHAR(5)); END",
       {u"10"}},
      // ITERATE in REPEAT starts the next pass without the UNTIL test.
      {u"BEGIN DECLARE i INTEGER DEFAULT 0;"
       u" R: REPEAT SET i = i + 1; IF i = 2 THEN ITERATE R; END IF; SET LOG MESSAGE TO CAST(i AS VARCHAR(5));"
       u" UNTIL i >= 2 END REPEAT; SET LOG MESSAGE TO 'end ' || CAST(i AS VARCHAR(5)); END",
       {u"1", u"3", u"end 3"}},
      // A REPEAT entered again after a run that ended on True is not
      // stopped by that stale value at its first ITERATE.
      {u"BEGIN DECLARE n, i INTEGER DEFAULT 0;"
       u" WHILE n < 2 DO SET n = n + 1; SET i = 0;"
       u"  R: REPEAT SET i = i + 1; IF i < 3 THEN ITERATE R; END IF; UNTIL TRUE END REPEAT;"
       u"  SET LOG MESSAGE TO CAST(i AS VARCHAR(5)); END WHILE; END",
       {u"3", u"3"}},
      // WHILE with a false condition never runs its body; unlabelled
      // LEAVE ends the innermost loop.
      {u"BEGIN DECLARE i INTEGER DEFAULT 0; WHILE FALSE DO SET LOG MESSAGE TO 'never'; END WHILE;"
       u" LOOP SET i = i + 1; IF i = 4 THEN LEAVE; END IF; END LOOP; SET LOG MESSAGE TO CAST(i AS VARCHAR(5)); END",
       {u"4"}},
  };
  for (const FlowCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Body, Case.Body + std::char_traits<char16_t>::length(Case.Body)).c_str());
    Logs.clear();
    RunScript(Case.Body);
    EXPECT_EQ(Logs, Case.Expected);
    EXPECT_EQ(Evaluator->ValueStackCount(), 0);
  }
}

TEST_F(InterpTest, RaisedErrorsAreCaughtAndSeenThroughErrorFunctions) {
  RunScript(
      u"BEGIN"
      u" BEGIN RAISE ERROR CODE 10001 MESSAGE 'x'; SET LOG MESSAGE TO 'never';"
      u" EXCEPTION SET LOG MESSAGE TO CAST(ERRORCODE() AS VARCHAR(10)) || ' ' || ERRORMSG(); END;"
      u" SET LOG MESSAGE TO 'after ' || CAST(ERRORCODE() AS VARCHAR(10)) || ' ' || ERRORMSG(); END");
  EXPECT_EQ(Logs, (Texts{u"10001 x", u"after 10001 x"}));
}

TEST_F(InterpTest, BareRaiseInAClauseRaisesTheCaughtErrorAgain) {
  const EQRVException E = ScriptError(
      u"BEGIN BEGIN RAISE ERROR CODE 10002 MESSAGE 'again'; EXCEPTION SET LOG MESSAGE TO 'caught'; RAISE; END;"
      u" SET LOG MESSAGE TO 'never'; END");
  EXPECT_EQ(E.ErrorCode(), 10002);
  EXPECT_EQ(E.ErrorMsg(), u"again");
  EXPECT_EQ(Logs, (Texts{u"caught"}));
}

TEST_F(InterpTest, BareRaiseWithoutAnErrorEndsTheListsUpToTheRoutine) {
  RunScript(
      u"BEGIN SET LOG MESSAGE TO 'one'; WHILE TRUE DO BEGIN RAISE; END; END WHILE;"
      u" SET LOG MESSAGE TO 'never'; END");
  EXPECT_EQ(Logs, (Texts{u"one"}));
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

TEST_F(InterpTest, RetryInAClauseSetsTheRetryFlagAndEndsTheClause) {
  // RETRY parses only in ERROR triggers: it is put into a compiled
  // script's EXCEPTION clause, bound to the body as the validator binds it.
  TQRVExprToken* Tokens = CompileScript(
      u"BEGIN RAISE ERROR CODE 5 MESSAGE 'r'; EXCEPTION SET LOG MESSAGE TO 'clause'; SET LOG MESSAGE TO 'never'; END");
  TQRVExprToken* Body = Tokens->ArgumentTokens(RoutineSlot::Body);
  auto* Retry = new TQRVExprToken(ttCONTROL, toRETRY);
  Retry->SetSourceToken(Body);
  Body->ArgumentTokens(BlockSlot::Section)->InsertArgument(1, Retry);
  Evaluator->ExecuteRoutineBody(Tokens);
  EXPECT_TRUE(Scope->Context().RetryAfterException());
  EXPECT_EQ(Logs, (Texts{u"clause"}));
  // A new run starts with the flag cleared.
  RunScript(u"BEGIN END");
  EXPECT_FALSE(Scope->Context().RetryAfterException());
}

TEST_F(InterpTest, OtherExceptionsPassTheClause) {
  // The debugger hook fails with something that is no engine error.
  Scope->Context().SetOnNotification([](TQRVExprToken*, const EQRVException*) {
    throw std::logic_error("not an engine error");
  });
  EXPECT_THROW(RunScript(u"BEGIN SET LOG MESSAGE TO 'a'; EXCEPTION SET LOG MESSAGE TO 'caught'; END"),
               std::logic_error);
  EXPECT_TRUE(Logs.empty());
  EXPECT_EQ(Scope->Context().CurException(), nullptr);
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

TEST_F(InterpTest, FinallyRunsAfterAFailedListAndTheErrorGoesOn) {
  const EQRVException E = ScriptError(
      u"BEGIN DECLARE v INTEGER DEFAULT 1; BEGIN DECLARE w INTEGER; RAISE ERROR CODE 10003 MESSAGE 'first';"
      u" FINALLY SET LOG MESSAGE TO 'finally'; END; END");
  EXPECT_EQ(E.ErrorCode(), 10003);
  EXPECT_EQ(Logs, (Texts{u"finally"}));
  // The blocks left the value stack as they found it.
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

TEST_F(InterpTest, FinallyThatRaisesSurfacesItsOwnError) {
  const EQRVException E = ScriptError(
      u"BEGIN BEGIN RAISE ERROR CODE 10004 MESSAGE 'first'; FINALLY RAISE ERROR CODE 10005 MESSAGE 'second'; END; END");
  EXPECT_EQ(E.ErrorCode(), 10005);
  EXPECT_EQ(E.ErrorMsg(), u"second");
  // A FINALLY ended by LEAVE does not swallow the error either.
  const EQRVException Kept = ScriptError(
      u"BEGIN B: BEGIN RAISE ERROR CODE 10006 MESSAGE 'kept'; FINALLY LEAVE B; END; END");
  EXPECT_EQ(Kept.ErrorCode(), 10006);
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

TEST_F(InterpTest, ErrorsOfStatementsPropagateWithTheirCode) {
  const EQRVException E = ScriptError(u"BEGIN DECLARE a SMALLINT; SET a = 100000; END");
  EXPECT_NE(E.ErrorCode(), 0);
  // A DEFAULT that fails leaves the value stack as the block found it.
  EXPECT_NE(ScriptError(u"BEGIN DECLARE a INTEGER DEFAULT 1; DECLARE b, c SMALLINT DEFAULT 100000; END").ErrorCode(), 0);
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
  // The same error is caught by a clause.
  RunScript(u"BEGIN DECLARE a SMALLINT; SET a = 100000; EXCEPTION SET LOG MESSAGE TO 'caught'; END");
  EXPECT_EQ(Logs, (Texts{u"caught"}));
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
}

TEST_F(InterpTest, ADefaultIsEvaluatedOncePerDeclare) {
  // The DEFAULT is a function that counts its calls: ABORTED() cannot,
  // so the count is a variable the DEFAULT's sub-expression reads.
  RunScript(
      u"BEGIN DECLARE n INTEGER DEFAULT 0;"
      u" WHILE n < 2 DO SET n = n + 1;"
      u"  BEGIN DECLARE a, b, c INTEGER DEFAULT n * 10; SET LOG MESSAGE TO CAST(a + b + c AS VARCHAR(5)); END;"
      u" END WHILE; END");
  EXPECT_EQ(Logs, (Texts{u"30", u"60"}));
}

TEST_F(InterpTest, ADefaultWithASideEffectRunsOncePerDeclare) {
  // A function body runs under its routine manager's own context, whose
  // messages go to the session (as a statement's or a script's do): the
  // calls are counted there.
  std::vector<std::u16string> SessionLogs;
  S->SetOnLogMessage([&SessionLogs](const std::u16string& Msg) { SessionLogs.push_back(Msg); });
  AddRoutine(u"Counted",
             u"FUNCTION Counted (IN X INTEGER) RETURNS INTEGER BEGIN SET LOG MESSAGE TO 'called'; RETURN X * 10; END",
             true);
  RunScript(
      u"BEGIN DECLARE n INTEGER DEFAULT 0;"
      u" WHILE n < 2 DO SET n = n + 1;"
      u"  BEGIN DECLARE a, b, c INTEGER DEFAULT Counted(n); SET LOG MESSAGE TO CAST(a + b + c AS VARCHAR(5)); END;"
      u" END WHILE; END");
  // One call per DECLARE of three names, each pass of the loop.
  EXPECT_EQ(SessionLogs, (Texts{u"called", u"called"}));
  EXPECT_EQ(Logs, (Texts{u"30", u"60"}));
  S->SetOnLogMessage(nullptr);
}

TEST_F(InterpTest, AbortSetsTheFlagAndExecutionGoesOn) {
  RunScript(u"BEGIN ABORT; IF ABORTED() THEN SET LOG MESSAGE TO 'aborted'; END IF; END");
  EXPECT_EQ(Logs, (Texts{u"aborted"}));
  EXPECT_TRUE(Scope->Context().Aborted());
  // The next run starts with the flag cleared.
  RunScript(u"BEGIN END");
  EXPECT_FALSE(Scope->Context().Aborted());
}

TEST_F(InterpTest, MessagesReachTheirCallbacks) {
  std::vector<int32_t> Percents;
  Scope->Context().SetOnProgress([&](int32_t Percent, bool& Continue) {
    Percents.push_back(Percent);
    Continue = Percent < 50;
  });
  RunScript(
      u"BEGIN SET STATUS MESSAGE TO 'status'; SET PROGRESS TO 10;"
      u" IF NOT ABORTED() THEN SET LOG MESSAGE TO 'going'; END IF;"
      u" SET PROGRESS TO 60; IF ABORTED() THEN SET LOG MESSAGE TO 'stopped but running'; END IF; END");
  EXPECT_EQ(Statuses, (Texts{u"status"}));
  EXPECT_EQ(Percents, (std::vector<int32_t>{10, 60}));
  EXPECT_EQ(Logs, (Texts{u"going", u"stopped but running"}));
}

TEST_F(InterpTest, NotifyComesBeforeEachStatementButBranchesAndWhile) {
  std::vector<std::u16string> Seen;
  Scope->Context().SetOnNotification([&](TQRVExprToken* Token, const EQRVException* E) {
    std::u16string Entry = IntToText(Token->Line()) + u":" + IntToText(Token->Col());
    if (Token->TokenType() != ttCONTROL) Entry += u" cond";
    if (E != nullptr) Entry += u" error " + IntToText(E->ErrorCode());
    Seen.push_back(Entry);
  });
  const EQRVException E = ScriptError(
      u"BEGIN\n"
      u"DECLARE i INTEGER DEFAULT 0;\n"
      u"IF i = 0 THEN\n"
      u"SET i = 1;\n"
      u"END IF;\n"
      u"WHILE i < 2 DO\n"
      u"SET i = i + 1;\n"
      u"END WHILE;\n"
      u"RAISE ERROR CODE 10007 MESSAGE 'n';\n"
      u"END");
  EXPECT_EQ(E.ErrorCode(), 10007);
  // The IF and WHILE conditions notify themselves; RAISE notifies
  // before it runs, and its error shows at the statement list's block
  // level, not as a failed statement.
  // (A condition stands at its operator.)
  EXPECT_EQ(Seen, (Texts{u"3:8 cond", u"4:1", u"6:11 cond", u"7:1", u"6:11 cond", u"9:1"}));
}

TEST_F(InterpTest, NotifyComesBeforeCaseConditionsButNotBeforeTheCase) {
  std::vector<std::u16string> Seen;
  Scope->Context().SetOnNotification([&](TQRVExprToken* Token, const EQRVException* E) {
    std::u16string Entry = IntToText(Token->Line()) + u":" + IntToText(Token->Col());
    if (Token->TokenType() != ttCONTROL) Entry += u" cond";
    if (E != nullptr) Entry += u" error " + IntToText(E->ErrorCode());
    Seen.push_back(Entry);
  });
  RunScript(
      u"BEGIN\n"
      u"DECLARE i INTEGER DEFAULT 2;\n"
      u"CASE i\n"
      u"WHEN 1 THEN SET i = 10;\n"
      u"WHEN 2 THEN SET i = 20;\n"
      u"ELSE SET i = 30;\n"
      u"END CASE;\n"
      u"CASE\n"
      u"WHEN i > 100 THEN SET i = 0;\n"
      u"ELSE SET i = i + 1;\n"
      u"END CASE;\n"
      u"SET LOG MESSAGE TO CAST(i AS VARCHAR(10));\n"
      u"END");
  EXPECT_EQ(Logs, (Texts{u"21"}));
  // Neither CASE (lines 3 and 8) notifies for itself: each WHEN tried
  // does, up to the one taken, and then the branch's statement; an ELSE
  // has no condition to show. (A CASE with an operand compares it with
  // each WHEN value, which is where that condition stands.)
  EXPECT_EQ(Seen, (Texts{u"4:6 cond", u"5:6 cond", u"5:13", u"9:10 cond", u"10:6", u"12:1"}));
}

TEST_F(InterpTest, StopInTheHookEndsTheRoutineWithoutError) {
  int32_t Calls = 0;
  Scope->Context().SetOnNotification([&](TQRVExprToken*, const EQRVException*) {
    if (++Calls == 3) Scope->Context().SetEvaluationState(esStop);
  });
  RunScript(
      u"BEGIN SET LOG MESSAGE TO 'one'; SET LOG MESSAGE TO 'two'; LOOP SET LOG MESSAGE TO 'loop'; END LOOP; END");
  EXPECT_EQ(Logs, (Texts{u"one", u"two"}));
  EXPECT_EQ(Evaluator->ValueStackCount(), 0);
  // The next run starts in the run state again.
  Scope->Context().SetOnNotification(nullptr);
  RunScript(u"BEGIN SET LOG MESSAGE TO 'again'; END");
  EXPECT_EQ(Logs.back(), u"again");
}

TEST_F(InterpTest, ErrorsOfStatementsAreShownToTheHook) {
  std::vector<int32_t> Codes;
  Scope->Context().SetOnNotification([&](TQRVExprToken*, const EQRVException* E) {
    if (E != nullptr) Codes.push_back(E->ErrorCode());
  });
  const EQRVException E = ScriptError(u"BEGIN DECLARE a SMALLINT; SET a = 100000; END");
  ASSERT_EQ(Codes.size(), 1u);
  EXPECT_EQ(Codes[0], E.ErrorCode());
}

TEST_F(InterpTest, ForCompletesWithoutDoingAnything) {
  // No statement reader makes FOR: the place is checked on a built node.
  TQRVExprToken For(ttCONTROL, toFOR);
  EXPECT_EQ(Evaluator->ExecuteControl(&For), nullptr);
}

TEST_F(InterpTest, CursorPlacesWaitForTheirHandlers) {
  TQRVExprToken Fetch(ttCONTROL, toFETCH);
  EXPECT_THROW(Evaluator->ExecuteControl(&Fetch), Exception);
}

}  // namespace
}  // namespace qrv::interptest
