// Schema changes for views, functions and procedures, and the temporary
// views queries make.
//
// The three kinds share every step: only the object list, the managers
// and the statement texts differ. A view or routine has no files; what
// protects it while it changes is its exclusive object lock, which fails
// while another session has it open.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvview.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvcollate.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

namespace {

using adminsteps::Quietly;
using tableutil::AdminSession;

// The three kinds index the rows of FamilyTexts by value and pick the list and managers below, so
// their numbers must stay 0, 1 and 2 in the order of those rows.
constexpr int32_t KindView = 0;
constexpr int32_t KindFunction = 1;
constexpr int32_t KindProcedure = 2;

// Operation texts of one kind, formatted with the object names and passed to the open, read-only
// and transaction checks, so that a failure names the statement that was attempted.
struct TFamilyTexts {
  std::u16string_view Create;
  std::u16string_view Alter;
  std::u16string_view Drop;
  std::u16string_view Rename;
};

// Rows follow the kind numbers: FamilyTexts[KindFunction].Rename formats "RENAME FUNCTION %s TO
// %s" with the existing and new names.
constexpr TFamilyTexts FamilyTexts[] = {
    {u"CREATE VIEW %s", u"ALTER VIEW %s", u"DROP VIEW %s", u"RENAME VIEW %s TO %s"},
    {u"CREATE FUNCTION %s", u"ALTER FUNCTION %s", u"DROP FUNCTION %s", u"RENAME FUNCTION %s TO %s"},
    {u"CREATE PROCEDURE %s", u"ALTER PROCEDURE %s", u"DROP PROCEDURE %s", u"RENAME PROCEDURE %s TO %s"},
};

// Name of the information schema table that lists the temporary views; it is looked up by this
// name, not held.
constexpr std::u16string_view TemporaryViewsInformation = u"TemporaryViews";

// A session view lives among the temporary views and never reaches the
// catalog file.
bool SessionView(const TQRVPrivilegedSchemaObject& Object) { return Object.TemporaryForSession(); }

// Called after a temporary view is added or removed; it clears the loaded flag of the information
// table that lists them. A catalog without an information schema, or without that table, is left
// alone.
void MarkTemporaryViewsChanged(TQRVCatalog& Catalog) {
  TQRVSchema* Information = Catalog.InformationSchema();
  if (Information == nullptr) return;
  if (auto* Table = static_cast<TQRVBaseTable*>(Information->Tables().FindByName(TemporaryViewsInformation, false)))
    Table->SetTableLoaded(false);
}

// The exclusive object lock of a view or routine for as long as a change
// holds it; given back once, whoever asks first.
void LockFamilyObject(TQRVSchemaObjectManagers& Managers, TQRVPrivilegedSchemaObject* Object) {
  // Get is asked with true here and with false when unlocking, where no manager means there is no
  // lock to give back.
  Managers.Get(Object, true)->LockObject(ltExclusive);
}

// Runs inside failure handling, so a failing unlock is swallowed and cannot replace the error that
// is already on its way.
void UnlockFamilyObject(TQRVSchemaObjectManagers& Managers, TQRVPrivilegedSchemaObject* Object) {
  if (TQRVSchemaObjectManager* Manager = Managers.Get(Object, false))
    Quietly([&] { Manager->UnlockObject(ltExclusive); });
}

}  // namespace

// --------------------------------------------------------------- family

TQRVPrivilegedCatalogObjects& TQRVLocalDatabaseManager::FamilyList(int32_t Kind) const {
  // Kind 0 gives views and 1 functions; any other value falls through to procedures. All three
  // lists come from the default schema.
  TQRVSchema& Schema = DefaultSchema();
  if (Kind == KindView) return Schema.Views();
  if (Kind == KindFunction) return Schema.Functions();
  return Schema.Procedures();
}

// Views have their own managers; functions and procedures share the routine managers, so a routine
// lock covers both kinds.
TQRVSchemaObjectManagers& TQRVLocalDatabaseManager::FamilyManagers(int32_t Kind) const {
  if (Kind == KindView) return *FViewManagers;
  return *FRoutineManagers;
}

