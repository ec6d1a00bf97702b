// Statement validation: option values must be constants of the type their
// executor reads, error codes of user constraints start at 10000, INSERT,
// UPDATE and DELETE bind and type their target, and definitions validate
// what they embed. Texts are parsed by the statement parser and validated
// against the double.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {
namespace {

// Fixture for the statement tests. Every test gets a fresh catalog with tables t and u in the
// current database and w in db1, plus a validater and a double that parses and validates statement
// texts against that catalog. Tests read the double's token tree, call log and open/close counts
// after a run, and read the validater's parameter direction directly.
class ValidaterStatementTest : public ::testing::Test {
 protected:
  // The DML cases bind against these columns: t has a and b as integers and c as character, so a
  // three-value INSERT into t must end with a text value. The date column d lives in db1 so that
  // targets there must be opened from another database.
  void SetUp() override {
    Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtCharacter}});
    Catalog.AddTable(u"u", {{u"x", dtInteger}, {u"y", dtCharacter}});
    Catalog.AddTable(u"w", {{u"d", dtDate}}, u"db1");
  }

  // Parses Text as a statement and validates it; "" when it passed.
  std::string StatementReason(std::u16string_view Text) { return ParsedValidationReason(Expr, Text); }

  // Members initialize in declaration order, so Catalog and Validater already exist when Expr is
  // built from both.
  FakeCatalog Catalog;
  TQRVExprValidater Validater{false};
  // Expr holds references to Catalog and Validater, so it must stay declared after them.
  ValidaterDouble Expr{Catalog, Validater};
};

// What an Integer column accepts (NULL and intervals of one field are
// stored as numbers).
const std::string StmtIntegerTarget =
    "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval "
    "Minute, Interval Second, or Interval MSecond expression but instead found ";

// One statement text and the exact reason expected for it. The reason is compared whole, including
// the quoting of the offending expression.
struct StmtCase {
  std::u16string Text;
  std::string Reason;  // "" when the statement passes
};

// Uses EXPECT_EQ rather than ASSERT_EQ so one failing case does not hide the rest. The statement
// is streamed in UTF-8 so a failure names the text that produced it.
void RunStmtCases(const std::vector<StmtCase>& Cases, const std::function<std::string(std::u16string_view)>& Reason) {
  for (const StmtCase& Case : Cases) EXPECT_EQ(Reason(Case.Text), Case.Reason) << Utf8(Case.Text);
}

