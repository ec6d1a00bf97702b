// The readers of stored routines and scripts, each with the set its
// callers use: the six places of each kind of routine, parameters and
// results, EXTERNAL NAME, the end of the text, the definition texts that
// CREATE and ALTER keep, and what each caller's set allows in a body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrvcurrency.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::ProcError;
using test::ProcOutcome;

// A routine reader and the set its callers give it.
struct TRoutineTestReader {
  // Printed after a failed expectation so that the message names the reader whose outcome was
  // wrong.
  const char* Name;
  // A parser member taking an option set and returning the parsed tree; it is handed to
  // ProcOutcome as the entry point for the text.
  TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions);
  // The set that callers of this reader pass; every RoutineTestOutcome call uses it unchanged.
  TQRVParseOptions Options;
};

// Each reader below is paired with the option set its callers use, so one table can drive every
// test over all kinds of routine.
const TRoutineTestReader RoutineTestFunction{"function", &TQRVExprParser::ParseFunctionRoutine,
                                              FunctionRoutineOptions};
const TRoutineTestReader RoutineTestProcedure{"procedure", &TQRVExprParser::ParseProcedureRoutine,
                                               ProcedureRoutineOptions};
const TRoutineTestReader RoutineTestScript{"script", &TQRVExprParser::ParseScriptRoutine, ScriptRoutineOptions};
const TRoutineTestReader RoutineTestJob{"job", &TQRVExprParser::ParseJobRoutine, JobRoutineOptions};
const TRoutineTestReader RoutineTestTrigger{"trigger", &TQRVExprParser::ParseTriggerRoutine, TriggerRoutineOptions};
// Uses the same trigger reader as RoutineTestTrigger and differs only in its set, so the
// permission table shows what the ERROR set alone adds: RAISE, RETRY and ERRORMSG.
const TRoutineTestReader RoutineTestErrorTrigger{"ERROR trigger", &TQRVExprParser::ParseTriggerRoutine,
                                                  ErrorTriggerRoutineOptions};

// Returns either the tree dump or the ProcError text, so success and failure compare as plain
// strings.
std::string RoutineTestOutcome(const TRoutineTestReader& Reader, std::u16string_view Text) {
  return ProcOutcome(Text, Reader.Options, Reader.Reader);
}

// The dump tail that `BEGIN END` gives: place 5 holds the named block with two empty block clauses
// and two nil places; it is appended to heads whose body is empty.
const std::string RoutineTestEmptyBody =
    "  [5] ttBLOCK toNAMED\n"
    "    [0] ttBLOCKCLAUSE toNONE\n"
    "    [1] ttBLOCKCLAUSE toNONE\n"
    "    [2]=nil\n"
    "    [3]=nil\n";

