// The index file of a table: every index of the table as a B+tree of
// pages (storage/qrvindexpage.h) in one numbering, with one free list
// shared by all indexes.
//
// File layout (integers little-endian int32):
//
//   offset                       size   content
//   0                            54     common table-file header
//   54 + 20 x i                  20     header entry of index i, in the
//                                       order of the table's indexes:
//     +0   RootNumber      root page; 0 while the index has no entries
//     +4   InternalPages   pages of type 1
//     +8   InternalKeys    entries on pages of type 1
//     +12  ExternalPages   leaf pages (types 2 and 3)
//     +16  ExternalKeys    entries on leaf pages: the index's entries
//   54 + 20 x n                  ..     padding to ActualHeaderSize, a
//                                       multiple of 8
//   AvailableHeaderSize + (N - 1) x page size   page N (N >= 1)
//
// AvailableHeaderSize is 8192 (1024 for tables of system databases), so
// at most 406 (48) header entries fit before page 1: a table with more
// indexes is refused with 405 before anything is written. A type-0 root
// and its entries are counted nowhere; a type-3 root counts as a leaf.
//
// Whole-tree walks (freeing, space, dumps, verification) keep their own
// stack and a bitmap of the pages they have visited, so a damaged tree can
// neither loop nor overflow the thread's stack, and no page is freed twice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/qrvtablefile.h"

namespace qrv {

class TQRVIndex;
class TQRVIndexes;
class TQRVIndexPage;

struct TQRVIndexHeader {
  int32_t RootNumber = 0;
  int32_t InternalPages = 0;
  int32_t InternalKeys = 0;
  int32_t ExternalPages = 0;
  int32_t ExternalKeys = 0;
};
using TQRVIndexHeaders = std::vector<TQRVIndexHeader>;

inline constexpr int32_t IndexHeaderEntrySize = 20;
inline constexpr int32_t IndexFileHeaderAreaSize = 8192;
inline constexpr int32_t SystemIndexFileHeaderAreaSize = 1024;

// What the index file needs of its table manager beyond the common owner:
// the row file's last row number (verification checks every leaf entry
// against it) and the session's verification status line. A table manager
// that is not one answers 0 (no row check) and sends no status.
class TQRVIndexFileOwner {
 public:
  virtual ~TQRVIndexFileOwner() = default;
  virtual int32_t RowFileLastNumber() = 0;
  virtual void VerificationStatusMessage(const std::u16string& Message) = 0;
};

class TQRVIndexManager : public TQRVTableFileManager {
 public:
  explicit TQRVIndexManager(TQRVTableFileOwner* Owner);
  ~TQRVIndexManager() override;

  // The selected index: a position in the table's indexes.
  int32_t IndexNumber() const { return FIndexNumber; }
  void SetIndexNumber(int32_t Value) { FIndexNumber = Value; }
  // The table's index at IndexNumber; nullptr outside the list.
  TQRVIndex* ActiveIndex();
  int32_t IndexHeaderCount() const { return static_cast<int32_t>(FIndexHeaders.size()); }
  const TQRVIndexHeader& IndexHeader(int32_t Index) const { return FIndexHeaders[static_cast<size_t>(Index)]; }
  // True while a free page is read: its entries are not checked.
  bool ReadingFreePage() const { return FReadingFreePage; }
  // Header entries the reserved area holds: 406, or 48 for system tables.
  int32_t MaxIndexCount();

  // Statistics of the selected index.
  int32_t RootNumber() const { return Header().RootNumber; }
  void SetRootNumber(int32_t Value);
  int32_t InternalPages() const { return Header().InternalPages; }
  void SetInternalPages(int32_t Value);
  int32_t InternalKeys() const { return Header().InternalKeys; }
  void SetInternalKeys(int32_t Value);
  int32_t ExternalPages() const { return Header().ExternalPages; }
  int32_t ExternalKeys() const { return Header().ExternalKeys; }
  void IncInternalPages();
  void DecInternalPages();
  void IncInternalKeys();
  void DecInternalKeys();
  void IncExternalKeys();
  void DecExternalKeys();
  // Keys per page, 0 without such pages.
  int32_t AverageInternalKeys() const;
  int32_t AverageExternalKeys() const;
  // Estimated bytes read to visit Value entries: whole pages of
  // AverageExternalKeys entries, at least one page.
  int64_t GetCostForCount(int64_t Value);

