// What the database manager's table units share (session/qrvlocaldb_tables.cpp,
// session/qrvlocaldb_maint.cpp, and the index and trigger units): the local session behind a database
// manager, a table found by name as a statement names it, and a table
// held exclusively for the life of a scope. Internal to those sources.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv::tableutil {

// Status texts and user checks are the local session's.
inline TQRVLocalSessionManager& AdminSession(TQRVLocalDatabaseManager& Manager) {
  auto* Session = dynamic_cast<TQRVLocalSessionManager*>(Manager.SessionManager());
  if (Session == nullptr) throw Exception(u"Schema changes need a local session");
  return *Session;
}

// A table of the Default schema by name: the session's temporary tables
// first (never a maintenance copy, which carries its table's name), then
// the base tables visible to User; 401 when none.
inline TQRVBaseTable* FindSchemaTable(TQRVSchema& Schema, std::u16string_view Name, TQRVUser* User) {
  TQRVTemporaryTables& Temporary = Schema.TemporaryTables();
  for (int32_t I = 0; I < Temporary.Count(); ++I) {
    TQRVBaseTable* Table = Temporary.GetTable(I);
    if (!Table->Maintenance() && TextEqualsNoCase(Table->Name(), Name)) return Table;
  }
  return static_cast<TQRVBaseTable*>(Schema.Tables().FindByName(Name, User, true));
}

// Writes the table's checksum into the header of every file of its set,
// so that files a change of the catalog alone left match the definition
// again. The caller holds the table's exclusive lock; the manager is
// closed again. (session/qrvlocaldb_tables.cpp)
void WriteTableCheckSum(TQRVTableManagers& Managers, TQRVBaseTable& Table);

// The exclusive object lock of a table's manager for the life of a scope;
// a manager kept open but unused closes, so its files can be touched.
class TExclusiveTable {
 public:
  TExclusiveTable(TQRVTableManagers& Managers, TQRVBaseTable* Table)
      : FManager(Managers.GetTableManager(Table, true)) {
    // Closing gives up the shared lock keeping it open holds.
    if (FManager->Opened() && FManager->UseCount() == 0) FManager->ForceClose();
    FLocked = FManager->LockObject(ltExclusive);
  }
  ~TExclusiveTable() { Release(); }
  TExclusiveTable(const TExclusiveTable&) = delete;
  TExclusiveTable& operator=(const TExclusiveTable&) = delete;

  TQRVTableManager& Manager() const { return *FManager; }
  void Release() {
    if (!FLocked) return;
    FLocked = false;
    adminsteps::Quietly([&] { FManager->UnlockObject(ltExclusive); });
  }

 private:
  TQRVTableManager* FManager;
  bool FLocked = false;
};

}  // namespace qrv::tableutil
