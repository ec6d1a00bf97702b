// Whole-file operations of a table file: rename, drop, backup copies, the
// checksum of a file on disk, and the piece stream a file travels in
// inside a backup.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvtable.h"
#include "engine/qrvsession.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

namespace {

// Copies in CopyWholeFile go in pieces of this many bytes. For example, a 200,000-byte file takes
// four reads: three of 65536 bytes and one of 3392.
constexpr int32_t CopyPieceSize = 65536;

// Each text gets the full file name through FormatMsg in the raisers below. The last one also gets
// the text of whatever was caught.
constexpr std::u16string_view BackupReadText = u"Error reading the file %s";
constexpr std::u16string_view BackupWriteText = u"Error writing the file %s to the backup";
constexpr std::u16string_view RestoreReadText = u"Error reading the file %s from the backup";
constexpr std::u16string_view RestoreWriteText = u"Error writing the backup to the file %s";
constexpr std::u16string_view UnknownFileErrorText = u"Unknown error occurred with the file %s (%s)";

// Codes of the exceptions RaiseThroughOwner throws. WrapErrors lets an EQRVException with the
// matching code through unchanged, so an error already raised as a backup (or restore) error is
// not wrapped a second time as an unknown one.
constexpr int32_t BackupErrorCode = 1300;
constexpr int32_t RestoreErrorCode = 1301;

// The lock of a backup's own stream, when it is a file, for a scope.
class TQRVOptionalStreamLock {
 public:
  // dynamic_cast gives null for any stream that is not a TQRVFileStream. Then no lock is taken,
  // and the destructor has nothing to release.
  explicit TQRVOptionalStreamLock(TQRVStream& Stream) : FStream(dynamic_cast<TQRVFileStream*>(&Stream)) {
    if (FStream != nullptr) FStream->LockStream();
  }
  ~TQRVOptionalStreamLock() {
    if (FStream != nullptr) FStream->UnlockStream();
  }
  // Copying is deleted so that one taken lock is never unlocked twice.
  TQRVOptionalStreamLock(const TQRVOptionalStreamLock&) = delete;
  TQRVOptionalStreamLock& operator=(const TQRVOptionalStreamLock&) = delete;

 private:
  TQRVFileStream* FStream;
};

// Writes the value as four bytes, lowest first, whatever the host's byte order: 0x00012345 becomes
// 45 23 01 00. Every piece length in the backup stream uses this order.
void PutLE32(uint8_t* Bytes, int32_t Value) {
  for (int I = 0; I < 4; ++I) Bytes[I] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * I));
}

// The reverse of PutLE32. Bytes FF FF FF FF come back as -1, which Restore rejects as a negative
// length.
int32_t GetLE32(const uint8_t* Bytes) {
  uint32_t Value = 0;
  for (int I = 0; I < 4; ++I) Value |= static_cast<uint32_t>(Bytes[I]) << (8 * I);
  return static_cast<int32_t>(Value);
}

// The owner's backup (or restore) error with Detail.
[[noreturn]] void RaiseThroughOwner(TQRVTableFileOwner& Owner, bool Restoring, const std::u16string& Detail) {
  // Picks the owner's restore or backup raiser, so an override on the owner decides the final
  // text. The Detail already names the file.
  if (Restoring)
    Owner.RaiseRestoreError(Detail);
  else
    Owner.RaiseBackupError(Detail);
  // An override that returns must not let the caller go on.
  throw EQRVException(Restoring ? RestoreErrorCode : BackupErrorCode, Detail);
}

// The progress of a backup or restore over all its files; True (go on)
// without a session.
bool ReportProgress(TQRVSessionManager* Session, int64_t CurrentSize, int64_t TotalBackupSize) {
  // Example: CurrentSize 300 of TotalBackupSize 1200 gives 25. A total of 0 or less reports 100.
  // The clamp keeps a CurrentSize past the total at 100, so the cast to int32 cannot overflow. A
  // false answer from the session becomes the caller's Result.
  if (Session == nullptr) return true;
  const int64_t Percent = TotalBackupSize > 0 ? CurrentSize * 100 / TotalBackupSize : 100;
  return Session->CheckProgressInterval(static_cast<int32_t>(std::clamp<int64_t>(Percent, 0, 100)));
}

