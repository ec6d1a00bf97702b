/*
 * Navigates and maintains a B-tree index whose pages are borrowed from and handed back to an index
 * manager's cache. A navigator keeps its own copy of one leaf page with a key positioned on it;
 * positioning calls descend from the root through a stack of levels, each holding a borrowed page
 * and a key, then copy the leaf reached into that private page and hand back every borrowed page.
 * Stepping moves on the copy and fetches neighbour leaves through their prior and next links.
 * Inserts and deletes descend the same way, then split, merge or relink pages while walking back
 * up the levels. The manager serves several indexes, so each public call selects this navigator's
 * index number first.
 */
#include "storage/qrvindexnav.h"

#include <algorithm>
#include <climits>
#include <string>

#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexpage.h"

namespace qrv {

namespace {

// Widens the decimal digits one byte at a time; digits and the minus sign are ASCII, so each maps
// to the same UTF-16 code unit, e.g. -42 becomes u"-42".
std::u16string NumberText(int64_t Value) {
  const std::string S = std::to_string(Value);
  return std::u16string(S.begin(), S.end());
}

// Row index counts rows within one key, so the first entry is row 0 of key 0.
bool OnFirstEntry(TQRVIndexKey& Key) { return Key.KeyIndex() == 0 && Key.RowIndex() == 0; }

// True on the final row of the last key; an empty page never qualifies. E.g. with 3 keys and
// KeyRows(2) == 4, it holds at key 2 from row 3 on.
bool OnLastEntry(TQRVIndexKey& Key) {
  TQRVIndexPage* Page = Key.IndexPage();
  const int32_t Count = Page->KeyCount();
  return Count > 0 && Key.KeyIndex() == Count - 1 && Key.RowIndex() >= Page->KeyRows(Count - 1) - 1;
}

}  // namespace

// ---- levels -----------------------------------------------------------------------------

TQRVIndexLevel::TQRVIndexLevel(int32_t CharacterSetToUse, TQRVIndex& OwnerIndex)
    : FKey(Create<TQRVIndexKey>(CharacterSetToUse, OwnerIndex)) {}

TQRVIndexLevel::~TQRVIndexLevel() = default;

// A level's key is moved to the first entry of each new page, so it never keeps a position taken
// on the previous one.
void TQRVIndexLevel::SetPage(TQRVIndexPage* Value) {
  FPage = Value;
  FKey->SetIndexPage(Value);
  if (Value != nullptr) FKey->First();
}

// Hands back every page the levels hold on any exit of an operation.
class TQRVIndexNavigator::TLevelGuard {
 public:
  explicit TLevelGuard(TQRVIndexNavigator& Navigator) : FNavigator(Navigator) {}
  // Runs on normal return and on a throw alike, so a descent that raises corruption still returns
  // its borrowed pages.
  ~TLevelGuard() {
    try {
      FNavigator.ReleaseLevels();
    } catch (...) {
      // Handing back only queues buffers; an error here must not replace
      // the one that is leaving.
    }
  }
  // Not copyable, so each guard releases the levels exactly once.
  TLevelGuard(const TLevelGuard&) = delete;
  TLevelGuard& operator=(const TLevelGuard&) = delete;

