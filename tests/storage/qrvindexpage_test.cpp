// Index keys and pages: capacities, the bytes of key slots and pages, the
// searches, inserts, deletes, splits and merges, and a randomised check of
// a page against a sorted model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcurrency.h"
#include "helpers/qrvhextest.h"
#include "storage/qrvindex_testutil.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::ColumnSpec;
using test::ExpectEngineError;
using test::KeyOf;
using test::NullValue;
using test::PageHex;
using test::TextKeyOf;
using test::TIndexSchema;
using test::TTestIndexManager;

constexpr uint32_t English = 1033;
constexpr int32_t EnglishCIKey = static_cast<int32_t>(English | CollationCaseInsensitive);

// Expected bytes as hex text, keyed by a case name and a number. Key-slot cases use the character
// set as the number; the page cases use 1. The function-local static reads the data file once, on
// first use, and later calls return the same map. at() in the tests throws on a missing name, so
// that case fails.
const std::map<std::pair<std::string, int32_t>, std::string>& KnownBytes() {
  static const auto Table = test::ReadHexRecordMap(::qrv::test::DataPath("index_keys.txt"));
  return Table;
}

// A schema, one index and a manager selecting it.
struct TPageFixture {
  TPageFixture(int32_t CharSet, std::initializer_list<ColumnSpec> Specs, int32_t IndexType,
               std::initializer_list<int32_t> Positions, int32_t PageSize = 4096,
               std::initializer_list<int32_t> Collations = {}, std::initializer_list<bool> Descending = {})
      : Schema(CharSet, Specs) {
    Index = Schema.AddIndex(u"I", IndexType, Positions, Collations, Descending);
    Manager = std::make_unique<TTestIndexManager>(&Owner, *Schema.Indexes, PageSize, CharSet);
    Manager->InitializeHeader();
  }

  // Every page comes from this one manager, so all pages of a fixture share its page size and its
  // InternalKeys and ExternalKeys counters. Initialize runs before the type is set. The type
  // decides the header: 11 bytes on leaves, 7 on internal pages, as the layout test shows.
  std::unique_ptr<TQRVIndexPage> NewPage(uint8_t Type) {
    auto Page = Manager->CreateNewPage();
    Page->Initialize();
    Page->SetPageType(Type);
    return Page;
  }
  // A key is a cursor bound to one page. Searches and inserts leave it on an entry, and KeyIndex,
  // RowIndex, GetRowID and GetNumber read that position.
  std::unique_ptr<TQRVIndexKey> NewKey(TQRVIndexPage& Page) {
    auto Key = Create<TQRVIndexKey>(Schema.CharSet, *Index);
    Key->SetIndexPage(&Page);
    return Key;
  }
  // The values carry the RowID along with the key columns. Number is stored with the entry and
  // read back by GetNumber. A fresh key is made per insert, so the position InsertKey leaves it on
  // is discarded.
  void Insert(TQRVIndexPage& Page, std::initializer_list<int64_t> Values, int32_t RowID, int32_t Number) {
    auto Values_ = KeyOf(*Index, Schema.CharSet, Values, RowID);
    auto Key = NewKey(Page);
    Page.InsertKey(*Values_, Number, *Key);
  }
  // Like Insert, for a single text value; in a text index the value is the word being indexed.
  void InsertText(TQRVIndexPage& Page, std::u16string_view Text, int32_t RowID, int32_t Number) {
    auto Values = TextKeyOf(*Index, Schema.CharSet, Text, RowID);
    auto Key = NewKey(Page);
    Page.InsertKey(*Values, Number, *Key);
  }
  // Every entry as "key/RowID/Number", in page order.
  std::vector<std::string> Entries(TQRVIndexPage& Page) {
    // The early return keeps First and the do-while from running on a page with no entry.
    // Otherwise the cursor visits every row of every key, so a non-unique key with three rows
    // yields three strings, and two-column keys read like "m,NULL/4/40".
    std::vector<std::string> Out;
    if (Page.KeyCount() == 0) return Out;
    auto Key = NewKey(Page);
    Key->First();
    do {
      std::string Text;
      for (int32_t I = 0; I < Key->Count(); ++I) {
        if (I > 0) Text += ",";
        Text += Key->Items(I)->Null() ? "NULL" : test::Utf8(Key->Items(I)->AsString());
      }
      // Primary-key entries report RowID 0, as the unique tests expect, so the middle field
      // carries nothing for them.
      Out.push_back(Text + "/" + std::to_string(Key->GetRowID()) + "/" + std::to_string(Key->GetNumber()));
    } while (Key->Next());
    return Out;
  }

  // The table name T appears in every corruption message the tests match.
  test::TestTableOwner Owner{u"", u"T"};
  TIndexSchema Schema;
  // Set once in the constructor from AddIndex. Keys, key values and KeyOf all take it.
  TQRVIndex* Index = nullptr;
  std::unique_ptr<TTestIndexManager> Manager;
};

// Integer column A with no subtype or length. Most tests index only this column, whose key slot is
// 5 bytes (see the layout cases).
const ColumnSpec IntColumn{u"A", dtInteger, 0, 0};

// ---- layout -----------------------------------------------------------------------------

TEST(IndexPageLayout, CapacitiesFollowPageSizeKeySizeAndUniqueness) {
  struct Case {
    int32_t PageSize;
    int32_t CharSet;
    ColumnSpec Column;
    int32_t IndexType;
    uint8_t PageType;
    int32_t KeySize;
    int32_t Max;
    int32_t Min;
  };
  // The counts agree with (page size - header) / entry size rounded down, with Min half of Max
  // rounded down. A non-unique leaf entry costs 7 + 8 = 15, giving (4096 - 11) / 15 = 272; a
  // unique one costs 9, giving (4096 - 11) / 9 = 453; an internal page's 7-byte header gives (4096
  // - 7) / 9 = 454. The 83-byte text key gives (8192 - 11) / 87 = 94.
  const Case Cases[] = {
      {4096, csAnsi, IntColumn, itIndex, ptLeaf, 5, 272, 136},
      {4096, csAnsi, IntColumn, itPrimaryKey, ptLeaf, 5, 453, 226},
      {4096, csAnsi, IntColumn, itPrimaryKey, ptInternal, 5, 454, 227},
      {8192, csUnicode, {u"V", dtCharacter, subVariable, 40}, itPrimaryKey, ptRootLeaf, 83, 94, 47},
      {8192, csUnicode, {u"V", dtCharacter, subVariable, 40}, itIndex, ptLeaf, 83, 87, 43},
      {8192, csUnicode, {u"V", dtCharacter, subVariable, 40}, itIndex, ptInternal, 83, 88, 44},
      // The 16-bit key count bounds a large page.
      {1048576, csAnsi, IntColumn, itPrimaryKey, ptLeaf, 5, 65535, 32767},
  };
  // A fresh fixture per case, since page size, character set and index type are fixed when its
  // manager is made.
  for (const Case& C : Cases) {
    TPageFixture F(C.CharSet, {C.Column}, C.IndexType, {0}, C.PageSize);
    auto Page = F.NewPage(C.PageType);
    SCOPED_TRACE(C.PageSize);
    EXPECT_EQ(Page->KeySize(), C.KeySize);
    EXPECT_EQ(Page->MaxKeyCount(), C.Max);
    EXPECT_EQ(Page->MinKeyCount(), C.Min);
    // An empty page's total size is its header alone: 7 bytes internal, 11 on every other type
    // listed.
    EXPECT_EQ(Page->TotalPageSize(), C.PageType == ptInternal ? 7 : 11);
  }
}

// A text index key is one word whatever the column's length. With a word length of 30, the item is
// 32 bytes in ANSI and 62 in Unicode, and the slot is one byte more. Validate runs after the
// length is set and before any page or key is made.
TEST(IndexPageLayout, TextIndexKeyIsOneWordSlotOfTheCharacterSize) {
  for (int32_t CharSet : {csAnsi, csUnicode}) {
    TPageFixture F(CharSet, {{u"T", dtCharacter, subVariable, 200}}, itTextIndex, {0});
    F.Index->SetTextWordLength(30);
    F.Index->Validate();
    auto Page = F.NewPage(ptRootLeaf);
    EXPECT_EQ(Page->KeySize(), CharSet == csAnsi ? 33 : 63);
    auto Key = F.NewKey(*Page);
    ASSERT_EQ(Key->Count(), 1);
    EXPECT_EQ(Key->Items(0)->Size(), CharSet == csAnsi ? 32 : 62);
  }
}

