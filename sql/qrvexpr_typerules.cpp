// Operand and result types of the binary operators and CAST.
#include "sql/qrvexpr_typerules.h"

#include <bit>

namespace qrv {

using namespace TypeSets;

namespace {

// A set holding only sub-type 0, the sub-type of operands with no qualifier; adding it to a
// qualifier set lets one pair admit plain operands and qualified intervals together.
constexpr TQRVTypeSet NoSubType{0};
constexpr TQRVTypeSet IntervalQualifiers = YearMonthQualifiers + DayTimeQualifiers;
// The empty pair: no operand matches, so an operator or type with no rule accepts nothing.
constexpr TQRVTypeSetPair Nothing{};
constexpr TQRVTypeSetPair AnyYearMonth{{dtYearMonthInterval}, YearMonthQualifiers};
constexpr TQRVTypeSetPair AnyDayTime{{dtDayTimeInterval}, DayTimeQualifiers};
// Either interval class, but only with a single-field qualifier; a multi-field interval fails the
// sub-type test even though its data type is in the set.
constexpr TQRVTypeSetPair SingleFieldIntervals{Intervals, SingleFieldQualifiers};

bool IsInteger(int32_t DataType) { return Integers.Contains(DataType); }
bool IsNumeric(int32_t DataType) { return Numeric.Contains(DataType); }
bool IsInterval(int32_t DataType) { return Intervals.Contains(DataType); }
bool IsSingleField(int32_t Qualifier) { return SingleFieldQualifiers.Contains(Qualifier); }
bool HasDay(int32_t Qualifier) { return (Qualifier & iqDay) != 0; }

// Character, bytes and large objects compare and add within their family:
// text with text or a CLOB, bytes with bytes or a BLOB.
TQRVTypeSetPair TextFamilyRight(int32_t LeftDataType, int32_t LeftSubType, int32_t RightDataType) {
  // Only the right operand's data type is read. A large object on the right picks the large-object
  // set of the left's family, anything else the plain set. E.g. a CLOB left with a VarChar right
  // gives CharacterTypes, with a large-object right ClobTypes.
  const bool LargeRight = RightDataType == dtLargeObject;
  // A bytes left or a BLOB left is not Characters and falls through to the bytes family.
  const bool Characters =
      LeftDataType == dtCharacter || (LeftDataType == dtLargeObject && LeftSubType == subCLOB);
  if (Characters) return LargeRight ? ClobTypes : CharacterTypes;
  return LargeRight ? BlobTypes : BytesTypes;
}

// The right operand of = and the other comparisons.
TQRVTypeSetPair ComparisonRight(TQRVTypeCode Left, int32_t RightDataType, bool Ordering) {
  const int32_t Q = Left.SubType;
  switch (Left.DataType) {
    case dtCharacter:
    case dtBytes:
      return TextFamilyRight(Left.DataType, Q, RightDataType);
    case dtLargeObject:
      // Large objects with any other sub-type have no comparison rule.
      if (Q != subCLOB && Q != subBLOB) return Nothing;
      return TextFamilyRight(Left.DataType, Q, RightDataType);
    case dtBoolean:
      // A Boolean also compares with integers, matching the integer case below, which takes a
      // Boolean.
      return {TQRVTypeSet{dtBoolean} + Integers, NoSubType};
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // Intervals pass only with a single-field qualifier; sub-type 0 keeps the Boolean and
      // numeric operands admitted.
      return {TQRVTypeSet{dtBoolean} + Numeric + Intervals, NoSubType + SingleFieldQualifiers};
    case dtFloat:
    case dtDecimal:
      return NumericTypes;
    case dtDate:
      // A Date orders against a Timestamp but never equals one.
      return {Ordering ? TQRVTypeSet{dtDate, dtTimestamp} : TQRVTypeSet{dtDate}, NoSubType};
    case dtTime:
      return {{dtTime}, NoSubType};
    case dtTimestamp:
      return {{dtDate, dtTimestamp}, NoSubType};
    case dtYearMonthInterval:
      // {0, Q} admits sub-type 0 for an integer and Q for an interval, so only the identical
      // single field matches; e.g. a YEAR interval against a MONTH interval fails the sub-type
      // test.
      if (Q == iqMonth || Q == iqYear) return {Integers + TQRVTypeSet{dtYearMonthInterval}, {0, Q}};
      // A YEAR TO MONTH interval compares only with another YEAR TO MONTH interval, never with an
      // integer.
      if (Q == (iqYear | iqMonth)) return {{dtYearMonthInterval}, {Q}};
      return Nothing;
    case dtDayTimeInterval:
      if (IsSingleField(Q)) return {Integers + TQRVTypeSet{dtDayTimeInterval}, {0, Q}};
      // A multi-field day-time interval needs exactly the same qualifier on the right.
      if (DayTimeQualifiers.Contains(Q)) return {{dtDayTimeInterval}, {Q}};
      return Nothing;
    default:
      return Nothing;
  }
}

TQRVTypeSetPair AddRight(TQRVTypeCode Left, int32_t RightDataType) {
  const int32_t Q = Left.SubType;
  switch (Left.DataType) {
    case dtCharacter:
    case dtBytes:
    case dtLargeObject:
      // For these types + is concatenation, whose right operand follows the same family rule as
      // comparison; the ordering flag plays no part for text.
      return ComparisonRight(Left, RightDataType, false);
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      return NumericTypes + SingleFieldIntervals;
    case dtFloat:
    case dtDecimal:
      return NumericTypes;
    case dtDate:
    case dtTimestamp:
      // A Date or Timestamp moves by an interval of either class with any qualifier; AddResult
      // decides whether a Date stays a Date.
      return AnyYearMonth + AnyDayTime;
    case dtTime:
      // A Time moves only by day-time intervals that carry no DAY field.
      return {{dtDayTimeInterval}, DayTimeWithoutDay};
    case dtYearMonthInterval:
      if (Q == iqMonth || Q == iqYear)
        return {Integers + DateTimes + TQRVTypeSet{dtYearMonthInterval}, NoSubType + YearMonthQualifiers};
      // Unlike the single-field case, YEAR TO MONTH takes no integer.
      if (Q == (iqYear | iqMonth)) return {DateTimes + TQRVTypeSet{dtYearMonthInterval}, NoSubType + YearMonthQualifiers};
      return Nothing;
    case dtDayTimeInterval:
      if (IsSingleField(Q))
        return {Integers + DateTimes + TQRVTypeSet{dtDayTimeInterval}, NoSubType + DayTimeQualifiers};
      if (DayTimeQualifiers.Contains(Q)) return {DateTimes + TQRVTypeSet{dtDayTimeInterval}, NoSubType + DayTimeQualifiers};
      return Nothing;
    default:
      return Nothing;
  }
}

// Unlike AddRight there are no text types here, so the right operand's data type is not needed.
TQRVTypeSetPair SubtractRight(TQRVTypeCode Left) {
  const int32_t Q = Left.SubType;
  switch (Left.DataType) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
    case dtFloat:
    case dtDecimal:
      return NumericTypes;
    case dtDate:
      // A Date takes a Date, giving a difference, or an interval of either class with any
      // qualifier.
      return {{dtDate, dtYearMonthInterval, dtDayTimeInterval}, NoSubType + IntervalQualifiers};
    case dtTime:
      return {{dtTime, dtDayTimeInterval}, NoSubType + DayTimeWithoutDay};
    case dtTimestamp:
      return {{dtDate, dtTimestamp, dtYearMonthInterval, dtDayTimeInterval}, NoSubType + IntervalQualifiers};
    case dtYearMonthInterval:
      if (Q == iqMonth || Q == iqYear) return {Integers + TQRVTypeSet{dtYearMonthInterval}, NoSubType + YearMonthQualifiers};
      // A YEAR TO MONTH interval takes any year-month interval but no integer.
      if (Q == (iqYear | iqMonth)) return AnyYearMonth;
      return Nothing;
    case dtDayTimeInterval:
      if (IsSingleField(Q)) return {Integers + TQRVTypeSet{dtDayTimeInterval}, NoSubType + DayTimeQualifiers};
      if (DayTimeQualifiers.Contains(Q)) return AnyDayTime;
      return Nothing;
    default:
      return Nothing;
  }
}

// *, / and MOD: what an integer left operand takes differs; an interval
// takes an integer or a single-field interval of its own class.
TQRVTypeSetPair ScaleRight(TQRVTokenOperator Operator, TQRVTypeCode Left) {
  switch (Left.DataType) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // Only multiplication lets an integer scale an interval; DIV takes any number, MOD integers
      // only.
      if (Operator == toMUL) return NumericTypes + SingleFieldIntervals;
      return Operator == toMOD ? IntegerTypes : NumericTypes;
    case dtFloat:
    case dtDecimal:
      // A Float or Decimal divides by numbers only, like the other
      // arithmetic operators.
      return Operator == toMOD ? Nothing : NumericTypes;
    case dtYearMonthInterval:
      // These sets admit a same-class single-field interval, while the result functions type an
      // interval left only with an integer right; ProductiveRightTypes reports the narrower set.
      return {Integers + TQRVTypeSet{dtYearMonthInterval}, NoSubType + SingleYearMonth};
    case dtDayTimeInterval:
      return {Integers + TQRVTypeSet{dtDayTimeInterval}, NoSubType + SingleDayTime};
    default:
      return Nothing;
  }
}

