/*
 * Tests that a cursor row saves and loads its exact byte forms, and that Load refuses cut-short or
 * corrupted streams. They also check that large objects are read and written through the cursor,
 * that cursor columns and mapped columns survive a stream round trip, and that key and bookmark
 * values follow the active index. TRowFixture builds a three-column ANSI cursor and one row from
 * it. Fill sets every header field and all three values, and Saved returns what Save writes. Most
 * checks compare against HeaderAndRow or against bytes built from it.
 */
#include "engine/qrvcursorrow.h"

#include <gtest/gtest.h>

#include <vector>

#include "cursor_test_util.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvcontained.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TTestCursor;
using Bytes = std::vector<uint8_t>;

// Cast once so it compares directly with the int32_t collations the index columns and key values
// report.
constexpr int32_t CaseInsensitiveCollation = static_cast<int32_t>(CollationCaseInsensitive);

// ID INTEGER, N VARCHAR(3), D BLOB in an ANSI cursor: a row of
// 17 + 5 + 6 + 9 = 37 bytes.
struct TRowFixture {
  TRowFixture() : Cursor(u"orders", csAnsi, false, false) {
    Cursor.AddColumns({{u"ID", dtInteger, 0, 0}, {u"N", dtCharacter, subVariable, 3}, {u"D", dtLargeObject, subBLOB, 0}});
    // The row is created only after the columns are added and mapped, so it gets one value per
    // column.
    Cursor.MapDefaultTableColumns();
    Row = Cursor.CreateRow(false);
  }
  // A row with every header field set, ID 1, N "ab" and a three-byte D.
  void Fill(TQRVCursorRow& R) {
    R.SetNumber(0x01020304);
    R.SetStatus(5);
    R.SetVersion(6);
    R.SetUpdateCounter(7);
    // A value of -1 gives the four 0xFF bytes that end the header in HeaderAndRow.
    R.SetInternalCounter(-1);
    R.Values().Items(0)->SetAsInteger(1);
    R.Values().Items(1)->SetAsString(u"ab");
    const uint8_t Blob[] = {9, 8, 7};
    // These three bytes are the only large object in the extended form that StreamFormIsByteExact
    // expects.
    R.Values().RowValue(2)->BlobStream()->Write(Blob, 3);
  }
  Bytes Saved(TQRVCursorRow& R, bool Modified, bool Blobs) {
    TQRVMemoryStream S(csAnsi);
    R.Save(S, Modified, Blobs);
    return test::StreamContents(S);
  }
  TTestCursor Cursor;
  std::unique_ptr<TQRVCursorRow> Row;
};

// The 17 header bytes are Number (little-endian 0x01020304), a one-byte status, then version,
// update counter and internal counter in four bytes each.
const Bytes HeaderAndRow = {4, 3, 2, 1, 5, 6, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // header
                            1, 1, 0, 0, 0,                                                  // ID
                            1, 2, 0, 'a', 'b', 0,                                           // N
                            1, 0, 0, 0, 0, 0, 0, 0, 0};                                     // D

TEST(CursorRow, StreamFormIsByteExact) {
  TRowFixture F;
  F.Fill(*F.Row);
  // The 37 bytes are the 17-byte header plus 5 bytes for ID, 6 for N and 9 for D.
  ASSERT_EQ(F.Cursor.Columns().RowsetRowSize(), 37);
  // The plain form is exactly a row buffer's size: the remote row cache
  // relies on it.
  EXPECT_EQ(F.Saved(*F.Row, false, false), HeaderAndRow);

  // The extended form appends one modified flag per column, then a four-byte count. Each counted
  // entry holds a four-byte column position (2 here), a four-byte byte count (3) and the bytes
  // themselves.
  Bytes Full = HeaderAndRow;
  Full.insert(Full.end(), {1, 1, 1,                                          // modified flags
                           1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 8, 7});   // one large object
  EXPECT_EQ(F.Saved(*F.Row, true, true), Full);

  // Unmodified large objects do not travel.
  auto Plain = F.Cursor.CreateRow(false);
  Plain->Values().Items(0)->SetAsInteger(1);
  // This row's D was never written, so with large objects requested only a zero count follows the
  // 37 row bytes.
  Bytes Tail = F.Saved(*Plain, false, true);
  EXPECT_EQ(Tail.size(), 37u + 4u);
  EXPECT_EQ(Bytes(Tail.end() - 4, Tail.end()), Bytes(4, 0));
}

