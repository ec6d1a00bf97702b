// The statement entry and the statements of the statement core: the verb
// dispatch, terminators, SELECT and TABLE as statements, the object-kind
// words of CREATE and ALTER, DROP and RENAME of every kind, the object
// name readers and the table names of statements. Trees are compared as
// canonical dumps without positions; errors by code, text and position.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::ParseText;

// The statement entry as a member pointer; ParseText calls it on a fresh parser for each case.
const test::ParseEntry Statement = &TQRVExprParser::ParseStatement;

// Builds the expected error text, always with code 700. For example, Error(1, 10, "Missing TO")
// gives "error 700 at 1:10: Missing TO", which must match Shown for a failed parse.
std::string Error(int32_t Line, int32_t Column, const std::string& Message) {
  return "error 700 at " + std::to_string(Line) + ":" + std::to_string(Column) + ": " + Message;
}

// The dump, or the error with its inner reason.
std::string Shown(const test::ParseOutcome& Outcome) {
  // A zero code means the parse succeeded, and the tree dump alone is the outcome; dumps never
  // begin with "error", so the two kinds of outcome stay apart.
  if (Outcome.ErrorCode == 0) return Outcome.Dump;
  // Any nonzero code is shown as 700 by Error, so failed cases are told apart by line, column and
  // the inner reason that InnerReason extracts from the full message.
  return Error(Outcome.ErrorLine, Outcome.ErrorColumn, test::InnerReason(Outcome.ErrorMessage));
}

// Parses with the catalog statement options unless a case passes others, and turns the outcome
// into one comparable string.
std::string StatementText(std::u16string_view Text, TQRVParseOptions Options = CatalogStatementOptions) {
  return Shown(ParseText(Text, Options, Statement));
}

// One row of a case table: the statement text and its expected shown outcome, either a dump or an
// Error string.
struct TOutcomeCase {
  std::u16string Text;
  std::string Expected;
};

// EXPECT_EQ rather than ASSERT_EQ, so every row runs even after one fails; the UTF-8 text of the
// failing row is streamed as the failure note.
void CheckCases(std::initializer_list<TOutcomeCase> Cases, TQRVParseOptions Options = CatalogStatementOptions) {
  for (const TOutcomeCase& C : Cases) EXPECT_EQ(StatementText(C.Text, Options), C.Expected) << Utf16ToUtf8(C.Text);
}

// The verbs named when a statement starts with no verb. The whole list is compared as text, so its
// order and its two-word entries must match the parser's message exactly.
const std::string VerbList =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET BACKUPS, "
    "MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, "
    "SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";

// --- Entry ------------------------------------------------------------------------------

TEST(StatementParser, VerbIsRequired) {
  // Empty or blank input reports a missing verb; any other first token, including a quoted word
  // that spells a verb or a leading terminator, reports an unexpected token at 1:1.
  CheckCases({
      {u"", Error(1, 1, "Missing " + VerbList)},
      {u"   ", Error(1, 3, "Missing " + VerbList)},
      {u"FOO x", Error(1, 1, "Expected " + VerbList + " but instead found FOO")},
      // A quoted identifier is never a verb.
      {u"\"SELECT\" 1", Error(1, 1, "Expected " + VerbList + " but instead found \"SELECT\"")},
      {u"; SELECT 1", Error(1, 1, "Expected " + VerbList + " but instead found ;")},
  });
}

// The uppercase dump is the reference. Lowercase and mixed-case spellings of both the verb and the
// later keywords must give the identical tree.
TEST(StatementParser, VerbsAndKeywordsIgnoreCase) {
  const std::string Upper = StatementText(u"DROP TRIGGER tr FROM t");
  EXPECT_EQ(StatementText(u"drop trigger tr from t"), Upper);
  EXPECT_EQ(StatementText(u"Drop Trigger tr From t"), Upper);
  EXPECT_EQ(StatementText(u"rename text filter f to g"), StatementText(u"RENAME TEXT FILTER f TO g"));
}

