// The control statements that reach data: CALL, USE, START TRANSACTION,
// COMMIT and ROLLBACK, PREPARE, EXECUTE [IMMEDIATE] and UNPREPARE, and
// OPEN, CLOSE, REFRESH, FETCH, INSERT, UPDATE and DELETE on a cursor, with
// the columns that dynamic conversion turns into names. Trees are
// compared as dumps without positions; errors by inner text and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_proctest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::ProcControlEntry;
using test::ProcError;
using test::ProcOutcome;
using test::ProcStatementOptions;

// One statement to check: its text, the exact string ProcOutcome must return (a dump without
// positions, or a ProcError string), and the parse options. Options default to
// ProcStatementOptions, so a case names a set only when it needs other switches, such as
// CursorStmtConverting or a set with poAllowDatabaseUse.
struct TCursorStmtCase {
  std::u16string Text;
  std::string Expected;
  TQRVParseOptions Options = ProcStatementOptions;
};

// Runs every case through ProcOutcome with ProcControlEntry as the parse entry and compares the
// whole outcome string. EXPECT_EQ does not stop the loop, so one failing case does not hide later
// ones, and the text is streamed as UTF-8 so the failure names its statement.
void CheckCursorStmtCases(const std::vector<TCursorStmtCase>& Cases) {
  for (const TCursorStmtCase& C : Cases)
    EXPECT_EQ(ProcOutcome(C.Text, C.Options, ProcControlEntry), C.Expected) << Utf16ToUtf8(C.Text);
}

// ProcStatementOptions plus poConvertDynamic. Under this set the cases below show bare names in a
// table list, a FETCH or INSERT column list and an UPDATE SET target dumped as text constants
// (DataType=1 with a Length equal to the character count) instead of ttCOLUMNREF nodes.
const TQRVParseOptions CursorStmtConverting = With(ProcStatementOptions, {poConvertDynamic});

// The argument list hangs under the ttPROCREF node as its arguments, and a quoted name keeps its
// space ('My Proc'). A string literal is not a name: in "CALL 'p';" the quote is column 6, the
// first character after "CALL ".
TEST(ProcCursorStatement, CallNamesAProcedure) {
  CheckCursorStmtCases({
      {u"CALL p(1, a);",
       "ttCONTROL toCALL\n"
       "  [0] ttPROCREF toNONE Name='p'\n"
       "    [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
       "    [1] ttCOLUMNREF toNONE Name='a'\n"
       "      [0]=nil\n"
       "      [1]=nil\n"},
      {u"CALL \"My Proc\";",
       "ttCONTROL toCALL\n"
       "  [0] ttPROCREF toNONE Name='My Proc'\n"},
      {u"CALL 'p';", ProcError("Expected procedure name but instead found 'p'", 1, 6)},
      {u"CALL;", ProcError("Expected procedure name but instead found ;", 1, 5)},
      {u"CALL p(1;", ProcError("Expected ) but instead found ;", 1, 9)},
  });
}

// USE parses only when poAllowDatabaseUse is set; without it the error points at column 1, the USE
// word itself, before any name is read.
TEST(ProcCursorStatement, UseNeedsDatabaseOperations) {
  const TQRVParseOptions Using = With(ProcStatementOptions, {poAllowDatabaseUse});
  // A bare USE leaves place 0 nil rather than failing, while a quoted string in place of the name
  // is rejected at its column, 5.
  CheckCursorStmtCases({
      {u"USE;", "ttCONTROL toUSEDB\n  [0]=nil\n", Using},
      {u"USE Sales;", "ttCONTROL toUSEDB\n  [0] ttDATABASE toNONE Name='Sales'\n", Using},
      {u"USE 'Sales';", ProcError("Expected database name but instead found 'Sales'", 1, 5), Using},
      {u"USE;", ProcError("Invalid expression USE found, database operations not allowed", 1, 1)},
  });
}

