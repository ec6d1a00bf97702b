// Row values over the row buffer.
//
// A row of a table or result set lives in one row buffer: a memory
// stream holding a fixed-size record that the storage engine's row file
// and the cursors share. Each column's TQRVStaticRowValue reads and writes
// its slot in place. Offsets come from the column list (catalog/qrvcolumn.h):
// a 17-byte row header that the values never touch, then one slot per
// stored column.
//
// Slot of one column (integers little-endian):
//
//   offset  width    content
//   0       1        has-value byte: 0 = NULL, anything else = a value
//   1       by type  the content:
//
//   CHAR, GUID      the declared length in characters, blank-padded (one
//                   byte a character under character set 0, UTF-16LE
//                   under 1)
//   VARCHAR         uint16 character count, then the characters; the slot
//                   reserves the declared length
//   BYTE            the declared length in bytes, zero-padded
//   VARBYTE         uint16 byte count, then the bytes; reserves the length
//   BLOB, CLOB      int32 first block of the object in the large-object
//                   file (0 or less: none stored), int32 stored size
//   BOOLEAN         1 byte, 0 or 1
//   SMALLINT        int16
//   INTEGER, DATE, TIME, year-month interval      int32
//   BIGINT, TIMESTAMP, day-time interval          int64
//   FLOAT           IEEE double
//   DECIMAL         int64 count of ten-thousandths
//
// Buffers come from table files and from the network, so nothing read
// from a slot is trusted: stored counts are clamped to the declared
// length, a negative large-object size is reported as a corrupt column,
// and a buffer too short for the slot reads as NULL and refuses writes.
// Nothing is ever written past the column's slot: an overlong VARCHAR or
// VARBYTE is refused while the row raises truncation errors and cut to
// the declared length otherwise.
//
// Large objects are not in the buffer: the value loads them on demand
// into a memory stream of its own through the owning row's
// ReadBlobStream, and SaveBlobStream writes them back through its
// WriteBlobStream. Writing into that stream (outside loading) marks the
// value modified and non-NULL; the slot's size field changes only when
// the row saves its large objects.
//
// Row values are used by one thread at a time; all values of a row share
// the buffer stream's position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvstream.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalues.h"

namespace qrv {

class TQRVColumn;
class TQRVColumns;
class TQRVExprToken;
class TQRVRowValues;
class TQRVStaticRowValue;

// Error 1003 "The stream data is truncated or invalid": a row or cursor
// stream is cut short or names what is not there.
[[noreturn]] void RaiseInvalidCursorStream();

class TQRVRowValue : public TQRVValue {
 public:
  // Character set from Owner; type, sub-type, scale and collation from
  // the column.
  TQRVRowValue(TQRVRowValues& Owner, TQRVColumn& ColumnToUse);

  bool IsRowValue() const override { return true; }
  // This value as a stored column's value, or nullptr (a computed one).
  virtual TQRVStaticRowValue* AsStaticRowValue() { return nullptr; }
  TQRVRowValues* RowValues() const { return FRowValues; }
  TQRVColumn* Column() const { return FColumn; }
  int32_t OriginalCollation() const { return FOriginalCollation; }
  bool Modified() const { return FModified; }
  bool LastModified() const { return FLastModified; }
  TQRVMemoryStream* BlobStream() { return GetBlobStream(); }
  int32_t BlobBlockNumber() { return GetBlobBlockNumber(); }
  int32_t BlobSize() { return GetBlobSize(); }
  // Back to the column's collation after a statement changed it.
  void ResetCollation() { SetCollation(FOriginalCollation); }

  // Errors 1011 name the column.
  [[noreturn]] void RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) override;
  [[noreturn]] void RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) override;

  [[noreturn]] virtual void RaiseReadOnlyError();
  // Raises the read-only error when the column is read-only.
  virtual void CheckReadOnly();
  virtual TQRVMemoryStream* GetBlobStream() = 0;
  // Setting True also marks the computed columns that read this column
  // (in the same row) and the row itself.
  virtual void SetModified(bool Value);
  virtual int32_t GetBlobBlockNumber();
  virtual void SetBlobBlockNumber(int32_t Value);
  virtual int32_t GetBlobSize();
  virtual void SetBlobSize(int32_t Value);
  // Forgets the modification and unloads an unmodified large object.
  virtual void Reset();
  virtual void LoadBlobStream();
  // Whether SaveBlobStream would store the value's stream: a large object
  // of a stored column, loaded and changed.
  virtual bool BlobStreamPending();
  virtual void SaveBlobStream(int32_t RowVersion);
  virtual void UnloadBlobStream();

 protected:
  // The column's position in the row: its value sits at the same index.
  int32_t ColumnPosition() const;
  // Tells the row that this value's stream holds loaded bytes, which its
  // next reset unloads.
  void NoteStreamLoaded();
  // A computed value's result now belongs to the row's content.
  void NoteComputedResult();

 private:
  TQRVRowValues* FRowValues = nullptr;
  TQRVColumn* FColumn = nullptr;
  int32_t FOriginalCollation = 0;
  bool FModified = false;
  bool FLastModified = false;
  bool FSettingModified = false;
};

