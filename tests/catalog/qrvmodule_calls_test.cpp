// The calls a module wraps, against the test libraries in both text
// forms: the parameter data of a routine (known bytes from
// tests/data/gen_module_params.py), false answers and their errors,
// lengths a library reports wrongly, text filters and word generators
// with their code pages, and the names and statements of migrators.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvrecords.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvparamvalues.h"
#include "helpers/qrvtestdata.h"
#include "helpers/qrvtestmodules.h"

namespace qrv {
namespace {

using test::AddParam;
using test::AddTestModule;
using test::ExpectEngineError;
using test::TestModuleLibrary;
using test::Utf8;
using ModuleCallLines = std::vector<std::string>;

// Looks up the recorded parameter bytes for a case name and character set in the hex record file,
// which is read once into a function-local static on first use. An unknown pair yields the text
// "(missing)", so the comparison that uses it fails with a readable value instead of throwing.
std::string KnownParams(const std::string& Name, int32_t CharacterSet) {
  static const auto Cases = test::ReadHexRecordMap(test::DataPath("module_params.txt"));
  const auto Found = Cases.find({Name, CharacterSet});
  return Found == Cases.end() ? std::string("(missing)") : Found->second;
}

// Copies the list's strings into a vector so a test can compare a whole list with EXPECT_EQ and
// see every item when the lists differ.
std::vector<std::u16string> ModuleListItems(const TQRVStringsList& List) {
  std::vector<std::u16string> Result;
  for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List.Strings(I));
  return Result;
}

// One module of a configuration in the given character set, loaded for a
// type and opened once.
class ModuleCallTest : public ::testing::Test {
 protected:
  // Builds a fresh recording library for the file, adds module M to the configuration in the given
  // character set, takes one use for Type and opens a handle. The test libraries hand out 7 as the
  // first handle, which the call logs below rely on. A failed ASSERT_EQ here returns only from
  // Open, so the test body still runs after it.
  void Open(const std::string& File, int32_t CharacterSet, int32_t Type) {
    Library = std::make_unique<TestModuleLibrary>(File);
    Config.SetCharacterSet(CharacterSet);
    Module = AddTestModule(Config, u"M", File);
    Module->LoadModule(Type);
    Handle = Module->OpenModule();
    ASSERT_EQ(Handle, 7);
  }
  // Closes before unloading, since a call on a handle needs the library still loaded. Skipped when
  // no module was opened, or when a test has already torn down by hand and cleared Module.
  void TearDown() override {
    if (Module == nullptr) return;
    Module->CloseModule(Handle);
    Module->UnloadModule();
  }

