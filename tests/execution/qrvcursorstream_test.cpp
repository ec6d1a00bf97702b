// The cursor stream: its bytes (checked against Python's struct and
// hashlib), its blocks, and loading it back into tables matched by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/qrvsettings.h"
#include "foundation/qrvdigest.h"
#include "foundation/qrverrormsgs.h"
#include "tests/execution/qrvcursorfile_testutil.h"
#include "tests/helpers/qrvshortstream.h"

namespace qrv::test {
namespace {

// Little-endian int32 at Offset.
int32_t StreamIntAt(const std::vector<uint8_t>& Bytes, size_t Offset) {
  // Reads the four bytes low byte first and reinterprets the unsigned result as signed.
  return static_cast<int32_t>(uint32_t{Bytes[Offset]} | uint32_t{Bytes[Offset + 1]} << 8 |
                              uint32_t{Bytes[Offset + 2]} << 16 | uint32_t{Bytes[Offset + 3]} << 24);
}

// The lengths of the blocks of a stream written without its size field.
std::vector<int32_t> StreamBlockLengths(const std::vector<uint8_t>& Bytes) {
  // Each block is a 4-byte length followed by that many bytes. The loop stops once fewer than 4
  // bytes remain.
  std::vector<int32_t> Lengths;
  for (size_t At = 0; At + 4 <= Bytes.size();) {
    Lengths.push_back(StreamIntAt(Bytes, At));
    At += 4 + static_cast<size_t>(Lengths.back());
  }
  return Lengths;
}

std::unique_ptr<TQRVMemoryStream> StreamOfBytes(const std::vector<uint8_t>& Bytes) {
  auto S = std::make_unique<TQRVMemoryStream>(-1);
  LoadBytes(*S, Bytes);
  return S;
}

// Builds streams by hand, for the ones no cursor writes.
class CursorStreamBuilder {
 public:
  // FBlock collects the contents of one block. Close writes that block's length and bytes into
  // FBytes and then empties FBlock for the next block.
  explicit CursorStreamBuilder(int32_t CharSet) : FBlock(CharSet) {}
  CursorStreamBuilder& Header(const TQRVDigest& Signature) {
    Signature.Save(FBlock);
    FBlock.WriteCurrency(Currency{22300});
    return Close();
  }
  // N is written apart from the names, so the count and the names can disagree on purpose.
  CursorStreamBuilder& Columns(int32_t N, const std::vector<std::u16string>& Names) {
    FBlock.WriteInteger(N);
    for (const std::u16string& Name : Names) FBlock.WriteString(Name);
    return Close();
  }
  // A data block of raw bytes under the given length.
  CursorStreamBuilder& Block(const std::vector<uint8_t>& Bytes, int32_t Length) {
    // The declared length is written as given and need not match the number of bytes that follow
    // it.
    Int(Length);
    FBytes.insert(FBytes.end(), Bytes.begin(), Bytes.end());
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return FBytes; }

 private:
  void Int(int32_t V) {
    for (int I = 0; I < 4; ++I) FBytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(V) >> (8 * I)));
  }
  CursorStreamBuilder& Close() {
    Int(FBlock.Size());
    FBytes.insert(FBytes.end(), FBlock.Memory(), FBlock.Memory() + FBlock.Size());
    FBlock.SetSize(0);
    FBlock.SetPosition(0);
    return *this;
  }
  TQRVMemoryStream FBlock;
  std::vector<uint8_t> FBytes;
};

TableSpec StreamQtyFlagSpec(const std::u16string& Name) {
  TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"Qty");
  Spec.AddColumn(u"Flag", dtBoolean, 0, 0);
  return Spec;
}

// (K INTEGER primary key, Name VARCHAR(10)).
TableSpec StreamKeyedSpec(const std::u16string& Name) {
  TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"K").Required = true;
  Spec.VarChar(u"Name", 10);
  Spec.Key(ctPrimaryKey, Name + u"PK", {u"K"});
  return Spec;
}

class CursorStreamTest : public CursorFileTest {
 public:
  // The stream of C, without its size field.
  static std::vector<uint8_t> Saved(TQRVLocalCursor& C) {
    TQRVMemoryStream S(-1);
    C.SaveToStream(S, false);
    return StreamBytes(S);
  }
  TQRVDigest DefaultSignature() const { return F->Session().Settings()->DefaultSignatureDigest(); }
};