  // The table facts the file is laid out by; the table definition's by
  // default.
  virtual TQRVIndexes* GetIndexes();
  virtual int32_t GetIndexPageSize();
  virtual int32_t GetMaxIndexBufferSize();
  virtual bool GetSystemTable();
  // Character set of the keys' texts: the file's.
  virtual int32_t GetKeyCharacterSet() { return CharacterSet(); }
  // Progress of the whole-index walks: the session's, True (go on) when
  // there is none.
  virtual void StartProgress();
  virtual bool CheckProgress(int32_t PercentDone);
  virtual void EndProgress();
  // The table manager's row-file last number (0: unknown, not checked) and
  // verification status.
  virtual int32_t RowFileLastNumber();
  virtual void VerificationStatusMessage(const std::u16string& Message);

  // Both refuse a table with more indexes than the header area holds
  // (405) before anything is written.
  void CreateAndOpen() override;
  void Open() override;
  std::u16string GetDefaultFileExtension() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void InitializeHeader() override;
  void LoadHeaderFields() override;
  void SaveHeaderFields(bool IncrementUpdateCounter) override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TQRVTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  bool VerifyStructure(bool& FoundErrors, bool RepairErrors) override;
  bool VerifyBuffers(bool& FoundErrors, bool RepairErrors) override;

  // Pages of the selected index.
  // A page outside the cache (the navigators' private copies).
  virtual std::unique_ptr<TQRVIndexPage> CreateNewPage();
  virtual TQRVIndexPage* GetPage(int32_t PageNumber);
  // Nothing, with FoundChanges set, when another process changed the
  // table's files.
  virtual TQRVIndexPage* GetPage(int32_t PageNumber, bool& FoundChanges);
  virtual TQRVIndexPage* GetNextFreePage(uint8_t NewPageType);
  virtual void SetNextFreePage(TQRVIndexPage& FreePage);
  virtual void PutPage(TQRVIndexPage* Page);

  // Whole-index operations; the number is a position in the table's
  // indexes.
  void CreateIndex(int32_t IndexNumberToCreate);
  void AlterIndex(int32_t IndexNumberToAlter);
  // False when cancelled through progress: the header is re-read and the
  // modified pages dropped.
  bool DropIndex(int32_t IndexNumberToDrop);
  int32_t CalculateSpace(int32_t IndexNumberToCalculate);
  int32_t CalculateSlackSpace(int32_t IndexNumberToCalculate);
  int32_t CalculateInternalPages(int32_t IndexNumberToCalculate);
  void DumpIndex(int32_t IndexNumberToDump, bool RowIDs, std::u16string& Result);

 private:
  TQRVIndexHeader& Header();
  const TQRVIndexHeader& Header() const;
  void Modify();
  // 405 when Count indexes do not fit the header area.
  void CheckIndexCount(int32_t Count);
  void SizeHeaders(int32_t Count);
  // Frees the selected index's tree depth first; False when progress asked
  // to stop (pages not yet visited stay allocated).
  bool FreeTree();
  // Visits every page of the selected index's tree, parents before their
  // children in entry order; Visit gets each page while it is held.
  void WalkTree(const std::function<void(TQRVIndexPage& Page)>& Visit);
  // A page whose bytes are not read as entries: free-list pages keep the
  // layout of whichever index freed them.
  TQRVIndexPage* GetFreePage(int32_t Number);
  // Page, or 601 after releasing it when it was read for another index.
  TQRVIndexPage* CheckPageOwner(TQRVIndexPage* Page);
  // Page check of the selected index's tree for VerifyBuffers.
  struct TVerifyState;
  enum TTreeCheck : uint8_t { tcDone, tcError, tcCancelled };
  TTreeCheck VerifyTree(TVerifyState& State);
  void LogIndexError(TQRVIndexes* Indexes, int32_t Index, const std::u16string& Message, bool RepairErrors);
  std::u16string TableTypeName();
  std::u16string TableName();
  void SetRequiresRebuild(TQRVIndex& Index, bool Value);

  int32_t FIndexNumber = 0;
  TQRVIndexHeaders FIndexHeaders;
  bool FReadingFreePage = false;
  // Statistics of an index outside the header array (an unselected
  // number) go here, so that no write lands outside the array.
  TQRVIndexHeader FNoHeader;
};

}  // namespace qrv
