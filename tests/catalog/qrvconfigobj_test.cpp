/*
 * Tests the base config object and its collections through a user type with almost nothing of its
 * own. Behaviour covered: name trimming and case-insensitive lookup, errors for missing,
 * duplicate, badly named or excess members, local IDs in temporary collections, the base record
 * bytes, Assign, Compare and Same, loading into existing members by ID, and non-owning selections.
 * TTestUser only names its type and TTestUsers only adds the factory and an adjustable maximum, so
 * the behaviour observed comes from the base classes. Collections start without a parent; a table
 * is set as parent only to show how messages change.
 */
#include "catalog/qrvconfigobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvlockable.h"
#include "foundation/qrvstream.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TTestTable;

class TTestUser : public TQRVLockableConfigObject {
 public:
  TTestUser() : TQRVLockableConfigObject(nullptr) {}
  std::u16string GetTypeName() const override { return u"user"; }
};

class TTestUsers : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;
  // Starts at the int32 maximum so only the limit test, which lowers it to 2, ever reaches it.
  int32_t MaxCount = 2147483647;
  std::u16string GetTypeName() const override { return u"user"; }
  // GetNewObject relies on this factory, so every member added through AddUser is a TTestUser.
  std::unique_ptr<TQRVConfigObject> CreateObject() override { return std::make_unique<TTestUser>(); }
  int32_t GetMaxCount() const override { return MaxCount; }
};

// An ID of 0 leaves the choice to the collection. The returned pointer stays owned by the
// collection.
TTestUser* AddUser(TQRVConfigObjects& Users, std::u16string_view Name, int32_t ID = 0) {
  std::unique_ptr<TQRVConfigObject> Obj = Users.GetNewObject();
  Obj->SetName(Name);
  Obj->SetID(ID);
  return static_cast<TTestUser*>(Users.Add(std::move(Obj)));
}

// Copies all Size bytes from the start of the stream memory, whatever the current position.
std::vector<uint8_t> Bytes(const TQRVMemoryStream& S) { return {S.Memory(), S.Memory() + S.Size()}; }

TEST(ConfigObject, NamesLoseTrailingBlanksAndLookUpsIgnoreCaseAndBlanks) {
  auto Users = Create<TTestUsers>(nullptr);
  TTestUser* First = AddUser(*Users, u"param1   ", 7);
  TTestUser* Second = AddUser(*Users, u"Other", 9);
  EXPECT_EQ(First->Name(), u"param1");
  EXPECT_EQ(First->Position(), 0);
  EXPECT_EQ(Second->Position(), 1);
  EXPECT_EQ(First->Parent(), Users.get());
  // Lookup by name ignores case and trailing blanks but needs the whole name, so a prefix finds
  // nothing. With false, a miss returns null instead of raising.
  EXPECT_EQ(Users->FindByName(u"PARAM1", false), First);
  EXPECT_EQ(Users->FindByName(u"Param1  ", true), First);
  EXPECT_EQ(Users->FindByID(9, true), Second);
  EXPECT_EQ(Users->FindByName(u"param", false), nullptr);
  EXPECT_EQ(Users->FindByID(8, false), nullptr);
  TTestUser Blank;
  Blank.SetName(u"   ");
  EXPECT_EQ(Blank.Name(), u"");
}

TEST(ConfigObject, MissingObjectsRaise401WithAndWithoutParent) {
  auto Users = Create<TTestUsers>(nullptr);
  AddUser(*Users, u"Ann");
  ExpectEngineError([&] { Users->FindByName(u"Bob", true); }, 401, u"The user Bob does not exist");
  // Missing objects raise code 401, named by name or by ID. With a parent, the parent's type and
  // name are appended.
  ExpectEngineError([&] { Users->FindByID(42, true); }, 401, u"The user 42 does not exist");
  TTestTable Table(u"Orders");
  Users->SetParent(&Table);
  ExpectEngineError([&] { Users->FindByName(u"Bob", true); }, 401, u"The user Bob does not exist in the table Orders");
  ExpectEngineError([&] { Users->FindByID(-3, true); }, 401, u"The user -3 does not exist in the table Orders");
}