// The statement entry must yield the same tree as parsing the text as a query directly, with or
// without one trailing semicolon.
TEST(StatementParser, SelectAndTableStatementsAreQueries) {
  const test::ParseEntry Query = &TQRVExprParser::ParseQuery;
  for (std::u16string_view Text : {u"TABLE t", u"table Sales.Customers", u"SELECT a, b FROM t WHERE a = 1 ORDER BY b",
                                   u"SELECT 1 UNION SELECT 2"}) {
    // The reference dump comes from ParseQuery with the same options, so any difference comes only
    // from the statement entry.
    const test::ParseOutcome Expected = ParseText(Text, CatalogStatementOptions, Query);
    // ASSERT stops the test when the reference itself fails, since comparing against an error
    // outcome would prove nothing.
    ASSERT_EQ(Expected.ErrorCode, 0) << Utf16ToUtf8(Text);
    EXPECT_EQ(StatementText(Text), Expected.Dump) << Utf16ToUtf8(Text);
    // One terminator may follow.
    EXPECT_EQ(StatementText(std::u16string(Text) + u";"), Expected.Dump) << Utf16ToUtf8(Text);
  }
  // Session statements may select into variables; catalog ones may not.
  EXPECT_EQ(ParseText(u"SELECT a INTO x FROM t", SessionStatementOptions, Statement).ErrorCode, 0);
  // Under catalog options INTO is refused at its own column, 10. A second semicolon or a stray
  // token after the query is reported at column 10 as trailing text.
  CheckCases({
      {u"SELECT a INTO x FROM t", Error(1, 10, "Invalid expression INTO found, INTO clause not allowed")},
      {u"SELECT 1;;", Error(1, 10, "Expected end of expression but instead found ;")},
      {u"SELECT 1 2", Error(1, 10, "Expected end of expression but instead found 2")},
  });
  // Without removes poAllowQueries from the catalog set; both query forms are then refused at
  // their first word, 1:1.
  CheckCases(
      {
          {u"SELECT 1", Error(1, 1, "Invalid expression SELECT found, query expression not allowed")},
          {u"TABLE t", Error(1, 1, "Invalid expression TABLE found, query expression not allowed")},
      },
      Without(CatalogStatementOptions, {poAllowQueries}));
}

// The test expression sets '!' as its line terminator, and with poRequireLineTerm that character,
// not ';', must close the statement.
TEST(StatementParser, RequiredTerminatorIsTheExpressionsLineTerm) {
  test::ParseTestExpr Expr;
  Expr.SetLineTerm(u'!');
  // With adds poRequireLineTerm to the catalog set; the other options stay as they are.
  const TQRVParseOptions Required = With(CatalogStatementOptions, {poRequireLineTerm});
  // Run hands the prepared expression to ParseText, so its '!' terminator is the one the parser
  // sees.
  auto Run = [&](std::u16string_view Text, TQRVParseOptions Options) {
    return Shown(ParseText(Text, Options, Statement, false, &Expr));
  };
  // The reference tree is parsed without a terminator through the ordinary path; each accepted
  // form must match it.
  const std::string Dropped = StatementText(u"DROP VIEW v");
  EXPECT_EQ(Run(u"DROP VIEW v!", Required), Dropped);
  // Text after the terminator that is only a comment is still accepted.
  EXPECT_EQ(Run(u"DROP VIEW v ! -- done", Required), Dropped);
  // ';' is not this expression's terminator, so it is reported where the '!' was required, at
  // column 12.
  EXPECT_EQ(Run(u"DROP VIEW v;", Required), Error(1, 12, "Expected ! but instead found ;"));
  // With no terminator, the missing '!' is reported at 1:11.
  EXPECT_EQ(Run(u"DROP VIEW v", Required), Error(1, 11, "Missing !"));
  // Only one terminator is taken; the second '!' at column 13 is trailing text.
  EXPECT_EQ(Run(u"DROP VIEW v!!", Required), Error(1, 13, "Expected end of expression but instead found !"));
  // Without the option the terminator is optional, and only the
  // expression's own one is taken.
  EXPECT_EQ(Run(u"DROP VIEW v!", CatalogStatementOptions), Dropped);
  // Without the option, a statement with no terminator parses to the same tree.
  EXPECT_EQ(Run(u"DROP VIEW v", CatalogStatementOptions), Dropped);
  // Even without the option, ';' is not taken when the expression's terminator is '!', so it
  // counts as trailing text.
  EXPECT_EQ(Run(u"DROP VIEW v;", CatalogStatementOptions),
            Error(1, 12, "Expected end of expression but instead found ;"));
}

