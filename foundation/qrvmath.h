// Small numeric helpers: minimum and maximum, the wrap-around update
// counters, an interlocked sequence counter, the trigonometric and
// logarithmic helpers behind the SQL functions, and rounding and
// truncation to a number of decimals for floats and decimals.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "foundation/qrvcurrency.h"

namespace qrv {

inline constexpr int32_t MaxInt = 2147483647;

int32_t IntMin(int32_t A, int32_t B);
int32_t IntMax(int32_t A, int32_t B);
int64_t Int64Min(int64_t A, int64_t B);

// Update counter of file headers, rows and configuration objects:
// Counter := Delta when it stands at MaxInt, else Counter + Delta (wrapping).
// Returns the new value. Not thread-safe.
int32_t AddToCounter(int32_t& Counter, int32_t Delta);
// Interlocked: Counter + 1, or RestartValue when it stands at MaxInt.
// Returns the new value.
int32_t AtomicIncCounter(std::atomic<int32_t>& Counter, int32_t RestartValue);

// IEEE results: a domain error gives NaN and a zero tangent an infinite
// cotangent; callers that must fail test std::isfinite.
double ArcCosFloat(double X);
double ArcSinFloat(double X);
double ArcTan2Float(double Y, double X);
double TanFloat(double X);
double CotFloat(double X);
double RadiansToDegrees(double X);
double DegreesToRadians(double X);
double Log10Float(double X);
double PowerFloat(double X, double Y);

// The nearest integer above or below. A NaN, an infinity or a result
// outside 64 bits raises error 1011.
int64_t CeilFloat(double X);
int64_t FloorFloat(double X);

// X truncated or rounded (half away from zero) to N decimals; N is capped
// at 20 and N <= 0 works on whole units. A value too large to scale within
// 64 bits comes back unchanged.
double TruncFloat(int32_t N, double X);
double RoundFloat(int32_t N, double X);
// The same for a decimal; more than 3 decimals returns V unchanged, as
// does a rounded result beyond 64 bits.
Currency TruncCurrency(int32_t N, Currency V);
Currency RoundCurrency(int32_t N, Currency V);

// Error 1011: the value is out of the range of permissible values for the
// named type.
[[noreturn]] void RaiseValueRangeError(std::u16string_view ValueText, std::u16string_view TypeName);

}  // namespace qrv
