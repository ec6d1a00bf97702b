// The script component running scripts through the engine: parameters
// from preparing, runs with outputs and result cursors, and the debugger
// with its notifications on the debugger thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "tests/components/qrvcomps_sqlfixture.h"

namespace qrv::test {
namespace {

// With A = 21, B comes back as the text "42".
const std::u16string DoublingScript =
    u"SCRIPT (IN A INTEGER, OUT B VARCHAR(20))\r\n"
    u"BEGIN\r\n"
    u"  SET B = CAST(A * 2 AS VARCHAR(20));\r\n"
    u"END";

// The cursor is declared WITH RETURN and left open, so the component can become active over its
// rows.
const std::u16string CursorScript =
    u"SCRIPT\r\n"
    u"BEGIN\r\n"
    u"  DECLARE Result CURSOR WITH RETURN FOR Stmt;\r\n"
    u"  PREPARE Stmt FROM 'SELECT * FROM VideoIdx';\r\n"
    u"  OPEN Result;\r\n"
    u"END";

const std::u16string SteppingScript =
    u"SCRIPT (OUT R INTEGER)\r\n"         // 1
    u"BEGIN\r\n"                          // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n" // 3
    u"  SET x = 5;\r\n"                   // 4
    u"  SET x = x + 1;\r\n"               // 5
    u"  SET R = x;\r\n"                   // 6
    u"END";                               // 7

// What the debug events of one script told, handed from the debugger
// thread to the test's.
class DebugEventLog {
 public:
  // The handlers run on the debugger thread. Each records under the mutex and notifies, which
  // wakes the waits below. Because of the captured S, the component must outlive every call of the
  // handlers.
  void Install(TQRVScript& S) {
    S.OnDebugNotification = [this, &S](host::TObject* Sender, int32_t Line, EQRVError* E) {
      std::lock_guard<std::mutex> Lock(FMutex);
      EXPECT_EQ(Sender, &S);
      FLines.push_back(Line);
      // Paused is read while the notification runs, which shows whether the component was already
      // marked paused when it was told.
      FPausedSeen.push_back(S.Paused());
      // Zero records a notification that carried no error.
      FErrors.push_back(E != nullptr ? E->ErrorCode() : 0);
      // The thread id lets a test check that notifications come from a thread other than its own.
      FThreads.push_back(std::this_thread::get_id());
      FChanged.notify_all();
    };
    S.OnDebugCompletion = [this](host::TObject*) {
      std::lock_guard<std::mutex> Lock(FMutex);
      ++FCompletions;
      FChanged.notify_all();
    };
  }
  // Waits for the Count-th notification; False when it does not come
  // (a generous bound that only keeps a broken run from hanging the test).
  bool WaitNotifications(size_t Count) {
    // With a predicate, wait_for checks again after each wakeup and returns the predicate's value,
    // which is false once the 60 seconds pass.
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(60), [&] { return FLines.size() >= Count; });
  }
  bool WaitCompletion() {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(60), [&] { return FCompletions > 0; });
  }
  // The accessors return copies taken under the lock, so the test reads a consistent snapshot
  // while the debugger thread may still append.
  std::vector<int32_t> Lines() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FLines;
  }
  std::vector<bool> PausedSeen() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FPausedSeen;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FThreads;
  }
  int32_t Completions() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FCompletions;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<int32_t> FLines;
  std::vector<bool> FPausedSeen;
  std::vector<int32_t> FErrors;
  std::vector<std::thread::id> FThreads;
  int32_t FCompletions = 0;
};

