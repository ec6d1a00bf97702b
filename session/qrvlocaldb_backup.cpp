// BACKUP DATABASE and RESTORE DATABASE through the database manager: the
// backup file's header and table list, the locks, and the order in which
// the tables' files are written and put back.
//
// A backup is written as "<name>.Tmp" and takes its real name only once
// complete, so a stop, a failure or a crash never leaves a partial file
// where a restore would look, and an older backup of the name stays
// usable until the new one replaces it.
//
// Every backup carries a CRC-32 of each table's part and of its header,
// after the table entries inside the header, where a reader that knows
// only the fields before them stops:
//
//   field          form
//   tag            uint32 0x43524351 ("QCRC" as bytes)
//   table count    int32, the entries' count
//   per table      int64 length of the table's part, uint32 its CRC-32
//   header check   uint32, CRC-32 of the header length field and every
//                  header byte before this field
//
// (the engine's CRC-32, foundation/qrvstream.h). A restore checks them
// before it changes anything, catalog included, so a damaged backup fails
// with 1301 and leaves the database as it was; a backup without them (an
// older one) is restored as before.
//
// A restore reads and checks the whole header before it changes
// anything. Each table is then restored into a maintenance copy and the
// copy's files are swapped in only once its part arrived complete and its
// headers checked out; a stop, a damaged part or a crash leaves that
// table with the files it had (a crash inside the swap itself leaves a
// set that REPAIR TABLE puts back, as after any swap).
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfigobj.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocaldb_tableutil.h"
#include "session/qrvlocalsession.h"
#include "session/qrvlocalstore.h"
#include "session/qrvtransferfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

