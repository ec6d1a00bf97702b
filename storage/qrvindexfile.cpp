/*
 * Manages the index file of a table: after the file's common header it keeps one header entry per
 * index (root page, inner and leaf page counts, key counts), and it stores every index's B-tree
 * pages in a single page cache with one free list shared by all indexes. FIndexNumber selects the
 * entry that Header(), RootNumber() and the counters act on, so each whole-index operation sets it
 * first. A page taken with GetPage must be given back through PutPage; TPageHold does this at the
 * end of a scope. The tree passes (FreeTree, WalkTree, VerifyTree) keep their own stacks and a
 * bitmap of visited pages, so a loop in the links ends the pass. Verification runs in two steps:
 * VerifyStructure checks the root numbers, then VerifyBuffers walks the free list and each tree
 * and compares what it counted with the header entries.
 */
#include "storage/qrvindexfile.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvsession.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvstream.h"
#include "sql/qrvvalue.h"
#include "storage/qrvheaderblock.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexpage.h"

namespace qrv {

namespace {

constexpr std::u16string_view IndexBufferName = u"index page";
constexpr std::u16string_view DumpRule = u"==============================";
constexpr std::u16string_view CRLF = u"\r\n";

// Verification findings (log lines, not errors).
constexpr std::u16string_view VerifyInvalidRoot = u"Invalid root %s pointer (%s)";
// VerifyStatus goes through VerificationStatusMessage once per index, just before that index's
// tree is checked. The other formats are filled with the buffer name, the page number and the bad
// value, and are logged as findings.
constexpr std::u16string_view VerifyStatus = u"Verifying %s %s (structure-only)";
constexpr std::u16string_view VerifyRecursiveRoot = u"Invalid recursive root %s pointer (%s)";
constexpr std::u16string_view VerifyErrorAccessing = u"Error accessing %s (%s)";
constexpr std::u16string_view VerifyInternalCount = u"Invalid internal %s count (%s)";
constexpr std::u16string_view VerifyInternalKeyCount = u"Invalid internal %s key count (%s)";
constexpr std::u16string_view VerifyExternalCount = u"Invalid external %s count (%s)";
constexpr std::u16string_view VerifyExternalKeyCount = u"Invalid external %s key count (%s)";
constexpr std::u16string_view VerifyNextPointer = u"Invalid next %s %s pointer (%s)";
constexpr std::u16string_view VerifyPriorPointer = u"Invalid prior %s %s pointer (%s)";
constexpr std::u16string_view VerifyKeyCount = u"Invalid %s %s key count (%s)";
constexpr std::u16string_view VerifyKeyValue = u"Invalid %s %s key value (%s)";
constexpr std::u16string_view VerifyRowPointer = u"Invalid %s %s key row pointer (%s)";
constexpr std::u16string_view VerifyPagePointer = u"Invalid %s %s key page pointer (%s)";
constexpr std::u16string_view VerifyRecursivePage = u"Invalid recursive %s %s key page pointer (%s)";

// Decimal digits and the minus sign are ASCII, so widening each char to char16_t gives the same
// text; -42 becomes u"-42".
std::u16string IntText(int64_t Value) {
  std::string S = std::to_string(Value);
  return std::u16string(S.begin(), S.end());
}

// Rounds a non-negative value up to a multiple of 8 using integer division: 13 gives 20/8*8 = 16,
// and 16 gives 23/8*8 = 16.
int32_t RoundUp8(int32_t Value) { return (Value + 7) / 8 * 8; }

// Holds a page of the cache until the scope ends.
class TPageHold {
 public:
  TPageHold(TQRVIndexManager& Manager, TQRVIndexPage* Page) : FManager(Manager), FPage(Page) {}
  // Gives the page back to the manager. Exceptions are swallowed because this destructor can run
  // during unwinding, where a second exception would terminate the program.
  ~TPageHold() {
    try {
      FManager.PutPage(FPage);
    } catch (...) {
    }
  }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TQRVIndexPage* operator->() const { return FPage; }
  TQRVIndexPage& operator*() const { return *FPage; }
  // Passes the duty of putting the page back to the caller. The hold then keeps nullptr.
  TQRVIndexPage* Release() { return std::exchange(FPage, nullptr); }

