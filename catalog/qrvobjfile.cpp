/*
 * Keeps one lockable root in a file made of a fixed header followed by the root's saved body. Open
 * creates the file with the body first and then the header, or loads it through a read bracket.
 * BeginRead and BeginUpdate call ReloadIfChanged, which calls LoadFromFile, then ReadHeader, then
 * ReadConfigObject, and the body is reread only when the header's counter differs from
 * FUpdateCounter or FReloadRequired is set. EndUpdate writes under the write lock after copying
 * the file to a backup, and restores that copy if the write fails. Initialize must run before
 * Open, because the streams and digests it sets are what every read and write uses.
 */
#include "catalog/qrvobjfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalog/qrvlockable.h"
#include "catalog/qrvlockmgr.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvstream.h"

namespace qrv {

namespace {

// Offsets of the header's fields.
constexpr int32_t SignatureOffset = 0;
constexpr int32_t CharacterSetOffset = 16;
constexpr int32_t EncryptedOffset = 20;
constexpr int32_t PasswordOffset = 21;
constexpr int32_t CounterOffset = 37;
constexpr int32_t CompressionOffset = 41;
constexpr int32_t BodySizeOffset = 45;
// Largest int32: WriteHeader wraps past it to 1, so a held counter of 0 always differs from any
// counter on disk and forces a reload.
constexpr int32_t MaxCounter = 2147483647;
// Zero bytes kept behind the body while the root loads: a Load that wants
// more than the body holds runs into them and ends beyond the body, which
// the fixed-width reads (that stop at the end without moving) would hide.
constexpr int32_t GuardSize = 8;
// The padding a writer may leave after the record.
constexpr int32_t MaxPadding = 7;
// Chunk of the backup copy and restore loops.
constexpr int32_t CopyChunkSize = 65536;

// Holds a file stream's own section for a scope.
class TStreamSection {
 public:
  // The section is taken in the constructor and released in the destructor, so a
  // RaiseMetadataError thrown between a seek and a read still releases it.
  explicit TStreamSection(TQRVFileStream& Stream) : FStream(Stream) { FStream.LockStream(); }
  ~TStreamSection() { FStream.UnlockStream(); }
  TStreamSection(const TStreamSection&) = delete;
  TStreamSection& operator=(const TStreamSection&) = delete;

 private:
  TQRVFileStream& FStream;
};

// Empties the body stream when a scope ends: a body never stays in memory
// between two uses.
class TEmptyOnExit {
 public:
  explicit TEmptyOnExit(TQRVMemoryStream& Stream) : FStream(Stream) {}
  ~TEmptyOnExit() {
    // A destructor must not throw: an exception escaping here during unwinding from a failed load
    // would terminate the program.
    try {
      FStream.SetSize(0);
    } catch (...) {
    }
  }
  TEmptyOnExit(const TEmptyOnExit&) = delete;
  TEmptyOnExit& operator=(const TEmptyOnExit&) = delete;

