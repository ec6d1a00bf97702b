// The mixed session: local stores as before, remote stores through a
// remote session of their own, against the scripted peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvstore.h"
#include "clientserver/qrvmixed.h"
#include "clientserver/qrvremote.h"
#include "engine/qrvstoremgr.h"
#include "helpers/qrvscriptedpeer.h"
#include "qrvremote_fixture.h"
#include "tests/session/qrvlocalsession_fixture.h"

namespace qrv::test {
namespace {

using remotetest::RemoteFailure;
using remotetest::TBodyBytes;

// The handle the scripted peer returns for the opened remote store. The tests expect it back at
// the start of the 401 list request body and as the whole 39 close request body.
constexpr int32_t MixedPeerStoreHandle = 21;

// Adds a scripted peer to the local session fixture. Each test that opens a remote store first
// installs the peer's script with ServeBackups, or leaves the peer unreachable.
class MixedStoreTest : public LocalSessionTest {
 protected:
  void TearDown() override {
    // Stops the peer before the base teardown, so it is no longer serving while the engine and its
    // sessions go.
    Peer.Stop();
    LocalSessionTest::TearDown();
  }

  TQRVMixedSessionManager* MixedAdmin() {
    // The session is named Mixed, and the remote session a remote store opens reports that same
    // name.
    auto* S = CreateSessionManager<TQRVMixedSessionManager>(Engine.get(), false, true);
    S->Open(u"host:77", u"Mixed", u"Mixed session");
    S->Login(u"Administrator", u"KTVPrimary");
    return S;
  }
  // A remote store "R" aimed at the peer, as the user Admin.
  TQRVStore* AddPeerStore(TQRVLocalSessionManager& S, const std::u16string& RemoteName = u"Backups",
                          const std::function<void(TQRVStore&)>& More = nullptr) {
    // More runs after the standard settings, so a caller can override any of them. RemoteName
    // defaults to Backups, the only name the peer's script opens; any other name draws the 401
    // refusal.
    return AddConfigStore(S, u"R", 2, [&](TQRVStore& Store) {
      Store.SetAddress(u"127.0.0.1");
      Store.SetPort(Peer.Port());
      Store.SetTimeout(5);
      Store.SetUserName(u"Admin");
      Store.SetPassword(u"secret");
      Store.SetRemoteStore(RemoteName);
      if (More) More(Store);
    });
  }
  // The peer's store: 38 opens Backups, 401 lists one plain and one backup
  // file, 39 closes; an unknown store is refused with 401.
  void ServeBackups() {
    // The script returns true for each code it answered and false for every code other than 38,
    // 401 and 39.
    Peer.SetScript([](TPeerExchange& X) {
      switch (X.Code()) {
        case 38: {
          const std::u16string Name = X.Body().ReadBodyString();
          // Only Backups opens. Any other name gets error 401 with a message naming the store,
          // which the unknown-store test compares word for word.
          if (Name != u"Backups") {
            X.ReplyError(401, u"The store " + Name + u" does not exist");
            return true;
          }
          X.Reply(0, [](TQRVCommsMemoryStream& S) { S.WriteInteger(MixedPeerStoreHandle); });
          return true;
        }
        case 401:
          // The reply is a saved files list: a plain file first, then a backup. The remote store
          // test reads these same fields back after RefreshFiles.
          X.Reply(0, [](TQRVCommsMemoryStream& S) {
            TQRVStoreFilesList List;
            auto Plain = std::make_unique<TQRVStoreFile>();
            Plain->SetName(u"notes.txt");
            Plain->SetSize(12);
            List.AddStoreFile(std::move(Plain));
            auto Backup = std::make_unique<TQRVStoreFile>();
            Backup->SetFileType(sfBackup);
            Backup->SetName(u"Sales.QRVBkp");
            Backup->SetDatabaseName(u"Sales");
            Backup->SetCreatedBy(u"Admin");
            Backup->SetIncludesCatalog(true);
            Backup->SetNumTables(2);
            // Tables() is indexed only after SetNumTables(2), so the count must be set before
            // these two writes.
            Backup->Tables()[0] = u"Orders";
            Backup->Tables()[1] = u"Lines";
            List.AddStoreFile(std::move(Backup));
            List.Save(S);
          });
          return true;
        case 39:
          X.Reply(0);
          return true;
        default:
          return false;
      }
    });
  }

