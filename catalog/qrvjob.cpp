/*
 * Implements the catalog's job object, which is a scheduled SQL routine with a run user, a date
 * range, a daily time window and a run type, and also the collection class that creates jobs.
 * Whenever the job is marked modified, the overridden SetModified restamps RoutineVersion with the
 * configuration's version. Save and Load write and read the fields in one fixed order after the
 * lockable base record. Load also restores a weekday set that was saved empty and checks the lock
 * slot. GetCreateSQL renders the same fields back as a CREATE JOB statement. The run user is kept
 * by name and tied to the user object through AddDependentTo and RenameReference.
 */
#include "catalog/qrvjob.h"

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// UserVersion and RoutineVersion entered the job record with 2.04.
constexpr Currency JobVersionsVersion = Currency::FromRaw(20400);
// Shared and exclusive locks of a job start at this base plus LockSlot times 4096, so slot 2
// starts at 16785410 + 8192 = 16793602.
constexpr int32_t JobLockBase = 16785410;

// Identifies the jobs collection, and ClassType hands it out by reference.
const TQRVConfigObjectsClass JobsClass{u"Jobs"};

constexpr std::u16string_view DayShortNames[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr std::u16string_view MonthShortNames[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::u16string_view OrdinalNames[] = {u"First", u"Second", u"Third", u"Fourth", u"Last"};

// Joins the names whose flags are set with ", ", in table order. Days flagged at indexes 0 and 2
// give "Mon, Wed", and no flags give an empty string.
template <size_t N>
std::u16string FlaggedNames(const std::array<bool, N>& Flags, const std::u16string_view (&Names)[N]) {
  std::u16string Text;
  for (size_t I = 0; I < N; ++I) {
    if (!Flags[I]) continue;
    if (!Text.empty()) Text += u", ";
    Text += Names[I];
  }
  return Text;
}

// Lists the run types whose empty weekday set Load turns into all seven days. WEEKLY and EVERY n
// WEEKS are left out.
bool RunsOnEveryFlaggedDay(int32_t RunType) {
  return RunType == jrDaily || RunType == jrHourly || RunType == jrEveryHours || RunType == jrEveryMinutes;
}

}  // namespace

// The body is owned by the job. RoutineVersion starts at the configuration's current version, and
// a record older than 2.04 keeps that value on Load.
TQRVJob::TQRVJob(TQRVConfig* OwnerConfig) : TQRVLockableConfigObject(OwnerConfig) {
  FDefinition = std::make_unique<TQRVJobRoutine>(this);
  FRoutineVersion = ConfigVersion();
}

TQRVJob::~TQRVJob() = default;

// The user is looked up by the stored name in the owning configuration.
TQRVUser* TQRVJob::RunUser() { return FRunUser.Resolve(Config()); }

void TQRVJob::SetRunUser(TQRVUser* Value) {
  // Only a real change marks the job modified.
  if (FRunUser.Set(Config(), Value)) SetModified(true);
}

void TQRVJob::SetRunCategory(std::u16string_view Value) {
  // A value differing only in letter case counts as no change and is not stored.
  if (TextEqualsNoCase(FRunCategory, Value)) return;
  FRunCategory = Value;
  SetModified(true);
}

// 3723456 ms becomes 3723000, the start of that second.
void TQRVJob::SetStartTime(int32_t Value) { SetField(FStartTime, Value - Value % MSecsPerSecond); }
// 3723456 ms becomes 3723999, the last millisecond of that second.
void TQRVJob::SetEndTime(int32_t Value) { SetField(FEndTime, Value - Value % MSecsPerSecond + 999); }

// An index outside 1..7 answers false instead of reading outside the array.
bool TQRVJob::Days(int32_t Index) const { return Index >= 1 && Index <= 7 && FDays[static_cast<size_t>(Index - 1)]; }

void TQRVJob::SetDays(int32_t Index, bool Value) {
  // Out-of-range indexes are ignored without an error.
  if (Index < 1 || Index > 7) return;
  SetField(FDays[static_cast<size_t>(Index - 1)], Value);
}

bool TQRVJob::Months(int32_t Index) const {
  // An index outside 1..12 answers false.
  return Index >= 1 && Index <= 12 && FMonths[static_cast<size_t>(Index - 1)];
}

void TQRVJob::SetMonths(int32_t Index, bool Value) {
  if (Index < 1 || Index > 12) return;
  SetField(FMonths[static_cast<size_t>(Index - 1)], Value);
}

std::u16string TQRVJob::DayNames() const { return FlaggedNames(FDays, DayShortNames); }
std::u16string TQRVJob::MonthNames() const { return FlaggedNames(FMonths, MonthShortNames); }

std::u16string TQRVJob::DayOfMonthName() const {
  // Only ordinals 1..5 and weekdays 1..7 have names; anything else (a
  // damaged record) answers what it can rather than reading past a table.
  std::u16string Text;
  if (FDayOfMonth >= 1 && FDayOfMonth <= 5) Text = OrdinalNames[FDayOfMonth - 1];
  // The space is always added, so a broken ordinal still yields " Fri" and a broken weekday yields
  // "First ".
  Text += u' ';
  if (FDayOfWeek >= 1 && FDayOfWeek <= 7) Text += DayShortNames[FDayOfWeek - 1];
  return Text;
}

void TQRVJob::RaiseDayNumberError() const {
  const std::u16string Text = FormatMsg(u"Day number for month must be between %s and %s", {u"1", u"31"});
  RaiseMetadataError(Text, 0, 0);
  // An override that returns must still stop the caller.
  TQRVConfigObject::RaiseMetadataError(Text, 0, 0);
}

// Marking the job unmodified leaves RoutineVersion as it is. Only a true value restamps it.
void TQRVJob::SetModified(bool Value) {
  TQRVLockableConfigObject::SetModified(Value);
  if (Value) FRoutineVersion = ConfigVersion();
}

std::u16string TQRVJob::GetTypeName() const { return u"job"; }

void TQRVJob::ResetDependencies() {
  TQRVLockableConfigObject::ResetDependencies();
  // The resolved user is forgotten so the next RunUser looks the name up again, and any earlier
  // prepare failure is cleared.
  FRunUser.Forget();
  FPrepareError = false;
}

void TQRVJob::AddDependentTo(TQRVConfigObject& Object) {
  // Only a user whose name matches the run user, ignoring case, records this job among its
  // dependants.
  if (dynamic_cast<TQRVUser*>(&Object) != nullptr && TextEqualsNoCase(Object.Name(), FRunUser.Name()))
    Object.Dependencies().Add(this);
}

void TQRVJob::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  if (dynamic_cast<TQRVUser*>(&Object) == nullptr || !TextEqualsNoCase(Object.Name(), FRunUser.Name())) return;
  // A rename of the run user rewrites the stored name, and because it marks the job modified it
  // also restamps RoutineVersion.
  FRunUser.Edit() = NewName;
  SetModified(true);
}

