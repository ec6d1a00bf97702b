// The local evaluator's schema definitions: CREATE and ALTER of the
// configuration's objects (databases, users, roles, jobs, stores,
// modules and their users) and of the catalog's views, routines,
// triggers and indexes, filled from their statements. Tables are in
// qrvlocaleval_table.cpp.
#include <memory>
#include <string>
#include <utility>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvlockable.h"
#include "catalog/qrvmodule_api.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvvalue.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

// Details of 202 when CREATE or ALTER MODULE probes the library at its
// path: no module entry point, or no library there at all.
constexpr std::u16string_view Detail202NotValidModule = u"The module %s is not a valid Vantrel module";
constexpr std::u16string_view Detail202ModuleMissing = u"The module %s does not exist";
// What the module probe answers for those two cases.
constexpr int32_t ModuleTypeNone = 0;
// The probe answers for the two failure cases named above. FillModule raises a module error for
// either one and accepts every other answer.
constexpr int32_t ModuleTypeMissing = 10;

// Remote-store settings a CREATE or ALTER STORE falls back to.
constexpr std::u16string_view DefaultStoreSignature = u"zrm_hallmarks";
constexpr std::u16string_view DefaultStoreEncryptionPassword = u"quorvantile";
// FillStore writes this and the other defaults on every remote store whose statement lacks the
// clause, so leaving a clause out replaces any earlier setting with the default.
constexpr int32_t DefaultStoreCompression = 6;
constexpr int32_t DefaultStoreTimeout = 180;
constexpr int32_t DefaultStorePingInterval = 60;
// A PING interval below this minimum is raised to it. Without PING, ping is switched off and the
// interval is set to DefaultStorePingInterval.
constexpr int32_t MinStorePingInterval = 30;

// Trigger action times and types as the catalog stores them.
constexpr int32_t TriggerBefore = 1;
constexpr int32_t TriggerAfter = 2;
constexpr int32_t TriggerError = 3;
constexpr int32_t TriggerInsert = 1;
constexpr int32_t TriggerUpdate = 2;
constexpr int32_t TriggerDelete = 3;
constexpr int32_t TriggerAll = 4;
constexpr int32_t TriggerLoad = 5;

// FillTextIndex stores this index type, while FillIndex stores itIndex.
constexpr int32_t TextIndexType = 4;