 private:
  TQRVIndexManager& FManager;
  TQRVIndexPage* FPage;
};

// The Numbers of every entry of a page, in entry order: the children of
// an inner page.
std::vector<int32_t> EntryNumbers(TQRVIndexPage& Page, TQRVIndexKey& Key) {
  std::vector<int32_t> Numbers;
  // On a page without keys there is no entry for First to stand on, so the answer is an empty
  // list.
  if (Page.KeyCount() == 0) return Numbers;
  // RowCount is used only as a capacity hint; the loop pushes one number per key.
  Numbers.reserve(static_cast<size_t>(Page.RowCount()));
  Key.SetIndexPage(&Page);
  Key.First();
  do {
    Numbers.push_back(Key.GetNumber());
  } while (Key.Next());
  return Numbers;
}

// Joins the key's values with Separator, writing a missing or null value as NULL. The values 1,
// null and "a" joined with "|" give "1|NULL|a".
std::u16string KeyValuesText(TQRVKeyValues& Key, std::u16string_view Separator) {
  std::u16string Text;
  for (int32_t I = 0; I < Key.Count(); ++I) {
    if (I > 0) Text += Separator;
    TQRVValue* Value = Key.Items(I);
    Text += Value == nullptr || Value->Null() ? std::u16string(u"NULL") : Value->AsString();
  }
  return Text;
}

}  // namespace

TQRVIndexManager::TQRVIndexManager(TQRVTableFileOwner* Owner) : TQRVTableFileManager(Owner) {}

TQRVIndexManager::~TQRVIndexManager() = default;

// ---- selected index and statistics ---------------------------------------------------

TQRVIndex* TQRVIndexManager::ActiveIndex() {
  // Answers nullptr when there is no table or FIndexNumber lies outside the catalog's index list.
  TQRVIndexes* Indexes = GetIndexes();
  if (Indexes == nullptr || FIndexNumber < 0 || FIndexNumber >= Indexes->Count()) return nullptr;
  return Indexes->GetIndex(FIndexNumber);
}

// For an index number without an entry, this answers FNoHeader, reset on every such call. Writes
// made through it are lost, and SaveHeaderFields never writes it, because only FIndexHeaders reach
// the file.
TQRVIndexHeader& TQRVIndexManager::Header() {
  if (FIndexNumber < 0 || FIndexNumber >= IndexHeaderCount()) {
    FNoHeader = TQRVIndexHeader();
    return FNoHeader;
  }
  return FIndexHeaders[static_cast<size_t>(FIndexNumber)];
}

// The const overload answers FNoHeader as it stands and does not reset it.
const TQRVIndexHeader& TQRVIndexManager::Header() const {
  if (FIndexNumber < 0 || FIndexNumber >= IndexHeaderCount()) return FNoHeader;
  return FIndexHeaders[static_cast<size_t>(FIndexNumber)];
}

void TQRVIndexManager::Modify() { SetModified(true); }

// The setters compare first, so writing an unchanged value does not mark the manager modified. The
// Inc and Dec methods below always mark it.
void TQRVIndexManager::SetRootNumber(int32_t Value) {
  if (Header().RootNumber == Value) return;
  Header().RootNumber = Value;
  Modify();
}

void TQRVIndexManager::SetInternalPages(int32_t Value) {
  if (Header().InternalPages == Value) return;
  Header().InternalPages = Value;
  Modify();
}

void TQRVIndexManager::SetInternalKeys(int32_t Value) {
  if (Header().InternalKeys == Value) return;
  Header().InternalKeys = Value;
  Modify();
}

void TQRVIndexManager::IncInternalPages() {
  ++Header().InternalPages;
  Modify();
}

void TQRVIndexManager::DecInternalPages() {
  --Header().InternalPages;
  Modify();
}

void TQRVIndexManager::IncInternalKeys() {
  ++Header().InternalKeys;
  Modify();
}

void TQRVIndexManager::DecInternalKeys() {
  --Header().InternalKeys;
  Modify();
}

void TQRVIndexManager::IncExternalKeys() {
  ++Header().ExternalKeys;
  Modify();
}

void TQRVIndexManager::DecExternalKeys() {
  --Header().ExternalKeys;
  Modify();
}

// Integer averages: 10 keys in 3 pages give 3. With no pages the answer is 0, which avoids a
// division by zero.
int32_t TQRVIndexManager::AverageInternalKeys() const {
  const TQRVIndexHeader& H = Header();
  return H.InternalPages > 0 ? H.InternalKeys / H.InternalPages : 0;
}

int32_t TQRVIndexManager::AverageExternalKeys() const {
  const TQRVIndexHeader& H = Header();
  return H.ExternalPages > 0 ? H.ExternalKeys / H.ExternalPages : 0;
}

// The cost is the number of leaf pages the count spans, rounded up, times the page size. With an
// average of 50 keys and a value of 120, that is 120/50 = 2, plus 1 for the remainder, so 3 pages;
// with 4096-byte pages the cost is 12288.
int64_t TQRVIndexManager::GetCostForCount(int64_t Value) {
  const int64_t PageSize = GetIndexPageSize();
  const int64_t Average = AverageExternalKeys();
  // Without leaf pages there is nothing to divide by: one page.
  if (Average <= 0 || Value <= Average) return PageSize;
  return (Value / Average + (Value % Average != 0 ? 1 : 0)) * PageSize;
}

// ---- table facts -----------------------------------------------------------------------

int32_t TQRVIndexManager::MaxIndexCount() {
  // The number of whole entries that fit after the common header: (available size - common size) /
  // entry size, rounded down.
  return (GetAvailableHeaderSize() - CommonHeaderSize) / IndexHeaderEntrySize;
}

void TQRVIndexManager::CheckIndexCount(int32_t Count) {
  const int32_t Max = MaxIndexCount();
  if (Count <= Max) return;
  // Error 405 names the table type, the table name and the limit.
  throw EQRVException(405, FormatMsg(Msg405MaximumReachedIn, {u"index", TableTypeName(), TableName(), IntText(Max)}));
}

void TQRVIndexManager::SizeHeaders(int32_t Count) {
  CheckIndexCount(Count);
  // A negative count becomes zero. Existing entries are kept, new ones are zeroed, and entries
  // beyond Count are cut off.
  FIndexHeaders.resize(static_cast<size_t>(std::max(Count, 0)));
}

std::u16string TQRVIndexManager::GetDefaultFileExtension() {
  const TQRVEngineManagerSettings* Settings = EngineSettings();
  // Without engine settings the extension falls back to the built-in one.
  return Settings != nullptr ? Settings->IndexExtension() : std::u16string(u".QRVIdx");
}

int32_t TQRVIndexManager::GetAvailableHeaderSize() {
  return GetSystemTable() ? SystemIndexFileHeaderAreaSize : IndexFileHeaderAreaSize;
}

// Covers whichever is larger, the catalog's count or the entry count, capped at MaxIndexCount, and
// rounds the size up to a multiple of 8.
int32_t TQRVIndexManager::GetActualHeaderSize() {
  TQRVIndexes* Indexes = GetIndexes();
  // Between a drop and the catalog's removal of the index the list is one
  // longer than the entries; the padding covers the difference.
  const int32_t Count = std::max(Indexes != nullptr ? Indexes->Count() : 0, IndexHeaderCount());
  return RoundUp8(CommonHeaderSize + IndexHeaderEntrySize * std::min(Count, MaxIndexCount()));
}

void TQRVIndexManager::CreateAndOpen() {
  TQRVIndexes* Indexes = GetIndexes();
  // The count is checked before the base class touches the file, so a table with too many indexes
  // raises 405 before any file is created.
  CheckIndexCount(Indexes != nullptr ? Indexes->Count() : 0);
  TQRVTableFileManager::CreateAndOpen();
}

void TQRVIndexManager::Open() {
  TQRVIndexes* Indexes = GetIndexes();
  CheckIndexCount(Indexes != nullptr ? Indexes->Count() : 0);
  TQRVTableFileManager::Open();
}

void TQRVIndexManager::InitializeHeader() {
  TQRVIndexes* Indexes = GetIndexes();
  const int32_t Count = Indexes != nullptr ? Indexes->Count() : 0;
  CheckIndexCount(Count);
  TQRVTableFileManager::InitializeHeader();
  // One zeroed entry per catalog index: every index starts empty, with root 0.
  FIndexHeaders.assign(static_cast<size_t>(Count), TQRVIndexHeader());
}

// The number of entries comes from the catalog, not from the file. The entries are read in index
// order from CommonHeaderSize, five integers each.
void TQRVIndexManager::LoadHeaderFields() {
  TQRVIndexes* Indexes = GetIndexes();
  const int32_t Count = Indexes != nullptr ? Indexes->Count() : 0;
  CheckIndexCount(Count);
  TQRVTableFileManager::LoadHeaderFields();
  TQRVMemoryStream& Stream = HeaderStream();
  FIndexHeaders.assign(static_cast<size_t>(Count), TQRVIndexHeader());
  Stream.SetPosition(CommonHeaderSize);
  for (TQRVIndexHeader& H : FIndexHeaders) {
    // A header shorter than the entries reads as empty indexes.
    if (Stream.Available() < IndexHeaderEntrySize) break;
    H.RootNumber = Stream.ReadInteger();
    H.InternalPages = Stream.ReadInteger();
    H.InternalKeys = Stream.ReadInteger();
    H.ExternalPages = Stream.ReadInteger();
    H.ExternalKeys = Stream.ReadInteger();
  }
}

void TQRVIndexManager::SaveHeaderFields(bool IncrementUpdateCounter) {
  TQRVTableFileManager::SaveHeaderFields(IncrementUpdateCounter);
  TQRVMemoryStream& Stream = HeaderStream();
  // The size also covers every entry held in memory, so no entry is cut off when there are more
  // entries than the capped actual size allows.
  const int32_t Size = std::max(GetActualHeaderSize(), RoundUp8(CommonHeaderSize + IndexHeaderEntrySize * IndexHeaderCount()));
  if (Stream.Size() < Size) Stream.SetSize(Size);
  Stream.SetPosition(CommonHeaderSize);
  TQRVHeaderBlock Block(Stream);
  for (const TQRVIndexHeader& H : FIndexHeaders) {
    Block.Int32(H.RootNumber);
    Block.Int32(H.InternalPages);
    Block.Int32(H.InternalKeys);
    Block.Int32(H.ExternalPages);
    Block.Int32(H.ExternalKeys);
  }
  // The block writes to the stream only when flushed, so it must be flushed before Position is
  // read for the padding below.
  Block.Flush();
  // The padding carries no data; it goes in one write, not byte by byte
  // (the header is saved at every flush).
  static constexpr uint8_t Zeros[64] = {};
  // Zeros go from the current position up to Size in chunks of at most 64 bytes: with Size 200 and
  // the position at 164, one 36-byte write. A stream longer than Size is not shortened.
  for (int64_t Left = Size - Stream.Position(); Left > 0;) {
    const auto Chunk = static_cast<int32_t>(std::min<int64_t>(Left, sizeof(Zeros)));
    Stream.Write(Zeros, Chunk);
    Left -= Chunk;
  }
}

std::u16string TQRVIndexManager::GetBufferName() { return std::u16string(IndexBufferName); }

std::unique_ptr<TQRVTableFileBuffer> TQRVIndexManager::CreateBuffer() { return CreateNewPage(); }

int32_t TQRVIndexManager::GetMaxBuffers() {
  const int32_t PageSize = GetIndexPageSize();
  // How many pages fit in the index buffer budget, with at least 8: 65536 / 4096 gives 16. A page
  // size of 0 also gives 8.
  return std::max(PageSize > 0 ? GetMaxIndexBufferSize() / PageSize : 0, 8);
}

int32_t TQRVIndexManager::GetBufferSize() { return GetIndexPageSize(); }

int32_t TQRVIndexManager::GetBufferStreamSize() { return GetIndexPageSize(); }

// ---- pages -------------------------------------------------------------------------------

std::unique_ptr<TQRVIndexPage> TQRVIndexManager::CreateNewPage() {
  auto Page = std::make_unique<TQRVIndexPage>(*this);
  return Page;
}

// Both overloads pass the fetched page through CheckPageOwner, so a page cached for another index
// never comes back to this one.
TQRVIndexPage* TQRVIndexManager::GetPage(int32_t PageNumber) {
  return CheckPageOwner(static_cast<TQRVIndexPage*>(GetBufferOrRaise(PageNumber, false, 0, 0)));
}

TQRVIndexPage* TQRVIndexManager::GetPage(int32_t PageNumber, bool& FoundChanges) {
  return CheckPageOwner(static_cast<TQRVIndexPage*>(GetBuffer(PageNumber, false, FoundChanges, 0, 0)));
}

TQRVIndexPage* TQRVIndexManager::CheckPageOwner(TQRVIndexPage* Page) {
  // Every link of a tree leads to a page of the same index: a page still
  // cached for another index has that index's entry layout, which the
  // keys of this one would read outside the page's entries. Free pages
  // belong to no index until they are taken.
  if (Page == nullptr || FReadingFreePage || Page->OwnerIndex() == ActiveIndex()) return Page;
  // The page goes back to the cache before the raise, so the failed fetch does not leave it held.
  PutPage(Page);
  RaiseBufferCorrupt(Detail601InvalidNumber);
}

void TQRVIndexManager::PutPage(TQRVIndexPage* Page) { ReleaseBuffer(Page); }

TQRVIndexPage* TQRVIndexManager::GetNextFreePage(uint8_t NewPageType) {
  // A free page keeps the bytes of whichever index freed it: its entries
  // are not read. Without one the file grows by a page.
  const bool FromList = RawNextFreeNumber() != 0;
  TQRVIndexPage* Page = FromList ? GetFreePage(RawNextFreeNumber())
                                 : static_cast<TQRVIndexPage*>(GetBufferOrRaise(NextNumber(), false, 0, 0, true));
  // The head moves on to the page's next link before Initialize clears the page; in the other
  // order the rest of the list would be lost.
  if (FromList) SetNextFreeNumber(Page->NextNumber());
  Page->Initialize();
  Page->SetPageType(NewPageType);
  Page->SetModified(true);
  // A leaf type counts in ExternalPages and ptInternal counts in InternalPages; any other type
  // changes neither counter.
  if (NewPageType == ptLeaf || NewPageType == ptRootLeaf) {
    ++Header().ExternalPages;
    Modify();
  } else if (NewPageType == ptInternal) {
    IncInternalPages();
  }
  return Page;
}

// Takes the page off the counter it was counted in, then pushes it on the head of the free list.
// With head 7, freeing page 12 gives page 12 a next link of 7 and makes 12 the head.
void TQRVIndexManager::SetNextFreePage(TQRVIndexPage& FreePage) {
  if (FreePage.IsLeaf()) {
    --Header().ExternalPages;
    Modify();
  } else if (FreePage.PageType() == ptInternal) {
    DecInternalPages();
  }
  FreePage.SetNextNumber(RawNextFreeNumber());
  FreePage.SetModified(true);
  SetNextFreeNumber(FreePage.Number());
}

// ---- whole indexes ---------------------------------------------------------------------

void TQRVIndexManager::CreateIndex(int32_t IndexNumberToCreate) {
  TQRVIndexes* Indexes = GetIndexes();
  const int32_t Count = Indexes != nullptr ? Indexes->Count() : 0;
  // The entries are grown to cover the new number even when the catalog does not list it yet.
  // SizeHeaders raises 405 when the new count passes the limit.
  SizeHeaders(std::max(Count, IndexNumberToCreate + 1));
  FIndexNumber = IndexNumberToCreate;
  Header() = TQRVIndexHeader();
  Modify();
  FlushHeader(true);
}

void TQRVIndexManager::AlterIndex(int32_t IndexNumberToAlter) {
  FIndexNumber = IndexNumberToAlter;
  // Altering keeps the index's entry but throws its tree away: the pages go to the free list and
  // the counters go back to zero.
  if (RootNumber() != 0) {
    FreeTree();
    Header() = TQRVIndexHeader();
    Modify();
  }
  FlushHeader(true);
}

bool TQRVIndexManager::DropIndex(int32_t IndexNumberToDrop) {
  FIndexNumber = IndexNumberToDrop;
  if (RootNumber() != 0) {
    // When FreeTree is cancelled, ReloadHeader discards the counters and free list changes made in
    // memory, and the drop answers false.
    if (!FreeTree()) {
      ReloadHeader();
      return false;
    }
    SetRootNumber(0);
  }
  // Erasing the entry moves every later index's entry down by one, in line with the catalog after
  // the drop.
  if (IndexNumberToDrop >= 0 && IndexNumberToDrop < IndexHeaderCount())
    FIndexHeaders.erase(FIndexHeaders.begin() + IndexNumberToDrop);
  Modify();
  FlushHeader(true);
  FIndexNumber = 0;
  return true;
}

// Frees a tree depth first. Leaves are freed as they are reached, and an inner page is freed after
// all of its children. A page already seen, outside the file, or held by more than one user is
// left alone, together with everything below it. Progress is the share of ExternalKeys freed so
// far: 250 of 1000 rows gives 25. When CheckProgress answers false, the method answers false with
// the tree partly freed.
bool TQRVIndexManager::FreeTree() {
  const int32_t Last = LastNumber();
  const int32_t Total = ExternalKeys();
  TQRVSparseBitmap Seen;
  Seen.SetBitCount(std::max(Last, 0));
  auto Key = Create<TQRVIndexKey>(GetKeyCharacterSet(), *ActiveIndex());
  int64_t Running = 0;
  // One frame per inner page on the path: its children and the next one.
  struct TFrame {
    int32_t Number;
    std::vector<int32_t> Children;
    size_t Next = 0;
  };
  std::vector<TFrame> Stack;
  auto Enter = [&](int32_t Number) {
    // Outside the file, seen before or held elsewhere: done, not freed.
    if (Number <= 0 || Number > Last || Seen.BitSet(Number)) return;
    Seen.SetBit(Number);
    TPageHold Page(*this, GetPage(Number));
    // A page held elsewhere is neither freed nor entered.
    if (Page->UseCount() > 1) return;
    if (Page->IsLeaf()) {
      Running += Page->RowCount();
      SetNextFreePage(*Page);
      return;
    }
    // The child numbers are read now, because the hold ends when the lambda returns.
    Stack.push_back(TFrame{Number, EntryNumbers(*Page, *Key)});
  };
  Enter(RootNumber());
  while (!Stack.empty()) {
    TFrame& Top = Stack.back();
    if (Top.Next < Top.Children.size()) {
      const int32_t Child = Top.Children[Top.Next++];
      const size_t Depth = Stack.size();
      Enter(Child);
      // When the child pushed a frame, its children come first; progress is checked only once a
      // leaf or a whole subtree is done.
      if (Stack.size() > Depth) continue;
      const int32_t Percent =
          Total > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(Running) / Total * 100.0)) : 100;
      if (!CheckProgress(Percent)) return false;
      continue;
    }
    const int32_t Number = Top.Number;
    Stack.pop_back();
    {
      // The page is fetched again, since its first hold ended when its frame was built.
      TPageHold Page(*this, GetPage(Number));
      if (Page->UseCount() <= 1) SetNextFreePage(*Page);
    }
    // No progress check follows the root, the last page freed.
    if (!Stack.empty()) {
      const int32_t Percent =
          Total > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(Running) / Total * 100.0)) : 100;
      if (!CheckProgress(Percent)) return false;
    }
  }
  return true;
}