// The text of whatever was caught, for the unknown-error raisers.
template <class F>
void WrapErrors(int32_t PassingCode, F&& Body, const std::function<void(const std::u16string&)>& RaiseUnknown) {
  // Exceptions of any other type pass through untouched. Only EQRVException and std::exception are
  // turned into text for RaiseUnknown, which throws again.
  try {
    Body();
  } catch (const EQRVException& E) {
    if (E.ErrorCode() == PassingCode) throw;
    RaiseUnknown(E.ErrorMsg());
  } catch (const std::exception& E) {
    RaiseUnknown(platform::Utf8ToUtf16(E.what()));
  }
}

// Copies every byte of Source over Target (cut to 0 first) and syncs it.
void CopyWholeFile(TQRVFileStream& Source, TQRVFileStream& Target, TQRVTableFileManager& File) {
  // Both guards hold until the function ends, including when RaiseCorrupt throws out of the loop.
  TQRVStreamLockGuard TargetLock(Target);
  TQRVStreamLockGuard SourceLock(Source);
  // The target is cut to 0 so that an older, longer target keeps no tail bytes past the copied
  // length.
  Target.SetSize(0);
  Target.Seek(0, orBeginning);
  Source.Seek(0, orBeginning);
  std::vector<uint8_t> Piece(CopyPieceSize);
  // The size is read once. The loop stops after exactly that many bytes, even if the source grows
  // meanwhile.
  const int64_t Size = Source.Size();
  int64_t Done = 0;
  while (Done < Size) {
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(CopyPieceSize, Size - Done));
    const int32_t Got = Source.Read(Piece.data(), Want);
    // A read of zero or less before the end would otherwise loop forever. It is raised as
    // corruption naming the source file.
    if (Got <= 0) File.RaiseCorrupt(u"Error reading the file " + Source.FileName());
    if (Target.Write(Piece.data(), Got) < Got) File.RaiseCorrupt(u"Error writing the file " + Target.FileName());
    Done += Got;
  }
  // Flushed once, after the last piece is written.
  Target.Flush();
}

}  // namespace

// The header is initialised only to give the file its name and extension:
// on an open file that would throw away the header and cache in use.
void TQRVTableFileManager::NameFile() {
  // The name-based methods below call this before building FullFileName or FullBackupCopyFileName.
  if (!Opened()) InitializeHeader();
}

// Only the base name changes; the path and extension stay. A file that does not exist is passed
// over quietly.
void TQRVTableFileManager::Rename(const std::u16string& NewName) {
  NameFile();
  TQRVFileManager* Files = FileManager();
  const std::u16string Name = FullFileName();
  if (Files->FileExists(Name)) Files->RenameFile(Name, Path() + NewName + FileExtension());
}

// With UseRename the file itself moves to the backup-copy name, and nothing remains under the main
// name. Otherwise the opened stream's bytes are copied into a newly created copy, and the file
// stays open and in place.
void TQRVTableFileManager::CreateBackupCopy(bool UseRename) {
  TQRVFileManager* Files = FileManager();
  if (UseRename) {
    NameFile();
    const std::u16string Copy = FullBackupCopyFileName();
    if (Files->FileExists(Copy)) Files->DeleteFile(Copy);
    const std::u16string Name = FullFileName();
    if (Files->FileExists(Name)) Files->RenameFile(Name, Copy);
    return;
  }
  // This path needs the file opened; OpenedStream is taken before the old copy is deleted.
  TQRVFileStream& Source = OpenedStream();
  const std::u16string Copy = FullBackupCopyFileName();
  // A copy left behind by an interrupted rebuild is out of date.
  if (Files->FileExists(Copy)) Files->DeleteFile(Copy);
  std::unique_ptr<TQRVFileStream> Target = Files->CreateFile(Copy, true, false);
  TQRVFinally Release([&Target] {
    // Failures of Release are swallowed so that they do not replace an error thrown by the copy.
    try {
      Target->Release();
    } catch (...) {
    }
  });
  // This file is passed in so that read and write failures are raised as this file's corruption.
  CopyWholeFile(Source, *Target, *this);
}

