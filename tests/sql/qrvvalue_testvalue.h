// A small storage class for the tests of TQRVValue's conversions: it keeps
// its datum the plainest way (text, bytes, a memory stream for large
// objects, 64 bits for scalars), so that the tests exercise the
// conversions of the base class and not a storage's length rules.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "foundation/qrvenv.h"
#include "foundation/qrvfilemgr_testutil.h"  // test::ErrorOf: an engine error's code and message
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvvalue.h"

namespace qrv::valuetest {

// The leap day 2024-02-29 as a day number, and 13:05:07.250 on it as a timestamp.
inline constexpr int32_t LeapDay = 738945;
inline constexpr int64_t TimestampMs = 63844895107250;

// Keeps each kind of datum in its own member, picked by the data type the base holds: character
// text in FAnsi or FWide by character set, bytes in FBytes, large objects in FStream, and every
// scalar type in the single 64-bit FBits. Reading a scalar of another width therefore reinterprets
// the same bits.
class TTestValue : public TQRVValue {
 public:
  // The one character set goes both to the base and to the large-object stream, so text and stream
  // agree on ANSI versus Unicode.
  explicit TTestValue(int32_t CharacterSetToUse = csUnicode)
      : TQRVValue(CharacterSetToUse), FStream(CharacterSetToUse) {}

  // A value of the given type: character and bytes values take Length
  // (GUIDs their fixed length), DECIMAL takes Scale.
  static std::unique_ptr<TTestValue> Make(int32_t DataType, int32_t SubType = 0, int32_t Length = 0,
                                          int32_t Scale = 0, int32_t CharacterSet = csUnicode) {
    auto V = std::make_unique<TTestValue>(CharacterSet);
    V->SetDataType(DataType);
    V->SetSubType(SubType);
    V->SetScale(Scale);
    // A GUID subtype overrides whatever Length was passed with the fixed GUID length of text or
    // bytes.
    if (SubType == subGUID) Length = DataType == dtCharacter ? GUIDTextLength : GUIDBytesLength;
    V->SetLength(Length);
    return V;
  }

  bool GetNull() override { return FNull; }
  void SetNullFlag(bool Value) override { FNull = Value; }
  // Size is not kept here: it always reads 0, and writes to it are dropped.
  int32_t GetSize() override { return 0; }
  void SetSize(int32_t) override {}
  // Variable character and bytes values report their current content length, and fixed ones the
  // declared FLength. A Unicode CLOB counts UTF-16 units, so the text "old" (6 stream bytes) gives
  // 3, while an ANSI CLOB or a BLOB gives its byte count. Every other type reports 0.
  int32_t GetLength() override {
    switch (FDataType) {
      case dtCharacter:
        return FSubType == subVariable ? CharCount() : FLength;
      case dtBytes:
        return FSubType == subVariable ? static_cast<int32_t>(FBytes.size()) : FLength;
      case dtLargeObject:
        return FSubType == subCLOB && FCharacterSet == csUnicode ? FStream.Size() / 2 : FStream.Size();
      default:
        return 0;
    }
  }
  void SetLength(int32_t Value) override { FLength = Value; }
  // Only large objects expose their stream; every other type gets nullptr.
  TQRVMemoryStream* GetRawStream() override { return FDataType == dtLargeObject ? &FStream : nullptr; }

