/*
 * Holds the field objects through which a program reads and writes one column of the dataset's
 * current record. Values read come from the dataset's GetFieldData as raw bytes laid out by
 * DataSize, and are decoded into a Variant. Values written take the opposite path: SetValue and
 * SetAsString pick a conversion by the field's data type, encode the bytes and hand them to
 * SetFieldData. Blob content goes through streams the dataset creates instead of a record buffer.
 * While Validate runs, the field reads from the pending buffer rather than the record.
 * TFieldDef::CreateField builds the field class chosen for a definition, and TFields finds fields
 * by name or number.
 */
#include "platform/qrvhost_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/qrvhost_bcd.h"
#include "platform/qrvhost_dataset.h"
#include "platform/qrvplatform_datetime.h"
#include "platform/qrvplatform_text.h"

namespace qrv::host {

namespace {

using platform::HostDayZero;
using platform::HostMSecsPerDay;

// The code page used for 8-bit texts, memos, and bytes shown as text, both when reading and when
// writing.
constexpr uint32_t AnsiCodePage = platform::SystemAnsiCodePage;

// A size beyond what a record buffer can hold counts as that much.
int32_t BufferSize(int32_t Size) { return std::clamp(Size, 0, INT32_MAX / 2 - 2); }

template <class T>
T ReadAt(const uint8_t* P) {
  T Value;
  std::memcpy(&Value, P, sizeof(T));
  return Value;
}

template <class T>
void WriteAt(uint8_t* P, T Value) {
  std::memcpy(P, &Value, sizeof(T));
}

// Each byte becomes one code unit, which fits the plain ASCII texts this file builds from digits.
std::u16string Ascii(std::string_view S) { return std::u16string(S.begin(), S.end()); }

// Only plain ASCII texts can be numbers or dates; anything else fails.
bool ToAscii(std::u16string_view Text, std::string& Out) {
  // Spaces around the text are trimmed first, so " 42 " becomes "42". Any code unit above 0x7F
  // makes the whole text fail.
  size_t Begin = 0, End = Text.size();
  while (Begin < End && Text[Begin] == u' ') ++Begin;
  while (End > Begin && Text[End - 1] == u' ') --End;
  Out.clear();
  for (size_t I = Begin; I < End; ++I) {
    if (Text[I] > 0x7F) return false;
    Out += static_cast<char>(Text[I]);
  }
  return true;
}

bool ParseInt(std::u16string_view Text, int64_t& Value) {
  std::string S;
  if (!ToAscii(Text, S) || S.empty()) return false;
  // from_chars takes no leading '+', so it is skipped here. The whole text must be consumed: "12a"
  // fails, and so does a number outside the int64 range.
  const char* First = S.data() + (S[0] == '+' ? 1 : 0);
  auto [Ptr, Ec] = std::from_chars(First, S.data() + S.size(), Value);
  return Ec == std::errc() && Ptr == S.data() + S.size();
}

bool ParseDouble(std::u16string_view Text, double& Value) {
  std::string S;
  if (!ToAscii(Text, S) || S.empty()) return false;
  const char* First = S.data() + (S[0] == '+' ? 1 : 0);
  // from_chars accepts "inf" and "nan", so isfinite rejects them here.
  auto [Ptr, Ec] = std::from_chars(First, S.data() + S.size(), Value, std::chars_format::general);
  return Ec == std::errc() && Ptr == S.data() + S.size() && std::isfinite(Value);
}

// An exact decimal text to ten-thousandths, rounding half away from zero.
bool ParseDecimal(std::u16string_view Text, int64_t& Value) {
  std::string S;
  if (!ToAscii(Text, S) || S.empty()) return false;
  size_t I = 0;
  bool Negative = false;
  if (S[I] == '+' || S[I] == '-') Negative = S[I++] == '-';
  __int128 Units = 0;
  int32_t Digits = 0, Places = 0;
  bool Point = false, RoundUp = false;
  for (; I < S.size(); ++I) {
    char C = S[I];
    if (C == '.' && !Point) {
      Point = true;
      continue;
    }
    if (C < '0' || C > '9') return false;
    ++Digits;
    int32_t Digit = C - '0';
    if (Point && Places >= 4) {
      // Only the first digit beyond four places decides the rounding.
      if (Places++ == 4) RoundUp = Digit >= 5;
      continue;
    }
    if (Point) ++Places;
    Units = Units * 10 + Digit;
    // Capping at 2^100 keeps a long run of digits from overflowing the 128-bit accumulator. The
    // int64 check comes later.
    if (Units > (static_cast<__int128>(1) << 100)) return false;
  }
  if (Digits == 0) return false;
  // Pads to four places: "1.5" gives 15, which becomes 15000.
  for (int32_t P = std::min(Places, 4); P < 4; ++P) Units *= 10;
  if (RoundUp) ++Units;
  if (Negative) Units = -Units;
  if (Units > std::numeric_limits<int64_t>::max() || Units < std::numeric_limits<int64_t>::min()) return false;
  Value = static_cast<int64_t>(Units);
  return true;
}

bool ReadNumber(const std::string& S, size_t& I, size_t MinDigits, size_t MaxDigits, int32_t& Value) {
  // Reads at least MinDigits and at most MaxDigits. It stops at the limit even when more digits
  // follow, so whatever comes next must be the separator.
  size_t Start = I;
  Value = 0;
  while (I < S.size() && I - Start < MaxDigits && S[I] >= '0' && S[I] <= '9') Value = Value * 10 + (S[I++] - '0');
  return I - Start >= MinDigits;
}

bool ParseDatePart(const std::string& S, size_t& I, int32_t& Day) {
  int32_t Y, M, D;
  // The year must have exactly four digits; the month and the day one or two. Whether the day
  // exists in that month is decided by YearMonthDayToDay.
  if (!ReadNumber(S, I, 4, 4, Y) || I >= S.size() || S[I++] != '-') return false;
  if (!ReadNumber(S, I, 1, 2, M) || I >= S.size() || S[I++] != '-') return false;
  if (!ReadNumber(S, I, 1, 2, D)) return false;
  return platform::YearMonthDayToDay(Y, M, D, Day);
}

// Hours have one or two digits and minutes exactly two. Seconds are optional, and a fraction may
// appear only after them. For "9:05:07.5", the fraction 5 is scaled to 500, giving 32707500.
bool ParseTimePart(const std::string& S, size_t& I, int32_t& MSecs) {
  int32_t H, M, Sec = 0, Ms = 0;
  if (!ReadNumber(S, I, 1, 2, H) || I >= S.size() || S[I++] != ':') return false;
  if (!ReadNumber(S, I, 2, 2, M)) return false;
  if (I < S.size() && S[I] == ':') {
    ++I;
    if (!ReadNumber(S, I, 2, 2, Sec)) return false;
    if (I < S.size() && S[I] == '.') {
      ++I;
      size_t Start = I;
      if (!ReadNumber(S, I, 1, 3, Ms)) return false;
      for (size_t N = I - Start; N < 3; ++N) Ms *= 10;
    }
  }
  if (H > 23 || M > 59 || Sec > 59) return false;
  MSecs = ((H * 60 + M) * 60 + Sec) * 1000 + Ms;
  return true;
}

// Subtracts the same HostDayZero that DayText and SetDate add back.
double DayToDateTime(int64_t Day) { return static_cast<double>(Day - HostDayZero); }

// Date, time, or date and time by the field's type; False when the text
// is none of the forms.
bool ParseDateTime(std::u16string_view Text, TFieldType Type, double& Value) {
  std::string S;
  if (!ToAscii(Text, S) || S.empty()) return false;
  size_t I = 0;
  int32_t Day = 0, MSecs = 0;
  // A time field takes only a time, and stores it as a fraction of a day. Any other type takes a
  // date, optionally followed by a space or 'T' and a time.
  if (Type == ftTime) {
    if (!ParseTimePart(S, I, MSecs) || I != S.size()) return false;
    Value = static_cast<double>(MSecs) / HostMSecsPerDay;
    return true;
  }
  if (!ParseDatePart(S, I, Day)) return false;
  if (I < S.size() && (S[I] == ' ' || S[I] == 'T')) {
    ++I;
    if (!ParseTimePart(S, I, MSecs)) return false;
  }
  if (I != S.size()) return false;
  Value = platform::TimestampToHostDateTime(static_cast<int64_t>(Day) * HostMSecsPerDay + MSecs);
  return true;
}

std::u16string FloatText(double Value) {
  char Buf[64];
  // The shortest text that reads back as the same double; 64 bytes hold any of them.
  auto [Ptr, Ec] = std::to_chars(Buf, Buf + sizeof(Buf), Value);
  return Ascii(std::string_view(Buf, static_cast<size_t>(Ptr - Buf)));
}

std::u16string CurrencyText(int64_t Value) {
  bool Negative = Value < 0;
  // Takes the magnitude in unsigned arithmetic, so INT64_MIN has a magnitude too.
  uint64_t Abs = Negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  std::string S = std::to_string(Abs / 10000);
  uint64_t Frac = Abs % 10000;
  if (Frac != 0) {
    // Adding 10000 and dropping the first digit pads to four places. For 50 this gives "0050",
    // trimmed to "005", so the text is "0.005". A value of 15000 gives "1.5", and 12345 gives
    // "1.2345".
    std::string F = std::to_string(Frac + 10000).substr(1);
    while (F.back() == '0') F.pop_back();
    S += '.' + F;
  }
  return Ascii(Negative ? '-' + S : S);
}

std::string Pad(int64_t Value, size_t Width) {
  std::string S = std::to_string(Value);
  return std::string(Width > S.size() ? Width - S.size() : 0, '0') + S;
}

std::u16string DayText(int64_t Day) {
  int32_t Y, M, D;
  platform::DayToYearMonthDay(static_cast<int32_t>(Day), Y, M, D);
  // A year of 0 from DayToYearMonthDay is shown as an empty text.
  if (Y == 0) return u"";
  return Ascii(Pad(Y, 4) + '-' + Pad(M, 2) + '-' + Pad(D, 2));
}

std::u16string TimeOfDayText(int32_t MSecs) {
  // A value of 32707500 gives "09:05:07.500". The milliseconds appear only when they are not zero.
  std::string S = Pad(MSecs / 3600000, 2) + ':' + Pad(MSecs / 60000 % 60, 2) + ':' + Pad(MSecs / 1000 % 60, 2);
  if (MSecs % 1000 != 0) S += '.' + Pad(MSecs % 1000, 3);
  return Ascii(S);
}

// The text of a date-time as the field type shows it; a plain date-time
// value shows its time only when it has one.
std::u16string DateTimeText(double Value, TFieldType Type) {
  if (!std::isfinite(Value)) return u"";
  if (Type == ftTime) return TimeOfDayText(platform::HostDateTimeToTime(Value));
  if (Type == ftDate) return DayText(static_cast<int64_t>(std::trunc(Value)) + HostDayZero);
  int64_t Stamp = platform::HostDateTimeToTimestamp(Value);
  // A timestamp of 0 is shown as an empty text, which is the same value SetDate refuses to store.
  if (Stamp == 0) return u"";
  int32_t MSecs = static_cast<int32_t>(Stamp % HostMSecsPerDay);
  std::u16string Text = DayText(Stamp / HostMSecsPerDay);
  if (Type == ftDateTime || MSecs != 0) Text += u" " + TimeOfDayText(MSecs);
  return Text;
}

std::u16string AnsiToText(const std::string& Bytes) { return platform::CodePageToUtf16(Bytes, AnsiCodePage); }

// A Guid is held and converted like an 8-bit text.
bool IsTextType(TFieldType T) {
  return T == ftString || T == ftFixedChar || T == ftGuid || T == ftWideString || T == ftFixedWideChar;
}
bool IsWideType(TFieldType T) { return T == ftWideString || T == ftFixedWideChar; }
bool IsIntType(TFieldType T) {
  return T == ftSmallint || T == ftInteger || T == ftAutoInc || T == ftLargeint;
}

template <class T>
TField* Make(TComponent* Owner) {
  return TComponent::Create<T>(Owner);
}

// A field's bytes for one read or write, zeroed: on the stack for the
// common short field, on the heap for a wide one.
class TFieldBytes {
 public:
  // Each call zeroes and returns a buffer, which stays valid until the next call or until the
  // object goes out of scope. The heap buffer is reused across calls.
  uint8_t* Zeroed(size_t Size) {
    uint8_t* Buffer = FSmall;
    if (Size > sizeof(FSmall)) {
      FLarge.resize(Size);
      Buffer = FLarge.data();
    }
    std::memset(Buffer, 0, Size);
    return Buffer;
  }