TEST(CursorRow, RoundTripsThroughItsStreamForms) {
  TRowFixture F;
  for (bool WithExtras : {false, true}) {
    SCOPED_TRACE(WithExtras);
    // Without its large objects a row compares equal only when it has
    // none written.
    F.Row = F.Cursor.CreateRow(false);
    F.Fill(*F.Row);
    // The plain form carries no large-object bytes, so D is nulled to make the loaded copy compare
    // equal.
    if (!WithExtras) F.Row->Values().Items(2)->SetNull(true);
    TQRVMemoryStream S(csAnsi);
    F.Row->Save(S, WithExtras, WithExtras);
    S.SetPosition(0);
    auto Copy = F.Cursor.CreateRow(false);
    Copy->Load(S, WithExtras, WithExtras);
    // Load must consume exactly what Save wrote, with nothing left over.
    EXPECT_EQ(S.Position(), S.Size());
    EXPECT_TRUE(Copy->Compare(*F.Row));
    // Modified flags travel only in the extended form, so a plain load leaves them clear.
    EXPECT_EQ(Copy->Values().RowValue(0)->Modified(), WithExtras);
    if (WithExtras) {
      TQRVMemoryStream* Blob = Copy->Values().RowValue(2)->BlobStream();
      EXPECT_EQ(test::StreamContents(*Blob), (Bytes{9, 8, 7}));
      // A loaded large object's stream is left rewound to position 0.
      EXPECT_EQ(Blob->Position(), 0);
    }
  }
  // Neither Save nor Load read any large object through the cursor.
  EXPECT_EQ(F.Cursor.ReadBlobCalls, 0);

  // The one-argument forms are the plain form.
  TQRVMemoryStream S(csAnsi);
  F.Row->Save(S);
  EXPECT_EQ(test::StreamContents(S), HeaderAndRow);
  F.Row->SetStatus(9);
  // Status takes part in Compare, so a status of 9 breaks equality with a fresh row.
  EXPECT_FALSE(F.Cursor.CreateRow(false)->Compare(*F.Row));
}

TEST(CursorRow, LoadRefusesEveryCutOfAValidStream) {
  TRowFixture F;
  F.Fill(*F.Row);
  const Bytes Whole = F.Saved(*F.Row, true, true);
  // Every proper prefix, from zero bytes up to one byte short, must fail with error 1003.
  for (size_t Cut = 0; Cut < Whole.size(); ++Cut) {
    SCOPED_TRACE(Cut);
    TQRVMemoryStream S(csAnsi);
    test::PutStream(S, Bytes(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Cut)));
    auto Target = F.Cursor.CreateRow(false);
    ExpectEngineError([&] { Target->Load(S, true, true); }, 1003, test::CursorStreamInvalid);
  }
}

