/*
 * Tests the stream base class and the memory stream. It covers CRC-32, little-endian typed values,
 * and length-prefixed and fixed strings under the character sets -1, 0 and 1; the layouts show -1
 * as raw, 0 as one byte per character and 1 as UTF-16. It also covers growth and shrinking,
 * borrowed memory, in-buffer space operations, copies between streams, 8-byte block encryption and
 * random robustness. VectorStream implements only the raw primitives, so the base class's default
 * code is checked against the memory stream's own overrides. Bad positions and counts must raise
 * the plain Exception with one message, never EQRVException.
 */
#include "foundation/qrvstream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

#include "foundation/qrvdigest.h"
#include "helpers/qrvhexstream.h"

namespace qrv {
namespace {

using ::qrv::test::StreamBytes;

// Copies each char as one byte, with no encoding step.
TQRVBytes Ascii(std::string_view Text) { return TQRVBytes(Text.begin(), Text.end()); }

// Runs Action and expects the plain stream refusal.
void ExpectRefused(const std::function<void()>& Action) {
  // The EQRVException handler comes before the general one, so an engine exception is reported as
  // a failure rather than matched as a refusal.
  try {
    Action();
    ADD_FAILURE() << "no exception";
  } catch (const EQRVException& E) {
    ADD_FAILURE() << "engine exception instead of the plain one";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"Invalid stream position or count");
  }
}

// A stream kept in a vector that relies on the base class for everything
// it can, the way a file stream does.
class VectorStream : public TQRVStream {
 public:
  TQRVBytes Data;
  int64_t Pos = 0;
  int32_t Reads = 0;

  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override {
    // No clamping is done, so Seek can leave Pos negative or past the end, as a real file stream
    // may.
    Pos = (Origin == orBeginning ? 0 : Origin == orCurrent ? Pos : int64_t(Data.size())) + Offset;
    return Pos;
  }
  int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) override {
    // The count is cut to the room left after Offset, so this form never writes past Buffer.
    return Read(Buffer.data() + Offset, std::min<int32_t>(Count, int32_t(Buffer.size()) - Offset));
  }
  int32_t Read(void* Buffer, int32_t Count) override {
    // A caller that keeps reading an exhausted stream would never end.
    if (++Reads > 1000) throw std::runtime_error("read loop does not end");
    // N clamps to 0 when Pos is at or past the end, so a read there returns 0 and moves nothing.
    const int64_t N = std::max<int64_t>(0, std::min<int64_t>(Count, int64_t(Data.size()) - Pos));
    if (N > 0) std::memcpy(Buffer, Data.data() + Pos, size_t(N));
    Pos += N;
    return int32_t(N);
  }
  int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) override {
    return Write(Buffer.data() + Offset, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    // A write past the end grows Data first; any gap is zero-filled by resize.
    if (size_t(Pos + Count) > Data.size()) Data.resize(size_t(Pos + Count));
    std::memcpy(Data.data() + Pos, Buffer, size_t(Count));
    Pos += Count;
    return Count;
  }

 protected:
  int64_t DoGetPosition() const override { return Pos; }
  void DoSetPosition(int64_t Value) override { Pos = Value; }
  int64_t DoGetSize() const override { return int64_t(Data.size()); }
  void DoSetSize(int64_t Value) override { Data.resize(size_t(Value)); }
};

uint32_t ZlibComplement(const TQRVBytes& Data, size_t Count) {
  // zlib returns the finished CRC, and inverting it gives the value CalculateCRC32 is expected to
  // return. For an empty buffer, crc32 is 0 and its complement is 0xFFFFFFFF, which matches the ""
  // case below.
  return ~uint32_t(crc32(0, Data.data(), uInt(Count)));
}

// ---------------------------------------------------------------------------
// CRC-32

TEST(StreamCrcTest, KnownAnswers) {
  struct Case {
    std::string_view Text;
    uint32_t Crc;
  };
  // The standard CRC-32 of "123456789" is 0xCBF43926, and 0x340BC6D9 is its complement.
  const Case Cases[] = {{"123456789", 0x340BC6D9u}, {"abc", 0xCADBBE3Du}, {"", 0xFFFFFFFFu}};
  for (const Case& C : Cases) {
    TQRVMemoryStream M(-1);
    M.Write(Ascii(C.Text), 0, int32_t(C.Text.size()));
    // A count of 0 covers the whole stream from byte 0, even though the write has left the
    // position at the end.
    EXPECT_EQ(M.CalculateCRC32(0), C.Crc) << C.Text;
    VectorStream V;
    V.Data = Ascii(C.Text);
    EXPECT_EQ(V.CalculateCRC32(0), C.Crc) << C.Text;
  }
}

TEST(StreamCrcTest, EqualsComplementOfZlibOverRandomBuffers) {
  const uint32_t Seed = 5123;
  std::mt19937 Gen(Seed);
  for (int Round = 0; Round < 60; ++Round) {
    // Lengths around the 8-byte stride and across the 64 KB chunks.
    const size_t Length = Round < 40 ? size_t(Round) : size_t(Gen() % 200000);
    TQRVBytes Data(Length);
    for (auto& B : Data) B = uint8_t(Gen());
    TQRVMemoryStream M(-1);
    M.Write(Data, 0, int32_t(Length));
    // Part runs from 1 to Length (0 when the buffer is empty); a count of Part covers the first
    // Part bytes.
    const size_t Part = Length ? Gen() % Length + 1 : 0;
    ASSERT_EQ(M.CalculateCRC32(0), ZlibComplement(Data, Length)) << "seed " << Seed << " length " << Length;
    ASSERT_EQ(M.CalculateCRC32(int32_t(Part)), ZlibComplement(Data, Part)) << "seed " << Seed;
    VectorStream V;
    V.Data = Data;
    ASSERT_EQ(V.CalculateCRC32(int32_t(Part)), ZlibComplement(Data, Part)) << "seed " << Seed;
  }
}

TEST(StreamCrcTest, BaseStreamKeepsPositionAndStopsAtTheEnd) {
  VectorStream V;
  V.Data = Ascii("123456789");
  V.Pos = 4;
  // The position is 4, yet all 9 bytes are summed: the CRC starts at byte 0 and puts the position
  // back afterwards.
  EXPECT_EQ(V.CalculateCRC32(0), 0x340BC6D9u);
  EXPECT_EQ(V.Pos, 4);
  // A count beyond the data covers what is there and returns.
  EXPECT_EQ(V.CalculateCRC32(1000), 0x340BC6D9u);
  EXPECT_EQ(V.Pos, 4);
  // Reaching the end must stop the loop after a few reads, well short of the read guard.
  EXPECT_LE(V.Reads, 4);

  TQRVMemoryStream M(-1);
  M.Write(Ascii("123456789"), 0, 9);
  M.SetPosition(3);
  EXPECT_EQ(M.CalculateCRC32(1000), 0x340BC6D9u);
  // A negative count sums nothing and gives the starting value, the same as for an empty stream.
  EXPECT_EQ(M.CalculateCRC32(-4), 0xFFFFFFFFu);
  EXPECT_EQ(M.Position(), 3);
}

// ---------------------------------------------------------------------------
// Layouts

