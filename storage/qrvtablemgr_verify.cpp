// Verification and repair of a whole table: the structure check of each
// file of the set, the logical pass over every row, and the repair that
// rebuilds the damaged indexes and writes the mended files.
//
// Order of a repair, and why it is safe to cut off anywhere: the findings
// of the files and rows are mended in memory and written with one
// three-phase flush of the set; then each marked index is rebuilt from
// the live rows (against a byte copy of the index file, put back when the
// build fails). A process killed in between leaves a header with Writing
// = 1; the next repair sees the interrupted write, rebuilds every index
// from the rows it finds and deletes again what the first one deleted, so
// it ends where an uncut repair would have.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowbinding.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgr_rowutil.h"

namespace qrv {

namespace {

constexpr std::u16string_view StartedLine = u"Verification of the %s %s started at %s";
constexpr std::u16string_view EndedLine = u"Verification of the %s %s ended at %s";
constexpr std::u16string_view RowColumnError = u"Verification error for the %s %s in the %s %s (%s) - %s";
constexpr std::u16string_view RowError = u"Verification error for the %s %s (%s) - %s";
constexpr std::u16string_view LogicalDetail = u"Verifying table contents (logical)";
constexpr std::u16string_view RebuildingDetail = u"Rebuilding index %s";
constexpr std::u16string_view StringSizeFinding = u"Invalid string column size in the row %s (%s)";
constexpr std::u16string_view BlobBlockFinding = u"Invalid BLOB block number in the row %s (%s)";
constexpr std::u16string_view BlobVersionFinding = u"Invalid BLOB row version in the row %s (%s)";
constexpr std::u16string_view BlobSizeFinding = u"Invalid BLOB size in the row %s (%s)";
constexpr std::u16string_view RowDeletedFinding = u"Row %s deleted (%s)";

constexpr int32_t ViolationCode = 1004;
// A rebuild that fails is tried once more from an emptied index file.
constexpr int32_t MaxRebuildFailures = 2;

std::u16string NowText() { return TimestampToText(CurrentTimestamp(false), true); }

using THeldRow = TQRVBufferHold<TQRVRowsetRow>;

// The codes a row's constraint check answers a violation with: 1004, and
// the own codes of NOT NULL columns and constraints that carry their own
// message (they replace 1004, yet are violations all the same).
std::unordered_set<int32_t> ViolationCodes(TQRVBaseTable& Table) {
  std::unordered_set<int32_t> Codes{ViolationCode};
  TQRVColumns& Columns = Table.Columns();
  for (int32_t I = 0; I < Columns.Count(); ++I) {
    TQRVColumn* Column = Columns.GetColumn(I);
    if (Column->Required() && !Column->ErrorMessage().empty()) Codes.insert(Column->ErrorCode());
  }
  TQRVConstraints& Constraints = Table.Constraints();
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    TQRVConstraint* Constraint = Constraints.GetConstraint(I);
    if (!Constraint->ErrorMessage().empty()) Codes.insert(Constraint->ErrorCode());
  }
  return Codes;
}

void MarkAllIndexes(TQRVBaseTable& Table) {
  TQRVIndexes& Indexes = Table.Indexes();
  for (int32_t I = 0; I < Indexes.Count(); ++I) Indexes.GetIndex(I)->SetRequiresRebuild(true);
}

// The logical pass over every row of the table.
class TContentsPass {
 public:
  TContentsPass(TQRVTableManager& Manager, bool& FoundErrors, bool RepairErrors)
      : FManager(Manager),
        FTable(*Manager.Table()),
        FRows(*Manager.GetRowsetManager()),
        FBlobs(Manager.HasBlobColumns() ? Manager.GetBlobManager() : nullptr),
        FSession(*Manager.SessionManager()),
        FFoundErrors(FoundErrors),
        FRepairErrors(RepairErrors),
        FViolations(ViolationCodes(FTable)) {
    TQRVColumns& Columns = FTable.Columns();
    for (int32_t I = 0; I < Columns.Count(); ++I) {
      TQRVColumn* Column = Columns.GetColumn(I);
      if (Column->Computed()) continue;
      if (Column->DataType() == dtCharacter && Column->SubType() == subVariable) FVarChars.push_back(Column);
      if (Column->DataType() == dtLargeObject) FLargeObjects.push_back(Column);
    }
  }