// A date difference subtracts like from like; a Timestamp also takes a
// Date, and, for a result without a DAY field, a Time.
TQRVTypeSetPair DateDifferenceRight(TQRVTypeCode Left, TQRVTypeCode Written) {
  // WithoutDay holds when the written result is a day-time interval whose qualifier lacks the DAY
  // bit; a year-month result never sets it.
  const bool WithoutDay = Written.DataType == dtDayTimeInterval && !HasDay(Written.SubType);
  switch (Left.DataType) {
    case dtDate:
      return {{dtDate}, NoSubType};
    case dtTime:
      return {{dtTime}, NoSubType};
    case dtTimestamp:
      // With WithoutDay, DateTimes adds Time to the Date and Timestamp that a Timestamp always
      // takes.
      return {WithoutDay ? DateTimes : TQRVTypeSet{dtDate, dtTimestamp}, NoSubType};
    default:
      return Nothing;
  }
}

// The numeric result of +, - and *: the wider of the two.
TQRVTypeCode NumericSum(int32_t Left, int32_t Right) {
  // Checks run from widest down, so the first match wins. E.g. BigInt + Decimal gives Decimal;
  // SmallInt + SmallInt gives Integer, never SmallInt.
  if (Left == dtFloat || Right == dtFloat) return {dtFloat, 0};
  if (Left == dtDecimal || Right == dtDecimal) return {dtDecimal, 0};
  if (Left == dtBigInt || Right == dtBigInt) return {dtBigInt, 0};
  return {dtInteger, 0};
}