TEST_F(CursorStreamTest, BytesOfTwoRowsMatchTheKnownStreamInBothCharacterSets) {
  for (int32_t CharSet : {csUnicode, csAnsi}) {
    SCOPED_TRACE(CharSet);
    Start(CharSet);
    TQRVLocalCursor& C = Open(Table(StreamQtyFlagSpec(u"QF")));
    Add(C, {{u"7", u"TRUE"}, {std::nullopt, u"FALSE"}});
    TQRVMemoryStream S(-1);
    C.SaveToStream(S, true);
    // The size field is included here, so the known record covers the whole stream.
    EXPECT_EQ(ToHex(StreamBytes(S)), ToHex(Known("stream_qty_flag", CharSet)));
    EXPECT_EQ(S.Position(), S.Size());
  }
}

TEST_F(CursorStreamTest, DataBlocksCloseAfterTheRowThatPassesSixtyFourKilobytes) {
  TQRVBaseTable* T = Table([] {
    TableSpec Spec;
    Spec.Name = u"Ints";
    Spec.Integer(u"N");
    return Spec;
  }());
  TQRVLocalCursor& C = Open(T);
  std::vector<int32_t> Lengths = StreamBlockLengths(Saved(C));
  // An empty table: the header and the column names only.
  EXPECT_EQ(Lengths, (std::vector<int32_t>{24, 4 + 4 + 2}));

  TQRVTableManager& M = OpenTable(*F, *T);
  // Small batches: a batch keeps a lock on every row it wrote.
  for (int32_t N = 1; N <= 20000; ++N) {
    if (N % 500 == 1) M.BeginBatchUpdate();
    RowBuffer Row(M);
    Row[1].SetAsInteger(N);
    InsertValues(M, *Row);
    if (N % 500 == 0) M.EndBatchUpdate();
  }
  Lengths = StreamBlockLengths(Saved(C));
  // 5 bytes a row: 13,108 rows pass 65,536 bytes, 6,892 are left.
  EXPECT_EQ(Lengths, (std::vector<int32_t>{24, 10, 65540, 34460}));
}

TEST_F(CursorStreamTest, LoadsFromAfterTheSizeFieldWithBytesToLoadTheSizeOrZero) {
  TQRVLocalCursor& Source = Open(Table(StreamKeyedSpec(u"Src")));
  Add(Source, {{u"1", u"one"}, {u"2", std::nullopt}, {u"3", u"three"}});
  TQRVMemoryStream S(-1);
  // Leading bytes move the stream's start to offset 4, showing that loading starts from the
  // current position, not from 0.
  S.WriteInteger(-77);  // something before the stream
  Source.SaveToStream(S, true);
  for (bool WholeSize : {true, false}) {
    SCOPED_TRACE(WholeSize);
    TQRVLocalCursor& Target = Open(Table(StreamKeyedSpec(WholeSize ? u"Dst1" : u"Dst2")));
    S.SetPosition(4);
    const int32_t Size = S.ReadInteger();
    // The size excludes the 4 leading bytes and the size field itself.
    EXPECT_EQ(Size, S.Size() - 8);
    Target.LoadFromStream(S, WholeSize ? Size : 0);
    EXPECT_EQ(S.Position(), S.Size());
    EXPECT_EQ(Rows(Target), Rows(Source)) << Show(Rows(Target));
  }
}