// Each option place of each statement with a value that is no constant,
// and one of the wrong type; the same statements with proper constants
// pass.
TEST_F(ValidaterStatementTest, OptionValuesMustBeConstantsOfTheirType) {
  // These prefixes are followed by the offending expression as the validator prints it:
  // identifiers in double quotes (PATH p gives NotConstant + "\"p\""), string constants in single
  // quotes, and numbers bare.
  const std::string NotConstant = "Expected constant value expression but instead found ";
  const std::string NotText = "Expected Char, GUID, VarChar, or CLOB expression but instead found ";
  const std::string NotInteger = "Expected SmallInt, Integer, or BigInt expression but instead found ";
  // VERSION reads a numeric value, so 1.5 passes there. Size and count options read integers, so
  // BLOB BLOCK SIZE 1.5 is refused with NotInteger.
  const std::string NotNumeric = "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found ";
  const std::string NotDate = "Expected Date expression but instead found ";
  const std::string NotTime = "Expected Time expression but instead found ";
  // Failing cases change one option of a passing form at a time, so the reason can only come from
  // that option's value. An identifier where a constant is needed fails with NotConstant before
  // its type is looked at; a constant of the wrong type fails with the expected type's list.
  const std::vector<StmtCase> Cases = {
      // DATABASE: path, description, attributes.
      {u"CREATE DATABASE d PATH 'c:\\data' DESCRIPTION 'x' ATTRIBUTES 'a=1'", ""},
      {u"CREATE DATABASE d PATH p", NotConstant + "\"p\""},
      {u"CREATE DATABASE d PATH 1", NotText + "1"},
      {u"ALTER DATABASE d IN MEMORY DESCRIPTION 2", NotText + "2"},
      {u"CREATE DATABASE d IN MEMORY ATTRIBUTES 3", NotText + "3"},
      // USER and ROLE.
      {u"CREATE USER u PASSWORD 'p' DESCRIPTION 'd' ATTRIBUTES 'a'", ""},
      {u"CREATE USER u PASSWORD p", NotConstant + "\"p\""},
      {u"CREATE USER u PASSWORD 'p' DESCRIPTION 1", NotText + "1"},
      {u"CREATE USER u PASSWORD 'p' ATTRIBUTES 1", NotText + "1"},
      {u"ALTER ROLE r DESCRIPTION 1", NotText + "1"},
      {u"CREATE ROLE r ATTRIBUTES 1", NotText + "1"},
      // MODULE, TEXT FILTER, WORD GENERATOR, MIGRATOR.
      {u"CREATE MODULE m PATH 1", NotText + "1"},
      {u"CREATE MODULE m PATH 'lib.so' DESCRIPTION 1", NotText + "1"},
      {u"CREATE TEXT FILTER f TYPE 1 MODULE m", NotText + "1"},
      {u"CREATE TEXT FILTER f TYPE 'text/plain' MODULE m DESCRIPTION 1", NotText + "1"},
      {u"CREATE WORD GENERATOR g MODULE m DESCRIPTION 1", NotText + "1"},
      {u"ALTER MIGRATOR g DESCRIPTION 1", NotText + "1"},
      // STORE.
      {u"CREATE STORE s AS LOCAL PATH 1", NotText + "1"},
      {u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 'p' STORE r ENCRYPTION PASSWORD 'b'", ""},
      {u"CREATE STORE s AS REMOTE HOST 1 SERVICE 'svc' USER u PASSWORD 'p' STORE r", NotText + "1"},
      {u"CREATE STORE s AS REMOTE ADDRESS 1 SERVICE 'svc' USER u PASSWORD 'p' STORE r", NotText + "1"},
      {u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 1 USER u PASSWORD 'p' STORE r", NotText + "1"},
      {u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 1 STORE r", NotText + "1"},
      {u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 'p' STORE r SIGNATURE 1", NotText + "1"},
      {u"CREATE STORE s AS REMOTE HOST 'h' SERVICE 'svc' USER u PASSWORD 'p' STORE r ENCRYPTION PASSWORD 1", NotText + "1"},
      {u"CREATE STORE s AS LOCAL PATH 'c:\\s' DESCRIPTION 1", NotText + "1"},
      // INDEX and TEXT INDEX.
      {u"CREATE INDEX i ON t (a) DESCRIPTION 1", NotText + "1"},
      {u"CREATE TEXT INDEX ti ON t (c) DESCRIPTION 'd' INDEXED WORD LENGTH 30", ""},
      {u"CREATE TEXT INDEX ti ON t (c) INDEXED WORD LENGTH 'x'", NotInteger + "'x'"},
      // VIEW, FUNCTION and PROCEDURE options.
      {u"CREATE FUNCTION f (IN a INTEGER) RETURNS INTEGER BEGIN RETURN a; END DESCRIPTION 'd' VERSION 2 "
       u"ATTRIBUTES 'x'",
       ""},
      {u"CREATE FUNCTION f () RETURNS INTEGER BEGIN RETURN 1; END DESCRIPTION 1", NotText + "1"},
      {u"CREATE FUNCTION f () RETURNS INTEGER BEGIN RETURN 1; END VERSION 'v'", NotNumeric + "'v'"},
      {u"CREATE PROCEDURE p () BEGIN END ATTRIBUTES 1", NotText + "1"},
      // JOB: dates, counts, times, category, description, version, attributes.
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE BETWEEN TIME '08:00' AND TIME "
       u"'09:00' CATEGORY 'c' BEGIN END DESCRIPTION 'd' VERSION 1.5 ATTRIBUTES 'a'",
       ""},
      {u"CREATE JOB j RUN AS u FROM 1 TO DATE '2024-12-31' ONCE BETWEEN TIME '08:00' AND TIME '09:00' BEGIN END",
       NotDate + "1"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO 2 ONCE BETWEEN TIME '08:00' AND TIME '09:00' BEGIN END",
       NotDate + "2"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE BETWEEN 1 AND TIME '09:00' BEGIN "
       u"END",
       NotTime + "1"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE BETWEEN TIME '08:00' AND 2 BEGIN "
       u"END",
       NotTime + "2"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' EVERY 'x' MINUTES BETWEEN TIME '08:00' "
       u"AND TIME '09:00' BEGIN END",
       NotInteger + "'x'"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' MONTHLY ON DAY 'x' OF Mar BETWEEN TIME "
       u"'08:00' AND TIME '09:00' BEGIN END",
       NotInteger + "'x'"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE BETWEEN TIME '08:00' AND TIME "
       u"'09:00' CATEGORY 1 BEGIN END",
       NotText + "1"},
      {u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2024-12-31' ONCE BETWEEN TIME '08:00' AND TIME "
       u"'09:00' BEGIN END VERSION 'v'",
       NotNumeric + "'v'"},
      // TABLE options.
      {u"CREATE TABLE t2 (a INTEGER) DESCRIPTION 'd' VERSION 1.5 INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 512 PUBLISH "
       u"BLOCK SIZE 64 PUBLISH COMPRESSION 3 MAX ROW BUFFER SIZE 2 MAX INDEX BUFFER SIZE 3 MAX BLOB BUFFER SIZE 4 "
       u"MAX PUBLISH BUFFER SIZE 5 ATTRIBUTES 'a'",
       ""},
      {u"CREATE TABLE t2 (a INTEGER) DESCRIPTION 1", NotText + "1"},
      {u"CREATE TABLE t2 (a INTEGER) VERSION 'v'", NotNumeric + "'v'"},
      {u"CREATE TABLE t2 (a INTEGER) INDEX PAGE SIZE 'x'", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER) BLOB BLOCK SIZE 1.5", NotInteger + "1.5"},
      {u"CREATE TABLE t2 (a INTEGER) PUBLISH BLOCK SIZE 'x'", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER) PUBLISH COMPRESSION 'x'", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER) MAX ROW BUFFER SIZE 'x'", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER) MAX INDEX BUFFER SIZE 'x'", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER) MAX BLOB BUFFER SIZE 'x'", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER) MAX PUBLISH BUFFER SIZE 'x'", NotInteger + "'x'"},
      {u"ALTER TABLE t ATTRIBUTES 1", NotText + "1"},
      // Column and constraint places.
      {u"CREATE TABLE t2 (a INTEGER COMPRESSION 'x')", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER DESCRIPTION 1)", NotText + "1"},
      {u"CREATE TABLE t2 (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 'x'))", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 1, INCREMENT BY 'x'))", NotInteger + "'x'"},
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE 10000 MESSAGE 1)", NotText + "1"},
      {u"CREATE TABLE t2 (a INTEGER, CONSTRAINT k PRIMARY KEY (a) DESCRIPTION 1)", NotText + "1"},
      {u"ALTER TABLE t ADD COLUMN x INTEGER AT 'x'", NotInteger + "'x'"},
      {u"ALTER TABLE t ALTER a MOVE TO 'x'", NotInteger + "'x'"},
      {u"ALTER TABLE t ALTER a RESTART WITH 'x'", NotInteger + "'x'"},
      {u"ALTER TABLE t ALTER a DESCRIPTION 1", NotText + "1"},
      {u"ALTER TABLE t ALTER CONSTRAINT k DESCRIPTION 1", NotText + "1"},
      {u"ALTER TABLE t ALTER a MOVE TO 1, ALTER a RESTART WITH 5, ALTER a DESCRIPTION 'd', ALTER CONSTRAINT k "
       u"DESCRIPTION 'e'",
       ""},
      // TRIGGER description.
      {u"CREATE TRIGGER tr BEFORE INSERT ON t BEGIN END DESCRIPTION 1", NotText + "1"},
      // Maintenance and administration.
      {u"BACKUP DATABASE d AS b TO STORE s DESCRIPTION 1", NotText + "1"},
      {u"BACKUP DATABASE d AS b TO STORE s COMPRESSION 'x'", NotInteger + "'x'"},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s DESCRIPTION 'd' COMPRESSION 1 IF NOT EMPTY", ""},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s DESCRIPTION 1", NotText + "1"},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s COMPRESSION 'x'", NotInteger + "'x'"},
      {u"COMPARE DATABASE d TO e STATEMENT TERM CHAR 1", NotText + "1"},
      {u"MIGRATE DATABASE FROM m USING Path = 'x', Mode = 2 WITH NO DATA", ""},
      {u"MIGRATE DATABASE FROM m USING Path = x", NotConstant + "\"x\""},
      {u"RESET SERVER SESSION STATISTICS 'x'", NotInteger + "'x'"},
      {u"RESET JOB j", ""},
      {u"DISCONNECT SERVER SESSION 12", ""},
      {u"DISCONNECT SERVER SESSION 'abc'", NotInteger + "'abc'"},
      {u"REMOVE SERVER SESSION 'abc'", NotInteger + "'abc'"},
      // IMPORT and EXPORT.
      {u"EXPORT TABLE t TO f IN STORE s (a, b) FORMAT DELIMITED ENCODING UNICODE DELIMITER CHAR ';' QUOTE CHAR '\"' "
       u"DATE FORMAT 'yyyy' TIME FORMAT 'hh' AM LITERAL 'am' PM LITERAL 'pm' DECIMAL CHAR ',' BOOLEAN TRUE "
       u"LITERAL 'y' FALSE LITERAL 'n' INCLUDE HEADERS",
       ""},
      {u"EXPORT TABLE t TO f IN STORE s DELIMITER CHAR 1", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s QUOTE CHAR 1", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s DATE FORMAT 1", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s TIME FORMAT 1", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s TIME FORMAT 'hh' AM LITERAL 1 PM LITERAL 'pm'", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s TIME FORMAT 'hh' AM LITERAL 'am' PM LITERAL 2", NotText + "2"},
      {u"EXPORT TABLE t TO f IN STORE s DECIMAL CHAR 1", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s BOOLEAN TRUE LITERAL 1 FALSE LITERAL 'n'", NotText + "1"},
      {u"EXPORT TABLE t TO f IN STORE s BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 2", NotText + "2"},
      {u"IMPORT TABLE t FROM f IN STORE s MAX ROWS -1", ""},
      {u"IMPORT TABLE t FROM f IN STORE s MAX ROWS 'x'", NotInteger + "'x'"},
      {u"IMPORT TABLE t FROM f IN STORE s MAX ROWS m", NotConstant + "\"m\""},
      // Statements without checks pass as parsed.
      {u"DROP TABLE t", ""},
      {u"GRANT SELECT ON TABLE t TO Public", ""},
      {u"EMPTY TABLE t", ""},
  };
  // The lambda captures this so every text is parsed and validated afresh against the fixture's
  // double.
  RunStmtCases(Cases, [this](std::u16string_view Text) { return StatementReason(Text); });
}

