// Running prepared scripts: Execute on the caller's thread with its status
// lines, event log entry and error, and debug runs on the debugger's own
// thread driven through breakpoints, stepping, pausing and stopping, with
// the variables read while the run waits. The debug thread is real; the
// test thread waits for each reported stop with a limit that fails the
// test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "catalog/qrvroutine.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "tests/session/qrvscriptmgr_testutil.h"

namespace qrv::scrtest {
namespace {

// x, n, a and s declared; a breakpoint-worthy statement on each of lines
// 7 to 12.
const std::u16string SteppedScript =
    u"SCRIPT\r\n"                          // 1
    u"BEGIN\r\n"                           // 2
    u"  DECLARE x INTEGER DEFAULT 5;\r\n"  // 3
    u"  DECLARE n INTEGER;\r\n"            // 4
    u"  DECLARE a INTEGER ARRAY [3];\r\n"  // 5
    u"  DECLARE s STATEMENT;\r\n"          // 6
    u"  SET a[1] = 1;\r\n"                 // 7
    u"  SET a[3] = 3;\r\n"                 // 8
    u"  IF x / n > 1 THEN\r\n"             // 9
    u"    SET n = x * 2;\r\n"              // 10
    u"  END IF;\r\n"                       // 11
    u"  SET x = x + 1;\r\n"                // 12
    u"END";                                // 13

// Loops until stopped; "looping" is sent once before the loop.
const std::u16string EndlessScript =
    u"SCRIPT\r\n"                          // 1
    u"BEGIN\r\n"                           // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n"  // 3
    u"  SET STATUS MESSAGE TO 'looping';\r\n"  // 4
    u"  LOOP\r\n"                          // 5
    u"    SET x = x + 1;\r\n"              // 6
    u"  END LOOP;\r\n"                     // 7
    u"END";                                // 8

// Raises error 10042 from a LOOP inside a nested block.
const std::u16string RaisingScript =
    u"SCRIPT\r\n"                                          // 1
    u"BEGIN\r\n"                                           // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n"                  // 3
    u"  BEGIN\r\n"                                         // 4
    u"    LOOP\r\n"                                        // 5
    u"      RAISE ERROR CODE 10042 MESSAGE 'Out of x';\r\n"  // 6
    u"    END LOOP;\r\n"                                   // 7
    u"  END;\r\n"                                          // 8
    u"END";                                                // 9

// The SET on line 6, inside a LOOP inside a nested block, fails.
const std::u16string FailingScript =
    u"SCRIPT\r\n"                                  // 1
    u"BEGIN\r\n"                                   // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n"          // 3
    u"  BEGIN\r\n"                                 // 4
    u"    LOOP\r\n"                                // 5
    u"      SET x = CAST('abc' AS INTEGER);\r\n"   // 6
    u"    END LOOP;\r\n"                           // 7
    u"  END;\r\n"                                  // 8
    u"END";                                        // 9

TQRVVariableData VariableOf(TQRVLocalScriptManager& Script, const std::u16string& Name) {
  return Script.GetVariableData(Name);
}

// ---------------------------------------------------------------------------
// Execute

TEST_F(ScriptManagerTest, ExecuteSendsStartAndEndLinesWithTheRunsTime) {
  TQRVLocalScriptManager* Script = PreparedScript(SteppedScript);
  TQRVEvaluatorContext* Before = Evaluator->Context();
  EXPECT_EQ(Script->Execute(), nullptr);
  EXPECT_EQ(StatusLines(), (std::vector<std::u16string>{u"Executing the script...",
                                                        u"The script was executed successfully in 0.25 seconds"}));
  EXPECT_EQ(Script->ElapsedTime(), 250u);
  EXPECT_EQ(Evaluator->Context(), Before);
  // Prepared once, run again.
  EXPECT_EQ(Script->Execute(), nullptr);
  EXPECT_EQ(StatusLines().size(), 4u);
}

TEST_F(ScriptManagerTest, AFailingExecuteLogs361AndRaisesTheErrorUnchanged) {
  TQRVLocalScriptManager* Script = PreparedScript(RaisingScript);
  TQRVEvaluatorContext* Before = Evaluator->Context();
  const EQRVException E = Raised([&] { Script->Execute(); });
  EXPECT_EQ(E.ErrorCode(), 10042);
  EXPECT_EQ(E.ErrorMsg(), u"Out of x");
  EXPECT_EQ(StatusLines(),
            (std::vector<std::u16string>{
                u"Executing the script...",
                u"The execution of the script did not complete and was stopped at 0.25 seconds"}));
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, lcError);
  EXPECT_EQ(Logged.back().FunctionCode, EventExecuteScript);
  EXPECT_EQ(Logged.back().ErrorCode, 10042);
  // The script's context is popped on the failing path too.
  EXPECT_EQ(Evaluator->Context(), Before);
}

// ---------------------------------------------------------------------------
// Debug runs

TEST_F(ScriptManagerTest, DebugStopsAtABreakpointStepsAndResumesToTheEnd) {
  TQRVLocalScriptManager* Script = PreparedScript(SteppedScript);
  ASSERT_TRUE(Script->SetBreakpoint(9));
  // The condition would divide by NULL: a stop before it is evaluated
  // reports no failure.
  Script->Debug();
  ScriptDebugEvent Stop = NextEvent();
  EXPECT_FALSE(Stop.Completion);
  EXPECT_EQ(Stop.Line, 9);
  EXPECT_FALSE(Stop.HasException);
  EXPECT_TRUE(Stop.PauseOnException);
  EXPECT_TRUE(Script->Debugging());

  TQRVStringsList Names;
  Names.Add(u"old");
  Script->GetVariableNames(Names);
  ASSERT_EQ(Names.Count(), 4);
  EXPECT_EQ(Names.Strings(0), u"x");
  EXPECT_EQ(Names.Strings(1), u"n");
  EXPECT_EQ(Names.Strings(2), u"a");
  EXPECT_EQ(Names.Strings(3), u"s");
  struct Expected {
    std::u16string Name;
    int32_t Type, Line, Column;
    std::u16string DataType;
    int32_t Count;
    std::u16string Value;
  };
  const std::vector<Expected> Variables = {
      {u"X", 0, 3, 11, u"INTEGER", 0, u"5"},
      {u"n", 0, 4, 11, u"INTEGER", 0, u"NULL"},
      {u"a", 1, 5, 11, u"INTEGER", 3, u"[1, NULL, 3]"},
      {u"s", 4, 6, 11, u"", 0, u"Not Prepared"},
  };
  for (const Expected& V : Variables) {
    SCOPED_TRACE(platform::Utf16ToUtf8(V.Name));
    const TQRVVariableData Data = VariableOf(*Script, V.Name);
    EXPECT_TRUE(TextEqualsNoCase(Data.Name, V.Name));
    EXPECT_EQ(Data.VariableType, V.Type);
    EXPECT_EQ(Data.Line, V.Line);
    EXPECT_EQ(Data.Column, V.Column);
    EXPECT_EQ(Data.DataType, V.DataType);
    EXPECT_EQ(Data.Count, V.Count);
    EXPECT_EQ(Data.Value, V.Value);
  }
  EXPECT_EQ(VariableOf(*Script, u"missing").VariableType, -1);

  // The IF is left without a branch (NULL condition): the next statement
  // is line 12.
  Script->StepOver();
  Stop = NextEvent();
  EXPECT_EQ(Stop.Line, 12);
  EXPECT_FALSE(Stop.HasException);
  EXPECT_EQ(VariableOf(*Script, u"x").Value, u"5");
  Script->Resume();
  const ScriptDebugEvent End = NextEvent();
  EXPECT_TRUE(End.Completion);
  EXPECT_FALSE(End.Stopped);
  EXPECT_EQ(PendingEvents(), 0u);
  EXPECT_EQ(Script->GetDebugCursor(), nullptr);
  // Completed: the variables are gone from view, the controls refuse.
  EXPECT_EQ(VariableOf(*Script, u"x").VariableType, -1);
  EXPECT_EQ(Raised([&] { Script->StepOver(); }).ErrorCode(), 701);
  const std::vector<std::u16string> Lines = StatusLines();
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[1], u"The script was executed successfully in 0.25 seconds");
}

