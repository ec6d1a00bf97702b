// The abstract session: defaults, progress and messages through the
// session's callbacks, parked callbacks around the debugger, store copies.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "engine/qrvsession.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "foundation/qrvhandle.h"
#include "platform/qrvplatform_text.h"
#include "qrvsession_testutil.h"

namespace qrv {
namespace {

using test::ErrorOf;
using test::MemoryStore;
using test::TestSession;

// Each test gets a fresh engine manager and a TestSession. The session's OpenStore returns the
// fixture's MemoryStore whatever store name is asked for. Status messages collect in Statuses, and
// tests that install a progress handler collect its percentages in Percents.
class SessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  TestSession* Session = CreateSessionManager<TestSession>(Engine.get());
  MemoryStore Store;
  std::vector<std::u16string> Statuses;
  std::vector<int32_t> Percents;

  void SetUp() override {
    // Set before any copy runs, because TestSession::OpenStore uses this pointer.
    Session->Store = &Store;
    Session->SetOnStatusMessage([this](const std::u16string& M) { Statuses.push_back(M); });
  }
  void Fill(size_t Bytes) {
    Store.Data.resize(Bytes);
    for (size_t I = 0; I < Bytes; ++I) Store.Data[I] = static_cast<uint8_t>(I * 7 + I / 251);
  }
};

TEST_F(SessionTest, Defaults) {
  EXPECT_EQ(Session->RowLockProtocol(), rpPessimistic);
  EXPECT_EQ(Session->RowLockRetries(), 15);
  EXPECT_EQ(Session->RowLockWait(), 100);
  EXPECT_EQ(Session->ODBCVersion(), 3);
  EXPECT_FALSE(Session->KeepTablesOpen());
  EXPECT_FALSE(Session->DetectRowChanges());
  EXPECT_FALSE(Session->FlushWrites());
  EXPECT_FALSE(Session->WantProgress() || Session->WantStatusMessages() || Session->WantLogMessages());
  EXPECT_FALSE(Session->Opened());
  EXPECT_EQ(Session->ProgressInterval(), 1000u);
  // Each handle table has its own capacity, and none of them locks its objects by default.
  const std::pair<TQRVHandleObjects*, int32_t> Tables[] = {
      {&Session->DatabaseManagers(), 4096}, {&Session->StoreManagers(), 4096},
      {&Session->Cursors(), 16384},         {&Session->StatementManagers(), 8192},
      {&Session->ProcedureManagers(), 4096}, {&Session->ScriptManagers(), 8192}};
  for (const auto& [Table, Capacity] : Tables) {
    EXPECT_EQ(Table->MaximumSize(), Capacity);
    EXPECT_FALSE(Table->LockableObjects());
  }
  // Unique IDs are braced GUID texts, different for every session.
  std::set<std::u16string> IDs{Session->UniqueID()};
  // This session plus twenty more must give 21 distinct IDs.
  for (int I = 0; I < 20; ++I) IDs.insert(CreateSessionManager<TestSession>(Engine.get())->UniqueID());
  EXPECT_EQ(IDs.size(), 21u);
  for (const auto& ID : IDs) {
    // 38 characters is 32 hex digits, four hyphens and two braces.
    ASSERT_EQ(ID.size(), 38u);
    EXPECT_EQ(ID.front(), u'{');
    EXPECT_EQ(ID.back(), u'}');
  }

  // The arguments are the process name, the name and the description, in that order.
  Session->Open(u"HOST:42", u"Name", u"Description");
  EXPECT_TRUE(Session->Opened());
  EXPECT_EQ(Session->ProcessName(), u"HOST:42");
  EXPECT_EQ(Session->Name(), u"Name");
  EXPECT_EQ(Session->Description(), u"Description");
  Session->Close();
  EXPECT_FALSE(Session->Opened());
}

TEST_F(SessionTest, HandlersAnswerForTheSession) {
  std::u16string User = u"u", Password = u"p";
  bool Continue = true;
  // With no login handler, DoLogin reports the login as unhandled. With no progress handler,
  // DoProgress says to continue.
  EXPECT_FALSE(Session->DoLogin(User, Password, Continue));
  EXPECT_TRUE(Session->DoProgress(50));
  // Setting Handled makes DoLogin return true and pass back the edited user, password and continue
  // flag through its references.
  Session->SetOnLogin([](bool& Handled, std::u16string& U, std::u16string& P, bool& C) {
    Handled = true;
    U = u"Admin";
    P = u"secret";
    C = false;
  });
  EXPECT_TRUE(Session->DoLogin(User, Password, Continue));
  EXPECT_EQ(User, u"Admin");
  EXPECT_EQ(Password, u"secret");
  EXPECT_FALSE(Continue);

  // The tracker reports through the session: 0 %, then intervals by the
  // session's ticks, then 100 %.
  std::vector<std::u16string> Logs;
  Session->SetOnLogMessage([&](const std::u16string& M) { Logs.push_back(M); });
  Session->SetOnProgress([&](int32_t P, bool& C) {
    Percents.push_back(P);
    // The handler lets the run go on only below 60, so the forced report of 70 gets a stop.
    C = P < 60;
  });
  // StartProgress reports 0 and takes the current Ticks, 0, as the start.
  Session->StartProgress();
  Session->Ticks = 500;
  // After 500 ticks, less than the default 1000-tick interval has passed, so 10 is not reported
  // and the run goes on.
  EXPECT_TRUE(Session->CheckProgressInterval(10));  // too early: no report
  Session->Ticks = 1000;
  // At 1000 ticks the interval is reached, so 40 is reported. The handler answers continue because
  // 40 < 60.
  EXPECT_TRUE(Session->CheckProgressInterval(40));
  EXPECT_FALSE(Session->SetProgress(70));  // forced, and the handler says stop
  Session->StatusMessage(u"inner", false);  // dropped during a run
  Session->StatusMessage(u"user", true);
  Session->LogMessage(u"log");
  Session->Ticks = 1500;
  // EndProgress always reports 100. The total time is GetElapsedTime(0, 1500) = 1500.
  Session->EndProgress();
  EXPECT_EQ(Percents, (std::vector<int32_t>{0, 40, 70, 100}));
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{u"user"}));
  EXPECT_EQ(Logs, (std::vector<std::u16string>{u"log"}));
  EXPECT_EQ(Session->TotalProgressTime(), 1500u);
}