// The run user stays named: a job without one runs as System, so clearing
// it would raise the job to every right. The reference is what refuses the
// user's drop until the job changes.
void TQRVJob::DropReference(TQRVConfigObject& /*Object*/) {}

int64_t TQRVJob::GetMemorySize() const {
  // Each UTF-16 character of the two names counts as two bytes, and the body reports its own size.
  return TQRVLockableConfigObject::GetMemorySize() +
         static_cast<int64_t>(FRunUser.Name().size() + FRunCategory.size()) * 2 + FDefinition->GetMemorySize();
}

void TQRVJob::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVLockableConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVJob*>(&FromObject);
  if (From == nullptr) return;
  // The run-time flags Enabled, InProgress and PrepareError and the lock slot keep the target's
  // own values. Only the run user's name is copied, not its resolved object.
  FUserVersion = From->FUserVersion;
  FRunUser.Edit() = From->FRunUser.Name();
  FRunCategory = From->FRunCategory;
  FRunType = From->FRunType;
  FStartDate = From->FStartDate;
  FEndDate = From->FEndDate;
  FStartTime = From->FStartTime;
  FEndTime = From->FEndTime;
  FInterval = From->FInterval;
  FDays = From->FDays;
  FDayNumber = From->FDayNumber;
  FDayOfMonth = From->FDayOfMonth;
  FDayOfWeek = From->FDayOfWeek;
  FMonths = From->FMonths;
  FDefinition->Assign(From->FDefinition.get(), CopyReferences);
  FLastRun = From->FLastRun;
  FRoutineVersion = From->FRoutineVersion;
}