// START TRANSACTION keeps two places, the ON TABLES clause and the TIMEOUT value, each nil when
// not written. COMMIT keeps one place, an empty clause only when NO FLUSH is written; ROLLBACK
// keeps none, so a trailing NO is read as junk before the semicolon (column 10).
TEST(ProcCursorStatement, TransactionStatements) {
  // In "START TRANSACTION ON Customers;" the error column 22 is the first letter of Customers: 17
  // characters of "START TRANSACTION", a space, "ON" at 19 and 20, a space at 21.
  CheckCursorStmtCases({
      {u"START TRANSACTION;", "ttCONTROL toSTARTTRANS\n  [0]=nil\n  [1]=nil\n"},
      {u"START TRANSACTION ON TABLES Customers, Orders TIMEOUT 5;",
       "ttCONTROL toSTARTTRANS\n"
       "  [0] ttCLAUSE toNONE\n"
       "    [0] ttCOLUMNREF toNONE Name='Customers'\n"
       "      [0]=nil\n"
       "      [1]=nil\n"
       "    [1] ttCOLUMNREF toNONE Name='Orders'\n"
       "      [0]=nil\n"
       "      [1]=nil\n"
       "  [1] ttCONST toNONE TokenConstant='5' DataType=6\n"},
      // Routines stored before expressions named the tables give the words
      // as texts.
      {u"START TRANSACTION ON TABLES Customers, Orders;",
       "ttCONTROL toSTARTTRANS\n"
       "  [0] ttCLAUSE toNONE\n"
       "    [0] ttCONST toNONE TokenConstant='Customers' DataType=1 Length=9\n"
       "    [1] ttCONST toNONE TokenConstant='Orders' DataType=1 Length=6\n"
       "  [1]=nil\n",
       CursorStmtConverting},
      {u"START TRANSACTION ON TABLES 'Cust' || x;",
       "ttCONTROL toSTARTTRANS\n"
       "  [0] ttCLAUSE toNONE\n"
       "    [0] ttBINARY toADD DataType=1\n"
       "      L ttCONST toNONE TokenConstant='Cust' DataType=1 Length=4\n"
       "      R ttCOLUMNREF toNONE Name='x'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "  [1]=nil\n",
       CursorStmtConverting},
      {u"START;", ProcError("Expected TRANSACTION but instead found ;", 1, 6)},
      {u"START TRANSACTION ON Customers;", ProcError("Expected TABLES but instead found Customers", 1, 22)},
      {u"START TRANSACTION ON TABLES;", ProcError("Expected expression but instead found ;", 1, 28)},
      {u"COMMIT;", "ttCONTROL toCOMMIT\n  [0]=nil\n"},
      {u"COMMIT WORK;", "ttCONTROL toCOMMIT\n  [0]=nil\n"},
      {u"COMMIT WORK NO FLUSH;", "ttCONTROL toCOMMIT\n  [0] ttCLAUSE toNONE\n"},
      {u"COMMIT NO FLUSH;", "ttCONTROL toCOMMIT\n  [0] ttCLAUSE toNONE\n"},
      {u"COMMIT NO WORK;", ProcError("Expected FLUSH but instead found WORK", 1, 11)},
      {u"ROLLBACK;", "ttCONTROL toROLLBACK\n"},
      {u"ROLLBACK WORK;", "ttCONTROL toROLLBACK\n"},
      {u"ROLLBACK NO;", ProcError("Expected ; but instead found NO", 1, 10)},
  });
  // The same COMMIT error reached through a BEGIN ... END body with ProcBodyEntry and empty
  // options: the "BEGIN " prefix is 6 characters, so column 11 of the bare statement becomes 17.
  EXPECT_EQ(ProcOutcome(u"BEGIN COMMIT NO WORK; END", {}, test::ProcBodyEntry),
            ProcError("Expected FLUSH but instead found WORK", 1, 17));
}

