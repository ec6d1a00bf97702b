// INSERT, UPDATE, DELETE and DELETE FILE, GRANT and REVOKE: the query node
// the DML statements keep their operands in (laid out like a SELECT's),
// the privilege and role forms, and their errors with text and position.
// Trees are compared as canonical dumps without positions, under the set
// a session prepares statements with unless a case says otherwise.
#include <gtest/gtest.h>

#include <string>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "qrvexpr_stmttest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::CheckStatementCases;
using test::ProcError;
using test::StatementOutcome;

// --- INSERT -------------------------------------------------------------------------------

TEST(DmlStatement, InsertValuesRowsAreRowValues) {
  // INSERT keeps its operands in a ttQUERY node with places like a SELECT's. [2] holds the column
  // list, [3] the VALUES rows, [4] a source query, [6] the target table; [0] and [1] are empty
  // clauses, and [4] and [5] are nil here. Each parenthesised row becomes a ttROWVALUE.
  EXPECT_EQ(StatementOutcome(u"INSERT INTO t VALUES (1, 2), (3, 4)"),
            "ttDYNSTATEMENT toINSERT\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toNONE\n"
            "    [3] ttCLAUSE toNONE\n"
            "      [0] ttROWVALUE toNONE\n"
            "        [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
            "        [1] ttCONST toNONE TokenConstant='2' DataType=6\n"
            "      [1] ttROWVALUE toNONE\n"
            "        [0] ttCONST toNONE TokenConstant='3' DataType=6\n"
            "        [1] ttCONST toNONE TokenConstant='4' DataType=6\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n");
  // One parenthesised value is a row of one; a bare value stays itself.
  EXPECT_EQ(StatementOutcome(u"INSERT INTO Sales.t (a, t.b) VALUES (1), ?"),
            "ttDYNSTATEMENT toINSERT\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toNONE\n"
            "      [0] ttCOLUMNREF toNONE Name='a'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "      [1] ttCOLUMNREF toNONE SourceName='t' Name='b'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "    [3] ttCLAUSE toNONE\n"
            "      [0] ttROWVALUE toNONE\n"
            "        [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
            "      [1] ttDYNPARAMREF toNONE\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE DatabaseName='Sales' Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n");
}

// The source query sits in place 4 with its own twelve places, [0] to [11]. Its select column
// keeps its written text with a trailing space ('a '), and its target is in its own place 6, apart
// from the INSERT's target in the outer place 6.
TEST(DmlStatement, InsertFromQuery) {
  // Without a column list places 2 and 3 are empty clauses.
  EXPECT_EQ(StatementOutcome(u"INSERT INTO t SELECT a FROM u"),
            "ttDYNSTATEMENT toINSERT\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toNONE\n"
            "    [3] ttCLAUSE toNONE\n"
            "    [4] ttQUERY toNONE\n"
            "      [0] ttCLAUSE toNONE\n"
            "      [1] ttCLAUSE toNONE\n"
            "      [2] ttCLAUSE toALL\n"
            "        [0] ttSELECTCOLUMN toNONE TokenConstant='a '\n"
            "          [0] ttCOLUMNREF toNONE Name='a'\n"
            "            [0]=nil\n"
            "            [1]=nil\n"
            "      [3]=nil\n"
            "      [4]=nil\n"
            "      [5]=nil\n"
            "      [6] ttCLAUSE toNONE\n"
            "        [0] ttTABLEREF toNONE Name='u'\n"
            "          [0]=nil\n"
            "          [1] ttCLAUSE toNONE\n"
            "          [2] ttCLAUSE toNONE\n"
            "      [7]=nil\n"
            "      [8]=nil\n"
            "      [9]=nil\n"
            "      [10]=nil\n"
            "      [11]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n");
  // After a column list a parenthesised query is the source.
  EXPECT_EQ(StatementOutcome(u"INSERT INTO t (a) (SELECT a FROM u)"),
            "ttDYNSTATEMENT toINSERT\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toNONE\n"
            "      [0] ttCOLUMNREF toNONE Name='a'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "    [3] ttCLAUSE toNONE\n"
            "    [4] ttQUERY toNONE Parentheses\n"
            "      [0] ttCLAUSE toNONE\n"
            "      [1] ttCLAUSE toNONE\n"
            "      [2] ttCLAUSE toALL\n"
            "        [0] ttSELECTCOLUMN toNONE TokenConstant='a '\n"
            "          [0] ttCOLUMNREF toNONE Name='a'\n"
            "            [0]=nil\n"
            "            [1]=nil\n"
            "      [3]=nil\n"
            "      [4]=nil\n"
            "      [5]=nil\n"
            "      [6] ttCLAUSE toNONE\n"
            "        [0] ttTABLEREF toNONE Name='u'\n"
            "          [0]=nil\n"
            "          [1] ttCLAUSE toNONE\n"
            "          [2] ttCLAUSE toNONE\n"
            "      [7]=nil\n"
            "      [8]=nil\n"
            "      [9]=nil\n"
            "      [10]=nil\n"
            "      [11]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n");
}