TEST(ConfigObject, AddRefusesDuplicatesBadNamesAndTooManyMembers) {
  auto Users = Create<TTestUsers>(nullptr);
  AddUser(*Users, u"Ann");
  std::unique_ptr<TQRVConfigObject> Dup = Users->GetNewObject();
  Dup->SetName(u"ANN");
  // The duplicate check ignores case, and the message quotes the stored member's spelling. Add
  // leaves the refused object with the caller, as the next line checks.
  ExpectEngineError([&] { Users->Add(std::move(Dup)); }, 400, u"The user Ann already exists");
  ASSERT_NE(Dup, nullptr) << "a refused object stays with the caller";
  EXPECT_EQ(Users->Count(), 1);

  struct Case {
    std::u16string Name;
    bool Temporary;
    bool Accepted;
  };
  const std::u16string Forty(40, u'a');
  // 40 characters is the longest accepted name unless the member is temporary. A leading digit or
  // an empty name is refused with code 406. Blanks, hyphens, brackets and underscores inside a
  // name pass.
  const Case Cases[] = {
      {Forty, false, true},
      {Forty + u"b", false, false},
      {Forty + u"b", true, true},
      {u"1abc", false, false},
      {u"a b-(c)_", false, true},
      {u"", false, false},
  };
  for (const Case& C : Cases) {
    // A fresh collection per case so names accepted earlier cannot turn a later case into a
    // duplicate.
    auto Fresh = Create<TTestUsers>(nullptr);
    std::unique_ptr<TQRVConfigObject> Obj = Fresh->GetNewObject();
    Obj->SetName(C.Name);
    Obj->SetTemporary(C.Temporary);
    if (C.Accepted) {
      EXPECT_NO_THROW(Fresh->Add(std::move(Obj))) << test::Utf8(C.Name);
    } else {
      ExpectEngineError([&] { Fresh->Add(std::move(Obj)); }, 406, u"Invalid user identifier '" + C.Name + u"'");
    }
  }

  Users->MaxCount = 2;
  AddUser(*Users, u"Bob");
  // The limit counts current members: with two present the third is refused with code 405. The
  // maximum is quoted in the message.
  ExpectEngineError([&] { AddUser(*Users, u"Cid"); }, 405, u"The maximum number of users has been reached (2)");
  TTestTable Table(u"Orders");
  Users->SetParent(&Table);
  ExpectEngineError([&] { AddUser(*Users, u"Cid"); }, 405,
                    u"The maximum number of users in the table Orders has been reached (2)");
}

TEST(ConfigObject, TemporaryMembersTakeLocalIDs) {
  auto Users = Create<TTestUsers>(nullptr);
  Users->SetTemporary(true);
  // A temporary collection numbers its members from 1 itself instead of using a root counter. An
  // explicit ID is still kept, and members inherit the temporary flag.
  EXPECT_EQ(AddUser(*Users, u"A")->ID(), 1);
  EXPECT_EQ(AddUser(*Users, u"B")->ID(), 2);
  EXPECT_EQ(AddUser(*Users, u"C", 17)->ID(), 17);
  EXPECT_TRUE(Users->Objects(0)->Temporary());
}