TEST_F(CursorStreamTest, ColumnsMatchByNameIgnoringCaseAndAMissingOneIs401) {
  TableSpec ABC;
  ABC.Name = u"ABC";
  ABC.Integer(u"A");
  ABC.VarChar(u"B", 10);
  ABC.Integer(u"C");
  TQRVLocalCursor& Source = Open(Table(ABC));
  Add(Source, {{u"1", u"x", u"10"}, {u"2", std::nullopt, std::nullopt}});
  const std::vector<uint8_t> Bytes = Saved(Source);

  TableSpec CAB;
  CAB.Name = u"CAB";
  CAB.Integer(u"c");
  CAB.Integer(u"a");
  CAB.VarChar(u"b", 10);
  TQRVLocalCursor& Target = Open(Table(CAB));
  // The target lists its columns as c, a, b, so each value lands by name rather than by position,
  // whatever the case of the name.
  Target.LoadFromStream(*StreamOfBytes(Bytes), 0);
  EXPECT_EQ(Rows(Target), (std::vector<TextRow>{{u"10", u"1", u"x"}, {std::nullopt, u"2", std::nullopt}}))
      << Show(Rows(Target));

  TableSpec AB;
  AB.Name = u"AB";
  AB.Integer(u"A");
  AB.VarChar(u"B", 10);
  TQRVLocalCursor& Lacking = Open(Table(AB));
  // The stream has a column C that AB lacks, so the load fails and no row is inserted.
  const EQRVException E = Failure([&] { Lacking.LoadFromStream(*StreamOfBytes(Bytes), 0); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The column C does not exist");
  EXPECT_TRUE(Rows(Lacking).empty());
}

TEST_F(CursorStreamTest, OnlyTheConfiguredOrTheDefaultSignatureIsAccepted) {
  TQRVLocalCursor& Source = Open(Table(StreamQtyFlagSpec(u"QF")));
  Add(Source, {{u"1", u"TRUE"}});
  TQRVEngineManagerSettings& Settings = *F->Session().Settings();
  const std::vector<uint8_t> Default = Saved(Source);
  Settings.SetSignature(u"Other_Signature");
  const std::vector<uint8_t> Other = Saved(Source);
  EXPECT_NE(Default, Other);

  TQRVLocalCursor& Target = Open(Table(StreamQtyFlagSpec(u"QF2")));
  // Configured "Other_Signature": its own streams and default ones load.
  Target.LoadFromStream(*StreamOfBytes(Other), 0);
  Target.LoadFromStream(*StreamOfBytes(Default), 0);
  EXPECT_EQ(Rows(Target).size(), 2u);

  // Once the default is the configured signature again, "Other" streams are refused and the two
  // rows already loaded stay.
  Settings.SetSignature(std::u16string(TQRVEngineManagerSettings::DefaultSignature));
  const EQRVException E = Failure([&] { Target.LoadFromStream(*StreamOfBytes(Other), 0); });
  EXPECT_EQ(E.ErrorCode(), 1003);
  EXPECT_EQ(E.ErrorMsg(), u"An error occurred in the cursor stream (The stream signature is invalid)");
  EXPECT_EQ(Rows(Target).size(), 2u);
}

TEST_F(CursorStreamTest, ACutInsideTheHeaderOrColumnBlockIsRefused) {
  TQRVLocalCursor& Source = Open(Table(StreamQtyFlagSpec(u"QF")));
  Add(Source, {{u"5", u"TRUE"}});
  const std::vector<uint8_t> Bytes = Saved(Source);
  // The size of the header and column blocks: 4 for the header length, 24 for the header, 4 for
  // the column block length (read at offset 28) and the column block's own length.
  const size_t HeaderAndColumns = 4 + 24 + 4 + static_cast<size_t>(StreamIntAt(Bytes, 28));
  TQRVLocalCursor& Target = Open(Table(StreamQtyFlagSpec(u"QF2")));
  for (size_t Cut = 0; Cut < HeaderAndColumns; ++Cut) {
    SCOPED_TRACE(Cut);
    const std::vector<uint8_t> Part(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Cut));
    const EQRVException E = Failure([&] { Target.LoadFromStream(*StreamOfBytes(Part), 0); });
    EXPECT_EQ(E.ErrorMsg(), u"An error occurred in the cursor stream (The stream data is truncated or invalid)");
    // The same bytes inside a longer stream, cut by BytesToLoad.
    const EQRVException Counted =
        Failure([&] { Target.LoadFromStream(*StreamOfBytes(Bytes), static_cast<int64_t>(Cut == 0 ? -1 : Cut)); });
    EXPECT_EQ(Counted.ErrorCode(), 1003);
  }
  EXPECT_TRUE(Rows(Target).empty());
}

TEST_F(CursorStreamTest, BadColumnCountsAndBlockLengthsAreRefused) {
  TQRVLocalCursor& Target = Open(Table(StreamQtyFlagSpec(u"QF")));
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::u16string_view Detail;
  };
  // The bytes of one row: a zero null byte and int32 7 for Qty, then a zero null byte and 1 for
  // Flag.
  const std::vector<uint8_t> OneRow = {0, 7, 0, 0, 0, 0, 1};
  const std::vector<Case> Cases = {
      {"no columns", CursorStreamBuilder(csUnicode).Header(DefaultSignature()).Columns(0, {}).Bytes(),
       Detail1003InvalidColumnCount},
      {"negative column count", CursorStreamBuilder(csUnicode).Header(DefaultSignature()).Columns(-3, {}).Bytes(),
       Detail1003InvalidColumnCount},
      {"more names than bytes", CursorStreamBuilder(csUnicode).Header(DefaultSignature()).Columns(3, {u"Qty"}).Bytes(),
       Detail1003TruncatedOrInvalid},
      {"name longer than its block",
       CursorStreamBuilder(csUnicode).Header(DefaultSignature()).Columns(1, {u"Qty"}).Bytes(),
       Detail1003TruncatedOrInvalid},
      {"negative data block length",
       CursorStreamBuilder(csUnicode).Header(DefaultSignature()).Columns(2, {u"Qty", u"Flag"}).Block(OneRow, -1).Bytes(),
       Detail1003TruncatedOrInvalid},
      {"row cut by its block length",
       CursorStreamBuilder(csUnicode).Header(DefaultSignature()).Columns(2, {u"Qty", u"Flag"}).Block(OneRow, 6).Bytes(),
       Detail1003TruncatedOrInvalid},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> Bytes = C.Bytes;
    // Offset 36 is the byte after the 4-byte header length, the 24-byte header, the 4-byte column
    // block length and the 4-byte column count.
    if (std::string(C.Name) == "name longer than its block") Bytes[28 + 4 + 4] = 200;  // count of "Qty"
    // Dropping the last of OneRow's 7 bytes makes the block exactly as long as the declared 6, yet
    // still one byte short of a whole row.
    if (std::string(C.Name) == "row cut by its block length") Bytes.pop_back();
    const EQRVException E = Failure([&] { Target.LoadFromStream(*StreamOfBytes(Bytes), 0); });
    EXPECT_EQ(E.ErrorCode(), 1003);
    EXPECT_EQ(E.ErrorMsg(), FormatMsg(Msg1003CursorStream, {C.Detail}));
  }
  EXPECT_TRUE(Rows(Target).empty());
}

