// Index keys: the key values of one index, read and written in place in an
// index page, and the free key-value lists that searches and constraint
// checks use.
//
// Key bytes of one entry (KeySize bytes) are one slot per index column, in
// index-column order; the slot of a column is its IndexSize (1 + the
// column's Size) bytes. A text index has a single slot holding the word:
// a variable character value of at most TextWordLength characters, so its
// slot is 1 + 2 + character size x TextWordLength bytes.
//
//   slot offset  width          content
//   0            1              presence: 1 = a value, 0 = NULL (the
//                               content then holds the type's empty value)
//   1            by type        CHAR, GUID: exactly the declared length in
//                               characters, blank-padded; VARCHAR: uint16
//                               count of characters, then the characters
//                               (the rest of the slot zeroed); characters
//                               are one code-page byte (ANSI) or UTF-16LE
//                               (Unicode); BYTE and VARBYTE the same with
//                               bytes, zero-padded; BOOLEAN 1 byte;
//                               SMALLINT int16; INTEGER, DATE, TIME,
//                               year-month interval int32; BIGINT,
//                               TIMESTAMP, day-time interval int64; FLOAT
//                               IEEE double; DECIMAL int64 ten-thousandths
//
// Page bytes come from disk: a stored count is clamped to the declared
// length, and nothing is read or written outside the slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvtype.h"
#include "sql/qrvcontained.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalues.h"

namespace qrv {

class TQRVColumn;
class TQRVIndex;
class TQRVIndexKey;
class TQRVIndexPage;
class TQRVSparseBitmap;

// Little-endian integers of Width bytes (1 to 8) in page bytes; narrower
// widths are sign-extended on reading. Inline: a search reads one for
// every entry it compares.
inline int64_t ReadIndexLE(const uint8_t* P, int32_t Width) {
  if (Width == 4)
    return static_cast<int32_t>(uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 | uint32_t{P[3]} << 24);
  uint64_t V = 0;
  for (int32_t I = Width - 1; I >= 0; --I) V = (V << 8) | P[I];
  if (Width < 8) {
    const uint64_t Sign = uint64_t{1} << (Width * 8 - 1);
    V = (V ^ Sign) - Sign;
  }
  return static_cast<int64_t>(V);
}
void WriteIndexLE(uint8_t* P, int64_t Value, int32_t Width);

// The types held as one whole number that orders as the number does
// (integers, dates, times, intervals, Booleans, decimals): the bytes its
// raw readers read; 0 for the others (texts, floats, large objects).
int32_t WholeNumberWidth(int32_t DataType);
// A value of such a type, not NULL, as that number (a Boolean as 0 or 1).
int64_t WholeNumberOf(TQRVValue& Value);

// One key column of a TQRVIndexKey: every read and write goes to the page
// bytes at the key's page offset plus this column's slot offset.
class TQRVIndexKeyValue : public TQRVValue {
 public:
  // BindPosition is the index-column position, BindOffset the slot's
  // offset within the key.
  TQRVIndexKeyValue(TQRVIndexKey& Owner, int32_t BindPosition, int32_t BindOffset);

  TQRVIndexKey* IndexKey() const { return FIndexKey; }
  int32_t KeyPosition() const { return FKeyPosition; }
  int32_t KeyOffset() const { return FKeyOffset; }
  TQRVColumn* Column() const { return FColumn; }
  int32_t ColumnLength() const { return FColumnLength; }
  // Bytes of the slot after the presence byte.
  int32_t ColumnSize() const { return FColumnSize; }
  // This column's stored text in the key entry at EntryOffset of the page
  // bytes Page (PageSize long), read as GetNull and the raw character
  // readers read it when the key stands there: a search compares entries
  // without moving the key to each. Bytes is the stored characters (one
  // byte each for ANSI, two little-endian bytes each for Unicode) and
  // Count their number. False for NULL (or no entry there).
  bool TextAt(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset, const uint8_t*& Bytes,
              int32_t& Count) const;
  // This column's stored number of Width bytes in the key entry at
  // EntryOffset, read as the raw number readers read it when the key
  // stands there. False for NULL (or no entry there).
  bool ScalarAt(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset, int32_t Width, int64_t& Value) const;

