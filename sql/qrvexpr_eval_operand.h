// Internal to the evaluator's handlers: how an operand token is read.
//
// The branch an operator takes depends on its operand tokens' types (the
// validator's), so each operand is classified once into a kind. Without
// standard NULL behaviour the untyped NULL literal (data type 0) takes
// part as the empty value of the other operand's kind: 1 + NULL is 1 and
// 'ab' + NULL is 'ab'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval_arith.h"
#include "sql/qrvvalue.h"

namespace qrv::evaloperand {

enum TKind : uint8_t {
  kNone = 0,
  kText = 1,     // character values and CLOBs
  kBytes = 2,    // bytes values and BLOBs
  kBoolean = 3,
  kInteger = 4,  // SMALLINT and INTEGER
  kBigInt = 5,
  kFloat = 6,
  kDecimal = 7,
  kDate = 8,
  kTime = 9,
  kTimestamp = 10,
  kYearMonth = 11,
  kDayTime = 12,
};

inline TKind KindOf(const TQRVExprToken* T) {
  switch (T->DataType()) {
    case dtCharacter:
      return kText;
    case dtBytes:
      return kBytes;
    case dtLargeObject:
      return T->SubType() == subCLOB ? kText : kBytes;
    case dtBoolean:
      return kBoolean;
    case dtSmallInt:
    case dtInteger:
      return kInteger;
    case dtBigInt:
      return kBigInt;
    case dtFloat:
      return kFloat;
    case dtDecimal:
      return kDecimal;
    case dtDate:
      return kDate;
    case dtTime:
      return kTime;
    case dtTimestamp:
      return kTimestamp;
    case dtYearMonthInterval:
      return kYearMonth;
    case dtDayTimeInterval:
      return kDayTime;
    default:
      return kNone;
  }
}

inline bool IsIntegerKind(TKind K) { return K == kInteger || K == kBigInt; }
inline bool IsExactKind(TKind K) { return K == kInteger || K == kBigInt || K == kDecimal; }
inline bool IsNumberKind(TKind K) { return IsExactKind(K) || K == kFloat; }
inline bool IsDateTimeKind(TKind K) { return K == kDate || K == kTime || K == kTimestamp; }

struct TOperand {
  explicit TOperand(TQRVExprToken* T)
      : Token(T), Value(T->Value()), Kind(KindOf(T)), Empty(Kind == kNone && Value->Null()) {}

  TQRVExprToken* Token;
  TQRVValue* Value;
  TKind Kind;
  // The untyped NULL literal: it reads as the empty value of whatever kind
  // it is asked for.
  bool Empty;

  int64_t Int() const { return Empty ? 0 : Value->AsLargeInt(); }
  int64_t DecimalRaw() const { return Empty ? 0 : Value->AsCurrency().Value; }
  TQRVExactNumber Exact() const {
    return Kind == kDecimal ? TQRVExactNumber::DecimalRaw(DecimalRaw()) : TQRVExactNumber::Integer(Int());
  }
  double Float() const { return Empty ? 0.0 : Value->AsDouble(); }
  std::u16string Text() const { return Empty ? std::u16string() : Value->AsString(); }
  TQRVBytes Bytes() const { return Empty ? TQRVBytes() : Value->AsBytes(); }
  int32_t Date() const { return Empty ? 0 : Value->AsDate(); }
  int32_t Time() const { return Empty ? 0 : Value->AsTime(); }
  int64_t Timestamp() const { return Empty ? 0 : Value->AsTimeStamp(); }
  int32_t Months() const { return Empty ? 0 : Value->AsYearMonthInterval(); }
  int64_t MSecs() const { return Empty ? 0 : Value->AsDayTimeInterval(); }
  // An integer beside an interval, counted in the interval's unit.
  int32_t MonthsAs(int32_t Qualifier) const { return Empty ? 0 : Value->GetYearMonthInterval(Qualifier); }
  int64_t MSecsAs(int32_t Qualifier) const { return Empty ? 0 : Value->GetDayTimeInterval(Qualifier); }
};

// The untyped NULL literal beside a typed operand takes that operand's kind.
inline void AdoptUntypedNull(TOperand& L, TOperand& R) {
  if (L.Empty) L.Kind = R.Kind;
  if (R.Empty) R.Kind = L.Kind;
}

// A NULL reads as FALSE, also the untyped NULL literal.
inline bool BooleanOf(TQRVExprToken* T) {
  TQRVValue* V = T->Value();
  return !V->Null() && V->AsBoolean();
}

// A result T's type cannot take: T's range error, quoting the result.
[[noreturn]] inline void RaiseResultRange(TQRVExprToken* T, std::u16string_view ResultText) {
  T->Value()->RaiseRangeError(ResultText, true);
  // The raiser is declared not to return; the compiler does not carry that
  // through the virtual call.
  __builtin_unreachable();
}

// A text or byte result of Units characters or bytes must fit T's value:
// 2^31 - 1 bytes in T's character set, less the count a VARCHAR or VARBYTE
// keeps in front of its data. The range error quotes the length asked for,
// and comes before a result of that size is built.
inline void CheckResultSize(TQRVExprToken* T, int64_t Units) {
  constexpr int64_t MaxValueBytes = INT32_MAX;
  constexpr int64_t VariableCountBytes = 4;
  const bool Text = T->DataType() == dtCharacter || (T->DataType() == dtLargeObject && T->SubType() == subCLOB);
  const int64_t BytesPerUnit = Text && T->Value()->CharacterSet() == csUnicode ? 2 : 1;
  const bool Variable = (T->DataType() == dtCharacter || T->DataType() == dtBytes) && T->SubType() == subVariable;
  const int64_t CountBytes = Variable ? VariableCountBytes : 0;
  if (Units > (MaxValueBytes - CountBytes) / BytesPerUnit) RaiseResultRange(T, Int64ToText(Units));
}

// Interval results, range-tested against their 32-bit month and 64-bit
// millisecond counts.
inline void WriteMonths(TQRVExprToken* T, TQRVInt128 Months) {
  if (!FitsInt32(Months)) RaiseResultRange(T, Int128ToText(Months));
  T->Value()->SetAsYearMonthInterval(static_cast<int32_t>(Months));
}

inline void WriteMilliseconds(TQRVExprToken* T, TQRVInt128 MSecs) {
  if (!FitsInt64(MSecs)) RaiseResultRange(T, Int128ToText(MSecs));
  T->Value()->SetAsDayTimeInterval(static_cast<int64_t>(MSecs));
}

}  // namespace qrv::evaloperand