namespace {

using adminsteps::KeepFirst;
using adminsteps::Quietly;
using tableutil::AdminSession;
using tableutil::TExclusiveTable;

constexpr std::u16string_view BackupDatabaseOperation = u"BACKUP DATABASE %s";
constexpr std::u16string_view RestoreDatabaseOperation = u"RESTORE DATABASE %s";
constexpr std::u16string_view BackupHeaderWriteText = u"Error writing the header to the backup";
constexpr std::u16string_view BackupHeaderReadText = u"Error reading the header from the backup";
constexpr std::u16string_view BackupSignatureText = u"Invalid backup header signature";
constexpr std::u16string_view BackupNoCatalogText = u"Cannot restore the catalog, the backup does not contain a catalog";
constexpr std::u16string_view BackupIndividualTablesText =
    u"Restoration of individual tables is not permitted when also restoring the database catalog";
constexpr std::u16string_view BackupVersionText =
    u"The %s %s version in the backup does not match the version in the database catalog";
constexpr std::u16string_view BackupPartDamagedText = u"Error reading the %s %s from the backup";
constexpr uint32_t BackupCheckTag = 0x43524351u;
constexpr std::u16string_view BackupTemporaryExtension = u".Tmp";
// The smallest table entry: an empty name, checksum, offset and size.
constexpr int64_t BackupSmallestEntry = 4 + 4 + 8 + 8;
constexpr int32_t BackupMaximumCompression = 9;

// The check of one table's part: its length and CRC-32.
struct TBackupPartCheck {
  int64_t Length = 0;
  uint32_t Crc = 0;
};

// What a restore takes from a backup's header.
struct TBackupContents {
  TQRVTransferHeader Common;
  bool IncludesCatalog = false;
  std::vector<uint8_t> Catalog;
  std::vector<TQRVTransferEntry> Entries;
  // One per entry; empty for a backup without checks.
  std::vector<TBackupPartCheck> Parts;
};

// The header's own check: its length field, then Count bytes of it.
uint32_t BackupHeaderCRC(int32_t HeaderLength, const uint8_t* Bytes, size_t Count) {
  uint8_t Length[4];
  for (int32_t I = 0; I < 4; ++I) Length[I] = static_cast<uint8_t>(static_cast<uint32_t>(HeaderLength) >> (8 * I));
  return ContinueCRC32(ContinueCRC32(0xFFFFFFFFu, Length, 4), Bytes, Count);
}

// The checks after the entries; False when they are damaged. None at all
// is a backup written without them.
bool ReadBackupChecks(TQRVHeaderReader& R, const std::vector<uint8_t>& Header, TBackupContents& Contents) {
  if (R.Remaining() == 0) return true;
  uint32_t Tag = 0;
  int32_t Count = 0;
  if (!R.UInt32(Tag) || Tag != BackupCheckTag || !R.Int32(Count) ||
      Count != static_cast<int32_t>(Contents.Entries.size()))
    return false;
  std::vector<TBackupPartCheck> Parts(static_cast<size_t>(Count));
  for (TBackupPartCheck& Part : Parts)
    if (!R.Int64(Part.Length) || Part.Length < 0 || !R.UInt32(Part.Crc)) return false;
  const auto Checked = static_cast<size_t>(R.Position());
  uint32_t Stored = 0;
  if (!R.UInt32(Stored) || R.Remaining() != 0) return false;
  if (Stored != BackupHeaderCRC(static_cast<int32_t>(Header.size()), Header.data(), Checked)) return false;
  Contents.Parts = std::move(Parts);
  return true;
}

enum TBackupHeaderCheck : int32_t { bhOK = 0, bhDamaged = 1, bhForeign = 2 };

// The whole header, every field checked against the header and every
// table's offset against the file, before a restore touches anything.
TBackupHeaderCheck ReadBackupContents(TQRVStream& Stream, bool Unicode, const TQRVBytes& Signature,
                                      TBackupContents& Contents) {
  std::vector<uint8_t> Header;
  if (!ReadTransferHeaderBytes(Stream, 16, Header)) return bhDamaged;
  TQRVHeaderReader R(Header, Unicode);
  // The signature first: a file of another installation is refused as
  // such, whatever else it holds.
  if (!R.Raw(Contents.Common.Signature.data(), 16)) return bhDamaged;
  if (Contents.Common.Signature != Signature) return bhForeign;
  TQRVHeaderReader Full(Header, Unicode);
  if (!ReadTransferHeader(Full, Contents.Common)) return bhDamaged;
  if (Contents.Common.Compression < 0 || Contents.Common.Compression > BackupMaximumCompression) return bhDamaged;
  int32_t CatalogSize = 0;
  if (!Full.Bool(Contents.IncludesCatalog) || !Full.Int32(CatalogSize) || CatalogSize < 0 ||
      CatalogSize > Full.Remaining())
    return bhDamaged;
  Contents.Catalog.resize(static_cast<size_t>(CatalogSize));
  if (!Full.Raw(Contents.Catalog.data(), Contents.Catalog.size())) return bhDamaged;
  int32_t Count = 0;
  if (!Full.Int32(Count) || Count < 0 || Count > Full.Remaining() / BackupSmallestEntry) return bhDamaged;
  const int64_t DataStart = 4 + static_cast<int64_t>(Header.size());
  const int64_t FileSize = Stream.Size();
  int64_t FirstPart = FileSize;
  for (int32_t I = 0; I < Count; ++I) {
    TQRVTransferEntry Entry;
    if (!ReadTransferEntry(Full, Entry, true) || Entry.Size < 0) return bhDamaged;
    // A part can only lie between the header and the end of the file.
    if (Entry.Size > 0 && (Entry.Offset < DataStart || Entry.Offset >= FileSize)) return bhDamaged;
    if (Entry.Size > 0) FirstPart = std::min(FirstPart, Entry.Offset);
    Contents.Entries.push_back(std::move(Entry));
  }
  // The parts follow the header at once: a header length that moved shows
  // here even in a backup without checks.
  if (FirstPart != FileSize && FirstPart != DataStart) return bhDamaged;
  if (!ReadBackupChecks(Full, Header, Contents)) return bhDamaged;
  return bhOK;
}

// Every part the restore reads (of the named tables, or all) against its
// check, before anything is changed; 1301 for the first that differs.
void CheckBackupParts(TQRVLocalDatabaseManager& Database, TQRVStream& File, const TBackupContents& Contents,
                      const std::vector<std::u16string>& TablesToRestore) {
  if (Contents.Parts.empty()) return;
  for (size_t I = 0; I < Contents.Entries.size(); ++I) {
    const TQRVTransferEntry& Entry = Contents.Entries[I];
    if (Entry.Size == 0) continue;
    bool Restored = TablesToRestore.empty();
    for (const std::u16string& Name : TablesToRestore) Restored = Restored || TextEqualsNoCase(Name, Entry.Name);
    if (!Restored) continue;
    uint32_t Crc = 0;
    if (!StreamRangeCRC32(File, Entry.Offset, Contents.Parts[I].Length, Crc) || Crc != Contents.Parts[I].Crc)
      Database.RaiseRestoreError(FormatMsg(BackupPartDamagedText, {u"table", Entry.Name}));
  }
}

// The header: the common fields, the catalog (its version the engine's,
// whatever the catalog in memory carries), one entry per table and the
// checks (Parts: one per table, zeros while the parts are not written).
void BuildBackupHeader(TQRVMemoryStream& Header, const TQRVTransferHeader& Common, TQRVCatalog* Catalog,
                       TQRVReferencedTables& Tables, const std::vector<TBackupPartCheck>& Parts) {
  Header.SetSize(0);
  Header.SetPosition(0);
  WriteTransferHeader(Header, Common);
  Header.WriteBoolean(Catalog != nullptr);
  if (Catalog != nullptr) {
    TQRVMemoryStream Saved(Header.CharacterSet());
    Catalog->Save(Saved, false);
    Saved.SetPosition(0);
    Saved.WriteCurrency(CurrentConfigVersion);
    Header.WriteInteger(Saved.Size());
    Header.Write(Saved.Memory(), Saved.Size());
  } else {
    Header.WriteInteger(0);
  }
  Header.WriteInteger(Tables.Count());
  for (int32_t I = 0; I < Tables.Count(); ++I) {
    TQRVBaseTable* Table = Tables.GetTable(I);
    WriteTransferEntry(Header, {Table->Name(), Table->CheckSum(), Table->BatchOffset(), Table->BatchSize()}, true);
  }
  Header.WriteLongWord(BackupCheckTag);
  Header.WriteInteger(Tables.Count());
  for (int32_t I = 0; I < Tables.Count(); ++I) {
    const TBackupPartCheck Part = static_cast<size_t>(I) < Parts.size() ? Parts[static_cast<size_t>(I)] : TBackupPartCheck{};
    Header.WriteLargeInt(Part.Length);
    Header.WriteLongWord(Part.Crc);
  }
  Header.WriteLongWord(BackupHeaderCRC(Header.Size() + 4, Header.Memory(), static_cast<size_t>(Header.Size())));
}

// The session's progress run, ended on every path.
class TBackupProgressRun {
 public:
  explicit TBackupProgressRun(TQRVLocalSessionManager& Session) : FSession(Session) { FSession.StartProgress(); }
  ~TBackupProgressRun() {
    Quietly([&] { FSession.EndProgress(); });
  }
  TBackupProgressRun(const TBackupProgressRun&) = delete;
  TBackupProgressRun& operator=(const TBackupProgressRun&) = delete;