  TScriptedPeer Peer;
};

// A local store gets a local manager rather than a mixed one, creates its folder, and sends
// nothing to the peer.
TEST_F(MixedStoreTest, ALocalStoreGetsTheLocalStoreManager) {
  TQRVMixedSessionManager& S = *MixedAdmin();
  AddConfigStore(S, u"L", 1, [](TQRVStore& Store) { Store.SetPath(u"files"); });
  TQRVStoreManager* M = S.OpenStore(u"L", ltShared, false);
  EXPECT_EQ(dynamic_cast<TQRVMixedStoreManager*>(M), nullptr);
  ASSERT_NE(dynamic_cast<TQRVLocalStoreManager*>(M), nullptr);
  // The store's relative path "files" ends up under the cfg configuration folder.
  EXPECT_TRUE(std::filesystem::is_directory(Native("cfg/files")));
  EXPECT_TRUE(Peer.Codes().empty());
  S.CloseStore(M);
}

TEST_F(MixedStoreTest, ARemoteStoreLogsInOpensListsAndClosesThroughItsOwnSession) {
  ServeBackups();
  TQRVMixedSessionManager& S = *MixedAdmin();
  AddPeerStore(S);
  // The count is taken after the store is added and before it opens, so the +2 counts only the
  // sessions the open created.
  const int32_t SessionsBefore = Engine->SessionManagerCount();
  TQRVStoreManager* M = S.OpenStore(u"R", ltShared, false);
  auto* Mixed = dynamic_cast<TQRVMixedStoreManager*>(M);
  ASSERT_NE(Mixed, nullptr);
  EXPECT_EQ(Engine->SessionManagerCount(), SessionsBefore + 2)
      << "the remote session and the private session of its cached updates are engine sessions";
  // Opening sends exactly 2, 3 and 38, in that order. Code 3 carries the user name and password;
  // code 38 carries the remote store name followed by a byte 1.
  EXPECT_EQ(Peer.Codes(), (std::vector<int32_t>{2, 3, 38}));
  EXPECT_EQ(Peer.Last(3).Body, TBodyBytes().Str(u"Admin").Str(u"secret").Bytes);
  EXPECT_EQ(Peer.Last(38).Body, TBodyBytes().Str(u"Backups").Byte(1).Bytes);
  ASSERT_NE(Mixed->RemoteSessionManager(), nullptr);
  EXPECT_TRUE(Mixed->RemoteSessionManager()->LoggedIn());
  EXPECT_EQ(Mixed->RemoteSessionManager()->Name(), u"Mixed");

  // A second use shares the connection; only the last close ends it.
  EXPECT_EQ(S.OpenStore(u"R", ltShared, false), M);
  M->RefreshFiles(u"*");
  TQRVStoreFilesList& Files = M->FilesList();
  ASSERT_EQ(Files.NumStoreFiles(), 2);
  EXPECT_EQ(Files.StoreFiles(0)->Name(), u"notes.txt");
  EXPECT_EQ(Files.StoreFiles(0)->FileType(), sfPlain);
  EXPECT_EQ(Files.StoreFiles(0)->Size(), 12);
  EXPECT_EQ(Files.StoreFiles(1)->FileType(), sfBackup);
  EXPECT_EQ(Files.StoreFiles(1)->DatabaseName(), u"Sales");
  EXPECT_TRUE(Files.StoreFiles(1)->IncludesCatalog());
  EXPECT_EQ(Files.StoreFiles(1)->Tables(), (std::vector<std::u16string>{u"Orders", u"Lines"}));
  // The list request body is the store handle followed by the filter "*".
  EXPECT_EQ(Peer.Last(401).Body, TBodyBytes().Int(MixedPeerStoreHandle).Str(u"*").Bytes);

  TQRVStoreManager* Second = M;
  S.CloseStore(Second);
  EXPECT_TRUE(Mixed->RemoteSessionManager()->Connected());
  S.CloseStore(M);
  // The test waits until the peer has seen 4 before reading its codes. The last two codes must be
  // 39, carrying the handle, then 4.
  ASSERT_TRUE(Peer.WaitForCode(4));
  const std::vector<int32_t> Codes = Peer.Codes();
  ASSERT_GE(Codes.size(), 2u);
  EXPECT_EQ(std::vector<int32_t>(Codes.end() - 2, Codes.end()), (std::vector<int32_t>{39, 4}));
  EXPECT_EQ(Peer.Last(39).Body, TBodyBytes().Int(MixedPeerStoreHandle).Bytes);
  // After the last close the remote session is no longer open and the remote store manager is
  // gone. Mixed itself is still usable, so a forwarded call raises error 402 instead of reaching
  // the peer.
  EXPECT_FALSE(Mixed->RemoteSessionManager()->Opened());
  EXPECT_EQ(Mixed->RemoteStoreManager(), nullptr);
  // Nothing is forwarded once closed.
  const EQRVException Closed = Raised([&] { Mixed->RefreshFiles(u"*"); });
  EXPECT_EQ(Closed.ErrorCode(), 402);
}

TEST_F(MixedStoreTest, AnEmptySignatureAndPasswordTalkWithTheLocalSessions) {
  // The login only reads as sent when both ends share the comms password.
  struct Case {
    const char* Name;
    std::u16string StoreSignature, StorePassword;
    std::u16string ExpectedSignature, PeerPassword;
  };
  // In the Fallback case the empty store signature and password give way to the engine's settings.
  // In the Own case the store's values are used. The peer is set to the values expected, so a
  // login body that reads as sent shows both ends agree.
  const std::vector<Case> Cases = {
      {"Fallback", u"", u"", u"LocalSignature", u"LocalComms"},
      {"Own", u"StoreSignature", u"StoreComms", u"StoreSignature", u"StoreComms"},
  };
  Engine->Settings()->SetSignature(u"LocalSignature");
  Engine->Settings()->SetCommsEncryptionPassword(u"LocalComms");
  ServeBackups();
  TQRVMixedSessionManager& S = *MixedAdmin();
  for (const Case& C : Cases) {
    Peer.Settings().SetSignature(C.ExpectedSignature);
    Peer.Settings().SetCommsEncryptionPassword(C.PeerPassword);
    // Each case adds its own store, RFallback or ROwn, so the second case opens a new manager
    // instead of reusing the first.
    AddConfigStore(S, u"R" + platform::Utf8ToUtf16(C.Name), 2, [&](TQRVStore& Store) {
      Store.SetAddress(u"127.0.0.1");
      Store.SetPort(Peer.Port());
      Store.SetTimeout(5);
      Store.SetUserName(u"Admin");
      Store.SetPassword(u"secret");
      Store.SetRemoteStore(u"Backups");
      Store.SetSignature(C.StoreSignature);
      Store.SetEncryptionPassword(C.StorePassword);
    });
    auto* M = dynamic_cast<TQRVMixedStoreManager*>(S.OpenStore(u"R" + platform::Utf8ToUtf16(C.Name), ltShared, false));
    ASSERT_NE(M, nullptr) << C.Name;
    EXPECT_EQ(Peer.Last(3).Body, TBodyBytes().Str(u"Admin").Str(u"secret").Bytes) << C.Name;
    EXPECT_EQ(M->RemoteSessionManager()->Settings()->Signature(), C.ExpectedSignature) << C.Name;
    EXPECT_EQ(M->RemoteSessionManager()->Settings()->CommsEncryptionPassword(), C.PeerPassword) << C.Name;
    TQRVStoreManager* Closing = M;
    S.CloseStore(Closing);
    // The peer reads its settings while it serves: the next case changes
    // them only once it is done with this one.
    ASSERT_TRUE(Peer.WaitForIdle());
  }
}

TEST_F(MixedStoreTest, AnUnreachableServerIsNamedByHostNameOrAddress) {
  const int32_t ClosedPort = ClosedLoopbackPort();
  TQRVMixedSessionManager& S = *MixedAdmin();
  struct Case {
    std::u16string Store, HostName;
    std::string Shown;
  };
  // With no host name, the error shows the address. With a host name set, the error shows that
  // name, even though an address is set too.
  const std::vector<Case> Cases = {{u"ByAddress", u"", "127.0.0.1"}, {u"ByName", u"localhost", "localhost"}};
  for (const Case& C : Cases) {
    TQRVStore* Store = AddConfigStore(S, C.Store, 2, [&](TQRVStore& St) {
      St.SetAddress(u"127.0.0.1");
      St.SetHostName(C.HostName);
      St.SetPort(ClosedPort);
      St.SetUserName(u"Admin");
      St.SetPassword(u"secret");
      St.SetRemoteStore(u"Backups");
    });
    // Only the part up to the opening quote of the reason is compared; the reason text after it is
    // not checked.
    const std::string Failure = RemoteFailure([&] { S.OpenStore(C.Store, ltShared, false); });
    const std::string Expected = "Vantrel Error #1100 A connection to the server at '" + C.Shown +
                                 "' cannot be established ('";
    EXPECT_EQ(Failure.substr(0, Expected.size()), Expected) << Failure;
    // A failed open still leaves a mixed manager for the store. Neither that manager nor its
    // remote session is opened.
    auto* M = dynamic_cast<TQRVMixedStoreManager*>(S.GetStoreManager(*Store));
    ASSERT_NE(M, nullptr);
    EXPECT_FALSE(M->Opened());
    EXPECT_FALSE(M->RemoteSessionManager()->Opened());
  }
}

TEST_F(MixedStoreTest, AnUnknownRemoteStoreRaisesTheServersErrorAndLeavesNoSessionOpen) {
  ServeBackups();
  TQRVMixedSessionManager& S = *MixedAdmin();
  TQRVStore* Store = AddPeerStore(S, u"Nope");
  EXPECT_EQ(RemoteFailure([&] { S.OpenStore(u"R", ltShared, false); }),
            "Vantrel Error #401 The store Nope does not exist");
  // Even after the refusal the session ends the connection with 4, so the whole sequence is 2, 3,
  // 38, 4.
  ASSERT_TRUE(Peer.WaitForCode(4));
  ASSERT_TRUE(Peer.WaitForIdle());
  EXPECT_EQ(Peer.Codes(), (std::vector<int32_t>{2, 3, 38, 4}));
  auto* M = dynamic_cast<TQRVMixedStoreManager*>(S.GetStoreManager(*Store));
  ASSERT_NE(M, nullptr);
  TQRVRemoteSessionManager* Remote = M->RemoteSessionManager();
  ASSERT_NE(Remote, nullptr);
  EXPECT_FALSE(Remote->Opened());
  EXPECT_FALSE(Remote->Connected());
  EXPECT_TRUE(Engine->SessionManagerExists(Remote->Handle())) << "registered until its store manager goes";
  EXPECT_FALSE(M->Opened());
  // The failed open leaves the use count at 0, so no later CloseStore is owed.
  EXPECT_EQ(M->UseCount(), 0);
}

TEST_F(MixedStoreTest, ClosingTheEngineWithAnOpenRemoteStoreFreesBothSessionsOnce) {
  ServeBackups();
  TQRVMixedSessionManager& S = *MixedAdmin();
  AddPeerStore(S);
  S.OpenStore(u"R", ltShared, false);
  // Freeing the engine's sessions while R is still open leaves none registered, and the peer still
  // receives 4.
  Engine->FreeSessionManagers();
  EXPECT_EQ(Engine->SessionManagerCount(), 0);
  ASSERT_TRUE(Peer.WaitForCode(4));
}

}  // namespace
}  // namespace qrv::test
