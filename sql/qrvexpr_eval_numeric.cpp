// The numeric functions and the arithmetic that finishes AVG, STDDEV and
// RUNSUM.
//
// Numbers are read with AsDouble unless their type calls for exact work;
// integer and decimal results are computed in 128 bits and a result T's
// type cannot take raises T's range error instead of wrapping. A
// floating-point result that is not a number or infinite makes T NULL.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "foundation/qrvmath.h"
#include "foundation/qrvrandom.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvexpr_eval_arith.h"
#include "sql/qrvexpr_eval_builtin.h"
#include "sql/qrvexpr_eval_operand.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

using evalbuiltin::Argument;
using evalbuiltin::WriteFloatOrNull;
using evaloperand::RaiseResultRange;
using evaloperand::WriteMilliseconds;
using evaloperand::WriteMonths;

// The 128-bit value is tested against 64 bits first. RaiseResultRange does not return, so the cast
// below only sees values that fit. For example, ABS of the smallest BIGINT gives 2^63 and fails
// here.
void WriteWhole(TQRVExprToken* T, TQRVInt128 Value) {
  if (!FitsInt64(Value)) RaiseResultRange(T, Int128ToText(Value));
  // The write range-tests a narrower T (SMALLINT, INTEGER) itself.
  T->Value()->SetAsLargeInt(static_cast<int64_t>(Value));
}

// Raw is the currency's scaled integer. It gets the same 64-bit test, and the error quotes it as a
// decimal.
void WriteDecimalRaw(TQRVExprToken* T, TQRVInt128 Raw) {
  if (!FitsInt64(Raw)) RaiseResultRange(T, DecimalRawToText(Raw));
  T->Value()->SetAsCurrency(Currency::FromRaw(static_cast<int64_t>(Raw)));
}

// Negation is done in 128 bits, so the smallest 64-bit value turns into 2^63 without wrapping; the
// writer then reports it.
TQRVInt128 Magnitude(TQRVInt128 V) { return V < 0 ? -V : V; }

// An operator without a case here yields NaN. Domain failures such as SQRT(-1) also yield NaN, and
// LOG(0) yields minus infinity; the caller's WriteFloatOrNull turns all of these into NULL.
double OneArgumentResult(TQRVTokenOperator Operator, double X) {
  switch (Operator) {
    case toSQRT: return std::sqrt(X);
    case toSIN: return std::sin(X);
    case toCOS: return std::cos(X);
    case toTAN: return TanFloat(X);
    case toATAN: return std::atan(X);
    case toACOS: return ArcCosFloat(X);
    case toASIN: return ArcSinFloat(X);
    case toCOT: return CotFloat(X);
    case toEXP: return std::exp(X);
    case toLOG: return std::log(X);
    case toLOG10: return Log10Float(X);
    case toDEGREES: return RadiansToDegrees(X);
    case toRADIANS: return DegreesToRadians(X);
    default: return std::nan("");
  }
}

// Q = Sum² / Count at full width: an integer sum is squared exactly in 128
// bits, so a sum beyond 32 (or 64) bits does not wrap.
long double SquareOverCount(TQRVExprToken* Sum, int64_t Count) {
  // Count must not be 0; the only caller here passes Count > 1. For example, an integer sum of 6
  // with count 3 gives 36 / 3 = 12.
  TQRVValue* V = Sum->Value();
  long double Square = 0;
  switch (Sum->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt: {
      TQRVInt128 S = V->AsLargeInt();
      Square = static_cast<long double>(S * S);
      break;
    }
    case dtDecimal: {
      // A decimal is divided by Currency::Scale to get back its true value before squaring, so the
      // square is not on a squared scale.
      long double S = static_cast<long double>(V->AsCurrency().Value) / Currency::Scale;
      Square = S * S;
      break;
    }
    default: {
      long double S = V->AsDouble();
      Square = S * S;
      break;
    }
  }
  return Square / static_cast<long double>(Count);
}

}  // namespace

void TQRVExprEvaluator::EvaluateAbs(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  TQRVValue* V = A0->Value();
  // The result keeps the operand's kind. Intervals are rewritten in their own unit (months or
  // milliseconds), and any other type gives NULL.
  switch (A0->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      WriteWhole(T, Magnitude(V->AsLargeInt()));
      return;
    case dtFloat:
      T->Value()->SetAsDouble(std::fabs(V->AsDouble()));
      return;
    case dtDecimal:
      WriteDecimalRaw(T, Magnitude(V->AsCurrency().Value));
      return;
    case dtYearMonthInterval:
      WriteMonths(T, Magnitude(V->AsYearMonthInterval()));
      return;
    case dtDayTimeInterval:
      WriteMilliseconds(T, Magnitude(V->AsDayTimeInterval()));
      return;
    default:
      T->Value()->SetNull(true);
      return;
  }
}