// While the debug-notification handler runs, all six handlers are parked. Anything it triggers
// reaches none of them, and they are all back afterwards, whether the handler returns or throws.
TEST_F(SessionTest, DebugNotificationRunsWithEveryHandlerParked) {
  int32_t Logins = 0, Progresses = 0, Logs = 0, Completions = 0;
  Session->SetOnLogin([&](bool&, std::u16string&, std::u16string&, bool&) { ++Logins; });
  Session->SetOnProgress([&](int32_t, bool&) { ++Progresses; });
  Session->SetOnLogMessage([&](const std::u16string&) { ++Logs; });
  Session->SetOnDebugCompletion([&](bool) { ++Completions; });
  // Everything the debugger handler causes on the session reaches nobody.
  auto CauseEverything = [&] {
    std::u16string U, P;
    bool C = true;
    Session->DoLogin(U, P, C);
    Session->DoProgress(5);
    Session->StatusMessage(u"inside", false);
    Session->LogMessage(u"inside");
    Session->DebugCompletion(false);
    // The nested notification finds no handler installed, so it does not recurse into the outer
    // one.
    Session->DebugNotification(9, nullptr, false);
  };
  std::vector<int32_t> Lines;
  bool Raise = false;
  Session->SetOnDebugNotification([&](int32_t Line, const Exception* E, bool Pause) {
    Lines.push_back(Line);
    EXPECT_NE(E, nullptr);
    EXPECT_TRUE(Pause);
    CauseEverything();
    // Throwing from inside the handler checks that the handlers are also restored on the exception
    // path.
    if (Raise) throw EQRVException(900, u"from the debugger");
  });
  const EQRVException Stopped(700, u"stopped here");
  for (bool R : {false, true}) {
    Raise = R;
    SCOPED_TRACE(R ? "handler raises" : "handler returns");
    if (R)
      EXPECT_EQ(ErrorOf([&] { Session->DebugNotification(12, &Stopped, true); }).first, 900);
    else
      Session->DebugNotification(12, &Stopped, true);
    // The counters add up over both passes, so zero means neither pass let a call through.
    EXPECT_EQ(Logins + Progresses + Logs + Completions, 0);
    // The fixture's status handler was parked as well, so the "inside" status was lost.
    EXPECT_TRUE(Statuses.empty());
    // All six are back.
    EXPECT_TRUE(Session->OnLogin() && Session->OnProgress() && Session->OnStatusMessage() &&
                Session->OnLogMessage() && Session->OnDebugNotification() && Session->OnDebugCompletion());
  }
  EXPECT_EQ(Lines, (std::vector<int32_t>{12, 12}));
  // After the restore, both the completion and the status (sent outside a progress run) reach
  // their handlers.
  Session->DebugCompletion(true);
  Session->StatusMessage(u"after", false);
  EXPECT_EQ(Completions, 1);
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{u"after"}));
}

