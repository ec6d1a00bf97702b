// The operator handlers: arithmetic on numbers, texts, bytes, dates, times
// and intervals, the interval difference, comparisons and Boolean logic.
//
// The branch is chosen by the operand tokens' types (set by the
// validator), not by their values' types; the left operand's type leads.
// Results are written through the result value's own accessors, which
// convert to the operator token's type and range-test there.
//
// Nothing wraps. Integer and decimal results are computed exactly
// (qrvexpr_eval_arith) and a result the token's type cannot take raises
// its range error quoting the exact result; so does date arithmetic that
// leaves years 1..9999. A combination no branch computes leaves the result
// NULL, never the previous evaluation's content.
#include <cmath>
#include <string>

#include "foundation/qrvdatetime.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvexpr_eval_arith.h"
#include "sql/qrvexpr_eval_operand.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

using namespace evaloperand;

void WriteExact(TQRVExprToken* T, const TQRVExactResult& R) {
  TQRVValue* V = T->Value();
  switch (R.Status) {
    case esNull:
      V->SetNull(true);
      return;
    case esOverflow:
      RaiseResultRange(T, R.Decimal ? DecimalRawToText(R.Value) : Int128ToText(R.Value));
    case esValue:
      if (R.Decimal)
        V->SetAsCurrency(Currency::FromRaw(static_cast<int64_t>(R.Value)));
      else
        V->SetAsLargeInt(static_cast<int64_t>(R.Value));
      return;
  }
}

void WriteFloat(TQRVExprToken* T, double Result, double A, double B) {
  // Finite operands whose result overflows the double range have no value
  // to store.
  if (!std::isfinite(Result) && std::isfinite(A) && std::isfinite(B)) RaiseResultRange(T, FloatToSQLText(Result));
  T->Value()->SetAsDouble(Result);
}

// The interval's value as the calendar routines use it: split into the
// qualifier's fields and joined again.
TQRVInt128 EffectiveMonths(int32_t Months, int32_t Qualifier) {
  TQRVYearMonthIntervalParts P = YearMonthIntervalToParts(Months, Qualifier);
  return TQRVInt128(P.Years) * 12 + P.Months;
}

TQRVInt128 EffectiveMSecs(int64_t MSecs, int32_t Qualifier) {
  TQRVDayTimeIntervalParts P = DayTimeIntervalToParts(Qualifier, MSecs);
  return TQRVInt128(P.Day) * MSecsPerDay + TQRVInt128(P.Hour) * MSecsPerHour +
         TQRVInt128(P.Minute) * MSecsPerMinute + TQRVInt128(P.Second) * MSecsPerSecond + P.MSecond;
}

// The calendar answers 0 for a result outside years 1..9999; the range
// error quotes where the arithmetic would have led.
[[noreturn]] void RaiseMonthShiftRange(TQRVExprToken* T, int64_t Timestamp, TQRVInt128 Months) {
  TQRVTimestampParts P = TimestampToParts(Timestamp);
  RaiseResultRange(T, ExactMonthShiftText(P.Year, P.Month, P.Day, Months, TimestampToTime(Timestamp),
                                          T->DataType() != dtDate));
}

[[noreturn]] void RaiseTimestampRange(TQRVExprToken* T, TQRVInt128 MSecs) {
  if (T->DataType() == dtDate)
    RaiseResultRange(T, ExactDateText(MSecs >= 0 ? MSecs / MSecsPerDay : (MSecs - MSecsPerDay + 1) / MSecsPerDay));
  RaiseResultRange(T, ExactTimestampText(MSecs));
}

// Date or timestamp (as a timestamp) shifted by an interval operand.
bool ShiftTimestamp(TQRVExprToken* T, int64_t Timestamp, TOperand& Interval, int32_t Sign) {
  int32_t Qualifier = Interval.Token->SubType();
  int64_t Result = 0;
  if (Interval.Kind == kYearMonth) {
    int32_t Months = Interval.Months();
    Result = Sign > 0 ? AddYearMonthIntervalToTimestamp(Timestamp, Months, Qualifier)
                      : SubtractYearMonthIntervalFromTimestamp(Timestamp, Months, Qualifier);
    if (Result == 0) RaiseMonthShiftRange(T, Timestamp, Sign * EffectiveMonths(Months, Qualifier));
  } else if (Interval.Kind == kDayTime) {
    int64_t MSecs = Interval.MSecs();
    Result = Sign > 0 ? AddDayTimeIntervalToTimestamp(Timestamp, MSecs, Qualifier)
                      : SubtractDayTimeIntervalFromTimestamp(Timestamp, MSecs, Qualifier);
    if (Result == 0) RaiseTimestampRange(T, TQRVInt128(Timestamp) + Sign * EffectiveMSecs(MSecs, Qualifier));
  } else {
    return false;
  }
  T->Value()->SetAsTimeStamp(Result);
  return true;
}