// Empty character options are refused, each with its own message. Error codes of NOT NULL, CHECK,
// UNIQUE and added constraints are refused below 10000. The 9999/10000 pairs pin the limit as
// inclusive, and a non-constant code fails before its value is compared.
TEST_F(ValidaterStatementTest, EmptyCharactersAndSmallErrorCodesAreRefused) {
  // An identity column must have an integer type. VARCHAR with IDENTITY is refused with the
  // column's name, in CREATE TABLE and in ALTER ... AS alike.
  const std::vector<StmtCase> Cases = {
      {u"EXPORT TABLE t TO f IN STORE s DELIMITER CHAR ''",
       "Invalid expression '' found, the delimiter character cannot be empty"},
      {u"IMPORT TABLE t FROM f IN STORE s QUOTE CHAR ''",
       "Invalid expression '' found, the quote character cannot be empty"},
      {u"EXPORT TABLE t TO f IN STORE s DECIMAL CHAR ''",
       "Invalid expression '' found, the decimal character cannot be empty"},
      {u"COMPARE DATABASE d TO e STATEMENT TERM CHAR ''",
       "Invalid expression '' found, the statement termination character cannot be empty"},
      {u"COMPARE DATABASE d TO e STATEMENT TERM CHAR '!'", ""},
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE 9999 MESSAGE 'm')",
       "Invalid expression 9999 found, an invalid error code was specified, the error code must be greater than or "
       "equal to 10000"},
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE 10000 MESSAGE 'm')", ""},
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE x MESSAGE 'm')",
       "Expected constant value expression but instead found \"x\""},
      {u"CREATE TABLE t2 (a INTEGER, CONSTRAINT k CHECK (a > 0) ERROR CODE 9999 MESSAGE 'm')",
       "Invalid expression 9999 found, an invalid error code was specified, the error code must be greater than or "
       "equal to 10000"},
      {u"CREATE TABLE t2 (a INTEGER, CONSTRAINT k CHECK (a > 0) ERROR CODE 10000 MESSAGE 'm')", ""},
      {u"CREATE TABLE t2 (a INTEGER UNIQUE ERROR CODE 9999 MESSAGE 'm')",
       "Invalid expression 9999 found, an invalid error code was specified, the error code must be greater than or "
       "equal to 10000"},
      {u"ALTER TABLE t ADD CONSTRAINT k UNIQUE (a) ERROR CODE 1 MESSAGE 'm'",
       "Invalid expression 1 found, an invalid error code was specified, the error code must be greater than or "
       "equal to 10000"},
      // The identity counts in the column's type.
      {u"CREATE TABLE t2 (a VARCHAR(10) GENERATED ALWAYS AS IDENTITY)",
       "Expected SmallInt, Integer, or BigInt expression but instead found \"a\""},
      {u"CREATE TABLE t2 (a BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH 10, INCREMENT BY 2))", ""},
      {u"ALTER TABLE t ALTER a AS VARCHAR(10) GENERATED ALWAYS AS IDENTITY",
       "Expected SmallInt, Integer, or BigInt expression but instead found \"a\""},
  };
  // Runs each error-code and identity case against the fixture's double, like the other case
  // tables.
  RunStmtCases(Cases, [this](std::u16string_view Text) { return StatementReason(Text); });
}

