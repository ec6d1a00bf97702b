/*
 * Checks the configuration root and its members against fixed expectations. IDs are drawn from the
 * root's counter and wrap at the top of the int32 range. Version and lock ranges are reported, and
 * a change marks the root modified only in some cases. A member record is written, checksummed and
 * read back in both character sets against the hex cases of config_records.txt. ConfigFixture
 * hangs a TRefObjects collection under a TQRVConfig with the current version, then clears Modified
 * so each test sees only the changes it makes. Every round trip loads into a fresh fixture of the
 * same character set.
 */
#include "catalog/qrvconfig.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/config_test_doubles.h"
#include "catalog/qrvdatatype.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvhexstream.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::FromHex;
using test::LoadBytes;
using test::StreamBytes;
using test::TRefObject;
using test::TRefObjects;

// Cases of config_records.txt by name and character set.
std::map<std::pair<std::string, int32_t>, std::string> ReadRecords() {
  // Keys are the case name and the character set; the nameless checksum is read under -1. A
  // missing key read through operator[] gives an empty string, so the emptiness check on the whole
  // map is what reports an absent file.
  return test::ReadHexRecordMap(::qrv::test::DataPath("config_records.txt"));
}

// Default character set 1. SetModified(false) comes last because setting the version and parenting
// the collection may already have marked the root.
struct ConfigFixture {
  TQRVConfig Config;
  std::unique_ptr<TRefObjects> Objects;
  explicit ConfigFixture(int32_t CharacterSet = 1) {
    Config.SetCharacterSet(CharacterSet);
    Config.SetVersion(CurrentConfigVersion);
    Objects = Create<TRefObjects>(&Config);
    Objects->SetParent(&Config);
    Config.SetModified(false);
  }
};

// A fresh root is ID 1 with the counter at 34. GetNextID adds one and marks the root modified.
// From 2147483647, the largest int32, it wraps round to 1 instead of overflowing.
TEST(Config, RootIdentityIDsVersionAndLockRanges) {
  TQRVConfig Config;
  EXPECT_EQ(Config.ID(), 1);
  EXPECT_EQ(Config.LastID(), 34) << "the built-ins drew 3 to 34";
  EXPECT_FALSE(Config.Modified());
  EXPECT_EQ(Config.TypeName(), u"configuration");
  EXPECT_FALSE(Config.NameRequired());
  EXPECT_FALSE(Config.NameValidation());
  EXPECT_EQ(Config.GetNextID(), 35);
  EXPECT_TRUE(Config.Modified());
  Config.SetModified(false);
  Config.SetLastID(2147483647);
  EXPECT_EQ(Config.GetNextID(), 1);
  EXPECT_TRUE(Config.Modified());

  Config.SetModified(false);
  // A fresh root's version is raw 0, so setting 0 is no change. The next line's 20500 is one.
  Config.SetVersion(Currency::FromRaw(0));
  EXPECT_FALSE(Config.Modified()) << "an unchanged version marks nothing";
  Config.SetVersion(Currency::FromRaw(20500));
  EXPECT_TRUE(Config.Modified());
  EXPECT_EQ(Config.ConfigVersion(), Currency::FromRaw(20500));

  struct Case {
    TQRVLockType Type;
    int32_t Offset, Range;
  };
  // Read and write share one range of 4096 slots starting at 4097. The transaction lock is the
  // single slot just below it at 4096. Shared, exclusive and none report 0 for both.
  for (const Case& C : {Case{ltShared, 0, 0}, Case{ltExclusive, 0, 0}, Case{ltRead, 4097, 4096},
                        Case{ltWrite, 4097, 4096}, Case{ltTransaction, 4096, 1}, Case{ltNone, 0, 0}}) {
    EXPECT_EQ(Config.GetLockOffset(C.Type), C.Offset) << int(C.Type);
    EXPECT_EQ(Config.GetLockRange(C.Type), C.Range) << int(C.Type);
  }
  // The name is empty here, so the message carries two blanks where it would stand.
  ExpectEngineError([&] { Config.LockError(ltWrite); }, 300, u"Cannot lock the configuration  for write access");
  Config.SetName(u"Main");
  ExpectEngineError([&] { Config.LockError(ltWrite); }, 300, u"Cannot lock the configuration Main for write access");
}

