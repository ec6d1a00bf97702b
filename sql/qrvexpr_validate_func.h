// Internal to the function checks (qrvexpr_validate_func*.cpp): the
// argument sets they name and the small steps their result types share.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_typerules.h"
#include "sql/qrvexpr_typeset.h"

namespace qrv::funccheck {

inline constexpr TQRVTypeSetPair IntegerOrBooleanTypes{TypeSets::Integers + TQRVTypeSet{dtBoolean}, {0}};
inline constexpr TQRVTypeSetPair NumericOrIntervalTypes = TypeSets::NegatableTypes;
inline constexpr TQRVTypeSetPair NumericTemporalOrIntervalTypes{
    TypeSets::Numeric + TypeSets::DateTimes + TypeSets::Intervals,
    TQRVTypeSet{0} + TypeSets::YearMonthQualifiers + TypeSets::DayTimeQualifiers};
// LENGTH reads BLOBs too.
inline constexpr TQRVTypeSetPair TextOrLargeObjectTypes{{dtCharacter, dtLargeObject},
                                                        {subVariable, subFixed, subGUID, subCLOB}};

// The call becomes a plain value of the type: no length, scale or
// collation.
void SetResultType(TQRVExprToken* Function, int32_t DataType, int32_t SubType = 0);

// A length a call takes from a constant: computed wide, never negative,
// never beyond the largest length a type can declare.
int32_t ClampLength(int64_t Length);
// The value of an integer constant argument; none for anything else (an
// expression, a parameter, a text that does not read as a number).
std::optional<int64_t> ConstantCount(const TQRVExprToken* Argument);

// Widens the common type Node by one more result, so that every result
// fits it (conditional results, the columns of set-operation members).
void WidenCommonType(TQRVExprToken& Node, const TQRVExprToken* Argument);

}  // namespace qrv::funccheck
