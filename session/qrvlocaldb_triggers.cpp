// Schema changes for triggers: CREATE, ALTER, DROP and RENAME TRIGGER on
// a base table, and ENABLE and DISABLE TRIGGER(S).
//
// A trigger fires inside the writes of every session that has the table
// open, so its definition changes only under the table's exclusive lock:
// while anybody else has the table open the change is refused. Enabling
// and disabling touch this session's copy of the catalog alone and last
// until the catalog is next read from its file.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvtrigger.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

namespace {

using adminsteps::Quietly;
using tableutil::AdminSession;
using tableutil::FindSchemaTable;

// Each text is formatted with the trigger and table names and passed to the transaction, privilege
// and status calls, so a refusal names the statement.
constexpr std::u16string_view CreateTriggerOperation = u"CREATE TRIGGER %s ON %s";
constexpr std::u16string_view AlterTriggerOperation = u"ALTER TRIGGER %s ON %s";
constexpr std::u16string_view DropTriggerOperation = u"DROP TRIGGER %s FROM %s";
constexpr std::u16string_view RenameTriggerOperation = u"RENAME TRIGGER %s ON %s TO %s";
constexpr std::u16string_view EnableTriggerOperation = u"ENABLE TRIGGER %s ON %s";
constexpr std::u16string_view EnableTriggersOperation = u"ENABLE TRIGGERS ON %s";
constexpr std::u16string_view DisableTriggerOperation = u"DISABLE TRIGGER %s ON %s";
constexpr std::u16string_view DisableTriggersOperation = u"DISABLE TRIGGERS ON %s";
// The name of the information schema's table of triggers; MarkTriggersChanged looks it up.
constexpr std::u16string_view TriggersInformation = u"Triggers";

// Triggers of such a table are not read again from the catalog file, so the failure paths below
// undo their list change in memory themselves.
bool InTemporaryTables(const TQRVBaseTable& Table) { return Table.Temporary() || Table.TemporaryForSession(); }

// The table's exclusive object lock (300 while another session has it
// open); one this session keeps open unused closes first.
void LockTriggerTable(TQRVTableManagers& Managers, TQRVBaseTable* Table) {
  TQRVTableManager* Manager = Managers.GetTableManager(Table, true);
  // Closing a manager this session keeps open but unused gives up the shared lock it holds.
  // Without this, this session's own lock would block the exclusive one.
  if (Manager->Opened() && Manager->UseCount() == 0) Manager->ForceClose();
  Manager->LockObject(ltExclusive);
}

void UnlockTriggerTable(TQRVTableManagers& Managers, TQRVBaseTable* Table) {
  // A null table, such as a failed dynamic_cast in a Cancel, does nothing. The unlock is quiet so
  // that catch blocks can call this.
  if (Table == nullptr) return;
  if (TQRVTableManager* Manager = Managers.GetTableManager(Table, false))
    Quietly([&] { Manager->UnlockObject(ltExclusive); });
}

// Where a trigger asked for by position goes: a negative position counts
// as the first, one at or past the end as the last.
int32_t ClampedTriggerPosition(int32_t Position, int32_t Count) {
  // With three triggers: position -2 gives 0 (first), 5 gives 3 (appended last), and 1 gives 1.
  if (Position < 0) return 0;
  return Position > Count ? Count : Position;
}

// The trigger's place in the list (its Position may hold the one asked
// for instead).
int32_t TriggerIndex(const TQRVTriggers& Triggers, const TQRVTrigger* Trigger) {
  // Matches by identity, not by name. It returns -1 when the trigger is not in the list.
  for (int32_t I = 0; I < Triggers.Count(); ++I)
    if (Triggers.GetTrigger(I) == Trigger) return I;
  return -1;
}

void MarkTriggersChanged(TQRVCatalog& Catalog) {
  // With no information schema, or no triggers table in it, there is nothing to mark. Otherwise
  // the table is flagged as not loaded, so its rows are built again from the changed definitions.
  TQRVSchema* Information = Catalog.InformationSchema();
  if (Information == nullptr) return;
  if (auto* Table = static_cast<TQRVBaseTable*>(Information->Tables().FindByName(TriggersInformation, false)))
    Table->SetTableLoaded(false);
}

}  // namespace

// ---------------------------------------------------------------- create

