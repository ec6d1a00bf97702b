/*
 * Implements the store file record, the listing of such records and the base store manager. A
 * record's Save and Load write and read the same fields in the same order, chosen by its type, and
 * the listing's Save and Load wrap that in a count. The listing keeps files in a slot array that
 * grows in steps and is only partly filled. The base manager owns one listing and tracks only
 * whether it is open.
 */
#include "engine/qrvstoremgr.h"

#include "foundation/qrvcommon.h"
#include "foundation/qrvstream.h"

namespace qrv {

namespace {

// The fewest bytes a table name (its length prefix) and a listed file (its
// type and its name's prefix) take in the stream form.
constexpr int64_t MinTableNameBytes = 4;
// Eight bytes: the 4-byte type plus the 4-byte length prefix of the name.
constexpr int64_t MinStoreFileBytes = 8;

}  // namespace

// --- TQRVStoreFile ---

void TQRVStoreFile::SetNumTables(int32_t Value) {
  if (Value == FNumTables) return;
  // Checked before the resize, where a negative value cast to size_t would ask for an enormous
  // vector.
  if (Value < 0) RaiseInvalidStreamPosition();
  FTables.resize(static_cast<size_t>(Value));
  FNumTables = Value;
}

// Copying onto itself does nothing.
void TQRVStoreFile::Assign(const TQRVStoreFile& FromFile) {
  if (&FromFile == this) return;
  FType = FromFile.FType;
  FName = FromFile.FName;
  FDescription = FromFile.FDescription;
  FDatabaseName = FromFile.FDatabaseName;
  FDatabasePath = FromFile.FDatabasePath;
  FCreatedOn = FromFile.FCreatedOn;
  FCreatedBy = FromFile.FCreatedBy;
  FCompressionLevel = FromFile.FCompressionLevel;
  FSize = FromFile.FSize;
  FModifiedOn = FromFile.FModifiedOn;
  FIncludesCatalog = FromFile.FIncludesCatalog;
  FCatalogVersion = FromFile.FCatalogVersion;
  FNumTables = FromFile.FNumTables;
  FTables = FromFile.FTables;
}

// The field order here must match Load exactly; the reader has no tags to resync on.
void TQRVStoreFile::Save(TQRVMemoryStream& Stream) const {
  Stream.WriteInteger(FType);
  Stream.WriteString(FName);
  if (FType == sfPlain) {
    Stream.WriteLargeInt(FCreatedOn);
    Stream.WriteLargeInt(FSize);
    Stream.WriteLargeInt(FModifiedOn);
    return;
  }
  // Any type other than plain, backup or update carries only its type and name; Load stops at the
  // same point.
  if (FType != sfBackup && FType != sfUpdate) return;
  Stream.WriteString(FDatabaseName);
  Stream.WriteString(FDatabasePath);
  Stream.WriteLargeInt(FCreatedOn);
  Stream.WriteString(FCreatedBy);
  Stream.WriteInteger(FCompressionLevel);
  Stream.WriteLargeInt(FSize);
  Stream.WriteLargeInt(FModifiedOn);
  if (FType == sfBackup) {
    Stream.WriteBoolean(FIncludesCatalog);
    Stream.WriteCurrency(FCatalogVersion);
  }
  Stream.WriteInteger(FNumTables);
  for (const std::u16string& Table : FTables) Stream.WriteString(Table);
}

void TQRVStoreFile::Load(TQRVMemoryStream& Stream) {
  FType = Stream.ReadInteger();
  Stream.ReadString(FName);
  if (FType == sfPlain) {
    FCreatedOn = Stream.ReadLargeInt();
    FSize = Stream.ReadLargeInt();
    FModifiedOn = Stream.ReadLargeInt();
    return;
  }
  if (FType != sfBackup && FType != sfUpdate) return;
  Stream.ReadString(FDatabaseName);
  Stream.ReadString(FDatabasePath);
  FCreatedOn = Stream.ReadLargeInt();
  Stream.ReadString(FCreatedBy);
  FCompressionLevel = Stream.ReadInteger();
  FSize = Stream.ReadLargeInt();
  FModifiedOn = Stream.ReadLargeInt();
  if (FType == sfBackup) {
    FIncludesCatalog = Stream.ReadBoolean();
    FCatalogVersion = Stream.ReadCurrency();
  }
  // The count is checked against the bytes left before anything is allocated: with 10 bytes left,
  // a count of 3 needs at least 12 and raises.
  SetNumTables(ReadItemCount(Stream, MinTableNameBytes));
  for (std::u16string& Table : FTables) Stream.ReadString(Table);
}

// --- TQRVStoreFilesList ---

TQRVStoreFilesList::~TQRVStoreFilesList() { Clear(); }

TQRVStoreFile* TQRVStoreFilesList::StoreFiles(int32_t Index) const {
  // Slots between NumStoreFiles and the capacity exist but are empty, so they count as out of
  // range too.
  if (Index < 0 || Index >= FNumStoreFiles) return nullptr;
  return FStoreFiles[static_cast<size_t>(Index)].get();
}

void TQRVStoreFilesList::AddStoreFile(std::unique_ptr<TQRVStoreFile> Value) {
  if (!Value) return;
  // Grows only when every slot is taken; with the 64-entry step, the 65th file grows 64 slots to
  // 128.
  if (FNumStoreFiles == FStoreFilesCapacity) {
    FStoreFilesCapacity = RoundUpToMultiple(FNumStoreFiles + 1, CapacityStep);
    FStoreFiles.resize(static_cast<size_t>(FStoreFilesCapacity));
  }
  FStoreFiles[static_cast<size_t>(FNumStoreFiles)] = std::move(Value);
  ++FNumStoreFiles;
}

// The slots stay allocated, so capacity is kept for the next fill.
void TQRVStoreFilesList::Clear() {
  while (FNumStoreFiles > 0) {
    --FNumStoreFiles;
    FStoreFiles[static_cast<size_t>(FNumStoreFiles)].reset();
  }
}

void TQRVStoreFilesList::Assign(const TQRVStoreFilesList& FromFilesList) {
  // Without this, Clear would empty the source before it is copied.
  if (&FromFilesList == this) return;
  Clear();
  for (int32_t I = 0; I < FromFilesList.FNumStoreFiles; ++I) {
    auto Copy = std::make_unique<TQRVStoreFile>();
    // Deep copy: each file is rebuilt by Assign rather than shared.
    Copy->Assign(*FromFilesList.FStoreFiles[static_cast<size_t>(I)]);
    AddStoreFile(std::move(Copy));
  }
}

void TQRVStoreFilesList::Save(TQRVMemoryStream& Stream) const {
  Stream.WriteInteger(FNumStoreFiles);
  for (int32_t I = 0; I < FNumStoreFiles; ++I) FStoreFiles[static_cast<size_t>(I)]->Save(Stream);
}

void TQRVStoreFilesList::Load(TQRVMemoryStream& Stream) {
  Clear();
  // Each file takes at least 8 bytes, so a count larger than the remaining bytes allow raises
  // here.
  const int32_t Count = ReadItemCount(Stream, MinStoreFileBytes);
  try {
    for (int32_t I = 0; I < Count; ++I) {
      auto File = std::make_unique<TQRVStoreFile>();
      File->Load(Stream);
      AddStoreFile(std::move(File));
    }
  } catch (...) {
    // A listing that could not be read whole is no listing: leave none.
    Clear();
    throw;
  }
}

// --- TQRVStoreManager ---

TQRVStoreManager::TQRVStoreManager() : FFilesList(std::make_unique<TQRVStoreFilesList>()) {}

TQRVStoreManager::~TQRVStoreManager() = default;

// The base only records the open state; the lock type and the force flag are not used.
void TQRVStoreManager::Open(TQRVLockType /*StoreLockType*/) { FOpened = true; }

void TQRVStoreManager::Close(bool /*ForceClose*/) { FOpened = false; }

}  // namespace qrv
