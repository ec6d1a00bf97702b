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

// The catalog's read lock for a scope.
class TCatalogRead {
 public:
  explicit TCatalogRead(TQRVCatalogManager& Manager) : FManager(Manager) { FManager.BeginRead(); }
  ~TCatalogRead() {
    Quietly([this] { FManager.EndRead(); });
  }
  TCatalogRead(const TCatalogRead&) = delete;
  TCatalogRead& operator=(const TCatalogRead&) = delete;

 private:
  TQRVCatalogManager& FManager;
};

// The table a maintenance statement names, once the user may maintain it.
TQRVBaseTable* MaintainedTable(TQRVLocalDatabaseManager& Manager, TQRVLocalSessionManager& Session,
                               std::u16string_view Operation, std::u16string_view TableName) {
  TQRVBaseTable* Table = FindSchemaTable(*Manager.Catalog()->DefaultSchema(), TableName,
                                         Manager.Session()->GetDatabaseUser());
  Session.CheckPrivilege(Manager.Database(), PrivilegeMaintain, FormatMsg(Operation, {Table->Name()}));
  if (!Session.IsSystemUser()) Table->CheckSystemObject();
  return Table;
}

// Runs the check with its status texts: the start, then success or, when
// stopped or failed, the incomplete text.
template <class F>
bool WithVerificationStatus(TQRVLocalSessionManager& Session, TQRVBaseTable* Table, F&& Check) {
  Session.VerificationStatusMessage(StatusPhaseStart, Table, {});
  bool Completed = false;
  try {
    Completed = Check();
  } catch (...) {
    Quietly([&] { Session.VerificationStatusMessage(StatusPhaseIncomplete, Table, {}); });
    throw;
  }
  Session.VerificationStatusMessage(Completed ? StatusPhaseDone : StatusPhaseIncomplete, Table, {});
  return Completed;
}

}  // namespace

bool TQRVLocalDatabaseManager::VerifyTable(std::u16string_view TableName, bool StructureOnly) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(VerifyTableOperation, {TableName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  CheckNoActiveTransaction(Text);
  TCatalogRead Reading(*FCatalogManager);
  TQRVBaseTable* Table = MaintainedTable(*this, Session, VerifyTableOperation, TableName);
  auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltShared));
  bool FoundErrors = false;
  std::exception_ptr Error;
  KeepFirst(Error, [&] {
    WithVerificationStatus(Session, Table, [&] {
      TQRVObjectLockGuard ReadLock(*Manager, ltRead);
      // What other sessions wrote before the lock was taken.
      Manager->ReopenFiles();
      return Manager->Verify(FoundErrors, false, StructureOnly);
    });
  });
  KeepFirst(Error, [&] { Manager->Close(false, true, true); });
  if (Error) std::rethrow_exception(Error);
  return FoundErrors;
}

bool TQRVLocalDatabaseManager::RepairTable(std::u16string_view TableName, bool StructureOnly) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(RepairTableOperation, {TableName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  CheckNoActiveTransaction(Text);
  TCatalogRead Reading(*FCatalogManager);
  TQRVBaseTable* Table = MaintainedTable(*this, Session, RepairTableOperation, TableName);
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
  bool FoundErrors = false;
  std::exception_ptr Error;
  KeepFirst(Error, [&] {
    WithVerificationStatus(Session, Table, [&] { return Manager->Verify(FoundErrors, true, StructureOnly); });
  });
  KeepFirst(Error, [&] { Manager->Close(false, true, true); });
  if (Error) std::rethrow_exception(Error);
  return FoundErrors;
}

}  // namespace qrv