// For views, a temporary view of this session is searched first with a case-insensitive name
// match. It therefore shadows a stored view of the same name for every change made through this
// lookup.
TQRVPrivilegedSchemaObject* TQRVLocalDatabaseManager::FindFamilyObject(int32_t Kind, std::u16string_view Name) {
  if (Kind == KindView) {
    TQRVTemporaryViews& Temporary = DefaultSchema().TemporaryViews();
    for (int32_t I = 0; I < Temporary.Count(); ++I) {
      TQRVView* View = Temporary.GetView(I);
      if (View->TemporaryForSession() && TextEqualsNoCase(View->Name(), Name)) return View;
    }
  }
  return static_cast<TQRVPrivilegedSchemaObject*>(
      FamilyList(Kind).FindByName(Name, FSession->GetDatabaseUser(), true));
}

// On return the catalog update begun by BeginCreateInDatabase is still open and this manager owns
// the new object in FNewObject; the caller must finish with EndCreateObject or CancelCreateObject.
TQRVPrivilegedSchemaObject* TQRVLocalDatabaseManager::BeginCreateObject(int32_t Kind, std::u16string_view NewName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  BeginCreateInDatabase(FormatMsg(FamilyTexts[Kind].Create, {NewName}));
  try {
    // A leftover object from an earlier create that never ended is dropped before a new one is
    // built.
    FNewObject.reset();
    std::unique_ptr<TQRVConfigObject> Created = FamilyList(Kind).GetNewObject(FSession->GetDatabaseUser());
    auto* Object = static_cast<TQRVPrivilegedSchemaObject*>(Created.get());
    Object->SetName(NewName);
    Object->SetInternalName(std::u16string(NewName));
    // Each object gets its own lock slot from the catalog: views take a virtual table slot,
    // functions and procedures a routine slot.
    if (Kind == KindView)
      static_cast<TQRVView*>(Object)->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
    else
      static_cast<TQRVRoutine*>(Object)->SetLockSlot(FCatalog->GetNewRoutineLockSlot());
    Object->GrantDefaultPrivileges();
    // Ownership moves to FNewObject only after every setup step succeeded; before that a throw
    // frees the object through Created.
    FNewObject = std::move(Created);
    Session.CreationStatusMessage(StatusPhaseStart, Object);
    return Object;
  } catch (...) {
    // Undoes both halves of the begin: the half-built object and the catalog update that
    // BeginCreateInDatabase opened.
    FNewObject.reset();
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndCreateObject(int32_t Kind, TQRVPrivilegedSchemaObject* NewObject) {
  // Identity is checked against FNewObject. After a successful End, FNewObject is empty, so a
  // second End with the same pointer throws here instead of adding the object twice.
  if (NewObject == nullptr || NewObject != FNewObject.get())
    throw Exception(u"EndCreate needs the object its BeginCreate returned");
  // A refused Add leaves the object with this manager for the Cancel.
  FamilyList(Kind).Add(std::move(FNewObject));
  // The object is already in its list, so a failing catalog write leaves it there for
  // CancelCreateObject to handle.
  FCatalogManager->EndUpdate();
  AdminSession(*this).CreationStatusMessage(StatusPhaseDone, NewObject);
}

void TQRVLocalDatabaseManager::CancelCreateObject(TQRVPrivilegedSchemaObject* NewObject) {
  // The incomplete message is only a report: its failure must not stop the update from being
  // cancelled.
  if (NewObject != nullptr) Quietly([&] { AdminSession(*this).CreationStatusMessage(StatusPhaseIncomplete, NewObject); });
  // Never added: it goes here. Added (the catalog write failed): the
  // reread of the catalog takes it out.
  if (NewObject != nullptr && NewObject == FNewObject.get()) FNewObject.reset();
  FCatalogManager->CancelUpdate();
}

// The open, read-only and transaction checks run before BeginUpdate, so their failures leave no
// update to cancel. On return the update is open and the exclusive lock is held until
// EndAlterObject or CancelAlterObject.
TQRVPrivilegedSchemaObject* TQRVLocalDatabaseManager::BeginAlterObject(int32_t Kind, std::u16string_view ExistingName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(FamilyTexts[Kind].Alter, {ExistingName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  CheckNoActiveTransaction(Text);
  FCatalogManager->BeginUpdate();
  TQRVPrivilegedSchemaObject* Object = nullptr;
  bool Locked = false;
  try {
    Object = FindFamilyObject(Kind, ExistingName);
    Session.AlterationStatusMessage(StatusPhaseStart, Object, {});
    Session.CheckPrivilege(FDatabase, PrivilegeAlter, Text);
    LockFamilyObject(FamilyManagers(Kind), Object);
    Locked = true;
    return Object;
  } catch (...) {
    // Not this call's lock: another session's stays untouched.
    if (Locked) UnlockFamilyObject(FamilyManagers(Kind), Object);
    // Object stays null when the lookup failed; no status message is sent for an object that was
    // never found.
    if (Object != nullptr) Quietly([&] { Session.AlterationStatusMessage(StatusPhaseIncomplete, Object, {}); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
}

// The lock is released only after the catalog is written, so no other session can open the object
// while its new definition is being stored.
void TQRVLocalDatabaseManager::EndAlterObject(int32_t Kind, TQRVPrivilegedSchemaObject* ExistingObject) {
  if (ExistingObject == nullptr) throw Exception(u"EndAlter needs the object its BeginAlter returned");
  try {
    FCatalogManager->EndUpdate();
  } catch (...) {
    // CancelAlterObject still sees the update open here, so it releases the lock and reports the
    // alteration as incomplete.
    Quietly([&] { CancelAlterObject(Kind, ExistingObject); });
    throw;
  }
  UnlockFamilyObject(FamilyManagers(Kind), ExistingObject);
  AdminSession(*this).AlterationStatusMessage(StatusPhaseDone, ExistingObject, {});
}

void TQRVLocalDatabaseManager::CancelAlterObject(int32_t Kind, TQRVPrivilegedSchemaObject* ExistingObject) {
  // Updating() is false once EndAlterObject succeeded or a cancel already ran. A second cancel
  // then only calls CancelUpdate and does not unlock a lock that was already given back.
  if (ExistingObject != nullptr && FCatalogManager->Updating()) {
    UnlockFamilyObject(FamilyManagers(Kind), ExistingObject);
    Quietly([&] { AdminSession(*this).AlterationStatusMessage(StatusPhaseIncomplete, ExistingObject, {}); });
  }
  FCatalogManager->CancelUpdate();
}

// Unlike alter, the transaction check runs inside the try, so its failure also reports the drop as
// incomplete and cancels the update.
void TQRVLocalDatabaseManager::DropObject(int32_t Kind, std::u16string_view Name) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(FamilyTexts[Kind].Drop, {Name});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  TQRVSchemaObjectManagers& Managers = FamilyManagers(Kind);
  TQRVPrivilegedSchemaObject* Object = nullptr;
  // Removed keeps the removed object alive until the function returns, so the done message at the
  // end can still use Object.
  std::unique_ptr<TQRVConfigObject> Removed;
  bool Locked = false;
  try {
    Object = FindFamilyObject(Kind, Name);
    Session.DropStatusMessage(StatusPhaseStart, Object);
    CheckNoActiveTransaction(Text);
    // A session view needs no drop privilege; the system-object and dependency checks still apply
    // to it.
    if (!SessionView(*Object)) Session.CheckPrivilege(FDatabase, PrivilegeDrop, Text);
    if (!Session.IsSystemUser()) Object->CheckSystemObject();
    Object->CheckDependencies(u"dropped");
    LockFamilyObject(Managers, Object);
    Locked = true;
    if (SessionView(*Object)) {
      Removed = DefaultSchema().TemporaryViews().Remove(Object);
      // Only the information table of temporary views changes; the stored lists are untouched.
      MarkTemporaryViewsChanged(*FCatalog);
    } else {
      Removed = FamilyList(Kind).Remove(Object);
    }
    // Locked is cleared before the unlock, so a later failure in Managers.Remove or EndUpdate does
    // not unlock a second time in the handler.
    Locked = false;
    UnlockFamilyObject(Managers, Object);
    Managers.Remove(Object);
    // A session view was never in the file: there is nothing to write,
    // and the update just closes.
    FCatalogManager->EndUpdate();
  } catch (...) {
    if (Locked) UnlockFamilyObject(Managers, Object);
    // Taken out of its list: its manager goes with it; the reread of the
    // catalog brings a stored object back.
    if (Removed) Quietly([&] { Managers.Remove(Object); });
    if (Object != nullptr) Quietly([&] { Session.DropStatusMessage(StatusPhaseIncomplete, Object); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.DropStatusMessage(StatusPhaseDone, Object);
}

// Same order as drop: checks, then the exclusive lock around the name change, then the catalog
// write.
void TQRVLocalDatabaseManager::RenameObject(int32_t Kind, std::u16string_view ExistingName,
                                            std::u16string_view NewName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(FamilyTexts[Kind].Rename, {ExistingName, NewName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  TQRVSchemaObjectManagers& Managers = FamilyManagers(Kind);
  TQRVPrivilegedSchemaObject* Object = nullptr;
  bool Locked = false;
  try {
    Object = FindFamilyObject(Kind, ExistingName);
    Session.RenameStatusMessage(StatusPhaseStart, Object);
    CheckNoActiveTransaction(Text);
    if (!SessionView(*Object)) Session.CheckPrivilege(FDatabase, PrivilegeAlter, Text);
    if (!Session.IsSystemUser()) Object->CheckSystemObject();
    // The new name is checked against the list the object lives in: temporary views for a session
    // view, the kind's list otherwise.
    if (SessionView(*Object))
      DefaultSchema().TemporaryViews().CheckRename(*Object, NewName);
    else
      FamilyList(Kind).CheckRename(*Object, NewName);
    LockFamilyObject(Managers, Object);
    Locked = true;
    Object->SetName(NewName);
    // A session view keeps its internal name; only stored objects take the new name as their
    // internal name too.
    if (!SessionView(*Object)) Object->SetInternalName(std::u16string(NewName));
    // As in drop, Locked is cleared first so a failing EndUpdate does not cause a second unlock.
    Locked = false;
    UnlockFamilyObject(Managers, Object);
    FCatalogManager->EndUpdate();
  } catch (...) {
    if (Locked) UnlockFamilyObject(Managers, Object);
    if (Object != nullptr) Quietly([&] { Session.RenameStatusMessage(StatusPhaseIncomplete, Object); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.RenameStatusMessage(StatusPhaseDone, Object);
}

// ------------------------------------------------------------ the kinds

TQRVView* TQRVLocalDatabaseManager::BeginCreateView(std::u16string_view NewViewName) {
  // These casts rely on FamilyList(KindView) creating and finding only views; the function and
  // procedure wrappers rely on the same for their own kinds.
  return static_cast<TQRVView*>(BeginCreateObject(KindView, NewViewName));
}
void TQRVLocalDatabaseManager::EndCreateView(TQRVView* NewView) { EndCreateObject(KindView, NewView); }
// Cancel needs no kind: it only releases FNewObject and the catalog update.
void TQRVLocalDatabaseManager::CancelCreateView(TQRVView* NewView) { CancelCreateObject(NewView); }
TQRVView* TQRVLocalDatabaseManager::BeginAlterView(std::u16string_view ExistingViewName) {
  return static_cast<TQRVView*>(BeginAlterObject(KindView, ExistingViewName));
}
void TQRVLocalDatabaseManager::EndAlterView(TQRVView* ExistingView) { EndAlterObject(KindView, ExistingView); }
void TQRVLocalDatabaseManager::CancelAlterView(TQRVView* ExistingView) { CancelAlterObject(KindView, ExistingView); }
void TQRVLocalDatabaseManager::DropView(std::u16string_view ViewName) { DropObject(KindView, ViewName); }
void TQRVLocalDatabaseManager::RenameView(std::u16string_view ExistingViewName, std::u16string_view NewViewName) {
  RenameObject(KindView, ExistingViewName, NewViewName);
}

// Functions share the routine managers with procedures, so their locks come from the same manager
// set.
TQRVFunction* TQRVLocalDatabaseManager::BeginCreateFunction(std::u16string_view NewFunctionName) {
  return static_cast<TQRVFunction*>(BeginCreateObject(KindFunction, NewFunctionName));
}
void TQRVLocalDatabaseManager::EndCreateFunction(TQRVFunction* NewFunction) {
  EndCreateObject(KindFunction, NewFunction);
}
void TQRVLocalDatabaseManager::CancelCreateFunction(TQRVFunction* NewFunction) { CancelCreateObject(NewFunction); }
TQRVFunction* TQRVLocalDatabaseManager::BeginAlterFunction(std::u16string_view ExistingFunctionName) {
  return static_cast<TQRVFunction*>(BeginAlterObject(KindFunction, ExistingFunctionName));
}
void TQRVLocalDatabaseManager::EndAlterFunction(TQRVFunction* ExistingFunction) {
  EndAlterObject(KindFunction, ExistingFunction);
}
void TQRVLocalDatabaseManager::CancelAlterFunction(TQRVFunction* ExistingFunction) {
  CancelAlterObject(KindFunction, ExistingFunction);
}
void TQRVLocalDatabaseManager::DropFunction(std::u16string_view FunctionName) {
  DropObject(KindFunction, FunctionName);
}
void TQRVLocalDatabaseManager::RenameFunction(std::u16string_view ExistingFunctionName,
                                              std::u16string_view NewFunctionName) {
  RenameObject(KindFunction, ExistingFunctionName, NewFunctionName);
}

// Procedures are the fallthrough case of FamilyList, reached by any kind other than view or
// function.
TQRVProcedure* TQRVLocalDatabaseManager::BeginCreateProcedure(std::u16string_view NewProcedureName) {
  return static_cast<TQRVProcedure*>(BeginCreateObject(KindProcedure, NewProcedureName));
}
void TQRVLocalDatabaseManager::EndCreateProcedure(TQRVProcedure* NewProcedure) {
  EndCreateObject(KindProcedure, NewProcedure);
}
void TQRVLocalDatabaseManager::CancelCreateProcedure(TQRVProcedure* NewProcedure) {
  CancelCreateObject(NewProcedure);
}
TQRVProcedure* TQRVLocalDatabaseManager::BeginAlterProcedure(std::u16string_view ExistingProcedureName) {
  return static_cast<TQRVProcedure*>(BeginAlterObject(KindProcedure, ExistingProcedureName));
}
void TQRVLocalDatabaseManager::EndAlterProcedure(TQRVProcedure* ExistingProcedure) {
  EndAlterObject(KindProcedure, ExistingProcedure);
}
void TQRVLocalDatabaseManager::CancelAlterProcedure(TQRVProcedure* ExistingProcedure) {
  CancelAlterObject(KindProcedure, ExistingProcedure);
}
void TQRVLocalDatabaseManager::DropProcedure(std::u16string_view ProcedureName) {
  DropObject(KindProcedure, ProcedureName);
}
void TQRVLocalDatabaseManager::RenameProcedure(std::u16string_view ExistingProcedureName,
                                               std::u16string_view NewProcedureName) {
  RenameObject(KindProcedure, ExistingProcedureName, NewProcedureName);
}

// ------------------------------------------------------ temporary views

void TQRVLocalDatabaseManager::AddTemporaryView(TQRVView* /*NewView*/) { MarkTemporaryViewsChanged(*FCatalog); }

// A null pointer is a no-op; on success the caller's pointer is set to null, because the view is
// destroyed when Removed goes out of scope.
void TQRVLocalDatabaseManager::RemoveTemporaryView(TQRVView*& ExistingView) {
  if (ExistingView == nullptr) return;
  TQRVSchemaObjectManager* Manager = FViewManagers->Get(ExistingView, false);
  // A cursor still reads through it: it goes when the database closes.
  if (Manager != nullptr && Manager->UseCount() > 0) return;
  // The manager goes before the list entry, so no manager is left pointing at a freed view.
  FViewManagers->Remove(ExistingView);
  // Only a view whose parent is the temporary view list is taken out of a list here.
  if (auto* Views = dynamic_cast<TQRVTemporaryViews*>(ExistingView->Parent()))
    std::unique_ptr<TQRVConfigObject> Removed = Views->Remove(ExistingView);
  ExistingView = nullptr;
  MarkTemporaryViewsChanged(*FCatalog);
}

// Removes every view in the default schema's temporary view list, not only those marked for this
// session.
void TQRVLocalDatabaseManager::DropAllTemporaryViews() {
  TQRVTemporaryViews& Views = DefaultSchema().TemporaryViews();
  std::exception_ptr Error;
  // Goes backwards so that Delete(I) shifts only entries already handled: with three views it
  // deletes index 2, then 1, then 0.
  for (int32_t I = Views.Count() - 1; I >= 0; --I) {
    TQRVView* View = Views.GetView(I);
    // KeepFirst keeps the first error and the loop goes on with the other views; that error is
    // rethrown only after all of them were tried.
    adminsteps::KeepFirst(Error, [&] {
      TQRVSchemaObjectManager* Manager = FViewManagers->Get(View, true);
      // The view goes even when its lock cannot be had: nobody else
      // could reach a view of this session.
      bool Locked = false;
      Quietly([&] { Locked = Manager->LockObject(ltExclusive); });
      // The entry is deleted whether or not the lock was had; Removed frees it at the end of this
      // step.
      std::unique_ptr<TQRVConfigObject> Removed = Views.Delete(I);
      if (Locked) Quietly([&] { Manager->UnlockObject(ltExclusive); });
      FViewManagers->Remove(View);
    });
  }
  // Every view has been tried by now; any failure left reaches the caller as the first error met.
  if (Error) std::rethrow_exception(Error);
}

}  // namespace qrv
