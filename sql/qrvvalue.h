// TQRVValue: the engine's typed, nullable SQL value.
//
// Rows, parameters, variables, index keys, expression tokens and the wire
// all hold their data through this class. It stores no datum itself: it
// keeps the type description (data type, sub-type, scale, collation,
// character set) and declares raw getters and setters that each storage
// class implements (contained and reference values, row values, parameter
// values, index keys read in place). On top of the raw operations it
// provides, once for every storage class:
//
//   - the As... read accessors, which convert the stored datum into any
//     other type (qrvvalue_read.cpp);
//   - the As... write accessors, Assign and Clear, which convert a datum of
//     any type into the value's own type (qrvvalue_write.cpp);
//   - Compare, with its same-type and cross-type rules
//     (qrvvalue_compare.cpp);
//   - the stream and record-buffer forms (qrvvalue_storage.cpp).
//
// Representations: DATE is a day number (int32), TIME milliseconds since
// midnight (int32), TIMESTAMP and day-time intervals milliseconds (int64),
// year-month intervals months (int32), DECIMAL a Currency (int64
// ten-thousandths, scale 0..4), FLOAT an IEEE double. "BYTE of n" below
// means a bytes value of sub-type 130 whose Length is exactly n: its bytes
// are the little-endian image of an n-byte number.
//
// Failures are error 1011 through the three virtual raisers, so that row
// and parameter values can name their column or parameter. The short form
// (IncludeValue false) names the offending text; the long form names the
// value's current text and quotes the offending one. Reads raise the short
// form, writes the long one (except AsString's range errors). Every write
// clears the null flag before converting, so a failed write leaves the
// value non-NULL with its previous content.
//
// The scratch members (FString1 and the rest) make even reads write to
// the object: a value is used by one thread at a time.
//
// Compare is a three-way comparison with SQL rules (NULL first, NaN equal
// to everything, unrelated cross-type pairs equal): it is not a strict
// weak order, so never hand it to std::sort, std::map or
// std::lower_bound; value lists sort and search with their own routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"

namespace qrv::host {
class Variant;
}

namespace qrv {

class TQRVStream;
class TQRVMemoryStream;

class TQRVValue {
 public:
  explicit TQRVValue(int32_t CharacterSetToUse);
  TQRVValue(const TQRVValue&) = delete;
  TQRVValue& operator=(const TQRVValue&) = delete;
  virtual ~TQRVValue();

  // Second construction step for classes created through Create<T>()
  // (foundation/qrvcreate.h); nothing to do here.
  virtual void AfterConstruction() {}
  // True for a value stored in a row of the engine (its row values hand
  // it out as such without asking the type system).
  virtual bool IsRowValue() const { return false; }

  // ---- error 1011 --------------------------------------------------------
  // Row and parameter values override these to name their column or
  // parameter instead of "value".
  [[noreturn]] virtual void RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue);
  [[noreturn]] virtual void RaiseRangeError(std::u16string_view ValueText, bool IncludeValue);
  [[noreturn]] virtual void RaiseConversionError(std::u16string_view ValueText, bool IncludeValue);

  // ---- type description --------------------------------------------------
  int32_t CharacterSet() const { return FCharacterSet; }
  int32_t DataType() const { return FDataType; }
  int32_t SubType() const { return FSubType; }
  int32_t Scale() const { return FScale; }
  int32_t Collation() const { return FCollation; }
  // ANSI code page of the collation's locale (0: the system code page).
  int32_t CodePage() const { return FCodePage; }
  virtual void SetDataType(int32_t Value);
  virtual void SetSubType(int32_t Value);
  virtual void SetScale(int32_t Value);
  // Stores the collation and derives FCodePage from its locale.
  virtual void SetCollation(int32_t Value);

  // ---- null flag ------------------------------------------------------------
  virtual bool GetNull() = 0;
  // Stores the flag without touching the content.
  virtual void SetNullFlag(bool Value) = 0;
  // Composite values answer whether any part is NULL.
  virtual bool GetAnyNull();
  bool Null() { return GetNull(); }
  // True clears the content, then sets the flag; False only clears the
  // flag; the current state does nothing.
  void SetNull(bool Value);
  bool AnyNull() { return GetAnyNull(); }

