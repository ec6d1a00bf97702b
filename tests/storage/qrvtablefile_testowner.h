// A table-file owner for the storage tests and benchmarks, and a file kind
// of the tests' own ("test block" buffers) to exercise the common header
// and the cache without any real file kind.
//
//   TestEngine          an engine manager with a registered test session
//                       that records log and status lines and answers
//                       progress from a script
//   RecordingFileManager memory files that record header writes, buffer
//                       runs, cuts and syncs, with a settable size limit
//   TestTableOwner      a real table definition, the engine, a memory or
//                       disk file manager, events recorded, and a change
//                       reported on the n-th CheckForChanges
//   TestFile            56-byte header, 4096-byte "test block" buffers
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvmemfilemgr.h"
#include "storage/qrvtablefile.h"

namespace qrv::test {

// A session that keeps what the engine tells it.
class TableFileTestSession : public TQRVEngineSessionManager {
 public:
  explicit TableFileTestSession(TQRVEngineManager* Engine) : TQRVEngineSessionManager(Engine, false) {}

  std::vector<std::u16string> LogLines;
  std::vector<std::u16string> StatusLines;
  // Answers of CheckProgressInterval in turn; True once used up.
  std::deque<bool> ProgressAnswers;
  std::vector<int32_t> ProgressReports;

  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Admin"; }
  uint32_t GetTicks() override { return 0; }
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(uint32_t) override { return u"UNI"; }
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TQRVDatabaseManager* OpenDatabase(const std::u16string&, TQRVLockType) override { return nullptr; }
  TQRVStoreManager* OpenStore(const std::u16string&, TQRVLockType, bool) override { return nullptr; }
  void LogMessage(const std::u16string& Msg) override { LogLines.push_back(Msg); }
  void StatusMessage(const std::u16string& Msg, bool) override { StatusLines.push_back(Msg); }
  bool CheckProgressInterval(int32_t PercentDone) override {
    ProgressReports.push_back(PercentDone);
    if (ProgressAnswers.empty()) return true;
    const bool Answer = ProgressAnswers.front();
    ProgressAnswers.pop_front();
    return Answer;
  }
};

// An engine (not opened) with one registered session named "Session1" of
// the process "HOST:100".
class TestEngine {
 public:
  TestEngine() {
    Engine = Create<TQRVEngineManager>();
    Session = CreateSessionManager<TableFileTestSession>(Engine.get());
    Session->Open(u"HOST:100", u"Session1", u"");
  }
  ~TestEngine() {
    if (Session != nullptr) Session->Free();
  }
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  std::unique_ptr<TQRVEngineManager> Engine;
  TableFileTestSession* Session = nullptr;
};

// What the recording files saw, in order: "header(W 0)" / "header(W 1)"
// for a header store at offset 0 of HeaderSize bytes (its Writing byte
// read in clear), "mark(W 0)" / "mark(W 1)" for a store of the Writing
// byte alone, "run <offset> <bytes>" for other writes, "cut <size>",
// "sync".
struct FileCallLog {
  int32_t HeaderSize = 56;
  std::vector<std::string> Calls;
  void Clear() {
    Calls.clear();
    WriteSizes.clear();
  }
  // A process killed in the middle of a store: once CutAfter bytes (from
  // when it was set) have been written, the write under way keeps only
  // the bytes up to there (from its end instead when CutFromEnd: a copy
  // may store its bytes in any order) and throws Cut.
  struct Cut {};
  int64_t CutAfter = -1;
  bool CutFromEnd = false;
  // The size of every write, in order (cleared with the calls).
  std::vector<int32_t> WriteSizes;
};

class RecordingMemoryFile : public TQRVMemoryFile {
 public:
  RecordingMemoryFile(TQRVFileManager* Owner, FileCallLog* Log) : TQRVMemoryFile(Owner), FLog(Log) {}

  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override {
    FPos = TQRVMemoryFile::Seek(Offset, Origin);
    return FPos;
  }
  using TQRVMemoryFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (FPos == 0 && Count == FLog->HeaderSize && Count > 53)
      FLog->Calls.push_back(std::string("header(W ") + (static_cast<const uint8_t*>(Buffer)[53] ? "1" : "0") + ")");
    else if (FPos == 53 && Count == 1)
      FLog->Calls.push_back(std::string("mark(W ") + (static_cast<const uint8_t*>(Buffer)[0] ? "1" : "0") + ")");
    else
      FLog->Calls.push_back("run " + std::to_string(FPos) + " " + std::to_string(Count));
    FLog->WriteSizes.push_back(Count);
    if (FLog->CutAfter >= 0 && Count > FLog->CutAfter) {
      const int32_t Kept = static_cast<int32_t>(FLog->CutAfter);
      const int32_t Skipped = FLog->CutFromEnd ? Count - Kept : 0;
      FLog->CutAfter = -1;
      TQRVMemoryFile::Seek(FPos + Skipped, orBeginning);
      TQRVMemoryFile::Write(static_cast<const uint8_t*>(Buffer) + Skipped, Kept);
      throw FileCallLog::Cut{};
    }
    if (FLog->CutAfter >= 0) FLog->CutAfter -= Count;
    const int32_t Result = TQRVMemoryFile::Write(Buffer, Count);
    if (Result > 0) FPos += Result;
    return Result;
  }
  void SetFileSize(int64_t Value) override {
    FLog->Calls.push_back("cut " + std::to_string(Value));
    TQRVMemoryFile::SetFileSize(Value);
  }
  void Flush() override { FLog->Calls.push_back("sync"); }

