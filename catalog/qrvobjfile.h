// Configuration and catalog object files: one file holds one lockable root
// (the whole configuration, or one database's catalog) as its full stream
// record behind a fixed header, optionally encrypted, shared between the
// sessions of several processes under lock-file locks.
//
// File layout (integers little-endian):
//
//   offset  size  field
//   0       16    signature digest (MD5 bytes)
//   16      4     character set (int32; 0 ANSI, 1 Unicode)
//   20      1     encrypted (Boolean, 0 or 1)
//   21      16    encryption password digest (MD5 bytes)
//   37      4     update counter (int32; 1 .. 2147483647, never 0 on disk)
//   41      4     compression level (int32; carried, not interpreted)
//   45      4     body size (int32; a multiple of 8, file size - 56)
//   49      7     padding, no meaning
//   56      n     body: the root's full Save record, zero-padded to a
//                 multiple of 8 bytes
//
// When encrypted, the 56 header bytes and the padded body are each
// encrypted with Blowfish-CBC keyed by the password digest, each from a
// zero chaining vector at its own first byte.
//
// Before each write the whole file is copied to a backup copy (".Old" in
// the engine's naming); a failed write puts the file back from it. The
// copy stays on disk after a successful write.
//
// Locks (through the lock manager, on the managed root): a read bracket
// holds the read lock (the session's own byte), an update bracket the
// transaction lock (serialising writers), and the write itself the write
// lock, which covers every session's read byte. Changes by others are
// seen through the update counter when a read bracket newly takes its
// lock and at BeginUpdate.
//
// A damaged file (shorter than the header, a body size that does not
// describe the file, a body the root's Load does not consume exactly)
// raises 100 "... (A write operation did not complete and a repair is
// required)" and is left as it is. After any failed load the manager holds
// no counter, so every later bracket reloads and refuses again while the
// file stays damaged; a manager whose model is whole can still rewrite it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvdigest.h"

namespace qrv {

class TQRVFileManager;
class TQRVFileStream;
class TQRVLockManager;
class TQRVLockableConfigObject;
class TQRVMemoryStream;

class TQRVConfigObjectManager {
 public:
  using TConfigObjectEvent = std::function<void(TQRVConfigObjectManager& Manager, TQRVLockableConfigObject& Object)>;

  // 49 bytes of fields, rounded up to whole cipher blocks.
  static constexpr int32_t HeaderSizeBytes = 56;
  // The body stream grows in steps of this size.
  static constexpr int32_t BodyBlockSize = 65536;

  // None of the three is owned. Call Initialize once before Open.
  TQRVConfigObjectManager(TQRVLockableConfigObject* ConfigObjectToManage, TQRVLockManager* LockManagerToUse,
                          TQRVFileManager* FileManagerToUse);
  // Closes the file; the object locks are the brackets' to release.
  virtual ~TQRVConfigObjectManager();
  TQRVConfigObjectManager(const TQRVConfigObjectManager&) = delete;
  TQRVConfigObjectManager& operator=(const TQRVConfigObjectManager&) = delete;

