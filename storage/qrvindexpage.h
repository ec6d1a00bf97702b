// One page of a table's index file: a B+tree node whose keys are read,
// compared and written in place in the page buffer.
//
// Page bytes (little-endian; the page size is the table's IndexPageSize):
//
//   offset        width   field
//   0             int32   NextNumber: in a leaf the next leaf of the same
//                         index in key order (0 for the last); in a free
//                         page the next free page; 0 in inner pages
//   4             uint8   PageType: 0 root that is not a leaf, 1 internal,
//                         2 leaf, 3 root that is the only leaf
//   5             int32   PriorNumber (types 2 and 3 only): previous leaf
//   5 or 9        uint16  KeyCount (offset 5 for types 0/1, 9 for 2/3)
//   7 or 11       ...     entries
//
// Unique pages (primary keys) hold KeyCount entries of KeySize + 4 bytes:
// the key, then Number (int32). Non-unique pages hold KeyCount key entries
// of KeySize + 2 bytes (the key, then its RowCount as uint16, at least 1),
// and directly after them the row entries of all keys in key order and
// within a key in ascending RowID order, 8 bytes each: RowID (int32),
// Number (int32). Number is the row's number in the row file on leaves
// (types 2, 3) and the child page's number on types 0 and 1. Bytes after
// the used part (TotalPageSize) carry no meaning.
//
// KeyCount and RowCount are 16 bits on disk: a page never holds more than
// 65,535 keys, nor 65,535 rows of one key; Overflowed and HasRoomFor count
// these limits beside the bytes. In memory the counts are 32-bit, so a page
// may hold more for the moment between an insert and its split.
//
// Everything read from disk is checked on Load: a page type outside 0..3,
// a key with RowCount 0, or counts that describe more bytes than the page
// holds raise 601, so no key is ever read outside the page.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/qrvtablefile.h"

namespace qrv {

class TQRVIndex;
class TQRVIndexKey;
class TQRVIndexManager;
class TQRVKeyValues;
class TQRVMemoryStream;
class TQRVScalarKeyProbe;
class TQRVValues;

// Page types.
inline constexpr uint8_t ptRoot = 0;
inline constexpr uint8_t ptInternal = 1;
inline constexpr uint8_t ptLeaf = 2;
inline constexpr uint8_t ptRootLeaf = 3;

// The stored widths of KeyCount and a key's RowCount bound what one page
// may hold.
inline constexpr int32_t MaxIndexPageKeys = 65535;
inline constexpr int32_t MaxIndexKeyRows = 65535;

class TQRVIndexPage : public TQRVTableFileBuffer {
 public:
  explicit TQRVIndexPage(TQRVIndexManager& Owner);
  ~TQRVIndexPage() override;

  TQRVIndexManager* IndexManager() const { return FIndexManager; }
  TQRVIndex* OwnerIndex() const { return FOwnerIndex; }
  uint8_t PageType() const { return FPageType; }
  void SetPageType(uint8_t Value);
  bool IsLeaf() const { return FPageType == ptLeaf || FPageType == ptRootLeaf; }
  int32_t PriorNumber() const { return FPriorNumber; }
  void SetPriorNumber(int32_t Value);
  int32_t KeyCount() const { return FKeyCount; }
  // Grows the key-row table of a non-unique page; RowCount and
  // TotalPageSize are its callers' business.
  void SetKeyCount(int32_t Value);
  int32_t RowCount() const { return FRowCount; }
  int32_t TotalPageSize() const { return FTotalPageSize; }
  // Entry i: the ordinal of key i's first row entry (non-unique pages);
  // entry KeyCount is the page's RowCount.
  const std::vector<int32_t>& KeyRowCounts() const { return FKeyRowCounts; }
  int32_t KeySize() const { return FKeySize; }
  int32_t KeyStreamSize() const { return FKeyStreamSize; }
  int32_t RowStreamSize() const { return FRowStreamSize; }
  bool UniqueKeys() const { return FRowStreamSize == 0; }
  int32_t PageSize();
  // Entries (rows) a page of this type and index can hold, at most the
  // 16-bit limit; the minimum is half of it.
  int32_t MaxKeyCount();
  int32_t MinKeyCount() { return MaxKeyCount() / 2; }
  bool Overflowed();
  bool Underflowed() { return FRowCount < MinKeyCount(); }
  // The rows of key KeyIndex (1 on unique pages).
  int32_t KeyRows(int32_t KeyIndex) const;