TQRVTypeCode AddResult(TQRVTypeCode L, TQRVTypeCode R) {
  const int32_t Lt = L.DataType;
  const int32_t Rt = R.DataType;
  switch (Lt) {
    case dtCharacter:
    case dtBytes: {
      // Text joined to a large object becomes a large object with the right operand's sub-type,
      // e.g. VarChar + CLOB gives a CLOB.
      if (Rt == dtLargeObject) return {dtLargeObject, R.SubType};
      // Character joined to bytes, or to any non-text type, has no result.
      if (Rt != Lt) return {};
      // Fixed only when both are; a GUID joined to anything is no GUID.
      const bool Fixed = L.SubType == subFixed && R.SubType == subFixed;
      return {Lt, Fixed ? subFixed : subVariable};
    }
    case dtLargeObject:
      // A large object keeps its own sub-type whatever text or large object follows.
      if (Rt == dtCharacter || Rt == dtBytes || Rt == dtLargeObject) return {dtLargeObject, L.SubType};
      return {};
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      if (IsNumeric(Rt)) return NumericSum(Lt, Rt);
      // An integer plus an interval gives the interval unchanged, qualifier included.
      if (IsInterval(Rt)) return R;
      return {};
    case dtFloat:
    case dtDecimal:
      return IsNumeric(Rt) ? NumericSum(Lt, Rt) : TQRVTypeCode{};
    case dtDate:
      if (Rt == dtYearMonthInterval) return {dtDate, 0};
      // Only a DAY-only interval keeps a Date a Date; any other day-time qualifier turns it into a
      // Timestamp, e.g. Date + INTERVAL HOUR.
      if (Rt == dtDayTimeInterval) return {R.SubType == iqDay ? dtDate : dtTimestamp, 0};
      return {};
    case dtTime:
      if (Rt == dtDayTimeInterval && !HasDay(R.SubType)) return {dtTime, 0};
      return {};
    case dtTimestamp:
      return IsInterval(Rt) ? TQRVTypeCode{dtTimestamp, 0} : TQRVTypeCode{};
    case dtYearMonthInterval:
      if (IsInteger(Rt)) return L;
      // Year-month fields are adjacent, so the plain union from CombineQualifiers needs no gap
      // filled.
      if (Rt == dtYearMonthInterval) return {Lt, CombineQualifiers(Lt, L.SubType, R.SubType)};
      if (Rt == dtDate) return {dtDate, 0};
      if (Rt == dtTime || Rt == dtTimestamp) return {dtTimestamp, 0};
      return {};
    case dtDayTimeInterval:
      if (IsInteger(Rt)) return L;
      if (Rt == dtDayTimeInterval) return {Lt, CombineQualifiers(Lt, L.SubType, R.SubType)};
      // Mirrors the Date + interval case, so swapping the operands gives the same type.
      if (Rt == dtDate) return {L.SubType == iqDay ? dtDate : dtTimestamp, 0};
      if (Rt == dtTime) return HasDay(L.SubType) ? TQRVTypeCode{} : TQRVTypeCode{dtTime, 0};
      if (Rt == dtTimestamp) return {dtTimestamp, 0};
      return {};
    default:
      return {};
  }
}