// DATE + year-month interval stays a date (the day clamped to the month).
bool ShiftDate(TQRVExprToken* T, TOperand& L, TOperand& R, int32_t Sign) {
  if (R.Kind != kYearMonth) return ShiftTimestamp(T, DateToTimestamp(L.Date()), R, Sign);
  int32_t Date = L.Date(), Months = R.Months(), Qualifier = R.Token->SubType();
  int32_t Result = Sign > 0 ? AddYearMonthIntervalToDate(Date, Months, Qualifier)
                            : SubtractYearMonthIntervalFromDate(Date, Months, Qualifier);
  if (Result == 0) RaiseMonthShiftRange(T, DateToTimestamp(Date), Sign * EffectiveMonths(Months, Qualifier));
  T->Value()->SetAsDate(Result);
  return true;
}

// TIME keeps the calendar's wrap around midnight (23:00 + 2 hours is
// 00:00).
bool ShiftTime(TQRVExprToken* T, TOperand& L, TOperand& R, int32_t Sign) {
  if (R.Kind != kDayTime) return false;
  int32_t Qualifier = R.Token->SubType();
  T->Value()->SetAsTime(Sign > 0 ? AddDayTimeIntervalToTime(L.Time(), R.MSecs(), Qualifier)
                                 : SubtractDayTimeIntervalFromTime(L.Time(), R.MSecs(), Qualifier));
  return true;
}

bool DateTimeArithmetic(TQRVExprToken* T, TQRVExactOperation Op, TOperand& L, TOperand& R) {
  if (Op != eoAdd && Op != eoSubtract) return false;
  int32_t Sign = Op == eoAdd ? 1 : -1;
  int32_t Qualifier = T->SubType();
  switch (L.Kind) {
    case kDate:
      if (Op == eoSubtract && R.Kind == kDate) {
        T->Value()->SetAsDayTimeInterval(DateDiffToDayTimeInterval(L.Date(), R.Date(), Qualifier));
        return true;
      }
      return ShiftDate(T, L, R, Sign);
    case kTime:
      if (Op == eoSubtract && R.Kind == kTime) {
        T->Value()->SetAsDayTimeInterval(TimeDiffToDayTimeInterval(L.Time(), R.Time(), Qualifier));
        return true;
      }
      return ShiftTime(T, L, R, Sign);
    case kTimestamp:
      // A date subtracted from a timestamp counts from its midnight.
      if (Op == eoSubtract && (R.Kind == kTimestamp || R.Kind == kDate)) {
        T->Value()->SetAsDayTimeInterval(TimestampDiffToDayTimeInterval(L.Timestamp(), R.Timestamp(), Qualifier));
        return true;
      }
      return ShiftTimestamp(T, L.Timestamp(), R, Sign);
    default:
      return false;
  }
}