// Each key slot's bytes against tests/data/gen_index_keys.py, and back.
TEST(IndexKeySlots, KnownBytesInBothCharacterSetsRoundTrip) {
  // Each case names a row of the known-bytes table, a column, a setter for the value and the text
  // expected back. Where Text is nullptr, only the null flag, the compare and the size are
  // checked.
  struct Case {
    const char* Name;
    ColumnSpec Column;
    std::function<void(TQRVValue&)> Set;
    const char16_t* Text;  // the value read back; nullptr for NULL
  };
  const Case Cases[] = {
      {"integer", IntColumn, [](TQRVValue& V) { V.SetAsInteger(123456); }, u"123456"},
      {"integer_null", IntColumn, [](TQRVValue& V) { V.SetNull(true); }, nullptr},
      {"smallint", {u"S", dtSmallInt, 0, 0}, [](TQRVValue& V) { V.SetAsSmallInt(-2); }, u"-2"},
      {"bigint", {u"B", dtBigInt, 0, 0}, [](TQRVValue& V) { V.SetAsLargeInt(-5000000000); }, u"-5000000000"},
      {"boolean", {u"L", dtBoolean, 0, 0}, [](TQRVValue& V) { V.SetAsBoolean(true); }, u"TRUE"},
      {"float", {u"F", dtFloat, 0, 0}, [](TQRVValue& V) { V.SetAsDouble(1.5); }, u"1.5"},
      {"decimal", {u"D", dtDecimal, 0, 0}, [](TQRVValue& V) { V.SetAsCurrency(Currency::FromRaw(15000)); }, nullptr},
      {"date", {u"T", dtDate, 0, 0}, [](TQRVValue& V) { V.SetAsDate(738000); }, nullptr},
      {"timestamp", {u"P", dtTimestamp, 0, 0}, [](TQRVValue& V) { V.SetAsTimeStamp(63700000000123); }, nullptr},
      {"varchar5", {u"V", dtCharacter, subVariable, 5}, [](TQRVValue& V) { V.SetAsString(u"ab"); }, u"ab"},
      {"varchar5_cut", {u"V", dtCharacter, subVariable, 5}, [](TQRVValue& V) { V.SetAsString(u"abcdefg"); },
       u"abcde"},
      {"varchar5_null", {u"V", dtCharacter, subVariable, 5}, [](TQRVValue& V) { V.SetNull(true); }, nullptr},
      {"char3", {u"C", dtCharacter, subFixed, 3}, [](TQRVValue& V) { V.SetAsString(u"a"); }, u"a  "},
      {"char3_null", {u"C", dtCharacter, subFixed, 3}, [](TQRVValue& V) { V.SetNull(true); }, nullptr},
      {"varbyte4", {u"Y", dtBytes, subVariable, 4}, [](TQRVValue& V) { V.SetAsBytes({1, 2}); }, nullptr},
      {"byte3", {u"Y", dtBytes, subFixed, 3}, [](TQRVValue& V) { V.SetAsBytes({9}); }, nullptr},
  };
  for (int32_t CharSet : {csAnsi, csUnicode}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " charset " + std::to_string(CharSet));
      TPageFixture F(CharSet, {C.Column}, itIndex, {0});
      // The scale is set after the fixture is built but before the page and the values are made
      // from the column.
      if (C.Column.DataType == dtDecimal) F.Schema.Columns->GetColumn(0)->SetScale(2);
      auto Page = F.NewPage(ptRootLeaf);
      // Values are built directly rather than through KeyOf, so the case's setter can store any
      // kind, including bytes and NULL.
      auto Values = Create<TQRVContainedIndexKeyValues>(CharSet, *F.Index);
      C.Set(*Values->Items(0));
      Values->SetRowID(1);
      auto Key = F.NewKey(*Page);
      Page->InsertKey(*Values, 1, *Key);
      // The slot is read straight from the page buffer at the first key entry's offset, KeySize
      // bytes long, and compared as hex.
      const std::string Slot = test::ToHex(Page->BufferStream().Memory() + Page->KeyEntryOffset(0),
                                           static_cast<size_t>(Page->KeySize()));
      EXPECT_EQ(Slot, KnownBytes().at({C.Name, CharSet}));
      // Read back in place, and compared equal with the values written.
      Key->MoveTo(0);
      TQRVValue& Stored = *Key->Items(0);
      EXPECT_EQ(Stored.Null(), Values->Items(0)->Null());
      if (C.Text != nullptr) {
        EXPECT_EQ(test::Utf8(Stored.AsString()), test::Utf8(C.Text));
      }
      // The slot holds only "abcde", so comparing it with the seven-character value would not give
      // 0; the truncation case skips the compare.
      if (std::string(C.Name) != "varchar5_cut") {
        EXPECT_EQ(Key->Compare(*Values, 0, false), 0);
      }
      // The stored item's size is the column's size, not the value's: char3 reads "a" back as "a
      // ".
      EXPECT_EQ(Stored.Size(), F.Schema.Columns->GetColumn(0)->Size());
    }
  }
}

TEST(IndexKeySlots, TextIndexWordInBothCharacterSets) {
  for (int32_t CharSet : {csAnsi, csUnicode}) {
    // A CLOB column indexed word by word with word length 5, so "helloworld" is stored as "hello",
    // cut to the word length.
    TPageFixture F(CharSet, {{u"T", dtLargeObject, subCLOB, 0}}, itTextIndex, {0});
    F.Index->SetTextWordLength(5);
    F.Index->Validate();
    auto Page = F.NewPage(ptRootLeaf);
    F.InsertText(*Page, u"helloworld", 1, 1);
    const std::string Slot = test::ToHex(Page->BufferStream().Memory() + Page->KeyEntryOffset(0),
                                         static_cast<size_t>(Page->KeySize()));
    EXPECT_EQ(Slot, KnownBytes().at({"word5", CharSet}));
    auto Key = F.NewKey(*Page);
    Key->First();
    EXPECT_EQ(test::Utf8(Key->Items(0)->AsString()), "hello");
  }
}

// ---- page bytes -----------------------------------------------------------------------------

TEST(IndexPageBytes, UniqueLeafMatchesKnownBytes) {
  TPageFixture F(csUnicode, {IntColumn}, itPrimaryKey, {0});
  auto Page = F.NewPage(ptRootLeaf);
  // Keys go in as 20 then 10, so the bytes also check that the page sorts them. Two 9-byte unique
  // entries after the 11-byte header make 29.
  F.Insert(*Page, {20}, 0, 6);
  F.Insert(*Page, {10}, 0, 5);
  EXPECT_EQ(PageHex(*Page), KnownBytes().at({"unique_leaf", 1}));
  EXPECT_EQ(Page->TotalPageSize(), 29);
}

TEST(IndexPageBytes, NonUniquePagesHoldKeysThenRowsInKeyAndRowIDOrder) {
  for (uint8_t Type : {ptLeaf, ptInternal}) {
    TPageFixture F(csUnicode, {IntColumn}, itIndex, {0});
    auto Page = F.NewPage(Type);
    // Only the leaf gets neighbour page numbers, so the loaded internal page must read PriorNumber
    // 0.
    if (Type == ptLeaf) {
      Page->SetNextNumber(7);
      Page->SetPriorNumber(3);
    }
    // Key 10 gets RowID 9 before 4, yet its rows end up in RowID order, 4 then 9, as the loaded
    // entries show.
    F.Insert(*Page, {10}, 9, 90);
    F.Insert(*Page, {20}, 2, 20);
    F.Insert(*Page, {10}, 4, 40);
    EXPECT_EQ(Page->KeyCount(), 2);
    EXPECT_EQ(Page->RowCount(), 3);
    const std::string Hex = PageHex(*Page);
    EXPECT_EQ(Hex, KnownBytes().at({Type == ptLeaf ? "nonunique_leaf" : "nonunique_internal", 1}));

    // A fresh page loads the same counts and bytes.
    auto Loaded = F.Manager->CreateNewPage();
    // Only TotalPageSize bytes are copied. Load reads from the stream's start, hence the position
    // reset.
    std::memcpy(Loaded->BufferStream().Memory(), Page->BufferStream().Memory(),
                static_cast<size_t>(Page->TotalPageSize()));
    Loaded->BufferStream().SetPosition(0);
    Loaded->Load(Loaded->BufferStream());
    EXPECT_EQ(Loaded->PageType(), Type);
    EXPECT_EQ(Loaded->KeyCount(), 2);
    EXPECT_EQ(Loaded->RowCount(), 3);
    EXPECT_EQ(Loaded->TotalPageSize(), Page->TotalPageSize());
    // KeyRowCounts holds, per key, the ordinal of its first row. Key 10 has two rows, so key 20
    // starts at 2.
    EXPECT_EQ(Loaded->KeyRowCounts()[1], 2);
    EXPECT_EQ(Loaded->PriorNumber(), Type == ptLeaf ? 3 : 0);
    EXPECT_EQ(F.Entries(*Loaded), (std::vector<std::string>{"10/4/40", "10/9/90", "20/2/20"}));
  }
}

