// PUBLISH, UNPUBLISH, SAVE UPDATES and LOAD UPDATES through the database
// manager: the update file's header and table list, the locks, and the
// merge that applies the entries of several tables in timestamp order.
//
// An update file is written as "<name>.Tmp" and takes its real name only
// once complete; the tables' logs are emptied only after that, so a stop,
// a failure or a crash leaves every logged change in a complete update
// file or still in its log (a crash between the rename and the emptying
// leaves it in both, and the next save carries it again: applying an
// entry twice is what the publish IDs guard against only for loops, so
// the loss is the worse outcome).
//
// A load reads and checks the whole header before it applies anything,
// applies every entry inside one transaction, and commits only when the
// whole file was applied: a failure or a stop leaves the database as it
// was.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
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

constexpr std::u16string_view PublishDatabaseOperation = u"PUBLISH DATABASE %s";
constexpr std::u16string_view UnpublishDatabaseOperation = u"UNPUBLISH DATABASE %s";
constexpr std::u16string_view SaveUpdatesOperation = u"SAVE UPDATES TO DATABASE %s";
constexpr std::u16string_view LoadUpdatesOperation = u"LOAD UPDATES FOR DATABASE %s";
constexpr std::u16string_view CannotPublishText = u"Cannot publish the %s %s";
constexpr std::u16string_view CannotUnpublishText = u"Cannot unpublish the %s %s";
constexpr std::u16string_view UpdatesHeaderWriteText = u"Error writing the header to the update file";
constexpr std::u16string_view UpdatesHeaderReadText = u"Error reading the header from the update file";
constexpr std::u16string_view UpdatesSignatureText = u"Invalid update file header signature";
constexpr std::u16string_view UpdatesTemporaryExtension = u".Tmp";
// The smallest table entry: an empty name, offset and size.
constexpr int64_t UpdatesSmallestEntry = 4 + 8 + 8;
constexpr int32_t UpdatesMaximumCompression = 9;
constexpr int64_t NoMoreUpdates = std::numeric_limits<int64_t>::max();

TQRVLocalStoreManager& UpdatesStore(TQRVStoreManager* Manager) {
  auto* Local = dynamic_cast<TQRVLocalStoreManager*>(Manager);
  if (Local == nullptr) throw Exception(u"An update file needs a store of this machine");
  return *Local;
}

// The session's progress run, ended on every path.
class TUpdatesProgressRun {
 public:
  explicit TUpdatesProgressRun(TQRVLocalSessionManager& Session) : FSession(Session) { FSession.StartProgress(); }
  ~TUpdatesProgressRun() {
    Quietly([&] { FSession.EndProgress(); });
  }
  TUpdatesProgressRun(const TUpdatesProgressRun&) = delete;
  TUpdatesProgressRun& operator=(const TUpdatesProgressRun&) = delete;

 private:
  TQRVLocalSessionManager& FSession;
};

int32_t UpdatesPercent(int64_t Done, int64_t Total) {
  if (Total <= 0) return 100;
  return static_cast<int32_t>(std::clamp<int64_t>(Done * 100 / Total, 0, 100));
}

// The header: the common fields and one entry per table of the list.
void BuildUpdatesHeader(TQRVMemoryStream& Header, const TQRVTransferHeader& Common, TQRVReferencedTables& Tables) {
  Header.SetSize(0);
  Header.SetPosition(0);
  WriteTransferHeader(Header, Common);
  Header.WriteInteger(Tables.Count());
  for (int32_t I = 0; I < Tables.Count(); ++I) {
    TQRVBaseTable* Table = Tables.GetTable(I);
    WriteTransferEntry(Header, {Table->Name(), 0, Table->BatchOffset(), Table->BatchSize()}, false);
  }
}

enum TUpdatesHeaderCheck : int32_t { uhOK = 0, uhDamaged = 1, uhForeign = 2 };