 private:
  // 512 bytes holds an 8-bit text field of up to 511 characters, or a wide one of up to 255,
  // together with its terminator.
  uint8_t FSmall[512];
  std::vector<uint8_t> FLarge;
};

}  // namespace

// ---------------------------------------------------------------------------
// TField

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

void TField::BeforeDestruction() {
  TComponent::BeforeDestruction();
  // Takes the field out of its dataset's list first, so the dataset keeps no pointer to a field
  // that is being destroyed.
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
  FDataSet = nullptr;
}

void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Both datasets are checked before the field leaves its old one. A check that raises therefore
  // leaves the field joined as it was.
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (Value != nullptr) Value->CheckInactive();
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
  FDataSet = Value;
  if (FDataSet != nullptr) FDataSet->AddField(this);
}

void TField::SetFieldName(std::u16string Value) {
  if (Value == FFieldName) return;
  // Name, kind and size can change only while the dataset is inactive. Setting a property to its
  // current value skips that check.
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FFieldName = std::move(Value);
}

void TField::SetFieldKind(TFieldKind Value) {
  if (Value == FFieldKind) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FFieldKind = Value;
}

void TField::SetSize(int32_t Value) {
  if (Value == FSize) return;
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  FSize = Value;
}

int32_t TField::DataSize() const {
  // Bytes the value takes in a record buffer. Texts get a terminator: a string of size 10 takes 11
  // bytes, a wide one 22. VarBytes adds a 16-bit length, and blobs take none. The size is clamped
  // so that (Size + 1) * 2 still fits in int32.
  const int32_t Size = BufferSize(FSize);
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
      return Size + 1;
    case ftWideString:
    case ftFixedWideChar:
      return (Size + 1) * 2;
    case ftBytes:
      return Size;
    case ftVarBytes:
      return Size + 2;
    case ftBoolean:
    case ftSmallint:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftDateTime:
      return 8;
    case ftBCD:
      return static_cast<int32_t>(TBcdSize);
    default:
      return 0;
  }
}