// The large-object (and text and bytes) stream of a static row value.
// Outside loading, resizing it or writing a buffer into it marks the value
// modified and gives it a value (clears its NULL).
class TQRVStaticRowValueBlobMemoryStream : public TQRVMemoryStream {
 public:
  TQRVStaticRowValueBlobMemoryStream(TQRVStaticRowValue& RowValue, int32_t CharacterSetToUse)
      : TQRVMemoryStream(CharacterSetToUse), FRowValue(&RowValue) {}

  bool Loading() const { return FLoading; }
  void SetLoading(bool Value) { FLoading = Value; }

  int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 protected:
  void DoSetSize(int64_t Value) override;

 private:
  void Changed();

  TQRVStaticRowValue* FRowValue = nullptr;
  bool FLoading = false;
};

class TQRVStaticRowValue : public TQRVRowValue {
 public:
  TQRVStaticRowValue(TQRVRowValues& Owner, TQRVColumn& ColumnToUse);
  ~TQRVStaticRowValue() override;

  bool BlobStreamLoaded() const { return FBlobStreamLoaded; }
  void SetBlobStreamLoaded(bool Value) {
    FBlobStreamLoaded = Value;
    if (Value) NoteStreamLoaded();
  }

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
  // The characters are copied out of the buffer first: a slot may start at
  // an odd offset, where UTF-16 code units cannot be read in place.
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

  TQRVStaticRowValue* AsStaticRowValue() override { return this; }
  void Assign(TQRVValue& FromValue) override;
  bool SaveRaw(void* Buffer, bool DatasetFormat) override;

  TQRVMemoryStream* GetBlobStream() override;
  int32_t GetBlobBlockNumber() override;
  void SetBlobBlockNumber(int32_t Value) override;
  int32_t GetBlobSize() override;
  void SetBlobSize(int32_t Value) override;
  void LoadBlobStream() override;
  bool BlobStreamPending() override;
  void SaveBlobStream(int32_t RowVersion) override;
  void UnloadBlobStream() override;

 private:
  enum TSlotForm : uint8_t { sfScalar, sfFixedChars, sfVarChars, sfFixedBytes, sfVarBytes, sfLargeObject };
  TSlotForm SlotForm() const;
  int32_t CharSize() const;
  // The width of the scalar a value of this column's type reads and writes
  // as its bytes stand (no rounding, no normalising), or 0.
  int32_t CopyableScalarWidth() const;
  // Copies a set value of the same type from another row's slot; false
  // (nothing changed) where the general assignment must run.
  bool AssignScalarSlot(TQRVStaticRowValue& Source);
  // The same for a VARCHAR or VARBYTE of the same encoding whose stored
  // units fit this column whole; false where it must be cut, refused or
  // converted.
  bool AssignVariableSlot(TQRVStaticRowValue& Source);
  // The column's slot in the current buffer, positioning the buffer stream
  // at it; nullptr when there is no buffer or it is too short for the slot.
  // A computed column has no slot: its offset is the next column's, so a
  // value of its own never reads or writes the buffer (reads give NULL,
  // writes are ignored).
  uint8_t* Slot();
  // The same for a write: a missing or short buffer is refused; nullptr
  // only for a computed column.
  uint8_t* WritableSlot();
  // Stored count of a VARCHAR (characters) or VARBYTE (bytes), clamped to
  // the declared length.
  int32_t StoredCount(const uint8_t* SlotBytes) const;
  // The stored characters or bytes and their byte count (a large object's
  // from its loaded stream).
  const uint8_t* StoredBytes(int32_t& ByteCount);
  // Writes a text or bytes already in the slot's form: at most
  // DeclaredUnits of the Units units of UnitSize bytes, padding fixed
  // forms with Pad; never past the slot.
  void StoreUnits(const uint8_t* Data, int32_t Units, int32_t UnitSize, int32_t DeclaredUnits, uint8_t Pad);
  void StoreLargeObject(const uint8_t* Data, int32_t ByteCount);
  int64_t ReadScalar(int32_t Width);
  void WriteScalar(int64_t Value, int32_t Width);
  [[noreturn]] void RaiseCorruptSlot() const;

  bool FBlobStreamLoaded = false;
  std::unique_ptr<TQRVStaticRowValueBlobMemoryStream> FBlobStream;
};

// One row: one row value per column of a column list, all over one row
// buffer. Cursor rows and the storage engine's row-file rows derive from
// it and answer the large-object hooks.
class TQRVRowValues : public TQRVValues {
 public:
  // Create through Create<T>(): the values are made once construction is
  // complete, one per column.
  TQRVRowValues(int32_t CharacterSetToUse, TQRVColumns* ColumnsToUse, bool CreateComputed);
  // Ends the values made in the row's block.
  ~TQRVRowValues() override;

  void AfterConstruction() override;
  TQRVRowValues* AsRowValues() override { return this; }