// The whole header, every field and every table's part checked against
// the header and the file before anything is applied.
TUpdatesHeaderCheck ReadUpdatesHeader(TQRVStream& Stream, bool Unicode, const TQRVBytes& Signature,
                                      TQRVTransferHeader& Common, std::vector<TQRVTransferEntry>& Entries) {
  std::vector<uint8_t> Header;
  if (!ReadTransferHeaderBytes(Stream, 16, Header)) return uhDamaged;
  TQRVHeaderReader R(Header, Unicode);
  if (!R.Raw(Common.Signature.data(), 16)) return uhDamaged;
  if (Common.Signature != Signature) return uhForeign;
  TQRVHeaderReader Full(Header, Unicode);
  if (!ReadTransferHeader(Full, Common)) return uhDamaged;
  if (Common.Compression < 0 || Common.Compression > UpdatesMaximumCompression) return uhDamaged;
  int32_t Count = 0;
  if (!Full.Int32(Count) || Count < 0 || Count > Full.Remaining() / UpdatesSmallestEntry) return uhDamaged;
  const int64_t DataStart = 4 + static_cast<int64_t>(Header.size());
  const int64_t FileSize = Stream.Size();
  for (int32_t I = 0; I < Count; ++I) {
    TQRVTransferEntry Entry;
    if (!ReadTransferEntry(Full, Entry, false) || Entry.Size < 0) return uhDamaged;
    // A part lies whole between the header and the end of the file.
    if (Entry.Size > 0 && (Entry.Offset < DataStart || Entry.Offset > FileSize || Entry.Size > FileSize - Entry.Offset))
      return uhDamaged;
    Entries.push_back(std::move(Entry));
  }
  return uhOK;
}

}  // namespace

// ------------------------------------------------------------ publishing

bool TQRVLocalDatabaseManager::Publish(const std::vector<std::u16string>& TablesToPublish, int32_t PublishBy) {
  return ChangePublishing(TablesToPublish, true, PublishBy);
}

bool TQRVLocalDatabaseManager::Unpublish(const std::vector<std::u16string>& TablesToUnpublish) {
  return ChangePublishing(TablesToUnpublish, false, 0);
}

bool TQRVLocalDatabaseManager::ChangePublishing(const std::vector<std::u16string>& Tables, bool Publishing,
                                                int32_t PublishBy) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text =
      FormatMsg(Publishing ? PublishDatabaseOperation : UnpublishDatabaseOperation, {DatabaseName()});
  Session.CheckPrivilege(FDatabase, PrivilegeMaintain, Text);
  CheckNoActiveTransaction(Text);
  Open(ltShared);
  std::exception_ptr Error;
  bool Updating = false;
  KeepFirst(Error, [&] {
    FCatalogManager->BeginUpdate();
    Updating = true;
    // A session temporary table has no files of its own to publish.
    TQRVSchema& Schema = DefaultSchema();
    for (const std::u16string& Name : Tables) {
      TQRVUser* User = FSession->GetDatabaseUser();
      TQRVBaseTable* Found = FCatalog->FindTable(Schema, Name, User, false, true);
      if (Found == nullptr || Found == FCatalog->FindTable(Schema, Name, User, false, false)) continue;
      const std::u16string Detail =
          FormatMsg(Publishing ? CannotPublishText : CannotUnpublishText, {Found->TypeName(), Found->Name()});
      throw EQRVException(Publishing ? 1302 : 1303,
                          FormatMsg(Publishing ? Msg1302Publish : Msg1303Unpublish,
                                    {FDatabase->TypeName(), DatabaseName(), Detail}));
    }
    BuildBatchTableList(Tables);
    TQRVReferencedTables& List = Schema.BatchTables();
    // A manager this session is using would write its old checksum over
    // the new headers: refused before any table changes.
    for (int32_t I = 0; I < List.Count(); ++I) {
      TQRVBaseTable* Table = List.GetTable(I);
      if (Table->IsPublished() == Publishing) continue;
      TQRVTableManager* Manager = FTableManagers->GetTableManager(Table, false);
      if (Manager != nullptr && Manager->Opened() && Manager->UseCount() > 0) Table->LockError(ltExclusive);
    }
    for (int32_t I = 0; I < List.Count(); ++I) {
      TQRVBaseTable* Table = List.GetTable(I);
      if (Table->IsPublished() == Publishing) continue;
      TExclusiveTable Exclusive(*FTableManagers, Table);
      if (Publishing)
        Exclusive.Manager().Publish(PublishBy);
      else
        Exclusive.Manager().Unpublish();
    }
  });
  // The tables changed before a failure keep their new state: their
  // files already carry it.
  if (Updating) KeepFirst(Error, [&] { FCatalogManager->EndUpdate(); });
  Quietly([&] { ClearBatchTableList(); });
  KeepFirst(Error, [&] { Close(false); });
  if (Error) std::rethrow_exception(Error);
  return true;
}

