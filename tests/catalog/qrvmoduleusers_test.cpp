// Text filters, word generators and migrators over the test module
// libraries: the SQL they generate, the module use each holds from its
// first call to its close, text indexes that filter and split their texts
// through them, and the migrator's wrappers in the order a migration
// calls them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvrecords.h"
#include "catalog/table_test_util.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtextwords.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvraised.h"
#include "helpers/qrvtestmodules.h"

namespace qrv {
namespace {

using test::AddTestModule;
using test::ExpectEngineError;
using test::Raised;
using test::TestModuleLibrary;
using ModuleUserLines = std::vector<std::string>;

// An ANSI configuration with the module M over the filter-and-words
// library, and a table T with a text index on V.
class ModuleUserTest : public test::TableFixture {
 protected:
  // The library is built over the same module path that M is registered with, so its Calls and Log
  // record every entry point that the filters and generators reach through M.
  ModuleUserTest() : Library(test::TestModulePath("filter_ansi")) {
    // M is added to the fixture's Config. Every filter and generator made by the helpers below
    // names it unless a test passes another module name.
    Module = AddTestModule(Config, u"M", test::TestModulePath("filter_ansi"));
  }

  // The filter is handed to Config's text filter list, which keeps ownership, so the raw pointer
  // returned stays usable for the whole test. Passing a module name other than M is how a test
  // points a filter at a module that does not exist.
  TQRVTextFilter* AddFilter(const std::u16string& Name, const std::u16string& Type,
                            const std::u16string& ModuleName = u"M") {
    auto Filter = std::make_unique<TQRVTextFilter>(&Config);
    Filter->SetName(Name);
    Filter->SetFilterType(Type);
    Filter->SetModuleName(ModuleName);
    // Add returns the base type, hence the cast back to the filter type.
    return static_cast<TQRVTextFilter*>(Config.TextFilters().Add(std::move(Filter)));
  }
  // Same shape as AddFilter, for the word generator list; a generator carries only a name and a
  // module, with no type to match.
  TQRVWordGenerator* AddGenerator(const std::u16string& Name, const std::u16string& ModuleName = u"M") {
    auto Generator = std::make_unique<TQRVWordGenerator>(&Config);
    Generator->SetName(Name);
    Generator->SetModuleName(ModuleName);
    return static_cast<TQRVWordGenerator*>(Config.WordGenerators().Add(std::move(Generator)));
  }
  // Builds table T with text column V of 60 characters and column Kind of 10 characters, plus a
  // text index Words on V. The tests shown call it once each.
  TQRVIndex* TextIndex() {
    TQRVBaseTable* Table = NewTable(*Schema.Tables, u"T", {u"A"});
    AddColumn(*Table, u"V", dtCharacter, 0, 60);
    AddColumn(*Table, u"Kind", dtCharacter, 0, 10);
    TQRVIndex* Index = AddIndex(*Table, u"Words", *ColumnOf(*Table, u"V"), itTextIndex);
    // The filter type column is what lets Index->FilterText pick a filter by the type text passed
    // in, as in the "pdf" and "html" calls below.
    Index->SetTextFilterTypeColumn(ColumnOf(*Table, u"Kind"));
    return Index;
  }