TEST(ConfigObject, BaseRecordIsByteExactAndRoundTrips) {
  TTestUser User;
  User.SetID(7);
  User.SetName(u"Ab");
  User.SetDescription(u"d");
  User.SetHidden(true);
  User.SetReadOnly(false);

  TQRVMemoryStream Full(0);
  User.Save(Full, false);
  // The full record and the checksum form are pinned byte for byte. The checksum form is shorter
  // and leaves out the ID and description.
  EXPECT_EQ(Bytes(Full), (std::vector<uint8_t>{7, 0, 0, 0, 2, 0, 0, 0, 'A', 'b', 1, 0, 0, 0, 'd', 1, 0}));
  TQRVMemoryStream Crc(0);
  User.Save(Crc, true);
  EXPECT_EQ(Bytes(Crc), (std::vector<uint8_t>{2, 0, 0, 0, 'A', 'b', 1}));
  TQRVMemoryStream Wide(1);
  User.Save(Wide, false);
  EXPECT_EQ(Bytes(Wide), (std::vector<uint8_t>{7, 0, 0, 0, 2, 0, 0, 0, 'A', 0, 'b', 0, 1, 0, 0, 0, 'd', 0, 1, 0}));

  Wide.SetPosition(0);
  TTestUser Loaded;
  // ReadOnly is set to true before Load, so reading false back shows Load overwrites the flag
  // instead of keeping it.
  Loaded.SetReadOnly(true);
  Loaded.Load(Wide);
  EXPECT_EQ(Loaded.ID(), 7);
  EXPECT_EQ(Loaded.Name(), u"Ab");
  EXPECT_EQ(Loaded.InternalName(), u"Ab");
  EXPECT_EQ(Loaded.Description(), u"d");
  EXPECT_TRUE(Loaded.Hidden());
  EXPECT_FALSE(Loaded.ReadOnly());
  EXPECT_TRUE(Loaded.Loaded());
  EXPECT_TRUE(Loaded.Compare(User, true));
}

TEST(ConfigObject, AssignAndCompare) {
  TTestUser From;
  From.SetID(3);
  From.SetName(u"Ann");
  From.SetDescription(u"Desc");
  From.SetHidden(true);
  From.SetReadOnly(true);
  From.SetPosition(4);
  TTestUser To;
  // Assign copies the position as well as ID, name, description and flags.
  To.Assign(From, false);
  EXPECT_EQ(To.ID(), 3);
  EXPECT_EQ(To.Name(), u"Ann");
  EXPECT_EQ(To.Description(), u"Desc");
  EXPECT_TRUE(To.Hidden());
  EXPECT_TRUE(To.ReadOnly());
  EXPECT_EQ(To.Position(), 4);

  struct Case {
    std::u16string Name, Description;
    int32_t ID;
    bool Equal, EqualWithID;
  };
  // Compare ignores the name's case and trailing blanks but not the description's case. It checks
  // IDs only when asked. Same ignores description and ID, so only Anne differs by it.
  const Case Cases[] = {
      {u"ANN  ", u"Desc", 3, true, true},
      {u"Ann", u"desc", 3, false, false},
      {u"Ann", u"Desc", 4, true, false},
      {u"Anne", u"Desc", 3, false, false},
  };
  for (const Case& C : Cases) {
    TTestUser Other;
    Other.SetName(C.Name);
    Other.SetDescription(C.Description);
    Other.SetID(C.ID);
    EXPECT_EQ(From.Compare(Other, false), C.Equal) << test::Utf8(C.Name);
    EXPECT_EQ(From.Same(Other), C.Name != u"Anne") << test::Utf8(C.Name);
    EXPECT_EQ(From.Compare(Other, true), C.EqualWithID) << test::Utf8(C.Name);
  }
}

TEST(ConfigObject, SameNeedsTheVeryClass) {
  struct TOtherUser : TTestUser {};
  TTestUser User;
  User.SetName(u"Ann");
  TOtherUser Other;
  Other.SetName(u"ANN");
  // Same also requires the exact class, so a subclass with an equal name fails it. Compare passes
  // because it looks at fields only.
  EXPECT_FALSE(User.Same(Other));
  EXPECT_TRUE(User.Compare(Other, false));
}

