/*
 * Tests index definitions in the catalog. Key size and required page size follow the key columns,
 * the word length and the character set. Validation errors leave the index list unchanged, and
 * per-table index limits are enforced. It also covers how an index is picked for a column or
 * row-value search, checksums, record round trips across versions, and the SQL built for create,
 * drop and alter. Every test builds its table with MakeTable on a TableFixture, which provides
 * Config, Catalog and Schema. Adding an index with NewIndex validates it, and results then depend
 * on the position of each index in the table's list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvtable.h"
#include "catalog_test_util.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "index_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::NewIndex;

// Collation bit meaning compare ignoring case; it is ORed onto a collation number such as 1033.
constexpr int32_t IgnoreCase = 1 << 20;

// Fixture that sets the table's character set; the Unicode subclass doubles the bytes per
// character in text keys.
class IndexDefinition : public test::TableFixture {
 protected:
  explicit IndexDefinition(int32_t CharacterSet = csAnsi) : TableFixture(CharacterSet) {}

  TQRVColumn* Column(TQRVBaseTable& Table, std::u16string_view Name) {
    return static_cast<TQRVColumn*>(Table.Columns().FindByName(Name, true));
  }

  // "T": __RowID, A and B Integer, V VARCHAR(10), N VARCHAR(10) in the
  // collation 1033, Notes CLOB, Kind Integer.
  TQRVBaseTable* MakeTable(std::u16string_view Name = u"T") {
    TQRVBaseTable* Table = NewTable(*Schema.Tables, Name, {u"A", u"B"});
    AddColumn(*Table, u"V", dtCharacter, 0, 10);
    AddColumn(*Table, u"N", dtCharacter, 0, 10)->SetCollation(1033);
    AddColumn(*Table, u"Notes", dtLargeObject, subCLOB, 0);
    AddColumn(*Table, u"Kind", dtInteger, 0, 0);
    // V1 is VARCHAR(1), a key part of 1 + 2 + 1 = 4 bytes, which with A gives the key of 9 used in
    // the index-choice test.
    AddColumn(*Table, u"V1", dtCharacter, 0, 1);
    return Table;
  }
};

class UnicodeIndexDefinition : public IndexDefinition {
 protected:
  UnicodeIndexDefinition() : IndexDefinition(csUnicode) {}
};

TEST_F(IndexDefinition, KeyAndPageSizesFollowTheKeyColumns) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* ByA = NewIndex(*T, u"ByA", itIndex, {{Column(*T, u"A")}});
  // An Integer key part is 5 bytes; every expected page size here fits 4 x (key size + 10) + 11,
  // rounded up to a multiple of 8.
  EXPECT_EQ(ByA->KeySize(), 5);
  EXPECT_EQ(ByA->RequiredPageSize(), 72) << "4 x 15 + 11 = 71, rounded up to 8";
  TQRVIndex* ByAV = NewIndex(*T, u"ByAV", itIndex, {{Column(*T, u"A")}, {Column(*T, u"V")}});
  EXPECT_EQ(ByAV->KeySize(), 18) << "5 + (10 characters + 2-byte length + 1)";
  // 4 x (18 + 10) + 11 = 123, rounded up to 128.
  EXPECT_EQ(ByAV->RequiredPageSize(), 128);

  // Every change of the key-column list moves both sizes.
  std::unique_ptr<TQRVConfigObject> Dropped = ByAV->IndexColumns().Delete(1);
  EXPECT_EQ(ByAV->KeySize(), 5);
  EXPECT_EQ(ByAV->RequiredPageSize(), 72);
  ByAV->IndexColumns().GetIndexColumn(0)->SetSourceColumn(Column(*T, u"V"));
  // V alone gives 10 + 2 + 1 = 13.
  EXPECT_EQ(ByAV->KeySize(), 13);
  ByAV->IndexColumns().Clear();
  EXPECT_EQ(ByAV->KeySize(), 0);
  // An empty key still needs 4 x 10 + 11 = 51, rounded up to 56.
  EXPECT_EQ(ByAV->RequiredPageSize(), 56);

  // The index file may set the key size; the page size follows.
  ByA->IndexColumns().SetKeySize(33);
  // 4 x (33 + 10) + 11 = 183, rounded up to 184.
  EXPECT_EQ(ByA->RequiredPageSize(), 184);
}

TEST_F(IndexDefinition, TextIndexSizesFollowTheWordLength) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  // The key of a text index depends only on the word length, whatever the column's size: the
  // default 30 plus 3 gives 33.
  EXPECT_EQ(Words->KeySize(), 33);
  EXPECT_EQ(Words->RequiredPageSize(), 184);
  Words->SetTextWordLength(10);
  EXPECT_EQ(Words->KeySize(), 13);
  EXPECT_EQ(Words->RequiredPageSize(), 104);
}

TEST_F(UnicodeIndexDefinition, TextIndexSizesCountTwoBytesACharacter) {
  TQRVBaseTable* T = MakeTable();
  EXPECT_EQ(T->IndexPageSize(), 8192);
  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  // Unicode counts two bytes a character: 30 x 2 + 3 = 63, and the page 4 x 73 + 11 = 303 rounds
  // up to 304.
  EXPECT_EQ(Words->KeySize(), 63);
  EXPECT_EQ(Words->RequiredPageSize(), 304);

  // Word length 1024 needs a page of 8256: more than the table has.
  Words->SetTextWordLength(1024);
  // 1024 x 2 + 3 = 2051, then 4 x 2061 + 11 = 8255, rounded up to 8256, which does not fit the
  // page of 8192.
  EXPECT_EQ(Words->KeySize(), 2051);
  EXPECT_EQ(Words->RequiredPageSize(), 8256);
  ExpectEngineError([&] { Words->Validate(); }, 100,
                    u"There is an error in the metadata for the index Words in the table T "
                    u"(The index page size is below the required of 8256)");
  // Once the table's page is large enough, Validate returns without an error.
  T->SetIndexPageSize(12288);
  Words->Validate();
}

TEST_F(IndexDefinition, ValidationErrors) {
  TQRVBaseTable* T = MakeTable();
  // A page that holds every key here, so that the page check stays quiet.
  T->SetIndexPageSize(16384);
  const std::u16string Prefix = u"There is an error in the metadata for the ";
  struct Case {
    const char* What;
    std::function<void()> Call;
    std::u16string Msg;
  };
  // Each case makes an invalid index. Adding it validates it and must throw error 100 before the
  // index enters the list.
  const Case Cases[] = {
      {"word length 0",
       [&] {
         auto Obj = test::MakeIndex(*T, u"W", itTextIndex, {{Column(*T, u"V")}});
         static_cast<TQRVIndex*>(Obj.get())->SetTextWordLength(0);
         // SetTextWordLength itself accepts 0; the range of 1 to 1024 is checked only when the
         // index is added.
         T->Indexes().Add(std::move(Obj));
       },
       Prefix + u"index W in the table T (The word size is below the minimum of 1)"},
      {"word length 1025",
       [&] {
         auto Obj = test::MakeIndex(*T, u"W", itTextIndex, {{Column(*T, u"V")}});
         static_cast<TQRVIndex*>(Obj.get())->SetTextWordLength(1025);
         T->Indexes().Add(std::move(Obj));
       },
       Prefix + u"index W in the table T (The word size is above the maximum of 1024)"},
      {"Integer filter-type column",
       [&] {
         auto Obj = test::MakeIndex(*T, u"W", itTextIndex, {{Column(*T, u"V")}});
         static_cast<TQRVIndex*>(Obj.get())->SetTextFilterTypeColumn(Column(*T, u"Kind"));
         T->Indexes().Add(std::move(Obj));
       },
       Prefix + u"index W in the table T (The text filter type column must be a CHAR column)"},
      {"text index on an Integer column", [&] { NewIndex(*T, u"W", itTextIndex, {{Column(*T, u"A")}}); },
       Prefix + u"index column A in the index W "
                u"(Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index)"},
      {"ordinary index on a CLOB", [&] { NewIndex(*T, u"W", itIndex, {{Column(*T, u"Notes")}}); },
       Prefix + u"index column Notes in the index W (BLOB columns cannot be included in a non-text index)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ExpectEngineError(C.Call, 100, C.Msg);
    EXPECT_EQ(T->Indexes().Count(), 0) << "the list stays unchanged";
  }

  // A text index on a CLOB passes, and so does one column twice.
  NewIndex(*T, u"OnNotes", itTextIndex, {{Column(*T, u"Notes")}});
  // A repeated column is accepted and each copy counts in the key: 5 + 5 = 10.
  TQRVIndex* Twice = NewIndex(*T, u"Twice", itIndex, {{Column(*T, u"A")}, {Column(*T, u"A")}});
  EXPECT_EQ(Twice->IndexColumns().Count(), 2);
  EXPECT_EQ(Twice->KeySize(), 10);
}

TEST_F(IndexDefinition, OnlyAPrimaryKeyIndexHasUniqueKeys) {
  TQRVBaseTable* T = MakeTable();
  struct Case {
    int32_t Type;
    bool Unique;
  };
  int32_t N = 0;
  for (const Case& C : {Case{itIndex, false}, Case{itPrimaryKey, true}, Case{itForeignKey, false},
                        Case{itUnique, false}, Case{itTextIndex, false}}) {
    // Names run I1 to I5, and every index keys on the same VARCHAR column, so only the index type
    // decides UniqueKeys.
    TQRVIndex* Index = NewIndex(*T, u"I" + IntToText(++N), C.Type, {{Column(*T, u"V")}});
    EXPECT_EQ(Index->UniqueKeys(), C.Unique) << C.Type;
  }
}

TEST_F(IndexDefinition, TextIndexFallsBackToTheDefaultWordGenerator) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  // With no generator set, WordGenerator returns the config's Default generator, and validation
  // writes that name into WordGeneratorName.
  ASSERT_NE(Words->WordGenerator(), nullptr);
  EXPECT_EQ(Words->WordGenerator()->Name(), u"Default");
  EXPECT_EQ(Words->WordGeneratorName(), u"Default") << "validation records it";

  auto Stem = std::make_unique<TQRVWordGenerator>(&Config);
  Stem->SetName(u"Stem");
  auto* StemGenerator = Config.WordGenerators().Add(std::move(Stem));
  Words->SetWordGenerator(StemGenerator);
  EXPECT_EQ(Words->WordGeneratorName(), u"Stem");
  // RenameReference updates the stored name before the generator itself is renamed, so the lookup
  // by name still finds it once the rename follows.
  Words->RenameReference(*StemGenerator, u"Stems");
  EXPECT_EQ(Words->WordGeneratorName(), u"Stems");
  StemGenerator->SetName(u"Stems");
  EXPECT_EQ(Words->WordGenerator(), StemGenerator);

  // Dropping the referenced generator clears the stored name, and the lookup falls back to Default
  // again.
  Words->DropReference(*StemGenerator);
  EXPECT_EQ(Words->WordGeneratorName(), u"");
  ASSERT_NE(Words->WordGenerator(), nullptr);
  EXPECT_EQ(Words->WordGenerator()->Name(), u"Default");
}

TEST_F(IndexDefinition, WordListsCutWordsAndKeepOneCopyInTheKeyCollation) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  Words->SetTextWordLength(5);
  // A text index compares ignoring case: "Alpha" and "ALPHAbet" are one word.
  EXPECT_EQ(Words->WordCollation(), static_cast<uint32_t>(IgnoreCase));
  auto List = Words->BuildWordList(u"Alpha ALPHAbet gamma, gammas", false);
  // With word length 5, ALPHAbet is cut to ALPHA, which equals Alpha ignoring case, so only the
  // first copy stays; gammas is cut to gamma the same way.
  EXPECT_EQ(List->ConvertToString(u"|"), u"Alpha|gamma");

  // Without key columns (only a damaged catalog has that) collation 0
  // holds and nothing is read past the list.
  Words->IndexColumns().Clear();
  EXPECT_EQ(Words->WordCollation(), 0u);
  List = Words->BuildWordList(u"Alpha ALPHAbet", false);
  // Collation 0 without the ignore-case bit tells ALPHA and Alpha apart, so both stay; the list
  // shows the uppercase form first.
  EXPECT_EQ(List->ConvertToString(u"|"), u"ALPHA|Alpha");
  std::u16string Filtered;
  Words->FilterText(u"text/html", u"<b>Bold</b>", Filtered);
  EXPECT_EQ(Filtered, u"<b>Bold</b>") << "no text filter: the text passes unchanged";
}

TEST_F(IndexDefinition, IndexChoiceForAColumn) {
  TQRVBaseTable* T = MakeTable();
  TQRVBaseTable* U = MakeTable(u"U");
  // Key sizes 5 and 9, both led by A, in either order.
  NewIndex(*T, u"Big", itIndex, {{Column(*T, u"A")}, {Column(*T, u"V1")}});
  NewIndex(*T, u"Small", itIndex, {{Column(*T, u"A")}});
  NewIndex(*U, u"Small", itIndex, {{Column(*U, u"A")}});
  NewIndex(*U, u"Big", itIndex, {{Column(*U, u"A")}, {Column(*U, u"V1")}});
  NewIndex(*U, u"Small2", itIndex, {{Column(*U, u"A")}});
  EXPECT_EQ(T->Indexes().GetIndex(0)->KeySize(), 9);
  // For T, Small at position 1 wins over Big at 0 because its key of 5 is smaller than 9.
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"A")), 1);
  EXPECT_EQ(U->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"a")), 0) << "the earlier on a tie";
  // An Integer column ignores the token's collation.
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"A", 1033 | IgnoreCase)), 1);
  // The origin name wins over the token's own name.
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"Alias", 0, u"A")), 1);

  // A character column is served only in the key's collation.
  NewIndex(*T, u"ByN", itIndex, {{Column(*T, u"N")}});
  // ByN sits at position 2 and serves a search only in its key's collation 1033; adding the
  // ignore-case bit misses, and B has no index at all.
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"N", 1033)), 2);
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"N", 1033 | IgnoreCase)), -1);
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"B")), -1);

  // Text indexes never serve an ordinary search, and an index without
  // key columns serves nothing.
  NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  NewIndex(*T, u"Empty", itIndex, {});
  // V's only index is a text index and Empty has no key columns, so no index qualifies.
  EXPECT_EQ(T->Indexes().GetIndexNumberForToken(*test::ColumnToken(u"V")), -1);
}

TEST_F(IndexDefinition, IndexChoiceForARowValue) {
  TQRVBaseTable* T = MakeTable();
  NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  NewIndex(*T, u"Empty", itIndex, {});
  // Positions: 0 Words, 1 Empty, 2 ABDesc, 3 ABV, 4 ADescBDesc, 5 ByB.
  NewIndex(*T, u"ABDesc", itIndex, {{Column(*T, u"A")}, {Column(*T, u"B"), true}});
  NewIndex(*T, u"ABV", itIndex, {{Column(*T, u"A")}, {Column(*T, u"B")}, {Column(*T, u"V")}});
  NewIndex(*T, u"ADescBDesc", itIndex, {{Column(*T, u"A"), true}, {Column(*T, u"B"), true}});
  NewIndex(*T, u"ByB", itIndex, {{Column(*T, u"B")}});
  TQRVIndexes& Indexes = T->Indexes();
  EXPECT_EQ(Indexes.GetIndexNumberForToken(*test::RowValueToken({u"A", u"B"})), 4)
      << "(A DESC, B DESC) sorts one way and is smaller than (A, B, V)";
  // Deleting position 4 moves ByB from 5 to 4, which the no-argument search below relies on.
  std::unique_ptr<TQRVConfigObject> Gone = Indexes.Delete(4);
  EXPECT_EQ(Indexes.GetIndexNumberForToken(*test::RowValueToken({u"A", u"B"})), 3)
      << "(A, B) is served by (A, B, V), not by (A, B DESC)";
  EXPECT_EQ(Indexes.GetIndexNumberForToken(*test::RowValueToken({u"B", u"A"})), -1);
  // A row value with more columns than any key, or with the columns in another order, finds no
  // index.
  EXPECT_EQ(Indexes.GetIndexNumberForToken(*test::RowValueToken({u"A", u"B", u"V", u"N"})), -1);
  // No arguments: the smallest non-text key that has key columns.
  EXPECT_EQ(Indexes.GetIndexNumberForToken(*test::RowValueToken({})), 4);
}

TEST_F(IndexDefinition, TextIndexChoice) {
  TQRVBaseTable* T = MakeTable();
  // Positions: 0 ByN, 1 Empty, 2 NWords, 3 NVWords, 4 NWords2; ByN is not a text index and Empty
  // has no key columns.
  NewIndex(*T, u"ByN", itIndex, {{Column(*T, u"N")}});
  NewIndex(*T, u"Empty", itTextIndex, {});
  NewIndex(*T, u"NWords", itTextIndex, {{Column(*T, u"N")}});
  NewIndex(*T, u"NVWords", itTextIndex, {{Column(*T, u"N")}, {Column(*T, u"V")}});
  NewIndex(*T, u"NWords2", itTextIndex, {{Column(*T, u"N")}});
  TQRVIndexes& Indexes = T->Indexes();
  // The key holds 1033 ignoring case by default: a search in 1033 still
  // matches, the first qualifying text index wins whatever its size.
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*test::ColumnToken(u"N", 1033)), 2);
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*test::ColumnToken(u"n", 1033 | IgnoreCase)), 2);
  // Collation 1031 differs from the key's 1033, so no text index qualifies.
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*test::ColumnToken(u"N", 1031)), -1);
  // The token's own name counts, not where it came from.
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*test::ColumnToken(u"Alias", 1033, u"N")), -1);
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*test::RowValueToken({u"N", u"V"}, 1033)), -1)
      << "V's key is in collation 0 ignoring case";
  auto Row = test::RowValueToken({u"N", u"V"}, 1033);
  // Putting V's argument in collation 0 lets NVWords at position 3 match both of its key columns.
  Row->ArgumentTokens(1)->SetCollation(0);
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*Row), 3);

  // An explicit collation keeps its case-insensitive bit: NWords no
  // longer serves a search in 1033, the next text index led by N does.
  TQRVIndexColumn* Key = Indexes.GetIndex(2)->IndexColumns().GetIndexColumn(0);
  // Setting the collation, even back to the value the default gave, clears DefaultCollation, so
  // 1033 with ignore-case is now exact.
  Key->SetCollation(1031);
  Key->SetCollation(1033 | IgnoreCase);
  EXPECT_FALSE(Key->DefaultCollation());
  EXPECT_EQ(Indexes.GetTextIndexNumberForToken(*test::ColumnToken(u"N", 1033)), 3);
}

TEST_F(IndexDefinition, AStoredTableHoldsWhatTheIndexFileHeaderHolds) {
  TQRVBaseTable* T = MakeTable();
  // An ordinary table holds at most 406 indexes, whether the next one is added or inserted at the
  // front; error 405 is raised and the count stays 406.
  for (int32_t I = 1; I <= 406; ++I) NewIndex(*T, u"I" + IntToText(I), itIndex, {});
  ExpectEngineError([&] { NewIndex(*T, u"I407", itIndex, {}); }, 405,
                    u"The maximum number of indexs in the table T has been reached (406)");
  ExpectEngineError([&] { T->Indexes().Insert(0, test::MakeIndex(*T, u"I407", itIndex, {})); }, 405,
                    u"The maximum number of indexs in the table T has been reached (406)");
  EXPECT_EQ(T->Indexes().Count(), 406);
  EXPECT_EQ(T->Indexes().GetMaxCount(), 512);

  // A peer's catalog may hold more: loading and validating keep 512.
  auto Peer = Create<TQRVIndexes>(&Config, &Catalog);
  Peer->Assign(T->Indexes(), false);
  auto Extra = Peer->GetNewObject();
  Extra->SetName(u"I407");
  Peer->Add(std::move(Extra));
  TQRVMemoryStream Stream(csUnicode);
  Peer->Save(Stream, false);
  Stream.SetPosition(0);
  // Load and Validate check against the maximum count of 512, so 407 indexes pass.
  T->Indexes().Load(Stream);
  EXPECT_EQ(T->Indexes().Count(), 407);
  T->Indexes().Validate();

  TQRVBaseTable* System = MakeTable(u"S");
  System->SetSystemObject(true);
  // A table marked as a system object allows only 48 indexes.
  for (int32_t I = 1; I <= 48; ++I) NewIndex(*System, u"I" + IntToText(I), itIndex, {});
  ExpectEngineError([&] { NewIndex(*System, u"I49", itIndex, {}); }, 405,
                    u"The maximum number of indexs in the table S has been reached (48)");
}

TEST_F(IndexDefinition, OnlyAnEnforcingIndexIsASystemObject) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* ByA = NewIndex(*T, u"ByA", itIndex, {{Column(*T, u"A")}});
  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  TQRVIndex* Key = NewIndex(*T, u"Key", itUnique, {{Column(*T, u"B")}});
  // Indexes without an owner constraint pass the check silently; Key, once it is owned by
  // constraint 77, raises error 200.
  ByA->CheckSystemObject();
  Words->CheckSystemObject();
  TQRVConstraint Unique(&Config, &Catalog);
  Unique.SetID(77);
  Key->SetOwnerConstraint(&Unique);
  EXPECT_EQ(Key->OwnerConstraintID(), 77);
  ExpectEngineError([&] { Key->CheckSystemObject(); }, 200,
                    u"This operation cannot be performed on the system index Key in the table T "
                    u"or any privileges granted to it");
}

TEST_F(IndexDefinition, ChecksumRecordKeepsOnlyWhatShapesTheKeys) {
  TQRVBaseTable* T = MakeTable();
  TQRVBaseTable* U = MakeTable(u"U");
  TQRVIndex* Mine = NewIndex(*T, u"I", itTextIndex, {{Column(*T, u"N")}});
  TQRVIndex* Theirs = NewIndex(*U, u"I", itTextIndex, {{Column(*U, u"N")}});
  // Two tables built the same way give equal checksums for equal indexes, which the comparisons
  // below start from.
  ASSERT_EQ(Mine->CRC32(), Theirs->CRC32());
  // Direction, owner constraint, filter column and word generator do not
  // shape the stored keys.
  Theirs->IndexColumns().GetIndexColumn(0)->SetDescending(true);
  TQRVConstraint Owner(&Config, &Catalog);
  Owner.SetID(99);
  Theirs->SetOwnerConstraint(&Owner);
  Theirs->SetTextFilterTypeColumn(Column(*U, u"V"));
  Theirs->SetWordGenerator(nullptr);
  EXPECT_EQ(Mine->CRC32(), Theirs->CRC32());
  // The key column's collation, its column's name and the word length do.
  struct Case {
    const char* What;
    std::function<void()> Change;
    std::function<void()> Undo;
  };
  TQRVIndexColumn* Key = Theirs->IndexColumns().GetIndexColumn(0);
  const Case Cases[] = {
      {"collation", [&] { Key->SetCollation(1031); }, [&] { Key->SetCollation(1033 | IgnoreCase); }},
      {"column name", [&] { Column(*U, u"N")->SetName(u"N2"); }, [&] { Column(*U, u"N2")->SetName(u"N"); }},
      {"word length", [&] { Theirs->SetTextWordLength(31); }, [&] { Theirs->SetTextWordLength(30); }},
  };
  // Each change must move the checksum, and its undo must restore it; the undo values match the
  // defaults, 1033 with ignore-case and word length 30.
  for (const Case& C : Cases) {
    C.Change();
    EXPECT_NE(Mine->CRC32(), Theirs->CRC32()) << C.What;
    C.Undo();
    EXPECT_EQ(Mine->CRC32(), Theirs->CRC32()) << C.What;
  }
}

TEST_F(IndexDefinition, RecordsRoundTripForEveryKind) {
  TQRVBaseTable* T = MakeTable();
  TQRVConstraint Owner(&Config, &Catalog);
  Owner.SetID(99);
  int32_t N = 0;
  for (int32_t Type : {itIndex, itPrimaryKey, itForeignKey, itUnique, itTextIndex}) {
    SCOPED_TRACE(Type);
    TQRVIndex* Index =
        NewIndex(*T, u"I" + IntToText(++N), Type, {{Column(*T, u"N")}, {Column(*T, u"V"), true}});
    Index->SetDescription(u"Kind " + IntToText(Type));
    // Only the constraint-backed kinds get an owner constraint, and only the text index gets word
    // settings, so each record carries the fields of its own kind.
    if (Type != itIndex && Type != itTextIndex) Index->SetOwnerConstraint(&Owner);
    if (Type == itTextIndex) {
      Index->SetTextWordLength(12);
      Index->SetTextFilterTypeColumn(Column(*T, u"V"));
    }
    TQRVMemoryStream Stream(csUnicode);
    Index->Save(Stream, false);
    Stream.SetPosition(0);
    std::unique_ptr<TQRVConfigObject> Copy = T->Indexes().GetNewObject();
    Copy->Load(Stream);
    // Load must consume the whole record that Save wrote, no more and no less.
    EXPECT_EQ(Stream.Position(), Stream.Size());
    EXPECT_TRUE(Copy->Compare(*Index, true));
    EXPECT_EQ(static_cast<TQRVIndex*>(Copy.get())->KeySize(), Index->KeySize());
  }
}

TEST_F(IndexDefinition, OlderCatalogsNameTheWordGeneratorByID) {
  TQRVBaseTable* T = MakeTable();
  struct Case {
    int64_t Version;
    bool ByName;
  };
  for (const Case& C : {Case{20200, false}, Case{20300, true}}) {
    SCOPED_TRACE(C.Version);
    // From version 20300 the word generator is stored by name, and before that by integer ID.
    Catalog.SetVersion(Currency::FromRaw(C.Version));
    // A text index on V as that engine wrote it.
    TQRVMemoryStream Stream(csUnicode);
    Stream.WriteInteger(50);  // ID
    Stream.WriteString(u"Words");
    Stream.WriteString(u"");
    Stream.WriteBoolean(false);  // Hidden
    Stream.WriteBoolean(false);  // ReadOnly
    Stream.WriteInteger(itTextIndex);
    Stream.WriteInteger(1);  // one key column
    Stream.WriteInteger(51);
    Stream.WriteBoolean(false);
    Stream.WriteBoolean(false);
    Stream.WriteInteger(Column(*T, u"V")->ID());
    Stream.WriteInteger(IgnoreCase);
    Stream.WriteBoolean(true);   // DefaultCollation
    Stream.WriteBoolean(false);  // Descending
    Stream.WriteInteger(20);     // TextWordLength
    Stream.WriteInteger(0);      // no filter-type column
    if (C.ByName) {
      Stream.WriteString(u"Stem");
    } else {
      Stream.WriteInteger(7);
    }
    int64_t Size = Stream.Size();
    Stream.SetPosition(0);
    std::unique_ptr<TQRVConfigObject> Obj = T->Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->Load(Stream);
    EXPECT_EQ(Stream.Position(), Size);
    // A generator stored by ID keeps its ID with an empty name, and one stored by name keeps its
    // name with ID 0.
    EXPECT_EQ(Index->WordGeneratorID(), C.ByName ? 0 : 7);
    EXPECT_EQ(Index->WordGeneratorName(), C.ByName ? u"Stem" : u"");
    EXPECT_EQ(Index->TextWordLength(), 20);
    // The word length of 20 gives 20 + 3 = 23 in the ANSI fixture.
    EXPECT_EQ(Index->KeySize(), 23);
    // Neither generator exists here: the index falls back to "Default".
    ASSERT_NE(Index->WordGenerator(), nullptr);
    EXPECT_EQ(Index->WordGenerator()->Name(), u"Default");
  }
}

TEST_F(IndexDefinition, SQLText) {
  // The callback supplies the collation names that the SQL below prints after COLLATE.
  Config.SetOnGetInformationCollationName([](int32_t Collation, std::u16string& Name) {
    Name = Collation == 1033 ? u"ENU" : Collation == (1033 | IgnoreCase) ? u"ENU_CI" : u"?";
  });
  TQRVBaseTable* T = NewTable(*Schema.Tables, u"VideoList", {u"M3UFileID"});
  AddColumn(*T, u"Name", dtCharacter, 0, 40)->SetCollation(1033);
  AddColumn(*T, u"Kind", dtCharacter, 0, 10);
  TQRVIndex* ByM3U = NewIndex(*T, u"ByM3U", itIndex, {{Column(*T, u"M3UFileID"), true}});
  EXPECT_EQ(ByM3U->GetCreateSQL(false, false), u"CREATE INDEX \"ByM3U\" ON \"VideoList\" (\"M3UFileID\" DESC)");
  EXPECT_EQ(ByM3U->GetDropSQL(false, false), u"DROP INDEX \"ByM3U\" FROM \"VideoList\"");
  for (int32_t Type : {itPrimaryKey, itForeignKey, itUnique}) {
    TQRVIndex* Key = NewIndex(*T, u"K" + IntToText(Type), Type, {{Column(*T, u"Name")}});
    // Primary key, foreign key and unique indexes produce no SQL of their own.
    EXPECT_EQ(Key->GetCreateSQL(false, false), u"") << "comes with its constraint";
  }

  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"Name")}});
  Words->SetDescription(u"Words of the name");
  Words->SetTextFilterTypeColumn(Column(*T, u"Kind"));
  // The text index's key keeps 1033 with ignore-case by default, so it prints ENU_CI, and the
  // defaults of word length and generator are written out.
  EXPECT_EQ(Words->GetCreateSQL(false, false),
            u"CREATE TEXT INDEX \"Words\" ON \"VideoList\" (\"Name\" COLLATE \"ENU_CI\")\r\n"
            u"DESCRIPTION 'Words of the name'\r\nINDEXED WORD LENGTH 30\r\nFILTER TYPE COLUMN \"Kind\"\r\n"
            u"WORD GENERATOR \"Default\"");

  // An ordinary index shows no word-generator line.
  TQRVIndex* ByName = NewIndex(*T, u"ByName", itIndex, {{Column(*T, u"Name")}});
  EXPECT_EQ(ByName->GetCreateSQL(false, false), u"CREATE INDEX \"ByName\" ON \"VideoList\" (\"Name\" COLLATE \"ENU\")");

  // Altering renders the new definition and the lines that changed.
  std::unique_ptr<TQRVConfigObject> Copy = T->Indexes().GetNewObject();
  Copy->Assign(*ByM3U, false);
  auto* NewByM3U = static_cast<TQRVIndex*>(Copy.get());
  ByM3U->BuildAlterSQL(atAlter, NewByM3U, u';');
  // An unchanged copy produces no alter text.
  EXPECT_EQ(ByM3U->GetAlterSQL(), u"");
  NewByM3U->IndexColumns().GetIndexColumn(0)->SetDescending(false);
  NewByM3U->SetDescription(u"By list");
  ByM3U->BuildAlterSQL(atAlter, NewByM3U, u';');
  // The ALTER line carries the whole new definition, followed only by the lines that changed.
  EXPECT_EQ(ByM3U->GetAlterSQL(),
            u"ALTER INDEX \"ByM3U\" ON \"VideoList\" (\"M3UFileID\")\r\nDESCRIPTION 'By list'");
  std::unique_ptr<TQRVConfigObject> WordsCopy = T->Indexes().GetNewObject();
  WordsCopy->Assign(*Words, false);
  auto* NewWords = static_cast<TQRVIndex*>(WordsCopy.get());
  NewWords->SetTextWordLength(40);
  NewWords->SetTextFilterTypeColumn(nullptr);
  Words->BuildAlterSQL(atAlter, NewWords, u';');
  EXPECT_EQ(Words->GetAlterSQL(),
            u"ALTER TEXT INDEX \"Words\" ON \"VideoList\" (\"Name\" COLLATE \"ENU_CI\")\r\n"
            u"INDEXED WORD LENGTH 40\r\nFILTER TYPE COLUMN \"\"");
  ByM3U->BuildAlterSQL(atDrop, nullptr, u';');
  EXPECT_EQ(ByM3U->GetAlterSQL(), u"DROP INDEX \"ByM3U\" FROM \"VideoList\"");
}

TEST_F(IndexDefinition, AlterStates) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* Old = NewIndex(*T, u"ByA", itIndex, {{Column(*T, u"A")}});
  std::unique_ptr<TQRVConfigObject> Copy = T->Indexes().GetNewObject();
  Copy->Assign(*Old, false);
  auto* New = static_cast<TQRVIndex*>(Copy.get());
  // Assign leaves a copy that is always marked altered; a different source column adds
  // asRebuildIndex because the stored keys change.
  EXPECT_TRUE(New->GetAlterState(*Old) == TQRVAlterStates{asIndexAltered});
  EXPECT_TRUE(New->Altered());
  New->IndexColumns().GetIndexColumn(0)->SetSourceColumn(Column(*T, u"B"));
  EXPECT_TRUE(New->GetAlterState(*Old) == (TQRVAlterStates{asIndexAltered, asRebuildIndex}));

  TQRVIndex* OldWords = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  std::unique_ptr<TQRVConfigObject> WordsCopy = T->Indexes().GetNewObject();
  WordsCopy->Assign(*OldWords, false);
  auto* NewWords = static_cast<TQRVIndex*>(WordsCopy.get());
  EXPECT_TRUE(NewWords->GetAlterState(*OldWords) == TQRVAlterStates{asIndexAltered});
  NewWords->SetTextWordLength(12);
  // A new word length changes the stored keys, so the text index also needs a rebuild.
  EXPECT_TRUE(NewWords->GetAlterState(*OldWords) == (TQRVAlterStates{asIndexAltered, asRebuildIndex}));
}

TEST_F(IndexDefinition, ReferencesFollowIDsAndNames) {
  TQRVBaseTable* T = MakeTable();
  TQRVIndex* Words = NewIndex(*T, u"Words", itTextIndex, {{Column(*T, u"V")}});
  auto Stem = std::make_unique<TQRVWordGenerator>(&Config);
  Stem->SetName(u"Stem");
  auto* Generator = Config.WordGenerators().Add(std::move(Stem));
  Words->SetWordGenerator(Generator);
  Words->SetTextFilterTypeColumn(Column(*T, u"N"));
  for (TQRVConfigObject* Object : std::initializer_list<TQRVConfigObject*>{Column(*T, u"V"), Column(*T, u"N"), Generator}) {
    // Each referenced object (the key column, the filter column and the generator) lists the index
    // among its dependencies.
    Words->AddDependentTo(*Object);
    EXPECT_NE(Object->Dependencies().FindByID(Words->ID(), false), nullptr) << test::Utf8(Object->Name());
  }
  // Changing an ID updates the matching reference in the index, whether the key column's source or
  // the filter column.
  Words->ChangeReferencedID(*Column(*T, u"V"), 900);
  Words->ChangeReferencedID(*Column(*T, u"N"), 901);
  EXPECT_EQ(Words->IndexColumns().GetIndexColumn(0)->SourceColumnID(), 900);
  EXPECT_EQ(Words->TextFilterTypeColumnID(), 901);
}

}  // namespace
}  // namespace qrv