TEST(MemoryStreamTest, TypedValuesAreLittleEndian) {
  // Trace of the expected bytes: -2 as a small int is FE FF and 0xABCD is CD AB. -2 as an integer
  // is FE FF FF FF, and 0x01020304 is 04 03 02 01. 1.0 as a double is six zero bytes then F0 3F.
  // Raw currency 22300 = 0x571C is stored in 8 bytes as 1C 57 followed by six zeros.
  TQRVMemoryStream S(-1);
  S.WriteByte(0xAB);
  S.WriteBoolean(true);
  S.WriteBoolean(false);
  S.WriteSmallInt(-2);
  S.WriteWord(0xABCD);
  S.WriteInteger(-2);
  S.WriteLongWord(0x01020304u);
  S.WriteLargeInt(0x0102030405060708LL);
  S.WriteDouble(1.0);
  S.WriteCurrency(Currency::FromRaw(22300));
  const TQRVBytes Expected = {0xAB, 1, 0, 0xFE, 0xFF, 0xCD, 0xAB, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1,
                              8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                              0x1C, 0x57, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(StreamBytes(S), Expected);
  // The 39 bytes written leave the position at the end.
  EXPECT_EQ(S.Position(), S.Size());

  S.SetPosition(0);
  EXPECT_EQ(S.ReadByte(), 0xAB);
  EXPECT_TRUE(S.ReadBoolean());
  EXPECT_FALSE(S.ReadBoolean());
  EXPECT_EQ(S.ReadSmallInt(), -2);
  EXPECT_EQ(S.ReadWord(), 0xABCD);
  EXPECT_EQ(S.ReadInteger(), -2);
  EXPECT_EQ(S.ReadLongWord(), 0x01020304u);
  EXPECT_EQ(S.ReadLargeInt(), 0x0102030405060708LL);
  EXPECT_EQ(S.ReadDouble(), 1.0);
  EXPECT_EQ(S.ReadCurrency(), Currency::FromRaw(22300));
  EXPECT_EQ(S.Available(), 0);

  // Any non-zero byte reads as true.
  S.SetPosition(0);
  // The first byte is 0xAB, which still reads as true.
  EXPECT_TRUE(S.ReadBoolean());
}

// Only 3 bytes are present. Every read that needs more than 3 returns 0 and leaves the position at
// 0. A word then takes 0x0201, and the next word finds a single byte, returns 0 and stays put. A
// byte read takes 3, and after that nothing is left.
TEST(MemoryStreamTest, ShortReadsReturnZeroAndDoNotMove) {
  TQRVMemoryStream S(-1);
  S.Write(TQRVBytes{1, 2, 3}, 0, 3);
  S.SetPosition(0);
  EXPECT_EQ(S.ReadInteger(), 0);
  EXPECT_EQ(S.ReadLongWord(), 0u);
  EXPECT_EQ(S.ReadLargeInt(), 0);
  EXPECT_EQ(S.ReadDouble(), 0.0);
  EXPECT_EQ(S.ReadCurrency(), Currency{});
  EXPECT_EQ(S.Position(), 0);
  EXPECT_EQ(S.ReadWord(), 0x0201);
  EXPECT_EQ(S.ReadWord(), 0);
  EXPECT_EQ(S.ReadByte(), 3);
  EXPECT_EQ(S.ReadByte(), 0);
  EXPECT_FALSE(S.ReadBoolean());
  EXPECT_EQ(S.Position(), 3);

  // The base class's form reads what there is and reports the count.
  S.SetPosition(0);
  TQRVStream& Base = S;
  int32_t Value = 7;
  // The base form reports the 3 bytes it found and sets Value to 0 rather than to a partial value.
  EXPECT_EQ(Base.ReadInteger(Value), 3);
  EXPECT_EQ(Value, 0);
  S.SetPosition(0);
  // The integer overwrites the 3 bytes and extends the stream to 4, so the next read finds all of
  // it.
  Base.WriteInteger(0x11223344);
  S.SetPosition(0);
  EXPECT_EQ(Base.ReadInteger(Value), 4);
  EXPECT_EQ(Value, 0x11223344);
}

TEST(MemoryStreamTest, StringLayouts) {
  struct Case {
    const char* Name;
    int32_t CharacterSet;
    std::function<void(TQRVMemoryStream&)> Write;
    TQRVBytes Expected;
  };
  // The Unicode stream writes a 4-byte character count, or a 2-byte one when Word is set, then
  // UTF-16LE. The ANSI stream writes one byte per character, and a count limits how many
  // characters are taken. The code page picks the byte: in 1252 the euro becomes 0x80, in 1251
  // U+041F becomes 0xCF, and an unmappable character becomes 0x3F. Fixed strings have no prefix
  // and are padded with spaces or cut to length. A raw stream writes no strings at all, only
  // bytes.
  const Case Cases[] = {
      {"unicode", 1, [](auto& S) { S.WriteString(u"AB"); }, {2, 0, 0, 0, 0x41, 0, 0x42, 0}},
      {"unicode word", 1, [](auto& S) { S.WriteString(u"AB", 0, true); }, {2, 0, 0x41, 0, 0x42, 0}},
      {"ansi", 0, [](auto& S) { S.WriteString(u"AB"); }, {2, 0, 0, 0, 0x41, 0x42}},
      {"ansi word", 0, [](auto& S) { S.WriteString(u"AB", 0, true); }, {2, 0, 0x41, 0x42}},
      {"unicode first 1", 1, [](auto& S) { S.WriteString(u"AB", 1); }, {1, 0, 0, 0, 0x41, 0}},
      {"euro to ansi", 0, [](auto& S) { S.WriteUnicodeString(u"\u20ac", 0, false, 1252); }, {1, 0, 0, 0, 0x80}},
      {"cyrillic code page", 0, [](auto& S) { S.WriteUnicodeString(u"\u041f", 0, false, 1251); }, {1, 0, 0, 0, 0xCF}},
      {"unmappable", 0, [](auto& S) { S.WriteString(u"a\u4e2d"); }, {2, 0, 0, 0, 0x61, 0x3F}},
      {"ansi text to unicode", 1, [](auto& S) { S.WriteAnsiString("\x80", 0, true, 1252); }, {1, 0, 0xAC, 0x20}},
      {"ansi text to ansi", 0, [](auto& S) { S.WriteAnsiString("\x80z", 1); }, {1, 0, 0, 0, 0x80}},
      {"fixed 4", 1, [](auto& S) { S.WriteFixedString(u"AB", 4); }, {0x41, 0, 0x42, 0, 0x20, 0, 0x20, 0}},
      {"fixed 1", 1, [](auto& S) { S.WriteFixedString(u"AB", 1); }, {0x41, 0}},
      {"fixed 0", 1, [](auto& S) { S.WriteFixedString(u"AB", 0); }, {}},
      {"fixed ansi 4", 0, [](auto& S) { S.WriteFixedString(u"AB", 4); }, {0x41, 0x42, 0x20, 0x20}},
      {"fixed ansi text", 1, [](auto& S) { S.WriteFixedAnsiString("A", 2); }, {0x41, 0, 0x20, 0}},
      {"fixed ansi cut", 0, [](auto& S) { S.WriteFixedAnsiString("ABC", 2); }, {0x41, 0x42}},
      {"bytes", -1, [](auto& S) { S.WriteBytes({7, 8}); }, {2, 0, 0, 0, 7, 8}},
      {"bytes word first 1", -1, [](auto& S) { S.WriteBytes({7, 8}, 1, true); }, {1, 0, 7}},
      {"fixed bytes", -1, [](auto& S) { S.WriteFixedBytes({7, 8}, 4); }, {7, 8, 0, 0}},
      {"fixed bytes cut", -1, [](auto& S) { S.WriteFixedBytes({7, 8}, 1); }, {7}},
      {"raw stream strings", -1,
       [](auto& S) {
         S.WriteString(u"AB");
         S.WriteAnsiString("AB");
         S.WriteFixedString(u"AB", 4);
         S.WriteFixedAnsiString("AB", 4);
       },
       {}},
  };
  for (const Case& C : Cases) {
    TQRVMemoryStream S(C.CharacterSet);
    C.Write(S);
    EXPECT_EQ(StreamBytes(S), C.Expected) << C.Name;
    // Every write, even the raw stream's empty one, leaves the position at the end.
    EXPECT_EQ(S.Position(), S.Size()) << C.Name;
  }
}

TEST(MemoryStreamTest, StringsReadBack) {
  // Both character sets and both prefix widths must round-trip. The fixed string reads back padded
  // as "xy  ", and an empty string writes a zero count and reads back empty.
  for (int32_t Cs : {0, 1}) {
    for (bool Word : {false, true}) {
      TQRVMemoryStream S(Cs);
      S.WriteString(u"Gr\u00fc\u00dfe", 0, Word);
      S.WriteAnsiString("caf\xe9", 0, Word, 1252);
      S.WriteFixedString(u"xy", 4);
      S.WriteString(u"");
      S.SetPosition(0);
      std::u16string U;
      std::string A;
      S.ReadString(U, Word);
      EXPECT_EQ(U, u"Gr\u00fc\u00dfe") << Cs << Word;
      S.ReadAnsiString(A, Word, 1252);
      EXPECT_EQ(A, "caf\xe9") << Cs << Word;
      S.ReadFixedString(U, 4);
      EXPECT_EQ(U, u"xy  ") << Cs << Word;
      S.ReadString(U);
      EXPECT_EQ(U, u"");
      EXPECT_EQ(S.Available(), 0);
    }
  }
  // The code page decodes an ANSI stream's bytes.
  TQRVMemoryStream Cyr(0);
  Cyr.WriteAnsiString("\xcf\xf0");
  Cyr.SetPosition(0);
  std::u16string Text;
  // The 1251 code page turns the stored bytes CF F0 into U+041F U+0440.
  Cyr.ReadString(Text, false, 1251);
  EXPECT_EQ(Text, u"\u041f\u0440");
  // A raw stream reads no strings and does not move.
  TQRVMemoryStream Raw(-1);
  Raw.WriteBytes({2, 0, 0, 0, 0x41, 0x42});
  Raw.SetPosition(0);
  std::u16string U = u"old";
  // ReadString on a raw stream empties U and leaves the position alone. WriteBytes wrote a count
  // of 6 ahead of the six bytes, so ReadBytes returns those six. Reading from position 7 finds
  // only 3 of the 10 stream bytes, which is all ReadFixedBytes gets.
  Raw.ReadString(U);
  EXPECT_EQ(U, u"");
  EXPECT_EQ(Raw.Position(), 0);
  TQRVBytes B;
  Raw.ReadBytes(B);
  EXPECT_EQ(B, (TQRVBytes{2, 0, 0, 0, 0x41, 0x42}));
  Raw.SetPosition(7);
  Raw.ReadFixedBytes(B, 10);
  EXPECT_EQ(B, (TQRVBytes{0, 0x41, 0x42}));
}

TEST(MemoryStreamTest, PrefixClaimingMoreThanRemainsTakesTheRest) {
  // Prefixes near 2^31 must not overflow when doubled into a byte count.
  for (uint32_t Prefix : {3u, 0x40000000u, 0x7FFFFFFFu}) {
    TQRVMemoryStream S(1);
    S.WriteLongWord(Prefix);
    S.WriteFixedString(u"AB", 2);
    S.SetPosition(0);
    std::u16string U;
    S.ReadString(U);
    EXPECT_EQ(U, u"AB") << Prefix;
    EXPECT_EQ(S.Available(), 0);

    // On the ANSI stream the fixed string is 2 bytes, so both ReadString and ReadBytes take just
    // those 2, whatever the prefix claims.
    TQRVMemoryStream A(0);
    A.WriteLongWord(Prefix);
    A.WriteFixedString(u"AB", 2);
    A.SetPosition(0);
    A.ReadString(U);
    EXPECT_EQ(U, u"AB") << Prefix;
    A.SetPosition(0);
    TQRVBytes B;
    A.ReadBytes(B);
    EXPECT_EQ(B, Ascii("AB"));
  }
  // A negative 4-byte prefix takes nothing.
  TQRVMemoryStream S(1);
  // A prefix of -1 is consumed, moving the position to 4, but no characters are taken.
  S.WriteInteger(-1);
  S.WriteFixedString(u"AB", 2);
  S.SetPosition(0);
  std::u16string U = u"x";
  S.ReadString(U);
  EXPECT_EQ(U, u"");
  EXPECT_EQ(S.Position(), 4);
}

// A stream whose content must be whole hears of every read that finds
// less than its form needs; reads that find all of it say nothing.
TEST(MemoryStreamTest, ReadsThatFindTooLittleTellTheStream) {
  // The override only counts calls, which lets each case show whether the stream was told.
  class TCountingStream : public TQRVMemoryStream {
   public:
    using TQRVMemoryStream::TQRVMemoryStream;
    void DataInvalid() override { ++Told; }
    int32_t Told = 0;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::function<void(TCountingStream&)> Read;
    int32_t Told;
  };
  std::u16string Text;
  TQRVBytes Bytes;
  // A 3-character count with 2 characters present notifies the stream, as does a count of -1. Two
  // bytes cannot hold a 4-byte prefix at all. ReadItemCount weighs count × item size against what
  // remains: 3 × 2 = 6 exceeds 4 and notifies, while 2 × 2 = 4 fits.
  const std::vector<TCase> Cases = {
      {"an integer of 3 bytes", {1, 2, 3}, [](TCountingStream& S) { S.ReadInteger(); }, 1},
      {"an integer of 4 bytes", {1, 2, 3, 4}, [](TCountingStream& S) { S.ReadInteger(); }, 0},
      {"a boolean of none", {}, [](TCountingStream& S) { S.ReadBoolean(); }, 1},
      {"a string of 3 characters over 2", {3, 0, 0, 0, 'A', 0, 'B', 0},
       [&](TCountingStream& S) { S.ReadString(Text); }, 1},
      {"a string of 2 characters", {2, 0, 0, 0, 'A', 0, 'B', 0}, [&](TCountingStream& S) { S.ReadString(Text); }, 0},
      {"a string of -1 characters", {255, 255, 255, 255}, [&](TCountingStream& S) { S.ReadString(Text); }, 1},
      {"bytes whose prefix is cut", {5, 0}, [&](TCountingStream& S) { S.ReadBytes(Bytes); }, 1},
      {"a count of 3 items of 2 bytes over 4", {3, 0, 0, 0, 1, 2, 3, 4},
       [](TCountingStream& S) { ReadItemCount(S, 2); }, 1},
      {"a count of 2 items of 2 bytes", {2, 0, 0, 0, 1, 2, 3, 4}, [](TCountingStream& S) { ReadItemCount(S, 2); }, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCountingStream S(1);
    // An empty case writes nothing, so the stream is read with no buffer at all.
    if (!Case.Bytes.empty()) S.Write(Case.Bytes.data(), static_cast<int32_t>(Case.Bytes.size()));
    S.SetPosition(0);
    try {
      Case.Read(S);
    } catch (const Exception&) {
      // ReadItemCount raises its own error after telling the stream.
    }
    EXPECT_EQ(S.Told, Case.Told);
  }
}

// A 2-byte prefix cannot hold 65536. Each write is refused before anything, prefix included, is
// written, so size and position stay at 1.
TEST(MemoryStreamTest, WordSizedPrefixCannotHoldMoreThan65535) {
  const std::u16string Long(65536, u'x');
  const TQRVBytes LongBytes(65536, 1);
  struct Case {
    const char* Name;
    int32_t CharacterSet;
    std::function<void(TQRVMemoryStream&)> Write;
  };
  const Case Cases[] = {
      {"unicode", 1, [&](auto& S) { S.WriteString(Long, 0, true); }},
      {"ansi", 0, [&](auto& S) { S.WriteString(Long, 0, true); }},
      {"ansi text", 1, [&](auto& S) { S.WriteAnsiString(std::string(65536, 'x'), 0, true); }},
      {"bytes", -1, [&](auto& S) { S.WriteBytes(LongBytes, 0, true); }},
  };
  for (const Case& C : Cases) {
    TQRVMemoryStream S(C.CharacterSet);
    S.WriteByte(9);
    ExpectRefused([&] { C.Write(S); });
    EXPECT_EQ(S.Size(), 1) << C.Name;
    EXPECT_EQ(S.Position(), 1) << C.Name;
  }
  // 65,535 still fits.
  TQRVMemoryStream S(1);
  S.WriteString(Long, 65535, true);
  // That is a 2-byte prefix plus 65535 UTF-16 units of 2 bytes each.
  EXPECT_EQ(S.Size(), 2 + 2 * 65535);
  S.SetPosition(0);
  std::u16string U;
  S.ReadString(U, true);
  EXPECT_EQ(U, Long.substr(0, 65535));
}

TEST(MemoryStreamTest, WritesThatWouldMisdescribeTheirBytesRaiseAndWriteNothing) {
  const TQRVBytes Three = {1, 2, 3};
  struct Case {
    const char* Name;
    int32_t CharacterSet;
    std::function<void(TQRVMemoryStream&)> Write;
  };
  // Counts beyond the source, negative counts and offsets outside the array are all refused before
  // any byte, prefix included, reaches the stream.
  const Case Cases[] = {
      {"bytes count beyond", -1, [&](auto& S) { S.WriteBytes(Three, 4); }},
      {"bytes negative count", -1, [&](auto& S) { S.WriteBytes(Three, -1); }},
      {"unicode count beyond", 1, [](auto& S) { S.WriteString(u"AB", 3); }},
      {"ansi stream count beyond", 0, [](auto& S) { S.WriteString(u"AB", 3); }},
      {"ansi text count beyond", 0, [](auto& S) { S.WriteAnsiString("AB", 3); }},
      {"ansi text to unicode beyond", 1, [](auto& S) { S.WriteAnsiString("AB", 5); }},
      {"write offset beyond", -1, [&](auto& S) { S.Write(Three, 2, 2); }},
      {"write negative offset", -1, [&](auto& S) { S.Write(Three, -1, 2); }},
      {"write negative count", -1, [&](auto& S) { S.Write(Three, 0, -1); }},
      {"write empty array", -1, [](auto& S) { S.Write(TQRVBytes(), 0, 4); }},
      {"raw negative count", -1, [&](auto& S) { S.Write(Three.data(), -3); }},
  };
  for (const Case& C : Cases) {
    TQRVMemoryStream S(C.CharacterSet);
    S.WriteByte(9);
    ExpectRefused([&] { C.Write(S); });
    EXPECT_EQ(StreamBytes(S), TQRVBytes{9}) << C.Name;
    EXPECT_EQ(S.Position(), 1) << C.Name;
  }
}

TEST(MemoryStreamTest, NegativePositionReadsNothingAndRefusesWrites) {
  TQRVMemoryStream S(1);
  S.WriteString(u"ABCD");
  // The memory stream's own SetPosition keeps a negative value, unlike the base form checked in
  // PositionSetters.
  S.SetPosition(-2);
  EXPECT_EQ(S.Position(), -2);
  EXPECT_EQ(S.ReadInteger(), 0);
  EXPECT_EQ(S.ReadWord(), 0);
  EXPECT_EQ(S.ReadByte(), 0);
  std::u16string U = u"x";
  S.ReadString(U);
  EXPECT_EQ(U, u"");
  TQRVBytes B(8, 0xEE);
  // Both read forms return 0 and leave the buffer untouched.
  EXPECT_EQ(S.Read(B, 0, 8), 0);
  EXPECT_EQ(S.Read(B.data(), 8), 0);
  EXPECT_EQ(B, TQRVBytes(8, 0xEE));
  EXPECT_EQ(S.Position(), -2);

  const TQRVBytes Before = StreamBytes(S);
  const std::function<void()> Writes[] = {
      [&] { S.WriteByte(1); },
      [&] { S.WriteInteger(1); },
      [&] { S.WriteDouble(1); },
      [&] { S.WriteString(u"A"); },
      [&] { S.WriteFixedString(u"A", 2); },
      [&] { S.WriteBytes({1}); },
      [&] { S.Write(TQRVBytes{1}, 0, 1); },
  };
  // Every write form is refused at a negative position, and the content stays as it was.
  for (const auto& W : Writes) ExpectRefused(W);
  EXPECT_EQ(StreamBytes(S), Before);
  EXPECT_EQ(S.Position(), -2);
}

// A stream without a buffer yet, positioned away from its start, has no
// bytes to point into: every read gives nothing and stays where it is.
TEST(MemoryStreamTest, ReadsOfAnEmptyStreamAwayFromItsStart) {
  // Positions include both int32 extremes. With no buffer, each read empties its output and keeps
  // the position.
  for (int32_t Cs : {-1, 0, 1}) {
    for (int32_t Position : {5, -3, INT32_MAX, INT32_MIN}) {
      TQRVMemoryStream S(Cs);
      S.SetPosition(Position);
      std::u16string U = u"old";
      std::string A = "old";
      TQRVBytes B = {1};
      S.ReadString(U);
      EXPECT_EQ(U, u"");
      S.ReadAnsiString(A, true);
      EXPECT_EQ(A, "");
      U = u"old";
      S.ReadFixedString(U, 3);
      EXPECT_EQ(U, u"");
      A = "old";
      S.ReadFixedAnsiString(A, 3);
      EXPECT_EQ(A, "");
      S.ReadBytes(B);
      EXPECT_EQ(B, TQRVBytes());
      B = {1};
      S.ReadFixedBytes(B, 3);
      EXPECT_EQ(B, TQRVBytes());
      EXPECT_EQ(S.Position(), Position) << Cs;
    }
  }
}

TEST(MemoryStreamTest, PositionSetters) {
  TQRVMemoryStream S(-1);
  S.WriteFixedBytes({}, 20);
  TQRVStream& Base = S;
  // The base SetPosition clamps to the range 0 to Size: -5 becomes 0 and Size + 10 becomes 20.
  // Seek and the stream's own SetPosition do not clamp.
  Base.SetPosition(-5);
  EXPECT_EQ(S.Position(), 0);
  Base.SetPosition(S.Size() + 10);
  EXPECT_EQ(S.Position(), 20);
  EXPECT_EQ(Base.Position(), 20);

  EXPECT_EQ(S.Seek(-5, orBeginning), -5);
  EXPECT_EQ(S.Position(), -5);
  // From the end, 20 + 10 = 30; from the current position, 30 - 40 = -10.
  EXPECT_EQ(S.Seek(10, orEnd), 30);
  EXPECT_EQ(S.Seek(-40, orCurrent), -10);
  S.SetPosition(-5);
  EXPECT_EQ(S.Position(), -5);
  S.SetPosition(30);
  EXPECT_EQ(S.Position(), 30);
  // Available is Size minus Position: 20 - 30 = -10.
  EXPECT_EQ(S.Available(), -10);
  // 2^40 lies outside the int32 range the stream uses, so it is refused.
  ExpectRefused([&] { S.Seek(int64_t(1) << 40, orBeginning); });

  // A write past the end grows the stream; the gap is zero.
  S.WriteByte(7);
  EXPECT_EQ(S.Size(), 31);
  TQRVBytes Expected(31, 0);
  Expected[30] = 7;
  EXPECT_EQ(StreamBytes(S), Expected);
}

TEST(MemoryStreamTest, WritingPieceByPieceReallocatesRarely) {
  // 100,000 single bytes in 8-byte blocks: the buffer moves a few dozen
  // times, not once per block.
  TQRVMemoryStream S(0);
  int32_t Moves = 0;
  int32_t Capacity = S.Capacity();
  // Growth must be geometric: 100000 single-byte writes move the buffer fewer than 64 times, and
  // the capacity stays a multiple of the block size.
  for (int32_t I = 0; I < 100000; ++I) {
    S.WriteByte(static_cast<uint8_t>(I));
    if (S.Capacity() != Capacity) {
      ++Moves;
      Capacity = S.Capacity();
    }
    ASSERT_EQ(Capacity % S.BlockSize(), 0);
  }
  EXPECT_EQ(S.Size(), 100000);
  EXPECT_LT(Moves, 64);
  EXPECT_EQ(S.Memory()[99999], static_cast<uint8_t>(99999));
}

TEST(MemoryStreamTest, SizeAndCapacity) {
  TQRVMemoryStream S(-1);
  EXPECT_EQ(S.Memory(), nullptr);
  S.WriteFixedBytes({1, 2, 3}, 3);
  // 3 bytes round up to one 8-byte block; with a block size of 100, 13 bytes round up to 100.
  EXPECT_EQ(S.Capacity(), 8);
  S.SetBlockSize(100);
  S.WriteFixedBytes({}, 10);
  EXPECT_EQ(S.Capacity(), 100);
  EXPECT_EQ(S.Size(), 13);

  // Smaller than the position: the position follows; the capacity stays.
  S.SetSize(2);
  EXPECT_EQ(S.Position(), 2);
  EXPECT_EQ(S.Capacity(), 100);
  // Growing again exposes zeros, not the old bytes.
  S.SetSize(4);
  EXPECT_EQ(StreamBytes(S), (TQRVBytes{1, 2, 0, 0}));

  S.SetShrinkAllowed(true);
  S.SetBlockSize(8);
  // With shrinking allowed, the capacity drops to one 8-byte block, and Truncate then frees the
  // buffer entirely.
  S.SetSize(3);
  EXPECT_EQ(S.Capacity(), 8);
  S.Truncate();
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Capacity(), 0);
  EXPECT_EQ(S.Memory(), nullptr);

  ExpectRefused([&] { S.SetSize(-1); });
  // Negative sizes and sizes of 2^31 or more are refused.
  ExpectRefused([&] { S.SetSize(int64_t(1) << 31); });
  // A block size that cannot round still leaves a usable stream.
  S.SetBlockSize(0);
  S.WriteByte(1);
  EXPECT_EQ(S.Size(), 1);
}

// Emptied without leave to shrink, a small stream keeps its block for the
// next fill (zeroed, so a refill reads no stale byte); a large one gives
// its block back at once.
TEST(MemoryStreamTest, EmptyingKeepsASmallBlockAndReleasesALargeOne) {
  TQRVMemoryStream Small(-1);
  Small.WriteFixedBytes({7, 8, 9}, 3);
  const uint8_t* Block = Small.Memory();
  const int32_t Capacity = Small.Capacity();
  Small.SetSize(0);
  EXPECT_EQ(Small.Size(), 0);
  EXPECT_EQ(Small.Position(), 0);
  // The small stream keeps the same block and capacity, but regrowing it shows zeros rather than
  // 7, 8 and 9.
  EXPECT_EQ(Small.Memory(), Block);
  EXPECT_EQ(Small.Capacity(), Capacity);
  Small.SetSize(3);
  EXPECT_EQ(StreamBytes(Small), (TQRVBytes{0, 0, 0}));

  TQRVMemoryStream Large(-1);
  // A 1 MB buffer is released even though shrinking is not allowed.
  Large.SetSize(1 << 20);
  Large.SetSize(0);
  EXPECT_EQ(Large.Capacity(), 0);
  EXPECT_EQ(Large.Memory(), nullptr);

  // With leave to shrink, even a small block goes.
  Small.SetShrinkAllowed(true);
  Small.SetSize(0);
  EXPECT_EQ(Small.Capacity(), 0);
  EXPECT_EQ(Small.Memory(), nullptr);
}

TEST(MemoryStreamTest, BorrowedMemory) {
  uint8_t Buffer[6] = {1, 2, 3, 4, 5, 6};
  TQRVMemoryStream S(-1);
  S.WriteInteger(99);
  // After SetMemory the position is at 0, since the next word read gives 0x0201. The word write
  // then lands in Buffer[2] and Buffer[3].
  S.SetMemory(Buffer, 6);
  EXPECT_EQ(S.Memory(), Buffer);
  EXPECT_EQ(S.Size(), 6);
  EXPECT_EQ(S.ReadWord(), 0x0201);
  S.WriteWord(0xBBAA);
  EXPECT_EQ(Buffer[2], 0xAA);
  // Anything that would change the size or capacity of borrowed memory raises this specific
  // message. The integer write at position 4 would need 8 bytes.
  const std::function<void()> Growers[] = {
      [&] { S.WriteInteger(1); },
      [&] { S.SetSize(10); },
      [&] { S.Truncate(); },
      [&] { S.SetCapacity(64); },
  };
  for (const auto& G : Growers) {
    try {
      G();
      ADD_FAILURE() << "no exception";
    } catch (const EQRVException&) {
      ADD_FAILURE() << "engine exception";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), u"Cannot reallocate memory stream when stream does not own memory");
    }
  }
  // Unchanged values are never refused.
  S.SetSize(6);
  EXPECT_EQ(Buffer[4], 5);
}