  // Declared before Module, so it is constructed first and its log exists before the constructor
  // body registers M.
  TestModuleLibrary Library;
  // Not owned here; Config keeps the module and the tests read its instance count and instance
  // through this pointer.
  TQRVModule* Module = nullptr;
};

// Two filters differ only in the case of their type. FindByType("Pdf") returns Upper, the first
// one created, so the lookup ignores case and the earlier filter wins; "rtf" matches none and
// gives null.
TEST_F(ModuleUserTest, FiltersAreFoundByTypeIgnoringCaseFirstCreatedFirst) {
  TQRVTextFilter* Upper = AddFilter(u"Upper", u"PDF");
  AddFilter(u"Lower", u"pdf");
  AddFilter(u"Html", u"HTML");
  EXPECT_EQ(Config.TextFilters().FindByType(u"Pdf"), Upper);
  EXPECT_EQ(Config.TextFilters().FindByType(u"rtf"), nullptr);

  // A change of letter case alone is no change.
  TQRVTextFilter* Html = static_cast<TQRVTextFilter*>(Config.TextFilters().FindByName(u"Html", true));
  // The flag is cleared first so the next two changes show which of them marks the filter
  // modified.
  Html->SetModified(false);
  // "html" equals "HTML" ignoring case, so the stored text stays "HTML" and Modified stays false.
  // "XHTML" differs, so it both replaces the text and sets Modified.
  Html->SetFilterType(u"html");
  EXPECT_EQ(Html->FilterType(), u"HTML");
  EXPECT_FALSE(Html->Modified());
  Html->SetFilterType(u"XHTML");
  EXPECT_EQ(Html->FilterType(), u"XHTML");
  EXPECT_TRUE(Html->Modified());
}

// Checks the CREATE and DROP texts for a filter, a generator and the built-in default generator,
// then shows that renaming the module rewrites the module name each user holds.
TEST_F(ModuleUserTest, CreateAndDropTextsNameTheModuleAndFollowItsRename) {
  TQRVTextFilter* Filter = AddFilter(u"F", u"PDF");
  TQRVWordGenerator* Generator = AddGenerator(u"W");
  // The default generator is part of Config; its create text is empty, yet its drop text still
  // names "Default".
  TQRVWordGenerator* Default = Config.DefaultWordGenerator();
  struct SQLCase {
    const char* What;
    std::u16string Actual;
    std::u16string Expected;
  };
  // Each case pairs a label with the generated and the expected text. Clauses are separated by CR
  // LF, names are double-quoted, and the type and description are single-quoted.
  const std::vector<SQLCase> Cases = {
      {"filter", Filter->GetCreateSQL(false, false), u"CREATE TEXT FILTER \"F\"\r\nTYPE 'PDF'\r\nMODULE \"M\""},
      {"filter drop", Filter->GetDropSQL(false, false), u"DROP TEXT FILTER \"F\""},
      {"generator", Generator->GetCreateSQL(false, false), u"CREATE WORD GENERATOR \"W\"\r\nMODULE \"M\""},
      {"generator drop", Generator->GetDropSQL(false, false), u"DROP WORD GENERATOR \"W\""},
      {"default", Default->GetCreateSQL(false, false), u""},
      {"default drop", Default->GetDropSQL(false, false), u"DROP WORD GENERATOR \"Default\""},
  };
  // The label is streamed into the failure message, so a mismatch names its case.
  for (const SQLCase& C : Cases) EXPECT_EQ(C.Actual, C.Expected) << C.What;

  // The description loses its trailing line ends; quotes double.
  Filter->SetDescription(u"Adobe's format\r\n\r\n");
  // "Adobe's format\r\n\r\n" comes out as 'Adobe''s format': both trailing CR LF pairs go, and the
  // apostrophe is doubled inside the single-quoted literal.
  EXPECT_EQ(Filter->GetCreateSQL(false, false),
            u"CREATE TEXT FILTER \"F\"\r\nTYPE 'PDF'\r\nMODULE \"M\"\r\nDESCRIPTION 'Adobe''s format'");
  Generator->SetDescription(u"Blanks");
  EXPECT_EQ(Generator->GetCreateSQL(false, false),
            u"CREATE WORD GENERATOR \"W\"\r\nMODULE \"M\"\r\nDESCRIPTION 'Blanks'");

  // AlterDependencies gets the new name before SetName runs. Afterwards both users report M2, and
  // their CREATE texts say MODULE "M2" with the descriptions kept.
  Module->AlterDependencies(u"M2");
  Module->SetName(u"M2");
  EXPECT_EQ(Filter->ModuleName(), u"M2");
  EXPECT_EQ(Generator->ModuleName(), u"M2");
  EXPECT_EQ(Filter->GetCreateSQL(false, false),
            u"CREATE TEXT FILTER \"F\"\r\nTYPE 'PDF'\r\nMODULE \"M2\"\r\nDESCRIPTION 'Adobe''s format'");
  EXPECT_EQ(Generator->GetCreateSQL(false, false),
            u"CREATE WORD GENERATOR \"W\"\r\nMODULE \"M2\"\r\nDESCRIPTION 'Blanks'");
}

// Both objects name Nope, which Config does not hold. Opening the module and generating DDL each
// raise error 401 with the same text.
TEST_F(ModuleUserTest, AModuleNameThatNamesNoModuleFailsAtOpenAndAtCreateText) {
  TQRVTextFilter* Filter = AddFilter(u"F", u"PDF", u"Nope");
  TQRVWordGenerator* Generator = AddGenerator(u"W", u"Nope");
  std::u16string Out;
  int32_t Position = 1;
  const std::u16string Missing = u"The module Nope does not exist";
  // The module is opened lazily at the first FilterText, so the missing module shows here rather
  // than when the filter is added.
  ExpectEngineError([&] { Filter->FilterText(0, u"PDF", u"x", Out); }, 401, Missing);
  // GetCreateSQL also resolves the module, so producing the DDL text fails as well for a name that
  // matches no module.
  ExpectEngineError([&] { Filter->GetCreateSQL(false, false); }, 401, Missing);
  ExpectEngineError([&] { Generator->GetNextTextIndexWord(0, u"x", Position, Out, false); }, 401, Missing);
  ExpectEngineError([&] { Generator->GetCreateSQL(false, false); }, 401, Missing);
  // No handle is kept after the failures, and M's count stays 0 because M is not the module these
  // objects name.
  EXPECT_EQ(Filter->ModuleHandle(), 0);
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
}

// Each filter opens its own handle on its first use and holds one use of the shared module until
// it closes; the last close releases the library unless caching is on.
TEST_F(ModuleUserTest, EachOpenObjectHoldsOneUseUntilItCloses) {
  TQRVTextFilter* F1 = AddFilter(u"F1", u"PDF");
  TQRVTextFilter* F2 = AddFilter(u"F2", u"RTF");
  std::u16string Out;
  // The first call opens the module for F1 (handle 7) and returns the text upper-cased; F2's first
  // call opens handle 8, as the test library numbers them.
  F1->FilterText(0, u"PDF", u"abc", Out);
  EXPECT_EQ(Out, u"ABC");
  F2->FilterText(0, u"RTF", u"def", Out);
  // Two open users of one module give a count of 2.
  EXPECT_EQ(Module->ModuleInstanceCount(), 2);
  EXPECT_EQ(F1->ModuleHandle(), 7);
  EXPECT_EQ(F2->ModuleHandle(), 8);
  // A second call reuses the open handle.
  F1->FilterText(0, u"PDF", u"ghi", Out);
  // Only two opens are logged, one per filter, so F1's third call went through the handle it
  // already held.
  EXPECT_EQ(Library.Calls("OpenQRVModule").size(), 2u);

  // Closing F1 clears its handle and drops the count to 1, while the library stays loaded
  // (ModuleInstance is nonzero) because F2 still uses it.
  F1->CloseModule();
  EXPECT_EQ(F1->ModuleHandle(), 0);
  EXPECT_EQ(Module->ModuleInstanceCount(), 1);
  EXPECT_NE(Module->ModuleInstance(), 0);
  // With the last user gone, the count is 0 and, without caching, the library instance is released
  // as well.
  F2->CloseModule();
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
  EXPECT_EQ(Module->ModuleInstance(), 0);
  // Closes are logged by handle, in the order the filters closed.
  EXPECT_EQ(Library.Calls("CloseQRVModule"), (ModuleUserLines{"CloseQRVModule 7", "CloseQRVModule 8"}));

  // Cached libraries stay until every module is unloaded.
  Config.SetCacheModuleDLLs(true);
  // With caching on, closing every filter brings the count to 0 while the library stays loaded.
  // Only UnloadAllModules clears ModuleInstance.
  F1->FilterText(0, u"PDF", u"abc", Out);
  F2->FilterText(0, u"RTF", u"abc", Out);
  Config.TextFilters().CloseModules();
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
  EXPECT_NE(Module->ModuleInstance(), 0);
  Config.UnloadAllModules();
  EXPECT_EQ(Module->ModuleInstance(), 0);
}

// F2 never opened, so its CloseModule must not take a use away from M. F1's count of 1 survives,
// and F1 keeps filtering through its open handle.
TEST_F(ModuleUserTest, ClosingAnObjectThatNeverOpenedLeavesOtherUsersAlone) {
  TQRVTextFilter* F1 = AddFilter(u"F1", u"PDF");
  TQRVTextFilter* F2 = AddFilter(u"F2", u"RTF");
  std::u16string Out;
  F1->FilterText(0, u"PDF", u"abc", Out);
  F2->CloseModule();
  EXPECT_EQ(Module->ModuleInstanceCount(), 1);
  F1->FilterText(0, u"PDF", u"still", Out);
  EXPECT_EQ(Out, u"STILL");
  // CloseModules over the whole list closes only F1, the one that is open; the log shows a single
  // close, for handle 7.
  Config.TextFilters().CloseModules();
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
  EXPECT_EQ(Module->ModuleInstance(), 0);
  EXPECT_EQ(Library.Calls("CloseQRVModule"), ModuleUserLines{"CloseQRVModule 7"});
}

// Library.Fail makes the named entry point fail, which reaches the caller as error 202 in these
// tests.
TEST_F(ModuleUserTest, AFailedOpenOrCloseKeepsTheUseCountTrue) {
  TQRVTextFilter* Filter = AddFilter(u"F", u"PDF");
  std::u16string Out;
  Library.Fail("OpenQRVModule");
  // The open fails, so no handle is kept and the use it would have taken is given back, leaving
  // the count at 0.
  EXPECT_EQ(Raised([&] { Filter->FilterText(0, u"PDF", u"abc", Out); }).ErrorCode(), 202);
  EXPECT_EQ(Filter->ModuleHandle(), 0);
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);