  bool Run() {
    FSession.VerificationStatusMessage(StatusPhaseStart, &FTable, LogicalDetail);
    FSession.StartProgress();
    TQRVFinally EndProgress([this] {
      try {
        FSession.EndProgress();
      } catch (...) {
      }
    });
    const int32_t BlobLast = FBlobs != nullptr ? FBlobs->LastNumber() : 0;
    FReferenced.SetBitCount(std::max(BlobLast, 0));
    std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(&FRows);
    // Rows the header counts but the file lacks (a damage the structure
    // check reported, and only a repair mends) cannot be read.
    const int32_t Last = std::min(FRows.LastNumber(), FRows.StoredBufferCount());
    FLive.SetBitCount(std::max(Last, 0));
    bool Result = true;
    for (int32_t Number = 1; Number <= Last && Result; ++Number) {
      {
        THeldRow Row(FRows, FRows.GetRow(Number, true, ReadDirectionForward, FRows.MaxReadAheadBuffers()));
        TQRVRowBinding Binding(*Values, Row.Get());
        CheckStrings(*Row.Get(), *Values, Number);
        CheckLargeObjects(*Row.Get(), *Values, Number, BlobLast);
        if (Row->Status() != TQRVRowsetRow::rsDeleted) CheckConstraints(*Row.Get(), *Values, Number);
        if (Row->Status() != TQRVRowsetRow::rsDeleted) {
          CheckIndexEntries(*Values, Number);
          FLive.SetBit(Number);
          ++FLiveCount;
        }
      }
      Result = FSession.CheckProgressInterval(static_cast<int32_t>(std::lround(Number * 100.0 / Last)));
    }
    if (Result) CheckIndexWalks();
    // Every chain a row names is known now: the free list must hold the
    // other blocks.
    if (Result && FBlobs != nullptr) FBlobs->VerifyFreeList(FReferenced, FFoundErrors, FRepairErrors);
    return Result;
  }

 private:
  void Found(const std::u16string& Detail, TQRVColumn* Column) {
    FFoundErrors = true;
    FManager.LogRowVerifyError(Detail, Column, FRepairErrors);
  }

  // The stored character count of a VARCHAR is read as stored: the
  // values clamp it to the declared length, which would hide the damage.
  void CheckStrings(TQRVRowsetRow& Row, TQRVRowsetRowValues& Values, int32_t Number) {
    TQRVMemoryStream& Buffer = Row.BufferStream();
    for (TQRVColumn* Column : FVarChars) {
      const int32_t Offset = Column->RowOffset();
      if (Offset < 0 || Offset + 3 > Buffer.Size()) continue;
      const uint8_t* Slot = Buffer.Memory() + Offset;
      if (Slot[0] == 0) continue;
      const int32_t Stored = Slot[1] | (Slot[2] << 8);
      if (Stored <= Column->Length()) continue;
      Found(FormatMsg(StringSizeFinding, {FManager.RowText(Values, Number), IntToText(Stored)}), Column);
      if (!FRepairErrors) continue;
      TQRVValue* Value = Values.Items(Column->Position());
      Value->SetAsString(Value->AsString());
      Row.SetModified(true);
    }
  }

