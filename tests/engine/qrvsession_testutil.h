// A session and a store with in-memory files for the tests of the session
// interface and of the engine manager.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "engine/qrvenginemgr.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvstream.h"

namespace qrv::test {

// One file to read and one being written, with every call recorded.
class MemoryStore : public TQRVStoreManager {
 public:
  std::vector<uint8_t> Data;          // the file read
  std::vector<uint8_t> Written;       // what WriteFile received
  std::vector<std::string> Calls;     // in order
  bool ReadGivesNothing = false;      // ReadFile answers 0
  bool WriteLosesBytes = false;       // WriteFile writes one byte less

  // Records the force flag so tests can check how a close was asked for. The base Close still
  // runs.
  void Close(bool ForceClose) override {
    Calls.push_back(ForceClose ? "Close(force)" : "Close");
    TQRVStoreManager::Close(ForceClose);
  }
  void RefreshFiles(const std::u16string&) override {}
  // Rewinds the read position and reports the whole of Data as the file length.
  int64_t BeginReadFile(const std::u16string&) override {
    Calls.push_back("BeginReadFile");
    FReadPos = 0;
    return static_cast<int64_t>(Data.size());
  }
  int32_t ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) override {
    // The faulty answer neither writes to the destination nor moves the read position.
    if (ReadGivesNothing) return 0;
    // Copies the smaller of the request and what is left. Once Data is used up it returns 0.
    const int32_t Count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(BytesToRead), Data.size() - FReadPos));
    DestStream.Write(Data.data() + FReadPos, Count);
    FReadPos += static_cast<size_t>(Count);
    return Count;
  }
  void CancelReadFile() override { Calls.push_back("CancelReadFile"); }
  void EndReadFile() override { Calls.push_back("EndReadFile"); }
  // Clears Written, so each write starts a new file.
  void BeginWriteFile(const std::u16string&) override {
    Calls.push_back("BeginWriteFile");
    Written.clear();
  }
  // Copies from the source stream's current position without moving it. With WriteLosesBytes, one
  // byte fewer is copied and reported.
  int32_t WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) override {
    const int32_t Count = WriteLosesBytes ? BytesToWrite - 1 : BytesToWrite;
    const uint8_t* From = SourceStream.Memory() + SourceStream.Position();
    Written.insert(Written.end(), From, From + Count);
    return Count;
  }
  void CancelWriteFile() override { Calls.push_back("CancelWriteFile"); }
  void EndWriteFile() override { Calls.push_back("EndWriteFile"); }
  void CopyFile(const std::u16string&, const std::u16string&) override {}
  void RenameFile(const std::u16string&, const std::u16string&) override {}
  void DeleteFile(const std::u16string&) override {}

 private:
  // Offset in Data of the next byte ReadFile hands out.
  size_t FReadPos = 0;
};

// A memory stream whose reads give nothing or whose writes lose a byte.
class FaultyStream : public TQRVMemoryStream {
 public:
  FaultyStream() : TQRVMemoryStream(1) {}
  bool ReadGivesNothing = false;
  bool WriteLosesBytes = false;
  using TQRVMemoryStream::Read;
  using TQRVMemoryStream::Write;
  int32_t Read(void* Buffer, int32_t Count) override {
    return ReadGivesNothing ? 0 : TQRVMemoryStream::Read(Buffer, Count);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    // The Count > 0 check keeps a zero-byte write from becoming a count of -1.
    return TQRVMemoryStream::Write(Buffer, WriteLosesBytes && Count > 0 ? Count - 1 : Count);
  }
};

// A session whose platform hooks are fixed. Ticks come from the Ticks field the tests set, elapsed
// time is a plain difference, and OpenStore returns the shared MemoryStore after recording "Open".
class TestSession : public TQRVEngineSessionManager {
 public:
  TestSession(TQRVEngineManager* Engine, bool AcquireLock = false, bool ServerSession = false,
              uint32_t Thread = 0)
      : TQRVEngineSessionManager(Engine, AcquireLock), FServer(ServerSession), FThread(Thread) {}
  ~TestSession() override { ++Destroyed; }

  // Counts destructions of all TestSession objects, as a static atomic shared across threads.
  static inline std::atomic<int32_t> Destroyed{0};

  MemoryStore* Store = nullptr;
  std::atomic<int32_t> Cancels{0};
  std::atomic<uint32_t> Ticks{0};

  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Admin"; }
  uint32_t GetTicks() override { return Ticks; }
  // Unsigned subtraction, so a tick counter that has wrapped still gives the right span: 5 -
  // 4294967295 is 6.
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(uint32_t) override { return u"UNI"; }
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TQRVDatabaseManager* OpenDatabase(const std::u16string&, TQRVLockType) override { return nullptr; }
  // Store must have been set before a session copy calls this.
  TQRVStoreManager* OpenStore(const std::u16string&, TQRVLockType, bool) override {
    Store->Calls.push_back("Open");
    return Store;
  }
  // Counts the calls to CancelProgress.
  void CancelProgress() override { ++Cancels; }
  uint32_t ThreadID() const override { return FThread; }
  bool IsServerSession() const override { return FServer; }

 private:
  bool FServer = false;
  uint32_t FThread = 0;
};

}  // namespace qrv::test