// The CREATE list differs from the ALTER list only by TEMPORARY TABLE, so ALTER TEMPORARY is
// refused at the kind word.
TEST(StatementParser, KindWordsOfCreateAndAlter) {
  const std::string CreateList =
      "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, MIGRATOR, JOB, TABLE, TEMPORARY TABLE, VIEW, "
      "INDEX, TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";
  const std::string AlterList =
      "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, MIGRATOR, JOB, TABLE, VIEW, INDEX, TEXT INDEX, "
      "TRIGGER, FUNCTION, PROCEDURE, STORE";
  // Two-word kinds check their second word separately: TEXT needs INDEX or FILTER, WORD needs
  // GENERATOR, and TEMPORARY needs TABLE, each reported at that second word's column. UNIQUE and
  // quoted words are not kind words.
  CheckCases({
      {u"CREATE", Error(1, 6, "Missing " + CreateList)},
      {u"CREATE FOO x", Error(1, 8, "Expected " + CreateList + " but instead found FOO")},
      {u"CREATE UNIQUE INDEX i ON t (a)", Error(1, 8, "Expected " + CreateList + " but instead found UNIQUE")},
      {u"ALTER FOO x", Error(1, 7, "Expected " + AlterList + " but instead found FOO")},
      {u"ALTER TEMPORARY TABLE t", Error(1, 7, "Expected " + AlterList + " but instead found TEMPORARY")},
      {u"CREATE TEXT x", Error(1, 13, "Expected INDEX, FILTER but instead found x")},
      {u"alter text", Error(1, 10, "Missing INDEX, FILTER")},
      {u"CREATE WORD x", Error(1, 13, "Expected GENERATOR but instead found x")},
      {u"CREATE TEMPORARY VIEW v", Error(1, 18, "Expected TABLE but instead found VIEW")},
      {u"CREATE \"TABLE\" t", Error(1, 8, "Expected " + CreateList + " but instead found \"TABLE\"")},
  });
}

// Each kind reaches its definition routine; a kind whose routine is not
// there yet raises the plain exception naming the kind.
TEST(StatementParser, KindsReachTheirDefinitionRoutines) {
  // Each text paired with the kind its dispatch must name. CREATE TEMPORARY TABLE and ALTER TABLE
  // share the Table kind.
  const std::pair<std::u16string_view, int32_t> Cases[] = {
      {u"CREATE DATABASE d", ObjectKind::Database},         {u"ALTER USER u", ObjectKind::User},
      {u"CREATE ROLE r", ObjectKind::Role},                 {u"ALTER MODULE m", ObjectKind::Module},
      {u"CREATE TEXT FILTER f", ObjectKind::TextFilter},    {u"ALTER TEXT INDEX i", ObjectKind::TextIndex},
      {u"CREATE WORD GENERATOR g", ObjectKind::WordGenerator}, {u"ALTER MIGRATOR m", ObjectKind::Migrator},
      {u"CREATE JOB j", ObjectKind::Job},                   {u"CREATE TEMPORARY TABLE t", ObjectKind::Table},
      {u"ALTER TABLE t", ObjectKind::Table},                {u"CREATE VIEW v", ObjectKind::View},
      {u"ALTER INDEX i", ObjectKind::Index},                {u"CREATE TRIGGER tr", ObjectKind::Trigger},
      {u"ALTER FUNCTION f", ObjectKind::Function},          {u"CREATE PROCEDURE p", ObjectKind::Procedure},
      {u"ALTER STORE s", ObjectKind::Store},
  };
  for (const auto& [Text, Kind] : Cases) {
    // The definitions table is indexed by kind minus one, so kinds count from 1. Only kinds whose
    // entry is null are checked here; kinds that have a routine are skipped.
    if (TQRVExprParser::FDefinitionsTable[static_cast<size_t>(Kind - 1)] != nullptr) continue;
    test::ParseTestExpr Expr;
    Expr.SetExpression(Text);
    TQRVExprParser Parser;
    Parser.Initialize(&Expr);
    // A parse that succeeds, or an engine error, fails the case. Only the plain exception naming
    // the kind number passes.
    try {
      test::OwnedTokenTree Tree(Parser.ParseStatement(CatalogStatementOptions));
      ADD_FAILURE() << "parsed " << Utf16ToUtf8(Text);
    } catch (const EQRVException& E) {
      ADD_FAILURE() << Utf16ToUtf8(Text) << ": " << Utf16ToUtf8(E.ErrorMsg());
    } catch (const Exception& E) {
      EXPECT_EQ(Utf16ToUtf8(E.Message()), "The parser has no routine for the object kind " + std::to_string(Kind))
          << Utf16ToUtf8(Text);
    }
    // After the failed dispatch, even for CREATE TEMPORARY TABLE, the parser's TemporaryTable flag
    // must read false.
    EXPECT_FALSE(Parser.TemporaryTable());
  }
}

