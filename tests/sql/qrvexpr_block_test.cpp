// Blocks, labels and the control statements of procedural code: the
// places of BEGIN ... END blocks and unnamed bodies, where RETURN and
// DECLARE may stand, labels and repeated end labels, every form of
// DECLARE, SET, IF, CASE, the loops, RAISE, RETRY and ABORT, the line a
// control node keeps, and nesting far past the limit. Trees are compared
// as dumps without positions; errors by code, inner text and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::ProcBodyEntry;
using test::ProcControlEntry;
using test::ProcError;
using test::ProcOutcome;
using test::ProcStatementOptions;

// The statement words listed, in this order, in the "Expected ... but instead found" message when
// exception handling is off. The tests compare the whole message, so a change in the parser's word
// order or set shows up here.
const std::string BlockTestControlWords =
    "BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, ROLLBACK, "
    "PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
// The same list with RAISE after DECLARE. It is expected whenever poAllowExceptionHandling is set,
// as the FOR and FOO cases show, so bare RAISE only counts as a statement start under that option.
const std::string BlockTestControlWordsWithRaise =
    "BEGIN, DECLARE, RAISE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    "ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

// A text, the options it is read with and what it gives.
struct TBlockTestCase {
  // Source read by the entry; it is also converted to UTF-8 as the failure message so a broken
  // case can be found.
  std::u16string Text;
  // Passed unchanged to the entry; an empty brace initializer gives a body read with no
  // permissions, such as no RETURN and no declarations after statements.
  TQRVParseOptions Options;
  // Compared verbatim with ProcOutcome's string: a position-free dump, a ProcError message, or
  // test::ProcParsed when the entry only reports success.
  std::string Expected;
};

// Runs every case through the one entry and keeps going after a mismatch, because EXPECT_EQ is not
// fatal. Each case is judged alone, so one table can mix dumps, errors and plain successes for the
// same entry.
void CheckBlockCases(const std::vector<TBlockTestCase>& Cases, const test::ParseEntry& Entry) {
  for (const TBlockTestCase& C : Cases)
    EXPECT_EQ(ProcOutcome(C.Text, C.Options, Entry), C.Expected) << Utf16ToUtf8(C.Text);
}

// Builds Piece repeated Count times by appending; a Count of zero or less yields an empty string.
// For example, ("IF a THEN ", 3) gives 30 characters opening three IFs. The nesting tests use it
// to build inputs of up to 100000 pieces.
std::u16string BlockTestRepeated(std::u16string_view Piece, int32_t Count) {
  std::u16string Text;
  for (int32_t I = 0; I < Count; ++I) Text += Piece;
  return Text;
}

// --- Blocks --------------------------------------------------------------------------

TEST(ProcBlock, EmptyBlockHasEmptyClausesAndNoReturnOrSection) {
  // The four block slots are declarations, statements, RETURN and the handler section. An empty
  // body still creates both clause nodes, while the RETURN and section slots stay nil rather than
  // empty.
  EXPECT_EQ(ProcOutcome(u"BEGIN END", {}, ProcBodyEntry),
            "ttBLOCK toNAMED\n"
            "  [0] ttBLOCKCLAUSE toNONE\n"
            "  [1] ttBLOCKCLAUSE toNONE\n"
            "  [2]=nil\n"
            "  [3]=nil\n");
}

// One body fills all four slots. poRequireReturn is what lets RETURN stand at body level; the same
// text without it is refused, as BlockErrors shows.
TEST(ProcBlock, DeclarationsStatementsReturnAndSectionTakeTheirPlaces) {
  // The EXCEPTION section lands in slot 3 with TokenID=1, while a FINALLY section in the next case
  // prints no TokenID, which is how the two kinds are told apart in the tree. A bare RAISE has
  // both operands nil.
  EXPECT_EQ(ProcOutcome(u"BEGIN\n"
                        u"  DECLARE x INTEGER;\n"
                        u"  SET x = 1;\n"
                        u"  RETURN x;\n"
                        u"EXCEPTION\n"
                        u"  RAISE;\n"
                        u"END",
                        {poRequireReturn}, ProcBodyEntry),
            "ttBLOCK toNAMED\n"
            "  [0] ttBLOCKCLAUSE toNONE\n"
            "    [0] ttCONTROL toDECLARE\n"
            "      [0] ttCLAUSE toNONE\n"
            "        [0] ttVARIABLE toNONE Name='x'\n"
            "      [1] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "  [1] ttBLOCKCLAUSE toNONE\n"
            "    [0] ttCONTROL toSET\n"
            "      [0] ttCLAUSE toNONE\n"
            "        L ttCOLUMNREF toNONE Name='x'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "  [2] ttCONTROL toRETURN\n"
            "    [0] ttCOLUMNREF toNONE Name='x'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "  [3] ttBLOCKCLAUSE toNONE TokenID=1\n"
            "    [0] ttCONTROL toRAISE\n"
            "      [0]=nil\n"
            "      [1]=nil\n");
  // FINALLY is section 0; a nested block keeps its label and needs its
  // terminator.
  EXPECT_EQ(ProcOutcome(u"BEGIN Outer: BEGIN ABORT; END; FINALLY ABORT; END", {}, ProcBodyEntry),
            "ttBLOCK toNAMED\n"
            "  [0] ttBLOCKCLAUSE toNONE\n"
            "  [1] ttBLOCKCLAUSE toNONE\n"
            "    [0] ttBLOCK toNAMED Name='Outer'\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "        [0] ttCONTROL toABORT\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "  [2]=nil\n"
            "  [3] ttBLOCKCLAUSE toNONE\n"
            "    [0] ttCONTROL toABORT\n");
}