[[noreturn]] void TField::RaiseAccess(std::u16string_view TypeName) const {
  // DatabaseError never returns, so callers can end a switch on RaiseAccess or RaiseRange without
  // a return.
  DatabaseError(HostFormat(SFieldAccessError, {DisplayName(), TypeName}));
}

[[noreturn]] void TField::RaiseRange(std::u16string_view Text) const {
  // The value's text comes first, then the field's name, in the order of SFieldRangeError.
  DatabaseError(HostFormat(SFieldRangeError, {Text, DisplayName()}));
}

bool TField::GetData(void* Buffer) const {
  // During validation the pending value is read in place of the record, and a null buffer means
  // the new value is Null. Passing a null Buffer only asks whether a value is there.
  if (FValidating) {
    if (FValueBuffer == nullptr) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
    return true;
  }
  if (FDataSet == nullptr) DatabaseError(HostFormat(SFieldNoDataSet, {DisplayName()}));
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer);
}

void TField::SetData(const void* Buffer) {
  if (FDataSet == nullptr) DatabaseError(HostFormat(SFieldNoDataSet, {DisplayName()}));
  FDataSet->SetFieldData(this, Buffer);
}

void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  FValidating = true;
  FValueBuffer = Buffer;
  // Both flags are reset on the error path as well, so a handler that raises does not leave the
  // field reading a buffer that is no longer valid.
  try {
    OnValidate(this);
  } catch (...) {
    FValidating = false;
    FValueBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValueBuffer = nullptr;
}

bool TField::IsNull() const {
  if (FValidating) return FValueBuffer == nullptr;
  return !GetData(nullptr);
}

void TField::Clear() {
  if (IsBlob()) {
    if (FDataSet == nullptr) DatabaseError(HostFormat(SFieldNoDataSet, {DisplayName()}));
    // A stream opened for writing empties the content and makes it Null.
    FDataSet->CreateBlobStream(this, bmWrite);
    return;
  }
  SetData(nullptr);
}