  void CheckLargeObjects(TQRVRowsetRow& Row, TQRVRowsetRowValues& Values, int32_t Number, int32_t BlobLast) {
    for (TQRVColumn* Column : FLargeObjects) {
      TQRVRowValue* Value = Values.RowValue(Column->Position());
      if (Value == nullptr) continue;
      const int32_t Block = Value->BlobBlockNumber();
      const int32_t Size = Value->BlobSize();
      auto Detach = [&] {
        if (!FRepairErrors) return;
        Value->SetBlobBlockNumber(0);
        Value->SetBlobSize(0);
        Row.SetModified(true);
      };
      auto Report = [&](std::u16string_view Format, int32_t Detail) {
        Found(FormatMsg(Format, {FManager.RowText(Values, Number), IntToText(Detail)}), Column);
      };
      if (Block == 0) continue;
      if (Block < 0 || Block > BlobLast || FBlobs == nullptr) {
        Report(BlobBlockFinding, Block);
        Detach();
        continue;
      }
      if (FReferenced.BitSet(Block)) {
        // A chain belongs to one value: the later reference would write
        // into (and free) the earlier one's blocks.
        Report(BlobBlockFinding, Block);
        Detach();
        continue;
      }
      TQRVBufferHold<TQRVChainBlock> Start(*FBlobs, FBlobs->GetBlock(Block, false, 1));
      if (Start->BlockType() != TQRVChainBlock::btStart) {
        Report(BlobBlockFinding, Start->BlockType());
        Detach();
        continue;
      }
      FReferenced.SetBit(Block);
      // A start block of a newer version belongs to a row that reused the
      // slot since; one of an older version is the row's own, not yet
      // rewritten.
      if (Size == 0 || Start->Version() < Row.Version()) continue;
      if (Start->Version() != Row.Version()) {
        Report(BlobVersionFinding, Start->Version());
        if (FRepairErrors) Start->SetVersion(Row.Version());
      } else if (Start->TotalSize() != Size) {
        Report(BlobSizeFinding, Start->TotalSize());
        if (FRepairErrors) {
          Value->SetBlobSize(Start->TotalSize());
          Row.SetModified(true);
        }
      }
    }
  }

  void CheckConstraints(TQRVRowsetRow& Row, TQRVRowsetRowValues& Values, int32_t Number) {
    std::u16string Message;
    try {
      FManager.CheckConstraints(Values, Number, toVerifyRow, false);
      FManager.UnlockConstraintKeys();
      return;
    } catch (const EQRVException& E) {
      // Anything else (a lock refused, a damaged index met by a key
      // search) is not the row's fault.
      if (FViolations.count(E.ErrorCode()) == 0) return;
      Message = E.Message();
    } catch (const std::exception&) {
      return;
    }
    Found(FormatMsg(RowDeletedFinding, {FManager.RowText(Values, Number), Message}), nullptr);
    if (!FRepairErrors) return;
    FManager.DeleteRowInPlace(Row);
    FManager.SetConstraintsDeletedRows(true);
    MarkAllIndexes(FTable);
  }

  void CheckIndexEntries(TQRVRowsetRowValues& Values, int32_t Number) {
    TQRVIndexes& Indexes = FTable.Indexes();
    for (int32_t I = 0; I < Indexes.Count(); ++I) {
      TQRVIndex* Index = Indexes.GetIndex(I);
      if (Index->RequiresRebuild()) continue;
      const bool Present = Index->IndexType() == itTextIndex ? FManager.VerifyTextIndexKeys(Values, Number, I)
                                                             : FManager.VerifyIndexKey(Values, Number, I);
      if (Index->IndexType() != itTextIndex) FManager.KeyValues(I)->DeleteAll();
      // A missing entry is not logged: the rebuild it asks for is.
      if (Present) continue;
      FFoundErrors = true;
      Index->SetRequiresRebuild(true);
    }
  }

