/*
 * Drives progress reporting for nested operations. A use count tracks how deeply Start calls nest.
 * Only the step from depth 0 to 1 and back stamps the clock, resets or completes the record, and
 * reports. CheckInterval and UpdateProgress report only at depth 1, and Info supplies the record
 * on demand so every report has one.
 */
#include "engine/qrvprogress.h"

namespace qrv {

void TQRVProgressInfo::Reset() { FPercentDone = 0; }

void TQRVProgressInfo::Complete() { FPercentDone = 100; }

TQRVProgress::~TQRVProgress() = default;

void TQRVProgress::AfterConstruction() {
  // A record that is already set is kept.
  if (!FProgressInfo) FProgressInfo = CreateProgressInfo();
}

std::unique_ptr<TQRVProgressInfo> TQRVProgress::CreateProgressInfo() { return std::make_unique<TQRVProgressInfo>(); }

TQRVProgressInfo& TQRVProgress::Info() {
  // A tracker built without Create<T>() still reports: it gets its record
  // on first use instead of failing on a missing one.
  if (!FProgressInfo) FProgressInfo = CreateProgressInfo();
  // Covers an override of CreateProgressInfo that answers null.
  if (!FProgressInfo) FProgressInfo = std::make_unique<TQRVProgressInfo>();
  return *FProgressInfo;
}

TQRVProgressInfo* TQRVProgress::ProgressInfo() { return &Info(); }

uint32_t TQRVProgress::TotalTime() const {
  // Example: after Start, Start, Finish the count is 1 and this answers 0; after the second Finish
  // it answers the ticks between the outer Start and Finish.
  if (FUseCount > 0 || !FRunEnded) return 0;
  return GetElapsedTime(FStartTicks, FEndTicks);
}

void TQRVProgress::Start() {
  ++FUseCount;
  // A nested Start only counts.
  if (FUseCount != 1) return;
  FStartTicks = GetTicks();
  FStartIntervalTicks = FStartTicks;
  FEndTicks = 0;
  FRunEnded = false;
  Info().Reset();
  // The start is announced; stopping is only possible at later checks.
  DoProgress();
}

bool TQRVProgress::CheckInterval() {
  if (FUseCount != 1) return true;
  FEndIntervalTicks = GetTicks();
  // With Interval 1000, a check 400 ms after the last report answers true silently; one at 1200 ms
  // reports and restarts the interval.
  if (GetElapsedTime(FStartIntervalTicks, FEndIntervalTicks) < FInterval) return true;
  // Makes sure the record exists before DoProgress reads it.
  Info();
  const bool Continue = DoProgress();
  // The interval restarts even when the report asks to stop.
  FStartIntervalTicks = FEndIntervalTicks;
  return Continue;
}

bool TQRVProgress::UpdateProgress() {
  if (FUseCount != 1) return true;
  Info();
  return DoProgress();
}

void TQRVProgress::Finish() {
  // Extra Finish calls are ignored, so the count never goes below 0.
  if (FUseCount <= 0) return;
  --FUseCount;
  if (FUseCount != 0) return;
  FEndTicks = GetTicks();
  FRunEnded = true;
  Info().Complete();
  DoProgress();
}

void TQRVProgress::Status(const std::u16string& StatusMsg, bool UserStatus) {
  if (FUseCount <= 0 || (UserStatus && FUseCount == 1)) DoStatusMessage(StatusMsg);
}

// Log messages pass at every depth.
void TQRVProgress::Log(const std::u16string& LogMsg) { DoLogMessage(LogMsg); }

}  // namespace qrv
