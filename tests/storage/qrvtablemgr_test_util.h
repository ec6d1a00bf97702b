// Shared pieces of the table-manager tests: a session of the Vostrel
// fixture with a table-manager list installed, row helpers and a probe of
// the byte locks another process would meet.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvmemfilemgr.h"
#include "../helpers/qrvstoragedouble.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv::test {

// A session on the Vostrel database with a real table-manager list.
class TableSession {
 public:
  explicit TableSession(const std::u16string& Folder, StorageFixtureOptions Options = {}) : F(Folder, Options) {
    F.Database().SetTableManagers(Create<TQRVTableManagers>(&F.Database()));
  }
  TQRVTableManagers& Managers() const { return *static_cast<TQRVTableManagers*>(F.Database().TableManagers()); }
  TQRVBaseTable& Table() const { return F.VideoList(); }
  TQRVTableManager* Open(TQRVLockType LockType = ltShared) {
    return static_cast<TQRVTableManager*>(Managers().Open(&Table(), LockType));
  }
  std::u16string TablePath(const std::u16string& Extension) const {
    return F.Database().GetDatabasePath() + u"/VideoList" + Extension;
  }

  StorageFixture F;
};

// Memory files that record what reaches them: "mark" for a write of the
// header's Writing byte alone, "header" for a write at offset 0, "run"
// for any other write, "sync" for a flush to the OS; with a settable
// maximum size, and a write that fails as on a full disk.
struct MemoryCallLog {
  std::vector<std::string> Calls;
  // When set, the FailAt-th write from now on lands half of its bytes and
  // then fails with ENOSPC, as a system write that ran out of space does.
  int32_t FailAt = 0;
  // Consecutive repeats folded: "mark header sync run sync mark sync".
  std::string Folded() const {
    std::string Result, Last;
    for (const std::string& C : Calls) {
      if (C == Last) continue;
      if (!Result.empty()) Result += " ";
      Result += C;
      Last = C;
    }
    return Result;
  }
};

class LoggingMemoryFile : public TQRVMemoryFile {
 public:
  LoggingMemoryFile(TQRVFileManager* Owner, MemoryCallLog* Log) : TQRVMemoryFile(Owner), FLog(Log) {}
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override {
    FPos = TQRVMemoryFile::Seek(Offset, Origin);
    return FPos;
  }
  using TQRVMemoryFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    FLog->Calls.push_back(FPos == 53 && Count == 1 ? "mark" : FPos == 0 ? "header" : "run");
    const bool Fails = FLog->FailAt > 0 && --FLog->FailAt == 0;
    const int32_t Result = TQRVMemoryFile::Write(Buffer, Fails ? Count / 2 : Count);
    if (Result > 0) FPos += Result;
    FLastWriteError = Fails ? ENOSPC : 0;
    return Fails ? -1 : Result;
  }
  void Flush() override { FLog->Calls.push_back("sync"); }

 private:
  MemoryCallLog* FLog;
  int64_t FPos = 0;
};

class LoggingMemoryFileManager : public TQRVMemoryFileManager {
 public:
  MemoryCallLog Log;
  int64_t MaxFileSize = 2000000000;
  int64_t MaximumFileSize() const override { return MaxFileSize; }
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<LoggingMemoryFile>(this, &Log); }
};

// A session whose table files live on logging memory files.
class MemoryTableSession {
 public:
  explicit MemoryTableSession(const std::u16string& Folder)
      : F(Folder), Database(&F.Session(), &F.Database().Vostrel(), &Files) {
    Database.SetTableManagers(Create<TQRVTableManagers>(&Database));
  }
  ~MemoryTableSession() { Database.FreeLists(); }
  TQRVTableManagers& Managers() { return *static_cast<TQRVTableManagers*>(Database.TableManagers()); }
  TQRVTableManager* Open(TQRVBaseTable& Table, TQRVLockType LockType = ltShared) {
    return static_cast<TQRVTableManager*>(Managers().Open(&Table, LockType));
  }

  StorageFixture F;
  LoggingMemoryFileManager Files;
  StorageDatabaseDouble Database;
};

// Every byte of an open file.
inline std::string StreamBytes(TQRVFileStream& Stream) {
  std::string Result(static_cast<size_t>(Stream.Size()), '\0');
  Stream.Seek(0, orBeginning);
  if (!Result.empty()) Stream.Read(Result.data(), static_cast<int32_t>(Result.size()));
  return Result;
}