// The members' collection asks the root for IDs. 35 follows the 34 the built-ins used, and the
// explicit 40 is not replaced.
TEST(Config, MembersDrawIDsFromTheRootAndMarkItModified) {
  ConfigFixture F;
  TRefObject* A = F.Objects->AddNamed(u"A");
  EXPECT_EQ(A->ID(), 35) << "1 is the root and the built-ins hold 3 to 34";
  EXPECT_EQ(F.Objects->AddNamed(u"B")->ID(), 36);
  EXPECT_EQ(F.Objects->AddNamed(u"C", 40)->ID(), 40) << "a given ID is kept";
  EXPECT_TRUE(F.Config.Modified());
  EXPECT_EQ(A->ConfigCharacterSet(), 1);
  EXPECT_EQ(A->ConfigVersion(), CurrentConfigVersion);
  EXPECT_EQ(A->ParentTypeName(), u"configuration");

  struct Case {
    const char* What;
    void (*Prepare)(TRefObject&);
    bool Marks;
  };
  // Only a plain member with a parent marks the root. System, temporary and session-temporary
  // members and an unparented one change without marking it.
  const Case Cases[] = {
      {"plain member", [](TRefObject&) {}, true},
      {"system object", [](TRefObject& O) { O.SetSystemObject(true); }, false},
      {"temporary", [](TRefObject& O) { O.SetTemporary(true); }, false},
      {"temporary for session", [](TRefObject& O) { O.SetTemporaryForSession(true); }, false},
      {"without parent", [](TRefObject& O) { O.SetParent(nullptr); }, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TRefObject Obj(&F.Config);
    Obj.SetParent(F.Objects.get());
    // Trailing blanks are cut as the name is set. Setting plain abc afterwards is therefore no
    // change, and any marking seen later comes from the description or attributes.
    Obj.SetName(u"abc  ");
    C.Prepare(Obj);
    F.Config.SetModified(false);
    Obj.SetName(u"abc");
    EXPECT_FALSE(F.Config.Modified()) << "the stored name is already abc";
    EXPECT_EQ(Obj.Name(), u"abc");
    Obj.SetDescription(u"d");
    Obj.SetAttributes(u"x");
    EXPECT_EQ(F.Config.Modified(), C.Marks);
  }
}

TEST(Config, RecordsMatchTheirByteFixturesInBothCharacterSets) {
  auto Records = ReadRecords();
  ASSERT_FALSE(Records.empty()) << "missing config_records.txt";
  // Each character set has its own full, checksum and list fixtures. The name Kundé has a
  // non-ASCII letter, so the two encodings differ.
  for (int CharSet : {0, 1}) {
    SCOPED_TRACE(CharSet);
    ConfigFixture F(CharSet);
    TRefObject* Obj = F.Objects->AddNamed(u"Kund\u00e9", 7);
    Obj->SetDescription(u"Main customers");
    Obj->SetReadOnly(true);
    Obj->SetAttributes(u"A=1");

    TQRVMemoryStream Full(CharSet);
    // The second Save argument picks the checksum form of the record instead of the full one.
    // CRC32 is then checked against the fixture's hex value.
    Obj->Save(Full, false);
    EXPECT_EQ(StreamBytes(Full), FromHex(Records[{"full", CharSet}]));
    TQRVMemoryStream Crc(CharSet);
    Obj->Save(Crc, true);
    EXPECT_EQ(StreamBytes(Crc), FromHex(Records[{"crc", CharSet}]));
    EXPECT_EQ(Obj->CRC32(), std::stoul(Records[{"crc32", CharSet}], nullptr, 16));

    // A system member is never written.
    F.Objects->AddNamed(u"System", 5)->SetSystemObject(true);
    TRefObject* Second = F.Objects->AddNamed(u"Zweite", 9);
    Second->SetDescription(u"Main customers");
    Second->SetHidden(true);
    Second->SetReadOnly(true);
    Second->SetAttributes(u"A=1");
    TQRVMemoryStream List(CharSet);
    F.Objects->Save(List, false);
    EXPECT_EQ(StreamBytes(List), FromHex(Records[{"list", CharSet}]));

    // A second fixture with the same character set receives the list, so the bytes are read back
    // as they were written.
    ConfigFixture G(CharSet);
    TQRVMemoryStream Back(CharSet);
    LoadBytes(Back, StreamBytes(List));
    G.Objects->Load(Back);
    ASSERT_EQ(G.Objects->Count(), 2);
    // Compare with true also requires the IDs to match. The internal name is the name as loaded.
    EXPECT_TRUE(G.Objects->Ref(0)->Compare(*Obj, true));
    EXPECT_EQ(G.Objects->Ref(0)->Attributes(), u"A=1");
    EXPECT_EQ(G.Objects->Ref(0)->InternalName(), u"Kund\u00e9");
    EXPECT_TRUE(G.Objects->Ref(1)->Hidden());
    // Nothing left unread means the record layout and the fixture agree in length as well as
    // content.
    EXPECT_EQ(Back.Available(), 0);
  }
  // A parentless member whose name is not required. Its checksum is pinned both to a constant and
  // to the fixture, so the two cannot drift apart.
  struct TNameless : TQRVConfigObject {
    TNameless() : TQRVConfigObject(nullptr) {}
    bool GetNameRequired() const override { return false; }
  } Nameless;
  EXPECT_EQ(Nameless.CRC32(), 0x2DFD1072u);
  EXPECT_EQ(Nameless.CRC32(), std::stoul(Records[(std::pair<std::string, int>("nameless", -1))], nullptr, 16));
}

TEST(Config, AttributesEnterWithVersion204AndStayOutOfTheChecksum) {
  auto Records = ReadRecords();
  ConfigFixture F(0);
  // Under version 20300 the full203 record is read without attributes. The stale value set just
  // before is cleared, not left in place.
  F.Config.SetVersion(Currency::FromRaw(20300));
  TRefObject* Obj = F.Objects->AddNamed(u"Placeholder", 7);
  Obj->SetAttributes(u"stale");
  TQRVMemoryStream Old(0);
  LoadBytes(Old, FromHex(Records[{"full203", 0}]));
  Obj->Load(Old);
  EXPECT_EQ(Obj->Attributes(), u"") << "a 2.03 record has no attributes";
  EXPECT_EQ(Old.Available(), 0);
  uint32_t Checksum = Obj->CRC32();

  // The checksum is unchanged after attributes are set, so attributes are outside it. Saving under
  // the current version then reproduces the full fixture, attributes included.
  Obj->SetAttributes(u"A=1");
  EXPECT_EQ(Obj->CRC32(), Checksum);
  F.Config.SetVersion(CurrentConfigVersion);
  TQRVMemoryStream Saved(0);
  Obj->Save(Saved, false);
  EXPECT_EQ(StreamBytes(Saved), FromHex(Records[{"full", 0}]));

  // The gate is "2.04 or later": exactly 2.04 reads them.
  struct Case {
    int64_t Version;
    bool Reads;
  };
  // The gate is inclusive at raw 20400. 20399 loads the same bytes with no attributes, while 20400
  // and 20500 read A=1.
  for (const Case& C : {Case{20399, false}, Case{20400, true}, Case{20500, true}}) {
    F.Config.SetVersion(Currency::FromRaw(C.Version));
    TQRVMemoryStream S(0);
    LoadBytes(S, FromHex(Records[{"full", 0}]));
    Obj->Load(S);
    EXPECT_EQ(Obj->Attributes(), C.Reads ? u"A=1" : u"") << C.Version;
  }
  // After the current version was set, AtLeast(20500) holds and Above(20500) does not, which puts
  // the current version at 20500. Above is strict, AtLeast inclusive.
  EXPECT_TRUE(Obj->VersionAtLeast(Currency::FromRaw(20500)));
  EXPECT_FALSE(Obj->VersionAbove(Currency::FromRaw(20500)));
  EXPECT_TRUE(Obj->VersionAbove(Currency::FromRaw(20499)));

  TRefObject Other(&F.Config);
  Other.SetName(Obj->Name());
  Other.SetDescription(Obj->Description());
  Other.SetAttributes(u"a=1");
  // Only attributes compare ignoring case here. A=1 and a=1 match, while a different value does
  // not.
  EXPECT_TRUE(Obj->Compare(Other, false)) << "attributes compare ignoring case";
  Other.SetAttributes(u"a=2");
  EXPECT_FALSE(Obj->Compare(Other, false));
}

TEST(Config, NewerVersionsAndDamagedLockSlotsAreMetadataErrors) {
  TRefObject Obj(nullptr);
  Obj.SetName(u"Orders");
  // 20500 is accepted and 20501 is refused, so anything newer than the current version is a
  // metadata error with code 100. The root reports itself as configuration with an empty name.
  EXPECT_NO_THROW(Obj.CheckVersion(Currency::FromRaw(20500)));
  ExpectEngineError([&] { Obj.CheckVersion(Currency::FromRaw(20501)); }, 100,
                    u"There is an error in the metadata for the table Orders (The object has been updated by a "
                    u"newer version of the engine)");
  TQRVConfig Config;
  ExpectEngineError([&] { Config.CheckVersion(Currency::FromRaw(30000)); }, 100,
                    u"There is an error in the metadata for the configuration  (The object has been updated by a "
                    u"newer version of the engine)");

  // TypeWord sets the word the message uses for the object, here user instead of table.
  Obj.TypeWord = u"user";
  // With a maximum of 4096 the valid slots are 1 to 4096 inclusive. 0, negatives and max+1 are
  // refused.
  for (int32_t Slot : {0, -1, 4097}) {
    ExpectEngineError([&] { Obj.CheckLockSlot(Slot, 4096); }, 100,
                      u"There is an error in the metadata for the user Orders (The lock slot " +
                          std::u16string(Slot == 0 ? u"0" : Slot == -1 ? u"-1" : u"4097") + u" is invalid)");
  }
  EXPECT_NO_THROW(Obj.CheckLockSlot(1, 4096));
  EXPECT_NO_THROW(Obj.CheckLockSlot(4096, 4096));
}

TEST(Config, TrimSQLTextAndPeekID) {
  struct Case {
    std::u16string In, Out;
  };
  // Trailing blanks go first, then trailing CR LF pairs. So x CR LF blanks ends as x, the blank
  // before a CR LF survives, and a lone LF is kept.
  for (const Case& C : {Case{u"x\r\n  ", u"x"}, Case{u"x \r\n", u"x "}, Case{u"x\r\n\r\n", u"x"},
                        Case{u"   ", u""}, Case{u"x\n", u"x\n"}}) {
    EXPECT_EQ(test::Utf8(TQRVConfigObject::TrimSQLText(C.In)), test::Utf8(C.Out));
  }
  TQRVMemoryStream S(1);
  S.WriteInteger(77);
  S.SetPosition(0);
  // PeekID reads the leading integer and restores the stream position, so a later Load still
  // starts at the ID.
  EXPECT_EQ(TQRVConfigObject::PeekID(S), 77);
  EXPECT_EQ(S.Position(), 0);
}

TEST(Config, DataTypesAndCollations) {
  TQRVConfig Config;
  Config.SetCharacterSet(1);
  auto Types = Create<TQRVDataTypes>(&Config);
  Types->SetParent(&Config);
  std::unique_ptr<TQRVConfigObject> Obj = Types->GetNewObject();
  auto* Type = static_cast<TQRVDataType*>(Obj.get());
  Type->SetName(u"VARCHAR");
  // An explicit ID is kept and nothing is drawn from the root. LastID stays at the 34 of the
  // built-ins.
  Type->SetID(12);
  Type->SetDataType(dtCharacter);
  Types->Add(std::move(Obj));
  EXPECT_EQ(Types->GetDataType(0)->ID(), 12) << "a data type keeps its ID";
  EXPECT_EQ(Types->GetDataType(0)->BinarySize(), 2);
  EXPECT_EQ(Types->GetTableName(), u"DataTypes");
  EXPECT_EQ(Config.LastID(), 34);

  auto Collations = Create<TQRVCollations>(&Config);
  // Both collations take explicit IDs under the same name. GetCollation(1) is the second one
  // added.
  for (int32_t ID : {1033, 2057}) {
    std::unique_ptr<TQRVConfigObject> C = Collations->GetNewObject();
    C->SetName(u"ENU");
    C->SetID(ID);
    Collations->Add(std::move(C));
  }
  EXPECT_EQ(Collations->Count(), 2) << "locales may share a name";
  EXPECT_EQ(Collations->GetCollation(1)->ID(), 2057);
  EXPECT_EQ(Collations->GetTableName(), u"Collations");
  EXPECT_EQ(Collations->GetCollation(0)->TypeName(), u"collation");
}

}  // namespace
}  // namespace qrv
