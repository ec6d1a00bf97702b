// A job: procedural SQL the server runs on a schedule as a given user.
//
// Record, after the lockable record (the same in CRC-only records):
//   UserVersion (currency, from 2.04), RunUserName, RunCategory,
//   RunType, StartDate, EndDate, StartTime, EndTime, Interval (int32),
//   Days (7 Booleans, Monday first), DayNumber, DayOfMonth, DayOfWeek
//   (int32), Months (12 Booleans), the body's text, LastRun (int64),
//   RoutineVersion (currency, from 2.04), LockSlot (int32).
// A DAILY, HOURLY, EVERY n HOURS or EVERY n MINUTES job read without any
// weekday flag runs on every weekday; WEEKLY and EVERY n WEEKS stay as
// read.
//
// Shared and exclusive locks take the 4096 bytes from 16785410 +
// LockSlot x 4096 in the configuration lock file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvprivileged.h"

namespace qrv {

class TQRVJobRoutine;
class TQRVUser;

inline constexpr int32_t MaxJobCount = 4096;

// Kinds of schedule.
enum TQRVJobRunType : int32_t {
  jrOnce = 0,
  jrDaily = 1,
  jrWeekly = 2,
  jrMonthly = 3,
  jrEveryDays = 4,
  jrEveryWeeks = 5,
  jrHourly = 6,
  jrEveryHours = 7,
  jrEveryMinutes = 8,
  jrAtServerStart = 9,
};

class TQRVJob : public TQRVLockableConfigObject {
 public:
  explicit TQRVJob(TQRVConfig* OwnerConfig);
  ~TQRVJob() override;

  // Run-time switch of the server; neither saved nor copied.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  Currency UserVersion() const { return FUserVersion; }
  void SetUserVersion(Currency Value) { SetField(FUserVersion, Value); }
  // The user of RunUserName, or System when it no longer exists.
  TQRVUser* RunUser();
  void SetRunUser(TQRVUser* Value);
  const std::u16string& RunUserName() const { return FRunUser.Name(); }
  const std::u16string& RunCategory() const { return FRunCategory; }
  // Compared ignoring letter case.
  void SetRunCategory(std::u16string_view Value);
  int32_t RunType() const { return FRunType; }
  void SetRunType(int32_t Value) { SetField(FRunType, Value); }
  int32_t StartDate() const { return FStartDate; }
  void SetStartDate(int32_t Value) { SetField(FStartDate, Value); }
  int32_t EndDate() const { return FEndDate; }
  void SetEndDate(int32_t Value) { SetField(FEndDate, Value); }
  int32_t StartTime() const { return FStartTime; }
  // The window starts at the whole second.
  void SetStartTime(int32_t Value);
  int32_t EndTime() const { return FEndTime; }
  // The window covers the whole last second (milliseconds 999).
  void SetEndTime(int32_t Value);
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value) { SetField(FInterval, Value); }
  // Index 1 Monday .. 7 Sunday.
  bool Days(int32_t Index) const;
  void SetDays(int32_t Index, bool Value);
  int32_t DayNumber() const { return FDayNumber; }
  void SetDayNumber(int32_t Value) { SetField(FDayNumber, Value); }
  // 1 First .. 4 Fourth, 5 Last; 0: DayNumber is used.
  int32_t DayOfMonth() const { return FDayOfMonth; }
  void SetDayOfMonth(int32_t Value) { SetField(FDayOfMonth, Value); }
  int32_t DayOfWeek() const { return FDayOfWeek; }
  void SetDayOfWeek(int32_t Value) { SetField(FDayOfWeek, Value); }
  // Index 1 January .. 12 December.
  bool Months(int32_t Index) const;
  void SetMonths(int32_t Index, bool Value);
  TQRVJobRoutine& Definition() const { return *FDefinition; }
  int64_t LastRun() const { return FLastRun; }
  void SetLastRun(int64_t Value) { SetField(FLastRun, Value); }
  // The configuration version that last changed the job.
  Currency RoutineVersion() const { return FRoutineVersion; }
  bool InProgress() const { return FInProgress; }
  void SetInProgress(bool Value) { FInProgress = Value; }
  bool PrepareError() const { return FPrepareError; }
  void SetPrepareError(bool Value) { FPrepareError = Value; }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }

  // "Mon, Wed", "Jan, Dec", "Last Fri".
  std::u16string DayNames() const;
  std::u16string MonthNames() const;
  std::u16string DayOfMonthName() const;

  // Error 100 "Day number for month must be between 1 and 31".
  [[noreturn]] void RaiseDayNumberError() const;

  // Is the job due now (the local time of the clock in force)? The
  // server asks once with IsStartup when it starts, which only AT SERVER
  // START jobs within their dates answer, then periodically without.
  bool RequiresScheduling(bool IsStartup) const;
  // The timestamp of the next run by the schedule alone (from StartDate
  // at StartTime, not from now); 0 when the schedule gives none.
  int64_t NextRun() const;

  // Also stamps RoutineVersion with the configuration's version.
  void SetModified(bool Value) override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  // The job then runs as System.
  void DropReference(TQRVConfigObject& Object) override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  // MONTHLY ON DAY n needs n in 1..31.
  void Validate() override;
  // Binds the body to the catalog of the "Configuration" database; the
  // body switches to other databases with USE.
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  bool GetUseAttributes() const override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  bool FEnabled = true;
  Currency FUserVersion = Currency::FromRaw(10000);
  TQRVUserName FRunUser;
  std::u16string FRunCategory;
  int32_t FRunType = 0;
  int32_t FStartDate = 0;
  int32_t FEndDate = 0;
  int32_t FStartTime = 0;
  int32_t FEndTime = 0;
  int32_t FInterval = 0;
  std::array<bool, 7> FDays{};
  int32_t FDayNumber = 0;
  int32_t FDayOfMonth = 0;
  int32_t FDayOfWeek = 0;
  std::array<bool, 12> FMonths{};
  std::unique_ptr<TQRVJobRoutine> FDefinition;
  int64_t FLastRun = 0;
  Currency FRoutineVersion;
  bool FInProgress = false;
  bool FPrepareError = false;
  int32_t FLockSlot = 0;
};

class TQRVJobs : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  int32_t GetMaxCount() const override;
  TQRVJob* GetJob(int32_t Index) const { return static_cast<TQRVJob*>(Objects(Index)); }
};

}  // namespace qrv