TEST(IndexPageBytes, LoadRefusesCountsThatDoNotFitThePage) {
  struct Case {
    const char* What;
    std::function<void(uint8_t*)> Damage;
    int32_t Count;
  };
  // Damages, as the cases name them: byte 4, the page type; bytes 9 and 10, the key count, low
  // byte first, so 0xff, 0x0f is 4095, far above what a 256-byte page holds; bytes 16 and 17, the
  // first key's row count, right after its 5-byte key in the entry that starts at the 11-byte
  // header.
  const Case Cases[] = {
      {"page type", [](uint8_t* M) { M[4] = 7; }, 2},
      {"key count", [](uint8_t* M) { M[9] = 0xff; M[10] = 0x0f; }, 4095},
      {"row count zero", [](uint8_t* M) { M[11 + 5] = 0; M[11 + 6] = 0; }, 2},
      {"row count too large", [](uint8_t* M) { M[11 + 5] = 0xff; M[11 + 6] = 0xff; }, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TPageFixture F(csUnicode, {IntColumn}, itIndex, {0}, 256);
    auto Page = F.NewPage(ptRootLeaf);
    F.Insert(*Page, {10}, 1, 1);
    F.Insert(*Page, {20}, 2, 2);
    // Save writes the page into its own buffer, so the damage hits the bytes Load then reads.
    // Number 4 is set only to appear in the message.
    Page->Save(Page->BufferStream());
    Page->SetNumber(4);
    C.Damage(Page->BufferStream().Memory());
    const std::string Count = std::to_string(C.Count);
    // Every message names page 4. Outside the key-count case, it reports the intact key count, 2.
    ExpectEngineError([&] { Page->Load(Page->BufferStream()); }, 601,
                      u"The table T is corrupt (Invalid index page 4 key count (" +
                          std::u16string(Count.begin(), Count.end()) + u"))");
  }
}

TEST(IndexPageBytes, AnOverflowedPageIsNeverWritten) {
  // Key 1 with four rows plus keys 2 and 3 need 11 + 3 * 7 + 6 * 8 = 80 bytes on a 50-byte page.
  // Save raises the key-count error naming the 3 keys.
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0}, 50);
  auto Page = F.NewPage(ptLeaf);
  for (int32_t Row = 1; Row <= 4; ++Row) F.Insert(*Page, {1}, Row, Row);
  F.Insert(*Page, {2}, 5, 5);
  F.Insert(*Page, {3}, 6, 6);
  ASSERT_TRUE(Page->Overflowed());
  Page->SetNumber(4);
  ExpectEngineError([&] { Page->Save(Page->BufferStream()); }, 601,
                    u"The table T is corrupt (Invalid index page 4 key count (3))");
}

// ---- inserts ----------------------------------------------------------------------------

TEST(IndexPageInsert, EmptyPageTakesKeyZeroWithOneRow) {
  // A unique entry costs 9 bytes and stores no RowID, so GetRowID reads 0 though the values
  // carried 7. A non-unique one costs a 7-byte key entry plus an 8-byte row.
  for (int32_t Type : {itPrimaryKey, itIndex}) {
    TPageFixture F(csAnsi, {IntColumn}, Type, {0});
    auto Page = F.NewPage(ptRootLeaf);
    auto Values = KeyOf(*F.Index, csAnsi, {42}, 7);
    auto Key = F.NewKey(*Page);
    Page->InsertKey(*Values, 3, *Key);
    EXPECT_EQ(Key->KeyIndex(), 0);
    EXPECT_EQ(Page->KeyCount(), 1);
    EXPECT_EQ(Page->RowCount(), 1);
    EXPECT_EQ(Page->TotalPageSize(), 11 + (Type == itPrimaryKey ? 9 : 7 + 8));
    EXPECT_EQ(Key->GetNumber(), 3);
    EXPECT_EQ(Key->GetRowID(), Type == itPrimaryKey ? 0 : 7);
    // A root leaf counts toward ExternalKeys.
    EXPECT_EQ(F.Manager->ExternalKeys(), 1);
    EXPECT_TRUE(Page->Modified());
  }
}

TEST(IndexPageInsert, StatisticsCountLeafAndInternalEntriesButNotTheRoot) {
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  // A root, an internal and a leaf page each gain two entries and lose one, netting one each.
  // Totals of one internal and one external mean the root's changes moved neither counter.
  for (uint8_t Type : {ptRoot, ptInternal, ptLeaf}) {
    auto Page = F.NewPage(Type);
    F.Insert(*Page, {1}, 1, 1);
    F.Insert(*Page, {2}, 2, 2);
    auto Key = F.NewKey(*Page);
    Key->First();
    Page->DeleteKey(*Key);
  }
  EXPECT_EQ(F.Manager->InternalKeys(), 1);
  EXPECT_EQ(F.Manager->ExternalKeys(), 1);
}

TEST(IndexPageInsert, UniqueDuplicateRaisesAndLeavesThePageAlone) {
  TPageFixture F(csAnsi, {IntColumn}, itPrimaryKey, {0});
  auto Page = F.NewPage(ptRootLeaf);
  F.Insert(*Page, {10}, 0, 1);
  F.Insert(*Page, {20}, 0, 2);
  const std::string Before = PageHex(*Page);
  // The duplicate raises before anything changes: the bytes and the external count stay as they
  // were after the two good inserts.
  ExpectEngineError([&] { F.Insert(*Page, {10}, 0, 3); }, 601,
                    u"The table T is corrupt (The index I contains duplicate keys)");
  EXPECT_EQ(PageHex(*Page), Before);
  EXPECT_EQ(F.Manager->ExternalKeys(), 2);
}

TEST(IndexPageInsert, NonUniqueDuplicateEntryRaisesUnlessTextIndex) {
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  auto Page = F.NewPage(ptRootLeaf);
  F.Insert(*Page, {10}, 5, 5);
  const std::string Before = PageHex(*Page);
  // In a non-unique index only the same key with the same RowID is a duplicate. The same key with
  // another RowID is a new row, as the split tests rely on.
  ExpectEngineError([&] { F.Insert(*Page, {10}, 5, 5); }, 601,
                    u"The table T is corrupt (The index I contains duplicate keys)");
  EXPECT_EQ(PageHex(*Page), Before);
}

TEST(IndexPageInsert, TextIndexSkipsAWordTheRowHasButNotTheNextKeysRow) {
  TPageFixture F(csAnsi, {{u"T", dtCharacter, subVariable, 100}}, itTextIndex, {0});
  auto Page = F.NewPage(ptRootLeaf);
  F.InsertText(*Page, u"apple", 3, 3);
  F.InsertText(*Page, u"banana", 7, 7);
  const std::string Before = PageHex(*Page);
  // The word apple for row 3 again is skipped silently, with no error and no change in bytes or
  // counter, unlike the duplicate in the other index types.
  F.InsertText(*Page, u"apple", 3, 3);
  EXPECT_EQ(PageHex(*Page), Before);
  EXPECT_EQ(F.Manager->ExternalKeys(), 2);
  // The insert position lies one past apple's last row, where banana's row
  // for the same row number begins: the word is still new for the row.
  F.InsertText(*Page, u"apple", 7, 7);
  EXPECT_EQ(F.Entries(*Page), (std::vector<std::string>{"apple/3/3", "apple/7/7", "banana/7/7"}));
  EXPECT_EQ(F.Manager->ExternalKeys(), 3);
}

// ---- cursor -----------------------------------------------------------------------------

