/*
 * Sets up and repairs the load generator's VideoList table through a local session manager.
 * SetUpVideoList first looks up database Vostrel in the session's configuration and creates it
 * when absent. It then opens that database shared, looks up the table in its default schema and
 * creates the table when absent, sending one formatted line to Report for each outcome.
 * RepairVideoList opens the same database and asks it to repair the table. Creations follow a
 * Begin, End and Cancel sequence, and both public functions hand any exception to
 * RaiseComponentError.
 */
#include "app/qrvapp_setup.h"

#include "app/qrvapp_msgs.h"
#include "app/qrvapp_videolist.h"
#include "app/qrvapp_videolist_table.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "foundation/qrvlocktype.h"
#include "platform/qrvhost_error.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"

namespace qrv {

namespace {

// The read scope lasts only for the lookup and is released on return, so the creation that may
// follow is made outside it.
bool DatabaseExists(TQRVLocalSessionManager& Session) {
  TQRVConfigReadScope Read(*Session.ConfigManager());
  return Session.Config()->Databases().FindByName(VideoListDatabaseName, false) != nullptr;
}

// This is the same lookup as DatabaseExists, made in the opened database's catalog under that
// catalog's read scope.
bool TableExists(TQRVLocalDatabaseManager& Database) {
  TQRVConfigReadScope Read(*Database.CatalogManager());
  return Database.Catalog()->DefaultSchema()->Tables().FindByName(VideoListTableName, false) != nullptr;
}

// A failure in SetPath or EndCreateDatabase cancels the pending database and rethrows the original
// exception, so the session does not keep a half-made entry.
void CreateDatabase(TQRVLocalSessionManager& Session) {
  TQRVDatabaseContainer* Database = Session.BeginCreateDatabase(std::u16string(VideoListDatabaseName));
  try {
    Database->SetPath(VideoListDatabasePath);
    Session.EndCreateDatabase(Database);
  } catch (...) {
    Session.CancelCreateDatabase(Database);
    throw;
  }
}

// DefineVideoListTable gives the pending table its definition; if that or EndCreateTable throws,
// the table is cancelled before the exception goes on.
void CreateTable(TQRVLocalDatabaseManager& Database) {
  TQRVBaseTable* Table = Database.BeginCreateTable(VideoListTableName);
  try {
    DefineVideoListTable(*Table);
    Database.EndCreateTable(Table);
  } catch (...) {
    Database.CancelCreateTable(Table);
    throw;
  }
}

// The administration calls used here belong to the local session manager. A handle of any other
// kind makes dynamic_cast give null and is refused with an EDatabaseError.
TQRVLocalSessionManager* LocalSessionOf(TQRVSession& Session) {
  auto* Local = dynamic_cast<TQRVLocalSessionManager*>(Session.Handle());
  if (Local == nullptr) throw host::EDatabaseError(std::u16string(SSetupLocalSessionRequired));
  return Local;
}

// Action on database Vostrel, opened for it and closed after it.
template <class F>
void InVideoListDatabase(TQRVLocalSessionManager& Local, F&& Action) {
  // If the reference cast below throws std::bad_cast, the catch closes the database as well. A
  // failure of that close is swallowed, so the Action's own exception is the one rethrown.
  TQRVDatabaseManager* Opened = Local.OpenDatabase(std::u16string(VideoListDatabaseName), ltShared);
  try {
    Action(dynamic_cast<TQRVLocalDatabaseManager&>(*Opened));
  } catch (...) {
    try {
      Local.CloseDatabase(Opened);
    } catch (...) {
    }
    throw;
  }
  // On success the close runs outside the try, so its own failure reaches the caller.
  Local.CloseDatabase(Opened);
}

}  // namespace

TQRVSetupResult SetUpVideoList(TQRVSession& Session, const std::function<void(const std::u16string&)>& Report) {
  TQRVSetupResult Result;
  try {
    TQRVLocalSessionManager* Local = LocalSessionOf(Session);
    const std::u16string DatabaseName(VideoListDatabaseName);
    const std::u16string TableName(VideoListTableName);
    // The database is settled first because InVideoListDatabase must open it before the table can
    // be checked. The Result flags are set only after a creation returned.
    if (DatabaseExists(*Local)) {
      Report(host::HostFormat(SSetupDatabaseExists, {DatabaseName}));
    } else {
      CreateDatabase(*Local);
      Result.DatabaseCreated = true;
      Report(host::HostFormat(SSetupDatabaseCreated, {DatabaseName, VideoListDatabasePath}));
    }
    // The lambda captures Result and the names by reference, so TableCreated is set from inside
    // the opened database.
    InVideoListDatabase(*Local, [&](TQRVLocalDatabaseManager& Database) {
      if (TableExists(Database)) {
        Report(host::HostFormat(SSetupTableExists, {TableName}));
      } else {
        CreateTable(Database);
        Result.TableCreated = true;
        Report(host::HostFormat(SSetupTableCreated, {TableName}));
      }
    });
  } catch (...) {
    RaiseComponentError();
  }
  return Result;
}

bool RepairVideoList(TQRVSession& Session, const std::function<void(const std::u16string&)>& Report) {
  bool Found = false;
  try {
    InVideoListDatabase(*LocalSessionOf(Session), [&](TQRVLocalDatabaseManager& Database) {
      // Found takes RepairTable's answer. The report is made only after the database has been
      // closed again, so a failed close prevents it.
      Found = Database.RepairTable(VideoListTableName, false);
    });
    Report(host::HostFormat(Found ? SSetupTableRepaired : SSetupTableSound, {std::u16string(VideoListTableName)}));
  } catch (...) {
    RaiseComponentError();
  }
  return Found;
}

}  // namespace qrv
