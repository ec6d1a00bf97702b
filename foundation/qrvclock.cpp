/*
 * Routes every clock reading and sleep through one atomically swapped source pointer, which starts
 * at a built-in system source. SetClockSource reports the system source as nullptr, and nullptr
 * installs it back. Handing the returned value to SetClockSource again therefore restores whatever
 * source was in force.
 */
#include "foundation/qrvclock.h"

#include <atomic>

namespace qrv {

namespace {

class TQRVSystemClock final : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return platform::LocalTimeNow(); }
  TQRVSystemTime UTCTime() override { return platform::UtcTimeNow(); }
  uint32_t TickCount() override { return platform::MonotonicTickCount(); }
  void Sleep(uint32_t Milliseconds) override { platform::SleepMilliseconds(Milliseconds); }
};

TQRVSystemClock SystemClock;
std::atomic<TQRVClockSource*> Current{&SystemClock};

}  // namespace

TQRVClockSource& ClockSource() { return *Current.load(std::memory_order_acquire); }

TQRVClockSource* SetClockSource(TQRVClockSource* Source) {
  // The acquire-release exchange pairs with the acquire load in ClockSource, so writes made to a
  // source before installing it are visible to threads that load it.
  TQRVClockSource* Previous = Current.exchange(Source ? Source : &SystemClock, std::memory_order_acq_rel);
  return Previous == &SystemClock ? nullptr : Previous;
}

TQRVSystemTime LocalSystemTime() { return ClockSource().LocalTime(); }
TQRVSystemTime UTCSystemTime() { return ClockSource().UTCTime(); }
uint32_t TickCount32() { return ClockSource().TickCount(); }
void SleepMS(int32_t Milliseconds) { ClockSource().Sleep(Milliseconds > 0 ? static_cast<uint32_t>(Milliseconds) : 0u); }

}  // namespace qrv
