/*
 * Tests how a row of values reads and writes a shared byte buffer. Each test builds a column list,
 * zeroes a buffer of the row's size and puts a row over it, then sets values and compares each
 * column's slot byte for byte. As the expected bytes show, a slot starts with a has-value byte,
 * followed by a little-endian payload. Large objects are read and saved through the row's block
 * hooks, which the test row records. Fast assignment and save paths must give the same bytes and
 * modified marks as the general TQRVValue paths.
 */
#include "engine/qrvrow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcolumn.h"
#include "foundation/qrvtype.h"

namespace qrv {
namespace {

using test::ColumnSpec;
using test::ExpectEngineError;
using test::MakeColumns;
using Bytes = std::vector<uint8_t>;

// A row whose large objects live in a map of block numbers, recording
// every call of the hooks.
class TTestRow : public TQRVRowValues {
 public:
  using TQRVRowValues::TQRVRowValues;

  // One call of the read hook: the block asked for, the stream's size when the hook is called, and
  // the compression flag the row passed.
  struct TRead {
    int32_t Block;
    int32_t Size;
    bool Compressed;
  };
  std::vector<TRead> Reads;
  std::vector<Bytes> Written;
  Bytes Stored;  // what block 5 holds
  // Every save reports this block, so a saved blob slot shows block 11, as {1, 11, 0, 0, 0, 3, 0,
  // 0, 0} after a three-byte save.
  int32_t NextBlock = 11;

  // The block number is only recorded: every block reads as Stored. The stream arrives already
  // sized, and only min(stream size, Stored size) bytes are copied from its start. For example, a
  // size field of 4 with Stored of 4 bytes fills the whole stream.
  void ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) override {
    Reads.push_back({BlockNumber, Stream.Size(), Compressed});
    Stream.SetPosition(0);
    Stream.Write(Stored.data(), std::min<int32_t>(Stream.Size(), static_cast<int32_t>(Stored.size())));
  }
  // Keeps a copy of the bytes to save and reports NextBlock and the stream's size back through the
  // reference parameters. The row then writes these two values into the blob slot.
  void WriteBlobStream(int32_t /*RowVersion*/, int32_t& BlockNumber, int32_t& Size, int32_t /*BlobCompression*/,
                       TQRVMemoryStream& Stream) override {
    Written.emplace_back(Stream.Memory(), Stream.Memory() + Stream.Size());
    BlockNumber = NextBlock;
    Size = Stream.Size();
  }
  // No test evaluates expressions, so ResultValue is left as it came.
  void EvaluateComputedColumn(TQRVExprToken* /*Tokens*/, TQRVValue& /*ResultValue*/) override {}
};

// A column list, a zeroed buffer of its row size and a row over it.
struct RowValuesFixture {
  RowValuesFixture(int32_t CharacterSet, std::initializer_list<ColumnSpec> Specs)
      : Columns(MakeColumns(CharacterSet, Specs)), Buffer(-1) {
    // The buffer is sized from the column list and zeroed, so every has-value byte starts at 0 and
    // every value reads as NULL until a test writes it.
    Buffer.SetSize(Columns->RowsetRowSize());
    std::fill(Buffer.Memory(), Buffer.Memory() + Buffer.Size(), 0);
    // The row keeps a pointer to Buffer and to the column list, so both must live at least as long
    // as Row.
    Row = Create<TTestRow>(CharacterSet, Columns.get(), false);
    Row->SetBufferStream(&Buffer);
  }
  // Relies on every value of this row being a TQRVStaticRowValue; the cast is not checked.
  TQRVStaticRowValue& Value(int32_t Index) { return static_cast<TQRVStaticRowValue&>(*Row->RowValue(Index)); }
  Bytes Slot(int32_t Index) {
    TQRVColumn* C = Columns->GetColumn(Index);
    const uint8_t* P = Buffer.Memory() + C->RowOffset();
    return Bytes(P, P + C->RowsetSize());
  }
  // Copies Content.size() bytes from the slot's offset with no bounds check, so Content must fit
  // the slot or it spills into the next one.
  void PutSlot(int32_t Index, const Bytes& Content) {
    std::copy(Content.begin(), Content.end(), Buffer.Memory() + Columns->GetColumn(Index)->RowOffset());
  }

