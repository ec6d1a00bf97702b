/*
 * Tests the values of a cursor row. It covers saving and loading the row buffer with or without a
 * modified flag per column, and how a computed column evaluates once and keeps its result until a
 * column it reads is written or the row is reset or copied in. It also covers how values are
 * freed, compared and cleared. TTestCursor builds the columns and counts evaluations in
 * EvaluateCalls; its default expression doubles A. TComputedFixture links C to A through A's
 * ReferencingColumns, so writes to A reach C.
 */
#include "engine/qrvrow_computed.h"

#include <gtest/gtest.h>

#include <vector>

#include "cursor_test_util.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "sql/qrvcontained.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TTestCursor;
using Bytes = std::vector<uint8_t>;


TQRVValue& V(TQRVCursorRow& Row, int32_t Index) { return *Row.Values().Items(Index); }

// A: INTEGER, B: VARCHAR(2), C: INTEGER computed from A (twice A), in
// that order; C takes no bytes, so the row is 17 + 5 + 5 bytes.
struct TComputedFixture {
  TComputedFixture() : Cursor(u"t", csAnsi, false, false) {
    Cursor.AddColumns({{u"A", dtInteger, 0, 0}, {u"B", dtCharacter, subVariable, 2}, {u"C", dtInteger, 0, 0}});
    // C is marked computed before Validate lays out the columns. Registering C with A afterwards
    // is what marks C modified and stale whenever A is written.
    TQRVColumn* C = Cursor.Columns().GetColumn(2);
    C->SetComputed(true);
    Cursor.Columns().Validate();
    Cursor.Columns().GetColumn(0)->ReferencingColumns().Add(C);
    // A row made with true evaluates its computed columns; in one made with false, C reads 0, as
    // the freeing test shows.
    Row = Cursor.CreateRow(true);
  }
  TTestCursor Cursor;
  std::unique_ptr<TQRVCursorRow> Row;
};

TEST(RowValues, RowStreamIsTheBufferBeyondTheHeaderThenOneFlagPerColumn) {
  TComputedFixture F;
  ASSERT_EQ(F.Cursor.Columns().RowsetRowSize(), 27);
  TQRVMemoryStream& Buffer = F.Row->BufferStream();
  // The 17-byte header is filled with a marker to show that Save writes none of it; only the 10
  // bytes of A and B appear.
  std::fill(Buffer.Memory(), Buffer.Memory() + 17, 0xEE);  // the header never travels
  V(*F.Row, 0).SetAsInteger(258);
  V(*F.Row, 1).SetAsString(u"x");
  // B's modified mark is cleared by hand, so its flag is written as 0 while A's is 1.
  F.Row->Values().RowValue(1)->SetModified(false);

  const Bytes RowData = {1, 2, 1, 0, 0, 1, 1, 0, 'x', 0};
  TQRVMemoryStream Plain(csAnsi);
  F.Row->Values().Save(Plain, false);
  EXPECT_EQ(test::StreamContents(Plain), RowData);

  // The flags follow all the row data: A written, B reset, C marked
  // modified by the write of A, which it reads.
  TQRVMemoryStream WithFlags(csAnsi);
  F.Row->Values().Save(WithFlags, true);
  Bytes Expected = RowData;
  Expected.insert(Expected.end(), {1, 0, 1});
  EXPECT_EQ(test::StreamContents(WithFlags), Expected);
}

TEST(RowValues, LoadReadsRowsBackToBackAndIgnoresComputedAndGeneratedFlags) {
  TTestCursor Cursor(u"t", csAnsi, false, false);
  Cursor.AddColumns({{u"A", dtInteger, 0, 0}, {u"G", dtInteger, 0, 0}, {u"C", dtInteger, 0, 0}});
  Cursor.Columns().GetColumn(1)->SetGenerated(true);
  Cursor.Columns().GetColumn(2)->SetComputed(true);
  Cursor.Columns().Validate();
  auto Row = Cursor.CreateRow(true);
  // Two rows, each 5 + 5 bytes and three flags all set.
  TQRVMemoryStream S(csAnsi);
  // Each row is 10 bytes for A and G (C takes none) followed by three flag bytes, 13 in all, so
  // the position advances 13 per Load.
  test::PutStream(S, {1, 7, 0, 0, 0, 1, 8, 0, 0, 0, 1, 1, 1, 1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1});
  Row->Values().Load(S, true);
  EXPECT_EQ(V(*Row, 0).AsInteger(), 7);
  EXPECT_EQ(V(*Row, 1).AsInteger(), 8);
  // Only A takes its flag; G (generated) and C (computed) stay unmodified even though their flags
  // are set.
  EXPECT_TRUE(Row->Values().RowValue(0)->Modified());
  EXPECT_FALSE(Row->Values().RowValue(1)->Modified());
  EXPECT_FALSE(Row->Values().RowValue(2)->Modified());
  EXPECT_EQ(S.Position(), 13);
  Row->Values().Load(S, true);
  EXPECT_EQ(V(*Row, 0).AsInteger(), 9);
  EXPECT_TRUE(V(*Row, 1).Null());
  EXPECT_EQ(S.Position(), 26);
}