// Visits pages in preorder. Children go on the stack reversed so the leftmost is popped first,
// which gives left-to-right entry order. Numbers outside the file and pages already seen are
// skipped without a finding, so a root of 0 visits nothing.
void TQRVIndexManager::WalkTree(const std::function<void(TQRVIndexPage& Page)>& Visit) {
  const int32_t Last = LastNumber();
  TQRVSparseBitmap Seen;
  Seen.SetBitCount(std::max(Last, 0));
  auto Key = Create<TQRVIndexKey>(GetKeyCharacterSet(), *ActiveIndex());
  std::vector<int32_t> Pending{RootNumber()};
  while (!Pending.empty()) {
    const int32_t Number = Pending.back();
    Pending.pop_back();
    if (Number <= 0 || Number > Last || Seen.BitSet(Number)) continue;
    Seen.SetBit(Number);
    TPageHold Page(*this, GetPage(Number));
    Visit(*Page);
    if (Page->IsLeaf()) continue;
    std::vector<int32_t> Children = EntryNumbers(*Page, *Key);
    Pending.insert(Pending.end(), Children.rbegin(), Children.rend());
  }
}

int32_t TQRVIndexManager::CalculateSpace(int32_t IndexNumberToCalculate) {
  FIndexNumber = IndexNumberToCalculate;
  int64_t Sum = 0;
  WalkTree([&](TQRVIndexPage& Page) { Sum += Page.TotalPageSize(); });
  // The sum is kept in 64 bits and capped at INT32_MAX, so a large index does not overflow the
  // int32 answer.
  return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
}

