// Field objects over record buffers: byte fixtures through each getter and
// back through the setters, conversions and refusals.
#include "platform/qrvhost_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/qrvhost_bcd.h"
#include "platform/qrvhost_params.h"
#include "tests/platform/qrvhost_memdataset.h"

namespace qrv::host::test {
namespace {

// Copies the double's eight bytes in the machine's own order, so float and date-time fixtures hold
// exactly what a stored double of that value looks like on the host.
std::vector<uint8_t> DoubleBytes(double V) {
  std::vector<uint8_t> B(8);
  std::memcpy(B.data(), &V, 8);
  return B;
}

// Curr is a currency value with four implied decimals: BcdBytes(1234500, 2) holds 123.45 at two
// places and BcdBytes(-5, 4) holds -0.0005. The conversion at precision 32 must succeed, and the
// TBcdSize bytes are the field's buffer.
std::vector<uint8_t> BcdBytes(int64_t Curr, int32_t Places) {
  TBcd Bcd;
  EXPECT_TRUE(CurrToBCD(Curr, Bcd, 32, Places));
  std::vector<uint8_t> B(TBcdSize);
  BcdToBytes(Bcd, B.data());
  return B;
}

// One column F of the type holding Raw, open on that row.
TComponentPtr<TMemDataSet> OneField(TFieldType Type, int32_t Size, TValue Raw) {
  // The dataset has no owner and lives as long as the returned pointer. The column is declared
  // before the row is added and Open comes last, so the field stands on that single row. Raw may
  // be std::nullopt for a null value.
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"F", Type, Size}};
  DS->AddRow({std::move(Raw)});
  DS->Open();
  return DS;
}

// Only "boolean one" sets Written: a nonzero byte reads True, but the setters write True back in
// its all-bits form, so that case is not a byte-for-byte round trip.
struct FixtureCase {
  const char* Name;
  TFieldType Type;
  int32_t Size;
  std::vector<uint8_t> Raw;
  std::u16string Text;
  std::vector<uint8_t> Written;  // what the setters write back; empty: Raw
};

// Each fixture is checked through DataSize and AsString, then written back twice, once through
// Value and once through AsString, each in its own Edit/Post. The row's bytes after each Post must
// match, so neither path may lose or reshape the value.
TEST(HostFields, ByteFixturesBothWays) {
  // Text fixtures pass through the field's code page, so single bytes above 0x7F read as
  // characters outside ASCII. The "bytes" case keeps its embedded zero, so its text is three
  // characters long.
  const FixtureCase Cases[] = {
      {"boolean all bits", ftBoolean, 0, {0xFF, 0xFF}, u"True", {}},
      {"boolean one", ftBoolean, 0, {0x01, 0x00}, u"True", {0xFF, 0xFF}},
      {"boolean zero", ftBoolean, 0, {0x00, 0x00}, u"False", {}},
      {"date day zero", ftDate, 0, {0x5A, 0x95, 0x0A, 0x00}, u"1899-12-30", {}},
      {"time", ftTime, 0, {0x98, 0x1C, 0x05, 0x00}, u"00:05:35", {}},
      {"time with ms", ftTime, 0, {0x99, 0x1C, 0x05, 0x00}, u"00:05:35.001", {}},
      {"date-time", ftDateTime, 0, DoubleBytes(63485133825000.0), u"2012-10-05 15:23:45", {}},
      {"date-time before day 0", ftDateTime, 0, DoubleBytes(59926456800000.0), u"1899-12-29 06:00:00", {}},
      {"var bytes", ftVarBytes, 5, {0x03, 0x00, 0x41, 0x42, 0x43, 0x00, 0x00}, u"ABC", {}},
      {"bytes", ftBytes, 3, {0x41, 0x00, 0x43}, std::u16string(u"A\0C", 3), {}},
      {"ansi text", ftString, 4, {0x43, 0x61, 0x66, 0xE9, 0x00}, u"Caf\u00e9", {}},
      {"fixed ansi text", ftFixedChar, 2, {0x80, 0x41, 0x00}, u"\u20acA", {}},
      {"wide text", ftWideString, 3, {0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0x00, 0x00}, u"A\u20ac", {}},
      {"smallint", ftSmallint, 0, {0xFE, 0xFF}, u"-2", {}},
      {"integer", ftInteger, 0, {0x00, 0x00, 0x00, 0x80}, u"-2147483648", {}},
      {"largeint", ftLargeint, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, u"9223372036854775807", {}},
      {"float", ftFloat, 0, DoubleBytes(-1.5), u"-1.5", {}},
      {"bcd", ftBCD, 2, BcdBytes(1234500, 2), u"123.45", {}},
      {"bcd negative", ftBCD, 4, BcdBytes(-5, 4), u"-0.0005", {}},
  };
  for (const FixtureCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto DS = OneField(C.Type, C.Size, C.Raw);
    TField* F = DS->FieldByName(u"F");
    // DataSize is the whole buffer, not the used part. Var bytes count their two-byte length
    // prefix plus all five bytes of capacity (7). Text counts one terminator in the character's
    // width: 4 + 1 for ansi text of size 4, and (3 + 1) * 2 = 8 for wide text of size 3.
    EXPECT_EQ(F->DataSize(), int32_t(C.Raw.size()));
    EXPECT_EQ(F->AsString(), C.Text);
    const std::vector<uint8_t>& Expected = C.Written.empty() ? C.Raw : C.Written;
    DS->Edit();
    F->SetValue(F->Value());
    DS->Post();
    EXPECT_EQ(DS->Rows[0].Values[0], Expected) << "through Value";
    DS->Edit();
    // Feeding the text back means date, time and number formats must parse into the same bytes,
    // including the millisecond and the BCD places.
    F->SetAsString(F->AsString());
    DS->Post();
    EXPECT_EQ(DS->Rows[0].Values[0], Expected) << "through AsString";
  }
}

