// Integer, hexadecimal, Boolean and character-code texts.
#include "foundation/qrvtypefunc.h"

#include "foundation/qrvcollate.h"

namespace qrv {

// Digits are written from the end of the buffer backwards, so the text starts at P when the loop
// ends. The 24 places hold the 19 or 20 digits of any magnitude plus the sign. Example: -12 gives
// U = 12, then '2' and '1' are written, then '-', which yields "-12".
std::u16string Int64ToText(int64_t Value) {
  char16_t Buf[24];
  char16_t* P = Buf + sizeof(Buf) / sizeof(Buf[0]);
  // Work in unsigned so that INT64_MIN needs no special case.
  uint64_t U = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  // A do-while loop writes at least one digit, so 0 gives "0" and not an empty text.
  do {
    *--P = static_cast<char16_t>(u'0' + U % 10);
    U /= 10;
  } while (U != 0);
  if (Value < 0) *--P = u'-';
  return std::u16string(P, Buf + sizeof(Buf) / sizeof(Buf[0]));
}

std::u16string IntToText(int32_t Value) { return Int64ToText(Value); }

// Value is only assigned on success, so every failure leaves it 0. No "+", blanks or separators
// are accepted. An empty text or a lone "-" fails at the size check.
bool TryTextToInt64(std::u16string_view Text, int64_t& Value) {
  Value = 0;
  size_t I = 0;
  const bool Negative = !Text.empty() && Text[0] == u'-';
  if (Negative) I = 1;
  if (I >= Text.size()) return false;
  // Accumulate the magnitude in unsigned so that INT64_MIN fits.
  const uint64_t Limit = Negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t U = 0;
  for (; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C < u'0' || C > u'9') return false;
    const uint64_t D = C - u'0';
    // Overflow is caught before the multiply. Positive "9223372036854775808": after 18 digits U =
    // 922337203685477580 and D = 8, while (Limit - 8) / 10 = 922337203685477579, so the text
    // fails. With "-" the Limit is 2^63, the bound is 922337203685477580, and the same digits
    // pass.
    if (U > (Limit - D) / 10) return false;
    U = U * 10 + D;
  }
  // U may be 2^63 here. Negating it in unsigned and casting the result gives INT64_MIN.
  Value = Negative ? static_cast<int64_t>(0 - U) : static_cast<int64_t>(U);
  return true;
}

bool IsInt64Text(std::u16string_view Text) {
  int64_t V;
  return TryTextToInt64(Text, V);
}

bool IsIntegerText(std::u16string_view Text, bool AllowNegative) {
  int64_t V;
  return TryTextToInt64(Text, V) && V >= INT32_MIN && V <= INT32_MAX && (AllowNegative || V >= 0);
}

namespace {

[[noreturn]] void RaiseNotInteger(std::u16string_view Text) {
  throw EConvertError(FormatMsg(u"'%s' is not a valid integer value", {Text}));
}

}  // namespace

int64_t TextToInt64(std::u16string_view Text) {
  int64_t V;
  if (!TryTextToInt64(Text, V)) RaiseNotInteger(Text);
  return V;
}

int32_t TextToInt(std::u16string_view Text) {
  int64_t V;
  // A text out of the Integer range raises the same "not a valid integer" error as one that is not
  // numeric.
  if (!TryTextToInt64(Text, V) || V < INT32_MIN || V > INT32_MAX) RaiseNotInteger(Text);
  return static_cast<int32_t>(V);
}

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

}  // namespace

std::u16string ByteToHex(uint8_t Value) { return {HexDigits[Value >> 4], HexDigits[Value & 15]}; }

std::u16string LongWordToHex(uint32_t Value) {
  std::u16string S(8, u'0');
  // The digits are filled from the last place, shifting Value by 4 bits each step. 0x1A gives
  // "0000001A".
  for (int I = 7; I >= 0; --I, Value >>= 4) S[I] = HexDigits[Value & 15];
  return S;
}

std::u16string BytesToHex(const TQRVBytes& Bytes) {
  std::u16string S;
  S.reserve(Bytes.size() * 2);
  for (uint8_t B : Bytes) {
    S += HexDigits[B >> 4];
    S += HexDigits[B & 15];
  }
  return S;
}

// The bytes are built in R and moved in only at the end, so Bytes stays empty on any failure.
bool HexToBytes(std::u16string_view Text, TQRVBytes& Bytes) {
  Bytes.clear();
  if (Text.size() % 2 != 0) return false;
  TQRVBytes R(Text.size() / 2);
  for (size_t I = 0; I < R.size(); ++I) {
    const int Hi = HexValue(Text[2 * I]);
    const int Lo = HexValue(Text[2 * I + 1]);
    if (Hi < 0 || Lo < 0) return false;
    // High digit first: "aF" gives 10 * 16 + 15 = 175.
    R[I] = static_cast<uint8_t>(Hi * 16 + Lo);
  }
  Bytes = std::move(R);
  return true;
}

std::u16string BooleanToText(bool Value) { return Value ? u"TRUE" : u"FALSE"; }

bool TryTextToBoolean(std::u16string_view Text, bool& Value) {
  Value = false;
  if (TextEqualsNoCase(Text, u"TRUE")) {
    Value = true;
    return true;
  }
  return TextEqualsNoCase(Text, u"FALSE");
}

// The "#" is required here. The number is reduced to its low 16 bits: "#65601" gives 65601 &
// 0xFFFF = 65, and "#-1" gives 65535.
bool TryCharCodeText(std::u16string_view Text, char16_t& Code) {
  Code = 0;
  int64_t V;
  if (Text.empty() || Text[0] != u'#' || !TryTextToInt64(Text.substr(1), V)) return false;
  Code = static_cast<char16_t>(static_cast<uint64_t>(V) & 0xFFFF);
  return true;
}

// The "#" is optional here. Unlike TryCharCodeText, this check rejects values outside 0..65535.
bool IsCharCodeText(std::u16string_view Text) {
  if (!Text.empty() && Text[0] == u'#') Text.remove_prefix(1);
  int64_t V;
  return TryTextToInt64(Text, V) && V >= 0 && V <= 65535;
}

}  // namespace qrv