TQRVTrigger* TQRVLocalDatabaseManager::BeginCreateTrigger(std::u16string_view TableName,
                                                          TQRVVirtualTable*& ExistingTable,
                                                          std::u16string_view NewTriggerName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(CreateTriggerOperation, {NewTriggerName, TableName});
  auto* Table = static_cast<TQRVBaseTable*>(BeginChangeOn(Text, TableName, true));
  TQRVTrigger* Trigger = nullptr;
  try {
    // ExistingTable is set first so the caller has the table even if a check below throws.
    ExistingTable = Table;
    CheckNoActiveTransaction(Text);
    Session.CheckPrivilege(Table, PrivilegeCreate, Text);
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    // FNewTrigger owns the trigger until EndCreateTrigger moves it into the table's list. The
    // caller only gets a raw pointer to it.
    FNewTrigger = Table->Triggers().GetNewObject();
    Trigger = static_cast<TQRVTrigger*>(FNewTrigger.get());
    Trigger->SetName(NewTriggerName);
    Session.CreationStatusMessage(StatusPhaseStart, Trigger);
    // The lock is the last step that can throw, so the catch never needs to unlock it.
    LockTriggerTable(*FTableManagers, Table);
    // FPendingTrigger records that the lock is held and a start status was reported. Cancel
    // unlocks and reports only for this trigger.
    FPendingTrigger = Trigger;
    return Trigger;
  } catch (...) {
    if (Trigger != nullptr) Quietly([&] { Session.CreationStatusMessage(StatusPhaseIncomplete, Trigger); });
    FNewTrigger.reset();
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndCreateTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* NewTrigger) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  auto* Table = dynamic_cast<TQRVBaseTable*>(ExistingTable);
  // Only the very trigger Begin left in FNewTrigger is accepted, so a stray or repeated End throws
  // before anything changes.
  if (Table == nullptr || NewTrigger == nullptr || NewTrigger != FNewTrigger.get())
    throw Exception(u"EndCreateTrigger needs the table and the trigger BeginCreateTrigger returned");
  TQRVTriggers& Triggers = Table->Triggers();
  bool Added = false;
  try {
    // A position set by the caller is clamped and the trigger inserted there. Otherwise it is
    // appended. Example: with two triggers, Position 7 inserts at 2.
    if (NewTrigger->PositionChanged()) {
      const int32_t Position = ClampedTriggerPosition(NewTrigger->Position(), Triggers.Count());
      NewTrigger->SetPositionChanged(false);
      Triggers.Insert(Position, std::move(FNewTrigger));
    } else {
      Triggers.Add(std::move(FNewTrigger));
    }
    // Added records that the list, not FNewTrigger, now owns the trigger.
    Added = true;
    FCatalogManager->EndUpdate();
  } catch (...) {
    // A temporary table is not read again from the file: the trigger
    // leaves it here.
    std::unique_ptr<TQRVConfigObject> Taken;
    // Delete hands ownership back to Taken, which destroys the trigger when the block ends.
    if (Added && InTemporaryTables(*Table)) Quietly([&] { Taken = Triggers.Delete(TriggerIndex(Triggers, NewTrigger)); });
    UnlockTriggerTable(*FTableManagers, Table);
    Quietly([&] { Session.CreationStatusMessage(StatusPhaseIncomplete, NewTrigger); });
    // Clearing FPendingTrigger makes a later CancelCreateTrigger skip the unlock and the status
    // message already done here.
    FPendingTrigger = nullptr;
    FNewTrigger.reset();
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  // The table stays locked until EndUpdate has finished, so nobody else has it open during the
  // change.
  UnlockTriggerTable(*FTableManagers, Table);
  FPendingTrigger = nullptr;
  Session.CreationStatusMessage(StatusPhaseDone, NewTrigger);
}

void TQRVLocalDatabaseManager::CancelCreateTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* NewTrigger) {
  // An End that failed has already cancelled and reported.
  if (NewTrigger != nullptr && NewTrigger == FPendingTrigger) {
    UnlockTriggerTable(*FTableManagers, dynamic_cast<TQRVBaseTable*>(ExistingTable));
    Quietly([&] { AdminSession(*this).CreationStatusMessage(StatusPhaseIncomplete, NewTrigger); });
  }
  FPendingTrigger = nullptr;
  // Every Cancel, whatever state it finds, drops an uncreated trigger and cancels the catalog
  // update.
  FNewTrigger.reset();
  FCatalogManager->CancelUpdate();
}

// ----------------------------------------------------------------- alter