TEST(ConfigObject, CollectionLoadMergesByID) {
  auto Source = Create<TTestUsers>(nullptr);
  AddUser(*Source, u"Seven", 7);
  AddUser(*Source, u"Five", 5);
  TQRVMemoryStream Stream(1);
  Source->Save(Stream, false);

  auto Target = Create<TTestUsers>(nullptr);
  // The target holds a system member, a member sharing ID 5 with the stream, and ID 9, which the
  // stream lacks.
  TTestUser* System = AddUser(*Target, u"System", 1);
  System->SetSystemObject(true);
  TTestUser* Five = AddUser(*Target, u"Old five", 5);
  AddUser(*Target, u"Gone", 9);
  Stream.SetPosition(0);
  Target->Load(Stream);
  // After loading, system members come first and then the stream's order. ID 5 keeps its object
  // but takes the loaded name and position 2, and ID 9 is dropped.
  ASSERT_EQ(Target->Count(), 3);
  EXPECT_EQ(Target->Objects(0), System);
  EXPECT_EQ(Target->Objects(1)->Name(), u"Seven");
  EXPECT_EQ(Target->Objects(2), Five) << "the member of a surviving ID is the very same object";
  EXPECT_EQ(Five->Name(), u"Five");
  EXPECT_EQ(Five->Position(), 2);

  // Nothing in the stream leaves only the system member.
  TQRVMemoryStream Empty(1);
  // A count of 0 still clears every non-system member.
  Empty.WriteInteger(0);
  Empty.SetPosition(0);
  Target->Load(Empty);
  ASSERT_EQ(Target->Count(), 1);
  EXPECT_EQ(Target->Objects(0), System);

  // A count beyond the bytes that follow is refused, not allocated.
  TQRVMemoryStream Bad(1);
  // The declared count far exceeds the bytes that follow, so Load throws and the collection stays
  // empty.
  Bad.WriteInteger(1000000);
  Bad.SetPosition(0);
  auto Fresh = Create<TTestUsers>(nullptr);
  EXPECT_THROW(Fresh->Load(Bad), Exception);
  EXPECT_EQ(Fresh->Count(), 0);
}

TEST(ConfigObject, SelectionsReferWithoutOwning) {
  auto Users = Create<TTestUsers>(nullptr);
  TTestUser* A = AddUser(*Users, u"A", 5);
  TTestUser* B = AddUser(*Users, u"B", 3);
  auto Selection = Create<TQRVSelectedConfigObjects>(nullptr);
  EXPECT_FALSE(Selection->OwnsObjects());
  EXPECT_TRUE(Users->OwnsObjects());
  Selection->Add(A);
  Selection->Add(B);
  Selection->Add(A);
  // After A, B, A, Remove drops the later A. A and B remain in that order.
  Selection->Remove(A);
  ASSERT_EQ(Selection->Count(), 2);
  EXPECT_EQ(Selection->GetConfigObject(0), A) << "only the later occurrence goes";
  Selection->Add(B);
  // Sorting by ID puts both Bs (ID 3) ahead of A (ID 5). RemoveDuplicates then keeps one of each.
  Selection->SortByID();
  Selection->RemoveDuplicates();
  ASSERT_EQ(Selection->Count(), 2);
  EXPECT_EQ(Selection->GetConfigObject(0), B);
  EXPECT_EQ(Selection->GetConfigObject(1), A);
  EXPECT_EQ(A->Position(), 0) << "a selection keeps no positions";

  EXPECT_FALSE(A->HasDependencies());
  A->Dependencies().Add(B);
  EXPECT_TRUE(A->HasDependencies());
  A->SetDependenciesSet(true);
  // Reset empties the dependency list and clears the DependenciesSet flag.
  A->Reset();
  EXPECT_FALSE(A->HasDependencies());
  EXPECT_FALSE(A->DependenciesSet());

  // An owning collection's Remove hands the object back unfreed.
  std::unique_ptr<TQRVConfigObject> Taken = Users->Remove(A);
  EXPECT_EQ(Taken.get(), A);
  EXPECT_TRUE(A->Removed());
  EXPECT_EQ(Users->Count(), 1);
  EXPECT_EQ(B->Position(), 0);
}

}  // namespace
}  // namespace qrv