TEST_F(ScriptManagerTest, StopWhilePausedCompletesAsStoppedBeforeItReturns) {
  TQRVLocalScriptManager* Script = PreparedScript(SteppedScript);
  ASSERT_TRUE(Script->SetBreakpoint(8));
  Script->Debug();
  EXPECT_EQ(NextEvent().Line, 8);
  Script->Stop();
  ASSERT_EQ(PendingEvents(), 1u);
  const ScriptDebugEvent End = NextEvent();
  EXPECT_TRUE(End.Completion);
  EXPECT_TRUE(End.Stopped);
  EXPECT_FALSE(Script->Debugging());
  EXPECT_EQ(Script->GetDebugCursor(), nullptr);
  EXPECT_EQ(StatusLines().back(), u"The execution of the script did not complete and was stopped at 0.25 seconds");
  EXPECT_EQ(Raised([&] { Script->Stop(); }).ErrorCode(), 701);
  // The breakpoint stays for the next run.
  EXPECT_TRUE(Script->BreakpointSet(8));
  Script->Debug();
  EXPECT_EQ(NextEvent().Line, 8);
  Script->Resume();
  EXPECT_FALSE(NextEvent().Stopped);
}

TEST_F(ScriptManagerTest, StopEndsAnEndlessLoopAtItsNextStatement) {
  TQRVLocalScriptManager* Script = PreparedScript(EndlessScript);
  Script->Debug();
  WaitForLine(u"looping");
  Script->Stop();
  ASSERT_EQ(PendingEvents(), 1u);
  const ScriptDebugEvent End = NextEvent();
  EXPECT_TRUE(End.Completion);
  EXPECT_TRUE(End.Stopped);
}