// A stream cut anywhere in a data block gives its complete rows when the
// cut falls between rows (or inside the length field), and otherwise
// nothing at all: a row cut inside a value is never inserted.
TEST_F(CursorStreamTest, ACutDataBlockKeepsItsWholeRowsOrLoadsNothing) {
  TQRVLocalCursor& Source = Open(Table(StreamKeyedSpec(u"Src")));
  Add(Source, {{u"1", u"a"}, {u"2", std::nullopt}, {u"3", u"ccc"}, {u"4", u""}});
  const std::vector<TextRow> All = Rows(Source);
  const std::vector<uint8_t> Bytes = Saved(Source);
  const size_t DataStart = 4 + 24 + 4 + static_cast<size_t>(StreamIntAt(Bytes, 28));
  // Row ends inside the data block: a null byte and an int32, then a null
  // byte and (unless NULL) an int32 count and UTF-16 characters.
  std::vector<size_t> RowEnds;
  size_t End = 0;
  for (const TextRow& R : All) {
    // For example, "a" takes 5 + 1 + 4 + 2 = 12 bytes, the NULL row takes 6, "ccc" takes 16 and ""
    // takes 10. The rows end at 12, 18, 34 and 44.
    End += 5 + 1 + (R[1] ? 4 + 2 * R[1]->size() : 0);
    RowEnds.push_back(End);
  }
  ASSERT_EQ(DataStart + 4 + End, Bytes.size());

  TQRVLocalCursor& Target = Open(Table(StreamKeyedSpec(u"Dst")));
  for (size_t Cut = DataStart; Cut <= Bytes.size(); ++Cut) {
    SCOPED_TRACE(Cut);
    const std::vector<uint8_t> Part(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Cut));
    // A cut inside the 4-byte block length counts as 0 bytes of content and is treated like a cut
    // between rows.
    const size_t Content = Cut < DataStart + 4 ? 0 : Cut - DataStart - 4;
    size_t Whole = 0;
    while (Whole < RowEnds.size() && RowEnds[Whole] <= Content) ++Whole;
    const bool AtBoundary = Content == 0 || (Whole > 0 && RowEnds[Whole - 1] == Content);
    if (AtBoundary) {
      Target.LoadFromStream(*StreamOfBytes(Part), 0);
      EXPECT_EQ(Rows(Target), std::vector<TextRow>(All.begin(), All.begin() + static_cast<std::ptrdiff_t>(Whole)));
      // Empties the target so that each cut starts from no rows.
      Target.Empty(false);
    } else {
      const EQRVException E = Failure([&] { Target.LoadFromStream(*StreamOfBytes(Part), 0); });
      EXPECT_EQ(E.ErrorMsg(), u"An error occurred in the cursor stream (The stream data is truncated or invalid)");
      EXPECT_TRUE(Rows(Target).empty());
    }
  }
}