  // Returns character text as UTF-16, converting ANSI text through the base's FCodePage. A Unicode
  // large object is read as Size/2 UTF-16 units, so an odd trailing byte is dropped. Types that
  // hold no text give an empty string.
  std::u16string GetRawString() override {
    if (FDataType == dtCharacter) return FCharacterSet == csAnsi ? AnsiToUnicodeText(FAnsi, FCodePage) : FWide;
    if (FDataType == dtLargeObject) {
      const char* Data = reinterpret_cast<const char*>(FStream.Memory());
      if (FCharacterSet == csAnsi) return AnsiToUnicodeText(std::string(Data, static_cast<size_t>(FStream.Size())), FCodePage);
      std::u16string S(static_cast<size_t>(FStream.Size() / 2), u'\0');
      // The copy is skipped when there are no whole units to copy.
      if (!S.empty()) std::memcpy(S.data(), Data, S.size() * 2);
      return S;
    }
    return u"";
  }
  // An ANSI character value returns its stored bytes unconverted. Everything else goes through the
  // Unicode text and back to the code page.
  std::string GetRawAnsiString() override {
    if (FDataType == dtCharacter && FCharacterSet == csAnsi) return FAnsi;
    return UnicodeToAnsiText(GetRawString(), FCodePage);
  }
  std::u16string GetRawUnicodeString() override { return GetRawString(); }
  // Points into the value's own storage, so the pointer holds only until the next write. A Unicode
  // value, or a type without text, gives nullptr with Count 0.
  const char* GetRawAnsiChars(int32_t& Count) override {
    Count = 0;
    if (FCharacterSet != csAnsi) return nullptr;
    if (FDataType == dtCharacter) {
      Count = static_cast<int32_t>(FAnsi.size());
      return FAnsi.data();
    }
    if (FDataType == dtLargeObject) {
      Count = FStream.Size();
      return reinterpret_cast<const char*>(FStream.Memory());
    }
    return nullptr;
  }
  // Count is in UTF-16 units, which for a large object is half the stream's byte size. An ANSI
  // value gives nullptr with Count 0.
  const char16_t* GetRawWideChars(int32_t& Count) override {
    Count = 0;
    if (FCharacterSet != csUnicode) return nullptr;
    if (FDataType == dtCharacter) {
      Count = static_cast<int32_t>(FWide.size());
      return FWide.data();
    }
    if (FDataType == dtLargeObject) {
      Count = FStream.Size() / 2;
      return reinterpret_cast<const char16_t*>(FStream.Memory());
    }
    return nullptr;
  }
  // Copies the buffer below. When Count is 0 it returns an empty TQRVBytes without touching Data,
  // which may be nullptr.
  TQRVBytes GetRawBytes() override {
    int32_t Count = 0;
    const uint8_t* Data = GetRawBytesBuffer(Count);
    return Count > 0 ? TQRVBytes(Data, Data + Count) : TQRVBytes();
  }
  // Exposes the raw storage as bytes: ANSI text byte for byte, Unicode text as two bytes per
  // UTF-16 unit in memory order, bytes and large objects as stored. Scalars give nullptr with
  // Count 0.
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override {
    Count = 0;
    switch (FDataType) {
      case dtCharacter:
        if (FCharacterSet == csAnsi) {
          Count = static_cast<int32_t>(FAnsi.size());
          return reinterpret_cast<const uint8_t*>(FAnsi.data());
        }
        Count = static_cast<int32_t>(FWide.size() * 2);
        return reinterpret_cast<const uint8_t*>(FWide.data());
      case dtBytes:
        Count = static_cast<int32_t>(FBytes.size());
        return FBytes.data();
      case dtLargeObject:
        Count = FStream.Size();
        return FStream.Memory();
      default:
        return nullptr;
    }
  }
  // Every scalar getter reads FBits. Any nonzero value is TRUE, the integer getters keep its low
  // 16, 32 or 64 bits, and Currency takes the bits as its count, so raw 9 shows as 0.0009 in the
  // tests.
  bool GetRawBoolean() override { return FBits != 0; }
  int16_t GetRawSmallInt() override { return static_cast<int16_t>(FBits); }
  int32_t GetRawInteger() override { return static_cast<int32_t>(FBits); }
  int64_t GetRawLargeInt() override { return static_cast<int64_t>(FBits); }
  Currency GetRawCurrency() override { return Currency{static_cast<int64_t>(FBits)}; }
  // memcpy reinterprets the stored bits as a double without breaking aliasing rules; it is the
  // counterpart of SetRawDouble.
  double GetRawDouble() override {
    double D;
    std::memcpy(&D, &FBits, 8);
    return D;
  }

