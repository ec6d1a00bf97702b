// Helpers shared by the tests of threads and of the thread stack.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrvthread.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv::testutil {

// Generous bound for anything that must happen "soon" on another thread.
// Only failures ever wait this long.
inline constexpr uint32_t PatienceMS = 20000;

inline bool WaitUntil(const std::function<bool()>& Condition) {
  const uint32_t Start = TickCount32();
  while (!Condition()) {
    if (TickCount32() - Start > PatienceMS) return false;
    SleepMS(1);
  }
  return true;
}

// Threads of this process, as the kernel lists them.
inline int LiveThreadCount() {
  int Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/task")) ++Count;
  return Count;
}

// The count to return to. A sanitizer may add a helper thread of its own
// at the first thread creation, so one thread runs and ends first; and a
// joined thread can stay listed for a moment, so the count must settle.
inline int BaselineThreadCount() {
  std::thread([] {}).join();
  int Count = LiveThreadCount();
  for (int Steady = 0; Steady < 20;) {
    SleepMS(1);
    const int Now = LiveThreadCount();
    Steady = Now == Count ? Steady + 1 : 0;
    Count = Now;
  }
  return Count;
}

using ::qrv::test::Utf8;

// Records what happened to it in a Log that outlives the thread.
struct TLog {
  std::atomic<int> Runs{0};
  std::atomic<int> Terminations{0};
  std::atomic<int> Destructions{0};
  std::atomic<void*> Sender{nullptr};
};

class TTestThread : public TQRVThread {
 public:
  enum TMode { mReturn, mWaitForTerminate, mThrow, mThrowPlain };

  TTestThread(bool CreateSuspended, TLog& Log, TMode Mode = mReturn, int32_t Code = 0)
      : TQRVThread(CreateSuspended), FLog(Log), FMode(Mode), FCode(Code) {
    SetOnTerminate([this](void* Sender) {
      FLog.Sender = Sender;
      ++FLog.Terminations;
    });
  }
  ~TTestThread() override {
    try {
      Close();
    } catch (...) {
    }
    ++FLog.Destructions;
  }

 protected:
  void Execute() override {
    ++FLog.Runs;
    SetReturnValue(FCode);
    switch (FMode) {
      case mReturn:
        break;
      case mWaitForTerminate:
        while (!Terminated()) SleepMS(1);
        break;
      case mThrow:
        throw EQRVException(100, u"failed in the thread");
      case mThrowPlain:
        throw std::runtime_error("failed in the thread");
    }
  }

 private:
  TLog& FLog;
  TMode FMode;
  int32_t FCode;
};

inline void ExpectThreadError(const std::function<void()>& Action, const std::u16string& Expected) {
  try {
    Action();
    ADD_FAILURE() << "no thread error, expected " << Utf8(Expected);
  } catch (const EQRVException& E) {
    ADD_FAILURE() << "numbered error instead of the plain thread error: " << E.what();
  } catch (const Exception& E) {
    EXPECT_EQ(Utf8(E.Message()), Utf8(Expected));
  }
}

}  // namespace qrv::testutil