TEST_F(CursorStreamTest, ReadOnlyCursorsRefuseLoadsAndDuplicateKeysLeaveTheTableAlone) {
  TQRVLocalCursor& Source = Open(Table(StreamKeyedSpec(u"Src")));
  Add(Source, {{u"1", u"a"}, {u"5", u"b"}, {u"9", u"c"}});
  const std::vector<uint8_t> Bytes = Saved(Source);

  TQRVBaseTable* T = Table(StreamKeyedSpec(u"Dst"));
  TQRVLocalCursor& ReadOnly = Open(T, true, true, u"T");
  // The cursor is read-only, so the load fails with error 1000, which names the cursor T.
  EQRVException E = Failure([&] { ReadOnly.LoadFromStream(*StreamOfBytes(Bytes), 0); });
  EXPECT_EQ(E.ErrorCode(), 1000);
  EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the cursor T (An attempt was made to update a read-only cursor)");

  TQRVLocalCursor& Target = Open(T, true);
  Add(Target, {{u"5", u"kept"}});
  // Key 5 already exists. Error 1004 must leave the table as it was, without rows 1 and 9, which
  // did not clash.
  E = Failure([&] { Target.LoadFromStream(*StreamOfBytes(Bytes), 0); });
  EXPECT_EQ(E.ErrorCode(), 1004);
  EXPECT_EQ(Rows(Target), (std::vector<TextRow>{{u"5", u"kept"}}));

  std::vector<int32_t> LoadErrors;
  for (const RecordedEvent& Event : F->Session().Events)
    if (Event.FunctionCode == fcCursorLoadFromStream && Event.Category == lcError)
      LoadErrors.push_back(Event.ErrorCode);
  EXPECT_EQ(LoadErrors, (std::vector<int32_t>{1000, 1004}));
}

TEST_F(CursorStreamTest, AShortWriteAnywhereIsRefusedAndLogged) {
  TQRVLocalCursor& C = Open(Table(StreamQtyFlagSpec(u"QF")));
  Add(C, {{u"7", u"TRUE"}, {std::nullopt, u"FALSE"}});
  const size_t Size = Known("stream_qty_flag", csUnicode).size();
  for (size_t Budget = 0; Budget < Size; ++Budget) {
    SCOPED_TRACE(Budget);
    ShortStream S;
    // Lets the stream's total writes reach Budget bytes. For example, Budget 10 with a 4-byte
    // write at position 8 lets 2 bytes through.
    S.WriteLimit = [Budget](int64_t Position, int32_t Count) {
      return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(Count, int64_t(Budget) - Position)));
    };
    const EQRVException E = Failure([&] { C.SaveToStream(S, true); });
    EXPECT_EQ(E.ErrorMsg(), u"An error occurred in the cursor stream (The stream data could not be written)");
  }
  // The size field's final write fails: the stream is left at its end.
  ShortStream S;
  int32_t Writes = 0;
  // Lets the first write through whole and gives 0 for any later write at position 0, which is
  // where the size field is written again.
  S.WriteLimit = [&Writes](int64_t Position, int32_t Count) { return ++Writes > 1 && Position == 0 ? 0 : Count; };
  const EQRVException E = Failure([&] { C.SaveToStream(S, true); });
  EXPECT_EQ(E.ErrorCode(), 1003);
  EXPECT_EQ(static_cast<TQRVStream&>(S).Position(), static_cast<TQRVStream&>(S).Size());
  int32_t SaveErrors = 0;
  for (const RecordedEvent& Event : F->Session().Events)
    SaveErrors += Event.FunctionCode == fcCursorSaveToStream && Event.ErrorCode == 1003;
  // Each refused save logs one error: one for each budget from 0 to Size-1, plus the final save.
  EXPECT_EQ(SaveErrors, static_cast<int32_t>(Size) + 1);
}