// An interval on the left. Beside an integer, the integer counts the
// interval's own unit in +, - and MOD (as comparison and assignment read
// it), and is a factor in * and /.
bool IntervalArithmetic(TQRVExprToken* T, TQRVExactOperation Op, TOperand& L, TOperand& R) {
  bool YearMonth = L.Kind == kYearMonth;
  int32_t Qualifier = L.Token->SubType();
  if (IsDateTimeKind(R.Kind)) {
    if (Op != eoAdd) return false;
    return DateTimeArithmetic(T, Op, R, L);
  }
  if (Op == eoMultiply || Op == eoDivide) {
    if (!IsIntegerKind(R.Kind)) return false;
    int64_t Factor = R.Int();
    if (Op == eoDivide && Factor == 0) {
      T->Value()->SetNull(true);
      return true;
    }
    if (YearMonth)
      T->Value()->SetAsYearMonthInterval(Op == eoMultiply ? MultiplyYearMonthInterval(L.Months(), Qualifier, Factor)
                                                          : DivideYearMonthInterval(L.Months(), Qualifier, Factor));
    else
      T->Value()->SetAsDayTimeInterval(Op == eoMultiply ? MultiplyDayTimeInterval(L.MSecs(), Qualifier, Factor)
                                                        : DivideDayTimeInterval(L.MSecs(), Qualifier, Factor));
    return true;
  }
  TQRVInt128 A, B;
  if (IsIntegerKind(R.Kind)) {
    A = YearMonth ? TQRVInt128(L.Months()) : TQRVInt128(L.MSecs());
    B = YearMonth ? TQRVInt128(R.MonthsAs(Qualifier)) : TQRVInt128(R.MSecsAs(Qualifier));
  } else if (R.Kind == L.Kind) {
    A = YearMonth ? TQRVInt128(L.Months()) : TQRVInt128(L.MSecs());
    B = YearMonth ? TQRVInt128(R.Months()) : TQRVInt128(R.MSecs());
  } else {
    return false;
  }
  TQRVInt128 Result;
  if (Op == eoAdd) {
    Result = A + B;
  } else if (Op == eoSubtract) {
    Result = A - B;
  } else {
    if (B == 0) {
      T->Value()->SetNull(true);
      return true;
    }
    Result = TruncatingRemainder(A, B);
  }
  if (YearMonth)
    WriteMonths(T, Result);
  else
    WriteMilliseconds(T, Result);
  return true;
}

bool NumberArithmetic(TQRVExprToken* T, TQRVExactOperation Op, TOperand& L, TOperand& R) {
  if (IsExactKind(L.Kind) && IsExactKind(R.Kind)) {
    bool AnyDecimal = L.Kind == kDecimal || R.Kind == kDecimal;
    if (Op == eoDivide && !AnyDecimal) {
      int64_t Divisor = R.Int();
      if (Divisor == 0)
        T->Value()->SetNull(true);
      else
        T->Value()->SetAsDouble(static_cast<double>(L.Int()) / static_cast<double>(Divisor));
      return true;
    }
    if (Op == eoRemainder && AnyDecimal) return false;
    WriteExact(T, ExactArithmetic(Op, L.Exact(), R.Exact()));
    return true;
  }
  if (Op == eoRemainder) return false;
  double A = L.Float(), B = R.Float();
  switch (Op) {
    case eoAdd:
    case eoSubtract:
      if (L.Kind == kFloat && R.Kind == kDecimal) {
        // On the decimal's own scale, so its ten-thousandths are added whole.
        double Scaled = static_cast<double>(R.DecimalRaw());
        WriteFloat(T, (A * 10000.0 + (Op == eoAdd ? Scaled : -Scaled)) / 10000.0, A, B);
      } else {
        WriteFloat(T, Op == eoAdd ? A + B : A - B, A, B);
      }
      return true;
    case eoMultiply:
      WriteFloat(T, A * B, A, B);
      return true;
    default:
      if (B == 0)
        T->Value()->SetNull(true);
      else
        WriteFloat(T, A / B, A, B);
      return true;
  }
}

bool Arithmetic(TQRVExprToken* T, TQRVExactOperation Op, TOperand& L, TOperand& R) {
  if (IsNumberKind(L.Kind) && IsNumberKind(R.Kind)) return NumberArithmetic(T, Op, L, R);
  switch (L.Kind) {
    case kYearMonth:
    case kDayTime:
      return IntervalArithmetic(T, Op, L, R);
    case kDate:
    case kTime:
    case kTimestamp:
      return DateTimeArithmetic(T, Op, L, R);
    case kText: {
      if (Op != eoAdd) return false;
      std::u16string Left = L.Text(), Right = R.Text();
      CheckResultSize(T, static_cast<int64_t>(Left.size()) + static_cast<int64_t>(Right.size()));
      T->Value()->SetAsString(Left + Right);
      return true;
    }
    case kBytes: {
      if (Op != eoAdd) return false;
      TQRVBytes Joined = L.Bytes();
      TQRVBytes Right = R.Bytes();
      CheckResultSize(T, static_cast<int64_t>(Joined.size()) + static_cast<int64_t>(Right.size()));
      Joined.insert(Joined.end(), Right.begin(), Right.end());
      T->Value()->SetAsBytes(Joined);
      return true;
    }
    case kInteger:
    case kBigInt:
      // integer + interval and integer * interval are their mirrored forms.
      if ((Op == eoAdd || Op == eoMultiply) && (R.Kind == kYearMonth || R.Kind == kDayTime))
        return IntervalArithmetic(T, Op, R, L);
      return false;
    default:
      return false;
  }
}

