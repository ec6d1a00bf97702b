// The cached-updates manager and its private session.
#include "session/qrvcachedupdates.h"

#include <exception>
#include <memory>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

using adminsteps::KeepFirst;
using adminsteps::Quietly;

namespace {

// The copy's table and its manager, from a cursor the manager returned.
TQRVLocalCursor& CacheLocalCursor(TQRVCursor& CacheCursor) {
  // A checked cast, so a cursor of any other kind raises an Exception instead of being used as a
  // local cursor. LoadCursor, GetUpdatesForCursor and DiscardUpdatesForCursor all reach the copy
  // through here.
  auto* Local = dynamic_cast<TQRVLocalCursor*>(&CacheCursor);
  if (Local == nullptr) throw Exception(u"The cursor is not a cached-updates copy");
  return *Local;
}

// Reaches the copy's update log: the local cursor's table manager must be a TQRVTableManager,
// whose SaveUpdatesToStream and EmptyUpdates the two update calls below use.
TQRVTableManager& CacheTableManager(TQRVCursor& CacheCursor) {
  auto* Manager = dynamic_cast<TQRVTableManager*>(CacheLocalCursor(CacheCursor).TableManager());
  if (Manager == nullptr) throw Exception(u"The cursor is not a cached-updates copy");
  return *Manager;
}

}  // namespace

// ---------------------------------------------------------------------------
// The private session

TQRVCachedUpdatesSessionManager::TQRVCachedUpdatesSessionManager(TQRVEngineManager* EngineManagerToUse,
                                                                 TQRVCachedUpdatesManager* Owner)
    : TQRVLocalSessionManager(EngineManagerToUse, false, false), FOwner(Owner) {}

TQRVCachedUpdatesSessionManager::~TQRVCachedUpdatesSessionManager() {
  // Closed here, while this class's own close steps still run.
  try {
    Close();
  } catch (...) {
  }
  // Either side may be freed first. When the engine frees this session before the manager, the
  // owner's pointer is cleared and the owner is marked closed, so its later Close and destructor
  // skip the session. The manager's destructor clears FOwner before Free, so this step then does
  // nothing.
  if (FOwner != nullptr) {
    FOwner->FCacheSessionManager = nullptr;
    FOwner->FOpened = false;
  }
}

// Returns null so the private session gets no manager of its own. The base version would build a
// TQRVCachedUpdatesManager, whose constructor makes yet another private session.
std::unique_ptr<TQRVCachedUpdatesManager> TQRVCachedUpdatesSessionManager::CreateCachedUpdatesManager() {
  return nullptr;
}

void TQRVCachedUpdatesSessionManager::OpenConfiguration() {
  TQRVLocalSessionManager::OpenConfiguration();
  // The path must be set before OpenCacheDatabase opens a manager over it. With no cache database
  // in the configuration, OpenCacheDatabase returns at once.
  if (TQRVDatabaseContainer* Cache = Config()->CacheDatabase()) Cache->SetPath(SessionPathPrefix() + Cache->Name());
  OpenCacheDatabase();
  CreateCacheDatabase();
}