// -------------------------------------------------------------- saving

bool TQRVLocalDatabaseManager::SaveUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                                           const std::vector<std::u16string>& TablesToSave,
                                           const std::u16string& UpdatesDescription, int32_t UpdatesCompression,
                                           bool OnlyIfNotEmpty) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(SaveUpdatesOperation, {DatabaseName()});
  Session.CheckPrivilege(FDatabase, PrivilegeMaintain, Text);
  CheckNoActiveTransaction(Text);
  Open(ltShared);
  std::exception_ptr Error;
  bool Result = false;
  bool Locked = false;
  bool Writing = false;
  TQRVStoreManager* StoreManager = nullptr;
  KeepFirst(Error, [&] {
    BuildTransactionTableList(TablesToSave);
    LockTransactionTables(ltTransaction, -1);
    Locked = true;
    BuildBatchTableList(TablesToSave);
    const TQRVEngineManagerSettings& Settings = FSession->GetDatabaseSettings();
    TQRVTransferHeader Common = NewTransferHeader(UpdatesDescription, UpdatesCompression);

    StoreManager = Session.OpenStore(StoreName, ltShared, true);
    TQRVLocalStoreManager& Store = UpdatesStore(StoreManager);
    const std::u16string Name = TrimSpaces(UpdatesName);
    const std::u16string TemporaryName = Name + std::u16string(UpdatesTemporaryExtension);
    Store.BeginWriteFile(TemporaryName);
    Writing = true;
    TQRVFileStream& File = *Store.FileStream();

    TQRVReferencedTables& Tables = DefaultSchema().BatchTables();
    int64_t TotalSize = 0;
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Tables.GetTable(I), ltShared));
      std::exception_ptr SizeError;
      KeepFirst(SizeError, [&] { TotalSize += Manager->PublishedUpdatesSize(); });
      KeepFirst(SizeError, [&] { Manager->Close(false, true, true); });
      if (SizeError) std::rethrow_exception(SizeError);
    }
    if (TotalSize <= 0 && OnlyIfNotEmpty) {
      Writing = false;
      Store.CancelWriteFile();
      Result = true;
      return;
    }
    TQRVMemoryStream Header(Settings.CharacterSet());
    BuildUpdatesHeader(Header, Common, Tables);
    if (!WriteTransferHeaderBytes(File, Header)) RaiseSaveUpdatesError(UpdatesHeaderWriteText);

    bool Completed = true;
    int64_t LastTimeStamp = 0;
    {
      TUpdatesProgressRun Progress(Session);
      int64_t CurrentSize = 0;
      for (int32_t I = 0; I < Tables.Count(); ++I) {
        TQRVBaseTable* Table = Tables.GetTable(I);
        Table->SetBatchOperation(true);
        auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltShared));
        std::exception_ptr TableError;
        KeepFirst(TableError, [&] {
          Table->SetBatchOffset(File.Position());
          // Every table is written whole even once progress asked to
          // stop: the file is dropped then anyway.
          int64_t TableStamp = 0;
          if (!Manager->SaveUpdates(File, TotalSize, CurrentSize, TableStamp, UpdatesCompression))
            Completed = false;
          // The newest entry of all the tables: a load raises its clock to
          // it, so that no later change there can be logged before it.
          LastTimeStamp = std::max(LastTimeStamp, TableStamp);
          Table->SetBatchSize(File.Position() - Table->BatchOffset());
        });
        KeepFirst(TableError, [&] { Manager->Close(false, true, true); });
        Table->SetBatchOperation(false);
        if (TableError) std::rethrow_exception(TableError);
      }
    }
    if (!Completed) {
      Writing = false;
      Store.CancelWriteFile();
      return;
    }
    if (LastTimeStamp != 0) Common.CreatedOn = LastTimeStamp;
    const int32_t FirstLength = Header.Size();
    BuildUpdatesHeader(Header, Common, Tables);
    if (Header.Size() != FirstLength || !WriteTransferHeaderBytes(File, Header))
      RaiseSaveUpdatesError(UpdatesHeaderWriteText);
    // On the disk before it takes its name: the logs are let go of next,
    // and a file still in the system's cache could come back short after
    // a power cut.
    File.Flush();
    Writing = false;
    Store.EndWriteFile();
    const std::u16string FinalName = Name + Settings.UpdateExtension();
    Store.DeleteFile(FinalName);
    Store.RenameFile(TemporaryName, FinalName);
    // Only now that the changes are in a complete file do the logs let
    // go of them.
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Tables.GetTable(I), ltShared));
      std::exception_ptr EmptyError;
      KeepFirst(EmptyError, [&] { Manager->EmptyUpdates(); });
      KeepFirst(EmptyError, [&] { Manager->Close(false, true, true); });
      if (EmptyError) std::rethrow_exception(EmptyError);
    }
    Result = true;
  });
  if (Writing) Quietly([&] { UpdatesStore(StoreManager).CancelWriteFile(); });
  if (StoreManager != nullptr) KeepFirst(Error, [&] { Session.CloseStore(StoreManager); });
  Quietly([&] { ClearBatchTableList(); });
  if (Locked) KeepFirst(Error, [&] { UnlockTransactionTables(ltTransaction); });
  Quietly([&] { ClearTransactionTableList(); });
  KeepFirst(Error, [&] { Close(false); });
  if (Error) std::rethrow_exception(Error);
  return Result;
}

