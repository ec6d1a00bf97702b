// Schema changes for tables: CREATE, ALTER, DROP, RENAME and EMPTY TABLE,
// temporary tables and the maintenance copies ALTER works on.
//
// Every change follows one pattern: the checks (open, writable, no
// transaction, privilege, system objects), the change inside the catalog
// update (whose transaction lock serialises schema changes of the
// database across sessions), the status texts before the work, after a
// failure and after success. Files of a table are touched only under its
// exclusive object lock. Temporary tables live in this session's copy of
// the catalog alone and never reach the catalog file.
//
// File work that must not outlive a failed catalog write is done so that
// it can be undone: a dropped table's files are moved aside as backup
// copies and deleted only once the catalog is written, a renamed table's
// files are renamed back.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

namespace {

using adminsteps::KeepFirst;
using adminsteps::Quietly;
using tableutil::AdminSession;
using tableutil::FindSchemaTable;
using tableutil::TExclusiveTable;

constexpr std::u16string_view CreateTableOperation = u"CREATE TABLE %s";
constexpr std::u16string_view CreateTemporaryTableOperation = u"CREATE TEMPORARY TABLE %s";
constexpr std::u16string_view AlterTableOperation = u"ALTER TABLE %s";
constexpr std::u16string_view DropTableOperation = u"DROP TABLE %s";
constexpr std::u16string_view RenameTableOperation = u"RENAME TABLE %s TO %s";
constexpr std::u16string_view EmptyTableOperation = u"EMPTY TABLE %s";
constexpr std::u16string_view AlterationStartedLine = u"Alteration of the %s %s started at %s";
constexpr std::u16string_view AlterationEndedLine = u"Alteration of the %s %s ended at %s";
constexpr std::u16string_view TemporaryTablesInformation = u"TemporaryTables";

bool SessionScoped(const TQRVBaseTable& Table) { return Table.TemporaryForSession(); }
bool InTemporaryTables(const TQRVBaseTable& Table) { return Table.Temporary() || Table.TemporaryForSession(); }

// An identity column's position and the seed it starts again from.
using TIdentityRestarts = std::vector<std::pair<int32_t, int32_t>>;

// Writes the table's checksum into the header of every file of its set,
// so that the files match a definition changed in the catalog alone, and
// starts the restarted identity columns again at their seeds (only now:
// an alteration that fails or stops earlier leaves the counters alone).
// The files are opened with the check of the old checksum suspended.
void UpdateCheckSum(TQRVTableManagers& Managers, TQRVBaseTable& Table, const TIdentityRestarts& Restarts) {
  Table.StartUpdatingCheckSum();
  struct TEnd {
    TQRVBaseTable& T;
    ~TEnd() { T.EndUpdatingCheckSum(); }
  } End{Table};
  auto* Manager = static_cast<TQRVTableManager*>(Managers.Open(&Table, ltNone));
  std::exception_ptr Error;
  KeepFirst(Error, [&] {
    const uint32_t Sum = Table.CheckSum();
    TQRVTableFileManager* Files[] = {Manager->GetRowsetManager(), Manager->GetIndexManager(),
                                     Manager->GetBlobManager(), Manager->GetPublishedUpdatesManager()};
    for (TQRVTableFileManager* File : Files) {
      if (File == nullptr || !File->Opened() || File->CheckSum() == Sum) continue;
      // The header as the file has it (decrypted) in the header stream:
      // the new checksum goes in front and every field is read back.
      File->ReadHeader(false);
      TQRVMemoryStream& Header = File->HeaderStream();
      Header.SetPosition(0);
      Header.WriteLongWord(Sum);
      Header.SetPosition(0);
      File->LoadHeaderFields();
      File->SetModified(true);
      File->FlushHeader(true);
    }
    if (Restarts.empty()) return;
    TQRVRowsetManager* Rows = Manager->GetRowsetManager();
    Rows->ReadHeader(false);
    for (const auto& [Position, Seed] : Restarts) Rows->SetLastValue(Position, Seed);
    Rows->SetModified(true);
    Rows->FlushHeader(true);
  });
  // The object lock is the caller's: the close must not give it up, nor
  // may the manager stay open without a lock of its own.
  Manager->SetKeepOpen(false);
  KeepFirst(Error, [&] { Manager->Close(false, true, false); });
  if (Error) std::rethrow_exception(Error);
}

std::u16string NowText() { return TimestampToText(CurrentTimestamp(false), true); }

// The kinds of files an alteration writes anew: all four when every row
// goes through the new definition's insert, else what its flags name.
struct TRebuiltKinds {
  bool Rows = false;
  bool Indexes = false;
  bool Blobs = false;
  bool Updates = false;
};

TRebuiltKinds RebuiltKinds(const TQRVAlterStates& Flags) {
  if (Flags.Contains(asRebuildAll)) return {true, true, true, true};
  return {Flags.Contains(asRebuildRows), Flags.Contains(asRebuildIndexes), Flags.Contains(asRebuildRows),
          Flags.Contains(asRebuildUpdates)};
}

bool ChecksNewRules(const TQRVAlterStates& Flags) {
  return Flags.Contains(asConstraintsAltered) &&
         (Flags.Contains(asCheckConstraintAdded) || Flags.Contains(asCheckConstraintAltered)) &&
         !Flags.Contains(asCheckConstraintDropped);
}

// The table managers' steps of a rebuild, each only while the ones
// before completed. After the rows, the indexes, key constraints and
// published updates still follow: their files are rebuilt from the new
// row file, never left empty.
bool RunAlterSteps(TQRVTableManager& Old, TQRVTableManager& New, TQRVBaseTable& NewTable,
                   const TQRVAlterStates& Flags) {
  if (Flags.Contains(asRebuildAll)) return Old.Alter(New);
  bool Ok = true;
  if (Flags.Contains(asRebuildRows))
    Ok = Old.AlterRows(New);
  else if (ChecksNewRules(Flags))
    Ok = Old.AlterCheckConstraints(NewTable);
  if (Ok && Flags.Contains(asRebuildIndexes)) {
    if (Flags.Contains(asRebuildAllIndexes) || Flags.Contains(asIndexesAltered) || Flags.Contains(asIndexesDropped))
      Ok = Old.AlterIndexes(New);
    if (Ok && Flags.Contains(asConstraintsAltered) &&
        (Flags.Contains(asKeyConstraintAdded) || Flags.Contains(asKeyConstraintAltered) ||
         Flags.Contains(asKeyConstraintDropped)))
      Ok = Old.AlterConstraints(New);
  }
  if (Ok && Flags.Contains(asRebuildUpdates)) Ok = Old.AlterPublishedUpdates(New);
  return Ok;
}

// The files of the new definition: the table (whose object lock the
// caller holds) and a manager of NewTable with new, empty files, both
// opened; the steps; the new files given the new definition's checksum
// before they close (a process killed after the swap leaves files that
// open under the new definition only); then swapped in for the kinds
// rebuilt. The backup copies of the old files stay for the caller. False
// when a step was stopped. The new definition's files and manager go in
// every case.
bool RebuildFiles(TQRVTableManagers& Managers, TQRVTableManager& Target, TQRVBaseTable& Existing,
                  TQRVBaseTable& NewTable, const TQRVAlterStates& Flags) {
  std::exception_ptr Error;
  TQRVTableManager* Manager = nullptr;
  TQRVTableManager* CopyManager = nullptr;
  bool Ok = false;
  KeepFirst(Error, [&] {
    Manager = static_cast<TQRVTableManager*>(Managers.Open(&Existing, ltNone));
    CopyManager = static_cast<TQRVTableManager*>(Managers.Open(&NewTable, ltExclusive));
    Ok = RunAlterSteps(*Manager, *CopyManager, NewTable, Flags);
    if (!Ok) return;
    NewTable.SetCheckSum();
    CopyManager->UpdateCheckSum(NewTable.CheckSum());
  });
  if (CopyManager != nullptr) KeepFirst(Error, [&] { CopyManager->Close(false, true, true); });
  if (Manager != nullptr) {
    Manager->SetKeepOpen(false);
    KeepFirst(Error, [&] { Manager->Close(false, true, false); });
  }
  if (!Error && Ok) {
    const TRebuiltKinds Kinds = RebuiltKinds(Flags);
    KeepFirst(Error, [&] { Target.SwapFiles(*CopyManager, Kinds.Rows, Kinds.Indexes, Kinds.Blobs, Kinds.Updates); });
  }
  // What was not swapped in: every file after a failure or a stop.
  if (CopyManager != nullptr) Quietly([&] { CopyManager->Drop(); });
  Quietly([&] { Managers.Remove(&NewTable); });
  if (Error) std::rethrow_exception(Error);
  return Ok;
}

// The identity columns of NewTable to start again at their seeds once
// the alteration is final, when its own row file is kept (a rewritten
// row file has them already).
TIdentityRestarts PendingRestarts(TQRVBaseTable& NewTable, const TQRVAlterStates& Flags) {
  TIdentityRestarts Result;
  if (!Flags.Contains(asIdentityColumnsAltered)) return Result;
  if (Flags.Contains(asRebuild) && (Flags.Contains(asRebuildAll) || Flags.Contains(asRebuildRows))) return Result;
  TQRVColumns& Columns = NewTable.Columns();
  for (int32_t I = 0; I < Columns.Count(); ++I) {
    TQRVColumn* Column = Columns.GetColumn(I);
    if (Column->Identity() && Column->AlterRestartIdentity()) Result.emplace_back(I, Column->SeedValue());
  }
  return Result;
}

}  // namespace