// Calls the dispatch directly with kinds outside those that have a definition entry: zero,
// negative, ServerSessionStatistics and a large number. Each must raise the plain exception that
// names the number.
TEST(StatementParser, DefinitionDispatchOutsideTheKindsRaisesThePlainException) {
  test::ParseTestExpr Expr;
  Expr.SetExpression(u"x");
  TQRVExprParser Parser;
  // The parser needs an initialized expression; the text "x" is never parsed, because
  // CallDefinitionRoutine is called directly.
  Parser.Initialize(&Expr);
  for (int32_t Kind : {0, -1, ObjectKind::ServerSessionStatistics, 1000}) {
    // A fresh node for each kind, owned by OwnedTokenTree, so it is released whether or not the
    // call throws.
    test::OwnedTokenTree Node(new TQRVExprToken());
    try {
      // The empty braces pass no options.
      Parser.CallDefinitionRoutine(Kind, Node.get(), {});
      ADD_FAILURE() << "called " << Kind;
    } catch (const EQRVException&) {
      ADD_FAILURE() << "engine error for " << Kind;
    } catch (const Exception& E) {
      EXPECT_EQ(Utf16ToUtf8(E.Message()), "The parser has no routine for the object kind " + std::to_string(Kind));
    }
  }
}

// --- DROP -----------------------------------------------------------------------------------