// Each step runs even when an earlier one failed. KeepFirst keeps only the first exception, which
// is raised after the inherited close has also run. The manager pointer is cleared whatever
// happened, because a dropped database's manager must not be used again.
void TQRVCachedUpdatesSessionManager::CloseConfiguration() {
  std::exception_ptr Failure;
  KeepFirst(Failure, [&] { CloseCacheDatabase(); });
  KeepFirst(Failure, [&] { DropCacheDatabase(); });
  FCacheDatabaseManager = nullptr;
  KeepFirst(Failure, [&] { TQRVLocalSessionManager::CloseConfiguration(); });
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVCachedUpdatesSessionManager::OpenCacheDatabase() {
  TQRVDatabaseContainer* Cache = Config()->CacheDatabase();
  if (Cache == nullptr) return;
  auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(GetDatabaseManager(*Cache));
  if (Manager == nullptr) return;
  // The pointer is stored only after Open succeeds, so a failed open leaves nothing for
  // CloseCacheDatabase or DropCacheDatabase to touch.
  Manager->Open(ltShared);
  FCacheDatabaseManager = Manager;
}

void TQRVCachedUpdatesSessionManager::CreateCacheDatabase() {
  // The database is born empty in memory: the copies are its only
  // objects, and each is made when a cursor starts caching.
  FCreatingCacheDatabase = true;
  // The flag is true only while the system-user scope is entered and left, and it is reset before
  // the exception is rethrown when that fails.
  try {
    TQRVSystemUserScope System(*this);
  } catch (...) {
    FCreatingCacheDatabase = false;
    throw;
  }
  FCreatingCacheDatabase = false;
}

void TQRVCachedUpdatesSessionManager::CloseCacheDatabase() {
  if (FCacheDatabaseManager != nullptr) FCacheDatabaseManager->Close(true);
}

void TQRVCachedUpdatesSessionManager::DropCacheDatabase() {
  if (FCacheDatabaseManager == nullptr) return;
  FDroppingCacheDatabase = true;
  // Runs as System with FDroppingCacheDatabase set while the manager drops the database; the flag
  // is reset on both the normal and the failing path.
  try {
    TQRVSystemUserScope System(*this);
    FCacheDatabaseManager->Drop(false);
  } catch (...) {
    FDroppingCacheDatabase = false;
    throw;
  }
  FDroppingCacheDatabase = false;
}

void TQRVCachedUpdatesSessionManager::LoginSystemUser() { SetCurrentUser(Config()->SystemUser()); }

void TQRVCachedUpdatesSessionManager::LogoutSystemUser() { SetCurrentUser(nullptr); }

// ---------------------------------------------------------------------------
// The manager

TQRVCachedUpdatesManager::TQRVCachedUpdatesManager(TQRVEngineManager* EngineManagerToUse,
                                                   TQRVSessionManager* SessionManagerToUse)
    : FEngineManager(EngineManagerToUse), FSessionManager(SessionManagerToUse) {
  // Created closed and with this manager as owner, so the session can clear FCacheSessionManager
  // if the engine frees it first. It opens on the first StartCachingCursor or in
  // TQRVLocalSessionManager::CreateCachedUpdatesManager.
  FCacheSessionManager = CreateSessionManager<TQRVCachedUpdatesSessionManager>(EngineManagerToUse, this);
}

TQRVCachedUpdatesManager::~TQRVCachedUpdatesManager() {
  // Close runs before the session is freed, because it logs out and closes through
  // FCacheSessionManager.
  try {
    Close();
  } catch (...) {
  }
  if (FCacheSessionManager != nullptr) {
    TQRVCachedUpdatesSessionManager* Session = FCacheSessionManager;
    // Cleared before Free, so the session's destructor does not write back into this manager while
    // it is being destroyed.
    Session->FOwner = nullptr;
    FCacheSessionManager = nullptr;
    Session->Free();
  }
}

void TQRVCachedUpdatesManager::RaiseCacheError(const TQRVCursor& Cursor, std::u16string_view Text) {
  // The message carries the cursor's name and the detail, for example Detail1307NoPrimaryKey from
  // CheckPrimaryKey.
  throw EQRVException(1307, FormatMsg(Msg1307CachedUpdates, {Cursor.Name(), Text}));
}

void TQRVCachedUpdatesManager::Open() {
  // Returns without action when already open or when the engine has already freed the private
  // session.
  if (FOpened || FCacheSessionManager == nullptr) return;
  TQRVCachedUpdatesSessionManager& Cache = *FCacheSessionManager;
  TQRVLocalSessionEngineManagerSettings& Settings = *Cache.Settings();
  // The settings are applied before the session opens, so its configuration is built with the
  // owner's character set.
  Settings.SetCharacterSet(FSessionManager->GetCharacterSet());
  Settings.SetConfigMemory(true);
  Settings.SetConfigMemorySessionIsolation(true);
  Settings.SetLogCategories(0);
  TQRVEnvironment* Env = FEngineManager->Environment();
  // The session name joins the computer name and the process id: process 4120 on computer HOST
  // opens as "HOST:4120".
  Cache.Open(Env->ComputerName() + u":" + IntToText(static_cast<int32_t>(Env->ProcessID())), u"CacheManager", u"Cache Manager Session");
  try {
    // A failed login closes the session again, so FOpened stays false and the next
    // StartCachingCursor runs Open from the start.
    Cache.LoginSystemUser();
  } catch (...) {
    Quietly([&] { Cache.Close(); });
    throw;
  }
  FOpened = true;
}

void TQRVCachedUpdatesManager::Close() {
  if (!FOpened) return;
  // Cleared first, so a failed logout or close still leaves the manager closed, and a second Close
  // returns at once.
  FOpened = false;
  if (FCacheSessionManager == nullptr) return;
  FCacheSessionManager->LogoutSystemUser();
  FCacheSessionManager->Close();
}

void TQRVCachedUpdatesManager::CheckPrimaryKey(TQRVCursor& Cursor) {
  TQRVIndexes& Indexes = Cursor.Indexes();
  const int32_t Number = Indexes.GetIndexNumberForType(itPrimaryKey);
  // A negative index number means the cursor has no primary key.
  bool Usable = Number >= 0;
  if (Usable) {
    // The system key over the row identifier alone finds no row of
    // another table.
    TQRVIndexColumns& Keys = Indexes.GetIndex(Number)->IndexColumns();
    // Usable with two or more key columns, or with one column not at position 0. A key over
    // position 0 alone is refused; a key over position 3, or over positions 0 and 3, passes; a key
    // with no columns is refused.
    Usable = Keys.Count() > 1 || (Keys.Count() == 1 && Keys.GetIndexColumn(0)->SourceColumn()->Position() != 0);
  }
  if (!Usable) RaiseCacheError(Cursor, Detail1307NoPrimaryKey);
}

TQRVCursor* TQRVCachedUpdatesManager::StartCachingCursor(TQRVCursor& CursorToCache) {
  // The key is checked before anything is opened, so a refused cursor leaves the private session
  // untouched.
  CheckPrimaryKey(CursorToCache);
  if (!FOpened) Open();
  TQRVLocalDatabaseManager* Database = FCacheSessionManager->CacheDatabaseManager();
  if (Database == nullptr) throw Exception(u"The cursor cache database is not open");
  TQRVBaseTable* Table = Database->BeginCreateTemporaryTable(CursorToCache.Name(), false);
  try {
    Table->Columns().Assign(CursorToCache.Columns(), false);
    Table->Indexes().Assign(CursorToCache.Indexes(), false);
    Table->SetIsPublished(true);
    Table->SetCached(true);
    Table->Validate();
    Database->EndCreateTemporaryTable(Table);
  } catch (...) {
    // Cancel undoes the unfinished create. Quietly swallows any failure of the cancel, so the
    // original exception is the one raised.
    Quietly([&] { Database->CancelCreateTemporaryTable(Table); });
    throw;
  }
  TQRVCursor* CacheCursor = nullptr;
  try {
    CacheCursor = Database->OpenTable(u"", Table->Name(), false, true);
    // The copy shows the same visible columns, in the same index order, as the cursor being
    // cached.
    CacheCursor->CursorColumns().Assign(CursorToCache.CursorColumns(), false);
    CacheCursor->SetActiveIndex(CursorToCache.ActiveIndex());
  } catch (...) {
    // CacheCursor is still null when OpenTable itself threw, and deleting null does nothing.
    delete CacheCursor;
    // The files the open made go with the table.
    Quietly([&] {
      // The table's creation has already ended, so it needs both its files dropped under exclusive
      // access and its removal from the database. Each step is quiet, so the second runs even if
      // the first fails.
      tableutil::TExclusiveTable Exclusive(*static_cast<TQRVTableManagers*>(Database->TableManagers()), Table);
      Exclusive.Manager().Drop();
    });
    Quietly([&] { Database->RemoveTemporaryTable(Table); });
    throw;
  }
  return CacheCursor;
}

void TQRVCachedUpdatesManager::LoadCursor(TQRVCursor& CursorToCache, TQRVCursor& CacheCursor) {
  auto* Table = dynamic_cast<TQRVBaseTable*>(CacheLocalCursor(CacheCursor).GetTable());
  if (Table == nullptr) throw Exception(u"The cursor is not a cached-updates copy");
  Table->SetIsPublished(false);
  Table->SetLoadingCache(true);
  struct TRestore {
    TQRVBaseTable* T;
    // Restores both flags on every exit, including a throw from Empty or from the stream calls.
    // Without it, a failed load would leave the copy unpublished and its later edits unrecorded.
    ~TRestore() {
      T->SetLoadingCache(false);
      T->SetIsPublished(true);
    }
  } Restore{Table};
  // Existing rows go first, so loading again replaces the copy's rows instead of adding to them.
  CacheCursor.Empty(true);
  TQRVMemoryStream Rows(CursorToCache.CharacterSet());
  CursorToCache.SaveToStream(Rows, false);
  // Rewound after the save; otherwise the load would start at the stream's end.
  Rows.SetPosition(0);
  CacheCursor.LoadFromStream(Rows, 0);
}

void TQRVCachedUpdatesManager::GetUpdatesForCursor(TQRVCursor& CacheCursor, TQRVStream& TargetStream,
                                                   bool WriteSize) {
  // Writes what the copy's table manager recorded; WriteSize is passed on unchanged.
  CacheTableManager(CacheCursor).SaveUpdatesToStream(TargetStream, WriteSize);
}

void TQRVCachedUpdatesManager::DiscardUpdatesForCursor(TQRVCursor& CacheCursor) {
  // Empties the log through the same table manager that GetUpdatesForCursor reads.
  CacheTableManager(CacheCursor).EmptyUpdates();
}

// ---------------------------------------------------------------------------
// The owning session's side

std::unique_ptr<TQRVCachedUpdatesManager> TQRVLocalSessionManager::CreateCachedUpdatesManager() {
  auto Manager = std::make_unique<TQRVCachedUpdatesManager>(EngineManager(), this);
  // Opened at once, so a failure to open the private session reaches the caller here and the
  // unique_ptr frees the manager.
  Manager->Open();
  return Manager;
}

TQRVCachedUpdatesManager* TQRVLocalSessionManager::GetCachedUpdatesManager() {
  // Before the session is initialized, callers get null and no manager is made.
  if (!FInitialized) return nullptr;
  // Made once, then reused for the rest of the session's life.
  if (!FCachedUpdatesManager) FCachedUpdatesManager = CreateCachedUpdatesManager();
  return FCachedUpdatesManager.get();
}

// The manager is itself the service, so this returns the same object, or null before
// initialization.
TQRVCachedUpdatesService* TQRVLocalSessionManager::GetCachedUpdatesService() { return GetCachedUpdatesManager(); }

}  // namespace qrv
