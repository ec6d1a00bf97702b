// The two serial forms of TQRVValue, built on the raw getters and setters
// only, so that every storage class shares them.
//
// Stream form (TQRVMemoryStream, little-endian):
//
//   null flag   1 byte   1 = NULL (nothing follows), 0 = a value follows
//   content     by type:
//     CHAR, VARCHAR, GUID      int32 character count, the characters in
//                              the stream's character set (code-page bytes
//                              through the value's code page, or UTF-16LE)
//     BYTE, VARBYTE            int32 byte count, the bytes
//     BLOB, CLOB               int32 byte count, the object's own bytes
//     BOOLEAN                  1 byte, 0 or 1
//     SMALLINT                 int16
//     INTEGER, DATE, TIME, YM  int32
//     BIGINT, TIMESTAMP, DT    int64
//     FLOAT                    IEEE double
//     DECIMAL                  int64 count of ten-thousandths
//
// Record-buffer form (a caller's fixed buffer; nothing for NULL, whose
// indication the caller keeps). Key layout / dataset layout:
//
//     character                the stored characters and a terminator of
//                              one character's width (both layouts)
//     VARBYTE                  uint16 byte count, the bytes (both)
//     BYTE                     the declared bytes (both)
//     bytes GUID               the 16 bytes / the braced text in text
//                              order and a 0 byte (an empty text is NULL)
//     BLOB, CLOB               nothing (both)
//     BOOLEAN                  1 byte 0/1 / uint16 0 or 0xFFFF
//     SMALLINT .. FLOAT        their width, as in the stream form (both)
//     DECIMAL                  int64 / 34-byte packed decimal record of 32
//                              digits with the scale's places
//     TIMESTAMP                int64 / the milliseconds as a double
//
// A VARBYTE always writes its count, so an empty value never reads back
// the bytes an earlier value left in the buffer, and one that the 16-bit
// count cannot describe is refused rather than stored with a wrapped
// count.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/qrvmath.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_bcd.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

constexpr int32_t BcdPrecision = 32;

template <class T>
void PutLE(uint8_t*& P, T Value) {
  uint64_t Bits;
  if constexpr (std::is_same_v<T, double>)
    Bits = std::bit_cast<uint64_t>(Value);
  else
    Bits = static_cast<uint64_t>(Value);
  for (size_t I = 0; I < sizeof(T); ++I) *P++ = static_cast<uint8_t>(Bits >> (8 * I));
}

template <class T>
T GetLE(const uint8_t*& P) {
  uint64_t Bits = 0;
  for (size_t I = 0; I < sizeof(T); ++I) Bits |= static_cast<uint64_t>(*P++) << (8 * I);
  if constexpr (std::is_same_v<T, double>)
    return std::bit_cast<double>(Bits);
  else
    return static_cast<T>(Bits);
}

}  // namespace

void TQRVValue::Save(TQRVMemoryStream& Stream) {
  const bool IsNull = GetNull();
  Stream.WriteBoolean(IsNull);
  if (IsNull) return;
  switch (FDataType) {
    case dtCharacter:
      if (FCharacterSet == csAnsi)
        Stream.WriteAnsiString(GetRawAnsiString(), 0, false, static_cast<uint32_t>(FCodePage));
      else
        Stream.WriteUnicodeString(GetRawUnicodeString(), 0, false, static_cast<uint32_t>(FCodePage));
      break;
    case dtBytes: Stream.WriteBytes(GetRawBytes()); break;
    case dtLargeObject: {
      int32_t Count = 0;
      const uint8_t* Bytes = GetRawBytesBuffer(Count);
      if (!Bytes) Count = 0;
      Stream.WriteInteger(Count);
      if (Count > 0) Stream.Write(Bytes, Count);
      break;
    }
    case dtBoolean: Stream.WriteBoolean(GetRawBoolean()); break;
    case dtSmallInt: Stream.WriteSmallInt(GetRawSmallInt()); break;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: Stream.WriteInteger(GetRawInteger()); break;
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval: Stream.WriteLargeInt(GetRawLargeInt()); break;
    case dtFloat: Stream.WriteDouble(GetRawDouble()); break;
    case dtDecimal: Stream.WriteCurrency(GetRawCurrency()); break;
    default: break;
  }
}