int32_t TQRVIndexManager::CalculateSlackSpace(int32_t IndexNumberToCalculate) {
  FIndexNumber = IndexNumberToCalculate;
  int64_t Sum = 0;
  WalkTree([&](TQRVIndexPage& Page) { Sum += Page.PageSize() - Page.TotalPageSize(); });
  return static_cast<int32_t>(std::min<int64_t>(Sum, INT32_MAX));
}

int32_t TQRVIndexManager::CalculateInternalPages(int32_t IndexNumberToCalculate) {
  FIndexNumber = IndexNumberToCalculate;
  int32_t Count = 0;
  WalkTree([&](TQRVIndexPage& Page) {
    // Only ptInternal pages count; the root page types do not.
    if (Page.PageType() == ptInternal) ++Count;
  });
  return Count;
}

void TQRVIndexManager::DumpIndex(int32_t IndexNumberToDump, bool RowIDs, std::u16string& Result) {
  FIndexNumber = IndexNumberToDump;
  Result.clear();
  TQRVIndex* Index = ActiveIndex();
  // An index number with no catalog index leaves Result empty.
  if (Index == nullptr) return;
  auto Key = Create<TQRVIndexKey>(GetKeyCharacterSet(), *Index);
  WalkTree([&](TQRVIndexPage& Page) {
    static constexpr std::u16string_view TypeNames[] = {u"Root Page # ", u"Internal Page # ", u"External Page # ",
                                                         u"Root/External Page # "};
    Result += CRLF;
    Result += CRLF;
    // The low two bits of the page type choose the label: 0 root, 1 internal, 2 external, 3
    // root/external.
    Result += TypeNames[Page.PageType() & 3];
    Result += IntText(Page.Number());
    Result += CRLF;
    Result += DumpRule;
    Result += u"\r\nPrior Page #: " + IntText(Page.PriorNumber());
    Result += u"\r\nNext Page #: " + IntText(Page.NextNumber());
    Result += u"\r\nKey Count: " + IntText(Page.KeyCount());
    Result += u"\r\nRow Count: " + IntText(Page.RowCount());
    Result += u"\r\nTotal Page Size: " + IntText(Page.TotalPageSize());
    Result += CRLF;
    Result += DumpRule;
    Result += CRLF;
    Key->SetIndexPage(&Page);
    for (int32_t K = 0; K < Page.KeyCount(); ++K) {
      Key->MoveTo(K);
      Result += CRLF;
      Result += KeyValuesText(*Key, u"|");
      Result += CRLF;
      // Unique keys have one row or page pointer each. A non-unique key lists its row count and
      // first row; with RowIDs, every row follows as ID-number pairs separated by "|".
      if (Page.UniqueKeys()) {
        Result += u"\r\nRow/Page Pointer: " + IntText(Key->GetNumber());
      } else {
        Result += u"\r\nRow Count: " + IntText(Key->GetRowCount());
        Result += u"\r\nFirst Row ID: " + IntText(Key->GetRowID());
        Result += u"\r\nFirst Row/Page Pointer: " + IntText(Key->GetNumber());
        if (RowIDs) {
          const int32_t Rows = Key->GetRowCount();
          for (int32_t R = 0; R < Rows; ++R) {
            Key->MoveToRow(R);
            Result += R == 0 ? CRLF : std::u16string_view(u"|");
            Result += IntText(Key->GetRowID()) + u"-" + IntText(Key->GetNumber());
          }
        }
      }
      Result += CRLF;
    }
  });
}

