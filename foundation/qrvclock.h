// Replaceable clock and sleep source. Every clock reading and every sleep
// of the engine (retry and back-off loops included) goes through here, so
// tests can pin the time and count waits instead of sleeping.
#pragma once

#include <cstdint>

#include "platform/qrvplatform_time.h"

namespace qrv {

using TQRVSystemTime = platform::SystemTime;

class TQRVClockSource {
 public:
  virtual ~TQRVClockSource() = default;
  virtual TQRVSystemTime LocalTime() = 0;
  virtual TQRVSystemTime UTCTime() = 0;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t Milliseconds) = 0;
};

// The source in force. Never null: the system source unless a test
// installed its own.
TQRVClockSource& ClockSource();
// Installs a source (not owned; it must outlive its use); nullptr restores
// the system source. Returns the previous one.
TQRVClockSource* SetClockSource(TQRVClockSource* Source);

// Convenience readers through the source in force.
TQRVSystemTime LocalSystemTime();
TQRVSystemTime UTCSystemTime();
uint32_t TickCount32();
// Sleeps through the source in force; negative values sleep 0 ms.
void SleepMS(int32_t Milliseconds);

// RAII installation for tests.
class TQRVScopedClockSource {
 public:
  explicit TQRVScopedClockSource(TQRVClockSource* Source) : FPrevious(SetClockSource(Source)) {}
  ~TQRVScopedClockSource() { SetClockSource(FPrevious); }
  TQRVScopedClockSource(const TQRVScopedClockSource&) = delete;
  TQRVScopedClockSource& operator=(const TQRVScopedClockSource&) = delete;

 private:
  TQRVClockSource* FPrevious = nullptr;
};

}  // namespace qrv