// ------------------------------------------------------------- loading

bool TQRVLocalDatabaseManager::LoadUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                                           const std::vector<std::u16string>& TablesToLoad,
                                           bool IgnoreMissingUpdates, bool NoTriggers) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  const std::u16string Text = FormatMsg(LoadUpdatesOperation, {DatabaseName()});
  Session.CheckPrivilege(FDatabase, PrivilegeMaintain, Text);
  CheckNoActiveTransaction(Text);
  return MergeUpdates(UpdatesName, StoreName, TablesToLoad, NoTriggers, true,
                      [&](TQRVTableManager& Manager) { Manager.LoadUpdate(IgnoreMissingUpdates); });
}

void TQRVLocalDatabaseManager::LoadUpdatesIntoTable(const std::u16string& UpdatesName,
                                                    const std::u16string& StoreName,
                                                    const std::vector<std::u16string>& TablesToLoad,
                                                    TQRVBaseTable& TableToUse) {
  auto* Target = static_cast<TQRVTableManager*>(FTableManagers->Open(&TableToUse, ltShared));
  std::exception_ptr Error;
  KeepFirst(Error, [&] {
    Target->BeginBatchUpdate();
    try {
      MergeUpdates(UpdatesName, StoreName, TablesToLoad, false, false,
                   [&](TQRVTableManager& Manager) { Manager.LoadUpdatesIntoTable(*Target); });
    } catch (...) {
      Quietly([&] { Target->AbortBatchUpdate(); });
      throw;
    }
    Target->EndBatchUpdate();
  });
  KeepFirst(Error, [&] { Target->Close(false, true, true); });
  if (Error) std::rethrow_exception(Error);
}