 private:
  TQRVIndexNavigator& FNavigator;
};

// ---- navigator --------------------------------------------------------------------------

TQRVIndexNavigator::TQRVIndexNavigator(TQRVIndexManager& Owner, int32_t Number)
    : FIndexManager(&Owner), FIndexNumber(Number) {
  // The manager's active index follows the number set here, so the selection must come before
  // ActiveIndex is read.
  SelectIndex();
  FIndex = FIndexManager->ActiveIndex();
  if (FIndex == nullptr) FIndexManager->RaiseCorrupt(FormatMsg(Detail601InvalidNumber, {u"index"}));
  const int32_t CharSet = FIndexManager->GetKeyCharacterSet();
  // Level 0 exists from the start; deeper levels are added on demand by Level.
  FLevels.push_back(std::make_unique<TQRVIndexLevel>(CharSet, *FIndex));
  // This page belongs to the navigator rather than the cache, so the position kept on it does not
  // depend on a cached page staying put.
  FPage = FIndexManager->CreateNewPage();
  // A new page's bytes are zeros already: clearing them again costs a
  // whole page per navigator, and navigators are made per cursor.
  FPage->InitializeForRead();
  FKey = Create<TQRVIndexKey>(CharSet, *FIndex);
  FKey->SetIndexPage(FPage.get());
  // A second key on the same copy lets read-ahead counting move without disturbing FKey.
  FReadAheadKey = Create<TQRVIndexKey>(CharSet, *FIndex);
  FReadAheadKey->SetIndexPage(FPage.get());
  // Spare levels for a neighbour leaf while stepping, a new root, the half split off and the prior
  // leaf in a merge; ReleaseLevels hands back their pages too.
  FNavigateLevel = std::make_unique<TQRVIndexLevel>(CharSet, *FIndex);
  FRootLevel = std::make_unique<TQRVIndexLevel>(CharSet, *FIndex);
  FSplitLevel = std::make_unique<TQRVIndexLevel>(CharSet, *FIndex);
  FMergeLevel = std::make_unique<TQRVIndexLevel>(CharSet, *FIndex);
  FHigherKeyValues = Create<TQRVContainedIndexKeyValues>(CharSet, *FIndex);
}

// Returns any page still borrowed; an error is swallowed because a destructor must not throw.
TQRVIndexNavigator::~TQRVIndexNavigator() {
  try {
    ReleaseLevels();
  } catch (...) {
  }
  FLevels.clear();
}

// Every entry point calls this before reading the root number or any page, since the manager may
// have been switched to another index meanwhile.
void TQRVIndexNavigator::SelectIndex() { FIndexManager->SetIndexNumber(FIndexNumber); }

// Upper bound on the pages that can exist. E.g. 1 MiB past the header with 4096-byte buffers gives
// 256 pages on disk; with 32 cached buffers the bound is min(LastNumber, 288). The max with 0
// keeps a file shorter than its header from going negative, the max with 1 avoids dividing by
// zero.
int64_t TQRVIndexNavigator::PageCountBound() {
  int64_t Bound = FIndexManager->LastNumber();
  // The header's count may be damaged too: no more pages exist than the
  // file holds plus those appended in the cache only. A temporary table's
  // count never came from its file (it is made new and written by this
  // process alone), so the file's size is not asked.
  const TQRVBaseTable* Table = FIndexManager->Table();
  TQRVFileStream* Stream = Table != nullptr && Table->Temporary() ? nullptr : FIndexManager->FileStream();
  if (Stream != nullptr) {
    const int64_t OnDisk = std::max<int64_t>(Stream->Size() - FIndexManager->AvailableHeaderSize(), 0) /
                           std::max(FIndexManager->BufferSize(), 1);
    Bound = std::min(Bound, OnDisk + FIndexManager->BufferCount());
  }
  return Bound;
}

// Root number 0 means no tree; a negative one is reported as corruption.
bool TQRVIndexNavigator::IndexEmpty() {
  const int32_t Root = FIndexManager->RootNumber();
  // Taken for empty, a damaged root would let the next insert start a new
  // tree over the entries of the old one.
  if (Root < 0) FIndexManager->RaiseCorrupt(FormatMsg(Detail601InvalidNumber, {FIndexManager->BufferName()}));
  return Root == 0;
}

// Any repositioning starts a fresh count of consecutive leaf steps.
void TQRVIndexNavigator::SetPage(TQRVIndexPage* Value) {
  FLeafSteps = 0;
  if (Value != nullptr) {
    const uint64_t Version = FIndexManager->ContentVersion();
    // While the cache's content version stays, the copy in hand still holds
    // the bytes of the same cached page: a positioning that lands on the
    // leaf it already rests on (a lookup, then the resync after a write)
    // need not copy it again.
    if (FPageVersion != Version || FPage->Number() != Value->Number()) FPage->AssignForReading(*Value);
    FPageVersion = Version;
  } else {
    // An empty copy stands for no leaf: its key count is all that is read,
    // so its bytes are left as they are rather than zeroed on every
    // positioning.
    FPage->InitializeForRead();
    // Never one still held.
    FPageVersion = ~uint64_t{0};
  }
  // FKey starts at the first entry of the new copy; callers that want another entry set it
  // afterwards.
  FKey->SetIndexPage(FPage.get());
  FKey->First();
  FReadAheadKey->SetIndexPage(FPage.get());
}

// Both flags set marks a position with no entry on either side.
void TQRVIndexNavigator::SetEmptyPosition() {
  SetPage(nullptr);
  SetBOF(true);
  SetEOF(true);
}

// Grows the stack so any depth is valid; references taken earlier stay valid because each level is
// its own heap object.
TQRVIndexLevel& TQRVIndexNavigator::Level(int32_t Depth) {
  while (static_cast<int32_t>(FLevels.size()) <= Depth)
    FLevels.push_back(std::make_unique<TQRVIndexLevel>(FIndexManager->GetKeyCharacterSet(), *FIndex));
  return *FLevels[static_cast<size_t>(Depth)];
}

// Each page is detached from its level before being handed back, so calling this twice never
// returns a page twice; FLevel goes back to the root.
void TQRVIndexNavigator::ReleaseLevels() {
  auto Release = [this](TQRVIndexLevel& L) {
    TQRVIndexPage* Held = L.Page();
    if (Held == nullptr) return;
    L.SetPage(nullptr);
    FIndexManager->PutPage(Held);
  };
  for (auto& L : FLevels) Release(*L);
  for (TQRVIndexLevel* L : {FNavigateLevel.get(), FRootLevel.get(), FSplitLevel.get(), FMergeLevel.get()})
    if (L != nullptr) Release(*L);
  FLevel = 0;
}

// Reports a child link that leads back to a page already on the current path.
void TQRVIndexNavigator::RaiseRecursive(int32_t PageNumber, int32_t ChildNumber) {
  FIndexManager->RaiseCorrupt(FormatMsg(Detail601RecursiveKeyPointer,
                                        {FIndexManager->BufferName(), NumberText(PageNumber), NumberText(ChildNumber)}));
}

// Walks from the root, letting SearchPage place each level's key, and follows the child number
// that key holds until a leaf. On true, FLevel is the leaf's depth and every page on the path is
// held; on false a page could not be had, FoundChanges is set and all pages are already returned.
template <typename TSearchPage>
bool TQRVIndexNavigator::Descend(TSearchPage&& SearchPage, bool DetectChanges, bool& FoundChanges) {
  FLevel = 0;
  int32_t Number = FIndexManager->RootNumber();
  for (;;) {
    // Maintenance passes false and uses the overload without change reporting.
    TQRVIndexPage* P = DetectChanges ? FIndexManager->GetPage(Number, FoundChanges) : FIndexManager->GetPage(Number);
    if (P == nullptr) {
      FoundChanges = true;
      ReleaseLevels();
      return false;
    }
    TQRVIndexLevel& L = Level(FLevel);
    L.SetPage(P);
    SearchPage(*P, L.Key());
    if (P->IsLeaf()) return true;
    const int32_t Child = L.Key().GetNumber();
    // Checks the child against every page on the path, the current one included, so a self link or
    // a link to an ancestor is reported rather than followed.
    for (int32_t I = 0; I <= FLevel; ++I)
      if (FLevels[static_cast<size_t>(I)]->Page()->Number() == Child) RaiseRecursive(P->Number(), Child);
    Number = Child;
    ++FLevel;
  }
}

// The leaf is copied while still held, and only then are the borrowed pages returned, before
// ValidatePosition runs on the copy.
void TQRVIndexNavigator::TakePosition(bool NewBOF, bool NewEOF, int32_t Direction, bool& FoundChanges) {
  TQRVIndexLevel& Leaf = Level(FLevel);
  SetPage(Leaf.Page());
  FKey->SetPosition(Leaf.Key().KeyIndex(), Leaf.Key().RowIndex());
  SetBOF(NewBOF);
  SetEOF(NewEOF);
  ReleaseLevels();
  ValidatePosition(Direction, FoundChanges);
}

// Used when a leaf search stopped past the leaf's last entry: moves the leaf level to its next
// entry or to the first entry of the next leaf. False at the end of the chain, for a missing page,
// or for an empty next leaf.
bool TQRVIndexNavigator::StepLeafForward(bool& FoundChanges) {
  TQRVIndexLevel& Leaf = Level(FLevel);
  if (Leaf.Key().Next()) return true;
  const int32_t NextNumber = Leaf.Page()->NextNumber();
  if (NextNumber == 0) return false;
  TQRVIndexPage* NextPage = FIndexManager->GetPage(NextNumber, FoundChanges);
  if (NextPage == nullptr) {
    FoundChanges = true;
    return false;
  }
  // The old leaf is handed back only after the level points at its successor.
  TQRVIndexPage* Old = Leaf.Page();
  Leaf.SetPage(NextPage);
  FIndexManager->PutPage(Old);
  return NextPage->KeyCount() > 0;
}

int32_t TQRVIndexNavigator::GetRowCount() {
  SelectIndex();
  return FIndexManager->ExternalKeys();
}

void TQRVIndexNavigator::InitializePosition() { SetPage(nullptr); }

// An empty copy has no entry, so it yields row number 0.
int32_t TQRVIndexNavigator::GetRowNumber() { return FPage->KeyCount() > 0 ? FKey->GetNumber() : 0; }

// Copies FKey's position into the read-ahead key, so the count is taken without moving FKey; with
// no entry or no direction the answer is 1.
int32_t TQRVIndexNavigator::GetReadAhead(int32_t /*StartingRowNumber*/, int32_t Direction, int32_t MaxReadAhead) {
  if (FPage->KeyCount() == 0 || Direction == 0) return 1;
  FReadAheadKey->SetIndexPage(FPage.get());
  FReadAheadKey->SetPosition(FKey->KeyIndex(), FKey->RowIndex());
  return FPage->GetReadAhead(*FReadAheadKey, Direction, MaxReadAhead);
}

int32_t TQRVIndexNavigator::CompareToRange(TQRVValues& /*KeyValues*/) { return 0; }

int32_t TQRVIndexNavigator::CompareToRestrictedKey(TQRVValues& /*KeyValues*/) { return 0; }

// Side 1 asks whether the values lie past the end of the range or restricted key, -1 whether they
// lie before its start.
bool TQRVIndexNavigator::AfterBounds(TQRVValues& Values, int32_t Side) {
  return (HasRange() && CompareToRange(Values) == Side) ||
         (HasRestrictedKey() && CompareToRestrictedKey(Values) == Side);
}

// Check accepts equality; going forward (or with no direction), a value past the end sets PastEnd
// and one before the start is only rejected; going backward the roles swap. Any other direction
// accepts.
bool TQRVIndexNavigator::RowInRange(int32_t /*RowNumber*/, int32_t Direction, bool& PastEnd) {
  PastEnd = false;
  auto Check = [&](int32_t C) {
    if (C == 0) return true;
    if (Direction == 0 || Direction == ndForward) {
      if (C > 0) PastEnd = true;
      return false;
    }
    if (Direction == ndBackward) {
      if (C < 0) PastEnd = true;
      return false;
    }
    return true;
  };
  if (FPage->KeyCount() == 0) return true;
  if (HasRange() && !Check(CompareToRange(*FKey))) return false;
  if (HasRestrictedKey() && !Check(CompareToRestrictedKey(*FKey))) return false;
  return true;
}

// Locale of the collation of the last column the values reach. With 3 index columns and 4 values,
// AllowBeyond uses column 2, otherwise 0 is returned. Zero keeps a partial search from running in
// sequential mode.
int32_t TQRVIndexNavigator::SearchLocale(TQRVValues& SearchValues, bool AllowBeyond) {
  const int32_t Columns = FIndex->IndexColumns().Count();
  const int32_t Last = SearchValues.Count() - 1;
  if (Last < 0) return 0;
  if (Last >= Columns) {
    if (!AllowBeyond) return 0;
    return static_cast<int32_t>(CollationToLocale(static_cast<uint32_t>(FKey->GetColumnCollation(Columns - 1))));
  }
  return static_cast<int32_t>(CollationToLocale(static_cast<uint32_t>(FKey->GetColumnCollation(Last))));
}

// Returns how the entry landed on compares to the values: 0 equal, positive after, 1 also when no
// entry lies at or after them. Values outside the range send the position to First or Last and
// return the range comparison instead.
int32_t TQRVIndexNavigator::Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                   bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return 1;
  }
  const int32_t R = CompareToRange(SearchValues);
  if (R < 0) {
    First(FoundChanges);
    return R;
  }
  if (R > 0) {
    Last(FoundChanges);
    return R;
  }
  TLevelGuard Guard(*this);
  // Exact applies to a unique index with every column given and no partial length; then each level
  // uses a full search, otherwise the partial length applies at the leaf only.
  const bool Exact =
      FIndex->UniqueKeys() && SearchValues.Count() >= FIndex->IndexColumns().Count() && PartialLength == 0;
  const bool Sequential = PartialLength != 0 && SearchLocale(SearchValues, false) != 0;
  int32_t LeafResult = 0;
  const bool Found = Descend(
      [&](TQRVIndexPage& P, TQRVIndexKey& K) {
        if (Exact)
          LeafResult = P.Search(SearchValues, CaseInsensitive, K);
        else if (P.IsLeaf())
          LeafResult = P.SearchPartial(SearchValues, PartialLength, CaseInsensitive, K, Sequential);
        else
          LeafResult = P.SearchPartial(SearchValues, 0, CaseInsensitive, K, false);
      },
      true, FoundChanges);
  if (!Found) return 0;
  // Below zero the leaf search stopped past the leaf's last entry; the match, if any, starts the
  // next leaf. With no next leaf the position stays on the last entry.
  if (LeafResult < 0) {
    StepLeafForward(FoundChanges);
    if (FoundChanges) return 0;
  }
  // The entry an exact search stopped on compared equal already.
  const bool FoundEqual = Exact && LeafResult == 0;
  // Taken before TakePosition, whose validation may move the key; the comparison is skipped only
  // when the position did not move.
  const int32_t FoundPage = Level(FLevel).Page()->Number();
  const int32_t FoundKey = Level(FLevel).Key().KeyIndex();
  const int32_t FoundRow = Level(FLevel).Key().RowIndex();
  TakePosition(false, false, 0, FoundChanges);
  if (FoundChanges) return 0;
  if (FPage->KeyCount() == 0) return 1;
  if (FoundEqual && FPage->Number() == FoundPage && FKey->KeyIndex() == FoundKey && FKey->RowIndex() == FoundRow)
    return 0;
  const int32_t C = FKey->Compare(SearchValues, PartialLength, CaseInsensitive);
  // No entry at or after the values: the position rests on the last one.
  return C < 0 ? 1 : C;
}