// These cases show that an error reported as Missing points at the last character of the text:
// "INSERT INTO t" ends with t at column 13, and "INSERT INTO t (a" ends with a at column 16.
TEST(DmlStatement, InsertErrors) {
  // In "INSERT INTO t (SELECT a FROM u)" the parenthesis opens a column list, so SELECT is read as
  // a column name and the error falls on a, column 23. In d.s.t the second dot, column 16, is the
  // one refused.
  CheckStatementCases({
      // A parenthesis after the table opens the column list.
      {u"INSERT INTO t (SELECT a FROM u)", ProcError("Expected ) but instead found a", 1, 23)},
      {u"INSERT t VALUES (1)", ProcError("Expected INTO but instead found t", 1, 8)},
      {u"INSERT INTO t", ProcError("Missing VALUES, SELECT", 1, 13)},
      {u"INSERT INTO t DEFAULT VALUES", ProcError("Expected VALUES, SELECT but instead found DEFAULT", 1, 15)},
      {u"INSERT INTO t (a) TABLE u", ProcError("Expected VALUES, SELECT but instead found TABLE", 1, 19)},
      {u"INSERT INTO t (a", ProcError("Missing )", 1, 16)},
      // A source query may not select into variables.
      {u"INSERT INTO t SELECT a INTO x FROM u",
       ProcError("Invalid expression INTO found, INTO clause not allowed", 1, 24)},
      {u"INSERT INTO d.s.t VALUES (1)", ProcError("Invalid expression . found, database qualifier not allowed", 1, 16)},
  });
  // Without queries there is no source query.
  EXPECT_EQ(StatementOutcome(u"INSERT INTO t SELECT 1", Without(SessionStatementOptions, {poAllowQueries})),
            ProcError("Invalid expression SELECT found, query expression not allowed", 1, 15));
}

// --- UPDATE -------------------------------------------------------------------------------

TEST(DmlStatement, UpdateTargetsValuesAndWhere) {
  // UPDATE uses the same layout: [2] SET targets, [3] their values at the same index, [6] the
  // table with its CorrelationName, [7] the WHERE condition, nil without WHERE. The comparison
  // carries DataType=4, the code the type tests give BOOLEAN. A row assignment such as (a, b) =
  // (1, ?) puts a ttROWVALUE on each side, so targets and values stay aligned by index.
  EXPECT_EQ(StatementOutcome(u"UPDATE t x SET a = 1 WHERE b = 2"),
            "ttDYNSTATEMENT toUPDATE\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toNONE\n"
            "      [0] ttCOLUMNREF toNONE Name='a'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "    [3] ttCLAUSE toNONE\n"
            "      [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t' CorrelationName='x'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n"
            "    [7] ttCLAUSE toNONE\n"
            "      [0] ttBINARY toEQ DataType=4\n"
            "        L ttCOLUMNREF toNONE Name='b'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        R ttCONST toNONE TokenConstant='2' DataType=6\n");
  // SET is no correlation name; without WHERE place 7 is nil.
  EXPECT_EQ(StatementOutcome(u"UPDATE t SET (a, b) = (1, ?), c = c + 1"),
            "ttDYNSTATEMENT toUPDATE\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toNONE\n"
            "      [0] ttROWVALUE toNONE\n"
            "        [0] ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        [1] ttCOLUMNREF toNONE Name='b'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "      [1] ttCOLUMNREF toNONE Name='c'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "    [3] ttCLAUSE toNONE\n"
            "      [0] ttROWVALUE toNONE\n"
            "        [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
            "        [1] ttDYNPARAMREF toNONE\n"
            "      [1] ttBINARY toADD\n"
            "        L ttCOLUMNREF toNONE Name='c'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n"
            "    [7]=nil\n");
}

