// The index navigator: one index of a table's index file walked and kept
// as a B+tree.
//
// Leaves (page types 2 and 3) hold the entries in key order and are linked
// both ways; every page of type 0 or 1 holds, for each child, the child's
// first entry (key values and, for non-unique indexes, the RowID) with the
// child's page number. The root is the page of the index's header entry;
// an empty index has none.
//
// A descent keeps its path in the levels (one page and one key each), which
// the maintenance operations then climb. Every page taken from the cache
// is handed back before the operation returns, on every exit; between
// operations the navigator holds only a private copy of the leaf it stands
// on, so Next and Prior continue on that copy and follow its neighbour
// numbers. A descent that meets a page already on its path is refused with
// 601 instead of climbing down for ever.
//
// The range and restricted-key operations answer "none" here; cursor and
// filter navigators override them to bound the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/qrvnavigator.h"

namespace qrv {

class TQRVContainedIndexKeyValues;
class TQRVIndex;
class TQRVIndexKey;
class TQRVIndexManager;
class TQRVIndexPage;
class TQRVKeyValues;
class TQRVValues;

// One step of a descent: a page held from the cache (or none) and a key
// on it.
class TQRVIndexLevel {
 public:
  TQRVIndexLevel(int32_t CharacterSetToUse, TQRVIndex& OwnerIndex);
  ~TQRVIndexLevel();
  TQRVIndexLevel(const TQRVIndexLevel&) = delete;
  TQRVIndexLevel& operator=(const TQRVIndexLevel&) = delete;

  TQRVIndexPage* Page() const { return FPage; }
  // With a page, the key goes to its first entry.
  void SetPage(TQRVIndexPage* Value);
  TQRVIndexKey& Key() { return *FKey; }

 private:
  TQRVIndexPage* FPage = nullptr;
  std::unique_ptr<TQRVIndexKey> FKey;
};
using TQRVIndexLevels = std::vector<std::unique_ptr<TQRVIndexLevel>>;

class TQRVIndexNavigator : public TQRVNavigator {
 public:
  // Number: the index's position in the table's indexes.
  TQRVIndexNavigator(TQRVIndexManager& Owner, int32_t Number);
  ~TQRVIndexNavigator() override;

  TQRVIndexManager* IndexManager() const { return FIndexManager; }
  int32_t IndexNumber() const { return FIndexNumber; }
  // The index the last search or step selected.
  TQRVIndex* SelectedIndex() const { return FIndex; }
  // The private copy of the current leaf; the setter copies a page in, or
  // empties the copy for nullptr.
  TQRVIndexPage* Page() const { return FPage.get(); }
  void SetPage(TQRVIndexPage* Value);
  // The current entry, on Page.
  TQRVIndexKey& Key() { return *FKey; }
  // Levels allocated for descents so far.
  int32_t NumLevels() const { return static_cast<int32_t>(FLevels.size()); }