// ---------------------------------------------------------------------------
// Buffer operations

TEST(MemoryStreamTest, SpaceOperations) {
  auto Make = [] {
    auto S = std::make_unique<TQRVMemoryStream>(-1);
    S->Write(Ascii("abcdefgh"), 0, 8);
    return S;
  };
  struct Case {
    const char* Name;
    int32_t Position;
    std::function<void(TQRVMemoryStream&)> Op;
    std::string Expected;
    int32_t PositionAfter;
  };
  // InsertSpace(Count, Used) moves bytes from the position up to Used forward by Count, cut at
  // Size, and leaves the gap's old bytes in place. DeleteSpace(Count, Used) moves the bytes after
  // position + Count back to the position and zeroes the freed tail before Used. MoveSpace(Count,
  // Target) copies Count bytes from the position to Target, clamped at both ends. Clear zeroes
  // from the position and advances past the zeros, with 0 meaning to the end. Negative counts or
  // targets change nothing.
  const Case Cases[] = {
      {"insert", 2, [](auto& S) { S.InsertSpace(2, 6); }, "abcdcdef", 2},
      {"insert clamped to size", 2, [](auto& S) { S.InsertSpace(3, 100); }, "abcdecde", 2},
      {"insert beyond everything", 2, [](auto& S) { S.InsertSpace(100, 100); }, "abcdefgh", 2},
      {"insert at used size", 6, [](auto& S) { S.InsertSpace(1, 6); }, "abcdefgh", 6},
      {"delete", 1, [](auto& S) { S.DeleteSpace(2, 6); }, std::string("adef\0\0gh", 8), 1},
      {"delete clamped", 6, [](auto& S) { S.DeleteSpace(5, 100); }, std::string("abcdef\0\0", 8), 6},
      {"delete negative count", 1, [](auto& S) { S.DeleteSpace(-2, 6); }, "abcdefgh", 1},
      {"move", 0, [](auto& S) { S.MoveSpace(3, 4); }, "abcdabch", 0},
      {"move clamped to target", 0, [](auto& S) { S.MoveSpace(8, 6); }, "abcdefab", 0},
      {"move clamped to source", 6, [](auto& S) { S.MoveSpace(8, 0); }, "ghcdefgh", 6},
      {"move negative target", 0, [](auto& S) { S.MoveSpace(2, -1); }, "abcdefgh", 0},
      {"clear", 2, [](auto& S) { S.Clear(3); }, std::string("ab\0\0\0fgh", 8), 5},
      {"clear rest", 5, [](auto& S) { S.Clear(0); }, std::string("abcde\0\0\0", 8), 8},
      {"clear clamped", 6, [](auto& S) { S.Clear(50); }, std::string("abcdef\0\0", 8), 8},
      {"clear negative", 6, [](auto& S) { S.Clear(-3); }, "abcdefgh", 6},
  };
  for (const Case& C : Cases) {
    auto S = Make();
    S->SetPosition(C.Position);
    C.Op(*S);
    EXPECT_EQ(StreamBytes(*S), Ascii(C.Expected)) << C.Name;
    EXPECT_EQ(S->Position(), C.PositionAfter) << C.Name;
    EXPECT_EQ(S->Size(), 8) << C.Name;
  }
  // A stream positioned before its start changes nothing.
  for (auto Op : {+[](TQRVMemoryStream& S) { S.InsertSpace(2, 8); }, +[](TQRVMemoryStream& S) { S.DeleteSpace(2, 8); },
                  +[](TQRVMemoryStream& S) { S.MoveSpace(2, 0); }, +[](TQRVMemoryStream& S) { S.Clear(2); }}) {
    auto S = Make();
    S->SetPosition(-1);
    Op(*S);
    EXPECT_EQ(StreamBytes(*S), Ascii("abcdefgh"));
  }
}