  int32_t GetHeaderSize() const override { return FHeaderSize; }
  void Save(TQRVMemoryStream& Stream) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Initialize() override;
  using TQRVTableFileBuffer::Assign;
  using TQRVTableFileBuffer::Compare;
  virtual void Assign(TQRVIndexPage& FromPage);
  // Assign for a private copy that is only read: the unused space after
  // the entries is not copied.
  void AssignForReading(TQRVIndexPage& FromPage);
  virtual bool Compare(TQRVIndexPage& PageToCompare);

  // Entries from Key's on with consecutive row numbers (ascending for
  // Direction 1, descending otherwise), at most MaxReadAhead, moving Key
  // along; never leaves the page.
  int32_t GetReadAhead(TQRVIndexKey& Key, int32_t Direction, int32_t MaxReadAhead);

  // Searches: each positions SearchKey on this page and answers -1, 0 or 1.
  int32_t Search(TQRVValues& SearchValues, bool CaseInsensitive, TQRVIndexKey& SearchKey);
  // Search's answer with the searched numbers already read into Probe
  // (usable, bound to SearchKey's columns): a descent reads them once.
  int32_t Search(TQRVValues& SearchValues, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                 TQRVScalarKeyProbe& Probe);
  int32_t SearchPartial(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                        TQRVIndexKey& SearchKey, bool UseSequentialSearch);
  int32_t SearchNext(TQRVValues& SearchValues, bool CaseInsensitive, TQRVIndexKey& SearchKey);
  int32_t SearchNextPartial(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                            TQRVIndexKey& SearchKey, bool UseSequentialSearch);
  int32_t SearchRangeStartKey(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey);
  int32_t SearchRangeEndKey(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey);
  // LastFirst (an insert's search): probe the last key first, as keys
  // written in ascending order go after it.
  int32_t SearchKey(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey, bool LastFirst = false);
  int32_t SearchKeyForInsert(TQRVKeyValues& SearchKeyValues, TQRVIndexKey& SearchKey);

  // Changes.
  void InsertKey(TQRVKeyValues& NewValues, int32_t NewNumber, TQRVIndexKey& NewKey);
  // InsertKey on a leaf where NewValues go after its last key and the page
  // holds them without a split (the same bytes as InsertKey writes);
  // false, with nothing changed, anywhere else.
  bool AppendKey(TQRVKeyValues& NewValues, int32_t NewNumber, TQRVIndexKey& NewKey);
  // Moves the upper part of this (overflowed) page into the empty NewPage.
  void Split(TQRVIndexPage& NewPage);
  // Removes the entry ExistingKey stands on; the key then designates the
  // entry that followed.
  void DeleteKey(TQRVIndexKey& ExistingKey);
  // Appends every entry of this page to MergePage and empties this page;
  // MergeAdjustKeyCount 1 when this page's first key equals MergePage's
  // last key (whose RowCount the caller has already raised).
  void Merge(TQRVIndexPage& MergePage, int32_t MergeAdjustKeyCount);
  bool HasRoomFor(TQRVIndexPage& OtherPage);
  int32_t GetEntryOrdinal(TQRVIndexKey& Key) const;

