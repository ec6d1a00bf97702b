// The two storage classes of TQRVValue that the rest of the engine builds
// on: a value that owns its datum and a value that stands for another.
//
// TQRVContainedValue keeps its datum in a private memory stream created in
// the value's character set (characters: one code-page byte each under
// character set 0, UTF-16LE under 1; integers little-endian):
//
//   type                       stream content (from byte 0)
//   CHAR, GUID (130, 140)      exactly FLength characters, blank-padded or cut
//   VARCHAR (0)                int32 character count, then the characters
//   BYTE, bytes GUID           exactly FLength bytes, zero-padded or cut
//   VARBYTE (0)                int32 byte count, then the bytes
//   BLOB, CLOB                 the object's bytes, no count: size = object size
//   BOOLEAN                    1 byte
//   SMALLINT                   int16
//   INTEGER, DATE, TIME, YM    int32
//   BIGINT, TIMESTAMP, DT      int64
//   FLOAT                      IEEE double
//   DECIMAL                    int64 count of ten-thousandths
//
// Counts stored in the stream are never trusted beyond the bytes that are
// there. Storage is not presized for a declared length: a CHAR or BYTE
// takes its FLength characters or bytes when a datum is stored (until
// then its stream is empty), and no declared length may need more than
// the memory stream's 2^31 - 1 bytes. Types arriving from SQL text or the
// network therefore cannot overflow a size or allocate gigabytes.
//
// A contained value that uses its defined length (CAST values and computed
// columns answer UsesDefinedLength True) holds VARCHAR and VARBYTE data to
// the declared length: a longer datum raises the truncation error while
// RaiseTruncationErrors is on and is cut silently while it is off.
//
// TQRVReferenceValue stores nothing: every storage operation goes to the
// value that GetReferencedValue names at that moment. Its type fields are
// its own, and the conversions and storage forms run on them; a subclass
// keeps them equal to its target's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvfunctionref.h"
#include "sql/qrvvalue.h"

namespace qrv {

class TQRVStream;
class TQRVMemoryStream;

class TQRVContainedValue : public TQRVValue {
 public:
  // Create through Create<T>() (foundation/qrvcreate.h): the defined-length
  // rule is taken from UsesDefinedLength once construction is complete.
  explicit TQRVContainedValue(int32_t CharacterSetToUse);
  ~TQRVContainedValue() override;

  void AfterConstruction() override;

  // Whether values of this class hold texts and bytes to their declared
  // length; asked once, at creation.
  virtual bool UsesDefinedLength() { return false; }

  // The declared length when the defined-length rule applies, else 0.
  int32_t DefinedLength() const { return FUseDefinedLength ? FLength : 0; }
  bool RaiseTruncationErrors() const { return FRaiseTruncationErrors; }
  void SetRaiseTruncationErrors(bool Value) { FRaiseTruncationErrors = Value; }

  void SetDataType(int32_t Value) override;
  void SetSubType(int32_t Value) override;
  void SetScale(int32_t Value) override;
  void SetCollation(int32_t Value) override;

  bool GetNull() override { return FNull; }
  void SetNullFlag(bool Value) override { FNull = Value; }

  int32_t GetSize() override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() override;
  // Refuses a negative length, and one whose storage would exceed
  // 2^31 - 1 bytes, with the range error (short form, naming the length).
  void SetLength(int32_t Value) override;

  TQRVMemoryStream* GetRawStream() override;

  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
  const char* GetRawAnsiChars(int32_t& Count) override;
  const char16_t* GetRawWideChars(int32_t& Count) override;
  TQRVBytes GetRawBytes() override;
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override;
  bool GetRawBoolean() override;
  int16_t GetRawSmallInt() override;
  int32_t GetRawInteger() override;
  int64_t GetRawLargeInt() override;
  Currency GetRawCurrency() override;
  double GetRawDouble() override;

  void SetRawString(std::u16string_view Value) override;
  void SetRawAnsiString(std::string_view Value) override;
  void SetRawUnicodeString(std::u16string_view Value) override;
  void SetRawBytes(const TQRVBytes& Value) override;
  void SetRawBlob(TQRVStream* Stream, int64_t Size) override;
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;

  int32_t GetMemorySize() override;

 private:
  // How the current type lays out its datum in the stream.
  enum TTextForm : uint8_t { tfNone = 0, tfFixed = 1, tfVariable = 2, tfLargeObject = 3 };
  TTextForm TextForm() const;
  // Bytes of one stored unit: a character of CHAR, VARCHAR, GUID and CLOB
  // in the character set, one byte for everything else.
  int32_t CharSize() const;
  // Stored characters (or bytes) of a variable-length datum, clamped to
  // the bytes behind the count.
  int32_t StoredCount();
  // Address and byte count of the stored characters or bytes; an empty
  // datum gives a valid address and 0, a type without one nullptr.
  const uint8_t* StoredBytes(int32_t& ByteCount);
  // Stores Units units (CharSize bytes each) at Data, already in the
  // stream's form, by the type's layout: exactly FLength units padded or
  // cut, a count and the units, or the bare units of a large object.
  void StoreText(const void* Data, int32_t Units);
  // Empties the datum after a type change: a zero count for VARCHAR and
  // VARBYTE, zeros for a scalar, nothing for the other layouts.
  void ResetStorage();
  // Refuses a Length whose largest datum would not fit a memory stream
  // (range error); returns the stream size of an empty datum.
  int32_t CheckedStorageSize(int64_t Length);
  // The defined-length rule of a VARCHAR text: how many of Units to keep,
  // or the truncation error (naming the text NameText gives) when
  // TrimmedUnits, the units without trailing blanks, exceed the declared
  // length. The text is made only for the error: every row write passes
  // here.
  int32_t KeptUnits(int32_t Units, int32_t TrimmedUnits, TQRVFunctionRef<std::u16string()> NameText);
  // A scalar at byte 0; a stream too short for it reads as 0.
  template <class T>
  T ReadScalar();
  template <class T>
  void WriteScalar(T Value);

  bool FNull = true;
  bool FUseDefinedLength = false;
  int32_t FLength = 0;
  bool FRaiseTruncationErrors = true;
  std::unique_ptr<TQRVMemoryStream> FRawStream;
};

class TQRVReferenceValue : public TQRVValue {
 public:
  explicit TQRVReferenceValue(int32_t CharacterSetToUse) : TQRVValue(CharacterSetToUse) {}

  // The value every storage operation goes to, asked afresh each time.
  virtual TQRVValue* GetReferencedValue() = 0;

  bool GetNull() override;
  void SetNullFlag(bool Value) override;
  int32_t GetSize() override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() override;
  void SetLength(int32_t Value) override;
  TQRVMemoryStream* GetRawStream() override;

  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
  const char* GetRawAnsiChars(int32_t& Count) override;
  const char16_t* GetRawWideChars(int32_t& Count) override;
  TQRVBytes GetRawBytes() override;
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override;
  bool GetRawBoolean() override;
  int16_t GetRawSmallInt() override;
  int32_t GetRawInteger() override;
  int64_t GetRawLargeInt() override;
  Currency GetRawCurrency() override;
  double GetRawDouble() override;

  void SetRawString(std::u16string_view Value) override;
  void SetRawAnsiString(std::string_view Value) override;
  void SetRawUnicodeString(std::u16string_view Value) override;
  void SetRawBytes(const TQRVBytes& Value) override;
  void SetRawBlob(TQRVStream* Stream, int64_t Size) override;
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;

 private:
  // GetReferencedValue, or the plain exception when there is none.
  TQRVValue& Target();
};

}  // namespace qrv
