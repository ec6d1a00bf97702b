// The remote managers' tests: a server on the loopback with "Vostrel" and
// its "VideoList", remote sessions of a client engine of their own, and
// the request codes each session sent (from its trace).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientserver/qrvremote.h"
#include "clientserver/qrvremote_managers.h"
#include "engine/qrvcursorrow.h"
#include "qrvserver_requests_client.h"

namespace qrv::servertest {

class RemoteManagersTest : public ServerRequestsTest {
 protected:
  void TearDown() override {
    for (TQRVRemoteSessionManager* R : FRemotes) R->Free();
    FRemotes.clear();
    FClientEngine.reset();
    if (Server != nullptr) Server->Close();
    ServerRequestsTest::TearDown();
  }

  // The server over "Vostrel" whose "VideoList" holds Keys.
  void StartVostrel(const std::vector<std::u16string>& Keys) {
    MakeVostrel(Keys);
    StartServer();
  }

  // "Vostrel" with an empty "VideoList" and whatever Statements make in
  // it, served.
  void ServeVostrelAfter(const std::vector<std::u16string>& Statements) {
    MakeVostrel({});
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S.OpenDatabase(u"Vostrel", ltShared));
      for (const std::u16string& Statement : Statements) M->ExecuteStatement(Statement);
      TQRVDatabaseManager* D = M;
      S.CloseDatabase(D);
    });
    StartServer();
  }

  // A remote session, opened and logged in, in the server's character set.
  // Configure may change settings before it opens.
  TQRVRemoteSessionManager& NewRemote(const std::function<void(TQRVRemoteSessionManager&)>& Configure = {}) {
    if (!FClientEngine) FClientEngine = Create<TQRVEngineManager>();
    auto* R = CreateSessionManager<TQRVRemoteSessionManager>(FClientEngine.get(), false);
    FRemotes.push_back(R);
    R->SetPort(Port);
    R->SetTimeout(20);
    R->SetConnectionTimeout(5);
    R->SetPing(false);
    R->Settings()->SetCharacterSet(Server->Settings()->CharacterSet());
    R->SetTracing(true);
    R->SetOnTrace([this](TQRVCommsTrace& T) {
      if (T.ResultCode() != -1) return;
      std::lock_guard<std::mutex> Guard(FSentSection);
      FSent.push_back(T.FunctionCode());
    });
    if (Configure) Configure(*R);
    R->Open(u"host:1", u"Remote", u"A remote session");
    R->Login(u"Administrator", u"KTVPrimary");
    return *R;
  }

  // Codes sent by every remote session since the last call.
  std::vector<int32_t> TakeSent() {
    std::lock_guard<std::mutex> Guard(FSentSection);
    std::vector<int32_t> Out;
    Out.swap(FSent);
    return Out;
  }

  static TQRVDatabaseManager* OpenVostrelRemotely(TQRVRemoteSessionManager& R) {
    return R.OpenDatabase(u"Vostrel", ltShared);
  }

  static TQRVRemoteCursor* OpenVideoListRemotely(TQRVDatabaseManager& D) {
    auto* C = dynamic_cast<TQRVRemoteCursor*>(D.OpenTable(u"", u"VideoList", false, false));
    EXPECT_NE(C, nullptr);
    return C;
  }


 public:
  // NewRemote with its defaults, for helpers outside the fixture.
  TQRVRemoteSessionManager& NewRemoteSession() { return NewRemote(); }

  // The VideoKey of the cursor's current row.
  static std::u16string CurrentKey(TQRVCursor& C) {
    std::unique_ptr<TQRVCursorRow> Row = C.CreateRow(false);
    C.GetCurrentRow(*Row, false);
    return Row->Values().Items(C.Columns().FindByName(u"VideoKey", true)->Position())->AsString();
  }

  // Keys "K01".."Kn".
  static std::vector<std::u16string> NumberedKeys(int32_t Count) {
    std::vector<std::u16string> Keys;
    for (int32_t I = 1; I <= Count; ++I) {
      std::u16string Key = u"K";
      if (I < 10) Key += u'0';
      for (char C : std::to_string(I)) Key += static_cast<char16_t>(C);
      Keys.push_back(Key);
    }
    return Keys;
  }

 protected:
  std::unique_ptr<TQRVEngineManager> FClientEngine;
  std::vector<TQRVRemoteSessionManager*> FRemotes;
  std::mutex FSentSection;
  std::vector<int32_t> FSent;
};

}  // namespace qrv::servertest