 private:
  TQRVLocalSessionManager& FSession;
};

// A table's batch marks for the life of a scope.
class TBackupBatchMark {
 public:
  explicit TBackupBatchMark(TQRVBaseTable& Table, bool SuppressCreateWarning) : FTable(Table) {
    FTable.SetBatchOperation(true);
    FTable.SetSuppressCreateWarning(SuppressCreateWarning);
  }
  ~TBackupBatchMark() {
    FTable.SetBatchOperation(false);
    FTable.SetSuppressCreateWarning(false);
  }
  TBackupBatchMark(const TBackupBatchMark&) = delete;
  TBackupBatchMark& operator=(const TBackupBatchMark&) = delete;

 private:
  TQRVBaseTable& FTable;
};

TQRVLocalStoreManager& LocalStore(TQRVStoreManager* Manager) {
  auto* Local = dynamic_cast<TQRVLocalStoreManager*>(Manager);
  if (Local == nullptr) throw Exception(u"A backup needs a store of this machine");
  return *Local;
}

}  // namespace

// --------------------------------------------------------- batch lists

namespace {

// A batch list's tables start without a batch position of their own.
void ResetBackupBatchFields(TQRVReferencedTables& List) {
  for (int32_t I = 0; I < List.Count(); ++I) {
    TQRVBaseTable* Table = List.GetTable(I);
    Table->SetBatchOffset(0);
    Table->SetBatchSize(0);
    Table->SetBatchPos(0);
    Table->SetBatchTimeStamp(0);
    Table->SetBatchOperation(false);
  }
}

}  // namespace