  // A library whose close raises still gets its use back.
  Library.Reset();
  // After Reset the open succeeds again, so the next step starts from one open user holding handle
  // 7.
  Filter->FilterText(0, u"PDF", u"abc", Out);
  Library.Fail("CloseQRVModule");
  // The close raises 202, yet the handle is cleared, the count falls to 0 and the library instance
  // is released, so the module is not left counted as in use.
  EXPECT_EQ(Raised([&] { Filter->CloseModule(); }).ErrorCode(), 202);
  EXPECT_EQ(Filter->ModuleHandle(), 0);
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
  EXPECT_EQ(Module->ModuleInstance(), 0);
}

// Only types with a registered filter go through the library; any other type comes back unchanged.
TEST_F(ModuleUserTest, ATextIndexFiltersTheTypesThatHaveAFilter) {
  TQRVIndex* Index = TextIndex();
  AddFilter(u"Upper", u"PDF");
  std::u16string Out;
  // "pdf" matches the filter type "PDF" ignoring case, so the text goes through handle 7. The
  // logged call keeps the type as it was passed, in lower case.
  Index->FilterText(u"pdf", u"Hello world", Out);
  EXPECT_EQ(Out, u"HELLO WORLD");
  // No filter has type html, so Out is set to the input and no library call is made; the log holds
  // only the pdf call.
  Index->FilterText(u"html", u"Hello world", Out);
  EXPECT_EQ(Out, u"Hello world") << "no filter for the type: the text as it stands";
  EXPECT_EQ(Library.Calls("CallQRVTextFilter"), ModuleUserLines{"CallQRVTextFilter 7 pdf Hello world"});
}

// A new text index uses Config's default word generator, which splits text without any module.
TEST_F(ModuleUserTest, TheDefaultGeneratorNeverLoadsAModule) {
  TQRVIndex* Index = TextIndex();
  ASSERT_EQ(Index->WordGenerator(), Config.DefaultWordGenerator());
  // Splitting "alpha beta" gives two words while M stays at count 0 with no instance, and the
  // library log stays empty.
  EXPECT_EQ(Index->BuildWordList(u"alpha beta", false)->ConvertToString(u"|"), u"alpha|beta");
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
  EXPECT_EQ(Module->ModuleInstance(), 0);
  EXPECT_TRUE(Library.Log().empty());
}

TEST_F(ModuleUserTest, ALibraryGeneratorGivesTheWordsCutToTheWordLength) {
  TQRVIndex* Index = TextIndex();
  Index->SetWordGenerator(AddGenerator(u"Blanks"));
  // Word length 4 cuts each word to its first four characters: "alpha" becomes "alph", "gamma"
  // becomes "gamm", and "beta" is unchanged.
  Index->SetTextWordLength(4);
  // The index's collation is passed to the library on every call, so the expected log lines are
  // built from it.
  const uint32_t Collation = Index->WordCollation();
  ASSERT_NE(Collation, 0u) << "a text index compares ignoring case";
  // Passing true here reaches the library as search=1 on each call.
  auto Words = Index->BuildWordList(u"alpha beta gamma", true);
  EXPECT_EQ(Words->NumWords(), 3);
  EXPECT_EQ(Words->ConvertToString(u"|"), u"alph|beta|gamm");
  // Positions are 1-based, and each call returns the position just past its word. From 1, "alpha"
  // spans 1 to 5 and gives 6; from 6, "beta" spans 7 to 10 and gives 11; from 11, "gamma" spans 12
  // to 16 and gives 17. The fourth call, from 17, finds no word, so the list ends with three.
  const std::string Prefix = "CallQRVWordGenerator 7 " + std::to_string(Collation) + " alpha beta gamma room=1024 pos=";
  EXPECT_EQ(Library.Calls("CallQRVWordGenerator"),
            (ModuleUserLines{Prefix + "1 search=1", Prefix + "6 search=1", Prefix + "11 search=1",
                             Prefix + "17 search=1"}));
  // Closing the generator list gives back the one use the generator held.
  Config.WordGenerators().CloseModules();
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
}

// One library acts as both a filter and a generator, and both users share one loaded instance,
// whichever of them loads it first.
TEST_F(ModuleUserTest, OneLibraryServesAsFilterAndGeneratorWhicheverLoadsItFirst) {
  TQRVTextFilter* Filter = AddFilter(u"Upper", u"PDF");
  TQRVWordGenerator* Generator = AddGenerator(u"Blanks");
  auto FilterText = [&] {
    std::u16string Filtered;
    Filter->FilterText(0, u"PDF", u"one two", Filtered);
    EXPECT_EQ(Filtered, u"ONE TWO");
  };
  auto Generate = [&] {
    // "one" spans 1 to 3 of "one two", so the generator returns 4, the blank right after the word.
    int32_t Position = 1;
    std::u16string Word;
    Generator->GetNextTextIndexWord(0, u"one two", Position, Word, false);
    EXPECT_EQ(Word, u"one");
    EXPECT_EQ(Position, 4);
  };
  // Runs twice: once opening the library through the filter first, once through the generator
  // first. Each time, closing both lists leaves M with no users and no loaded instance.
  for (const bool FilterFirst : {true, false}) {
    SCOPED_TRACE(FilterFirst ? "filter first" : "generator first");
    if (FilterFirst) {
      FilterText();
      Generate();
    } else {
      Generate();
      FilterText();
    }
    Config.TextFilters().CloseModules();
    Config.WordGenerators().CloseModules();
    EXPECT_EQ(Module->ModuleInstanceCount(), 0);
    EXPECT_EQ(Module->ModuleInstance(), 0);
  }
}

// With SetStuckPosition the library hands back the position it was given. The word list keeps the
// first word, sees that the position did not advance, and stops after that single call.
TEST_F(ModuleUserTest, AGeneratorThatDoesNotMovePositionEnds) {
  TQRVIndex* Index = TextIndex();
  Index->SetWordGenerator(AddGenerator(u"Blanks"));
  Library.SetStuckPosition(true);
  EXPECT_EQ(Index->BuildWordList(u"alpha beta", false)->ConvertToString(u"|"), u"alpha");
  EXPECT_EQ(Library.Calls("CallQRVWordGenerator").size(), 1u);
}

// --- Migrators ---------------------------------------------------------------

class MigratorWrappers : public ::testing::Test {
 protected:
  // Each test calls this once. It builds the library for the given module kind, sets the character
  // set, installs a parameter factory, and registers module Old and migrator FromOld, which
  // Config's migrator list owns.
  TQRVMigrator* Start(const char* Kind, int32_t CharacterSet) {
    Library = std::make_unique<TestModuleLibrary>(test::TestModulePath(Kind));
    Config.SetCharacterSet(CharacterSet);
    // The factory gets the character set; the object migrator test checks that the parameters it
    // yields report character set 1.
    Config.SetOnCreateModuleParams(
        [](int32_t Set) -> std::unique_ptr<TQRVModuleParams> { return Create<TQRVParamValues>(Set); });
    Module = AddTestModule(Config, u"Old", test::TestModulePath(Kind));
    auto Owned = std::make_unique<TQRVMigrator>(&Config);
    Owned->SetName(u"FromOld");
    Owned->SetModuleName(u"Old");
    return static_cast<TQRVMigrator*>(Config.Migrators().Add(std::move(Owned)));
  }
  // Every library call but the first half of a two-call fetch.
  std::vector<std::string> Calls() const {
    // Lines ending in " null" are dropped and every other line is kept, in log order.
    std::vector<std::string> Result;
    for (const std::string& Line : Library->Log())
      if (Line.size() < 5 || Line.compare(Line.size() - 5, 5, " null") != 0) Result.push_back(Line);
    return Result;
  }
  // Copies a strings list into a vector so that whole lists can be compared with a single
  // EXPECT_EQ.
  static std::vector<std::u16string> Items(const TQRVStringsList& List) {
    std::vector<std::u16string> Result;
    for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List.Strings(I));
    return Result;
  }

