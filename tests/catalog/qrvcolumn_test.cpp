/*
 * Checks how a column list lays out a stored row and keeps each column's derived values in step
 * with its definition. Columns are added through their list, and each column's Size, RowsetSize
 * and RowOffset then follow from its type, sub-type, length and the list's character set. The list
 * sums the row slots on top of a base of 17 to get RowsetRowSize. Computed columns take no slot,
 * and BLOB and computed columns are also gathered into sub-lists. Validation messages, assignment
 * and comparison follow, and last come index key columns that find their source column by ID.
 */
#include "catalog/qrvcolumn.h"

#include <gtest/gtest.h>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvindex.h"
#include "foundation/qrvtype.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

using test::AddColumn;
using test::ColumnSpec;
using test::MakeColumns;

TEST(Columns, RowLayoutGivesEachStoredColumnItsSlot) {
  auto Columns = MakeColumns(csUnicode, {{u"I", dtInteger, 0, 0},
                                         {u"V", dtCharacter, subVariable, 10},
                                         {u"B", dtLargeObject, subBLOB, 0}});
  EXPECT_EQ(Columns->GetColumn(0)->RowOffset(), 17);
  EXPECT_EQ(Columns->GetColumn(1)->RowOffset(), 22);
  // A Unicode VARCHAR(10) holds 2 × 10 bytes plus 2, giving 22, and its 23-byte slot puts B at 22
  // + 23 = 45.
  EXPECT_EQ(Columns->GetColumn(1)->Size(), 22);
  EXPECT_EQ(Columns->GetColumn(2)->RowOffset(), 45);
  // The BLOB takes a 9-byte slot whatever its length, so the row ends at 45 + 9 = 54.
  EXPECT_EQ(Columns->RowsetRowSize(), 54);
  ASSERT_TRUE(Columns->HasBlobColumns());
  ASSERT_EQ(Columns->BlobColumns().Count(), 1);
  EXPECT_EQ(Columns->BlobColumns().GetColumn(0), Columns->GetColumn(2));

  // A computed column shares the offset of the next stored column.
  auto Ansi = MakeColumns(csAnsi, {{u"I", dtInteger, 0, 0}, {u"C", dtInteger, 0, 0}, {u"V", dtCharacter, 0, 10}});
  Ansi->GetColumn(1)->SetComputed(true);
  Ansi->Validate();
  // C stores nothing in the row, so it reports the offset of V, the next stored column, and adds
  // no bytes to the row size.
  EXPECT_EQ(Ansi->GetColumn(1)->RowOffset(), 22);
  EXPECT_EQ(Ansi->GetColumn(2)->RowOffset(), 22);
  EXPECT_EQ(Ansi->RowsetRowSize(), 17 + 5 + 13);
  EXPECT_FALSE(Ansi->HasBlobColumns());
  ASSERT_TRUE(Ansi->HasComputedColumns());
  EXPECT_EQ(Ansi->ComputedColumns().GetColumn(0), Ansi->GetColumn(1));
  // Marking a column computed also makes it read-only.
  EXPECT_TRUE(Ansi->GetColumn(1)->ReadOnly());
}