// The timing and event of a trigger routine node's operator.
void TriggerTiming(TQRVTokenOperator Operator, int32_t& Time, int32_t& Type) {
  // Each operator sets both outputs in a single case. Any other operator throws before Time or
  // Type is written, so FillTrigger has not yet changed the trigger.
  switch (Operator) {
    case toBEFOREINSERT: Time = TriggerBefore; Type = TriggerInsert; return;
    case toBEFOREUPDATE: Time = TriggerBefore; Type = TriggerUpdate; return;
    case toBEFOREDELETE: Time = TriggerBefore; Type = TriggerDelete; return;
    case toBEFOREALL: Time = TriggerBefore; Type = TriggerAll; return;
    case toBEFORELOAD: Time = TriggerBefore; Type = TriggerLoad; return;
    case toAFTERINSERT: Time = TriggerAfter; Type = TriggerInsert; return;
    case toAFTERUPDATE: Time = TriggerAfter; Type = TriggerUpdate; return;
    case toAFTERDELETE: Time = TriggerAfter; Type = TriggerDelete; return;
    case toAFTERALL: Time = TriggerAfter; Type = TriggerAll; return;
    case toAFTERLOAD: Time = TriggerAfter; Type = TriggerLoad; return;
    case toERRORINSERT: Time = TriggerError; Type = TriggerInsert; return;
    case toERRORUPDATE: Time = TriggerError; Type = TriggerUpdate; return;
    case toERRORDELETE: Time = TriggerError; Type = TriggerDelete; return;
    case toERRORALL: Time = TriggerError; Type = TriggerAll; return;
    case toERRORLOAD: Time = TriggerError; Type = TriggerLoad; return;
    default: throw Exception(u"The trigger statement has no timing");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Clause values

TQRVExprToken* TQRVLocalExprEvaluator::StatementSlot(const TQRVExprToken* T, int32_t Slot) {
  // Optional clauses are often absent, so this returns null for a null token, for a negative slot
  // such as the -1 that FillCommonClauses receives, or for a slot past the argument count. Callers
  // test the result rather than the slot.
  if (T == nullptr || Slot < 0 || Slot >= T->NumArguments()) return nullptr;
  return T->ArgumentTokens(Slot);
}

std::u16string TQRVLocalExprEvaluator::SourceText(std::u16string_view Text) {
  // Only trailing spaces, tabs, CR and LF are trimmed, and leading whitespace stays. For example,
  // "x > 1 \r\n" becomes "x > 1", and text that is all whitespace becomes empty.
  size_t End = Text.size();
  while (End > 0 && (Text[End - 1] == u' ' || Text[End - 1] == u'\t' || Text[End - 1] == u'\r' || Text[End - 1] == u'\n'))
    --End;
  return std::u16string(Text.substr(0, End));
}

// Each clause helper runs the token through EvaluateTokenValue and converts the value, so a clause
// is evaluated rather than read as raw token text.
std::u16string TQRVLocalExprEvaluator::ClauseText(TQRVExprToken* T) { return EvaluateTokenValue(T)->AsString(); }

int32_t TQRVLocalExprEvaluator::ClauseInteger(TQRVExprToken* T) { return EvaluateTokenValue(T)->AsInteger(); }

bool TQRVLocalExprEvaluator::ClauseBoolean(TQRVExprToken* T) { return EvaluateTokenValue(T)->AsBoolean(); }

// A slot of -1 skips that clause. The version clause is evaluated whenever its slot holds a token,
// but it is stored only on privileged schema objects and jobs. The attributes clause is evaluated
// and stored only on lockable objects. On any other object both are ignored without error.
void TQRVLocalExprEvaluator::FillCommonClauses(TQRVConfigObject& Object, TQRVExprToken* Statement,
                                               int32_t DescriptionSlot, int32_t VersionSlot, int32_t AttributesSlot) {
  if (TQRVExprToken* T = StatementSlot(Statement, DescriptionSlot)) Object.SetDescription(ClauseText(T));
  if (TQRVExprToken* T = StatementSlot(Statement, VersionSlot)) {
    const Currency Version = EvaluateTokenValue(T)->AsCurrency();
    if (auto* Schema = dynamic_cast<TQRVPrivilegedSchemaObject*>(&Object))
      Schema->SetUserVersion(Version);
    else if (auto* Job = dynamic_cast<TQRVJob*>(&Object))
      Job->SetUserVersion(Version);
  }
  if (TQRVExprToken* T = StatementSlot(Statement, AttributesSlot))
    if (auto* Lockable = dynamic_cast<TQRVLockableConfigObject*>(&Object)) Lockable->SetAttributes(ClauseText(T));
}

// ---------------------------------------------------------------------------
// Databases, users, roles

void TQRVLocalExprEvaluator::FillDatabase(TQRVDatabaseContainer& Database, TQRVExprToken* Statement) {
  // Every call sets both the storage mode and the path. A statement without PATH leaves the
  // database in memory with an empty path, whatever it was before.
  if (TQRVExprToken* Path = StatementSlot(Statement, DatabaseDefSlot::Path)) {
    Database.SetInMemory(false);
    Database.SetPath(ClauseText(Path));
  } else {
    Database.SetInMemory(true);
    Database.SetPath(u"");
  }
  // The encrypted-catalog flag changes only when its clause is present; otherwise it keeps its
  // previous value.
  if (TQRVExprToken* Encrypted = StatementSlot(Statement, DatabaseDefSlot::EncryptedCatalog))
    Database.SetEncryptedCatalog(ClauseBoolean(Encrypted));
  FillCommonClauses(Database, Statement, DatabaseDefSlot::Description, -1, DatabaseDefSlot::Attributes);
}

void TQRVLocalExprEvaluator::FillUser(TQRVUser& User, TQRVExprToken* Statement) {
  // The password is replaced only when given, so an omitted PASSWORD keeps the current one.
  if (TQRVExprToken* Password = StatementSlot(Statement, UserDefSlot::Password)) User.SetPassword(ClauseText(Password));
  FillCommonClauses(User, Statement, UserDefSlot::Description, -1, UserDefSlot::Attributes);
}

void TQRVLocalExprEvaluator::FillRole(TQRVRole& Role, TQRVExprToken* Statement) {
  FillCommonClauses(Role, Statement, RoleDefSlot::Description, -1, RoleDefSlot::Attributes);
}

// ---------------------------------------------------------------------------
// Jobs

void TQRVLocalExprEvaluator::FillJob(TQRVJob& Job, TQRVExprToken* Statement) {
  // The whole statement text is stored as the job definition before any clause is read.
  Job.Definition().SetExpression(Statement->TokenConstant());
  if (TQRVExprToken* RunAs = StatementSlot(Statement, JobDefSlot::RunAs)) {
    // The RUN AS name is looked up among the users of the job's own configuration, so the job must
    // already belong to one for this clause to work.
    if (Job.Config() == nullptr) throw Exception(u"The job has no configuration");
    Job.SetRunUser(static_cast<TQRVUser*>(Job.Config()->Users().FindByName(RunAs->Name(), true)));
  }
  // The interval, every day and month flag, the day number, the day of week and the day of month
  // are all reset. After that, only the fields that the chosen run type fills carry a value. Start
  // and end dates are set only when their clauses are present.
  Job.SetInterval(0);
  if (TQRVExprToken* From = StatementSlot(Statement, JobDefSlot::FromDate)) Job.SetStartDate(EvaluateTokenValue(From)->AsDate());
  if (TQRVExprToken* To = StatementSlot(Statement, JobDefSlot::ToDate)) Job.SetEndDate(EvaluateTokenValue(To)->AsDate());
  for (int32_t Day = 1; Day <= DayListSlot::Count; ++Day) Job.SetDays(Day, false);
  for (int32_t Month = 1; Month <= MonthListSlot::Count; ++Month) Job.SetMonths(Month, false);
  Job.SetDayNumber(0);
  Job.SetDayOfWeek(0);
  Job.SetDayOfMonth(0);

  // A listed day (month) is set exactly when its place holds a name; no
  // list at all sets every one.
  auto FillList = [](TQRVExprToken* List, int32_t Count, auto Set) {
    for (int32_t I = 0; I < Count; ++I) Set(I + 1, List == nullptr || StatementSlot(List, I) != nullptr);
  };
  auto FillDays = [&] {
    FillList(StatementSlot(Statement, JobDefSlot::Days), DayListSlot::Count,
             [&](int32_t Index, bool On) { Job.SetDays(Index, On); });
  };
  const TQRVExprToken* Schedule = StatementSlot(Statement, JobDefSlot::Schedule);
  // The run type is the schedule token's ID, or Once when there is no schedule clause.
  const int32_t RunType = Schedule != nullptr ? Schedule->TokenID() : JobRunType::Once;
  Job.SetRunType(RunType);
  switch (RunType) {
    case JobRunType::Daily:
    case JobRunType::Weekly:
    case JobRunType::Hourly:
      // Daily, weekly and hourly runs restrict only the days, and their interval stays 0.
      FillDays();
      break;
    case JobRunType::Monthly: {
      // A day-of-month number takes precedence over the ordinal clause, so only one of the two is
      // read.
      if (TQRVExprToken* DayNumber = StatementSlot(Statement, JobDefSlot::DayOfMonth)) {
        Job.SetDayNumber(ClauseInteger(DayNumber));
      } else if (TQRVExprToken* Ordinal = StatementSlot(Statement, JobDefSlot::Ordinal)) {
        // Without FIRST ... LAST the ordinal is empty and stays 0.
        if (!Ordinal->TokenConstant().empty()) Job.SetDayOfMonth(ClauseInteger(Ordinal));
        // The weekday comes from the ordinal token's own Day slot, not from the statement.
        if (TQRVExprToken* Day = StatementSlot(Ordinal, OrdinalSlot::Day)) Job.SetDayOfWeek(ClauseInteger(Day));
      }
      // Only the monthly run type fills the month flags; every other run type leaves all months
      // off after the reset above.
      FillList(StatementSlot(Statement, JobDefSlot::Months), MonthListSlot::Count,
               [&](int32_t Index, bool On) { Job.SetMonths(Index, On); });
      break;
    }
    // An every-N-days run sets the interval but no day flags, so all days stay off.
    case JobRunType::EveryDays:
      if (TQRVExprToken* Every = StatementSlot(Statement, JobDefSlot::Every)) Job.SetInterval(ClauseInteger(Every));
      break;
    case JobRunType::EveryWeeks:
    case JobRunType::EveryHours:
    case JobRunType::EveryMinutes:
      // For runs every N weeks, hours or minutes, the interval is combined with the day list.
      if (TQRVExprToken* Every = StatementSlot(Statement, JobDefSlot::Every)) Job.SetInterval(ClauseInteger(Every));
      FillDays();
      break;
    default:
      break;
  }
  if (TQRVExprToken* Start = StatementSlot(Statement, JobDefSlot::StartTime))
    Job.SetStartTime(EvaluateTokenValue(Start)->AsTime());
  if (TQRVExprToken* End = StatementSlot(Statement, JobDefSlot::EndTime)) Job.SetEndTime(EvaluateTokenValue(End)->AsTime());
  TQRVExprToken* Category = StatementSlot(Statement, JobDefSlot::Category);
  // The category is always overwritten, so omitting it clears any previous category.
  Job.SetRunCategory(Category != nullptr ? ClauseText(Category) : std::u16string());
  // Jobs pass a version slot, which FillCommonClauses applies through its TQRVJob branch.
  FillCommonClauses(Job, Statement, JobDefSlot::Description, JobDefSlot::Version, JobDefSlot::Attributes);
}

// ---------------------------------------------------------------------------
// Stores

void TQRVLocalExprEvaluator::FillStore(TQRVStore& Store, TQRVExprToken* Statement) {
  // A PATH clause gives store type 1, not in memory, at that path, and none of the remote settings
  // below are touched. Without PATH the store type is 2 and the remote settings are filled.
  if (TQRVExprToken* Path = StatementSlot(Statement, StoreDefSlot::Path)) {
    Store.SetStoreType(1);
    Store.SetInMemory(false);
    Store.SetPath(ClauseText(Path));
  } else {
    Store.SetStoreType(2);
    // Address and host exclude each other. Whichever is read clears the other, and address wins if
    // both are present. With neither clause, both keep their old values.
    if (TQRVExprToken* Address = StatementSlot(Statement, StoreDefSlot::Address)) {
      Store.SetAddress(ClauseText(Address));
      Store.SetHostName(u"");
    } else if (TQRVExprToken* Host = StatementSlot(Statement, StoreDefSlot::Host)) {
      Store.SetHostName(ClauseText(Host));
      Store.SetAddress(u"");
    }
    // Port and service follow the same rule as address and host, with port taking precedence. A
    // service clears the port to 0.
    if (TQRVExprToken* Port = StatementSlot(Statement, StoreDefSlot::Port)) {
      Store.SetPort(ClauseInteger(Port));
      Store.SetService(u"");
    } else if (TQRVExprToken* Service = StatementSlot(Statement, StoreDefSlot::Service)) {
      Store.SetService(ClauseText(Service));
      Store.SetPort(0);
    }
    TQRVExprToken* Signature = StatementSlot(Statement, StoreDefSlot::Signature);
    // The signature, encryption password, compression and timeout fall back to the defaults above
    // when absent, so none of them keeps an earlier value.
    Store.SetSignature(Signature != nullptr ? ClauseText(Signature) : std::u16string(DefaultStoreSignature));
    // Encryption is on exactly when the ENCRYPTED slot holds a token; the clause's value is never
    // evaluated.
    Store.SetEncrypted(StatementSlot(Statement, StoreDefSlot::Encrypted) != nullptr);
    TQRVExprToken* Password = StatementSlot(Statement, StoreDefSlot::EncryptionPassword);
    Store.SetEncryptionPassword(Password != nullptr ? ClauseText(Password)
                                                    : std::u16string(DefaultStoreEncryptionPassword));
    TQRVExprToken* Compression = StatementSlot(Statement, StoreDefSlot::Compression);
    Store.SetCompression(Compression != nullptr ? ClauseInteger(Compression) : DefaultStoreCompression);
    TQRVExprToken* Timeout = StatementSlot(Statement, StoreDefSlot::Timeout);
    Store.SetTimeout(Timeout != nullptr ? ClauseInteger(Timeout) : DefaultStoreTimeout);
    if (TQRVExprToken* Ping = StatementSlot(Statement, StoreDefSlot::Ping)) {
      Store.SetPing(true);
      const int32_t Interval = ClauseInteger(Ping);
      // For example, PING 10 stores 30 and PING 45 stores 45.
      Store.SetPingInterval(Interval < MinStorePingInterval ? MinStorePingInterval : Interval);
    } else {
      Store.SetPing(false);
      Store.SetPingInterval(DefaultStorePingInterval);
    }
    // The user name and remote store are taken as token names rather than evaluated, and are not
    // looked up here. Like the user password, they keep their old values when absent.
    if (TQRVExprToken* User = StatementSlot(Statement, StoreDefSlot::User)) Store.SetUserName(User->Name());
    if (TQRVExprToken* UserPassword = StatementSlot(Statement, StoreDefSlot::Password))
      Store.SetPassword(ClauseText(UserPassword));
    if (TQRVExprToken* Remote = StatementSlot(Statement, StoreDefSlot::RemoteStore)) Store.SetRemoteStore(Remote->Name());
  }
  FillCommonClauses(Store, Statement, StoreDefSlot::Description, -1, StoreDefSlot::Attributes);
}

// ---------------------------------------------------------------------------
// Modules and the objects that use them

void TQRVLocalExprEvaluator::FillModuleUser(TQRVModuleUser& Object, TQRVExprToken* Statement, int32_t ModuleSlot,
                                            int32_t DescriptionSlot, int32_t ModuleType, bool Creating) {
  // Only creation binds a module. The named module is looked up in the object's configuration,
  // attached, and checked against the expected module type. On ALTER the module stays as it was
  // and only the description is applied.
  if (Creating) {
    TQRVExprToken* ModuleToken = StatementSlot(Statement, ModuleSlot);
    if (ModuleToken == nullptr) throw Exception(u"The statement names no module");
    if (Object.Config() == nullptr) throw Exception(u"The object has no configuration");
    auto* Module = static_cast<TQRVModule*>(Object.Config()->Modules().FindByName(ModuleToken->Name(), true));
    Object.SetModule(Module);
    Module->CheckModuleType(ModuleType);
  }
  // Module users take only a description, so the version and attributes slots are -1.
  FillCommonClauses(Object, Statement, DescriptionSlot, -1, -1);
}

void TQRVLocalExprEvaluator::FillMigrator(TQRVMigrator& Migrator, TQRVExprToken* Statement, bool Creating) {
  FillModuleUser(Migrator, Statement, ModuleObjectDefSlot::Module, ModuleObjectDefSlot::Description, mtMigrator,
                 Creating);
}

void TQRVLocalExprEvaluator::FillTextFilter(TQRVTextFilter& TextFilter, TQRVExprToken* Statement, bool Creating) {
  FillModuleUser(TextFilter, Statement, TextFilterDefSlot::Module, TextFilterDefSlot::Description, mtTextFilter,
                 Creating);
  // The filter type can be set only on creation, so an ALTER ignores a TYPE clause.
  if (!Creating) return;
  if (TQRVExprToken* Type = StatementSlot(Statement, TextFilterDefSlot::Type)) TextFilter.SetFilterType(ClauseText(Type));
}

void TQRVLocalExprEvaluator::FillWordGenerator(TQRVWordGenerator& WordGenerator, TQRVExprToken* Statement,
                                               bool Creating) {
  FillModuleUser(WordGenerator, Statement, ModuleObjectDefSlot::Module, ModuleObjectDefSlot::Description,
                 mtWordGenerator, Creating);
}

void TQRVLocalExprEvaluator::FillModule(TQRVModule& Module, TQRVExprToken* Statement, bool Altering) {
  // The library of the old path must not stay mapped under the new one.
  if (Altering && Module.ModuleInstance() != 0) Module.UnloadModule(true);
  // Without PATH the module keeps its old path, and the probe below runs against that path again.
  if (TQRVExprToken* Path = StatementSlot(Statement, ModuleDefSlot::Path)) Module.SetPath(ClauseText(Path));
  FillCommonClauses(Module, Statement, ModuleDefSlot::Description, -1, -1);
  // The type is read after the path is set, so the probe sees the new path.
  const int32_t Type = Module.ModuleType();
  // The detail is formatted with the module's path in place of %s before RaiseModuleError receives
  // it.
  if (Type == ModuleTypeNone) Module.RaiseModuleError(FormatMsg(Detail202NotValidModule, {Module.Path()}));
  if (Type == ModuleTypeMissing) Module.RaiseModuleError(FormatMsg(Detail202ModuleMissing, {Module.Path()}));
}

// ---------------------------------------------------------------------------
// Views and routines

void TQRVLocalExprEvaluator::FillView(TQRVView& View, TQRVExprToken* Statement) {
  // The view is rebuilt only when the statement text differs from the stored definition. If the
  // text is unchanged, columns, indexes and updateability stay as they are, and only the check
  // option and the common clauses are applied.
  const std::u16string& Text = Statement->TokenConstant();
  if (Text != View.Definition().Expression()) {
    // Indexes and columns are cleared before the result table is built, so the new query's columns
    // replace the old ones.
    View.Indexes().Clear();
    View.Columns().Clear();
    View.Definition().SetExpression(Text);
    TQRVExprToken* Query = StatementSlot(Statement, ViewDefSlot::Query);
    TQRVCatalog* Catalog = View.Catalog();
    // If there is no query slot, the token is not a query, or the view has no catalog, the new
    // text is stored but the view is left with no columns or indexes.
    if (Query != nullptr && Query->TokenType() == ttQUERY && Catalog != nullptr) {
      int32_t LiveIndex = -1;
      const bool Live = Catalog->ReturnsLiveResult(*Query, LiveIndex);
      if (Live)
        Catalog->BuildLiveResultTable(*Query, View);
      else
        Catalog->BuildResultTable(*Query, View, false, true);
      // A view is updateable exactly when the catalog reports a live result for its query.
      View.SetUpdateable(Live);
    }
  }
  // WITH CHECK changes only when its clause is present.
  if (TQRVExprToken* Check = StatementSlot(Statement, ViewDefSlot::CheckOption)) View.SetWithCheck(ClauseBoolean(Check));
  FillCommonClauses(View, Statement, ViewDefSlot::Description, ViewDefSlot::Version, ViewDefSlot::Attributes);
}

void TQRVLocalExprEvaluator::FillRoutine(TQRVRoutine& Routine, TQRVExprToken* Statement) {
  // BuildParams, BuildResultParam and BuildModule all read the same header token from the routine
  // slot, in that order, after the definition text has been stored.
  Routine.Definition().SetExpression(Statement->TokenConstant());
  TQRVExprToken* Header = StatementSlot(Statement, RoutineDefSlot::Routine);
  Routine.BuildParams(Header);
  Routine.BuildResultParam(Header);
  Routine.BuildModule(Header);
  FillCommonClauses(Routine, Statement, RoutineDefSlot::Description, RoutineDefSlot::Version,
                    RoutineDefSlot::Attributes);
}

void TQRVLocalExprEvaluator::FillFunction(TQRVFunction& Function, TQRVExprToken* Statement) {
  // Functions and procedures are filled by the same routine code, with nothing different between
  // them.
  FillRoutine(Function, Statement);
}

void TQRVLocalExprEvaluator::FillProcedure(TQRVProcedure& Procedure, TQRVExprToken* Statement) {
  FillRoutine(Procedure, Statement);
}

// ---------------------------------------------------------------------------
// Triggers

void TQRVLocalExprEvaluator::AddTriggerColumn(TQRVVirtualTable& Table, TQRVTrigger& Trigger,
                                              TQRVExprToken* ColumnToken) {
  // The named column is looked up in the trigger's table. A new entry from the trigger's column
  // list is pointed at it and appended, so the list follows the statement's order.
  auto* Column = static_cast<TQRVColumn*>(Table.Columns().FindByName(ColumnToken->Name(), true));
  std::unique_ptr<TQRVConfigObject> Entry = Trigger.TriggerColumns().GetNewObject();
  static_cast<TQRVTriggerColumn*>(Entry.get())->SetColumn(Column);
  Trigger.TriggerColumns().Add(std::move(Entry));
}

void TQRVLocalExprEvaluator::FillTrigger(TQRVVirtualTable& Table, TQRVTrigger& Trigger, TQRVExprToken* Statement) {
  TQRVExprToken* Routine = StatementSlot(Statement, TriggerDefSlot::Routine);
  if (Routine == nullptr) throw Exception(u"The trigger statement has no routine");
  int32_t Time = 0, Type = 0;
  // The routine token's operator gives both timing and event. For example, toAFTERUPDATE yields
  // time TriggerAfter (2) and type TriggerUpdate (2).
  TriggerTiming(Routine->TokenOperator(), Time, Type);
  Trigger.SetActionTime(Time);
  Trigger.SetActionType(Type);
  // The column list is cleared and refilled on every call, skipping empty argument slots, so a
  // statement without columns leaves the trigger with none.
  Trigger.TriggerColumns().Clear();
  if (TQRVExprToken* Columns = StatementSlot(Statement, TriggerDefSlot::Columns))
    for (int32_t I = 0; I < Columns->NumArguments(); ++I)
      if (TQRVExprToken* C = Columns->ArgumentTokens(I)) AddTriggerColumn(Table, Trigger, C);
  // The AT clause is 1-based while the stored position is 0-based. AT 3 stores 2, remembers the
  // previous position and flags the change. Without AT the flag is cleared and the position is
  // kept.
  if (TQRVExprToken* At = StatementSlot(Statement, TriggerDefSlot::Position)) {
    const int32_t Position = ClauseInteger(At);
    Trigger.SetPositionChanged(true);
    Trigger.SetOldPosition(Trigger.Position());
    Trigger.SetPosition(Position - 1);
  } else {
    Trigger.SetPositionChanged(false);
  }
  TQRVExprToken* When = StatementSlot(Statement, TriggerDefSlot::When);
  // The WHEN condition is stored without trailing whitespace, or cleared when there is no WHEN
  // clause.
  Trigger.ConditionExpr().SetExpression(When != nullptr ? SourceText(When->TokenConstant()) : std::u16string());
  Trigger.Definition().SetExpression(Statement->TokenConstant());
  FillCommonClauses(Trigger, Statement, TriggerDefSlot::Description, -1, -1);
}

// ---------------------------------------------------------------------------
// Indexes and collations

void TQRVLocalExprEvaluator::ResolveCollation(TQRVExprToken* T) {
  // A datatype token reads its collation slot, and a column token reads the first argument of its
  // COLLATE slot. Any other token is itself the reference. Unless this yields a collation
  // reference, the method does nothing.
  if (T == nullptr) return;
  TQRVExprToken* Reference = T;
  if (T->TokenType() == ttDATATYPE) {
    Reference = StatementSlot(T, DataTypeSlot::Collation);
  } else if (T->TokenType() == ttCOLUMN) {
    TQRVExprToken* Collate = StatementSlot(T, IndexColumnSlot::Collate);
    Reference = StatementSlot(Collate, 0);
  }
  if (Reference == nullptr || Reference->TokenType() != ttCOLLATIONREF) return;
  bool CaseInsensitive = false, AccentInsensitive = false, KanaInsensitive = false, WidthInsensitive = false;
  // ParseCollationSuffixes returns the base name that is looked up and sets the four insensitivity
  // flags.
  const std::u16string Base =
      ParseCollationSuffixes(Reference->Name(), CaseInsensitive, AccentInsensitive, KanaInsensitive, WidthInsensitive);
  TQRVStorageSessionManager* Session = CurrentSession();
  TQRVConfig* Config = Session != nullptr ? Session->Config() : nullptr;
  // Without a current session or configuration there are no collations to search, so error 401 is
  // raised naming the base collation.
  if (Config == nullptr) throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"collation", Base}));
  TQRVConfigObject* Collation = Config->Collations().FindByName(Base, true);
  // The reference and the outer token both get the collation ID and flags, so a caller such as
  // AddIndexColumn can read them from the token it passed in.
  for (TQRVExprToken* Target : {Reference, T}) {
    Target->SetCollation(Collation->ID());
    Target->SetIgnoreCase(CaseInsensitive);
    Target->SetIgnoreAccent(AccentInsensitive);
    Target->SetIgnoreKana(KanaInsensitive);
    Target->SetIgnoreWidth(WidthInsensitive);
  }
}