// PREPARE keeps the statement name and the text expression; EXECUTE keeps the name and a USING
// clause, which is present but empty when USING is absent; EXECUTE IMMEDIATE puts the text
// expression itself in place 0.
TEST(ProcCursorStatement, DynamicStatements) {
  // In "PREPARE FROM 'x';" the error sits at the quote, column 14, not at FROM: FROM is taken as
  // the statement name, so a second FROM is then expected.
  CheckCursorStmtCases({
      {u"PREPARE s FROM 'SELECT * FROM ' || t.n;",
       "ttCONTROL toPREPARE\n"
       "  [0] ttSTATEMENTREF toNONE Name='s'\n"
       "  [1] ttBINARY toADD DataType=1\n"
       "    L ttCONST toNONE TokenConstant='SELECT * FROM ' DataType=1 Length=14\n"
       "    R ttCOLUMNREF toNONE SourceName='t' Name='n'\n"
       "      [0]=nil\n"
       "      [1]=nil\n"},
      {u"EXECUTE s;",
       "ttCONTROL toEXECUTE\n"
       "  [0] ttSTATEMENTREF toNONE Name='s'\n"
       "  [1] ttCLAUSE toNONE\n"},
      {u"EXECUTE s USING a, 1;",
       "ttCONTROL toEXECUTE\n"
       "  [0] ttSTATEMENTREF toNONE Name='s'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCOLUMNREF toNONE Name='a'\n"
       "      [0]=nil\n"
       "      [1]=nil\n"
       "    [1] ttCONST toNONE TokenConstant='1' DataType=6\n"},
      {u"EXECUTE IMMEDIATE 'DELETE FROM t' USING t.a;",
       "ttCONTROL toEXECUTEIMMEDIATE\n"
       "  [0] ttCONST toNONE TokenConstant='DELETE FROM t' DataType=1 Length=13\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCOLUMNREF toNONE SourceName='t' Name='a'\n"
       "      [0]=nil\n"
       "      [1]=nil\n"},
      {u"UNPREPARE s;", "ttCONTROL toUNPREPARE\n  [0] ttSTATEMENTREF toNONE Name='s'\n"},
      {u"PREPARE s 'x';", ProcError("Expected FROM but instead found 'x'", 1, 11)},
      {u"PREPARE FROM 'x';", ProcError("Expected FROM but instead found 'x'", 1, 14)},
      {u"PREPARE 's' FROM 'x';", ProcError("Expected statement name but instead found 's'", 1, 9)},
      // The statement text is additive: a comparison ends it.
      {u"PREPARE s FROM a = b;", ProcError("Expected ; but instead found =", 1, 18)},
      {u"EXECUTE s USING;", ProcError("Expected expression but instead found ;", 1, 16)},
      {u"EXECUTE;", ProcError("Expected statement name but instead found ;", 1, 8)},
      {u"UNPREPARE;", ProcError("Expected statement name but instead found ;", 1, 10)},
  });
}

// OPEN keeps the cursor and a USING clause that is empty when USING is absent; CLOSE, REFRESH and
// DELETE FROM keep only the cursor. DELETE needs FROM before the cursor, so "DELETE c;" fails at
// c, column 8.
TEST(ProcCursorStatement, OpenCloseRefreshAndDelete) {
  CheckCursorStmtCases({
      {u"OPEN c;", "ttCONTROL toOPEN\n  [0] ttCURSORREF toNONE Name='c'\n  [1] ttCLAUSE toNONE\n"},
      {u"OPEN c USING 1;",
       "ttCONTROL toOPEN\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCONST toNONE TokenConstant='1' DataType=6\n"},
      {u"CLOSE c;", "ttCONTROL toCLOSE\n  [0] ttCURSORREF toNONE Name='c'\n"},
      {u"REFRESH c;", "ttCONTROL toREFRESH\n  [0] ttCURSORREF toNONE Name='c'\n"},
      {u"DELETE FROM c;", "ttCONTROL toDELETECURSOR\n  [0] ttCURSORREF toNONE Name='c'\n"},
      {u"DELETE c;", ProcError("Expected FROM but instead found c", 1, 8)},
      {u"CLOSE 1;", ProcError("Expected cursor name but instead found 1", 1, 7)},
      {u"OPEN;", ProcError("Expected cursor name but instead found ;", 1, 5)},
  });
}

