/*
 * Implements the concrete parts of the four session managers. The statement, procedure and script
 * managers build their parameter list in AfterConstruction through the pure virtual
 * CreateParamValues, so that step must run once the derived object is complete. The database
 * manager owns four handle tables and empties them on Close.
 */
#include "engine/qrvmanager.h"

#include "engine/qrvcursor.h"
#include "engine/qrvparam.h"

namespace qrv {

TQRVStatementManager::~TQRVStatementManager() = default;

void TQRVStatementManager::AfterConstruction() {
  // Until this runs, ParamValues() dereferences an empty pointer.
  FParamValues = CreateParamValues();
  // Sets the flag to true again, so a live result is requested unless a caller clears it later.
  FWantLiveResult = true;
}

TQRVProcedureManager::~TQRVProcedureManager() = default;

void TQRVProcedureManager::AfterConstruction() { FParamValues = CreateParamValues(); }

TQRVScriptManager::~TQRVScriptManager() = default;

void TQRVScriptManager::AfterConstruction() { FParamValues = CreateParamValues(); }

TQRVDatabaseManager::TQRVDatabaseManager()
    : FCursors(std::make_unique<TQRVHandleObjects>(MaxDatabaseCursors, false)),
      FStatementManagers(std::make_unique<TQRVHandleObjects>(MaxDatabaseStatements, false)),
      FProcedureManagers(std::make_unique<TQRVHandleObjects>(MaxDatabaseProcedures, false)),
      FScriptManagers(std::make_unique<TQRVHandleObjects>(MaxDatabaseScripts, false)) {}

TQRVDatabaseManager::~TQRVDatabaseManager() = default;

// The lock type is ignored here; only the opened flag changes.
void TQRVDatabaseManager::Open(TQRVLockType /*DatabaseLockType*/) { FOpened = true; }

void TQRVDatabaseManager::Close(bool /*ForceClose*/) {
  // The flag drops before any table is freed.
  FOpened = false;
  // Scripts and procedures may hold statements and cursors, statements
  // their result cursors: free from the top down.
  FScriptManagers->FreeObjects();
  FProcedureManagers->FreeObjects();
  FStatementManagers->FreeObjects();
  FCursors->FreeObjects();
}

}  // namespace qrv