void tableutil::WriteTableCheckSum(TQRVTableManagers& Managers, TQRVBaseTable& Table) {
  UpdateCheckSum(Managers, Table, {});
}

// ------------------------------------------------------------- helpers

namespace {

void MarkTemporaryTablesChanged(TQRVCatalog& Catalog) {
  TQRVSchema* Information = Catalog.InformationSchema();
  if (Information == nullptr) return;
  if (auto* Table = static_cast<TQRVBaseTable*>(Information->Tables().FindByName(TemporaryTablesInformation, false)))
    Table->SetTableLoaded(false);
}

// Computer, process, thread, ticks and database, as one identifier
// stem; the temporary tables' list makes it unique.
std::u16string TemporaryInternalName(TQRVLocalDatabaseManager& Manager, TQRVSchema& Schema) {
  TQRVEnvironment* Env = Manager.SessionManager()->EngineManager()->Environment();
  std::u16string Stem = Env->ComputerName();
  Stem += Int64ToText(static_cast<int64_t>(Env->ProcessID()));
  Stem += Int64ToText(static_cast<int64_t>(Env->ThreadID()));
  Stem += Int64ToText(static_cast<int64_t>(static_cast<uint64_t>(TickCount32())));
  Stem += Manager.DatabaseName();
  return Schema.TemporaryTables().GetUniqueInternalName(Stem);
}

}  // namespace

