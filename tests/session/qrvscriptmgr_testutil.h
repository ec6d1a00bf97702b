// What the script-manager tests share: the query tests' session with the
// database "Q" open and table T (rows 1..3), scripts prepared on it, the
// status lines the session sends, a clock whose ticks move 250 ms across
// one run, and a recorder of the session's debug events that the test
// thread waits on with a generous limit that fails the test instead of
// hanging it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvscriptmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::scrtest {

// Ticks that stand still except across the start of a run: the first
// reading after Arm is the start, every later one 250 ms on.
class ScriptRunClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return {}; }
  TQRVSystemTime UTCTime() override { return {}; }
  uint32_t TickCount() override {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (FArmed) {
      FArmed = false;
      const uint32_t Start = FTicks;
      FTicks += 250;
      return Start;
    }
    return FTicks;
  }
  void Sleep(uint32_t) override {}
  void Arm() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FArmed = true;
  }

 private:
  std::mutex FMutex;
  uint32_t FTicks = 100000;
  bool FArmed = false;
};

// One debug event as the session raised it.
struct ScriptDebugEvent {
  bool Completion = false;
  int32_t Line = 0;
  bool HasException = false;
  int32_t ErrorCode = 0;
  std::u16string ErrorText;
  bool PauseOnException = false;
  bool Stopped = false;
};

class ScriptManagerTest : public qmtest::QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    CreateTable(u"T");
    InsertNumbered(u"T", 3);
    S->SetOnStatusMessage([this](const std::u16string& Msg) {
      {
        std::lock_guard<std::mutex> Lock(FEventMutex);
        FLines.push_back(Msg);
        if (Msg == u"Executing the script...") RunClock.Arm();
      }
      FEventArrived.notify_all();
      if (OnStatus) OnStatus(Msg);
    });
    S->SetOnDebugNotification([this](int32_t Line, const Exception* E, bool Pause) {
      ScriptDebugEvent Event;
      Event.Line = Line;
      Event.PauseOnException = Pause;
      if (E != nullptr) {
        Event.HasException = true;
        Event.ErrorText = E->Message();
        if (const auto* Engine = dynamic_cast<const EQRVException*>(E)) {
          Event.ErrorCode = Engine->ErrorCode();
          Event.ErrorText = Engine->ErrorMsg();
        }
      }
      if (OnPause) OnPause(Event);
      Record(Event);
    });
    S->SetOnDebugCompletion([this](bool Stopped) {
      ScriptDebugEvent Event;
      Event.Completion = true;
      Event.Stopped = Stopped;
      if (OnCompletion) OnCompletion(Event);
      Record(Event);
    });
  }
  void TearDown() override {
    // A run still under way ends before the session goes.
    for (TQRVLocalScriptManager* Script : Scripts) Script->Free();
    Scripts.clear();
    QueryManagerTest::TearDown();
  }

  // A script prepared on M; freed when the test ends unless the test
  // frees it (then it calls Forget first).
  template <class TManager = TQRVLocalScriptManager>
  TManager* PreparedScript(const std::u16string& Text) {
    TManager* Made = Create<TManager>(M).release();
    Scripts.push_back(Made);
    Made->Prepare(Text);
    return Made;
  }
  void Forget(TQRVLocalScriptManager* Script) { std::erase(Scripts, Script); }

  // Waits until the recorder holds more than Seen events and hands back
  // the next; a run that never gets there fails the test.
  ScriptDebugEvent NextEvent() {
    std::unique_lock<std::mutex> Lock(FEventMutex);
    const bool Arrived =
        FEventArrived.wait_for(Lock, std::chrono::seconds(60), [&] { return FEvents.size() > FSeen; });
    if (!Arrived) {
      ADD_FAILURE() << "no debug event within 60 seconds";
      throw std::runtime_error("debug run hangs");
    }
    return FEvents[FSeen++];
  }
  // The events the recorder holds that NextEvent has not handed out.
  size_t PendingEvents() {
    std::lock_guard<std::mutex> Lock(FEventMutex);
    return FEvents.size() - FSeen;
  }
  // Waits until the session has sent Line; a run that never sends it
  // fails the test.
  void WaitForLine(const std::u16string& Line) {
    std::unique_lock<std::mutex> Lock(FEventMutex);
    const bool Arrived = FEventArrived.wait_for(Lock, std::chrono::seconds(60), [&] {
      return std::find(FLines.begin(), FLines.end(), Line) != FLines.end();
    });
    if (!Arrived) {
      ADD_FAILURE() << "no status line " << platform::Utf16ToUtf8(Line) << " within 60 seconds";
      throw std::runtime_error("debug run hangs");
    }
  }
  std::vector<std::u16string> StatusLines() {
    std::lock_guard<std::mutex> Lock(FEventMutex);
    return FLines;
  }

  ScriptRunClock RunClock;
  TQRVScopedClockSource RunClockScope{&RunClock};
  std::vector<TQRVLocalScriptManager*> Scripts;
  // Called on the debug thread inside each DebugNotification, before it
  // is recorded.
  std::function<void(const ScriptDebugEvent&)> OnPause;
  // Called on the debug thread inside DebugCompletion, before it is
  // recorded. Set hooks before Debug: the session parks its handlers
  // while it runs one, so they are not to be changed during a run.
  std::function<void(const ScriptDebugEvent&)> OnCompletion;
  // Called inside each status line, after it is recorded.
  std::function<void(const std::u16string&)> OnStatus;

 private:
  void Record(const ScriptDebugEvent& Event) {
    {
      std::lock_guard<std::mutex> Lock(FEventMutex);
      FEvents.push_back(Event);
    }
    FEventArrived.notify_all();
  }

  std::mutex FEventMutex;
  std::condition_variable FEventArrived;
  std::vector<ScriptDebugEvent> FEvents;
  std::vector<std::u16string> FLines;
  size_t FSeen = 0;
};

}  // namespace qrv::scrtest