// A lookup on a unique index that leaves no position behind. False means it cannot be used (a
// range, restricted key, non-unique index or too few values) or the entry found fails the AnyNull
// test on NullColumns; true with Number 0 means no entry or a failed descent, with FoundChanges
// set in that case.
bool TQRVIndexNavigator::FindUniqueRow(TQRVValues& SearchValues, bool CaseInsensitive, int32_t NullColumns,
                                       int32_t& Number, bool& FoundChanges) {
  Number = 0;
  FoundChanges = false;
  if (HasRange() || HasRestrictedKey()) return false;
  SelectIndex();
  if (!FIndex->UniqueKeys() || SearchValues.Count() < FIndex->IndexColumns().Count()) return false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return true;
  }
  int32_t Found = 0;
  bool Null = false;
  {
    // The guard's scope ends before the copy is cleared, so the borrowed pages are returned first.
    TLevelGuard Guard(*this);
    int32_t LeafResult = 1;
    if (!Descend([&](TQRVIndexPage& P, TQRVIndexKey& K) { LeafResult = P.Search(SearchValues, CaseInsensitive, K); },
                 true, FoundChanges))
      return true;
    TQRVIndexLevel& Leaf = Level(FLevel);
    // Below zero the key lies past the leaf's last entry, above it before
    // the entry found: either way no entry holds it.
    if (LeafResult == 0 && Leaf.Page()->KeyCount() > 0) {
      Found = Leaf.Key().GetNumber();
      Null = Leaf.Key().AnyNull(NullColumns);
    }
  }
  // The copy of the leaf this navigator last stood on is no position now;
  // one the last lookup emptied already is left as it is.
  if (FPageVersion != ~uint64_t{0}) SetPage(nullptr);
  SetBOF(true);
  SetEOF(true);
  if (Null) return false;
  Number = Found;
  return true;
}