TEST(IndexKeyCursor, StepsOverRowsAndKeysAndReadsAhead) {
  // Entries are 10/1/11, 10/2/12, 20/3/13 and 30/4/20. KeyIndex counts keys and RowIndex counts
  // rows within a key, so Last stands on key 2, the only row of 30.
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  auto Page = F.NewPage(ptRootLeaf);
  F.Insert(*Page, {10}, 1, 11);
  F.Insert(*Page, {10}, 2, 12);
  F.Insert(*Page, {20}, 3, 13);
  F.Insert(*Page, {30}, 4, 20);
  auto Key = F.NewKey(*Page);
  Key->Last();
  EXPECT_EQ(Key->KeyIndex(), 2);
  EXPECT_EQ(Key->GetNumber(), 20);
  // Next at the last entry, and Prior at the first below, return false and report the end.
  EXPECT_FALSE(Key->Next());
  ASSERT_TRUE(Key->Prior());
  EXPECT_EQ(Key->GetRowID(), 3);
  ASSERT_TRUE(Key->Prior());
  // Two steps back from the last entry land on key 10's second row (RowID 2). That is the page's
  // second entry, ordinal 1, in a key of 2 rows.
  EXPECT_EQ(std::make_pair(Key->KeyIndex(), Key->RowIndex()), std::make_pair(0, 1));
  EXPECT_EQ(Page->GetEntryOrdinal(*Key), 1);
  EXPECT_EQ(Key->GetRowCount(), 2);
  Key->First();
  EXPECT_FALSE(Key->Prior());
  // Numbers 11, 12, 13 run on; 20 does not.
  EXPECT_EQ(Page->GetReadAhead(*Key, 1, 10), 3);
  EXPECT_EQ(Key->GetNumber(), 13);
  // With arguments 2 and 2 the count stops at 2, and the cursor stands on the second entry, number
  // 12.
  EXPECT_EQ(Page->GetReadAhead(*Key, 2, 2), 2);
  EXPECT_EQ(Key->GetNumber(), 12);

  // From key 0, SetNextBitmapValue sets the bits of both of key 10's numbers, 11 and 12, and
  // leaves the cursor on that key's last row. SetPriorBitmapValue then steps back to row 0.
  TQRVSparseBitmap Bitmap;
  Bitmap.SetBitCount(12);
  Key->MoveTo(0);
  Key->SetNextBitmapValue(Bitmap);
  EXPECT_EQ(Key->RowIndex(), 1);
  EXPECT_TRUE(Bitmap.BitSet(11));
  EXPECT_TRUE(Bitmap.BitSet(12));
  EXPECT_EQ(Bitmap.TotalBitsSet(), 2);
  Key->SetPriorBitmapValue(Bitmap);
  EXPECT_EQ(Key->RowIndex(), 0);
}

TEST(IndexKeyCursor, AnyNullAndAllNullLookAtTheLeadingValues) {
  // The key is (NULL, 5), and the argument is how many leading values to look at. Over one value
  // both tests hold; over two only AnyNull; over none AnyNull is false and AllNull true, as for an
  // empty set.
  TPageFixture F(csAnsi, {IntColumn, {u"B", dtInteger, 0, 0}}, itIndex, {0, 1});
  auto Page = F.NewPage(ptRootLeaf);
  F.Insert(*Page, {NullValue, 5}, 1, 1);
  auto Key = F.NewKey(*Page);
  Key->First();
  EXPECT_TRUE(Key->AnyNull(1));
  EXPECT_TRUE(Key->AllNull(1));
  EXPECT_TRUE(Key->AnyNull(2));
  EXPECT_FALSE(Key->AllNull(2));
  EXPECT_FALSE(Key->AnyNull(0));
  EXPECT_TRUE(Key->AllNull(0));
}

// ---- searches ---------------------------------------------------------------------------

// Keys 10 (RowIDs 4, 9), 20 (RowID 3), 30 (RowID 5).
struct TSearchFixture : TPageFixture {
  // Four entries in three keys, built anew for each case, so every search starts from the same
  // page.
  explicit TSearchFixture(uint8_t Type) : TPageFixture(csAnsi, {IntColumn}, itIndex, {0}) {
    Page = NewPage(Type);
    Insert(*Page, {10}, 4, 1);
    Insert(*Page, {10}, 9, 2);
    Insert(*Page, {20}, 3, 3);
    Insert(*Page, {30}, 5, 4);
  }
  std::unique_ptr<TQRVIndexPage> Page;
};

// One tag per search call RunSearch makes, so the cases can be listed as data.
enum TSearchKind { skSearch, skPartial, skPartialSeq, skNext, skNextPartial, skNextPartialSeq, skRangeStart,
                   skRangeEnd, skKey, skKeyForInsert };

// Every call is case-sensitive with partial length 0. The Seq kinds differ only in passing true as
// the last argument. F is unused; the 99 is reached only for a value outside the enum.
int32_t RunSearch(TPageFixture& F, TQRVIndexPage& Page, TSearchKind Kind, TQRVKeyValues& Values,
                  TQRVIndexKey& Key) {
  switch (Kind) {
    case skSearch: return Page.Search(Values, false, Key);
    case skPartial: return Page.SearchPartial(Values, 0, false, Key, false);
    case skPartialSeq: return Page.SearchPartial(Values, 0, false, Key, true);
    case skNext: return Page.SearchNext(Values, false, Key);
    case skNextPartial: return Page.SearchNextPartial(Values, 0, false, Key, false);
    case skNextPartialSeq: return Page.SearchNextPartial(Values, 0, false, Key, true);
    case skRangeStart: return Page.SearchRangeStartKey(Values, Key);
    case skRangeEnd: return Page.SearchRangeEndKey(Values, Key);
    case skKey: return Page.SearchKey(Values, Key);
    case skKeyForInsert: return Page.SearchKeyForInsert(Values, Key);
  }
  (void)F;
  return 99;
}

TEST(IndexPageSearch, EachSearchOnALeafAndAnInternalPage) {
  struct Case {
    TSearchKind Kind;
    uint8_t Type;
    int64_t Value;
    int32_t RowID;
    int32_t Result;
    int32_t KeyIndex;
    int32_t RowIndex;
  };
  // Each case gives the return value and the (KeyIndex, RowIndex) the key is left on; (2, 0) is
  // key 30 and (0, 1) is key 10's RowID 9. A search for 15 returns 1 on a leaf, standing on 20 at
  // (1, 0), but -1 on the internal page, at (0, 1), key 10's last row.
  const Case Cases[] = {
      // Exact: on a leaf the equal or first greater entry; on inner pages
      // the equal key or the last lesser entry.
      {skSearch, ptLeaf, 15, 0, 1, 1, 0},
      {skSearch, ptLeaf, 20, 0, 0, 1, 0},
      {skSearch, ptLeaf, 35, 0, -1, 2, 0},
      {skSearch, ptLeaf, 5, 0, 1, 0, 0},
      {skSearch, ptInternal, 15, 0, -1, 0, 1},
      {skSearch, ptInternal, 25, 0, 1, 1, 0},
      {skSearch, ptInternal, 5, 0, 1, 0, 0},
      // Lower bound.
      {skPartial, ptLeaf, 20, 0, 0, 1, 0},
      {skPartial, ptLeaf, 15, 0, 1, 1, 0},
      {skPartialSeq, ptLeaf, 15, 0, 1, 1, 0},
      {skPartialSeq, ptLeaf, 40, 0, -1, 2, 0},
      {skPartial, ptInternal, 20, 0, -1, 0, 1},
      {skPartialSeq, ptInternal, 20, 0, 0, 0, 1},
      {skPartial, ptInternal, 10, 0, 0, 0, 0},
      // After a key.
      {skNext, ptLeaf, 20, 0, 1, 2, 0},
      {skNext, ptLeaf, 10, 0, 1, 1, 0},
      {skNext, ptInternal, 20, 0, 0, 1, 0},
      {skNextPartial, ptLeaf, 10, 0, 1, 1, 0},
      {skNextPartialSeq, ptLeaf, 10, 0, 1, 1, 0},
      {skNextPartial, ptInternal, 10, 0, 0, 0, 1},
      {skNextPartialSeq, ptInternal, 10, 0, 1, 0, 1},
      // Ranges: the start as the lower bound, the end as the last entry not
      // above it, never stepping forward, even on a leaf.
      {skRangeStart, ptLeaf, 20, 0, 0, 1, 0},
      {skRangeStart, ptInternal, 20, 0, -1, 0, 1},
      {skRangeEnd, ptLeaf, 20, 0, 1, 1, 0},
      {skRangeEnd, ptLeaf, 25, 0, 1, 1, 0},
      {skRangeEnd, ptLeaf, 10, 0, 0, 0, 1},
      {skRangeEnd, ptLeaf, 30, 0, 0, 2, 0},
      {skRangeEnd, ptInternal, 25, 0, 1, 1, 0},
      {skRangeEnd, ptLeaf, 5, 0, 1, 0, 0},
      // Key and RowID.
      {skKey, ptLeaf, 10, 9, 0, 0, 1},
      {skKey, ptLeaf, 10, 6, 1, 0, 1},
      {skKey, ptLeaf, 10, 12, -1, 1, 0},
      {skKey, ptInternal, 10, 6, 1, 0, 0},
      {skKey, ptLeaf, 25, 1, 1, 2, 0},
      // Insert positions.
      {skKeyForInsert, ptLeaf, 40, 1, -1, 3, 0},
      {skKeyForInsert, ptLeaf, 10, 12, 0, 0, 2},
      {skKeyForInsert, ptLeaf, 10, 5, 0, 0, 1},
      {skKeyForInsert, ptLeaf, 15, 1, -1, 1, 0},
      {skKeyForInsert, ptLeaf, 5, 1, 1, 0, 0},
  };
  // A fresh fixture per case, as searches leave the key anywhere, even past the last key. For key
  // 10, the insert search with RowID 12 returns 0 at row index 2, one past its two rows; with
  // RowID 5, row index 1, between RowIDs 4 and 9; 40 goes to key index 3, after the three keys.
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Kind) + " type " + std::to_string(C.Type) + " value " + std::to_string(C.Value) +
                 " rowid " + std::to_string(C.RowID));
    TSearchFixture F(C.Type);
    auto Values = KeyOf(*F.Index, csAnsi, {C.Value}, C.RowID);
    auto Key = F.NewKey(*F.Page);
    EXPECT_EQ(RunSearch(F, *F.Page, C.Kind, *Values, *Key), C.Result);
    EXPECT_EQ(Key->KeyIndex(), C.KeyIndex);
    EXPECT_EQ(Key->RowIndex(), C.RowIndex);
  }
}

