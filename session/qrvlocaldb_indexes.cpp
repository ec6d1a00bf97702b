// Schema changes for indexes: CREATE, ALTER, DROP and RENAME INDEX on a
// table or a view.
//
// An index of a view lives in the catalog alone. An index of a base
// table also lives in the table's index file, which is changed under the
// table's exclusive lock with a backup copy of the file beside it: the
// copy goes once the catalog names the change, and takes the file's
// place again when the catalog cannot be written, so that file and
// catalog never disagree. The new table checksum reaches the file headers
// only once the catalog is written.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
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

constexpr std::u16string_view CreateIndexOperation = u"CREATE INDEX %s ON %s";
constexpr std::u16string_view AlterIndexOperation = u"ALTER INDEX %s ON %s";
constexpr std::u16string_view DropIndexOperation = u"DROP INDEX %s FROM %s";
constexpr std::u16string_view RenameIndexOperation = u"RENAME INDEX %s ON %s TO %s";

bool InTemporaryObjects(const TQRVVirtualTable& Table) { return Table.Temporary() || Table.TemporaryForSession(); }

// A session table's manager holds its files: it stays with the table. So
// does one in use: the use refused the change, so its definition is the
// table's still, and its user would be left holding a freed manager.
void ForgetManager(TQRVTableManagers& Managers, TQRVBaseTable& Table) {
  if (!Table.TemporaryForSession()) Quietly([&] { Managers.RemoveUnlessUsed(&Table); });
}

// The table's manager opened with its exclusive lock (300 while another
// session has it open); one this session keeps open unused closes first,
// so that the files open under the definition as it stands now.
TQRVTableManager* OpenExclusive(TQRVTableManagers& Managers, TQRVBaseTable& Table) {
  TQRVTableManager* Manager = Managers.GetTableManager(&Table, true);
  if (Manager->Opened() && Manager->UseCount() == 0) Manager->ForceClose();
  return static_cast<TQRVTableManager*>(Managers.Open(&Table, ltExclusive));
}

// Closes what OpenExclusive opened; the lock stays when KeepLock.
void CloseExclusive(TQRVTableManager& Manager, bool KeepLock) {
  Manager.SetKeepOpen(false);
  Manager.Close(false, true, !KeepLock);
}

}  // namespace

// -------------------------------------------------------------- helpers

TQRVVirtualTable* TQRVLocalDatabaseManager::FindIndexedTable(std::u16string_view TableName) {
  TQRVSchema& Schema = DefaultSchema();
  TQRVTemporaryTables& Temporary = Schema.TemporaryTables();
  for (int32_t I = 0; I < Temporary.Count(); ++I) {
    TQRVBaseTable* Table = Temporary.GetTable(I);
    if (!Table->Maintenance() && TextEqualsNoCase(Table->Name(), TableName)) return Table;
  }
  TQRVTemporaryViews& Views = Schema.TemporaryViews();
  for (int32_t I = 0; I < Views.Count(); ++I) {
    TQRVView* View = Views.GetView(I);
    if (View->TemporaryForSession() && TextEqualsNoCase(View->Name(), TableName)) return View;
  }
  return FCatalog->FindVirtualTable(Schema, TableName, FSession->GetDatabaseUser(), true, false);
}

