// Builders shared by the tests of users, roles, grants and the
// configuration root: members added the way the session layer adds them,
// a clock pinned to one moment, and grant lists rendered as text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvhexstream.h"

namespace qrv::test {

// Local and UTC time stand at 2026-03-04 05:06:07.890.
class PinnedClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return Moment; }
  TQRVSystemTime UTCTime() override { return Moment; }
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t) override {}
  TQRVSystemTime Moment{2026, 3, 3, 4, 5, 6, 7, 890};
};

inline TQRVUser* AddUser(TQRVConfig& Config, std::u16string_view Name, std::u16string_view Password = u"pw") {
  auto User = std::make_unique<TQRVUser>(&Config);
  User->SetName(Name);
  User->SetPassword(Password);
  User->SetLockSlot(Config.GetNewUserLockSlot());
  return Config.Users().Add(std::move(User));
}

inline TQRVRole* AddRole(TQRVConfig& Config, std::u16string_view Name) {
  auto Role = std::make_unique<TQRVRole>(&Config);
  Role->SetName(Name);
  return Config.Roles().Add(std::move(Role));
}

// A database as CREATE DATABASE makes it: owned, added, default grants.
inline TQRVDatabaseContainer* AddDatabase(TQRVConfig& Config, std::u16string_view Name, TQRVUser* Owner) {
  std::unique_ptr<TQRVConfigObject> Obj = Config.Databases().GetNewObject(Owner);
  Obj->SetName(Name);
  auto* Database = static_cast<TQRVDatabaseContainer*>(Config.Databases().Add(std::move(Obj)));
  Database->GrantDefaultPrivileges();
  return Database;
}

inline TQRVStore* AddStore(TQRVConfig& Config, std::u16string_view Name, TQRVUser* Owner) {
  std::unique_ptr<TQRVConfigObject> Obj = Config.Stores().GetNewObject(Owner);
  Obj->SetName(Name);
  static_cast<TQRVStore*>(Obj.get())->SetLockSlot(Config.GetNewStoreLockSlot());
  auto* Store = static_cast<TQRVStore*>(Config.Stores().Add(std::move(Obj)));
  Store->GrantDefaultPrivileges();
  return Store;
}

// "Grantee:number" for every entry in order, e.g. "System:0".
inline std::vector<std::string> GrantsOf(const TQRVPrivilegedConfigObject& Object) {
  std::vector<std::string> Out;
  TQRVPrivileges& List = Object.Privileges();
  for (int32_t I = 0; I < List.Count(); ++I) {
    TQRVPrivilege* Entry = List.GetPrivilege(I);
    Out.push_back(Utf8(Entry->GrantedToName()) + ":" + std::to_string(Entry->Number()));
  }
  return Out;
}

// Grants of one grantee with the given numbers, in that order.
inline std::vector<std::string> Grants(const std::string& Grantee, std::initializer_list<int> Numbers) {
  std::vector<std::string> Out;
  for (int N : Numbers) Out.push_back(Grantee + ":" + std::to_string(N));
  return Out;
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> Out;
  for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// Saves Object and loads the record into Into, in both character sets:
// the whole record is read and the copy compares equal.
template <class T>
void RoundTrip(TQRVConfig& Config, T& Object, T& Into) {
  for (int32_t CharSet : {0, 1}) {
    Config.SetCharacterSet(CharSet);
    TQRVMemoryStream S(CharSet);
    Object.Save(S, false);
    S.SetPosition(0);
    Into.Load(S);
    EXPECT_EQ(S.Position(), S.Size()) << Utf8(Object.TypeName());
    EXPECT_TRUE(Into.Compare(Object, true)) << Utf8(Object.TypeName());
  }
}

}  // namespace qrv::test