TEST(Columns, RowsetSizeByType) {
  struct Case {
    // Size is the value's byte count and RowsetSize its slot in a row. In every case below the
    // slot is Size + 1, except both LOB sub-types, which take 9 bytes whatever their Size.
    int32_t DataType, SubType, Length, CharacterSet, Size, RowsetSize;
  };
  // Character and CLOB lengths count characters, so Unicode doubles them (CLOB 100 gives 200, CHAR
  // 10 gives 20). Variable sub-types add 2 bytes (VARCHAR(10) ANSI gives 12, variable bytes of 8
  // give 10).
  const Case Cases[] = {
      {dtLargeObject, subBLOB, 500, csAnsi, 500, 9},        {dtLargeObject, subCLOB, 100, csUnicode, 200, 9},
      {dtCharacter, subVariable, 10, csAnsi, 12, 13},       {dtCharacter, subFixed, 10, csUnicode, 20, 21},
      {dtCharacter, subGUID, 38, csUnicode, 76, 77},          {dtBytes, subVariable, 8, csUnicode, 10, 11},
      {dtBytes, subFixed, 8, csAnsi, 8, 9},                  {dtBoolean, 0, 0, csAnsi, 1, 2},
      {dtSmallInt, 0, 0, csAnsi, 2, 3},                      {dtInteger, 0, 0, csAnsi, 4, 5},
      {dtBigInt, 0, 0, csAnsi, 8, 9},                        {dtFloat, 0, 0, csAnsi, 8, 9},
      {dtDecimal, 0, 0, csAnsi, 8, 9},                       {dtDate, 0, 0, csAnsi, 4, 5},
      {dtTime, 0, 0, csAnsi, 4, 5},                          {dtTimestamp, 0, 0, csAnsi, 8, 9},
      {dtYearMonthInterval, iqYear | iqMonth, 0, csAnsi, 4, 5}, {dtDayTimeInterval, iqDay, 0, csAnsi, 8, 9},
  };
  for (const Case& C : Cases) {
    // One number per case: data type times 1000 plus sub-type, so a failure shows which row broke.
    SCOPED_TRACE(C.DataType * 1000 + C.SubType);
    auto Columns = MakeColumns(C.CharacterSet, {{u"X", C.DataType, C.SubType, C.Length}});
    EXPECT_EQ(Columns->GetColumn(0)->Size(), C.Size);
    EXPECT_EQ(Columns->GetColumn(0)->RowsetSize(), C.RowsetSize);
    // With a single column the row is just the base of 17 plus that column's slot.
    EXPECT_EQ(Columns->RowsetRowSize(), 17 + C.RowsetSize);
  }
}

TEST(Columns, SizeFollowsTypeWhateverTheSetterOrder) {
  struct Case {
    const char* Label;
    int32_t CharacterSet;
    // Applied in this order; a step of -1 is skipped.
    int32_t DataType, SubTypeBefore, Length, SubTypeAfter;
    int32_t Size, IndexSize;
  };
  const Case Cases[] = {
      {"CHAR(10) sub-type first", csUnicode, dtCharacter, subFixed, 10, -1, 20, 21},
      {"CHAR(10) length first", csUnicode, dtCharacter, -1, 10, subFixed, 20, 21},
      {"VARCHAR(10) Unicode", csUnicode, dtCharacter, subVariable, 10, -1, 22, 23},
      {"VARCHAR(10) ANSI", csAnsi, dtCharacter, subVariable, 10, -1, 12, 13},
      {"GUID made VARCHAR", csUnicode, dtCharacter, subGUID, -1, subVariable, 78, 79},
      {"fixed bytes made variable", csAnsi, dtBytes, subFixed, 8, subVariable, 10, 11},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Label);
    // No config and no catalog, so the character set has to be set on the list by hand.
    auto Columns = Create<TQRVColumns>(nullptr, nullptr);
    Columns->SetCatalogCharacterSet(C.CharacterSet);
    std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(u"X");
    // Added as an Integer so that the steps below run in the list's
    // character set.
    Column->SetDataType(dtInteger);
    Columns->Add(std::move(Obj));
    Column->SetDataType(C.DataType);
    if (C.SubTypeBefore >= 0) Column->SetSubType(C.SubTypeBefore);
    if (C.Length >= 0) Column->SetLength(C.Length);
    if (C.SubTypeAfter >= 0) Column->SetSubType(C.SubTypeAfter);
    // CHAR(10) Unicode comes to 20 whether the length or the sub-type is set first, so each setter
    // re-derives Size rather than the first one fixing it. In every case the index key is one byte
    // larger than the value.
    EXPECT_EQ(Column->Size(), C.Size);
    EXPECT_EQ(Column->IndexSize(), C.IndexSize);
  }

  // A type change re-derives too: a CLOB's length survives as a
  // character column's slot.
  auto Columns = MakeColumns(csUnicode, {{u"X", dtLargeObject, subCLOB, 10}});
  TQRVColumn* Column = Columns->GetColumn(0);
  // As a CLOB the column takes the fixed 9-byte LOB slot. After the type change and SetLength(10),
  // its Size matches the Unicode VARCHAR(10) case above.
  EXPECT_EQ(Column->RowsetSize(), 9);
  Column->SetDataType(dtCharacter);
  Column->SetLength(10);
  EXPECT_EQ(Column->Size(), 22);
}

TEST(Columns, SystemRowIDColumnTakesItsSlotFirst) {
  auto Columns = MakeColumns(csAnsi, {{u"__RowID", dtInteger, 0, 0},
                                      {u"I", dtInteger, 0, 0},
                                      {u"C", dtInteger, 0, 0},
                                      {u"V", dtCharacter, subVariable, 10}});
  Columns->GetColumn(2)->SetComputed(true);
  Columns->Validate();
  EXPECT_EQ(Columns->RowsetRowSize(), 40);
  EXPECT_EQ(Columns->GetColumn(2)->RowOffset(), Columns->GetColumn(3)->RowOffset());
}

