// What the local-session tests share: an engine whose configuration lives
// in the test's directory, sessions made the way the components make
// them, a pinned clock, and small helpers to read back the event log and
// to ask which bytes of a file other open files hold locked.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrveventlog.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocalsession.h"
#include "helpers/qrvfixedclock.h"
#include "helpers/qrvraised.h"
#include "helpers/qrvtempdir.h"

namespace qrv::test {

// One event as read back from the log.
struct LoggedEvent {
  int32_t Category = 0;
  int32_t FunctionCode = 0;
  int32_t ErrorCode = 0;
  std::u16string Description;
  int64_t DateTime = 0;
  int64_t Version = 0;
  int32_t Build = 0;
  std::u16string ProductType, UserName, ProcessName;
  int32_t ThreadID = 0;
  int32_t SessionID = 0;
  std::u16string SessionName, SessionDescription;
};

// True when an open file description other than the caller's holds the
// byte at Offset of the file (whatever process it belongs to).
inline bool ByteLockedByOthers(const std::string& FileName, int64_t Offset) {
  int Fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) return false;
  struct flock L {};
  L.l_type = F_WRLCK;
  L.l_whence = SEEK_SET;
  L.l_start = Offset;
  L.l_len = 1;
  L.l_pid = 0;
  const bool Locked = ::fcntl(Fd, F_OFD_GETLK, &L) == 0 && L.l_type != F_UNLCK;
  ::close(Fd);
  return Locked;
}

class LocalSessionTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Clock.Local = {2026, 12, 6, 12, 21, 30, 15, 250};
    Clock.UTC = Clock.Local;
    Engine = Create<TQRVEngineManager>();
    Engine->Settings()->SetConfigPath(Path("cfg"));
    std::filesystem::create_directory(Native("cfg"));
  }
  void TearDown() override {
    Engine.reset();
    TempDirTest::TearDown();
  }

  // A session as the session component makes it; the engine owns it.
  TQRVLocalSessionManager* NewSession() {
    return CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
  }
  TQRVLocalSessionManager* OpenSession(const std::u16string& SessionName = u"S1") {
    TQRVLocalSessionManager* S = NewSession();
    S->Open(u"host:77", SessionName, u"Session " + SessionName);
    return S;
  }
  TQRVLocalSessionManager* LoginSession(const std::u16string& SessionName = u"S1") {
    TQRVLocalSessionManager* S = OpenSession(SessionName);
    S->Login(u"Administrator", u"KTVPrimary");
    return S;
  }

  // Every event of the session's log, oldest first.
  static std::vector<LoggedEvent> Events(TQRVLocalSessionManager& S) {
    std::vector<LoggedEvent> List;
    TQRVLogEvent E(S.LogManager());
    S.LogManager()->BeginRead();
    for (bool Found = S.LogManager()->First(E); Found; Found = S.LogManager()->Next(E)) {
      LoggedEvent L;
      L.Category = E.Category();
      L.FunctionCode = E.FunctionCode();
      L.ErrorCode = E.ErrorCode();
      L.Description = E.Description();
      L.DateTime = E.DateTime();
      L.Version = E.Version().Value;
      L.Build = E.Build();
      L.ProductType = E.ProductType();
      L.UserName = E.UserName();
      L.ProcessName = E.ProcessName();
      L.ThreadID = E.ThreadID();
      L.SessionID = E.SessionID();
      L.SessionName = E.SessionName();
      L.SessionDescription = E.SessionDescription();
      List.push_back(L);
    }
    S.LogManager()->EndRead();
    return List;
  }

  // Runs F and hands back the engine error it raised (code 0 when none).
  template <class F>
  static EQRVException Raised(F&& Action) {
    return test::Raised(std::forward<F>(Action));
  }

  // A new user (and optionally a role) under a configuration update.
  static TQRVUser* AddUser(TQRVLocalSessionManager& S, const std::u16string& Name, const std::u16string& Password) {
    TQRVConfig& Cfg = *S.Config();
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = Cfg.Users().GetNewObject();
    auto* User = static_cast<TQRVUser*>(New.get());
    User->SetName(Name);
    User->SetPassword(Password);
    User->SetLockSlot(Cfg.GetNewUserLockSlot());
    Cfg.Users().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
    return User;
  }

  // A new store of the configuration, owned by the current user with the
  // default privileges; Setup fills in the rest before it is added.
  static TQRVStore* AddConfigStore(TQRVLocalSessionManager& S, const std::u16string& Name, int32_t StoreType,
                                   const std::function<void(TQRVStore&)>& Setup = nullptr) {
    TQRVConfig& Cfg = *S.Config();
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = Cfg.Stores().CreateOwnedObject(S.CurrentUser());
    auto* Store = static_cast<TQRVStore*>(New.get());
    Store->SetName(Name);
    Store->SetStoreType(StoreType);
    Store->SetLockSlot(Cfg.GetNewStoreLockSlot());
    Store->GrantDefaultPrivileges();
    if (Setup) Setup(*Store);
    Cfg.Stores().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
    return Store;
  }

  FixedClock Clock;
  TQRVScopedClockSource ClockScope{&Clock};
  std::unique_ptr<TQRVEngineManager> Engine;
};

}  // namespace qrv::test
