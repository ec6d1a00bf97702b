// Stand-in for the host framework's variant: the tagged value in which
// datasets, parameters and key lists hand data to applications.
//
// A variant remembers the width and signedness of the integer it was made
// from, and keeps Currency (a count of ten-thousandths) and Date (the
// host's floating-point date-time) apart from the plain integers and
// doubles they are stored as. Readers are strict: a reader accepts only
// the kinds it names and raises EVariantError for any other, so a caller
// dispatches on Kind() first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/qrvhost_error.h"

namespace qrv::host {

// The host's date-time: days since 1899-12-30, the fraction of the day in
// the fractional part.
using TDateTime = double;

enum TVariantKind : uint8_t {
  vkEmpty = 0,          // never assigned
  vkNull = 1,           // SQL NULL
  vkShortInt = 2,       // int8
  vkByte = 3,           // uint8
  vkSmallInt = 4,       // int16
  vkWord = 5,           // uint16
  vkInteger = 6,        // int32
  vkLongWord = 7,       // uint32
  vkInt64 = 8,          // int64
  vkUInt64 = 9,         // uint64
  vkSingle = 10,        // float
  vkDouble = 11,        // double
  vkCurrency = 12,      // int64 count of ten-thousandths
  vkDate = 13,          // TDateTime
  vkBoolean = 14,       // bool
  vkUnicodeString = 15, // UTF-16 text
  vkAnsiString = 16,    // code-page bytes
  vkBytes = 17,         // array of bytes
  vkArray = 18          // array of variants (key lists)
};

class Variant {
 public:
  Variant() = default;  // vkEmpty

  static Variant Null() { return Variant(vkNull, std::monostate{}); }
  static Variant FromShortInt(int8_t V) { return Variant(vkShortInt, int64_t(V)); }
  static Variant FromByte(uint8_t V) { return Variant(vkByte, int64_t(V)); }
  static Variant FromSmallInt(int16_t V) { return Variant(vkSmallInt, int64_t(V)); }
  static Variant FromWord(uint16_t V) { return Variant(vkWord, int64_t(V)); }
  static Variant FromInteger(int32_t V) { return Variant(vkInteger, int64_t(V)); }
  static Variant FromLongWord(uint32_t V) { return Variant(vkLongWord, int64_t(V)); }
  static Variant FromInt64(int64_t V) { return Variant(vkInt64, V); }
  static Variant FromUInt64(uint64_t V) { return Variant(vkUInt64, V); }
  static Variant FromSingle(float V) { return Variant(vkSingle, double(V)); }
  static Variant FromDouble(double V) { return Variant(vkDouble, V); }
  static Variant FromCurrency(int64_t TenThousandths) { return Variant(vkCurrency, TenThousandths); }
  static Variant FromDate(TDateTime V) { return Variant(vkDate, V); }
  static Variant FromBoolean(bool V) { return Variant(vkBoolean, V); }
  static Variant FromUnicodeString(std::u16string V) { return Variant(vkUnicodeString, std::move(V)); }
  static Variant FromAnsiString(std::string V) { return Variant(vkAnsiString, std::move(V)); }
  static Variant FromBytes(std::vector<uint8_t> V) { return Variant(vkBytes, std::move(V)); }
  static Variant FromArray(std::vector<Variant> V) { return Variant(vkArray, std::move(V)); }

  TVariantKind Kind() const { return FKind; }
  bool IsEmpty() const { return FKind == vkEmpty; }
  bool IsNull() const { return FKind == vkNull; }
  // Null or Empty: no datum at all.
  bool IsNullOrEmpty() const { return FKind == vkEmpty || FKind == vkNull; }
  bool IsIntegerKind() const { return FKind >= vkShortInt && FKind <= vkInt64; }

  // Any integer kind up to Int64 (UInt64 is not one: it may not fit).
  int64_t AsInt64() const {
    if (!IsIntegerKind()) RaiseKind();
    return std::get<int64_t>(FData);
  }
  uint64_t AsUInt64() const {
    if (FKind != vkUInt64) RaiseKind();
    return std::get<uint64_t>(FData);
  }
  // Single or Double.
  double AsDouble() const {
    if (FKind != vkSingle && FKind != vkDouble) RaiseKind();
    return std::get<double>(FData);
  }
  int64_t AsCurrency() const {
    if (FKind != vkCurrency) RaiseKind();
    return std::get<int64_t>(FData);
  }
  TDateTime AsDate() const {
    if (FKind != vkDate) RaiseKind();
    return std::get<double>(FData);
  }
  bool AsBoolean() const {
    if (FKind != vkBoolean) RaiseKind();
    return std::get<bool>(FData);
  }
  const std::u16string& AsUnicodeString() const {
    if (FKind != vkUnicodeString) RaiseKind();
    return std::get<std::u16string>(FData);
  }
  const std::string& AsAnsiString() const {
    if (FKind != vkAnsiString) RaiseKind();
    return std::get<std::string>(FData);
  }
  const std::vector<uint8_t>& AsBytes() const {
    if (FKind != vkBytes) RaiseKind();
    return std::get<std::vector<uint8_t>>(FData);
  }
  const std::vector<Variant>& Elements() const {
    if (FKind != vkArray) RaiseKind();
    return std::get<std::vector<Variant>>(FData);
  }

  friend bool operator==(const Variant& A, const Variant& B) { return A.FKind == B.FKind && A.FData == B.FData; }

 private:
  using Payload = std::variant<std::monostate, int64_t, uint64_t, double, bool, std::u16string, std::string,
                               std::vector<uint8_t>, std::vector<Variant>>;

  template <class T>
  Variant(TVariantKind Kind, T&& Data) : FKind(Kind), FData(std::forward<T>(Data)) {}

  [[noreturn]] void RaiseKind() const {
    throw EVariantError(u"Invalid variant type conversion (kind " + HostIntToText(FKind) + u")");
  }

  TVariantKind FKind = vkEmpty;
  Payload FData;
};

}  // namespace qrv::host