// Covers ordering, terminators and stray words. Every error names the token found and its column.
TEST(ProcBlock, BlockErrors) {
  // poCheckEndRoutine turns any token after the outermost END into an error. Without it the rest
  // of the text is left unread.
  const TQRVParseOptions EndChecked{poCheckEndRoutine};
  // Declarations must precede statements, so DECLARE after ABORT fails at its own column, 14.
  // RETURN must be last and needs its semicolon. Where a statement should start, a word that is
  // not a statement keyword, even a quoted "ABORT", is read as a label and so wants a colon. End
  // of input there reports a missing label name, and the reserved word ELSE gets the full
  // statement-word list instead.
  CheckBlockCases(
      {
          {u"BEGIN ABORT; DECLARE x INTEGER; END", {},
           ProcError("Invalid expression DECLARE found, declarations not allowed", 1, 14)},
          // FINALLY's statements end at EXCEPTION, and END must follow.
          {u"BEGIN FINALLY EXCEPTION END", {}, ProcError("Expected END but instead found EXCEPTION", 1, 15)},
          // FINALLY does not end an EXCEPTION section: it is read as a label.
          {u"BEGIN EXCEPTION FINALLY END", {}, ProcError("Expected : but instead found END", 1, 25)},
          {u"BEGIN RETURN 1; END", {}, ProcError("Invalid expression RETURN found, RETURN statement not allowed", 1, 7)},
          {u"BEGIN RETURN 1; ABORT; END", {poRequireReturn}, ProcError("Expected END but instead found ABORT", 1, 17)},
          {u"BEGIN RETURN 1 END", {poRequireReturn}, ProcError("Expected ; but instead found END", 1, 16)},
          {u"BEGIN ABORT END", {}, ProcError("Expected ; but instead found END", 1, 13)},
          {u"BEGIN BEGIN END END", {}, ProcError("Expected ; but instead found END", 1, 17)},
          {u"ABORT", {}, ProcError("Expected BEGIN but instead found ABORT", 1, 1)},
          {u"BEGIN ABORT;", {}, ProcError("Missing label name", 1, 12)},
          {u"BEGIN FOO; END", {}, ProcError("Expected : but instead found ;", 1, 10)},
          {u"BEGIN \"ABORT\"; END", {}, ProcError("Expected : but instead found ;", 1, 14)},
          {u"BEGIN ELSE; END", {}, ProcError("Expected " + BlockTestControlWords + " but instead found ELSE", 1, 7)},
          // Text after the body is refused only where the caller asks.
          {u"BEGIN END x", EndChecked, ProcError("Expected end of expression but instead found x", 1, 11)},
          {u"BEGIN END;", EndChecked, ProcError("Expected end of expression but instead found ;", 1, 10)},
      },
      ProcBodyEntry);
  // The same trailing x parses once poCheckEndRoutine is absent: the check is opt-in.
  EXPECT_TRUE(test::ProcParses(u"BEGIN END x", {}, ProcBodyEntry));
  // A trailing line comment is not a token, so even the checked form accepts it.
  EXPECT_TRUE(test::ProcParses(u"BEGIN END -- done", EndChecked, ProcBodyEntry));
}

// The statement terminator comes from the expression object, not from a fixed semicolon. This
// applies to nested block ends too: "END!" closes the inner BEGIN.
TEST(ProcBlock, StatementsEndWithTheExpressionsLineTerm) {
  test::ParseTestExpr Expr;
  // Set before parsing so every statement and block end inside the body expects '!'.
  Expr.SetLineTerm(u'!');
  EXPECT_EQ(test::ParseText(u"BEGIN ABORT! BEGIN END! END", {}, ProcBodyEntry, false, &Expr).ErrorCode, 0);
  // With '!' as terminator, a semicolon is just an unexpected token after ABORT.
  const test::ParseOutcome Refused = test::ParseText(u"BEGIN ABORT; END", {}, ProcBodyEntry, false, &Expr);
  // Only the inner reason is compared here, not the code or position.
  EXPECT_EQ(test::InnerReason(Refused.ErrorMessage), "Expected ! but instead found ;");
}

// A RETURN may end the body, a block nested directly in it, or a branch or
// loop body written directly in it; nothing deeper.
TEST(ProcBlock, ReturnStandsOnlyWhereTheBodyAllowsIt) {
  // Only functions, marked by poRequireReturn, accept RETURN at all. The last case shows that even
  // a branch directly in the body refuses it without this option.
  const TQRVParseOptions Function{poRequireReturn};
  const std::string Refused = "Invalid expression RETURN found, RETURN statement not allowed";
  // The allowed depth is one control level below the body. IF inside IF, a BEGIN inside an IF
  // branch, and LOOP inside LOOP each push RETURN too deep, and the error column is the inner
  // RETURN's own column, for example 27 in the nested IF. A nested block directly in the body may
  // return and the body may still return after it. Success cases expect test::ProcParsed because
  // the entry is wrapped in ProcParseOnly.
  CheckBlockCases(
      {
          {u"BEGIN IF a THEN ABORT; RETURN 1; END IF; END", Function, test::ProcParsed},
          {u"BEGIN IF a THEN RETURN 1; ELSE RETURN 2; END IF; END", Function, test::ProcParsed},
          {u"BEGIN IF a THEN ABORT; ELSEIF b THEN RETURN 1; END IF; END", Function, test::ProcParsed},
          {u"BEGIN CASE WHEN a THEN RETURN 1; END CASE; END", Function, test::ProcParsed},
          {u"BEGIN LOOP RETURN 1; END LOOP; END", Function, test::ProcParsed},
          {u"BEGIN WHILE a DO RETURN 1; END WHILE; END", Function, test::ProcParsed},
          {u"BEGIN REPEAT RETURN 1; UNTIL a END REPEAT; END", Function, test::ProcParsed},
          {u"BEGIN BEGIN RETURN 1; END; RETURN 2; END", Function, test::ProcParsed},
          {u"BEGIN IF a THEN IF b THEN RETURN 1; END IF; END IF; END", Function, ProcError(Refused, 1, 27)},
          {u"BEGIN IF a THEN BEGIN RETURN 1; END; END IF; END", Function, ProcError(Refused, 1, 23)},
          {u"BEGIN LOOP LOOP RETURN 1; END LOOP; END LOOP; END", Function, ProcError(Refused, 1, 17)},
          {u"BEGIN IF a THEN RETURN 1; END IF; END", {}, ProcError(Refused, 1, 17)},
      },
      test::ProcParseOnly(ProcBodyEntry));
}