// As Search, but with full key values located by SearchKey; returns the comparison of the entry
// landed on with those values.
int32_t TQRVIndexNavigator::GotoKey(TQRVKeyValues& NewKeyValues, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return 1;
  }
  const int32_t R = CompareToRange(NewKeyValues);
  if (R < 0) {
    First(FoundChanges);
    return R;
  }
  if (R > 0) {
    Last(FoundChanges);
    return R;
  }
  TLevelGuard Guard(*this);
  if (!Descend([&](TQRVIndexPage& P, TQRVIndexKey& K) { P.SearchKey(NewKeyValues, K); }, true, FoundChanges))
    return 0;
  TakePosition(false, false, 0, FoundChanges);
  if (FoundChanges) return 0;
  if (FPage->KeyCount() == 0) return 1;
  return FKey->Compare(NewKeyValues, 0, false);
}

// Keeps the current position without a descent when the copy is still current and its entry equals
// the key values; for non-unique keys the row IDs must match too. False leaves the caller to
// reposition fully.
bool TQRVIndexNavigator::StayOnKey(TQRVKeyValues& NewKeyValues, bool& FoundChanges) {
  FoundChanges = false;
  if (FPageVersion != FIndexManager->ContentVersion() || FPage->KeyCount() == 0 || GetRowNumber() == 0)
    return false;
  SelectIndex();
  if (IndexEmpty() || CompareToRange(NewKeyValues) != 0 || FKey->Compare(NewKeyValues, 0, false) != 0) return false;
  if (!FKey->UniqueKeys() && FKey->GetRowID() != NewKeyValues.GetRowID()) return false;
  SetBOF(false);
  SetEOF(false);
  ValidatePosition(0, FoundChanges);
  return true;
}

// Takes another navigator's current entry as a starting point when both work on the same manager
// and index number and the other's copy is current, then validates forward from it.
bool TQRVIndexNavigator::FirstAt(TQRVIndexNavigator& Other, bool& FoundChanges) {
  FoundChanges = false;
  if (&Other == this || Other.FIndexManager != FIndexManager || Other.FIndexNumber != FIndexNumber ||
      Other.FPageVersion != FIndexManager->ContentVersion() || Other.FPage->KeyCount() == 0 ||
      Other.GetRowNumber() == 0)
    return false;
  SelectIndex();
  if (IndexEmpty()) return false;
  SetPage(Other.FPage.get());
  FKey->SetPosition(Other.FKey->KeyIndex(), Other.FKey->RowIndex());
  SetBOF(true);
  SetEOF(false);
  ValidatePosition(ndForward, FoundChanges);
  return true;
}

bool TQRVIndexNavigator::OnCurrentEntry() {
  return FPageVersion == FIndexManager->ContentVersion() && FPage->KeyCount() > 0 && GetRowNumber() != 0;
}

// Marks the current entry as the end in the given direction and validates back toward it, e.g.
// Forward sets EOF and validates backward.
bool TQRVIndexNavigator::StopAtBound(bool Forward, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty() || FPage->KeyCount() == 0 || GetRowNumber() == 0) return false;
  SetBOF(!Forward);
  SetEOF(Forward);
  ValidatePosition(Forward ? ndBackward : ndForward, FoundChanges);
  return true;
}

