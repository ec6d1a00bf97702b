// CREATE and ALTER of indexes, text indexes, views, triggers, functions
// and procedures: the places of each definition, the texts the catalog
// stores, that those texts read back through their routine readers to the
// same routine, and that every stored text is read with the set it is
// read back with. Trees are compared as canonical dumps without
// positions, under the session set unless a case says otherwise.
#include <gtest/gtest.h>

#include <string>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "qrvexpr_stmttest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::CheckStatementCases;
using test::ProcError;
using test::StatementOutcome;

// The statement tree of Text (which must parse), owned by the caller.
test::OwnedTokenTree ObjdefTree(std::u16string_view Text, test::ParseTestExpr& Expr) {
  // Expr comes from the caller rather than being a local, so the object whose address Initialize
  // receives still exists after this function returns and while the caller uses the tree.
  Expr.SetExpression(Text);
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  // Nothing here catches a parse failure, so a text that does not parse throws out to the test;
  // OwnedTokenTree takes ownership of the raw tree ParseStatement returns.
  return test::OwnedTokenTree(Parser.ParseStatement(SessionStatementOptions));
}

// --- Indexes --------------------------------------------------------------------------------

TEST(ObjectDefinition, IndexColumnsWithCollationAndDirection) {
  // Each index column has three places: [0] is nil in every case here, [1] holds the COLLATE
  // clause and [2] the direction. DESCENDING gives toDESC, ASC gives toASC, and a bare column such
  // as c leaves [2] nil. The DESCRIPTION text goes to statement place 3.
  EXPECT_EQ(StatementOutcome(u"CREATE INDEX i ON t (a COLLATE ANSI_CI DESCENDING, b ASC, c) DESCRIPTION 'by a'"),
            "ttDYNSTATEMENT toCREATE TokenID=3\n"
            "  [0] ttINDEX toNONE Name='i'\n"
            "  [1] ttTABLE toNONE Name='t'\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttCOLUMN toNONE Name='a'\n"
            "      [0]=nil\n"
            "      [1] ttCLAUSE toCOLLATE\n"
            "        [0] ttCOLLATIONREF toNONE Name='ANSI_CI'\n"
            "      [2] ttCLAUSE toDESC\n"
            "    [1] ttCOLUMN toNONE Name='b'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "      [2] ttCLAUSE toASC\n"
            "    [2] ttCOLUMN toNONE Name='c'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "      [2]=nil\n"
            "  [3] ttCONST toNONE TokenConstant='by a' DataType=1 Length=4\n");
}

// A text index keeps the index, table and column list at places 0 to 2. Its optional clauses then
// take fixed places 3 to 6.
TEST(ObjectDefinition, TextIndexPlaces) {
  // A text-index column has only two places, because it takes no direction. Description, word
  // length, filter column and word generator fill places 3, 4, 5 and 6 in that order.
  EXPECT_EQ(StatementOutcome(u"CREATE TEXT INDEX ti ON t (body COLLATE ANSI) DESCRIPTION 'd' INDEXED WORD LENGTH 30 "
                             u"FILTER TYPE COLUMN kind WORD GENERATOR gen"),
            "ttDYNSTATEMENT toCREATE TokenID=11\n"
            "  [0] ttINDEX toNONE Name='ti'\n"
            "  [1] ttTABLE toNONE Name='t'\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttCOLUMN toNONE Name='body'\n"
            "      [0]=nil\n"
            "      [1] ttCLAUSE toCOLLATE\n"
            "        [0] ttCOLLATIONREF toNONE Name='ANSI'\n"
            "  [3] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
            "  [4] ttCONST toNONE TokenConstant='30' DataType=6\n"
            "  [5] ttCOLUMN toNONE Name='kind'\n"
            "  [6] ttWORDGEN toNONE Name='gen'\n");
  // With no optional clause, places 3 to 6 are still present as nil, so every clause keeps its
  // place whether or not the others are written.
  EXPECT_EQ(StatementOutcome(u"ALTER TEXT INDEX ti ON t (body)"),
            "ttDYNSTATEMENT toALTER TokenID=11\n"
            "  [0] ttINDEX toNONE Name='ti'\n"
            "  [1] ttTABLE toNONE Name='t'\n"
            "  [2] ttCLAUSE toNONE\n"
            "    [0] ttCOLUMN toNONE Name='body'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "  [3]=nil\n"
            "  [4]=nil\n"
            "  [5]=nil\n"
            "  [6]=nil\n");
}