// With UseRename, the current file is deleted before the copy takes its name. If there is no copy,
// the file is simply gone.
void TQRVTableFileManager::RestoreBackupCopy(bool UseRename) {
  TQRVFileManager* Files = FileManager();
  if (UseRename) {
    NameFile();
    const std::u16string Name = FullFileName();
    const std::u16string Copy = FullBackupCopyFileName();
    if (Files->FileExists(Name)) Files->DeleteFile(Name);
    if (Files->FileExists(Copy)) Files->RenameFile(Copy, Name);
    return;
  }
  const std::u16string Copy = FullBackupCopyFileName();
  // Without a copy the opened file stays as it is. With one, the copy's bytes replace its
  // contents, and the copy stays on disk until DropBackupCopy.
  if (!Files->FileExists(Copy)) return;
  TQRVFileStream& Target = OpenedStream();
  std::unique_ptr<TQRVFileStream> Source = Files->OpenFile(Copy, true, false);
  TQRVFinally Release([&Source] {
    try {
      Source->Release();
    } catch (...) {
    }
  });
  CopyWholeFile(*Source, Target, *this);
}

void TQRVTableFileManager::DropBackupCopy() {
  NameFile();
  TQRVFileManager* Files = FileManager();
  const std::u16string Copy = FullBackupCopyFileName();
  if (Files->FileExists(Copy)) Files->DeleteFile(Copy);
}

void TQRVTableFileManager::Drop() {
  NameFile();
  TQRVFileManager* Files = FileManager();
  const std::u16string Name = FullFileName();
  if (Files->FileExists(Name)) Files->DeleteFile(Name);
}

// Counts whole buffers past the header, rounded down. Example: header 512, buffer 1024, file 3512
// bytes: 3000 / 1024 = 2. An empty or header-only file, or a buffer size of 0, gives 0. The result
// is capped at INT32_MAX.
int32_t TQRVTableFileManager::StoredBufferCount() {
  const int64_t Beyond = OpenedStream().Size() - AvailableHeaderSize();
  const int64_t Size = BufferSize();
  if (Beyond <= 0 || Size <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(Beyond / Size, INT32_MAX));
}

// --- Checksums of files on disk ---

bool TQRVTableFileManager::ReadStoredCheckSum(bool BackupCopy, uint32_t& Sum) {
  // Sum is zeroed first, so a false return (missing file, or one shorter than the header) leaves
  // 0. The header is read from disk, not from the cached header.
  Sum = 0;
  NameFile();
  TQRVFileManager* Files = FileManager();
  const std::u16string Name = BackupCopy ? FullBackupCopyFileName() : FullFileName();
  if (!Files->FileExists(Name)) return false;
  const int32_t Size = ActualHeaderSize();
  TQRVMemoryStream Header(-1);
  Header.SetSize(Size);
  {
    // The stream lives in an inner scope, so it is unlocked and released before decryption. An
    // early return inside still runs both guards.
    std::unique_ptr<TQRVFileStream> Stream = Files->OpenFile(Name, false, true);
    TQRVFinally Release([&Stream] {
      try {
        Stream->Release();
      } catch (...) {
      }
    });
    TQRVStreamLockGuard Lock(*Stream);
    Stream->Seek(0, orBeginning);
    if (Stream->Read(Header.Memory(), Size) < Size) return false;
  }
  // The whole header is decrypted from position 0, because encryption covers it as one piece.
  if (Table()->Encrypted()) {
    Header.InitEncryption(EngineSettings()->EncryptionPasswordDigest());
    Header.SetPosition(0);
    Header.Decrypt(Size);
  }
  Header.SetPosition(0);
  // The checksum is the header's first four bytes.
  Sum = Header.ReadLongWord();
  return true;
}

// Rewrites only the first long word of the on-disk header; the rest is written back as it was
// read. A short read or short write raises corruption.
void TQRVTableFileManager::WriteStoredCheckSum(uint32_t Sum) {
  NameFile();
  const int32_t Size = ActualHeaderSize();
  const bool Encrypted = Table()->Encrypted();
  std::unique_ptr<TQRVFileStream> Stream = FileManager()->OpenFile(FullFileName(), true, false);
  TQRVFinally Release([&Stream] {
    try {
      Stream->Release();
    } catch (...) {
    }
  });
  TQRVMemoryStream Header(-1);
  Header.SetSize(Size);
  // The lock covers the read, the write and the flush, so all three happen under one lock.
  TQRVStreamLockGuard Lock(*Stream);
  Stream->Seek(0, orBeginning);
  if (Stream->Read(Header.Memory(), Size) < Size) RaiseCorrupt(std::u16string(Detail601HeaderRead));
  // An encrypted header is one chain of blocks: the whole of it is
  // decrypted, changed and encrypted again.
  if (Encrypted) {
    Header.InitEncryption(EngineSettings()->EncryptionPasswordDigest());
    Header.SetPosition(0);
    Header.Decrypt(Size);
  }
  Header.SetPosition(0);
  Header.WriteLongWord(Sum);
  if (Encrypted) {
    Header.SetPosition(0);
    Header.Encrypt(Size);
  }
  // The read moved the position, so the write seeks back to the start.
  Stream->Seek(0, orBeginning);
  if (Stream->Write(Header.Memory(), Size) < Size) RaiseCorrupt(std::u16string(Detail601HeaderFlush));
  Stream->Flush();
}