std::string TField::BlobBytes() const {
  std::string Result;
  if (FDataSet == nullptr) DatabaseError(HostFormat(SFieldNoDataSet, {DisplayName()}));
  std::unique_ptr<TStream> Stream = FDataSet->CreateBlobStream(const_cast<TField*>(this), bmRead);
  if (Stream == nullptr) return Result;
  char Chunk[4096];
  // Reads in chunks until Read returns zero or less. A dataset that gives no stream gives an empty
  // result.
  for (;;) {
    int64_t Got = Stream->Read(Chunk, sizeof(Chunk));
    if (Got <= 0) break;
    Result.append(Chunk, static_cast<size_t>(Got));
  }
  return Result;
}

void TField::SetBlobBytes(const std::string& Bytes) {
  if (FDataSet == nullptr) DatabaseError(HostFormat(SFieldNoDataSet, {DisplayName()}));
  std::unique_ptr<TStream> Stream = FDataSet->CreateBlobStream(this, bmWrite);
  if (Stream == nullptr) return;
  size_t Done = 0;
  // Stops as soon as Write accepts nothing. With empty Bytes the stream is opened and closed
  // without any write, which empties the content just as Clear does.
  while (Done < Bytes.size()) {
    int64_t Put = Stream->Write(Bytes.data() + Done, static_cast<int64_t>(Bytes.size() - Done));
    if (Put <= 0) break;
    Done += static_cast<size_t>(Put);
  }
}

Variant TField::Value() const {
  if (IsBlob()) {
    if (IsNull()) return Variant::Null();
    std::string Bytes = BlobBytes();
    // Blob content reads as bytes, memo content as text in the code page. Any other blob type is
    // read as UTF-16, two bytes per code unit, and an odd last byte is dropped.
    if (FDataType == ftBlob) return Variant::FromBytes(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    if (FDataType == ftMemo) return Variant::FromUnicodeString(AnsiToText(Bytes));
    std::u16string Text(Bytes.size() / 2, u'\0');
    if (!Text.empty()) std::memcpy(Text.data(), Bytes.data(), Text.size() * 2);
    return Variant::FromUnicodeString(std::move(Text));
  }
  const size_t Size = static_cast<size_t>(DataSize());
  // A size of zero means the type has no layout in the record, so no value can be read.
  if (Size == 0) RaiseAccess(u"Variant");
  // Read on the stack unless the field is wide: a program reads fields
  // every round.
  TFieldBytes Scratch;
  uint8_t* Buffer = Scratch.Zeroed(Size);
  if (!GetData(Buffer)) return Variant::Null();
  const uint8_t* B = Buffer;
  switch (FDataType) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      // A text without its terminator ends with the buffer.
      size_t Len = 0;
      while (Len < Size && B[Len] != 0) ++Len;
      return Variant::FromUnicodeString(AnsiToText(std::string(reinterpret_cast<const char*>(B), Len)));
    }
    case ftWideString:
    case ftFixedWideChar: {
      std::u16string Text;
      for (size_t I = 0; I + 1 < Size; I += 2) {
        char16_t C = ReadAt<char16_t>(B + I);
        if (C == 0) break;
        Text += C;
      }
      return Variant::FromUnicodeString(std::move(Text));
    }
    case ftBytes:
      return Variant::FromBytes(std::vector<uint8_t>(B, B + Size));
    case ftVarBytes: {
      // The stored length is clamped to the room after the prefix, so the copy never runs past the
      // buffer.
      size_t Count = std::min<size_t>(ReadAt<uint16_t>(B), Size - 2);
      return Variant::FromBytes(std::vector<uint8_t>(B + 2, B + 2 + Count));
    }
    case ftBoolean:
      // Any non-zero 16-bit value counts as true; SetBoolean writes -1.
      return Variant::FromBoolean(ReadAt<int16_t>(B) != 0);
    case ftSmallint:
      return Variant::FromSmallInt(ReadAt<int16_t>(B));
    case ftInteger:
    case ftAutoInc:
      return Variant::FromInteger(ReadAt<int32_t>(B));
    case ftLargeint:
      return Variant::FromInt64(ReadAt<int64_t>(B));
    case ftFloat:
      return Variant::FromDouble(ReadAt<double>(B));
    case ftBCD: {
      int64_t Value = 0;
      // A BCD that does not fit in a currency is refused as an access of that type.
      if (!BCDToCurr(BcdFromBytes(B), Value)) RaiseAccess(u"Currency");
      return Variant::FromCurrency(Value);
    }
    case ftDate:
      // A date is held as a day number and a time as milliseconds since midnight.
      return Variant::FromDate(DayToDateTime(ReadAt<int32_t>(B)));
    case ftTime:
      return Variant::FromDate(static_cast<double>(ReadAt<int32_t>(B)) / HostMSecsPerDay);
    case ftDateTime: {
      // The value is a double count of milliseconds. The 9e18 bound is below the int64 maximum, so
      // the truncation below is always defined.
      double MSecs = ReadAt<double>(B);
      // Beyond 64 bits no valid timestamp is left.
      if (!std::isfinite(MSecs) || std::fabs(MSecs) > 9e18) return Variant::FromDate(0);
      return Variant::FromDate(platform::TimestampToHostDateTime(static_cast<int64_t>(std::trunc(MSecs))));
    }
    default:
      RaiseAccess(u"Variant");
  }
}