void RunArithmetic(TQRVExprToken* T, TQRVExactOperation Op) {
  TOperand L(T->LeftToken()), R(T->RightToken());
  AdoptUntypedNull(L, R);
  // A combination the validator gives no result type (an interval times an
  // interval) has nothing to hold a result: NULL.
  if (T->Value()->DataType() == dtNone || !Arithmetic(T, Op, L, R)) T->Value()->SetNull(true);
}

}  // namespace

bool TQRVExprEvaluator::EvaluateOperands(TQRVExprToken* T, bool TestAnyNull) {
  TQRVExprToken* L = T->LeftToken();
  TQRVExprToken* R = T->RightToken();
  EvaluateToken(L);
  EvaluateToken(R);
  if (!StandardNullBehavior()) return false;
  bool AnyNull = TestAnyNull ? (L->Value()->AnyNull() || R->Value()->AnyNull())
                             : (L->Value()->Null() || R->Value()->Null());
  if (AnyNull) T->Value()->SetNull(true);
  return AnyNull;
}

void TQRVExprEvaluator::EvaluateAdd(TQRVExprToken* T) {
  if (!EvaluateOperands(T, false)) RunArithmetic(T, eoAdd);
}

void TQRVExprEvaluator::EvaluateSubtract(TQRVExprToken* T) {
  if (!EvaluateOperands(T, false)) RunArithmetic(T, eoSubtract);
}

void TQRVExprEvaluator::EvaluateMultiply(TQRVExprToken* T) {
  if (!EvaluateOperands(T, false)) RunArithmetic(T, eoMultiply);
}

void TQRVExprEvaluator::EvaluateDivide(TQRVExprToken* T) {
  if (!EvaluateOperands(T, false)) RunArithmetic(T, eoDivide);
}

void TQRVExprEvaluator::EvaluateModulo(TQRVExprToken* T) {
  if (!EvaluateOperands(T, true)) RunArithmetic(T, eoRemainder);
}

void TQRVExprEvaluator::EvaluateSubtractInterval(TQRVExprToken* T) {
  if (EvaluateOperands(T, false)) return;
  TOperand L(T->LeftToken()), R(T->RightToken());
  TQRVValue* V = T->Value();
  int32_t Qualifier = T->SubType();
  bool YearMonth = T->DataType() == dtYearMonthInterval;
  auto DateDifference = [&](int32_t A, int32_t B) {
    if (YearMonth)
      V->SetAsYearMonthInterval(DateDiffToYearMonthInterval(A, B, Qualifier));
    else
      V->SetAsDayTimeInterval(DateDiffToDayTimeInterval(A, B, Qualifier));
  };
  if (L.Kind == kDate && R.Kind == kDate) {
    DateDifference(L.Date(), R.Date());
  } else if (L.Kind == kTime && R.Kind == kTime) {
    V->SetAsDayTimeInterval(TimeDiffToDayTimeInterval(L.Time(), R.Time(), Qualifier));
  } else if (L.Kind == kTimestamp && R.Kind == kDate) {
    DateDifference(L.Date(), R.Date());
  } else if (L.Kind == kTimestamp && R.Kind == kTimestamp) {
    if (YearMonth)
      DateDifference(L.Date(), R.Date());
    else
      V->SetAsDayTimeInterval(TimestampDiffToDayTimeInterval(L.Timestamp(), R.Timestamp(), Qualifier));
  } else if (L.Kind == kTimestamp && R.Kind == kTime) {
    // A day-time difference without a DAY field: both read as times.
    V->SetAsDayTimeInterval(TimeDiffToDayTimeInterval(L.Time(), R.Time(), Qualifier));
  } else {
    V->SetNull(true);
  }
}