// RETURN inside a branch is stored in that branch's unnamed block, in slot 2, not on the IF node.
// The IF keeps only its condition and result clauses.
TEST(ProcBlock, ReturnOfABranchIsTheBranchBlocksOwn) {
  // Statement-level options plus poRequireReturn, through With, so the branch body may return.
  EXPECT_EQ(ProcOutcome(u"IF a THEN RETURN 1; END IF;", With(ProcStatementOptions, {poRequireReturn}),
                        ProcControlEntry),
            "ttCONTROL toIF\n"
            "  [0] ttCLAUSE toIFOPTION\n"
            "    [0] ttCOLUMNREF toNONE Name='a'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "  [1] ttCLAUSE toIFRESULT\n"
            "    [0] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "      [2] ttCONTROL toRETURN\n"
            "        [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
            "      [3]=nil\n");
}

// --- Labels ----------------------------------------------------------------------------

TEST(ProcLabel, LabelsStandOnlyBeforeBlocksAndLoops) {
  // Labels may precede only blocks and loops. A string or number in label position is refused as
  // "label name", a missing colon is reported at the next word, and end of input after the colon
  // reports the missing statement kinds at column 8.
  CheckBlockCases(
      {
          {u"BEGIN L: IF a THEN END IF; END", {},
           ProcError("Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found IF", 1, 10)},
          {u"BEGIN 'x'; END", {}, ProcError("Expected label name but instead found 'x'", 1, 7)},
          {u"BEGIN 5: LOOP END LOOP; END", {}, ProcError("Expected label name but instead found 5", 1, 7)},
          {u"BEGIN L LOOP END LOOP; END", {}, ProcError("Expected : but instead found LOOP", 1, 9)},
          {u"BEGIN L:", {}, ProcError("Missing BEGIN, LOOP, REPEAT, WHILE, FOR", 1, 8)},
          // FOR passes the label check; no statement starts with it.
          {u"BEGIN L: FOR x; END", {},
           ProcError("Expected " + BlockTestControlWords + " but instead found FOR", 1, 10)},
          {u"BEGIN L: FOR x; END", {poAllowExceptionHandling},
           ProcError("Expected " + BlockTestControlWordsWithRaise + " but instead found FOR", 1, 10)},
      },
      ProcBodyEntry);
}

// The end label must match the loop's own label, ignoring case for plain names and for quoted
// ones, since "My L" matches "my l". It may also be omitted. A string literal is never a label.
TEST(ProcLabel, ALoopMayRepeatItsOwnLabelOnly) {
  // For an unlabelled loop the expected label text is empty, hence the double space in the
  // message. A missing LOOP after END reports the two-word "END LOOP". In the last case the inner
  // LOOP's body starts at ';', which is read as a label position.
  CheckBlockCases(
      {
          {u"BEGIN L: LOOP LEAVE L; END LOOP L; END", {}, test::ProcParsed},
          {u"BEGIN L: LOOP LEAVE L; END LOOP l; END", {}, test::ProcParsed},
          {u"BEGIN \"My L\": LOOP LEAVE \"My L\"; END LOOP \"my l\"; END", {}, test::ProcParsed},
          {u"BEGIN L: REPEAT ITERATE L; UNTIL a END REPEAT L; END", {}, test::ProcParsed},
          {u"BEGIN L: WHILE a DO ITERATE; END WHILE L; END", {}, test::ProcParsed},
          {u"BEGIN L: LOOP ABORT; END LOOP; END", {}, test::ProcParsed},
          {u"BEGIN L: LOOP ABORT; END LOOP M; END", {}, ProcError("Expected L but instead found M", 1, 31)},
          {u"BEGIN L: LOOP ABORT; END LOOP 'L'; END", {}, ProcError("Expected L but instead found 'L'", 1, 31)},
          // An unlabelled loop has no label to repeat.
          {u"BEGIN LOOP ABORT; END LOOP x; END", {}, ProcError("Expected  but instead found x", 1, 28)},
          {u"BEGIN WHILE a DO ABORT; END WHILE x; END", {}, ProcError("Expected  but instead found x", 1, 35)},
          {u"BEGIN LOOP ABORT; END x; END", {}, ProcError("Expected END LOOP but instead found x", 1, 23)},
          {u"BEGIN LOOP ABORT; LOOP; END", {}, ProcError("Expected label name but instead found ;", 1, 23)},
      },
      test::ProcParseOnly(ProcBodyEntry));
  // Reading the label first and handing it to ParseControl attaches it as the LOOP node's Name.
  // That is how the end label and LEAVE L can be checked against it.
  EXPECT_EQ(ProcOutcome(u"L: LOOP LEAVE L; END LOOP L;", ProcStatementOptions,
                        [](TQRVExprParser& Parser, TQRVParseOptions Options) {
                          // ParseLabel consumes "L:" before ParseControl sees LOOP.
                          return Parser.ParseControl(Options, Parser.ParseLabel());
                        }),
            "ttCONTROL toLOOP Name='L'\n"
            "  [0] ttBLOCK toNONE\n"
            "    [0] ttBLOCKCLAUSE toNONE\n"
            "    [1] ttBLOCKCLAUSE toNONE\n"
            "      [0] ttCONTROL toLEAVE Name='L'\n"
            "    [2]=nil\n"
            "    [3]=nil\n");
}

// A label in front of the first statement of an unnamed body names that
// statement, so that it can be repeated after its END and named by LEAVE
// and ITERATE.
TEST(ProcLabel, ALabelBeforeTheFirstStatementOfABodyNamesThatStatement) {
  // Each text puts a labelled loop first in an IF, ELSE, CASE, WHILE, LOOP or REPEAT body, and the
  // last text puts it second. Every one must keep the name on the loop node.
  const std::vector<std::u16string> Texts = {
      u"IF a THEN L: LOOP LEAVE L; END LOOP L; END IF;",
      u"IF a THEN ABORT; ELSE L: LOOP LEAVE L; END LOOP L; END IF;",
      u"CASE WHEN a THEN L: LOOP LEAVE L; END LOOP L; END CASE;",
      u"WHILE a DO L: LOOP LEAVE L; END LOOP L; END WHILE;",
      u"LOOP L: LOOP LEAVE L; END LOOP L; END LOOP;",
      u"REPEAT L: LOOP LEAVE L; END LOOP L; UNTIL a END REPEAT;",
      // Later statements carry their own labels.
      u"LOOP ABORT; L: LOOP LEAVE L; END LOOP L; END LOOP;",
  };
  // Only the presence of the named node is checked, not where it sits in the dump.
  for (const std::u16string& Text : Texts) {
    // Parsed at statement level with the default statement options, so no RETURN or declarations
    // are involved.
    const std::string Dump = ProcOutcome(Text, ProcStatementOptions, ProcControlEntry);
    EXPECT_NE(Dump.find("ttCONTROL toLOOP Name='L'\n"), std::string::npos) << Utf16ToUtf8(Text) << "\n" << Dump;
  }
  // The same rule for a labelled BEGIN inside a branch: it becomes a named block rather than an
  // unnamed branch body.
  const std::string Dump = ProcOutcome(u"IF a THEN L: BEGIN LEAVE L; END; END IF;", ProcStatementOptions,
                                       ProcControlEntry);
  EXPECT_NE(Dump.find("ttBLOCK toNAMED Name='L'\n"), std::string::npos) << Dump;
}