// ---------------------------------------------------------------- create

void TQRVLocalDatabaseManager::BeginCreateInDatabase(const std::u16string& Text) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  CheckNoActiveTransaction(Text);
  Session.CheckPrivilege(FDatabase, PrivilegeCreate, Text);
  if (!Session.IsSystemUser()) FDatabase->CheckSystemObject();
  FCatalogManager->BeginUpdate();
}

TQRVBaseTable* TQRVLocalDatabaseManager::BeginCreateTable(std::u16string_view NewTableName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  BeginCreateInDatabase(FormatMsg(CreateTableOperation, {NewTableName}));
  try {
    FNewTable.reset();
    TQRVSchema& Schema = DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Object = Schema.Tables().GetNewObject(FSession->GetDatabaseUser());
    auto* Table = static_cast<TQRVBaseTable*>(Object.get());
    Table->SetName(NewTableName);
    Table->SetInternalName(std::u16string(NewTableName));
    Table->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
    Table->GrantDefaultPrivileges();
    FNewTable = std::move(Object);
    Session.CreationStatusMessage(StatusPhaseStart, Table);
    return Table;
  } catch (...) {
    FNewTable.reset();
    Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndCreateTable(TQRVBaseTable* NewTable) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  if (NewTable == nullptr || NewTable != FNewTable.get())
    throw Exception(u"EndCreateTable needs the table BeginCreateTable returned");
  // A refused Add leaves the table with this manager for the Cancel.
  DefaultSchema().Tables().Add(std::move(FNewTable));
  NewTable->SetCheckSum();
  {
    // Files an earlier table of this name left behind are moved aside;
    // the new table's files are made empty at its first open. A backup
    // copy under the new table's checksum goes: the first open would
    // take it for a swap cut off, and a repair would bring a dropped
    // table's rows back.
    TExclusiveTable Exclusive(*FTableManagers, NewTable);
    Exclusive.Manager().CreateBackupCopy(true, true, true, true, true);
    Exclusive.Manager().Drop();
    Exclusive.Manager().DropBackupCopiesCarrying(NewTable->CheckSum());
    Exclusive.Release();
    FTableManagers->Remove(NewTable);
  }
  FCatalogManager->EndUpdate();
  Session.CreationStatusMessage(StatusPhaseDone, NewTable);
  FLastCreatedTable = NewTable;
}

void TQRVLocalDatabaseManager::CancelCreateTable(TQRVBaseTable* NewTable) {
  if (NewTable != nullptr) AdminSession(*this).CreationStatusMessage(StatusPhaseIncomplete, NewTable);
  if (NewTable != nullptr && NewTable == FNewTable.get()) {
    FNewTable.reset();
  } else if (NewTable != nullptr) {
    // Added already: its manager goes before the catalog is read again.
    Quietly([&] { FTableManagers->Remove(NewTable); });
  }
  FLastCreatedTable = nullptr;
  FCatalogManager->CancelUpdate();
}

// ------------------------------------------------------ temporary tables

TQRVBaseTable* TQRVLocalDatabaseManager::BeginCreateTemporaryTable(std::u16string_view TableName,
                                                                   bool SessionScope) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  if (SessionScope) {
    const std::u16string Text = FormatMsg(CreateTemporaryTableOperation, {TableName});
    CheckOpened(Text);
    CheckNotReadOnly(Text);
    if (!Session.IsSystemUser()) FDatabase->CheckSystemObject();
  }
  TQRVSchema& Schema = DefaultSchema();
  std::unique_ptr<TQRVConfigObject> Object = Schema.TemporaryTables().GetNewObject(FSession->GetDatabaseUser());
  auto* Table = static_cast<TQRVBaseTable*>(Object.get());
  if (SessionScope)
    Table->SetTemporaryForSession(true);
  else
    Table->SetTemporary(true);
  const std::u16string InternalName = TemporaryInternalName(*this, Schema);
  std::u16string Name = SessionScope ? std::u16string(TableName)
                                     : (TableName.empty() ? std::u16string()
                                                          : Schema.TemporaryTables().GetUniqueName(TableName));
  if (Name.empty()) Name = InternalName;
  Table->SetName(Name);
  Table->SetInternalName(InternalName);
  Table->GrantDefaultPrivileges();
  FNewTemporaryTable = std::move(Object);
  if (SessionScope) Session.CreationStatusMessage(StatusPhaseStart, Table);
  return Table;
}