TQRVTrigger* TQRVLocalDatabaseManager::BeginAlterTrigger(std::u16string_view TableName,
                                                         TQRVVirtualTable*& ExistingTable,
                                                         std::u16string_view ExistingTriggerName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(AlterTriggerOperation, {ExistingTriggerName, TableName});
  auto* Table = static_cast<TQRVBaseTable*>(BeginChangeOn(Text, TableName, true));
  TQRVTrigger* Trigger = nullptr;
  bool Locked = false;
  try {
    ExistingTable = Table;
    Trigger = static_cast<TQRVTrigger*>(Table->Triggers().FindByName(ExistingTriggerName, true));
    // Unlike create, the start status is reported before the checks, so a refused check reports
    // the change as incomplete.
    Session.AlterationStatusMessage(StatusPhaseStart, Trigger, {});
    CheckNoActiveTransaction(Text);
    Session.CheckPrivilege(Table, PrivilegeAlter, Text);
    LockTriggerTable(*FTableManagers, Table);
    Locked = true;
    FPendingTrigger = Trigger;
    return Trigger;
  } catch (...) {
    if (Locked) UnlockTriggerTable(*FTableManagers, Table);
    if (Trigger != nullptr) Quietly([&] { Session.AlterationStatusMessage(StatusPhaseIncomplete, Trigger, {}); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndAlterTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* ExistingTrigger) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  auto* Table = dynamic_cast<TQRVBaseTable*>(ExistingTable);
  if (Table == nullptr || ExistingTrigger == nullptr || ExistingTrigger != FPendingTrigger)
    throw Exception(u"EndAlterTrigger needs the table and the trigger BeginAlterTrigger returned");
  TQRVTriggers& Triggers = Table->Triggers();
  try {
    if (ExistingTrigger->PositionChanged()) {
      // The asked-for position is read before Delete, then clamped against the count without the
      // trigger. Example: with four triggers, moving one to Position 9 clamps to 3, so it goes
      // last.
      const int32_t Wanted = ExistingTrigger->Position();
      std::unique_ptr<TQRVConfigObject> Moved = Triggers.Delete(TriggerIndex(Triggers, ExistingTrigger));
      ExistingTrigger->SetPositionChanged(false);
      Triggers.Insert(ClampedTriggerPosition(Wanted, Triggers.Count()), std::move(Moved));
    } else {
      Triggers.SetupTriggerInformation();
    }
    FCatalogManager->EndUpdate();
  } catch (...) {
    // FPendingTrigger still holds this trigger here, so CancelAlterTrigger unlocks, reports
    // incomplete and cancels the update.
    Quietly([&] { CancelAlterTrigger(ExistingTable, ExistingTrigger); });
    throw;
  }
  UnlockTriggerTable(*FTableManagers, Table);
  FPendingTrigger = nullptr;
  Session.AlterationStatusMessage(StatusPhaseDone, ExistingTrigger, {});
}

void TQRVLocalDatabaseManager::CancelAlterTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* ExistingTrigger) {
  // A trigger that is no longer pending, such as after an End that succeeded, skips the unlock and
  // the message.
  if (ExistingTrigger != nullptr && ExistingTrigger == FPendingTrigger) {
    UnlockTriggerTable(*FTableManagers, dynamic_cast<TQRVBaseTable*>(ExistingTable));
    Quietly([&] { AdminSession(*this).AlterationStatusMessage(StatusPhaseIncomplete, ExistingTrigger, {}); });
  }
  FPendingTrigger = nullptr;
  FCatalogManager->CancelUpdate();
}

// ------------------------------------------------------------------ drop

void TQRVLocalDatabaseManager::DropTrigger(std::u16string_view TableName, std::u16string_view TriggerName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(DropTriggerOperation, {TriggerName, TableName});
  auto* Table = static_cast<TQRVBaseTable*>(BeginChangeOn(Text, TableName, true));
  TQRVTrigger* Trigger = nullptr;
  std::unique_ptr<TQRVConfigObject> Removed;
  int32_t Place = -1;
  bool Locked = false;
  try {
    Trigger = static_cast<TQRVTrigger*>(Table->Triggers().FindByName(TriggerName, true));
    Session.DropStatusMessage(StatusPhaseStart, Trigger);
    CheckNoActiveTransaction(Text);
    Session.CheckPrivilege(Table, PrivilegeDrop, Text);
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    // Dependencies are checked before the lock is taken, so a refusal leaves nothing to unlock.
    Trigger->CheckDependencies(u"dropped");
    LockTriggerTable(*FTableManagers, Table);
    Locked = true;
    // The index is taken under the lock and kept in Place, so a temporary table can get the
    // trigger back at the same position.
    Place = TriggerIndex(Table->Triggers(), Trigger);
    Removed = Table->Triggers().Delete(Place);
    // Locked is cleared before unlocking, so a throw after this point does not unlock twice. Here
    // the unlock comes before EndUpdate, unlike create and alter.
    Locked = false;
    UnlockTriggerTable(*FTableManagers, Table);
    FCatalogManager->EndUpdate();
  } catch (...) {
    if (Locked) UnlockTriggerTable(*FTableManagers, Table);
    // Removed is non-null only if Delete succeeded. Only a temporary table's trigger is put back.
    if (Removed && InTemporaryTables(*Table))
      Quietly([&] { Table->Triggers().Insert(Place, std::move(Removed)); });
    if (Trigger != nullptr) Quietly([&] { Session.DropStatusMessage(StatusPhaseIncomplete, Trigger); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.DropStatusMessage(StatusPhaseDone, Trigger);
}

// ---------------------------------------------------------------- rename

void TQRVLocalDatabaseManager::RenameTrigger(std::u16string_view TableName, std::u16string_view ExistingTriggerName,
                                             std::u16string_view NewTriggerName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(RenameTriggerOperation, {ExistingTriggerName, TableName, NewTriggerName});
  auto* Table = static_cast<TQRVBaseTable*>(BeginChangeOn(Text, TableName, true));
  TQRVTrigger* Trigger = nullptr;
  bool Locked = false;
  try {
    Trigger = static_cast<TQRVTrigger*>(Table->Triggers().FindByName(ExistingTriggerName, true));
    Session.RenameStatusMessage(StatusPhaseStart, Trigger);
    CheckNoActiveTransaction(Text);
    Session.CheckPrivilege(Table, PrivilegeAlter, Text);
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    // The new name is checked before the lock is taken, and is set only while the lock is held.
    Table->Triggers().CheckRename(*Trigger, NewTriggerName);
    LockTriggerTable(*FTableManagers, Table);
    Locked = true;
    Trigger->SetName(NewTriggerName);
    Locked = false;
    UnlockTriggerTable(*FTableManagers, Table);
    FCatalogManager->EndUpdate();
  } catch (...) {
    if (Locked) UnlockTriggerTable(*FTableManagers, Table);
    if (Trigger != nullptr) Quietly([&] { Session.RenameStatusMessage(StatusPhaseIncomplete, Trigger); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.RenameStatusMessage(StatusPhaseDone, Trigger);
}

// ------------------------------------------------------ enable, disable

void TQRVLocalDatabaseManager::SetTriggersEnabled(std::u16string_view Text, std::u16string_view TableName,
                                                  std::u16string_view TriggerName, bool Enable) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  // Only a catalog read is begun here: no exclusive lock and no update. So the change stays in
  // this session's catalog copy.
  CheckOpened(Text);
  FCatalogManager->BeginRead();
  // The guard ends the read on every exit, including a throw from a lookup or a check.
  struct TEndRead {
    TQRVCatalogManager& M;
    ~TEndRead() { Quietly([&] { M.EndRead(); }); }
  } EndRead{*FCatalogManager};
  // This session's temporary tables are searched before the base tables visible to its user.
  TQRVBaseTable* Table = FindSchemaTable(DefaultSchema(), TableName, FSession->GetDatabaseUser());
  Session.CheckPrivilege(Table, PrivilegeAlter, Text);
  if (!Session.IsSystemUser()) Table->CheckSystemObject();
  TQRVTriggers& Triggers = Table->Triggers();
  auto Change = [&](TQRVTrigger& Trigger) {
    Trigger.SetEnabled(Enable);
    Session.StatusMessage(Enable ? EnableStatusText(Trigger) : DisableStatusText(Trigger), false);
  };
  // An empty trigger name means every trigger of the table, each with its own status. A table with
  // no triggers changes nothing but is still marked.
  if (TriggerName.empty()) {
    for (int32_t I = 0; I < Triggers.Count(); ++I) Change(*Triggers.GetTrigger(I));
  } else {
    Change(*static_cast<TQRVTrigger*>(Triggers.FindByName(TriggerName, true)));
  }
  // The information schema's triggers table is rebuilt the next time it is read, so it shows the
  // new enabled states.
  MarkTriggersChanged(*FCatalog);
}

void TQRVLocalDatabaseManager::EnableTrigger(std::u16string_view TableName, std::u16string_view TriggerName) {
  SetTriggersEnabled(FormatMsg(EnableTriggerOperation, {TriggerName, TableName}), TableName, TriggerName, true);
}

void TQRVLocalDatabaseManager::EnableTriggers(std::u16string_view TableName) {
  // The empty name makes SetTriggersEnabled change all of the table's triggers.
  SetTriggersEnabled(FormatMsg(EnableTriggersOperation, {TableName}), TableName, {}, true);
}

void TQRVLocalDatabaseManager::DisableTrigger(std::u16string_view TableName, std::u16string_view TriggerName) {
  SetTriggersEnabled(FormatMsg(DisableTriggerOperation, {TriggerName, TableName}), TableName, TriggerName, false);
}

void TQRVLocalDatabaseManager::DisableTriggers(std::u16string_view TableName) {
  // DisableTriggers differs from EnableTriggers only in its text and the false flag.
  SetTriggersEnabled(FormatMsg(DisableTriggersOperation, {TableName}), TableName, {}, false);
}

}  // namespace qrv