 private:
  FileCallLog* FLog;
  int64_t FPos = 0;
};

class RecordingFileManager : public TQRVMemoryFileManager {
 public:
  FileCallLog Log;
  int64_t MaxFileSize = 2000000000;

  int64_t MaximumFileSize() const override { return MaxFileSize; }
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<RecordingMemoryFile>(this, &Log); }
};

// A configuration (Unicode, like the engine's default settings) with one
// catalog, for the table definitions of the tests.
struct TestCatalog {
  TestCatalog() {
    Config.SetCharacterSet(1);
    Catalog.SetVersion(CurrentConfigVersion);
  }
  TQRVConfig Config;
  TQRVCatalog Catalog{&Config};
};

// A real table definition named TableName in Where's catalog.
inline std::unique_ptr<TQRVBaseTable> MakeTestTable(TestCatalog& Where, const std::u16string& TableName) {
  auto Table = std::make_unique<TQRVBaseTable>(&Where.Config, &Where.Catalog);
  Table->SetName(TableName);
  Table->CreateSystemColumns();
  return Table;
}

struct LoggedEvent {
  int32_t Category = 0;
  int32_t Code = 0;
  std::u16string Description;
};

class TestTableOwner : public TQRVTableFileOwner {
 public:
  // On memory files (a recording manager) unless Disk names a directory;
  // then on the engine's disk file manager with that database path.
  explicit TestTableOwner(const std::u16string& DiskPath = std::u16string(), const std::u16string& TableName = u"Customer") {
    TableDef = MakeTestTable(Definitions, TableName);
    DatabaseDef = std::make_unique<TQRVDatabaseContainer>(nullptr);
    DatabaseDef->SetName(u"TestDB");
    if (DiskPath.empty()) {
      Files = &MemoryFiles;
    } else {
      Files = Engine.Engine->OSFileManager();
      Path = DiskPath;
    }
  }

  TestEngine Engine;
  TestCatalog Definitions;
  RecordingFileManager MemoryFiles;
  TQRVFileManager* Files = nullptr;
  std::unique_ptr<TQRVBaseTable> TableDef;
  std::unique_ptr<TQRVDatabaseContainer> DatabaseDef;
  std::u16string Path;
  bool Information = false;
  std::vector<LoggedEvent> Events;
  // The table files CheckForChanges asks (the table manager asks all of
  // its files).
  std::vector<TQRVTableFileManager*> TableFiles;
  int32_t ChecksAsked = 0;
  // The n-th CheckForChanges (1-based) reports a change and empties the
  // caches of TableFiles; 0 never.
  int32_t ChangeOnCheck = 0;

  TQRVEngineManager* EngineManager() const override { return Engine.Engine.get(); }
  TQRVSessionManager* SessionManager() const override { return Engine.Session; }
  TQRVBaseTable* Table() const override { return TableDef.get(); }
  TQRVFileManager* FileManager() const override { return Files; }
  TQRVEngineManagerSettings* EngineSettings() const override { return Engine.Engine->Settings(); }
  TQRVDatabaseContainer* Database() const override { return DatabaseDef.get(); }
  std::u16string DatabasePath() const override { return Path; }
  bool InformationSchema() const override { return Information; }
  bool CheckForChanges() override {
    ++ChecksAsked;
    bool Changed = false;
    for (TQRVTableFileManager* File : TableFiles)
      if (File->Opened() && File->CheckForChanges()) Changed = true;
    if (ChecksAsked == ChangeOnCheck) {
      for (TQRVTableFileManager* File : TableFiles) File->DiscardBuffers(false);
      Changed = true;
    }
    return Changed;
  }
  void LogEvent(int32_t Category, int32_t Code, const std::u16string& Description) override {
    Events.push_back({Category, Code, Description});
  }
};

// The tests' own file kind.
class TestFile : public TQRVTableFileManager {
 public:
  static constexpr int32_t TestHeaderSize = 56;

  explicit TestFile(TestTableOwner* Owner) : TQRVTableFileManager(Owner), FOwner(Owner) {
    Owner->TableFiles.push_back(this);
  }
  ~TestFile() override {
    try {
      Close();
    } catch (...) {
    }
    auto& List = FOwner->TableFiles;
    for (size_t I = 0; I < List.size(); ++I)
      if (List[I] == this) {
        List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
        break;
      }
  }

  int32_t AvailableHeader = 1024;
  int32_t ActualHeader = TestHeaderSize;
  int32_t BlockSize = 4096;
  int32_t MaxBuffers = 65;

  std::u16string GetDefaultFileExtension() override { return u".QRVTst"; }
  int32_t GetAvailableHeaderSize() override { return AvailableHeader; }
  int32_t GetActualHeaderSize() override { return ActualHeader; }
  std::u16string GetBufferName() override { return u"test block"; }
  std::unique_ptr<TQRVTableFileBuffer> CreateBuffer() override { return std::make_unique<TQRVTableFileBuffer>(this); }
  int32_t GetMaxBuffers() override { return MaxBuffers; }
  int32_t GetBufferSize() override { return BlockSize; }

 private:
  TestTableOwner* FOwner;
};

}  // namespace qrv::test