void TQRVLocalDatabaseManager::EndCreateTemporaryTable(TQRVBaseTable* NewTable) {
  if (NewTable == nullptr || NewTable != FNewTemporaryTable.get())
    throw Exception(u"EndCreateTemporaryTable needs the table BeginCreateTemporaryTable returned");
  DefaultSchema().TemporaryTables().Add(std::move(FNewTemporaryTable));
  if (SessionScoped(*NewTable)) {
    MarkTemporaryTablesChanged(*FCatalog);
    AdminSession(*this).CreationStatusMessage(StatusPhaseDone, NewTable);
  }
}

void TQRVLocalDatabaseManager::CancelCreateTemporaryTable(TQRVBaseTable* NewTable) {
  if (NewTable == nullptr) return;
  if (SessionScoped(*NewTable)) AdminSession(*this).CreationStatusMessage(StatusPhaseIncomplete, NewTable);
  if (NewTable == FNewTemporaryTable.get()) FNewTemporaryTable.reset();
}

void TQRVLocalDatabaseManager::RemoveTemporaryTable(TQRVBaseTable*& ExistingTable) {
  TQRVBaseTable* Table = ExistingTable;
  ExistingTable = nullptr;
  if (Table == nullptr) return;
  FTableManagers->Remove(Table);
  std::unique_ptr<TQRVConfigObject> Removed = DefaultSchema().TemporaryTables().Remove(Table);
}