TQRVVirtualTable* TQRVLocalDatabaseManager::BeginChangeOn(const std::u16string& Text, std::u16string_view TableName,
                                                         bool BaseTablesOnly) {
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  TQRVVirtualTable* Table = nullptr;
  try {
    Table = BaseTablesOnly ? tableutil::FindSchemaTable(DefaultSchema(), TableName, FSession->GetDatabaseUser())
                           : FindIndexedTable(TableName);
  } catch (...) {
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  // Nothing of a temporary table reaches the catalog file.
  if (InTemporaryObjects(*Table)) FCatalogManager->CancelUpdate();
  return Table;
}

void TQRVLocalDatabaseManager::FinishPendingIndex(TQRVVirtualTable* Table, TQRVIndex* Index, bool Report) {
  (void)Table;
  if (Report && Index != nullptr)
    Quietly([&] { AdminSession(*this).CreationStatusMessage(StatusPhaseIncomplete, Index); });
  FPendingIndex = nullptr;
  FNewIndex.reset();
  FCatalogManager->CancelUpdate();
}

namespace {

// The step every completed change of a base table's index file ends
// with: the new checksum, the files closed (the exclusive lock kept), the
// catalog written, then the checksum in the file headers and the backup
// copy of the index file dropped. When the catalog cannot be written the
// copy takes the index file's place again, the manager goes (the reread
// of the catalog brings the old definition back) and the error goes on.
void FinishIndexFile(TQRVTableManagers& Managers, TQRVCatalogManager& Catalog, TQRVBaseTable& Table,
                     TQRVTableManager& Manager) {
  const uint32_t OldSum = Table.CheckSum();
  Table.SetCheckSum();
  try {
    CloseExclusive(Manager, true);
    Catalog.EndUpdate();
  } catch (...) {
    Quietly([&] {
      Manager.SetKeepOpen(false);
      if (Manager.Opened()) Manager.ForceClose();
    });
    Quietly([&] { Manager.RestoreBackupCopy(true, false, true, false, false); });
    Table.AssignCheckSum(OldSum);
    Quietly([&] { Manager.UnlockObject(ltExclusive); });
    ForgetManager(Managers, Table);
    throw;
  }
  std::exception_ptr Error;
  KeepFirst(Error, [&] { tableutil::WriteTableCheckSum(Managers, Table); });
  Manager.DropBackupCopy();
  Quietly([&] { Manager.UnlockObject(ltExclusive); });
  if (Error) std::rethrow_exception(Error);
}

}  // namespace

// ---------------------------------------------------------------- create

TQRVIndex* TQRVLocalDatabaseManager::BeginCreateIndex(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                                      std::u16string_view NewIndexName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(CreateIndexOperation, {NewIndexName, TableName});
  TQRVVirtualTable* Table = BeginChangeOn(Text, TableName, false);
  try {
    ExistingTable = Table;
    Table->CheckIndexable();
    if (!Table->TemporaryForSession()) {
      CheckNoActiveTransaction(Text);
      Session.CheckPrivilege(Table, PrivilegeCreate, Text);
    }
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    FNewIndex = Table->Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(FNewIndex.get());
    Index->SetName(NewIndexName);
    FPendingIndex = Index;
    Session.CreationStatusMessage(StatusPhaseStart, Index);
    return Index;
  } catch (...) {
    Quietly([&] { FinishPendingIndex(Table, nullptr, false); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndCreateIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* NewIndex) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  if (ExistingTable == nullptr || NewIndex == nullptr || NewIndex != FNewIndex.get())
    throw Exception(u"EndCreateIndex needs the table and the index BeginCreateIndex returned");
  auto* Table = dynamic_cast<TQRVBaseTable*>(ExistingTable);
  std::unique_ptr<TQRVConfigObject> Taken;
  bool Added = false;
  try {
    if (Table == nullptr) {
      ExistingTable->Indexes().Add(std::move(FNewIndex));
      Added = true;
      FCatalogManager->EndUpdate();
    } else {
      TQRVTableManager* Manager = OpenExclusive(*FTableManagers, *Table);
      bool Built = false;
      try {
        Table->Indexes().Add(std::move(FNewIndex));
        Added = true;
        Built = Manager->CreateIndex(NewIndex->Position(), false);
      } catch (...) {
        // The build put the index file back itself.
        Quietly([&] { CloseExclusive(*Manager, false); });
        throw;
      }
      if (!Built) {
        // Stopped through progress: the index file is as it was.
        Quietly([&] { CloseExclusive(*Manager, false); });
        Taken = Table->Indexes().Remove(NewIndex);
        ForgetManager(*FTableManagers, *Table);
        FinishPendingIndex(ExistingTable, NewIndex, true);
        return;
      }
      FinishIndexFile(*FTableManagers, *FCatalogManager, *Table, *Manager);
    }
  } catch (...) {
    // A temporary table is not read again from the file: the index
    // leaves its definition here.
    if (Added) Quietly([&] { Taken = ExistingTable->Indexes().Remove(NewIndex); });
    if (Table != nullptr) ForgetManager(*FTableManagers, *Table);
    Quietly([&] { FinishPendingIndex(ExistingTable, NewIndex, true); });
    throw;
  }
  FPendingIndex = nullptr;
  Session.CreationStatusMessage(StatusPhaseDone, NewIndex);
}

void TQRVLocalDatabaseManager::CancelCreateIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* NewIndex) {
  // An End that failed has already cancelled and reported.
  FinishPendingIndex(ExistingTable, NewIndex, NewIndex != nullptr && NewIndex == FPendingIndex);
}

// ----------------------------------------------------------------- alter

TQRVIndex* TQRVLocalDatabaseManager::BeginAlterIndex(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                                     std::u16string_view ExistingIndexName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(AlterIndexOperation, {ExistingIndexName, TableName});
  TQRVVirtualTable* Table = BeginChangeOn(Text, TableName, false);
  TQRVIndex* Index = nullptr;
  TQRVTableManager* Manager = nullptr;
  try {
    ExistingTable = Table;
    if (!Table->TemporaryForSession()) {
      CheckNoActiveTransaction(Text);
      Session.CheckPrivilege(Table, PrivilegeAlter, Text);
    }
    Index = static_cast<TQRVIndex*>(Table->Indexes().FindByName(ExistingIndexName, true));
    if (!Session.IsSystemUser()) Index->CheckSystemObject();
    FPendingIndex = Index;
    Session.AlterationStatusMessage(StatusPhaseStart, Index, {});
    if (auto* Base = dynamic_cast<TQRVBaseTable*>(Table)) {
      Manager = OpenExclusive(*FTableManagers, *Base);
      Manager->BeginAlterIndex(Index->Position());
    }
    return Index;
  } catch (...) {
    if (Manager != nullptr) Quietly([&] { CloseExclusive(*Manager, false); });
    if (Index != nullptr) Quietly([&] { Session.AlterationStatusMessage(StatusPhaseIncomplete, Index, {}); });
    if (auto* Base = dynamic_cast<TQRVBaseTable*>(Table)) ForgetManager(*FTableManagers, *Base);
    Quietly([&] { FinishPendingIndex(Table, nullptr, false); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndAlterIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* ExistingIndex) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  if (ExistingTable == nullptr || ExistingIndex == nullptr || ExistingIndex != FPendingIndex)
    throw Exception(u"EndAlterIndex needs the table and the index BeginAlterIndex returned");
  auto* Table = dynamic_cast<TQRVBaseTable*>(ExistingTable);
  try {
    if (Table == nullptr) {
      FCatalogManager->EndUpdate();
    } else {
      TQRVTableManager* Manager = FTableManagers->GetTableManager(Table, false);
      if (Manager == nullptr) throw Exception(u"EndAlterIndex needs the table manager BeginAlterIndex opened");
      bool Built = false;
      try {
        Built = Manager->EndAlterIndex(ExistingIndex->Position(), false);
      } catch (...) {
        Quietly([&] { CloseExclusive(*Manager, false); });
        throw;
      }
      if (!Built) {
        Quietly([&] { CloseExclusive(*Manager, false); });
        ForgetManager(*FTableManagers, *Table);
        Quietly([&] { Session.AlterationStatusMessage(StatusPhaseIncomplete, ExistingIndex, {}); });
        FinishPendingIndex(ExistingTable, nullptr, false);
        return;
      }
      FinishIndexFile(*FTableManagers, *FCatalogManager, *Table, *Manager);
    }
  } catch (...) {
    if (Table != nullptr) ForgetManager(*FTableManagers, *Table);
    Quietly([&] { Session.AlterationStatusMessage(StatusPhaseIncomplete, ExistingIndex, {}); });
    Quietly([&] { FinishPendingIndex(ExistingTable, nullptr, false); });
    throw;
  }
  FPendingIndex = nullptr;
  Session.AlterationStatusMessage(StatusPhaseDone, ExistingIndex, {});
}

void TQRVLocalDatabaseManager::CancelAlterIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* ExistingIndex) {
  const bool Pending = ExistingTable != nullptr && ExistingIndex != nullptr && ExistingIndex == FPendingIndex;
  if (Pending) {
    if (auto* Table = dynamic_cast<TQRVBaseTable*>(ExistingTable)) {
      if (TQRVTableManager* Manager = FTableManagers->GetTableManager(Table, false)) {
        // The index file as BeginAlterIndex found it.
        Quietly([&] { Manager->CancelAlterIndex(ExistingIndex->Position()); });
        Quietly([&] { CloseExclusive(*Manager, false); });
      }
      ForgetManager(*FTableManagers, *Table);
    }
    Quietly([&] { AdminSession(*this).AlterationStatusMessage(StatusPhaseIncomplete, ExistingIndex, {}); });
  }
  FinishPendingIndex(ExistingTable, nullptr, false);
}

// ------------------------------------------------------------------ drop

void TQRVLocalDatabaseManager::DropIndex(std::u16string_view TableName, std::u16string_view IndexName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(DropIndexOperation, {IndexName, TableName});
  TQRVVirtualTable* Table = BeginChangeOn(Text, TableName, false);
  TQRVIndex* Index = nullptr;
  std::unique_ptr<TQRVConfigObject> Removed;
  try {
    Index = static_cast<TQRVIndex*>(Table->Indexes().FindByName(IndexName, true));
    Session.DropStatusMessage(StatusPhaseStart, Index);
    if (!Table->TemporaryForSession()) {
      CheckNoActiveTransaction(Text);
      Session.CheckPrivilege(Table, PrivilegeDrop, Text);
    }
    if (!Session.IsSystemUser()) Index->CheckSystemObject();
    Index->CheckDependencies(u"dropped");
    auto* Base = dynamic_cast<TQRVBaseTable*>(Table);
    if (Base == nullptr) {
      Removed = Table->Indexes().Remove(Index);
      FCatalogManager->EndUpdate();
    } else {
      TQRVTableManager* Manager = OpenExclusive(*FTableManagers, *Base);
      bool Dropped = false;
      // Freeing a large index's pages reports progress, and may be
      // stopped there.
      Session.StartProgress();
      try {
        Dropped = Manager->DropIndex(Index->Position(), true);
      } catch (...) {
        Quietly([&] { Session.EndProgress(); });
        Quietly([&] { CloseExclusive(*Manager, false); });
        throw;
      }
      Quietly([&] { Session.EndProgress(); });
      if (!Dropped) {
        // Stopped: the index file is as it was, and so is the catalog;
        // the update must not stay open to block everybody's changes.
        Quietly([&] { CloseExclusive(*Manager, false); });
        ForgetManager(*FTableManagers, *Base);
        Quietly([&] { Session.DropStatusMessage(StatusPhaseIncomplete, Index); });
        FCatalogManager->CancelUpdate();
        return;
      }
      Removed = Table->Indexes().Remove(Index);
      FinishIndexFile(*FTableManagers, *FCatalogManager, *Base, *Manager);
    }
  } catch (...) {
    // A temporary table is not read again: the index returns to its
    // place in the definition.
    if (Removed && InTemporaryObjects(*Table))
      Quietly([&] { Table->Indexes().Insert(Index->Position(), std::move(Removed)); });
    if (auto* Base = dynamic_cast<TQRVBaseTable*>(Table)) ForgetManager(*FTableManagers, *Base);
    if (Index != nullptr) Quietly([&] { Session.DropStatusMessage(StatusPhaseIncomplete, Index); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.DropStatusMessage(StatusPhaseDone, Index);
}

// ---------------------------------------------------------------- rename

void TQRVLocalDatabaseManager::RenameIndex(std::u16string_view TableName, std::u16string_view ExistingIndexName,
                                           std::u16string_view NewIndexName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(RenameIndexOperation, {ExistingIndexName, TableName, NewIndexName});
  TQRVVirtualTable* Table = BeginChangeOn(Text, TableName, false);
  TQRVIndex* Index = nullptr;
  std::u16string OldName;
  uint32_t OldSum = 0;
  try {
    Index = static_cast<TQRVIndex*>(Table->Indexes().FindByName(ExistingIndexName, true));
    OldName = Index->Name();
    Session.RenameStatusMessage(StatusPhaseStart, Index);
    if (!Table->TemporaryForSession()) {
      CheckNoActiveTransaction(Text);
      Session.CheckPrivilege(Table, PrivilegeAlter, Text);
    }
    if (!Session.IsSystemUser()) Index->CheckSystemObject();
    Table->Indexes().CheckRename(*Index, NewIndexName);
    auto* Base = dynamic_cast<TQRVBaseTable*>(Table);
    if (Base == nullptr) {
      Index->SetName(NewIndexName);
      FCatalogManager->EndUpdate();
    } else {
      // The files' headers carry the checksum of a definition that names
      // its indexes: they follow once the catalog is written.
      tableutil::TExclusiveTable Exclusive(*FTableManagers, Base);
      OldSum = Base->CheckSum();
      Index->SetName(NewIndexName);
      Base->SetCheckSum();
      try {
        FCatalogManager->EndUpdate();
      } catch (...) {
        Base->AssignCheckSum(OldSum);
        throw;
      }
      tableutil::WriteTableCheckSum(*FTableManagers, *Base);
    }
  } catch (...) {
    // A temporary table keeps its old name for the index: nothing rereads it.
    if (Index != nullptr && InTemporaryObjects(*Table) && !OldName.empty())
      Quietly([&] { Index->SetName(OldName); });
    if (Index != nullptr) Quietly([&] { Session.RenameStatusMessage(StatusPhaseIncomplete, Index); });
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.RenameStatusMessage(StatusPhaseDone, Index);
}

}  // namespace qrv