  bool GetNull() override;
  void SetNullFlag(bool Value) override;
  int32_t GetSize() override { return FColumnSize; }
  void SetSize(int32_t /*Value*/) override {}
  int32_t GetLength() override;
  void SetLength(int32_t /*Value*/) override {}
  TQRVMemoryStream* GetRawStream() override { return nullptr; }

  std::u16string GetRawString() override;
  std::string GetRawAnsiString() override;
  std::u16string GetRawUnicodeString() override;
  const char* GetRawAnsiChars(int32_t& Count) override;
  // Copied out first: a slot may start at an odd offset.
  const char16_t* GetRawWideChars(int32_t& Count) override;
  TQRVBytes GetRawBytes() override;
  const uint8_t* GetRawBytesBuffer(int32_t& Count) override;
  bool GetRawBoolean() override;
  int16_t GetRawSmallInt() override;
  int32_t GetRawInteger() override;
  int64_t GetRawLargeInt() override;
  Currency GetRawCurrency() override;
  double GetRawDouble() override;

  // Texts and bytes longer than the column are cut to its length.
  void SetRawString(std::u16string_view Value) override;
  void SetRawAnsiString(std::string_view Value) override;
  void SetRawUnicodeString(std::u16string_view Value) override;
  void SetRawBytes(const TQRVBytes& Value) override;
  void SetRawBlob(TQRVStream* /*Stream*/, int64_t /*Size*/) override {}
  void SetRawBoolean(bool Value) override;
  void SetRawSmallInt(int16_t Value) override;
  void SetRawInteger(int32_t Value) override;
  void SetRawLargeInt(int64_t Value) override;
  void SetRawCurrency(Currency Value) override;
  void SetRawDouble(double Value) override;

 private:
  enum TSlotForm : uint8_t { sfScalar, sfFixedChars, sfVarChars, sfFixedBytes, sfVarBytes };
  TSlotForm SlotForm() const;
  int32_t CharSize() const;
  // The slot in the current page; nullptr when the key stands on no entry
  // inside the page's memory.
  uint8_t* Slot();
  // The same for a write: a missing slot is refused.
  uint8_t* WritableSlot();
  int32_t StoredCount(const uint8_t* SlotBytes) const {
    const int32_t Stored = SlotBytes[1] | (SlotBytes[2] << 8);
    return std::clamp(Stored, 0, std::max(FColumnLength, 0));
  }
  const uint8_t* StoredBytes(int32_t& ByteCount);
  void StoreUnits(const uint8_t* Data, int32_t Units, int32_t UnitSize, int32_t DeclaredUnits, uint8_t Pad);
  int64_t ReadScalar(int32_t Width);
  void WriteScalar(int64_t Value, int32_t Width);

