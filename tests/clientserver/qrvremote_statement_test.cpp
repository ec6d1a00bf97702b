// Prepared statements, procedures and scripts of a remote database: their
// results, parameters, progress, the script debugger, and letting go of
// them after the server went away.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/qrvparam.h"
#include "foundation/qrvstring.h"
#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

using RemoteStatementTest = RemoteManagersTest;

// Every key of a cursor from its first row on.
std::vector<std::u16string> RemoteStatementKeys(TQRVCursor& C) {
  std::vector<std::u16string> Keys;
  // Rewinds before walking, so each call sees every row whatever the cursor did before, and leaves
  // the cursor at EoF.
  C.First();
  while (!C.EoF()) {
    Keys.push_back(RemoteManagersTest::CurrentKey(C));
    C.Next();
  }
  return Keys;
}

TEST_F(RemoteStatementTest, ASelectReturnsACursorThatBrowsesWithoutAnIndex) {
  StartVostrel(NumberedKeys(7));
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  // The keys come back in descending order, so the expected list is the numbered keys reversed.
  TQRVStatementManager* S = D->PrepareStatement(u"SELECT * FROM VideoList ORDER BY VideoKey DESC");
  ASSERT_NE(dynamic_cast<TQRVRemoteStatementManager*>(S), nullptr);
  std::unique_ptr<TQRVCursor> C(S->Execute());
  ASSERT_NE(dynamic_cast<TQRVRemoteCursor*>(C.get()), nullptr);
  std::vector<std::u16string> Expected = NumberedKeys(7);
  std::reverse(Expected.begin(), Expected.end());
  // Every block size walks the same rows: the synchronisation row and
  // bookmark are there although the server reports no active index.
  for (int32_t RowsToRead : {1, 3, 7, 20}) {
    C->SetRowsToRead(RowsToRead);
    EXPECT_EQ(RemoteStatementKeys(*C), Expected) << "RowsToRead " << RowsToRead;
  }
  // In descending order the last row holds the smallest key, so one step back lands on the second
  // smallest, which the test expects to be K02.
  C->Last();
  C->Prior();
  EXPECT_EQ(CurrentKey(*C), u"K02");
  // The count covers all 7 rows no matter which block size was set last.
  EXPECT_EQ(C->RowCount(), 7);
}

TEST_F(RemoteStatementTest, AnUpdateReportsItsRowsAndReturnsNoCursor) {
  StartVostrel(NumberedKeys(5));
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  // The condition VideoKey < 'K04' matches three of the five keys, which is the count expected
  // below.
  TQRVStatementManager* S = D->PrepareStatement(u"UPDATE VideoList SET Name = 'n' WHERE VideoKey < 'K04'");
  // A statement that yields no rows gives back no cursor; its effect is read from AffectedRowCount
  // instead.
  EXPECT_EQ(S->Execute(), nullptr);
  EXPECT_EQ(S->AffectedRowCount(), 3);
  EXPECT_TRUE(S->ExecutionPlan().empty());
  // A refused statement creates nothing and raises the server's error.
  EXPECT_EQ(remotetest::RemoteFailure([&] { D->PrepareStatement(u"SELECT * FROM NoSuchTable"); }).substr(0, 18),
            "Vantrel Error #700");
  // NextObject walks the database's statement managers from Handle 0. Only the UPDATE is expected,
  // which shows that the refused SELECT left nothing behind.
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  int32_t Statements = 0;
  while (D->StatementManagers().NextObject(Handle, Object)) ++Statements;
  EXPECT_EQ(Statements, 1);
}

TEST_F(RemoteStatementTest, ParametersGoInAndComeOut) {
  StartVostrel(NumberedKeys(3));
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  TQRVStatementManager* Update = D->PrepareStatement(u"UPDATE VideoList SET M3UFileID = ? WHERE VideoKey = ?");
  // The two '?' markers become two parameters, addressed by position in the order they appear.
  ASSERT_EQ(Update->ParamValues().Count(), 2);
  Update->ParamValues().Items(0)->SetAsInteger(42);
  Update->ParamValues().Items(1)->SetAsString(u"K02");
  EXPECT_EQ(Update->Execute(), nullptr);
  EXPECT_EQ(Update->AffectedRowCount(), 1);

  TQRVStatementManager* Select = D->PrepareStatement(u"SELECT VideoKey FROM VideoList WHERE M3UFileID = ?");
  Select->ParamValues().Items(0)->SetAsInteger(42);
  std::unique_ptr<TQRVCursor> C(Select->Execute());
  ASSERT_NE(C, nullptr);
  // Only K02 received the value 42 from the update, so it is the only row matched.
  EXPECT_EQ(RemoteStatementKeys(*C), (std::vector<std::u16string>{u"K02"}));

  EXPECT_EQ(D->PrepareStatement(u"CREATE PROCEDURE Doubler (IN X INTEGER, OUT Y INTEGER) BEGIN SET Y = X * 2; END")
                ->Execute(),
            nullptr);
  // Procedure parameters are found by name. After Execute, the OUT parameter Y holds the result:
  // 21 * 2 = 42.
  TQRVProcedureManager* P = D->PrepareProcedure(u"Doubler");
  ASSERT_NE(dynamic_cast<TQRVRemoteProcedureManager*>(P), nullptr);
  ASSERT_NE(P->ParamValues().FindByName(u"X"), nullptr);
  P->ParamValues().FindByName(u"X")->SetAsInteger(21);
  EXPECT_EQ(P->Execute(), nullptr);
  EXPECT_EQ(P->ParamValues().FindByName(u"Y")->AsInteger(), 42);
}