bool TQRVIndexNavigator::GotoNumber(int32_t /*NewNumber*/, int32_t /*Direction*/, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  return false;
}

// With a range, each level searches for the range start; otherwise each key goes to its first
// entry. True when an entry is reached.
bool TQRVIndexNavigator::First(bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return false;
  }
  TLevelGuard Guard(*this);
  TQRVKeyValues* Start = HasRange() ? GetRangeStart() : nullptr;
  int32_t LeafResult = 0;
  const bool Found = Descend(
      [&](TQRVIndexPage& P, TQRVIndexKey& K) {
        if (Start != nullptr)
          LeafResult = P.SearchRangeStartKey(*Start, K);
        else
          K.First();
      },
      true, FoundChanges);
  if (!Found) return false;
  if (LeafResult < 0) {
    StepLeafForward(FoundChanges);
    if (FoundChanges) return false;
  }
  TakePosition(true, false, ndForward, FoundChanges);
  return !FoundChanges && !EoF();
}

// The range end search's result is not read here; TakePosition validates backward from the entry
// reached.
bool TQRVIndexNavigator::Last(bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return false;
  }
  TLevelGuard Guard(*this);
  TQRVKeyValues* End = HasRange() ? GetRangeEnd() : nullptr;
  const bool Found = Descend(
      [&](TQRVIndexPage& P, TQRVIndexKey& K) {
        if (End != nullptr)
          P.SearchRangeEndKey(*End, K);
        else
          K.Last();
      },
      true, FoundChanges);
  if (!Found) return false;
  TakePosition(false, true, ndBackward, FoundChanges);
  return !FoundChanges && !BoF();
}

bool TQRVIndexNavigator::Next(bool& FoundChanges) { return Step(true, FoundChanges); }

bool TQRVIndexNavigator::Prior(bool& FoundChanges) { return Step(false, FoundChanges); }

// Moves only within the copy: no neighbour leaf is fetched and no bounds are checked, so false at
// either edge of the page or when there is no tree.
bool TQRVIndexNavigator::MoveOnLeaf(bool Forward) {
  SelectIndex();
  if (FIndexManager->RootNumber() <= 0) return false;
  if (!(Forward ? FKey->Next() : FKey->Prior())) return false;
  // As Step leaves an entry its validation accepts at once: neither end.
  SetBOF(false);
  SetEOF(false);
  return true;
}

// Three cases: another entry on the copy, checked against the bounds; no neighbour leaf, which
// sets the end flag; a neighbour leaf, whose first (forward) or last (backward) entry is checked
// before the copy is replaced.
bool TQRVIndexNavigator::Step(bool Forward, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return false;
  }
  const int32_t Direction = Forward ? 1 : -1;
  // Stopping at an end steps back onto the entry we came from.
  const int32_t TurnBack = Forward ? ndBackward : ndForward;
  auto SetEnd = [this, Forward](bool Value) { Forward ? SetEOF(Value) : SetBOF(Value); };
  // Moving away from one end clears that end's flag, e.g. Next clears BOF.
  Forward ? SetBOF(false) : SetEOF(false);
  if (Forward ? FKey->Next() : FKey->Prior()) {
    if (AfterBounds(*FKey, Direction)) {
      Forward ? FKey->Prior() : FKey->Next();
      SetEnd(true);
      ValidatePosition(TurnBack, FoundChanges);
      return false;
    }
    SetEnd(false);
  } else {
    const int32_t Neighbour = Forward ? FPage->NextNumber() : FPage->PriorNumber();
    if (Neighbour == 0) {
      SetEnd(true);
      return false;
    }
    TLevelGuard Guard(*this);
    TQRVIndexPage* P = FIndexManager->GetPage(Neighbour, FoundChanges);
    if (P == nullptr) {
      FoundChanges = true;
      return false;
    }
    FNavigateLevel->SetPage(P);
    if (!Forward) FNavigateLevel->Key().Last();
    if (P->KeyCount() > 0 && AfterBounds(FNavigateLevel->Key(), Direction)) {
      SetEnd(true);
      ReleaseLevels();
      ValidatePosition(TurnBack, FoundChanges);
      return false;
    }
    // In an intact tree each step reaches a leaf further along in key
    // order, so a run of steps one way that outnumbers the file's pages
    // goes round a loop of damaged leaf links.
    // The bound reads the file's size, so it is kept and read again only
    // when a walk outgrows it.
    const int32_t Steps = FLeafStepsForward == Forward ? FLeafSteps + 1 : 1;
    if (Steps > FLeafStepBound) {
      FLeafStepBound = PageCountBound();
      if (Steps > FLeafStepBound) RaiseRecursive(FPage->Number(), Neighbour);
    }
    // SetPage zeroes the step count, so the new count is stored after it.
    SetPage(P);
    FLeafSteps = Steps;
    FLeafStepsForward = Forward;
    // Going backward lands on the last entry of the prior leaf.
    if (!Forward) FKey->Last();
    SetEnd(false);
  }
  ValidatePosition(Forward ? ndForward : ndBackward, FoundChanges);
  return !FoundChanges && !(Forward ? EoF() : BoF());
}

// Sequence numbers count from 1; the walk starts from the nearer end and the whole walk repeats
// whenever the index changed underneath. E.g. with 100 rows, 80 goes to Last and steps back 20; 30
// goes to First and steps forward 29; numbers below 1 stop at First.
void TQRVIndexNavigator::GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) {
    SetEmptyPosition();
    return;
  }
  do {
    // The entries this navigator may stop on: a cursor's filters and range
    // leave fewer than the index holds, and counting back from the last
    // one must count those.
    const int32_t Count = GetRowCount();
    if (NewSequenceNumber > Count) {
      Last(FoundChanges);
    } else if (NewSequenceNumber > Count / 2) {
      Last(FoundChanges);
      if (!FoundChanges && !BoF()) {
        // Last leaves EOF set; cleared so the entry stood on counts as a row while stepping back.
        SetEOF(false);
        for (int32_t I = Count - NewSequenceNumber; I > 0 && !BoF() && !FoundChanges; --I) Prior(FoundChanges);
      }
    } else {
      First(FoundChanges);
      if (!FoundChanges && !EoF()) {
        SetBOF(false);
        for (int32_t I = NewSequenceNumber - 1; I > 0 && !EoF() && !FoundChanges; --I) Next(FoundChanges);
      }
    }
  } while (FoundChanges);
}