// Routine nodes always have places 0 to 5. Place 0 is the parameter clause, even when empty. Place
// 2 holds the function result, place 4 the external module and place 5 the body block.
TEST(ProcRoutine, EachKindFillsItsPlaces) {
  // Empty parentheses still give an empty clause at place 0.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" () BEGIN END"),
            "ttPROCEDURE toNONE Name='p'\n"
            "  [0] ttCLAUSE toNONE\n"
            "  [1]=nil\n"
            "  [2]=nil\n"
            "  [3]=nil\n"
            "  [4]=nil\n" +
                RoutineTestEmptyBody);
  // IN, OUT and INOUT become toINPUT, toOUTPUT and toINPUTOUTPUT. A DESCRIPTION text fills the
  // parameter's place 1, which is nil otherwise. RETURNS builds place 2 as one toRESULT parameter
  // named 'Result'.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestFunction,
                               u"FUNCTION \"f\" (IN a INTEGER DESCRIPTION 'first', OUT b VARCHAR(5), INOUT c DATE) "
                               u"RETURNS INTEGER BEGIN RETURN a; END"),
            "ttFUNCTION toNONE Name='f'\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttPARAM toINPUT Name='a'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "      [1] ttCONST toNONE TokenConstant='first' DataType=1 Length=5\n"
            "    [1] ttPARAM toOUTPUT Name='b'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='VARCHAR' DataType=1 Parentheses\n"
            "        [0] ttCONST toNONE TokenConstant='5' DataType=6\n"
            "        [1]=nil\n"
            "      [1]=nil\n"
            "    [2] ttPARAM toINPUTOUTPUT Name='c'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='DATE' DataType=10\n"
            "      [1]=nil\n"
            "  [1]=nil\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttPARAM toRESULT Name='Result'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "  [3]=nil\n"
            "  [4]=nil\n"
            "  [5] ttBLOCK toNAMED\n"
            "    [0] ttBLOCKCLAUSE toNONE\n"
            "    [1] ttBLOCKCLAUSE toNONE\n"
            "    [2] ttCONTROL toRETURN\n"
            "      [0] ttCOLUMNREF toNONE Name='a'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "    [3]=nil\n");
  // A script has no name, and a parameter with no direction reads as toINPUT.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestScript, u"SCRIPT (x INTEGER) BEGIN END"),
            "ttSCRIPT toNONE\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttPARAM toINPUT Name='x'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "      [1]=nil\n"
            "  [1]=nil\n"
            "  [2]=nil\n"
            "  [3]=nil\n"
            "  [4]=nil\n" +
                RoutineTestEmptyBody);
  // The CRLF after the name matches what RoutineDefinitionText writes when asked for a line break.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestJob, u"JOB \"Nightly\"\r\nBEGIN END"),
            "ttJOB toNONE Name='Nightly'\n"
            "  [0] ttCLAUSE toNONE\n"
            "  [1]=nil\n"
            "  [2]=nil\n"
            "  [3]=nil\n"
            "  [4]=nil\n" +
                RoutineTestEmptyBody);
  // The trigger text names no row variables, yet place 1 always gets two; only the second carries
  // TokenID=1.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestTrigger, u"TRIGGER \"t\"\r\nBEGIN END"),
            "ttTRIGGER toNONE Name='t'\n"
            "  [0] ttCLAUSE toNONE\n"
            "  [1] ttCLAUSE toNONE\n"
            "    [0] ttROWVARIABLE toNONE\n"
            "    [1] ttROWVARIABLE toNONE TokenID=1\n"
            "  [2]=nil\n"
            "  [3]=nil\n"
            "  [4]=nil\n" +
                RoutineTestEmptyBody);
}

TEST(ProcRoutine, ExternalRoutinesHaveAModuleAndNoBody) {
  // With EXTERNAL NAME, place 4 holds the module and place 5, the body, stays nil.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestFunction, u"FUNCTION \"f\" (a INTEGER) RETURNS INTEGER EXTERNAL NAME m"),
            "ttFUNCTION toNONE Name='f'\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttPARAM toINPUT Name='a'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "      [1]=nil\n"
            "  [1]=nil\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttPARAM toRESULT Name='Result'\n"
            "      [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "  [3]=nil\n"
            "  [4] ttMODULE toNONE Name='m'\n"
            "  [5]=nil\n");
  // A double-quoted module name may hold a space. A procedure with no parameter list still gets
  // its empty clause at place 0.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" EXTERNAL NAME \"My Module\""),
            "ttPROCEDURE toNONE Name='p'\n"
            "  [0] ttCLAUSE toNONE\n"
            "  [1]=nil\n"
            "  [2]=nil\n"
            "  [3]=nil\n"
            "  [4] ttMODULE toNONE Name='My Module'\n"
            "  [5]=nil\n");
  // Column 24 is where m starts: NAME must follow EXTERNAL.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" EXTERNAL m"),
            ProcError("Expected NAME but instead found m", 1, 24));
  // A single-quoted string is refused as a module name; the column points at the string.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" EXTERNAL NAME 'm'"),
            ProcError("Expected module name but instead found 'm'", 1, 29));
  // Nothing may follow the module name, as nothing may follow a body.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" EXTERNAL NAME m x"),
            ProcError("Expected end of expression but instead found x", 1, 31));
  // Scripts, jobs and triggers have bodies only.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestScript, u"SCRIPT EXTERNAL NAME m"),
            ProcError("Expected BEGIN but instead found EXTERNAL", 1, 8));
}