class ScriptRunTest : public SQLCompTest {
 protected:
  // This is the handle of the fixture's session. The tests read its handler slots to check that
  // the script component binds them only during a run.
  TQRVSessionManager& SessionManager() { return *FWorld.Session->Handle(); }
  // A script returning a cursor run through the engine, or why it cannot
  // run yet.
  std::optional<std::string> CursorScriptsMissing() {
    // nullopt means cursor scripts can run. The general check comes first, then a probe run whose
    // failure EngineMissing reports. The probe is freed in both cases, before the test makes its
    // own script.
    if (auto Missing = ScriptsMissing()) return Missing;
    TQRVScript* Probe = NewScript(CursorScript);
    auto Missing = EngineMissing([&] { Probe->ExecScript(); });
    FreeScript(Probe);
    return Missing;
  }
};

TEST_F(ScriptRunTest, PrepareListsTheDeclaredParameters) {
  TQRVScript* S = NewScript(DoublingScript);
  // Preparing fills Params from the declaration. IN maps to ptInput, OUT to ptOutput, INTEGER to
  // ftInteger and VARCHAR to ftString.
  S->Prepare();
  ASSERT_EQ(ParamNames(S->Params()), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(S->Params().Items(0).ParamType(), host::ptInput);
  EXPECT_EQ(S->Params().Items(0).DataType(), host::ftInteger);
  EXPECT_EQ(S->Params().Items(1).ParamType(), host::ptOutput);
  EXPECT_EQ(S->Params().Items(1).DataType(), host::ftString);
  EXPECT_TRUE(S->Prepared());
  EXPECT_NE(S->ScriptHandle(), nullptr);
  EXPECT_TRUE(S->DatabaseFlags().Contains(dbfPrepared));

  // A new text unprepares and clears them; preparing fills them again.
  S->SQL().SetText(u"SCRIPT (IN C INTEGER)\r\nBEGIN\r\nEND");
  // Setting a new text unprepares the script, so the flags are cleared along with the parameters.
  EXPECT_FALSE(S->Prepared());
  EXPECT_EQ(S->ParamCount(), 0);
  EXPECT_TRUE(S->DatabaseFlags().Empty());
  host::TParams Copy;
  // CopyParams returns the new text's parameter, C, without leaving the script prepared.
  S->CopyParams(Copy);
  EXPECT_EQ(ParamNames(Copy), std::vector<std::u16string>{u"C"});
  EXPECT_FALSE(S->Prepared());
}

TEST_F(ScriptRunTest, ExecScriptReturnsOutputs) {
  // When the engine cannot run scripts, the test is skipped and the reason is printed.
  if (auto Missing = ScriptsMissing()) GTEST_SKIP() << *Missing;
  TQRVScript* S = NewScript(DoublingScript);
  S->Prepare();
  S->ParamByName(u"A").SetValue(host::Variant::FromInteger(21));
  std::vector<std::u16string> Status;
  S->OnStatusMessage = [&](host::TObject*, const std::u16string& Message) { Status.push_back(Message); };
  // The run writes B back into the parameter. No cursor is returned, so the component stays
  // inactive.
  S->ExecScript();
  EXPECT_FALSE(S->Active());
  EXPECT_EQ(S->ParamByName(u"B").Value().AsUnicodeString(), u"42");
  EXPECT_GE(S->ExecutionTime(), 0.0);
  EXPECT_FALSE(Status.empty());
  // The status handler was bound to the session manager only for the run, and it is unbound
  // afterwards.
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnStatusMessage()));
  // The explicit Prepare still holds the script.
  EXPECT_TRUE(S->Prepared());
}

TEST_F(ScriptRunTest, AScriptReturningACursorOpens) {
  if (auto Missing = CursorScriptsMissing()) GTEST_SKIP() << *Missing;
  TQRVTable* T = OpenTable(u"VideoIdx");
  AppendVideo(*T, u"k1", u"one");
  AppendVideo(*T, u"k2", u"two");
  // The table is closed after the two appends, so the script's SELECT sees both rows.
  T->Close();
  TQRVScript* S = NewScript(CursorScript);
  S->ExecScript();
  ASSERT_TRUE(S->Active());
  EXPECT_EQ(S->RecordCount(), 2);
  S->Close();
  // Closing clears the flags, and Open afterwards makes the component active again.
  EXPECT_TRUE(S->DatabaseFlags().Empty());
  S->Open();
  EXPECT_TRUE(S->Active());
}