  // Byte offset of key KeyIndex's entry and of row entry Ordinal.
  int32_t KeyEntryOffset(int32_t KeyIndex) const { return FHeaderSize + KeyIndex * FKeyStreamSize; }
  int32_t RowEntryOffset(int32_t Ordinal) const {
    return FHeaderSize + FKeyCount * FKeyStreamSize + Ordinal * FRowStreamSize;
  }
  // Reads and writes of page integers, never outside the buffer.
  int32_t ReadInt32(int32_t Offset);
  void WriteInt32(int32_t Offset, int32_t Value);
  uint16_t ReadUInt16(int32_t Offset);
  void WriteUInt16(int32_t Offset, uint16_t Value);

  // Recomputes RowCount, the key-row table and TotalPageSize from the
  // entries.
  void RebuildKeyRowCounts();

 private:
  // Everything Assign takes over besides the bytes.
  void AssignFields(TQRVIndexPage& FromPage);
  friend class TQRVIndexKey;

  // Width bytes at Offset of the buffer; outside it the stream error.
  uint8_t* At(int32_t Offset, int32_t Width);
  void UpdateLayout();
  // Writes Values (and their RowID) into the zeroed entry Key stands on.
  void WriteKey(TQRVIndexKey& Key, TQRVKeyValues& Values);
  // The entry of NewValues written where NewKey stands, after a search
  // that answered Comparison there.
  void PlaceKey(TQRVKeyValues& NewValues, int32_t NewNumber, TQRVIndexKey& NewKey, int32_t Comparison);
  // Sizes the key-row table to Count entries (KeyCount + 1); its capacity
  // grows in steps of 64 and never shrinks.
  void ReserveKeyRowCounts(int32_t Count);
  void GrowKeyRowCounts(int32_t Count);
  // The stream holds at least Size bytes.
  void EnsureStreamSize(int32_t Size);
  // Opens Count bytes at Offset within the first UsedSize bytes, moving
  // the rest up; closes them again.
  void OpenSpace(int32_t Offset, int32_t Count, int32_t UsedSize);
  void CloseSpace(int32_t Offset, int32_t Count, int32_t UsedSize);
  void RaiseEmpty();
  void RaiseKeyCount(int32_t Count);
  // The shared tail of the searches: SearchKey stands on the probe of the
  // last comparison.
  enum TAfterSearch : uint8_t { asExact, asPartial, asNext, asRangeEnd };
  // The exact searches (stopping on an equal key) and the bound searches
  // (the first key not less, or greater with UpperBound), each finished
  // by Mode.
  int32_t ExactSearch(TQRVValues& Values, bool CaseInsensitive, TQRVIndexKey& SearchKey, TAfterSearch Mode);
  int32_t BoundSearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                      bool UseSequentialSearch, bool UpperBound, TAfterSearch Mode);
  int32_t FinishSearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                       int32_t Result, TAfterSearch Mode);
  // Halving search over the keys. StopOnEqual: stop at an equal probe;
  // else EqualGoesRight decides whether equal moves lo (upper bound) or hi
  // (lower bound). LastFirst: the last key is probed first, and when the
  // values lie past it the search ends there, where the halving, which
  // then only ever steps right, would end too.
  int32_t BinarySearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                       bool StopOnEqual, bool EqualGoesRight, bool LastFirst = false);
  // Scan from key 0 to the first key whose comparison is not less (lower
  // bound) or greater (upper bound).
  int32_t SequentialSearch(TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive, TQRVIndexKey& SearchKey,
                           bool UpperBound);
  bool IsTextIndex() const;

  TQRVIndexManager* FIndexManager = nullptr;
  TQRVIndex* FOwnerIndex = nullptr;
  uint8_t FPageType = ptRootLeaf;
  int32_t FHeaderSize = 11;
  int32_t FKeySize = 0;
  int32_t FKeyStreamSize = 0;
  int32_t FRowStreamSize = 0;
  int32_t FPriorNumber = 0;
  int32_t FKeyCount = 0;
  int32_t FRowCount = 0;
  // Capacity grows in steps of 64 and never shrinks.
  std::vector<int32_t> FKeyRowCounts;
  int32_t FTotalPageSize = 11;
};

}  // namespace qrv