TEST(ProcRoutine, ParametersAndResults) {
  // An empty expected string means the text must read. The list is optional, but RETURNS and its
  // type are not; the errors point at the token where each rule fails.
  const std::vector<std::pair<std::u16string, std::string>> Cases = {
      {u"FUNCTION \"f\" (OUT a INTEGER) RETURNS INTEGER BEGIN END", ""},
      {u"FUNCTION \"f\" RETURNS INTEGER BEGIN END", ""},
      {u"FUNCTION \"f\" () BEGIN END", ProcError("Expected RETURNS but instead found BEGIN", 1, 17)},
      {u"FUNCTION \"f\" () RETURNS BEGIN END", ProcError("Expected data type but instead found BEGIN", 1, 25)},
      {u"FUNCTION \"f\" (IN) RETURNS INTEGER BEGIN END",
       ProcError("Expected parameter name but instead found )", 1, 17)},
      {u"FUNCTION \"f\" (a INTEGER,) RETURNS INTEGER BEGIN END",
       ProcError("Expected parameter name but instead found )", 1, 25)},
      {u"FUNCTION \"f\" (a) RETURNS INTEGER BEGIN END", ProcError("Expected data type but instead found )", 1, 16)},
      {u"FUNCTION \"f\" (a INTEGER RETURNS INTEGER BEGIN END",
       ProcError("Expected ) but instead found RETURNS", 1, 25)},
      {u"FUNCTION \"f\" (a INTEGER DESCRIPTION) RETURNS INTEGER BEGIN END",
       ProcError("Expected expression but instead found )", 1, 36)},
      {u"FUNCTION (a INTEGER) RETURNS INTEGER BEGIN END",
       ProcError("Expected function name but instead found (", 1, 10)},
  };
  // Text is UTF-16, so failure messages convert it to UTF-8.
  for (const auto& [Text, Expected] : Cases) {
    const std::string Outcome = RoutineTestOutcome(RoutineTestFunction, Text);
    // For accepted texts, only the first ten characters of the dump, the node kind, are checked.
    if (Expected.empty())
      EXPECT_EQ(Outcome.substr(0, 10), "ttFUNCTION") << Utf16ToUtf8(Text);
    else
      EXPECT_EQ(Outcome, Expected) << Utf16ToUtf8(Text);
  }
  // Jobs and triggers are stored without parameters and read none.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestJob, u"JOB \"j\" (a INTEGER) BEGIN END"),
            ProcError("Expected BEGIN but instead found (", 1, 9));
  // Even an empty pair of parentheses is refused, at column 13.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestTrigger, u"TRIGGER \"t\" () BEGIN END"),
            ProcError("Expected BEGIN but instead found (", 1, 13));
  // The list reader alone: without permission no output parameters, and
  // under poNoParameters nothing read.
  const test::ParseEntry List = &TQRVExprParser::ParseParameterList;
  // An empty option set forbids output parameters; the error points at column 2, the direction
  // word just after the parenthesis.
  EXPECT_EQ(ProcOutcome(u"(OUT a INTEGER)", {}, List),
            ProcError("Invalid expression OUT found, output parameters not allowed", 1, 2));
  EXPECT_EQ(ProcOutcome(u"(INOUT a INTEGER)", {}, List),
            ProcError("Invalid expression INOUT found, output parameters not allowed", 1, 2));
  // Under poNoParameters the dump is an empty clause, with no parameter in it.
  EXPECT_EQ(ProcOutcome(u"(a INTEGER)", {poNoParameters}, List), "ttCLAUSE toNONE\n");
  // With no opening parenthesis, the list reader gives an empty clause and no error.
  EXPECT_EQ(ProcOutcome(u"a INTEGER", {}, List), "ttCLAUSE toNONE\n");
  // ParseFunctionResult takes no option set, so the lambda drops it. The type is read with no
  // RETURNS before it; INTERVAL DAY TO SECOND shows as SubType=240.
  EXPECT_EQ(ProcOutcome(u"INTERVAL DAY TO SECOND", {},
                        [](TQRVExprParser& Parser, TQRVParseOptions) { return Parser.ParseFunctionResult(); }),
            "ttCLAUSE toNONE\n"
            "  [0] ttPARAM toRESULT Name='Result'\n"
            "    [0] ttDATATYPE toNONE TokenConstant='INTERVAL' DataType=14 SubType=240\n");
}