  int32_t GetRowCount() override;
  void InitializePosition() override;
  // About the current entry (the row number is not consulted): outside
  // the range or the restricted key it is refused, PastEnd when it lies
  // beyond the end in Direction.
  bool RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd) override;
  int32_t GetRowNumber() override;
  // Consecutive row numbers from the current entry within its leaf; 1
  // without entries or for Direction 0. The current entry does not move.
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  // On the first entry not less than SearchValues: 0 equal, 1 greater or
  // when no entry lies at or after them.
  int32_t Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive, bool& FoundChanges) override;
  // The row of the entry holding exactly SearchValues, a whole key of a
  // unique index, read on the cached leaf where the search found it: 0 when
  // no entry holds the key. False, and the caller searches as ever, for a
  // navigator with a range or a restricted key, for fewer values than the
  // index's columns (nothing searched), and when the entry found has a NULL
  // among its first NullColumns values. The navigator is left on no entry,
  // so the leaf is not copied (a lookup reads its one row and moves on).
  bool FindUniqueRow(TQRVValues& SearchValues, bool CaseInsensitive, int32_t NullColumns, int32_t& Number,
                     bool& FoundChanges);
  // Index order has no positioning by row number: False, nothing moved.
  bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) override;
  // 1-based ordinal; above the entry count the last entry.
  void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  // Range and restricted key: none here.
  virtual bool HasRange() { return false; }
  virtual TQRVKeyValues* GetRangeStart() { return nullptr; }
  virtual TQRVKeyValues* GetRangeEnd() { return nullptr; }
  // -1 before the range start, 1 after its end, 0 inside.
  virtual int32_t CompareToRange(TQRVValues& KeyValues);
  virtual bool HasRestrictedKey() { return false; }
  virtual int32_t CompareToRestrictedKey(TQRVValues& KeyValues);

  // Adds the entry NewValues (with their RowID) pointing to row NewNumber;
  // 601 for a duplicate, nothing changed.
  virtual void Insert(TQRVKeyValues& NewValues, int32_t NewNumber);
  // The table manager changes an entry by Delete and Insert: this only
  // selects the index.
  virtual void Update(TQRVKeyValues& ExistingValues, int32_t ExistingNumber);
  // Removes the entry with these key values and RowID; a missing one is
  // 601 except in a text index (nothing happens).
  virtual void Delete(TQRVKeyValues& ExistingValues, int32_t ExistingNumber);

  // Entries before the first entry not less (GetRowCountEstimate) or
  // greater (GetNextRowCountEstimate) than SearchValues, estimated from
  // one root-to-leaf path and the header statistics; their difference is
  // the count of matching entries. 0 for a change met at the root, the
  // figure reached so far for one met deeper.
  int32_t GetRowCountEstimate(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                              bool& FoundChanges);
  int32_t GetNextRowCountEstimate(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                  bool& FoundChanges);
  // On the exact entry (key values and RowID), or where it would stand on
  // the leaf reached; answers the key-value comparison of that entry, 1
  // for an empty index.
  int32_t GotoKey(TQRVKeyValues& NewKeyValues, bool& FoundChanges);
  // True when the entry exists and points to ExistingNumber.
  bool Verify(TQRVKeyValues& ExistingValues, int32_t ExistingNumber);
  // After GotoKey: BOF and EOF from the neighbouring entries.
  void CheckBoundaries(bool CheckStart, bool CheckEnd, bool& FoundChanges);
  // GotoKey without the descent, when it would end where the navigator
  // stands: the current entry is NewKeyValues (values and, where entries
  // carry one, the RowID), inside the range, on a copy of the leaf that
  // the cache still holds unchanged. True then (placed as GotoKey places,
  // FoundChanges from the validation); False, nothing done, otherwise.
  bool StayOnKey(TQRVKeyValues& NewKeyValues, bool& FoundChanges);
  // First without the descent, when Other (a navigator of the same index
  // of the same index file) already stands on the entry First would
  // reach, on a copy of its leaf that the cache still holds unchanged: the
  // caller vouches for the entry. True then (placed as First places,
  // FoundChanges from the validation); False, nothing done, when Other's
  // copy is not current.
  bool FirstAt(TQRVIndexNavigator& Other, bool& FoundChanges);
  // Stands on an entry of a copy of its leaf that the cache still holds
  // unchanged: the entry's key is the index's now.
  bool OnCurrentEntry();
  // Next (Forward) or Prior from an entry the caller knows to be the last
  // inside the bounds that way: it stays there at the end, as the step
  // that looked past it would, without looking. False, nothing done,
  // when the navigator stands on no entry.
  bool StopAtBound(bool Forward, bool& FoundChanges);

 protected:
  // The move of Next (Forward) or Prior onto the following entry of the
  // leaf in hand, with the ends the step leaves when its tests take the
  // entry (the bounds, the validation): the caller vouches for those
  // tests. False, nothing moved, at the leaf's end and where the step
  // stops before it moves (an empty or damaged root: Step answers those);
  // the caller then steps as ever.
  bool MoveOnLeaf(bool Forward);

 private:
  class TLevelGuard;
  enum class TEstimate : uint8_t { Lower, Upper };

  void SelectIndex();
  // The most pages the index file can hold at present.
  int64_t PageCountBound();
  bool IndexEmpty();
  // Next and Prior: the same move, mirrored.
  bool Step(bool Forward, bool& FoundChanges);
  // Empty copy, BOF and EOF.
  void SetEmptyPosition();
  TQRVIndexLevel& Level(int32_t Depth);
  // Hands back every page the levels hold; depth 0.
  void ReleaseLevels();
  // From the root down to a leaf; SearchPage positions the level's key on
  // each page. False with FoundChanges set when a read found changes (only
  // when DetectChanges). The leaf is the level at FLevel.
  template <typename TSearchPage>
  bool Descend(TSearchPage&& SearchPage, bool DetectChanges, bool& FoundChanges);
  // Copies the leaf level into the private page and validates.
  void TakePosition(bool NewBOF, bool NewEOF, int32_t Direction, bool& FoundChanges);
  // The leaf key steps to the following entry, into the next leaf when it
  // stands on the last; False when there is none (or a change was found).
  bool StepLeafForward(bool& FoundChanges);
  bool AfterBounds(TQRVValues& Values, int32_t Side);
  int32_t Estimate(TEstimate Kind, TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                   bool& FoundChanges);
  // Collation locale of the index column matching the last search value.
  int32_t SearchLocale(TQRVValues& SearchValues, bool AllowBeyond);
  void AdjustLevels();
  // Insert's own path for a key past the last one of the leaf the last
  // insert left last in the index; false where the general one must run.
  bool AppendToLastLeaf(TQRVKeyValues& NewValues, int32_t NewNumber);
  // The parent's entry for the page at the current level is replaced by
  // one made of the page's first entry; the current level moves up.
  void ReplaceParentEntry();
  void FreeRootTo(int32_t Number);
  void RaiseRecursive(int32_t PageNumber, int32_t ChildNumber);

  TQRVIndexManager* FIndexManager = nullptr;
  int32_t FIndexNumber = 0;
  TQRVIndex* FIndex = nullptr;
  std::unique_ptr<TQRVIndexPage> FPage;
  std::unique_ptr<TQRVIndexKey> FKey;
  std::unique_ptr<TQRVIndexKey> FReadAheadKey;
  std::unique_ptr<TQRVIndexLevel> FNavigateLevel;
  std::unique_ptr<TQRVIndexLevel> FRootLevel;
  std::unique_ptr<TQRVIndexLevel> FSplitLevel;
  std::unique_ptr<TQRVIndexLevel> FMergeLevel;
  int32_t FLevel = 0;
  // Leaf-to-leaf steps in one direction since the last positioning, which
  // bound a walk through damaged links.
  int32_t FLeafSteps = 0;
  bool FLeafStepsForward = true;
  // PageCountBound as last read.
  int64_t FLeafStepBound = 0;
  // The index file's content version when the leaf was copied.
  uint64_t FPageVersion = 0;
  // The last leaf of the index as the last insert left it (0: none), and
  // the file's content version after that insert.
  int32_t FAppendLeaf = 0;
  uint64_t FAppendVersion = 0;
  TQRVIndexLevels FLevels;
  std::unique_ptr<TQRVContainedIndexKeyValues> FHigherKeyValues;
};

}  // namespace qrv