// ---- hooks -----------------------------------------------------------------------------

void TQRVIndexManager::StartProgress() {
  if (TQRVSessionManager* Session = SessionManager()) Session->StartProgress();
}

bool TQRVIndexManager::CheckProgress(int32_t PercentDone) {
  TQRVSessionManager* Session = SessionManager();
  // Without a session, progress always answers true, so the work is never cancelled.
  return Session == nullptr || Session->CheckProgressInterval(PercentDone);
}

void TQRVIndexManager::EndProgress() {
  if (TQRVSessionManager* Session = SessionManager()) Session->EndProgress();
}

int32_t TQRVIndexManager::RowFileLastNumber() {
  auto* Owner = dynamic_cast<TQRVIndexFileOwner*>(TableManager());
  // Without an index file owner, the last row number is 0, which makes every leaf row pointer fail
  // the 1..RowLast check during verification.
  return Owner != nullptr ? Owner->RowFileLastNumber() : 0;
}

void TQRVIndexManager::VerificationStatusMessage(const std::u16string& Message) {
  if (auto* Owner = dynamic_cast<TQRVIndexFileOwner*>(TableManager())) Owner->VerificationStatusMessage(Message);
}

}  // namespace qrv

// ---- verification -------------------------------------------------------------------------

namespace qrv {

bool TQRVIndexManager::VerifyStructure(bool& FoundErrors, bool RepairErrors) {
  const bool Result = TQRVTableFileManager::VerifyStructure(FoundErrors, RepairErrors);
  // The roots are read and mended under the file's lock, as the common
  // checks were.
  struct TLock {
    explicit TLock(TQRVFileStream* S) : Stream(S) {
      if (Stream != nullptr) Stream->LockStream();
    }
    ~TLock() {
      if (Stream != nullptr) Stream->UnlockStream();
    }
    TQRVFileStream* Stream;
  } Lock(FileStream());
  const int32_t Last = LastNumber();
  TQRVIndexes* Indexes = GetIndexes();
  for (int32_t I = 0; I < IndexHeaderCount(); ++I) {
    TQRVIndexHeader& H = FIndexHeaders[static_cast<size_t>(I)];
    if (H.RootNumber >= 0 && H.RootNumber <= Last) continue;
    FoundErrors = true;
    LogIndexError(Indexes, I, FormatMsg(VerifyInvalidRoot, {BufferName(), IntText(H.RootNumber)}), RepairErrors);
    if (RepairErrors) {
      H.RootNumber = 0;
      Modify();
    }
  }
  return Result;
}

void TQRVIndexManager::LogIndexError(TQRVIndexes* Indexes, int32_t Index, const std::u16string& Message,
                                     bool RepairErrors) {
  // The finding names the index only when its number lies in the catalog's list.
  if (Indexes != nullptr && Index >= 0 && Index < Indexes->Count()) {
    TQRVIndex* Def = Indexes->GetIndex(Index);
    LogVerifyError(Message, Def->GetTypeName(), Def->Name(), RepairErrors);
  } else {
    LogVerifyError(Message, RepairErrors);
  }
}

// State shared by the free list walk and every tree in one VerifyBuffers run. Seen is never
// cleared, so a page reached both from the free list and from a tree, or from two trees, is
// reported as recursive. The four counters are reset for each index.
struct TQRVIndexManager::TVerifyState {
  bool RepairErrors = false;
  int32_t Last = 0;
  int32_t RowLast = 0;
  int32_t Total = 0;
  TQRVSparseBitmap Seen;
  int32_t InternalPages = 0;
  int32_t InternalKeys = 0;
  int32_t ExternalPages = 0;
  int32_t ExternalKeys = 0;
};

// Checks the selected index's tree depth first and stops at the first finding, answering tcError.
// A finding is also logged when an inner entry's key differs from the first key of its child page,
// or when a leaf row pointer lies outside 1..RowLast. Pages that pass add to the state's counters,
// which VerifyBuffers compares with the header.
TQRVIndexManager::TTreeCheck TQRVIndexManager::VerifyTree(TVerifyState& State) {
  TQRVIndexes* Indexes = GetIndexes();
  TQRVIndex& Index = *ActiveIndex();
  auto Key = Create<TQRVIndexKey>(GetKeyCharacterSet(), Index);
  const std::u16string Name = BufferName();
  auto IndexError = [&](std::u16string_view Format, int32_t Page, const std::u16string& Value) {
    LogIndexError(Indexes, FIndexNumber, FormatMsg(Format, {Name, IntText(Page), Value}), State.RepairErrors);
    return tcError;
  };
  auto FileError = [&](const std::u16string& Message) {
    LogVerifyError(Message, State.RepairErrors);
    return tcError;
  };
  struct TFrame {
    int32_t Number = 0;
    uint8_t PageType = 0;
    int32_t RowCount = 0;
    std::vector<int32_t> Children;
    std::vector<std::unique_ptr<TQRVContainedIndexKeyValues>> Keys;
    size_t Next = 0;
  };
  std::vector<TFrame> Stack;
  auto Progress = [&] {
    const int32_t Done = State.InternalPages + State.ExternalPages;
    const int32_t Percent =
        State.Total > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(Done) / State.Total * 100.0)) : 100;
    return CheckProgress(Percent);
  };
  // Checks one page; an inner page becomes a frame whose children follow.
  auto CheckPage = [&](int32_t Number, TQRVKeyValues* Expected) -> TTreeCheck {
    // The bit is set before the page is read, so a page that fails to load still counts as seen.
    State.Seen.SetBit(Number);
    try {
      TPageHold Page(*this, GetPage(Number));
      // A next link may be 0 up to Last. The prior link is checked only on leaves.
      if (Page->NextNumber() < 0 || Page->NextNumber() > State.Last)
        return FileError(FormatMsg(VerifyNextPointer, {Name, IntText(Number), IntText(Page->NextNumber())}));
      if (Page->IsLeaf() && (Page->PriorNumber() < 0 || Page->PriorNumber() > State.Last))
        return FileError(FormatMsg(VerifyPriorPointer, {Name, IntText(Number), IntText(Page->PriorNumber())}));
      if (Page->KeyCount() == 0)
        return FileError(FormatMsg(VerifyKeyCount, {Name, IntText(Number), IntText(Page->KeyCount())}));
      Key->SetIndexPage(&*Page);
      Key->First();
      // The first key on the child must match the parent entry that points to the child.
      if (Expected != nullptr && Key->Compare(*Expected, 0, false) != 0)
        return IndexError(VerifyKeyValue, Number, KeyValuesText(*Key, u","));
      if (Page->IsLeaf()) {
        do {
          const int32_t Row = Key->GetNumber();
          if (Row < 1 || Row > State.RowLast) return IndexError(VerifyRowPointer, Number, IntText(Row));
        } while (Key->Next());
        ++State.ExternalPages;
        State.ExternalKeys += Page->RowCount();
        return tcDone;
      }
      // The frame keeps copies of every entry key, because Key is moved onto each child page in
      // turn.
      TFrame Frame;
      Frame.Number = Number;
      Frame.PageType = Page->PageType();
      Frame.RowCount = Page->RowCount();
      Key->First();
      do {
        Frame.Children.push_back(Key->GetNumber());
        auto Copy = Create<TQRVContainedIndexKeyValues>(GetKeyCharacterSet(), Index);
        Copy->Assign(*Key);
        Frame.Keys.push_back(std::move(Copy));
      } while (Key->Next());
      Stack.push_back(std::move(Frame));
      return tcDone;
    } catch (const std::exception&) {
      return FileError(FormatMsg(VerifyErrorAccessing, {Name, IntText(Number)}));
    }
  };
  TTreeCheck Check = CheckPage(RootNumber(), nullptr);
  if (Check != tcDone) return Check;
  while (!Stack.empty()) {
    TFrame& Top = Stack.back();
    if (Top.Next < Top.Children.size()) {
      const size_t Entry = Top.Next++;
      const int32_t Child = Top.Children[Entry];
      // A child number outside 1..Last, or one already seen, is a finding before the child is
      // fetched.
      if (Child < 1 || Child > State.Last) return IndexError(VerifyPagePointer, Top.Number, IntText(Child));
      if (State.Seen.BitSet(Child)) return IndexError(VerifyRecursivePage, Top.Number, IntText(Child));
      const size_t Depth = Stack.size();
      // The frame may move when a child frame is pushed.
      std::unique_ptr<TQRVContainedIndexKeyValues> Expected = std::move(Top.Keys[Entry]);
      Check = CheckPage(Child, Expected.get());
      if (Check != tcDone) return Check;
      if (Stack.size() > Depth) continue;
      if (!Progress()) return tcCancelled;
      continue;
    }
    // An inner page is counted after all its children pass, and only when its type is ptInternal.
    if (Top.PageType == ptInternal) {
      ++State.InternalPages;
      State.InternalKeys += Top.RowCount;
    }
    Stack.pop_back();
    // No progress check follows the root, since the caller ends progress after the tree.
    if (!Stack.empty() && !Progress()) return tcCancelled;
  }
  return tcDone;
}

