// The stream form and the two record-buffer forms of values, against byte
// images built offline with Python's struct (tests/data/gen_value_forms.py).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/qrvtype.h"
#include "platform/qrvhost_bcd.h"
#include "platform/qrvplatform_text.h"
#include "qrvcontained_testutil.h"
#include "helpers/qrvtestdata.h"

namespace qrv::test {
namespace {

struct FormCase {
  std::string Name;
  int32_t ValueCs = 0, StreamCs = 0, DataType = 0, SubType = 0, Length = 0, Scale = 0;
  std::string Kind, Input, Stream, Raw, DatasetRaw;
};

std::vector<FormCase> ReadFormCases() {
  std::vector<FormCase> Cases;
  std::ifstream In(::qrv::test::DataPath("value_forms.txt"));
  std::string Line;
  while (std::getline(In, Line)) {
    std::vector<std::string> F;
    std::stringstream S(Line);
    std::string Field;
    while (std::getline(S, Field, '\t')) F.push_back(Field);
    if (F.size() == 11) F.push_back("");  // an empty last column
    if (F.size() != 12) continue;
    FormCase C;
    C.Name = F[0];
    C.ValueCs = std::stoi(F[1]);
    C.StreamCs = std::stoi(F[2]);
    C.DataType = std::stoi(F[3]);
    C.SubType = std::stoi(F[4]);
    C.Length = std::stoi(F[5]);
    C.Scale = std::stoi(F[6]);
    C.Kind = F[7];
    C.Input = F[8];
    C.Stream = F[9];
    C.Raw = F[10];
    C.DatasetRaw = F[11];
    Cases.push_back(C);
  }
  return Cases;
}

std::unique_ptr<TQRVContainedValue> ValueOf(const FormCase& C) {
  return MakeValue(C.ValueCs, C.DataType, C.SubType, C.Length, C.Scale);
}

// Stores the case's content through the raw setters only.
void Fill(TQRVValue& V, const FormCase& C) {
  if (C.Kind == "N") return;
  V.SetNullFlag(false);
  if (C.Kind == "T") {
    const TQRVBytes Utf8 = FromHex(C.Input);
    V.SetRawString(platform::Utf8ToUtf16(std::string(Utf8.begin(), Utf8.end())));
  } else if (C.Kind == "B") {
    V.SetRawBytes(FromHex(C.Input));
  } else if (C.Kind == "L") {
    V.SetRawBoolean(C.Input == "1");
  } else if (C.Kind == "F") {
    V.SetRawDouble(std::strtod(C.Input.c_str(), nullptr));
  } else if (C.Kind == "C") {
    V.SetRawCurrency(Currency::FromRaw(std::stoll(C.Input)));
  } else if (C.DataType == dtSmallInt) {
    V.SetRawSmallInt(static_cast<int16_t>(std::stoi(C.Input)));
  } else if (C.DataType == dtBigInt || C.DataType == dtTimestamp || C.DataType == dtDayTimeInterval) {
    V.SetRawLargeInt(std::stoll(C.Input));
  } else {
    V.SetRawInteger(std::stoi(C.Input));
  }
}

std::string Saved(TQRVValue& V, int32_t StreamCs) {
  TQRVMemoryStream S(StreamCs);
  V.Save(S);
  return ToHex(StreamBytes(S));
}

// What SaveRaw writes, or "-" when it writes nothing. The buffer is
// pre-filled so that a byte too many or too few shows.
std::string SavedRaw(TQRVValue& V, bool DatasetFormat) {
  std::vector<uint8_t> Buffer(256, 0xCC);
  const bool NotNull = V.SaveRaw(Buffer.data(), DatasetFormat);
  EXPECT_EQ(NotNull, !V.Null());
  size_t N = Buffer.size();
  while (N > 0 && Buffer[N - 1] == 0xCC) --N;
  return N == 0 ? "-" : ToHex(Buffer.data(), N);
}

TEST(ValueForms, EveryTypeInBothStreamCharacterSets) {
  const std::vector<FormCase> Cases = ReadFormCases();
  ASSERT_GT(Cases.size(), 50u) << "missing value_forms.txt";
  for (const FormCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto V = ValueOf(C);
    Fill(*V, C);
    EXPECT_EQ(Saved(*V, C.StreamCs), C.Stream);
    EXPECT_EQ(SavedRaw(*V, false), C.Raw);
    EXPECT_EQ(SavedRaw(*V, true), C.DatasetRaw);

    // The stream form reads back into a value of the same type.
    TQRVMemoryStream S(C.StreamCs);
    const TQRVBytes Image = FromHex(C.Stream);
    S.Write(Image.data(), static_cast<int32_t>(Image.size()));
    S.SetPosition(0);
    auto Back = ValueOf(C);
    // Stale content, which the load must replace.
    Back->SetNullFlag(false);
    Back->SetRawString(u"stale");
    Back->SetRawBytes({0x55, 0x55});
    Back->Load(S);
    EXPECT_EQ(S.Position(), S.Size());
    EXPECT_EQ(Back->Null(), C.Kind == "N");
    EXPECT_EQ(Saved(*Back, C.StreamCs), C.Stream);

    // Both record forms read back (large objects and NULLs have none).
    for (bool Dataset : {false, true}) {
      const std::string& Raw = Dataset ? C.DatasetRaw : C.Raw;
      if (Raw == "-") continue;
      std::vector<uint8_t> Buffer = FromHex(Raw);
      Buffer.resize(Buffer.size() + 8, 0);
      auto FromRaw = ValueOf(C);
      FromRaw->LoadRaw(Buffer.data(), Dataset);
      EXPECT_FALSE(FromRaw->Null());
      EXPECT_EQ(SavedRaw(*FromRaw, Dataset), Raw) << Dataset;
      EXPECT_EQ(Saved(*FromRaw, C.StreamCs), C.Stream) << Dataset;
    }
  }
}

TEST(ValueForms, KnownImagesOfTheSimplestValues) {
  auto Null = MakeValue(csUnicode, dtCharacter);
  EXPECT_EQ(Saved(*Null, csUnicode), "01");
  auto Abc = MakeValue(csUnicode, dtCharacter);
  Abc->SetAsString(u"abc");
  EXPECT_EQ(Saved(*Abc, csUnicode), "0003000000610062006300");
  EXPECT_EQ(Saved(*Abc, csAnsi), "0003000000616263");
}

TEST(ValueForms, LoadedTextsKeepTheTargetsLengthRules) {
  TQRVMemoryStream S(csAnsi);
  S.WriteBoolean(false);
  S.WriteAnsiString("abcdef");
  S.SetPosition(0);
  auto Char = MakeValue(csAnsi, dtCharacter, subFixed, 3);
  Char->Load(S);
  EXPECT_EQ(Char->AsString(), u"abc");
  S.SetPosition(0);
  auto Cast = MakeValue<TDefinedLengthValue>(csAnsi, dtCharacter, subVariable, 3);
  EXPECT_EQ(ErrorOf([&] { Cast->Load(S); }).first, 1011);
}

TEST(ValueForms, DecimalsLoadRoundedHalfAwayFromZeroToTheScale) {
  const struct {
    int64_t Stored;
    int32_t Scale;
    int64_t Loaded;
  } Cases[] = {{12345, 2, 12300}, {12350, 2, 12400}, {-12350, 2, -12400}, {12345, 4, 12345}, {15000, 0, 20000}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Stored);
    TQRVMemoryStream S(csUnicode);
    S.WriteBoolean(false);
    S.WriteCurrency(Currency::FromRaw(C.Stored));
    S.SetPosition(0);
    auto V = MakeValue(csUnicode, dtDecimal, 0, 0, C.Scale);
    V->Load(S);
    EXPECT_EQ(V->GetRawCurrency().Value, C.Loaded);
    // The key record form rounds the same way.
    uint8_t Raw[8];
    for (int I = 0; I < 8; ++I) Raw[I] = static_cast<uint8_t>(static_cast<uint64_t>(C.Stored) >> (8 * I));
    auto R = MakeValue(csUnicode, dtDecimal, 0, 0, C.Scale);
    R->LoadRaw(Raw, false);
    EXPECT_EQ(R->GetRawCurrency().Value, C.Loaded);
  }
}

TEST(ValueForms, MalformedStreamsReadWhatIsThereOrAreRefused) {
  // A text or byte count beyond the data reads what is there.
  TQRVMemoryStream Text(csAnsi);
  Text.WriteBoolean(false);
  Text.WriteInteger(10);
  Text.Write("abc", 3);
  Text.SetPosition(0);
  auto V = MakeValue(csAnsi, dtCharacter);
  V->Load(Text);
  EXPECT_EQ(V->AsString(), u"abc");
  // A large object's count drives an allocation: negative or beyond the
  // data is refused, and the value keeps what it had.
  for (int32_t Count : {-1, 4, 2147483647}) {
    SCOPED_TRACE(Count);
    TQRVMemoryStream S(csAnsi);
    S.WriteBoolean(false);
    S.WriteInteger(Count);
    S.Write("xyz", 3);
    S.SetPosition(0);
    auto Blob = MakeValue(csAnsi, dtLargeObject, subBLOB);
    Blob->SetAsBytes({1});
    EXPECT_EQ(PlainError([&] { Blob->Load(S); }), InvalidStreamText);
    EXPECT_EQ(Blob->GetRawBytes(), TQRVBytes{1});
  }
  // An empty stream reads as a zero value, not as a failure.
  TQRVMemoryStream Empty(csAnsi);
  auto I = MakeValue(csAnsi, dtInteger);
  I->Load(Empty);
  EXPECT_FALSE(I->Null());
  EXPECT_EQ(I->AsInteger(), 0);
}

TEST(ValueRecordForm, NullsAndMissingBuffers) {
  auto V = MakeValue(csAnsi, dtInteger);
  uint8_t Buffer[8] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_FALSE(V->SaveRaw(Buffer, false));
  EXPECT_EQ(Buffer[0], 0xCC);
  V->SetAsInteger(5);
  EXPECT_TRUE(V->SaveRaw(nullptr, true));
  V->LoadRaw(nullptr, false);
  EXPECT_TRUE(V->Null());
  // A large object reads nothing from a record and becomes non-NULL.
  auto Blob = MakeValue(csAnsi, dtLargeObject, subBLOB);
  Blob->SetAsBytes({4, 5});
  Blob->SetNullFlag(true);
  Blob->LoadRaw(Buffer, true);
  EXPECT_FALSE(Blob->Null());
  EXPECT_EQ(Blob->GetRawBytes(), (TQRVBytes{4, 5}));
}

TEST(ValueRecordForm, TimestampsFromTheDatasetDouble) {
  const struct {
    double Stored;
    int64_t Loaded;
  } Cases[] = {{1.5, 1}, {-1.5, -1}, {0.99, 0}, {63780000000123.0, 63780000000123}};
  for (const auto& C : Cases) {
    uint8_t Raw[8];
    const uint64_t Bits = std::bit_cast<uint64_t>(C.Stored);
    for (int I = 0; I < 8; ++I) Raw[I] = static_cast<uint8_t>(Bits >> (8 * I));
    auto V = MakeValue(csAnsi, dtTimestamp);
    V->LoadRaw(Raw, true);
    EXPECT_EQ(V->GetRawLargeInt(), C.Loaded) << C.Stored;
  }
  // A double no timestamp can hold is refused, never converted wildly.
  for (double Bad : {double(NAN), double(INFINITY), 1e300, -1e19}) {
    uint8_t Raw[8];
    const uint64_t Bits = std::bit_cast<uint64_t>(Bad);
    for (int I = 0; I < 8; ++I) Raw[I] = static_cast<uint8_t>(Bits >> (8 * I));
    auto V = MakeValue(csAnsi, dtTimestamp);
    EXPECT_EQ(ErrorOf([&] { V->LoadRaw(Raw, true); }).first, 1011) << Bad;
  }
}

TEST(ValueRecordForm, PackedDecimalThatIsNotANumberIsAConversionError) {
  host::TBcd Bcd;
  ASSERT_TRUE(host::CurrToBCD(12300, Bcd, 32, 2));
  Bcd.SignSpecialPlaces |= host::BcdSpecialBit;
  uint8_t Raw[host::TBcdSize];
  host::BcdToBytes(Bcd, Raw);
  auto V = MakeValue(csAnsi, dtDecimal, 0, 0, 2);
  const auto [Code, Msg] = ErrorOf([&] { V->LoadRaw(Raw, true); });
  EXPECT_EQ(Code, 1011);
  EXPECT_EQ(Msg, u"An error occurred with the value  (A conversion error occurred with the value )");
}

// The record form of a VARBYTE always carries its 16-bit count: an empty
// value must not read back as the bytes an earlier value left behind, and
// a value the count cannot describe is refused.
TEST(ValueRecordForm, VarbyteCountIsAlwaysWrittenAndNeverWraps) {
  std::vector<uint8_t> Buffer(70000, 0);
  auto V = MakeValue(csAnsi, dtBytes);
  V->SetAsBytes({0xAA, 0xBB});
  ASSERT_TRUE(V->SaveRaw(Buffer.data(), false));
  V->SetAsBytes({});
  ASSERT_TRUE(V->SaveRaw(Buffer.data(), true));
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(Buffer[1], 0);
  auto Back = MakeValue(csAnsi, dtBytes);
  Back->LoadRaw(Buffer.data(), false);
  EXPECT_FALSE(Back->Null());
  EXPECT_EQ(Back->GetRawBytes(), TQRVBytes{});

  V->SetAsBytes(TQRVBytes(65535, 7));
  ASSERT_TRUE(V->SaveRaw(Buffer.data(), false));
  EXPECT_EQ(Buffer[0], 0xFF);
  EXPECT_EQ(Buffer[1], 0xFF);
  Back->LoadRaw(Buffer.data(), false);
  EXPECT_EQ(Back->Length(), 65535);

  V->SetAsBytes(TQRVBytes(65536, 7));
  Buffer[0] = 0x12;
  const auto [Code, Msg] = ErrorOf([&] { V->SaveRaw(Buffer.data(), false); });
  EXPECT_EQ(Code, 1011);
  EXPECT_NE(Msg.find(u"(The value would result in truncation)"), std::u16string::npos);
  EXPECT_EQ(Buffer[0], 0x12);
}

// The dataset writes a bytes GUID as text: any letter case reads, an
// empty text is NULL, and anything else is refused with the value kept.
TEST(ValueRecordForm, BytesGUIDFromTheDatasetText) {
  auto V = MakeValue(csAnsi, dtBytes, subGUID);
  V->LoadRaw("{00010203-0405-0607-0809-0a0b0c0d0e0f}", true);
  ASSERT_FALSE(V->Null());
  EXPECT_EQ(V->GetRawBytes(), FromHex("000102030405060708090a0b0c0d0e0f"));
  for (const char* Bad : {"{00010203-0405-0607-0809-0A0B0C0D0E0}", "00010203-0405-0607-0809-0A0B0C0D0E0F",
                          "{00010203-0405-0607-0809-0A0B0C0D0E0F}x", "{00010203-0405-0607-0809-0A0B0C0D0E0G}"}) {
    const auto [Code, Msg] = ErrorOf([&] { V->LoadRaw(Bad, true); });
    EXPECT_EQ(Code, 1011) << Bad;
    EXPECT_FALSE(V->Null());
    EXPECT_EQ(V->GetRawBytes(), FromHex("000102030405060708090a0b0c0d0e0f"));
  }
  const auto [Code, Msg] = ErrorOf([&] { V->LoadRaw("{XYZ}", true); });
  EXPECT_NE(Msg.find(u"{XYZ}"), std::u16string::npos);
  V->LoadRaw("", true);
  EXPECT_TRUE(V->Null());
  // A NULL value stays NULL when the text is refused.
  EXPECT_EQ(ErrorOf([&] { V->LoadRaw("{}", true); }).first, 1011);
  EXPECT_TRUE(V->Null());
}

}  // namespace
}  // namespace qrv::test