TEST(MemoryStreamTest, MoveToAndStreamCopies) {
  TQRVMemoryStream A(-1), B(-1);
  A.Write(Ascii("abcdefgh"), 0, 8);
  B.Write(Ascii("12345"), 0, 5);

  // MoveTo: no positions or sizes change; clamped to both buffers.
  A.SetPosition(2);
  B.SetPosition(1);
  // MoveTo copies from A's position to B's position, clamped to what both have left: first 2
  // bytes, then min(6, 4) = 4. A count of 0 takes what is available, here the one byte h.
  A.MoveTo(B, 2);
  EXPECT_EQ(StreamBytes(B), Ascii("1cd45"));
  A.MoveTo(B, 100);
  EXPECT_EQ(StreamBytes(B), Ascii("1cdef"));
  A.SetPosition(7);
  B.SetPosition(0);
  A.MoveTo(B, 0);
  EXPECT_EQ(StreamBytes(B), Ascii("hcdef"));
  EXPECT_EQ(A.Position(), 7);
  EXPECT_EQ(B.Position(), 0);
  EXPECT_EQ(B.Size(), 5);

  // CopyToStream: from the position, advancing; clamped to what is there.
  TQRVMemoryStream C(-1);
  A.SetPosition(5);
  // CopyToStream reads from A's position and advances it; 100 is cut to the 3 bytes left, and 0
  // takes the 2 remaining from position 6.
  EXPECT_EQ(A.CopyToStream(C, 100), 3);
  EXPECT_EQ(A.Position(), 8);
  EXPECT_EQ(StreamBytes(C), Ascii("fgh"));
  A.SetPosition(6);
  EXPECT_EQ(A.CopyToStream(C, 0), 2);
  EXPECT_EQ(StreamBytes(C), Ascii("fghgh"));

  // SaveToStream: the first bytes, no position change.
  TQRVMemoryStream D(-1);
  // SaveToStream always starts at byte 0: a count of 3 writes "abc", 100 is cut to all 8 bytes,
  // and -1 writes nothing.
  EXPECT_EQ(A.SaveToStream(D, 3), 3);
  EXPECT_EQ(A.SaveToStream(D, 100), 8);
  EXPECT_EQ(A.SaveToStream(D, -1), 0);
  EXPECT_EQ(StreamBytes(D), Ascii("abcabcdefgh"));
  EXPECT_EQ(A.Position(), 8);

  // CopyFromStream: into this buffer at the position, never growing.
  B.SetPosition(3);
  D.SetPosition(0);
  // The count is clamped to min(B's 2 bytes of room, D's 11 bytes left) = 2, and both positions
  // advance. Later, from D at 9, a count of 0 takes the 2 bytes left.
  EXPECT_EQ(B.CopyFromStream(D, 100), 2);
  EXPECT_EQ(StreamBytes(B), Ascii("hcdab"));
  EXPECT_EQ(B.Position(), 5);
  EXPECT_EQ(D.Position(), 2);
  B.SetPosition(0);
  D.SetPosition(9);
  EXPECT_EQ(B.CopyFromStream(D, 0), 2);
  EXPECT_EQ(StreamBytes(B), Ascii("ghdab"));

  // LoadFromStream: the whole source from byte 0, growing; position kept.
  TQRVMemoryStream E(-1);
  E.SetPosition(1);
  D.SetPosition(4);
  // The whole of D is loaded from byte 0 regardless of D's position 4, and E grows while keeping
  // its own position of 1.
  EXPECT_EQ(E.LoadFromStream(D, 0), 11);
  EXPECT_EQ(StreamBytes(E), Ascii("abcabcdefgh"));
  EXPECT_EQ(E.Position(), 1);
  D.SetPosition(3);
  EXPECT_EQ(E.LoadFromStream(D, 2), 2);
  EXPECT_EQ(StreamBytes(E), Ascii("abcabcdefgh"));

  // CopyFrom of the base class: whole source or a count from its position.
  TQRVMemoryStream F(-1);
  // A count of 0 copies the whole source; 100 from position 8 is cut to the 3 bytes left and
  // appended after the first 11.
  EXPECT_EQ(F.CopyFrom(D, 0), 11);
  D.SetPosition(8);
  EXPECT_EQ(F.CopyFrom(D, 100), 3);
  EXPECT_EQ(StreamBytes(F), Ascii("abcabcdefghfgh"));
}

