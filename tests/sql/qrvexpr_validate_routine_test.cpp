// Routine validation: parameters and declarations (duplicates, result
// cursors), assignment targets (directions, trigger rows, arrays), label
// resolution, procedure calls and the checks of each control statement.
// Routines are read by the routine readers (trigger bodies through CREATE
// TRIGGER) and validated against the double; shapes the parsers never
// build are made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {
namespace {

// Fixture of the routine tests: one catalog table, three catalog procedures, a validater built
// with false (the query fixture passes true) and the double that reads and validates each routine
// text.
class ValidaterRoutineTest : public ::testing::Test {
 protected:
  // SetUp runs before every TEST_F, so each test starts from this catalog; table t's integer
  // column a is the column the trigger test writes through NewRow and OldRow.
  void SetUp() override {
    Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtCharacter}});
    // Parameter order matters to the call cases: x is Integer and y is Character, so CALL q('one')
    // fails on x while CALL q(1, 'two') passes; r has no parameters, so a bare CALL r passes.
    Catalog.AddProcedure(u"q", {{u"x", dtInteger}, {u"y", dtCharacter}});
    Catalog.AddProcedure(u"r", {});
    Catalog.AddProcedure(u"far", {{u"x", dtInteger}}, u"db1");
  }

  // Reads Text with the reader (a procedure unless told otherwise) and
  // validates it; "" when it passed.
  std::string RoutineReason(std::u16string_view Text, ParseEntry Entry = &TQRVExprParser::ParseProcedureRoutine,
                            TQRVParseOptions Options = ProcedureRoutineOptions) {
    // The reader and its options are stored on the double before parsing, so each call picks its
    // own entry; without an Entry argument the text is read as a procedure routine.
    Expr.SetParseEntry(std::move(Entry), Options);
    // Parsing and validation run as one step; the result is "" when both pass, else the reason
    // text the cases compare against.
    return ParsedValidationReason(Expr, Text);
  }
  // Same as RoutineReason, but reads the text with the function reader and its option set.
  std::string FunctionReason(std::u16string_view Text) {
    return RoutineReason(Text, &TQRVExprParser::ParseFunctionRoutine, FunctionRoutineOptions);
  }
  // Reads a SCRIPT routine with the script reader.
  std::string ScriptReason(std::u16string_view Text) {
    return RoutineReason(Text, &TQRVExprParser::ParseScriptRoutine, ScriptRoutineOptions);
  }
  // A hand-built tree.
  std::string TreeReason(TQRVExprToken* Root) {
    // The double keeps the hand-built tree, as Check does after release in the query fixture, so
    // tests pass Root in and never free it themselves.
    Expr.Adopt(Root);
    // No parse step runs here: only validation of the tree just adopted.
    return ValidationReason(Expr);
  }

  // Catalog and Validater are declared before Expr because members are built in declaration order,
  // and Expr is constructed from both of them.
  FakeCatalog Catalog;
  TQRVExprValidater Validater{false};
  ValidaterDouble Expr{Catalog, Validater};
};

// What an Integer target accepts (NULL and intervals of one field are
// stored as numbers).
const std::string RoutineIntegerTarget =
    "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval "
    "Minute, Interval Second, or Interval MSecond expression but instead found ";

// One row of a table-driven test: the routine text and the exact reason expected for it.
struct RoutineCase {
  std::u16string Text;
  std::string Reason;  // "" when the routine passes
};