  // Each row found its entries above; what an index holds besides them
  // (an entry of a row that is deleted now, or of no row at all, or a
  // second entry of a row) shows only in a walk of the index: each entry
  // must lead to a live row, and an index of keys holds one entry per
  // live row. A walk that fails or runs longer than the file could hold
  // says the same. As with a missing entry, the rebuild it asks for is
  // what is reported.
  void CheckIndexWalks() {
    TQRVIndexes& Indexes = FTable.Indexes();
    TQRVIndexManager& IndexFile = *FManager.GetIndexManager();
    const int64_t Limit = (int64_t{IndexFile.LastNumber()} + 1) * IndexFile.BufferSize();
    for (int32_t I = 0; I < Indexes.Count(); ++I) {
      TQRVIndex* Index = Indexes.GetIndex(I);
      if (Index->RequiresRebuild()) continue;
      const bool Text = Index->IndexType() == itTextIndex;
      bool Agrees = true;
      int64_t Entries = 0;
      try {
        TQRVIndexNavigator& Navigator = *FManager.IndexNavigator(I);
        bool Changes = false;
        for (bool More = Navigator.First(Changes); More && Agrees; More = Navigator.Next(Changes)) {
          const int32_t Number = Navigator.GetRowNumber();
          Agrees = Number >= 1 && FLive.BitSet(Number) && ++Entries <= (Text ? Limit : int64_t{FLiveCount});
        }
      } catch (const EQRVException&) {
        Agrees = false;
      }
      if (Agrees && (Text || Entries == FLiveCount)) continue;
      FFoundErrors = true;
      Index->SetRequiresRebuild(true);
    }
  }

  TQRVTableManager& FManager;
  TQRVBaseTable& FTable;
  TQRVRowsetManager& FRows;
  TQRVBlobManager* FBlobs;
  TQRVStorageSessionManager& FSession;
  bool& FFoundErrors;
  bool FRepairErrors;
  std::unordered_set<int32_t> FViolations;
  std::vector<TQRVColumn*> FVarChars;
  std::vector<TQRVColumn*> FLargeObjects;
  TQRVSparseBitmap FReferenced;
  // The live rows met, and how many.
  TQRVSparseBitmap FLive;
  int64_t FLiveCount = 0;
};

}  // namespace

// --- Findings ---

void TQRVTableManager::LogRowVerifyError(const std::u16string& Detail, TQRVColumn* Column, bool RepairErrors) {
  try {
    const std::u16string Fixed = GetFixedText(RepairErrors);
    std::u16string Line;
    if (Column != nullptr)
      Line = FormatMsg(RowColumnError,
                       {Column->TypeName(), Column->Name(), FTable->Name(), FTable->TypeName(), Detail, Fixed});
    else
      Line = FormatMsg(RowError, {FTable->Name(), FTable->TypeName(), Detail, Fixed});
    SessionManager()->LogMessage(Line);
  } catch (...) {
  }
}

std::u16string TQRVTableManager::RowText(TQRVRowValues& RowValues, int32_t RowNumber) {
  const int32_t KeyIndex = rowutil::PrimaryKeyIndexNumber(*FTable);
  if (KeyIndex < 0 || KeyValues(KeyIndex) == nullptr) return IntToText(RowNumber);
  BuildKeyValues(RowValues, KeyIndex, false);
  std::u16string Text = KeyValuesToText(*KeyValues(KeyIndex));
  // The key borrowed the row's values, which do not outlive this call.
  KeyValues(KeyIndex)->DeleteAll();
  return Text;
}

void TQRVTableManager::DeleteRowInPlace(TQRVRowsetRow& Row) {
  if (Row.Status() == TQRVRowsetRow::rsDeleted) return;
  Row.SetStatus(TQRVRowsetRow::rsDeleted);
  Row.IncUpdateCounter();
  // On the free list like any deleted row, or the slot would never be
  // used again.
  FRowsetManager->SetNextFreeRow(Row);
  FRowsetManager->DecRowCount();
}

// --- Verify ---

bool TQRVTableManager::VerifyFiles(bool& FoundErrors, bool RepairErrors) {
  // Buffers of an interrupted flush may have reached the disk in any
  // mix: a tree can then hold stale entries that no page check sees.
  bool Interrupted = false;
  for (TQRVTableFileManager* File : {static_cast<TQRVTableFileManager*>(FRowsetManager.get()),
                                     static_cast<TQRVTableFileManager*>(FIndexManager.get())})
    if (File != nullptr && File->Opened() && File->Writing()) Interrupted = true;
  auto Check = [&](TQRVTableFileManager* File) {
    bool Found = false;
    const bool Result = File->Verify(Found, RepairErrors);
    if (Found) FoundErrors = true;
    return Result;
  };
  bool Result = Check(FRowsetManager.get());
  if (Result) {
    Result = Check(FIndexManager.get());
    if (Interrupted) MarkAllIndexes(*FTable);
  }
  if (Result && HasBlobColumns() && FBlobManager) Result = Check(FBlobManager.get());
  if (Result && Published() && FPublishedUpdatesManager) Result = Check(FPublishedUpdatesManager.get());
  return Result;
}