// Only one correlation name is read before SET, so in "UPDATE t x y" the y at column 12 fails. A
// trailing comma or an empty WHERE reports Missing expression at the last character, columns 19
// and 24.
TEST(DmlStatement, UpdateErrors) {
  CheckStatementCases({
      {u"UPDATE t x y SET a = 1", ProcError("Expected SET but instead found y", 1, 12)},
      {u"UPDATE t AS", ProcError("Missing table or query correlation name", 1, 11)},
      {u"UPDATE t SET a 1", ProcError("Expected = but instead found 1", 1, 16)},
      {u"UPDATE t SET a = 1,", ProcError("Missing expression", 1, 19)},
      {u"UPDATE t SET a = 1 WHERE", ProcError("Missing expression", 1, 24)},
  });
}

// --- DELETE -------------------------------------------------------------------------------

TEST(DmlStatement, DeleteFromAndDeleteFile) {
  // DELETE fills only [0], [1], [6] and [7]: places [2] to [5] are nil because there are no
  // targets or values. CONTAINS dumps as ttEXTBINARY with numbered arguments instead of L and R.
  EXPECT_EQ(StatementOutcome(u"DELETE FROM t AS x WHERE x.a CONTAINS 'w'"),
            "ttDYNSTATEMENT toDELETE\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t' CorrelationName='x'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n"
            "    [7] ttCLAUSE toNONE\n"
            "      [0] ttEXTBINARY toCONTAINS DataType=4\n"
            "        [0] ttCOLUMNREF toNONE SourceName='x' Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        [1] ttCONST toNONE TokenConstant='w' DataType=1 Length=1\n");
  // Without WHERE, place 7 is nil, as for UPDATE.
  EXPECT_EQ(StatementOutcome(u"DELETE FROM t"),
            "ttDYNSTATEMENT toDELETE\n"
            "  [0] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n"
            "    [7]=nil\n");
  // DELETE FILE has no query node, just the file and the store.
  EXPECT_EQ(StatementOutcome(u"DELETE FILE f FROM STORE s"),
            "ttDYNSTATEMENT toDELETEFILE\n"
            "  [0] ttFILE toNONE Name='f'\n"
            "  [1] ttSTORE toNONE Name='s'\n");
  // DELETE must be followed by FROM or FILE, and DELETE FILE needs FROM STORE: in "DELETE FILE f
  // FROM s" the name s at column 20 is where STORE was expected.
  CheckStatementCases({
      {u"DELETE t", ProcError("Expected FROM, FILE but instead found t", 1, 8)},
      {u"DELETE", ProcError("Missing FROM, FILE", 1, 6)},
      {u"DELETE FILE f IN STORE s", ProcError("Expected FROM but instead found IN", 1, 15)},
      {u"DELETE FILE f FROM s", ProcError("Expected STORE but instead found s", 1, 20)},
  });
}

// --- GRANT, REVOKE ------------------------------------------------------------------------