// --- The backup stream ---

void TQRVTableFileOwner::RaiseBackupError(const std::u16string& Detail) {
  // Without a database, the type text is the literal "database" and the name is empty.
  const TQRVDatabaseContainer* D = Database();
  throw EQRVException(BackupErrorCode, FormatMsg(Msg1300Backup, {D != nullptr ? D->TypeName() : u"database",
                                                                 D != nullptr ? D->Name() : std::u16string(), Detail}));
}

void TQRVTableFileOwner::RaiseRestoreError(const std::u16string& Detail) {
  const TQRVDatabaseContainer* D = Database();
  throw EQRVException(RestoreErrorCode, FormatMsg(Msg1301Restore, {D != nullptr ? D->TypeName() : u"database",
                                                                   D != nullptr ? D->Name() : std::u16string(), Detail}));
}

// The six raisers each name the full file name. The read and write raisers use fixed texts; the
// two taking a Message put a caught message into UnknownFileErrorText.
void TQRVTableFileManager::RaiseBackupReadError() {
  RaiseThroughOwner(*FTableManager, false, FormatMsg(BackupReadText, {FullFileName()}));
}

void TQRVTableFileManager::RaiseBackupWriteError() {
  RaiseThroughOwner(*FTableManager, false, FormatMsg(BackupWriteText, {FullFileName()}));
}

void TQRVTableFileManager::RaiseBackupError(const std::u16string& Message) {
  RaiseThroughOwner(*FTableManager, false, FormatMsg(UnknownFileErrorText, {FullFileName(), Message}));
}

void TQRVTableFileManager::RaiseRestoreReadError() {
  RaiseThroughOwner(*FTableManager, true, FormatMsg(RestoreReadText, {FullFileName()}));
}

void TQRVTableFileManager::RaiseRestoreWriteError() {
  RaiseThroughOwner(*FTableManager, true, FormatMsg(RestoreWriteText, {FullFileName()}));
}

void TQRVTableFileManager::RaiseRestoreError(const std::u16string& Message) {
  RaiseThroughOwner(*FTableManager, true, FormatMsg(UnknownFileErrorText, {FullFileName(), Message}));
}

// Stream layout per file: pieces, each a 4-byte little-endian length followed by that many bytes,
// then a length of 0. With WriteEmpty only the 0 is written, so a restore makes an empty file. The
// result is false when progress asks to stop.
bool TQRVTableFileManager::Backup(TQRVStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                                  int32_t BackupCompression, bool WriteEmpty) {
  bool Result = true;
  WrapErrors(
      BackupErrorCode,
      [&] {
        TQRVFileStream& FS = OpenedStream();
        // The file stays locked for the whole read. The target is locked too when it is a file
        // stream.
        TQRVStreamLockGuard FileLock(FS);
        TQRVOptionalStreamLock TargetLock(TargetFileStream);
        auto WriteOrRaise = [&](const void* Data, int32_t Count) {
          if (TargetFileStream.Write(Data, Count) < Count) RaiseBackupWriteError();
        };
        uint8_t Length[4];
        if (!WriteEmpty) {
          TQRVCompressionManager Compression;
          // Only a positive level compresses; 0 or less writes raw pieces.
          if (BackupCompression > 0) Compression.SetCompressionLevel(BackupCompression);
          TQRVMemoryStream Piece(-1);
          TQRVMemoryStream Packed(-1);
          Packed.SetBlockSize(BackupPieceSize);
          const int64_t Size = FS.Size();
          FS.Seek(0, orBeginning);
          int64_t Done = 0;
          while (Done < Size && Result) {
            // Pieces are BackupPieceSize bytes, and the last one holds the remainder.
            const auto Want = static_cast<int32_t>(std::min<int64_t>(BackupPieceSize, Size - Done));
            Piece.SetSize(Want);
            const int32_t Got = FS.Read(Piece.Memory(), Want);
            // Nothing (or a failure) before the end: the file is shorter
            // than it said or cannot be read; a negative count must never
            // become a piece length.
            if (Got <= 0) RaiseBackupReadError();
            Piece.SetSize(Got);
            const uint8_t* Data = Piece.Memory();
            int32_t Count = Got;
            if (BackupCompression > 0) {
              Piece.SetPosition(0);
              Packed.SetSize(0);
              Packed.SetPosition(0);
              // The whole piece is compressed from position 0 into an emptied Packed. Restore
              // bounds the resulting length by CompressedBound.
              Compression.Compress(Piece, Packed);
              Data = Packed.Memory();
              Count = Packed.Size();
            }
            PutLE32(Length, Count);
            WriteOrRaise(Length, 4);
            WriteOrRaise(Data, Count);
            Done += Got;
            // CurrentSize counts raw file bytes, not stream bytes. The caller carries it across
            // files, so progress is measured against the total of file sizes.
            CurrentSize += Got;
            Result = ReportProgress(SessionManager(), CurrentSize, TotalBackupSize);
          }
        }
        // The 0 length closes this file's pieces, whether the loop ended at the end of the file or
        // at a stop.
        PutLE32(Length, 0);
        WriteOrRaise(Length, 4);
      },
      [this](const std::u16string& Message) { RaiseBackupError(Message); });
  return Result;
}