TEST_F(ScriptRunTest, DatabaseAndSessionExecuteScript) {
  if (auto Missing = ScriptsMissing()) GTEST_SKIP() << *Missing;
  host::TParams Params;
  Params.CreateParam(host::ftInteger, u"A", host::ptInput)->SetValue(host::Variant::FromInteger(4));
  Params.CreateParam(host::ftString, u"B", host::ptOutput);
  // The same Params serve both calls, and each run overwrites the output item: 4 gives "8", then 5
  // gives "10".
  FWorld.Database->ExecuteScript(DoublingScript, &Params);
  EXPECT_EQ(Params.Items(1).Value().AsUnicodeString(), u"8");
  Params.Items(0).SetValue(host::Variant::FromInteger(5));
  FWorld.Session->ExecuteScript(DoublingScript, &Params);
  EXPECT_EQ(Params.Items(1).Value().AsUnicodeString(), u"10");
}

TEST_F(ScriptRunTest, DebuggingStopsAtABreakpointStepsAndRunsToTheEnd) {
  if (auto Missing = ScriptsMissing()) GTEST_SKIP() << *Missing;
  TQRVScript* S = NewScript(SteppingScript);
  DebugEventLog Events;
  Events.Install(*S);
  int32_t Starts = 0;
  S->OnDebugStart = [&](host::TObject*) { ++Starts; };
  S->Prepare();
  EXPECT_TRUE(S->SetBreakpoint(5));
  EXPECT_TRUE(S->BreakpointSet(5));
  EXPECT_FALSE(S->SetBreakpoint(3));

  S->StartDebugScript();
  EXPECT_EQ(Starts, 1);
  ASSERT_TRUE(Events.WaitNotifications(1));
  EXPECT_TRUE(S->Debugging());
  EXPECT_TRUE(S->Paused());
  EXPECT_EQ(Events.Lines(), std::vector<int32_t>{5});
  EXPECT_EQ(Events.PausedSeen(), std::vector<bool>{true});
  EXPECT_NE(Events.Threads()[0], std::this_thread::get_id());

  host::TStrings Names;
  S->GetDebugVariableNames(Names);
  EXPECT_EQ(LinesOf(Names), std::vector<std::u16string>{u"x"});
  TQRVDebugVariable X = S->GetDebugVariable(u"x");
  EXPECT_EQ(X.Name, u"x");
  EXPECT_EQ(X.VariableType, vtSimple);
  EXPECT_EQ(X.DataType, u"INTEGER");
  EXPECT_EQ(X.Value, u"5");
  // Line is where the variable is declared, not where execution has paused.
  EXPECT_EQ(X.Line, 3);
  // An unknown name is not an error; it returns a variable of type vtNone.
  EXPECT_EQ(S->GetDebugVariable(u"nope").VariableType, vtNone);

  S->StepOver();
  ASSERT_TRUE(Events.WaitNotifications(2));
  EXPECT_EQ(Events.Lines(), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(S->GetDebugVariable(u"x").Value, u"6");
  S->Resume();
  ASSERT_TRUE(Events.WaitCompletion());
  // The completion is told on the debugger thread, which may still be on
  // its way out; the component's flags are already set.
  EXPECT_FALSE(S->Debugging());
  EXPECT_FALSE(S->Paused());
  EXPECT_FALSE(S->Stopped());
  // After a run to the end, EndDebugScript succeeds and the output R holds 6.
  EXPECT_TRUE(S->EndDebugScript());
  EXPECT_FALSE(S->Active());
  EXPECT_EQ(S->ParamByName(u"R").Value().AsInt64(), 6);
  // All the debug handlers are unbound from the session once the run has ended.
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnDebugNotification()));
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnDebugCompletion()));
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Pause(); }), u"Script is not currently being debugged");
}