void TQRVLocalExprEvaluator::AddIndexColumn(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* ColumnToken) {
  // The source column is looked up by name in the table. COLLATE is optional: when present, the
  // collation is resolved onto the column token and then copied to the index column.
  auto* Column = static_cast<TQRVColumn*>(Table.Columns().FindByName(ColumnToken->Name(), true));
  std::unique_ptr<TQRVConfigObject> Entry = Index.IndexColumns().GetNewObject();
  auto* IndexColumn = static_cast<TQRVIndexColumn*>(Entry.get());
  IndexColumn->SetSourceColumn(Column);
  if (StatementSlot(ColumnToken, IndexColumnSlot::Collate) != nullptr) {
    ResolveCollation(ColumnToken);
    IndexColumn->SetCollation(ColumnToken->Collation());
  }
  // A direction of toDESC makes the column descending, and any other direction operator makes it
  // ascending. Without a direction slot the flag is not set here.
  if (const TQRVExprToken* Direction = StatementSlot(ColumnToken, IndexColumnSlot::Direction))
    IndexColumn->SetDescending(Direction->TokenOperator() == toDESC);
  Index.IndexColumns().Add(std::move(Entry));
}

void TQRVLocalExprEvaluator::FillIndexColumns(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* Statement) {
  // The column list is cleared and refilled from the statement in order, skipping empty argument
  // slots, and then the description is applied.
  Index.IndexColumns().Clear();
  if (TQRVExprToken* Columns = StatementSlot(Statement, IndexDefSlot::Columns))
    for (int32_t I = 0; I < Columns->NumArguments(); ++I)
      if (TQRVExprToken* C = Columns->ArgumentTokens(I)) AddIndexColumn(Table, Index, C);
  FillCommonClauses(Index, Statement, IndexDefSlot::Description, -1, -1);
}