// Finds whether the current entry is the first or last one by stepping past it and back. Without
// an entry, or with one outside the range, both flags are set.
void TQRVIndexNavigator::CheckBoundaries(bool CheckStart, bool CheckEnd, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty() || FPage->KeyCount() == 0 || CompareToRange(*FKey) != 0) {
    SetBOF(true);
    SetEOF(true);
    return;
  }
  if (!CheckStart) {
    SetBOF(false);
  } else if (!BoF()) {
    const bool WasEOF = EoF();
    Prior(FoundChanges);
    // Prior clears EOF on the way, so its value before the probe is put back.
    SetEOF(WasEOF);
    if (!FoundChanges && !BoF()) Next(FoundChanges);
  }
  if (BoF() || FoundChanges) return;
  if (!CheckEnd) {
    SetEOF(false);
    return;
  }
  if (EoF()) return;
  const bool WasBOF = BoF();
  Next(FoundChanges);
  // Next clears BOF on the way, so its value before the probe is put back.
  SetBOF(WasBOF);
  if (!FoundChanges && !EoF()) Prior(FoundChanges);
}

// Estimates the ordinal of the bound in the whole index by scaling the ordinal found at each level
// by the average keys per page below it. E.g. root ordinal 2, internal average 50 and ordinal 7,
// then leaf average 20 and ordinal 5: 2, then 2+100+7=109, then 109+2180+5=2294. Lower searches at
// or after the values, Upper past them.
int32_t TQRVIndexNavigator::Estimate(TEstimate Kind, TQRVValues& SearchValues, int32_t PartialLength,
                                     bool CaseInsensitive, bool& FoundChanges) {
  SelectIndex();
  FoundChanges = false;
  if (IndexEmpty()) return 0;
  TLevelGuard Guard(*this);
  const bool Exact =
      FIndex->UniqueKeys() && SearchValues.Count() >= FIndex->IndexColumns().Count() && PartialLength == 0;
  const bool Sequential = PartialLength != 0 && SearchLocale(SearchValues, true) != 0;
  const bool Upper = Kind == TEstimate::Upper;
  const int64_t AverageInternal = FIndexManager->AverageInternalKeys();
  const int64_t AverageExternal = FIndexManager->AverageExternalKeys();
  int64_t Result = 0;
  Descend(
      [&](TQRVIndexPage& P, TQRVIndexKey& K) {
        const bool Leaf = P.IsLeaf();
        const int32_t Partial = Leaf ? PartialLength : 0;
        const bool Seq = Leaf && Sequential;
        if (Exact)
          Upper ? P.SearchNext(SearchValues, CaseInsensitive, K) : P.Search(SearchValues, CaseInsensitive, K);
        else if (Upper)
          P.SearchNextPartial(SearchValues, Partial, CaseInsensitive, K, Seq);
        else
          P.SearchPartial(SearchValues, Partial, CaseInsensitive, K, Seq);
        int64_t Ordinal = P.GetEntryOrdinal(K);
        // A leaf search cannot step past the page's last entry: when that
        // entry still counts as before the bound, every entry does.
        if (Leaf && OnLastEntry(K)) {
          const int32_t C = K.Compare(SearchValues, Partial, CaseInsensitive);
          // Upper counts entries equal to the values as before the bound, Lower does not.
          if (Upper ? C <= 0 : C < 0) Ordinal = P.RowCount();
        }
        Result = Result + Result * (Leaf ? AverageExternal : AverageInternal) + Ordinal;
        // Capped at each level so the final cast to 32 bits keeps the value.
        Result = std::min<int64_t>(Result, INT32_MAX);
      },
      true, FoundChanges);
  return static_cast<int32_t>(Result);
}

int32_t TQRVIndexNavigator::GetRowCountEstimate(TQRVValues& SearchValues, int32_t PartialLength,
                                                bool CaseInsensitive, bool& FoundChanges) {
  return Estimate(TEstimate::Lower, SearchValues, PartialLength, CaseInsensitive, FoundChanges);
}

int32_t TQRVIndexNavigator::GetNextRowCountEstimate(TQRVValues& SearchValues, int32_t PartialLength,
                                                    bool CaseInsensitive, bool& FoundChanges) {
  return Estimate(TEstimate::Upper, SearchValues, PartialLength, CaseInsensitive, FoundChanges);
}

// True only when the leaf search finds the exact key values and that entry holds ExistingNumber;
// changes are not detected here.
bool TQRVIndexNavigator::Verify(TQRVKeyValues& ExistingValues, int32_t ExistingNumber) {
  SelectIndex();
  if (IndexEmpty()) return false;
  TLevelGuard Guard(*this);
  int32_t LeafResult = 0;
  bool FoundChanges = false;
  Descend([&](TQRVIndexPage& P, TQRVIndexKey& K) { LeafResult = P.SearchKey(ExistingValues, K); }, false,
          FoundChanges);
  TQRVIndexLevel& Leaf = Level(FLevel);
  return LeafResult == 0 && Leaf.Page()->KeyCount() > 0 && Leaf.Key().GetNumber() == ExistingNumber;
}

// ---- maintenance ------------------------------------------------------------------------

void TQRVIndexNavigator::Update(TQRVKeyValues& /*ExistingValues*/, int32_t /*ExistingNumber*/) { SelectIndex(); }