TEST_F(ScriptManagerTest, PauseStopsTheRunningScriptAtItsNextStatement) {
  TQRVLocalScriptManager* Script = PreparedScript(EndlessScript);
  Script->Debug();
  WaitForLine(u"looping");
  Script->Pause();
  // The LOOP itself, when the pause came before it started, else the
  // statement inside it.
  const ScriptDebugEvent Stop = NextEvent();
  EXPECT_FALSE(Stop.Completion);
  EXPECT_TRUE(Stop.Line == 5 || Stop.Line == 6) << Stop.Line;
  EXPECT_FALSE(Stop.HasException);
  const TQRVVariableData X = VariableOf(*Script, u"x");
  EXPECT_EQ(X.VariableType, 0);
  EXPECT_GE(TextToInt(X.Value), 0);
  // StepInto only checks the run; StepOver goes one statement on.
  Script->StepInto();
  EXPECT_EQ(PendingEvents(), 0u);
  Script->StepOver();
  EXPECT_EQ(NextEvent().Line, 6);
  Script->Stop();
  EXPECT_TRUE(NextEvent().Stopped);
}

TEST_F(ScriptManagerTest, StopInsideACalledProcedureEndsTheRunAtTheScriptsNextStatement) {
  TQRVProcedure* Procedure = M->BeginCreateProcedure(u"P");
  try {
    Procedure->Definition().SetExpression(
        u"PROCEDURE P ()\r\nBEGIN\r\n  SET STATUS MESSAGE TO 'in P';\r\n  SET STATUS MESSAGE TO 'P ends';\r\nEND");
    M->EndCreateProcedure(Procedure);
  } catch (...) {
    M->CancelCreateProcedure(Procedure);
    throw;
  }
  TQRVLocalScriptManager* Script = PreparedScript(
      u"SCRIPT\r\nBEGIN\r\n  CALL P();\r\n  SET STATUS MESSAGE TO 'after call';\r\nEND");
  // Inside P (on the debug thread) the run holds until the stop has been
  // asked for, so the stop is certain to arrive while P runs.
  OnStatus = [&](const std::u16string& Line) {
    if (Line != u"in P") return;
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Script->DebugThread()->State().StopRequested.load() && std::chrono::steady_clock::now() < Limit)
      std::this_thread::yield();
  };
  Script->Debug();
  WaitForLine(u"in P");
  Script->Stop();
  ASSERT_EQ(PendingEvents(), 1u);
  EXPECT_TRUE(NextEvent().Stopped);
  const std::vector<std::u16string> Lines = StatusLines();
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), u"P ends"), Lines.end());
  EXPECT_EQ(std::find(Lines.begin(), Lines.end(), u"after call"), Lines.end());
}

TEST_F(ScriptManagerTest, AFailureWithoutDebugExceptionsIsReportedOnceAndEndsTheRun) {
  TQRVLocalScriptManager* Script = PreparedScript(FailingScript);
  const EQRVException Expected = Raised([&] { Script->Execute(); });
  ASSERT_NE(Expected.ErrorCode(), 0);
  Script->Debug();
  const ScriptDebugEvent Failure = NextEvent();
  EXPECT_FALSE(Failure.Completion);
  EXPECT_EQ(Failure.Line, Expected.ErrorLine());
  EXPECT_TRUE(Failure.HasException);
  EXPECT_EQ(Failure.ErrorCode, Expected.ErrorCode());
  EXPECT_EQ(Failure.ErrorText, Expected.ErrorMsg());
  EXPECT_FALSE(Failure.PauseOnException);
  const ScriptDebugEvent End = NextEvent();
  EXPECT_TRUE(End.Completion);
  EXPECT_TRUE(End.Stopped);
  EXPECT_EQ(PendingEvents(), 0u);
  EXPECT_EQ(Events(*S).back().FunctionCode, EventExecuteScript);
  EXPECT_EQ(StatusLines().back(), u"The execution of the script did not complete and was stopped at 0.25 seconds");
}