// Each ProcError gives a message, a line and a 1-based column. In "CREATE TEXT INDEX ti ON t (body
// DESC)", DESC starts at column 33.
TEST(ObjectDefinition, IndexErrors) {
  // The schema-qualifier case points at the dot: "CREATE INDEX i ON " is 18 characters, Sales
  // takes columns 19 to 23, and the dot is at 24. In the last case DESCRIPTION starts at column
  // 48, after the word generator, where only the end of the text may follow.
  CheckStatementCases({
      {u"CREATE TEXT INDEX ti ON t (body DESC)", ProcError("Expected ) but instead found DESC", 1, 33)},
      {u"CREATE TEXT INDEX ti ON t (a, b)", ProcError("Expected ) but instead found ,", 1, 29)},
      {u"CREATE INDEX i ON Sales.t (a)", ProcError("Invalid expression . found, schema qualifier not allowed", 1, 24)},
      {u"CREATE INDEX i t (a)", ProcError("Expected ON but instead found t", 1, 16)},
      {u"CREATE INDEX i ON t a", ProcError("Expected ( but instead found a", 1, 21)},
      {u"CREATE INDEX i ON t ()", ProcError("Expected column name but instead found )", 1, 22)},
      {u"CREATE TEXT INDEX ti ON t (a) INDEXED LENGTH 3", ProcError("Expected WORD but instead found LENGTH", 1, 39)},
      {u"CREATE TEXT INDEX ti ON t (a) FILTER COLUMN k", ProcError("Expected TYPE but instead found COLUMN", 1, 38)},
      {u"CREATE TEXT INDEX ti ON t (a) WORD gen", ProcError("Expected GENERATOR but instead found gen", 1, 36)},
      // The optional clauses come in their order.
      {u"CREATE TEXT INDEX ti ON t (a) WORD GENERATOR g DESCRIPTION 'd'",
       ProcError("Expected end of expression but instead found DESCRIPTION", 1, 48)},
  });
}

// --- Views ----------------------------------------------------------------------------------

TEST(ObjectDefinition, ViewKeepsTheQueryText) {
  // The statement's TokenConstant holds only the query text, without "CREATE VIEW v AS". The query
  // node has twelve places, 0 to 11. Places 2 to 5 of the statement are nil when no clause follows
  // the query.
  EXPECT_EQ(StatementOutcome(u"CREATE VIEW v AS SELECT a FROM t"),
            "ttDYNSTATEMENT toCREATE TokenConstant='SELECT a FROM t' TokenID=14\n"
            "  [0] ttVIEW toNONE Name='v'\n"
            "  [1] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toALL\n"
            "      [0] ttSELECTCOLUMN toNONE TokenConstant='a '\n"
            "        [0] ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n"
            "    [7]=nil\n"
            "    [8]=nil\n"
            "    [9]=nil\n"
            "    [10]=nil\n"
            "    [11]=nil\n"
            "  [2]=nil\n"
            "  [3]=nil\n"
            "  [4]=nil\n"
            "  [5]=nil\n");
  // The stored text stops at the end of the query, before WITH CHECK OPTION. The check option
  // appears only as the TRUE constant at place 2. Description, version and attributes follow at
  // places 3, 4 and 5.
  EXPECT_EQ(StatementOutcome(u"ALTER VIEW v AS SELECT a FROM t WHERE a > 1 WITH CHECK OPTION DESCRIPTION 'd' "
                             u"VERSION 1.5 ATTRIBUTES 'x'"),
            "ttDYNSTATEMENT toALTER TokenConstant='SELECT a FROM t WHERE a > 1' TokenID=14\n"
            "  [0] ttVIEW toNONE Name='v'\n"
            "  [1] ttQUERY toNONE\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "    [2] ttCLAUSE toALL\n"
            "      [0] ttSELECTCOLUMN toNONE TokenConstant='a '\n"
            "        [0] ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5]=nil\n"
            "    [6] ttCLAUSE toNONE\n"
            "      [0] ttTABLEREF toNONE Name='t'\n"
            "        [0]=nil\n"
            "        [1] ttCLAUSE toNONE\n"
            "        [2] ttCLAUSE toNONE\n"
            "    [7] ttCLAUSE toNONE\n"
            "      [0] ttBINARY toGT DataType=4\n"
            "        L ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "    [8]=nil\n"
            "    [9]=nil\n"
            "    [10]=nil\n"
            "    [11]=nil\n"
            "  [2] ttCONST toNONE TokenConstant='TRUE' DataType=4\n"
            "  [3] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
            "  [4] ttCONST toNONE TokenConstant='1.5' DataType=8\n"
            "  [5] ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n");
}