  // ---- size and length ---------------------------------------------------
  virtual int32_t GetSize() = 0;
  virtual void SetSize(int32_t Value) = 0;
  virtual int32_t GetLength() = 0;
  virtual void SetLength(int32_t Value) = 0;
  int32_t Size() { return GetSize(); }
  int32_t Length() { return GetLength(); }

  // The stream that holds a large object's bytes (nullptr where there is
  // none).
  virtual TQRVMemoryStream* GetRawStream() = 0;

  // ---- raw getters: the stored datum, unconverted ------------------------
  // Text of a character value or CLOB.
  virtual std::u16string GetRawString() = 0;
  virtual std::string GetRawAnsiString() = 0;
  virtual std::u16string GetRawUnicodeString() = 0;
  // Address of the stored characters and their count; nullptr and 0 where
  // there are none. Valid until the value changes.
  virtual const char* GetRawAnsiChars(int32_t& Count) = 0;
  virtual const char16_t* GetRawWideChars(int32_t& Count) = 0;
  // The stored bytes; of a character value its character bytes (code-page
  // bytes or UTF-16LE).
  virtual TQRVBytes GetRawBytes() = 0;
  virtual const uint8_t* GetRawBytesBuffer(int32_t& Count) = 0;
  virtual bool GetRawBoolean() = 0;
  virtual int16_t GetRawSmallInt() = 0;
  // INTEGER, DATE, TIME, year-month interval.
  virtual int32_t GetRawInteger() = 0;
  // BIGINT, TIMESTAMP, day-time interval.
  virtual int64_t GetRawLargeInt() = 0;
  virtual Currency GetRawCurrency() = 0;
  virtual double GetRawDouble() = 0;

  // ---- raw setters ---------------------------------------------------------
  virtual void SetRawString(std::u16string_view Value) = 0;
  virtual void SetRawAnsiString(std::string_view Value) = 0;
  virtual void SetRawUnicodeString(std::u16string_view Value) = 0;
  virtual void SetRawBytes(const TQRVBytes& Value) = 0;
  // Sets the object's size to Size and, with a Stream, copies Size bytes
  // from its position (Size 0: the whole stream from its start).
  virtual void SetRawBlob(TQRVStream* Stream, int64_t Size) = 0;
  virtual void SetRawBoolean(bool Value) = 0;
  virtual void SetRawSmallInt(int16_t Value) = 0;
  virtual void SetRawInteger(int32_t Value) = 0;
  virtual void SetRawLargeInt(int64_t Value) = 0;
  virtual void SetRawCurrency(Currency Value) = 0;
  virtual void SetRawDouble(double Value) = 0;

  // The object's own size plus two bytes per character of the scratch
  // texts.
  virtual int32_t GetMemorySize();
  int32_t MemorySize() { return GetMemorySize(); }

  // ---- whole-value operations -----------------------------------------
  // Stores the type's empty value; the null flag is left alone.
  virtual void Clear();
  // Copies FromValue, converting across types.
  virtual void Assign(TQRVValue& FromValue);
  // The value an assignment from this one reads its datum from: this
  // value itself, or where a reference stands for a value of its very
  // type, that value, so that the assignment resolves the reference once
  // rather than for every read.
  virtual TQRVValue& AssignSource() { return *this; }
  // -1, 0 or 1 (see the note at the top of this file). PartialLength > 0
  // compares only that many leading characters; the collation is always
  // CompareCollation, never the value's own.
  virtual int32_t Compare(TQRVValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                          int32_t CompareCollation);
  // Stream form: a null flag byte, then the content by type.
  virtual void Save(TQRVMemoryStream& Stream);
  virtual void Load(TQRVMemoryStream& Stream);
  // Record-buffer form: the content alone (nothing for NULL), in the
  // dataset layout or the key layout. SaveRaw returns whether the value is
  // not NULL; LoadRaw of a nullptr buffer makes the value NULL.
  virtual bool SaveRaw(void* Buffer, bool DatasetFormat);
  virtual void LoadRaw(const void* Buffer, bool DatasetFormat);