void TQRVLocalDatabaseManager::CopyTableFilesTo(TQRVLocalDatabaseManager& Target) {
  const TQRVEngineManagerSettings& Settings = FSession->GetDatabaseSettings();
  const std::u16string Extensions[] = {Settings.RowExtension(), Settings.IndexExtension(),
                                       Settings.BlobExtension(), Settings.PublishExtension()};
  TQRVSchemas& Schemas = FCatalog->Schemas();
  for (int32_t S = 0; S < Schemas.Count(); ++S) {
    TQRVBaseTables& Tables = Schemas.GetSchema(S)->Tables();
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      const TQRVBaseTable* Table = Tables.GetTable(I);
      if (Table->Temporary() || Table->TemporaryForSession()) continue;
      // Named as the table's file managers name them.
      const std::u16string Base = Table->InternalName().empty() ? Table->Name() : Table->InternalName();
      for (const std::u16string& Extension : Extensions) {
        const std::u16string From = FullFileName(Base + Extension);
        const std::u16string To = Target.FullFileName(Base + Extension);
        if (!FFileManager->FileExists(From)) continue;
        if (Target.FFileManager == FFileManager && TextEqualsNoCase(From, To)) continue;
        std::unique_ptr<TQRVFileStream> Source = FFileManager->OpenFile(From, false, true);
        std::unique_ptr<TQRVFileStream> Copy = Target.FFileManager->CreateFile(To, false, false);
        const int64_t Size = Source->Size();
        if (Copy->CopyFrom(*Source, 0) != Size)
          Target.FFileManager->RaiseFileManagerError(FormatMsg(Detail101FileWrite, {To}));
        Copy->Flush();
      }
    }
  }
}

void TQRVLocalDatabaseManager::DropAllTemporaryTables() {
  TQRVTemporaryTables& Temporary = DefaultSchema().TemporaryTables();
  std::exception_ptr Error;
  for (int32_t I = Temporary.Count() - 1; I >= 0; --I) {
    if (I >= Temporary.Count()) continue;
    TQRVBaseTable* Table = Temporary.GetTable(I);
    KeepFirst(Error, [&] {
      TExclusiveTable Exclusive(*FTableManagers, Table);
      Exclusive.Manager().Drop();
      Exclusive.Manager().DropBackupCopy();
    });
    // Whatever the files did, the table goes from this session.
    KeepFirst(Error, [&] { FTableManagers->Remove(Table); });
    KeepFirst(Error, [&] { std::unique_ptr<TQRVConfigObject> Removed = Temporary.Remove(Table); });
  }
  if (Error) std::rethrow_exception(Error);
}

TQRVBaseTable* TQRVLocalDatabaseManager::CreateMaintenanceTable(TQRVBaseTable& Table) {
  TQRVSchema& Schema = DefaultSchema();
  std::unique_ptr<TQRVConfigObject> Object = Schema.TemporaryTables().GetNewObject(FSession->GetDatabaseUser());
  auto* Copy = static_cast<TQRVBaseTable*>(Object.get());
  Copy->SetMaintenance(true);
  Copy->SetTemporaryMaintenance(SessionScoped(Table));
  Copy->Assign(Table, true);
  Copy->AssignCheckSum(Table.CheckSum());
  Copy->SetTemporaryForSession(true);
  Copy->SetInternalName(TemporaryInternalName(*this, Schema));
  for (int32_t I = 0; I < Copy->Columns().Count(); ++I) {
    TQRVColumn* Column = Copy->Columns().GetColumn(I);
    Column->SetOldPosition(Column->Position());
    Column->SetAlterRestartIdentity(false);
  }
  Schema.TemporaryTables().Add(std::move(Object));
  Table.SetMaintaining(true);
  return Copy;
}

// ----------------------------------------------------------------- alter