// A text set over a longer one leaves none of its bytes behind, whether the
// field's bytes are built on the stack (short fields) or on the heap, in
// ASCII or through the code page; blanks past the length are dropped.
TEST(HostFields, TextSettersWriteTheWholeBuffer) {
  struct TextCase {
    const char* Name;
    int32_t Size;
    std::u16string Text;
    std::vector<uint8_t> Expected;  // the text's bytes; zeros follow
  };
  // Seven hundred characters in a field of size 1000 exercise the long-field path; the short cases
  // use size 4.
  const std::string LongAscii(700, 'k');
  const TextCase Cases[] = {
      {"short ascii", 4, u"AB", {0x41, 0x42}},
      {"short code page", 4, u"\u00e9\u20ac", {0xE9, 0x80}},
      {"blanks past the length", 4, u"ABCD  ", {0x41, 0x42, 0x43, 0x44}},
      {"long ascii", 1000, std::u16string(LongAscii.begin(), LongAscii.end()),
       std::vector<uint8_t>(LongAscii.begin(), LongAscii.end())},
      {"long code page", 1000, u"x\u00e9", {0x78, 0xE9}},
  };
  for (const TextCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The buffer starts as Size + 1 nonzero filler bytes, so any byte the setter fails to
    // overwrite differs from the expected zeros.
    auto DS = OneField(ftString, C.Size, std::vector<uint8_t>(static_cast<size_t>(C.Size) + 1, 0x5A));
    TField* F = DS->FieldByName(u"F");
    DS->Edit();
    F->SetAsString(C.Text);
    DS->Post();
    std::vector<uint8_t> Expected = C.Expected;
    // Padding to Size + 1 with zeros means the terminator and the whole tail must be cleared: "AB"
    // in size 4 must leave 41 42 00 00 00.
    Expected.resize(static_cast<size_t>(C.Size) + 1, 0);
    EXPECT_EQ(DS->Rows[0].Values[0], Expected);
  }
}