void TQRVExprEvaluator::EvaluateSign(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  // Every type is read as a double, so a decimal or an interval is signed by its numeric reading.
  double X = A0->Value()->AsDouble();
  T->Value()->SetAsInteger(X > 0 ? 1 : (X == 0 ? 0 : -1));
}

void TQRVExprEvaluator::EvaluateCeilingFloor(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  // The value is read as a double and the result stored as a whole number. For example, -2.5 gives
  // -2 for CEILING and -3 for FLOOR.
  double X = A0->Value()->AsDouble();
  T->Value()->SetAsLargeInt(T->TokenOperator() == toCEILING ? CeilFloat(X) : FloorFloat(X));
}

void TQRVExprEvaluator::EvaluateRoundTruncate(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  int32_t Decimals = 0;
  // The digit count is evaluated only when a second argument exists. Otherwise rounding or
  // truncation goes to whole numbers.
  if (TQRVExprToken* A1 = Argument(T, 1)) {
    EvaluateToken(A1);
    Decimals = A1->Value()->AsInteger();
  }
  bool Round = T->TokenOperator() == toROUND;
  TQRVValue* V = A0->Value();
  switch (A0->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // Whole numbers have no decimals to remove.
      T->Value()->SetAsLargeInt(V->AsLargeInt());
      return;
    case dtFloat: {
      double X = V->AsDouble();
      WriteFloatOrNull(T, Round ? RoundFloat(Decimals, X) : TruncFloat(Decimals, X));
      return;
    }
    case dtDecimal: {
      Currency C = V->AsCurrency();
      // Decimals stay in currency form, so rounding works on the exact scaled value rather than a
      // double.
      T->Value()->SetAsCurrency(Round ? RoundCurrency(Decimals, C) : TruncCurrency(Decimals, C));
      return;
    }
    default:
      T->Value()->SetNull(true);
      return;
  }
}

void TQRVExprEvaluator::EvaluateMathFunction(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  WriteFloatOrNull(T, OneArgumentResult(T->TokenOperator(), A0->Value()->AsDouble()));
}

void TQRVExprEvaluator::EvaluateMathFunction2(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A0);
  EvaluateToken(A1);
  // Both arguments are evaluated before either NULL test.
  if (NullResult(T, A0) || NullResult(T, A1)) return;
  double X = A0->Value()->AsDouble(), Y = A1->Value()->AsDouble();
  // Every operator routed here other than ATAN2 is computed as a power of X to the Y.
  WriteFloatOrNull(T, T->TokenOperator() == toATAN2 ? ArcTan2Float(X, Y) : PowerFloat(X, Y));
}

void TQRVExprEvaluator::EvaluatePi(TQRVExprToken* T) { T->Value()->SetAsDouble(std::numbers::pi); }

void TQRVExprEvaluator::EvaluateRand(TQRVExprToken* T) {
  // A non-NULL argument asks for a whole draw from RandomBelow(Range), stored as a double, and a
  // Range below 1 gives 0. A NULL argument falls through to the fraction form.
  if (TQRVExprToken* A0 = Argument(T, 0)) {
    EvaluateToken(A0);
    if (!A0->Value()->Null()) {
      int32_t Range = A0->Value()->AsInteger();
      T->Value()->SetAsDouble(Range >= 1 ? RandomBelow(static_cast<uint32_t>(Range)) : 0);
      return;
    }
  }
  // 53 random bits as a fraction: the largest draw stays below 1.
  constexpr double TwoTo27 = 134217728.0, TwoTo53 = 9007199254740992.0;
  // The 26 high bits are shifted up by 27 places and the 27 low bits are added, which gives 53
  // bits. The largest result, 2^53 - 1, divided by 2^53 stays below 1.
  double High = RandomBelow(1u << 26), Low = RandomBelow(1u << 27);
  T->Value()->SetAsDouble((High * TwoTo27 + Low) / TwoTo53);
}

