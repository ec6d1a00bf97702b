// Table maintenance through the database manager: VERIFY TABLE, REPAIR
// TABLE and OPTIMIZE TABLE. The table manager checks, repairs and
// rewrites; this unit holds the table and the catalog the way each needs
// it and reports the status.
//
// VERIFY opens the table shared and holds its read lock, so other
// sessions read on while no one writes. REPAIR marks the table in repair
// (so that files an interrupted write or swap left may open) and holds it
// exclusively; the open then puts right what a swap of files cut off
// left behind before any file opens. Both hold the catalog's read lock,
// so the definition cannot change meanwhile.
//
// OPTIMIZE writes the rows into a maintenance copy of the table, both
// held exclusively, and swaps the copy's files in only when every row
// arrived; the table's own files are never written, so a stop or a
// failure anywhere before the swap leaves them as they were. The swap
// keeps the old files as backup copies until it is complete: a process
// killed inside it leaves a set that a repair puts back.
#include <exception>
#include <string>
#include <string_view>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "foundation/qrverror.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

namespace {

using adminsteps::KeepFirst;
using adminsteps::Quietly;
using tableutil::AdminSession;
using tableutil::FindSchemaTable;
using tableutil::TExclusiveTable;

constexpr std::u16string_view VerifyTableOperation = u"VERIFY TABLE %s";
constexpr std::u16string_view RepairTableOperation = u"REPAIR TABLE %s";
constexpr std::u16string_view OptimizeTableOperation = u"OPTIMIZE TABLE %s";

// The start every maintenance statement shares: the database's guards
// with the statement as given, the catalog's read lock for the whole
// operation, and the table the user may maintain.
class TMaintenance {
 public:
  TMaintenance(TQRVLocalDatabaseManager& Manager, std::u16string_view Operation, std::u16string_view TableName)
      : FSession(AdminSession(Manager)), FCatalog(*Manager.CatalogManager()) {
    const std::u16string Text = FormatMsg(Operation, {TableName});
    Manager.CheckOpened(Text);
    Manager.CheckNotReadOnly(Text);
    Manager.CheckNoActiveTransaction(Text);
    FCatalog.BeginRead();
    try {
      FTable = FindSchemaTable(*Manager.Catalog()->DefaultSchema(), TableName, Manager.Session()->GetDatabaseUser());
      FSession.CheckPrivilege(Manager.Database(), PrivilegeMaintain, FormatMsg(Operation, {FTable->Name()}));
      if (!FSession.IsSystemUser()) FTable->CheckSystemObject();
    } catch (...) {
      Quietly([this] { FCatalog.EndRead(); });
      throw;
    }
  }
  ~TMaintenance() {
    Quietly([this] { FCatalog.EndRead(); });
  }
  TMaintenance(const TMaintenance&) = delete;
  TMaintenance& operator=(const TMaintenance&) = delete;

  TQRVBaseTable* Table() const { return FTable; }

  // Check(FoundErrors) on the opened manager, with the status texts
  // (the start, then success or, when stopped or failed, the incomplete
  // text); the manager is closed on every path. The findings' flag.
  template <class F>
  bool Run(TQRVTableManager& Manager, F&& Check) {
    bool FoundErrors = false;
    std::exception_ptr Error;
    KeepFirst(Error, [&] {
      FSession.VerificationStatusMessage(StatusPhaseStart, FTable, {});
      bool Completed = false;
      try {
        Completed = Check(FoundErrors);
      } catch (...) {
        Quietly([&] { FSession.VerificationStatusMessage(StatusPhaseIncomplete, FTable, {}); });
        throw;
      }
      FSession.VerificationStatusMessage(Completed ? StatusPhaseDone : StatusPhaseIncomplete, FTable, {});
    });
    KeepFirst(Error, [&] { Manager.Close(false, true, true); });
    if (Error) std::rethrow_exception(Error);
    return FoundErrors;
  }

 private:
  TQRVLocalSessionManager& FSession;
  TQRVCatalogManager& FCatalog;
  TQRVBaseTable* FTable = nullptr;
};

}  // namespace