// Inserts a row whose VideoKey is Key (and Name "Video <Key>").
inline int32_t InsertVideo(TQRVTableManager& M, const std::u16string& Key, const std::u16string& Name = std::u16string()) {
  std::unique_ptr<TQRVRowsetRow> Row = M.CreateNewRow();
  auto Values = Create<TQRVRowsetRowValues>(M.GetRowsetManager());
  Values->SetRow(Row.get());
  TQRVColumns& Columns = M.Table()->Columns();
  Values->Items(Columns.FindByName(u"VideoKey", true)->Position())->SetAsString(Key);
  Values->Items(Columns.FindByName(u"Name", true)->Position())->SetAsString(Name.empty() ? u"Video " + Key : Name);
  int32_t Number = 0, Version = 0, Counter = 0;
  M.InsertRow(*Values, Number, Version, Counter, false);
  Values->SetRow(nullptr);
  return Number;
}

// The VideoKey of every live row in physical order, comma separated.
inline std::u16string VideoKeys(TQRVTableManager& M) {
  TQRVTableReadScope Scope(M);
  M.CheckForChanges(false);
  std::u16string Result;
  TQRVRowsetManager& Rows = *M.GetRowsetManager();
  auto Values = Create<TQRVRowsetRowValues>(&Rows);
  const int32_t KeyPosition = M.Table()->Columns().FindByName(u"VideoKey", true)->Position();
  for (int32_t I = 1; I <= Rows.LastNumber(); ++I) {
    TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(I, false, ReadDirectionNone, 0));
    if (Row->Status() == TQRVRowsetRow::rsDeleted) continue;
    Values->SetRow(Row.Get());
    if (!Result.empty()) Result += u",";
    Result += Values->Items(KeyPosition)->AsString();
    Values->SetRow(nullptr);
  }
  return Result;
}

// Whether another process would find any byte of Offset .. Offset+Length-1
// of the file locked (an open-file-description probe of our own).
inline bool BytesLocked(const std::u16string& FileName, int64_t Offset, int64_t Length) {
  const std::string Name = platform::Utf16ToUtf8(FileName);
  const int Fd = open(Name.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) return false;
  struct flock Probe {};
  Probe.l_type = F_WRLCK;
  Probe.l_whence = SEEK_SET;
  Probe.l_start = Offset;
  Probe.l_len = Length;
  const bool Locked = fcntl(Fd, F_OFD_GETLK, &Probe) == 0 && Probe.l_type != F_UNLCK;
  close(Fd);
  return Locked;
}

// The whole content of a disk file ("" when missing).
inline std::string FileBytes(const std::u16string& FileName) {
  const std::string Name = platform::Utf16ToUtf8(FileName);
  std::string Result;
  const int Fd = open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Result;
  char Buffer[65536];
  for (;;) {
    const ssize_t N = read(Fd, Buffer, sizeof(Buffer));
    if (N <= 0) break;
    Result.append(Buffer, static_cast<size_t>(N));
  }
  close(Fd);
  return Result;
}

// Whether any session holds a read, write or transaction lock of Table.
inline bool TableReadWriteLocked(const std::u16string& LockFile, const TQRVBaseTable& Table) {
  return BytesLocked(LockFile, Table.GetLockOffset(ltRead), Table.GetLockRange(ltRead)) ||
         BytesLocked(LockFile, Table.GetLockOffset(ltTransaction), 1);
}

// The locked ranges another process would meet in Offset .. Offset+Length-1,
// as "start+length" texts in order.
inline std::string LockedRangesText(const std::u16string& FileName, int64_t Offset, int64_t Length) {
  const std::string Name = platform::Utf16ToUtf8(FileName);
  const int Fd = open(Name.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) return "";
  std::string Result;
  int64_t Start = Offset;
  const int64_t End = Offset + Length;
  for (int Found = 0; Start < End && Found < 64; ++Found) {
    struct flock Probe {};
    Probe.l_type = F_WRLCK;
    Probe.l_whence = SEEK_SET;
    Probe.l_start = Start;
    Probe.l_len = End - Start;
    if (fcntl(Fd, F_OFD_GETLK, &Probe) != 0 || Probe.l_type == F_UNLCK) break;
    if (!Result.empty()) Result += " ";
    Result += std::to_string(Probe.l_start) + "+" + std::to_string(Probe.l_len);
    Start = Probe.l_len == 0 ? End : std::max<int64_t>(Start + 1, Probe.l_start + Probe.l_len);
  }
  close(Fd);
  return Result;
}

}  // namespace qrv::test