TEST(HostFields, TypedReadsOfTheFixtures) {
  EXPECT_EQ(OneField(ftDate, 0, std::vector<uint8_t>{0x5A, 0x95, 0x0A, 0x00})->FieldByName(u"F")->AsDateTime(), 0.0);
  // -1.25 is the value whose text in the fixture table is 1899-12-29 06:00:00: the whole part
  // steps back one day, while the fraction still counts forward as a time of day.
  EXPECT_EQ(OneField(ftDateTime, 0, DoubleBytes(59926456800000.0))->FieldByName(u"F")->AsDateTime(), -1.25);
  // A fraction of a millisecond in the stored double is cut toward zero.
  EXPECT_EQ(OneField(ftDateTime, 0, DoubleBytes(59926521600000.9))->FieldByName(u"F")->AsString(),
            u"1899-12-30 00:00:00");
  // A BCD built from currency 12345 (1.2345) at four places gives back the same currency Variant,
  // unrounded.
  EXPECT_EQ(OneField(ftBCD, 4, BcdBytes(12345, 4))->FieldByName(u"F")->Value(), Variant::FromCurrency(12345));
  // Value holds only the three bytes the length prefix counts, not the two spare bytes of
  // capacity.
  EXPECT_EQ(OneField(ftVarBytes, 5, std::vector<uint8_t>{0x03, 0x00, 0x41, 0x42, 0x43, 0x00, 0x00})->FieldByName(u"F")->Value(),
            Variant::FromBytes({0x41, 0x42, 0x43}));
  // Any nonzero byte reads as True, here the second one.
  EXPECT_EQ(OneField(ftBoolean, 0, std::vector<uint8_t>{0x00, 0x01})->FieldByName(u"F")->Value(), Variant::FromBoolean(true));
  EXPECT_EQ(OneField(ftSmallint, 0, std::vector<uint8_t>{0x02, 0x00})->FieldByName(u"F")->Value(), Variant::FromSmallInt(2));
  EXPECT_EQ(OneField(ftLargeint, 0, std::vector<uint8_t>(8, 0))->FieldByName(u"F")->AsLargeInt(), 0);
  // A text without its terminator ends with the buffer.
  EXPECT_EQ(OneField(ftString, 3, std::vector<uint8_t>{0x41, 0x42, 0x43, 0x44})->FieldByName(u"F")->AsString(), u"ABCD");
  // Wide text also reads to the buffer's end: six bytes in a size-2 field give three characters.
  EXPECT_EQ(OneField(ftWideString, 2, std::vector<uint8_t>{0x41, 0, 0x42, 0, 0x43, 0})->FieldByName(u"F")->AsString(),
            u"ABC");
  // Null reads as empty text, 0 and Null.
  auto Null = OneField(ftInteger, 0, std::nullopt);
  EXPECT_TRUE(Null->FieldByName(u"F")->IsNull());
  EXPECT_EQ(Null->FieldByName(u"F")->AsString(), u"");
  EXPECT_EQ(Null->FieldByName(u"F")->AsInteger(), 0);
  EXPECT_TRUE(Null->FieldByName(u"F")->Value().IsNull());
}

