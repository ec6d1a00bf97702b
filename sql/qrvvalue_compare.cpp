// Three-way comparison of typed values with SQL rules: NULL before every
// value, same types by their stored form, different types through the
// read accessors of the other operand (this value's type decides).
//
// Not a strict weak order (NULL and NaN rules, unrelated types compare
// equal): value lists sort and search with their own routines.
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvtype.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalue_conv.h"

namespace qrv {

using namespace valueconv;

namespace {

template <class T>
int32_t Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// A NaN is neither less nor greater than anything: it compares equal.
int32_t OrderDoubles(double A, double B) { return A < B ? -1 : (A > B ? 1 : 0); }

bool IsIntegerType(int32_t DataType) { return DataType == dtSmallInt || DataType == dtInteger || DataType == dtBigInt; }

bool IsSingleFieldInterval(TQRVValue& V) {
  return (V.DataType() == dtYearMonthInterval && IsSingleYearMonthField(V.SubType())) ||
         (V.DataType() == dtDayTimeInterval && IsSingleDayTimeField(V.SubType()));
}

}  // namespace

int32_t TQRVValue::Compare(TQRVValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                           int32_t CompareCollation) {
  const bool ThisNull = GetNull();
  const bool OtherNull = ValueToCompare.GetNull();
  if (ThisNull || OtherNull) return ThisNull == OtherNull ? 0 : (ThisNull ? -1 : 1);
  if (FDataType != ValueToCompare.DataType())
    return CompareConverted(ValueToCompare, PartialLength, CaseInsensitive, CompareCollation);
  const uint32_t Collation = static_cast<uint32_t>(CompareCollation);
  switch (FDataType) {
    case dtCharacter:
    case dtLargeObject:
      if (IsTextType()) {
        // Both operands' stored characters, under the caller's collation.
        // Operands of different character sets meet as UTF-16 texts.
        if (FCharacterSet != ValueToCompare.CharacterSet()) {
          FString1 = GetRawString();
          FString2 = ValueToCompare.GetRawString();
          return CompareTextCollated(Collation, FString1, FString2, PartialLength, CaseInsensitive);
        }
        int32_t Count1 = 0, Count2 = 0;
        if (FCharacterSet == csAnsi) {
          const char* A = GetRawAnsiChars(Count1);
          const char* B = ValueToCompare.GetRawAnsiChars(Count2);
          return CompareAnsiCollated(Collation, A, Count1, B, Count2, CaseInsensitive, PartialLength);
        }
        if (FCharacterSet == csUnicode) {
          const char16_t* A = GetRawWideChars(Count1);
          const char16_t* B = ValueToCompare.GetRawWideChars(Count2);
          return CompareBufferCollated(Collation, A, Count1, B, Count2, CaseInsensitive, PartialLength);
        }
        return 0;
      }
      [[fallthrough]];
    case dtBytes: {
      int32_t Count1 = 0, Count2 = 0;
      const uint8_t* A = GetRawBytesBuffer(Count1);
      const uint8_t* B = ValueToCompare.GetRawBytesBuffer(Count2);
      return CompareBytes(A, Count1, B, Count2);
    }
    case dtBoolean:
      return Order<int>(GetRawBoolean(), ValueToCompare.GetRawBoolean());
    case dtSmallInt:
      return Order(GetRawSmallInt(), ValueToCompare.GetRawSmallInt());
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval:
      return Order(GetRawInteger(), ValueToCompare.GetRawInteger());
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval:
      return Order(GetRawLargeInt(), ValueToCompare.GetRawLargeInt());
    case dtFloat:
      return OrderDoubles(GetRawDouble(), ValueToCompare.GetRawDouble());
    case dtDecimal:
      return Order(GetRawCurrency().Value, ValueToCompare.GetRawCurrency().Value);
    default:
      return 0;
  }
}

int32_t TQRVValue::CompareConverted(TQRVValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                                    int32_t CompareCollation) {
  TQRVValue& Other = ValueToCompare;
  const int32_t OtherType = Other.DataType();
  if (IsTextType()) {
    FString1 = GetRawString();
    FString2 = Other.AsString();
    return CompareTextCollated(static_cast<uint32_t>(CompareCollation), FString1, FString2, PartialLength,
                               CaseInsensitive);
  }
  switch (FDataType) {
    case dtBytes:
    case dtLargeObject:
      FBytes1 = GetRawBytes();
      FBytes2 = Other.AsBytes();
      return CompareByteArrays(FBytes1, FBytes2);
    case dtBoolean:
      return Order<int>(GetRawBoolean(), Other.AsBoolean());
    case dtSmallInt:
    case dtInteger:
    case dtBigInt:
      // An interval of one field counts in that field, so it meets an
      // integer as the integer it reads as, from either side.
      if (OtherType == dtBoolean || IsIntegerType(OtherType) || IsSingleFieldInterval(Other))
        return Order(AsLargeInt(), Other.AsLargeInt());
      if (OtherType == dtFloat) return OrderDoubles(AsDouble(), Other.AsDouble());
      if (OtherType == dtDecimal)
        return Order<__int128>(static_cast<__int128>(AsLargeInt()) * Currency::Scale, Other.GetRawCurrency().Value);
      return 0;
    case dtFloat:
      return OrderDoubles(GetRawDouble(), Other.AsDouble());
    case dtDecimal:
      return Order(GetRawCurrency().Value, Other.AsCurrency().Value);
    case dtDate:
      // A date meets a timestamp as its midnight, as the timestamp side
      // sees it, so the order does not depend on which side asks.
      if (OtherType == dtTimestamp) return Order(DateToTimestamp(GetRawInteger()), Other.GetRawLargeInt());
      return Order(GetRawInteger(), Other.AsDate());
    case dtTime:
      return Order(GetRawInteger(), Other.AsTime());
    case dtTimestamp:
      return Order(GetRawLargeInt(), Other.AsTimeStamp());
    case dtYearMonthInterval:
      if (IsIntegerType(OtherType) && IsSingleFieldInterval(*this)) return Order(AsLargeInt(), Other.AsLargeInt());
      return Order(GetRawInteger(), Other.GetYearMonthInterval(FSubType));
    case dtDayTimeInterval:
      if (IsIntegerType(OtherType) && IsSingleFieldInterval(*this)) return Order(AsLargeInt(), Other.AsLargeInt());
      return Order(GetRawLargeInt(), Other.GetDayTimeInterval(FSubType));
    default:
      return 0;
  }
}

}  // namespace qrv
