// The exact arithmetic behind the evaluator's integer, decimal and
// date-time operators, on plain integers.
//
// Integer sums, differences, products and remainders are computed in 128
// bits, so nothing wraps: a result is either exact or reported as an
// overflow together with its exact value, which the operator quotes in its
// range error. Decimals are counts of ten-thousandths; an integer beside a
// decimal is scaled by 10,000 before it meets it. Products and quotients
// that leave the ten-thousandth are rounded once, to the nearest
// ten-thousandth with ties to even.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

using TQRVInt128 = __int128;

// An operand of the exact branches: an integer, or a decimal's count of
// ten-thousandths.
struct TQRVExactNumber {
  TQRVInt128 Value = 0;
  bool Decimal = false;

  static TQRVExactNumber Integer(int64_t V) { return TQRVExactNumber{V, false}; }
  static TQRVExactNumber DecimalRaw(int64_t Raw) { return TQRVExactNumber{Raw, true}; }
};

enum TQRVExactOperation : uint8_t { eoAdd = 0, eoSubtract = 1, eoMultiply = 2, eoDivide = 3, eoRemainder = 4 };

enum TQRVExactStatus : uint8_t {
  esValue = 0,     // Value holds the result and fits 64 bits
  esNull = 1,      // a zero divisor: the result is NULL
  esOverflow = 2,  // Value holds the exact result, which leaves 64 bits
};

struct TQRVExactResult {
  TQRVExactStatus Status = esValue;
  TQRVInt128 Value = 0;  // an integer, or ten-thousandths when Decimal
  bool Decimal = false;
};

// One operation. The result is a decimal when either operand is one.
// eoDivide of two integers and eoRemainder with a decimal are not exact
// operations here (the first is a floating-point quotient, the second is
// not computed) and give esNull.
TQRVExactResult ExactArithmetic(TQRVExactOperation Operation, TQRVExactNumber Left, TQRVExactNumber Right);

// Numerator / Denominator rounded to the nearest integer, ties to even.
// Denominator must not be 0.
TQRVInt128 DivideHalfEven(TQRVInt128 Numerator, TQRVInt128 Denominator);

// Truncating remainder with the dividend's sign; a divisor of -1 gives 0
// for every dividend. Divisor must not be 0.
TQRVInt128 TruncatingRemainder(TQRVInt128 Dividend, TQRVInt128 Divisor);

bool FitsInt64(TQRVInt128 Value);
bool FitsInt32(TQRVInt128 Value);

// Decimal text of any 128-bit integer ("-170141183460469231731687303715884105728").
std::u16string Int128ToText(TQRVInt128 Value);
// Text of a count of ten-thousandths with "." and without trailing zeros
// ("922337203685477.5808", "-0.5", "3").
std::u16string DecimalRawToText(TQRVInt128 Raw);

// Texts of date-time results outside years 1..9999, which the calendar
// cannot represent, for the range errors that report them. Day numbers
// count from 0001-01-01 as day 1 and continue the proleptic calendar in
// both directions ("10000-01-01", "-0001-12-31").
std::u16string ExactDateText(TQRVInt128 DayNumber);
std::u16string ExactTimestampText(TQRVInt128 Milliseconds);
// The date Months months after (before, when negative) Year-Month-Day,
// its day clamped to the last day of the month reached.
std::u16string ExactMonthShiftText(int64_t Year, int64_t Month, int64_t Day, TQRVInt128 Months,
                                   TQRVInt128 MillisecondsOfDay, bool WithTime);

}  // namespace qrv