  TQRVConfig Config;
  std::unique_ptr<TestModuleLibrary> Library;
  TQRVModule* Module = nullptr;
  intptr_t Handle = 0;
};

// Runs each test under character set 0 and 1 with the matching routines library; the instance
// suffix A or U tells them apart.
class ModuleRoutineCall : public ModuleCallTest, public ::testing::WithParamInterface<int32_t> {};

// The echo routine hands the inputs back as outputs: the library reads
// the engine's bytes and the engine reads the library's.
TEST_P(ModuleRoutineCall, TheEchoRoutineExchangesTheParameterData) {
  const int32_t CharacterSet = GetParam();
  // Type 100 is the External Routines type that the routines libraries accept.
  Open(test::TestModulePath(CharacterSet == 1 ? "routines_u" : "routines_a"), CharacterSet, 100);
  auto Params = Create<TQRVParamValues>(CharacterSet);
  AddParam(*Params, u"A", ptInput, dtInteger)->SetAsInteger(42);
  AddParam(*Params, u"B", ptInput, dtCharacter, 20)->SetAsString(u"\u00e9");
  AddParam(*Params, u"C", ptOutput, dtInteger);
  AddParam(*Params, u"D", ptOutput, dtCharacter, 20);
  // Result is index 4. Echo hands back only the two inputs, A and B, into C and D, so this third
  // output gets no value.
  AddParam(*Params, u"Result", ptResult, dtInteger);
  Module->CallRoutine(Handle, u"Echo", *Params);

  // Each "image" line logs the parameter block the library received, as hex; it must match the
  // bytes recorded for echo_in in this character set.
  const ModuleCallLines Images = Library->Calls("image ");
  ASSERT_EQ(Images.size(), 1u);
  EXPECT_EQ(Images[0], "image " + KnownParams("echo_in", CharacterSet));
  ASSERT_EQ(Library->Calls("CallQRVRoutine 7 Echo").size(), 1u);
  EXPECT_EQ(Params->ParamValue(2)->AsInteger(), 42);
  EXPECT_EQ(Params->ParamValue(3)->AsString(), u"\u00e9");
  EXPECT_TRUE(Params->ParamValue(4)->GetNull()) << "more outputs than inputs: NULL";
  EXPECT_EQ(Params->ParamValue(0)->AsInteger(), 42) << "inputs stay";

  // No output data leaves every value as it was.
  Params->ParamValue(2)->SetAsInteger(5);
  // The log is not reset between the two calls, so the single output fetch counted below is Echo's
  // and NoOutput fetched none.
  Module->CallRoutine(Handle, u"NoOutput", *Params);
  EXPECT_EQ(Params->ParamValue(2)->AsInteger(), 5);
  EXPECT_EQ(Params->ParamValue(3)->AsString(), u"\u00e9");
  EXPECT_EQ(Library->Calls("GetQRVOutputParams 7 buffer").size(), 1u) << "only Echo had output to fetch";
}

TEST_P(ModuleRoutineCall, AFalseAnswerRaisesTheLibrarysMessage) {
  const int32_t CharacterSet = GetParam();
  Open(test::TestModulePath(CharacterSet == 1 ? "routines_u" : "routines_a"), CharacterSet, 100);
  auto Params = Create<TQRVParamValues>(CharacterSet);
  ExpectEngineError([&] { Module->CallRoutine(Handle, u"Fail", *Params); }, 202,
                    u"An error occurred with the module M (Module execution error: Routine Fail failed on handle 7)");
  EXPECT_EQ(Library->Calls("image ").back(), "image 00000000") << "an empty list is a count of 0";

  // The message cannot be fetched: the call error of its entry point.
  Library->Fail("GetQRVModuleErrorMsg");
  // Fail makes GetQRVModuleErrorMsg answer false, so the engine reports that entry point's failed
  // call, with an empty OS text, in place of the library's message.
  ExpectEngineError([&] { Module->CallRoutine(Handle, u"Fail", *Params); }, 202,
                    u"An error occurred with the module M (An error occurred with the module call "
                    u"GetQRVModuleErrorMsg (OS Error: ))");

  // Handle 0 has no message to ask for: the call error of the entry point.
  Library->Reset();
  ExpectEngineError([&] { Module->CallRoutine(0, u"Fail", *Params); }, 202,
                    u"An error occurred with the module M (An error occurred with the module call CallQRVRoutine "
                    u"(OS Error: ))");
  EXPECT_TRUE(Library->Calls("GetQRVModuleErrorMsg").empty());

  // A routine library exports no filter: the call error carries the
  // loader's text.
  try {
    Module->CallTextFilter(Handle, 0, u"html", u"x");
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& E) {
    const std::string Text = Utf8(E.ErrorMsg());
    // rfind with a start of 0 is a prefix check: it returns 0 only when the message begins with
    // the given text, whatever loader text follows.
    EXPECT_EQ(Text.rfind("An error occurred with the module M (An error occurred with the module call "
                         "CallQRVTextFilter (OS Error: ",
                         0),
              0u)
        << Text;
    EXPECT_NE(Text.find("undefined symbol: CallQRVTextFilter"), std::string::npos) << Text;
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, ModuleRoutineCall, ::testing::Values(0, 1),
                         [](const auto& Info) { return Info.param == 1 ? std::string("U") : std::string("A"); });

TEST_F(ModuleCallTest, WithoutAnErrorMessageEntryPointTheCallErrorNamesIt) {
  // Type 100 loads although the library lacks the message entry point; the gap shows only once a
  // routine answers false and the message is asked for.
  Open(test::TestModulePath("noerrmsg"), 1, 100);
  auto Params = Create<TQRVParamValues>(1);
  try {
    Module->CallRoutine(Handle, u"Fail", *Params);
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& E) {
    const std::string Text = Utf8(E.ErrorMsg());
    EXPECT_EQ(E.ErrorCode(), 202);
    EXPECT_EQ(Text.rfind("An error occurred with the module M (An error occurred with the module call "
                         "GetQRVModuleErrorMsg (OS Error: ",
                         0),
              0u)
        << Text;
    // The loader's own text about the symbol it did not find.
    EXPECT_NE(Text.find("undefined symbol: GetQRVModuleErrorMsg"), std::string::npos) << Text;
  }
}

TEST_F(ModuleCallTest, LengthsALibraryReportsNeverReachPastTheBuffer) {
  Open(test::TestModulePath("filter_u"), 1, 200);
  // Each case sets the two lengths the library reports. A first length of 0 or below skips the
  // buffer fetch. A second length of 5000 is cut to the 7 units of the text, a first length of 3
  // gives "ABC", and -2 fetches the buffer yet yields empty text.
  struct Case {
    int32_t First, Second;
    std::u16string Expected;
    size_t BufferCalls;
  };
  // The filtered text is "ABC DEF" (7 units).
  const Case Cases[] = {
      {INT_MIN, INT_MIN, u"ABC DEF", 1},
      {0, INT_MIN, u"", 0},          // nothing to fetch
      {-5, INT_MIN, u"", 0},         // nor here
      {INT_MIN, 5000, u"ABC DEF", 1},  // more than the buffer holds: cut to it
      {3, INT_MIN, u"ABC", 1},       // a shorter buffer gets what fits
      {INT_MIN, -2, u"", 1},
  };
  for (const Case& C : Cases) {
    // Reset before each case so the buffer-fetch count and the reported lengths belong to that
    // case alone.
    Library->Reset();
    Library->SetLengths(C.First, C.Second);
    Module->CallTextFilter(Handle, 0, u"txt", u"abc def");
    EXPECT_EQ(Module->Text(), C.Expected) << C.First << " " << C.Second;
    EXPECT_EQ(Library->Calls("GetQRVOutputText 7 buffer").size(), C.BufferCalls) << C.First << " " << C.Second;
  }
}

// Type 300 is the Word Generator type. A reported length of 5000 is cut to the 1024-unit buffer
// and still starts with the first word. A negative length gives an empty word.
TEST_F(ModuleCallTest, AWordIsNeverLongerThanItsBuffer) {
  Open(test::TestModulePath("filter_u"), 1, 300);
  int32_t Position = 1;
  std::u16string Word = u"old";
  Library->SetWordLength(5000);
  Module->CallWordGenerator(Handle, 0, u"one two", Position, Word, false);
  EXPECT_EQ(Word.size(), 1024u);
  EXPECT_EQ(Word.substr(0, 3), u"one");
  Library->SetWordLength(-3);
  Module->CallWordGenerator(Handle, 0, u"one two", Position, Word, false);
  EXPECT_EQ(Word, u"");
}

TEST_F(ModuleCallTest, TheTextFilterAndWordGeneratorInTheUnicodeForm) {
  Open(test::TestModulePath("filter_u"), 1, 200);
  // Locale 1033 is passed on. The log shows the é as <00E9>, the unit the library received, and
  // the filter hands back the text in capitals.
  Module->CallTextFilter(Handle, 1033, u"html", u"caf\u00e9 au lait");
  EXPECT_EQ(Module->Text(), u"CAF\u00e9 AU LAIT");
  EXPECT_EQ(Library->Calls("CallQRVTextFilter"), ModuleCallLines{"CallQRVTextFilter 7 html caf<00E9> au lait"});

  // Set up as a filter, then loaded as a word generator too: the
  // generator's entry points are there as well.
  Module->LoadModule(300);
  int32_t Position = 1;
  std::u16string Word;
  const int32_t Collation = 0x00100409;  // case-insensitive ENU: passed with its flags
  std::vector<std::u16string> Words;
  std::vector<int32_t> Positions;
  // With the search flag true, "one" covers positions 1 to 3 of "one  two", so Position comes back
  // as 4, the unit after it.
  Module->CallWordGenerator(Handle, Collation, u"one  two", Position, Word, true);
  EXPECT_EQ(Word, u"one");
  EXPECT_EQ(Position, 4);
  Position = 1;
  // Drops the use that LoadModule(300) added, closes the handle while the filter's use still holds
  // the library, then drops that use too. ModuleInstance 0 shows the library freed.
  Module->UnloadModule();
  Module->CloseModule(Handle);
  Module->UnloadModule();
  ASSERT_EQ(Module->ModuleInstance(), 0);

  // Loads afresh as a word generator and reopens. Handle is replaced so that TearDown closes the
  // new handle.
  Module->LoadModule(300);
  Handle = Module->OpenModule();
  // Three calls walk the text. "two" covers positions 6 to 8, so the second call ends at 9. The
  // third finds no word, answers empty and leaves 9.
  for (int32_t I = 0; I < 3; ++I) {
    Module->CallWordGenerator(Handle, Collation, u"one  two", Position, Word, true);
    Words.push_back(Word);
    Positions.push_back(Position);
  }
  EXPECT_EQ(Words, (std::vector<std::u16string>{u"one", u"two", u""}));
  EXPECT_EQ(Positions, (std::vector<int32_t>{4, 9, 9}));
  // 1049609 is 0x00100409 in decimal, so the collation reaches the library with its flag bits. 8
  // is the handle of the reopen, room=1024 is the word buffer, and only the first of the three
  // calls started at pos=1.
  EXPECT_EQ(Library->Calls("CallQRVWordGenerator 8 1049609 one  two room=1024 pos=1 search=1").size(), 1u);
}

TEST_F(ModuleCallTest, AnsiTextsOfFiltersFollowTheCollationsCodePage) {
  // A type 200 filter in character set 0, so texts cross as single bytes in the collation's code
  // page. The flagged collation gives the same bytes as plain 0x0408. Collation 0 falls back to
  // the process's code page, where the Greek letters go out and come back as "?".
  Open(test::TestModulePath("filter_ansi"), 0, 200);
  struct Case {
    int32_t Collation;
    std::string Sent;
    std::u16string Filtered;
  };
  // cp1253 (Greek, locale 1032): alpha beta gamma are E1 E2 E3. Windows-
  // 1252, the process's code page, has no Greek letters: "?".
  const Case Cases[] = {
      {0x0408, "abc <E1><E2><E3>", u"ABC \u03b1\u03b2\u03b3"},
      {0x00100408, "abc <E1><E2><E3>", u"ABC \u03b1\u03b2\u03b3"},
      {0, "abc ???", u"ABC ???"},
  };
  for (const Case& C : Cases) {
    Library->Reset();
    Module->CallTextFilter(Handle, C.Collation, u"T\u00fcp", u"abc \u03b1\u03b2\u03b3");
    EXPECT_EQ(Module->Text(), C.Filtered) << C.Collation;
    // The filter type goes through the process's code page (u-umlaut FC).
    EXPECT_EQ(Library->Calls("CallQRVTextFilter"), ModuleCallLines{"CallQRVTextFilter 7 T<FC>p " + C.Sent}) << C.Collation;
  }
}

// Type 400 is the Migrator type. This library lists tables, so ObjectMigratorModule is false.
// Names starts with a "left over" item to show that each list call replaces the list rather than
// appending to it.
TEST_F(ModuleCallTest, ATableMigratorListsNamesAndStatements) {
  Open(test::TestModulePath("migrator_tab_a"), 0, 400);
  EXPECT_FALSE(Module->ObjectMigratorModule());
  TQRVStringsList Names;
  Names.Add(u"left over");
  Module->CallGetTableNames(Handle, Names);
  EXPECT_EQ(ModuleListItems(Names), (std::vector<std::u16string>{u"a", u"b c", u"d"}));
  // The statement also starts filled, so an answer that replaces it is told apart from an
  // unchanged string.
  std::u16string Statement = u"left over";
  Module->CallGetCreateTableStatement(Handle, u"b c", Statement);
  EXPECT_EQ(Statement, u"CREATE TABLE \"b c\" (\"ID\" INTEGER)");
  Module->CallGetIndexNames(Handle, u"a", Names);
  EXPECT_EQ(ModuleListItems(Names), (std::vector<std::u16string>{u"ByID"}));
  Module->CallGetCreateIndexStatement(Handle, u"a", u"ByID", Statement);
  EXPECT_EQ(Statement, u"CREATE INDEX \"ByID\" ON \"a\" (\"ID\")");
  Module->CallGetTriggerNames(Handle, u"a", Names);
  EXPECT_EQ(Names.Count(), 0) << "an empty list replaces the last one";
  Module->CallGetCreateTriggerStatement(Handle, u"a", u"T", Statement);
  EXPECT_EQ(Statement, u"");
  Module->CallGetViewNames(Handle, Names);
  EXPECT_EQ(ModuleListItems(Names), (std::vector<std::u16string>{u"V1"}));
  Module->CallGetCreateViewStatement(Handle, u"V1", Statement);
  EXPECT_EQ(Statement, u"CREATE VIEW \"V1\" AS SELECT * FROM \"a\"");
  // The function and procedure calls only have to run without raising; the count checked after
  // them is from the last list call.
  Module->CallGetFunctionNames(Handle, Names);
  Module->CallGetCreateFunctionStatement(Handle, u"F", Statement);
  Module->CallGetProcedureNames(Handle, Names);
  Module->CallGetCreateProcedureStatement(Handle, u"P", Statement);
  EXPECT_EQ(Names.Count(), 0);

  int32_t Rows = 0;
  // The row count and the statements are separate calls: 1000 comes back here, yet the library's
  // insert statements run out after ten.
  Module->CallGetRowsToInsert(Handle, u"a", Rows);
  EXPECT_EQ(Rows, 1000);
  std::vector<std::u16string> Inserts;
  for (int32_t I = 0; I < 12; ++I) {
    Module->CallGetInsertStatement(Handle, u"a", Statement);
    Inserts.push_back(Statement);
  }
  EXPECT_EQ(Inserts[0], u"INSERT INTO \"a\" VALUES (1)");
  EXPECT_EQ(Inserts[9], u"INSERT INTO \"a\" VALUES (10)");
  EXPECT_EQ(Inserts[10], u"") << "an empty statement once the library has no more";
  EXPECT_EQ(Inserts[11], u"");

  // The object functions are not exported: the call error carries the
  // loader's text.
  try {
    Module->CallGetObjectNames(Handle, Names);
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_NE(Utf8(E.ErrorMsg()).find("module call GetQRVObjectNames (OS Error: "), std::string::npos);
    EXPECT_NE(Utf8(E.ErrorMsg()).find("undefined symbol: GetQRVObjectNames"), std::string::npos);
  }
}

// Each out value starts filled, so the test can see that a failure clears it: the statement
// becomes empty, the row count 0 and the name list empty.
TEST_F(ModuleCallTest, AFailedCallLeavesNoEarlierResultBehind) {
  Open(test::TestModulePath("migrator_tab_a"), 0, 400);
  std::u16string Statement = u"CREATE TABLE \"old\"";
  Library->Fail("GetQRVCreateTableStatement");
  ExpectEngineError([&] { Module->CallGetCreateTableStatement(Handle, u"a", Statement); }, 202,
                    u"An error occurred with the module M (Module execution error: GetQRVCreateTableStatement failed)");
  EXPECT_EQ(Statement, u"");
  // On handle 0 no message can be asked for: the call error, and still
  // no earlier statement to run again.
  Statement = u"CREATE TABLE \"old\"";
  ExpectEngineError([&] { Module->CallGetCreateTableStatement(0, u"a", Statement); }, 202,
                    u"An error occurred with the module M (An error occurred with the module call "
                    u"GetQRVCreateTableStatement (OS Error: ))");
  EXPECT_EQ(Statement, u"");
  int32_t Rows = 5;
  Library->Fail("GetQRVRowsToInsert");
  ExpectEngineError([&] { Module->CallGetRowsToInsert(Handle, u"a", Rows); }, 202,
                    u"An error occurred with the module M (Module execution error: GetQRVRowsToInsert failed)");
  EXPECT_EQ(Rows, 0) << "not what the failing library wrote";
  TQRVStringsList Names;
  Names.Add(u"stale");
  Library->Fail("GetQRVTableNames");
  EXPECT_THROW(Module->CallGetTableNames(Handle, Names), EQRVException);
  EXPECT_EQ(Names.Count(), 0);
}

// Both forms run in one test. Each pass opens another library, tears down by hand, deletes the
// module and clears Module. The next Open then adds M at index 0 again, and the fixture's own
// TearDown does nothing afterwards.
TEST_F(ModuleCallTest, MigratorParametersComeFromAndGoBackToTheLibrary) {
  for (int32_t CharacterSet : {0, 1}) {
    Open(CharacterSet == 0 ? test::TestModulePath("migrator_tab_a") : test::TestModulePath("migrator_obj_u"), CharacterSet, 400);
    auto Params = Create<TQRVParamValues>(CharacterSet);
    Module->CallGetParams(Handle, *Params);
    ASSERT_EQ(Params->Count(), 2);
    EXPECT_EQ(Params->ParamValue(0)->Name(), u"Source");
    EXPECT_EQ(Params->ParamValue(0)->AsString(), u"old.db");
    EXPECT_EQ(Params->ParamValue(1)->Name(), u"Limit");
    EXPECT_EQ(Params->ParamValue(1)->AsInteger(), 10);
    // Looking up "limit" finds the parameter named "Limit", so names match without regard to case.
    // The changed limit is sent back, and its bytes must match the migrator_set record for this
    // character set.
    Params->FindByName(u"limit")->SetAsInteger(5);
    Module->CallSetParams(Handle, *Params);
    EXPECT_EQ(Library->Calls("image "), ModuleCallLines{"image " + KnownParams("migrator_set", CharacterSet)});
    TearDown();
    Config.Modules().Delete(0);
    Module = nullptr;
  }
}

// Each object comes as a name=value pair of its name and its type.
TEST_F(ModuleCallTest, AnObjectMigratorNamesItsObjectsWithTheirTypes) {
  Open(test::TestModulePath("migrator_obj_u"), 1, 400);
  EXPECT_TRUE(Module->ObjectMigratorModule());
  TQRVStringsList Names;
  Module->CallGetObjectNames(Handle, Names);
  ASSERT_EQ(Names.Count(), 2);
  EXPECT_EQ(Names.GetName(0), u"T1");
  EXPECT_EQ(Names.GetValueFromIndex(0), u"TABLE");
  std::u16string Statement;
  // With the flag false the table gets CREATE and with it true ALTER; the view with the flag true
  // gets an empty statement.
  Module->CallGetCreateObjectStatement(Handle, u"T1", u"TABLE", false, Statement);
  EXPECT_EQ(Statement, u"CREATE TABLE \"T1\"");
  Module->CallGetCreateObjectStatement(Handle, u"T1", u"TABLE", true, Statement);
  EXPECT_EQ(Statement, u"ALTER TABLE \"T1\"");
  Module->CallGetCreateObjectStatement(Handle, u"V1", u"VIEW", true, Statement);
  EXPECT_EQ(Statement, u"");
}

}  // namespace
}  // namespace qrv
