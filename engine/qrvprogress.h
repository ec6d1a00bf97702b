// Progress of long operations (verification, repair, backup and restore,
// store copies, imports and exports, statements, procedures, scripts).
//
// An operation drives a TQRVProgress: Start, then CheckInterval (throttled)
// or UpdateProgress (forced) as it advances, stopping when either answers
// False, and Finish at the end, also on failure. Only the outermost run
// reports: an operation called by another one only counts its Start and
// Finish, so whoever drives the session sees 0 %, throttled intermediate
// values of the outermost operation, and 100 % once.
//
// The tracker owns no clock and no receiver: subclasses answer the ticks,
// the elapsed time between two tick counts (wrap-around included) and the
// reports (the session binds them to its own callbacks; the client/server
// layer to its transfer reports). Create trackers through Create<T>(): the
// record comes from the virtual CreateProgressInfo, so subclasses can carry
// more than the percentage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qrv {

class TQRVProgressInfo {
 public:
  TQRVProgressInfo() = default;
  virtual ~TQRVProgressInfo() = default;
  TQRVProgressInfo(const TQRVProgressInfo&) = delete;
  TQRVProgressInfo& operator=(const TQRVProgressInfo&) = delete;

  int32_t PercentDone() const { return FPercentDone; }
  void SetPercentDone(int32_t Value) { FPercentDone = Value; }

  // The record at the start (0 %) and at the end (100 %) of a run.
  virtual void Reset();
  virtual void Complete();

 private:
  int32_t FPercentDone = 0;
};

class TQRVProgress {
 public:
  // Interval reports at least this many milliseconds apart by default.
  static constexpr uint32_t DefaultInterval = 1000;

  TQRVProgress() = default;
  virtual ~TQRVProgress();
  TQRVProgress(const TQRVProgress&) = delete;
  TQRVProgress& operator=(const TQRVProgress&) = delete;

  // Second construction step (Create<T>()): takes the record from
  // CreateProgressInfo.
  virtual void AfterConstruction();

  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value) { FInterval = Value; }
  // Milliseconds of the last complete outermost run; 0 while a run is open
  // or when none has ended.
  uint32_t TotalTime() const;
  // The record that reports carry (never null).
  TQRVProgressInfo* ProgressInfo();
  // Nesting depth of the open runs.
  int32_t UseCount() const { return FUseCount; }

  virtual std::unique_ptr<TQRVProgressInfo> CreateProgressInfo();
  virtual uint32_t GetTicks() = 0;
  // Milliseconds from StartTicks to EndTicks, allowing for the tick count
  // having wrapped in between.
  virtual uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) const = 0;
  // Reports the record; False asks the operation to stop.
  virtual bool DoProgress() = 0;
  virtual void DoStatusMessage(const std::u16string& StatusMsg) = 0;
  virtual void DoLogMessage(const std::u16string& LogMsg) = 0;

  virtual void Start();
  // Continue: True at once unless this is the outermost run; there, a
  // report when Interval has passed since the last one.
  virtual bool CheckInterval();
  // Continue: an unthrottled report in the outermost run, else True.
  virtual bool UpdateProgress();
  virtual void Finish();
  // A status message reaches DoStatusMessage outside every run, or when it
  // is the user's own status and only the outermost run is open; inner
  // operations' own messages are dropped.
  virtual void Status(const std::u16string& StatusMsg, bool UserStatus);
  virtual void Log(const std::u16string& LogMsg);

 private:
  TQRVProgressInfo& Info();

  uint32_t FInterval = DefaultInterval;
  int32_t FUseCount = 0;
  uint32_t FStartTicks = 0;
  uint32_t FStartIntervalTicks = 0;
  uint32_t FEndIntervalTicks = 0;
  // 0 while a run is open.
  uint32_t FEndTicks = 0;
  // An outermost run has ended and none is open: FEndTicks is a reading
  // (a tick count of 0 is a valid one, so it cannot mark "none").
  bool FRunEnded = false;
  std::unique_ptr<TQRVProgressInfo> FProgressInfo;
};

}  // namespace qrv