// --- Statements ------------------------------------------------------------------------

TEST(ProcStatement, EveryDeclarationForm) {
  // DECLARE needs poAllowDeclarations at statement level; the last case shows the refusal at
  // column 1 without it.
  const TQRVParseOptions Declaring = With(ProcStatementOptions, {poAllowDeclarations});
  // Slots of a DECLARE are the names, the type, the array size and the default. The ARRAY form
  // turns each name into ttARRAY. STATEMENT declarations fill only the name list. Cursors print
  // TokenID 1 for plain and SENSITIVE, 2 for INSENSITIVE and none for ASENSITIVE. WITH RETURN puts
  // an unnamed ttSTATEMENT in the cursor's first child and needs poAllowCursorReturn, while
  // WITHOUT RETURN leaves it nil. The '||' default appears as toADD.
  CheckBlockCases(
      {
          {u"DECLARE x, y VARCHAR(10) DEFAULT 'a' || b;", Declaring,
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttVARIABLE toNONE Name='x'\n"
           "    [1] ttVARIABLE toNONE Name='y'\n"
           "  [1] ttDATATYPE toNONE TokenConstant='VARCHAR' DataType=1 Parentheses\n"
           "    [0] ttCONST toNONE TokenConstant='10' DataType=6\n"
           "    [1]=nil\n"
           "  [2]=nil\n"
           "  [3] ttBINARY toADD DataType=1\n"
           "    L ttCONST toNONE TokenConstant='a' DataType=1 Length=1\n"
           "    R ttCOLUMNREF toNONE Name='b'\n"
           "      [0]=nil\n"
           "      [1]=nil\n"},
          {u"DECLARE a, b INTEGER ARRAY [5];", Declaring,
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttARRAY toNONE Name='a'\n"
           "    [1] ttARRAY toNONE Name='b'\n"
           "  [1] ttDATATYPE toNONE TokenConstant='INTEGER' DataType=6\n"
           "  [2] ttCONST toNONE TokenConstant='5' DataType=6\n"
           "  [3]=nil\n"},
          {u"DECLARE s, t STATEMENT;", Declaring,
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttSTATEMENT toNONE Name='s'\n"
           "    [1] ttSTATEMENT toNONE Name='t'\n"},
          {u"DECLARE c CURSOR FOR s;", Declaring,
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttCURSOR toNONE TokenID=1 Name='c'\n"
           "      [0]=nil\n"
           "      [1] ttSTATEMENT toNONE Name='s'\n"},
          {u"DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s;", With(Declaring, {poAllowCursorReturn}),
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttCURSOR toNONE TokenID=2 Name='c'\n"
           "      [0] ttSTATEMENT toNONE\n"
           "      [1] ttSTATEMENT toNONE Name='s'\n"},
          {u"DECLARE c ASENSITIVE CURSOR WITHOUT RETURN FOR s;", Declaring,
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttCURSOR toNONE Name='c'\n"
           "      [0]=nil\n"
           "      [1] ttSTATEMENT toNONE Name='s'\n"},
          {u"DECLARE c SENSITIVE CURSOR FOR s;", Declaring,
           "ttCONTROL toDECLARE\n"
           "  [0] ttCLAUSE toNONE\n"
           "    [0] ttCURSOR toNONE TokenID=1 Name='c'\n"
           "      [0]=nil\n"
           "      [1] ttSTATEMENT toNONE Name='s'\n"},
          {u"DECLARE c CURSOR WITH RETURN FOR s;", Declaring,
           ProcError("Invalid expression WITH found, result cursor declarations not allowed", 1, 18)},
          {u"DECLARE c CURSOR WITH s;", With(Declaring, {poAllowCursorReturn}),
           ProcError("Expected RETURN but instead found s", 1, 23)},
          {u"DECLARE c SENSITIVE FOR s;", Declaring, ProcError("Expected CURSOR but instead found FOR", 1, 21)},
          {u"DECLARE c CURSOR s;", Declaring, ProcError("Expected FOR but instead found s", 1, 18)},
          {u"DECLARE c CURSOR FOR;", Declaring, ProcError("Expected statement name but instead found ;", 1, 21)},
          {u"DECLARE x;", Declaring, ProcError("Expected data type but instead found ;", 1, 10)},
          {u"DECLARE x, ;", Declaring, ProcError("Expected variable name but instead found ;", 1, 12)},
          {u"DECLARE 'x' INTEGER;", Declaring, ProcError("Expected variable name but instead found 'x'", 1, 9)},
          {u"DECLARE x INTEGER ARRAY 5;", Declaring, ProcError("Expected [ but instead found 5", 1, 25)},
          {u"DECLARE x INTEGER ARRAY [5;", Declaring, ProcError("Expected ] but instead found ;", 1, 27)},
          {u"DECLARE x INTEGER;", ProcStatementOptions,
           ProcError("Invalid expression DECLARE found, declarations not allowed", 1, 1)},
      },
      ProcControlEntry);
}