// Each case is rejected at the token the view-query set refuses or at the missing keyword. WITHOUT
// CHECK with nothing after it reports "Missing OPTION" rather than an "Expected" message.
TEST(ObjectDefinition, ViewQueryIsReadAsTheCatalogReadsItBack) {
  // The INTO and ? cases fail on the query itself, which shows the query is parsed under a
  // narrower set than the session set.
  CheckStatementCases({
      {u"CREATE VIEW v AS SELECT a INTO x FROM t",
       ProcError("Invalid expression INTO found, INTO clause not allowed", 1, 27)},
      {u"CREATE VIEW v AS SELECT a FROM t WHERE a = ?",
       ProcError("Invalid expression ? found, dynamic parameter references not allowed", 1, 44)},
      {u"CREATE VIEW v SELECT a FROM t", ProcError("Expected AS but instead found SELECT", 1, 15)},
      {u"CREATE VIEW v AS SELECT a FROM t WITH OPTION", ProcError("Expected CHECK but instead found OPTION", 1, 39)},
      {u"CREATE VIEW v AS SELECT a FROM t WITHOUT CHECK", ProcError("Missing OPTION", 1, 46)},
  });
  // A two-part name is a database's table, left to validation to allow.
  EXPECT_EQ(
      StatementOutcome(u"CREATE VIEW v AS SELECT a FROM Other.t").find("DatabaseName='Other'") != std::string::npos,
      true);
}

// --- Triggers -------------------------------------------------------------------------------