  // Members are destroyed in reverse order: Row goes first, then the Buffer and Columns it points
  // to.
  std::unique_ptr<TQRVColumns> Columns;
  TQRVMemoryStream Buffer;
  std::unique_ptr<TTestRow> Row;
};

TEST(RowBuffer, SlotsAreByteExactForEveryType) {
  struct Case {
    const char* Name;
    int32_t CharacterSet;
    ColumnSpec Spec;
    std::function<void(TQRVStaticRowValue&)> Set;
    Bytes Slot;
    std::function<void(TQRVStaticRowValue&)> Check;
  };
  // Each expected slot is the has-value byte followed by the payload. A few traced examples:
  // SMALLINT -2 is 0xFFFE, stored as FE FF. BLOB size 300 is 0x012C, stored as 2C 01 after the
  // four bytes of block 7. FLOAT 1.5 is 0x3FF8000000000000, so F8 3F come last. DECIMAL raw 12345
  // is 0x3039. CHAR pads with a blank, BYTE pads with 0, and VARCHAR and VARBYTE put a 16-bit
  // count before their units.
  const Case Cases[] = {
      {"CHAR", csUnicode, {u"C", dtCharacter, subFixed, 3}, [](auto& V) { V.SetRawString(u"ab"); },
       {1, 'a', 0, 'b', 0, ' ', 0}, [](auto& V) { EXPECT_EQ(V.GetRawString(), u"ab "); }},
      {"VARCHAR", csAnsi, {u"C", dtCharacter, subVariable, 4}, [](auto& V) { V.SetRawString(u"ab"); },
       {1, 2, 0, 'a', 'b', 0, 0}, [](auto& V) { EXPECT_EQ(V.GetRawAnsiString(), "ab"); }},
      {"BYTE", csUnicode, {u"C", dtBytes, subFixed, 3}, [](auto& V) { V.SetRawBytes({1, 2}); }, {1, 1, 2, 0},
       [](auto& V) { EXPECT_EQ(V.GetRawBytes(), (TQRVBytes{1, 2, 0})); }},
      {"VARBYTE", csUnicode, {u"C", dtBytes, subVariable, 3}, [](auto& V) { V.SetRawBytes({9}); },
       {1, 1, 0, 9, 0, 0}, [](auto& V) { EXPECT_EQ(V.GetLength(), 1); }},
      {"BLOB", csUnicode, {u"C", dtLargeObject, subBLOB, 0},
       [](auto& V) {
         V.SetBlobBlockNumber(7);
         V.SetBlobSize(300);
       },
       {1, 7, 0, 0, 0, 0x2C, 1, 0, 0}, [](auto& V) { EXPECT_EQ(V.BlobBlockNumber(), 7); }},
      {"BOOLEAN", csAnsi, {u"C", dtBoolean, 0, 0}, [](auto& V) { V.SetRawBoolean(true); }, {1, 1},
       [](auto& V) { EXPECT_TRUE(V.GetRawBoolean()); }},
      {"SMALLINT", csAnsi, {u"C", dtSmallInt, 0, 0}, [](auto& V) { V.SetRawSmallInt(-2); }, {1, 0xFE, 0xFF},
       [](auto& V) { EXPECT_EQ(V.GetRawSmallInt(), -2); }},
      {"INTEGER", csAnsi, {u"C", dtInteger, 0, 0}, [](auto& V) { V.SetRawInteger(0x01020304); }, {1, 4, 3, 2, 1},
       [](auto& V) { EXPECT_EQ(V.GetRawInteger(), 0x01020304); }},
      {"BIGINT", csAnsi, {u"C", dtBigInt, 0, 0}, [](auto& V) { V.SetRawLargeInt(-1); },
       {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [](auto& V) { EXPECT_EQ(V.GetRawLargeInt(), -1); }},
      {"FLOAT", csAnsi, {u"C", dtFloat, 0, 0}, [](auto& V) { V.SetRawDouble(1.5); },
       {1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, [](auto& V) { EXPECT_EQ(V.GetRawDouble(), 1.5); }},
      {"DECIMAL", csAnsi, {u"C", dtDecimal, 0, 0}, [](auto& V) { V.SetRawCurrency(Currency::FromRaw(12345)); },
       {1, 0x39, 0x30, 0, 0, 0, 0, 0, 0}, [](auto& V) { EXPECT_EQ(V.GetRawCurrency().Value, 12345); }},
      {"DATE", csAnsi, {u"C", dtDate, 0, 0}, [](auto& V) { V.SetRawInteger(738000); }, {1, 0xD0, 0x42, 0x0B, 0},
       [](auto& V) { EXPECT_EQ(V.GetRawInteger(), 738000); }},
      {"TIME", csAnsi, {u"C", dtTime, 0, 0}, [](auto& V) { V.SetRawInteger(3600000); }, {1, 0x80, 0xEE, 0x36, 0},
       [](auto& V) { EXPECT_EQ(V.GetRawInteger(), 3600000); }},
      {"TIMESTAMP", csAnsi, {u"C", dtTimestamp, 0, 0}, [](auto& V) { V.SetRawLargeInt(1); },
       {1, 1, 0, 0, 0, 0, 0, 0, 0}, [](auto& V) { EXPECT_EQ(V.GetRawLargeInt(), 1); }},
      {"YEAR TO MONTH", csAnsi, {u"C", dtYearMonthInterval, iqYear | iqMonth, 0},
       [](auto& V) { V.SetRawInteger(14); }, {1, 14, 0, 0, 0}, [](auto& V) { EXPECT_EQ(V.GetRawInteger(), 14); }},
      {"DAY", csAnsi, {u"C", dtDayTimeInterval, iqDay, 0}, [](auto& V) { V.SetRawLargeInt(-1000); },
       {1, 0x18, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, [](auto& V) { EXPECT_EQ(V.GetRawLargeInt(), -1000); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Integer neighbours on both sides, filled with 0xAA and 0xBB, so a write that strays past the
    // middle slot shows up.
    RowValuesFixture F(C.CharacterSet, {{u"Before", dtInteger, 0, 0}, C.Spec, {u"After", dtInteger, 0, 0}});
    F.PutSlot(0, {1, 0xAA, 0xAA, 0xAA, 0xAA});
    F.PutSlot(2, {1, 0xBB, 0xBB, 0xBB, 0xBB});
    TQRVStaticRowValue& V = F.Value(1);
    // A zeroed slot reads as NULL.
    EXPECT_TRUE(V.GetNull());
    // The raw setters are called only after the has-value byte is set. The VARBYTE case in a later
    // test shows a raw setter leaving that byte at 0.
    V.SetNullFlag(false);
    C.Set(V);
    EXPECT_EQ(F.Slot(1), C.Slot);
    EXPECT_FALSE(V.GetNull());
    C.Check(V);
    EXPECT_TRUE(V.Modified());
    // The neighbours are untouched.
    EXPECT_EQ(F.Slot(0), (Bytes{1, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(F.Slot(2), (Bytes{1, 0xBB, 0xBB, 0xBB, 0xBB}));
    // Clearing the flag zeroes only byte 0; the payload bytes are not checked here.
    V.SetNullFlag(true);
    EXPECT_EQ(F.Slot(1)[0], 0);
    EXPECT_TRUE(V.GetNull());
  }
}

TEST(RowBuffer, WholeRowOfIntegerVarcharAndBlob) {
  RowValuesFixture F(csUnicode, {{u"I", dtInteger, 0, 0}, {u"V", dtCharacter, 0, 10}, {u"B", dtLargeObject, 0, 0}});
  // 54 = 17 header bytes, plus 5 for the integer (offsets 17 to 21), plus 1 + 2 + 10×2 = 23 for
  // the Unicode text (22 to 44), plus 9 for the blob (45 to 53).
  ASSERT_EQ(F.Buffer.Size(), 54);
  F.Buffer.Memory()[0] = 0x5A;  // the header belongs to the row file
  F.Value(0).SetNullFlag(false);
  F.Value(0).SetRawInteger(7);
  F.Value(1).SetNullFlag(false);
  F.Value(1).SetRawString(u"hi");
  F.Value(2).SetNullFlag(false);
  F.Value(2).SetBlobBlockNumber(3);
  F.Value(2).SetBlobSize(4);
  Bytes Expected(54, 0);
  Expected[0] = 0x5A;
  // V is declared with sub 0, yet its slot has a 16-bit count of 2 before the UTF-16 units, just
  // like the variable-length layout.
  const Bytes Slots[] = {{1, 7, 0, 0, 0}, {1, 2, 0, 'h', 0, 'i', 0}, {1, 3, 0, 0, 0, 4, 0, 0, 0}};
  const int32_t Offsets[] = {17, 22, 45};
  for (int32_t I = 0; I < 3; ++I) std::copy(Slots[I].begin(), Slots[I].end(), Expected.begin() + Offsets[I]);
  EXPECT_EQ(Bytes(F.Buffer.Memory(), F.Buffer.Memory() + 54), Expected);
  // Any non-zero has-value byte is a value.
  F.Buffer.Memory()[17] = 0x80;
  EXPECT_FALSE(F.Value(0).GetNull());
  EXPECT_EQ(F.Value(0).AsInteger(), 7);
  EXPECT_EQ(F.Value(1).AsString(), u"hi");
  // The typed setter parses the text into the integer payload.
  F.Value(0).SetAsString(u"-12");
  EXPECT_EQ(F.Value(0).GetRawInteger(), -12);
  // 2^40 = 1099511627776 does not fit in 32 bits, so the typed setter raises error 1011 and names
  // the column.
  ExpectEngineError([&] { F.Value(0).SetAsLargeInt(int64_t{1} << 40); }, 1011,
                    u"An error occurred with the column I (The value 1099511627776 is out of the range of "
                    u"permissible values for the Integer type)");
}

TEST(RowBuffer, VarcharKeepsTrailingBlanksWithinItsLengthAndRefusesMore) {
  RowValuesFixture F(csUnicode, {{u"Code", dtCharacter, subVariable, 3}});
  TQRVStaticRowValue& V = F.Value(0);
  V.SetNullFlag(false);
  // Six characters into a length of 3: the trailing blanks past the length are dropped without an
  // error, keeping "ab ". The count is 3 and each unit takes two bytes.
  V.SetRawString(u"ab    ");
  EXPECT_EQ(F.Slot(0), (Bytes{1, 3, 0, 'a', 0, 'b', 0, ' ', 0}));
  EXPECT_EQ(V.GetRawString(), u"ab ");
  ExpectEngineError([&] { V.SetRawString(u"abcd"); }, 1011,
                    u"An error occurred with the column Code (The value abcd would result in truncation)");
  // The refusal happens before anything is written, so the earlier value stays whole.
  EXPECT_EQ(F.Slot(0), (Bytes{1, 3, 0, 'a', 0, 'b', 0, ' ', 0})) << "a failed write leaves the slot";
  ExpectEngineError([&] { V.SetRawAnsiString("wxyz"); }, 1011,
                    u"An error occurred with the column Code (The value wxyz would result in truncation)");
  // With truncation errors off, the overlong text is cut to the column's length instead of
  // refused.
  F.Row->SetRaiseTruncationErrors(false);
  V.SetRawString(u"abcd");
  EXPECT_EQ(V.GetRawString(), u"abc");

  // The same through the typed accessors, which also set the has-value byte.
  F.Row->SetRaiseTruncationErrors(true);
  // SetNull(true) clears the has-value byte as SetNullFlag does.
  V.SetNull(true);
  EXPECT_EQ(F.Slot(0)[0], 0);
  V.SetAsString(u"ab    ");
  EXPECT_EQ(F.Slot(0), (Bytes{1, 3, 0, 'a', 0, 'b', 0, ' ', 0}));
  EXPECT_EQ(V.AsString(), u"ab ");
  // The stream form follows the slot.
  EXPECT_EQ(V.GetRawStream()->Size(), 6);
  V.SetAsString(u"xy");
  ASSERT_EQ(V.GetRawStream()->Size(), 4);
  EXPECT_EQ(V.GetRawStream()->Memory()[0], 'x');
  ExpectEngineError([&] { V.SetAsString(u"abcd"); }, 1011,
                    u"An error occurred with the column Code (The value abcd would result in truncation)");
}

// Code-page text assigned between values of one row is taken from the
// other slot as it stands: the copy is whole, a value assigned to itself
// keeps its text, and a text too long for its target is still refused.
TEST(RowBuffer, AnsiTextAssignedWithinOneRowCopiesTheOtherSlot) {
  RowValuesFixture F(csAnsi, {{u"First", dtCharacter, subVariable, 8},
                              {u"Second", dtCharacter, subVariable, 8},
                              {u"Short", dtCharacter, subVariable, 2}});
  TQRVStaticRowValue& First = F.Value(0);
  TQRVStaticRowValue& Second = F.Value(1);
  TQRVStaticRowValue& Short = F.Value(2);
  First.SetAsString(u"abc");
  Second.SetAsString(u"wxyz1234");
  // The copy takes the count as well, so "wxyz1234" shrinks to the three characters of First.
  Second.Assign(First);
  EXPECT_EQ(Second.GetRawAnsiString(), "abc");
  EXPECT_EQ(First.GetRawAnsiString(), "abc");
  // Assigning a value to itself reads and writes the same slot and must leave the text unchanged.
  First.Assign(First);
  EXPECT_EQ(First.GetRawAnsiString(), "abc");
  First.Assign(Second);
  EXPECT_EQ(First.GetRawAnsiString(), "abc");
  Short.SetAsString(u"pq");
  // "abc" needs 3 bytes where Short holds 2. With truncation errors on, the assignment is refused
  // before Short's slot changes.
  ExpectEngineError([&] { Short.Assign(First); }, 1011,
                    u"An error occurred with the column Short (The value abc would result in truncation)");
  EXPECT_EQ(Short.GetRawAnsiString(), "pq") << "a refused assignment leaves the slot";
}

TEST(RowBuffer, OverlongBytesAreCutWithinTheSlotOrRefused) {
  RowValuesFixture F(csUnicode, {{u"Bin", dtBytes, subVariable, 3},
                            {u"Txt", dtCharacter, subVariable, 2},
                            {u"Next", dtInteger, 0, 0}});
  F.PutSlot(2, {1, 0xCC, 0xCC, 0xCC, 0xCC});
  // The error message shows the refused bytes in hex, two digits per byte.
  ExpectEngineError([&] { F.Value(0).SetRawBytes({1, 2, 3, 4, 5}); }, 1011,
                    u"An error occurred with the column Bin (The value 0102030405 would result in truncation)");
  ExpectEngineError([&] { F.Value(1).SetRawBytes({'a', 0, 'b', 0, 'c', 0}); }, 1011,
                    u"An error occurred with the column Txt (The value 610062006300 would result in truncation)");
  F.Row->SetRaiseTruncationErrors(false);
  F.Value(0).SetRawBytes({1, 2, 3, 4, 5});
  // The has-value byte stays 0 because the raw byte setter does not touch it. The count is cut to
  // the 3 bytes the slot holds.
  EXPECT_EQ(F.Slot(0), (Bytes{0, 3, 0, 1, 2, 3}));
  F.Value(1).SetRawBytes({'a', 0, 'b', 0, 'c', 0, 'd'});
  EXPECT_EQ(F.Slot(1), (Bytes{0, 2, 0, 'a', 0, 'b', 0}));
  // An odd trailing byte of a Unicode text is no character.
  F.Value(1).SetRawBytes({'x', 0, 'y'});
  // Three bytes make one UTF-16 unit plus a lone byte, so the count is 1. The units after it are
  // zeroed, so the "b" written before is gone.
  EXPECT_EQ(F.Slot(1), (Bytes{0, 1, 0, 'x', 0, 0, 0}));
  EXPECT_EQ(F.Slot(2), (Bytes{1, 0xCC, 0xCC, 0xCC, 0xCC}));
}

TEST(RowBuffer, StoredCountsAreClampedToTheDeclaredLength) {
  RowValuesFixture F(csAnsi, {{u"Txt", dtCharacter, subVariable, 3}, {u"Bin", dtBytes, subVariable, 2},
                         {u"Next", dtInteger, 0, 0}});
  // Stored counts larger than the declared length: 0xFFFF here, and 0x8000 (bytes 00 80,
  // little-endian) for Bin.
  F.PutSlot(0, {1, 0xFF, 0xFF, 'a', 'b', 'c'});
  F.PutSlot(1, {1, 0x00, 0x80, 7, 8});
  F.PutSlot(2, {1, 'z', 'z', 'z', 'z'});
  EXPECT_EQ(F.Value(0).GetLength(), 3);
  EXPECT_EQ(F.Value(0).GetRawString(), u"abc");
  EXPECT_EQ(F.Value(1).GetLength(), 2);
  EXPECT_EQ(F.Value(1).GetRawBytes(), (TQRVBytes{7, 8}));
  int32_t Count = 0;
  // GetRawAnsiChars reports the clamped count of 3 rather than the stored 0xFFFF.
  EXPECT_NE(F.Value(0).GetRawAnsiChars(Count), nullptr);
  EXPECT_EQ(Count, 3);
}

TEST(RowBuffer, LargeObjectsLoadThroughTheRowOnlyWhenStored) {
  RowValuesFixture F(csUnicode, {{u"Doc", dtLargeObject, subCLOB, 0}, {u"Bin", dtLargeObject, subBLOB, 0}});
  // Columns of stored tables have IDs; only their unmodified objects unload.
  F.Columns->GetColumn(0)->SetID(3);
  F.Columns->GetColumn(1)->SetID(4);
  // Bin's compression setting is nonzero, and the read hook for Bin is called with Compressed
  // true.
  F.Columns->GetColumn(1)->SetBlobCompression(6);
  // No value, and a value whose block is 0: empty, and the hook is not asked.
  EXPECT_EQ(F.Value(0).BlobStream()->Size(), 0);
  // Drops what the first BlobStream call loaded, so the next call reads the slot again.
  F.Value(0).Reset();
  // Block 0 with a size field of 9 still gives an empty stream, and the read hook is not called.
  F.PutSlot(0, {1, 0, 0, 0, 0, 9, 0, 0, 0});
  EXPECT_EQ(F.Value(0).BlobStream()->Size(), 0);
  EXPECT_TRUE(F.Row->Reads.empty());

  F.Row->Stored = {'h', 0, 'i', 0};
  F.PutSlot(1, {1, 5, 0, 0, 0, 4, 0, 0, 0});
  // The stream is sized from the slot's size field (4) before the hook fills it, as Reads[0].Size
  // shows.
  EXPECT_EQ(F.Value(1).GetRawBytes(), (TQRVBytes{'h', 0, 'i', 0}));
  ASSERT_EQ(F.Row->Reads.size(), 1u);
  EXPECT_EQ(F.Row->Reads[0].Block, 5);
  EXPECT_EQ(F.Row->Reads[0].Size, 4);
  EXPECT_TRUE(F.Row->Reads[0].Compressed);
  EXPECT_FALSE(F.Value(1).Modified()) << "loading is no change";
  EXPECT_EQ(F.Value(1).GetSize(), 4);

  F.PutSlot(0, {1, 5, 0, 0, 0, 4, 0, 0, 0});
  F.Value(0).Reset();
  // Four bytes of UTF-16 make two characters. The hook returns Stored for every block, so Doc
  // reads the same bytes as Bin.
  EXPECT_EQ(F.Value(0).GetLength(), 2) << "a Unicode CLOB counts characters";
  EXPECT_EQ(F.Value(0).GetRawString(), u"hi");

  // A negative stored size comes from a damaged row.
  F.PutSlot(1, {1, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  // FF FF FF FF is -1 as a signed 32-bit size, and BlobStream raises corruption error 601 instead
  // of sizing a stream.
  F.Value(1).Reset();
  ExpectEngineError([&] { F.Value(1).BlobStream(); }, 601,
                    u"The column Bin is corrupt (The stored size of the large object is negative)");
}

// A row that nobody modified still unloads the streams its values loaded
// when it is reset (a new buffer, a copy, a clear), however they were
// loaded; only a column without an ID keeps its stream, reset after reset.
TEST(RowBuffer, ResetOfAnUnmodifiedRowUnloadsLoadedStreams) {
  // The three ways a value comes to hold a loaded stream: reading its bytes, opening its stream,
  // or only setting the loaded mark.
  struct Case {
    const char* Name;
    std::function<void(TQRVStaticRowValue&)> Load;
  };
  const Case Cases[] = {
      {"read", [](TQRVStaticRowValue& V) { EXPECT_EQ(V.GetRawBytes(), (TQRVBytes{'h', 'i'})); }},
      {"stream", [](TQRVStaticRowValue& V) { EXPECT_EQ(V.BlobStream()->Size(), 2); }},
      {"marked", [](TQRVStaticRowValue& V) { V.SetBlobStreamLoaded(true); }},
  };
  for (const Case& C : Cases) {
    RowValuesFixture F(csAnsi, {{u"Bin", dtLargeObject, subBLOB, 0}, {u"Tmp", dtLargeObject, subBLOB, 0}});
    // Only Bin gets an ID; Tmp has none and so keeps its stream across resets.
    F.Columns->GetColumn(0)->SetID(1);
    F.Row->Stored = {'h', 'i'};
    F.PutSlot(0, {1, 5, 0, 0, 0, 2, 0, 0, 0});
    F.PutSlot(1, {1, 6, 0, 0, 0, 2, 0, 0, 0});
    // Starts from a reset row so that only the loads below count.
    F.Row->Reset();
    C.Load(F.Value(0));
    C.Load(F.Value(1));
    // Loading must not mark the row; otherwise the reset below would take the path for a modified
    // row.
    ASSERT_FALSE(F.Row->Modified()) << C.Name;
    F.Row->Reset();
    EXPECT_FALSE(F.Value(0).BlobStreamLoaded()) << C.Name;
    EXPECT_TRUE(F.Value(1).BlobStreamLoaded()) << C.Name << ": a column without an ID keeps its stream";
    // The kept stream does not stop the next reset from unloading again.
    C.Load(F.Value(0));
    F.Row->Reset();
    EXPECT_FALSE(F.Value(0).BlobStreamLoaded()) << C.Name;
  }
}

TEST(RowBuffer, WritingTheBlobStreamMarksTheValueAndSavesOnlyOnRequest) {
  RowValuesFixture F(csAnsi, {{u"Bin", dtLargeObject, subBLOB, 0}});
  F.Columns->GetColumn(0)->SetID(1);
  TQRVStaticRowValue& V = F.Value(0);
  ASSERT_TRUE(V.GetNull());
  const uint8_t Three[] = {4, 5, 6};
  // Writing into the stream sets the has-value byte and marks the value and the row. The block and
  // size fields stay 0 until a save.
  V.BlobStream()->Write(Three, 3);
  EXPECT_FALSE(V.GetNull());
  EXPECT_TRUE(V.Modified());
  EXPECT_TRUE(F.Row->Modified());
  EXPECT_EQ(F.Slot(0), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0})) << "the size field waits for the save";
  V.UnloadBlobStream();
  // The unload request is ignored while the value is modified, because the only copy of the new
  // bytes is in the stream.
  EXPECT_TRUE(V.BlobStreamLoaded()) << "a modified stream stays loaded";
  // Saving hands the stream to the write hook, then writes the block it reports (11) and the size
  // (3) into the slot.
  V.SaveBlobStream(1);
  ASSERT_EQ(F.Row->Written.size(), 1u);
  EXPECT_EQ(F.Row->Written[0], (Bytes{4, 5, 6}));
  EXPECT_EQ(F.Slot(0), (Bytes{1, 11, 0, 0, 0, 3, 0, 0, 0}));
  // Once the row is reset, the stream is unloaded and read again.
  F.Row->Reset();
  EXPECT_FALSE(V.BlobStreamLoaded());
  EXPECT_FALSE(V.Modified());
  EXPECT_FALSE(F.Row->Modified());

  // A text written into a large object goes to its stream, and its size
  // field follows at once.
  V.SetRawString(u"abcd");
  EXPECT_EQ(V.BlobSize(), 4);
  EXPECT_EQ(V.GetRawBytes(), (TQRVBytes{'a', 'b', 'c', 'd'}));
}

// A stored value assigned from another row's stored value (a column read
// into a result row, a row copied to its reader) leaves the same bytes and
// the same marks as the general assignment: for every type, from a value
// and from a NULL (whose slot may hold old bytes), over a value and over a
// NULL, and between types that convert. Its save for a dataset or a key
// gives the general save's bytes too.
TEST(RowBuffer, AssigningFromAnotherRowAndSavingMatchTheGeneralPaths) {
  // Each case gives the source column, the target column and the source slot's bytes. A has-value
  // byte of 0 with a nonzero payload checks that old bytes in a NULL are not copied as a value.
  struct Case {
    const char* Name;
    ColumnSpec From;
    ColumnSpec To;
    Bytes Slot;  // the source's slot
  };
  const Case Cases[] = {
      {"SMALLINT", {u"C", dtSmallInt, 0, 0}, {u"C", dtSmallInt, 0, 0}, {1, 0xFE, 0xFF}},
      {"INTEGER", {u"C", dtInteger, 0, 0}, {u"C", dtInteger, 0, 0}, {1, 4, 3, 2, 1}},
      {"INTEGER NULL with old bytes", {u"C", dtInteger, 0, 0}, {u"C", dtInteger, 0, 0}, {0, 4, 3, 2, 1}},
      {"BIGINT", {u"C", dtBigInt, 0, 0}, {u"C", dtBigInt, 0, 0}, {1, 1, 2, 3, 4, 5, 6, 7, 0x80}},
      {"FLOAT", {u"C", dtFloat, 0, 0}, {u"C", dtFloat, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"FLOAT NULL", {u"C", dtFloat, 0, 0}, {u"C", dtFloat, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"DATE", {u"C", dtDate, 0, 0}, {u"C", dtDate, 0, 0}, {1, 0xD0, 0x42, 0x0B, 0}},
      {"TIME", {u"C", dtTime, 0, 0}, {u"C", dtTime, 0, 0}, {1, 0x80, 0xEE, 0x36, 0}},
      {"TIMESTAMP", {u"C", dtTimestamp, 0, 0}, {u"C", dtTimestamp, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"TIMESTAMP NULL", {u"C", dtTimestamp, 0, 0}, {u"C", dtTimestamp, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"YEAR TO MONTH", {u"C", dtYearMonthInterval, iqYear | iqMonth, 0},
       {u"C", dtYearMonthInterval, iqYear | iqMonth, 0}, {1, 14, 0, 0, 0}},
      {"DAY", {u"C", dtDayTimeInterval, iqDay, 0}, {u"C", dtDayTimeInterval, iqDay, 0},
       {1, 0x18, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"BOOLEAN stored as 2", {u"C", dtBoolean, 0, 0}, {u"C", dtBoolean, 0, 0}, {1, 2}},
      {"DECIMAL", {u"C", dtDecimal, 0, 0}, {u"C", dtDecimal, 0, 0}, {1, 0x39, 0x30, 0, 0, 0, 0, 0, 0}},
      {"INTEGER to BIGINT", {u"C", dtInteger, 0, 0}, {u"C", dtBigInt, 0, 0}, {1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"SMALLINT to INTEGER", {u"C", dtSmallInt, 0, 0}, {u"C", dtInteger, 0, 0}, {1, 0xFE, 0xFF}},
  };
  for (const Case& C : Cases) {
    // Each case runs twice: once over a NULL target and once over a target that already holds
    // bytes.
    for (bool TargetNull : {true, false}) {
      SCOPED_TRACE(std::string(C.Name) + (TargetNull ? ", over a NULL" : ", over a value"));
      RowValuesFixture Source(csAnsi, {{u"Before", dtInteger, 0, 0}, C.From});
      Source.PutSlot(1, C.Slot);
      // Two identical targets: Fast goes through the stored value's own Assign, General through
      // the base TQRVValue::Assign.
      RowValuesFixture Fast(csAnsi, {{u"Before", dtInteger, 0, 0}, C.To, {u"After", dtInteger, 0, 0}});
      RowValuesFixture General(csAnsi, {{u"Before", dtInteger, 0, 0}, C.To, {u"After", dtInteger, 0, 0}});
      for (RowValuesFixture* F : {&Fast, &General}) {
        F->PutSlot(0, {1, 0xAA, 0xAA, 0xAA, 0xAA});
        F->PutSlot(2, {1, 0xBB, 0xBB, 0xBB, 0xBB});
        if (!TargetNull) {
          F->Value(1).SetNullFlag(false);
          // Writes a nonzero pattern into the target's payload, so a copy that leaves old bytes in
          // place would differ from the general path.
          F->Value(1).SetRawSmallInt(0x5555);
        }
        // Clears the marks from setup, so only the assignment's marks are compared.
        F->Row->SetModified(false);
      }
      Fast.Value(1).Assign(Source.Value(1));
      // The general assignment, as the stored value's own did it.
      General.Value(1).TQRVValue::Assign(Source.Value(1));
      // The base Assign does not set the stored value's modified mark, so it is set here to match
      // what the fast path does.
      General.Value(1).SetModified(true);
      EXPECT_EQ(Fast.Slot(1), General.Slot(1));
      EXPECT_EQ(Fast.Slot(0), (Bytes{1, 0xAA, 0xAA, 0xAA, 0xAA}));
      EXPECT_EQ(Fast.Slot(2), (Bytes{1, 0xBB, 0xBB, 0xBB, 0xBB}));
      // The target is NULL exactly when the source's has-value byte is 0, whatever its payload
      // holds.
      EXPECT_EQ(Fast.Value(1).GetNull(), C.Slot[0] == 0);
      EXPECT_EQ(Fast.Value(1).Modified(), General.Value(1).Modified());
      EXPECT_EQ(Fast.Value(1).LastModified(), General.Value(1).LastModified());
      EXPECT_EQ(Fast.Row->Modified(), General.Row->Modified());
      EXPECT_EQ(Source.Slot(1), C.Slot) << "the source is only read";
    }
    // Saved for a dataset or a key as the general save gives it.
    RowValuesFixture Source(csAnsi, {{u"Before", dtInteger, 0, 0}, C.From});
    Source.PutSlot(1, C.Slot);
    for (bool DatasetFormat : {true, false}) {
      SCOPED_TRACE(std::string(C.Name) + (DatasetFormat ? ", saved for a dataset" : ", saved for a key"));
      // Both output buffers start as 0xCC, so any byte one save writes or skips and the other does
      // not shows up in the comparison.
      Bytes Saved(40, 0xCC), General(40, 0xCC);
      const bool Set = Source.Value(1).SaveRaw(Saved.data(), DatasetFormat);
      EXPECT_EQ(Set, Source.Value(1).TQRVValue::SaveRaw(General.data(), DatasetFormat));
      EXPECT_EQ(Set, C.Slot[0] != 0);
      EXPECT_EQ(Saved, General);
      // Called with nullptr, SaveRaw writes nothing but still reports whether the source has a
      // value.
      EXPECT_EQ(Source.Value(1).SaveRaw(nullptr, DatasetFormat), Set);
    }
  }
}

// Text and bytes of variable length assigned from another row (a column
// read into a result row) leave the same slot and marks as the general
// assignment: from text, an empty text and a NULL with old bytes, over a
// NULL and over a longer value, into a column as long, longer and shorter
// (cut, or refused where the row refuses), in both encodings.
TEST(RowBuffer, VariableTextAndBytesFromAnotherRowMatchTheGeneralAssignment) {
  // Units are the stored characters or bytes, one entry per unit. FromLength and ToLength are the
  // declared lengths of the source and target columns.
  struct Case {
    const char* Name;
    int32_t Type;
    int32_t FromLength;
    int32_t ToLength;
    Bytes Units;  // the source's stored units, or NULL below
    bool Null;
  };
  const Case Cases[] = {
      {"VARCHAR", dtCharacter, 6, 6, {'a', 'b', ' '}, false},
      {"VARCHAR full", dtCharacter, 6, 6, {'a', 'b', 'c', 'd', 'e', 'f'}, false},
      {"VARCHAR empty", dtCharacter, 6, 6, {}, false},
      {"VARCHAR into longer", dtCharacter, 4, 9, {'w', 'x', 'y', 'z'}, false},
      {"VARCHAR into shorter", dtCharacter, 6, 2, {'a', 'b', 'c'}, false},
      {"VARCHAR fits shorter", dtCharacter, 6, 3, {'a', 'b', 'c'}, false},
      {"VARCHAR NULL with old bytes", dtCharacter, 6, 6, {'o', 'l', 'd'}, true},
      {"VARBYTE", dtBytes, 5, 5, {0, 1, 0xFF}, false},
      {"VARBYTE into shorter", dtBytes, 5, 2, {0, 1, 0xFF}, false},
      {"VARBYTE NULL", dtBytes, 5, 5, {7}, true},
  };
  for (int32_t CharacterSet : {csAnsi, csUnicode}) {
    for (const Case& C : Cases) {
      // Unicode text stores each unit in two bytes, so the units are placed every second byte. For
      // example, a, b and a blank go to slot offsets 3, 5 and 7.
      const int32_t UnitSize = C.Type == dtCharacter && CharacterSet == csUnicode ? 2 : 1;
      for (bool Raise : {false, true}) {
        for (bool TargetNull : {true, false}) {
          SCOPED_TRACE(std::string(C.Name) + (CharacterSet == csUnicode ? ", Unicode" : ", ANSI") +
                       (TargetNull ? ", over a NULL" : ", over a value") + (Raise ? ", refusing" : ", cutting"));
          RowValuesFixture Source(CharacterSet, {{u"Before", dtInteger, 0, 0}, {u"C", C.Type, subVariable, C.FromLength}});
          // Source slot: byte 0 is the has-value flag, bytes 1 and 2 are the count (every count
          // here is under 256, so byte 2 stays 0), and the units start at offset 3.
          Bytes Slot(static_cast<size_t>(Source.Columns->GetColumn(1)->RowsetSize()), 0);
          const auto Count = static_cast<uint8_t>(C.Units.size());
          Slot[0] = C.Null ? 0 : 1;
          Slot[1] = Count;
          for (size_t I = 0; I < C.Units.size(); ++I) Slot[3 + I * static_cast<size_t>(UnitSize)] = C.Units[I];
          Source.PutSlot(1, Slot);
          const ColumnSpec To{u"C", C.Type, subVariable, C.ToLength};
          RowValuesFixture Fast(CharacterSet, {{u"Before", dtInteger, 0, 0}, To, {u"After", dtInteger, 0, 0}});
          RowValuesFixture General(CharacterSet, {{u"Before", dtInteger, 0, 0}, To, {u"After", dtInteger, 0, 0}});
          for (RowValuesFixture* F : {&Fast, &General}) {
            F->PutSlot(0, {1, 0xAA, 0xAA, 0xAA, 0xAA});
            F->PutSlot(2, {1, 0xBB, 0xBB, 0xBB, 0xBB});
            if (!TargetNull) {
              // The longest value the target holds: its bytes must not linger.
              Bytes Old(static_cast<size_t>(F->Columns->GetColumn(1)->RowsetSize()), 0x5A);
              Old[0] = 1;
              Old[1] = static_cast<uint8_t>(C.ToLength);
              Old[2] = 0;
              F->PutSlot(1, Old);
            }
            // Both targets refuse or cut alike, depending on Raise.
            F->Row->SetRaiseTruncationErrors(Raise);
            F->Row->SetModified(false);
          }
          bool FastRefused = false;
          bool GeneralRefused = false;
          // A refusal is caught for each path and compared, and the slots must match whether or
          // not a refusal happened.
          try {
            Fast.Value(1).Assign(Source.Value(1));
          } catch (const EQRVException&) {
            FastRefused = true;
          }
          try {
            General.Value(1).TQRVValue::Assign(Source.Value(1));
            General.Value(1).SetModified(true);
          } catch (const EQRVException&) {
            GeneralRefused = true;
          }
          EXPECT_EQ(FastRefused, GeneralRefused);
          // A refusal happens only when truncation errors are on, the source is not NULL and it
          // has more units than ToLength. For example, "VARCHAR into shorter" has 3 units against
          // 2, while "fits shorter" has 3 against 3 and is not refused.
          EXPECT_EQ(FastRefused, Raise && !C.Null && static_cast<int32_t>(C.Units.size()) > C.ToLength);
          EXPECT_EQ(Fast.Slot(1), General.Slot(1));
          EXPECT_EQ(Fast.Slot(0), (Bytes{1, 0xAA, 0xAA, 0xAA, 0xAA}));
          EXPECT_EQ(Fast.Slot(2), (Bytes{1, 0xBB, 0xBB, 0xBB, 0xBB}));
          EXPECT_EQ(Fast.Value(1).Modified(), General.Value(1).Modified());
          EXPECT_EQ(Fast.Value(1).LastModified(), General.Value(1).LastModified());
          EXPECT_EQ(Fast.Row->Modified(), General.Row->Modified());
          if (!FastRefused) {
            EXPECT_EQ(Fast.Value(1).GetRawBytes(), General.Value(1).GetRawBytes());
          }
          EXPECT_EQ(Source.Slot(1), Slot) << "the source is only read";
        }
      }
    }
  }
}

TEST(RowBuffer, ModifyingAColumnMarksTheComputedColumnsThatReadIt) {
  RowValuesFixture F(csAnsi, {{u"A", dtInteger, 0, 0}, {u"Twice", dtInteger, 0, 0}, {u"B", dtInteger, 0, 0}});
  // Twice is listed as reading A, so a write to A must also mark Twice.
  F.Columns->GetColumn(0)->ReferencingColumns().Add(F.Columns->GetColumn(1));
  // Writing B does not mark Twice, because only A lists Twice as a reader.
  F.Value(2).SetRawInteger(1);
  EXPECT_FALSE(F.Value(1).Modified());
  F.Value(0).SetRawInteger(5);
  EXPECT_TRUE(F.Value(0).Modified());
  EXPECT_TRUE(F.Value(1).Modified());
  EXPECT_TRUE(F.Row->Modified());
  // Clearing the row clears each value's mark and moves it to LastModified, so Twice still shows
  // it was marked.
  F.Row->SetModified(false);
  EXPECT_FALSE(F.Value(1).Modified());
  EXPECT_TRUE(F.Value(1).LastModified());
}

// Each value keeps whether it was modified before the row's last change
// of the flag, also when the row clears it on values never touched.
TEST(RowBuffer, TheRowsModifiedFlagKeepsEachValuesPreviousState) {
  RowValuesFixture F(csAnsi, {{u"A", dtInteger, 0, 0}, {u"B", dtInteger, 0, 0}, {u"C", dtInteger, 0, 0}});
  struct Step {
    const char* Name;
    std::function<void()> Do;
    bool Modified[3];
    bool LastModified[3];
    bool RowModified;
  };
  // LastModified holds each value's mark from just before the row's latest SetModified call. For
  // example, the second clear finds A already cleared, so A's LastModified becomes false. Marking
  // the row marks every value, while C's earlier mark moves to LastModified.
  const Step Steps[] = {
      {"A written", [&] { F.Value(0).SetRawInteger(1); }, {true, false, false}, {false, false, false}, true},
      {"row cleared", [&] { F.Row->SetModified(false); }, {false, false, false}, {true, false, false}, false},
      {"cleared again", [&] { F.Row->SetModified(false); }, {false, false, false}, {false, false, false}, false},
      {"C written", [&] { F.Value(2).SetRawInteger(3); }, {false, false, true}, {false, false, false}, true},
      {"row marked", [&] { F.Row->SetModified(true); }, {true, true, true}, {false, false, true}, true},
      {"row cleared after all", [&] { F.Row->SetModified(false); }, {false, false, false}, {true, true, true}, false},
  };
  // The steps run in order on one fixture, so each step's expectations depend on the steps before
  // it.
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Name);
    S.Do();
    for (int32_t I = 0; I < 3; ++I) {
      EXPECT_EQ(F.Value(I).Modified(), S.Modified[I]) << I;
      EXPECT_EQ(F.Value(I).LastModified(), S.LastModified[I]) << I;
    }
    EXPECT_EQ(F.Row->Modified(), S.RowModified);
  }
}

TEST(RowBuffer, AComputedColumnsOwnValueNeverTouchesTheNextSlot) {
  // Rows made without computed values still get one value per column.
  RowValuesFixture F(csAnsi, {{u"Sum", dtInteger, 0, 0}, {u"Next", dtInteger, 0, 0}});
  // After Validate, the computed column shares Next's offset, so it has no slot bytes of its own.
  F.Columns->GetColumn(0)->SetComputed(true);
  F.Columns->Validate();
  ASSERT_EQ(F.Columns->GetColumn(0)->RowOffset(), F.Columns->GetColumn(1)->RowOffset());
  F.PutSlot(1, {1, 9, 0, 0, 0});
  TQRVStaticRowValue& Sum = F.Value(0);
  EXPECT_TRUE(Sum.GetNull());
  EXPECT_EQ(Sum.GetRawInteger(), 0);
  // Neither the flag change nor the write reaches the buffer: Next's slot keeps its has-value byte
  // and 9.
  Sum.SetNullFlag(true);
  Sum.SetRawInteger(77);
  EXPECT_EQ(F.Slot(1), (Bytes{1, 9, 0, 0, 0}));
}

TEST(RowBuffer, MissingOrShortBuffersReadNullAndRefuseWrites) {
  RowValuesFixture F(csAnsi, {{u"A", dtInteger, 0, 0}, {u"B", dtBigInt, 0, 0}});
  // The 17-byte header plus A's 5 bytes puts B at 22, and its 9 bytes would end at 31, past the 25
  // kept.
  F.Buffer.SetSize(25);  // B's slot would end at 31
  EXPECT_TRUE(F.Value(1).GetNull());
  EXPECT_EQ(F.Value(1).GetRawLargeInt(), 0);
  // The write is refused with an exception instead of growing the buffer, which stays at 25 bytes.
  EXPECT_THROW(F.Value(1).SetRawLargeInt(1), Exception);
  EXPECT_EQ(F.Buffer.Size(), 25);
  // With no buffer at all, values read as NULL and any write, even of the flag alone, throws.
  F.Row->SetBufferStream(nullptr);
  EXPECT_TRUE(F.Value(0).GetNull());
  EXPECT_THROW(F.Value(0).SetNullFlag(false), Exception);
}

TEST(RowBuffer, ReadOnlyColumnsRefuseThroughCheckReadOnly) {
  RowValuesFixture F(csAnsi, {{u"Stamp", dtInteger, 0, 0}});
  // CheckReadOnly returns without error while the column is not read-only; after SetReadOnly(true)
  // it raises error 1011 naming the column.
  F.Value(0).CheckReadOnly();
  F.Columns->GetColumn(0)->SetReadOnly(true);
  ExpectEngineError([&] { F.Value(0).CheckReadOnly(); }, 1011,
                    u"An error occurred with the column Stamp (The assignment target is read-only)");
}

}  // namespace
}  // namespace qrv
