// Managers of the schema objects a session uses while a database is open.
//
// Every table, view and routine in use has one manager that owns its open
// state (a table's files, a view's or routine's compiled form). The base
// class here counts users, keeps an unused object open when the subclass
// asks for it (tables while the session keeps tables open), and opens and
// closes in a fixed order of subclass steps:
//
//   open:  OpenFiles, InitializeObject, then OpenReferenced (the partner
//          tables of foreign keys);
//   close: CloseReferenced, FinalizeObject, then CloseFiles and the
//          release of the object lock that opening it took.
//
// The object locks (shared for use, exclusive for maintenance) are taken
// through the database's lock manager by the list (TQRVSchemaObjectManagers)
// before Open and released by the last Close; a kept-open manager keeps its
// shared lock while unused. A manager also owns an evaluator context bound
// to its database whose progress, status and log lines go to the session.
//
// A list belongs to one database manager of one session and is used on its
// thread only; other sessions and processes are kept out by the object
// locks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>

#include "foundation/qrvhandle.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

class TQRVEvaluatorContext;
class TQRVEvaluatorService;
class TQRVPrivilegedSchemaObject;
class TQRVStorageDatabaseManager;
class TQRVStorageSessionManager;
class TQRVValues;

class TQRVSchemaObjectManager : public TQRVHandleObject {
 public:
  // Neither is owned. Takes the session's evaluator and makes a context
  // bound to the database whose callbacks reach the session.
  TQRVSchemaObjectManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                          TQRVPrivilegedSchemaObject* SchemaObjectToManage);
  // A manager still open must be closed first (ForceClose): the subclass
  // steps cannot run from here.
  ~TQRVSchemaObjectManager() override;

  TQRVStorageSessionManager* SessionManager() const;
  TQRVStorageDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TQRVPrivilegedSchemaObject* SchemaObject() const { return FSchemaObject; }
  TQRVEvaluatorService* Evaluator() const { return FEvaluator; }
  // The manager's own context: a template to push for its evaluations.
  TQRVEvaluatorContext& Context() const { return *FContext; }
  bool Initialized() const { return FInitialized; }
  bool Opened() const { return FOpened; }
  bool Opening() const { return FOpening; }
  bool Closing() const { return FClosing; }
  int32_t UseCount() const { return FUseCount; }
  bool KeepOpen() const { return FKeepOpen; }
  void SetKeepOpen(bool Value) { FKeepOpen = Value; }

  // --- Subclass steps (nothing here) ----------------------------------------
  // Whether the object stays open when unused.
  virtual bool WantsKeepOpen();
  // Opens (or creates) the files or the compiled form.
  virtual void OpenFiles();
  // Refreshes an open, unused object before it is used again.
  virtual void ReopenFiles();
  // Opens the objects this one references.
  virtual void OpenReferenced();
  // Prepares the object for use (compiles its expressions).
  virtual void InitializeObject();
  // Releases what InitializeObject prepared.
  virtual void FinalizeObject();
  virtual void CloseReferenced();
  virtual void CloseFiles();
  // Gives up keeping open, then Close(true, true, true).
  virtual void ForceClose();

  // A call made further up while this one is opening (a table whose
  // foreign keys lead back to itself) only counts a user. A failing step
  // undoes what this call did (files closed, flags cleared) and the
  // failure goes on.
  virtual void Open(bool OpenReferenced);
  // Counts a user off and, with CloseReferenced, closes the referenced
  // objects once (ForceClose: once for every open of them it made). The
  // last user (or ForceClose) finalizes and, unless the manager stays
  // open, closes the files and, with UnlockAfterClose, releases the
  // object's exclusive lock if it holds one, else its shared lock. A
  // failing step does not stop the later ones: the first failure is raised
  // once the manager is closed and unlocked.
  virtual void Close(bool ForceClose, bool CloseReferenced, bool UnlockAfterClose);

  // ltNone takes nothing (False). For ltExclusive on a kept-open, unused
  // manager whose object holds its shared lock, that shared lock is given
  // up first and, when the exclusive lock is refused, taken back (when
  // even that fails the manager is force-closed) before the refusal goes
  // on. True when the lock manager newly took the lock.
  bool LockObject(TQRVLockType LockType);
  // Nothing for ltNone.
  void UnlockObject(TQRVLockType LockType);
  // UnlockObject of each in turn, given back to the lock file together
  // (TQRVLockManager::UnlockObjects).
  void UnlockObjects(std::initializer_list<TQRVLockType> LockTypes);
  // 503 unless the current user holds Privilege on the object.
  void CheckPrivilege(int32_t Privilege, std::u16string_view Operation);
  // Around batch updates, which stop keeping the object open.
  void SaveKeepOpen() { FLastKeepOpen = FKeepOpen; }
  void RestoreKeepOpen() { FKeepOpen = FLastKeepOpen; }

 private:
  // InitializeObject; a failure runs FinalizeObject and goes on.
  void InitializeChecked();

  TQRVStorageDatabaseManager* FDatabaseManager = nullptr;
  TQRVPrivilegedSchemaObject* FSchemaObject = nullptr;
  TQRVEvaluatorService* FEvaluator = nullptr;
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  bool FInitialized = false;
  bool FOpened = false;
  bool FOpening = false;
  bool FClosing = false;
  int32_t FUseCount = 0;
  int32_t FRefOpenCount = 0;
  bool FKeepOpen = false;
  bool FLastKeepOpen = false;
};