  // ---- read accessors ----------------------------------------------------
  std::u16string AsString();
  std::string AsAnsiString();
  std::u16string AsUnicodeString();
  TQRVBytes AsBytes();
  // The large object's own stream, not a copy.
  TQRVMemoryStream* AsBlob();
  bool AsBoolean();
  int16_t AsSmallInt();
  int32_t AsInteger();
  int64_t AsLargeInt();
  Currency AsCurrency();
  double AsDouble();
  int32_t AsDate();
  int32_t AsTime();
  int64_t AsTimeStamp();
  // The host's floating-point date-time (days since 1899-12-30).
  double AsDateTime();
  int32_t AsYearMonthInterval();
  int64_t AsDayTimeInterval();
  host::Variant AsVariant();
  // The value read as an interval of the given qualifier: its fields are
  // split by that qualifier and recombined.
  int32_t GetYearMonthInterval(int32_t YearMonthIntervalType);
  int64_t GetDayTimeInterval(int32_t DayTimeIntervalType);

  // ---- write accessors ---------------------------------------------------
  void SetAsString(std::u16string_view Value);
  void SetAsAnsiString(std::string_view Value);
  void SetAsUnicodeString(std::u16string_view Value);
  void SetAsBytes(const TQRVBytes& Value);
  // Copies the whole stream from its start into a large object.
  void SetAsBlob(TQRVStream& Value);
  void SetAsBoolean(bool Value);
  void SetAsSmallInt(int16_t Value);
  void SetAsInteger(int32_t Value);
  void SetAsLargeInt(int64_t Value);
  void SetAsCurrency(Currency Value);
  void SetAsDouble(double Value);
  void SetAsDate(int32_t Value);
  void SetAsTime(int32_t Value);
  void SetAsTimeStamp(int64_t Value);
  void SetAsDateTime(double Value);
  void SetAsYearMonthInterval(int32_t Value);
  void SetAsDayTimeInterval(int64_t Value);
  void SetAsVariant(const host::Variant& Value);
  // Stores Value, an interval of the given qualifier, converting it into
  // the value's own type.
  void SetYearMonthInterval(int32_t Value, int32_t YearMonthIntervalType);
  void SetDayTimeInterval(int64_t Value, int32_t DayTimeIntervalType);

 protected:
  // Assign between different data types.
  void AssignConverted(TQRVValue& FromValue);
  // Compare between different data types: this value's type decides.
  int32_t CompareConverted(TQRVValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                           int32_t CompareCollation);

  // True for CHAR, VARCHAR, GUID and CLOB values.
  bool IsTextType() const;
  // True for a BYTE value whose Length is Width.
  bool IsFixedBytesOf(int32_t Width);
  // AsString for messages: empty where the value has no text form.
  std::u16string CurrentText();

  int32_t FCharacterSet = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  int32_t FCodePage = 0;
  // Scratch: raw text reads, and the other operand's text in a
  // cross-type comparison.
  std::u16string FString1;
  std::u16string FString2;
  TQRVBytes FBytes1;
  TQRVBytes FBytes2;

 private:
  // LoadRaw's reading of a non-NULL buffer into the content.
  void LoadRawContent(const uint8_t* P, bool DatasetFormat);
  // The read and write paths of AsSmallInt, AsInteger and AsLargeInt,
  // which differ only in their width.
  int64_t ReadWhole(int32_t Width);
  void WriteWhole(int64_t Value, int32_t Width);
  // True when the value is a BYTE of Width; Bits is then its number.
  bool ReadFixedBytes(int32_t Width, uint64_t& Bits);
  // The short-form conversion error naming this value's text.
  [[noreturn]] void RefuseRead();
  // The long-form conversion error naming NewText, the refused new value.
  [[noreturn]] void RefuseWrite(std::u16string_view NewText);
  // Numbers read as a single-field interval of the given qualifier.
  int32_t NumberToYearMonthInterval(int32_t Qualifier);
  int64_t NumberToDayTimeInterval(int32_t Qualifier);
};

}  // namespace qrv