void TQRVLocalDatabaseManager::BuildBatchTableList(const std::vector<std::u16string>& TableNames) {
  TQRVSchema& Schema = DefaultSchema();
  TQRVReferencedTables& List = Schema.BatchTables();
  ClearBatchTableList();
  if (TableNames.empty()) {
    for (int32_t I = 0; I < Schema.Tables().Count(); ++I) List.Add(Schema.Tables().GetTable(I));
  } else {
    for (const std::u16string& Name : TableNames)
      List.Add(FCatalog->FindTable(Schema, Name, FSession->GetDatabaseUser(), true, false));
  }
  List.SortByID();
  List.RemoveDuplicates();
  ResetBackupBatchFields(List);
}

void TQRVLocalDatabaseManager::ClearBatchTableList() {
  TQRVReferencedTables& List = DefaultSchema().BatchTables();
  ResetBackupBatchFields(List);
  List.Clear();
}

// --------------------------------------------------------------- backup

TQRVTransferHeader TQRVLocalDatabaseManager::NewTransferHeader(const std::u16string& Description,
                                                              int32_t Compression) {
  TQRVTransferHeader Common;
  Common.Signature = FSession->GetDatabaseSettings().SignatureDigest().AsBytes();
  Common.Description = Description;
  Common.DatabaseName = DatabaseName();
  Common.DatabasePath = FDatabase->Path();
  Common.CreatedOn = CurrentTimestamp(false);
  Common.CreatedBy = AdminSession(*this).GetCurrentUserName();
  Common.Compression = Compression;
  return Common;
}