TEST(ObjectDefinition, TriggerPlacesAndDefinitionText) {
  // The stored text is "TRIGGER", the name re-quoted with its doubled quote, a CRLF, then the body
  // from BEGIN to END. The timing, OF list, table, AT value, WHEN condition and description are
  // left out. Those sit at statement places 1 to 5 instead, and the WHEN clause keeps its own
  // text. The routine at place 0 holds two row variables at its place 1, the second with
  // TokenID=1, and the body at its place 5.
  EXPECT_EQ(StatementOutcome(u"CREATE TRIGGER \"Audit\"\"s\" AFTER UPDATE OF a, b ON t AT 2 WHEN NEWROW.a > 0\r\n"
                             u"BEGIN\r\n  SET NEWROW.b = 1;\r\nEND DESCRIPTION 'audit'"),
            "ttDYNSTATEMENT toCREATE TokenConstant='TRIGGER \"Audit\"\"s\"\r\n"
            "BEGIN\r\n"
            "  SET NEWROW.b = 1;\r\n"
            "END' TokenID=12\n"
            "  [0] ttTRIGGER toAFTERUPDATE Name='Audit\"s'\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "      [0] ttROWVARIABLE toNONE\n"
            "      [1] ttROWVARIABLE toNONE TokenID=1\n"
            "    [2]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5] ttBLOCK toNAMED\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "        [0] ttCONTROL toSET\n"
            "          [0] ttCLAUSE toNONE\n"
            "            L ttCOLUMNREF toNONE SourceName='NEWROW' Name='b'\n"
            "              [0]=nil\n"
            "              [1]=nil\n"
            "            R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "  [1] ttCLAUSE toNONE\n"
            "    [0] ttCOLUMN toNONE Name='a'\n"
            "    [1] ttCOLUMN toNONE Name='b'\n"
            "  [2] ttTABLE toNONE Name='t'\n"
            "  [3] ttCONST toNONE TokenConstant='2' DataType=6\n"
            "  [4] ttCLAUSE toNONE TokenConstant='NEWROW.a > 0'\n"
            "    [0] ttBINARY toGT DataType=4\n"
            "      L ttCOLUMNREF toNONE SourceName='NEWROW' Name='a'\n"
            "        [0]=nil\n"
            "        [1]=nil\n"
            "      R ttCONST toNONE TokenConstant='0' DataType=6\n"
            "  [5] ttCONST toNONE TokenConstant='audit' DataType=1 Length=5\n");
  // Without OF an update trigger has nil at place 1.
  EXPECT_EQ(StatementOutcome(u"ALTER TRIGGER tr AFTER UPDATE ON t BEGIN END"),
            "ttDYNSTATEMENT toALTER TokenConstant='TRIGGER \"tr\"\r\n"
            "BEGIN END' TokenID=12\n"
            "  [0] ttTRIGGER toAFTERUPDATE Name='tr'\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1] ttCLAUSE toNONE\n"
            "      [0] ttROWVARIABLE toNONE\n"
            "      [1] ttROWVARIABLE toNONE TokenID=1\n"
            "    [2]=nil\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5] ttBLOCK toNAMED\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "  [1]=nil\n"
            "  [2] ttTABLE toNONE Name='t'\n"
            "  [3]=nil\n"
            "  [4]=nil\n"
            "  [5]=nil\n");
}

// Fifteen cases: BEFORE, AFTER and ERROR, each with ALL, INSERT, UPDATE, DELETE and LOAD UPDATE.
// The LOAD event is always written with UPDATE after it.
TEST(ObjectDefinition, EveryTimingAndEvent) {
  struct TTimingCase {
    std::u16string_view Words;
    TQRVTokenOperator Operator;
  };
  const TTimingCase Cases[] = {
      {u"BEFORE ALL", toBEFOREALL},
      {u"BEFORE INSERT", toBEFOREINSERT},
      {u"BEFORE UPDATE", toBEFOREUPDATE},
      {u"BEFORE DELETE", toBEFOREDELETE},
      {u"BEFORE LOAD UPDATE", toBEFORELOAD},
      {u"AFTER ALL", toAFTERALL},
      {u"AFTER INSERT", toAFTERINSERT},
      {u"AFTER UPDATE", toAFTERUPDATE},
      {u"AFTER DELETE", toAFTERDELETE},
      {u"AFTER LOAD UPDATE", toAFTERLOAD},
      {u"ERROR ALL", toERRORALL},
      {u"ERROR INSERT", toERRORINSERT},
      {u"ERROR UPDATE", toERRORUPDATE},
      {u"ERROR DELETE", toERRORDELETE},
      {u"ERROR LOAD UPDATE", toERRORLOAD},
  };
  // Each case is parsed twice: once without OF, where it must parse and give the expected
  // operator, and once with "OF c", where it must parse only when TakesOf holds.
  for (const TTimingCase& C : Cases) {
    const std::u16string Text = u"CREATE TRIGGER tr " + std::u16string(C.Words) + u" ON t BEGIN END";
    test::ParseTestExpr Expr;
    test::OwnedTokenTree Tree = ObjdefTree(Text, Expr);
    // The timing and event are carried by the operator of the routine node, not of the statement.
    // The dumps above show this as ttTRIGGER toAFTERUPDATE.
    EXPECT_EQ(Tree->ArgumentTokens(TriggerDefSlot::Routine)->TokenOperator(), C.Operator) << Utf16ToUtf8(Text);
    // Only the triggers that run on updates take OF.
    const bool TakesOf = C.Operator == toBEFOREALL || C.Operator == toBEFOREUPDATE || C.Operator == toAFTERALL ||
                         C.Operator == toAFTERUPDATE;
    // ERROR UPDATE, ERROR ALL and the three LOAD events are outside TakesOf, so their OF form must
    // fail even though the event involves updates.
    const std::u16string WithOf = u"CREATE TRIGGER tr " + std::u16string(C.Words) + u" OF c ON t BEGIN END";
    // ProcParses reports whether the text parses with the given reader and set, so the test can
    // expect either outcome.
    EXPECT_EQ(test::ProcParses(WithOf, SessionStatementOptions, &TQRVExprParser::ParseStatement), TakesOf)
        << Utf16ToUtf8(WithOf);
  }
}