Variant TField::OldValue() const {
  if (FDataSet == nullptr) DatabaseError(HostFormat(SFieldNoDataSet, {DisplayName()}));
  // The dataset supplies the value from its old-value state, so the record buffer is not read
  // here.
  return FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

std::u16string TField::AsString() const {
  Variant V = Value();
  // Null reads as an empty text. A date is shown by the field's own type, so a time field shows
  // only its time.
  switch (V.Kind()) {
    case vkEmpty:
    case vkNull:
      return u"";
    case vkUnicodeString:
      return V.AsUnicodeString();
    case vkAnsiString:
      return AnsiToText(V.AsAnsiString());
    case vkDouble:
    case vkSingle:
      return FloatText(V.AsDouble());
    case vkCurrency:
      return CurrencyText(V.AsCurrency());
    case vkDate:
      return DateTimeText(V.AsDate(), FDataType);
    case vkBoolean:
      return V.AsBoolean() ? u"True" : u"False";
    case vkBytes: {
      const std::vector<uint8_t>& Bytes = V.AsBytes();
      return AnsiToText(std::string(Bytes.begin(), Bytes.end()));
    }
    default:
      if (V.IsIntegerKind()) return Ascii(std::to_string(V.AsInt64()));
      RaiseAccess(u"String");
  }
}

int64_t TField::AsLargeInt() const {
  // A whole-number field is read straight from the record, without a
  // Variant between: a program reads its fields on every row.
  if (FDataType == ftSmallint || FDataType == ftInteger || FDataType == ftAutoInc || FDataType == ftLargeint) {
    // Eight bytes are enough, since these types take at most 8 bytes in DataSize. A Null value
    // reads as 0.
    uint8_t Buffer[8] = {};
    if (!GetData(Buffer)) return 0;
    if (FDataType == ftSmallint) return ReadAt<int16_t>(Buffer);
    return FDataType == ftLargeint ? ReadAt<int64_t>(Buffer) : ReadAt<int32_t>(Buffer);
  }
  Variant V = Value();
  if (V.IsNullOrEmpty()) return 0;
  if (V.IsIntegerKind()) return V.AsInt64();
  // Texts are parsed as decimal integers; a currency or double is accepted only when it holds a
  // whole number in range.
  if (V.Kind() == vkUnicodeString) {
    int64_t Result = 0;
    if (!ParseInt(V.AsUnicodeString(), Result))
      throw EConvertError(HostFormat(SInvalidInteger, {V.AsUnicodeString()}));
    return Result;
  }
  if (V.Kind() == vkCurrency && V.AsCurrency() % 10000 == 0) return V.AsCurrency() / 10000;
  if (V.Kind() == vkDouble) {
    double D = V.AsDouble();
    if (std::isfinite(D) && D == std::trunc(D) && std::fabs(D) < 9.2e18) return static_cast<int64_t>(D);
  }
  RaiseAccess(u"Integer");
}

int32_t TField::AsInteger() const {
  int64_t Value = AsLargeInt();
  // Values outside int32, for example from a Largeint field, raise an error rather than being cut
  // short.
  if (Value < INT32_MIN || Value > INT32_MAX) RaiseAccess(u"Integer");
  return static_cast<int32_t>(Value);
}

TDateTime TField::AsDateTime() const {
  Variant V = Value();
  if (V.IsNullOrEmpty()) return 0;
  if (V.Kind() == vkDate) return V.AsDate();
  if (V.Kind() == vkUnicodeString) {
    double Result = 0;
    // The ftDateTime rules accept a date alone, or a date followed by a time.
    if (!ParseDateTime(V.AsUnicodeString(), ftDateTime, Result))
      throw EConvertError(HostFormat(SInvalidDateTime, {V.AsUnicodeString()}));
    return Result;
  }
  RaiseAccess(u"DateTime");
}

// These go through SetValue, so the field's conversions and range checks apply to them.
void TField::SetAsInteger(int32_t Value) { SetValue(Variant::FromInteger(Value)); }
void TField::SetAsLargeInt(int64_t Value) { SetValue(Variant::FromInt64(Value)); }
void TField::SetAsDateTime(TDateTime Value) { SetValue(Variant::FromDate(Value)); }

void TField::AssignValue(const Variant& Value) {
  // An unassigned Variant leaves the field as it is, while a Null one clears it through SetValue.
  if (Value.IsEmpty()) return;
  SetValue(Value);
}

// A null Source clears the field.
void TField::Assign(const TField* Source) { SetValue(Source != nullptr ? Source->Value() : Variant::Null()); }

void TField::SetAsString(std::u16string_view Value) {
  if (IsTextType(FDataType)) {
    SetText(Value);
    return;
  }
  if (FDataType == ftMemo || FDataType == ftBlob || FDataType == ftBytes || FDataType == ftVarBytes) {
    // Memo, blob and byte fields store the text converted to the code page, while a wide memo
    // stores the raw UTF-16 code units.
    std::string Bytes = platform::Utf16ToCodePage(Value, AnsiCodePage);
    if (FDataType == ftMemo || FDataType == ftBlob)
      SetBlobBytes(Bytes);
    else
      SetBytes(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    return;
  }
  if (FDataType == ftWideMemo) {
    SetBlobBytes(std::string(reinterpret_cast<const char*>(Value.data()), Value.size() * 2));
    return;
  }
  // An empty text is no value for the other types.
  std::string Trimmed;
  // ToAscii trims spaces, so "   " counts as empty here and clears the field. Texts that are not
  // ASCII fall through to the parsers, which refuse them.
  if (ToAscii(Value, Trimmed) && Trimmed.empty()) {
    Clear();
    return;
  }
  if (IsIntType(FDataType)) {
    int64_t Result = 0;
    if (!ParseInt(Value, Result)) throw EConvertError(HostFormat(SInvalidInteger, {Value}));
    SetInt(Result, Value);
  } else if (FDataType == ftFloat) {
    double Result = 0;
    if (!ParseDouble(Value, Result)) throw EConvertError(HostFormat(SInvalidFloat, {Value}));
    SetDouble(Result);
  } else if (FDataType == ftBCD) {
    int64_t Result = 0;
    if (!ParseDecimal(Value, Result)) throw EConvertError(HostFormat(SInvalidFloat, {Value}));
    SetCurrency(Result);
  } else if (FDataType == ftBoolean) {
    // Only "True" and "False" are accepted, in any case. A text such as "1" is refused.
    if (SameText(Value, u"True"))
      SetBoolean(true);
    else if (SameText(Value, u"False"))
      SetBoolean(false);
    else
      throw EConvertError(HostFormat(SInvalidBoolean, {Value}));
  } else if (FDataType == ftDate || FDataType == ftTime || FDataType == ftDateTime) {
    double Result = 0;
    if (!ParseDateTime(Value, FDataType, Result)) {
      std::u16string_view Message = FDataType == ftDate ? SInvalidDate : FDataType == ftTime ? SInvalidTime : SInvalidDateTime;
      throw EConvertError(HostFormat(Message, {Value}));
    }
    SetDate(Result);
  } else {
    RaiseAccess(u"String");
  }
}

void TField::SetValue(const Variant& V) {
  if (V.IsNullOrEmpty()) {
    Clear();
    return;
  }
  TVariantKind K = V.Kind();
  // Texts convert by the field's own rules.
  if (K == vkUnicodeString) {
    SetAsString(V.AsUnicodeString());
    return;
  }
  // Byte and blob fields keep an ANSI string's bytes unchanged rather than treating it as text.
  if (K == vkAnsiString && !IsBlob() && FDataType != ftBytes && FDataType != ftVarBytes) {
    SetAsString(AnsiToText(V.AsAnsiString()));
    return;
  }
  // Any other kind of value is first formatted as text, then stored by SetAsString's text rules.
  if (IsTextType(FDataType) || FDataType == ftMemo || FDataType == ftWideMemo) {
    std::u16string Text;
    if (V.IsIntegerKind())
      Text = Ascii(std::to_string(V.AsInt64()));
    else if (K == vkUInt64)
      Text = Ascii(std::to_string(V.AsUInt64()));
    else if (K == vkDouble || K == vkSingle)
      Text = FloatText(V.AsDouble());
    else if (K == vkCurrency)
      Text = CurrencyText(V.AsCurrency());
    else if (K == vkDate)
      Text = DateTimeText(V.AsDate(), ftUnknown);
    else if (K == vkBoolean)
      Text = V.AsBoolean() ? u"True" : u"False";
    else if (K == vkAnsiString)
      Text = AnsiToText(V.AsAnsiString());
    else if (K == vkBytes)
      Text = AnsiToText(std::string(V.AsBytes().begin(), V.AsBytes().end()));
    else
      RaiseAccess(u"String");
    SetAsString(Text);
    return;
  }
  if (IsIntType(FDataType)) {
    if (V.IsIntegerKind()) return SetInt(V.AsInt64(), Ascii(std::to_string(V.AsInt64())));
    if (K == vkUInt64) {
      if (V.AsUInt64() > static_cast<uint64_t>(INT64_MAX)) RaiseRange(Ascii(std::to_string(V.AsUInt64())));
      return SetInt(static_cast<int64_t>(V.AsUInt64()), Ascii(std::to_string(V.AsUInt64())));
    }
    if (K == vkDouble || K == vkSingle || K == vkCurrency) {
      // Fractions round to the nearest integer, halves to even.
      double D = K == vkCurrency ? static_cast<double>(V.AsCurrency()) / 10000 : V.AsDouble();
      std::u16string Text = K == vkCurrency ? CurrencyText(V.AsCurrency()) : FloatText(D);
      // A bound of 9.2e18 keeps the conversion to int64 defined. With the default rounding, 2.5
      // becomes 2 and 3.5 becomes 4. SetInt then checks the range of the narrower type.
      if (!std::isfinite(D) || std::fabs(D) >= 9.2e18) RaiseRange(Text);
      return SetInt(static_cast<int64_t>(std::nearbyint(D)), Text);
    }
    RaiseAccess(u"Integer");
  }
  if (FDataType == ftFloat) {
    if (V.IsIntegerKind()) return SetDouble(static_cast<double>(V.AsInt64()));
    if (K == vkUInt64) return SetDouble(static_cast<double>(V.AsUInt64()));
    if (K == vkDouble || K == vkSingle) return SetDouble(V.AsDouble());
    if (K == vkCurrency) return SetDouble(static_cast<double>(V.AsCurrency()) / 10000);
    if (K == vkDate) return SetDouble(V.AsDate());
    RaiseAccess(u"Float");
  }
  if (FDataType == ftBCD) {
    if (K == vkCurrency) return SetCurrency(V.AsCurrency());
    if (V.IsIntegerKind() || K == vkUInt64) {
      __int128 Units = K == vkUInt64 ? static_cast<__int128>(V.AsUInt64()) : V.AsInt64();
      // The product is taken in 128 bits, so an overflow can be seen: 10^15 gives 10^19, which is
      // above INT64_MAX and raises a range error.
      Units *= 10000;
      std::u16string Text = K == vkUInt64 ? Ascii(std::to_string(V.AsUInt64())) : Ascii(std::to_string(V.AsInt64()));
      if (Units > INT64_MAX || Units < INT64_MIN) RaiseRange(Text);
      return SetCurrency(static_cast<int64_t>(Units));
    }
    if (K == vkDouble || K == vkSingle) {
      // Doubles are scaled to ten-thousandths and rounded to the nearest integer.
      double D = V.AsDouble() * 10000;
      if (!std::isfinite(D) || std::fabs(D) >= 9.2e18) RaiseRange(FloatText(V.AsDouble()));
      return SetCurrency(static_cast<int64_t>(std::nearbyint(D)));
    }
    RaiseAccess(u"BCD");
  }
  if (FDataType == ftBoolean) {
    if (K == vkBoolean) return SetBoolean(V.AsBoolean());
    if (V.IsIntegerKind()) return SetBoolean(V.AsInt64() != 0);
    RaiseAccess(u"Boolean");
  }
  if (FDataType == ftDate || FDataType == ftTime || FDataType == ftDateTime) {
    if (K == vkDate) return SetDate(V.AsDate());
    // A double is taken as a date-time value.
    if (K == vkDouble || K == vkSingle) return SetDate(V.AsDouble());
    RaiseAccess(u"DateTime");
  }
  if (FDataType == ftBytes || FDataType == ftVarBytes || FDataType == ftBlob) {
    std::vector<uint8_t> Bytes;
    if (K == vkBytes)
      Bytes = V.AsBytes();
    else if (K == vkAnsiString)
      Bytes.assign(V.AsAnsiString().begin(), V.AsAnsiString().end());
    else
      RaiseAccess(u"Bytes");
    if (FDataType == ftBlob)
      SetBlobBytes(std::string(Bytes.begin(), Bytes.end()));
    else
      SetBytes(Bytes);
    return;
  }
  RaiseAccess(u"Variant");
}

void TField::SetText(std::u16string_view Value) {
  // Size counts characters. For a size of 5, "abc   " is cut to "abc  ", while "abcdef" raises an
  // error.
  size_t Limit = static_cast<size_t>(BufferSize(FSize));
  if (Value.size() > Limit) {
    // Blanks beyond the length are padding, not content.
    if (Value.find_first_not_of(u' ', Limit) != std::u16string_view::npos)
      DatabaseError(HostFormat(SFieldValueTooLong, {DisplayName(), Ascii(std::to_string(Limit))}));
    Value = Value.substr(0, Limit);
  }
  // Every round of a loading program sets its text fields: the bytes of a
  // short one are built on the stack, and ASCII (the code page's own first
  // half) is narrowed in place instead of through a converted copy.
  const auto Size = static_cast<size_t>(DataSize());
  TFieldBytes Scratch;
  uint8_t* Buffer = Scratch.Zeroed(Size);
  // The zeroed buffer already holds the terminator. A wide text fills at most Limit * 2 bytes out
  // of (Limit + 1) * 2.
  if (IsWideType(FDataType)) {
    if (!Value.empty()) std::memcpy(Buffer, Value.data(), Value.size() * 2);
  } else if (std::all_of(Value.begin(), Value.end(), [](char16_t C) { return C < 0x80; }) && Value.size() <= Size) {
    for (size_t I = 0; I < Value.size(); ++I) Buffer[I] = static_cast<uint8_t>(Value[I]);
  } else {
    // The code page text is cut to the field's length and to the buffer size.
    std::string Bytes = platform::Utf16ToCodePage(Value, AnsiCodePage);
    std::memcpy(Buffer, Bytes.data(), std::min({Bytes.size(), Limit, Size}));
  }
  SetData(Buffer);
}

void TField::SetBytes(const std::vector<uint8_t>& Value) {
  size_t Limit = static_cast<size_t>(BufferSize(FSize));
  // Longer input raises an error rather than being cut. For ftBytes, the bytes the value does not
  // fill stay zero.
  if (Value.size() > Limit) DatabaseError(HostFormat(SFieldValueTooLong, {DisplayName(), Ascii(std::to_string(Limit))}));
  std::vector<uint8_t> Buffer(static_cast<size_t>(DataSize()), 0);
  if (FDataType == ftVarBytes) {
    WriteAt<uint16_t>(Buffer.data(), static_cast<uint16_t>(Value.size()));
    if (!Value.empty()) std::memcpy(Buffer.data() + 2, Value.data(), Value.size());
  } else if (!Value.empty()) {
    std::memcpy(Buffer.data(), Value.data(), Value.size());
  }
  SetData(Buffer.data());
}

// Text is used only in the range error message. Largeint takes the full 64-bit range.
void TField::SetInt(int64_t Value, std::u16string_view Text) {
  uint8_t Buffer[8] = {};
  switch (FDataType) {
    case ftSmallint:
      if (Value < INT16_MIN || Value > INT16_MAX) RaiseRange(Text);
      WriteAt<int16_t>(Buffer, static_cast<int16_t>(Value));
      break;
    case ftInteger:
    case ftAutoInc:
      if (Value < INT32_MIN || Value > INT32_MAX) RaiseRange(Text);
      WriteAt<int32_t>(Buffer, static_cast<int32_t>(Value));
      break;
    default:
      WriteAt<int64_t>(Buffer, Value);
      break;
  }
  SetData(Buffer);
}

void TField::SetDouble(double Value) {
  // NaN and infinities are refused.
  if (!std::isfinite(Value)) RaiseRange(FloatText(Value));
  uint8_t Buffer[8];
  WriteAt<double>(Buffer, Value);
  SetData(Buffer);
}

void TField::SetCurrency(int64_t TenThousandths) {
  TBcd Bcd;
  // For BCD, Size is the number of decimal places, clamped to 0 through 31, with a precision of
  // 32. A value CurrToBCD cannot represent raises a range error.
  if (!CurrToBCD(TenThousandths, Bcd, 32, std::clamp(FSize, 0, 31))) RaiseRange(CurrencyText(TenThousandths));
  uint8_t Buffer[TBcdSize];
  BcdToBytes(Bcd, Buffer);
  SetData(Buffer);
}

void TField::SetBoolean(bool Value) {
  uint8_t Buffer[2];
  WriteAt<int16_t>(Buffer, Value ? -1 : 0);
  SetData(Buffer);
}

void TField::SetDate(TDateTime Value) {
  uint8_t Buffer[8] = {};
  if (!std::isfinite(Value)) RaiseRange(FloatText(Value));
  if (FDataType == ftTime) {
    WriteAt<int32_t>(Buffer, platform::HostDateTimeToTime(Value));
  } else if (FDataType == ftDate) {
    double Day = std::trunc(Value) + HostDayZero;
    // After the shift, a date must fall between day 1 and HostMaxDay.
    if (Day < 1 || Day > platform::HostMaxDay) RaiseRange(FloatText(Value));
    WriteAt<int32_t>(Buffer, static_cast<int32_t>(Day));
  } else {
    int64_t Stamp = platform::HostDateTimeToTimestamp(Value);
    // A timestamp of 0 is refused, since DateTimeText shows it as no value. The timestamp is
    // stored as a double count of milliseconds.
    if (Stamp == 0) RaiseRange(FloatText(Value));
    WriteAt<double>(Buffer, static_cast<double>(Stamp));
  }
  SetData(Buffer);
}

// ---------------------------------------------------------------------------
// Field classes and the field list

TFieldClass DefaultFieldClass(TFieldType DataType) {
  // A type with no case here, such as ftWord or ftCurrency, has no default class. CreateField then
  // raises a type mismatch for it.
  switch (DataType) {
    case ftString:
    case ftFixedChar:
      return &Make<TStringField>;
    case ftWideString:
    case ftFixedWideChar:
      return &Make<TWideStringField>;
    case ftGuid:
      return &Make<TGuidField>;
    case ftSmallint:
      return &Make<TSmallintField>;
    case ftInteger:
      return &Make<TIntegerField>;
    case ftAutoInc:
      return &Make<TAutoIncField>;
    case ftLargeint:
      return &Make<TLargeintField>;
    case ftFloat:
      return &Make<TFloatField>;
    case ftBCD:
      return &Make<TBCDField>;
    case ftBoolean:
      return &Make<TBooleanField>;
    case ftDate:
      return &Make<TDateField>;
    case ftTime:
      return &Make<TTimeField>;
    case ftDateTime:
      return &Make<TDateTimeField>;
    case ftBytes:
      return &Make<TBytesField>;
    case ftVarBytes:
      return &Make<TVarBytesField>;
    case ftBlob:
      return &Make<TBlobField>;
    case ftMemo:
      return &Make<TMemoField>;
    case ftWideMemo:
      return &Make<TWideMemoField>;
    default:
      return nullptr;
  }
}

TField* TFieldDef::CreateField(TComponent* Owner) const {
  TDataSet* DataSet = FCollection != nullptr ? FCollection->DataSet() : nullptr;
  // A dataset's GetFieldClass picks the class when the list belongs to one; a list standing alone
  // uses the default classes.
  TFieldClass FieldClass = DataSet != nullptr ? DataSet->GetFieldClass(FDataType) : DefaultFieldClass(FDataType);
  if (FieldClass == nullptr) DatabaseError(HostFormat(SFieldTypeMismatch, {FName}));
  TField* Field = FieldClass(Owner);
  try {
    // Fixed-length and plain texts share a class; the type tells them apart.
    Field->SetDataType(FDataType);
    Field->SetSize(FSize);
    Field->SetFieldName(FName);
    Field->SetRequired(FRequired);
    Field->FFieldNo = FieldNo();
    if (FAttributes.Contains(faReadOnly)) Field->SetReadOnly(true);
    if (FInternalCalcField) Field->SetFieldKind(fkInternalCalc);
    // The field joins its dataset last. Until then the setters find no dataset and skip the
    // inactive check, and the dataset receives a field that is already complete.
    Field->SetDataSet(DataSet);
  } catch (...) {
    // On failure the partly built field is freed before the error goes on, so it is not left
    // behind with Owner.
    Field->Free();
    throw;
  }
  return Field;
}

void TFields::RaiseIndex() { DatabaseError(std::u16string(SFieldIndexError)); }

int32_t TFields::IndexOf(const TField* Field) const {
  for (size_t I = 0; I < FList.size(); ++I)
    if (FList[I] == Field) return static_cast<int32_t>(I);
  return -1;
}

TField* TFields::FindField(std::u16string_view FieldName) const {
  // The match ignores case, and the first field with that name wins.
  for (TField* Field : FList)
    if (SameText(Field->FieldName(), FieldName)) return Field;
  return nullptr;
}

TField* TFields::FieldByName(std::u16string_view FieldName) const {
  TField* Field = FindField(FieldName);
  if (Field == nullptr) DatabaseError(HostFormat(SFieldNotFound, {FieldName}));
  return Field;
}

// Unlike FieldByName, an unknown number gives nullptr rather than an error.
TField* TFields::FieldByNumber(int32_t FieldNo) const {
  for (TField* Field : FList)
    if (Field->FieldNo() == FieldNo) return Field;
  return nullptr;
}

void TFields::Remove(TField* Field) {
  // Only the first occurrence is removed; a field that is not in the list is ignored.
  for (auto It = FList.begin(); It != FList.end(); ++It)
    if (*It == Field) {
      FList.erase(It);
      return;
    }
}

}  // namespace qrv::host