// Plain SET takes a comma list of assignments; the keyword forms take one value after TO.
TEST(ProcStatement, SetAssignsOrReportsAMessage) {
  // Each assignment is a clause with target L and value R. The qualified target t.y sets
  // SourceName, and the subscript in z[2] goes into the column reference's first child. Keywords
  // match case-insensitively, as the lower-case STATUS form shows. A trailing comma expects
  // another target expression, and end of input reports the missing ';' at column 9.
  CheckBlockCases(
      {
          {u"SET x = 1, t.y = a + 1, z[2] = 'q';", ProcStatementOptions,
           "ttCONTROL toSET\n"
           "  [0] ttCLAUSE toNONE\n"
           "    L ttCOLUMNREF toNONE Name='x'\n"
           "      [0]=nil\n"
           "      [1]=nil\n"
           "    R ttCONST toNONE TokenConstant='1' DataType=6\n"
           "  [1] ttCLAUSE toNONE\n"
           "    L ttCOLUMNREF toNONE SourceName='t' Name='y'\n"
           "      [0]=nil\n"
           "      [1]=nil\n"
           "    R ttBINARY toADD\n"
           "      L ttCOLUMNREF toNONE Name='a'\n"
           "        [0]=nil\n"
           "        [1]=nil\n"
           "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
           "  [2] ttCLAUSE toNONE\n"
           "    L ttCOLUMNREF toNONE Name='z'\n"
           "      [0] ttCLAUSE toNONE\n"
           "        [0] ttCONST toNONE TokenConstant='2' DataType=6\n"
           "      [1]=nil\n"
           "    R ttCONST toNONE TokenConstant='q' DataType=1 Length=1\n"},
          {u"SET LOG MESSAGE TO 'at ' || a;", ProcStatementOptions,
           "ttCONTROL toSETLOGMSG\n"
           "  [0] ttBINARY toADD DataType=1\n"
           "    L ttCONST toNONE TokenConstant='at ' DataType=1 Length=3\n"
           "    R ttCOLUMNREF toNONE Name='a'\n"
           "      [0]=nil\n"
           "      [1]=nil\n"},
          {u"SET PROGRESS TO 50;", ProcStatementOptions,
           "ttCONTROL toSETPROGRESS\n"
           "  [0] ttCONST toNONE TokenConstant='50' DataType=6\n"},
          {u"set status message to 'x';", ProcStatementOptions,
           "ttCONTROL toSETSTATUSMSG\n"
           "  [0] ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"},
          {u"SET LOG TO 'a';", ProcStatementOptions, ProcError("Expected MESSAGE but instead found TO", 1, 9)},
          {u"SET STATUS 'a';", ProcStatementOptions, ProcError("Expected MESSAGE but instead found 'a'", 1, 12)},
          {u"SET PROGRESS 5;", ProcStatementOptions, ProcError("Expected TO but instead found 5", 1, 14)},
          // A message is one predicate: AND ends it.
          {u"SET PROGRESS TO a AND b;", ProcStatementOptions, ProcError("Expected ; but instead found AND", 1, 19)},
          {u"SET x 1;", ProcStatementOptions, ProcError("Expected = but instead found 1", 1, 7)},
          {u"SET x = 1,;", ProcStatementOptions, ProcError("Expected expression but instead found ;", 1, 11)},
          {u"SET x = 1", ProcStatementOptions, ProcError("Missing ;", 1, 9)},
      },
      ProcControlEntry);
}

// Conditions and bodies are kept in two parallel lists indexed alike. ELSE contributes a nil
// condition at its index.
TEST(ProcStatement, IfPairsConditionsWithBodies) {
  // The ELSEIF b branch has no statements yet still gets its own empty block, so the indexes stay
  // aligned: condition [1] goes with result [1].
  EXPECT_EQ(ProcOutcome(u"IF a THEN ABORT; ELSEIF b THEN ELSE ABORT; ABORT; END IF;", ProcStatementOptions,
                        ProcControlEntry),
            "ttCONTROL toIF\n"
            "  [0] ttCLAUSE toIFOPTION\n"
            "    [0] ttCOLUMNREF toNONE Name='a'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "    [1] ttCOLUMNREF toNONE Name='b'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "    [2]=nil\n"
            "  [1] ttCLAUSE toIFRESULT\n"
            "    [0] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "        [0] ttCONTROL toABORT\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "    [1] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "    [2] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "        [0] ttCONTROL toABORT\n"
            "        [1] ttCONTROL toABORT\n"
            "      [2]=nil\n"
            "      [3]=nil\n");
  // END must be followed by IF, and a second ELSE is refused where only END IF can follow. End of
  // input after a body reports a missing label name at column 16. The two success cases show an
  // empty body, or one that opens with EXCEPTION, ending at the next branch word.
  CheckBlockCases(
      {
          {u"IF a ABORT; END IF;", ProcStatementOptions, ProcError("Expected THEN but instead found ABORT", 1, 6)},
          {u"IF a THEN ABORT; END;", ProcStatementOptions, ProcError("Expected END IF but instead found ;", 1, 21)},
          {u"IF a THEN ABORT; END WHILE;", ProcStatementOptions,
           ProcError("Expected END IF but instead found WHILE", 1, 22)},
          {u"IF a THEN ABORT;", ProcStatementOptions, ProcError("Missing label name", 1, 16)},
          {u"IF a THEN ABORT; ELSE ABORT; ELSE ABORT; END IF;", ProcStatementOptions,
           ProcError("Expected END IF but instead found ELSE", 1, 30)},
          // An empty body, or one that only returns, starts on a word that
          // ends it.
          {u"IF a THEN ELSEIF b THEN ELSE END IF;", ProcStatementOptions, test::ProcParsed},
          {u"IF a THEN EXCEPTION RAISE; END IF;", With(ProcStatementOptions, {poAllowExceptionHandling}), test::ProcParsed},
      },
      test::ProcParseOnly(ProcControlEntry));
}

