// Table components over remote sessions: a server of this process on a
// loopback port serves the test folder's Vostrel, and the components reach
// it through session components of type remote.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clientserver/qrvserver.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvrecordingclock.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {
namespace {

class RemoteTableTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    FServer = Create<TQRVServerEngineManager>();
    FServer->Settings()->SetConfigPath(Path("db"));
    FServer->Settings()->SetCharacterSet(csAnsi);
    FServer->SetAddress(u"127.0.0.1");
    FServer->SetPort(0);
    FServer->SetTimeout(10);
    FServer->AuthorizedAddresses().Add(u"127.0.0.*");
    FServer->Open();
    FPort = FServer->ListeningPort();
    ASSERT_GT(FPort, 0);
  }
  void TearDown() override {
    FRemote2.Clear();
    FRemote1.Clear();
    if (FServer) FServer->Close();
    FServer.reset();
    TableTest::TearDown();
  }
  CompsWorld& Remote(CompsWorld& World, const std::u16string& Name) {
    OpenCompsWorld(World, Name, [this](TQRVSession& S) {
      S.SetSessionType(stRemote);
      S.SetRemoteAddress(u"127.0.0.1");
      S.SetRemotePort(FPort);
    });
    return World;
  }
  // AppendRecord's values: NULL everywhere but the key and the name.
  static std::vector<host::Variant> VideoValues(TQRVTable& T, const std::u16string& Key, const std::u16string& Name) {
    std::vector<host::Variant> Values(static_cast<size_t>(T.FieldCount()), host::Variant::Null());
    Values[static_cast<size_t>(T.FieldByName(u"VideoKey")->FieldNo() - 1)] = Str(Key);
    Values[static_cast<size_t>(T.FieldByName(u"Name")->FieldNo() - 1)] = Str(Name);
    return Values;
  }

  // Counts the waits of a refused edit; the server's threads may still
  // read it after the edit, so it lives as long as the server.
  RecordingClock FEditClock;
  std::unique_ptr<TQRVServerEngineManager> FServer;
  int32_t FPort = 0;
  CompsWorld FRemote1;
  CompsWorld FRemote2;
};

TEST_F(RemoteTableTest, VideoListOverARemoteSessionFindsEditsAndAppends) {
  TQRVTable* T = Remote(FRemote1, u"R1").NewTable(u"VideoList");
  T->Open();
  EXPECT_TRUE(T->Active());
  EXPECT_EQ(T->RecordCount(), 0);
  T->AppendRecord(VideoValues(*T, u"k1", u"First"));
  EXPECT_EQ(T->FieldByName(u"ID")->AsInteger(), 1);
  T->AppendRecord(VideoValues(*T, u"k2", u"Second"));
  EXPECT_EQ(T->FieldByName(u"ID")->AsInteger(), 2);
  EXPECT_EQ(Text(*T, u"Name"), u"Second");

  ASSERT_TRUE(T->FindKey({Str(u"k1")}));
  EXPECT_EQ(Text(*T, u"Name"), u"First");
  T->Edit();
  T->FieldByName(u"M3UFileID")->SetAsInteger(77);
  T->Post();
  EXPECT_FALSE(T->FindKey({Str(u"k9")}));
  ASSERT_TRUE(T->FindKey({Str(u"k1")}));
  EXPECT_EQ(T->FieldByName(u"M3UFileID")->AsInteger(), 77);

  // What the server stored, read by a local session of this process.
  TQRVTable* Local = NewTable(u"VideoList");
  Local->Open();
  EXPECT_EQ(Local->RecordCount(), 2);
  ASSERT_TRUE(Local->FindKey({Str(u"k1")}));
  EXPECT_EQ(Local->FieldByName(u"M3UFileID")->AsInteger(), 77);
  ASSERT_TRUE(Local->FindKey({Str(u"k2")}));
  EXPECT_EQ(Local->FieldByName(u"ID")->AsInteger(), 2);

  // A second remote session cannot edit the row the first is editing.
  TQRVTable* Other = Remote(FRemote2, u"R2").NewTable(u"VideoList");
  Other->Open();
  ASSERT_TRUE(T->FindKey({Str(u"k2")}));
  T->Edit();
  ASSERT_TRUE(Other->FindKey({Str(u"k2")}));
  {
    TQRVScopedClockSource Scope(&FEditClock);
    auto [Code, Message] = QRVErrorOf([&] { Other->Edit(); });
    EXPECT_EQ(Code, 1005);
    EXPECT_EQ(Message, u"Vantrel Error #1005 Cannot lock the row in the table VideoList");
  }
  EXPECT_EQ(Other->State(), dsBrowse);
  T->Cancel();
  Other->Edit();
  Other->FieldByName(u"Name")->SetAsString(u"Taken over");
  Other->Post();
  T->Refresh();
  ASSERT_TRUE(T->FindKey({Str(u"k2")}));
  EXPECT_EQ(Text(*T, u"Name"), u"Taken over");
}

}  // namespace
}  // namespace qrv::test