TEST(StatementParser, DropOfEveryKind) {
  // Every DROP gives a ttDYNSTATEMENT toDROP node whose TokenID carries the object kind, with the
  // object's name in slot [0]. DATABASE and STORE keep slot [1] for KEEP CONTENTS, nil when
  // absent. INDEX puts its table in [1], while TRIGGER leaves [1] nil and puts its table in [2].
  // Quoted names are unquoted, and one trailing ';' is accepted.
  CheckCases({
      {u"DROP DATABASE d", "ttDYNSTATEMENT toDROP TokenID=1\n  [0] ttDATABASE toNONE Name='d'\n  [1]=nil\n"},
      {u"DROP DATABASE d KEEP CONTENTS",
       "ttDYNSTATEMENT toDROP TokenID=1\n  [0] ttDATABASE toNONE Name='d'\n  [1] ttCLAUSE toNONE\n"},
      {u"DROP USER u", "ttDYNSTATEMENT toDROP TokenID=13\n  [0] ttUSER toNONE Name='u'\n"},
      {u"DROP ROLE r", "ttDYNSTATEMENT toDROP TokenID=8\n  [0] ttROLE toNONE Name='r'\n"},
      {u"DROP JOB j", "ttDYNSTATEMENT toDROP TokenID=4\n  [0] ttJOB toNONE Name='j'\n"},
      {u"DROP MODULE m", "ttDYNSTATEMENT toDROP TokenID=16\n  [0] ttMODULE toNONE Name='m'\n"},
      {u"DROP TEXT FILTER f", "ttDYNSTATEMENT toDROP TokenID=10\n  [0] ttTEXTFILTER toNONE Name='f'\n"},
      {u"DROP WORD GENERATOR g", "ttDYNSTATEMENT toDROP TokenID=15\n  [0] ttWORDGEN toNONE Name='g'\n"},
      {u"DROP MIGRATOR m", "ttDYNSTATEMENT toDROP TokenID=6\n  [0] ttMIGRATOR toNONE Name='m'\n"},
      {u"DROP TABLE \"My Table\"", "ttDYNSTATEMENT toDROP TokenID=9\n  [0] ttTABLE toNONE Name='My Table'\n"},
      {u"DROP VIEW v", "ttDYNSTATEMENT toDROP TokenID=14\n  [0] ttVIEW toNONE Name='v'\n"},
      {u"DROP INDEX i FROM t",
       "ttDYNSTATEMENT toDROP TokenID=3\n  [0] ttINDEX toNONE Name='i'\n  [1] ttTABLE toNONE Name='t'\n"},
      {u"DROP TRIGGER tr FROM t",
       "ttDYNSTATEMENT toDROP TokenID=12\n  [0] ttTRIGGER toNONE Name='tr'\n  [1]=nil\n  [2] ttTABLE toNONE "
       "Name='t'\n"},
      {u"DROP FUNCTION f", "ttDYNSTATEMENT toDROP TokenID=2\n  [0] ttFUNCTION toNONE Name='f'\n"},
      {u"DROP PROCEDURE p;", "ttDYNSTATEMENT toDROP TokenID=7\n  [0] ttPROCEDURE toNONE Name='p'\n"},
      {u"DROP STORE s", "ttDYNSTATEMENT toDROP TokenID=5\n  [0] ttSTORE toNONE Name='s'\n  [1]=nil\n"},
      {u"DROP STORE s KEEP CONTENTS",
       "ttDYNSTATEMENT toDROP TokenID=5\n  [0] ttSTORE toNONE Name='s'\n  [1] ttCLAUSE toNONE\n"},
  });
}

// The kind list in DROP errors excludes TEMPORARY and FILE, so both are refused at column 6 like
// any unknown word.
TEST(StatementParser, DropErrors) {
  const std::string List =
      "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, "
      "PROCEDURE, STORE";
  // A schema-qualified name is refused at its dot, column 19. INDEX requires FROM, not ON. KEEP
  // requires CONTENTS. A missing name is reported at the end of the text. Positions count lines
  // across CRLF breaks: the 1 on the third line sits at 3:5.
  CheckCases({
      // A text index is dropped through DROP INDEX.
      {u"DROP TEXT INDEX i", Error(1, 11, "Expected FILTER but instead found INDEX")},
      {u"DROP TABLE Default.Customers", Error(1, 19, "Invalid expression . found, schema qualifier not allowed")},
      {u"DROP FOO", Error(1, 6, "Expected " + List + " but instead found FOO")},
      {u"DROP FILE f", Error(1, 6, "Expected " + List + " but instead found FILE")},
      {u"DROP TEMPORARY TABLE t", Error(1, 6, "Expected " + List + " but instead found TEMPORARY")},
      {u"DROP WORD x", Error(1, 11, "Expected GENERATOR but instead found x")},
      {u"DROP INDEX i ON t", Error(1, 14, "Expected FROM but instead found ON")},
      {u"DROP TRIGGER tr FROM", Error(1, 20, "Missing table name")},
      {u"DROP DATABASE d KEEP", Error(1, 20, "Missing CONTENTS")},
      {u"DROP DATABASE d KEEP DATA", Error(1, 22, "Expected CONTENTS but instead found DATA")},
      {u"DROP VIEW 'v'", Error(1, 11, "Expected view name but instead found 'v'")},
      {u"DROP USER", Error(1, 9, "Missing user name")},
      {u"DROP TABLE t extra", Error(1, 14, "Expected end of expression but instead found extra")},
      {u"DROP\r\n  VIEW\r\n    1", Error(3, 5, "Expected view name but instead found 1")},
  });
}

