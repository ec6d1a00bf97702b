// Users, roles and grants against a model: random CREATE, DROP and RENAME
// of users and roles (names reused), GRANT and REVOKE of roles and of
// privileges on two databases, a store and a table. After every step each
// user's privileges on each object equal the model's; a name created again
// starts with Public's grants alone, whatever its earlier owner held.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "helpers/qrvsoak.h"
#include "helpers/qrvtesttext.h"
#include "qrvlocaladmin_util.h"

namespace qrv {
namespace {

// Object slots of the model: the two databases, the store, the table.
enum UserModelObject { umD1, umD2, umStore, umTable, umObjectCount };

// The model itself: each user maps to the roles granted to him besides Public, Roles lists the
// role names, and Grants keeps one set of (grantee, privilege number) entries per object slot.
// Create and rename check Taken first, so a name is never both a user and a role.
struct UserModelState {
  std::map<std::u16string, std::set<std::u16string>> Users;  // user -> roles besides Public
  std::set<std::u16string> Roles;
  // Object -> (grantee, privilege) entries.
  std::set<std::pair<std::u16string, int32_t>> Grants[umObjectCount];

  // Names compare exactly here. The five names used by the test differ in more than case, so no
  // case-insensitive clash can arise.
  bool Taken(const std::u16string& Name) const { return Users.count(Name) != 0 || Roles.count(Name) != 0; }
  // Clears every entry naming Name on all four objects, as a drop of the user or role does, so a
  // later create of the same name finds only Public's entries.
  void DropGrantee(const std::u16string& Name) {
    for (auto& Entries : Grants)
      for (auto It = Entries.begin(); It != Entries.end();) It = It->first == Name ? Entries.erase(It) : std::next(It);
  }
  // Each set is rebuilt because set elements are const and cannot be edited in place. The new name
  // was free before the rename, so it has no entries of its own that could merge with the renamed
  // ones.
  void RenameGrantee(const std::u16string& From, const std::u16string& To) {
    for (auto& Entries : Grants) {
      std::set<std::pair<std::u16string, int32_t>> Renamed;
      for (const auto& [Grantee, Number] : Entries) Renamed.insert({Grantee == From ? To : Grantee, Number});
      Entries = std::move(Renamed);
    }
  }
  // A user holds a privilege when an entry with that number names the user himself, Public, or one
  // of his directly granted roles. Users.at throws for an unknown user, so only model users may be
  // passed.
  bool Holds(const std::u16string& User, int32_t Object, int32_t Number) const {
    const std::set<std::u16string>& Held = Users.at(User);
    for (const auto& [Grantee, N] : Grants[Object])
      if (N == Number && (Grantee == User || Grantee == u"Public" || Held.count(Grantee) != 0)) return true;
    return false;
  }
};

class UserModelTest : public test::AdminTest {
 protected:
  // Maps a slot to its catalog object: D1, D2 and Shelf come from the configuration. The table
  // slot opens D1 on first use and caches the manager in Table, so the caller must close it with
  // CloseModelTable.
  TQRVPrivilegedConfigObject* ModelObject(TQRVLocalSessionManager& S, TQRVLocalDatabaseManager*& Table, int32_t Slot) {
    TQRVConfig& C = *S.Config();
    if (Slot == umD1) return static_cast<TQRVPrivilegedConfigObject*>(C.Databases().FindByName(u"D1", true));
    if (Slot == umD2) return static_cast<TQRVPrivilegedConfigObject*>(C.Databases().FindByName(u"D2", true));
    if (Slot == umStore) return static_cast<TQRVPrivilegedConfigObject*>(C.Stores().FindByName(u"Shelf", true));
    if (Table == nullptr) Table = &OpenDatabase(S, u"D1");
    return FindTable(*Table, u"T");
  }
  // Does nothing when the table slot was never reached. Resetting Table makes the next ModelObject
  // call open D1 again.
  static void CloseModelTable(TQRVLocalSessionManager& S, TQRVLocalDatabaseManager*& Table) {
    if (Table == nullptr) return;
    TQRVDatabaseManager* Closing = Table;
    S.CloseDatabase(Closing);
    Table = nullptr;
  }
  // The entries every object starts with, for the grantees the model knows.
  void ReadInitialGrants(TQRVLocalSessionManager& S, UserModelState& Model) {
    // Only Public's entries are copied. None of the five model names exists yet, and grants to
    // built-in grantees never match a model user in Holds.
    TQRVLocalDatabaseManager* Table = nullptr;
    for (int32_t Slot = 0; Slot < umObjectCount; ++Slot) {
      TQRVPrivilegedConfigObject* Object = ModelObject(S, Table, Slot);
      for (int32_t I = 0; I < Object->Privileges().Count(); ++I) {
        const TQRVPrivilege* P = Object->Privileges().GetPrivilege(I);
        if (P->GrantedToName() == u"Public") Model.Grants[Slot].insert({u"Public", P->Number()});
      }
    }
    CloseModelTable(S, Table);
  }
  // Every user of the model, every object, every privilege.
  void CompareWithModel(TQRVLocalSessionManager& S, const UserModelState& Model) {
    // The read scope is held while every object is checked. For each model user, each slot and
    // each number from 0 through PrivilegeExecute, CheckPrivilege must match Holds. A failed
    // ASSERT leaves this helper, and the test loop notices it through HasFatalFailure.
    TQRVConfigReadScope Reading(*S.ConfigManager());
    TQRVLocalDatabaseManager* Table = nullptr;
    for (const auto& [Name, Roles] : Model.Users) {
      auto* User = static_cast<TQRVUser*>(S.Config()->Users().FindByName(Name, false));
      ASSERT_NE(User, nullptr) << test::Utf8(Name);
      for (int32_t Slot = 0; Slot < umObjectCount; ++Slot) {
        TQRVPrivilegedConfigObject* Object = ModelObject(S, Table, Slot);
        for (int32_t Number = 0; Number <= PrivilegeExecute; ++Number)
          ASSERT_EQ(Object->CheckPrivilege(User, Number), Model.Holds(Name, Slot, Number))
              << test::Utf8(Name) << " on object " << Slot << ", privilege " << Number;
      }
    }
    CloseModelTable(S, Table);
  }
};

TEST_F(UserModelTest, GrantsFollowTheModelThroughDropsAndRenames) {
  // A fixed seed makes every run draw the same sequence, and the trace reports the seed alongside
  // any failure.
  const uint32_t Seed = 9701;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  // Returns a value from 0 to Below - 1, taken as the generator output modulo Below.
  auto Draw = [&](int32_t Below) { return static_cast<int32_t>(Random() % static_cast<uint32_t>(Below)); };
  const int32_t Steps = test::Soak() ? 2000 : 120;

  TQRVLocalSessionManager* S = Admin();
  // The table T is created in D1 and D1 is closed again, so the table slot is always read from a
  // fresh open.
  for (const char16_t* Name : {u"D1", u"D2"}) CreateDatabase(*S, Name, Name);
  {
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D1");
    CreateTable(M, u"T");
    TQRVDatabaseManager* Closing = &M;
    S->CloseDatabase(Closing);
  }
  AddAdminStore(*S, u"Shelf", u"shelf");

  UserModelState Model;
  ReadInitialGrants(*S, Model);
  // Five names are shared by users and roles, so drops followed by creates of the same name happen
  // often.
  const std::vector<std::u16string> Names = {u"Ann", u"Bob", u"Cid", u"Ops", u"Dev"};
  // The numbers a grant of All adds to a database. The users test checks the same list of seven
  // after GrantPrivilege with PrivilegeAll.
  const int32_t DatabaseAll[] = {0, 4, 5, 6, 7, 8, 9};

  for (int32_t Step = 0; Step < Steps; ++Step) {
    const std::u16string A = Names[Draw(static_cast<int32_t>(Names.size()))];
    const std::u16string B = Names[Draw(static_cast<int32_t>(Names.size()))];
    // Kind 0 creates, 1 drops, 2 renames, 3 and 4 grant and revoke a role, 5 to 7 grant a
    // privilege and 8 and 9 revoke one.
    const int32_t Kind = Draw(10);
    SCOPED_TRACE("step " + std::to_string(Step) + " kind " + std::to_string(Kind) + " " + test::Utf8(A) + " " +
                 test::Utf8(B));
    if (Kind == 0) {  // CREATE USER / CREATE ROLE
      const bool AsUser = Draw(2) == 0;
      // AsUser is drawn before this check, so a skipped create still uses up one draw.
      if (Model.Taken(A)) continue;
      if (AsUser) {
        TQRVUser* U = S->BeginCreateUser(A);
        U->SetPassword(u"pw");
        S->EndCreateUser(U);
        // A new user starts with no roles in the model. His Public role is covered by the Public
        // case in Holds.
        Model.Users[A] = {};
      } else {
        S->EndCreateRole(S->BeginCreateRole(A));
        Model.Roles.insert(A);
      }
    } else if (Kind == 1) {  // DROP
      if (Model.Users.count(A) != 0) {
        S->DropUser(A);
        Model.Users.erase(A);
      } else if (Model.Roles.count(A) != 0) {
        S->DropRole(A);
        Model.Roles.erase(A);
        // A dropped role also leaves the role set of every user who held it.
        for (auto& [User, Roles] : Model.Users) Roles.erase(A);
      } else {
        continue;
      }
      // This applies to users and roles alike. It is the rule that a name created again starts
      // with Public's grants alone.
      Model.DropGrantee(A);
    } else if (Kind == 2) {  // RENAME
      // A rename needs an existing A and a free B. A equal to B is skipped because B then counts
      // as taken.
      if (Model.Taken(B) || !Model.Taken(A)) continue;
      if (Model.Users.count(A) != 0) {
        S->RenameUser(A, B);
        // The roles are copied under B before A's entry is erased.
        Model.Users[B] = Model.Users[A];
        Model.Users.erase(A);
      } else {
        S->RenameRole(A, B);
        Model.Roles.erase(A);
        Model.Roles.insert(B);
        for (auto& [User, Roles] : Model.Users)
          if (Roles.erase(A) != 0) Roles.insert(B);
      }
      Model.RenameGrantee(A, B);
    } else if (Kind == 3 || Kind == 4) {  // GRANT / REVOKE role
      // A role grant needs A to be a user and B a role. Granting the same role twice leaves the
      // set unchanged.
      if (Model.Users.count(A) == 0 || Model.Roles.count(B) == 0) continue;
      if (Kind == 3) {
        S->GrantRole(A, B);
        Model.Users[A].insert(B);
      } else {
        S->RevokeRole(A, B);
        Model.Users[A].erase(B);
      }
    } else {  // GRANT / REVOKE a privilege
      if (!Model.Taken(A)) continue;
      const int32_t Slot = Draw(umObjectCount);
      const bool Granting = Kind <= 7;
      // The number is drawn from 0 through PrivilegeExecute.
      int32_t Number = Draw(PrivilegeExecute + 1);
      if (Slot == umTable) {
        // Table grants go through D1's catalog and are never replaced by All.
        ChangeTableGrant(*S, u"D1", A, Number, Granting);
      } else {
        // For a database, one draw in three turns the number into All. The store never receives
        // All.
        if (Slot != umStore && Draw(3) == 0) Number = PrivilegeAll;
        const std::u16string Object = Slot == umD1 ? u"D1" : Slot == umD2 ? u"D2" : u"Shelf";
        const int32_t Type = Slot == umStore ? otStore : otDatabase;
        if (Granting)
          S->GrantPrivilege(A, Object, Type, Number);
        else
          S->RevokePrivilege(A, Object, Type, Number);
      }
      auto& Entries = Model.Grants[Slot];
      // In the model, a grant of All adds each number of DatabaseAll for A. A revoke of All
      // removes every entry of A on that object, whatever its number.
      if (Number == PrivilegeAll) {
        if (Granting)
          for (int32_t N : DatabaseAll) Entries.insert({A, N});
        else
          for (auto It = Entries.begin(); It != Entries.end();) It = It->first == A ? Entries.erase(It) : std::next(It);
      } else if (Granting) {
        Entries.insert({A, Number});
      } else {
        // Revoking a number A does not hold leaves the model unchanged.
        Entries.erase({A, Number});
      }
    }
    CompareWithModel(*S, Model);
    // Stops at the first mismatch, since every later step would compare against a state that has
    // already diverged.
    if (HasFatalFailure()) break;
  }
  S->Free();
}

}  // namespace
}  // namespace qrv