  // Fixed-length character text is padded with spaces or cut to FLength; variable text is stored
  // whole with no length check. A large object is emptied first, then gets either the ANSI bytes
  // or the raw UTF-16 units at two bytes each. Other types ignore the call.
  void SetRawString(std::u16string_view Value) override {
    if (FDataType == dtCharacter) {
      std::u16string S(Value);
      if (FSubType != subVariable) S.resize(static_cast<size_t>(FLength), u' ');
      if (FCharacterSet == csAnsi)
        FAnsi = UnicodeToAnsiText(S, FCodePage);
      else
        FWide = S;
    } else if (FDataType == dtLargeObject) {
      // Emptying and rewinding before the write replaces the old content instead of appending to
      // it or overwriting only part of it.
      FStream.SetSize(0);
      FStream.SetPosition(0);
      if (FCharacterSet == csAnsi) {
        std::string A = UnicodeToAnsiText(Value, FCodePage);
        FStream.Write(A.data(), static_cast<int32_t>(A.size()));
      } else {
        FStream.Write(Value.data(), static_cast<int32_t>(Value.size() * 2));
      }
    }
  }
  // ANSI input is widened first, so an ANSI target converts it back to its code page inside
  // SetRawString.
  void SetRawAnsiString(std::string_view Value) override { SetRawString(AnsiToUnicodeText(Value, FCodePage)); }
  void SetRawUnicodeString(std::u16string_view Value) override { SetRawString(Value); }
  // Each type takes the bytes differently: ANSI text keeps them verbatim, and Unicode text pairs
  // them into UTF-16 units, dropping an odd last byte. Fixed bytes are zero-padded or cut to
  // FLength, so 31 00 32 00 into BYTE(1) keeps 31, and a large object is replaced. Unlike
  // SetRawString, character text gets no padding here.
  void SetRawBytes(const TQRVBytes& Value) override {
    switch (FDataType) {
      case dtCharacter:
        if (FCharacterSet == csAnsi) {
          FAnsi.assign(Value.begin(), Value.end());
        } else {
          FWide.assign(Value.size() / 2, u'\0');
          if (!FWide.empty()) std::memcpy(FWide.data(), Value.data(), FWide.size() * 2);
        }
        return;
      case dtBytes:
        FBytes = Value;
        if (FSubType != subVariable) FBytes.resize(static_cast<size_t>(FLength), 0);
        return;
      case dtLargeObject:
        FStream.SetSize(0);
        FStream.SetPosition(0);
        FStream.Write(Value, 0, static_cast<int32_t>(Value.size()));
        return;
      default:
        return;
    }
  }
  // Replaces the stream with Size bytes copied from Stream. With no source it only resizes the
  // emptied stream to Size. Size is narrowed to 32 bits.
  void SetRawBlob(TQRVStream* Stream, int64_t Size) override {
    FStream.SetSize(0);
    FStream.SetPosition(0);
    if (Stream != nullptr)
      FStream.CopyFrom(*Stream, Size);
    else
      FStream.SetSize(static_cast<int32_t>(Size));
  }
  void SetRawBoolean(bool Value) override { FBits = Value ? 1 : 0; }
  // Smaller integers are sign-extended into FBits, so -5 stored as a SmallInt reads back as -5
  // through GetRawSmallInt's truncation.
  void SetRawSmallInt(int16_t Value) override { FBits = static_cast<uint64_t>(int64_t(Value)); }
  void SetRawInteger(int32_t Value) override { FBits = static_cast<uint64_t>(int64_t(Value)); }
  void SetRawLargeInt(int64_t Value) override { FBits = static_cast<uint64_t>(Value); }
  void SetRawCurrency(Currency Value) override { FBits = static_cast<uint64_t>(Value.Value); }
  // Stores the double's bit pattern, not its numeric value, so the integer getters on the same
  // bits do not give the number back.
  void SetRawDouble(double Value) override { std::memcpy(&FBits, &Value, 8); }

 private:
  // The current length in characters of whichever text member the character set uses.
  int32_t CharCount() const {
    return static_cast<int32_t>(FCharacterSet == csAnsi ? FAnsi.size() : FWide.size());
  }

  // Starts true, so a value from Make reads NULL until SetNullFlag(false) is called.
  bool FNull = true;
  // The declared length, read back for fixed character and bytes values and used to pad or cut
  // them.
  int32_t FLength = 0;
  // FAnsi and FWide are never both in use; the character set picks one.
  std::string FAnsi;
  std::u16string FWide;
  TQRVBytes FBytes;
  // Shared by every scalar type; what its bits mean depends on the current data type.
  uint64_t FBits = 0;
  TQRVMemoryStream FStream;
};

// The message of the engine error that Action raises, "" when it raises
// none; every conversion failure of a value is error 1011.
template <class F>
std::u16string MessageOf(F Action) {
  // ErrorOf runs Action and returns the engine error's code and message, with Code 0 when nothing
  // was raised.
  const auto [Code, Msg] = test::ErrorOf(Action);
  if (Code == 0) return u"";
  // A failure with any other code still returns its message, but it fails the test and prints the
  // message as UTF-8.
  EXPECT_EQ(Code, 1011) << platform::Utf16ToUtf8(Msg);
  return Msg;
}

// The short form names the value once; ConversionLong below repeats the name inside the
// parenthesis.
inline std::u16string ConversionShort(std::u16string_view Name) {
  return FormatMsg(u"An error occurred with the value %s (A conversion error occurred with the value)", {Name});
}
inline std::u16string ConversionLong(std::u16string_view Name) {
  return FormatMsg(u"An error occurred with the value %s (A conversion error occurred with the value %s)",
                   {Name, Name});
}
// Range errors name the value's current text and its type name; RangeLong also quotes the rejected
// new value.
inline std::u16string RangeShort(std::u16string_view Name, std::u16string_view TypeName) {
  return FormatMsg(u"An error occurred with the value %s (The value is out of the range of permissible values for the %s type)",
                   {Name, TypeName});
}
inline std::u16string RangeLong(std::u16string_view Current, std::u16string_view NewText, std::u16string_view TypeName) {
  return FormatMsg(u"An error occurred with the value %s (The value %s is out of the range of permissible values for the %s type)",
                   {Current, NewText, TypeName});
}

}  // namespace qrv::valuetest