TEST(ProcRoutine, EachReaderWantsItsKeywordAndTheTextToEnd) {
  // The ERROR trigger is left out, since its reader and keyword are the trigger's.
  const std::vector<std::pair<TRoutineTestReader, std::string>> Keywords = {
      {RoutineTestFunction, "FUNCTION"}, {RoutineTestProcedure, "PROCEDURE"}, {RoutineTestScript, "SCRIPT"},
      {RoutineTestJob, "JOB"},           {RoutineTestTrigger, "TRIGGER"},
  };
  for (const auto& [Reader, Keyword] : Keywords) {
    // The wrong keyword is reported at column 1.
    EXPECT_EQ(RoutineTestOutcome(Reader, u"BEGIN END"), ProcError("Expected " + Keyword + " but instead found BEGIN", 1, 1))
        << Reader.Name;
    // Empty text reports the keyword as missing, still at column 1.
    EXPECT_EQ(RoutineTestOutcome(Reader, u""), ProcError("Missing " + Keyword, 1, 1)) << Reader.Name;
  }
  // After END the text must end; column 28 is the x.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" () BEGIN END x"),
            ProcError("Expected end of expression but instead found x", 1, 28));
  // A script holds one block: the semicolon after it is refused at column 17.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestScript, u"SCRIPT BEGIN END; BEGIN END"),
            ProcError("Expected end of expression but instead found ;", 1, 17));
  // A trailing comment and line break count as the end of the text, and the dump is the same as
  // without them.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestJob, u"JOB \"j\" BEGIN END -- nightly\r\n"),
            ProcOutcome(u"JOB \"j\" BEGIN END", JobRoutineOptions, RoutineTestJob.Reader));
  // Lower-case keywords read too; only the node kind is checked.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestScript, u"script begin end").substr(0, 8), "ttSCRIPT");
}

// The definition text keeps the name as a quoted identifier with its
// double quotes doubled, and the reader gives the name back as it was.
TEST(ProcRoutine, DefinitionTextsReadBackTheirNames) {
  // The double quote inside the name is doubled. With false, a single space separates the quoted
  // name from the rest.
  EXPECT_EQ(RoutineDefinitionText(u"PROCEDURE", u"My\"Proc", false, u"() BEGIN END"),
            u"PROCEDURE \"My\"\"Proc\" () BEGIN END");
  // With true, a CRLF separates the name from the rest.
  EXPECT_EQ(RoutineDefinitionText(u"JOB", u"Nightly", true, u"BEGIN END"), u"JOB \"Nightly\"\r\nBEGIN END");
  // 39 characters cover the node line with the unescaped name and the start of place 0.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"My\"\"Proc\" () BEGIN END").substr(0, 39),
            "ttPROCEDURE toNONE Name='My\"Proc'\n  [0]");
  // Names with spaces, inner quotes, a lone quote and a trailing quote test the round trip through
  // each reader that takes a name.
  const std::vector<std::pair<TRoutineTestReader, std::u16string>> Texts = {
      {RoutineTestFunction, RoutineDefinitionText(u"FUNCTION", u"a \"b\" c", false, u"() RETURNS INTEGER BEGIN END")},
      {RoutineTestProcedure, RoutineDefinitionText(u"PROCEDURE", u"\"", false, u"(x INTEGER) BEGIN END")},
      {RoutineTestJob, RoutineDefinitionText(u"JOB", u"Job \"1\"", true, u"BEGIN ABORT; END")},
      {RoutineTestTrigger, RoutineDefinitionText(u"TRIGGER", u"t\"", true, u"BEGIN END")},
  };
  // The names as the dump shows them, undoubled, in the order of Texts.
  const std::vector<std::string> Names = {"a \"b\" c", "\"", "Job \"1\"", "t\""};
  for (size_t I = 0; I < Texts.size(); ++I) {
    // Each text is read back by the reader paired with it, so a function text goes to the function
    // reader.
    const std::string Outcome = RoutineTestOutcome(Texts[I].first, Texts[I].second);
    // The search includes the closing quote and line break, so a name that is a prefix of a longer
    // one does not match.
    EXPECT_NE(Outcome.find(" Name='" + Names[I] + "'\n"), std::string::npos) << Utf16ToUtf8(Texts[I].second)
                                                                               << "\n" << Outcome;
  }
}