bool TQRVLocalDatabaseManager::Backup(const std::u16string& BackupName, const std::u16string& StoreName,
                                      const std::vector<std::u16string>& TablesToBackup,
                                      const std::u16string& BackupDescription, int32_t BackupCompression,
                                      bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(BackupDatabaseOperation, {DatabaseName()});
  Session.CheckPrivilege(FDatabase, PrivilegeBackup, Text);
  CheckNoActiveTransaction(Text);
  // A level zlib cannot take is refused (1200) before any file exists.
  if (BackupCompression != 0) TQRVCompressionManager().SetCompressionLevel(BackupCompression);
  Open(ltShared);
  std::exception_ptr Error;
  bool Result = false;
  bool CatalogRead = false;
  bool Locked = false;
  bool Writing = false;
  TQRVStoreManager* StoreManager = nullptr;
  KeepFirst(Error, [&] {
    // The definitions the header describes hold until the end.
    FCatalogManager->BeginRead();
    CatalogRead = true;
    BuildTransactionTableList(TablesToBackup);
    LockTransactionTables(ltTransaction, -1);
    Locked = true;
    if (!BackupCatalogOnly) BuildBatchTableList(TablesToBackup);
    const TQRVEngineManagerSettings& Settings = FSession->GetDatabaseSettings();
    const TQRVTransferHeader Common = NewTransferHeader(BackupDescription, BackupCompression);

    StoreManager = Session.OpenStore(StoreName, ltShared, true);
    TQRVLocalStoreManager& Store = LocalStore(StoreManager);
    const std::u16string Name = TrimSpaces(BackupName);
    const std::u16string TemporaryName = Name + std::u16string(BackupTemporaryExtension);
    Store.BeginWriteFile(TemporaryName);
    Writing = true;
    TQRVFileStream& File = *Store.FileStream();

    // Every table sized as its files stand once this session's managers
    // wrote what they held: a table open exclusively keeps modified
    // buffers that reading its files would miss.
    TQRVReferencedTables& Tables = DefaultSchema().BatchTables();
    int64_t TotalSize = 0;
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      TQRVBaseTable* Table = Tables.GetTable(I);
      auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltShared));
      std::exception_ptr SizeError;
      KeepFirst(SizeError, [&] {
        Manager->FlushFileSet(false);
        Table->SetBatchSize(Manager->GetFilesSize(BackupUpdates && Manager->Published()));
      });
      KeepFirst(SizeError, [&] { Manager->Close(false, true, true); });
      if (SizeError) std::rethrow_exception(SizeError);
      TotalSize += Table->BatchSize();
    }
    TQRVMemoryStream Header(Settings.CharacterSet());
    TQRVCatalog* Catalog = BackupCatalog ? FCatalog.get() : nullptr;
    BuildBackupHeader(Header, Common, Catalog, Tables, {});
    if (!WriteTransferHeaderBytes(File, Header)) RaiseBackupError(BackupHeaderWriteText);

    bool Completed = true;
    {
      TBackupProgressRun Progress(Session);
      int64_t CurrentSize = 0;
      for (int32_t I = 0; I < Tables.Count() && Completed; ++I) {
        TQRVBaseTable* Table = Tables.GetTable(I);
        TBackupBatchMark Mark(*Table, false);
        auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltShared));
        std::exception_ptr TableError;
        KeepFirst(TableError, [&] {
          Table->SetBatchOffset(File.Position());
          Completed = Manager->Backup(File, TotalSize, CurrentSize, BackupCompression, BackupUpdates);
        });
        KeepFirst(TableError, [&] { Manager->Close(false, true, true); });
        if (TableError) std::rethrow_exception(TableError);
      }
    }
    if (!Completed) {
      Writing = false;
      Store.CancelWriteFile();
      return;
    }
    // Each part runs to the next one's offset, the last to the end of the
    // file; read back, the file's bytes give the checks.
    std::vector<TBackupPartCheck> Parts(static_cast<size_t>(Tables.Count()));
    const int64_t DataEnd = File.Size();
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      const int64_t Offset = Tables.GetTable(I)->BatchOffset();
      const int64_t End = I + 1 < Tables.Count() ? Tables.GetTable(I + 1)->BatchOffset() : DataEnd;
      TBackupPartCheck& Part = Parts[static_cast<size_t>(I)];
      Part.Length = End - Offset;
      if (!StreamRangeCRC32(File, Offset, Part.Length, Part.Crc)) RaiseBackupError(BackupHeaderWriteText);
    }
    // The same fields again, now with every table's offset and check: the
    // header keeps its length.
    const int32_t FirstLength = Header.Size();
    BuildBackupHeader(Header, Common, Catalog, Tables, Parts);
    if (Header.Size() != FirstLength || !WriteTransferHeaderBytes(File, Header))
      RaiseBackupError(BackupHeaderWriteText);
    Writing = false;
    Store.EndWriteFile();
    const std::u16string FinalName = Name + Settings.BackupExtension();
    Store.DeleteFile(FinalName);
    Store.RenameFile(TemporaryName, FinalName);
    Result = true;
  });
  if (Writing) Quietly([&] { LocalStore(StoreManager).CancelWriteFile(); });
  if (StoreManager != nullptr) KeepFirst(Error, [&] { Session.CloseStore(StoreManager); });
  Quietly([&] { ClearBatchTableList(); });
  if (Locked) KeepFirst(Error, [&] { UnlockTransactionTables(ltTransaction); });
  Quietly([&] { ClearTransactionTableList(); });
  if (CatalogRead) KeepFirst(Error, [&] { FCatalogManager->EndRead(); });
  KeepFirst(Error, [&] { Close(false); });
  if (Error) std::rethrow_exception(Error);
  return Result;
}