// A simple CASE is rewritten into one equality per WHEN, each with its own copy of the selector as
// left operand. ELSE adds a nil condition as in IF.
TEST(ProcStatement, SimpleCaseComparesACopyOfTheSelectorInEachBranch) {
  // Parsed with an entry that inspects the node before the dump is made.
  const test::ParseOutcome Outcome =
      test::ParseText(u"CASE a + 1 WHEN 1 THEN ABORT; WHEN 2 THEN ELSE ABORT; END CASE;", ProcStatementOptions,
                      [](TQRVExprParser& Parser, TQRVParseOptions Options) {
                        // No label is passed, so the CASE node carries no Name.
                        TQRVExprToken* Node = Parser.ParseControl(Options, u"");
                        // Each comparison owns a selector of its own.
                        const TQRVExprToken* Conditions = Node->ArgumentTokens(BranchSlot::Conditions);
                        const TQRVExprToken* First = Conditions->ArgumentTokens(0)->LeftToken();
                        const TQRVExprToken* Second = Conditions->ArgumentTokens(1)->LeftToken();
                        // Distinct pointers prove the selector was copied, not shared. A shared
                        // subtree would be freed twice when the tree is destroyed.
                        EXPECT_NE(First, Second);
                        // Each copy's parent link points at its own equality node, so the copy was
                        // re-parented when attached.
                        EXPECT_EQ(First->UpperToken(), Conditions->ArgumentTokens(0));
                        EXPECT_EQ(Second->UpperToken(), Conditions->ArgumentTokens(1));
                        return Node;
                      });
  // The selector a + 1 appears twice in full, once under each toEQ, and the empty WHEN 2 body
  // still has its block.
  EXPECT_EQ(Outcome.Dump,
            "ttCONTROL toCASE\n"
            "  [0] ttCLAUSE toCASEOPTION\n"
            "    [0] ttBINARY toEQ DataType=4\n"
            "      L ttBINARY toADD\n"
            "        L ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "    [1] ttBINARY toEQ DataType=4\n"
            "      L ttBINARY toADD\n"
            "        L ttCOLUMNREF toNONE Name='a'\n"
            "          [0]=nil\n"
            "          [1]=nil\n"
            "        R ttCONST toNONE TokenConstant='1' DataType=6\n"
            "      R ttCONST toNONE TokenConstant='2' DataType=6\n"
            "    [2]=nil\n"
            "  [1] ttCLAUSE toCASERESULT\n"
            "    [0] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "        [0] ttCONTROL toABORT\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "    [1] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "      [2]=nil\n"
            "      [3]=nil\n"
            "    [2] ttBLOCK toNONE\n"
            "      [0] ttBLOCKCLAUSE toNONE\n"
            "      [1] ttBLOCKCLAUSE toNONE\n"
            "        [0] ttCONTROL toABORT\n"
            "      [2]=nil\n"
            "      [3]=nil\n");
  // A searched CASE keeps its conditions as written; every failure frees the
  // selector and the copies made so far.
  CheckBlockCases(
      {
          {u"CASE WHEN a > 1 THEN ABORT; END CASE;", ProcStatementOptions,
           "ttCONTROL toCASE\n"
           "  [0] ttCLAUSE toCASEOPTION\n"
           "    [0] ttBINARY toGT DataType=4\n"
           "      L ttCOLUMNREF toNONE Name='a'\n"
           "        [0]=nil\n"
           "        [1]=nil\n"
           "      R ttCONST toNONE TokenConstant='1' DataType=6\n"
           "  [1] ttCLAUSE toCASERESULT\n"
           "    [0] ttBLOCK toNONE\n"
           "      [0] ttBLOCKCLAUSE toNONE\n"
           "      [1] ttBLOCKCLAUSE toNONE\n"
           "        [0] ttCONTROL toABORT\n"
           "      [2]=nil\n"
           "      [3]=nil\n"},
          {u"CASE a THEN ABORT; END CASE;", ProcStatementOptions, ProcError("Expected WHEN but instead found THEN", 1, 8)},
          {u"CASE a WHEN 1 ABORT; END CASE;", ProcStatementOptions,
           ProcError("Expected THEN but instead found ABORT", 1, 15)},
          {u"CASE a WHEN 1 THEN ABORT; WHEN 2 THEN ABORT; END IF;", ProcStatementOptions,
           ProcError("Expected END CASE but instead found IF", 1, 50)},
          {u"CASE a + 1 WHEN 1 THEN ABORT; WHEN 2 THEN ABORT; ELSE x END CASE;", ProcStatementOptions,
           ProcError("Expected : but instead found END", 1, 57)},
          {u"CASE a WHEN", ProcStatementOptions, ProcError("Missing expression", 1, 11)},
      },
      ProcControlEntry);
}

// Loop bodies are unnamed blocks. LOOP has only its body, REPEAT has body then condition, and
// WHILE has condition then body.
TEST(ProcStatement, LoopsAndTheirJumps) {
  // LEAVE Outer parses even though no loop named Outer encloses it, so the target is not checked
  // at this level. REPEAT with no statements still has an empty body block. ITERATE accepts only a
  // name, not a string. Each loop's END must repeat its own keyword.
  CheckBlockCases(
      {
          {u"LOOP ITERATE; LEAVE Outer; END LOOP;", ProcStatementOptions,
           "ttCONTROL toLOOP\n"
           "  [0] ttBLOCK toNONE\n"
           "    [0] ttBLOCKCLAUSE toNONE\n"
           "    [1] ttBLOCKCLAUSE toNONE\n"
           "      [0] ttCONTROL toITERATE\n"
           "      [1] ttCONTROL toLEAVE Name='Outer'\n"
           "    [2]=nil\n"
           "    [3]=nil\n"},
          {u"REPEAT ABORT; UNTIL a > 1 END REPEAT;", ProcStatementOptions,
           "ttCONTROL toREPEAT\n"
           "  [0] ttBLOCK toNONE\n"
           "    [0] ttBLOCKCLAUSE toNONE\n"
           "    [1] ttBLOCKCLAUSE toNONE\n"
           "      [0] ttCONTROL toABORT\n"
           "    [2]=nil\n"
           "    [3]=nil\n"
           "  [1] ttBINARY toGT DataType=4\n"
           "    L ttCOLUMNREF toNONE Name='a'\n"
           "      [0]=nil\n"
           "      [1]=nil\n"
           "    R ttCONST toNONE TokenConstant='1' DataType=6\n"},
          {u"WHILE a DO ABORT; END WHILE;", ProcStatementOptions,
           "ttCONTROL toWHILE\n"
           "  [0] ttCOLUMNREF toNONE Name='a'\n"
           "    [0]=nil\n"
           "    [1]=nil\n"
           "  [1] ttBLOCK toNONE\n"
           "    [0] ttBLOCKCLAUSE toNONE\n"
           "    [1] ttBLOCKCLAUSE toNONE\n"
           "      [0] ttCONTROL toABORT\n"
           "    [2]=nil\n"
           "    [3]=nil\n"},
          {u"REPEAT UNTIL a END REPEAT;", ProcStatementOptions,
           "ttCONTROL toREPEAT\n"
           "  [0] ttBLOCK toNONE\n"
           "    [0] ttBLOCKCLAUSE toNONE\n"
           "    [1] ttBLOCKCLAUSE toNONE\n"
           "    [2]=nil\n"
           "    [3]=nil\n"
           "  [1] ttCOLUMNREF toNONE Name='a'\n"
           "    [0]=nil\n"
           "    [1]=nil\n"},
          {u"LEAVE \"Outer Loop\";", ProcStatementOptions, "ttCONTROL toLEAVE Name='Outer Loop'\n"},
          {u"ITERATE 'x';", ProcStatementOptions, ProcError("Expected ; but instead found 'x'", 1, 9)},
          {u"REPEAT ABORT; END REPEAT;", ProcStatementOptions, ProcError("Expected UNTIL but instead found END", 1, 15)},
          {u"WHILE a ABORT; END WHILE;", ProcStatementOptions, ProcError("Expected DO but instead found ABORT", 1, 9)},
          {u"WHILE a DO ABORT; END LOOP;", ProcStatementOptions,
           ProcError("Expected END WHILE but instead found LOOP", 1, 23)},
          {u"REPEAT ABORT; UNTIL a END;", ProcStatementOptions,
           ProcError("Expected END REPEAT but instead found ;", 1, 26)},
      },
      ProcControlEntry);
}