// Cases of trigger headers and bodies that the statement reader rejects.
TEST(ObjectDefinition, TriggerErrors) {
  // The OF case fails at column 33: "CREATE TRIGGER tr BEFORE INSERT " is 32 characters, and after
  // INSERT the parser accepts only ON. LOAD followed by ON reports the missing UPDATE at ON.
  CheckStatementCases({
      {u"CREATE TRIGGER tr BEFORE INSERT OF c ON t BEGIN END", ProcError("Expected ON but instead found OF", 1, 33)},
      {u"CREATE TRIGGER tr DURING INSERT ON t BEGIN END",
       ProcError("Expected BEFORE, AFTER, ERROR but instead found DURING", 1, 19)},
      {u"CREATE TRIGGER tr AFTER MERGE ON t BEGIN END",
       ProcError("Expected ALL, INSERT, UPDATE, DELETE, LOAD UPDATE but instead found MERGE", 1, 25)},
      {u"CREATE TRIGGER tr AFTER LOAD ON t BEGIN END", ProcError("Expected UPDATE but instead found ON", 1, 30)},
      {u"CREATE TRIGGER tr AFTER INSERT ON t SET x = 1", ProcError("Expected BEGIN but instead found SET", 1, 37)},
      {u"CREATE TRIGGER tr AFTER INSERT ON Sales.t BEGIN END",
       ProcError("Invalid expression . found, schema qualifier not allowed", 1, 40)},
  });
}

// The trigger's body and WHEN condition are read with the sets of the
// trigger reader and of the catalog's condition: an ERROR trigger may
// retry, re-raise and test the error, the others may not.
TEST(ObjectDefinition, ErrorTriggersAloneHandleErrors) {
  // Each body is valid only inside an ERROR trigger.
  const std::u16string_view Bodies[] = {u"BEGIN RETRY; END", u"BEGIN RAISE; END"};
  for (std::u16string_view Body : Bodies) {
    const std::u16string Error = u"CREATE TRIGGER tr ERROR INSERT ON t " + std::u16string(Body);
    // The ERROR INSERT form of each body must parse under the session set.
    EXPECT_TRUE(test::ProcParses(Error, SessionStatementOptions, &TQRVExprParser::ParseStatement))
        << Utf16ToUtf8(Error);
    // The same body under BEFORE and AFTER must be refused. Only the first nine characters, "error
    // 700", are compared, so the wording of that message is not fixed by this test.
    for (std::u16string_view Timing : {u"BEFORE", u"AFTER"}) {
      const std::u16string Text =
          u"CREATE TRIGGER tr " + std::u16string(Timing) + u" INSERT ON t " + std::u16string(Body);
      EXPECT_EQ(StatementOutcome(Text).substr(0, 9), "error 700") << Utf16ToUtf8(Text);
    }
  }
  // ERRORCODE in the WHEN condition is accepted for an ERROR trigger. For an AFTER trigger it is
  // refused at column 42, where ERRORCODE begins after the 41 characters before it.
  EXPECT_TRUE(test::ProcParses(u"CREATE TRIGGER tr ERROR INSERT ON t WHEN ERRORCODE = 1 BEGIN END",
                               SessionStatementOptions, &TQRVExprParser::ParseStatement));
  EXPECT_EQ(
      StatementOutcome(u"CREATE TRIGGER tr AFTER INSERT ON t WHEN ERRORCODE = 1 BEGIN END"),
      ProcError("Invalid expression ERRORCODE found, exception handling statements and functions not allowed", 1, 42));
  // The condition is no query and takes no dynamic parameter.
  EXPECT_EQ(StatementOutcome(u"CREATE TRIGGER tr AFTER INSERT ON t WHEN NEWROW.a = ? BEGIN END"),
            ProcError("Invalid expression ? found, dynamic parameter references not allowed", 1, 53));
}