TEST(RowValues, LoadRefusesAStreamShorterThanTheRow) {
  TComputedFixture F;
  V(*F.Row, 0).SetAsInteger(5);
  for (bool Flags : {false, true}) {
    TQRVMemoryStream Full(csAnsi);
    F.Row->Values().Save(Full, Flags);
    const Bytes Whole = test::StreamContents(Full);
    // Every prefix, from the empty stream up to one byte short, must raise 1003 instead of loading
    // a partial row, both with and without flags.
    for (size_t Cut = 0; Cut < Whole.size(); ++Cut) {
      SCOPED_TRACE(testing::Message() << "flags " << Flags << " cut " << Cut);
      TQRVMemoryStream S(csAnsi);
      test::PutStream(S, Bytes(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Cut)));
      ExpectEngineError([&] { F.Row->Values().Load(S, Flags); }, 1003, test::CursorStreamInvalid);
    }
  }
}

TEST(ComputedRowValue, EvaluatesOnceUntilAColumnItReadsChanges) {
  TComputedFixture F;
  TQRVValue& A = V(*F.Row, 0);
  TQRVValue& C = V(*F.Row, 2);
  A.SetAsInteger(21);
  EXPECT_EQ(C.AsInteger(), 42);
  EXPECT_EQ(C.AsInteger(), 42);
  // The second read takes the cached 42 without evaluating again.
  EXPECT_EQ(F.Cursor.EvaluateCalls, 1);

  A.SetAsInteger(5);
  EXPECT_EQ(C.AsInteger(), 10);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 2);

  // Writing another column leaves the result current.
  V(*F.Row, 1).SetAsString(u"z");
  EXPECT_EQ(C.AsInteger(), 10);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 2);

  // A computed column cannot be written; nothing is raised.
  C.SetAsInteger(99);
  C.SetNull(true);
  EXPECT_EQ(C.AsInteger(), 10);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 2);

  // Reset keeps A at 5 but drops the cached result, so the next read evaluates again, giving 10
  // and a third call.
  F.Row->Values().Reset();
  EXPECT_EQ(C.AsInteger(), 10);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 3);
}

TEST(ComputedRowValue, AnExpressionReadingItselfGetsTheCachedResult) {
  TComputedFixture F;
  int32_t SeenInside = -1;
  // The expression reads column 2 of the row it is computing. It sees a null value rather than
  // starting another evaluation, and only one evaluation is counted.
  F.Cursor.OnEvaluate = [&](TQRVRowValues& Row, TQRVValue& Result) {
    SeenInside = Row.Items(2)->Null() ? 0 : 1;
    Result.SetAsInteger(3);
  };
  EXPECT_EQ(V(*F.Row, 2).AsInteger(), 3);
  EXPECT_EQ(SeenInside, 0);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 1);
}

TEST(ComputedRowValue, AFailedEvaluationReachesTheReaderAndIsTriedAgain) {
  TComputedFixture F;
  F.Cursor.OnEvaluate = [](TQRVRowValues&, TQRVValue&) { throw EQRVException(1011, u"bad"); };
  // The exception from the expression reaches the reader of C unchanged; afterwards the default
  // doubling gives 8 for A = 4, so no failed state remains.
  ExpectEngineError([&] { V(*F.Row, 2).AsInteger(); }, 1011, u"bad");
  F.Cursor.OnEvaluate = nullptr;
  V(*F.Row, 0).SetAsInteger(4);
  EXPECT_EQ(V(*F.Row, 2).AsInteger(), 8);
}