TEST(MemoryStreamTest, CopiesWithinOneStream) {
  TQRVMemoryStream S(-1);
  S.Write(Ascii("abcdefgh"), 0, 8);
  // Appending the stream to itself grows (and may move) the buffer.
  EXPECT_EQ(S.SaveToStream(S, 0), 8);
  EXPECT_EQ(StreamBytes(S), Ascii("abcdefghabcdefgh"));
  S.SetPosition(S.Size());
  // The source pointer points into the stream's own buffer, which this write grows, yet "cde" must
  // arrive intact.
  S.Write(S.Memory() + 2, 3);
  EXPECT_EQ(StreamBytes(S), Ascii("abcdefghabcdefghcde"));
  S.SetPosition(2);
  // Copying a range onto itself from the same position must leave the content unchanged.
  EXPECT_EQ(S.CopyFromStream(S, 4), 4);
  EXPECT_EQ(S.LoadFromStream(S, 0), 19);
  EXPECT_EQ(StreamBytes(S), Ascii("abcdefghabcdefghcde"));
}

// 200000 bytes go each way, so both the memory stream and the base CopyFrom must cross their
// internal chunk boundaries.
TEST(MemoryStreamTest, CopyFromCrossesTransferChunks) {
  VectorStream Source;
  Source.Data.resize(200000);
  for (size_t I = 0; I < Source.Data.size(); ++I) Source.Data[I] = uint8_t(I * 7);
  TQRVMemoryStream M(-1);
  EXPECT_EQ(M.CopyFrom(Source, 0), 200000);
  EXPECT_EQ(StreamBytes(M), Source.Data);
  VectorStream Back;
  TQRVStream& Dest = Back;
  EXPECT_EQ(Dest.CopyFrom(M, 0), 200000);
  EXPECT_EQ(Back.Data, Source.Data);
}