void TQRVLocalExprEvaluator::FillIndex(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* Statement) {
  Index.SetIndexType(itIndex);
  FillIndexColumns(Table, Index, Statement);
}

void TQRVLocalExprEvaluator::FillTextIndex(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* Statement) {
  Index.SetIndexType(TextIndexType);
  // The word length is set before the columns and keeps its value when absent. The filter-type
  // column and the word generator, by contrast, are reset to null when their clauses are missing.
  if (TQRVExprToken* Length = StatementSlot(Statement, IndexDefSlot::WordLength))
    Index.SetTextWordLength(ClauseInteger(Length));
  FillIndexColumns(Table, Index, Statement);
  if (TQRVExprToken* FilterColumn = StatementSlot(Statement, IndexDefSlot::FilterTypeColumn))
    Index.SetTextFilterTypeColumn(static_cast<TQRVColumn*>(Table.Columns().FindByName(FilterColumn->Name(), true)));
  else
    Index.SetTextFilterTypeColumn(nullptr);
  if (TQRVExprToken* Generator = StatementSlot(Statement, IndexDefSlot::WordGenerator)) {
    // The word generator is looked up among the index's configuration's word generators, so the
    // index must already belong to a configuration.
    if (Index.Config() == nullptr) throw Exception(u"The index has no configuration");
    Index.SetWordGenerator(
        static_cast<TQRVWordGenerator*>(Index.Config()->WordGenerators().FindByName(Generator->Name(), true)));
  } else {
    Index.SetWordGenerator(nullptr);
  }
}

}  // namespace qrv
