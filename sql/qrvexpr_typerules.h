// The type rules of operators and CAST as plain functions of type codes:
// which operand types each operator accepts, and which type, sub-type and
// length its result has. The validator (qrvexpr_validate_types.cpp) applies
// them to nodes; keeping them free of nodes lets the function checks reuse
// them (CONCAT types its result as "+" does) and lets tests read them as
// tables.
#pragma once

#include <cstdint>

#include "sql/qrvexpr_enums.h"
#include "sql/qrvexpr_typeset.h"

namespace qrv {

// A data type with its sub-type (interval qualifier for intervals).
struct TQRVTypeCode {
  int32_t DataType = dtNone;
  int32_t SubType = 0;
  friend constexpr bool operator==(const TQRVTypeCode& A, const TQRVTypeCode& B) = default;
};

// Named sets the type rules are written in.
namespace TypeSets {
// Every type but NULL, with every sub-type.
inline constexpr TQRVTypeSet AllTypes{dtCharacter, dtBytes,   dtLargeObject, dtBoolean, dtSmallInt,
                                      dtInteger,   dtBigInt,  dtFloat,       dtDecimal, dtDate,
                                      dtTime,      dtTimestamp, dtYearMonthInterval, dtDayTimeInterval};
inline constexpr TQRVTypeSet Intervals{dtYearMonthInterval, dtDayTimeInterval};
inline constexpr TQRVTypeSet DateTimes{dtDate, dtTime, dtTimestamp};
inline constexpr TQRVTypeSet SingleYearMonth{iqMonth, iqYear};
inline constexpr TQRVTypeSet SingleDayTime{iqMSecond, iqSecond, iqMinute, iqHour, iqDay};
// Day-time qualifiers without a DAY field: what a Time can be moved by.
inline constexpr TQRVTypeSet DayTimeWithoutDay{8, 16, 24, 32, 48, 56, 64, 96, 112, 120};
// Character operands (VarChar, Char, GUID), CLOBs and text: either one.
inline constexpr TQRVTypeSetPair CharacterTypes{{dtCharacter}, TextSubTypes};
inline constexpr TQRVTypeSetPair BytesTypes{{dtBytes}, TextSubTypes};
inline constexpr TQRVTypeSetPair ClobTypes{{dtLargeObject}, {subCLOB}};
inline constexpr TQRVTypeSetPair BlobTypes{{dtLargeObject}, {subBLOB}};
inline constexpr TQRVTypeSetPair BooleanTypes{{dtBoolean}, {0}};
inline constexpr TQRVTypeSetPair IntegerTypes{Integers, {0}};
inline constexpr TQRVTypeSetPair NumericTypes{Numeric, {0}};
// NEGATE: numeric or an interval with any qualifier.
inline constexpr TQRVTypeSetPair NegatableTypes{Numeric + Intervals,
                                                TQRVTypeSet{0} + YearMonthQualifiers + DayTimeQualifiers};
}  // namespace TypeSets

// A character operand (VarChar, Char or GUID) or a CLOB: what LIKE and
// CONTAINS compare.
bool IsTextType(int32_t DataType, int32_t SubType);

// The operand sets of a binary operator. Written is the type the
// statement gives a date difference ((a - b) INTERVAL q, toSUBINTERVAL);
// the other operators ignore it. RightDataType only tells whether the
// right operand is a large object, which decides between the text and the
// large-object set.
TQRVTypeSetPair BinaryLeftTypes(TQRVTokenOperator Operator, TQRVTypeCode Written = {});
TQRVTypeSetPair BinaryRightTypes(TQRVTokenOperator Operator, TQRVTypeCode Left, int32_t RightDataType,
                                 TQRVTypeCode Written = {});

// The result's data type and sub-type; data type 0 where the operators'
// table has none for the pair.
TQRVTypeCode BinaryResultType(TQRVTokenOperator Operator, TQRVTypeCode Left, TQRVTypeCode Right,
                              TQRVTypeCode Written = {});

// The right operands of RightTypes that give a result with Left: what a
// pair that passed the operand checks without a result is told to use.
TQRVTypeSetPair ProductiveRightTypes(TQRVTokenOperator Operator, TQRVTypeCode Left, const TQRVTypeSetPair& RightTypes,
                                     TQRVTypeCode Written = {});

// The qualifier of an interval sum: both operands' fields and every field
// between them (DAY + MINUTE is DAY TO MINUTE), so the result is always a
// qualifier the engine knows.
int32_t CombineQualifiers(int32_t DataType, int32_t A, int32_t B);

// The length of a concatenation: summed in 64 bits and kept within the
// largest length a type can declare.
int32_t AddLengths(int32_t A, int32_t B);
inline constexpr int32_t MaxTypeLength = 2147483647;

// The operand types a CAST to the target accepts; for character, bytes
// and large-object targets every type but NULL.
TQRVTypeSetPair CastOperandTypes(int32_t TargetDataType, int32_t TargetSubType);

}  // namespace qrv