TEST(MemoryStreamTest, ReadClampsToTheArray) {
  TQRVMemoryStream S(-1);
  S.Write(Ascii("abcdef"), 0, 6);
  S.SetPosition(0);
  TQRVBytes B(4, 0);
  // The read is cut to the 2 bytes of room after offset 2. An offset past the array, a negative
  // offset or a negative count reads 0 and does not move the position.
  EXPECT_EQ(S.Read(B, 2, 10), 2);
  EXPECT_EQ(B, (TQRVBytes{0, 0, 'a', 'b'}));
  EXPECT_EQ(S.Read(B, 5, 1), 0);
  EXPECT_EQ(S.Read(B, -1, 1), 0);
  EXPECT_EQ(S.Read(B, 0, -1), 0);
  EXPECT_EQ(S.Position(), 2);
  EXPECT_EQ(S.Read(B, 0, 10), 4);
  EXPECT_EQ(B, Ascii("cdef"));
  EXPECT_EQ(S.Read(B, 0, 10), 0);
}

// ---------------------------------------------------------------------------
// Encryption through the stream

TEST(MemoryStreamTest, EncryptWholeBlocksOnly) {
  TQRVDigest Key;
  Key.SetAsAnsiString("secret");
  const TQRVBytes Plain = Ascii("0123456789ABCDEF");
  TQRVMemoryStream S(-1);
  S.InitEncryption(Key);
  S.Write(Plain, 0, 16);

  S.SetPosition(0);
  // Only whole 8-byte blocks are encrypted: a count of 13 handles one block and leaves the
  // position at 8, with the rest of the bytes untouched.
  S.Encrypt(13);
  EXPECT_EQ(S.Position(), 8);
  TQRVBytes Once = StreamBytes(S);
  EXPECT_NE(TQRVBytes(Once.begin(), Once.begin() + 8), TQRVBytes(Plain.begin(), Plain.begin() + 8));
  EXPECT_EQ(TQRVBytes(Once.begin() + 8, Once.end()), TQRVBytes(Plain.begin() + 8, Plain.end()));

  // Every call starts a fresh chain: the same bytes encrypt the same way.
  S.SetPosition(0);
  S.Write(Plain, 0, 16);
  S.SetPosition(0);
  // A count of 0 covers everything from the position. Each call restarts the chain, so it matches
  // the earlier result for the first block.
  S.Encrypt(0);
  const TQRVBytes First = StreamBytes(S);
  S.SetPosition(0);
  S.Write(Plain, 0, 16);
  S.SetPosition(0);
  S.Encrypt(16);
  EXPECT_EQ(StreamBytes(S), First);
  EXPECT_EQ(TQRVBytes(First.begin(), First.begin() + 8), TQRVBytes(Once.begin(), Once.begin() + 8));

  // Counts beyond the data stop at the last whole block there.
  S.SetPosition(8);
  // Counts beyond the data stop at the last whole block. Decrypt with the same counts restores the
  // plain text.
  S.Encrypt(1000);
  EXPECT_EQ(S.Position(), 16);
  S.SetPosition(8);
  S.Decrypt(1000);
  S.SetPosition(0);
  S.Decrypt(0);
  EXPECT_EQ(StreamBytes(S), Plain);
  S.SetPosition(-8);
  // At a negative position nothing is encrypted and the position stays.
  S.Encrypt(16);
  EXPECT_EQ(StreamBytes(S), Plain);
  EXPECT_EQ(S.Position(), -8);

  // Without a key nothing is pretended.
  TQRVMemoryStream Unkeyed(-1);
  Unkeyed.Write(Plain, 0, 16);
  Unkeyed.SetPosition(0);
  // Encrypting without InitEncryption raises an exception and leaves the data unchanged.
  EXPECT_THROW(Unkeyed.Encrypt(0), Exception);
  EXPECT_EQ(StreamBytes(Unkeyed), Plain);
}