// --- Functions and procedures ------------------------------------------------------------------

TEST(ObjectDefinition, FunctionPlacesAndDefinitionText) {
  // The stored text is "FUNCTION", the quoted name, then the text as typed through END.
  // DESCRIPTION, VERSION and ATTRIBUTES are dropped from it and kept at statement places 1 to 3.
  // IN becomes toINPUT and OUT becomes toOUTPUT. RETURNS adds a toRESULT parameter named Result at
  // routine place 2.
  EXPECT_EQ(StatementOutcome(u"CREATE FUNCTION f (IN a INTEGER, OUT b INTEGER) RETURNS INTEGER BEGIN RETURN a; END "
                             u"DESCRIPTION 'd' VERSION 2 ATTRIBUTES 'x'"),
            "ttDYNSTATEMENT toCREATE TokenConstant='FUNCTION \"f\" (IN a INTEGER, OUT b INTEGER) RETURNS INTEGER BEGIN "
            "RETURN a; END' TokenID=2\n"
            "  [0] ttFUNCTION toNONE Name='f'\n"
            "    [0] ttCLAUSE toNONE\n"
            "      [0] ttPARAM toINPUT Name='a'\n"
            "        [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "        [1]=nil\n"
            "      [1] ttPARAM toOUTPUT Name='b'\n"
            "        [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "        [1]=nil\n"
            "    [1]=nil\n"
            "    [2] ttCLAUSE toNONE\n"
            "      [0] ttPARAM toRESULT Name='Result'\n"
            "        [0] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "    [3]=nil\n"
            "    [4]=nil\n"
            "    [5] ttBLOCK toNAMED\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "      [2] ttCONTROL toRETURN\n"
            "        [0] ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "      [3]=nil\n"
            "  [1] ttCONST toNONE TokenConstant='d' DataType=1 Length=1\n"
            "  [2] ttCONST toNONE TokenConstant='2' DataType=6\n"
            "  [3] ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n");
  // For an external procedure, the stored text ends at the module name, which goes to routine
  // place 4 while body place 5 stays nil. An empty parameter list still gives a clause at place 0.
  // With no version or attributes, statement places 2 and 3 are nil.
  EXPECT_EQ(StatementOutcome(u"CREATE PROCEDURE \"My\"\"Proc\" () EXTERNAL NAME Mod1 DESCRIPTION 'ext'"),
            "ttDYNSTATEMENT toCREATE TokenConstant='PROCEDURE \"My\"\"Proc\" () EXTERNAL NAME Mod1' TokenID=7\n"
            "  [0] ttPROCEDURE toNONE Name='My\"Proc'\n"
            "    [0] ttCLAUSE toNONE\n"
            "    [1]=nil\n"
            "    [2]=nil\n"
            "    [3]=nil\n"
            "    [4] ttMODULE toNONE Name='Mod1'\n"
            "    [5]=nil\n"
            "  [1] ttCONST toNONE TokenConstant='ext' DataType=1 Length=3\n"
            "  [2]=nil\n"
            "  [3]=nil\n");
}