  // The fixture owns its own Config; Library is rebuilt by Start for the kind each test asks for.
  TQRVConfig Config;
  std::unique_ptr<TestModuleLibrary> Library;
  TQRVModule* Module = nullptr;
};

// Covers the object migrator library: its DDL texts, its parameters going both ways, object names
// with types, and per-object create statements.
TEST_F(MigratorWrappers, AnObjectMigratorDeclaresParametersAndNamesItsObjects) {
  TQRVMigrator* Migrator = Start("migrator_obj_u", 1);
  EXPECT_EQ(Migrator->GetCreateSQL(false, false), u"CREATE MIGRATOR \"FromOld\"\r\nMODULE \"Old\"");
  EXPECT_EQ(Migrator->GetDropSQL(false, false), u"DROP MIGRATOR \"FromOld\"");
  // Opening loads the library; for this kind M reports itself as an object migrator module, and
  // the migrator holds one use.
  Migrator->OpenModule();
  EXPECT_TRUE(Module->ObjectMigratorModule());
  EXPECT_EQ(Module->ModuleInstanceCount(), 1);

  // The values object comes from the factory installed in Start, which is why the cast to
  // TQRVParamValues holds.
  auto& Params = dynamic_cast<TQRVParamValues&>(Migrator->ParamValues());
  Params.CreateNew()->SetName(u"Stale");
  // GetParams replaces the list: the stale entry is gone and exactly Source and Limit remain,
  // holding the library's values.
  Migrator->GetParams();
  ASSERT_EQ(Params.Count(), 2);
  EXPECT_EQ(Params.FindByName(u"Source")->AsString(), u"old.db");
  EXPECT_EQ(Params.FindByName(u"Limit")->AsInteger(), 10);
  EXPECT_EQ(Params.CharacterSet(), 1);
  // FindByName finds Limit from "limit", ignoring case. SetParams then sends the whole list back
  // in a single SetQRVParams call.
  Params.FindByName(u"limit")->SetAsInteger(25);
  Migrator->SetParams();
  const auto Set = Library->Calls("SetQRVParams");
  ASSERT_EQ(Set.size(), 1u);
  // Values as the library shows them: UTF-16 "old.db" and 25 in hex.
  EXPECT_NE(Set[0].find("Source:1:1:0:60:0:0=6f006c0064002e0064006200"), std::string::npos) << Set[0];
  EXPECT_NE(Set[0].find("Limit:1:6:0:0:0:0=19000000"), std::string::npos) << Set[0];

  // GetObjectNames clears the list first, so "left over" is gone. Each entry has the form
  // name=TYPE.
  TQRVStringsList Names;
  Names.Add(u"left over");
  Migrator->GetObjectNames(Names);
  EXPECT_EQ(Items(Names), (std::vector<std::u16string>{u"T1=TABLE", u"V1=VIEW"}));
  std::u16string Statement;
  Migrator->GetCreateObjectStatement(u"T1", u"TABLE", false, Statement);
  EXPECT_EQ(Statement, u"CREATE TABLE \"T1\"");
  // The call for V1 with true leaves Statement empty, replacing the CREATE TABLE text that the
  // previous call put there.
  Migrator->GetCreateObjectStatement(u"V1", u"VIEW", true, Statement);
  EXPECT_EQ(Statement, u"") << "nothing to do after creation";
  // Closing clears the handle and gives back the one use.
  Migrator->CloseModule();
  EXPECT_EQ(Migrator->ModuleHandle(), 0);
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
}

