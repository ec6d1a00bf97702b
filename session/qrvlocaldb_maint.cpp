// Table maintenance through the database manager: VERIFY TABLE and
// REPAIR TABLE. The table manager checks and repairs; this unit holds
// the table and the catalog the way each needs it and reports the status.
//
// VERIFY opens the table shared and holds its read lock, so other
// sessions read on while no one writes. REPAIR marks the table in repair
// (so that files an interrupted write or swap left may open) and holds it
// exclusively; the open then puts right what a swap of files cut off
// left behind before any file opens. Both hold the catalog's read lock,
// so the definition cannot change meanwhile.
#include <exception>
#include <string>
#include <string_view>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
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

constexpr std::u16string_view VerifyTableOperation = u"VERIFY TABLE %s";
constexpr std::u16string_view RepairTableOperation = u"REPAIR TABLE %s";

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
  return Maintenance.Run(*Manager,
                         [&](bool& FoundErrors) { return Manager->Verify(FoundErrors, true, StructureOnly); });
}

}  // namespace qrv