// Typed writes and reads at random against a model of the bytes.
TEST(MemoryStreamTest, RandomTypedRoundTrip) {
  const uint32_t Seed = 77;
  std::mt19937_64 Gen(Seed);
  TQRVMemoryStream S(1);
  // A 64-byte block makes the buffer grow many times over 2000 writes.
  S.SetBlockSize(64);
  std::vector<std::pair<int, uint64_t>> Model;
  for (int I = 0; I < 2000; ++I) {
    const int Kind = int(Gen() % 6);
    const uint64_t V = Gen();
    Model.emplace_back(Kind, V);
    switch (Kind) {
      case 0: S.WriteByte(uint8_t(V)); break;
      case 1: S.WriteSmallInt(int16_t(V)); break;
      case 2: S.WriteInteger(int32_t(V)); break;
      case 3: S.WriteLargeInt(int64_t(V)); break;
      // The string length is V % 40, and its character runs from 0x41 to 0x41 + 999.
      case 4: S.WriteString(std::u16string(V % 40, char16_t(0x41 + V % 1000))); break;
      case 5: S.WriteBytes(TQRVBytes(V % 30, uint8_t(V)), 0, true); break;
    }
  }
  S.SetPosition(0);
  // Reading back in the same order must reproduce every value exactly and end at the end of the
  // data.
  for (const auto& [Kind, V] : Model) {
    std::u16string U;
    TQRVBytes B;
    switch (Kind) {
      case 0: ASSERT_EQ(S.ReadByte(), uint8_t(V)) << "seed " << Seed; break;
      case 1: ASSERT_EQ(S.ReadSmallInt(), int16_t(V)) << "seed " << Seed; break;
      case 2: ASSERT_EQ(S.ReadInteger(), int32_t(V)) << "seed " << Seed; break;
      case 3: ASSERT_EQ(S.ReadLargeInt(), int64_t(V)) << "seed " << Seed; break;
      case 4:
        S.ReadString(U);
        ASSERT_EQ(U, std::u16string(V % 40, char16_t(0x41 + V % 1000))) << "seed " << Seed;
        break;
      case 5:
        S.ReadBytes(B, true);
        ASSERT_EQ(B, TQRVBytes(V % 30, uint8_t(V))) << "seed " << Seed;
        break;
    }
  }
  EXPECT_EQ(S.Available(), 0);
}


// ---------------------------------------------------------------------------
// Robustness: streams read from files and from the network reach these
// routines with any bytes, positions and counts. Random operations must
// never fault (the sanitizer build checks every access) and may only raise
// the plain stream refusal.