// Names compare without regard to case (A and a, X and x, S and s clash), and the reason names the
// later declaration as it is written. A cursor declared FOR s also declares statement s, so a
// second cursor FOR s or a DECLARE s STATEMENT collides with it.
TEST_F(ValidaterRoutineTest, DeclarationsMustNotRepeatANameOfTheirKind) {
  // A duplicate array is reported as its first element, x [0], rather than as the bare name.
  const std::vector<RoutineCase> Cases = {
      {u"PROCEDURE \"p\" (A INTEGER, a INTEGER) BEGIN END",
       "Invalid expression a found, duplicate variable declaration a found"},
      {u"PROCEDURE \"p\" (a INTEGER) BEGIN DECLARE A INTEGER; END",
       "Invalid expression A found, duplicate variable declaration A found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE x INTEGER; DECLARE y, X BOOLEAN; END",
       "Invalid expression X found, duplicate variable declaration X found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE x INTEGER; DECLARE x INTEGER ARRAY [3]; END",
       "Invalid expression x [0] found, duplicate variable declaration x found"},
      // The same name in two blocks is two variables.
      {u"PROCEDURE \"p\" () BEGIN DECLARE x INTEGER; BEGIN DECLARE x DATE; END; END", ""},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE c CURSOR FOR s2; END",
       "Invalid expression c found, duplicate cursor declaration c found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE d CURSOR FOR s; END",
       "Invalid expression s found, duplicate statement declaration s found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE s STATEMENT; END",
       "Invalid expression s found, duplicate statement declaration s found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE s, t, S STATEMENT; END",
       "Invalid expression S found, duplicate statement declaration S found"},
      // Two result cursors, in one block or in two.
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR WITH RETURN FOR s; DECLARE d CURSOR WITH RETURN FOR s2; END",
       "Invalid expression d found, duplicate result cursor declaration d found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR WITH RETURN FOR s; BEGIN DECLARE d CURSOR WITH RETURN FOR s2; "
       u"END; END",
       "Invalid expression d found, duplicate result cursor declaration d found"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR WITH RETURN FOR s; DECLARE d CURSOR FOR s2; END", ""},
      // Declared types are checked; an array size is an integer constant.
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER ARRAY ['x']; END",
       "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE v VARCHAR(0); END",
       "Invalid expression 0 found, an invalid length was specified"},
      // A DEFAULT is validated, not matched against the type.
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER DEFAULT 'x'; END", ""},
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER DEFAULT nope; END",
       "Expected array variable name, array variable element name, or variable name expression but instead found "
       "\"nope\""},
  };
  // On a mismatch the routine text is streamed into the message, so the failing row can be found.
  for (const RoutineCase& Case : Cases) EXPECT_EQ(RoutineReason(Case.Text), Case.Reason) << Utf8(Case.Text);
}

