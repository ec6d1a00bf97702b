#include "foundation/qrvmath.h"

#include <cmath>
#include <string>

#include "foundation/qrvclock.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// 2^63 as a double: the first value a signed 64-bit integer cannot hold.
constexpr double TwoPow63 = 9223372036854775808.0;
constexpr long double TwoPow63L = 9223372036854775808.0L;

int64_t WholeToInt64(double Whole, double X) {
  if (!std::isfinite(Whole) || Whole < -TwoPow63 || Whole >= TwoPow63) RaiseValueRangeError(FloatToSQLText(X), GetDataTypeName(dtBigInt, 0));
  return static_cast<int64_t>(Whole);
}

long double PowerOfTen(int32_t N) {
  long double P = 1.0L;
  for (int32_t I = 0; I < N; ++I) P *= 10.0L;
  return P;
}

// Truncates a scaled value and scales it back; the value itself comes back
// when the scaled one leaves 64 bits.
double Unscale(long double Scaled, long double Scale, double X) {
  if (!(std::fabs(Scaled) < TwoPow63L)) return X;
  long double Whole = std::trunc(Scaled);
  // Below 2^53 the whole number is exact in a double, and one division
  // in double precision then rounds the quotient correctly.
  if (std::fabs(Whole) < 9007199254740992.0L) return static_cast<double>(Whole) / static_cast<double>(Scale);
  return static_cast<double>(Whole / Scale);
}

constexpr int64_t CurrencyScale = 10000;
constexpr int64_t TenPow8 = 100000000;

int64_t Pow10Int(int32_t N) {
  int64_t P = 1;
  for (int32_t I = 0; I < N; ++I) P *= 10;
  return P;
}

bool FitsInt64(__int128 V) { return V >= INT64_MIN && V <= INT64_MAX; }

}  // namespace

int32_t IntMin(int32_t A, int32_t B) { return A < B ? A : B; }
int32_t IntMax(int32_t A, int32_t B) { return A > B ? A : B; }
int64_t Int64Min(int64_t A, int64_t B) { return A < B ? A : B; }

int32_t AddToCounter(int32_t& Counter, int32_t Delta) {
  Counter = Counter == MaxInt ? Delta : static_cast<int32_t>(uint32_t(Counter) + uint32_t(Delta));
  return Counter;
}

int32_t AtomicIncCounter(std::atomic<int32_t>& Counter, int32_t RestartValue) {
  for (;;) {
    int32_t Old = Counter.load(std::memory_order_relaxed);
    int32_t New = Old == MaxInt ? RestartValue : Old + 1;
    bool Done = CompareExchange(Counter, New, Old) == Old;
    SleepMS(0);  // yield the processor after every attempt
    if (Done) return New;
  }
}

double ArcCosFloat(double X) { return static_cast<double>(std::acos(static_cast<long double>(X))); }
double ArcSinFloat(double X) { return static_cast<double>(std::asin(static_cast<long double>(X))); }
double ArcTan2Float(double Y, double X) {
  return static_cast<double>(std::atan2(static_cast<long double>(Y), static_cast<long double>(X)));
}
double TanFloat(double X) { return static_cast<double>(std::tan(static_cast<long double>(X))); }
double CotFloat(double X) { return 1.0 / TanFloat(X); }
double RadiansToDegrees(double X) { return X * 57.295779513082320877; }
double DegreesToRadians(double X) { return X * 0.017453292519943295769; }
double Log10Float(double X) { return static_cast<double>(std::log10(static_cast<long double>(X))); }
double PowerFloat(double X, double Y) {
  return static_cast<double>(std::pow(static_cast<long double>(X), static_cast<long double>(Y)));
}

int64_t CeilFloat(double X) { return WholeToInt64(std::ceil(X), X); }
int64_t FloorFloat(double X) { return WholeToInt64(std::floor(X), X); }

double TruncFloat(int32_t N, double X) {
  if (X == 0) return 0;
  if (N > 20) N = 20;
  if (N <= 0) return std::trunc(X);
  // The nudge lets a value stored just below its decimal (1.15 is
  // 1.149999...) truncate to that decimal.
  long double L = X;
  long double E = std::max(std::fabs(L) * 1e-16L, 1e-16L);
  long double Scale = PowerOfTen(N);
  double Result = Unscale(Scale * (X > 0 ? L + E : L - E), Scale, X);
  // For large magnitudes the nudge can reach the next double; truncation
  // never moves away from zero.
  return std::fabs(Result) > std::fabs(X) ? X : Result;
}

double RoundFloat(int32_t N, double X) {
  if (X == 0) return 0;
  if (N > 20) N = 20;
  if (N < 0) N = 0;
  long double Scale = PowerOfTen(N);
  long double Scaled = static_cast<long double>(X) * Scale;
  return Unscale(X > 0 ? Scaled + 0.5L : Scaled - 0.5L, Scale, X);
}

Currency TruncCurrency(int32_t N, Currency V) {
  if (V.Value == 0 || N > 3) return V;
  if (N <= 0) return Currency{V.Value / CurrencyScale * CurrencyScale};
  // F = 10^N x 10,000; trunc(V x F / 10^8) x 10^8 / F, exactly.
  __int128 F = __int128(Pow10Int(N)) * CurrencyScale;
  __int128 Whole = __int128(V.Value) * F / TenPow8;
  return Currency{static_cast<int64_t>(Whole * TenPow8 / F)};
}

Currency RoundCurrency(int32_t N, Currency V) {
  if (V.Value == 0 || N > 3) return V;
  __int128 Result;
  if (N <= 0) {
    __int128 Half = V.Value > 0 ? 5000 : -5000;
    Result = (__int128(V.Value) + Half) / CurrencyScale * CurrencyScale;
  } else {
    __int128 F = __int128(Pow10Int(N)) * CurrencyScale;
    __int128 Half = V.Value > 0 ? TenPow8 / 2 : -TenPow8 / 2;
    Result = (__int128(V.Value) * F + Half) / TenPow8 * TenPow8 / F;
  }
  return FitsInt64(Result) ? Currency{static_cast<int64_t>(Result)} : V;
}

void RaiseValueRangeError(std::u16string_view ValueText, std::u16string_view TypeName) {
  std::u16string Reason = FormatMsg(Detail1011OutOfRange, {TypeName});
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"value", ValueText, Reason}));
}

}  // namespace qrv
