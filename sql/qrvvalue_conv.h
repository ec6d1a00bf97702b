// Helpers shared by the read, write and compare halves of TQRVValue:
// little-endian images of numbers, checked conversions of doubles, and
// the single-field interval qualifiers. Not part of the value's interface.
#pragma once

#include <cstdint>

#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"

namespace qrv::valueconv {

// Year-month and day-time qualifiers that cover every field.
inline constexpr int32_t iqYearToMonth = 6;
inline constexpr int32_t iqDayToMSecond = 248;

// The largest whole number a DECIMAL holds: INT64_MAX ten-thousandths.
inline constexpr int64_t MaxDecimalUnits = 922337203685477;

// The Width bytes of Bits, lowest first.
TQRVBytes LittleEndianBytes(uint64_t Bits, int32_t Width);
// The number whose image is the first Width bytes at Data.
uint64_t LittleEndianBits(const uint8_t* Data, int32_t Width);
// Bits of a Width-byte signed number, widened with its sign.
int64_t SignExtend(uint64_t Bits, int32_t Width);

enum TQRVFit : uint8_t { fitOk = 0, fitNaN = 1, fitOutOfRange = 2 };

// D truncated toward zero into 64 bits.
TQRVFit DoubleToWhole(double D, int64_t& Result);
// D times 10^Decimals (0..4) rounded to a whole number on D's exact
// binary value, ties to even or away from zero.
TQRVFit DoubleToScaled(double D, int32_t Decimals, bool TiesToEven, int64_t& Result);
// D rounded to the nearest ten-thousandth (ties to even) on its exact
// binary value, so 0.03125 gives 0.0312 and 0.09375 gives 0.0938.
TQRVFit DoubleToCurrency(double D, Currency& Result);
// D rounded half away from zero to Scale decimals, exactly: the result
// never carries more decimals than the scale, however large D is.
TQRVFit DoubleToDecimal(double D, int32_t Scale, Currency& Result);
// Whole units into ten-thousandths; false beyond the DECIMAL range.
bool UnitsToCurrency(int64_t Units, Currency& Result);

// A year-month qualifier of one field (YEAR or MONTH) or a day-time
// qualifier of one field (DAY .. MSECOND).
bool IsSingleYearMonthField(int32_t Qualifier);
bool IsSingleDayTimeField(int32_t Qualifier);
// Milliseconds in one unit of a single day-time field.
int64_t DayTimeFieldUnit(int32_t Qualifier);

}  // namespace qrv::valueconv