// Validation itself fills the routine's ResultCursor slot from the one cursor declared WITH
// RETURN.
TEST_F(ValidaterRoutineTest, AResultCursorBecomesTheRoutinesResult) {
  ASSERT_EQ(RoutineReason(u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR WITH RETURN FOR s; END"), "");
  // The slot holds a statement reference, not the cursor: its SourceToken is the ttSTATEMENT node
  // named s.
  const TQRVExprToken* Ref = Expr.Tokens()->ArgumentTokens(RoutineSlot::ResultCursor);
  ASSERT_NE(Ref, nullptr);
  EXPECT_EQ(Ref->TokenType(), ttSTATEMENTREF);
  EXPECT_EQ(Ref->SourceToken(), FindNode(Expr.Tokens(), ttSTATEMENT, u"s"));
  // Validated again, the tree keeps its one reference.
  EXPECT_EQ(ValidationReason(Expr), "");

  // A job or trigger has no result to give: its block's own checks are
  // all that runs (the parsers refuse WITH RETURN there; the tree is
  // hand-built).
  TQRVExprToken* Body = BlockNode({DeclareCursor(u"c", u"s"), DeclareCursor(u"d", u"s2")}, {});
  // In this hand-built shape, a ttSTATEMENT in a cursor's argument 0 is what marks it as a result
  // cursor; the test below clears that argument on one cursor, and the duplicate error disappears.
  for (TQRVExprToken* Cursor : FindNodes(Body, ttCURSOR)) Cursor->SetArgument(0, NewNode(ttSTATEMENT));
  TQRVExprToken* Job = RoutineNode(ttJOB, u"j", {}, Body);
  Expr.Adopt(Job);
  // Even in a job, two result cursors in one block are refused with the same reason a procedure
  // gets.
  EXPECT_EQ(ValidationReason(Expr), "Invalid expression d found, duplicate result cursor declaration d found");
  TQRVExprToken* Second = FindNodes(Body, ttCURSOR)[1];
  TQRVExprToken* Returned = Second->ArgumentTokens(0);
  // The argument is detached before it is freed, so the tree holds no pointer to the freed subtree
  // when it is validated again.
  Second->SetArgument(0, nullptr);
  FreeTokenTree(Returned);
  EXPECT_EQ(ValidationReason(Expr), "");
  // With one result cursor left the job passes, yet its ResultCursor slot stays empty: only
  // procedures get the slot filled.
  EXPECT_EQ(Job->ArgumentTokens(RoutineSlot::ResultCursor), nullptr);
}

// Parameters without a direction act as IN (see the FETCH INTO a case) and refuse assignment,
// while OUT and INOUT accept it. An array fits only into an array of at least its size: 10 into 5
// fails, 5 into 10 passes, and an element such as v[1] counts as a scalar.
TEST_F(ValidaterRoutineTest, AssignmentTargetsMustBeWritable) {
  // FETCH compares the count of INTO targets with the count of its column list: two columns and
  // one target fail on the second column, 'b'. Column names must be text and the RELATIVE offset
  // an integer.
  const std::vector<RoutineCase> Cases = {
      {u"PROCEDURE \"p\" (IN a INTEGER) BEGIN SET a = 1; END",
       "Invalid expression a found, a value cannot be assigned to an INPUT parameter"},
      {u"PROCEDURE \"p\" (OUT a INTEGER, INOUT b INTEGER) BEGIN SET a = 1, b = 2; END", ""},
      {u"PROCEDURE \"p\" (OUT a INTEGER) BEGIN SET a = 'x'; END", RoutineIntegerTarget + "'x'"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE x INTEGER; SET x = DATE '2024-01-01'; END",
       RoutineIntegerTarget + "DATE '2024-01-01'"},
      // Arrays only from arrays, and never into a smaller one.
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER ARRAY [10]; DECLARE w INTEGER ARRAY [5]; SET w = v; END",
       "Invalid expression v found, maximum array cardinality exceeded"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER ARRAY [5]; DECLARE w INTEGER ARRAY [10]; SET w = v; END", ""},
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER ARRAY [5]; DECLARE x INTEGER; SET v = x; END",
       "Invalid expression x found, invalid array assignment"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER ARRAY [5]; DECLARE x INTEGER; SET x = v; END",
       "Invalid expression v found, invalid array assignment"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE v INTEGER ARRAY [5]; DECLARE x INTEGER; SET v[1] = x, x = v[2]; END", ""},
      // FETCH targets follow the same rules, one per column.
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE x INTEGER; FETCH FIRST FROM c ('a', 'b') INTO "
       u"x; END",
       "Invalid expression 'b' found, the number of FETCH target variables does not match the number of columns"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE x INTEGER; DECLARE v INTEGER ARRAY [2]; FETCH "
       u"ABSOLUTE 2 FROM c ('a', 'b') INTO x, v[1]; END",
       ""},
      {u"PROCEDURE \"p\" (a INTEGER) BEGIN DECLARE c CURSOR FOR s; FETCH FROM c INTO a; END",
       "Invalid expression a found, a value cannot be assigned to an INPUT parameter"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE x INTEGER; FETCH RELATIVE 'x' FROM c INTO x; END",
       "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; DECLARE x INTEGER; FETCH FROM c (1) INTO x; END",
       "Expected Char, GUID, VarChar, or CLOB expression but instead found 1"},
  };
  // Same loop as the declaration cases, over the assignment rows.
  for (const RoutineCase& Case : Cases) EXPECT_EQ(RoutineReason(Case.Text), Case.Reason) << Utf8(Case.Text);
}

// Which trigger kinds may write the new and the old row.
TEST_F(ValidaterRoutineTest, TriggerRowsAreWritableOnlyBeforeOrOnErrorOfTheirChange) {
  // Sets the table that CREATE TRIGGER resolves NewRow and OldRow against, so NewRow.a names t's
  // integer column a.
  Catalog.TriggerTable = u"t";
  const std::string Refused = "a value cannot be assigned to this column reference";
  struct TriggerRowCase {
    std::u16string Kind;
    bool NewWritable;
    bool OldWritable;
  };
  // The new row is writable in every BEFORE and ERROR kind but DELETE; the old row only in BEFORE
  // and ERROR LOAD UPDATE; no AFTER kind writes either. For example, BEFORE DELETE has both false,
  // so both SET texts fail.
  const std::vector<TriggerRowCase> Kinds = {
      {u"BEFORE ALL", true, false},        {u"BEFORE INSERT", true, false}, {u"BEFORE UPDATE", true, false},
      {u"BEFORE DELETE", false, false},    {u"BEFORE LOAD UPDATE", true, true}, {u"AFTER ALL", false, false},
      {u"AFTER INSERT", false, false},     {u"AFTER UPDATE", false, false}, {u"AFTER DELETE", false, false},
      {u"AFTER LOAD UPDATE", false, false}, {u"ERROR ALL", true, false},    {u"ERROR INSERT", true, false},
      {u"ERROR UPDATE", true, false},      {u"ERROR DELETE", false, false}, {u"ERROR LOAD UPDATE", true, true},
  };
  // Each kind is tried once per row, giving thirty texts such as CREATE TRIGGER tr BEFORE INSERT
  // ON t BEGIN SET NewRow.a = 1; END, read as a session statement.
  for (const TriggerRowCase& Kind : Kinds) {
    for (const bool NewRow : {true, false}) {
      const std::u16string Row = NewRow ? u"NewRow" : u"OldRow";
      const std::u16string Text = u"CREATE TRIGGER tr " + Kind.Kind + u" ON t BEGIN SET " + Row + u".a = 1; END";
      const bool Writable = NewRow ? Kind.NewWritable : Kind.OldWritable;
      const std::string Reason = RoutineReason(Text, &TQRVExprParser::ParseStatement, SessionStatementOptions);
      // The refusal quotes row and column as the builder writes them, e.g. "OldRow"."a".
      EXPECT_EQ(Reason, Writable ? "" : "Invalid expression \"" + Utf8(Row) + "\".\"a\" found, " + Refused)
          << Utf8(Text);
    }
  }
  // A trigger routine without a kind (the catalog's own text) may write both.
  EXPECT_EQ(RoutineReason(u"TRIGGER \"t\" BEGIN SET NewRow.a = OldRow.a + 1; SET OldRow.b = 1; END",
                          &TQRVExprParser::ParseTriggerRoutine, TriggerRoutineOptions),
            "");
}

// A label is in scope only inside its own statement: the first text ends block B before LEAVE B,
// so the label does not resolve.
TEST_F(ValidaterRoutineTest, LabelsResolveToTheirBlockOrLoop) {
  ASSERT_EQ(RoutineReason(u"PROCEDURE \"p\" () BEGIN B: BEGIN LEAVE; END; L: LOOP ITERATE; END LOOP L; "
                          u"Outer: LOOP Inner: REPEAT ITERATE Outer; UNTIL 1 END REPEAT Inner; LEAVE B; END LOOP "
                          u"Outer; END"),
            "Invalid expression \"B\" found, the referenced label does not exist");
  // The same routine with LEAVE Outer passes; its tree is what the checks below inspect.
  ASSERT_EQ(RoutineReason(u"PROCEDURE \"p\" () BEGIN B: BEGIN LEAVE; END; L: LOOP ITERATE; END LOOP L; "
                          u"Outer: LOOP Inner: REPEAT ITERATE Outer; UNTIL 1 END REPEAT Inner; LEAVE Outer; END "
                          u"LOOP Outer; END"),
            "");
  // The expectations below assume FindNodes returns controls in text order: LEAVE in B, ITERATE in
  // L, ITERATE Outer, LEAVE Outer, hence four targets.
  const std::vector<TQRVExprToken*> Controls = FindNodes(Expr.Tokens(), ttCONTROL);
  std::vector<const TQRVExprToken*> Targets;
  for (const TQRVExprToken* Control : Controls)
    if (Control->TokenOperator() == toLEAVE || Control->TokenOperator() == toITERATE)
      Targets.push_back(Control->SourceToken());
  ASSERT_EQ(Targets.size(), 4u);
  // A LEAVE with no label binds to its nearest enclosing block, here B.
  EXPECT_EQ(Targets[0], FindNode(Expr.Tokens(), ttBLOCK, u"B")) << "LEAVE leaves the BEGIN block";
  // Only toLOOP controls are kept, so the REPEAT named Inner is left out and Loops holds L, then
  // Outer.
  const std::vector<TQRVExprToken*> Loops = [&] {
    std::vector<TQRVExprToken*> Found;
    for (TQRVExprToken* Control : Controls)
      if (Control->TokenOperator() == toLOOP) Found.push_back(Control);
    return Found;
  }();
  ASSERT_EQ(Loops.size(), 2u);
  EXPECT_EQ(Targets[1], Loops[0]) << "ITERATE in a LOOP body iterates the loop";
  // A labelled ITERATE inside REPEAT Inner skips the nearer loop and binds to the loop the label
  // names.
  EXPECT_EQ(Targets[2], Loops[1]) << "the label names the outer loop";
  EXPECT_EQ(Targets[3], Loops[1]);

  // ITERATE needs a loop even inside a block, and a LEAVE nested in IF still reaches the label of
  // its enclosing loop.
  const std::vector<RoutineCase> Cases = {
      {u"PROCEDURE \"p\" () BEGIN BEGIN ITERATE; END; END",
       "Invalid expression ITERATE found, ITERATE not allowed in non-looping statement block"},
      {u"PROCEDURE \"p\" () BEGIN L: LOOP LEAVE M; END LOOP L; END",
       "Invalid expression \"M\" found, the referenced label does not exist"},
      {u"PROCEDURE \"p\" () BEGIN L: LOOP IF 1 THEN LEAVE L; END IF; END LOOP L; END", ""},
  };
  for (const RoutineCase& Case : Cases) EXPECT_EQ(RoutineReason(Case.Text), Case.Reason) << Utf8(Case.Text);

  // Parsed bodies are BEGIN blocks; a body that is a bare statement list
  // is hand-built.
  Expr.Adopt(RoutineNode(ttPROCEDURE, u"p", {}, BlockNode({}, {ControlNode(toLEAVE, {})}, toNONE)));
  // A body built with toNONE is a plain statement list, not a block, so a LEAVE in it has no
  // target and is refused.
  EXPECT_EQ(ValidationReason(Expr), "Invalid expression LEAVE found, ITERATE or LEAVE not allowed outside of block");

  // RETRY goes back to the routine body.
  ASSERT_EQ(RoutineReason(u"TRIGGER \"t\" BEGIN BEGIN L: LOOP RETRY; END LOOP L; END; END",
                          &TQRVExprParser::ParseTriggerRoutine, ErrorTriggerRoutineOptions),
            "");
  // Keeps the last RETRY found; the trigger text holds only one.
  const TQRVExprToken* Retry = nullptr;
  for (const TQRVExprToken* Control : FindNodes(Expr.Tokens(), ttCONTROL))
    if (Control->TokenOperator() == toRETRY) Retry = Control;
  ASSERT_NE(Retry, nullptr);
  // RETRY binds to the routine's Body argument, not to loop L or the inner BEGIN block that hold
  // it.
  EXPECT_EQ(Retry->SourceToken(), Expr.Tokens()->ArgumentTokens(RoutineSlot::Body));
}

// Arguments are matched to parameters by position: the first extra one (3) is reported, missing
// ones pass, and each given one is checked against its parameter's type.
TEST_F(ValidaterRoutineTest, CallsMatchTheirArgumentsToTheParameters) {
  // p is not in the catalog, so CALL P(a + 1) resolves only because a call of the routine itself,
  // matched without regard to case, is checked against the routine's own parameter list.
  const std::vector<RoutineCase> Cases = {
      {u"PROCEDURE \"p\" () BEGIN CALL q(1, 'two'); CALL r; END", ""},
      {u"PROCEDURE \"p\" () BEGIN CALL q(1, 'two', 3); END",
       "Invalid expression 3 found, invalid number of parameters specified"},
      // Fewer arguments pass: the missing ones read as NULL.
      {u"PROCEDURE \"p\" () BEGIN CALL q(1); END", ""},
      {u"PROCEDURE \"p\" () BEGIN CALL q('one'); END",
       RoutineIntegerTarget + "'one'"},
      {u"PROCEDURE \"p\" () BEGIN CALL nope(1); END", "The procedure nope does not exist"},
      // A call of the routine itself answers from its own parameters.
      {u"PROCEDURE \"p\" (a INTEGER) BEGIN CALL P(a + 1); END", ""},
      {u"PROCEDURE \"p\" (a INTEGER) BEGIN CALL p(1, 2); END",
       "Invalid expression 2 found, invalid number of parameters specified"},
  };
  for (const RoutineCase& Case : Cases) EXPECT_EQ(RoutineReason(Case.Text), Case.Reason) << Utf8(Case.Text);
  // Run again after the loop so the last procedure recorded comes from this text alone.
  ASSERT_EQ(RoutineReason(u"PROCEDURE \"p\" () BEGIN CALL q(1, 'two'); END"), "");
  // The double records each procedure the validator looked up; q is the last one here.
  EXPECT_EQ(Expr.ProceduresFound().back(), u"q");
}

// A nested block's RETURN is not matched against RETURNS, and an EXTERNAL NAME function has no
// body, so only its declared result type is checked.
TEST_F(ValidaterRoutineTest, FunctionsReturnTheirResultType) {
  const std::vector<RoutineCase> Cases = {
      {u"FUNCTION \"f\" (a INTEGER) RETURNS INTEGER BEGIN RETURN a + 1; END", ""},
      {u"FUNCTION \"f\" () RETURNS INTEGER BEGIN RETURN DATE '2024-01-01'; END",
       RoutineIntegerTarget + "DATE '2024-01-01'"},
      // Only the body's own RETURN is matched against the result.
      {u"FUNCTION \"f\" () RETURNS INTEGER BEGIN BEGIN RETURN DATE '2024-01-01'; END; RETURN 1; END", ""},
      {u"FUNCTION \"f\" (x DATE) RETURNS DATE BEGIN RETURN x; END", ""},
      {u"FUNCTION \"f\" RETURNS DECIMAL(10,2) EXTERNAL NAME \"Math Module\"", ""},
  };
  for (const RoutineCase& Case : Cases) EXPECT_EQ(FunctionReason(Case.Text), Case.Reason) << Utf8(Case.Text);
}

// Conditions accept Boolean or integer types, so IF 1 and UNTIL 1 pass while 'x' fails. Log and
// status messages also accept BLOB, whereas EXECUTE IMMEDIATE, PREPARE and RAISE messages take
// text only.
TEST_F(ValidaterRoutineTest, ControlStatementsCheckTheirOperands) {
  const std::string NotCondition = "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found ";
  const std::string NotText = "Expected Char, GUID, VarChar, or CLOB expression but instead found ";
  // A statement becomes declared through DECLARE ... STATEMENT or a cursor FOR it; PREPARE of an
  // undeclared s is refused. Cursor INSERT and UPDATE take column names as text strings and need
  // as many values as columns.
  const std::vector<RoutineCase> Cases = {
      {u"PROCEDURE \"p\" () BEGIN IF 'x' THEN ABORT; END IF; END", NotCondition + "'x'"},
      {u"PROCEDURE \"p\" () BEGIN IF 1 THEN ABORT; ELSEIF 'y' THEN ABORT; END IF; END", NotCondition + "'y'"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE x INTEGER; CASE x WHEN 1 THEN ABORT; ELSE COMMIT; END CASE; END", ""},
      {u"PROCEDURE \"p\" () BEGIN WHILE 'x' DO ABORT; END WHILE; END", NotCondition + "'x'"},
      {u"PROCEDURE \"p\" () BEGIN REPEAT ABORT; UNTIL 'x' END REPEAT; END", NotCondition + "'x'"},
      {u"PROCEDURE \"p\" () BEGIN IF 1 THEN SET nope = 1; END IF; END",
       "Expected array variable name, array variable element name, or variable name expression but instead found "
       "\"nope\""},
      {u"PROCEDURE \"p\" () BEGIN RAISE ERROR CODE 10000 MESSAGE 'failed: ' || CAST(1 AS VARCHAR(10)); END", ""},
      {u"PROCEDURE \"p\" () BEGIN RAISE ERROR CODE 'x' MESSAGE 'm'; END",
       "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
      {u"PROCEDURE \"p\" () BEGIN RAISE ERROR CODE 10000 MESSAGE 1; END", NotText + "1"},
      {u"PROCEDURE \"p\" () BEGIN SET LOG MESSAGE TO 'done'; SET PROGRESS TO 100; SET STATUS MESSAGE TO 'ok'; END",
       ""},
      {u"PROCEDURE \"p\" () BEGIN SET LOG MESSAGE TO 1; END",
       "Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 1"},
      {u"PROCEDURE \"p\" () BEGIN SET STATUS MESSAGE TO 1; END",
       "Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 1"},
      {u"PROCEDURE \"p\" () BEGIN SET PROGRESS TO 'x'; END",
       "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'x'"},
      {u"PROCEDURE \"p\" () BEGIN EXECUTE IMMEDIATE 'DELETE FROM t WHERE a = ?' USING 1; END", ""},
      {u"PROCEDURE \"p\" () BEGIN EXECUTE IMMEDIATE 1; END", NotText + "1"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE s STATEMENT; PREPARE s FROM 1; END", NotText + "1"},
      {u"PROCEDURE \"p\" () BEGIN PREPARE s FROM 'x'; END",
       "Invalid expression s found, the referenced statement does not exist"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; PREPARE s FROM 'SELECT a FROM t'; OPEN c USING 1; "
       u"CLOSE c; UNPREPARE s; END",
       ""},
      {u"PROCEDURE \"p\" () BEGIN OPEN c; END", "Invalid expression c found, the referenced cursor does not exist"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; INSERT INTO c ('a', 'b') VALUES (1, 'x'); UPDATE c SET "
       u"'a' = 2, 'b' = 'y'; DELETE FROM c; END",
       ""},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; INSERT INTO c ('a', 'b') VALUES (1); END",
       "Invalid expression 'b' found, the number of INSERT values does not match the number of columns"},
      {u"PROCEDURE \"p\" () BEGIN DECLARE c CURSOR FOR s; UPDATE c SET 1 = 2; END", NotText + "1"},
      {u"PROCEDURE \"p\" () BEGIN START TRANSACTION ON TABLES 'Customers', 'Orders'; COMMIT; END", ""},
      {u"PROCEDURE \"p\" () BEGIN START TRANSACTION ON TABLES 1; END", NotText + "1"},
  };
  // Same table-driven loop, over the control statement rows.
  for (const RoutineCase& Case : Cases) EXPECT_EQ(RoutineReason(Case.Text), Case.Reason) << Utf8(Case.Text);
}

// Reading the script records database switches on the double; the filter keeps only those calls
// from the log.
TEST_F(ValidaterRoutineTest, UseSwitchesBindingAndUnlockLeavesIt) {
  ASSERT_EQ(ScriptReason(u"SCRIPT BEGIN USE Sales; USE; END"), "");
  std::vector<std::string> Switches;
  for (const std::string& Call : Expr.Calls())
    if (Call.starts_with("EnterDatabase") || Call.starts_with("LeaveDatabase")) Switches.push_back(Call);
  // A bare USE still records EnterDatabase, only without a name.
  EXPECT_EQ(Switches, (std::vector<std::string>{"EnterDatabase Sales", "EnterDatabase"}));
  // The log is cleared so the next check sees only what Unlock records.
  Expr.ClearCalls();
  Expr.Unlock();
  // Unlock records itself, then one LeaveDatabase for each database entered, in the order they
  // were entered.
  EXPECT_EQ(Expr.Calls(), (std::vector<std::string>{"Unlock", "LeaveDatabase Sales", "LeaveDatabase"}));
}

}  // namespace
}  // namespace qrv::test