// After validation, column definition nodes carry what their declaration says. VARCHAR(20) COLLATE
// DEU_CI gives a character type of length 20 with the collation value the validator stores for
// that name, and DECIMAL(10, 2) gives scale 2. The indexes assume FindNodes returns the nodes in
// declaration order.
TEST_F(ValidaterStatementTest, ColumnsTakeTheirDeclaredType) {
  ASSERT_EQ(StatementReason(u"CREATE TABLE t2 (a VARCHAR(20) COLLATE DEU_CI, b DECIMAL(10, 2))"), "");
  std::vector<TQRVExprToken*> Columns = FindNodes(Expr.Tokens(), ttCOLUMN);
  ASSERT_EQ(Columns.size(), 2u);
  EXPECT_EQ(Columns[0]->DataType(), dtCharacter);
  EXPECT_EQ(Columns[0]->Length(), 20);
  EXPECT_EQ(Columns[0]->Collation(), 1031 | (1 << 20));
  EXPECT_EQ(Columns[1]->DataType(), dtDecimal);
  EXPECT_EQ(Columns[1]->Scale(), 2);
}

// --- INSERT, UPDATE and DELETE -------------------------------------------------

TEST_F(ValidaterStatementTest, DmlTargetsAreBoundAndTheirValuesTyped) {
  // The shared suffix of row-count messages. The prefix quotes the offending row, so the second
  // row (3) is named rather than the whole VALUES list.
  const std::string ColumnCount = "the number of INSERT values does not match the number of columns";
  // INSERT values are checked against the named or implied columns by count and type, and a
  // qualified name such as t.b is accepted. A bare ? where a row belongs is refused. UPDATE
  // targets must be column names, also inside a row assignment. WHERE must be a condition, and an
  // integer column alone counts as one while a character column does not.
  const std::vector<StmtCase> Cases = {
      {u"INSERT INTO t VALUES (1, 2, 'x')", ""},
      {u"INSERT INTO t VALUES (1, 2)", "Invalid expression (1, 2) found, " + ColumnCount},
      {u"INSERT INTO t VALUES (1, 2, 'x'), (3)", "Invalid expression (3) found, " + ColumnCount},
      {u"INSERT INTO t (a, t.b) VALUES (1, 2), (?, ?)", ""},
      {u"INSERT INTO t (a) VALUES (1), ?", "Expected row value but instead found ?"},
      {u"INSERT INTO t (a) VALUES (DATE '2024-01-01')", StmtIntegerTarget + "DATE '2024-01-01'"},
      {u"INSERT INTO t (nope) VALUES (1)", "The column nope does not exist"},
      {u"INSERT INTO nope VALUES (1)", "The table nope does not exist"},
      {u"UPDATE t SET a = 1, c = 'x' WHERE b = 2", ""},
      {u"UPDATE t SET (a, b) = (1, ?), c = c || 'y'", ""},
      {u"UPDATE t SET a = 'x'", StmtIntegerTarget + "'x'"},
      {u"UPDATE t SET 1 = 2", "Expected column name expression but instead found 1"},
      {u"UPDATE t SET (a, 1) = (1, 2)", "Expected column name expression but instead found 1"},
      {u"UPDATE t SET a = 1 WHERE c", "Expected Boolean expression but instead found \"c\""},
      {u"DELETE FROM t WHERE a = 1 AND NOT (b > 2 OR c = 'x')", ""},
      // An integer leaf is a condition; a text is not.
      {u"DELETE FROM t WHERE a", ""},
      {u"DELETE FROM t WHERE c", "Expected Boolean expression but instead found \"c\""},
      {u"DELETE FROM t WHERE nope = 1", "The column nope does not exist"},
  };
  // Runs every DML case through a fresh parse and validation.
  RunStmtCases(Cases, [this](std::u16string_view Text) { return StatementReason(Text); });
}

