// Putting a copy's files in place of a table's (the end of a rebuild or
// a restore), and putting right a set of files such a swap, or the
// alteration around it, left behind when its process died.
//
// The swap works on whole kinds and never kind by kind: every file of
// the kinds swapped is moved aside before the first of the copy's files
// is renamed in. Cut off anywhere, the set then lacks a kind (which the
// open refuses with 100) or lacks all of them while the row file's backup
// copy carries the table's checksum (refused too), until a repair puts
// the backup copies back. Swapping kind by kind could leave a complete
// mix of old and new files under one checksum (a rebuild or a restore
// keeps the checksum), which would open as if nothing had happened.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvtable.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

constexpr std::u16string_view RestoredFinding = u"The backup copy of an interrupted swap of the files was put back";
constexpr std::u16string_view CheckSumFinding = u"The table's checksum was written after an interrupted alteration";

// The kinds in set order.
enum TFileKind : int32_t { fkRows = 0, fkIndexes = 1, fkBlobs = 2, fkUpdates = 3 };

TFileKind KindOf(TQRVTableFileManager& File) {
  if (dynamic_cast<TQRVRowsetManager*>(&File)) return fkRows;
  if (dynamic_cast<TQRVIndexManager*>(&File)) return fkIndexes;
  if (dynamic_cast<TQRVBlobManager*>(&File)) return fkBlobs;
  return fkUpdates;
}

// The name a table's files carry before their extensions.
std::u16string BaseName(const TQRVBaseTable& Table) {
  return Table.InternalName().empty() ? Table.Name() : Table.InternalName();
}

// What one kind of the set looks like on disk.
struct TKindState {
  TQRVTableFileManager* File = nullptr;
  bool Present = false;
  bool SumKnown = false;
  uint32_t Sum = 0;
  bool Copy = false;
  bool CopySumKnown = false;
  uint32_t CopySum = 0;
};

std::vector<TKindState> Survey(const std::vector<TQRVTableFileManager*>& Files) {
  std::vector<TKindState> States;
  for (TQRVTableFileManager* File : Files) {
    TKindState S;
    S.File = File;
    File->NameFile();
    TQRVFileManager* Disk = File->FileManager();
    S.Present = Disk->FileExists(File->FullFileName());
    if (S.Present) S.SumKnown = File->ReadStoredCheckSum(false, S.Sum);
    S.Copy = Disk->FileExists(File->FullBackupCopyFileName());
    if (S.Copy) S.CopySumKnown = File->ReadStoredCheckSum(true, S.CopySum);
    States.push_back(S);
  }
  return States;
}

bool Carries(const TKindState& S, uint32_t Sum) { return S.Present && S.SumKnown && S.Sum == Sum; }

// Syncs a closed disk file: what a temporary table wrote was never synced.
void SyncFile(TQRVTableFileManager& File) {
  TQRVFileManager* Disk = File.FileManager();
  std::unique_ptr<TQRVFileStream> Stream = Disk->OpenFile(File.FullFileName(), false, false);
  TQRVFinally Release([&Stream] {
    try {
      Stream->Release();
    } catch (...) {
    }
  });
  Stream->Flush();
}

}  // namespace

// --- The errors of the table files' backup stream ---

// The database manager's raisers end in an error; should one return,
// the caller must not go on as if the transfer had worked.
void TQRVTableManager::RaiseBackupError(const std::u16string& Detail) {
  DatabaseManager()->RaiseBackupError(Detail);
  throw EQRVException(1300, Detail);
}

void TQRVTableManager::RaiseRestoreError(const std::u16string& Detail) {
  DatabaseManager()->RaiseRestoreError(Detail);
  throw EQRVException(1301, Detail);
}

// --- The swap ---