// RAISE ERROR CODE ... MESSAGE is always allowed, while bare RAISE needs poAllowExceptionHandling.
// RETRY needs poAllowRetry; exception handling alone does not admit it.
TEST(ProcStatement, RaiseRetryAndAbort) {
  // Statement options plus exception handling, reused for the RAISE and RETRY cases.
  const TQRVParseOptions Handling = With(ProcStatementOptions, {poAllowExceptionHandling});
  // Reason shared by the refused RAISE and RETRY forms.
  const std::string Refused = "exception handling statements and functions not allowed";
  // The code value is an additive expression, so the MESSAGE keyword ends it. The missing-keyword
  // errors point at the token found, columns 13 and 20.
  CheckBlockCases(
      {
          {u"RAISE ERROR CODE 10000 MESSAGE 'x' || a;", ProcStatementOptions,
           "ttCONTROL toRAISE\n"
           "  [0] ttCONST toNONE TokenConstant='10000' DataType=6\n"
           "  [1] ttBINARY toADD DataType=1\n"
           "    L ttCONST toNONE TokenConstant='x' DataType=1 Length=1\n"
           "    R ttCOLUMNREF toNONE Name='a'\n"
           "      [0]=nil\n"
           "      [1]=nil\n"},
          {u"RAISE;", Handling,
           "ttCONTROL toRAISE\n"
           "  [0]=nil\n"
           "  [1]=nil\n"},
          {u"RAISE;", ProcStatementOptions, ProcError("Invalid expression RAISE found, " + Refused, 1, 1)},
          {u"RETRY;", ProcStatementOptions, ProcError("Invalid expression RETRY found, " + Refused, 1, 1)},
          {u"RETRY;", Handling, ProcError("Invalid expression RETRY found, " + Refused, 1, 1)},
          {u"RETRY;", With(ProcStatementOptions, {poAllowRetry}), "ttCONTROL toRETRY\n"},
          {u"ABORT;", ProcStatementOptions, "ttCONTROL toABORT\n"},
          {u"RAISE ERROR 1;", ProcStatementOptions, ProcError("Expected CODE but instead found 1", 1, 13)},
          {u"RAISE ERROR CODE 1 'x';", ProcStatementOptions, ProcError("Expected MESSAGE but instead found 'x'", 1, 20)},
          // Both operands are additive: a comparison ends them.
          {u"RAISE ERROR CODE 1 MESSAGE a = b;", ProcStatementOptions, ProcError("Expected ; but instead found =", 1, 30)},
      },
      ProcControlEntry);
}

// Statement starts are matched as keywords only. A quoted "ABORT" is an identifier and is refused
// with the full word list, while lower-case abort is accepted.
TEST(ProcStatement, AnyOtherWordIsNoStatement) {
  CheckBlockCases(
      {
          {u"FOO;", ProcStatementOptions, ProcError("Expected " + BlockTestControlWords + " but instead found FOO", 1, 1)},
          {u"FOO;", With(ProcStatementOptions, {poAllowExceptionHandling}),
           ProcError("Expected " + BlockTestControlWordsWithRaise + " but instead found FOO", 1, 1)},
          {u"\"ABORT\";", ProcStatementOptions,
           ProcError("Expected " + BlockTestControlWords + " but instead found \"ABORT\"", 1, 1)},
          {u"", ProcStatementOptions, ProcError("Missing " + BlockTestControlWords, 1, 1)},
          {u"abort;", ProcStatementOptions, "ttCONTROL toABORT\n"},
      },
      ProcControlEntry);
}

// The debugger stops on the line of a statement's first word, whatever the
// statement reads after it.
TEST(ProcStatement, AControlNodeKeepsTheLineOfItsFirstWord) {
  // The expression object is built by hand so the parser can be driven directly and the real tree
  // inspected, not a dump.
  test::ParseTestExpr Expr;
  Expr.SetExpression(u"BEGIN\n"
                     u"  IF a\n"
                     u"  THEN\n"
                     u"    ABORT;\n"
                     u"    WHILE b\n"
                     u"    DO LEAVE;\n"
                     u"    END WHILE;\n"
                     u"  END IF;\n"
                     u"  ABORT\n"
                     u"  ;\n"
                     u"  RETURN\n"
                     u"    1;\n"
                     u"END");
  // Direct use of the parser needs Initialize on the expression before any Parse call.
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  // OwnedTokenTree takes the returned root so the tree is released when the test ends.
  // poRequireReturn lets the final RETURN stand.
  test::OwnedTokenTree Block(Parser.ParseBeginBlock({poRequireReturn}));
  // Statements clause of the outer block; index 0 is the IF and index 1 is the ABORT.
  const TQRVExprToken* Statements = Block->ArgumentTokens(BlockSlot::Statements);
  const TQRVExprToken* If = Statements->ArgumentTokens(0);
  // First result of the IF, an unnamed block, then its statements: ABORT at 0 and WHILE at 1.
  const TQRVExprToken* Then =
      If->ArgumentTokens(BranchSlot::Results)->ArgumentTokens(0)->ArgumentTokens(BlockSlot::Statements);
  const TQRVExprToken* While = Then->ArgumentTokens(1);
  // The WHILE body block's first statement, the LEAVE written after DO.
  const TQRVExprToken* Leave =
      While->ArgumentTokens(WhileSlot::Body)->ArgumentTokens(BlockSlot::Statements)->ArgumentTokens(0);
  EXPECT_EQ(If->Line(), 2);
  EXPECT_EQ(If->Col(), 3);
  EXPECT_EQ(Then->ArgumentTokens(0)->Line(), 4);
  EXPECT_EQ(While->Line(), 5);
  EXPECT_EQ(Leave->Line(), 6);
  EXPECT_EQ(Statements->ArgumentTokens(1)->Line(), 9);
  EXPECT_EQ(Block->ArgumentTokens(BlockSlot::Return)->Line(), 11);
}