// Queries embedded in INSERT, CREATE VIEW, CREATE TABLE AS and DELETE subqueries are bound and
// typed like plain queries. Errors print the query in its canonical form, with SELECT ALL and an
// AS alias on each column.
TEST_F(ValidaterStatementTest, EmbeddedQueriesAndConditionsAreValidated) {
  const std::vector<StmtCase> Cases = {
      {u"INSERT INTO t (a, b) SELECT x, x FROM u", ""},
      {u"INSERT INTO t (a, b) (SELECT x FROM u)",
       "Invalid expression (SELECT ALL \"x\" AS \"x\" FROM \"u\") found, the number of INSERT values does not match the number "
       "of columns"},
      {u"INSERT INTO t (a) SELECT y FROM u", StmtIntegerTarget + "\"y\""},
      {u"CREATE VIEW v AS SELECT x FROM u WHERE y > 'a' DESCRIPTION 'd' VERSION 1.5 ATTRIBUTES 'x'", ""},
      {u"CREATE VIEW v AS SELECT nope FROM u", "The column nope does not exist"},
      {u"CREATE VIEW v AS SELECT x FROM u VERSION 'v'",
       "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'v'"},
      {u"CREATE TABLE t2 AS SELECT x FROM u WITH DATA", ""},
      {u"CREATE TABLE t2 AS SELECT nope FROM u WITH DATA", "The column nope does not exist"},
      {u"DELETE FROM t WHERE a IN (SELECT x FROM u WHERE u.x = t.b)", ""},
  };
  // Runs the embedded-query cases before the hand-built tree below is checked.
  RunStmtCases(Cases, [this](std::u16string_view Text) { return StatementReason(Text); });

  // The parser reads no column list with AS; a tree that has one counts
  // it against the query's visible columns.
  OwnedTokenTree Columns = Expr.ParseOwned(u"CREATE TABLE t3 (a INTEGER, b INTEGER)");
  // Parses both statements owned by the test, so the column definitions of t3 can be grafted onto
  // the AS form, which the parser never builds with a column list.
  OwnedTokenTree As = Expr.ParseOwned(u"CREATE TABLE t2 AS SELECT x FROM u WITH DATA");
  // Both trees keep their column definitions in the Entries slot.
  TQRVExprToken* From = Columns->ArgumentTokens(TableDefSlot::Entries);
  TQRVExprToken* To = As->ArgumentTokens(TableDefSlot::Entries);
  // Moves each definition from the t3 tree into the AS tree. The source slot is cleared so the
  // moved entry sits in the AS tree alone.
  for (int32_t I = 0; I < From->NumArguments(); ++I) {
    To->AddArgument(From->ArgumentTokens(I));
    From->SetArgument(I, nullptr);
  }
  // Hands the spliced tree to the double, and ValidationReason checks it without reparsing. Two
  // defined columns against one query column (x) gives the mismatch.
  Expr.Adopt(As.release());
  EXPECT_EQ(ValidationReason(Expr),
            "Invalid expression SELECT ALL \"x\" AS \"x\" FROM \"u\" found, the number of query columns does not match the "
            "number of defined columns for the table");

  // A trigger's WHEN condition is a condition over its rows.
  Catalog.TriggerTable = u"t";
  // TriggerTable is set beforehand so NewRow and OldRow bind to t's columns. The WHEN condition
  // takes Boolean or integer values, so NewRow.a passes alone while the character NewRow.c is
  // refused.
  EXPECT_EQ(StatementReason(u"CREATE TRIGGER tr AFTER UPDATE ON t WHEN NewRow.a > OldRow.a BEGIN END"), "");
  EXPECT_EQ(StatementReason(u"CREATE TRIGGER tr AFTER UPDATE ON t WHEN NewRow.a BEGIN END"), "");
  EXPECT_EQ(StatementReason(u"CREATE TRIGGER tr AFTER UPDATE ON t WHEN NewRow.c BEGIN END"),
            "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found \"NewRow\".\"c\"");
}