// --- RENAME -----------------------------------------------------------------------------------

TEST(StatementParser, RenameOfEveryKind) {
  // Builds the dump of a plain rename: the kind number as TokenID, then the old and new names as
  // two nodes of the same type.
  auto Pair = [](int32_t Kind, const std::string& Type, const std::string& Old, const std::string& New) {
    return "ttDYNSTATEMENT toRENAME TokenID=" + std::to_string(Kind) + "\n  [0] " + Type + " toNONE Name='" + Old +
           "'\n  [1] " + Type + " toNONE Name='" + New + "'\n";
  };
  // INDEX and TRIGGER carry their table between the old and new names, and TRIGGER again leaves
  // slot [1] nil. RENAME FILE builds its own toRENAMEFILE node with no TokenID, holding the old
  // file name, the store and the new file name.
  CheckCases({
      {u"RENAME DATABASE d TO e", Pair(1, "ttDATABASE", "d", "e")},
      {u"RENAME USER u TO v", Pair(13, "ttUSER", "u", "v")},
      {u"RENAME ROLE r TO s", Pair(8, "ttROLE", "r", "s")},
      {u"RENAME JOB j1 TO j2", Pair(4, "ttJOB", "j1", "j2")},
      {u"RENAME MODULE m TO n", Pair(16, "ttMODULE", "m", "n")},
      {u"RENAME TEXT FILTER f TO g", Pair(10, "ttTEXTFILTER", "f", "g")},
      {u"RENAME WORD GENERATOR g TO h", Pair(15, "ttWORDGEN", "g", "h")},
      {u"RENAME MIGRATOR m TO n", Pair(6, "ttMIGRATOR", "m", "n")},
      {u"RENAME TABLE t TO \"New T\"", Pair(9, "ttTABLE", "t", "New T")},
      {u"RENAME VIEW v TO w", Pair(14, "ttVIEW", "v", "w")},
      {u"RENAME FUNCTION f TO g", Pair(2, "ttFUNCTION", "f", "g")},
      {u"RENAME PROCEDURE p TO q", Pair(7, "ttPROCEDURE", "p", "q")},
      {u"RENAME STORE s TO t", Pair(5, "ttSTORE", "s", "t")},
      {u"RENAME INDEX i ON t TO j",
       "ttDYNSTATEMENT toRENAME TokenID=3\n  [0] ttINDEX toNONE Name='i'\n  [1] ttTABLE toNONE Name='t'\n"
       "  [2] ttINDEX toNONE Name='j'\n"},
      {u"RENAME TRIGGER tr ON t TO ts",
       "ttDYNSTATEMENT toRENAME TokenID=12\n  [0] ttTRIGGER toNONE Name='tr'\n  [1]=nil\n"
       "  [2] ttTABLE toNONE Name='t'\n  [3] ttTRIGGER toNONE Name='ts'\n"},
      {u"RENAME FILE f IN STORE s TO g",
       "ttDYNSTATEMENT toRENAMEFILE\n  [0] ttFILE toNONE Name='f'\n  [1] ttSTORE toNONE Name='s'\n"
       "  [2] ttFILE toNONE Name='g'\n"},
  });
}

// The RENAME list ends with FILE, which DROP does not offer.
TEST(StatementParser, RenameErrors) {
  const std::string List =
      "DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, FUNCTION, "
      "PROCEDURE, STORE, FILE";
  // Required words come in order, and the first one missing is reported at its position: FILE
  // needs IN STORE before TO, INDEX needs ON before TO, and TRIGGER needs TO after its table.
  CheckCases({
      {u"RENAME FOO a TO b", Error(1, 8, "Expected " + List + " but instead found FOO")},
      {u"RENAME TEXT INDEX i ON t TO j", Error(1, 13, "Expected FILTER but instead found INDEX")},
      {u"RENAME TABLE t TO Default.u", Error(1, 26, "Invalid expression . found, schema qualifier not allowed")},
      {u"RENAME VIEW v w", Error(1, 15, "Expected TO but instead found w")},
      {u"RENAME FILE f TO g", Error(1, 15, "Expected IN but instead found TO")},
      {u"RENAME FILE f IN s TO g", Error(1, 18, "Expected STORE but instead found s")},
      {u"RENAME INDEX i TO j", Error(1, 16, "Expected ON but instead found TO")},
      {u"RENAME TRIGGER tr ON t", Error(1, 22, "Missing TO")},
      {u"RENAME USER u TO", Error(1, 16, "Missing user name")},
  });
}