void TQRVTableManager::SwapFiles(TQRVTableManager& Source, bool SwapRows, bool SwapIndexes, bool SwapBlobs,
                                 bool SwapUpdates) {
  TQRVFreshFileSet Mine(*this);
  TQRVFreshFileSet Theirs(Source);
  struct TPair {
    TQRVTableFileManager* Target;
    TQRVTableFileManager* Copy;
  };
  std::vector<TPair> Pairs;
  for (TQRVTableFileManager* File : Mine.Files()) {
    if (!SelectedFile(*File, SwapRows, SwapIndexes, SwapBlobs, SwapUpdates)) continue;
    for (TQRVTableFileManager* Other : Theirs.Files())
      if (KindOf(*Other) == KindOf(*File)) Pairs.push_back({File, Other});
  }
  // Everything that can refuse before a file is touched: each of the
  // copy's files must be there, and on disk for good.
  for (const TPair& P : Pairs) {
    P.Copy->NameFile();
    if (!P.Copy->FileManager()->FileExists(P.Copy->FullFileName()))
      P.Copy->FileManager()->RaiseNotFoundError(P.Copy->FullFileName());
    SyncFile(*P.Copy);
  }
  for (const TPair& P : Pairs) P.Target->DropBackupCopy();
  const std::u16string TargetName = BaseName(*FTable);
  const std::u16string CopyName = BaseName(*Source.Table());
  size_t Moved = 0;
  size_t Renamed = 0;
  try {
    for (; Moved < Pairs.size(); ++Moved) Pairs[Moved].Target->CreateBackupCopy(true);
    for (; Renamed < Pairs.size(); ++Renamed) Pairs[Renamed].Copy->Rename(TargetName);
  } catch (...) {
    // The copy's files go back under their own names, this table's
    // moved files under theirs; a failure here leaves what a repair
    // puts right, and the first failure goes on.
    for (size_t I = 0; I < Renamed; ++I) {
      try {
        Pairs[I].Target->Rename(CopyName);
      } catch (...) {
      }
    }
    for (size_t I = 0; I < Moved; ++I) {
      try {
        Pairs[I].Target->RestoreBackupCopy(true);
      } catch (...) {
      }
    }
    throw;
  }
}

void TQRVTableManager::DropBackupCopiesCarrying(uint32_t CheckSum) {
  TQRVFreshFileSet Fresh(*this);
  for (const TKindState& S : Survey(Fresh.Files()))
    if (S.Copy && S.CopySumKnown && S.CopySum == CheckSum) S.File->DropBackupCopy();
}

bool TQRVTableManager::RecoverFiles() {
  if (FTable->Temporary()) return false;
  TQRVFreshFileSet Fresh(*this);
  const uint32_t Sum = FTable->CheckSum();
  std::vector<TKindState> States = Survey(Fresh.Files());
  bool Broken = false;
  for (const TKindState& S : States)
    if (!Carries(S, Sum)) Broken = true;
  if (!Broken) return false;
  bool Mended = false;

  // (a) A swap cut off before its change was final: the old files, moved
  // aside, still carry the definition's checksum.
  for (TKindState& S : States) {
    if (!S.Copy || !S.CopySumKnown || S.CopySum != Sum) continue;
    S.File->RestoreBackupCopy(true);
    S.File->LogVerifyError(std::u16string(RestoredFinding), true);
    Mended = true;
  }
  if (Mended) States = Survey(Fresh.Files());

  // (b) An alteration cut off after its catalog write: the kinds it
  // swapped carry the new checksum over backup copies of one old
  // checksum, and every other kind still carries that old one.
  std::vector<TKindState*> Swapped;
  std::vector<TKindState*> Others;
  for (TKindState& S : States) (Carries(S, Sum) ? Swapped : Others).push_back(&S);
  bool Altered = !Swapped.empty() && !Others.empty();
  const uint32_t Old = Altered && Swapped.front()->CopySumKnown ? Swapped.front()->CopySum : 0;
  for (const TKindState* S : Swapped)
    if (!S->Copy || !S->CopySumKnown || S->CopySum != Old) Altered = false;
  for (const TKindState* S : Others)
    if (!Carries(*S, Old) || S->Copy) Altered = false;
  if (Altered) {
    for (TKindState* S : Others) {
      S->File->WriteStoredCheckSum(Sum);
      S->File->LogVerifyError(std::u16string(CheckSumFinding), true);
    }
    Mended = true;
    States = Survey(Fresh.Files());
  }

  // What is left must open: no file at all (a new set is made), or every
  // kind under the definition's checksum. A missing index file is made
  // again by the repair from the rows; any other missing kind held data
  // that no repair can bring back.
  bool Any = false;
  for (const TKindState& S : States)
    if (S.Present) Any = true;
  if (!Any) return Mended;
  for (const TKindState& S : States) {
    if (S.Present && !Carries(S, Sum)) RaiseMetadataError(std::u16string(Detail100InternalStructure));
    if (!S.Present && KindOf(*S.File) != fkIndexes) RaiseRepairRequiredError();
  }
  return Mended;
}

}  // namespace qrv