// -------------------------------------------------------------- restore

bool TQRVLocalDatabaseManager::Restore(const std::u16string& BackupName, const std::u16string& StoreName,
                                       const std::vector<std::u16string>& TablesToRestore, bool RestoreCatalog,
                                       bool RestoreCatalogOnly, bool ResetPublishedTables) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(RestoreDatabaseOperation, {DatabaseName()});
  Session.CheckPrivilege(FDatabase, PrivilegeRestore, Text);
  CheckNoActiveTransaction(Text);
  if (!TablesToRestore.empty() && RestoreCatalog) RaiseRestoreError(BackupIndividualTablesText);
  // No other session may have the database open.
  Open(ltExclusive);
  std::exception_ptr Error;
  bool Result = false;
  bool Reading = false;
  TQRVStoreManager* StoreManager = nullptr;
  KeepFirst(Error, [&] {
    const TQRVEngineManagerSettings& Settings = FSession->GetDatabaseSettings();
    StoreManager = Session.OpenStore(StoreName, ltShared, true);
    TQRVLocalStoreManager& Store = LocalStore(StoreManager);
    Store.BeginReadFile(TrimSpaces(BackupName) + Settings.BackupExtension());
    Reading = true;
    TQRVFileStream& File = *Store.FileStream();

    TBackupContents Contents;
    const TBackupHeaderCheck Check =
        ReadBackupContents(File, Settings.CharacterSet() == 1, Settings.SignatureDigest().AsBytes(), Contents);
    if (Check == bhForeign) RaiseRestoreError(BackupSignatureText);
    if (Check != bhOK) RaiseRestoreError(BackupHeaderReadText);
    CheckBackupParts(*this, File, Contents, TablesToRestore);

    if (RestoreCatalog) {
      if (!Contents.IncludesCatalog) RaiseRestoreError(BackupNoCatalogText);
      FCatalogManager->BeginUpdate();
      try {
        TQRVMemoryStream Stream(Settings.CharacterSet());
        Stream.Write(Contents.Catalog.data(), static_cast<int32_t>(Contents.Catalog.size()));
        Stream.SetPosition(0);
        try {
          FCatalog->Load(Stream);
        } catch (const EQRVException&) {
          throw;
        } catch (const std::exception&) {
          // A count the catalog's bytes cannot hold.
          RaiseRestoreError(BackupHeaderReadText);
        }
        if (ResetPublishedTables) {
          TQRVBaseTables& Tables = DefaultSchema().Tables();
          for (int32_t I = 0; I < Tables.Count(); ++I)
            if (Tables.GetTable(I)->IsPublished()) Tables.GetTable(I)->ResetPublishID();
        }
        FCatalog->Validate();
        FCatalog->SetModified(true);
        FCatalogManager->EndUpdate();
      } catch (...) {
        // The load replaced what the catalog held, whatever it left in
        // the modified flag: the cancel must read the file again, or the
        // session would go on with the backup's refused definitions.
        Quietly([&] { FCatalog->SetModified(true); });
        Quietly([&] { FCatalogManager->CancelUpdate(); });
        throw;
      }
    }
    if (RestoreCatalogOnly) {
      Result = true;
      return;
    }
    BuildBatchTableList(TablesToRestore);
    TQRVReferencedTables& Tables = DefaultSchema().BatchTables();
    int64_t TotalSize = 0;
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      TQRVBaseTable* Table = Tables.GetTable(I);
      // Names are compared as everywhere, ignoring case: a table renamed
      // in another case is still the table.
      for (const TQRVTransferEntry& Entry : Contents.Entries) {
        if (!TextEqualsNoCase(Entry.Name, Table->Name())) continue;
        if (Entry.CheckSum != Table->CheckSum())
          RaiseRestoreError(FormatMsg(BackupVersionText, {Table->TypeName(), Table->Name()}));
        Table->SetBatchOffset(Entry.Offset);
        Table->SetBatchSize(Entry.Size);
        TotalSize += Entry.Size;
        break;
      }
    }
    // A table this session is using cannot change its files under the
    // user: refused before any table changes.
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      TQRVBaseTable* Table = Tables.GetTable(I);
      if (Table->BatchSize() == 0) continue;
      TQRVTableManager* Manager = FTableManagers->GetTableManager(Table, false);
      if (Manager != nullptr && Manager->Opened() && Manager->UseCount() > 0) Table->LockError(ltExclusive);
    }

    TBackupProgressRun Progress(Session);
    int64_t CurrentSize = 0;
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      TQRVBaseTable* Table = Tables.GetTable(I);
      if (Table->BatchSize() == 0) continue;
      TBackupBatchMark Mark(*Table, true);
      File.Seek(Table->BatchOffset(), orBeginning);
      if (!RestoreTableFiles(*Table, File, TotalSize, CurrentSize, Contents.Common.Compression)) return;
    }
    Result = true;
  });
  Quietly([&] { ClearBatchTableList(); });
  if (Reading) Quietly([&] { LocalStore(StoreManager).EndReadFile(); });
  if (StoreManager != nullptr) KeepFirst(Error, [&] { Session.CloseStore(StoreManager); });
  KeepFirst(Error, [&] { Close(false); });
  if (Error) std::rethrow_exception(Error);
  return Result;
}