// --- Names ----------------------------------------------------------------------------------------

TEST(StatementParser, ObjectNameReaders) {
  using Reader = TQRVExprToken* (TQRVExprParser::*)();
  // One name reader, the token type its dump must show, and the noun its errors must name.
  struct TNameCase {
    Reader Read;
    const char* Type;
    const char* Wanted;
  };
  using P = TQRVExprParser;
  // ParseStatementName and ParseStatementRef share the noun "statement name" but build different
  // token types; ParseAuthorizationName accepts either a user or a role, so it wants "user or role
  // name".
  const TNameCase Cases[] = {
      {&P::ParseBackupName, "ttBACKUP", "backup name"},
      {&P::ParseDatabaseName, "ttDATABASE", "database name"},
      {&P::ParseUpdatesName, "ttUPDATES", "updates name"},
      {&P::ParseTextFilterName, "ttTEXTFILTER", "text filter name"},
      {&P::ParseWordGeneratorName, "ttWORDGEN", "word generator name"},
      {&P::ParseMigratorName, "ttMIGRATOR", "migrator name"},
      {&P::ParseModuleName, "ttMODULE", "module name"},
      {&P::ParseJobName, "ttJOB", "job name"},
      {&P::ParseStoreName, "ttSTORE", "store name"},
      {&P::ParseFileName, "ttFILE", "file name"},
      {&P::ParseUserName, "ttUSER", "user name"},
      {&P::ParseRoleName, "ttROLE", "role name"},
      {&P::ParseAuthorizationName, "ttAUTHORIZATION", "user or role name"},
      {&P::ParseColumnName, "ttCOLUMN", "column name"},
      {&P::ParseConstraintName, "ttCONSTRAINT", "constraint name"},
      {&P::ParseViewName, "ttVIEW", "view name"},
      {&P::ParseProcedureName, "ttPROCEDURE", "procedure name"},
      {&P::ParseFunctionName, "ttFUNCTION", "function name"},
      {&P::ParseIndexName, "ttINDEX", "index name"},
      {&P::ParseTriggerName, "ttTRIGGER", "trigger name"},
      {&P::ParseCursorName, "ttCURSORREF", "cursor name"},
      {&P::ParseParameterName, "ttPARAM", "parameter name"},
      {&P::ParseVariableName, "ttVARIABLE", "variable name"},
      {&P::ParseStatementName, "ttSTATEMENT", "statement name"},
      {&P::ParseStatementRef, "ttSTATEMENTREF", "statement name"},
  };
  // SCOPED_TRACE labels each failure with the reader's token type, since all readers share the
  // same checks.
  for (const TNameCase& C : Cases) {
    SCOPED_TRACE(C.Type);
    // Adapts the no-argument reader to the entry signature and ignores the options.
    const test::ParseEntry Entry = [&C](TQRVExprParser& Parser, TQRVParseOptions) { return (Parser.*C.Read)(); };
    // The reader takes one word and leaves "rest" unread without error, so readers do not demand
    // the end of input.
    EXPECT_EQ(Shown(ParseText(u"Name_1 rest", {}, Entry)), std::string(C.Type) + " toNONE Name='Name_1'\n");
    // Quoted names are unquoted, doubled quotes collapsed; keywords are
    // names like any other here.
    EXPECT_EQ(Shown(ParseText(u"\"My \"\"Big\"\" One\"", {}, Entry)),
              std::string(C.Type) + " toNONE Name='My \"Big\" One'\n");
    // A reserved word is read as a plain name here.
    EXPECT_EQ(Shown(ParseText(u"SELECT", {}, Entry)), std::string(C.Type) + " toNONE Name='SELECT'\n");
    // A string literal is refused at its own position, naming what was wanted.
    EXPECT_EQ(Shown(ParseText(u"'x'", {}, Entry)), Error(1, 1, "Expected " + std::string(C.Wanted) + " but instead found 'x'"));
    // The number after two spaces is refused at column 3, so the reported position follows the
    // skipped whitespace.
    EXPECT_EQ(Shown(ParseText(u"  42", {}, Entry)), Error(1, 3, "Expected " + std::string(C.Wanted) + " but instead found 42"));
    // Empty input reports the missing name at 1:1.
    EXPECT_EQ(Shown(ParseText(u"", {}, Entry)), Error(1, 1, "Missing " + std::string(C.Wanted)));
  }
}