// The appended column of t has a true last field. A three-value INSERT with no column list still
// passes, and its filled-in list holds three names ending with c, so that column is left out of
// the implicit list.
TEST_F(ValidaterStatementTest, InsertListsTheTableColumnsWhenNoneAreGiven) {
  Catalog.Database().Tables[0].Columns.push_back({u"hid", dtInteger, 0, 0, 0, 0, true});
  // Without a column list, validation fills one in from the catalog's columns of t.
  ASSERT_EQ(StatementReason(u"INSERT INTO t VALUES (1, 2, 'x')"), "");
  // The statement root's first argument is the query, whose Columns slot holds the filled-in list.
  const TQRVExprToken* Columns = Expr.Tokens()->ArgumentTokens(0)->ArgumentTokens(DmlQuerySlot::Columns);
  ASSERT_EQ(Columns->NumArguments(), 3);
  EXPECT_EQ(Utf8(Columns->ArgumentTokens(2)->Name()), "c");
  // The call log shows the column list came from the catalog lookup for t.
  EXPECT_NE(std::find(Expr.Calls().begin(), Expr.Calls().end(), "AddTableColumns t"), Expr.Calls().end());
}

// Parameters in INSERT VALUES become input-output parameters named Parameter1, Parameter2 and so
// on, each typed by its target column. Parameters of UPDATE SET values and WHERE conditions stay
// plain inputs. After each statement the validater's direction is back at toINPUT.
TEST_F(ValidaterStatementTest, ParametersOfValuesAreInOutAndOfConditionsInputs) {
  ASSERT_EQ(StatementReason(u"INSERT INTO t (a, b) VALUES (?, ?)"), "");
  const TQRVExprToken* Params = Expr.Tokens()->ArgumentTokens(0)->ArgumentTokens(QuerySlot::Parameters);
  ASSERT_EQ(Params->NumArguments(), 2);
  EXPECT_EQ(Params->ArgumentTokens(0)->TokenOperator(), toINPUTOUTPUT);
  EXPECT_EQ(Utf8(Params->ArgumentTokens(0)->Name()), "Parameter1");
  EXPECT_EQ(Params->ArgumentTokens(1)->DataType(), dtInteger) << "typed by its column";
  // The direction switched for the VALUES rows is restored once the statement is done.
  EXPECT_EQ(Validater.ParamOperator(), toINPUT);

  // The SET value for c and the WHERE value for a are both plain inputs.
  ASSERT_EQ(StatementReason(u"UPDATE t SET c = ? WHERE a = ?"), "");
  Params = Expr.Tokens()->ArgumentTokens(0)->ArgumentTokens(QuerySlot::Parameters);
  ASSERT_EQ(Params->NumArguments(), 2);
  EXPECT_EQ(Params->ArgumentTokens(0)->TokenOperator(), toINPUT);
  EXPECT_EQ(Params->ArgumentTokens(1)->TokenOperator(), toINPUT);

  // A failing row leaves the direction as it was.
  EXPECT_NE(StatementReason(u"INSERT INTO t (a) VALUES (?, ?)"), "");
  EXPECT_EQ(Validater.ParamOperator(), toINPUT);
}