// Tries the remembered last leaf first; otherwise forgets it and runs a full descent. An empty
// index gets a root that is also a leaf.
void TQRVIndexNavigator::Insert(TQRVKeyValues& NewValues, int32_t NewNumber) {
  SelectIndex();
  if (AppendToLastLeaf(NewValues, NewNumber)) return;
  FAppendLeaf = 0;
  int32_t AppendLeaf = 0;
  {
    TLevelGuard Guard(*this);
    if (IndexEmpty()) {
      TQRVIndexPage* Root = FIndexManager->GetNextFreePage(ptRootLeaf);
      TQRVIndexLevel& L = Level(0);
      L.SetPage(Root);
      FIndexManager->SetRootNumber(Root->Number());
      Root->InsertKey(NewValues, NewNumber, L.Key());
      return;
    }
    bool FoundChanges = false;
    Descend(
        [&](TQRVIndexPage& P, TQRVIndexKey& K) {
          if (!P.IsLeaf()) P.SearchKey(NewValues, K, true);
        },
        false, FoundChanges);
    TQRVIndexLevel& Leaf = Level(FLevel);
    TQRVIndexPage* LeafPage = Leaf.Page();
    LeafPage->InsertKey(NewValues, NewNumber, Leaf.Key());
    // Read from the leaf level's key after InsertKey, before AdjustLevels may move it.
    const bool Last = Leaf.Key().KeyIndex() == LeafPage->KeyCount() - 1;
    AdjustLevels();
    // A key that went last on the last leaf, which did not split: keys
    // written in ascending order (a result in its own order) go there next.
    if (Last && LeafPage->NextNumber() == 0 && LeafPage->IsLeaf() && !LeafPage->Overflowed())
      AppendLeaf = LeafPage->Number();
  }
  FAppendLeaf = AppendLeaf;
  // Read after the writes, so this insert's own changes do not invalidate the remembered leaf.
  FAppendVersion = FIndexManager->ContentVersion();
}

bool TQRVIndexNavigator::AppendToLastLeaf(TQRVKeyValues& NewValues, int32_t NewNumber) {
  // While the file's content version stays, no page of it changed since
  // the last insert left the leaf the last one of the index: a key past
  // its last key belongs on it, where the descent would lead.
  if (FAppendLeaf == 0 || FAppendVersion != FIndexManager->ContentVersion() || IndexEmpty()) return false;
  {
    TLevelGuard Guard(*this);
    TQRVIndexPage* Page = FIndexManager->GetPage(FAppendLeaf);
    TQRVIndexLevel& Leaf = Level(0);
    Leaf.SetPage(Page);
    // When the leaf gained a successor or AppendKey declines, the full insert runs instead.
    if (Page->NextNumber() != 0 || !Page->AppendKey(NewValues, NewNumber, Leaf.Key())) return false;
  }
  // The append itself changes the version, so it is read again for the next call.
  FAppendVersion = FIndexManager->ContentVersion();
  return true;
}

// The child's first key changed: the parent's entry for it is replaced by one holding the new
// first key, and FLevel moves up to the parent.
void TQRVIndexNavigator::ReplaceParentEntry() {
  TQRVIndexLevel& Child = Level(FLevel);
  --FLevel;
  TQRVIndexLevel& Parent = Level(FLevel);
  Parent.Page()->DeleteKey(Parent.Key());
  Child.Key().First();
  Parent.Page()->InsertKey(Child.Key(), Child.Page()->Number(), Parent.Key());
}

// Walks up from FLevel after a change. A page that fits stops the walk unless its first entry
// changed, which must be carried into the parent. An overflowing page is split into a new page,
// linked in after it when a leaf; a split root gets a new root above both halves, otherwise the
// parent gains an entry for the new page and the loop checks whether the parent now overflows.
void TQRVIndexNavigator::AdjustLevels() {
  for (;;) {
    TQRVIndexLevel& L = Level(FLevel);
    TQRVIndexPage* P = L.Page();
    if (!P->Overflowed()) {
      // The root has no parent, and an empty page has no first key to carry up.
      if (FLevel == 0 || P->KeyCount() == 0 || !OnFirstEntry(L.Key())) return;
      ReplaceParentEntry();
      continue;
    }
    const bool ChangedFirst = OnFirstEntry(L.Key());
    const bool Leaf = P->IsLeaf();
    TQRVIndexPage* NewPage = FIndexManager->GetNextFreePage(Leaf ? ptLeaf : ptInternal);
    FSplitLevel->SetPage(NewPage);
    if (Leaf) {
      NewPage->SetPriorNumber(P->Number());
      NewPage->SetNextNumber(P->NextNumber());
      if (P->NextNumber() != 0) {
        TQRVIndexPage* Following = FIndexManager->GetPage(P->NextNumber());
        Following->SetPriorNumber(NewPage->Number());
        Following->SetModified(true);
        FIndexManager->PutPage(Following);
      }
      P->SetNextNumber(NewPage->Number());
    }
    P->Split(*NewPage);
    FSplitLevel->Key().First();
    L.Key().First();
    if (FLevel == 0) {
      if (P->PageType() == ptRootLeaf) {
        P->SetPageType(ptLeaf);
      } else {
        P->SetPageType(ptInternal);
        // Internal page and key totals leave the root out, so a root turning internal adds itself
        // and the rows of both halves.
        FIndexManager->IncInternalPages();
        FIndexManager->SetInternalKeys(FIndexManager->InternalKeys() + P->RowCount() + NewPage->RowCount());
      }
      P->SetModified(true);
      TQRVIndexPage* Root = FIndexManager->GetNextFreePage(ptRoot);
      FRootLevel->SetPage(Root);
      Root->InsertKey(L.Key(), P->Number(), FRootLevel->Key());
      Root->InsertKey(FSplitLevel->Key(), NewPage->Number(), FRootLevel->Key());
      FIndexManager->SetRootNumber(Root->Number());
      return;
    }
    --FLevel;
    TQRVIndexLevel& Parent = Level(FLevel);
    TQRVIndexPage* ParentPage = Parent.Page();
    // A changed first key also replaces the parent's old entry for P, besides adding the new
    // page's entry.
    if (ChangedFirst) {
      ParentPage->DeleteKey(Parent.Key());
      ParentPage->InsertKey(FSplitLevel->Key(), NewPage->Number(), Parent.Key());
      ParentPage->InsertKey(L.Key(), P->Number(), Parent.Key());
    } else {
      ParentPage->InsertKey(FSplitLevel->Key(), NewPage->Number(), Parent.Key());
    }
    // The new page is returned once its entry is in the parent; P stays held by its level.
    FSplitLevel->SetPage(nullptr);
    FIndexManager->PutPage(NewPage);
  }
}