// A FETCH keeps three places: [0] a clause whose TokenID is the direction and whose argument is
// the ABSOLUTE or RELATIVE offset, [1] the cursor, [2] the INTO pairs, nil without INTO. Each pair
// holds a cursor column in L and a target in R, matched by index. In (x, y, z) INTO a the extra
// columns give pairs with only L; in (x) INTO a, b the extra target gives a pair with only R.
TEST(ProcCursorStatement, FetchPairsColumnsWithTargets) {
  // The last converting case shows the cursor column x dumped as the text 'x' while the targets
  // stay column references.
  CheckCursorStmtCases({
      {u"FETCH FROM c;",
       "ttCONTROL toFETCH\n"
       "  [0] ttCLAUSE toNONE\n"
       "  [1] ttCURSORREF toNONE Name='c'\n"
       "  [2]=nil\n"},
      {u"FETCH FIRST FROM c INTO a, b;",
       "ttCONTROL toFETCH\n"
       "  [0] ttCLAUSE toNONE TokenID=3\n"
       "  [1] ttCURSORREF toNONE Name='c'\n"
       "  [2] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      R ttCOLUMNREF toNONE Name='a'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "    [1] ttCLAUSE toNONE\n"
       "      R ttCOLUMNREF toNONE Name='b'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"},
      {u"FETCH FROM c (x, y, z) INTO a;",
       "ttCONTROL toFETCH\n"
       "  [0] ttCLAUSE toNONE\n"
       "  [1] ttCURSORREF toNONE Name='c'\n"
       "  [2] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE Name='x'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "      R ttCOLUMNREF toNONE Name='a'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "    [1] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE Name='y'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "    [2] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE Name='z'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"},
      {u"FETCH ABSOLUTE 5 FROM c (x) INTO a, b;",
       "ttCONTROL toFETCH\n"
       "  [0] ttCLAUSE toNONE TokenID=5\n"
       "    [0] ttCONST toNONE TokenConstant='5' DataType=6\n"
       "  [1] ttCURSORREF toNONE Name='c'\n"
       "  [2] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
       "      R ttCOLUMNREF toNONE Name='a'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "    [1] ttCLAUSE toNONE\n"
       "      R ttCOLUMNREF toNONE Name='b'\n"
       "        [0]=nil\n"
       "        [1]=nil\n",
       CursorStmtConverting},
      {u"FETCH FROM c (x) ;", ProcError("Expected INTO but instead found ;", 1, 18)},
      {u"FETCH c;", ProcError("Expected FROM but instead found c", 1, 7)},
      // The offset is a primary, which takes FROM for a name.
      {u"FETCH RELATIVE FROM c;", ProcError("Expected FROM but instead found c", 1, 21)},
      {u"FETCH FROM c INTO;", ProcError("Expected expression but instead found ;", 1, 18)},
      {u"FETCH FROM c () INTO a;", ProcError("Expected expression but instead found )", 1, 15)},
      // Targets are primaries: an operator ends them.
      {u"FETCH FROM c INTO a + 1;", ProcError("Expected ; but instead found +", 1, 21)},
  });
  // Every direction word and its code.
  const std::vector<std::pair<std::u16string, int32_t>> Directions = {
      {u"", 0}, {u"NEXT", 1}, {u"PRIOR", 2}, {u"FIRST", 3}, {u"LAST", 4}, {u"ABSOLUTE 1", 5}, {u"RELATIVE (-1)", 6}};
  // Each direction word is checked by finding its place-0 line in the dump instead of comparing
  // the whole tree. The empty word builds "FETCH  FROM c;" with two spaces, and RELATIVE takes its
  // negative offset in parentheses.
  for (const auto& [Words, Code] : Directions) {
    const std::string Dump = ProcOutcome(u"FETCH " + Words + u" FROM c;", ProcStatementOptions, ProcControlEntry);
    // Code 0, no direction word, dumps without a TokenID, so its expected line leaves TokenID out;
    // any other code is appended, e.g. 4 gives "  [0] ttCLAUSE toNONE TokenID=4".
    const std::string Clause = Code == 0 ? "  [0] ttCLAUSE toNONE\n" : "  [0] ttCLAUSE toNONE TokenID=" + std::to_string(Code) + "\n";
    // A parse error returns an error string without this line, so it fails here as well, and the
    // whole dump is printed beside the words.
    EXPECT_NE(Dump.find(Clause), std::string::npos) << Utf16ToUtf8(Words) << "\n" << Dump;
  }
}

// INSERT INTO a cursor pairs columns with VALUES the way FETCH pairs columns with targets: L the
// column, R the value. Three values for two columns give a third pair with only R, no column list
// gives R-only pairs, and under conversion a missing value leaves a pair with only L.
TEST(ProcCursorStatement, InsertAndUpdateOnACursor) {
  // UPDATE on a cursor uses the same pairs for SET. The last case shows the quoted "My Col" target
  // dumped as the text 'My Col' (Length=6) under conversion, while the x on the value side stays a
  // column reference.
  CheckCursorStmtCases({
      {u"INSERT INTO c (x, y) VALUES (1, a + 1, 3);",
       "ttCONTROL toINSERTCURSOR\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE Name='x'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
       "    [1] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE Name='y'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "      R ttBINARY toADD\n"
       "        L ttCOLUMNREF toNONE Name='a'\n"
       "          [0]=nil\n"
       "          [1]=nil\n"
       "        R ttCONST toNONE TokenConstant='1' DataType=6\n"
       "    [2] ttCLAUSE toNONE\n"
       "      R ttCONST toNONE TokenConstant='3' DataType=6\n"},
      {u"INSERT INTO c VALUES (1);",
       "ttCONTROL toINSERTCURSOR\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n"},
      {u"INSERT INTO c (x, y) VALUES (1);",
       "ttCONTROL toINSERTCURSOR\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
       "    [1] ttCLAUSE toNONE\n"
       "      L ttCONST toNONE TokenConstant='y' DataType=1 Length=1\n",
       CursorStmtConverting},
      {u"UPDATE c SET x = 1, \"My Col\" = x + 1;",
       "ttCONTROL toUPDATECURSOR\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
       "    [1] ttCLAUSE toNONE\n"
       "      L ttCONST toNONE TokenConstant='My Col' DataType=1 Length=6\n"
       "      R ttBINARY toADD\n"
       "        L ttCOLUMNREF toNONE Name='x'\n"
       "          [0]=nil\n"
       "          [1]=nil\n"
       "        R ttCONST toNONE TokenConstant='1' DataType=6\n",
       CursorStmtConverting},
      {u"INSERT c VALUES (1);", ProcError("Expected INTO but instead found c", 1, 8)},
      {u"INSERT INTO c (x);", ProcError("Expected VALUES but instead found ;", 1, 18)},
      {u"INSERT INTO c VALUES 1;", ProcError("Expected ( but instead found 1", 1, 22)},
      {u"INSERT INTO c VALUES ();", ProcError("Expected expression but instead found )", 1, 23)},
      {u"INSERT INTO c VALUES (1;", ProcError("Expected ) but instead found ;", 1, 24)},
      {u"UPDATE c x = 1;", ProcError("Expected SET but instead found x", 1, 10)},
      {u"UPDATE c SET x 1;", ProcError("Expected = but instead found 1", 1, 16)},
  });
}

// Under dynamic conversion only a name written as a bare word becomes its
// text; anything else stays an expression, and nothing written is lost.
TEST(ProcCursorStatement, DynamicConversionTakesBareNamesOnly) {
  // Pi, a word that also names a function, becomes the text 'Pi' as written. A qualified t.x, a
  // subscripted y[2] and a call f(1) stay expressions, with the subscript kept as y's first
  // argument. poAllowTableQualifier is added on top of the converting set for the qualified
  // target.
  CheckCursorStmtCases({
      // A name that is also a function word converts to the word written.
      {u"UPDATE c SET Pi = 1;",
       "ttCONTROL toUPDATECURSOR\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCONST toNONE TokenConstant='Pi' DataType=1 Length=2\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n",
       CursorStmtConverting},
      {u"UPDATE c SET t.x = 1, y[2] = 2, f(1) = 3;",
       "ttCONTROL toUPDATECURSOR\n"
       "  [0] ttCURSORREF toNONE Name='c'\n"
       "  [1] ttCLAUSE toNONE\n"
       "    [0] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE SourceName='t' Name='x'\n"
       "        [0]=nil\n"
       "        [1]=nil\n"
       "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
       "    [1] ttCLAUSE toNONE\n"
       "      L ttCOLUMNREF toNONE Name='y'\n"
       "        [0] ttCLAUSE toNONE\n"
       "          [0] ttCONST toNONE TokenConstant='2' DataType=6\n"
       "        [1]=nil\n"
       "      R ttCONST toNONE TokenConstant='2' DataType=6\n"
       "    [2] ttCLAUSE toNONE\n"
       "      L ttFUNCREF toUDF Name='f'\n"
       "        [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
       "      R ttCONST toNONE TokenConstant='3' DataType=6\n",
       With(CursorStmtConverting, {poAllowTableQualifier})},
  });
}

}  // namespace
}  // namespace qrv