TEST(CursorRow, LoadRefusesLargeObjectEntriesThatNameWhatIsNotThere) {
  TRowFixture F;
  F.Fill(*F.Row);
  const Bytes Whole = F.Saved(*F.Row, true, true);
  // Offset 40 is 37 row bytes plus 3 modified flags. Entry offsets are relative to this count.
  const size_t CountAt = 37 + 3;  // after the row and its flags
  struct Case {
    const char* Name;
    size_t Offset;  // from the count
    int32_t Value;
  };
  const Case Cases[] = {
      {"negative count", 0, -1},         {"count beyond the bytes", 0, 2},      {"count of a huge list", 0, 0x7FFFFFFF},
      {"negative position", 4, -1},      {"position past the columns", 4, 3},   {"not a large object", 4, 0},
      {"negative byte count", 8, -1},    {"byte count beyond the data", 8, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Bytes Bad = Whole;
    // Writes C.Value little-endian over the four bytes at CountAt + C.Offset. For example, -1
    // becomes FF FF FF FF.
    for (int I = 0; I < 4; ++I) Bad[CountAt + C.Offset + I] = static_cast<uint8_t>(static_cast<uint32_t>(C.Value) >> (8 * I));
    TQRVMemoryStream S(csAnsi);
    test::PutStream(S, Bad);
    auto Target = F.Cursor.CreateRow(false);
    ExpectEngineError([&] { Target->Load(S, true, true); }, 1003, test::CursorStreamInvalid);
  }
}

TEST(CursorRow, ValuesSendLargeObjectsThroughTheCursorUnderTheRowVersion) {
  TRowFixture F;
  F.Cursor.Blobs[4] = {1, 2, 3, 4};
  F.Row->SetVersion(12);
  TQRVRowValue& D = *F.Row->Values().RowValue(2);
  D.SetNullFlag(false);
  D.SetBlobBlockNumber(4);
  D.SetBlobSize(4);
  // Marking D unmodified makes BlobStream fetch block 4 through the cursor, once, under row
  // version 12.
  D.SetModified(false);
  EXPECT_EQ(test::StreamContents(*D.BlobStream()), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(F.Cursor.ReadBlobCalls, 1);
  EXPECT_EQ(F.Cursor.LastReadVersion, 12);

  const uint8_t More = 5;
  D.BlobStream()->SetPosition(4);
  D.BlobStream()->Write(&More, 1);
  // The appended fifth byte makes the stream modified, so saving writes all five bytes to block 1
  // and repoints D there.
  F.Row->Values().SaveBlobStreams(12);
  EXPECT_EQ(D.BlobBlockNumber(), 1);
  EXPECT_EQ(F.Cursor.Blobs[1], (Bytes{1, 2, 3, 4, 5}));
}

TEST(CursorRow, LargeObjectBlockNumbersMoveBetweenRows) {
  TRowFixture F;
  auto Other = F.Cursor.CreateRow(false);
  Other->Values().RowValue(2)->SetNullFlag(false);
  Other->Values().RowValue(2)->SetBlobBlockNumber(42);
  F.Row->Values().RowValue(2)->SetNullFlag(false);
  // SetBlobBlockNumbers copies Other's block number into this row. ClearBlobBlockNumbers then
  // zeroes only this row's number.
  F.Row->Values().SetBlobBlockNumbers(Other->Values());
  EXPECT_EQ(F.Row->Values().RowValue(2)->BlobBlockNumber(), 42);
  F.Row->Values().ClearBlobBlockNumbers();
  EXPECT_EQ(F.Row->Values().RowValue(2)->BlobBlockNumber(), 0);
  EXPECT_EQ(Other->Values().RowValue(2)->BlobBlockNumber(), 42);
}

TEST(CursorColumn, SavedFormIsTheBaseRecordThenTheSourceColumnID) {
  TRowFixture F;
  TQRVCursorColumn& N = *F.Cursor.CursorColumns().GetCursorColumn(1);
  // Column N sits at position 1 but has source column ID 2.
  EXPECT_EQ(N.SourceColumnID(), 2);
  TQRVMemoryStream S(csAnsi);
  N.Save(S, false);
  // The last four bytes hold source column ID 2. Everything before them is the base record.
  const Bytes Expected = {0, 0, 0, 0, 1, 0, 0, 0, 'N', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(test::StreamContents(S), Expected);

  std::unique_ptr<TQRVConfigObject> Obj = F.Cursor.CursorColumns().GetNewObject();
  auto& Copy = static_cast<TQRVCursorColumn&>(*Obj);
  S.SetPosition(0);
  Copy.Load(S);
  EXPECT_EQ(Copy.SourceColumnID(), 2);
  // Load turns ID 2 back into the cursor's column at position 1.
  EXPECT_EQ(Copy.SourceColumn(), F.Cursor.Columns().GetColumn(1));
  EXPECT_TRUE(Copy.Compare(N, true));
  Copy.SetSourceColumn(F.Cursor.Columns().GetColumn(0));
  EXPECT_FALSE(Copy.Compare(N, true));
  Copy.Assign(N, false);
  EXPECT_EQ(Copy.SourceColumn(), F.Cursor.Columns().GetColumn(1));

  // Cut short before the ID.
  TQRVMemoryStream Short(csAnsi);
  // Dropping two bytes cuts the trailing source column ID short.
  test::PutStream(Short, Bytes(Expected.begin(), Expected.end() - 2));
  ExpectEngineError([&] { Copy.Load(Short); }, 1003, test::CursorStreamInvalid);
}

TEST(CursorColumn, AnUnknownSourceColumnIDRaisesOnFirstUse) {
  TRowFixture F;
  TQRVMemoryStream S(csAnsi);
  // Load stores the unknown ID 99 without checking it. Error 401 comes only when SourceColumn
  // resolves it.
  test::PutStream(S, {0, 0, 0, 0, 1, 0, 0, 0, 'X', 0, 0, 0, 0, 0, 0, 99, 0, 0, 0});
  std::unique_ptr<TQRVConfigObject> Obj = F.Cursor.CursorColumns().GetNewObject();
  Obj->SetName(u"X");
  auto* Column = static_cast<TQRVCursorColumn*>(F.Cursor.CursorColumns().Add(std::move(Obj)));
  Column->Load(S);
  EXPECT_EQ(Column->SourceColumnID(), 99);
  ExpectEngineError([&] { Column->SourceColumn(); }, 401, u"The column 99 does not exist");
}

TEST(MappedCursorColumns, TravelAsPositionsAndComeBackAsTheSameColumns) {
  TRowFixture F;
  auto Mapped = F.Cursor.GetColumnsForNames(u"D;ID");
  TQRVMemoryStream S(csAnsi);
  Mapped->Save(S, true);
  // A count of 2, then the positions of D (2) and ID (0), in the order the names were given.
  EXPECT_EQ(test::StreamContents(S), (Bytes{2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  auto Back = Create<TQRVMappedCursorColumns>(&F.Cursor);
  S.SetPosition(0);
  Back->Load(S);
  ASSERT_EQ(Back->Count(), 2);
  EXPECT_EQ(Back->GetCursorColumn(0), F.Cursor.CursorColumns().GetCursorColumn(2));
  EXPECT_EQ(Back->GetCursorColumn(1), F.Cursor.CursorColumns().GetCursorColumn(0));

  // Their source columns, in order, as a column list.
  auto Columns = Create<TQRVMappedColumns>(nullptr, nullptr);
  Columns->Assign(*Back, false);
  ASSERT_EQ(Columns->Count(), 2);
  EXPECT_EQ(Columns->GetColumn(0), F.Cursor.Columns().GetColumn(2));
  // Offset 28 is 17 + 5 + 6. Assigning the mapped list leaves the owning cursor's row layout
  // unchanged.
  EXPECT_EQ(F.Cursor.Columns().GetColumn(2)->RowOffset(), 28);  // the owner's layout stays

  // The cases are: empty input, a negative count, a count of 2 with one position, position 3 past
  // the three columns, and a negative position. Each must leave the list empty.
  const Bytes Bad[] = {{}, {0xFF, 0xFF, 0xFF, 0xFF}, {2, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 3, 0, 0, 0},
                       {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Bytes& B : Bad) {
    test::PutStream(S, B);
    ExpectEngineError([&] { Back->Load(S); }, 1003, test::CursorStreamInvalid);
    EXPECT_EQ(Back->Count(), 0);
  }
}

TEST(CursorKeyValues, RowIDAndKeyColumnsFollowTheActiveIndex) {
  TRowFixture F;
  F.Cursor.AddIndex(u"ByName", itIndex, {1}, {CaseInsensitiveCollation});
  F.Cursor.AddIndex(u"PK", itPrimaryKey, {0});
  F.Cursor.AddIndex(u"Uniq", itUnique, {1, 0});
  F.Cursor.Indexes().GetIndex(2)->IndexColumns().GetIndexColumn(1)->SetDescending(true);
  F.Row->Values().Items(0)->SetAsInteger(7);
  struct Case {
    int32_t Index;
    int32_t RowID;
    bool BookmarkRowID;
  };
  // Under ByName and Uniq, RowID reads 7, the value put in ID, and BookmarkRowID is true. Under
  // the primary key, RowID reads 0 and BookmarkRowID is false.
  for (const Case& C : {Case{0, 7, true}, Case{1, 0, false}, Case{2, 7, true}}) {
    SCOPED_TRACE(C.Index);
    F.Cursor.SetActiveIndex(C.Index);
    EXPECT_EQ(F.Row->KeyValues().RowID(), C.RowID);
    EXPECT_EQ(F.Cursor.BookmarkRowID(), C.BookmarkRowID);
    F.Row->ResetBookmarkValues();
    TQRVIndexColumns& Keys = F.Cursor.Indexes().GetIndex(C.Index)->IndexColumns();
    ASSERT_EQ(F.Row->BookmarkValues().Count(), Keys.Count());
    for (int32_t I = 0; I < Keys.Count(); ++I) {
      // Bookmark values are the row's own value objects, taken in index column order, not copies.
      EXPECT_EQ(F.Row->BookmarkValues().Items(I), F.Row->Values().Items(Keys.GetIndexColumn(I)->SourceColumn()->Position()));
      EXPECT_EQ(F.Row->BookmarkValues().GetColumnCollation(I), Keys.GetIndexColumn(I)->Collation());
      EXPECT_EQ(F.Row->BookmarkValues().GetColumnDescending(I), C.Index == 2 && I == 1);
    }
  }
  // Writing the row ID of a row's key does nothing.
  F.Row->KeyValues().SetRowID(3);
  // After SetRowID(3), RowID still reads the key column's value, 7.
  EXPECT_EQ(F.Row->KeyValues().RowID(), 7);
}

TEST(CursorKeyValues, ContainedKeysHoldValuesOfTheKeyColumnsAndTheirRowID) {
  TRowFixture F;
  auto NoIndex = Create<TQRVContainedCursorKeyValues>(F.Cursor);
  // With no index added, the key values have no columns.
  EXPECT_EQ(NoIndex->Count(), 0);

  F.Cursor.AddIndex(u"Uniq", itUnique, {1, 0}, {CaseInsensitiveCollation});
  F.Cursor.SetActiveIndex(0);
  auto Key = Create<TQRVContainedBookmarkValues>(F.Cursor);
  // Values follow Uniq's column order: N, carrying the index's case-insensitive collation, then
  // ID.
  ASSERT_EQ(Key->Count(), 2);
  EXPECT_EQ(Key->Items(0)->DataType(), dtCharacter);
  EXPECT_EQ(Key->Items(0)->Collation(), CaseInsensitiveCollation);
  EXPECT_EQ(Key->Items(1)->DataType(), dtInteger);
  Key->Items(0)->SetAsString(u"ab");
  Key->Items(1)->SetAsInteger(5);
  Key->SetRowID(11);
  TQRVMemoryStream S(csAnsi);
  Key->Save(S);
  S.SetPosition(0);
  auto Back = Create<TQRVContainedCursorKeyValues>(F.Cursor);
  Back->Load(S);
  EXPECT_EQ(Back->RowID(), 11);
  // Compare returns 0 when the key values and the row ID survive the round trip.
  EXPECT_EQ(Back->Compare(*Key, 0, false), 0);

  // Search values of cursor columns take the source columns' types.
  auto Search = Create<TQRVContainedCursorColumnValues>(F.Cursor.CursorColumns());
  // There is one search value per cursor column, three in all, each typed like its source column.
  ASSERT_EQ(Search->Count(), 3);
  EXPECT_EQ(Search->Items(1)->DataType(), dtCharacter);
  EXPECT_EQ(Search->Items(2)->DataType(), dtLargeObject);
}

}  // namespace
}  // namespace qrv