TEST_F(SessionTest, SaveAndRestoreEvents) {
  int32_t Completions = 0;
  Session->SetOnDebugCompletion([&](bool) { ++Completions; });
  // SaveEvents moves the installed handlers aside and leaves none installed.
  Session->SaveEvents();
  EXPECT_FALSE(Session->OnStatusMessage() || Session->OnDebugCompletion());
  // A debugger event while the set is parked leaves the parked set alone.
  Session->DebugNotification(1, nullptr, false);
  // RestoreEvents puts back the saved set, including the fixture's status handler.
  Session->RestoreEvents();
  Session->DebugCompletion(true);
  EXPECT_EQ(Completions, 1);
  EXPECT_TRUE(Session->OnStatusMessage());
  // Nothing parked now: a restore clears all six.
  Session->SetOnProgress([](int32_t, bool&) {});
  Session->RestoreEvents();
  EXPECT_FALSE(Session->OnLogin() || Session->OnProgress() || Session->OnStatusMessage() ||
               Session->OnLogMessage() || Session->OnDebugNotification() || Session->OnDebugCompletion());
}

// A database manager that is open from construction and records the force flag of each Close. Its
// other overrides do nothing or return null.
class OpenDatabaseManager : public TQRVDatabaseManager {
 public:
  OpenDatabaseManager() { Open(ltShared); }
  std::vector<bool> Closes;
  void Close(bool ForceClose) override {
    Closes.push_back(ForceClose);
    // The base Close is still called, so Opened() turns false.
    TQRVDatabaseManager::Close(ForceClose);
  }
  TQRVCursor* OpenTable(std::u16string_view, std::u16string_view, bool, bool) override { return nullptr; }
  TQRVStatementManager* PrepareStatement(std::u16string_view) override { return nullptr; }
  TQRVProcedureManager* PrepareProcedure(std::u16string_view) override { return nullptr; }
  TQRVScriptManager* PrepareScript(std::u16string_view) override { return nullptr; }
  void StartTransaction(const std::vector<std::u16string>&, int32_t) override {}
  void Commit(bool, bool) override {}
  void Rollback() override {}
};

TEST_F(SessionTest, CloseDatabaseAndStoreNeverForce) {
  auto* Database = new OpenDatabaseManager;
  Session->DatabaseManagers().AddObject(Database);  // the session's table owns it
  TQRVDatabaseManager* ToClose = Database;
  Session->CloseDatabase(ToClose);
  EXPECT_FALSE(Database->Opened());
  // CloseDatabase closed it exactly once, without forcing.
  EXPECT_EQ(Database->Closes, std::vector<bool>{false});
  TQRVStoreManager* StoreToClose = &Store;
  Session->CloseStore(StoreToClose);
  // MemoryStore writes "Close(force)" for a forced close, so a plain "Close" shows CloseStore did
  // not force.
  EXPECT_EQ(Store.Calls, std::vector<std::string>{"Close"});
  TQRVDatabaseManager* None = nullptr;
  // A null database pointer is accepted without an error.
  Session->CloseDatabase(None);
}

