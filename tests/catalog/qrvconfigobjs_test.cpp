/*
 * Exercises the configuration-object collections through the test double TRefObjects. The tests
 * cover the member limit, insertion and removal with positions and ownership, locally numbered
 * temporary members, unique and internal names, rename checks, merge loading from a stream, and
 * joined SQL text. Each test builds its own collection, so no state passes between tests. Two
 * helpers support the checks. ExpectPlainError asserts that a call throws the generic Exception,
 * not the engine error, with an exact message. PositionsOf lists each member's Position in index
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/config_test_doubles.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconfigobj.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::NamesOf;
using test::TRefObject;
using test::TRefObjects;
using NameList = std::vector<std::string>;

// Passes only when Call throws a plain Exception whose message equals Msg. A normal return is a
// failure, and so is an EQRVException. That handler is checked before the generic one, so only
// non-engine exceptions reach the message comparison.
void ExpectPlainError(const std::function<void()>& Call, const std::u16string& Msg) {
  try {
    Call();
    ADD_FAILURE() << "no error, expected " << test::Utf8(Msg);
  } catch (const EQRVException& E) {
    ADD_FAILURE() << "engine error " << test::Utf8(E.ErrorMsg());
  } catch (const Exception& E) {
    EXPECT_EQ(test::Utf8(E.Message()), test::Utf8(Msg));
  }
}

// Reads each member's Position in index order, so a test can check that positions are renumbered
// to match indexes after inserts and deletes. For three members the expected result is {0, 1, 2}.
std::vector<int32_t> PositionsOf(const TQRVConfigObjects& Objects) {
  std::vector<int32_t> Result;
  for (int32_t I = 0; I < Objects.Count(); ++I) Result.push_back(Objects.Objects(I)->Position());
  return Result;
}

// The collection is filled exactly to MaxCount with 4096 members (IDs 1 to 4096), which Validate
// accepts. One more Add is refused, and the unique_ptr passed by move is left intact, so ownership
// moves only when the add succeeds.
TEST(Collection, LimitRefusesTheNextMemberAndLeavesItWithTheCaller) {
  auto Users = Create<TRefObjects>(nullptr);
  Users->TypeWord = u"user";
  Users->MaxCount = 4096;
  for (int32_t I = 1; I <= 4096; ++I) Users->AddNamed(u"U" + IntToText(I), I);
  EXPECT_NO_THROW(Users->Validate());
  auto Extra = std::make_unique<TRefObject>(nullptr);
  Extra->SetName(u"Extra");
  ExpectEngineError([&] { Users->Add(std::move(Extra)); }, 405, u"The maximum number of users has been reached (4096)");
  ASSERT_NE(Extra, nullptr) << "a refused member stays with the caller";
  EXPECT_EQ(Users->Count(), 4096);
  // Lowering MaxCount below Count makes Validate itself report the limit, quoting the new number
  // 4095 rather than the old one.
  Users->MaxCount = 4095;
  ExpectEngineError([&] { Users->Validate(); }, 405, u"The maximum number of users has been reached (4095)");

  // A duplicate refused by Insert changes nothing either.
  Users->MaxCount = 5000;
  // Name lookup ignores case, so "u7" clashes with the existing "U7", and the error quotes the
  // stored spelling U7.
  Extra->SetName(u"u7");
  ExpectEngineError([&] { Users->Insert(0, std::move(Extra)); }, 400, u"The user U7 already exists");
  ASSERT_NE(Extra, nullptr);
  // The refused Insert at 0 left the order alone, so U1 is still first.
  EXPECT_EQ(Users->Ref(0)->Name(), u"U1");
}

TEST(Collection, PositionsIndexesAndOwnershipAcrossInsertDeleteAndRemove) {
  auto Tables = Create<TRefObjects>(nullptr);
  TRefObject* A = Tables->AddNamed(u"A", 1);
  TRefObject* B = Tables->AddNamed(u"B", 2);
  auto C = std::make_unique<TRefObject>(nullptr);
  C->SetName(u"C");
  // Inserting C at index 0 shifts A and B up one place. Positions are then renumbered so each
  // equals its index: C 0, A 1, B 2.
  TRefObject* CRaw = Tables->Insert(0, std::move(C));
  EXPECT_EQ(C, nullptr);
  EXPECT_EQ(NamesOf(*Tables), (NameList{"C", "A", "B"}));
  EXPECT_EQ(PositionsOf(*Tables), (std::vector<int32_t>{0, 1, 2}));

  // Delete hands back ownership of the member at the index, here A. The remaining C and B are
  // renumbered to positions 0 and 1.
  std::unique_ptr<TQRVConfigObject> Taken = Tables->Delete(1);
  EXPECT_EQ(Taken.get(), A);
  EXPECT_EQ(PositionsOf(*Tables), (std::vector<int32_t>{0, 1}));
  // Remove finds the member by pointer, marks it Removed and returns ownership. A second Remove of
  // the same pointer finds nothing and returns null.
  std::unique_ptr<TQRVConfigObject> Removed = Tables->Remove(B);
  EXPECT_EQ(Removed.get(), B);
  EXPECT_TRUE(B->Removed());
  EXPECT_EQ(Tables->Remove(B), nullptr) << "no longer a member";
  EXPECT_EQ(Tables->Objects(0), CRaw);

  // Only C is left, so the valid range is 0 to 0 and both -1 and 1 are out of bounds. The error
  // message quotes the offending index.
  for (int32_t Index : {-1, 1}) {
    ExpectPlainError([&] { Tables->Objects(Index); }, u"List index out of bounds (" + IntToText(Index) + u")");
    ExpectPlainError([&] { Tables->Delete(Index); }, u"List index out of bounds (" + IntToText(Index) + u")");
  }
  // With one member, index 3 is out of range. The refused move leaves Taken still owned by the
  // caller, which the later lines rely on.
  ExpectPlainError([&] { Tables->Insert(3, std::move(Taken)); }, u"List index out of bounds (3)");
  ASSERT_NE(Taken, nullptr);

  // Owning collections take owned objects only; selections take references.
  ExpectPlainError([&] { Tables->Add(Taken.get()); }, u"An owning collection takes its members as owned objects only");
  auto Selection = Create<TQRVSelectedConfigObjects>(nullptr);
  ExpectPlainError([&] { Selection->Add(std::move(Taken)); }, u"A non-owning collection cannot take over a member");
  // The selection now goes from [C] to [A, C] by the Insert and then to [A, C, C]. Duplicates are
  // allowed and no ownership is taken.
  Selection->Add(CRaw);
  Selection->Insert(0, Taken.get());
  Selection->Add(CRaw);
  // Remove drops just one of the two C entries and returns null, because a selection owns nothing
  // to hand back. That leaves [A, C].
  EXPECT_EQ(Selection->Remove(CRaw), nullptr) << "a selection hands back nothing";
  ASSERT_EQ(Selection->Count(), 2);
  EXPECT_EQ(Selection->GetConfigObject(1), CRaw) << "only the later occurrence goes";

  // Growing with SetCount creates two new members parented to Tables at positions 1 and 2.
  // Shrinking to 1 then keeps only the first member, C.
  Tables->SetCount(3);
  EXPECT_EQ(PositionsOf(*Tables), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Tables->Ref(2)->Parent(), Tables.get());
  Tables->SetCount(1);
  EXPECT_EQ(Tables->Objects(0), CRaw);
}

// In a temporary collection, members without an explicit ID draw from a per-collection counter
// that starts at 1. An explicit ID such as 17 is kept and does not move the counter, so C gets 2.
TEST(Collection, TemporaryMembersTakeLocalIDsThatWrap) {
  TQRVConfig Config;
  auto Temp = Create<TRefObjects>(&Config);
  Temp->SetParent(&Config);
  Temp->SetTemporary(true);
  EXPECT_EQ(Temp->AddNamed(u"A")->ID(), 1);
  EXPECT_EQ(Temp->AddNamed(u"B", 17)->ID(), 17);
  EXPECT_EQ(Temp->AddNamed(u"C")->ID(), 2);
  // With the counter at the int32 maximum, the next local ID wraps back to 1 instead of
  // overflowing.
  Temp->SetLastLocalID(2147483647);
  EXPECT_EQ(Temp->AddNamed(u"D")->ID(), 1);
  // The configuration's LastID stays at its fresh value of 34 and it is not marked modified,
  // because temporary members take no IDs from it.
  EXPECT_EQ(Config.LastID(), 34) << "temporary members draw nothing from the configuration";
  EXPECT_FALSE(Config.Modified());
  EXPECT_TRUE(Temp->Ref(0)->Temporary());
  std::u16string Long(50, u'x');
  // CheckRename refuses ordinary names of 41 characters, but a temporary member may have a
  // 50-character name.
  EXPECT_NO_THROW(Temp->AddNamed(Long)) << "temporary names may be longer than 40";
}

TEST(Collection, UniqueNames) {
  auto Columns = Create<TRefObjects>(nullptr);
  Columns->AddNamed(u"Column1", 1);
  Columns->AddNamed(u"COLUMN2", 2);
  // GetUniqueName appends the first free number, comparing names without case: Column1 and COLUMN2
  // are taken, so the result is Column3.
  EXPECT_EQ(Columns->GetUniqueName(u"Column"), u"Column3");

  // NextInternalNameNumber is shared between tests, so the expected suffixes are computed from it
  // instead of fixed. The candidate ending in Next is taken on purpose to force a skip.
  int32_t Next = NextInternalNameNumber() + 1;
  Columns->Ref(0)->SetInternalName(u"My_Col" + IntToText(Next));
  // The taken candidate is skipped, invalid characters become "_".
  EXPECT_EQ(Columns->GetUniqueInternalName(u"My.Col"), u"My_Col" + IntToText(Next + 1));
  // In "1 a$" the leading digit and the $ each become _ while the space stays. The counter has
  // moved on by one more, giving the suffix Next + 2.
  EXPECT_EQ(Columns->GetUniqueInternalName(u"1 a$"), u"_ a_" + IntToText(Next + 2));
}

// CheckRename applies the renamed member's own rules, here DotsAllowed. It accepts a case-only
// change of the member's own name and rejects empty and 41-character names. It finds clashes with
// other members ignoring case and trailing spaces.
TEST(Collection, RenameChecksTheRenamedObjectsOwnRules) {
  auto Users = Create<TRefObjects>(nullptr);
  Users->TypeWord = u"user";
  TRefObject* Ann = Users->AddNamed(u"Ann", 1);
  Users->AddNamed(u"Bob", 2);
  Ann->DotsAllowed = true;
  EXPECT_NO_THROW(Users->CheckRename(*Ann, u"ann.smith")) << "the user's rules allow a dot";
  EXPECT_NO_THROW(Users->CheckRename(*Ann, u"ANN"));
  ExpectEngineError([&] { Users->CheckRename(*Ann, u""); }, 406, u"Invalid user identifier ''");
  ExpectEngineError([&] { Users->CheckRename(*Ann, std::u16string(41, u'n')); }, 406,
                    u"Invalid user identifier '" + std::u16string(41, u'n') + u"'");
  ExpectEngineError([&] { Users->CheckRename(*Ann, u"BOB"); }, 400, u"The user Bob already exists");
  // Once the collection has a table as its parent, the duplicate message also names the owner: "in
  // the table Orders".
  test::TTestTable Owner(u"Orders");
  Users->SetParent(&Owner);
  ExpectEngineError([&] { Users->CheckRename(*Ann, u"bob "); }, 400, u"The user Bob already exists in the table Orders");
}

// Load merges into the existing members. System members stay as the same objects, and every other
// member missing from the stream is reported to OnObjectRemoved.
TEST(Collection, MergeLoadKeepsSurvivorsAndReportsTheRest) {
  TQRVConfig Config;
  std::vector<std::string> Reported;
  Config.SetOnObjectRemoved([&](TQRVConfigObject& Object) { Reported.push_back(test::Utf8(Object.Name())); });
  auto Users = Create<TRefObjects>(&Config);
  Users->SetParent(&Config);
  TRefObject* System = Users->AddNamed(u"System");
  System->SetSystemObject(true);
  Users->AddNamed(u"Ann", 5);
  Users->AddNamed(u"Bob", 6);

  TQRVMemoryStream OnlySystem(1);
  auto Systems = Create<TRefObjects>(&Config);
  Systems->AddNamed(u"Root")->SetSystemObject(true);
  // Save skips system members, so the stream holds only the 4-byte count 0, and this same stream
  // later serves as an empty load.
  Systems->Save(OnlySystem, false);
  EXPECT_EQ(OnlySystem.Size(), 4);
  OnlySystem.SetPosition(0);
  EXPECT_EQ(OnlySystem.ReadInteger(), 0) << "system members are never written";

  // Damaged counts change nothing: 11 bytes cannot hold two records of
  // at least 6 bytes each.
  for (int32_t Bad : {-1, 2, 1000000}) {
    TQRVMemoryStream S(1);
    S.WriteInteger(Bad);
    S.WriteInteger(5);
    S.WriteInteger(0);
    S.WriteBoolean(false);
    S.WriteBoolean(false);
    S.WriteBoolean(false);
    S.SetPosition(0);
    ExpectPlainError([&] { Users->Load(S); }, u"Invalid stream position or count");
    EXPECT_EQ(NamesOf(*Users), (NameList{"System", "Ann", "Bob"})) << Bad;
    EXPECT_TRUE(Reported.empty());
  }

  OnlySystem.SetPosition(0);
  // Loading the empty stream keeps System as the same object. Bob and Ann are reported last member
  // first, while they still exist.
  Users->Load(OnlySystem);
  EXPECT_EQ(NamesOf(*Users), (NameList{"System"}));
  EXPECT_EQ(Users->Objects(0), System);
  EXPECT_EQ(Reported, (NameList{"Bob", "Ann"})) << "reported while they still exist, last first";
}

TEST(Collection, JoinedSQLSkipsHiddenMembersAndEmptyTexts) {
  auto Tables = Create<TRefObjects>(nullptr);
  Tables->AddNamed(u"A", 1)->CreateText = u"CREATE A";
  Tables->AddNamed(u"B", 2)->CreateText = u"";
  TRefObject* Hidden = Tables->AddNamed(u"H", 3);
  Hidden->CreateText = u"CREATE H";
  Hidden->SetHidden(true);
  Tables->AddNamed(u"C", 4)->CreateText = u"CREATE C";
  // GetCreateSQL joins the texts with ",\r\n". It skips B, whose text is empty, and the hidden H.
  // None of the members has drop text, so the drop SQL is empty.
  EXPECT_EQ(test::Utf8(Tables->GetCreateSQL(false, false)), "CREATE A,\r\nCREATE C");
  EXPECT_EQ(Tables->GetDropSQL(false, false), u"");
  EXPECT_EQ(Tables->MemoryCount(), 1 + 4 + 4);
  EXPECT_GT(Tables->MemorySize(), Tables->Objects(0)->MemorySize() * 4);
}

}  // namespace
}  // namespace qrv