// The order here must match Load field for field. CRCOnly reaches only the base record, so the
// job's own part is the same in CRC-only records.
void TQRVJob::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteCurrency(FUserVersion);
  Stream.WriteString(FRunUser.Name());
  Stream.WriteString(FRunCategory);
  for (int32_t V : {FRunType, FStartDate, FEndDate, FStartTime, FEndTime, FInterval}) Stream.WriteInteger(V);
  for (bool Day : FDays) Stream.WriteBoolean(Day);
  for (int32_t V : {FDayNumber, FDayOfMonth, FDayOfWeek}) Stream.WriteInteger(V);
  for (bool Month : FMonths) Stream.WriteBoolean(Month);
  FDefinition->Save(Stream);
  Stream.WriteLargeInt(FLastRun);
  Stream.WriteCurrency(FRoutineVersion);
  Stream.WriteInteger(FLockSlot);
}

void TQRVJob::Load(TQRVMemoryStream& Stream) {
  TQRVLockableConfigObject::Load(Stream);
  // Records older than 2.04 have neither version field, and both keep the values they had before
  // Load.
  bool Versioned = VersionAtLeast(JobVersionsVersion);
  if (Versioned) FUserVersion = Stream.ReadCurrency();
  Stream.ReadString(FRunUser.Edit());
  Stream.ReadString(FRunCategory);
  for (int32_t* V : {&FRunType, &FStartDate, &FEndDate, &FStartTime, &FEndTime, &FInterval}) *V = Stream.ReadInteger();
  bool AnyDay = false;
  // AnyDay records whether any weekday flag was read as set, and it drives the repair at the end.
  for (bool& Day : FDays) AnyDay |= (Day = Stream.ReadBoolean());
  for (int32_t* V : {&FDayNumber, &FDayOfMonth, &FDayOfWeek}) *V = Stream.ReadInteger();
  for (bool& Month : FMonths) Month = Stream.ReadBoolean();
  FDefinition->Load(Stream);
  FLastRun = Stream.ReadLargeInt();
  if (Versioned) FRoutineVersion = Stream.ReadCurrency();
  int32_t Slot = Stream.ReadInteger();
  // The slot is checked against 1..MaxJobCount before it is stored in FLockSlot.
  CheckLockSlot(Slot, MaxJobCount);
  FLockSlot = Slot;
  // This runs after every field is read because it depends on the loaded run type.
  if (!AnyDay && RunsOnEveryFlaggedDay(FRunType)) FDays.fill(true);
}

void TQRVJob::Validate() {
  TQRVLockableConfigObject::Validate();
  // Only MONTHLY ON DAY n is checked. A DayNumber of 0 or 32 raises, while an ordinal schedule
  // ignores DayNumber.
  if (FRunType == jrMonthly && FDayOfMonth == 0 && (FDayNumber < 1 || FDayNumber > 31)) RaiseDayNumberError();
}

void TQRVJob::Compile() {
  // Without an owning configuration or its database, the body is compiled without setting a
  // catalog.
  TQRVDatabaseContainer* Database = Config() != nullptr ? Config()->ConfigDatabase() : nullptr;
  if (Database != nullptr) FDefinition->SetCatalog(Database->Catalog());
  FDefinition->Compile();
}

void TQRVJob::Decompile() { FDefinition->Decompile(); }