// Every search but SearchKeyForInsert, and GetReadAhead too, raises the empty-page error. The
// insert search returns 1 and stands at key 0, where the first key goes.
TEST(IndexPageSearch, EmptyPageRaisesExceptForTheInsertSearch) {
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  auto Page = F.NewPage(ptRootLeaf);
  auto Values = KeyOf(*F.Index, csAnsi, {1}, 1);
  auto Key = F.NewKey(*Page);
  for (TSearchKind Kind : {skSearch, skPartial, skPartialSeq, skNext, skNextPartial, skNextPartialSeq, skRangeStart,
                           skRangeEnd, skKey}) {
    SCOPED_TRACE(Kind);
    ExpectEngineError([&] { RunSearch(F, *Page, Kind, *Values, *Key); }, 601,
                      u"The table T is corrupt (The index page is empty)");
  }
  ExpectEngineError([&] { Page->GetReadAhead(*Key, 1, 5); }, 601,
                    u"The table T is corrupt (The index page is empty)");
  EXPECT_EQ(Page->SearchKeyForInsert(*Values, *Key), 1);
  EXPECT_EQ(Key->KeyIndex(), 0);
}

// PartialLength is how many leading characters count; 0 means the whole value, so banjo at 0 is an
// exact hit on key 2. NextPartial for "ban" passes both Banana and banjo to cherry, key 3. "zz" is
// above every key and returns -1 on the last.
TEST(IndexPageSearch, PartialLengthsAndCaseInsensitiveCollation) {
  struct Case {
    TSearchKind Kind;
    const char16_t* Text;
    int32_t PartialLength;
    bool CaseInsensitive;
    int32_t Result;
    int32_t KeyIndex;
  };
  // Keys under EnglishCIKey: apple, Banana, banjo, cherry.
  const Case Cases[] = {
      {skPartial, u"ban", 3, false, 0, 1},
      {skPartialSeq, u"ban", 3, false, 0, 1},
      {skPartial, u"BAN", 3, true, 0, 1},
      {skPartial, u"bb", 2, false, 1, 3},
      {skNextPartial, u"ban", 3, false, 1, 3},
      {skNextPartialSeq, u"ban", 3, false, 1, 3},
      {skPartial, u"banjo", 0, false, 0, 2},
      {skSearch, u"BANJO", 0, true, 0, 2},
      {skNextPartial, u"zz", 2, false, -1, 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(test::Utf8(C.Text) + " " + std::to_string(C.Kind));
    // One 10-character text column, with EnglishCIKey as its collation through the fixture's
    // collation list.
    TPageFixture F(csUnicode, {{u"V", dtCharacter, subVariable, 10}}, itIndex, {0}, 4096, {EnglishCIKey});
    auto Page = F.NewPage(ptLeaf);
    for (const char16_t* Word : {u"cherry", u"banjo", u"apple", u"Banana"}) F.InsertText(*Page, Word, 1, 1);
    // The probe value has no RowID.
    auto Values = TextKeyOf(*F.Index, csUnicode, C.Text);
    auto Key = F.NewKey(*Page);
    int32_t Result = 0;
    switch (C.Kind) {
      case skPartial: Result = Page->SearchPartial(*Values, C.PartialLength, C.CaseInsensitive, *Key, false); break;
      case skPartialSeq: Result = Page->SearchPartial(*Values, C.PartialLength, C.CaseInsensitive, *Key, true); break;
      case skNextPartial:
        Result = Page->SearchNextPartial(*Values, C.PartialLength, C.CaseInsensitive, *Key, false);
        break;
      case skNextPartialSeq:
        Result = Page->SearchNextPartial(*Values, C.PartialLength, C.CaseInsensitive, *Key, true);
        break;
      case skSearch: Result = Page->Search(*Values, C.CaseInsensitive, *Key); break;
      default: break;
    }
    EXPECT_EQ(Result, C.Result);
    EXPECT_EQ(Key->KeyIndex(), C.KeyIndex);
    // In plain byte order Banana, with its uppercase letter, would come before apple. Finding it
    // as the second entry shows the collation set the page's order.
    EXPECT_EQ(F.Entries(*Page)[1].substr(0, 6), "Banana");
  }
}

// Searches compare text keys of ANSI and of Unicode columns through a probe
// of their own that reads the page's entries in place; Unicode columns too
// long for the probe go through the values' Compare. All three must order
// and find alike: two text columns (the second descending), NULLs,
// duplicates, a partial last value and case-insensitive searches, on one
// leaf.
TEST(IndexPageSearch, TextKeysOrderAndFindAlikeInBothCharacterSetsAndBothSearchPaths) {
  struct Pair {
    const char16_t* A;  // nullptr: NULL
    const char16_t* B;
  };
  // ("b", "a") occurs twice, RowIDs 2 and 9, so the ten entries make nine keys, the later pair
  // being a second row of one key.
  const Pair Entries[] = {{u"m", u"x"}, {u"b", u"a"}, {nullptr, u"q"}, {u"m", nullptr}, {u"b", u"z"},
                          {u"Mm", u"k"}, {u"m", u"c"}, {u"zz", u"zz"}, {u"b", u"a"}, {u"", u"e"}};
  struct Probe {
    Pair Key;
    int32_t PartialLength;
    bool CaseInsensitive;
  };
  const Probe Probes[] = {{{u"m", u"c"}, 0, false},   {{u"m", u"d"}, 0, false},  {{u"b", u"zz"}, 0, false},
                          {{nullptr, u"q"}, 0, false}, {{u"m", nullptr}, 0, false}, {{u"M", u"X"}, 0, true},
                          {{u"mm", u"k"}, 0, true},   {{u"zz", u"z"}, 1, false},  {{u"b", u"a"}, 0, false},
                          {{u"", u"e"}, 0, false},    {{u"a", u"a"}, 0, false},   {{u"zzz", u"a"}, 0, false},
                          // Trailing blanks do not count, a partial value's do;
                          // bytes above 127 order after ASCII in both sets.
                          {{u"m  ", u"c "}, 0, false}, {{u"zz", u"z "}, 2, false}, {{u"b", u"z"}, 1, false},
                          {{u"\u00e9", u"a"}, 0, false}, {{u"M", u"x"}, 0, false}};
  // Fixed-width slots too. The third side's columns are longer than the
  // probe takes, so its searches compare through the key's values.
  for (const int32_t SubType : {subVariable, subFixed}) {
    SCOPED_TRACE(SubType == subVariable ? "VARCHAR" : "CHAR");
    // One list per side: the trimmed entries, then one "result@keyindex/RowID" string per probe.
    // All three lists must match exactly.
    std::vector<std::string> Seen[3];
    for (int32_t Side = 0; Side < 3; ++Side) {
      const int32_t CharSet = Side == 0 ? csAnsi : csUnicode;
      // Side 2's 600-character columns make the Unicode key too long for the probe, so its
      // searches go through the values' Compare. Its 32768-byte page leaves room for ten such
      // entries.
      const int32_t Length = Side == 2 ? 600 : 4;
      const ColumnSpec TextA{u"A", dtCharacter, SubType, Length};
      const ColumnSpec TextB{u"B", dtCharacter, SubType, Length};
      // The last list declares the second column descending.
      TPageFixture F(CharSet, {TextA, TextB}, itIndex, {0, 1}, Side == 2 ? 32768 : 4096, {}, {false, true});
      auto KeyOfPair = [&](const Pair& P, int32_t RowID) {
        auto Values = Create<TQRVContainedIndexKeyValues>(CharSet, *F.Index);
        const char16_t* Texts[] = {P.A, P.B};
        for (int32_t I = 0; I < 2; ++I) {
          if (Texts[I] == nullptr)
            Values->Items(I)->SetNull(true);
          else
            Values->Items(I)->SetAsString(Texts[I]);
        }
        // Both values take part; probes get RowID 0 from the call below.
        Values->SetCount(2);
        Values->SetRowID(RowID);
        return Values;
      };
      auto Page = F.NewPage(ptLeaf);
      int32_t RowID = 0;
      for (const Pair& P : Entries) {
        ++RowID;
        auto Values = KeyOfPair(P, RowID);
        auto Key = F.NewKey(*Page);
        // Each number is ten times its RowID, so the number also identifies the entry.
        Page->InsertKey(*Values, RowID * 10, *Key);
      }
      // CHAR slots of different lengths hold different padding.
      for (const std::string& Entry : F.Entries(*Page)) {
        std::string Trimmed;
        for (const char C : Entry) {
          // Blanks just before a separator are dropped, so CHAR padding of different widths does
          // not make the sides differ.
          if (C == ',' || C == '/')
            while (!Trimmed.empty() && Trimmed.back() == ' ') Trimmed.pop_back();
          Trimmed += C;
        }
        Seen[Side].push_back(Trimmed);
      }
      for (const Probe& P : Probes) {
        auto Values = KeyOfPair(P.Key, 0);
        auto Key = F.NewKey(*Page);
        // Probes with PartialLength 0 use Search; the others use SearchPartial with that length.
        const int32_t Found = P.PartialLength == 0 ? Page->Search(*Values, P.CaseInsensitive, *Key)
                                                   : Page->SearchPartial(*Values, P.PartialLength, P.CaseInsensitive,
                                                                         *Key, false);
        Seen[Side].push_back(std::to_string(Found) + "@" + std::to_string(Key->KeyIndex()) + "/" +
                             std::to_string(Key->GetRowID()));
      }
    }
    EXPECT_EQ(Seen[0], Seen[2]);
    EXPECT_EQ(Seen[1], Seen[2]);
    if (SubType != subVariable) continue;
    // NULL first, the first column ascending in binary order, the second
    // descending (its NULL last); then the exact search for ("m", "c").
    const std::vector<std::string> Expected = {"NULL,q/3/30", ",e/10/100",   "Mm,k/6/60",   "b,z/5/50",
                                               "b,a/2/20",    "b,a/9/90",    "m,x/1/10",    "m,c/7/70",
                                               "m,NULL/4/40", "zz,zz/8/80", "0@6/7"};
    // After the ten entries comes the first probe, ("m", "c"). It returns 0 at key index 6, not 7,
    // because the duplicate ("b", "a") rows share key 4; RowID 7.
    ASSERT_GE(Seen[0].size(), Expected.size());
    EXPECT_EQ(std::vector<std::string>(Seen[0].begin(), Seen[0].begin() + static_cast<std::ptrdiff_t>(Expected.size())),
              Expected);
  }
}

// A search for a number of the key's own type reads the entries' bytes;
// the same numbers as FLOAT values compare through the key's values. Both
// find the same entries: small, whole and big numbers, ascending and
// descending, NULL entries first (last, descending), values between the
// entries and past either end.
TEST(IndexPageSearch, WholeNumbersFindAlikeInTheirBytesAndThroughTheValues) {
  // Eight distinct values, one NULL. The probes are each entry plus neighbours of each and values
  // past either end (-301, 31001).
  const int64_t Entries[] = {12, NullValue, -300, 5, 0, -7, 31000, 5000};
  const int64_t Probes[] = {12, -300, 5, 0, -7, 31000, 5000, -301, -8, 1, 4, 6, 13, 4999, 5001, 30999, 31001};
  for (const int32_t Type : {dtSmallInt, dtInteger, dtBigInt}) {
    for (const bool Descending : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(Type) + (Descending ? " descending" : " ascending"));
      TPageFixture F(csAnsi, {{u"N", Type, 0, 0}}, itIndex, {0}, 4096, {}, {Descending});
      // AsFloat serves only to build FLOAT probe values of the same numbers; they search F's page.
      TPageFixture AsFloat(csAnsi, {{u"N", dtFloat, 0, 0}}, itIndex, {0}, 4096, {}, {Descending});
      auto Page = F.NewPage(ptLeaf);
      int32_t RowID = 0;
      for (const int64_t V : Entries) {
        ++RowID;
        F.Insert(*Page, {V}, RowID, RowID * 10);
      }
      ASSERT_EQ(Page->KeyCount(), 8);
      for (const int64_t V : Probes) {
        SCOPED_TRACE("probe " + std::to_string(V));
        std::string Seen[2];
        for (int32_t Side = 0; Side < 2; ++Side) {
          // The probe has no RowID. Each of the three searches below repositions the same key.
          auto Values = KeyOf(Side == 0 ? *F.Index : *AsFloat.Index, csAnsi, {V});
          auto Key = F.NewKey(*Page);
          Seen[Side] += std::to_string(Page->Search(*Values, false, *Key)) + "@" + std::to_string(Key->KeyIndex());
          Seen[Side] += " " + std::to_string(Page->SearchPartial(*Values, 0, false, *Key, false)) + "@" +
                        std::to_string(Key->KeyIndex());
          Seen[Side] += " " + std::to_string(Page->SearchNext(*Values, false, *Key)) + "@" +
                        std::to_string(Key->KeyIndex());
        }
        EXPECT_EQ(Seen[0], Seen[1]);
      }
      // A known answer: 5 stands at the fifth entry ascending (NULL, -300,
      // -7, 0, 5), the fourth descending (31000, 5000, 12, 5).
      auto Five = KeyOf(*F.Index, csAnsi, {5});
      auto Key = F.NewKey(*Page);
      EXPECT_EQ(Page->Search(*Five, false, *Key), 0);
      EXPECT_EQ(Key->KeyIndex(), Descending ? 3 : 4);
    }
  }
}