// A DELETE condition is moved from the query's WHERE slot into the target table reference's
// conditions, with NOT pushed inward. NOT (a = 1 OR b > 2) becomes (a <> 1 AND b <= 2), and the
// WHERE slot is left empty.
TEST_F(ValidaterStatementTest, WhereConditionsMoveToTheTargetWithoutNot) {
  ASSERT_EQ(StatementReason(u"DELETE FROM t WHERE NOT (a = 1 OR b > 2)"), "");
  const TQRVExprToken* Query = Expr.Tokens()->ArgumentTokens(0);
  EXPECT_EQ(Query->ArgumentTokens(QuerySlot::Where), nullptr);
  const TQRVExprToken* Conditions = FromItem(Query, 0)->ArgumentTokens(TableRefSlot::Conditions);
  ASSERT_EQ(Conditions->NumArguments(), 1);
  // The rebuilt text shows the negation applied to each comparison and OR turned into AND.
  EXPECT_EQ(Expr.Build(Conditions->ArgumentTokens(0), false, false, false), u"(\"a\" <> 1 AND \"b\" <= 2)");
}

// A DML target in another database is opened during validation. After a success it stays open
// until Unlock, which closes it. After a failure (d = 1 compares a Date with an integer) the close
// happens without Unlock, so the counts meet at 2.
TEST_F(ValidaterStatementTest, DmlTargetsOfOtherDatabasesAreOpenedAndClosedAgain) {
  EXPECT_EQ(StatementReason(u"INSERT INTO db1.w VALUES (DATE '2024-01-01')"), "");
  EXPECT_EQ(Expr.Opens(u"db1"), 1);
  Expr.Unlock();
  EXPECT_EQ(Expr.Closes(u"db1"), 1);
  EXPECT_EQ(StatementReason(u"DELETE FROM db1.w WHERE d = 1"),
            "Expected Date expression but instead found 1");
  EXPECT_EQ(Expr.Opens(u"db1"), 2);
  EXPECT_EQ(Expr.Closes(u"db1"), 2) << "the failed validation was unlocked";
}

}  // namespace
}  // namespace qrv::test