TEST(ComputedRowValue, ALoadedResultStandsUntilTheRowChanges) {
  TComputedFixture F;
  V(*F.Row, 0).SetAsInteger(50);
  TQRVMemoryStream S(csAnsi);
  V(*F.Row, 2).Save(S);  // evaluates: 100
  EXPECT_EQ(F.Cursor.EvaluateCalls, 1);

  auto Other = F.Cursor.CreateRow(true);
  V(*Other, 0).SetAsInteger(1);
  S.SetPosition(0);
  // Loading C into a row whose A is 1 installs 100 as the current result with no evaluation; only
  // the later write to A makes C evaluate again, giving 4.
  V(*Other, 2).Load(S);
  EXPECT_EQ(V(*Other, 2).AsInteger(), 100);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 1);
  V(*Other, 0).SetAsInteger(2);
  EXPECT_EQ(V(*Other, 2).AsInteger(), 4);
}

// A row read from a cursor is copied in without marking anything
// modified: the computed result of the row before must not stand.
TEST(ComputedRowValue, ACopiedInRowMakesTheResultStale) {
  TComputedFixture F;
  auto Source = F.Cursor.CreateRow(false);
  V(*Source, 0).SetAsInteger(50);
  // Assign marks nothing modified, yet the second read gives 6 rather than the earlier 100, so
  // each copy-in drops the cached result.
  F.Row->Values().Assign(Source->Values());
  EXPECT_EQ(V(*F.Row, 2).AsInteger(), 100);
  V(*Source, 0).SetAsInteger(3);
  F.Row->Values().Assign(Source->Values());
  EXPECT_EQ(V(*F.Row, 2).AsInteger(), 6);
  EXPECT_EQ(F.Cursor.EvaluateCalls, 2);
}

TEST(ComputedRowValue, ResultIsHeldToTheDeclaredLength) {
  TTestCursor Cursor(u"t", csUnicode, false, false);
  Cursor.AddColumns({{u"A", dtInteger, 0, 0}, {u"T", dtCharacter, subVariable, 3}});
  Cursor.Columns().GetColumn(1)->SetComputed(true);
  Cursor.Columns().Validate();
  Cursor.OnEvaluate = [](TQRVRowValues&, TQRVValue& Result) { Result.SetAsString(u"abcdef"); };
  auto Row = Cursor.CreateRow(true);
  // The computed result is cut to the declared length of 3, and no error is raised.
  EXPECT_EQ(V(*Row, 1).AsString(), u"abc");
}

TEST(RowValues, EachValueIsFreedOnceWhetherItLeavesTheListOrGoesWithTheRow) {
  TComputedFixture F;
  V(*F.Row, 0).SetAsInteger(21);
  V(*F.Row, 1).SetAsString(u"xy");
  EXPECT_EQ(V(*F.Row, 2).AsInteger(), 42);
  // Rows of one cursor made and freed around it leave its values alone.
  for (bool Computed : {false, true}) {
    // Each Other row is freed at the end of its iteration, and F.Row's values must survive that. A
    // row made with false reads 0 for C.
    auto Other = F.Cursor.CreateRow(Computed);
    V(*Other, 0).SetAsInteger(5);
    EXPECT_EQ(V(*Other, 2).AsInteger(), Computed ? 10 : 0);
  }
  EXPECT_EQ(V(*F.Row, 0).AsInteger(), 21);
  EXPECT_EQ(V(*F.Row, 1).AsString(), u"xy");

  // A list cut short frees the values it drops; values made again read
  // the same row buffer.
  TQRVRowValues& Values = F.Row->Values();
  // SetCapacity(0) frees all three values. Values made again for positions 0..2 read the same
  // buffer, so A, B and C give back 21, "xy" and 42.
  Values.SetCapacity(0);
  EXPECT_EQ(Values.Count(), 0);
  for (int32_t I = 0; I < 3; ++I) Values.Add(Values.CreateValue(I));
  EXPECT_EQ(V(*F.Row, 0).AsInteger(), 21);
  EXPECT_EQ(V(*F.Row, 1).AsString(), u"xy");
  EXPECT_EQ(V(*F.Row, 2).AsInteger(), 42);
}