// ---- delete, split, merge ---------------------------------------------------------------

TEST(IndexPageDelete, RemovesRowsThenTheKeyAndStandsOnTheFollowingEntry) {
  // Entries are 10/1, 10/2, 20/3 and 30/4. Each delete leaves the key on the entry that followed
  // the deleted one.
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  auto Page = F.NewPage(ptRootLeaf);
  F.Insert(*Page, {10}, 1, 1);
  F.Insert(*Page, {10}, 2, 2);
  F.Insert(*Page, {20}, 3, 3);
  F.Insert(*Page, {30}, 4, 4);
  auto Key = F.NewKey(*Page);
  Key->First();
  Page->DeleteKey(*Key);  // a row of a key with two
  EXPECT_EQ(F.Entries(*Page), (std::vector<std::string>{"10/2/2", "20/3/3", "30/4/4"}));
  EXPECT_EQ(Key->GetRowID(), 2);
  Page->DeleteKey(*Key);  // the key's only row, not the last entry
  EXPECT_EQ(F.Entries(*Page), (std::vector<std::string>{"20/3/3", "30/4/4"}));
  EXPECT_EQ(Key->GetRowID(), 3);
  Key->Last();
  Page->DeleteKey(*Key);  // the page's very last entry
  EXPECT_EQ(F.Entries(*Page), (std::vector<std::string>{"20/3/3"}));
  // One key and one row remain, 11 + 7 + 8 = 26 bytes, and ExternalKeys has dropped from four
  // inserts to 1.
  EXPECT_EQ(Page->TotalPageSize(), 11 + 7 + 8);
  EXPECT_EQ(F.Manager->ExternalKeys(), 1);
}

TEST(IndexPageSplit, UniqueSplitKeepsTheLargerHalf) {
  // Five unique entries split three and two, so the new page holds 11 + 2 * 9 = 29 bytes. Moving
  // entries between pages leaves ExternalKeys at the five inserted.
  TPageFixture F(csAnsi, {IntColumn}, itPrimaryKey, {0});
  auto Page = F.NewPage(ptLeaf);
  for (int32_t I = 1; I <= 5; ++I) F.Insert(*Page, {I * 10}, 0, I);
  auto NewPage = F.NewPage(ptLeaf);
  Page->Split(*NewPage);
  EXPECT_EQ(Page->KeyCount(), 3);
  EXPECT_EQ(NewPage->KeyCount(), 2);
  EXPECT_EQ(F.Entries(*NewPage), (std::vector<std::string>{"40/0/4", "50/0/5"}));
  EXPECT_EQ(NewPage->TotalPageSize(), 11 + 2 * 9);
  EXPECT_EQ(F.Manager->ExternalKeys(), 5);
}