TEST(Columns, ValidationErrorsNameColumnAndTable) {
  // The table's name is the one the metadata error messages quote.
  test::TTestTable Table(u"Orders");
  struct Case {
    ColumnSpec Spec;
    int32_t Scale, Compression;
    bool Identity;
    const char16_t* Detail;
  };
  const Case Cases[] = {
      {{u"A", dtNone, 0, 0}, 0, 0, false, u"The data type Unknown is invalid"},
      {{u"A", dtCharacter, 0, 0}, 0, 0, false, u"The size is below the minimum of 1"},
      {{u"A", dtBytes, 0, 1025}, 0, 0, false, u"The size is above the maximum of 1024"},
      {{u"A", dtInteger, 0, 0}, 0, 1, false, u"The compression 1 is invalid"},
      {{u"A", dtLargeObject, 0, 0}, 0, 10, false, u"The compression 10 is invalid"},
      {{u"A", dtBigInt, 0, 0}, 0, 0, true, u"The data type BigInt is invalid for an identity column"},
      {{u"A", dtCharacter, 0, 1024}, 0, 0, false, nullptr},
      {{u"A", dtLargeObject, 0, 0}, 0, 9, false, nullptr},
  };
  for (const Case& C : Cases) {
    auto Columns = Create<TQRVColumns>(nullptr, nullptr);
    Columns->SetParent(&Table);
    std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(C.Spec.Name);
    Column->SetDataType(C.Spec.DataType);
    Column->SetLength(C.Spec.Length);
    Column->SetBlobCompression(C.Compression);
    Column->SetIdentity(C.Identity);
    // A null Detail marks a valid definition: CHAR(1024) sits exactly at the maximum, and LOB
    // compression 9 is accepted while 10 is not.
    if (C.Detail == nullptr) {
      EXPECT_NO_THROW(Columns->Add(std::move(Obj)));
    } else {
      // Add validates the column and raises error 100, naming both the column and the owning
      // table.
      ExpectEngineError([&] { Columns->Add(std::move(Obj)); }, 100,
                        std::u16string(u"There is an error in the metadata for the column A in the table Orders (") +
                            C.Detail + u")");
    }
  }
}

TEST(Columns, GeneratedAndComputedExcludeEachOther) {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  TQRVColumn* Column = AddColumn(*Columns, {u"G", dtInteger, 0, 0});
  Column->SetComputed(true);
  // The flag set last wins: turning generated on clears computed and frees the computed
  // expression.
  Column->SetGenerated(true);
  EXPECT_TRUE(Column->Generated());
  EXPECT_FALSE(Column->Computed());
  EXPECT_EQ(Column->ComputeExpr(), nullptr);
  Column->SetGenerated(false);
  EXPECT_TRUE(Column->ReadOnly()) << "read-only stays once generated";
}

TEST(Columns, AssignCopiesDefinitionsAndLayout) {
  auto From = MakeColumns(csUnicode, {{u"I", dtInteger, 0, 0}, {u"V", dtCharacter, 0, 10}});
  From->GetColumn(1)->SetRequired(true);
  From->GetColumn(1)->SetCollation(1033 | (1 << 20));
  From->GetColumn(0)->ReferencingColumns().Add(From->GetColumn(1));
  auto To = Create<TQRVColumns>(nullptr, nullptr);
  To->SetCatalogCharacterSet(csUnicode);
  To->Assign(*From, false);
  ASSERT_EQ(To->Count(), 2);
  EXPECT_EQ(To->RowsetRowSize(), 17 + 5 + 23);
  EXPECT_EQ(To->GetColumn(1)->Name(), u"V");
  EXPECT_EQ(To->GetColumn(1)->RowOffset(), 22);
  EXPECT_EQ(To->GetColumn(1)->Collation(), 1033 | (1 << 20));
  EXPECT_TRUE(To->HasRequiredColumns());
  // The referencing list from the source is copied too.
  EXPECT_TRUE(To->GetColumn(0)->HasReferencingColumns());
  EXPECT_TRUE(To->Compare(*From, true));
  To->GetColumn(1)->SetLength(11);
  // A length change alone is enough to make the lists compare unequal.
  EXPECT_FALSE(To->Compare(*From, false));
}