void TQRVValue::Load(TQRVMemoryStream& Stream) {
  const bool IsNull = Stream.ReadBoolean();
  SetNull(IsNull);
  if (IsNull) return;
  switch (FDataType) {
    case dtCharacter:
      if (FCharacterSet == csAnsi) {
        std::string Text;
        Stream.ReadAnsiString(Text, false, static_cast<uint32_t>(FCodePage));
        SetRawAnsiString(Text);
      } else {
        std::u16string Text;
        Stream.ReadUnicodeString(Text, false, static_cast<uint32_t>(FCodePage));
        SetRawUnicodeString(Text);
      }
      break;
    case dtBytes: {
      TQRVBytes Bytes;
      Stream.ReadBytes(Bytes);
      SetRawBytes(Bytes);
      break;
    }
    case dtLargeObject: {
      // The object's size drives an allocation: it must be there.
      const int32_t Count = ReadItemCount(Stream, 1);
      if (Count == 0) {
        SetRawBlob(nullptr, 0);
      } else {
        const int32_t Start = Stream.Position();
        SetRawBlob(&Stream, Count);
        Stream.SetPosition(Start + Count);
      }
      break;
    }
    case dtBoolean: SetRawBoolean(Stream.ReadBoolean()); break;
    case dtSmallInt: SetRawSmallInt(Stream.ReadSmallInt()); break;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: SetRawInteger(Stream.ReadInteger()); break;
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval: SetRawLargeInt(Stream.ReadLargeInt()); break;
    case dtFloat: SetRawDouble(Stream.ReadDouble()); break;
    case dtDecimal: SetRawCurrency(RoundCurrency(FScale, Stream.ReadCurrency())); break;
    default: break;
  }
}

bool TQRVValue::SaveRaw(void* Buffer, bool DatasetFormat) {
  if (GetNull()) return false;
  if (!Buffer) return true;
  auto* P = static_cast<uint8_t*>(Buffer);
  switch (FDataType) {
    case dtCharacter:
      if (FCharacterSet == csAnsi) {
        int32_t Count = 0;
        const char* Chars = GetRawAnsiChars(Count);
        if (Chars && Count > 0) std::memcpy(P, Chars, static_cast<size_t>(Count));
        P[Chars ? std::max(Count, 0) : 0] = 0;
      } else if (FCharacterSet == csUnicode) {
        int32_t Count = 0;
        const char16_t* Chars = GetRawWideChars(Count);
        if (!Chars) Count = 0;
        for (int32_t I = 0; I < Count; ++I) PutLE<uint16_t>(P, Chars[I]);
        PutLE<uint16_t>(P, 0);
      }
      break;
    case dtBytes: {
      int32_t Count = 0;
      const uint8_t* Bytes = GetRawBytesBuffer(Count);
      if (!Bytes) Count = 0;
      if (DatasetFormat && FSubType == subGUID) {
        // The dataset shows a bytes GUID as its braced text.
        uint8_t Guid[GUIDBytesLength] = {};
        if (Count > 0) std::memcpy(Guid, Bytes, static_cast<size_t>(std::min(Count, GUIDBytesLength)));
        const std::string Text = GUIDBytesToText(Guid);
        std::memcpy(P, Text.data(), Text.size());
        P[Text.size()] = 0;
        break;
      }
      if (FSubType == subVariable) {
        if (Count > 0xFFFF) RaiseTruncationError(AsString(), false);
        PutLE<uint16_t>(P, static_cast<uint16_t>(Count));
      }
      if (Count > 0) std::memcpy(P, Bytes, static_cast<size_t>(Count));
      break;
    }
    case dtBoolean:
      if (DatasetFormat)
        PutLE<uint16_t>(P, GetRawBoolean() ? 0xFFFF : 0);
      else
        *P = GetRawBoolean() ? 1 : 0;
      break;
    case dtSmallInt: PutLE<int16_t>(P, GetRawSmallInt()); break;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: PutLE<int32_t>(P, GetRawInteger()); break;
    case dtBigInt:
    case dtDayTimeInterval: PutLE<int64_t>(P, GetRawLargeInt()); break;
    case dtTimestamp:
      if (DatasetFormat)
        PutLE<double>(P, static_cast<double>(GetRawLargeInt()));
      else
        PutLE<int64_t>(P, GetRawLargeInt());
      break;
    case dtFloat: PutLE<double>(P, GetRawDouble()); break;
    case dtDecimal:
      if (DatasetFormat) {
        host::TBcd Bcd;
        // Thirty-two digits hold every currency value at any scale.
        host::CurrToBCD(GetRawCurrency().Value, Bcd, BcdPrecision, FScale);
        host::BcdToBytes(Bcd, P);
      } else {
        PutLE<int64_t>(P, GetRawCurrency().Value);
      }
      break;
    default: break;
  }
  return true;
}