TEST_F(RemoteStatementTest, AProgressHandlerAnsweringFalseStopsTheExecution) {
  StartVostrel(NumberedKeys(60));
  // Every progress check of the server reports.
  TQRVRemoteSessionManager& R = NewRemote([](TQRVRemoteSessionManager& S) { S.SetProgressInterval(0); });
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  int32_t Reports = 0;
  // The handler refuses on its first report, so the update stops before it reaches all 60 rows.
  R.SetOnProgress([&](int32_t, bool& Continue) {
    ++Reports;
    Continue = false;
  });
  TQRVStatementManager* S = D->PrepareStatement(u"UPDATE VideoList SET Name = 'stopped'");
  S->SetWantProgress(true);
  EXPECT_EQ(S->Execute(), nullptr);
  EXPECT_GE(Reports, 1);
  EXPECT_LT(S->AffectedRowCount(), 60);
  // Without the wish the same statement runs to its end.
  R.SetOnProgress(nullptr);
  S->SetWantProgress(false);
  S->Execute();
  EXPECT_EQ(S->AffectedRowCount(), 60);
}

TEST_F(RemoteStatementTest, FreeingAndClosingAfterAServerRestartRaiseNothing) {
  StartVostrel(NumberedKeys(2));
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  TQRVStatementManager* S = D->PrepareStatement(u"SELECT * FROM VideoList");
  std::unique_ptr<TQRVCursor> C(S->Execute());
  TQRVScriptManager* Script = D->PrepareScript(u"SCRIPT\r\nBEGIN\r\nEND");
  ASSERT_NE(Script, nullptr);

  // The server restarts on the same port, so the cursor, statement and database the client holds
  // refer to a session the server no longer knows.
  Server->Close();
  Server->SetPort(Port);
  Server->Open();
  // RemoteFailure yields an empty string when nothing was raised.
  EXPECT_EQ(remotetest::RemoteFailure([&] { C.reset(); }), "");
  EXPECT_EQ(remotetest::RemoteFailure([&] { delete S; }), "");
  EXPECT_EQ(remotetest::RemoteFailure([&] { R.CloseDatabase(D); }), "");
  // CloseDatabase clears the pointer it was given.
  EXPECT_EQ(D, nullptr);
}

const std::u16string RemoteDebuggedScript =
    u"SCRIPT\r\n"                          // 1
    u"BEGIN\r\n"                           // 2
    u"  DECLARE x INTEGER DEFAULT 0;\r\n"  // 3
    u"  SET x = 1;\r\n"                    // 4
    u"  SET x = 2;\r\n"                    // 5
    u"  SET x = 3;\r\n"                    // 6
    u"END";                                // 7

TEST_F(RemoteStatementTest, ADebuggedScriptStopsAtItsBreakpointStepsAndStops) {
  StartVostrel({});
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  std::vector<std::string> Events;
  R.SetOnDebugNotification(
      [&](int32_t Line, const Exception*, bool) { Events.push_back("line " + std::to_string(Line)); });
  R.SetOnDebugCompletion([&](bool Stopped) { Events.push_back(Stopped ? "stopped" : "ended"); });
  TQRVScriptManager* Script = D->PrepareScript(RemoteDebuggedScript);
  EXPECT_TRUE(Script->SetBreakpoint(4));
  EXPECT_TRUE(Script->BreakpointSet(4));
  EXPECT_FALSE(Script->BreakpointSet(5));
  Script->SetWantDebug(true);

  Script->Debug();
  EXPECT_EQ(Events, (std::vector<std::string>{"line 4"}));
  TQRVStringsList Names;
  Script->GetVariableNames(Names);
  EXPECT_GE(Names.Count(), 1);
  Script->StepOver();
  EXPECT_EQ(Events, (std::vector<std::string>{"line 4", "line 5"}));
  const TQRVVariableData X = Script->GetVariableData(u"x");
  EXPECT_EQ(X.Value, u"1");
  // Stop ends the run through the completion handler with Stopped true, which gives the "stopped"
  // event.
  Script->Stop();
  EXPECT_EQ(Events, (std::vector<std::string>{"line 4", "line 5", "stopped"}));
  std::unique_ptr<TQRVCursor> C(Script->GetDebugCursor());
  EXPECT_EQ(C, nullptr);
  EXPECT_TRUE(Script->RemoveBreakpoint(4));
}

}  // namespace
}  // namespace qrv::servertest