// The table sequence of a migration, driven as the migration drives it.
TEST_F(MigratorWrappers, ATableMigratorAnswersInTheOrderOfTheSequence) {
  // The table migrator kind at character set 0; this library does not make M an object migrator
  // module.
  TQRVMigrator* Migrator = Start("migrator_tab_a", 0);
  Migrator->OpenModule();
  EXPECT_FALSE(Module->ObjectMigratorModule());
  Migrator->GetParams();
  Migrator->SetParams();
  TQRVStringsList Tables, Indexes, Triggers, Others;
  std::u16string Statement;
  std::vector<std::u16string> Statements;
  std::vector<std::vector<std::u16string>> IndexLists;
  // The names include "b c", with a blank, and it is passed to every later call unchanged.
  Migrator->GetTableNames(Tables);
  ASSERT_EQ(Items(Tables), (std::vector<std::u16string>{u"a", u"b c", u"d"}));
  for (const std::u16string& Table : Items(Tables)) {
    Migrator->GetCreateTableStatement(Table, Statement);
    Statements.push_back(Statement);
    int32_t Rows = 0;
    // Rows reports 1000, but the loop stops at the first empty statement, after 10 inserts, so the
    // row count is only an upper bound.
    Migrator->GetRowsToInsert(Table, Rows);
    EXPECT_EQ(Rows, 1000);
    int32_t Inserted = 0;
    for (; Inserted < Rows; ++Inserted) {
      Migrator->GetInsertStatement(Table, Statement);
      if (Statement.empty()) break;
    }
    EXPECT_EQ(Inserted, 10) << "an empty statement ends the rows";
    // The same Indexes list is passed for every table. The per-table snapshots show that each call
    // replaces its content.
    Migrator->GetIndexNames(Table, Indexes);
    IndexLists.push_back(Items(Indexes));
    for (const std::u16string& Index : Items(Indexes)) {
      Migrator->GetCreateIndexStatement(Table, Index, Statement);
      Statements.push_back(Statement);
    }
    Migrator->GetTriggerNames(Table, Triggers);
    EXPECT_EQ(Triggers.Count(), 0);
  }
  // Only the first table has an index: the second's list is its own.
  EXPECT_EQ(IndexLists, (std::vector<std::vector<std::u16string>>{{u"ByID"}, {}, {}}));
  // Others is reused for views, functions and procedures. Each call refills it, so functions and
  // procedures come back empty even though the view list held V1.
  Migrator->GetViewNames(Others);
  for (const std::u16string& View : Items(Others)) {
    Migrator->GetCreateViewStatement(View, Statement);
    Statements.push_back(Statement);
  }
  Migrator->GetFunctionNames(Others);
  EXPECT_EQ(Others.Count(), 0);
  Migrator->GetProcedureNames(Others);
  EXPECT_EQ(Others.Count(), 0);
  Migrator->CloseModule();
  EXPECT_EQ(Statements, (std::vector<std::u16string>{
                            u"CREATE TABLE \"a\" (\"ID\" INTEGER)", u"CREATE INDEX \"ByID\" ON \"a\" (\"ID\")",
                            u"CREATE TABLE \"b c\" (\"ID\" INTEGER)", u"CREATE TABLE \"d\" (\"ID\" INTEGER)",
                            u"CREATE VIEW \"V1\" AS SELECT * FROM \"a\""}));

  // The library saw the calls in the sequence's order (rows elided).
  std::vector<std::string> Order;
  // Besides the null-ended lines that Calls() drops, this loop skips the insert and "image" lines,
  // and it cuts SetQRVParams down to its name and handle so that only the order is compared.
  for (const std::string& Line : Calls()) {
    const std::string Entry = Line.substr(0, Line.find(' '));
    if (Entry == "GetQRVInsertStatement" || Entry == "image") continue;
    // The parameters themselves are the object migrator's test's concern.
    Order.push_back(Entry == "SetQRVParams" ? Line.substr(0, Line.find(' ', Entry.size() + 1)) : Line);
  }
  // Index names for "b c" and d, every trigger list, and the function and procedure lists have no
  // line here; the only lines left for them would end in null, which Calls() drops. The three
  // entries before OpenQRVModule come from loading the library.
  const std::vector<std::string> Expected = {
      "ValidateQRVModule 400", "ValidateQRVModuleCharacterSet 0", "SetQRVModuleCallbackFunction", "OpenQRVModule 7",
      "GetQRVParams 7 buffer", "SetQRVParams 7", "GetQRVTableNames 7 buffer",
      "GetQRVCreateTableStatement 7 a buffer", "GetQRVRowsToInsert 7 a", "GetQRVIndexNames 7 a buffer",
      "GetQRVCreateIndexStatement 7 a ByID buffer", "GetQRVCreateTableStatement 7 b c buffer",
      "GetQRVRowsToInsert 7 b c", "GetQRVCreateTableStatement 7 d buffer", "GetQRVRowsToInsert 7 d",
      "GetQRVViewNames 7 buffer", "GetQRVCreateViewStatement 7 V1 buffer", "CloseQRVModule 7"};
  EXPECT_EQ(Order, Expected);
}

