// Routines and prepared SQL of a local database: the routine manager
// under its shared lock, and the statement, procedure and script managers
// this database hands out.
#include <memory>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "engine/qrvcursor.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvprocmgr.h"
#include "session/qrvscriptmgr.h"
#include "session/qrvstmtmgr.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

namespace {

constexpr std::u16string_view PrepareStatementOperation = u"PREPARE STATEMENT %s";
constexpr std::u16string_view PrepareProcedureOperation = u"PREPARE PROCEDURE %s";
constexpr std::u16string_view PrepareScriptOperation = u"PREPARE SCRIPT %s";

// A manager whose Prepare or run failed goes at once, so that neither handle
// table keeps it; its own teardown failure is logged by Free and must not
// hide the preparation's error.
template <class TManager>
void FreeQuietly(TManager* Manager) {
  try {
    Manager->Free();
  } catch (...) {
  }
}

// Creates a TManager for Database, lets Setup prepare it and hands it out;
// on failure the manager is freed and the error goes on.
template <class TManager, class F>
TManager* MakePrepared(TQRVLocalDatabaseManager* Database, F&& Setup) {
  TManager* Made = Create<TManager>(Database).release();
  try {
    Setup(*Made);
  } catch (...) {
    FreeQuietly(Made);
    throw;
  }
  return Made;
}

}  // namespace

TQRVRoutineManager* TQRVLocalDatabaseManager::OpenRoutine(std::u16string_view SchemaName,
                                                         std::u16string_view RoutineName) {
  // The routine found stays what it is until its manager holds the lock.
  TQRVConfigReadScope Read(*FCatalogManager);
  TQRVSchema& Schema = FindSchema(SchemaName);
  auto* Found =
      static_cast<TQRVRoutine*>(Schema.Routines().FindByName(RoutineName, FSession->GetDatabaseUser(), true));
  return static_cast<TQRVRoutineManager*>(FRoutineManagers->Open(Found, ltShared));
}

TQRVStatementManager* TQRVLocalDatabaseManager::PrepareStatement(std::u16string_view StatementToPrepare) {
  return PrepareStatement(StatementToPrepare, 0, 0);
}

TQRVStatementManager* TQRVLocalDatabaseManager::PrepareStatement(std::u16string_view StatementToPrepare,
                                                                 int32_t StartLine, int32_t StartColumn) {
  try {
    CheckOpened(FormatMsg(PrepareStatementOperation, {StatementToPrepare}));
    return MakePrepared<TQRVLocalStatementManager>(this, [&](TQRVLocalStatementManager& Made) {
      Made.Statement().SetStartLine(StartLine);
      Made.Statement().SetStartColumn(StartColumn);
      Made.Prepare(StatementToPrepare);
    });
  } catch (...) {
    FSession->LogDatabaseException(EventPrepareStatement);
    throw;
  }
}

TQRVProcedureManager* TQRVLocalDatabaseManager::PrepareProcedure(std::u16string_view ProcedureToPrepare) {
  try {
    CheckOpened(FormatMsg(PrepareProcedureOperation, {ProcedureToPrepare}));
    return MakePrepared<TQRVLocalProcedureManager>(
        this, [&](TQRVLocalProcedureManager& Made) { Made.Prepare(ProcedureToPrepare); });
  } catch (...) {
    FSession->LogDatabaseException(EventPrepareProcedure);
    throw;
  }
}

TQRVScriptManager* TQRVLocalDatabaseManager::PrepareScript(std::u16string_view ScriptToPrepare) {
  try {
    CheckOpened(FormatMsg(PrepareScriptOperation, {ScriptToPrepare}));
    return MakePrepared<TQRVLocalScriptManager>(
        this, [&](TQRVLocalScriptManager& Made) { Made.Prepare(ScriptToPrepare); });
  } catch (...) {
    FSession->LogDatabaseException(EventPrepareScript);
    throw;
  }
}

void TQRVLocalDatabaseManager::ExecuteStatement(std::u16string_view StatementToExecute) {
  auto* Made = static_cast<TQRVLocalStatementManager*>(PrepareStatement(StatementToExecute));
  try {
    std::unique_ptr<TQRVCursor> Result(Made->Execute());
  } catch (...) {
    FreeQuietly(Made);
    throw;
  }
  Made->Free();
}

}  // namespace qrv