 private:
  TQRVMemoryStream& FStream;
};

}  // namespace

TQRVConfigObjectManager::TQRVConfigObjectManager(TQRVLockableConfigObject* ConfigObjectToManage,
                                                 TQRVLockManager* LockManagerToUse,
                                                 TQRVFileManager* FileManagerToUse)
    : FConfigObject(ConfigObjectToManage), FLockManager(LockManagerToUse), FFileManager(FileManagerToUse) {
  // Without a root the streams start with character set 0; Initialize recreates them with the
  // root's set.
  const int32_t CharSet = FConfigObject != nullptr ? FConfigObject->ConfigCharacterSet() : 0;
  FHeaderStream = std::make_unique<TQRVMemoryStream>(CharSet);
  FConfigObjectStream = std::make_unique<TQRVMemoryStream>(CharSet);
  FConfigObjectStream->SetBlockSize(BodyBlockSize);
}

TQRVConfigObjectManager::~TQRVConfigObjectManager() {
  try {
    // Only the file is released here; read, transaction and write locks stay with whoever began
    // the brackets.
    FOpened = false;
    FFileStream.reset();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Slots with a behaviour of their own

std::u16string TQRVConfigObjectManager::GetFullFileName() const { return FFileName; }

std::u16string TQRVConfigObjectManager::GetFullBackupCopyFileName() const { return FBackupCopyFileName; }

// Each raise helper puts the root's type name and name into the message, so FConfigObject must be
// set before any check can fail.
void TQRVConfigObjectManager::RaiseMetadataError(std::u16string_view Message) {
  throw EQRVException(100, FormatMsg(Msg100Metadata, {FConfigObject->TypeName(), FConfigObject->Name(), Message}));
}

void TQRVConfigObjectManager::RaiseReadOnlyError() {
  throw EQRVException(101, FormatMsg(Msg101Updating,
                                     {FConfigObject->TypeName(), FConfigObject->Name(), Detail101FileReadOnly}));
}

void TQRVConfigObjectManager::RaiseWriteError(const std::u16string& FileName) {
  throw EQRVException(101, FormatMsg(Msg101Updating, {FConfigObject->TypeName(), FConfigObject->Name(),
                                                      FormatMsg(Detail101FileWrite, {FileName})}));
}

// Destroying the stream ends the manager's use of the file; FOpened is left to Close.
void TQRVConfigObjectManager::CloseFile() { FFileStream.reset(); }

// ---------------------------------------------------------------------------
// Set-up and life cycle

void TQRVConfigObjectManager::Initialize() {
  FSignatureDigest = GetSignatureDigest();
  FCharacterSet = FConfigObject->ConfigCharacterSet();
  FPasswordDigest = GetEncryptionDigest();
  FEncrypted = GetEncrypted();
  // The streams follow the character set the root answers now.
  FHeaderStream = std::make_unique<TQRVMemoryStream>(FCharacterSet);
  FHeaderStream->SetSize(HeaderSizeBytes);
  FConfigObjectStream = std::make_unique<TQRVMemoryStream>(FCharacterSet);
  FConfigObjectStream->SetBlockSize(BodyBlockSize);
  FStreamsKeyed = false;
  // An unencrypted manager keys its streams later, from ReadHeader or a write, once GetEncrypted
  // turns true.
  if (FEncrypted) KeyStreams();
}

int32_t TQRVConfigObjectManager::StoredCharacterSet(const uint8_t* Header, bool Encrypted, const TQRVDigest& AnsiKey,
                                                    const TQRVDigest& UnicodeKey) {
  // Set 0 is tried before set 1, and a plain header returns the first set its field names.
  for (const int32_t Set : {0, 1}) {
    const TQRVDigest& Key = Set == 0 ? AnsiKey : UnicodeKey;
    // A fresh scratch stream each pass, because Decrypt changes the bytes in place and the Unicode
    // attempt must start from the raw header again.
    TQRVMemoryStream HS(-1);
    HS.SetSize(HeaderSizeBytes);
    std::memcpy(HS.Memory(), Header, HeaderSizeBytes);
    if (Encrypted) {
      HS.InitEncryption(Key);
      HS.SetPosition(0);
      HS.Decrypt(HeaderSizeBytes);
    }
    HS.SetPosition(CharacterSetOffset);
    if (HS.ReadInteger() != Set) continue;
    if (!Encrypted) return Set;
    HS.SetPosition(EncryptedOffset);
    const bool Flag = HS.ReadBoolean();
    TQRVDigest Stored;
    HS.SetPosition(PasswordOffset);
    Stored.Load(HS);
    // For example, with a Unicode key the ANSI pass decrypts to bytes whose set field or digest
    // does not match, and the second pass reads 1, a true flag and the matching digest, and
    // returns 1.
    if (Flag && Stored.Compare(Key)) return Set;
  }
  return -1;
}

void TQRVConfigObjectManager::KeyStreams() {
  const TQRVDigest Key = GetEncryptionDigest();
  // Rekeying is skipped only when the held key equals the current digest, so a password change
  // rekeys both streams together.
  if (FStreamsKeyed && FStreamsKey.Compare(Key)) return;
  FHeaderStream->InitEncryption(Key);
  FConfigObjectStream->InitEncryption(Key);
  FStreamsKey = Key;
  FStreamsKeyed = true;
}

void TQRVConfigObjectManager::Open() {
  if (!FOpened) {
    OpenOrCreateFile();
    FOpened = true;
    return;
  }
  // A reopen is a read bracket, so it reloads only if the lock was newly taken, nothing was
  // loaded, or a load failed.
  BeginRead();
  EndRead();
}

void TQRVConfigObjectManager::Close() {
  if (!FOpened) return;
  CloseFile();
  FOpened = false;
}

void TQRVConfigObjectManager::Drop() {
  if (FConfigObject->Temporary()) return;
  try {
    // The copy is made before the delete, so the content survives on disk.
    CreateBackupCopy();
    Close();
    FFileManager->DeleteFile(GetFullFileName());
  } catch (...) {
  }
}

// A file manager that reports VirtualOnly gets no backup copy, so create, restore and drop do
// nothing there.
bool TQRVConfigObjectManager::UsesBackupCopy() const { return !FFileManager->VirtualOnly(); }

void TQRVConfigObjectManager::ForgetLoad() {
  // 0 never equals an on-disk counter (1 to MaxCounter), and FReloadRequired also forces the next
  // bracket to load.
  FUpdateCounter = 0;
  FReloadRequired = true;
}

// ---------------------------------------------------------------------------
// Opening and creating

void TQRVConfigObjectManager::OpenExistingFile() {
  FFileStream = FFileManager->OpenFile(GetFullFileName(), false, FConfigObject->ReadOnly());
  try {
    // A writable root turns read-only when the file manager could open the file only read-only; a
    // read-only root stays so.
    if (!FConfigObject->ReadOnly()) FConfigObject->SetReadOnly(FFileStream->ReadOnly());
    // The first read always loads: nothing has been read yet.
    BeginRead();
    EndRead();
  } catch (...) {
    // FOpened stays false because OpenOrCreateFile threw, so the next Open tries the file again.
    FFileStream.reset();
    ForgetLoad();
    throw;
  }
}

void TQRVConfigObjectManager::CreateNewFile() {
  const std::u16string Name = GetFullFileName();
  FFileStream = FFileManager->CreateFile(Name, false, false);
  try {
    // The body goes first: WriteConfigObject cuts the file to the header's size, and WriteHeader
    // then records the body size and counter 1 (from 0).
    WriteConfigObject();
    WriteHeader();
  } catch (...) {
    // A file that never got its header would only be refused later as
    // damaged: the next open creates it afresh instead.
    FFileStream.reset();
    ForgetLoad();
    // 0 also makes the next BeginRead reload even when its read lock is not newly taken.
    FConfigObjectSize = 0;
    try {
      FFileManager->DeleteFile(Name);
    } catch (...) {
    }
    throw;
  }
}

void TQRVConfigObjectManager::OpenOrCreateFile() {
  // A temporary root has no file, so Open marks it opened without touching the disk.
  if (FConfigObject->Temporary()) return;
  if (FFileManager->FileExists(GetFullFileName())) {
    OpenExistingFile();
    return;
  }
  // The transaction lock serialises creators, so the second existence check decides between
  // creating and opening.
  FLockManager->LockObject(FConfigObject, ltTransaction);
  try {
    // Another process may have created the file meanwhile.
    if (FFileManager->FileExists(GetFullFileName())) {
      OpenExistingFile();
    } else {
      // The write lock is released afterwards only when LockObject returned true for this call.
      const bool WriteLocked = FLockManager->LockObject(FConfigObject, ltWrite);
      try {
        CreateNewFile();
      } catch (...) {
        if (WriteLocked) FLockManager->UnlockObject(FConfigObject, ltWrite);
        throw;
      }
      if (WriteLocked) FLockManager->UnlockObject(FConfigObject, ltWrite);
    }
  } catch (...) {
    try {
      FLockManager->UnlockObject(FConfigObject, ltTransaction);
    } catch (...) {
    }
    throw;
  }
  FLockManager->UnlockObject(FConfigObject, ltTransaction);
}

// ---------------------------------------------------------------------------
// Header and body

TQRVConfigObjectManager::THeader TQRVConfigObjectManager::ReadHeader() {
  TQRVMemoryStream& HS = *FHeaderStream;
  HS.SetSize(HeaderSizeBytes);
  {
    // The section covers the size check, seek and read, so no other user of the stream moves its
    // position in between.
    TStreamSection Section(*FFileStream);
    // A file shorter than its header was cut while it was being written.
    if (FFileStream->Size() < HeaderSizeBytes) RaiseMetadataError(Detail100RepairRequired);
    FFileStream->Seek(0, orBeginning);
    if (FFileStream->Read(HS.Memory(), HeaderSizeBytes) != HeaderSizeBytes)
      RaiseMetadataError(Detail100RepairRequired);
  }
  // Decryption uses the key the definition asks for now, and the checks below then reject a header
  // that another password or status produced.
  if (GetEncrypted()) {
    KeyStreams();
    HS.SetPosition(0);
    HS.Decrypt(HeaderSizeBytes);
  }
  THeader H;
  HS.SetPosition(SignatureOffset);
  H.SignatureDigest.Load(HS);
  HS.SetPosition(CharacterSetOffset);
  H.CharacterSet = HS.ReadInteger();
  HS.SetPosition(EncryptedOffset);
  H.Encrypted = HS.ReadBoolean();
  HS.SetPosition(PasswordOffset);
  H.PasswordDigest.Load(HS);
  HS.SetPosition(CounterOffset);
  H.UpdateCounter = HS.ReadInteger();
  HS.SetPosition(CompressionOffset);
  H.CompressionLevel = HS.ReadInteger();
  HS.SetPosition(BodySizeOffset);
  H.BodySize = HS.ReadInteger();

  // Encryption is checked both ways: encrypted wanted but flag clear, and flag set but plain
  // wanted, both raise EncryptionStatus.
  if (GetEncrypted()) {
    if (!H.Encrypted) RaiseMetadataError(Detail100EncryptionStatus);
    if (!H.PasswordDigest.Compare(GetEncryptionDigest())) RaiseMetadataError(Detail100EncryptionPassword);
  } else if (H.Encrypted) {
    RaiseMetadataError(Detail100EncryptionStatus);
  }
  if (H.CharacterSet != FConfigObject->ConfigCharacterSet()) RaiseMetadataError(Detail100CharacterSet);
  if (!ValidateSignature(H.SignatureDigest)) RaiseMetadataError(Detail100Signature);

  // Only a header that passed every check describes the file from now on.
  FSignatureDigest = H.SignatureDigest;
  FCharacterSet = H.CharacterSet;
  FEncrypted = H.Encrypted;
  FPasswordDigest = H.PasswordDigest;
  FCompressionLevel = H.CompressionLevel;
  return H;
}

void TQRVConfigObjectManager::WriteHeader() {
  FEncrypted = GetEncrypted();
  // For example, 0 becomes 1 for a new file and 2147483647 becomes 1.
  const int32_t NewCounter = FUpdateCounter >= MaxCounter ? 1 : FUpdateCounter + 1;
  TQRVMemoryStream& HS = *FHeaderStream;
  HS.SetSize(0);
  HS.SetSize(HeaderSizeBytes);
  // The fields are written back to back: 16 + 4 + 1 + 16 + 4 + 4 puts the body size at offset 45,
  // where ReadHeader seeks, ending at 49 of the 56 bytes.
  HS.SetPosition(SignatureOffset);
  FSignatureDigest.Save(HS);
  HS.WriteInteger(FCharacterSet);
  HS.WriteBoolean(FEncrypted);
  FPasswordDigest.Save(HS);
  HS.WriteInteger(NewCounter);
  HS.WriteInteger(FCompressionLevel);
  HS.WriteInteger(FConfigObjectSize);
  if (FEncrypted) {
    KeyStreams();
    HS.SetPosition(0);
    HS.Encrypt(HeaderSizeBytes);
  }
  {
    TStreamSection Section(*FFileStream);
    WriteAt(0, HS.Memory(), HeaderSizeBytes);
    // The flush comes after the body was written, so the header carrying the new counter is the
    // last part of the update to reach the file.
    FFileStream->Flush();
  }
  // The counter is held only after the write succeeded; this session's later brackets then skip
  // rereading its own change.
  FUpdateCounter = NewCounter;
}

void TQRVConfigObjectManager::ReadConfigObject(const THeader& Header) {
  TQRVMemoryStream& Body = *FConfigObjectStream;
  // Declared before any check, so the buffer is emptied on both the failing and the succeeding
  // exits.
  TEmptyOnExit Empty(Body);
  const int32_t Size = Header.BodySize;
  {
    TStreamSection Section(*FFileStream);
    // Checked before anything is allocated: the size must describe the
    // file exactly, in whole cipher blocks.
    if (Size < 0 || Size % 8 != 0 || int64_t(Size) != FFileStream->Size() - HeaderSizeBytes)
      RaiseMetadataError(Detail100RepairRequired);
    Body.SetSize(0);
    // The guard's bytes lie beyond Size, so a Load that overreads ends past Size and the check
    // below catches it.
    Body.SetSize(int64_t(Size) + GuardSize);
    FFileStream->Seek(HeaderSizeBytes, orBeginning);
    // An empty body reads nothing, and the decrypt and Load below still run on zero bytes.
    if (Size > 0 && FFileStream->Read(Body.Memory(), Size) != Size) RaiseMetadataError(Detail100RepairRequired);
  }
  if (GetEncrypted()) {
    KeyStreams();
    Body.SetPosition(0);
    Body.Decrypt(Size);
  }
  Body.SetPosition(0);
  if (FOnLoadConfigObject) FOnLoadConfigObject(*this, *FConfigObject);
  try {
    FConfigObject->Load(Body);
  } catch (const EQRVException&) {
    throw;
  } catch (const Exception&) {
    // A count that the body cannot hold: the stream refused it.
    RaiseMetadataError(Detail100RepairRequired);
  }
  const int64_t End = Body.Position();
  // For example, with Size 800 an end at 795 leaves 5 padding bytes and passes, while 792 leaves 8
  // and 801 means the guard was read; both raise.
  if (End > Size || Size - End > MaxPadding) RaiseMetadataError(Detail100RepairRequired);
  FConfigObject->Validate();
  FConfigObject->SetLoaded(true);
  // Set only after Load and Validate passed, so a failed load leaves the previous size.
  FConfigObjectSize = Size;
  if (FConfigObjectChanged) FConfigObjectChanged(*this, *FConfigObject);
}

void TQRVConfigObjectManager::WriteConfigObject() {
  TQRVMemoryStream& Body = *FConfigObjectStream;
  TEmptyOnExit Empty(Body);
  Body.SetSize(0);
  if (FOnSaveConfigObject) FOnSaveConfigObject(*this, *FConfigObject);
  FConfigObject->Save(Body, false);
  if (FConfigObjectChanged) FConfigObjectChanged(*this, *FConfigObject);
  // Rounds up to a whole cipher block: 801 becomes 808, 800 stays 800, 0 stays 0.
  const int32_t Size = (Body.Size() + 7) / 8 * 8;
  Body.SetSize(Size);
  if (GetEncrypted()) {
    KeyStreams();
    Body.SetPosition(0);
    Body.Encrypt(Size);
  }
  {
    TStreamSection Section(*FFileStream);
    // Cutting the file to the header before writing makes its size exactly 56 + Size, which
    // ReadConfigObject requires; the header still names the old size until WriteHeader runs.
    FFileStream->SetSize(HeaderSizeBytes);
    WriteAt(HeaderSizeBytes, Body.Memory(), Size);
  }
  FConfigObjectSize = Size;
}

void TQRVConfigObjectManager::WriteAt(int64_t Offset, const void* Buffer, int32_t Count) {
  // A zero-length body writes nothing, which is not an error.
  if (Count <= 0) return;
  FFileStream->Seek(Offset, orBeginning);
  if (FFileStream->Write(Buffer, Count) != Count) RaiseWriteError(FFileStream->FileName());
}

// ---------------------------------------------------------------------------
// Brackets

bool TQRVConfigObjectManager::ReloadIfChanged() {
  // With no file there is nothing to compare, so the held model is kept and the bracket goes on.
  if (FConfigObject->Temporary() || !FFileStream) return false;
  return LoadFromFile(false);
}

bool TQRVConfigObjectManager::LoadFromFile(bool Always) {
  try {
    const THeader Header = ReadHeader();
    // The header is always read and checked, even when the body is then skipped.
    if (!Always && Header.UpdateCounter == FUpdateCounter && !FReloadRequired) return false;
    ReadConfigObject(Header);
    // The counter is taken only after the body loaded and validated, so a failed body never marks
    // the file's counter as seen.
    FUpdateCounter = Header.UpdateCounter;
    FReloadRequired = false;
  } catch (...) {
    ForgetLoad();
    throw;
  }
  return true;
}

void TQRVConfigObjectManager::BeginRead() {
  const bool Took = FLockManager->LockObject(FConfigObject, ltRead);
  // The counter rises before the reload, so the failure path below can undo exactly this call's
  // step.
  ++FReadLockCounter;
  // A nested read whose lock was already held skips the check: other sessions cannot write while
  // any read lock is held, because the write lock covers every read byte.
  if (Took || FConfigObjectSize == 0 || FReloadRequired) {
    try {
      ReloadIfChanged();
    } catch (...) {
      --FReadLockCounter;
      // Only what this call took: an outer bracket keeps its lock.
      if (Took) {
        try {
          FLockManager->UnlockObject(FConfigObject, ltRead);
        } catch (...) {
        }
      }
      throw;
    }
  }
  // A read nested in an update must not hide the update's changes from
  // EndUpdate.
  if (!FUpdating) FConfigObject->SetModified(false);
}

void TQRVConfigObjectManager::EndRead() {
  // Extra EndRead calls do nothing, and only the outermost one releases the read lock.
  if (FReadLockCounter <= 0) return;
  --FReadLockCounter;
  if (FReadLockCounter == 0) FLockManager->UnlockObject(FConfigObject, ltRead);
}

void TQRVConfigObjectManager::BeginUpdate() {
  // Checked before the nesting test, so a root made read-only refuses even a second BeginUpdate.
  if (FConfigObject->ReadOnly()) RaiseReadOnlyError();
  if (FUpdating) return;
  FLockManager->LockObject(FConfigObject, ltTransaction);
  try {
    // Reloading under the transaction lock means the change starts from the newest file, and no
    // other writer can move it meanwhile.
    ReloadIfChanged();
  } catch (...) {
    try {
      FLockManager->UnlockObject(FConfigObject, ltTransaction);
    } catch (...) {
    }
    throw;
  }
  FConfigObject->SetModified(false);
  FUpdating = true;
}

void TQRVConfigObjectManager::EndUpdate() {
  if (!FUpdating) return;
  // An unmodified or temporary root writes nothing and just ends the bracket.
  if (FConfigObject->Modified() && !FConfigObject->Temporary()) {
    // Never opened (or closed meanwhile): there is no file to write to.
    if (!FFileStream) {
      FConfigObject->SetModified(true);
      RaiseWriteError(GetFullFileName());
    }
    const bool WriteLocked = FLockManager->LockObject(FConfigObject, ltWrite);
    // The write lock is released on every exit from here, including the throws below.
    struct TUnlock {
      TQRVConfigObjectManager& M;
      bool Locked;
      ~TUnlock() {
        if (!Locked) return;
        try {
          M.FLockManager->UnlockObject(M.FConfigObject, ltWrite);
        } catch (...) {
        }
      }
    } Unlock{*this, WriteLocked};
    // A backup copy that could not be made is gone again (CreateBackupCopy
    // deletes it), and the main file was not touched yet.
    try {
      CreateBackupCopy();
    } catch (...) {
      FConfigObject->SetModified(true);
      throw;
    }
    try {
      // Body before header, as in CreateNewFile, so the counter changes only once the new body is
      // on disk.
      WriteConfigObject();
      WriteHeader();
    } catch (...) {
      // The root's Save cleared Modified: mark it again, so CancelUpdate
      // rereads the file rather than keep a change nobody wrote.
      FConfigObject->SetModified(true);
      try {
        // The copy is dropped only after a successful restore.
        RestoreBackupCopy();
        DropBackupCopy();
      } catch (...) {
        // The copy stays: it is the only intact form of the file now.
      }
      throw;
    }
  }
  FConfigObject->Reset();
  // Reached only on success; every failure above leaves FUpdating and the transaction lock for
  // CancelUpdate.
  FLockManager->UnlockObject(FConfigObject, ltTransaction);
  FUpdating = false;
}

void TQRVConfigObjectManager::CancelUpdate() {
  if (!FUpdating) return;
  // The bracket ends and the transaction lock goes whatever the reload does.
  struct TEnd {
    TQRVConfigObjectManager& M;
    ~TEnd() {
      M.FUpdating = false;
      try {
        M.FLockManager->UnlockObject(M.FConfigObject, ltTransaction);
      } catch (...) {
      }
    }
  } End{*this};
  // With nothing changed, or no file, reset is enough and nothing is reread.
  if (!FConfigObject->Modified() || FConfigObject->Temporary()) {
    FConfigObject->Reset();
    return;
  }
  // Always reloads, throwing away the unwritten change; a manager without a file keeps its model
  // as it is.
  if (FFileStream) LoadFromFile(true);
}

// ---------------------------------------------------------------------------
// Backup copy

void TQRVConfigObjectManager::CopyFile(TQRVFileStream& Source, TQRVFileStream& Target,
                                       const std::u16string& TargetName) {
  // Both sections are held for the whole copy, so neither stream's position is moved by another
  // user between chunks.
  TStreamSection SourceSection(Source);
  TStreamSection TargetSection(Target);
  Target.SetSize(0);
  const int64_t Total = Source.Size();
  // For example, an empty source gets a 1-byte buffer and no pass, and 100000 bytes are copied in
  // passes of 65536 and 34464.
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Total, 1), CopyChunkSize)));
  int64_t Done = 0;
  while (Done < Total) {
    const auto Want = static_cast<int32_t>(std::min<int64_t>(int64_t(Buffer.size()), Total - Done));
    Source.Seek(Done, orBeginning);
    // A short read is also reported as a write error naming the target.
    if (Source.Read(Buffer.data(), Want) != Want) RaiseWriteError(TargetName);
    Target.Seek(Done, orBeginning);
    if (Target.Write(Buffer.data(), Want) != Want) RaiseWriteError(TargetName);
    Done += Want;
  }
  Target.Flush();
}