  TQRVIndexKey* FIndexKey = nullptr;
  int32_t FKeyPosition = 0;
  int32_t FKeyOffset = 0;
  TQRVColumn* FColumn = nullptr;
  int32_t FColumnLength = 0;
  int32_t FColumnSize = 0;
};

// Inline: a binary search calls it for every entry it compares.
inline bool TQRVIndexKeyValue::TextAt(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset,
                                      const uint8_t*& Bytes, int32_t& Count) const {
  constexpr int32_t Presence = 1;
  constexpr int32_t CountSize = 2;
  Bytes = nullptr;
  Count = 0;
  const int64_t Offset = int64_t{EntryOffset} + FKeyOffset;
  if (Page == nullptr || Offset < 0 || Offset + Presence + FColumnSize > PageSize) return false;
  const uint8_t* S = Page + Offset;
  if (S[0] == 0) return false;
  if (FDataType != dtCharacter || (FCharacterSet != csAnsi && FCharacterSet != csUnicode)) return true;
  const bool Variable = FSubType == subVariable;
  if (Variable && FColumnSize < CountSize) return true;
  const int32_t Units = Variable ? StoredCount(S) : std::max(FColumnLength, 0);
  const int32_t Prefix = Presence + (Variable ? CountSize : 0);
  const int32_t UnitSize = FCharacterSet == csUnicode ? 2 : 1;
  // Never more than the slot holds, whatever the column claims.
  Count = std::clamp(Units * UnitSize, 0, Presence + FColumnSize - Prefix) / UnitSize;
  Bytes = S + Prefix;
  return true;
}

inline bool TQRVIndexKeyValue::ScalarAt(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset, int32_t Width,
                                        int64_t& Value) const {
  constexpr int32_t Presence = 1;
  Value = 0;
  const int64_t Offset = int64_t{EntryOffset} + FKeyOffset;
  if (Page == nullptr || Offset < 0 || Offset + Presence + FColumnSize > PageSize) return false;
  const uint8_t* S = Page + Offset;
  if (S[0] == 0) return false;
  if (FColumnSize >= Width) Value = ReadIndexLE(S + Presence, Width);
  return true;
}

// A cursor on one entry of one index page: its values are the key columns
// of the entry it stands on. Keys are compared and written in place.
class TQRVIndexKey : public TQRVKeyValues {
 public:
  // Create through Create<TQRVIndexKey>(): the values are made once
  // construction is complete, one per index column.
  TQRVIndexKey(int32_t CharacterSetToUse, TQRVIndex& Owner);

  void AfterConstruction() override;

  TQRVIndex* OwnerIndex() const { return FOwnerIndex; }
  TQRVIndexPage* IndexPage() const { return FIndexPage; }
  void SetIndexPage(TQRVIndexPage* Value) { FIndexPage = Value; }
  int32_t KeyIndex() const { return FKeyIndex; }
  int32_t RowIndex() const { return FRowIndex; }
  int32_t PageOffset() const { return FPageOffset; }
  // Total bytes of the key.
  int32_t KeySize() const { return FKeyOffset; }
  int32_t RowIDPageOffset() const { return FRowIDPageOffset; }
  bool UniqueKeys() const { return FUniqueKeys; }

  TQRVValue* CreateValue(int32_t Index) override;
  bool DefaultOwnsValues() override { return true; }
  // Zero-fills the current key bytes and, on a non-unique page, the
  // current row entry's RowID.
  void Clear() override;
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  int32_t GetRowID() override;
  void SetRowID(int32_t Value) override;

  int32_t GetNumber();
  void SetNumber(int32_t Value);
  int32_t Number() { return GetNumber(); }
  // The current key's RowCount (1 on unique pages, where writing it does
  // nothing).
  int32_t GetRowCount();
  void SetRowCount(int32_t Value);
  int32_t RowCount() { return GetRowCount(); }
  void IncRowCount(int32_t IncrementBy = 1);
  void DecRowCount(int32_t IncrementBy = 1);

  // Positioning on the page in IndexPage.
  void First();
  void Last();
  bool Next();
  bool Prior();
  void MoveTo(int32_t NewKeyIndex);
  void MoveToRow(int32_t NewRowIndex);
  void FirstRow();
  void LastRow();
  void MoveToKey(TQRVIndexKey& KeyToUse);
  // Halving search of a RowID among the current key's rows: -1, 0 or 1
  // with the key on the last probe (1 when the key has no rows); 0 at
  // once on unique pages. SearchRowForInsert then stands where the row
  // belongs (one past a lesser last probe).
  int32_t SearchRow(int32_t SearchRowID);
  int32_t SearchRowForInsert(int32_t SearchRowID);

  // Sets the bit of every row's Number (not above the bitmap's BitCount)
  // from the current row to the key's last row, ending there; the prior
  // form walks down to row 0.
  void SetNextBitmapValue(TQRVSparseBitmap& Bitmap);
  void SetPriorBitmapValue(TQRVSparseBitmap& Bitmap);
  // Whether any, or all, of the first NumKeyValues values are NULL.
  bool AnyNull(int32_t NumKeyValues);
  bool AllNull(int32_t NumKeyValues);