// Puts the current root page on the free list and installs the given page as root; 0 leaves the
// index empty.
void TQRVIndexNavigator::FreeRootTo(int32_t Number) {
  TQRVIndexPage* Root = Level(0).Page();
  FIndexManager->SetNextFreePage(*Root);
  FIndexManager->SetRootNumber(Number);
}

// Finds and removes the entry, then repairs pages upward: an empty page is freed and its parent's
// entry removed, an underfull leaf merges into its prior sibling when it fits, and a root left
// with one child hands the root over to it. A missing entry is ignored for text indexes and
// reported as corruption otherwise.
void TQRVIndexNavigator::Delete(TQRVKeyValues& ExistingValues, int32_t /*ExistingNumber*/) {
  SelectIndex();
  TLevelGuard Guard(*this);
  int32_t LeafResult = 1;
  if (!IndexEmpty()) {
    bool FoundChanges = false;
    Descend([&](TQRVIndexPage& P, TQRVIndexKey& K) { LeafResult = P.SearchKey(ExistingValues, K); }, false,
            FoundChanges);
    // A leaf with no keys cannot hold the entry found.
    if (LeafResult == 0 && Level(FLevel).Page()->KeyCount() == 0) LeafResult = 1;
  }
  if (LeafResult != 0) {
    if (FIndex->IndexType() == itTextIndex) return;
    FIndexManager->RaiseCorrupt(FormatMsg(Detail601MissingKey, {FIndex->Name()}));
  }
  {
    TQRVIndexLevel& Leaf = Level(FLevel);
    Leaf.Page()->DeleteKey(Leaf.Key());
  }
  for (;;) {
    TQRVIndexLevel& L = Level(FLevel);
    TQRVIndexPage* P = L.Page();
    if (!P->Underflowed()) break;
    const uint8_t Type = P->PageType();
    if (Type == ptRootLeaf) {
      if (P->KeyCount() == 0) {
        FreeRootTo(0);
        return;
      }
      break;
    }
    if (Type == ptRoot) {
      if (P->KeyCount() == 0) {
        FreeRootTo(0);
        return;
      }
      // A root with one child is replaced by that child; its sibling links are cleared because a
      // root has none, and an internal child leaves the internal totals.
      if (P->RowCount() == 1) {
        L.Key().First();
        const int32_t ChildNumber = L.Key().GetNumber();
        TQRVIndexPage* Child = FIndexManager->GetPage(ChildNumber);
        FRootLevel->SetPage(Child);
        if (Child->IsLeaf()) {
          Child->SetPageType(ptRootLeaf);
        } else {
          Child->SetPageType(ptRoot);
          FIndexManager->DecInternalPages();
          FIndexManager->SetInternalKeys(FIndexManager->InternalKeys() - Child->RowCount());
        }
        Child->SetNextNumber(0);
        Child->SetPriorNumber(0);
        Child->SetModified(true);
        FreeRootTo(ChildNumber);
        return;
      }
      break;
    }
    // Types 1 and 2 below the root.
    if (P->KeyCount() == 0) {
      // A leaf is unlinked from both neighbours before being freed, so the chain skips it.
      if (Type == ptLeaf) {
        if (P->PriorNumber() != 0) {
          TQRVIndexPage* Prev = FIndexManager->GetPage(P->PriorNumber());
          Prev->SetNextNumber(P->NextNumber());
          Prev->SetModified(true);
          FIndexManager->PutPage(Prev);
        }
        if (P->NextNumber() != 0) {
          TQRVIndexPage* Following = FIndexManager->GetPage(P->NextNumber());
          Following->SetPriorNumber(P->PriorNumber());
          Following->SetModified(true);
          FIndexManager->PutPage(Following);
        }
      }
      FIndexManager->SetNextFreePage(*P);
      --FLevel;
      TQRVIndexLevel& Parent = Level(FLevel);
      Parent.Page()->DeleteKey(Parent.Key());
      continue;
    }
    // Only a leaf with a prior sibling merges; other underfull pages stay as they are.
    if (Type != ptLeaf || P->PriorNumber() == 0) break;
    TQRVIndexPage* Prev = FIndexManager->GetPage(P->PriorNumber());
    FMergeLevel->SetPage(Prev);
    if (!P->HasRoomFor(*Prev)) {
      FMergeLevel->SetPage(nullptr);
      FIndexManager->PutPage(Prev);
      break;
    }
    int32_t Adjust = 0;
    // For non-unique keys, when the prior leaf's last key equals P's first, that key's rows are
    // added to the prior entry and Merge is told so with Adjust 1.
    if (!P->UniqueKeys() && Prev->KeyCount() > 0) {
      TQRVIndexKey& PrevLast = FMergeLevel->Key();
      PrevLast.Last();
      L.Key().First();
      if (PrevLast.Compare(L.Key(), 0, false) == 0) {
        PrevLast.IncRowCount(L.Key().RowCount());
        Adjust = 1;
      }
    }
    P->Merge(*Prev, Adjust);
    Prev->SetNextNumber(P->NextNumber());
    Prev->SetModified(true);
    if (P->NextNumber() != 0) {
      TQRVIndexPage* Following = FIndexManager->GetPage(P->NextNumber());
      Following->SetPriorNumber(Prev->Number());
      Following->SetModified(true);
      FIndexManager->PutPage(Following);
    }
    FIndexManager->SetNextFreePage(*P);
    FMergeLevel->SetPage(nullptr);
    FIndexManager->PutPage(Prev);
    // P is freed; its parent's entry goes too, and the loop checks whether the parent now
    // underflows.
    --FLevel;
    TQRVIndexLevel& Parent = Level(FLevel);
    Parent.Page()->DeleteKey(Parent.Key());
  }
  // A walk that stopped on a page still in use may have changed its first entry, which is carried
  // up here.
  AdjustLevels();
}

}  // namespace qrv