// ALTER restates the full definition, so its dump, stored text included, must equal CREATE's apart
// from the statement operator.
TEST(ObjectDefinition, AlterRestatesTheWholeDefinition) {
  const std::u16string_view Bodies[] = {u"FUNCTION f (a INTEGER) RETURNS INTEGER BEGIN RETURN a; END VERSION 1",
                                        u"PROCEDURE p () BEGIN END", u"VIEW v AS SELECT 1 FROM t", u"INDEX i ON t (a)",
                                        u"TRIGGER tr AFTER DELETE ON t BEGIN END"};
  for (std::u16string_view Body : Bodies) {
    // StatementOutcome returns either the dump or an error text, so a failed parse would show up
    // as a mismatch in the checks below.
    const std::string Created = StatementOutcome(u"CREATE " + std::u16string(Body));
    std::string Altered = StatementOutcome(u"ALTER " + std::u16string(Body));
    // The 27-character prefix "ttDYNSTATEMENT toALTER Toke" rules out an error text before the
    // replace below. ASSERT_EQ also ends the whole test at the first failure.
    ASSERT_EQ(Altered.substr(0, 27), "ttDYNSTATEMENT toALTER Toke") << Utf16ToUtf8(Body);
    // The first 22 characters are exactly "ttDYNSTATEMENT toALTER". For example, "ttDYNSTATEMENT
    // toALTER TokenID=3" becomes "ttDYNSTATEMENT toCREATE TokenID=3".
    Altered.replace(0, 22, "ttDYNSTATEMENT toCREATE");
    EXPECT_EQ(Altered, Created) << Utf16ToUtf8(Body);
  }
}

// Each definition text reads back through its routine reader, under the
// set its callers give it, to the routine CREATE built.
TEST(ObjectDefinition, DefinitionTextsReadBackToTheSameRoutine) {
  // Reader points to a parser member that takes a set and returns a raw tree. Options is the set
  // that reader is used with for that kind of routine.
  struct TRoundTrip {
    std::u16string_view Text;
    TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions);
    TQRVParseOptions Options;
  };
  // The cases cover CRLF line breaks and a trailing comment, an external function, a procedure
  // with a result cursor, an ERROR trigger with a WHEN condition, and a BEFORE trigger that reads
  // OLDROW.
  const TRoundTrip Cases[] = {
      {u"CREATE FUNCTION \"Net \"\"Price\"\"\" (p DECIMAL(10, 2), OUT q INTEGER) RETURNS DECIMAL(10, 2)\r\n"
       u"BEGIN\r\n  DECLARE x INTEGER;\r\n  SET q = 1;\r\n  RETURN p * 2; -- doubled\r\nEND  VERSION 1",
       &TQRVExprParser::ParseFunctionRoutine, FunctionRoutineOptions},
      {u"CREATE FUNCTION f () RETURNS INTEGER EXTERNAL NAME m", &TQRVExprParser::ParseFunctionRoutine,
       FunctionRoutineOptions},
      {u"CREATE PROCEDURE \"My\"\"Proc\" (INOUT a VARCHAR(20))\nBEGIN\n  DECLARE c CURSOR WITH RETURN FOR s;\nEND",
       &TQRVExprParser::ParseProcedureRoutine, ProcedureRoutineOptions},
      {u"CREATE TRIGGER \"t\"\"r\" ERROR UPDATE ON t WHEN ERRORCODE > 0 BEGIN IF ERRORCODE = 1 THEN RETRY; END IF; "
       u"END DESCRIPTION 'd'",
       &TQRVExprParser::ParseTriggerRoutine, ErrorTriggerRoutineOptions},
      {u"CREATE TRIGGER tr BEFORE INSERT ON t BEGIN SET NEWROW.a = OLDROW.a; END", &TQRVExprParser::ParseTriggerRoutine,
       TriggerRoutineOptions},
  };
  for (const TRoundTrip& C : Cases) {
    test::ParseTestExpr StatementExpr;
    // The statement is parsed under the session set, and its TokenConstant is the text the catalog
    // stores.
    test::OwnedTokenTree Statement = ObjdefTree(C.Text, StatementExpr);
    const std::u16string Stored = Statement->TokenConstant();
    // A fresh expression and parser read the stored text, so nothing from the statement parse
    // carries over into the routine read.
    test::ParseTestExpr RoutineExpr;
    RoutineExpr.SetExpression(Stored);
    TQRVExprParser Parser;
    Parser.Initialize(&RoutineExpr);
    test::OwnedTokenTree Routine;
    // Only EQRVException is caught. A failed read is recorded with the stored text and the reason,
    // then the loop continues, because Routine is empty and cannot be compared.
    try {
      Routine.reset((Parser.*C.Reader)(C.Options));
    } catch (const EQRVException& E) {
      ADD_FAILURE() << Utf16ToUtf8(Stored) << ": " << Utf16ToUtf8(E.ErrorMsg());
      continue;
    }
    // The timing and event of a trigger are not in its text.
    Routine->SetTokenOperator(Statement->ArgumentTokens(0)->TokenOperator());
    // The routine read back from the stored text must match, node for node, the routine CREATE put
    // at statement place 0.
    EXPECT_TRUE(TokenTreesEqual(Routine.get(), Statement->ArgumentTokens(0))) << Utf16ToUtf8(Stored);
  }
}