// Overrides GetColumns so the indexes resolve their key columns against a list the test chooses,
// with no table around them.
class TTestIndexes : public TQRVIndexes {
 public:
  TTestIndexes(TQRVColumns* ColumnsToUse) : TQRVIndexes(nullptr, nullptr), FColumnsToUse(ColumnsToUse) {}
  TQRVColumns* GetColumns() const override { return FColumnsToUse; }

 private:
  // Not owned here: the list must outlive these indexes.
  TQRVColumns* FColumnsToUse;
};

TEST(Indexes, KeyColumnsResolveTheirColumnsByID) {
  auto Columns = MakeColumns(csAnsi, {{u"Name", dtCharacter, 0, 20}, {u"Num", dtInteger, 0, 0}});
  Columns->GetColumn(0)->SetID(10);
  Columns->GetColumn(0)->SetCollation(1033);
  Columns->GetColumn(1)->SetID(11);
  auto Indexes = Create<TTestIndexes>(Columns.get());
  // The indexes are added in this order, at positions 0 (plain), 1 (text) and 2 (primary key).
  for (int32_t Type : {itIndex, itTextIndex, itPrimaryKey}) {
    std::unique_ptr<TQRVConfigObject> Obj = Indexes->GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(Type == itPrimaryKey ? u"PK" : Type == itTextIndex ? u"Words" : u"ByName");
    Index->SetIndexType(Type);
    Indexes->Add(std::move(Obj));
    // Both key columns of every index name column 0, Name.
    for (int32_t C = 0; C < 2; ++C) {
      std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
      auto* Key = Index->IndexColumns().Add(std::move(KeyObj));
      static_cast<TQRVIndexColumn*>(Key)->SetSourceColumn(Columns->GetColumn(0));
    }
  }
  // The primary key is at position 2, and no unique index exists, so that lookup gives -1.
  EXPECT_EQ(Indexes->GetIndexNumberForType(itPrimaryKey), 2);
  EXPECT_EQ(Indexes->GetIndexNumberForType(itUnique), -1);
  TQRVIndex* Words = Indexes->GetIndex(1);
  TQRVIndexColumn* Key = Words->IndexColumns().GetIndexColumn(1);
  EXPECT_EQ(Words->IndexColumns().Count(), 2) << "the same column may stand twice";
  EXPECT_EQ(Key->SourceColumnID(), 10);
  EXPECT_EQ(Key->Collation(), 1033 | (1 << 20)) << "a text index compares ignoring case";
  EXPECT_TRUE(Key->DefaultCollation());
  // A plain index keeps the column's collation of 1033 unchanged, without the extra bit that the
  // text index adds.
  EXPECT_EQ(Indexes->GetIndex(0)->IndexColumns().GetIndexColumn(0)->Collation(), 1033);

  // After a reset the key column resolves its column again by ID.
  Key->ResetDependencies();
  // With the cached link dropped, SourceColumn looks the column up again by the stored
  // SourceColumnID of 10.
  EXPECT_EQ(Key->SourceColumn(), Columns->GetColumn(0));
  EXPECT_EQ(Key->Name(), u"Name");

  auto Copy = std::make_unique<TQRVIndexColumn>(nullptr, nullptr);
  // The copy carries the source column's ID and the collation.
  Copy->Assign(*Key, false);
  EXPECT_EQ(Copy->SourceColumnID(), 10);
  EXPECT_EQ(Copy->Collation(), Key->Collation());
  Key->SetDescending(true);
  // Descending takes part in Compare, so the copies differ until both have it set.
  EXPECT_FALSE(Copy->Compare(*Key, true));
  Copy->SetDescending(true);
  EXPECT_TRUE(Copy->Compare(*Key, true));

  // A key column whose ID names no column raises the column list's 401.
  auto Orphan = Indexes->GetIndex(0)->IndexColumns().GetIndexColumn(0);
  // Renumbering Name to 12 leaves this key column's ID of 10 with no matching column.
  Columns->GetColumn(0)->SetID(12);
  Orphan->ResetDependencies();
  ExpectEngineError([&] { Orphan->SourceColumn(); }, 401, u"The column 10 does not exist");
  // After the failed lookup, the key column's name reads as empty.
  EXPECT_EQ(Orphan->Name(), u"");
}

}  // namespace
}  // namespace qrv