// What each caller's set lets a body do: database operations, handling
// errors, retrying, result cursors, qualified names and output parameters.
TEST(ProcRoutine, EachCallersSetAllowsWhatItsRoutinesMay) {
  struct TPermission {
    // A body that uses exactly one permission; the head of each routine is put before it.
    std::u16string Body;
    // The error that a set refusing the permission must give.
    std::string Refusal;
    int32_t Column;  // of the refused word, in a body that starts at column 1
  };
  // Columns count from 1 in the body alone. Head.size() is added later; this works because every
  // head is ASCII, so its UTF-16 length equals its column count.
  const std::vector<TPermission> Permissions = {
      {u"BEGIN USE; END", "Invalid expression USE found, database operations not allowed", 7},
      {u"BEGIN RAISE; END", "Invalid expression RAISE found, exception handling statements and functions not allowed",
       7},
      {u"BEGIN RETRY; END", "Invalid expression RETRY found, exception handling statements and functions not allowed",
       7},
      {u"BEGIN DECLARE c CURSOR WITH RETURN FOR s; END",
       "Invalid expression WITH found, result cursor declarations not allowed", 24},
      {u"BEGIN SET a = ERRORMSG(); END",
       "Invalid expression ERRORMSG found, exception handling statements and functions not allowed", 15},
      {u"BEGIN SET a = t.c; END", "Invalid expression . found, table qualifier not allowed", 16},
  };
  // One reader with a head that reads up to its body, and its answer for each permission.
  struct TAllowed {
    // Carries both the parse entry and the option set under test.
    TRoutineTestReader Reader;
    // Ends in a space, so the body's column 1 falls just after it.
    std::u16string Head;
    std::vector<bool> Allowed;  // by permission, in the order above
  };
  // Functions allow none of the six, and procedures only result cursors. Scripts refuse only
  // RETRY. Jobs allow database operations and table qualifiers. Plain triggers allow qualifiers
  // only, and ERROR triggers add error handling.
  const std::vector<TAllowed> Sets = {
      {RoutineTestFunction, u"FUNCTION \"f\" RETURNS INTEGER ", {false, false, false, false, false, false}},
      {RoutineTestProcedure, u"PROCEDURE \"p\" ", {false, false, false, true, false, false}},
      {RoutineTestScript, u"SCRIPT ", {true, true, false, true, true, true}},
      {RoutineTestJob, u"JOB \"j\" ", {true, false, false, false, false, true}},
      {RoutineTestTrigger, u"TRIGGER \"t\" ", {false, false, false, false, false, true}},
      {RoutineTestErrorTrigger, u"TRIGGER \"t\" ", {false, true, true, false, true, true}},
  };
  // Every reader is tried against every body, so the matrix must have one answer for each
  // permission.
  for (const TAllowed& Set : Sets) {
    for (size_t I = 0; I < Permissions.size(); ++I) {
      const std::u16string Text = Set.Head + Permissions[I].Body;
      const std::string Outcome = RoutineTestOutcome(Set.Reader, Text);
      // For allowed bodies the check is loose: the outcome must merely not contain the word error.
      if (Set.Allowed[I])
        EXPECT_EQ(Outcome.find("error"), std::string::npos) << Set.Reader.Name << ": " << Utf16ToUtf8(Text) << "\n"
                                                            << Outcome;
      else
        EXPECT_EQ(Outcome, ProcError(Permissions[I].Refusal,
                                     1, static_cast<int32_t>(Set.Head.size()) + Permissions[I].Column))
            << Set.Reader.Name << ": " << Utf16ToUtf8(Text);
    }
  }
  // A bare RAISE: scripts allow it, procedures do not; RAISE ERROR stands
  // anywhere.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestScript, u"SCRIPT BEGIN RAISE; END").substr(0, 8), "ttSCRIPT");
  // A bare RAISE is refused in a procedure at column 24, the R after BEGIN.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure, u"PROCEDURE \"p\" () BEGIN RAISE; END"),
            ProcError("Invalid expression RAISE found, exception handling statements and functions not allowed", 1,
                      24));
  // RAISE ERROR with a code and a message reads under the procedure set, though a bare RAISE does
  // not.
  EXPECT_EQ(RoutineTestOutcome(RoutineTestProcedure,
                               u"PROCEDURE \"p\" () BEGIN RAISE ERROR CODE 10000 MESSAGE 'x'; END")
                .substr(0, 11),
            "ttPROCEDURE");
  // Output parameters in every reader that reads parameters.
  const std::vector<std::pair<TRoutineTestReader, std::u16string>> Outputs = {
      {RoutineTestFunction, u"FUNCTION \"f\" (OUT a INTEGER) RETURNS INTEGER BEGIN END"},
      {RoutineTestProcedure, u"PROCEDURE \"p\" (INOUT a INTEGER) BEGIN END"},
      {RoutineTestScript, u"SCRIPT (OUT a INTEGER) BEGIN END"},
  };
  // Each of these readers accepts OUT or INOUT under its callers' set, unlike the empty set above.
  for (const auto& [Reader, Text] : Outputs)
    EXPECT_EQ(RoutineTestOutcome(Reader, Text).find("error"), std::string::npos) << Reader.Name;
}