  TQRVLockableConfigObject* ConfigObject() const { return FConfigObject; }
  TQRVFileManager* FileManager() const { return FFileManager; }
  TQRVLockManager* LockManager() const { return FLockManager; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  const std::u16string& BackupCopyFileName() const { return FBackupCopyFileName; }
  void SetBackupCopyFileName(const std::u16string& Value) { FBackupCopyFileName = Value; }
  std::u16string FullFileName() const { return GetFullFileName(); }
  std::u16string FullBackupCopyFileName() const { return GetFullBackupCopyFileName(); }
  int32_t HeaderSize() const { return HeaderSizeBytes; }
  bool Encrypted() const { return FEncrypted; }
  const TQRVDigest& SignatureDigest() const { return FSignatureDigest; }
  int32_t CharacterSet() const { return FCharacterSet; }
  const TQRVDigest& PasswordDigest() const { return FPasswordDigest; }
  bool Opened() const { return FOpened; }
  // The counter as last read from or written to the file; 0 before the
  // first load and after a failed one.
  int32_t UpdateCounter() const { return FUpdateCounter; }
  int32_t CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(int32_t Value) { FCompressionLevel = Value; }
  bool Updating() const { return FUpdating; }
  int32_t ReadLockCounter() const { return FReadLockCounter; }
  // Size of the body on disk (padded) as last read or written; 0 until then.
  int32_t ConfigObjectSize() const { return FConfigObjectSize; }
  // The open file; null while closed.
  TQRVFileStream* FileStream() const { return FFileStream.get(); }

  // After the root was loaded from or saved to the file.
  const TConfigObjectEvent& ConfigObjectChanged() const { return FConfigObjectChanged; }
  void SetConfigObjectChanged(TConfigObjectEvent Value) { FConfigObjectChanged = std::move(Value); }
  // Just before the root is loaded.
  const TConfigObjectEvent& OnLoadConfigObject() const { return FOnLoadConfigObject; }
  void SetOnLoadConfigObject(TConfigObjectEvent Value) { FOnLoadConfigObject = std::move(Value); }
  // Just before the root is saved (the session stamps the format version).
  const TConfigObjectEvent& OnSaveConfigObject() const { return FOnSaveConfigObject; }
  void SetOnSaveConfigObject(TConfigObjectEvent Value) { FOnSaveConfigObject = std::move(Value); }

  // The character set a file of this format was written in, from its
  // first HeaderSizeBytes bytes: for an encrypted file the set whose key
  // (the password's digest in that set) opens a header that names that
  // set and that key, for a plain one the set the header names; -1 when
  // none does (another password, not such a file).
  static int32_t StoredCharacterSet(const uint8_t* Header, bool Encrypted, const TQRVDigest& AnsiKey,
                                    const TQRVDigest& UnicodeKey);

  // Takes the digests, the character set and the encryption flag from the
  // slots below and sets the streams up for them.
  void Initialize();
  // The first call opens or creates the file (loading the root, or writing
  // it into the new file); later calls only reload when the file changed.
  void Open();
  void Close();
  // Backup copy, close, delete; failures are swallowed (the file may be in
  // use elsewhere). Nothing for a temporary root.
  void Drop();

  // Nestable read bracket.
  void BeginRead();
  void EndRead();
  // Change bracket, not nested: a second BeginUpdate does nothing and the
  // first EndUpdate or CancelUpdate ends it. A failed EndUpdate keeps the
  // bracket (and the transaction lock) open and the root marked modified:
  // the caller then calls CancelUpdate, which rereads the file.
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();

  // Only for file managers with real files (in-memory files keep none).
  void CreateBackupCopy();
  void RestoreBackupCopy();
  void DropBackupCopy();

  // False for a temporary root; otherwise reads the header and, when the
  // counter differs from the one held (or no load has succeeded since the
  // last failure), the body: True when it reloaded.
  virtual bool ReloadIfChanged();
  // FileName and BackupCopyFileName; the session layer puts the folder in
  // front.
  virtual std::u16string GetFullFileName() const;
  virtual std::u16string GetFullBackupCopyFileName() const;
  // 100 "There is an error in the metadata for the <type> <name> (<Message>)".
  [[noreturn]] virtual void RaiseMetadataError(std::u16string_view Message);
  // 101 "There was an error updating the <type> <name> (The file is read-only)".
  [[noreturn]] virtual void RaiseReadOnlyError();
  // 101 with "Error writing to the file <FileName>".
  [[noreturn]] virtual void RaiseWriteError(const std::u16string& FileName);
  virtual void OpenOrCreateFile();
  virtual void CloseFile();
  // The engine's signature digest (written into new files).
  virtual TQRVDigest GetSignatureDigest() = 0;
  // True when a file's signature digest is acceptable.
  virtual bool ValidateSignature(const TQRVDigest& Digest) = 0;
  // Whether the file is to be encrypted, and the password's digest.
  virtual bool GetEncrypted() = 0;
  virtual TQRVDigest GetEncryptionDigest() = 0;

 protected:
  // Keys both streams with the password digest the definition asks for now,
  // unless they already hold it.
  void KeyStreams();
  // The header's fields as read from a file.
  struct THeader {
    TQRVDigest SignatureDigest;
    int32_t CharacterSet = 0;
    bool Encrypted = false;
    TQRVDigest PasswordDigest;
    int32_t UpdateCounter = 0;
    int32_t CompressionLevel = 0;
    int32_t BodySize = 0;
  };

  // Reads and checks the header; the manager's fields take the file's
  // values only when every check passed.
  THeader ReadHeader();
  // Writes the next counter (2147483647 is followed by 1) and the fields.
  void WriteHeader();
  // Loads the root from the body that Header describes.
  void ReadConfigObject(const THeader& Header);
  // Saves the root as the new body (file cut to the header first).
  void WriteConfigObject();

 private:
  // After a failed load: the counter is forgotten, so the next bracket
  // reloads.
  void ForgetLoad();
  // Reads the header and, when the counter moved, a load failed before or
  // Always, the body; True when the root was loaded.
  bool LoadFromFile(bool Always);
  void OpenExistingFile();
  void CreateNewFile();
  // Writes Count bytes of Buffer at Offset of the file, or raises 101.
  void WriteAt(int64_t Offset, const void* Buffer, int32_t Count);
  // Copies the whole of Source to Target (cut first), or raises 101 naming
  // TargetName.
  void CopyFile(TQRVFileStream& Source, TQRVFileStream& Target, const std::u16string& TargetName);
  bool UsesBackupCopy() const;

  TQRVLockableConfigObject* FConfigObject = nullptr;  // not owned
  TQRVLockManager* FLockManager = nullptr;            // not owned
  TQRVFileManager* FFileManager = nullptr;            // not owned
  std::u16string FFileName;
  std::unique_ptr<TQRVFileStream> FFileStream;
  std::u16string FBackupCopyFileName;
  std::unique_ptr<TQRVMemoryStream> FHeaderStream;
  int32_t FConfigObjectSize = 0;
  std::unique_ptr<TQRVMemoryStream> FConfigObjectStream;
  TQRVDigest FSignatureDigest;
  int32_t FCharacterSet = 0;
  bool FEncrypted = false;
  TQRVDigest FPasswordDigest;
  // The key the two streams' ciphers hold, if any: the definition may
  // turn encryption on after Initialize (a database altered before its
  // catalog file first exists), and the streams must follow it.
  bool FStreamsKeyed = false;
  TQRVDigest FStreamsKey;
  bool FOpened = false;
  int32_t FReadLockCounter = 0;
  int32_t FUpdateCounter = 0;
  int32_t FCompressionLevel = 0;
  bool FUpdating = false;
  // Set by a failed load: the model may be half-loaded and must come from
  // the file again before anyone reads or writes it.
  bool FReloadRequired = false;
  TConfigObjectEvent FConfigObjectChanged;
  TConfigObjectEvent FOnLoadConfigObject;
  TConfigObjectEvent FOnSaveConfigObject;
};

}  // namespace qrv
