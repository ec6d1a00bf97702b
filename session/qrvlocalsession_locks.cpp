// The session's lock and statistics lists, which the Configuration tables
// ServerSessionLocks and ServerSessionStatistics show, and the clearing of
// the buffer statistics.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvlockable.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvrowlock.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

// Lists grow by whole blocks of this many entries.
constexpr int32_t SessionListBlock = 256;
// How long the clearing waits for another session: as the loaders of the
// server-session tables wait.
constexpr uint32_t ClearStatisticsWaitCount = 10;
// The wait count and this time are passed together to FindSessionManager.
constexpr uint32_t ClearStatisticsWaitTime = 3000;

// The size is rounded up to a whole block, with the addition done in 64 bits: 1 gives 256, 256
// gives 256, 257 gives 512.
int32_t RoundedCapacity(int32_t Count) {
  return static_cast<int32_t>((static_cast<int64_t>(Count) + SessionListBlock - 1) / SessionListBlock *
                              SessionListBlock);
}

// "index page" -> "Index Page".
std::u16string Capitalised(std::u16string Text) {
  // Only ASCII a to z is upper-cased, and only at the start or right after a space. Other
  // characters pass through unchanged.
  bool WordStart = true;
  for (char16_t& C : Text) {
    if (WordStart && C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
    WordStart = C == u' ';
  }
  return Text;
}

// Database managers are walked by handle. Managers that are not local are skipped, as are the
// Configuration database's own manager and managers whose catalog is not loaded.
template <class F>
void ForEachOpenDatabase(TQRVLocalSessionManager& Session, F&& Action) {
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  TQRVDatabaseContainer* Configuration = Session.Config() != nullptr ? Session.Config()->ConfigDatabase() : nullptr;
  while (Session.DatabaseManagers().NextObject(Handle, Object)) {
    auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(Object);
    if (Manager == nullptr || Manager->Database() == Configuration || Manager->Catalog() == nullptr) continue;
    Action(*Manager);
  }
}

// The table managers whose rows and files the lists show: open ones of
// stored tables outside the Information schema.
template <class F>
void ForEachListedTable(TQRVLocalDatabaseManager& Database, F&& Action) {
  TQRVSchemaObjectManagers* Managers = Database.TableManagers();
  // A database without table managers contributes no rows.
  if (Managers == nullptr) return;
  int32_t Handle = 0;
  TQRVSchemaObjectManager* Object = nullptr;
  while (Managers->NextManager(Handle, Object)) {
    auto* Table = dynamic_cast<TQRVTableManager*>(Object);
    if (Table == nullptr || !Table->Opened() || Table->InformationSchema()) continue;
    const TQRVBaseTable* Definition = Table->Table();
    if (Definition == nullptr || Definition->Temporary() || Definition->TemporaryForSession()) continue;
    Action(*Table);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Locks

void TQRVLocalSessionManager::GrowLocks(int32_t Count) {
  // Capacity only ever grows, and the vector size always equals FLocksCapacity. Slots from
  // FNumLocks onward hold null.
  if (Count <= FLocksCapacity) return;
  FLocksCapacity = RoundedCapacity(Count);
  FLocks.resize(static_cast<size_t>(FLocksCapacity));
}

void TQRVLocalSessionManager::AddLock(const std::u16string& DatabaseName, const std::u16string& ObjectName,
                                      const std::u16string& ObjectType, int32_t LockType, int32_t Number) {
  // FNumLocks, not FLocks.size(), is the length of the list.
  GrowLocks(FNumLocks + 1);
  FLocks[static_cast<size_t>(FNumLocks)] =
      std::make_unique<TQRVLock>(DatabaseName, ObjectName, ObjectType, LockType, Number);
  ++FNumLocks;
}

void TQRVLocalSessionManager::AddObjectLocks(const std::u16string& DatabaseName,
                                             const TQRVLockableConfigObject& Object) {
  const TQRVLockStates State = Object.LockState();
  // An object with no lock bits adds no rows.
  if (State == 0) return;
  // The lock type is the bit's position plus one: shared 1, exclusive 2, read 3, write 4,
  // transaction 5. An object that is both shared and transaction locked adds two rows, of types 1
  // and 5. Object locks always carry Number 0.
  static constexpr TQRVLockStates Bits[] = {lsSharedLocked, lsExclusiveLocked, lsReadLocked, lsWriteLocked,
                                            lsTransactionLocked};
  const std::u16string Type = Capitalised(Object.GetTypeName());
  for (int32_t I = 0; I < 5; ++I)
    if ((State & Bits[I]) != 0) AddLock(DatabaseName, Object.Name(), Type, I + 1, 0);
}

// GetLocks only appends. Unless ClearLocks runs first, a second call lists every lock twice.
void TQRVLocalSessionManager::GetLocks() {
  ForEachOpenDatabase(*this, [this](TQRVLocalDatabaseManager& Database) {
    const std::u16string DatabaseName = Database.Database()->Name();
    AddObjectLocks(DatabaseName, *Database.Catalog());
    AddObjectLocks(DatabaseName, *Database.Database());
    // Only objects of the catalog's default schema are listed.
    TQRVSchema& Schema = *Database.Catalog()->DefaultSchema();
    for (int32_t I = 0; I < Schema.Tables().Count(); ++I) AddObjectLocks(DatabaseName, *Schema.Tables().GetTable(I));
    for (int32_t I = 0; I < Schema.Views().Count(); ++I)
      AddObjectLocks(DatabaseName, static_cast<TQRVLockableConfigObject&>(*Schema.Views().Objects(I)));
    TQRVTemporaryTables& Temporary = Schema.TemporaryTables();
    for (int32_t I = 0; I < Temporary.Count(); ++I)
      if (Temporary.GetTable(I)->TemporaryForSession()) AddObjectLocks(DatabaseName, *Temporary.GetTable(I));
    for (int32_t I = 0; I < Schema.Routines().Count(); ++I)
      AddObjectLocks(DatabaseName, static_cast<TQRVLockableConfigObject&>(*Schema.Routines().Objects(I)));
    ForEachListedTable(Database, [&](TQRVTableManager& Table) {
      const std::u16string& Name = Table.Table()->Name();
      const std::u16string Type = Capitalised(Table.Table()->GetTypeName());
      int32_t Row = 0;
      // FindNext moves Row to the next locked row, starting the search from 0. Each locked row
      // adds a row lock with the row number as Number.
      for (Row = 0; Table.RowLocks() != nullptr && Table.RowLocks()->FindNext(Row);)
        AddLock(DatabaseName, Name, Type, SessionRowLockType, Row);
      // Transaction row locks are listed only while the table itself holds a transaction lock.
      if ((Table.Table()->LockState() & lsTransactionLocked) == 0 || Table.TransactionRowLocks() == nullptr) return;
      for (Row = 0; Table.TransactionRowLocks()->FindNext(Row);)
        AddLock(DatabaseName, Name, Type, SessionRowLockType, Row);
    });
  });
}

void TQRVLocalSessionManager::ClearLocks() {
  // Entries are freed but the capacity is kept for the next fill.
  for (int32_t I = 0; I < FNumLocks; ++I) FLocks[static_cast<size_t>(I)].reset();
  FNumLocks = 0;
}

// ---------------------------------------------------------------------------
// Statistics

void TQRVLocalSessionManager::GrowStatistics(int32_t Count) {
  if (Count <= FStatisticsCapacity) return;
  FStatisticsCapacity = RoundedCapacity(Count);
  FStatistics.resize(static_cast<size_t>(FStatisticsCapacity));
}

// The list takes ownership of Entry. Growth works as it does for the lock list.
void TQRVLocalSessionManager::AddStatistics(std::unique_ptr<TQRVStatistics> Entry) {
  GrowStatistics(FNumStatistics + 1);
  FStatistics[static_cast<size_t>(FNumStatistics)] = std::move(Entry);
  ++FNumStatistics;
}

// Like GetLocks, this only appends, so ClearStatisticsList must run before a refill.
void TQRVLocalSessionManager::GetStatistics() {
  ForEachOpenDatabase(*this, [this](TQRVLocalDatabaseManager& Database) {
    const std::u16string DatabaseName = Database.Database()->Name();
    ForEachListedTable(Database, [&](TQRVTableManager& Table) {
      // The row, index, large-object and published-updates files the
      // table has, in that order.
      for (TQRVTableFileManager* File : Table.FileSet()) {
        auto Entry = std::make_unique<TQRVStatistics>();
        Entry->FDatabaseName = DatabaseName;
        Entry->FTableName = Table.Table()->Name();
        Entry->FBufferManagerName = Capitalised(File->BufferName());
        const int64_t Size = File->BufferSize();
        // Both sizes are the buffer size multiplied by a count, computed in 64 bits and then
        // narrowed to int32_t.
        Entry->FMaxBufferSize = static_cast<int32_t>(Size * File->BufferBucketCount());
        Entry->FCurrentBufferSize = static_cast<int32_t>(Size * File->BufferCount());
        Entry->FHits = File->Hits();
        Entry->FMisses = File->Misses();
        const int64_t Accesses = Entry->FHits + Entry->FMisses;
        // A fraction rounded half up to 2 decimals, kept in ten-thousandths.
        if (Accesses > 0)
          Entry->FHitRatio = Currency::FromRaw((Entry->FHits * 200 + Accesses) / (2 * Accesses) * 100);
        Entry->FReads = File->Reads();
        Entry->FBytesRead = File->BytesRead();
        Entry->FWrites = File->Writes();
        Entry->FBytesWritten = File->BytesWritten();
        AddStatistics(std::move(Entry));
      }
    });
  });
}

void TQRVLocalSessionManager::ClearStatisticsList() {
  for (int32_t I = 0; I < FNumStatistics; ++I) FStatistics[static_cast<size_t>(I)].reset();
  FNumStatistics = 0;
}

// The counters reset here belong to the same databases, tables and files that GetStatistics lists.
void TQRVLocalSessionManager::ClearStatistics() {
  ForEachOpenDatabase(*this, [](TQRVLocalDatabaseManager& Database) {
    ForEachListedTable(Database, [](TQRVTableManager& Table) {
      for (TQRVTableFileManager* File : Table.FileSet()) File->ResetStatistics();
    });
  });
}

void TQRVLocalSessionManager::ClearStatisticsLocked() {
  // Whoever runs this holds the session already; waiting for its lock
  // would wait for itself.
  ClearStatistics();
}

void TQRVLocalSessionManager::ClearStatisticsLocked(int32_t SessionHandle) {
  // The session's own handle is cleared directly, as in the overload above, with no lookup or
  // lock.
  if (SessionHandle == Handle()) {
    ClearStatistics();
    return;
  }
  TQRVEngineSessionManager* Found = nullptr;
  // If the other session is not found, or cannot be locked within the wait count and time, the
  // method returns without clearing anything.
  if (!EngineManager()->FindSessionManager(SessionHandle, Found, true, ClearStatisticsWaitCount,
                                           ClearStatisticsWaitTime, false, u"", u"", u"", 0))
    return;
  std::exception_ptr Failure;
  // A session that is not local is not cleared, but it is still unlocked below.
  try {
    if (auto* Local = dynamic_cast<TQRVLocalSessionManager*>(Found)) Local->ClearStatistics();
  } catch (...) {
    Failure = std::current_exception();
  }
  EngineManager()->UnlockSessionManager(Found);
  // The failure is held back until the session has been unlocked, so an exception never leaves it
  // locked.
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace qrv