TQRVTypeCode SubtractResult(TQRVTypeCode L, TQRVTypeCode R) {
  const int32_t Lt = L.DataType;
  const int32_t Rt = R.DataType;
  switch (Lt) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
    case dtFloat:
    case dtDecimal:
      return IsNumeric(Rt) ? NumericSum(Lt, Rt) : TQRVTypeCode{};
    case dtDate:
      // Date minus Date is a DAY interval; Date minus an interval follows the addition rule.
      if (Rt == dtDate) return {dtDayTimeInterval, iqDay};
      if (Rt == dtYearMonthInterval) return {dtDate, 0};
      if (Rt == dtDayTimeInterval) return {R.SubType == iqDay ? dtDate : dtTimestamp, 0};
      return {};
    case dtTime:
      // Two Times differ by an interval with every time field but no DAY; two values with a date
      // part, below, also get DAY.
      if (Rt == dtTime) return {dtDayTimeInterval, iqHour | iqMinute | iqSecond | iqMSecond};
      if (Rt == dtDayTimeInterval && !HasDay(R.SubType)) return {dtTime, 0};
      return {};
    case dtTimestamp:
      if (Rt == dtDate || Rt == dtTimestamp) return {dtDayTimeInterval, iqDay | iqHour | iqMinute | iqSecond | iqMSecond};
      return IsInterval(Rt) ? TQRVTypeCode{dtTimestamp, 0} : TQRVTypeCode{};
    case dtYearMonthInterval:
    case dtDayTimeInterval:
      if (IsInteger(Rt)) return L;
      // Same-class intervals combine qualifiers as in addition; a year-month minus a day-time
      // interval has no result.
      if (Rt == Lt) return {Lt, CombineQualifiers(Lt, L.SubType, R.SubType)};
      return {};
    default:
      return {};
  }
}

TQRVTypeCode MultiplyResult(TQRVTypeCode L, TQRVTypeCode R) {
  const int32_t Lt = L.DataType;
  const int32_t Rt = R.DataType;
  // An integer left multiplies as it adds: numbers widen through NumericSum and an interval right
  // comes back unchanged; any other right type gives none.
  if (IsInteger(Lt)) return AddResult(L, R);
  if (Lt == dtFloat || Lt == dtDecimal) return IsNumeric(Rt) ? NumericSum(Lt, Rt) : TQRVTypeCode{};
  if (IsInterval(Lt) && IsInteger(Rt)) return L;
  return {};
}

TQRVTypeCode DivideResult(TQRVTypeCode L, TQRVTypeCode R) {
  const int32_t Lt = L.DataType;
  const int32_t Rt = R.DataType;
  // Integers and Floats divide into a Float, so 7 / 2 is typed Float; only an integer over a
  // Decimal yields Decimal.
  if (IsInteger(Lt) || Lt == dtFloat) {
    if (Rt == dtDecimal && Lt != dtFloat) return {dtDecimal, 0};
    return IsNumeric(Rt) ? TQRVTypeCode{dtFloat, 0} : TQRVTypeCode{};
  }
  if (Lt == dtDecimal) {
    // A Decimal over any number but a Float stays Decimal, e.g. Decimal / Integer.
    if (Rt == dtFloat) return {dtFloat, 0};
    return IsNumeric(Rt) ? TQRVTypeCode{dtDecimal, 0} : TQRVTypeCode{};
  }
  if (IsInterval(Lt) && IsInteger(Rt)) return L;
  return {};
}