// The status texts for copying f.bin in store S: at the start, on success, and when the copy stops
// short.
const std::u16string Copying = u"Copying the file f.bin in the store S...";
const std::u16string Copied = u"The file f.bin in the store S was copied successfully";
const std::u16string NotComplete = u"The copy of the file f.bin in the store S did not complete";

TEST_F(SessionTest, EmptyFileCopiesBothWays) {
  TQRVMemoryStream Dest(1);
  // BeginReadFile reports a length of 0, yet the store is still opened, ended and closed, with
  // both status messages.
  Session->SaveStoreFileToStream(u"S", u"f.bin", Dest);
  EXPECT_EQ(Dest.Size(), 0);
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{Copying, Copied}));
  EXPECT_EQ(Store.Calls, (std::vector<std::string>{"Open", "BeginReadFile", "EndReadFile", "Close"}));

  Statuses.clear();
  Store.Calls.clear();
  TQRVMemoryStream Source(1);
  Session->SaveStreamToStoreFile(u"S", u"f.bin", Source);
  // An empty source writes nothing, but still begins and ends the store write.
  EXPECT_TRUE(Store.Written.empty());
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{Copying, Copied}));
  EXPECT_EQ(Store.Calls, (std::vector<std::string>{"Open", "BeginWriteFile", "EndWriteFile", "Close"}));
}

TEST_F(SessionTest, WholeFilesCopyBothWays) {
  // 204817 bytes, so the last 65536-byte chunk is only partly filled.
  Fill(200 * 1024 + 17);
  // An interval of 0 makes every progress check report.
  Session->SetProgressInterval(0);
  Session->SetOnProgress([&](int32_t P, bool&) { Percents.push_back(P); });
  TQRVMemoryStream Dest(1);
  Session->SaveStoreFileToStream(u"S", u"f.bin", Dest);
  ASSERT_EQ(Dest.Size(), static_cast<int64_t>(Store.Data.size()));
  EXPECT_TRUE(std::equal(Store.Data.begin(), Store.Data.end(), Dest.Memory()));
  // The percentages are cut down, not rounded, after each 65536-byte chunk. 65536/204817 is 31.99
  // % and gives 31, then 131072 gives 63, 196608 gives 95, and the whole file gives 100.
  // EndProgress adds a second 100.
  EXPECT_EQ(Percents, (std::vector<int32_t>{0, 31, 63, 95, 100, 100}));
  EXPECT_EQ(Statuses.back(), Copied);

  // From the source's position to its end.
  Dest.SetPosition(5);
  Store.Calls.clear();
  Session->SaveStreamToStoreFile(u"S", u"f.bin", Dest);
  EXPECT_EQ(Store.Written, std::vector<uint8_t>(Store.Data.begin() + 5, Store.Data.end()));
  EXPECT_EQ(Store.Calls, (std::vector<std::string>{"Open", "BeginWriteFile", "EndWriteFile", "Close"}));
  EXPECT_EQ(Statuses.back(), Copied);
}