TEST(DmlStatement, GrantPrivilegesOnEachObject) {
  // Privilege names keep their written case ('select', 'Insert'), and a quoted grantee keeps its
  // space. [0] lists the privileges, [1] is the object typed by its keyword, [2] lists the
  // grantees as ttAUTHORIZATION nodes.
  EXPECT_EQ(StatementOutcome(u"GRANT select, Insert ON TABLE t TO u, \"R 1\""),
            "ttDYNSTATEMENT toGRANTPRIVILEGES\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttPRIVILEGE toNONE Name='select'\n"
            "    [1] ttPRIVILEGE toNONE Name='Insert'\n"
            "  [1] ttTABLE toNONE Name='t'\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttAUTHORIZATION toNONE Name='u'\n"
            "    [1] ttAUTHORIZATION toNONE Name='R 1'\n");
  // ALL PRIVILEGES becomes one privilege named 'ALL'.
  EXPECT_EQ(StatementOutcome(u"GRANT ALL PRIVILEGES ON DATABASE d TO u"),
            "ttDYNSTATEMENT toGRANTPRIVILEGES\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttPRIVILEGE toNONE Name='ALL'\n"
            "  [1] ttDATABASE toNONE Name='d'\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttAUTHORIZATION toNONE Name='u'\n");
  // REVOKE takes FROM where GRANT takes TO and builds the same three places.
  EXPECT_EQ(StatementOutcome(u"REVOKE EXECUTE ON PROCEDURE p FROM u"),
            "ttDYNSTATEMENT toREVOKEPRIVILEGES\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttPRIVILEGE toNONE Name='EXECUTE'\n"
            "  [1] ttPROCEDURE toNONE Name='p'\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttAUTHORIZATION toNONE Name='u'\n");
  // These object kinds are checked only by prefix, to show that each is accepted.
  const std::u16string_view Objects[] = {u"STORE s", u"VIEW v", u"FUNCTION f"};
  for (std::u16string_view Object : Objects) {
    const std::u16string Text = u"GRANT DROP ON " + std::u16string(Object) + u" TO u";
    // 36 characters cover "ttDYNSTATEMENT toGRANTPRIVILEGES", the newline, two spaces and "[", so
    // an error string or a statement without a place fails the match.
    EXPECT_EQ(StatementOutcome(Text).substr(0, 36), "ttDYNSTATEMENT toGRANTPRIVILEGES\n  [") << Utf16ToUtf8(Text);
  }
}

TEST(DmlStatement, GrantAndRevokeRoles) {
  // Without ON the names are roles, and the grantees become ttUSER nodes instead of
  // ttAUTHORIZATION.
  EXPECT_EQ(StatementOutcome(u"GRANT r1, r2 TO u1, u2"),
            "ttDYNSTATEMENT toGRANTROLES\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttROLE toNONE Name='r1'\n"
            "    [1] ttROLE toNONE Name='r2'\n"
            "  [1] ttCLAUSE toNONE\n"
            "    [0] ttUSER toNONE Name='u1'\n"
            "    [1] ttUSER toNONE Name='u2'\n");
  EXPECT_EQ(StatementOutcome(u"REVOKE r FROM u"),
            "ttDYNSTATEMENT toREVOKEROLES\n"
            "  [0] ttCLAUSE toNONE\n"
            "    [0] ttROLE toNONE Name='r'\n"
            "  [1] ttCLAUSE toNONE\n"
            "    [0] ttUSER toNONE Name='u'\n");
}

TEST(DmlStatement, PrivilegeErrors) {
  // The list the error names when an item after the first is no privilege word; ALL is not in it,
  // so ALL is accepted only as the first word.
  const std::string Privileges =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE";
  // "GRANT x ON" fails at ON, column 9, because x switches to role names, which must be followed
  // by TO. In "GRANT SELECT ON TABLE Sales.t" the dot at column 28 is refused.
  CheckStatementCases({
      // A first word that is no privilege word starts the role names.
      {u"GRANT x ON TABLE t TO u", ProcError("Expected TO but instead found ON", 1, 9)},
      {u"GRANT ALL ON TABLE t TO u", ProcError("Expected PRIVILEGES but instead found ON", 1, 11)},
      {u"REVOKE SELECT ON TABLE t TO u", ProcError("Expected FROM but instead found TO", 1, 26)},
      {u"GRANT r TO", ProcError("Missing user name", 1, 10)},
      {u"GRANT SELECT, x ON TABLE t TO u", ProcError("Expected " + Privileges + " but instead found x", 1, 15)},
      {u"GRANT SELECT, ALL ON TABLE t TO u", ProcError("Expected " + Privileges + " but instead found ALL", 1, 15)},
      {u"GRANT SELECT ON SCHEMA s TO u",
       ProcError("Expected DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION but instead found SCHEMA", 1, 17)},
      {u"GRANT SELECT ON TABLE Sales.t TO u",
       ProcError("Invalid expression . found, schema qualifier not allowed", 1, 28)},
      {u"GRANT SELECT ON TABLE t TO", ProcError("Missing user or role name", 1, 26)},
      {u"GRANT SELECT ON VIEW", ProcError("Missing view name", 1, 20)},
  });
}

}  // namespace
}  // namespace qrv