TQRVTypeCode ModResult(TQRVTypeCode L, TQRVTypeCode R) {
  const int32_t Lt = L.DataType;
  const int32_t Rt = R.DataType;
  // A BigInt on either side gives BigInt, otherwise Integer, e.g. SmallInt MOD SmallInt gives
  // Integer.
  if (IsInteger(Lt) && IsInteger(Rt)) return {Lt == dtBigInt || Rt == dtBigInt ? dtBigInt : dtInteger, 0};
  if (IsInterval(Lt) && IsInteger(Rt)) return L;
  return {};
}

}  // namespace

bool IsTextType(int32_t DataType, int32_t SubType) {
  return CharacterTypes.Contains(DataType, SubType) || ClobTypes.Contains(DataType, SubType);
}

TQRVTypeSetPair BinaryLeftTypes(TQRVTokenOperator Operator, TQRVTypeCode Written) {
  // Comparisons and the left side of + admit every sub-type; the right-operand rules do the
  // narrowing.
  const TQRVTypeSet AnySub = AnySubType;
  switch (Operator) {
    case toAND:
    case toOR:
      return BooleanTypes;
    case toEQ:
    case toNE:
      return {AllTypes, AnySub};
    case toLT:
    case toLE:
    case toGT:
    case toGE:
    case toADD: {
      TQRVTypeSet Types;
      // Walks the type codes from dtCharacter to dtDayTimeInterval and skips Boolean, so a Boolean
      // cannot be the left operand of an ordering or +.
      for (int32_t Type = dtCharacter; Type <= dtDayTimeInterval; ++Type)
        if (Type != dtBoolean) Types.Include(Type);
      return {Types, AnySub};
    }
    case toSUB:
      return {Numeric + DateTimes + Intervals, NoSubType + IntervalQualifiers};
    case toMUL:
    case toDIV:
      return NumericTypes + SingleFieldIntervals;
    case toMOD:
      return IntegerTypes + SingleFieldIntervals;
    case toSUBINTERVAL:
      // For a year-month result, or one with a DAY field, the left must be a Date or Timestamp;
      // otherwise a Time is allowed too, as in DateDifferenceRight.
      if (Written.DataType == dtYearMonthInterval || HasDay(Written.SubType)) return {{dtDate, dtTimestamp}, NoSubType};
      return {DateTimes, NoSubType};
    default:
      return Nothing;
  }
}

TQRVTypeSetPair BinaryRightTypes(TQRVTokenOperator Operator, TQRVTypeCode Left, int32_t RightDataType,
                                 TQRVTypeCode Written) {
  switch (Operator) {
    case toAND:
    case toOR:
      return BooleanTypes;
    case toEQ:
    case toNE:
      return ComparisonRight(Left, RightDataType, false);
    case toLT:
    case toLE:
    case toGT:
    case toGE:
      return ComparisonRight(Left, RightDataType, true);
    case toADD:
      return AddRight(Left, RightDataType);
    case toSUB:
      return SubtractRight(Left);
    case toMUL:
    case toDIV:
    case toMOD:
      return ScaleRight(Operator, Left);
    case toSUBINTERVAL:
      return DateDifferenceRight(Left, Written);
    default:
      return Nothing;
  }
}

TQRVTypeCode BinaryResultType(TQRVTokenOperator Operator, TQRVTypeCode Left, TQRVTypeCode Right,
                              TQRVTypeCode Written) {
  switch (Operator) {
    case toAND:
    case toOR:
    case toEQ:
    case toNE:
    case toLT:
    case toLE:
    case toGT:
    case toGE:
      return {dtBoolean, 0};
    case toADD:
      return AddResult(Left, Right);
    case toSUB:
      return SubtractResult(Left, Right);
    case toMUL:
      return MultiplyResult(Left, Right);
    case toDIV:
      return DivideResult(Left, Right);
    case toMOD:
      return ModResult(Left, Right);
    case toSUBINTERVAL:
      // A date difference takes the type and qualifier the statement wrote, whatever its operands
      // are.
      return Written;
    default:
      return {};
  }
}

