// The script component without running scripts: ConvertSQL, the text and
// its parameters, and the errors raised before the engine is asked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/components/qrvcomps_sqlfixture.h"

namespace qrv::test {
namespace {

// ConvertSQL rewrites the text in place as one SCRIPT block. Each statement becomes an EXECUTE
// IMMEDIATE with its single quotes doubled, and TabSize gives its indent in blanks: 2 gives two
// blanks and 0 gives none.
TEST_F(SQLCompTest, ScriptConvertSQLRunsEachStatement) {
  struct ConvertCase {
    std::u16string SQL;
    int32_t TabSize;
    std::vector<std::u16string> Lines;
  };
  // In the first case, 'x' comes out as ''x'' inside the quoted statement.
  const std::vector<ConvertCase> Cases = {
      {u"UPDATE VideoList SET Name = 'x'; DELETE FROM VideoList", 2,
       {u"SCRIPT ()", u"BEGIN", u"  EXECUTE IMMEDIATE 'UPDATE VideoList SET Name = ''x''';",
        u"  EXECUTE IMMEDIATE 'DELETE FROM VideoList';", u"END"}},
      // A separator inside quotes or a comment does not split.
      {u"SELECT 'a;b' FROM \"c;d\" -- e;f\n;\r\n  SELECT 2;", 0,
       {u"SCRIPT ()", u"BEGIN", u"EXECUTE IMMEDIATE 'SELECT ''a;b'' FROM \"c;d\" -- e;f';",
        u"EXECUTE IMMEDIATE 'SELECT 2';", u"END"}},
      // An empty statement is skipped: what follows it is kept.
      {u"A;;B", 1, {u"SCRIPT ()", u"BEGIN", u" EXECUTE IMMEDIATE 'A';", u" EXECUTE IMMEDIATE 'B';", u"END"}},
      {u";  ;\r\n;", 2, {u"SCRIPT ()", u"BEGIN", u"END"}},
      // Parameters keep their text as written, quotes included.
      {u"UPDATE t SET a = :\"my b\"", 1, {u"SCRIPT ()", u"BEGIN", u" EXECUTE IMMEDIATE 'UPDATE t SET a = :\"my b\"';", u"END"}},
  };
  // One component serves all the cases. Each case sets its own text before converting, so no case
  // reads the output of the one before.
  TQRVScript* S = NewScript();
  for (const ConvertCase& C : Cases) {
    S->SQL().SetText(C.SQL);
    S->ConvertSQL(C.TabSize);
    // The failure message prints the case's SQL, which shows which case failed.
    EXPECT_EQ(LinesOf(S->SQL()), C.Lines) << platform::Utf16ToUtf8(C.SQL);
  }
}

// The parameter is created by hand rather than by preparing, so the count shows only what a change
// of text clears.
TEST_F(SQLCompTest, ScriptNewTextClearsParameters) {
  TQRVScript* S = NewScript(u"SCRIPT (IN A INTEGER) BEGIN END");
  S->Params().CreateParam(host::ftInteger, u"A", host::ptInput);
  EXPECT_EQ(S->ParamCount(), 1);
  // The same text again, with other outer blanks, is no change.
  S->SQL().SetText(u"  SCRIPT (IN A INTEGER) BEGIN END\r\n\r\n");
  // Leading blanks and trailing line breaks do not count as a change, so the parameter stays.
  EXPECT_EQ(S->ParamCount(), 1);
  // A different declaration counts as a new text, and it empties the parameter list.
  S->SQL().SetText(u"SCRIPT (IN B INTEGER) BEGIN END");
  EXPECT_EQ(S->ParamCount(), 0);
}

// The checks follow the component's state in order: no text at all, then text that is not
// prepared, then no debug run; each group expects one shared message.
TEST_F(SQLCompTest, ScriptRefusesWhatItsStateDoesNotAllow) {
  TQRVScript* S = NewScript();
  const std::u16string NoSQL = u"No SQL script specified";
  // Every call that would run or debug the script checks first that there is text, and each fails
  // with the same message.
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Prepare(); }), NoSQL);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->ExecScript(); }), NoSQL);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Open(); }), NoSQL);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->StartDebugScript(); }), NoSQL);
  EXPECT_FALSE(S->Debugging());
  EXPECT_FALSE(S->Prepared());
  // None of the refused calls leaves the script prepared or sets any database flag.
  EXPECT_TRUE(S->DatabaseFlags().Empty());

  // Once there is text, the breakpoint calls and EndDebugScript fail because the script is not
  // prepared, so the no-text check comes before the preparation check.
  S->SQL().SetText(u"SCRIPT () BEGIN END");
  const std::u16string NotPrepared = u"Script has not been prepared";
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->SetBreakpoint(1); }), NotPrepared);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->BreakpointSet(1); }), NotPrepared);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->RemoveBreakpoint(1); }), NotPrepared);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->EndDebugScript(); }), NotPrepared);

  // No debug run is started here, so each of these calls is refused with the not-debugging
  // message.
  const std::u16string NotDebugging = u"Script is not currently being debugged";
  host::TStrings Names;
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Pause(); }), NotDebugging);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->StepOver(); }), NotDebugging);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Resume(); }), NotDebugging);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->Stop(); }), NotDebugging);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->GetDebugVariableNames(Names); }), NotDebugging);
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { S->GetDebugVariable(u"X"); }), NotDebugging);
  EXPECT_EQ(TQRVScript::EngineVersion, u"2.23 Build 1");
}

// PSSetCommandText with an empty string keeps the current text. A non-empty string replaces it,
// here with three lines.
TEST_F(SQLCompTest, ScriptProviderSupport) {
  TQRVScript* S = NewScript(u"SCRIPT () BEGIN END");
  S->PSSetCommandText(u"");
  EXPECT_EQ(LinesOf(S->SQL()), std::vector<std::u16string>{u"SCRIPT () BEGIN END"});
  S->PSSetCommandText(u"SCRIPT ()\r\nBEGIN\r\nEND");
  EXPECT_EQ(S->SQL().Count(), 3);
  // PSGetParams returns the component's own parameter list, not a separate list.
  EXPECT_EQ(S->PSGetParams(), &S->Params());
  host::TParams Given;
  Given.CreateParam(host::ftInteger, u"P", host::ptInput);
  // After PSSetParams, the component's parameter names are exactly those of Given.
  S->PSSetParams(&Given);
  EXPECT_EQ(ParamNames(S->Params()), std::vector<std::u16string>{u"P"});
}

}  // namespace
}  // namespace qrv::test
