// What a local session hands the layers below it: the evaluator context
// wired to its callbacks, the status lines of long storage operations,
// module locks, and the store checks of OpenStore.
#include "catalog/qrvlockable.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcompress.h"
#include "qrvlocalsession_fixture.h"
#include "sql/qrvexpr_validate.h"
#include "storage/qrvevalservice.h"

namespace qrv::test {
namespace {

using LocalSessionBindTest = LocalSessionTest;

// The evaluator is one object reached two ways, it shares the session's context and points back to
// the session, and the parser, builder and validater are the ones the configuration hands out. The
// test then checks that callbacks set on the session are what the context calls, and that Close
// drops every one of these objects.
TEST_F(LocalSessionBindTest, TheEvaluatorContextReachesTheSessionsCallbacks) {
  TQRVLocalSessionManager* S = OpenSession();
  ASSERT_NE(S->Context(), nullptr);
  ASSERT_NE(S->LocalEvaluator(), nullptr);
  EXPECT_EQ(S->Evaluator(), static_cast<TQRVEvaluatorService*>(S->LocalEvaluator()));
  EXPECT_EQ(S->LocalEvaluator()->Context(), S->Context());
  EXPECT_EQ(S->LocalEvaluator()->SessionManager(), S);
  ASSERT_NE(S->CompressionManager(), nullptr);
  ASSERT_NE(S->Parser(), nullptr);
  EXPECT_EQ(S->Config()->Parser(), S->Parser());
  ASSERT_NE(S->Builder(), nullptr);
  EXPECT_EQ(S->Config()->Builder(), S->Builder());
  ASSERT_NE(S->Validater(), nullptr);
  EXPECT_EQ(S->Config()->Validater(), S->Validater());
  EXPECT_EQ(S->Validater()->StandardNullBehavior(), S->Settings()->StandardNullBehavior());
  std::vector<int32_t> Percents;
  std::vector<std::u16string> Status, Log;
  // Continue is set to Percent < 50, so 30 lets the run go on and 70 stops it; both values are
  // read back through the context's callback.
  S->SetOnProgress([&](int32_t Percent, bool& Continue) {
    Percents.push_back(Percent);
    Continue = Percent < 50;
  });
  S->SetOnStatusMessage([&](const std::u16string& Text) { Status.push_back(Text); });
  S->SetOnLogMessage([&](const std::u16string& Text) { Log.push_back(Text); });

  // Only the last three percents are asserted, so whatever StartProgress itself reports before
  // them does not matter to the test.
  S->StartProgress();
  // Continue starts false, so the true seen after the call with 30 can only have come from the
  // session's handler.
  bool Continue = false;
  S->Context()->OnProgress()(30, Continue);
  EXPECT_TRUE(Continue);
  S->Context()->OnProgress()(70, Continue);
  EXPECT_FALSE(Continue);
  // Inside a run only the user's own status lines pass.
  S->Context()->OnStatusMessage()(u"inner", false);
  S->Context()->OnStatusMessage()(u"user", true);
  S->EndProgress();
  S->Context()->OnLogMessage()(u"logged");
  // EndProgress reports 100 after the two forwarded values, so the list ends 30, 70, 100.
  EXPECT_EQ(Percents.back(), 100);
  EXPECT_EQ(Percents[Percents.size() - 3], 30);
  EXPECT_EQ(Percents[Percents.size() - 2], 70);
  // Only "user" arrived: the line passed with false was dropped during the run.
  EXPECT_EQ(Status, std::vector<std::u16string>{u"user"});
  EXPECT_EQ(Log, std::vector<std::u16string>{u"logged"});
  // Once closed, the session returns null for its context, evaluator, compression manager, builder
  // and validater.
  S->Close();
  EXPECT_EQ(S->Context(), nullptr);
  EXPECT_EQ(S->Evaluator(), nullptr);
  EXPECT_EQ(S->CompressionManager(), nullptr);
  EXPECT_EQ(S->Builder(), nullptr);
  EXPECT_EQ(S->Validater(), nullptr);
}

// The user's name in each line comes from CurrentUser, so the session must be logged in. An empty
// second argument gives the bare "Verifying the user Administrator..." and a non-empty one appends
// " - Indexes". The Incomplete and Done phases give the closing sentences.
TEST_F(LocalSessionBindTest, StatusLinesOfVerifyAndAlter) {
  TQRVLocalSessionManager* S = LoginSession();
  std::vector<std::u16string> Status;
  S->SetOnStatusMessage([&](const std::u16string& Text) { Status.push_back(Text); });
  TQRVUser* User = S->CurrentUser();
  S->VerificationStatusMessage(StatusPhaseStart, User, u"");
  S->VerificationStatusMessage(StatusPhaseStart, User, u"Indexes");
  S->VerificationStatusMessage(StatusPhaseIncomplete, User, u"");
  S->VerificationStatusMessage(StatusPhaseDone, User, u"");
  S->AlterationStatusMessage(StatusPhaseStart, User, u"Indexes");
  S->AlterationStatusMessage(StatusPhaseIncomplete, User, u"");
  S->AlterationStatusMessage(StatusPhaseDone, User, u"");
  const std::vector<std::u16string> Expected = {u"Verifying the user Administrator...",
                                                u"Verifying the user Administrator - Indexes...",
                                                u"The verify of the user Administrator did not complete",
                                                u"The user Administrator was verified successfully",
                                                u"Altering the user Administrator - Indexes...",
                                                u"The alteration of the user Administrator did not complete",
                                                u"The user Administrator was altered successfully"};
  EXPECT_EQ(Status, Expected);
  EXPECT_EQ(S->GetFixedText(true), u"Fixed");
  EXPECT_EQ(S->GetFixedText(false), u"Not Fixed");
}

// A loaded module holds one byte of the lock file for this session, and losing that byte shows the
// lock was given back.
TEST_F(LocalSessionBindTest, ALoadedModuleIsHeldSharedUntilUnloadedOrFailed) {
  TQRVLocalSessionManager* S = LoginSession();
  std::unique_ptr<TQRVConfigObject> New = S->Config()->Modules().GetNewObject();
  New->SetName(u"Filters");
  auto* Module = static_cast<TQRVModule*>(S->Config()->Modules().Add(std::move(New)));
  Module->SetLockSlot(1);
  // Each session slot has its own byte past the module's shared-lock offset. With slot 1 the byte
  // is the offset itself. ByteLockedByOthers opens the file through a new descriptor, so a lock
  // this session holds counts as held by others.
  const int64_t Byte = Module->GetLockOffset(ltShared) + S->LockManager()->SessionLockSlot() - 1;
  const std::string LockFile = Native("cfg/QRVConfig.QRVLck");

  S->ModuleLoad(*Module);
  EXPECT_TRUE(ByteLockedByOthers(LockFile, Byte));
  S->ModuleUnload(*Module);
  EXPECT_FALSE(ByteLockedByOthers(LockFile, Byte));

  S->ModuleLoad(*Module);
  // A load error gives the lock back, like an unload, and logs an error event with function code 1
  // and the exception's code and text.
  S->ModuleLoadError(*Module, EQRVException(200, u"The module is not a text filter module"));
  EXPECT_FALSE(ByteLockedByOthers(LockFile, Byte));
  const LoggedEvent Last = Events(*S).back();
  EXPECT_EQ(Last.Category, lcError);
  EXPECT_EQ(Last.FunctionCode, 1);
  EXPECT_EQ(Last.ErrorCode, 200);
  EXPECT_EQ(Last.Description, u"The module is not a text filter module");

  // Held exclusively by this session (being dropped): loading takes nothing.
  S->LockManager()->LockObject(Module, ltExclusive);
  // With the exclusive lock already held, the load and unload leave the state exclusive and never
  // add a shared lock.
  S->ModuleLoad(*Module);
  S->ModuleUnload(*Module);
  EXPECT_TRUE(Module->LockState() & lsExclusiveLocked);
  EXPECT_FALSE(Module->LockState() & lsSharedLocked);
  S->LockManager()->UnlockObject(Module, ltExclusive);
}

// A store of type 2 is refused by a local OpenStore as remote. The failure is logged under
// function code 38 and leaves no configuration read lock held.
TEST_F(LocalSessionBindTest, OpenStoreChecksLoginAndRefusesARemoteStoreForLocalWork) {
  TQRVLocalSessionManager* S = LoginSession();
  // The new store is built and added between BeginUpdate and EndUpdate, as AddConfigStore does.
  S->ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> New = S->Config()->Stores().GetNewObject(S->CurrentUser());
  auto* Store = static_cast<TQRVStore*>(New.get());
  Store->SetName(u"Far");
  Store->SetStoreType(2);
  Store->GrantDefaultPrivileges();
  S->Config()->Stores().Add(std::move(New));
  S->ConfigManager()->EndUpdate();

  const EQRVException E = Raised([&] { S->OpenStore(u"Far", ltShared, true); });
  EXPECT_EQ(E.ErrorCode(), 1306);
  EXPECT_EQ(E.ErrorMsg(), u"Error with the store Far (A remote store cannot be the target of a local operation)");
  EXPECT_EQ(Events(*S).back().FunctionCode, 38);
  EXPECT_EQ(Events(*S).back().ErrorCode, 1306);
  // A zero counter shows the failed OpenStore left no configuration read lock behind.
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);

  // An unknown store name fails with 401 instead of the remote-store error.
  const EQRVException Missing = Raised([&] { S->OpenStore(u"Nope", ltShared, false); });
  EXPECT_EQ(Missing.ErrorCode(), 401);
  // After logout the login check fails first, even though Far exists, and its message names the
  // operation as "OPEN STORE Far".
  S->Logout();
  const EQRVException NotIn = Raised([&] { S->OpenStore(u"Far", ltShared, false); });
  EXPECT_EQ(NotIn.ErrorMsg(), u"A user must be logged in in order to perform this operation (OPEN STORE Far)");
}

}  // namespace
}  // namespace qrv::test
