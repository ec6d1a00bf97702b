// Value lists and index keys: several TQRVValues that travel together.
//
// TQRVValues is an ordered list of values (parameters, the columns of a
// row, IN lists, arrays, keys). It either owns its values or refers to
// values owned elsewhere, decided once at creation by DefaultOwnsValues.
// Slots from Count up to Capacity are empty (nullptr); the capacity grows
// and shrinks in steps of 8.
//
// Ownership: the slots are raw pointers. An owning list frees its values
// when it is destroyed, when its capacity shrinks below them and when Load
// reads a smaller count; Add and Insert hand the value over to an owning
// list. Delete and DeleteAll never free: a caller that removes a value
// from an owning list takes it over.
//
// Stream form (little-endian):
//
//   int32  Count
//   ...    Count values, each in its stream form (null byte, content)
//   int32  RowID            key-value lists only
//
// The form carries no types: the reader holds values of the writer's
// types. Load refuses (the stream's DataInvalid, then "Invalid stream
// position or count") a count that is negative or larger than the bytes
// left can hold at MinStreamItemSize each, a count other than
// FixedStreamCount, and a value the list cannot make. It makes the values
// as it reads them, so a count the stream does not bear out costs no more
// than the values actually there.
//
// Compare, FindValue and Sort use the values' own three-way Compare (SQL
// rules: NULL first, NaN equal to everything, unrelated types equal). It
// is not a strict weak order, so the search and the sort are the list's
// own halving search and quicksort, never std::sort or std::lower_bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrv {

class TQRVKeyValues;
class TQRVMemoryStream;
class TQRVRowValues;
class TQRVValue;

class TQRVValues {
 public:
  // Create through Create<T>() (foundation/qrvcreate.h): ownership is
  // taken from DefaultOwnsValues once construction is complete.
  explicit TQRVValues(int32_t CharacterSetToUse);
  TQRVValues(const TQRVValues&) = delete;
  TQRVValues& operator=(const TQRVValues&) = delete;
  // Frees the values (last first) when the list owns them.
  virtual ~TQRVValues();

  virtual void AfterConstruction();

  int32_t CharacterSet() const { return FCharacterSet; }
  bool OwnsValues() const { return FOwnsValues; }
  int32_t Count() const { return FCount; }
  // The value in slot Index; nullptr for an empty slot or an index outside
  // the capacity.
  TQRVValue* Items(int32_t Index) const {
    return Index < 0 || Index >= FCapacity ? nullptr : FItems[static_cast<size_t>(Index)];
  }
  int32_t Capacity() const { return FCapacity; }
  // Rounded up to a multiple of 8. Shrinking below Count frees the values
  // beyond the new capacity (owning lists) and lowers Count.
  void SetCapacity(int32_t Value);

  // The value Load creates for an empty slot of an owning list; nullptr
  // here (Load then refuses the stream).
  virtual TQRVValue* CreateValue(int32_t Index);
  // True here; key values and IN lists answer False.
  virtual bool DefaultOwnsValues();
  // The list as a key or as a row, or null: rows and keys are assigned
  // from each other several times per row written, where a cast would
  // cost more than the assignment.
  virtual TQRVKeyValues* AsKeyValues() { return nullptr; }
  virtual TQRVRowValues* AsRowValues() { return nullptr; }
  // Sets Count without creating or freeing values (at most the capacity).
  virtual void SetCount(int32_t Value);