std::u16string TQRVJob::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  std::u16string Text = u"CREATE JOB " + QuoteText(Name(), u'"');
  auto Line = [&](std::u16string_view L) {
    Text += u"\r\n";
    Text += L;
  };
  TQRVUser* User = RunUser();
  // The resolved user's name is used when there is one, otherwise the stored name.
  Line(u"RUN AS " + QuoteText(User != nullptr ? User->Name() : RunUserName(), u'"'));
  Line(u"FROM DATE " + QuoteText(DateToText(FStartDate), u'\'') + u" TO DATE " +
       QuoteText(DateToText(FEndDate), u'\''));
  const std::u16string Days = UpperTextFixed(DayNames());
  const std::u16string Every = u"EVERY " + IntToText(FInterval);
  switch (FRunType) {
    case jrOnce: Line(u"ONCE"); break;
    case jrDaily: Line(u"DAILY ON " + Days); break;
    case jrWeekly: Line(u"WEEKLY ON " + Days); break;
    case jrMonthly:
      // DayOfMonth 5 with DayOfWeek 5 and the months Jan and Dec gives "MONTHLY ON LAST FRI OF
      // JAN, DEC". DayOfMonth 0 with DayNumber 15 gives "MONTHLY ON DAY 15 OF …".
      Line(u"MONTHLY" +
           (FDayOfMonth != 0 ? u" ON " + UpperTextFixed(DayOfMonthName()) : u" ON DAY " + IntToText(FDayNumber)) +
           u" OF " + UpperTextFixed(MonthNames()));
      break;
    case jrEveryDays: Line(Every + u" DAYS"); break;
    case jrEveryWeeks: Line(Every + u" WEEKS ON " + Days); break;
    case jrHourly: Line(u"HOURLY ON " + Days); break;
    case jrEveryHours: Line(Every + u" HOURS ON " + Days); break;
    // An Interval of 3 gives "EVERY 3 MINUTES ON MON, WED".
    case jrEveryMinutes: Line(Every + u" MINUTES ON " + Days); break;
    case jrAtServerStart: Line(u"AT SERVER START"); break;
    // An unknown run type writes no schedule line.
    default: break;
  }
  Line(u"BETWEEN TIME " + QuoteText(TimeToText(FStartTime, true), u'\'') + u" AND TIME " +
       QuoteText(TimeToText(FEndTime, true), u'\''));
  if (!FRunCategory.empty()) Line(u"CATEGORY " + QuoteText(FRunCategory, u'\''));
  // The body starts at the exact upper-case BEGIN; what stands before it
  // (a header a client kept) is not part of the statement.
  const std::u16string& Body = FDefinition->Expression();
  size_t Begin = Body.find(u"BEGIN");
  // Without a BEGIN, the whole body is used.
  Line(TrimSQLText(Begin == std::u16string::npos ? std::u16string_view(Body) : std::u16string_view(Body).substr(Begin)));
  std::u16string DescriptionText = TrimSQLText(Description());
  if (!DescriptionText.empty()) Line(u"DESCRIPTION " + QuoteText(DescriptionText, u'\''));
  // The user version is written with two decimals.
  Line(u"VERSION " + CurrencyToSQLText(FUserVersion, 2));
  std::u16string AttributeText = TrimSQLText(Attributes());
  if (!AttributeText.empty()) Line(u"ATTRIBUTES " + QuoteText(AttributeText, u'\''));
  return Text;
}

std::u16string TQRVJob::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP JOB " + QuoteText(Name(), u'"');
}

bool TQRVJob::GetUseAttributes() const { return true; }

int32_t TQRVJob::GetLockOffset(TQRVLockType LockType) const {
  // Only shared and exclusive locks with a slot in 1..MaxJobCount get an offset. Other kinds, and
  // slot 0, get 0.
  return SlotLockOffset(LockType, FLockSlot, MaxJobCount, JobLockBase);
}

int32_t TQRVJob::GetLockRange(TQRVLockType LockType) const { return SlotLockRange(LockType, FLockSlot, MaxJobCount); }

const TQRVConfigObjectsClass& TQRVJobs::ClassType() { return JobsClass; }
const TQRVConfigObjectsClass& TQRVJobs::GetClassType() const { return ClassType(); }
std::u16string TQRVJobs::GetTypeName() const { return u"job"; }
// Each new job belongs to the same configuration as the collection.
std::unique_ptr<TQRVConfigObject> TQRVJobs::CreateObject() { return std::make_unique<TQRVJob>(Config()); }
// This caps the collection at the same count the lock slots allow.
int32_t TQRVJobs::GetMaxCount() const { return MaxJobCount; }

}  // namespace qrv