bool TQRVLocalDatabaseManager::VerifyTable(std::u16string_view TableName, bool StructureOnly) {
  TMaintenance Maintenance(*this, VerifyTableOperation, TableName);
  auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Maintenance.Table(), ltShared));
  return Maintenance.Run(*Manager, [&](bool& FoundErrors) {
    TQRVObjectLockGuard ReadLock(*Manager, ltRead);
    // What other sessions wrote before the lock was taken.
    Manager->ReopenFiles();
    return Manager->Verify(FoundErrors, false, StructureOnly);
  });
}

bool TQRVLocalDatabaseManager::RepairTable(std::u16string_view TableName, bool StructureOnly) {
  TMaintenance Maintenance(*this, RepairTableOperation, TableName);
  TQRVBaseTable* Table = Maintenance.Table();
  Table->StartRepair();
  struct TEndRepair {
    TQRVBaseTable* T;
    ~TEndRepair() { T->EndRepair(); }
  } EndRepair{Table};
  // A manager kept open but unused closes: the repair must see the files
  // before they open, and its shared lock would stand in the exclusive
  // one's way.
  TQRVTableManager* Kept = FTableManagers->GetTableManager(Table, false);
  if (Kept != nullptr && Kept->Opened() && Kept->UseCount() == 0) Kept->ForceClose();
  auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltExclusive));
  return Maintenance.Run(*Manager, [&](bool& FoundErrors) {
    const bool Completed = Manager->Verify(FoundErrors, true, StructureOnly);
    // Files the open put back are mended findings too, though the verify
    // that follows finds the restored set whole.
    if (Manager->RecoveredFilesAtOpen()) FoundErrors = true;
    return Completed;
  });
}

void TQRVLocalDatabaseManager::OptimizeTable(std::u16string_view TableName, std::u16string_view IndexName) {
  TMaintenance Maintenance(*this, OptimizeTableOperation, TableName);
  TQRVLocalSessionManager& Session = AdminSession(*this);
  TQRVBaseTable* Table = Maintenance.Table();
  // The order: the index named, else the primary key; a table without
  // either keeps its row-number order.
  int32_t IndexNumber = -1;
  TQRVIndexes& Indexes = Table->Indexes();
  if (!IndexName.empty()) {
    IndexNumber = static_cast<TQRVIndex*>(Indexes.FindByName(IndexName, true))->Position();
  } else {
    for (int32_t I = 0; I < Indexes.Count() && IndexNumber < 0; ++I)
      if (Indexes.GetIndex(I)->IndexType() == itPrimaryKey) IndexNumber = I;
  }
  // The table's object lock is held until its files are in place; its
  // manager opens and closes inside it.
  TExclusiveTable Exclusive(*FTableManagers, Table);
  TQRVBaseTable* Copy = CreateMaintenanceTable(*Table);
  std::exception_ptr Error;
  TQRVTableManager* Manager = nullptr;
  TQRVTableManager* CopyManager = nullptr;
  bool Completed = false;
  bool Swapped = false;
  KeepFirst(Error, [&] {
    Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltNone));
    CopyManager = static_cast<TQRVTableManager*>(FTableManagers->Open(Copy, ltExclusive));
    Session.OptimizationStatusMessage(StatusPhaseStart, Table);
    Completed = Manager->Optimize(*CopyManager, IndexNumber);
  });
  if (CopyManager != nullptr) KeepFirst(Error, [&] { CopyManager->Close(false, true, true); });
  if (Manager != nullptr) {
    Manager->SetKeepOpen(false);
    KeepFirst(Error, [&] { Manager->Close(false, true, false); });
  }
  if (!Error && Completed) {
    KeepFirst(Error, [&] {
      Exclusive.Manager().SwapFiles(*CopyManager, true, true, true, true);
      Swapped = true;
    });
    if (Swapped) Quietly([&] { Exclusive.Manager().DropBackupCopy(); });
  }
  if (!Swapped && CopyManager != nullptr) Quietly([&] { CopyManager->Drop(); });
  Quietly([&] { Session.OptimizationStatusMessage(Swapped ? StatusPhaseDone : StatusPhaseIncomplete, Table); });
  Quietly([&] { RemoveTemporaryTable(Copy); });
  Table->SetMaintaining(false);
  if (Error) std::rethrow_exception(Error);
}

}  // namespace qrv