  // Appends; grows the capacity by 8 when full.
  virtual void Add(TQRVValue* Value);
  // Inserts at InsertPos (clamped to 0..Count), moving later values up.
  virtual void Insert(int32_t InsertPos, TQRVValue* Value);
  // Removes the value at DeletePos without freeing it; nothing for a
  // position outside 0..Count-1.
  virtual void Delete(int32_t DeletePos);
  // Empties the used slots without freeing anything.
  virtual void DeleteAll();
  // Makes every value NULL; the values stay in the list.
  virtual void Clear();
  // Owning lists assign value by value over the shorter list (converting
  // to their own types); other lists take FromValues' value objects.
  // Count is left alone either way.
  virtual void Assign(TQRVValues& FromValues);
  // Over the common prefix: a character or CLOB value compares under its
  // own collation, with the partial length only at the position of the
  // other list's last value; other values with collation 0. The first
  // non-zero result, else 0 whatever the counts.
  virtual int32_t Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive);
  virtual void Save(TQRVMemoryStream& Stream);
  virtual void Load(TQRVMemoryStream& Stream);
  // The fewest bytes one value takes in the list's stream form (its null
  // byte here): Load refuses a count that the rest of the stream cannot
  // hold at this size before it makes anything.
  virtual int32_t MinStreamItemSize();
  // The count a stream must carry for this list, or -1 when any count
  // fits (Load then makes what the list lacks and frees what it has
  // beyond). A list over values owned elsewhere takes exactly its own
  // count: it could neither make the values it lacks nor keep the others
  // from losing theirs.
  virtual int32_t FixedStreamCount();

  // Halving search of a list sorted ascending: 0 with ValueIndex at a
  // match, else the last comparison (-1 or 1) with ValueIndex at the
  // insertion position. An empty list gives 1 and index 0.
  int32_t FindValue(TQRVValue& Value, int32_t FindCollation, int32_t& ValueIndex);
  // Ascending, in place; equal values may change order.
  void Sort(int32_t SortCollation);

 protected:
  // Three-way comparison of two slots' values; an empty slot sorts like
  // NULL, first.
  static int32_t CompareItems(TQRVValue* A, TQRVValue* B, int32_t PartialLength, bool CaseInsensitive,
                              int32_t Collation);
  // Whether the value is compared as text (character or CLOB).
  static bool IsCollated(TQRVValue& Value);
  // Compares the values at Index of both lists: a text under Collation,
  // with PartialLength only where Index is the other list's last
  // position; any other value with collation 0, case-sensitively.
  int32_t CompareAt(int32_t Index, TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                    int32_t Collation);
  // Values made in one block of memory that the subclass keeps: the list
  // never frees them one by one (the subclass ends them with its block),
  // whether they leave the list or it is freed.
  void SetValueBlock(const void* Begin, const void* End) {
    FValueBlockBegin = reinterpret_cast<uintptr_t>(Begin);
    FValueBlockEnd = reinterpret_cast<uintptr_t>(End);
  }

 private:
  bool InValueBlock(const TQRVValue* Value) const {
    const auto At = reinterpret_cast<uintptr_t>(Value);
    return At >= FValueBlockBegin && At < FValueBlockEnd;
  }
  void FreeValue(TQRVValue* Value);
  // Frees (owning) or forgets the values in slots From..Count-1.
  void ReleaseFrom(int32_t From);
  void QuickSort(int32_t L, int32_t R, int32_t SortCollation);

  int32_t FCharacterSet = 0;
  bool FOwnsValues = true;
  // Owned by this list while FOwnsValues, else by whoever added them.
  std::vector<TQRVValue*> FItems;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  uintptr_t FValueBlockBegin = 0;
  uintptr_t FValueBlockEnd = 0;
};

// An index key: a value list with each key column's collation and sort
// direction, and the row id of the row the key belongs to. It never owns
// its values; the storage engine's index keys and the cursors' keys
// implement the column and row-id operations.
class TQRVKeyValues : public TQRVValues {
 public:
  using TQRVValues::TQRVValues;

  bool DefaultOwnsValues() override { return false; }
  TQRVKeyValues* AsKeyValues() override { return this; }

  virtual int32_t GetColumnCollation(int32_t Index) = 0;
  virtual bool GetColumnDescending(int32_t Index) = 0;
  virtual int32_t GetRowID() = 0;
  virtual void SetRowID(int32_t Value) = 0;
  int32_t RowID() { return GetRowID(); }

  // The list assignment, then the row id of another key.
  void Assign(TQRVValues& FromValues) override;
  // An empty list on either side gives -1. Otherwise over the common
  // prefix: character and CLOB values under the column's collation, the
  // partial length only at the other list's last position; the first
  // non-zero result, negated for a descending column; else 0.
  int32_t Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) override;
  // The list's stream form, then the row id as int32.
  void Save(TQRVMemoryStream& Stream) override;
  void Load(TQRVMemoryStream& Stream) override;
};

}  // namespace qrv