namespace {

// Positions and counts: mostly near the data, some at the extremes.
int32_t RandomCount(std::mt19937& Gen, int32_t Around) {
  // One case in eight each lands near INT32_MIN or INT32_MAX. Small negatives and values up to
  // 69999 follow, and the rest fall between -4 and Around + 15.
  switch (Gen() % 8) {
    case 0: return INT32_MIN + int32_t(Gen() % 3);
    case 1: return INT32_MAX - int32_t(Gen() % 3);
    case 2: return -int32_t(Gen() % 10);
    case 3: return int32_t(Gen() % 70000);
    default: return int32_t(Gen() % uint32_t(Around + 20)) - 4;
  }
}

}  // namespace

TEST(MemoryStreamTest, RandomOperationsNeverFault) {
  const uint32_t Seed = 20240611;
  std::mt19937 Gen(Seed);
  const uint32_t CodePages[] = {0, 1252, 1251, 932, 65001, 1};
  TQRVDigest Key;
  Key.SetAsAnsiString("key");
  int32_t Refusals = 0;
  for (int Round = 0; Round < 300; ++Round) {
    // Each round uses a character set drawn from -1, 0 and 1.
    const int32_t Cs = int32_t(Gen() % 3) - 1;
    TQRVMemoryStream S(Cs);
    TQRVMemoryStream Other(Cs);
    S.InitEncryption(Key);
    // A quarter of the rounds use a block size of 1; the rest use 8, 16, 32 or 64.
    S.SetBlockSize(int32_t(Gen() % 4) == 0 ? 1 : 8 << (Gen() % 4));
    S.SetShrinkAllowed(Gen() % 2 == 0);
    TQRVBytes Data(Gen() % 300);
    for (auto& B : Data) B = uint8_t(Gen());
    // Prefixes that claim all kinds of lengths.
    for (size_t I = 0; I + 4 <= Data.size(); I += 1 + Gen() % 40) {
      // Half the claims are any 32-bit value and half are below 64, so both absurd and plausible
      // counts appear.
      const uint32_t Claim = Gen() % 2 ? Gen() : Gen() % 64;
      std::memcpy(Data.data() + I, &Claim, 4);
    }
    S.Write(Data, 0, int32_t(Data.size()));
    Other.Write(Data, 0, int32_t(Data.size() / 2));
    for (int Step = 0; Step < 200; ++Step) {
      const int Op = int(Gen() % 34);
      const int32_t Size = S.Size();
      // Reads and moves get any position; writes one near the data, so that
      // a write never asks for gigabytes.
      if (Op < 26)
        S.SetPosition(Gen() % 5 == 0 ? RandomCount(Gen, Size) : int32_t(Gen() % uint32_t(Size + 8)) - 2);
      else
        S.SetPosition(int32_t(Gen() % uint32_t(Size + 12)) - 2);
      const int32_t Count = RandomCount(Gen, Size);
      const int32_t Other2 = RandomCount(Gen, Size);
      const bool Word = Gen() % 2;
      const uint32_t CodePage = CodePages[Gen() % std::size(CodePages)];
      SCOPED_TRACE(testing::Message() << "seed " << Seed << " round " << Round << " step " << Step << " op " << Op
                                      << " position " << S.Position() << " size " << Size << " count " << Count
                                      << " second " << Other2);
      std::u16string U;
      std::string A;
      TQRVBytes B;
      try {
        switch (Op) {
          case 0: {
            TQRVBytes Buffer(Gen() % 100);
            S.Read(Buffer, Other2 % 120, Count);
            break;
          }
          case 1: {
            // The raw form trusts its caller for the buffer: give it room for
            // everything the stream holds.
            TQRVBytes Buffer(size_t(Size) + 1);
            S.Read(Buffer.data(), Count);
            break;
          }
          case 2: S.ReadByte(); S.ReadBoolean(); break;
          case 3: S.ReadSmallInt(); S.ReadWord(); break;
          case 4: S.ReadInteger(); S.ReadLongWord(); break;
          case 5: S.ReadLargeInt(); S.ReadDouble(); S.ReadCurrency(); break;
          case 6: {
            int32_t V = 0;
            static_cast<TQRVStream&>(S).ReadInteger(V);
            break;
          }
          case 7: S.ReadBytes(B, Word); break;
          case 8: S.ReadFixedBytes(B, Count); break;
          case 9: S.ReadString(U, Word, CodePage); break;
          case 10: S.ReadAnsiString(A, Word, CodePage); break;
          case 11: S.ReadFixedString(U, Count, CodePage); break;
          case 12: S.ReadFixedAnsiString(A, Count, CodePage); break;
          case 13: S.InsertSpace(Count, Other2); break;
          case 14: S.MoveSpace(Count, Other2); break;
          case 15: S.DeleteSpace(Count, Other2); break;
          case 16: S.Clear(Count); break;
          case 17:
            Other.SetPosition(RandomCount(Gen, Other.Size()));
            S.MoveTo(Other, Count);
            break;
          case 18: S.CalculateCRC32(Count); break;
          case 19: static_cast<TQRVStream&>(S).TQRVStream::CalculateCRC32(Count); break;
          case 20: Gen() % 2 ? S.Encrypt(Count) : S.Decrypt(Count); break;
          case 21: S.CopyToStream(Other, Count); break;
          case 22: S.SaveToStream(Other, Count); break;
          case 23:
            Other.SetPosition(RandomCount(Gen, Other.Size()));
            S.CopyFromStream(Other, Count);
            break;
          case 24: S.Seek(RandomCount(Gen, Size), TQRVStreamOrigin(Gen() % 3)); break;
          case 25: static_cast<TQRVStream&>(S).SetPosition(RandomCount(Gen, Size)); break;
          case 26: S.SetSize(int32_t(Gen() % 400) - 20); break;
          // Count % 400 may be negative, which is one way these writes reach the refusal path.
          case 27: S.WriteBytes(Data, Count % 400, Word); break;
          case 28: S.WriteFixedBytes(Data, Count % 400); break;
          case 29: {
            const std::u16string Text(Gen() % 50, char16_t(Gen()));
            S.WriteString(Text, Count % 60, Word, CodePage);
            S.WriteFixedString(Text, Count % 60, CodePage);
            break;
          }
          case 30: {
            const std::string Text(Gen() % 50, char(Gen()));
            S.WriteAnsiString(Text, Count % 60, Word, CodePage);
            S.WriteFixedAnsiString(Text, Count % 60, CodePage);
            break;
          }
          case 31: S.Write(Data, Other2 % 400, Count % 400); break;
          case 32: {
            const int32_t Load = Count % 400;
            Other.SetPosition(RandomCount(Gen, Other.Size()));
            S.LoadFromStream(Other, Load);
            break;
          }
          case 33: S.WriteLargeInt(int64_t(Gen()) << 20); S.WriteCurrency(Currency::FromRaw(Count)); break;
        }
      } catch (const EQRVException& E) {
        FAIL() << "engine exception " << E.what();
      } catch (const Exception& E) {
        ASSERT_EQ(E.Message(), u"Invalid stream position or count");
        ++Refusals;
      }
      // After every operation, with or without a refusal, the size stays between 0 and the
      // capacity, and Memory is null exactly when the capacity is 0.
      ASSERT_GE(S.Size(), 0);
      ASSERT_LE(S.Size(), S.Capacity());
      ASSERT_EQ(S.Memory() == nullptr, S.Capacity() == 0);
    }
  }
  // At least one refusal shows that the random inputs reached the refusal paths rather than only
  // valid ones.
  EXPECT_GT(Refusals, 0) << "seed " << Seed;
}

}  // namespace
}  // namespace qrv