  // Recomputes the byte offsets from KeyIndex and RowIndex.
  void UpdateOffsets();
  // Sets the position without checks (the page's own operations).
  void SetPosition(int32_t NewKeyIndex, int32_t NewRowIndex);

 private:
  TQRVIndex* FOwnerIndex = nullptr;
  TQRVIndexPage* FIndexPage = nullptr;
  int32_t FKeyIndex = 0;
  int32_t FRowIndex = 0;
  int32_t FPageOffset = 0;
  int32_t FKeyOffset = 0;
  int32_t FRowIDPageOffset = 0;
  bool FUniqueKeys = false;
};

// Search or constraint key values of one index, not bound to a page. The
// owner fills it with values it holds elsewhere.
class TQRVIndexKeyValues : public TQRVKeyValues {
 public:
  TQRVIndexKeyValues(int32_t CharacterSetToUse, TQRVIndex& Owner);

  TQRVIndex* OwnerIndex() const { return FOwnerIndex; }

  // Every value NULL, RowID 0.
  void Clear() override;
  int32_t GetColumnCollation(int32_t Index) override;
  bool GetColumnDescending(int32_t Index) override;
  int32_t GetRowID() override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  TQRVIndex* FOwnerIndex = nullptr;
  int32_t FRowID = 0;
};

// A contained value that holds texts and bytes to the column's defined
// length, cutting longer ones silently.
class TQRVContainedIndexKeyValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;
  bool UsesDefinedLength() override { return true; }
};

// Index key values that own one contained value per index column, typed
// like the key columns (a text index: a character value of the word
// length).
class TQRVContainedIndexKeyValues : public TQRVIndexKeyValues {
 public:
  // Create through Create<TQRVContainedIndexKeyValues>().
  TQRVContainedIndexKeyValues(int32_t CharacterSetToUse, TQRVIndex& Owner);
  // Restores the count to the index's column count so that every owned
  // value is freed.
  ~TQRVContainedIndexKeyValues() override;

  void AfterConstruction() override;
  TQRVValue* CreateValue(int32_t Index) override;
  bool DefaultOwnsValues() override { return true; }
  // Takes over the source's value count (at most the index's column
  // count, the unused owned values stay allocated), then the values and
  // the RowID.
  void Assign(TQRVValues& FromValues) override;
  // Back to one value per index column after Assign took a shorter count.
  void RestoreColumnCount() { SetCount(FColumnCount); }

 private:
  int32_t FColumnCount = 0;
};

// A key's Compare with values, for keys of numbers held whole (integers,
// dates, times, intervals, Booleans, decimals): usable where every compared
// column is one of those on both sides, of the same type, so that the
// key's Compare would order the two raw numbers. The searched numbers are
// read once (through a reference, that is one resolution a search instead
// of two a probe), each probe reads the entry's number from the page.
class TQRVScalarKeyProbe {
 public:
  TQRVScalarKeyProbe() = default;
  TQRVScalarKeyProbe(TQRVIndexKey& Key, TQRVValues& Values) { Take(Key, Values); }
  TQRVScalarKeyProbe(const TQRVScalarKeyProbe&) = delete;
  TQRVScalarKeyProbe& operator=(const TQRVScalarKeyProbe&) = delete;

  // The key's columns and the searched numbers, in place of any before.
  void Take(TQRVIndexKey& Key, TQRVValues& Values);

  bool Usable() const { return FUsable; }
  // The numbers taken, against the columns of another key of the same
  // index (the next page of a descent); false, and unusable, where a
  // column differs.
  bool Rebind(TQRVIndexKey& Key);