  TQRVColumns* Columns() const { return FColumns; }
  // The row buffer; set by the owner, never owned. Setting another stream
  // resets the row.
  TQRVMemoryStream* BufferStream() const { return FBufferStream; }
  void SetBufferStream(TQRVMemoryStream* Value);
  // Whether overlong texts and bytes raise the truncation error (True at
  // creation) or are cut to the column's declared length.
  bool RaiseTruncationErrors() const { return FRaiseTruncationErrors; }
  void SetRaiseTruncationErrors(bool Value) { FRaiseTruncationErrors = Value; }
  bool CreateComputedColumns() const { return FCreateComputedColumns; }
  bool Modified() const { return FModified; }
  // Sets the flag of every value, then the row's.
  void SetModified(bool Value);
  // The value of the column at Index; nullptr outside the row.
  TQRVRowValue* RowValue(int32_t Index) const;

  // Fills Stream (arriving sized to the stored size) with the large object
  // that starts at BlockNumber, decompressing it when Compressed.
  virtual void ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) = 0;
  // Stores Stream as the large object of the row version RowVersion,
  // compressed at level BlobCompression when above 0, starting from
  // BlockNumber; answers the first block and the stored size.
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                               TQRVMemoryStream& Stream) = 0;
  // One value per column: the static values in one block of memory (a
  // row is made for every statement execution that hands rows out), a
  // computed column's value through CreateValue.
  virtual void CreateValues();
  // A computed column's value (when the row was created with computed
  // columns) evaluates through this hook: it evaluates Tokens with this
  // row as the current row and stores the result into ResultValue.
  // Tokens is nil while the column's expression has no tree.
  virtual void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVValue& ResultValue) = 0;
  // A TQRVComputedRowValue for a computed column when the row creates
  // computed columns, a TQRVStaticRowValue otherwise.
  TQRVValue* CreateValue(int32_t Index) override;
  // The list comparison over the common prefix, skipping the positions
  // of hidden columns.
  int32_t Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) override;
  // This row's value at the position of each column of ColumnsToCompare
  // against the n-th value of ValuesToCompare (texts under their own
  // collation; PartialLength only for the last column); the first
  // non-zero result, else 0.
  virtual int32_t Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                          TQRVColumns& ColumnsToCompare);
  // One value per column, whoever sends the list's stream form: a row of
  // another count would leave columns without their values.
  int32_t FixedStreamCount() override { return Count(); }
  using TQRVValues::Load;
  using TQRVValues::Save;
  // The row stream form: the buffer beyond its 17-byte header, then, with
  // StreamModified, one modified byte (0 or 1) per column in column order.
  virtual void Save(TQRVMemoryStream& Stream, bool StreamModified);
  // Reads the form back after a Reset. Rows are read back to back from
  // one stream, so bytes beyond the row are left alone; fewer than the
  // row needs raise error 1003. Computed and generated columns ignore
  // their modified byte.
  virtual void Load(TQRVMemoryStream& Stream, bool StreamModified);
  virtual void LoadBlobStreams();
  virtual void SaveBlobStreams(int32_t RowVersion);
  virtual void UnloadBlobStreams();
  // Every value's Reset, then the row is unmodified. Rows are reset
  // several times per row read, nearly always with nothing to do: that
  // test stays inline.
  void Reset() {
    if (FModified || FMayHoldLoadedStreams || FHoldsComputedResults) ResetValues();
  }
  // Each large-object column takes the block number of NewValues' value
  // at the same position.
  void SetBlobBlockNumbers(TQRVRowValues& NewValues);
  void ClearBlobBlockNumbers();
  // Zeroes the whole buffer, header included (every column NULL), then
  // Reset.
  void Clear() override;
  // From another row: Reset, then the buffer beyond the header is copied
  // (as much as both hold); large objects are not copied, their block
  // numbers and sizes are. Any other list: value by value.
  void Assign(TQRVValues& FromValues) override;
  // Action on the value of each large-object column, with its position.
  void ForEachBlobValue(const std::function<void(int32_t Position, TQRVRowValue& Value)>& Action);

 private:
  friend class TQRVRowValue;

  void ResetValues();

  TQRVMemoryStream* FBufferStream = nullptr;
  TQRVColumns* FColumns = nullptr;
  bool FRaiseTruncationErrors = true;
  bool FCreateComputedColumns = false;
  bool FModified = false;
  // Whether a value may hold a loaded stream. With it False and the row
  // unmodified a reset has nothing to do, which is the common case: rows
  // are reset several times per row read or written.
  bool FMayHoldLoadedStreams = false;
  // Whether a computed value holds a result of this row: a reset (a new
  // row loaded) must make it stale, also when nothing else changed.
  bool FHoldsComputedResults = false;
  // The static values CreateValues made, FBlockValues of them, ended with
  // the row whether or not they are still in the list.
  std::unique_ptr<std::byte[]> FValueBlock;
  int32_t FBlockValues = 0;
};

}  // namespace qrv