// Clears every index's rebuild flag and then walks the free list. When repairing, a bad or looping
// link cuts the list at that page, marks every index for rebuild and skips the tree checks.
// Otherwise each tree is checked, and when repairing, header counters that differ are set to the
// counted values. The answer is false only when progress is cancelled; otherwise it is the base
// class's answer.
bool TQRVIndexManager::VerifyBuffers(bool& FoundErrors, bool RepairErrors) {
  bool Result = TQRVTableFileManager::VerifyBuffers(FoundErrors, RepairErrors);
  TQRVIndexes* Indexes = GetIndexes();
  const int32_t Count = std::min(IndexHeaderCount(), Indexes != nullptr ? Indexes->Count() : 0);
  for (int32_t I = 0; I < Count; ++I) SetRequiresRebuild(*Indexes->GetIndex(I), false);
  TVerifyState State;
  State.RepairErrors = RepairErrors;
  State.Last = LastNumber();
  State.RowLast = RowFileLastNumber();
  State.Seen.SetBitCount(std::max(State.Last, 0));
  const std::u16string Name = BufferName();

  // The free list, shared by every index.
  bool Cut = false;
  int32_t Number = RawNextFreeNumber();
  while (Number >= 1 && Number <= State.Last) {
    State.Seen.SetBit(Number);
    TPageHold Page(*this, GetFreePage(Number));
    const int32_t Next = Page->NextNumber();
    std::u16string Finding;
    // A next link may be 0, or up to Last + 1. With Last 100 and a list 5 -> 9 -> 5, the link from
    // page 9 to 5 hits a seen page and is reported as recursive.
    if (Next < 0 || Next > State.Last + 1)
      Finding = FormatMsg(Detail601NextFreePointer, {Name, IntText(Next)});
    else if (Next >= 1 && Next <= State.Last && State.Seen.BitSet(Next))
      Finding = FormatMsg(Detail601RecursivePointer, {Name, IntText(Next)});
    if (Finding.empty()) {
      Number = Next;
      continue;
    }
    FoundErrors = true;
    LogVerifyError(Finding, RepairErrors);
    if (RepairErrors) {
      Page->SetNextNumber(0);
      Page->SetModified(true);
      Cut = true;
    }
    break;
  }
  if (Cut) {
    for (int32_t I = 0; I < Count; ++I) SetRequiresRebuild(*Indexes->GetIndex(I), true);
    return Result;
  }

  for (int32_t I = 0; I < Count; ++I) {
    FIndexNumber = I;
    TQRVIndex& Index = *Indexes->GetIndex(I);
    VerificationStatusMessage(FormatMsg(VerifyStatus, {Index.GetTypeName(), Index.Name()}));
    StartProgress();
    State.InternalPages = State.InternalKeys = State.ExternalPages = State.ExternalKeys = 0;
    TQRVIndexHeader& H = FIndexHeaders[static_cast<size_t>(I)];
    State.Total = H.InternalPages + H.ExternalPages;
    TTreeCheck Check = tcDone;
    if (H.RootNumber != 0) {
      if (H.RootNumber < 0 || H.RootNumber > State.Last) {
        Check = tcError;
        LogIndexError(Indexes, I, FormatMsg(VerifyInvalidRoot, {Name, IntText(H.RootNumber)}), RepairErrors);
      } else if (State.Seen.BitSet(H.RootNumber)) {
        Check = tcError;
        LogIndexError(Indexes, I, FormatMsg(VerifyRecursiveRoot, {Name, IntText(H.RootNumber)}), RepairErrors);
      } else {
        Check = VerifyTree(State);
      }
    }
    if (Check == tcCancelled) {
      EndProgress();
      return false;
    }
    if (Check == tcError) {
      FoundErrors = true;
      SetRequiresRebuild(Index, true);
    } else {
      // Stored refers to the header fields, so a repair writes through to the entry.
      const struct {
        std::u16string_view Format;
        int32_t& Stored;
        int32_t Counted;
      } Counters[] = {{VerifyInternalCount, H.InternalPages, State.InternalPages},
                      {VerifyInternalKeyCount, H.InternalKeys, State.InternalKeys},
                      {VerifyExternalCount, H.ExternalPages, State.ExternalPages},
                      {VerifyExternalKeyCount, H.ExternalKeys, State.ExternalKeys}};
      for (const auto& C : Counters) {
        if (C.Stored == C.Counted) continue;
        FoundErrors = true;
        LogIndexError(Indexes, I, FormatMsg(C.Format, {Name, IntText(C.Stored)}), RepairErrors);
        if (RepairErrors) {
          C.Stored = C.Counted;
          Modify();
        }
      }
    }
    EndProgress();
  }
  return Result;
}