TEST_F(ScriptRunTest, StoppingADebugRunEndsItWithoutAResult) {
  if (auto Missing = ScriptsMissing()) GTEST_SKIP() << *Missing;
  TQRVScript* S = NewScript(SteppingScript);
  DebugEventLog Events;
  Events.Install(*S);
  S->Prepare();
  S->SetBreakpoint(4);
  S->StartDebugScript();
  ASSERT_TRUE(Events.WaitNotifications(1));
  // The completion has already been counted when Stop returns, so Stop waits for the run to end.
  // It leaves Stopped set, and EndDebugScript then reports no result.
  S->Stop();
  EXPECT_EQ(Events.Completions(), 1);
  EXPECT_FALSE(S->Debugging());
  EXPECT_TRUE(S->Stopped());
  EXPECT_FALSE(S->EndDebugScript());
  EXPECT_FALSE(S->Active());
}

TEST_F(ScriptRunTest, ADebugRunToTheEndOpensOverItsCursor) {
  if (auto Missing = CursorScriptsMissing()) GTEST_SKIP() << *Missing;
  TQRVTable* T = OpenTable(u"VideoIdx");
  AppendVideo(*T, u"k1", u"one");
  T->Close();
  TQRVScript* S = NewScript(CursorScript);
  DebugEventLog Events;
  Events.Install(*S);
  // With no breakpoints, the run finishes without any notification. EndDebugScript then opens the
  // component over the returned cursor, which holds one row.
  S->StartDebugScript();
  ASSERT_TRUE(Events.WaitCompletion());
  EXPECT_TRUE(Events.Lines().empty());
  EXPECT_TRUE(S->EndDebugScript());
  ASSERT_TRUE(S->Active());
  EXPECT_EQ(S->RecordCount(), 1);
}

TEST_F(ScriptRunTest, AFailedDebugStartLeavesNoRunBehind) {
  TQRVScript* S = NewScript(SteppingScript);
  // The exception from OnDebugStart comes out of StartDebugScript. No run is left and no handler
  // stays bound, so this test needs no engine check.
  S->OnDebugStart = [](host::TObject*) { throw host::EDatabaseError(u"refused"); };
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->StartDebugScript(); }), u"refused");
  EXPECT_FALSE(S->Debugging());
  EXPECT_FALSE(S->Paused());
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnDebugNotification()));
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Stop(); }), u"Script is not currently being debugged");
}

TEST_F(ScriptRunTest, FreeingAScriptBeingDebuggedStopsTheRunFirst) {
  if (auto Missing = ScriptsMissing()) GTEST_SKIP() << *Missing;
  TQRVScript* S = NewScript(SteppingScript);
  DebugEventLog Events;
  Events.Install(*S);
  S->Prepare();
  S->SetBreakpoint(5);
  S->StartDebugScript();
  ASSERT_TRUE(Events.WaitNotifications(1));
  // Freeing the component while it is paused ends the run first. The completion is told before
  // FreeScript returns, and the session's handlers are cleared.
  FreeScript(S);
  // The run ended (and said so) before the component went; nothing of it
  // stays bound to the session.
  EXPECT_EQ(Events.Completions(), 1);
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnDebugNotification()));
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnDebugCompletion()));
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnStatusMessage()));

  // Unpreparing does the same.
  TQRVScript* Second = NewScript(SteppingScript);
  DebugEventLog SecondEvents;
  SecondEvents.Install(*Second);
  Second->Prepare();
  Second->SetBreakpoint(5);
  Second->StartDebugScript();
  ASSERT_TRUE(SecondEvents.WaitNotifications(1));
  // UnPrepare while paused also ends the run and reports the completion before it returns.
  Second->UnPrepare();
  EXPECT_EQ(SecondEvents.Completions(), 1);
  EXPECT_FALSE(Second->Debugging());
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnDebugCompletion()));
}

}  // namespace
}  // namespace qrv::test