TQRVTypeSetPair ProductiveRightTypes(TQRVTokenOperator Operator, TQRVTypeCode Left, const TQRVTypeSetPair& RightTypes,
                                     TQRVTypeCode Written) {
  // Tries each type and sub-type that RightTypes contains against BinaryResultType and keeps the
  // ones that give a result.
  TQRVTypeSetPair Productive;
  for (int32_t Type = dtNone; Type <= dtDayTimeInterval; ++Type) {
    // Sub-types are probed from 0 through 255 only.
    for (int32_t Sub = 0; Sub < 256; ++Sub) {
      if (!RightTypes.Contains(Type, Sub)) continue;
      if (BinaryResultType(Operator, Left, {Type, Sub}, Written).DataType == dtNone) continue;
      Productive.Types.Include(Type);
      // Types and sub-types go into separate sets, so the answer is two axes rather than a list of
      // exact pairs.
      Productive.SubTypes.Include(Sub);
    }
  }
  return Productive;
}

int32_t CombineQualifiers(int32_t DataType, int32_t A, int32_t B) {
  // The union of both operands' fields; for a year-month interval, or for an empty union, that
  // union is the answer as it stands.
  const auto Bits = static_cast<uint32_t>(A | B);
  if (DataType != dtDayTimeInterval || Bits == 0) return static_cast<int32_t>(Bits);
  // Every field from the leading one down to the trailing one.
  const uint32_t Leading = std::bit_floor(Bits);
  // Bits & -Bits isolates the lowest set bit, bit_floor the highest; the highest shifted left
  // minus the lowest sets every bit between them. E.g. bits 10010: Leading 10000, Trailing 00010,
  // 100000 - 00010 = 11110.
  const uint32_t Trailing = Bits & (0u - Bits);
  return static_cast<int32_t>((Leading << 1) - Trailing);
}

int32_t AddLengths(int32_t A, int32_t B) {
  // Summing in 64 bits keeps large lengths from wrapping before the check, e.g. 2147483647 + 1 is
  // 2147483648, clamped to MaxTypeLength.
  const int64_t Sum = static_cast<int64_t>(A) + static_cast<int64_t>(B);
  if (Sum > MaxTypeLength) return MaxTypeLength;
  // A negative sum clamps to 0.
  return Sum < 0 ? 0 : static_cast<int32_t>(Sum);
}

TQRVTypeSetPair CastOperandTypes(int32_t TargetDataType, int32_t TargetSubType) {
  constexpr TQRVTypeSet Texts{dtCharacter, dtBytes};
  // Text operands pass only with sub-type 0 or subFixed.
  constexpr TQRVTypeSet Plain{0, subFixed};
  switch (TargetDataType) {
    case dtCharacter:
    case dtBytes:
    case dtLargeObject:
      // Every data type can be cast to character, bytes or a large object, with any sub-type.
      return {AllTypes, AnySubType};
    case dtBoolean:
    case dtFloat:
    case dtDecimal:
      return {Texts + TQRVTypeSet{dtBoolean} + Numeric, Plain};
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // Integer targets also take single-field intervals, whose qualifiers join the allowed
      // sub-types.
      return {Texts + TQRVTypeSet{dtBoolean} + Numeric + Intervals, Plain + SingleFieldQualifiers};
    case dtDate:
      // A Date is cast from a Timestamp but not from a Time; a Time from a Timestamp but not from
      // a Date.
      return {Texts + TQRVTypeSet{dtDate, dtTimestamp}, Plain};
    case dtTime:
      return {Texts + TQRVTypeSet{dtTime, dtTimestamp}, Plain};
    case dtTimestamp:
      return {Texts + DateTimes, Plain};
    case dtYearMonthInterval:
      // A YEAR TO MONTH target takes no integer; a single-field year-month target does.
      if (TargetSubType == (iqYear | iqMonth)) return {Texts + TQRVTypeSet{dtYearMonthInterval}, Plain + YearMonthQualifiers};
      return {Texts + Integers + TQRVTypeSet{dtYearMonthInterval}, Plain + YearMonthQualifiers};
    case dtDayTimeInterval:
      // Likewise a day-time target accepts integers only when its qualifier is a single field.
      if (IsSingleField(TargetSubType))
        return {Texts + Integers + TQRVTypeSet{dtDayTimeInterval}, Plain + DayTimeQualifiers};
      return {Texts + TQRVTypeSet{dtDayTimeInterval}, Plain + DayTimeQualifiers};
    default:
      return Nothing;
  }
}

}  // namespace qrv