// Routines stored before dynamic names were expressions read their cursor
// and transaction columns as texts.
TEST(ProcRoutine, OldRoutineVersionsConvertDynamicNames) {
  // StoredRoutineOptions derives the set from the job set and the stored version; the lower raw
  // value gets poConvertDynamic.
  const TQRVParseOptions Old = StoredRoutineOptions(JobRoutineOptions, Currency::FromRaw(20300));
  // The higher raw value gets no conversion.
  const TQRVParseOptions Current = StoredRoutineOptions(JobRoutineOptions, Currency::FromRaw(20400));
  EXPECT_TRUE(Old.Contains(poConvertDynamic));
  EXPECT_FALSE(Current.Contains(poConvertDynamic));
  // The same job text is read under both sets, so only the option can change the dump.
  const std::u16string Text = u"JOB \"j\" BEGIN START TRANSACTION ON TABLES Orders; END";
  // Under the old set the table name Orders is turned into a text constant of length 6.
  const std::string Converted = ProcOutcome(Text, Old, RoutineTestJob.Reader);
  // Printing the whole dump on failure shows what Orders became.
  EXPECT_NE(Converted.find("ttCONST toNONE TokenConstant='Orders' DataType=1 Length=6"), std::string::npos)
      << Converted;
  // Under the current set the same name stays a column reference.
  const std::string Kept = ProcOutcome(Text, Current, RoutineTestJob.Reader);
  EXPECT_NE(Kept.find("ttCOLUMNREF toNONE Name='Orders'"), std::string::npos) << Kept;
}

}  // namespace
}  // namespace qrv