void TQRVConfigObjectManager::CreateBackupCopy() {
  if (!UsesBackupCopy() || !FFileStream) return;
  const std::u16string Name = GetFullBackupCopyFileName();
  std::unique_ptr<TQRVFileStream> Backup = FFileManager->CreateFile(Name, true, false);
  try {
    CopyFile(*FFileStream, *Backup, Name);
  } catch (...) {
    // Half a copy must never stand in for the file.
    Backup.reset();
    try {
      FFileManager->DeleteFile(Name);
    } catch (...) {
    }
    throw;
  }
}

void TQRVConfigObjectManager::RestoreBackupCopy() {
  if (!UsesBackupCopy() || !FFileStream) return;
  const std::u16string Name = GetFullBackupCopyFileName();
  // Without a copy there is nothing to restore, and the file stays as the failed write left it.
  if (!FFileManager->FileExists(Name)) return;
  std::unique_ptr<TQRVFileStream> Backup = FFileManager->OpenFile(Name, true, false);
  CopyFile(*Backup, *FFileStream, GetFullFileName());
}

void TQRVConfigObjectManager::DropBackupCopy() {
  if (!UsesBackupCopy()) return;
  const std::u16string Name = GetFullBackupCopyFileName();
  // The existence check means a missing copy is not an error.
  if (FFileManager->FileExists(Name)) FFileManager->DeleteFile(Name);
}

}  // namespace qrv