// The managers of one kind of a database, found by the handle each schema
// object stores (its ManagerHandle). The list owns its managers.
class TQRVSchemaObjectManagers {
 public:
  // The handle table's capacity comes from GetMaximumSize, so lists are
  // made with Create<T>() (foundation/qrvcreate.h), which runs
  // AfterConstruction.
  explicit TQRVSchemaObjectManagers(TQRVStorageDatabaseManager* OwnerDatabaseManager);
  // Frees every manager, force-closing it first.
  virtual ~TQRVSchemaObjectManagers();
  TQRVSchemaObjectManagers(const TQRVSchemaObjectManagers&) = delete;
  TQRVSchemaObjectManagers& operator=(const TQRVSchemaObjectManagers&) = delete;

  virtual void AfterConstruction();

  TQRVStorageDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  int32_t Count() const;

  // A new, unregistered manager for SchemaObject.
  virtual std::unique_ptr<TQRVSchemaObjectManager> CreateManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                                                 TQRVPrivilegedSchemaObject* SchemaObject) = 0;
  virtual int32_t GetMaximumSize() = 0;

  // The object's manager; without one, a new one registered under the
  // lowest free handle (a full list raises the handle table's capacity
  // error) when CreateIfNotFound, else nil.
  TQRVSchemaObjectManager* Get(TQRVPrivilegedSchemaObject* SchemaObject, bool CreateIfNotFound);
  // The manager opened for one more user under LockType (a manager in the
  // middle of opening is only opened again, without a lock). A failure
  // releases only the lock this call took, removes the manager when
  // nobody uses it, and goes on.
  TQRVSchemaObjectManager* Open(TQRVPrivilegedSchemaObject* SchemaObject, TQRVLockType LockType);
  // Force-closes and frees the object's manager; nothing without one.
  void Remove(TQRVPrivilegedSchemaObject* SchemaObject);
  // Remove, unless somebody uses the manager (a prepared statement of the
  // session, whose open use made the change that would drop it fail).
  void RemoveUnlessUsed(TQRVPrivilegedSchemaObject* SchemaObject);
  // Closes every manager (and what it references); kept-open managers
  // stop being kept open first.
  void CloseAll();
  // Closes every unused manager; kept-open ones stay open.
  void CloseAllUnused();
  // Frees every manager that is not opened.
  void RemoveAllUnused();
  // Handle order; Handle 0 starts, False at the end.
  bool NextManager(int32_t& Handle, TQRVSchemaObjectManager*& Manager) const;

 private:
  // Unregisters, force-closes and frees Manager; the object loses its
  // handle.
  void FreeManager(TQRVSchemaObjectManager* Manager);
  // Action on every manager in handle order (it may free the manager);
  // a failure does not stop the walk, the first one is raised at its end.
  void ForEachManager(const std::function<void(TQRVSchemaObjectManager&)>& Action);

  TQRVStorageDatabaseManager* FDatabaseManager = nullptr;
  std::unique_ptr<TQRVHandleObjects> FManagers;
};

// Key values as messages show them: each value's text, joined by ","
// without spaces.
std::u16string KeyValuesToText(TQRVValues& Values);

}  // namespace qrv
