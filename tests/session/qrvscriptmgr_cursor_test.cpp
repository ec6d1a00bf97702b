// Scripts that work with SQL through CURSOR and STATEMENT variables, run
// and debugged end to end: the cursor declared WITH RETURN handed to the
// caller (Execute's result, GetDebugCursor after a debug run), and what a
// paused run shows of its cursor and statement variables as they are
// prepared, opened and moved.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "tests/session/qrvscriptmgr_testutil.h"

namespace qrv::scrtest {
namespace {

// The cursor c over statement s is returned; the statement variable u
// changes the table on the way.
const std::u16string ReturningScript =
    u"SCRIPT\r\n"                                                          // 1
    u"BEGIN\r\n"                                                           // 2
    u"  DECLARE c CURSOR WITH RETURN FOR s;\r\n"                           // 3
    u"  DECLARE u STATEMENT;\r\n"                                          // 4
    u"  PREPARE u FROM 'INSERT INTO T (ID, Name)\r\nVALUES (?, ?)';\r\n"  // 5-6
    u"  EXECUTE u USING 7, 'N7';\r\n"                                      // 7
    u"  EXECUTE IMMEDIATE 'DELETE FROM T WHERE ID = 1';\r\n"               // 8
    u"  PREPARE s FROM 'SELECT ID, Name FROM T ORDER BY ID';\r\n"          // 9
    u"  OPEN c;\r\n"                                                       // 10
    u"  FETCH NEXT FROM c;\r\n"                                            // 11
    u"  SET STATUS MESSAGE TO 'opened';\r\n"                               // 12
    u"END";                                                                // 13

std::vector<std::u16string> ScriptCursorIds(TQRVCursor& Cursor) {
  std::vector<std::u16string> Ids;
  for (const std::string& Row : qmtest::CursorTextRows(Cursor)) Ids.push_back(platform::Utf8ToUtf16(Row));
  return Ids;
}

TEST_F(ScriptManagerTest, ExecuteHandsTheReturnedCursorToTheCaller) {
  TQRVLocalScriptManager* Script = PreparedScript(ReturningScript);
  std::unique_ptr<TQRVCursor> Result(Script->Execute());
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(ScriptCursorIds(*Result), (std::vector<std::u16string>{u"2|N2", u"3|N3", u"7|N7"}));
  const std::vector<std::u16string> Lines = StatusLines();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), u"The script was executed successfully in 0.25 seconds");
  // The caller owns it: the next run hands out a cursor of its own while
  // the first is still open.
  M->ExecuteStatement(u"DELETE FROM T WHERE ID = 7");
  std::unique_ptr<TQRVCursor> Again(Script->Execute());
  ASSERT_NE(Again, nullptr);
  EXPECT_NE(Again.get(), Result.get());
  EXPECT_EQ(ScriptCursorIds(*Again).size(), 3u);
  Result.reset();
  Again.reset();
  // A failing statement ends the run with its own error at the text's
  // place; the cursor already open is freed with the run, none comes
  // back.
  TQRVLocalScriptManager* Failing = PreparedScript(
      u"SCRIPT BEGIN DECLARE c CURSOR WITH RETURN FOR s; PREPARE s FROM 'SELECT ID FROM T'; OPEN c;"
      u" EXECUTE IMMEDIATE 'SELECT FROM T'; END");
  const EQRVException E = Raised([&] { Failing->Execute(); });
  EXPECT_EQ(E.ErrorCode(), 700);
  EXPECT_NE(E.ErrorMsg().find(u"An error occurred with the statement at line 1"), std::u16string::npos)
      << platform::Utf16ToUtf8(E.ErrorMsg());
}

TEST_F(ScriptManagerTest, APausedRunShowsItsCursorAndStatementVariables) {
  TQRVLocalScriptManager* Script = PreparedScript(ReturningScript);
  for (const int32_t Line : {5, 9, 10, 11, 12}) ASSERT_TRUE(Script->SetBreakpoint(Line)) << Line;
  Script->Debug();
  struct Shown {
    std::u16string Name;
    int32_t Type, Line, Column;
    int32_t Count;
    std::u16string Value;
  };
  const auto Expect = [&](const std::vector<Shown>& Variables) {
    for (const Shown& V : Variables) {
      SCOPED_TRACE(platform::Utf16ToUtf8(V.Name + u" " + V.Value));
      const TQRVVariableData Data = Script->GetVariableData(V.Name);
      EXPECT_TRUE(TextEqualsNoCase(Data.Name, V.Name));
      EXPECT_EQ(Data.VariableType, V.Type);
      EXPECT_EQ(Data.Line, V.Line);
      EXPECT_EQ(Data.Column, V.Column);
      EXPECT_EQ(Data.Count, V.Count);
      EXPECT_EQ(Data.Value, V.Value);
    }
  };
  // Line 5: nothing prepared yet.
  EXPECT_EQ(NextEvent().Line, 5);
  TQRVStringsList Names;
  Script->GetVariableNames(Names);
  ASSERT_EQ(Names.Count(), 3);
  EXPECT_EQ(Names.Strings(0), u"c");
  EXPECT_EQ(Names.Strings(1), u"s");
  EXPECT_EQ(Names.Strings(2), u"u");
  Expect({{u"c", 3, 3, 11, 0, u"Not Prepared"}, {u"u", 4, 4, 11, 0, u"Not Prepared"}});
  // Line 9: u prepared (its line break shown as a blank), c not yet.
  Script->Resume();
  EXPECT_EQ(NextEvent().Line, 9);
  Expect({{u"u", 4, 4, 11, 1, u"INSERT INTO T (ID, Name) VALUES (?, ?)"}, {u"c", 3, 3, 11, 0, u"Not Prepared"}});
  // Line 10: s prepared, c not open.
  Script->Resume();
  EXPECT_EQ(NextEvent().Line, 10);
  Expect({{u"c", 3, 3, 11, 0, u"Not Open"}});
  const TQRVVariableData Statement = Script->GetVariableData(u"s");
  EXPECT_EQ(Statement.VariableType, 4);
  EXPECT_EQ(Statement.Value, u"SELECT ID, Name FROM T ORDER BY ID");
  EXPECT_EQ(Statement.Line, 3);
  // Line 11: open on its first row; line 12: one row on.
  Script->Resume();
  EXPECT_EQ(NextEvent().Line, 11);
  Expect({{u"c", 3, 3, 11, 3, u"Sensitive=TRUE, BOF=TRUE, EOF=FALSE"}});
  Script->Resume();
  EXPECT_EQ(NextEvent().Line, 12);
  Expect({{u"c", 3, 3, 11, 3, u"Sensitive=TRUE, BOF=FALSE, EOF=FALSE"}});
  Script->Resume();
  ExpectCompletion(false);
  // The caller owns it, as Execute's.
  std::unique_ptr<TQRVCursor> Returned(Script->GetDebugCursor());
  ASSERT_NE(Returned, nullptr);
  EXPECT_EQ(ScriptCursorIds(*Returned), (std::vector<std::u16string>{u"2|N2", u"3|N3", u"7|N7"}));
}

TEST_F(ScriptManagerTest, AStoppedRunReturnsNoCursor) {
  TQRVLocalScriptManager* Script = PreparedScript(ReturningScript);
  ASSERT_TRUE(Script->SetBreakpoint(12));
  Script->Debug();
  EXPECT_EQ(NextEvent().Line, 12);
  Script->Stop();
  ExpectCompletion(true);
  EXPECT_EQ(Script->GetDebugCursor(), nullptr);
}

}  // namespace
}  // namespace qrv::scrtest
