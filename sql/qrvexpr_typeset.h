// The validator's type checks: every one tests a node's DataType against a
// set of data-type codes and its SubType against a set of sub-type codes.
// The sets are constant tables built when the program is compiled; a
// failed check names the accepted types in the message through
// TypeSetListText.
//
// Codes are those of foundation/qrvtype.h: 0 none (a NULL literal), 1
// character, 2 bytes, 3 large object, 4 Boolean, 5 SmallInt, 6 Integer,
// 7 BigInt, 8 Float, 9 Decimal, 10 Date, 11 Time, 12 Timestamp, 13
// year-month interval, 14 day-time interval; sub-types 0 varying (and
// BLOB), 130 fixed, 140 GUID, 150 CLOB and the interval qualifier bits.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvtype.h"

namespace qrv {

class TQRVExprToken;

// A set of the codes 0 to 255; a code outside that range is never a
// member and including one does nothing.
class TQRVTypeSet {
 public:
  constexpr TQRVTypeSet() = default;
  constexpr TQRVTypeSet(std::initializer_list<int32_t> Codes) {
    for (int32_t Code : Codes) Include(Code);
  }

  constexpr bool Contains(int32_t Code) const {
    return Code >= 0 && Code < 256 && (FBits[Code >> 6] >> (Code & 63) & 1) != 0;
  }
  constexpr TQRVTypeSet& Include(int32_t Code) {
    if (Code >= 0 && Code < 256) FBits[Code >> 6] |= uint64_t{1} << (Code & 63);
    return *this;
  }
  constexpr bool Empty() const { return (FBits[0] | FBits[1] | FBits[2] | FBits[3]) == 0; }

  friend constexpr TQRVTypeSet operator+(TQRVTypeSet A, const TQRVTypeSet& B) {
    for (size_t I = 0; I < A.FBits.size(); ++I) A.FBits[I] |= B.FBits[I];
    return A;
  }
  friend constexpr bool operator==(const TQRVTypeSet& A, const TQRVTypeSet& B) = default;

 private:
  std::array<uint64_t, 4> FBits{};
};

// A node passes when its DataType is in Types and its SubType in SubTypes.
struct TQRVTypeSetPair {
  TQRVTypeSet Types;
  TQRVTypeSet SubTypes;

  constexpr bool Contains(int32_t DataType, int32_t SubType) const {
    return Types.Contains(DataType) && SubTypes.Contains(SubType);
  }
  // The node's DataType and SubType; nil never passes.
  bool Accepts(const TQRVExprToken* Token) const;

  friend constexpr TQRVTypeSetPair operator+(const TQRVTypeSetPair& A, const TQRVTypeSetPair& B) {
    return {A.Types + B.Types, A.SubTypes + B.SubTypes};
  }
  friend constexpr bool operator==(const TQRVTypeSetPair& A, const TQRVTypeSetPair& B) = default;
};

// Sets that the type checks combine.
namespace TypeSets {
inline constexpr TQRVTypeSet Integers{dtSmallInt, dtInteger, dtBigInt};
inline constexpr TQRVTypeSet Numeric{dtSmallInt, dtInteger, dtBigInt, dtFloat, dtDecimal};
// The qualifiers that name one field (MONTH, YEAR, MSECOND, SECOND,
// MINUTE, HOUR, DAY).
inline constexpr TQRVTypeSet SingleFieldQualifiers{iqMonth, iqYear, iqMSecond, iqSecond, iqMinute, iqHour, iqDay};
inline constexpr TQRVTypeSet YearMonthQualifiers{iqMonth, iqYear, iqYear | iqMonth};
// The fifteen day-time qualifiers: a run of neighbouring fields from DAY
// down to MSECOND.
inline constexpr TQRVTypeSet DayTimeQualifiers{8, 16, 24, 32, 48, 56, 64, 96, 112, 120, 128, 192, 224, 240, 248};
// Character and bytes sub-types: varying, fixed and GUID.
inline constexpr TQRVTypeSet TextSubTypes{subVariable, subFixed, subGUID};
// Every valid sub-type code.
inline constexpr TQRVTypeSet AnySubType =
    TQRVTypeSet{subVariable, subFixed, subGUID, subCLOB} + YearMonthQualifiers + DayTimeQualifiers;
}  // namespace TypeSets

// Items joined for a message: one item alone, two joined by " or ", three
// or more by ", " with ", or " before the last ("SmallInt, Integer, or
// BigInt"). Type lists and token-kind lists both take this form.
std::u16string FormatChoiceList(const std::vector<std::u16string>& Items);

// The accepted types of a pair in the engine's fixed order ("NULL",
// "Char", "GUID", "VarChar", "Byte", ..., "Interval MSecond"), joined by
// FormatChoiceList. A type whose items are named by sub-type contributes
// only the sub-types in the pair; a month-only interval has no item.
std::u16string TypeSetListText(const TQRVTypeSetPair& Pair);
// The same for a choice among several pairs: an item is named when any of
// them accepts it (CLOB or character, without naming BLOB).
std::u16string TypeSetsListText(std::initializer_list<TQRVTypeSetPair> Pairs);

// What a value may be when it is stored into a target of TargetDataType
// and TargetSubType (a column, parameter, variable or the required type
// of a whole expression). For text, bytes and large-object targets the
// answer depends on whether the value is a large object, so the value's
// data type is given too. A target type or qualifier the engine does not
// know accepts nothing.
TQRVTypeSetPair AssignmentTypes(int32_t TargetDataType, int32_t TargetSubType, int32_t ValueDataType);

}  // namespace qrv