TEST(IndexPageSplit, NonUniqueSplitInsideAKeyDividesItsRows) {
  // Eight rows split four and four, which cuts key 10 after its fourth row. Key 10 then lives on
  // both pages, and the new page's key 20 starts at row ordinal 2. Sizes are 11 + 7 + 4 * 8 = 50
  // and 11 + 2 * 7 + 4 * 8 = 57.
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  auto Page = F.NewPage(ptLeaf);
  for (int32_t Row = 1; Row <= 6; ++Row) F.Insert(*Page, {10}, Row, Row * 10);
  F.Insert(*Page, {20}, 7, 70);
  F.Insert(*Page, {20}, 8, 80);
  auto NewPage = F.NewPage(ptLeaf);
  Page->Split(*NewPage);
  EXPECT_EQ(F.Entries(*Page), (std::vector<std::string>{"10/1/10", "10/2/20", "10/3/30", "10/4/40"}));
  EXPECT_EQ(F.Entries(*NewPage), (std::vector<std::string>{"10/5/50", "10/6/60", "20/7/70", "20/8/80"}));
  EXPECT_EQ(Page->KeyCount(), 1);
  EXPECT_EQ(NewPage->KeyCount(), 2);
  EXPECT_EQ(NewPage->KeyRowCounts()[1], 2);
  EXPECT_EQ(Page->TotalPageSize(), 11 + 7 + 4 * 8);
  EXPECT_EQ(NewPage->TotalPageSize(), 11 + 2 * 7 + 4 * 8);
}

TEST(IndexPageSplit, SplitPointMovesUntilBothHalvesFit) {
  // Key 1 with four rows, keys 2 and 3 with one each. Halving the six rows
  // would leave three keys and three rows on the new page (56 bytes), more
  // than the 50-byte page: the split point moves one row up.
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0}, 50);
  auto Page = F.NewPage(ptLeaf);
  for (int32_t Row = 1; Row <= 4; ++Row) F.Insert(*Page, {1}, Row, Row);
  F.Insert(*Page, {2}, 5, 5);
  F.Insert(*Page, {3}, 6, 6);
  ASSERT_TRUE(Page->Overflowed());
  auto NewPage = F.NewPage(ptLeaf);
  Page->Split(*NewPage);
  EXPECT_EQ(F.Entries(*Page), (std::vector<std::string>{"1/1/1", "1/2/2", "1/3/3", "1/4/4"}));
  EXPECT_EQ(F.Entries(*NewPage), (std::vector<std::string>{"2/5/5", "3/6/6"}));
  // The old page now fills its 50 bytes exactly, 11 + 7 + 4 * 8; the new one is 11 + 2 * 7 + 2 * 8
  // = 41.
  EXPECT_EQ(Page->TotalPageSize(), 50);
  EXPECT_EQ(NewPage->TotalPageSize(), 41);
}

TEST(IndexPageMerge, EqualSeamKeysBecomeOneKeyWithBothRowLists) {
  // Prior ends with key 20, and Page starts with key 20.
  TPageFixture F(csAnsi, {IntColumn}, itIndex, {0});
  auto Prior = F.NewPage(ptLeaf);
  F.Insert(*Prior, {10}, 1, 1);
  F.Insert(*Prior, {20}, 2, 2);
  auto Page = F.NewPage(ptLeaf);
  F.Insert(*Page, {20}, 5, 5);
  F.Insert(*Page, {20}, 6, 6);
  F.Insert(*Page, {30}, 7, 7);
  ASSERT_TRUE(Prior->HasRoomFor(*Page));
  // The caller adds the first key's rows to the previous page's last key.
  auto Key = F.NewKey(*Prior);
  Key->Last();
  Key->IncRowCount(Page->KeyRows(0));
  // With 1, Merge leaves out Page's first key entry, whose row count was already added to Prior's
  // last key above. Its rows 5 and 6 still arrive under key 20.
  Page->Merge(*Prior, 1);
  EXPECT_EQ(Prior->KeyCount(), 2 + 2 - 1);
  EXPECT_EQ(F.Entries(*Prior), (std::vector<std::string>{"10/1/1", "20/2/2", "20/5/5", "20/6/6", "30/7/7"}));
  EXPECT_EQ(Prior->RowCount(), 5);
  // Three keys and five rows take 11 + 21 + 40 = 72 bytes, and Page is left with no keys.
  EXPECT_EQ(Prior->TotalPageSize(), 11 + 3 * 7 + 5 * 8);
  EXPECT_EQ(Page->KeyCount(), 0);
}

TEST(IndexPageMerge, UniquePagesAppendAndRoomCountsBothHeaders) {
  // The page holds 11 + 5 * 9 = 56 bytes, and HasRoomFor counts both headers. Three entries need
  // 11 + 11 + 27 = 49 and fit; four need 11 + 11 + 36 = 58 and do not, though merged they take
  // only 11 + 36 = 47.
  TPageFixture F(csAnsi, {IntColumn}, itPrimaryKey, {0}, 11 + 5 * 9);
  auto Prior = F.NewPage(ptLeaf);
  F.Insert(*Prior, {1}, 0, 1);
  F.Insert(*Prior, {2}, 0, 2);
  auto Page = F.NewPage(ptLeaf);
  F.Insert(*Page, {3}, 0, 3);
  EXPECT_TRUE(Prior->HasRoomFor(*Page));
  F.Insert(*Page, {4}, 0, 4);
  // 2 + 2 entries fit, but the other page's header counts as well.
  EXPECT_FALSE(Prior->HasRoomFor(*Page));
  // Merge runs even though HasRoomFor said no. With 0, the unique entries are appended unchanged.
  Page->Merge(*Prior, 0);
  EXPECT_EQ(F.Entries(*Prior), (std::vector<std::string>{"1/0/1", "2/0/2", "3/0/3", "4/0/4"}));
}

TEST(IndexPageLimits, KeyCountBeyondSixteenBitsOverflowsTheBytes) {
  // Only column 1, the integer, is indexed; the boolean column is not part of the key. One key
  // value gets row after row on a 1 MiB page, so the row count, not the bytes, sets the limit.
  TPageFixture F(csAnsi, {{u"L", dtBoolean, 0, 0}, IntColumn}, itIndex, {1}, 1048576);
  auto Page = F.NewPage(ptLeaf);
  // One key with 65,535 rows fits; the next row of it overflows the page
  // though the bytes would.
  auto Values = KeyOf(*F.Index, csAnsi, {1}, 0);
  auto Key = F.NewKey(*Page);
  // The same Values object is reused with a new RowID each time, building one key with ever more
  // rows.
  for (int32_t Row = 1; Row <= MaxIndexKeyRows; ++Row) {
    Values->SetRowID(Row);
    Page->InsertKey(*Values, Row, *Key);
  }
  EXPECT_FALSE(Page->Overflowed());
  Values->SetRowID(MaxIndexKeyRows + 1);
  Page->InsertKey(*Values, MaxIndexKeyRows + 1, *Key);
  EXPECT_LE(Page->TotalPageSize(), 1048576);
  EXPECT_TRUE(Page->Overflowed());
  auto NewPage = F.NewPage(ptLeaf);
  // The split divides the rows so neither page is over the limit, and no row is lost.
  Page->Split(*NewPage);
  EXPECT_FALSE(Page->Overflowed());
  EXPECT_FALSE(NewPage->Overflowed());
  EXPECT_EQ(Page->RowCount() + NewPage->RowCount(), MaxIndexKeyRows + 1);
}

// ---- randomised model check ------------------------------------------------------------

// (key A, key B, RowID, Number); NULL is the smallest A, B sorts descending.
struct TPageEntry {
  int64_t A;
  int64_t B;
  int32_t RowID;
  int32_t Number;
};

// The same order the page keeps: A ascending with NULL first, B descending, then RowID. Equal (A,
// B) pairs thus form one key's rows in RowID order.
bool ModelLess(const TPageEntry& X, const TPageEntry& Y) {
  if (X.A != Y.A) return X.A < Y.A;  // NullValue is the smallest int64
  if (X.B != Y.B) return X.B > Y.B;
  return X.RowID < Y.RowID;
}

// Formats an entry as Entries does, with RowID 0 for unique entries. B is never NULL in the runs,
// so it prints as a plain number.
std::string EntryText(const TPageEntry& E, bool Unique) {
  return (E.A == NullValue ? std::string("NULL") : std::to_string(E.A)) + "," + std::to_string(E.B) + "/" +
         std::to_string(Unique ? 0 : E.RowID) + "/" + std::to_string(E.Number);
}