bool TQRVTableManager::Verify(bool& FoundErrors, bool RepairErrors, bool StructureOnly) {
  TQRVStorageSessionManager* Session = SessionManager();
  const std::u16string TypeName = FTable->TypeName();
  const std::u16string Name = FTable->Name();
  Session->LogMessage(FormatMsg(StartedLine, {TypeName, Name, NowText()}));
  TQRVFinally Ended([&] {
    try {
      Session->LogMessage(FormatMsg(EndedLine, {TypeName, Name, NowText()}));
    } catch (...) {
    }
  });
  FConstraintsDeletedRows = false;
  FIndexBuildDeletedRows = false;
  bool Result = VerifyFiles(FoundErrors, RepairErrors);
  if (Result && !StructureOnly) {
    TContentsPass Pass(*this, FoundErrors, RepairErrors);
    Result = Pass.Run();
  }
  if (Result && RepairErrors) Result = RepairIndexes(FoundErrors);
  return Result;
}

bool TQRVTableManager::RebuildMarkedIndexes() {
  TQRVIndexes& Indexes = FTable->Indexes();
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    TQRVIndex* Index = Indexes.GetIndex(I);
    if (!Index->RequiresRebuild()) continue;
    SessionManager()->VerificationStatusMessage(StatusPhaseStart, FTable,
                                                FormatMsg(RebuildingDetail, {Index->Name()}));
    BeginAlterIndex(I);
    if (!EndAlterIndex(I, true)) return false;
    Index->SetRequiresRebuild(false);
  }
  return true;
}

void TQRVTableManager::LeaveIndexFileInterrupted() {
  // The index file goes back to what the disk holds (an emptied file in
  // memory would be cut at the next flush and then open clean, with no
  // key enforced) and is marked as cut off, so that every open asks for
  // a repair until one succeeds.
  try {
    FIndexManager->ReloadHeader();
    TQRVFileStream& Stream = *FIndexManager->FileStream();
    TQRVStreamLockGuard Lock(Stream);
    FIndexManager->WriteHeader(true);
    Stream.Flush();
  } catch (...) {
  }
}

bool TQRVTableManager::RepairIndexes(bool& FoundErrors) {
  const bool FlushToOS = true;
  if (FoundErrors) {
    MarkFilesModified();
    Write(FlushToOS);
  }
  // Each successful rebuild leaves the copy of the index file it worked
  // against: the repair's to drop.
  TQRVFinally DropCopy([this] {
    try {
      FIndexManager->DropBackupCopy();
    } catch (...) {
    }
  });
  bool Deleted = FConstraintsDeletedRows;
  bool BuildDeleted = false;
  int32_t Failures = 0;
  bool Result = true;
  for (;;) {
    FIndexBuildDeletedRows = false;
    try {
      Result = RebuildMarkedIndexes();
    } catch (...) {
      if (++Failures >= MaxRebuildFailures) {
        LeaveIndexFileInterrupted();
        throw;
      }
      FIndexManager->Empty();
      MarkAllIndexes(*FTable);
      continue;
    }
    if (!Result || !FIndexBuildDeletedRows) break;
    // The rows a build deleted keep their entries in the indexes built
    // before it, and their numbers are free for new rows: every index is
    // built again until a round deletes nothing.
    Deleted = true;
    BuildDeleted = true;
    MarkAllIndexes(*FTable);
  }
  FIndexBuildDeletedRows = BuildDeleted;
  if (Result && Deleted) {
    bool Found = false;
    Result = FRowsetManager->Verify(Found, true);
    if (Found) FoundErrors = true;
  }
  if (FoundErrors) {
    MarkFilesModified();
    Write(FlushToOS);
  }
  return Result;
}

}  // namespace qrv