// A failed statement call leaves the handle open, and the close that follows still reaches the
// library exactly once.
TEST_F(MigratorWrappers, ClosingAfterAFailedStatementStillClosesTheHandle) {
  TQRVMigrator* Migrator = Start("migrator_tab_a", 0);
  Migrator->OpenModule();
  Library->Fail("GetQRVCreateTableStatement");
  std::u16string Statement = u"earlier";
  // The failure raises 202 and clears Statement, which held "earlier", so no stale text is left
  // behind after an error.
  const EQRVException E = Raised([&] { Migrator->GetCreateTableStatement(u"a", Statement); });
  EXPECT_EQ(E.ErrorCode(), 202);
  EXPECT_EQ(Statement, u"");
  // The handle survived the failed call, so this close logs "CloseQRVModule 7" and gives back the
  // use.
  Migrator->CloseModule();
  EXPECT_EQ(Library->Calls("CloseQRVModule"), ModuleUserLines{"CloseQRVModule 7"});
  EXPECT_EQ(Migrator->ModuleHandle(), 0);
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
}

// Delete hands back ownership of the migrator; resetting it destroys the migrator while its module
// is still open, and that closes handle 7 and drops the count to 0.
TEST_F(MigratorWrappers, AMigratorFreedOpenClosesItsModule) {
  TQRVMigrator* Migrator = Start("migrator_obj_u", 1);
  Migrator->OpenModule();
  ASSERT_EQ(Config.Migrators().Count(), 1);
  ASSERT_EQ(Config.Migrators().GetMigrator(0), Migrator);
  Config.Migrators().Delete(0).reset();
  EXPECT_EQ(Library->Calls("CloseQRVModule"), ModuleUserLines{"CloseQRVModule 7"});
  EXPECT_EQ(Module->ModuleInstanceCount(), 0);
}

}  // namespace
}  // namespace qrv