TQRVIndexPage* TQRVIndexManager::GetFreePage(int32_t Number) {
  // The flag makes CheckPageOwner accept a page of any owner. It is cleared on both the normal and
  // the throwing path.
  FReadingFreePage = true;
  try {
    TQRVIndexPage* Page = GetPage(Number);
    FReadingFreePage = false;
    return Page;
  } catch (...) {
    FReadingFreePage = false;
    throw;
  }
}

}  // namespace qrv

// ---- table facts (the table definition's) -----------------------------------------

namespace qrv {

// Without a table, these fall back to null, 0, false, "table" or an empty name. A page size of 0
// then gives 8 buffers and a count cost of 0.
TQRVIndexes* TQRVIndexManager::GetIndexes() { return Table() != nullptr ? &Table()->Indexes() : nullptr; }

int32_t TQRVIndexManager::GetIndexPageSize() { return Table() != nullptr ? Table()->IndexPageSize() : 0; }

int32_t TQRVIndexManager::GetMaxIndexBufferSize() { return Table() != nullptr ? Table()->MaxIndexBufferSize() : 0; }

bool TQRVIndexManager::GetSystemTable() { return Table() != nullptr && Table()->SystemObject(); }

std::u16string TQRVIndexManager::TableTypeName() { return Table() != nullptr ? Table()->TypeName() : u"table"; }

std::u16string TQRVIndexManager::TableName() { return Table() != nullptr ? Table()->Name() : std::u16string(); }

void TQRVIndexManager::SetRequiresRebuild(TQRVIndex& Index, bool Value) { Index.SetRequiresRebuild(Value); }

}  // namespace qrv