TQRVBaseTable* TQRVLocalDatabaseManager::BeginAlterTable(std::u16string_view ExistingTableName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(AlterTableOperation, {ExistingTableName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  TQRVBaseTable* Table = nullptr;
  try {
    Table = FindSchemaTable(DefaultSchema(), ExistingTableName, FSession->GetDatabaseUser());
    if (!SessionScoped(*Table)) CheckNoActiveTransaction(Text);
    Session.AlterationStatusMessage(StatusPhaseStart, Table, {});
    Session.CheckPrivilege(FDatabase, PrivilegeAlter, FormatMsg(AlterTableOperation, {Table->Name()}));
    Table->CheckSystemObject();
    return Table;
  } catch (...) {
    TQRVBaseTable* None = nullptr;
    Quietly([&] { CancelAlterTable(Table, None); });
    throw;
  }
}

void TQRVLocalDatabaseManager::EndAlterTable(TQRVBaseTable* ExistingTable, TQRVBaseTable*& NewTable) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  if (ExistingTable == nullptr || NewTable == nullptr)
    throw Exception(u"EndAlterTable needs the table BeginAlterTable returned and its new definition");
  const std::u16string TypeName = ExistingTable->GetTypeName();
  const std::u16string TableName = ExistingTable->Name();
  struct TEndedLine {
    TQRVLocalSessionManager& S;
    const std::u16string& Type;
    const std::u16string& Name;
    bool Started = false;
    ~TEndedLine() {
      if (Started) Quietly([&] { S.LogMessage(FormatMsg(AlterationEndedLine, {Type, Name, NowText()})); });
    }
  } Ended{Session, TypeName, TableName};
  const TQRVAlterStates Flags = NewTable->AlterState();
  try {
    NewTable->Validate();
    Session.LogMessage(FormatMsg(AlterationStartedLine, {TypeName, TableName, NowText()}));
    Ended.Started = true;
    TExclusiveTable Exclusive(*FTableManagers, ExistingTable);
    const bool CheckFlags =
        Flags.Contains(asConstraintsAltered) &&
        (Flags.Contains(asCheckConstraintAdded) || Flags.Contains(asCheckConstraintAltered) ||
         Flags.Contains(asCheckConstraintDropped));
    bool Ok = true;
    bool Swapped = false;
    if (Flags.Contains(asRebuild)) {
      Ok = RebuildFiles(*FTableManagers, Exclusive.Manager(), *ExistingTable, *NewTable, Flags);
      Swapped = Ok;
    } else if (Flags.Contains(asColumnsAltered) || Flags.Contains(asIdentityColumnsAltered) || CheckFlags) {
      auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(ExistingTable, ltNone));
      std::exception_ptr Error;
      if (Flags.Contains(asConstraintsAltered) && !Flags.Contains(asCheckConstraintDropped))
        KeepFirst(Error, [&] { Ok = Manager->AlterCheckConstraints(*NewTable); });
      Manager->SetKeepOpen(false);
      KeepFirst(Error, [&] { Manager->Close(false, true, false); });
      if (Error) std::rethrow_exception(Error);
    }
    if (!Ok) {
      // Stopped: nothing was written, the old files and catalog stand.
      Exclusive.Release();
      CancelAlterTable(ExistingTable, NewTable);
      return;
    }
    const TIdentityRestarts Restarts = PendingRestarts(*NewTable, Flags);
    try {
      if (!Swapped) NewTable->SetCheckSum();
      const uint32_t Sum = NewTable->CheckSum();
      const int32_t Position = ExistingTable->Position();
      const std::u16string InternalName = ExistingTable->InternalName();
      NewTable->ResetConstraintTables();
      NewTable->Decompile();
      ExistingTable->Assign(*NewTable, true);
      ExistingTable->AssignCheckSum(Sum);
      TQRVBaseTable* Copy = NewTable;
      NewTable = nullptr;
      {
        std::unique_ptr<TQRVConfigObject> Removed = DefaultSchema().TemporaryTables().Remove(Copy);
      }
      ExistingTable->SetPosition(Position);
      ExistingTable->SetName(TableName);
      ExistingTable->SetInternalName(InternalName);
      ExistingTable->SetMaintenance(false);
      ExistingTable->SetTemporaryMaintenance(false);
      ExistingTable->SetMaintaining(false);
      ExistingTable->SetAlterState({});
      ExistingTable->ResetConstraintTables();
      ExistingTable->Decompile();
      ExistingTable->Compile();
      ExistingTable->Validate();
      ExistingTable->DecompileDependentViews();
      FCatalogManager->EndUpdate();
    } catch (...) {
      // The catalog keeps the old definition: so do the files.
      if (Swapped) {
        const TRebuiltKinds Kinds = RebuiltKinds(Flags);
        Quietly([&] { Exclusive.Manager().RestoreBackupCopy(true, Kinds.Rows, Kinds.Indexes, Kinds.Blobs, Kinds.Updates); });
      }
      throw;
    }
    UpdateCheckSum(*FTableManagers, *ExistingTable, Restarts);
    // The old files are needed no longer.
    if (Swapped) Quietly([&] { Exclusive.Manager().DropBackupCopy(); });
    Session.AlterationStatusMessage(StatusPhaseDone, ExistingTable, {});
  } catch (...) {
    Quietly([&] { CancelAlterTable(ExistingTable, NewTable); });
    throw;
  }
}

