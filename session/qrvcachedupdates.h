// Cached updates: a private copy of a cursor's rows that the application
// edits and later applies to the real table at once, or throws away.
//
// Each local session keeps one TQRVCachedUpdatesManager, made on first use
// (TQRVLocalSessionManager::GetCachedUpdatesManager) and closed with the
// session's configuration. A remote session keeps one too, for the copies
// of its remote cursors (TQRVRemoteSessionManager::CachedUpdatesManager):
// the client edits them locally and sends what they recorded. The manager owns a private session
// (TQRVCachedUpdatesSessionManager) with a fresh in-memory configuration
// of its own, isolated from every other session, that logs nothing and
// acts as System without a login. Its "__Cursor__Cache" database holds
// one temporary, published table per cached cursor: the table's update
// log records every insert, update and delete made to the copy, and
// applying means loading that log into the real table as an update file
// is loaded. Filling the copy is not recorded (publishing is off and the
// table marked as loading meanwhile).
//
// The private session is used on the owning session's thread only.
#pragma once

#include <cstdint>
#include <string>

#include "execution/qrvcachedupdates_hook.h"
#include "session/qrvlocalsession.h"

namespace qrv {

class TQRVCursor;
class TQRVEngineManager;
class TQRVLocalDatabaseManager;
class TQRVCachedUpdatesManager;

// Error 1307's detail when the cursor shows no primary key of its own.
inline constexpr std::u16string_view Detail1307NoPrimaryKey =
    u"Cursor does not have access to a primary key for the underlying table, view, or query";

// The private session: its configuration in memory, private to it; no
// Configuration tables; the cache database opened with the configuration
// and dropped with it.
class TQRVCachedUpdatesSessionManager : public TQRVLocalSessionManager {
 public:
  TQRVCachedUpdatesSessionManager(TQRVEngineManager* EngineManagerToUse, TQRVCachedUpdatesManager* Owner);
  // Tells the owning manager that the session is gone (the engine frees
  // every session it still holds when it closes).
  ~TQRVCachedUpdatesSessionManager() override;

  TQRVLocalDatabaseManager* CacheDatabaseManager() const { return FCacheDatabaseManager; }
  bool CreatingCacheDatabase() const { return FCreatingCacheDatabase; }
  bool DroppingCacheDatabase() const { return FDroppingCacheDatabase; }

  // The private session has no cached updates of its own.
  std::unique_ptr<TQRVCachedUpdatesManager> CreateCachedUpdatesManager() override;
  // The inherited steps, then the cache database, whose files live under
  // the session's own prefix.
  void OpenConfiguration() override;
  // The cache database closed and dropped (every copy with it), then the
  // inherited steps, also when those failed; the first failure is raised.
  void CloseConfiguration() override;
  // The configuration's System user becomes current: no password, no
  // lock, no event.
  void LoginSystemUser();
  void LogoutSystemUser();

 private:
  friend class TQRVCachedUpdatesManager;
  void OpenCacheDatabase();
  void CreateCacheDatabase();
  void CloseCacheDatabase();
  void DropCacheDatabase();

  TQRVCachedUpdatesManager* FOwner = nullptr;
  TQRVLocalDatabaseManager* FCacheDatabaseManager = nullptr;  // in the session's database managers
  bool FCreatingCacheDatabase = false;
  bool FDroppingCacheDatabase = false;
};

class TQRVCachedUpdatesManager : public TQRVCachedUpdatesService {
 public:
  // Makes the private session (closed; registered in the engine).
  // The owning session may be a local or a remote one: the copies live in
  // the private session either way.
  TQRVCachedUpdatesManager(TQRVEngineManager* EngineManagerToUse, TQRVSessionManager* SessionManagerToUse);
  // Close (a failure swallowed), then the private session is freed.
  ~TQRVCachedUpdatesManager() override;

  TQRVEngineManager* EngineManager() const { return FEngineManager; }
  TQRVSessionManager* SessionManager() const { return FSessionManager; }
  // Nil once the engine freed it.
  TQRVCachedUpdatesSessionManager* CacheSessionManager() const { return FCacheSessionManager; }
  bool Opened() const { return FOpened; }

  // 1307 "Error caching updates for the cursor <name> (<Text>)".
  [[noreturn]] virtual void RaiseCacheError(const TQRVCursor& Cursor, std::u16string_view Text);
  // Nothing when open. The private session takes the owner's character
  // set, an isolated in-memory configuration and no log categories, opens
  // as "<computer>:<pid>", "CacheManager", "Cache Manager Session" and
  // acts as System.
  virtual void Open();
  // Nothing when closed; closed afterwards also when a step failed.
  virtual void Close();

  // The cursor must show a primary key other than the system key alone
  // (1307). The copy is a temporary table of the cache database named
  // like the cursor, with its columns and indexes, published and marked
  // cached, opened read-write and exclusively as an indexed cursor with
  // the cursor's visible columns and active index. A failure removes what
  // was made.
  TQRVCursor* StartCachingCursor(TQRVCursor& CursorToCache) override;
  void LoadCursor(TQRVCursor& CursorToCache, TQRVCursor& CacheCursor) override;
  void GetUpdatesForCursor(TQRVCursor& CacheCursor, TQRVStream& TargetStream, bool WriteSize) override;
  void DiscardUpdatesForCursor(TQRVCursor& CacheCursor) override;

 private:
  friend class TQRVCachedUpdatesSessionManager;
  void CheckPrimaryKey(TQRVCursor& Cursor);

  TQRVEngineManager* FEngineManager = nullptr;
  TQRVSessionManager* FSessionManager = nullptr;
  // Registered in the engine, which may free it first when it closes (the
  // session then clears this).
  TQRVCachedUpdatesSessionManager* FCacheSessionManager = nullptr;
  bool FOpened = false;
};

}  // namespace qrv
