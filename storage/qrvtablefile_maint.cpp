// Whole-file operations of a table file: rename, drop and backup copies.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/qrvtable.h"
#include "foundation/qrvfilemgr.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

namespace {

constexpr int32_t CopyPieceSize = 65536;

// Copies every byte of Source over Target (cut to 0 first) and syncs it.
void CopyWholeFile(TQRVFileStream& Source, TQRVFileStream& Target, TQRVTableFileManager& File) {
  TQRVStreamLockGuard TargetLock(Target);
  TQRVStreamLockGuard SourceLock(Source);
  Target.SetSize(0);
  Target.Seek(0, orBeginning);
  Source.Seek(0, orBeginning);
  std::vector<uint8_t> Piece(CopyPieceSize);
  const int64_t Size = Source.Size();
  int64_t Done = 0;
  while (Done < Size) {
    const int32_t Want = static_cast<int32_t>(std::min<int64_t>(CopyPieceSize, Size - Done));
    const int32_t Got = Source.Read(Piece.data(), Want);
    if (Got <= 0) File.RaiseCorrupt(u"Error reading the file " + Source.FileName());
    if (Target.Write(Piece.data(), Got) < Got) File.RaiseCorrupt(u"Error writing the file " + Target.FileName());
    Done += Got;
  }
  Target.Flush();
}

}  // namespace

// The header is initialised only to give the file its name and extension:
// on an open file that would throw away the header and cache in use.
void TQRVTableFileManager::NameFile() {
  if (!Opened()) InitializeHeader();
}

void TQRVTableFileManager::Rename(const std::u16string& NewName) {
  NameFile();
  TQRVFileManager* Files = FileManager();
  const std::u16string Name = FullFileName();
  if (Files->FileExists(Name)) Files->RenameFile(Name, Path() + NewName + FileExtension());
}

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
  TQRVFileStream& Source = OpenedStream();
  const std::u16string Copy = FullBackupCopyFileName();
  // A copy left behind by an interrupted rebuild is out of date.
  if (Files->FileExists(Copy)) Files->DeleteFile(Copy);
  std::unique_ptr<TQRVFileStream> Target = Files->CreateFile(Copy, true, false);
  TQRVFinally Release([&Target] {
    try {
      Target->Release();
    } catch (...) {
    }
  });
  CopyWholeFile(Source, *Target, *this);
}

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

}  // namespace qrv