// Pieces are decompressed only when BackupCompression is positive, so this flag must agree with
// the one used for the backup.
bool TQRVTableFileManager::Restore(TQRVStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                                   int32_t BackupCompression) {
  bool Result = true;
  WrapErrors(
      RestoreErrorCode,
      [&] {
        TQRVFileStream& FS = OpenedStream();
        TQRVStreamLockGuard FileLock(FS);
        TQRVOptionalStreamLock SourceLock(SourceFileStream);
        TQRVCompressionManager Compression;
        const bool Compressed = BackupCompression > 0;
        // The most a piece may take: the raw piece size, or zlib's bound
        // for it once compressed.
        const int64_t MaxLength =
            Compressed ? TQRVCompressionManager::CompressedBound(BackupPieceSize) : BackupPieceSize;
        // The file is emptied first, so afterwards it holds exactly the bytes of the restored
        // pieces.
        FS.SetSize(0);
        FS.Seek(0, orBeginning);
        TQRVMemoryStream Packed(-1);
        TQRVMemoryStream Piece(-1);
        Piece.SetBlockSize(BackupPieceSize);
        for (;;) {
          uint8_t LengthBytes[4];
          // The stream ended before the file's 0 marker: a cut backup must
          // not pass for a complete, shorter file.
          if (SourceFileStream.Read(LengthBytes, 4) < 4) RaiseRestoreReadError();
          const int32_t Length = GetLE32(LengthBytes);
          // A length with the high bit set reads as negative. It is rejected, like one above
          // MaxLength, before Packed is sized, so a damaged length cannot ask for a huge buffer.
          if (Length < 0 || Length > MaxLength) RaiseRestoreReadError();
          if (Length > 0) {
            Packed.SetSize(Length);
            if (SourceFileStream.Read(Packed.Memory(), Length) < Length) RaiseRestoreReadError();
            const uint8_t* Data = Packed.Memory();
            int32_t Count = Length;
            if (Compressed) {
              Packed.SetPosition(0);
              Piece.SetSize(0);
              Piece.SetPosition(0);
              // A piece is exactly one zlib stream of at most a piece's
              // bytes: more output, or bytes after the stream, is damage.
              if (!Compression.DecompressAtMost(Packed, Piece, BackupPieceSize) || Packed.Position() != Length)
                RaiseRestoreReadError();
              Data = Piece.Memory();
              Count = Piece.Size();
            }
            // A compressed piece may decompress to zero bytes; then nothing is written.
            if (Count > 0 && FS.Write(Data, Count) < Count) RaiseRestoreWriteError();
            CurrentSize += Count;
          }
          // Progress is asked after every length, including the 0 marker. A stop leaves the source
          // stream in the middle of this file's pieces.
          Result = ReportProgress(SessionManager(), CurrentSize, TotalBackupSize);
          if (!Result || Length == 0) break;
        }
      },
      [this](const std::u16string& Message) { RaiseRestoreError(Message); });
  return Result;
}

}  // namespace qrv