TEST_F(CursorStreamTest, SavesOnlyTheRowsShown) {
  TQRVBaseTable* T = Table(StreamKeyedSpec(u"Src"));
  TQRVLocalCursor& Indexed = Open(T, true);
  Add(Indexed, {{u"4", u"d"}, {u"1", u"a"}, {u"3", u"c"}, {u"2", u"b"}, {u"5", u"e"}});

  // A key range.
  auto From = Indexed.CreateRow(false), To = Indexed.CreateRow(false);
  // Keys 2 to 4 form the range, so only the rows the range shows are saved.
  From->Values().Items(1)->SetAsInteger(2);
  To->Values().Items(1)->SetAsInteger(4);
  Indexed.PopulateKey(*From, -1);
  Indexed.PopulateKey(*To, -1);
  Indexed.SetRange(From->KeyValues(), To->KeyValues());
  TQRVLocalCursor& Ranged = Open(Table(StreamKeyedSpec(u"Ranged")), true);
  Ranged.LoadFromStream(*StreamOfBytes(Saved(Indexed)), 0);
  EXPECT_EQ(Rows(Ranged), (std::vector<TextRow>{{u"2", u"b"}, {u"3", u"c"}, {u"4", u"d"}}));

  // A deleted row: a plain cursor walks its slot, the stream leaves it out.
  TQRVLocalCursor& Plain = Open(T);
  Plain.First();
  // In insert order the second physical row is key 1, so key 1 is the row deleted.
  Plain.Next();
  auto Row = Plain.CreateRow(false);
  Plain.GetCurrentRow(*Row, false);
  Plain.GetCurrentRow(*Row, true);
  ASSERT_TRUE(Plain.Delete(*Row));
  TQRVLocalCursor& Live = Open(Table(StreamKeyedSpec(u"Live")), true);
  Live.LoadFromStream(*StreamOfBytes(Saved(Plain)), 0);
  EXPECT_EQ(Rows(Live), (std::vector<TextRow>{{u"2", u"b"}, {u"3", u"c"}, {u"4", u"d"}, {u"5", u"e"}}));

  // The client row filter: odd keys only.
  TQRVLocalCursor& Filtered = Open(T, true);
  auto FilterRow = Filtered.CreateRow(false);
  Filtered.SetFilterRow(FilterRow.get());
  // Key 1 has already been deleted, so only keys 3 and 5 pass the odd-key filter.
  Filtered.SetOnFilterRow([&](bool& Accept) { Accept = FilterRow->Values().Items(1)->AsInteger() % 2 == 1; });
  TQRVLocalCursor& Odd = Open(Table(StreamKeyedSpec(u"Odd")), true);
  Odd.LoadFromStream(*StreamOfBytes(Saved(Filtered)), 0);
  EXPECT_EQ(Rows(Odd), (std::vector<TextRow>{{u"3", u"c"}, {u"5", u"e"}}));
}

TEST_F(CursorStreamTest, CopyLoadsTheRowsIntoTheOtherCursor) {
  TQRVLocalCursor& Source = Open(Table(StreamKeyedSpec(u"Src")), true);
  Add(Source, {{u"1", u"a"}, {u"2", std::nullopt}});
  TQRVLocalCursor& Target = Open(Table(StreamKeyedSpec(u"Dst")), true);
  // Copy moves the shown rows into the other cursor's table, and the two cursors then show equal
  // rows.
  Source.Copy(Target);
  EXPECT_EQ(Rows(Target), Rows(Source));
}

}  // namespace
}  // namespace qrv::test