// --- Nesting ---------------------------------------------------------------------------

// Blocks and bodies nested far past the limit are refused where the limit is
// passed, without running out of stack, and give every level back.
TEST(ProcNesting, DeepNestingIsRefusedCleanly) {
  // Each piece opens one or two levels, and none are ever closed. "BEGIN L: BEGIN" mixes plain and
  // labelled blocks, and "IF a THEN ELSE" nests through the ELSE body.
  const std::vector<std::u16string> Pieces = {u"BEGIN ",      u"IF a THEN ", u"LOOP ",         u"WHILE a DO ",
                                              u"REPEAT ",     u"L: LOOP ",   u"CASE WHEN a THEN ", u"CASE a WHEN 1 THEN ",
                                              u"BEGIN L: BEGIN ", u"IF a THEN ELSE "};
  for (const std::u16string& Piece : Pieces) {
    // A leading BEGIN plus 100000 copies, far deeper than any accepted nesting, so the limit check
    // must trigger long before the input or the stack runs out.
    const std::u16string Text = u"BEGIN " + BlockTestRepeated(Piece, 100000);
    test::ParseTestExpr Expr;
    Expr.SetExpression(Text);
    TQRVExprParser Parser;
    // Initialize is inside the try so any exception it throws is also caught and checked.
    try {
      Parser.Initialize(&Expr);
      // Reaching the next line means the input was accepted, which must not happen.
      test::OwnedTokenTree Tree(Parser.ParseBeginBlock({}));
      ADD_FAILURE() << "parsed: " << Utf16ToUtf8(Piece);
    } catch (const EQRVException& E) {
      // Code 700 with the "nested too deeply" text identifies the depth refusal, as opposed to
      // some other parse error.
      EXPECT_EQ(E.ErrorCode(), 700) << Utf16ToUtf8(Piece);
      EXPECT_NE(Utf16ToUtf8(E.ErrorMsg()).find("expression nested too deeply"), std::string::npos)
          << Utf16ToUtf8(Piece) << ": " << Utf16ToUtf8(E.ErrorMsg());
    }
    // After the exception unwinds, the parser's depth counter must be back at 0. Every level
    // entered must be released even on the error path.
    EXPECT_EQ(Parser.NestingDepth(), 0) << Utf16ToUtf8(Piece);
  }
}

TEST(ProcNesting, NestedBodiesParseUpToTheTreeHeightLimit) {
  // Properly closed IFs around one ABORT. For example, NestedIfs(2) is "BEGIN IF a THEN IF a THEN
  // ABORT; END IF; END IF; END".
  auto NestedIfs = [](int32_t Levels) {
    return u"BEGIN " + BlockTestRepeated(u"IF a THEN ", Levels) + u"ABORT; " +
           BlockTestRepeated(u"END IF; ", Levels) + u"END";
  };
  // The outermost BEGIN is one of the Levels, so only Levels - 1 inner blocks take "END;". The
  // outer END takes no ';', as BlockErrors requires. NestedBlocks(3) gives "BEGIN BEGIN BEGIN
  // ABORT; END; END; END".
  auto NestedBlocks = [](int32_t Levels) {
    return BlockTestRepeated(u"BEGIN ", Levels) + u"ABORT; " + BlockTestRepeated(u"END; ", Levels - 1) + u"END";
  };
  // Only the first 15 characters are compared, enough to see a successful dump rather than an
  // error.
  EXPECT_EQ(ProcOutcome(NestedIfs(100), {}, ProcBodyEntry).substr(0, 15), "ttBLOCK toNAMED");
  // 400 nested blocks are within the limit.
  EXPECT_TRUE(test::ProcParses(NestedBlocks(400), {}, ProcBodyEntry));
  // Closed properly, but taller than the walks of later stages may go.
  const test::ParseOutcome TallIfs = test::ParseText(NestedIfs(300), {}, ProcBodyEntry);
  // Same code as the unclosed case, although here the input is fully closed: tree height, not
  // open-level count, is what is refused.
  EXPECT_EQ(TallIfs.ErrorCode, 700);
  EXPECT_NE(TallIfs.ErrorMessage.find("expression nested too deeply"), std::string::npos) << TallIfs.ErrorMessage;
  // 600 blocks are about as tall as 300 IFs and are refused the same way.
  const test::ParseOutcome TallBlocks = test::ParseText(NestedBlocks(600), {}, ProcBodyEntry);
  EXPECT_EQ(TallBlocks.ErrorCode, 700);
  EXPECT_NE(TallBlocks.ErrorMessage.find("expression nested too deeply"), std::string::npos)
      << TallBlocks.ErrorMessage;
}

// Long flat statement lists and branch chains are read in linear time and
// are no deeper than one statement.
TEST(ProcNesting, LongFlatListsParse) {
  // 20000 statements sit side by side in one statements clause, so depth stays at one statement
  // however long the list grows.
  const std::u16string Statements = u"BEGIN " + BlockTestRepeated(u"SET a = a + 1; ", 20000) + u"END";
  EXPECT_TRUE(test::ProcParses(Statements, {}, ProcBodyEntry));
  // An ELSEIF chain adds entries to the flat condition and result lists instead of nesting, so
  // 20000 branches stay shallow.
  const std::u16string Branches =
      u"BEGIN IF a THEN ABORT; " + BlockTestRepeated(u"ELSEIF a THEN ABORT; ", 20000) + u"END IF; END";
  EXPECT_TRUE(test::ProcParses(Branches, {}, ProcBodyEntry));
}

}  // namespace
}  // namespace qrv