void TQRVExprEvaluator::EvaluateAvg(TQRVExprToken* T) {
  // Arguments 1 and 2 carry the accumulated sum and count; argument 0 is not read here.
  TQRVExprToken* Sum = T->ArgumentTokens(1);
  TQRVExprToken* CountToken = T->ArgumentTokens(2);
  EvaluateToken(Sum);
  EvaluateToken(CountToken);
  if (NullResult(T, Sum)) return;
  int64_t Count = CountToken->Value()->AsLargeInt();
  TQRVValue* V = Sum->Value();
  switch (Sum->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // A count of 0 gives 0, not NULL. Whole sums are divided in 128 bits and truncate toward
      // zero: a sum of 7 with count 2 gives 3.
      WriteWhole(T, Count == 0 ? 0 : TQRVInt128(V->AsLargeInt()) / Count);
      return;
    case dtFloat:
      WriteFloatOrNull(T, Count == 0 ? 0.0 : V->AsDouble() / static_cast<double>(Count));
      return;
    case dtDecimal:
      // The decimal's raw scaled value is divided by DivideHalfEven, and the quotient stays on the
      // same scale.
      WriteDecimalRaw(T, Count == 0 ? 0 : DivideHalfEven(V->AsCurrency().Value, Count));
      return;
    case dtYearMonthInterval:
      WriteMonths(T, Count == 0 ? 0 : TQRVInt128(V->AsYearMonthInterval()) / Count);
      return;
    case dtDayTimeInterval:
      WriteMilliseconds(T, Count == 0 ? 0 : TQRVInt128(V->AsDayTimeInterval()) / Count);
      return;
    default:
      T->Value()->SetNull(true);
      return;
  }
}

// This computes the sample deviation sqrt((SumSquare - Sum²/Count) / (Count - 1)). For the values
// 1, 2 and 3: Sum is 6, SumSquare 14, Count 3, so (14 - 12) / 2 = 1 and the result is 1.
void TQRVExprEvaluator::EvaluateStdDev(TQRVExprToken* T) {
  TQRVExprToken* Sum = T->ArgumentTokens(1);
  TQRVExprToken* SumSquare = T->ArgumentTokens(2);
  TQRVExprToken* CountToken = T->ArgumentTokens(3);
  EvaluateToken(Sum);
  EvaluateToken(SumSquare);
  EvaluateToken(CountToken);
  if (NullResult(T, Sum) || NullResult(T, SumSquare)) return;
  int64_t Count = CountToken->Value()->AsLargeInt();
  // With one value or none there is no spread to measure, so the result is 0 rather than a
  // division by zero.
  if (Count <= 1) {
    T->Value()->SetAsDouble(0);
    return;
  }
  // Cancellation can leave the difference slightly below 0 for equal
  // values; their deviation is 0, not the root of a negative number.
  long double Variance = (static_cast<long double>(SumSquare->Value()->AsDouble()) - SquareOverCount(Sum, Count)) /
                         static_cast<long double>(Count - 1);
  WriteFloatOrNull(T, Variance > 0 ? static_cast<double>(std::sqrt(Variance)) : 0.0);
}

// T's own value holds the running total between evaluations, and each call adds the latest sum to
// it. For example, sums of 5 and then 3 give totals of 5 and then 8.
void TQRVExprEvaluator::EvaluateRunSum(TQRVExprToken* T) {
  TQRVExprToken* Sum = T->ArgumentTokens(1);
  EvaluateToken(Sum);
  TQRVValue* V = Sum->Value();
  // A NULL sum adds nothing: the running total stands.
  if (V->Null()) return;
  TQRVValue* Total = T->Value();
  // A NULL total means nothing has been added yet, so the sum starts from 0.
  bool Fresh = Total->Null();
  switch (Sum->DataType()) {
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      WriteWhole(T, TQRVInt128(Fresh ? 0 : Total->AsLargeInt()) + V->AsLargeInt());
      return;
    case dtFloat:
      WriteFloatOrNull(T, (Fresh ? 0.0 : Total->AsDouble()) + V->AsDouble());
      return;
    case dtDecimal:
      WriteDecimalRaw(T, TQRVInt128(Fresh ? 0 : Total->AsCurrency().Value) + V->AsCurrency().Value);
      return;
    case dtYearMonthInterval:
      WriteMonths(T, TQRVInt128(Fresh ? 0 : Total->AsYearMonthInterval()) + V->AsYearMonthInterval());
      return;
    case dtDayTimeInterval:
      WriteMilliseconds(T, TQRVInt128(Fresh ? 0 : Total->AsDayTimeInterval()) + V->AsDayTimeInterval());
      return;
    // A type with no addition here resets the total to NULL.
    default:
      T->Value()->SetNull(true);
      return;
  }
}

}  // namespace qrv