void TQRVValue::LoadRaw(const void* Buffer, bool DatasetFormat) {
  if (!Buffer) {
    SetNull(true);
    return;
  }
  // A refused buffer leaves the value as it was, NULL included.
  const bool WasNull = GetNull();
  SetNullFlag(false);
  try {
    LoadRawContent(static_cast<const uint8_t*>(Buffer), DatasetFormat);
  } catch (...) {
    SetNullFlag(WasNull);
    throw;
  }
}

void TQRVValue::LoadRawContent(const uint8_t* P, bool DatasetFormat) {
  switch (FDataType) {
    case dtCharacter:
      if (FCharacterSet == csAnsi) {
        SetRawAnsiString(std::string_view(reinterpret_cast<const char*>(P)));
      } else if (FCharacterSet == csUnicode) {
        std::u16string Text;
        for (char16_t C = GetLE<uint16_t>(P); C != 0; C = GetLE<uint16_t>(P)) Text += C;
        SetRawUnicodeString(Text);
      }
      break;
    case dtBytes: {
      if (DatasetFormat && FSubType == subGUID) {
        const std::string_view Text(reinterpret_cast<const char*>(P));
        if (Text.empty()) {
          SetNull(true);
          break;
        }
        uint8_t Guid[GUIDBytesLength];
        if (!GUIDTextToBytes(Text, Guid)) RaiseConversionError(platform::CodePageToUtf16(Text, 0), true);
        SetRawBytes(TQRVBytes(Guid, Guid + GUIDBytesLength));
        break;
      }
      const int32_t Count = FSubType == subVariable ? GetLE<uint16_t>(P) : GetLength();
      SetRawBytes(Count > 0 ? TQRVBytes(P, P + Count) : TQRVBytes());
      break;
    }
    case dtBoolean:
      SetRawBoolean(DatasetFormat ? GetLE<uint16_t>(P) != 0 : *P != 0);
      break;
    case dtSmallInt: SetRawSmallInt(GetLE<int16_t>(P)); break;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval: SetRawInteger(GetLE<int32_t>(P)); break;
    case dtBigInt:
    case dtDayTimeInterval: SetRawLargeInt(GetLE<int64_t>(P)); break;
    case dtTimestamp:
      if (DatasetFormat) {
        const double Millis = std::trunc(GetLE<double>(P));
        if (std::isnan(Millis)) RaiseConversionError(FloatToSQLText(Millis), true);
        // 2^63 itself is out of range; every double below it converts.
        if (!(Millis >= -0x1p63 && Millis < 0x1p63)) RaiseRangeError(FloatToSQLText(Millis), true);
        SetRawLargeInt(static_cast<int64_t>(Millis));
      } else {
        SetRawLargeInt(GetLE<int64_t>(P));
      }
      break;
    case dtFloat: SetRawDouble(GetLE<double>(P)); break;
    case dtDecimal: {
      int64_t Curr = 0;
      if (DatasetFormat) {
        if (!host::BCDToCurr(host::BcdFromBytes(P), Curr)) RaiseConversionError(u"", true);
      } else {
        Curr = GetLE<int64_t>(P);
      }
      SetRawCurrency(RoundCurrency(FScale, Currency::FromRaw(Curr)));
      break;
    }
    default: break;
  }
}

}  // namespace qrv