// A whole-number field reads as its Variant says, signs and widths kept.
TEST(HostFields, WholeNumbersReadAsTheirVariant) {
  const struct {
    TFieldType Type;
    std::vector<uint8_t> Bytes;
    int64_t Expected;
  } Cases[] = {
      {ftSmallint, {0xFE, 0xFF}, -2},
      {ftSmallint, {0xFF, 0x7F}, 32767},
      {ftInteger, {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
      {ftAutoInc, {0x2A, 0x00, 0x00, 0x00}, 42},
      {ftLargeint, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, INT64_MAX},
      {ftLargeint, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, int64_t{1} << 32},
  };
  // Each case compares AsLargeInt with both the expected number and Value().AsInt64(), so the
  // direct read and the Variant route must agree, INT32_MIN and INT64_MAX included.
  for (const auto& C : Cases) {
    auto DS = OneField(C.Type, 0, C.Bytes);
    TField* F = DS->FieldByName(u"F");
    // C.Expected is streamed so a failure shows which case it was; this loop has no SCOPED_TRACE.
    EXPECT_EQ(F->AsLargeInt(), C.Expected) << C.Expected;
    EXPECT_EQ(F->AsLargeInt(), F->Value().AsInt64()) << C.Expected;
  }
  // Past 32 bits AsInteger refuses the value, as it does from a Variant.
  auto Wide = OneField(ftLargeint, 0, std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
  // 1 << 32 does not fit in 32 bits, so AsInteger raises EDatabaseError.
  EXPECT_THROW(Wide->FieldByName(u"F")->AsInteger(), EDatabaseError);
}

// Conversion is true where EConvertError is expected, as for text that does not parse as the
// field's type. Otherwise EDatabaseError is expected, as for a value too long or out of range.
// Message must match exactly.
struct RefusalCase {
  const char* Name;
  TFieldType Type;
  int32_t Size;
  Variant Value;
  bool Conversion;  // EConvertError rather than EDatabaseError
  std::u16string Message;
};

// Each case starts from a null field, so IsNull after the refusal proves nothing was written. The
// catch clauses check the exception kind against Conversion; any other kind escapes and fails the
// test.
TEST(HostFields, SettersRefuseWhatDoesNotFit) {
  // Out-of-range numbers are named in the message: 40000 is above the smallint maximum 32767, 1 <<
  // 31 is one above INT32_MAX, and currency 1000000 appears as 100.
  const RefusalCase Cases[] = {
      {"text too long", ftString, 3, Variant::FromUnicodeString(u"ABCD"), false, u"Value too long for field 'F' (at most 3)"},
      {"wide text too long", ftWideString, 2, Variant::FromUnicodeString(u"abc"), false,
       u"Value too long for field 'F' (at most 2)"},
      {"bytes too long", ftVarBytes, 2, Variant::FromBytes({1, 2, 3}), false, u"Value too long for field 'F' (at most 2)"},
      {"smallint range", ftSmallint, 0, Variant::FromInteger(40000), false, u"40000 is not a valid value for field 'F'"},
      {"integer range", ftInteger, 0, Variant::FromInt64(int64_t(1) << 31), false,
       u"2147483648 is not a valid value for field 'F'"},
      {"integer text", ftInteger, 0, Variant::FromUnicodeString(u"12x"), true, u"'12x' is not a valid integer value"},
      {"float text", ftFloat, 0, Variant::FromUnicodeString(u"1,5"), true, u"'1,5' is not a valid floating point value"},
      {"boolean text", ftBoolean, 0, Variant::FromUnicodeString(u"yes"), true, u"'yes' is not a valid boolean value"},
      {"date text", ftDate, 0, Variant::FromUnicodeString(u"2012-02-30"), true, u"'2012-02-30' is not a valid date"},
      {"time text", ftTime, 0, Variant::FromUnicodeString(u"24:00"), true, u"'24:00' is not a valid time"},
      {"date-time text", ftDateTime, 0, Variant::FromUnicodeString(u"2012-10-05 1"), true,
       u"'2012-10-05 1' is not a valid date and time"},
      {"date beyond 9999", ftDateTime, 0, Variant::FromDate(2958466.0), false, u"2958466 is not a valid value for field 'F'"},
      {"bcd beyond its digits", ftBCD, 30, Variant::FromCurrency(1000000), false, u"100 is not a valid value for field 'F'"},
      {"boolean from text kind", ftInteger, 0, Variant::FromBoolean(true), false, u"Cannot access field 'F' as type Integer"},
  };
  for (const RefusalCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto DS = OneField(C.Type, C.Size, std::nullopt);
    DS->Edit();
    try {
      DS->FieldByName(u"F")->SetValue(C.Value);
      ADD_FAILURE() << "not refused";
    } catch (const EConvertError& E) {
      EXPECT_TRUE(C.Conversion);
      EXPECT_EQ(E.Message(), C.Message);
    } catch (const EDatabaseError& E) {
      EXPECT_FALSE(C.Conversion);
      EXPECT_EQ(E.Message(), C.Message);
    }
    EXPECT_TRUE(DS->FieldByName(u"F")->IsNull());  // nothing was written
    DS->Cancel();
  }
}

TEST(HostFields, SetterConversions) {
  auto DS = OneField(ftString, 20, std::nullopt);
  TField* F = DS->FieldByName(u"F");
  DS->Edit();
  F->SetAsString(u"AB" + std::u16string(25, u' '));  // blanks beyond the length are padding
  // The blanks past the size are dropped rather than refused, and the field then holds AB plus 18
  // blanks, filling its 20 characters.
  EXPECT_EQ(F->AsString(), u"AB" + std::u16string(18, u' '));
  // A string field takes an integer Variant as its text and gives it back through AsInteger.
  F->SetValue(Variant::FromInteger(42));
  EXPECT_EQ(F->AsInteger(), 42);
  F->SetValue(Variant::FromBoolean(false));
  EXPECT_EQ(F->AsString(), u"False");
  // A date Variant in a string field becomes date text, which AsInteger cannot parse, so it raises
  // EConvertError.
  F->SetValue(Variant::FromDate(41187.5));
  EXPECT_THROW(F->AsInteger(), EConvertError);
  DS->Cancel();

  auto Ints = OneField(ftInteger, 0, std::nullopt);
  TField* I = Ints->FieldByName(u"F");
  Ints->Edit();
  // Doubles round half to even: 2.5 to 2, 3.5 to 4, -2.5 to -2.
  for (auto [In, Out] : {std::pair{2.5, 2}, {3.5, 4}, {-2.5, -2}}) {
    I->SetValue(Variant::FromDouble(In));
    EXPECT_EQ(I->AsInteger(), Out) << In;
  }
  // Blanks around the digits are ignored, and empty text below sets the field to null, not zero.
  I->SetAsString(u" 17 ");
  EXPECT_EQ(I->AsLargeInt(), 17);
  I->SetAsString(u"");
  EXPECT_TRUE(I->IsNull());
  Ints->Cancel();

  auto Bcd = OneField(ftBCD, 2, std::nullopt);
  TField* B = Bcd->FieldByName(u"F");
  Bcd->Edit();
  B->SetAsString(u"1.005");  // half away from zero at the field's places
  // 1.005 at two places becomes 1.01, currency 10100.
  EXPECT_EQ(B->Value(), Variant::FromCurrency(10100));
  B->SetAsString(u"-1.00049");
  // -1.00049 is below the half and rounds to -1.00, currency -10000.
  EXPECT_EQ(B->Value(), Variant::FromCurrency(-10000));
  B->SetValue(Variant::FromInteger(3));
  // An integer written to a BCD field reads back as "3", without trailing places.
  EXPECT_EQ(B->AsString(), u"3");
  Bcd->Cancel();

  auto Dates = OneField(ftDate, 0, std::nullopt);
  TField* D = Dates->FieldByName(u"F");
  Dates->Edit();
  D->SetAsDateTime(41187.75);  // the time of day is dropped
  // 41187.75 keeps only its day, 41187, whose text is 2012-10-05.
  EXPECT_EQ(D->AsString(), u"2012-10-05");
  EXPECT_EQ(D->AsDateTime(), 41187.0);
  D->SetAsString(u"0001-01-01");
  EXPECT_EQ(Dates->Rows[0].Values[0], std::nullopt);  // not posted yet
  Dates->Post();
  EXPECT_EQ(Dates->Rows[0].Values[0], (std::vector<uint8_t>{1, 0, 0, 0}));
}

// A write on a browsing dataset raises EDatabaseError with that message, and a field made without
// any dataset refuses even a read.
TEST(HostFields, WritingOutsideEditingStatesIsRefused) {
  auto DS = OneField(ftInteger, 0, std::vector<uint8_t>{1, 0, 0, 0});
  try {
    DS->FieldByName(u"F")->SetAsInteger(2);
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Dataset not in edit or insert mode");
  }
  TComponentPtr<TIntegerField> Loose(TComponent::Create<TIntegerField>(nullptr));
  Loose->SetFieldName(u"Loose");
  try {
    Loose->AsInteger();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Field 'Loose' has no dataset");
  }
}

TEST(HostFields, ValidateSeesTheNewValueAndMayRefuseIt) {
  auto DS = OneField(ftInteger, 0, std::vector<uint8_t>{1, 0, 0, 0});
  TField* F = DS->FieldByName(u"F");
  std::vector<int32_t> Seen;
  // OnValidate runs inside the setter once the new value is visible to AsInteger but before it is
  // kept. The DatabaseError raised for -1 leaves 5 in place, and Seen holds both values.
  F->OnValidate = [&](TField* Sender) {
    Seen.push_back(Sender->AsInteger());
    if (Sender->AsInteger() < 0) DatabaseError(u"negative");
  };
  DS->Edit();
  F->SetAsInteger(5);
  EXPECT_THROW(F->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(F->AsInteger(), 5);
  EXPECT_EQ(Seen, (std::vector<int32_t>{5, -1}));
  DS->Cancel();
}

TEST(HostFields, BlobFieldsGoThroughStreams) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"B", ftBlob, 0}, {u"M", ftMemo, 0}, {u"W", ftWideMemo, 0}};
  DS->AddRow({std::nullopt, std::vector<uint8_t>{0x43, 0xE9}, std::nullopt});
  DS->Open();
  auto* M = static_cast<TBlobField*>(DS->FieldByName(u"M"));
  // A memo's DataSize is 0 even with text in the row, and its bytes still go through the code page
  // to read as "Cé".
  EXPECT_EQ(M->DataSize(), 0);
  EXPECT_EQ(M->AsString(), u"C\u00e9");
  EXPECT_TRUE(DS->FieldByName(u"B")->IsNull());
  EXPECT_THROW(M->SetAsString(u"x"), EDatabaseError);  // browse state
  DS->Edit();
  M->SetAsString(u"new text");
  // Setting a blob's text marks both the field and the dataset modified before Post.
  EXPECT_TRUE(M->Modified());
  EXPECT_TRUE(DS->Modified());
  DS->FieldByName(u"W")->SetAsString(u"\u65e5\u672c");
  DS->FieldByName(u"B")->SetValue(Variant::FromBytes({0, 1, 2}));
  DS->Post();
  EXPECT_EQ(M->AsString(), u"new text");
  EXPECT_EQ(DS->FieldByName(u"W")->Value(), Variant::FromUnicodeString(u"\u65e5\u672c"));
  EXPECT_EQ(DS->FieldByName(u"B")->Value(), Variant::FromBytes({0, 1, 2}));
  DS->Edit();
  // Clear makes the memo null at once, and after Post the row's memo column holds std::nullopt.
  M->Clear();
  EXPECT_TRUE(M->IsNull());
  DS->Post();
  EXPECT_EQ(DS->Rows[0].Values[1], std::nullopt);
}

TEST(HostFields, ParamTakesAFieldsNameTypeAndValue) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"ID", ftAutoInc, 0}, {u"Name", ftString, 8}};
  DS->AddRow({std::vector<uint8_t>{9, 0, 0, 0}, std::nullopt});
  DS->Open();
  TParam P;
  // AssignField takes the field's name, type and current value and marks the parameter bound; the
  // auto-increment field gives type ftInteger.
  P.AssignField(DS->FieldByName(u"ID"));
  EXPECT_EQ(P.Name(), u"ID");
  EXPECT_EQ(P.DataType(), ftInteger);
  EXPECT_EQ(P.Value(), Variant::FromInteger(9));
  EXPECT_TRUE(P.Bound());
  // A second AssignField replaces all of these: the string field brings its size 8 and, being
  // null, a null value.
  P.AssignField(DS->FieldByName(u"Name"));
  EXPECT_EQ(P.DataType(), ftString);
  EXPECT_EQ(P.Size(), 8);
  EXPECT_TRUE(P.IsNull());
}

}  // namespace
}  // namespace qrv::host::test