TEST(StatementParser, TableNamesOfStatements) {
  // Builds an entry that passes a fixed initial database to ParseTableName. The captured view
  // refers to a string literal in the case table, which outlives the call.
  auto TableIn = [](std::u16string_view Database) -> test::ParseEntry {
    return [Database](TQRVExprParser& Parser, TQRVParseOptions Options) {
      return Parser.ParseTableName(Options, Database);
    };
  };
  // Schema allows one qualifier; Qualified also allows a database part in front of it.
  const TQRVParseOptions Schema{poAllowSchemaQualifier};
  const TQRVParseOptions Qualified{poAllowSchemaQualifier, poAllowDatabaseQualifier};
  struct TTableCase {
    std::u16string Text;
    TQRVParseOptions Options;
    std::u16string_view Database;
    std::string Expected;
  };
  // Rules shown by the rows: the initial database fills DatabaseName when the text names none. A
  // two-part name is read as a schema when its first part is one every database has (Information,
  // default in any case), and otherwise as a database, which overrides the initial one:
  // Sales.Customers with Other gives DatabaseName='Sales'. A third part needs
  // poAllowDatabaseQualifier and is otherwise refused at the second dot, column 4. A dot with
  // nothing after it reports a missing table name at the dot.
  const TTableCase Cases[] = {
      {u"t", {}, u"", "ttTABLE toNONE Name='t'\n"},
      // The initial database reaches a bare name, and a schema-qualified one.
      {u"t", {}, u"Sales", "ttTABLE toNONE DatabaseName='Sales' Name='t'\n"},
      {u"Information.Tables", Schema, u"Sales",
       "ttTABLE toNONE DatabaseName='Sales' SourceName='Information' Name='Tables'\n"},
      // Two parts: the schema names every database has, else a database.
      {u"Sales.Customers", Schema, u"", "ttTABLE toNONE DatabaseName='Sales' Name='Customers'\n"},
      {u"Information.Tables", Schema, u"", "ttTABLE toNONE SourceName='Information' Name='Tables'\n"},
      {u"default.\"T 1\"", Schema, u"", "ttTABLE toNONE SourceName='default' Name='T 1'\n"},
      {u"Sales.Customers", Schema, u"Other", "ttTABLE toNONE DatabaseName='Sales' Name='Customers'\n"},
      {u"a.b.c", Qualified, u"", "ttTABLE toNONE DatabaseName='a' SourceName='b' Name='c'\n"},
      {u"a.b.c", Schema, u"", Error(1, 4, "Invalid expression . found, database qualifier not allowed")},
      {u"a.b", {}, u"", Error(1, 2, "Invalid expression . found, schema qualifier not allowed")},
      {u"a.", Schema, u"", Error(1, 2, "Missing table name")},
      {u"a. 1", Schema, u"", Error(1, 4, "Expected table name but instead found 1")},
      {u"a.b.", Qualified, u"", Error(1, 4, "Missing table name")},
      {u"'t'", {}, u"", Error(1, 1, "Expected table name but instead found 't'")},
  };
  // Each row runs on its own entry and options, and the text is streamed to tell failures apart.
  for (const TTableCase& C : Cases)
    EXPECT_EQ(Shown(ParseText(C.Text, C.Options, TableIn(C.Database))), C.Expected) << Utf16ToUtf8(C.Text);
}

}  // namespace
}  // namespace qrv