void TQRVLocalDatabaseManager::CancelAlterTable(TQRVBaseTable* ExistingTable, TQRVBaseTable*& NewTable) {
  if (ExistingTable != nullptr) AdminSession(*this).AlterationStatusMessage(StatusPhaseIncomplete, ExistingTable, {});
  if (NewTable != nullptr) {
    TQRVBaseTable* Copy = NewTable;
    NewTable = nullptr;
    Quietly([&] { FTableManagers->Remove(Copy); });
    std::unique_ptr<TQRVConfigObject> Removed = DefaultSchema().TemporaryTables().Remove(Copy);
  }
  if (ExistingTable != nullptr) ExistingTable->SetMaintaining(false);
  // The existing table's manager may have opened with the changed
  // definition; it goes before the catalog is read again. (A session
  // table's manager holds its files: it stays; so does one in use, whose
  // use refused the change.)
  if (ExistingTable != nullptr && !SessionScoped(*ExistingTable) && FCatalogManager->Updating())
    Quietly([&] { FTableManagers->RemoveUnlessUsed(ExistingTable); });
  FCatalogManager->CancelUpdate();
}

// ------------------------------------------------------------------ drop

void TQRVLocalDatabaseManager::DropTable(std::u16string_view TableName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(DropTableOperation, {TableName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  TQRVBaseTable* Table = nullptr;
  std::unique_ptr<TQRVConfigObject> Removed;
  bool Temporary = false;
  bool MovedAside = false;
  try {
    Table = FindSchemaTable(DefaultSchema(), TableName, FSession->GetDatabaseUser());
    Temporary = InTemporaryTables(*Table);
    if (Temporary) FCatalogManager->CancelUpdate();
    Session.DropStatusMessage(StatusPhaseStart, Table);
    if (!SessionScoped(*Table)) {
      CheckNoActiveTransaction(Text);
      Session.CheckPrivilege(FDatabase, PrivilegeDrop, Text);
    }
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    Table->CheckDependencies(u"dropped");
    TExclusiveTable Exclusive(*FTableManagers, Table);
    TQRVTableManager& Manager = Exclusive.Manager();
    if (Temporary) {
      Manager.Drop();
      if (SessionScoped(*Table)) Manager.DropBackupCopy();
      Removed = DefaultSchema().TemporaryTables().Remove(Table);
      MarkTemporaryTablesChanged(*FCatalog);
    } else {
      // Aside first: they are deleted only once the catalog no longer
      // names the table.
      Manager.CreateBackupCopy(true, true, true, true, true);
      MovedAside = true;
      Table->RemoveSourceConstraints();
      Removed = DefaultSchema().Tables().Remove(Table);
      FCatalogManager->EndUpdate();
      Quietly([&] { Manager.DropBackupCopy(); });
    }
    Exclusive.Release();
    FTableManagers->Remove(Table);
  } catch (...) {
    if (MovedAside && !Temporary) {
      // The catalog still names the table: its files come back.
      Quietly([&] { FTableManagers->GetTableManager(Table, true)->RestoreBackupCopy(true, true, true, true, true); });
    }
    // A table taken out of its list goes with this call: so does its
    // manager. One still listed keeps it (a session table's manager holds
    // its files).
    if (Removed) Quietly([&] { FTableManagers->Remove(Table); });
    if (Table != nullptr) Quietly([&] { Session.DropStatusMessage(StatusPhaseIncomplete, Table); });
    if (!Temporary) Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.DropStatusMessage(StatusPhaseDone, Table);
}

// ---------------------------------------------------------------- rename

void TQRVLocalDatabaseManager::RenameTable(std::u16string_view ExistingTableName, std::u16string_view NewTableName) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(RenameTableOperation, {ExistingTableName, NewTableName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  FCatalogManager->BeginUpdate();
  TQRVBaseTable* Table = nullptr;
  bool Temporary = false;
  bool FilesRenamed = false;
  std::u16string OldInternalName;
  try {
    Table = FindSchemaTable(DefaultSchema(), ExistingTableName, FSession->GetDatabaseUser());
    Temporary = InTemporaryTables(*Table);
    if (Temporary) FCatalogManager->CancelUpdate();
    Session.RenameStatusMessage(StatusPhaseStart, Table);
    if (!SessionScoped(*Table)) {
      CheckNoActiveTransaction(Text);
      Session.CheckPrivilege(FDatabase, PrivilegeAlter, Text);
    }
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    if (Temporary)
      DefaultSchema().TemporaryTables().CheckRename(*Table, NewTableName);
    else
      DefaultSchema().Tables().CheckRename(*Table, NewTableName);
    TExclusiveTable Exclusive(*FTableManagers, Table);
    OldInternalName = Table->InternalName();
    if (!SessionScoped(*Table)) {
      Exclusive.Manager().Rename(std::u16string(NewTableName), true, true, true, true);
      FilesRenamed = true;
    }
    Table->AlterDependencies(NewTableName);
    Table->SetName(NewTableName);
    if (!SessionScoped(*Table)) Table->SetInternalName(std::u16string(NewTableName));
    Exclusive.Release();
    // Its file managers are named after the old internal name. A session
    // table keeps its files, and the manager that holds them.
    if (!SessionScoped(*Table)) FTableManagers->Remove(Table);
    if (!Temporary) FCatalogManager->EndUpdate();
  } catch (...) {
    if (FilesRenamed) {
      // The catalog keeps the old name: so do the files. A fresh manager
      // names them after the new internal name.
      Quietly([&] {
        FTableManagers->Remove(Table);
        Table->SetInternalName(std::u16string(NewTableName));
        FTableManagers->GetTableManager(Table, true)->Rename(OldInternalName, true, true, true, true);
        FTableManagers->Remove(Table);
        Table->SetInternalName(OldInternalName);
      });
    }
    if (Table != nullptr) Quietly([&] { Session.RenameStatusMessage(StatusPhaseIncomplete, Table); });
    if (!Temporary) Quietly([&] { FCatalogManager->CancelUpdate(); });
    throw;
  }
  Session.RenameStatusMessage(StatusPhaseDone, Table);
}

// ----------------------------------------------------------------- empty

void TQRVLocalDatabaseManager::EmptyTable(std::u16string_view ExistingTableName, bool IgnoreConstraints) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(EmptyTableOperation, {ExistingTableName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  TQRVBaseTable* Table = nullptr;
  {
    FCatalogManager->BeginRead();
    struct TEndRead {
      TQRVCatalogManager& M;
      ~TEndRead() { Quietly([&] { M.EndRead(); }); }
    } EndRead{*FCatalogManager};
    Table = FindSchemaTable(DefaultSchema(), ExistingTableName, FSession->GetDatabaseUser());
  }
  Session.EmptyStatusMessage(StatusPhaseStart, Table);
  bool Emptied = false;
  try {
    if (!SessionScoped(*Table)) {
      CheckNoActiveTransaction(Text);
      if (IgnoreConstraints)
        Session.CheckAdministrator(Text);
      else
        Session.CheckPrivilege(Table, PrivilegeDelete, Text);
    }
    if (!Session.IsSystemUser()) Table->CheckSystemObject();
    auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltShared));
    std::exception_ptr Error;
    KeepFirst(Error, [&] { Emptied = Manager->Empty(IgnoreConstraints); });
    KeepFirst(Error, [&] { Manager->Close(false, true, true); });
    if (Error) std::rethrow_exception(Error);
  } catch (...) {
    Quietly([&] { Session.EmptyStatusMessage(StatusPhaseIncomplete, Table); });
    throw;
  }
  Session.EmptyStatusMessage(Emptied ? StatusPhaseDone : StatusPhaseIncomplete, Table);
}

}  // namespace qrv