void TQRVExprEvaluator::EvaluateNegate(TQRVExprToken* T) {
  TQRVExprToken* Operand = T->LeftToken();
  EvaluateToken(Operand);
  TQRVValue* V = T->Value();
  if (StandardNullBehavior() && Operand->Value()->Null()) {
    V->SetNull(true);
    return;
  }
  TOperand L(Operand);
  switch (L.Kind) {
    case kInteger:
    case kBigInt:
      WriteExact(T, ExactArithmetic(eoSubtract, TQRVExactNumber::Integer(0), L.Exact()));
      break;
    case kDecimal:
      WriteExact(T, ExactArithmetic(eoSubtract, TQRVExactNumber::DecimalRaw(0), L.Exact()));
      break;
    case kFloat:
      V->SetAsDouble(-L.Float());
      break;
    case kYearMonth:
      WriteMonths(T, -TQRVInt128(L.Months()));
      break;
    case kDayTime:
      WriteMilliseconds(T, -TQRVInt128(L.MSecs()));
      break;
    default:
      V->SetNull(true);
      break;
  }
}

bool TQRVExprEvaluator::CompareOperands(TQRVExprToken* T, int32_t& C) {
  if (EvaluateOperands(T, true)) return false;
  TQRVExprToken* L = T->LeftToken();
  // Case and accent insensitivity come from the left operand's collation.
  C = L->Value()->Compare(*T->RightToken()->Value(), T->PartialLength(), false, L->Collation());
  return true;
}

void TQRVExprEvaluator::EvaluateEqual(TQRVExprToken* T) {
  int32_t C = 0;
  if (CompareOperands(T, C)) T->Value()->SetAsBoolean(C == 0);
}

void TQRVExprEvaluator::EvaluateNotEqual(TQRVExprToken* T) {
  int32_t C = 0;
  if (CompareOperands(T, C)) T->Value()->SetAsBoolean(C != 0);
}

void TQRVExprEvaluator::EvaluateLess(TQRVExprToken* T) {
  int32_t C = 0;
  if (CompareOperands(T, C)) T->Value()->SetAsBoolean(C < 0);
}

void TQRVExprEvaluator::EvaluateLessOrEqual(TQRVExprToken* T) {
  int32_t C = 0;
  if (CompareOperands(T, C)) T->Value()->SetAsBoolean(C <= 0);
}

void TQRVExprEvaluator::EvaluateGreater(TQRVExprToken* T) {
  int32_t C = 0;
  if (CompareOperands(T, C)) T->Value()->SetAsBoolean(C > 0);
}

void TQRVExprEvaluator::EvaluateGreaterOrEqual(TQRVExprToken* T) {
  int32_t C = 0;
  if (CompareOperands(T, C)) T->Value()->SetAsBoolean(C >= 0);
}

void TQRVExprEvaluator::EvaluateNot(TQRVExprToken* T) {
  TQRVExprToken* Operand = T->LeftToken();
  EvaluateToken(Operand);
  if (StandardNullBehavior() && Operand->Value()->Null())
    T->Value()->SetNull(true);
  else
    T->Value()->SetAsBoolean(!BooleanOf(Operand));
}

// Without standard NULL behaviour a NULL left operand hands the decision
// to the right one, so NULL AND TRUE is TRUE while TRUE AND NULL is FALSE.
void TQRVExprEvaluator::EvaluateAnd(TQRVExprToken* T) {
  TQRVExprToken* L = T->LeftToken();
  TQRVExprToken* R = T->RightToken();
  TQRVValue* V = T->Value();
  EvaluateToken(L);
  if (!L->Value()->Null() && !BooleanOf(L)) {
    V->SetAsBoolean(false);
    return;
  }
  bool LeftNull = L->Value()->Null();
  EvaluateToken(R);
  bool RightNull = R->Value()->Null();
  if (StandardNullBehavior() && (RightNull || (LeftNull && BooleanOf(R))))
    V->SetNull(true);
  else
    V->SetAsBoolean(BooleanOf(R));
}

void TQRVExprEvaluator::EvaluateOr(TQRVExprToken* T) {
  TQRVExprToken* L = T->LeftToken();
  TQRVExprToken* R = T->RightToken();
  TQRVValue* V = T->Value();
  EvaluateToken(L);
  bool LeftNull = StandardNullBehavior() && L->Value()->Null();
  if (!LeftNull && BooleanOf(L)) {
    V->SetAsBoolean(true);
    return;
  }
  EvaluateToken(R);
  bool RightTrue = BooleanOf(R);
  if (StandardNullBehavior() && (R->Value()->Null() || (LeftNull && !RightTrue)))
    V->SetNull(true);
  else
    V->SetAsBoolean(RightTrue);
}

}  // namespace qrv
