/*
 * Checks that text filters, word generators, migrators and jobs survive RoundTrip with their
 * fields intact, that records follow renames of the objects they name, and that older stream
 * layouts load according to config version gates. It also covers module and job lock slots and
 * offsets, and how loading a saved module list merges it by name into a live one. Job schedule
 * fields are tested as well, along with the catalog-expression classes behind job bodies and free
 * statements. Every test uses a fresh TQRVConfig.
 */
#include "catalog/qrvrecords.h"

#include <gtest/gtest.h>

#include "catalog/config_test_doubles.h"
#include "catalog/privilege_test_util.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvjob.h"

namespace qrv {
namespace {

using test::AddUser;
using test::ExpectEngineError;
using test::RoundTrip;

TEST(Records, FiltersGeneratorsAndMigratorsRoundTrip) {
  TQRVConfig Config;
  Config.SetVersion(CurrentConfigVersion);
  // The default word generator exists from construction, with the fixed ID 3 and the system-object
  // flag.
  EXPECT_EQ(Config.DefaultWordGenerator()->ID(), 3);
  EXPECT_EQ(Config.DefaultWordGenerator()->Name(), u"Default");
  EXPECT_TRUE(Config.DefaultWordGenerator()->SystemObject());

  TQRVTextFilter Filter(&Config), FilterCopy(&Config);
  Filter.SetName(u"Pdf");
  Filter.SetFilterType(u"PDF");
  Filter.SetModuleName(u"PdfMod");
  // After RoundTrip the copy is checked only for fields set before it.
  RoundTrip(Config, Filter, FilterCopy);
  EXPECT_EQ(FilterCopy.FilterType(), u"PDF");
  EXPECT_EQ(FilterCopy.ModuleName(), u"PdfMod");

  TQRVWordGenerator Gen(&Config), GenCopy(&Config);
  Gen.SetName(u"Words");
  Gen.SetModuleName(u"WordMod");
  RoundTrip(Config, Gen, GenCopy);
  EXPECT_EQ(GenCopy.ModuleName(), u"WordMod");

  auto Module = std::make_unique<TQRVModule>(&Config);
  Module->SetName(u"Mig");
  Module->SetPath(u"mods\\mig.dll");
  TQRVModule* M = Config.Modules().Add(std::move(Module));
  // Adding a module to the list leaves its ID at 0.
  EXPECT_EQ(M->ID(), 0) << "modules keep ID 0";
  auto Migrator = std::make_unique<TQRVMigrator>(&Config);
  Migrator->SetName(u"FromOld");
  // "MIG" differs in case from the module "Mig", yet CREATE SQL prints "Mig", so the name resolves
  // to the module and prints the module's own spelling.
  Migrator->SetModuleName(u"MIG");
  TQRVMigrator* Mg = Config.Migrators().Add(std::move(Migrator));
  EXPECT_EQ(Mg->GetCreateSQL(false, false), u"CREATE MIGRATOR \"FromOld\"\r\nMODULE \"Mig\"");
  // Clauses are joined by CRLF, and the path is single-quoted with its backslash kept as is.
  EXPECT_EQ(M->GetCreateSQL(false, false), u"CREATE MODULE \"Mig\"\r\nPATH 'mods\\mig.dll'");
  EXPECT_EQ(M->GetDropSQL(false, false), u"DROP MODULE \"Mig\"");
  TQRVMigrator MgCopy(&Config);
  RoundTrip(Config, *Mg, MgCopy);

  // Renaming the module follows into every record naming it.
  M->UpdateDependencies();
  // The migrator is the module's only dependent.
  EXPECT_EQ(M->Dependencies().Count(), 1);
  M->AlterDependencies(u"Migr");
  EXPECT_EQ(Mg->ModuleName(), u"Migr");
  Mg->SetModuleName(u"Nothing");
  // Module() resolves the stored name on each call and raises 401 when nothing matches.
  ExpectEngineError([&] { Mg->Module(); }, 401, u"The module Nothing does not exist");
}

TEST(Records, ModuleLockSlotsAndMergeByName) {
  TQRVConfig Config;
  // Both configs and the stream use character set 1, so what one saves the other reads.
  Config.SetCharacterSet(1);
  Config.SetVersion(CurrentConfigVersion);
  for (const char16_t* Name : {u"A", u"B", u"C"}) {
    auto Module = std::make_unique<TQRVModule>(&Config);
    Module->SetName(Name);
    Module->SetPath(std::u16string(Name) + u".dll");
    // GetNewModuleLockSlot hands out 1, 2 and 3 in turn, so C, added third, holds slot 3.
    Module->SetLockSlot(Config.GetNewModuleLockSlot());
    Config.Modules().Add(std::move(Module));
  }
  TQRVModule* C = Config.Modules().GetModule(2);
  EXPECT_EQ(C->LockSlot(), 3);
  // The offset is the slot times 4096 plus a fixed base: slot 3 gives 3 * 4096 plus the base, and
  // A's slot 1 gives 4096 plus the base; the write range is 0.
  EXPECT_EQ(C->GetLockOffset(ltShared), 3 * 4096 + 50339842);
  EXPECT_EQ(Config.Modules().GetModule(0)->GetLockOffset(ltExclusive), 4096 + 50339842);
  EXPECT_EQ(C->GetLockRange(ltWrite), 0);

  // Another process dropped B: C keeps its own object, B's goes.
  TQRVConfig Other;
  Other.SetCharacterSet(1);
  Other.SetVersion(CurrentConfigVersion);
  Other.Modules().Assign(Config.Modules(), false);
  // Slots are set by hand to match Config's, so the saved records agree with the live ones.
  for (int32_t I = 0; I < 3; ++I) Other.Modules().GetModule(I)->SetLockSlot(I + 1);
  Other.Modules().Delete(1);
  TQRVMemoryStream S(1);
  Other.Modules().Save(S, false);
  std::vector<std::string> Removed;
  Config.SetOnObjectRemoved([&](TQRVConfigObject& O) { Removed.push_back(test::Utf8(O.Name())); });
  S.SetPosition(0);
  // Load merges by name: C keeps the same object at index 1 with its path and slot, and B, missing
  // from the stream, fires the removal callback once.
  Config.Modules().Load(S);
  ASSERT_EQ(Config.Modules().Count(), 2);
  EXPECT_EQ(Config.Modules().GetModule(1), C);
  EXPECT_EQ(C->Path(), u"C.dll");
  EXPECT_EQ(C->LockSlot(), 3);
  EXPECT_EQ(Removed, std::vector<std::string>{"B"});
}

TEST(Records, ModuleSlotGates) {
  // A module record: ID 0, name, description, hidden, read-only, path, slot.
  auto Write = [](TQRVMemoryStream& S, const char16_t* Name, int32_t Slot, bool WithSlot) {
    S.WriteInteger(0);
    S.WriteString(Name);
    S.WriteString(u"");
    S.WriteBoolean(false);
    S.WriteBoolean(false);
    S.WriteString(u"x.dll");
    if (WithSlot) S.WriteInteger(Slot);
  };
  struct Case {
    int64_t Version;
    bool Fix;
    int32_t Stored, Expected;
  };
  // At 20300 no slot is stored, so 0. At 20400 a stored 7 is kept unless the fix flag clears it to
  // 0. At 20500 both a stored 0 and 5000 become 1.
  for (const Case& C : {Case{20300, false, 7, 0}, Case{20400, false, 7, 7}, Case{20400, true, 7, 0},
                        Case{20500, false, 0, 1}, Case{20500, false, 5000, 1}}) {
    TQRVConfig Config;
    Config.SetVersion(Currency::FromRaw(C.Version));
    Config.SetFixModuleLockSlot(C.Fix);
    TQRVMemoryStream S(1);
    S.WriteInteger(2);
    Write(S, u"M1", C.Stored, C.Version >= 20400);
    Write(S, u"M2", 9, C.Version >= 20400);
    S.SetPosition(0);
    Config.Modules().Load(S);
    // A fully consumed stream shows that the gated reads match the writes; otherwise M2 would be
    // read from the wrong place.
    EXPECT_EQ(S.Position(), S.Size()) << C.Version << " the next module still loads intact";
    ASSERT_EQ(Config.Modules().Count(), 2);
    EXPECT_EQ(Config.Modules().GetModule(0)->LockSlot(), C.Expected) << C.Version << " " << C.Fix;
    EXPECT_EQ(Config.Modules().GetModule(1)->Path(), u"x.dll");
  }
  // With the flag on, an unassigned module takes a free slot when saved.
  TQRVConfig Config;
  Config.SetFixModuleLockSlot(true);
  auto Module = std::make_unique<TQRVModule>(&Config);
  Module->SetName(u"M");
  TQRVModule* M = Config.Modules().Add(std::move(Module));
  TQRVMemoryStream Out(1);
  M->Save(Out, false);
  // Saving with the flag on gave the slot-less module the first free slot, 1.
  EXPECT_EQ(M->LockSlot(), 1);
}

TEST(Records, JobsRoundTripGatesAndRunUser) {
  TQRVConfig Config;
  Config.SetVersion(CurrentConfigVersion);
  TQRVUser* U = AddUser(Config, u"Runner");
  auto New = Config.Jobs().GetNewObject();
  auto* J = static_cast<TQRVJob*>(New.get());
  J->SetName(u"Nightly");
  // A new job starts enabled, with user version raw 10000.
  EXPECT_TRUE(J->Enabled());
  EXPECT_EQ(J->UserVersion(), Currency::FromRaw(10000));
  J->SetRunUser(U);
  J->SetRunCategory(u"Batch");
  J->SetRunType(jrWeekly);
  J->SetStartDate(739000);
  J->SetEndDate(739100);
  // Start time rounds down to the whole second (3600123 to 3600000); end time rounds up to the
  // last millisecond of its second (61200000 to 61200999).
  J->SetStartTime(3600123);
  J->SetEndTime(61200000);
  EXPECT_EQ(J->StartTime(), 3600000);
  EXPECT_EQ(J->EndTime(), 61200999) << "the window covers the whole last second";
  // Days 1 and 3 show as Mon and Wed; months set as 12 then 1 are listed in calendar order.
  J->SetDays(1, true);
  J->SetDays(3, true);
  J->SetMonths(12, true);
  J->SetMonths(1, true);
  // DayOfMonth 5 together with DayOfWeek 5 reads as "Last Fri".
  J->SetDayOfMonth(5);
  J->SetDayOfWeek(5);
  J->SetLastRun(63876747967890);
  J->SetLockSlot(Config.GetNewJobLockSlot());
  J->Definition().SetExpression(u"BEGIN\r\nEXECUTE IMMEDIATE 'x';\r\nEND");
  EXPECT_EQ(J->DayNames(), u"Mon, Wed");
  EXPECT_EQ(J->MonthNames(), u"Jan, Dec");
  EXPECT_EQ(J->DayOfMonthName(), u"Last Fri");
  auto* Added = static_cast<TQRVJob*>(Config.Jobs().Add(std::move(New)));
  // The first job slot is 1, and job offsets use a different base from module offsets.
  EXPECT_EQ(Added->LockSlot(), 1);
  EXPECT_EQ(Added->GetLockOffset(ltShared), 16785410 + 4096);
  EXPECT_EQ(Added->GetDropSQL(false, false), u"DROP JOB \"Nightly\"");

  TQRVJob Copy(&Config);
  RoundTrip(Config, *Added, Copy);
  EXPECT_EQ(Copy.RunUserName(), u"Runner");
  EXPECT_EQ(Copy.RunUser(), U);
  EXPECT_EQ(Copy.EndTime(), 61200999);
  EXPECT_EQ(Copy.DayNames(), u"Mon, Wed");
  EXPECT_EQ(Copy.MonthNames(), u"Jan, Dec");
  EXPECT_EQ(Copy.LastRun(), 63876747967890);
  EXPECT_EQ(Copy.Definition().Expression(), Added->Definition().Expression());
  // The loaded copy carries the current config version as its routine version.
  EXPECT_EQ(Copy.RoutineVersion(), CurrentConfigVersion);

  // Without weekday flags DAILY runs every day; WEEKLY stays as read.
  for (int32_t Type : {jrDaily, jrWeekly, jrHourly, jrEveryWeeks, jrEveryMinutes}) {
    // All weekday flags are cleared for each run type; after loading, every type except weekly and
    // every-weeks gets all seven days.
    for (int32_t D = 1; D <= 7; ++D) Added->SetDays(D, false);
    Added->SetRunType(Type);
    TQRVJob Loaded(&Config);
    RoundTrip(Config, *Added, Loaded);
    bool Expected = Type != jrWeekly && Type != jrEveryWeeks;
    EXPECT_EQ(Loaded.DayNames(), Expected ? u"Mon, Tue, Wed, Thu, Fri, Sat, Sun" : u"") << Type;
  }

  // The run user follows renames; a drop's clean-up leaves it named (the
  // job would run as System otherwise), so the reference still counts.
  U->CollectDependents();
  U->UpdateDependencies();
  // After CollectDependents and UpdateDependencies, the job is U's one dependent.
  EXPECT_EQ(test::NamesOf(U->Dependencies()).size(), 1u);
  U->AlterDependencies(u"Batcher");
  EXPECT_EQ(Added->RunUserName(), u"Batcher");
  U->SetName(u"Batcher");
  // The drop clean-up leaves the job's run-user name and pointer in place, so a later
  // UpdateDependencies still counts the job.
  U->DropDependencies();
  EXPECT_EQ(Added->RunUserName(), u"Batcher");
  EXPECT_EQ(Added->RunUser(), U);
  U->UpdateDependencies();
  EXPECT_EQ(test::NamesOf(U->Dependencies()).size(), 1u);

  Added->SetRunType(jrMonthly);
  // Monthly with DayOfMonth 0 goes by DayNumber, and 32 lies outside 1..31, so Validate raises 100
  // naming the job.
  Added->SetDayOfMonth(0);
  Added->SetDayNumber(32);
  ExpectEngineError([&] { Added->Validate(); }, 100,
                    u"There is an error in the metadata for the job Nightly (Day number for month must be between "
                    u"1 and 31)");
}

TEST(Records, JobVersionGates) {
  TQRVConfig Config;
  Config.SetVersion(Currency::FromRaw(20300));
  TQRVMemoryStream S(0);
  // The fields are written in the order Load reads them at 20300.
  S.WriteInteger(40);
  S.WriteString(u"Old");
  S.WriteString(u"");
  S.WriteBoolean(false);
  S.WriteBoolean(false);
  S.WriteString(u"");          // run user
  S.WriteString(u"");          // category
  S.WriteInteger(jrDaily);
  for (int I = 0; I < 5; ++I) S.WriteInteger(0);
  for (int I = 0; I < 7; ++I) S.WriteBoolean(false);
  for (int I = 0; I < 3; ++I) S.WriteInteger(0);
  for (int I = 0; I < 12; ++I) S.WriteBoolean(false);
  S.WriteString(u"BEGIN END");
  // The last run is a large integer; the final integer, 2, is read back as the lock slot.
  S.WriteLargeInt(0);
  S.WriteInteger(2);
  S.SetPosition(0);
  TQRVJob J(&Config);
  J.Load(S);
  EXPECT_EQ(S.Position(), S.Size());
  // Fields absent at this version keep their defaults: user version raw 10000, the routine version
  // set at construction, and empty attributes.
  EXPECT_EQ(J.UserVersion(), Currency::FromRaw(10000));
  EXPECT_EQ(J.RoutineVersion(), Currency::FromRaw(20300)) << "the constructor's";
  EXPECT_EQ(J.LockSlot(), 2);
  EXPECT_EQ(J.Attributes(), u"");
}

TEST(Records, CatalogExpressions) {
  TQRVConfig Config;
  auto New = Config.Jobs().GetNewObject();
  New->SetName(u"Nightly");
  auto* Job = Config.Jobs().Add(std::move(New));
  TQRVJobRoutine& Body = static_cast<TQRVJob*>(Job)->Definition();
  // The job body's parent is the job, and its type name joins the job's name with "job".
  EXPECT_EQ(Body.Parent(), Job);
  EXPECT_EQ(Body.TypeName(), u"Nightly job");
  // RaiseCompileError raises 700 with the line, column and text in the message.
  ExpectEngineError([&] { Body.RaiseCompileError(u"x", 2, 3); }, 700,
                    u"An error was found in the Nightly job at line 2 and column 3 (x)");
  // Clearing the modified flag first shows that the body change alone sets it.
  Config.SetModified(false);
  Body.SetExpression(u"BEGIN END");
  EXPECT_TRUE(Job->Modified()) << "a changed body marks its job";

  // With no parent, each expression class names itself by kind alone.
  TQRVCatalogStatement Free(nullptr);
  Free.SetExpression(u"SELECT 1");
  EXPECT_EQ(Free.TypeName(), u"statement");
  EXPECT_EQ(TQRVScriptRoutine(nullptr).TypeName(), u"script");
  EXPECT_EQ(TQRVCatalogRoutine(nullptr).TypeName(), u"routine");
  EXPECT_EQ(TQRVCatalogExpr(nullptr).TypeName(), u"expression");
  // These pointers are only stored and compared by the calls below.
  auto* First = reinterpret_cast<TQRVCatalog*>(&Free);
  auto* Second = reinterpret_cast<TQRVCatalog*>(&Body);
  Free.SetCatalog(First);
  // The first SetCatalog fixes OriginalCatalog; later calls change only Catalog, and ResetCatalog
  // goes back to the original.
  Free.SetCatalog(Second);
  EXPECT_EQ(Free.OriginalCatalog(), First);
  EXPECT_EQ(Free.Catalog(), Second);
  Free.ResetCatalog();
  EXPECT_EQ(Free.Catalog(), First);
  TQRVUser* System = Config.SystemUser();
  Free.SetEffectiveUser(System);
  EXPECT_EQ(Free.EffectiveUser(), System);
}

}  // namespace
}  // namespace qrv