// Checks one page against a sorted slice of the model: entry strings, key and row counts, total
// size and per-key first-row ordinals, then a save-and-load round trip.
void CheckPage(TPageFixture& F, TQRVIndexPage& Page, const std::vector<TPageEntry>& Model, bool Unique,
               uint32_t Seed) {
  std::vector<std::string> Expected;
  int32_t Keys = 0;
  for (size_t I = 0; I < Model.size(); ++I) {
    Expected.push_back(EntryText(Model[I], Unique));
    // Non-unique keys are runs of equal (A, B); in a unique index every entry is a key.
    if (Unique || I == 0 || Model[I].A != Model[I - 1].A || Model[I].B != Model[I - 1].B) ++Keys;
  }
  ASSERT_EQ(F.Entries(Page), Expected) << "seed " << Seed;
  ASSERT_EQ(Page.KeyCount(), Keys) << "seed " << Seed;
  ASSERT_EQ(Page.RowCount(), static_cast<int32_t>(Model.size())) << "seed " << Seed;
  const int32_t Entry = Page.KeyStreamSize();
  // The total is the header, plus one key entry per key, plus one row entry per row. It uses the
  // page's own sizes, so it holds for this two-column key too.
  ASSERT_EQ(Page.TotalPageSize(), Page.HeaderSize() + Keys * Entry + Page.RowCount() * Page.RowStreamSize())
      << "seed " << Seed;
  if (!Unique) {
    int32_t Ordinal = 0;
    for (int32_t K = 0; K < Keys; ++K) {
      // Each key's ordinal is the sum of the rows of all keys before it: keys with 2, 1 and 3 rows
      // give 0, 2 and 3.
      ASSERT_EQ(Page.KeyRowCounts()[static_cast<size_t>(K)], Ordinal) << "seed " << Seed;
      Ordinal += Page.KeyRows(K);
    }
  }
  // A fresh page loaded from the saved bytes agrees (a page is saved only
  // once it fits again).
  if (Page.Overflowed()) return;
  Page.BufferStream().SetPosition(0);
  Page.Save(Page.BufferStream());
  auto Loaded = F.Manager->CreateNewPage();
  // The loaded buffer is sized like the saved one before TotalPageSize bytes are copied into it.
  Loaded->BufferStream().SetSize(Page.BufferStream().Size());
  std::memcpy(Loaded->BufferStream().Memory(), Page.BufferStream().Memory(),
              static_cast<size_t>(Page.TotalPageSize()));
  Loaded->BufferStream().SetPosition(0);
  Loaded->Load(Loaded->BufferStream());
  ASSERT_EQ(F.Entries(*Loaded), Expected) << "seed " << Seed;
  ASSERT_EQ(Loaded->TotalPageSize(), Page.TotalPageSize()) << "seed " << Seed;
  // Unique pages skip the ordinal compare.
  ASSERT_EQ(Loaded->KeyRowCounts() == Page.KeyRowCounts() || Unique, true) << "seed " << Seed;
}

// Runs Operations random steps on one leaf and a sorted model, splitting and merging back whenever
// the page overflows.
void RandomPageRun(int32_t IndexType, int32_t PageSize, int32_t Operations, uint32_t Seed) {
  const bool Unique = IndexType == itPrimaryKey;
  TPageFixture F(csAnsi, {IntColumn, {u"B", dtSmallInt, 0, 0}}, IndexType, {0, 1}, PageSize, {}, {false, true});
  std::mt19937 Random(Seed);
  auto Page = F.NewPage(ptLeaf);
  std::vector<TPageEntry> Model;
  int32_t NextRowID = 1;
  // On pages over 8192 bytes the full check runs every 200th step and at the last; on smaller
  // pages it runs after every step.
  const int32_t CheckEvery = PageSize > 8192 ? 200 : 1;
  for (int32_t Op = 0; Op < Operations; ++Op) {
    const uint32_t Choice = Random() % 10;
    // Seven steps in ten insert, and any step inserts while the model is empty, as a delete needs
    // an entry.
    if (Choice < 7 || Model.empty()) {
      // A is NULL one time in eight, else 0 to 39; B is 0 to 2, so keys recur and non-unique keys
      // gather rows. RowIDs only grow, so a new entry is always its key's last row.
      TPageEntry E{Random() % 8 == 0 ? NullValue : static_cast<int64_t>(Random() % 40),
               static_cast<int64_t>(Random() % 3), NextRowID++, static_cast<int32_t>(Random() % 100000) + 1};
      // A unique index raises on an existing (A, B), so the run skips such a pair; its RowID stays
      // unused.
      const bool Duplicate = Unique && std::any_of(Model.begin(), Model.end(), [&](const TPageEntry& M) {
                               return M.A == E.A && M.B == E.B;
                             });
      if (Duplicate) continue;
      auto Values = KeyOf(*F.Index, csAnsi, {E.A, E.B}, E.RowID);
      auto Key = F.NewKey(*Page);
      Page->InsertKey(*Values, E.Number, *Key);
      // upper_bound keeps the model sorted by ModelLess.
      Model.insert(std::upper_bound(Model.begin(), Model.end(), E, ModelLess), E);
    } else {
      // Any model entry may be deleted. SearchKey must find its exact key and RowID (result 0) and
      // leave the cursor there for DeleteKey.
      const size_t At = Random() % Model.size();
      const TPageEntry E = Model[At];
      auto Values = KeyOf(*F.Index, csAnsi, {E.A, E.B}, E.RowID);
      auto Key = F.NewKey(*Page);
      ASSERT_EQ(Page->SearchKey(*Values, *Key), 0) << "seed " << Seed;
      Page->DeleteKey(*Key);
      Model.erase(Model.begin() + static_cast<std::ptrdiff_t>(At));
    }
    // After an overflow, the split must bring both halves within the page size. The rows that stay
    // come first in the model, so the page's row count divides it.
    if (Page->Overflowed()) {
      auto NewPage = F.NewPage(ptLeaf);
      Page->Split(*NewPage);
      ASSERT_LE(Page->TotalPageSize(), PageSize) << "seed " << Seed;
      ASSERT_LE(NewPage->TotalPageSize(), PageSize) << "seed " << Seed;
      const auto Stay = static_cast<std::ptrdiff_t>(Page->RowCount());
      std::vector<TPageEntry> Low(Model.begin(), Model.begin() + Stay);
      std::vector<TPageEntry> High(Model.begin() + Stay, Model.end());
      CheckPage(F, *Page, Low, Unique, Seed);
      CheckPage(F, *NewPage, High, Unique, Seed);
      // Merge back the way the tree does; the page then stays overflowed
      // in memory, so drop the upper half from it and the model.
      int32_t Adjust = 0;
      // If the old page's last key equals the new page's first, the split cut that key's rows. As
      // in the merge test, the rows are added to the last key, and Merge leaves out the repeated
      // key entry.
      if (!Unique && !Low.empty() && !High.empty() && Low.back().A == High.front().A &&
          Low.back().B == High.front().B) {
        auto Key = F.NewKey(*Page);
        Key->Last();
        Key->IncRowCount(NewPage->KeyRows(0));
        Adjust = 1;
      }
      const int32_t PriorKeys = Page->KeyCount();
      const int32_t MergedKeys = NewPage->KeyCount();
      NewPage->Merge(*Page, Adjust);
      ASSERT_EQ(Page->KeyCount(), PriorKeys + MergedKeys - Adjust) << "seed " << Seed;
      // The merged page must match the whole model again.
      CheckPage(F, *Page, Model, Unique, Seed);
      auto Again = F.NewPage(ptLeaf);
      // Split once more and keep only the lower half. Again is dropped with the upper rows, which
      // the resize removes from the model's tail.
      Page->Split(*Again);
      Model.resize(static_cast<size_t>(Page->RowCount()));
    }
    if (Op % CheckEvery == 0 || Op + 1 == Operations) CheckPage(F, *Page, Model, Unique, Seed);
  }
}

TEST(IndexPageRandom, InsertsDeletesSplitsAndMergesAgreeWithAModel) {
  // A fixed seed keeps runs repeatable. Each page size shifts it, and every failure message prints
  // the seed used.
  const uint32_t Seed = 20261212;
  for (int32_t IndexType : {itIndex, itPrimaryKey}) {
    // An 88-byte page holds few entries, so splits and merges come often; on 4096 bytes they come
    // less often.
    for (int32_t PageSize : {88, 256, 4096}) {
      SCOPED_TRACE("type " + std::to_string(IndexType) + " page " + std::to_string(PageSize));
      RandomPageRun(IndexType, PageSize, 1500, Seed + static_cast<uint32_t>(PageSize));
    }
    SCOPED_TRACE("type " + std::to_string(IndexType) + " page 1048576");
    // The 1 MiB page runs 3000 steps, with the full check every 200th step and at the last.
    RandomPageRun(IndexType, 1048576, 3000, Seed);
  }
}

}  // namespace
}  // namespace qrv