TEST_F(ScriptManagerTest, DebugExceptionsPauseAtTheFailingStatementOnce) {
  TQRVLocalScriptManager* Script = PreparedScript(FailingScript);
  const EQRVException Expected = Raised([&] { Script->Execute(); });
  ASSERT_NE(Expected.ErrorCode(), 0);
  Script->SetWantDebugExceptions(true);
  Script->Debug();
  const ScriptDebugEvent Failure = NextEvent();
  EXPECT_FALSE(Failure.Completion);
  EXPECT_EQ(Failure.Line, 6);
  EXPECT_TRUE(Failure.HasException);
  EXPECT_EQ(Failure.ErrorCode, Expected.ErrorCode());
  EXPECT_TRUE(Failure.PauseOnException);
  EXPECT_EQ(VariableOf(*Script, u"x").Value, u"0");
  // On its way out the failure passes the LOOP and the nested block: no
  // further stop, and no second report at the end.
  Script->Resume();
  const ScriptDebugEvent End = NextEvent();
  EXPECT_TRUE(End.Completion);
  EXPECT_TRUE(End.Stopped);
  EXPECT_EQ(PendingEvents(), 0u);
}

TEST_F(ScriptManagerTest, AFailureWhileSteppingIsShownAtItsStatementOnly) {
  TQRVLocalScriptManager* Script = PreparedScript(FailingScript);
  ASSERT_TRUE(Script->SetBreakpoint(6));
  Script->Debug();
  const ScriptDebugEvent Before = NextEvent();
  EXPECT_EQ(Before.Line, 6);
  EXPECT_FALSE(Before.HasException);
  // The statement runs and fails: the stepping run stops there with the
  // failure, and nowhere else.
  Script->StepOver();
  const ScriptDebugEvent Failure = NextEvent();
  EXPECT_EQ(Failure.Line, 6);
  EXPECT_TRUE(Failure.HasException);
  EXPECT_TRUE(Failure.PauseOnException);
  Script->StepOver();
  const ScriptDebugEvent End = NextEvent();
  EXPECT_TRUE(End.Completion);
  EXPECT_TRUE(End.Stopped);
  EXPECT_EQ(PendingEvents(), 0u);
}

TEST_F(ScriptManagerTest, DebugDuringARunStopsThatRunFirst) {
  TQRVLocalScriptManager* Script = PreparedScript(SteppedScript);
  ASSERT_TRUE(Script->SetBreakpoint(7));
  Script->Debug();
  EXPECT_EQ(NextEvent().Line, 7);
  Script->Debug();
  const ScriptDebugEvent First = NextEvent();
  EXPECT_TRUE(First.Completion);
  EXPECT_TRUE(First.Stopped);
  EXPECT_EQ(NextEvent().Line, 7);
  // Execute, too, ends the debug run before it runs on the caller's thread.
  EXPECT_EQ(Script->Execute(), nullptr);
  EXPECT_TRUE(NextEvent().Stopped);
  EXPECT_FALSE(Script->Debugging());
}

TEST_F(ScriptManagerTest, ClosingTheDatabaseStopsAPausedRunBeforeFreeingTheScript) {
  TQRVLocalScriptManager* Script = PreparedScript(SteppedScript);
  const int32_t Handle = Script->Handle();
  ASSERT_TRUE(Script->SetBreakpoint(10));
  Script->SetBreakpoint(12);
  bool RegisteredAtCompletion = false;
  OnCompletion = [&](const ScriptDebugEvent& End) {
    RegisteredAtCompletion = End.Stopped && M->ScriptManagers().ObjectExists(Handle);
  };
  Script->Debug();
  EXPECT_EQ(NextEvent().Line, 12);
  Forget(Script);
  M->Close(true);
  EXPECT_TRUE(RegisteredAtCompletion);
  EXPECT_FALSE(M->ScriptManagers().ObjectExists(Handle));
  EXPECT_FALSE(S->ScriptManagers().ObjectExists(Handle));
}

}  // namespace
}  // namespace qrv::scrtest