TEST_F(SessionTest, ProgressHandlerStopsACopyAfterThePass) {
  // Exactly 204800 bytes, so the first 65536-byte chunk is exactly 32 %.
  Fill(200 * 1024);
  Session->SetProgressInterval(0);  // every check reports
  // Stop at the first check after the start report.
  Session->SetOnProgress([&](int32_t P, bool& C) {
    Percents.push_back(P);
    // The handler answers continue only for 0 and 100, so it stops the copy at the 32 % report,
    // after the first chunk has been written. The final 100 still comes from EndProgress.
    C = P == 0 || P == 100;
  });

  TQRVMemoryStream Source(1);
  Source.Write(Store.Data.data(), static_cast<int32_t>(Store.Data.size()));
  Source.SetPosition(0);
  Store.Calls.clear();
  Session->SaveStreamToStoreFile(u"S", u"f.bin", Source);
  // Only the first chunk reached the store before the stop.
  EXPECT_EQ(Store.Written.size(), 65536u);
  // The truncated file is abandoned, never completed under its name.
  EXPECT_EQ(Store.Calls, (std::vector<std::string>{"Open", "BeginWriteFile", "CancelWriteFile", "Close"}));
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{Copying, NotComplete}));
  EXPECT_EQ(Percents, (std::vector<int32_t>{0, 32, 100}));

  Statuses.clear();
  Percents.clear();
  Store.Calls.clear();
  TQRVMemoryStream Dest(1);
  Session->SaveStoreFileToStream(u"S", u"f.bin", Dest);
  EXPECT_EQ(Dest.Size(), 65536);
  // A stopped read still ends the store read with EndReadFile, yet the status still reports the
  // copy as not complete.
  EXPECT_EQ(Store.Calls, (std::vector<std::string>{"Open", "BeginReadFile", "EndReadFile", "Close"}));
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{Copying, NotComplete}));
  EXPECT_EQ(Percents, (std::vector<int32_t>{0, 32, 100}));
}

TEST_F(SessionTest, CopyFailuresNameWhatFailed) {
  Fill(100000);
  // ToStream picks the direction (store to stream, or stream to store). StoreFault picks whether
  // the store or the stream fails.
  struct Case {
    const char* Name;
    bool ToStream;
    bool StoreFault;
    std::u16string Detail;
    std::vector<std::string> Calls;
  };
  const Case Cases[] = {
      {"store read gives nothing", true, true, u"Error reading from the file f.bin",
       {"Open", "BeginReadFile", "CancelReadFile", "Close"}},
      {"destination loses bytes", true, false, u"Error writing the file f.bin to the output stream",
       {"Open", "BeginReadFile", "CancelReadFile", "Close"}},
      {"source gives nothing", false, false, u"Error reading the file f.bin from the input stream",
       {"Open", "BeginWriteFile", "CancelWriteFile", "Close"}},
      {"store write loses bytes", false, true, u"Error writing to the file f.bin",
       {"Open", "BeginWriteFile", "CancelWriteFile", "Close"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Statuses.clear();
    Store.Calls.clear();
    // Exactly one of the four fault flags is on in each case.
    Store.ReadGivesNothing = C.ToStream && C.StoreFault;
    Store.WriteLosesBytes = !C.ToStream && C.StoreFault;
    test::FaultyStream Stream;
    // When copying into the store, the stream is the source, so it is filled and rewound first.
    if (!C.ToStream) {
      Stream.Write(Store.Data.data(), static_cast<int32_t>(Store.Data.size()));
      Stream.SetPosition(0);
    }
    Stream.ReadGivesNothing = !C.ToStream && !C.StoreFault;
    Stream.WriteLosesBytes = C.ToStream && !C.StoreFault;
    const auto [Code, Msg] = ErrorOf([&] {
      if (C.ToStream)
        Session->SaveStoreFileToStream(u"S", u"f.bin", Stream);
      else
        Session->SaveStreamToStoreFile(u"S", u"f.bin", Stream);
    });
    // Every failure surfaces as code 1306, naming the store and, in brackets, what failed.
    EXPECT_EQ(Code, 1306);
    EXPECT_EQ(platform::Utf16ToUtf8(Msg), platform::Utf16ToUtf8(u"Error with the store S (" + C.Detail + u")"));
    EXPECT_EQ(Store.Calls, C.Calls);
    EXPECT_EQ(Statuses, (std::vector<std::u16string>{Copying, NotComplete}));
    // The progress run was closed: a later status outside a run arrives.
    EXPECT_EQ(Session->Progress().UseCount(), 0);
  }
}

}  // namespace
}  // namespace qrv