bool TQRVLocalDatabaseManager::RestoreTableFiles(TQRVBaseTable& Table, TQRVStream& Source, int64_t TotalSize,
                                                 int64_t& CurrentSize, int32_t Compression) {
  // The table's object lock is held until its files are in place.
  TExclusiveTable Exclusive(*FTableManagers, &Table);
  TQRVBaseTable* Copy = CreateMaintenanceTable(Table);
  Copy->SetSuppressCreateWarning(true);
  std::exception_ptr Error;
  TQRVTableManager* CopyManager = nullptr;
  bool Completed = false;
  bool Swapped = false;
  KeepFirst(Error, [&] {
    // No exclusive lock on the copy: its files then keep nothing back
    // for a write at close that would cover the restored bytes.
    CopyManager = static_cast<TQRVTableManager*>(FTableManagers->Open(Copy, ltNone));
    Completed = CopyManager->Restore(Source, TotalSize, CurrentSize, Compression, Table.BatchSize());
  });
  if (CopyManager != nullptr) KeepFirst(Error, [&] { CopyManager->Close(false, true, true); });
  if (!Error && Completed) {
    KeepFirst(Error, [&] {
      Exclusive.Manager().SwapFiles(*CopyManager, true, true, true, true);
      Swapped = true;
    });
    if (Swapped) {
      Quietly([&] { Exclusive.Manager().DropBackupCopy(); });
      Exclusive.Manager().DropUnusedBlobFile();
    }
  }
  if (!Swapped && CopyManager != nullptr) Quietly([&] { CopyManager->Drop(); });
  Quietly([&] { RemoveTemporaryTable(Copy); });
  Table.SetMaintaining(false);
  if (Error) std::rethrow_exception(Error);
  return Completed;
}

}  // namespace qrv