bool TQRVLocalDatabaseManager::MergeUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                                            const std::vector<std::u16string>& TablesToLoad, bool NoTriggers,
                                            bool Transaction, const std::function<void(TQRVTableManager&)>& Apply) {
  TQRVLocalSessionManager& Session = AdminSession(*this);
  Open(ltShared);
  std::exception_ptr Error;
  bool Result = false;
  bool Reading = false;
  TQRVStoreManager* StoreManager = nullptr;
  // The managers opened for the merge, each with its load begun or not.
  std::vector<std::pair<TQRVTableManager*, bool>> Managers;
  KeepFirst(Error, [&] {
    const TQRVEngineManagerSettings& Settings = FSession->GetDatabaseSettings();
    StoreManager = Session.OpenStore(StoreName, ltShared, true);
    TQRVLocalStoreManager& Store = UpdatesStore(StoreManager);
    Store.BeginReadFile(TrimSpaces(UpdatesName) + Settings.UpdateExtension());
    Reading = true;
    TQRVFileStream& File = *Store.FileStream();

    TQRVTransferHeader Common;
    std::vector<TQRVTransferEntry> Entries;
    const TUpdatesHeaderCheck Check =
        ReadUpdatesHeader(File, Settings.CharacterSet() == 1, Settings.SignatureDigest().AsBytes(), Common, Entries);
    if (Check == uhForeign) RaiseLoadUpdatesError(UpdatesSignatureText);
    if (Check != uhOK) RaiseLoadUpdatesError(UpdatesHeaderReadText);

    BuildBatchTableList(TablesToLoad);
    TQRVReferencedTables& List = DefaultSchema().BatchTables();
    int64_t TotalSize = 0;
    // Names are compared as everywhere, ignoring case.
    for (int32_t I = 0; I < List.Count(); ++I) {
      TQRVBaseTable* Table = List.GetTable(I);
      for (const TQRVTransferEntry& Entry : Entries) {
        if (Entry.Size == 0 || !TextEqualsNoCase(Entry.Name, Table->Name())) continue;
        Table->SetBatchOffset(Entry.Offset);
        Table->SetBatchPos(Entry.Offset);
        Table->SetBatchSize(Entry.Size);
        TotalSize += Entry.Size;
        break;
      }
    }
    std::vector<TQRVBaseTable*> Tables;
    for (int32_t I = 0; I < List.Count(); ++I)
      if (List.GetTable(I)->BatchSize() > 0) Tables.push_back(List.GetTable(I));
    if (Tables.empty()) {
      Result = true;
      return;
    }
    const int32_t Compression = Common.Compression;
    int64_t CurrentSize = 0;
    // The table's next entry read into its manager, its timestamp taken;
    // an entry that runs past the table's part is damage.
    auto ReadNext = [&](TQRVBaseTable& Table, TQRVTableManager& Manager) {
      if (Table.BatchSize() <= 0) {
        Table.SetBatchTimeStamp(NoMoreUpdates);
        return;
      }
      File.Seek(Table.BatchPos(), orBeginning);
      const int32_t Used = Manager.LoadNextUpdate(File, Table.BatchSize(), CurrentSize, Compression);
      if (Used > Table.BatchSize()) Manager.RaiseUpdateReadError();
      Table.SetBatchPos(File.Position());
      Table.SetBatchSize(Table.BatchSize() - Used);
      int64_t TimeStamp = 0;
      try {
        TimeStamp = Manager.GetNextUpdateTimestamp();
      } catch (const EQRVException& E) {
        if (E.ErrorCode() == 1305) throw;
        Manager.RaiseLoadUpdatesError(E.ErrorMsg());
      }
      Table.SetBatchTimeStamp(TimeStamp);
    };
    for (TQRVBaseTable* Table : Tables) {
      auto* Manager = static_cast<TQRVTableManager*>(FTableManagers->Open(Table, ltShared));
      Managers.emplace_back(Manager, false);
      Manager->BeginLoadUpdates(NoTriggers);
      Managers.back().second = true;
      ReadNext(*Table, *Manager);
    }
    TUpdatesProgressRun Progress(Session);
    if (Transaction) StartTransaction(TablesToLoad, -1);
    try {
      bool Completed = true;
      for (;;) {
        size_t Next = 0;
        for (size_t I = 1; I < Tables.size(); ++I)
          if (Tables[I]->BatchTimeStamp() < Tables[Next]->BatchTimeStamp()) Next = I;
        if (Tables[Next]->BatchTimeStamp() == NoMoreUpdates) break;
        TQRVTableManager& Manager = *Managers[Next].first;
        Apply(Manager);
        ReadNext(*Tables[Next], Manager);
        if (!Session.CheckProgressInterval(UpdatesPercent(CurrentSize, TotalSize))) {
          Completed = false;
          break;
        }
      }
      if (Transaction) {
        // A load stopped part way would leave the file half applied with
        // nothing to tell which half: it is undone whole.
        if (!Completed) {
          Rollback();
          return;
        }
        Commit(true, false);
        // Later local changes carry later timestamps than the file's.
        SessionManager()->EngineManager()->SetTimeStamp(Common.CreatedOn);
      }
      Result = Completed;
    } catch (...) {
      if (Transaction) Quietly([&] { Rollback(); });
      throw;
    }
  });
  for (auto& [Manager, Begun] : Managers) {
    if (Begun) KeepFirst(Error, [&, M = Manager] { M->EndLoadUpdates(NoTriggers); });
    KeepFirst(Error, [&, M = Manager] { M->Close(false, true, true); });
  }
  Quietly([&] { ClearBatchTableList(); });
  if (Reading) Quietly([&] { UpdatesStore(StoreManager).EndReadFile(); });
  if (StoreManager != nullptr) KeepFirst(Error, [&] { Session.CloseStore(StoreManager); });
  KeepFirst(Error, [&] { Close(false); });
  if (Error) std::rethrow_exception(Error);
  return Result;
}

}  // namespace qrv