  // The entry at EntryOffset of the page bytes against the searched
  // values, as the key's Compare answers: NULL first, then the numbers,
  // descending columns reversed.
  int32_t Compare(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset) const;
  // The same for the entry Key stands on.
  int32_t CompareKey(TQRVIndexKey& Key) const;
  // The key's columns it reads.
  int32_t Count() const { return FCount; }
  // Whether the entry Key stands on holds a NULL among its first Columns
  // values (at most Count), read as CompareKey reads them.
  bool EntryHasNull(TQRVIndexKey& Key, int32_t Columns) const;
  // The halving search of a probe of one number over Count entries of the
  // page bytes, Stride apart from the one at First, as the search through
  // Compare answers it (Mid the last entry compared, -1 for none). False,
  // and nothing read, where it does not serve: more columns, a boolean, a
  // NULL searched, or entries past the page's end.
  bool SearchOne(const uint8_t* Page, int64_t PageSize, int32_t First, int32_t Stride, int32_t Count,
                 bool StopOnEqual, bool EqualGoesRight, int32_t& Mid, int32_t& Result) const;

 private:
  static constexpr int32_t MaxColumns = 8;
  struct TColumn {
    // Left unset: the constructor fills the columns it uses.
    TQRVIndexKeyValue* Entry;
    int32_t Width;
    bool Boolean;
    bool Descending;
    bool Null;
    int64_t Value;
  };

  TColumn FColumns[MaxColumns];
  int32_t FCount = 0;
  bool FUsable = false;
};

// Inline: the index's halving search probes every entry it meets with it.
inline void TQRVScalarKeyProbe::Take(TQRVIndexKey& Key, TQRVValues& Values) {
  FCount = 0;
  FUsable = false;
  const int32_t N = std::min(Key.Count(), Values.Count());
  if (N == 0 || N > MaxColumns) return;
  for (int32_t I = 0; I < N; ++I) {
    // Every value of an index key is one of its slots.
    auto* Entry = static_cast<TQRVIndexKeyValue*>(Key.Items(I));
    TQRVValue* Searched = Values.Items(I);
    if (Entry == nullptr || Searched == nullptr) return;
    // A column reference (a join's lookup) is resolved once for both reads.
    Searched = &Searched->AssignSource();
    const int32_t Type = Entry->DataType();
    const int32_t Width = WholeNumberWidth(Type);
    if (Width == 0 || Searched->DataType() != Type) return;
    TColumn& C = FColumns[static_cast<size_t>(I)];
    C.Entry = Entry;
    C.Width = Width;
    C.Boolean = Type == dtBoolean;
    C.Descending = Key.GetColumnDescending(I);
    C.Null = Searched->GetNull();
    C.Value = C.Null ? 0 : WholeNumberOf(*Searched);
  }
  FCount = N;
  FUsable = true;
}

inline bool TQRVScalarKeyProbe::Rebind(TQRVIndexKey& Key) {
  if (!FUsable || Key.Count() < FCount) return FUsable = false;
  for (int32_t I = 0; I < FCount; ++I) {
    TColumn& C = FColumns[static_cast<size_t>(I)];
    auto* Entry = static_cast<TQRVIndexKeyValue*>(Key.Items(I));
    if (Entry == nullptr || Entry->DataType() != C.Entry->DataType() ||
        Key.GetColumnDescending(I) != C.Descending)
      return FUsable = false;
    C.Entry = Entry;
  }
  return true;
}

inline int32_t TQRVScalarKeyProbe::Compare(const uint8_t* Page, int64_t PageSize, int32_t EntryOffset) const {
  for (int32_t I = 0; I < FCount; ++I) {
    const TColumn& C = FColumns[static_cast<size_t>(I)];
    int64_t Value = 0;
    const bool EntryNull = !C.Entry->ScalarAt(Page, PageSize, EntryOffset, C.Width, Value);
    int32_t Result = 0;
    if (EntryNull || C.Null) {
      Result = EntryNull == C.Null ? 0 : (EntryNull ? -1 : 1);
    } else {
      if (C.Boolean) Value = Value != 0 ? 1 : 0;
      Result = Value < C.Value ? -1 : (Value > C.Value ? 1 : 0);
    }
    if (Result != 0) return C.Descending ? -Result : Result;
  }
  return 0;
}

}  // namespace qrv