// Bodies and parameter lists are read with the sets their routine readers
// use, so a body that could never be loaded is refused at once.
TEST(ObjectDefinition, RoutineBodiesAreReadAsTheyAreReadBack) {
  // Each body fails at the token its routine reader's set refuses. For example, RETURN in "CREATE
  // PROCEDURE p () BEGIN RETURN" starts at column 29, after 28 characters.
  CheckStatementCases({
      {u"CREATE PROCEDURE p () BEGIN DECLARE x INTEGER; SET x = (SELECT 1); END",
       ProcError("Invalid expression SELECT found, query expression not allowed", 1, 57)},
      {u"CREATE PROCEDURE p () BEGIN RETURN 1; END",
       ProcError("Invalid expression RETURN found, RETURN statement not allowed", 1, 29)},
      {u"CREATE FUNCTION f () RETURNS INTEGER BEGIN DECLARE c CURSOR WITH RETURN FOR s; RETURN 1; END",
       ProcError("Invalid expression WITH found, result cursor declarations not allowed", 1, 61)},
      {u"CREATE PROCEDURE p () BEGIN USE d; END",
       ProcError("Invalid expression USE found, database operations not allowed", 1, 29)},
      {u"CREATE FUNCTION f () INTEGER BEGIN RETURN 1; END",
       ProcError("Expected RETURNS but instead found INTEGER", 1, 22)},
      {u"CREATE PROCEDURE p () EXTERNAL m", ProcError("Expected NAME but instead found m", 1, 32)},
  });
}

// Nesting that deep is expected to end in a reported parse error, not a crash of the test process.
TEST(ObjectDefinition, DeeplyNestedBodyFailsCleanly) {
  std::u16string Text = u"CREATE PROCEDURE p () ";
  // 100000 "BEGIN " and 100000 "END " make a text of 22 + 600000 + 400000 = 1000022 characters.
  constexpr int Depth = 100000;
  for (int I = 0; I < Depth; ++I) Text += u"BEGIN ";
  for (int I = 0; I < Depth; ++I) Text += u"END ";
  // ParseText returns an outcome with a code and a message rather than throwing, so both can be
  // checked below.
  const test::ParseOutcome Outcome = test::ParseText(Text, SessionStatementOptions, &TQRVExprParser::ParseStatement);
  EXPECT_EQ(Outcome.ErrorCode, 700);
  // Only the reason InnerReason takes from the message is compared, and it names BEGIN as the
  // token where the depth limit was hit.
  EXPECT_EQ(test::InnerReason(Outcome.ErrorMessage), "Invalid expression BEGIN found, expression nested too deeply");
}

}  // namespace
}  // namespace qrv