TEST(RowValues, CompareSkipsHiddenColumns) {
  TTestCursor Cursor(u"t", csAnsi, false, false);
  Cursor.AddColumns({{u"A", dtInteger, 0, 0}, {u"H", dtInteger, 0, 0}});
  Cursor.Columns().GetColumn(1)->SetHidden(true);
  auto R1 = Cursor.CreateRow(false);
  auto R2 = Cursor.CreateRow(false);
  V(*R1, 0).SetAsInteger(1);
  V(*R2, 0).SetAsInteger(1);
  V(*R1, 1).SetAsInteger(1);
  V(*R2, 1).SetAsInteger(2);
  // H differs between the rows but is hidden, so the rows compare equal; once A differs, R1's 1 is
  // below R2's 2, giving -1.
  EXPECT_EQ(R1->Values().Compare(R2->Values(), 0, false), 0);
  V(*R2, 0).SetAsInteger(2);
  EXPECT_EQ(R1->Values().Compare(R2->Values(), 0, false), -1);
}

TEST(RowValues, CompareOverAColumnListTakesThePartialLengthAtItsLastColumn) {
  TTestCursor Cursor(u"t", csAnsi, false, false);
  Cursor.AddColumns({{u"A", dtInteger, 0, 0}, {u"B", dtCharacter, subVariable, 5}});
  auto Row = Cursor.CreateRow(false);
  V(*Row, 0).SetAsInteger(1);
  V(*Row, 1).SetAsString(u"abc");
  auto Text = Create<TQRVContainedValue>(csAnsi);
  Text->SetDataType(dtCharacter);
  Text->SetAsString(u"AB");
  auto Number = Create<TQRVContainedValue>(csAnsi);
  Number->SetDataType(dtInteger);
  Number->SetAsInteger(1);

  struct Case {
    std::vector<int32_t> Columns;  // positions in the row
    int32_t PartialLength;
    bool CaseInsensitive;
    int32_t Expected;
  };
  const Case Cases[] = {
      {{0, 1}, 2, true, 0},   // "abc" starts with "AB" ignoring case
      {{0, 1}, 2, false, 1},  // case counts
      {{0, 1}, 0, true, 1},   // the whole text
      {{1, 0}, 2, true, 1},   // the partial length is for the last column only
  };
  for (const Case& C : Cases) {
    auto Columns = Create<TQRVMappedColumns>(nullptr, nullptr);
    auto Values = Create<TQRVValues>(csAnsi);
    for (int32_t Position : C.Columns) {
      Columns->Add(Cursor.Columns().GetColumn(Position));
      Values->Add(Position == 0 ? Number.get() : Text.get());
    }
    // Values are matched to the listed columns in order. With columns {1, 0}, the text is compared
    // first and in full, and "abc" against "AB" gives 1.
    EXPECT_EQ(Row->Values().Compare(*Values, C.PartialLength, C.CaseInsensitive, *Columns), C.Expected);
    Values->DeleteAll();  // the values stay with the test
  }
}

TEST(RowValues, ClearZeroesTheHeaderAndAssignCopiesOnlyTheColumns) {
  TComputedFixture F;
  TQRVMemoryStream& Buffer = F.Row->BufferStream();
  std::fill(Buffer.Memory(), Buffer.Memory() + Buffer.Size(), 0x11);
  auto Copy = F.Cursor.CreateRow(true);
  std::fill(Copy->BufferStream().Memory(), Copy->BufferStream().Memory() + 17, 0x22);
  // Assign copies only the 10 column bytes after the header, so Copy keeps its own 0x22 header.
  Copy->Values().Assign(F.Row->Values());
  const Bytes Copied = test::StreamContents(Copy->BufferStream());
  EXPECT_EQ(Bytes(Copied.begin(), Copied.begin() + 17), Bytes(17, 0x22));
  EXPECT_EQ(Bytes(Copied.begin() + 17, Copied.end()), Bytes(10, 0x11));

  // Clear, unlike Assign, zeroes all 27 bytes, header included, and leaves A and B null.
  F.Row->Values().Clear();
  EXPECT_EQ(test::StreamContents(Buffer), Bytes(27, 0));
  EXPECT_TRUE(V(*F.Row, 0).Null());
  EXPECT_TRUE(V(*F.Row, 1).Null());
}

}  // namespace
}  // namespace qrv
