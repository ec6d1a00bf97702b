// Queries: the places of the query node, select items, FROM lists and
// joins, table names and aliases, set operations, GROUP BY and ORDER BY,
// RANGE and hints, the option gates, sub-queries in expressions, errors
// with their positions and the nesting limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::Brief;
using test::BriefTree;

// The options every case parses with unless it names its own: query syntax and table qualifiers,
// with no other option included.
const TQRVParseOptions Default{poAllowQueries, poAllowTableQualifier};

// Options arrives by value, so the caller's set is left unchanged; Plus(Default, {poNoRange})
// yields a copy of the two defaults with poNoRange included as well.
TQRVParseOptions Plus(TQRVParseOptions Options, std::initializer_list<TQRVParseOption> Added) {
  for (TQRVParseOption Option : Added) Options.Include(Option);
  return Options;
}

// The query's places separated by " | ", or the error; Left receives the
// token left current.
std::string Places(std::u16string_view Text, TQRVParseOptions Options = Default, std::string* Left = nullptr) {
  // Brief dumps the root by its text constant, so the entry overwrites that constant with the
  // dumps of the root's argument slots; the result shows the places in slot order rather than the
  // query's source text.
  return Brief(Text, Options, [Left](TQRVExprParser& Parser, TQRVParseOptions O) {
    TQRVExprToken* Root = Parser.ParseQuery(O);
    // Read right after ParseQuery returns, RawTokenText is the first token the query grammar left
    // unconsumed. For example, it is WHERE for "SELECT 1 x WHERE a", and empty when the whole text
    // was read.
    if (Left != nullptr) *Left = Utf16ToUtf8(Parser.RawTokenText());
    // Brief shows the root by its text: show the places instead.
    static thread_local std::string Shown;
    // The buffer is static and outlives one call, so it is emptied first; it is only read to build
    // the new constant, which SetTokenConstant receives as a fresh UTF-16 string.
    Shown.clear();
    // Each slot is dumped with BriefTree and joined with " | ", giving the twelve-place strings
    // the cases expect, where an empty slot shows as -.
    for (int32_t I = 0; I < Root->NumArguments(); ++I) Shown += (I > 0 ? " | " : "") + BriefTree(Root->ArgumentTokens(I));
    Root->SetTokenConstant(platform::Utf8ToUtf16(Shown));
    return Root;
  });
}

// Strips the QUERY "..." frame Brief puts around a successful result.
std::string Shown(const std::string& Result) {
  const std::string Frame = "QUERY \"";
  // A result that does not start with the frame is an error text and is returned as it stands;
  // callers tell the two kinds apart by a leading double quote.
  if (Result.rfind(Frame, 0) != 0) return Result;
  // Cuts the seven-character prefix and the closing quote, so QUERY "x" becomes x.
  return Result.substr(Frame.size(), Result.size() - Frame.size() - 1);
}

// One row of a place table. Left is the token the parser is expected to stop at, and an empty
// default means the whole text was consumed.
struct QueryCase {
  std::u16string_view Text;
  std::string Expected;
  TQRVParseOptions Options = Default;
  std::string Left = "";
};

void RunQueryCases(std::initializer_list<QueryCase> Cases) {
  for (const QueryCase& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    std::string Left;
    EXPECT_EQ(Shown(Places(C.Text, C.Options, &Left)), C.Expected);
    // Error texts begin with a quote and carry their own position, so only successful parses also
    // compare the stopping token.
    if (C.Expected.front() != '"') {
      EXPECT_EQ(Left, C.Left);
    }
  }
}

// Parses Text as a query and hands the root to Check.
template <class F>
void WithQuery(std::u16string_view Text, F Check, TQRVParseOptions Options = Default) {
  // Check runs inside the entry, while the tree still exists; ParseText frees the root as soon as
  // it has dumped it, so Check must not keep pointers into it.
  const test::ParseOutcome Outcome =
      test::ParseText(Text, Options, [&](TQRVExprParser& Parser, TQRVParseOptions O) {
        TQRVExprToken* Root = Parser.ParseQuery(O);
        Check(Root);
        return Root;
      });
  // A parse error means Check may not have run at all, so the failure carries the parser's
  // message.
  EXPECT_EQ(Outcome.ErrorCode, 0) << Outcome.ErrorMessage;
}

// Reports whether two query texts build equal trees.
bool SameTree(std::u16string_view A, std::u16string_view B) {
  // ParseText frees each tree after dumping it, so the entry keeps a deep copy for the comparison.
  // A text that throws pushes no copy, leaving fewer than two and making Same false.
  std::vector<TQRVExprToken*> Trees;
  for (std::u16string_view Text : {A, B})
    test::ParseText(Text, Default, [&Trees](TQRVExprParser& Parser, TQRVParseOptions O) {
      TQRVExprToken* Root = Parser.ParseQuery(O);
      Trees.push_back(CopyTokenTree(Root));
      return Root;
    });
  const bool Same = Trees.size() == 2 && TokenTreesEqual(Trees[0], Trees[1]);
  // The copies belong to this function and are freed whatever the comparison found.
  for (TQRVExprToken* T : Trees) FreeTokenTree(T);
  return Same;
}

TEST(SqlQueryGrammar, Places) {
  RunQueryCases({
      {u"SELECT 1", R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "1"[6:"1"]] | - | - | - | - | - | - | - | - | -)"},
      {u"SELECT DISTINCT a, b FROM t WHERE a > 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY b",
       R"(CLAUSE[] | CLAUSE[] | DISTINCT[ITEM "a"[a], ITEM "b "[b]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], )"
       R"(CLAUSE[]]] | CLAUSE[GT(a, 6:"1")] | CLAUSE[REF[a, -]] | GT(COUNT(*), 6:"1") | - | CLAUSE[REF[b, -, -]])"},
      {u"SELECT a FROM t ORDER BY a RANGE 1 TO 10 NOJOINOPTIMIZE",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a "[a]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - | - | - | )"
       R"(- | CLAUSE[REF[a, -, -]] | RANGE[6:"1", 6:"10"] | NOJOINOPTIMIZE[])"},
      {u"SELECT a FROM t RANGE 5 JOINOPTIMIZECOSTS",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a "[a]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - | - | - | )"
       R"(- | - | RANGE[6:"5", -] | JOINOPTIMIZECOSTS[])"},
      {u"SELECT a FROM t RANGE ? TO ?",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a "[a]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - | - | - | )"
       R"(- | - | RANGE[?, ?])"},
      {u"SELECT a FROM t RANGE 5", "\"Invalid expression RANGE found, RANGE clause not allowed\" 1:17",
       Plus(Default, {poNoRange})},
      {u"SELECT a INTO x, y FROM t",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a "[a]] | - | - | CLAUSE[x, y] | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - )"
       R"(| - | - | - | -)",
       Plus(Default, {poAllowInto})},
      // Without FROM a query takes no further clause: WHERE is left.
      {u"SELECT 1 x WHERE a", R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "1 " AS x[6:"1"]] | - | - | - | - | - | - | - | - | -)",
       Default, "WHERE"},
      {u"TABLE t", R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "*"[*]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - )"
                   R"(| - | - | - | -)"},
      {u"TABLE (SELECT a FROM t) d",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "*"[*]] | - | - | - | CLAUSE[(DERIVED d AS d[QUERY "", )"
       R"(CLAUSE[], CLAUSE[]])] | - | - | - | - | -)"},
  });
  // SELECT ALL and a bare SELECT build the same tree, and TABLE t reads as SELECT ALL * FROM t.
  // DISTINCT must differ, so the quantifier is really stored.
  EXPECT_TRUE(SameTree(u"SELECT ALL a FROM t", u"SELECT a FROM t"));
  EXPECT_TRUE(SameTree(u"TABLE t", u"SELECT ALL * FROM t"));
  EXPECT_FALSE(SameTree(u"SELECT DISTINCT a FROM t", u"SELECT a FROM t"));
}

// An item's dumped text runs up to the next token, so it keeps a trailing space before a word
// (ITEM "a ") but none before a comma. Error positions are line:column of the offending token,
// 1-based. In "SELECT * AS x FROM t", x sits at column 13. A parameter in a top-level item is
// refused even with poAllowParameters.
TEST(SqlQueryGrammar, SelectItems) {
  RunQueryCases({
      {u"SELECT a, b + 1 AS c, t.* FROM t",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a"[a], ITEM "b + 1 " AS c[ADD(b, 6:"1")], ITEM "*"[t.*]] | - | - | - | )"
       R"(CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - | - | - | - | -)"},
      {u"SELECT a b FROM t",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a " AS b[a]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - | - )"
       R"(| - | - | -)"},
      // Any name may name a table, FROM too; quoted, FROM is an alias.
      {u"SELECT a FROM FROM",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a "[a]] | - | - | - | CLAUSE[TABLE FROM[-, CLAUSE[], CLAUSE[]]] | - | - | )"
       R"(- | - | -)"},
      {u"SELECT a \"FROM\" FROM t",
       R"(CLAUSE[] | CLAUSE[] | ALL[ITEM "a " AS FROM[a]] | - | - | - | CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[]]] | - )"
       R"(| - | - | - | -)"},
      {u"SELECT * AS x FROM t", "\"Invalid expression x found, columns wildcard (*) not allowed\" 1:13"},
      {u"SELECT * x FROM t", "\"Invalid expression x found, columns wildcard (*) not allowed\" 1:10"},
      {u"SELECT t.* x FROM t", "\"Invalid expression x found, columns wildcard (*) not allowed\" 1:12"},
      {u"SELECT a AS 1 FROM t", "\"Expected column correlation name but instead found 1\" 1:13"},
      {u"SELECT a INTO x FROM t", "\"Invalid expression INTO found, INTO clause not allowed\" 1:10"},
      {u"SELECT SUM(a), COUNT(*) FROM t",
       R"x(CLAUSE[] | CLAUSE[] | ALL[ITEM "SUM(a)"[SUM(a)], ITEM "COUNT(*) "[COUNT(*)]] | - | - | - | CLAUSE[TABLE )x"
       R"(t[-, CLAUSE[], CLAUSE[]]] | - | - | - | - | -)"},
      {u"SELECT ? FROM t", "\"Invalid expression ? found, dynamic parameter references not allowed\" 1:8"},
      {u"SELECT ? FROM t", "\"Invalid expression ? found, dynamic parameter references not allowed\" 1:8",
       Plus(Default, {poAllowParameters})},
      {u"SELECT a FROM t WHERE SUM(a) > 1", "\"Invalid expression SUM found, aggregate functions not allowed\" 1:23"},
  });
}

// A join puts the joined table into the FROM list beside the left table and hangs a join node on
// the table to its left. The target of that node is the joined table's list entry, and a comma
// adds a CROSSJOIN node.
TEST(SqlQueryGrammar, FromListsAndJoins) {
  WithQuery(u"SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y, d", [](const TQRVExprToken* Query) {
    const TQRVExprToken* From = Query->ArgumentTokens(QuerySlot::From);
    // Four entries, not two, because b and c are listed alongside a instead of being nested under
    // their join nodes.
    ASSERT_EQ(From->NumArguments(), 4);
    std::string Names;
    for (int32_t I = 0; I < 4; ++I) Names += Utf16ToUtf8(From->ArgumentTokens(I)->Name());
    EXPECT_EQ(Names, "abcd");
    EXPECT_EQ(BriefTree(From->ArgumentTokens(0)->ArgumentTokens(TableRefSlot::Joins)),
              "CLAUSE[INNERJOIN->b[EQ(a.x, b.x)], CROSSJOIN->d[]]");
    EXPECT_EQ(BriefTree(From->ArgumentTokens(1)->ArgumentTokens(TableRefSlot::Joins)),
              "CLAUSE[INNERJOIN->c[EQ(b.y, c.y)]]");
    // Compared by pointer: the join node points at the list entry itself, not at a copy of it.
    EXPECT_EQ(From->ArgumentTokens(0)->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0)->TargetToken(),
              From->ArgumentTokens(1));
    // Every table reference has the full slot count, a null derived-query slot, and clause nodes
    // for conditions and joins even when they hold nothing.
    for (int32_t I = 0; I < 4; ++I) {
      const TQRVExprToken* Table = From->ArgumentTokens(I);
      ASSERT_EQ(Table->NumArguments(), TableRefSlot::Count);
      EXPECT_EQ(Table->ArgumentTokens(TableRefSlot::DerivedQuery), nullptr);
      EXPECT_EQ(Table->ArgumentTokens(TableRefSlot::Conditions)->TokenType(), ttCLAUSE);
      EXPECT_EQ(Table->ArgumentTokens(TableRefSlot::Joins)->TokenType(), ttCLAUSE);
    }
  });
  // The derived table, not its query, keeps the source text.
  WithQuery(u"SELECT d.a FROM (SELECT a FROM t) d", [](const TQRVExprToken* Query) {
    const TQRVExprToken* Derived = Query->ArgumentTokens(QuerySlot::From)->ArgumentTokens(0);
    EXPECT_EQ(Derived->TokenOperator(), toDERIVED);
    EXPECT_EQ(Derived->Name(), u"d");
    EXPECT_EQ(Derived->TokenConstant(), u"SELECT a FROM t");
    // Parentheses marks that the source wrapped the sub-query, while the nested QUERY node's own
    // constant stays empty.
    EXPECT_TRUE(Derived->Parentheses());
    EXPECT_EQ(Derived->ArgumentTokens(TableRefSlot::DerivedQuery)->TokenConstant(), u"");
  });
  // Picks out the FROM place from a Places result; error texts start with a quote and are returned
  // whole.
  auto FromOf = [](std::u16string_view Text, TQRVParseOptions Options = Default, std::string* Left = nullptr) {
    const std::string All = Shown(Places(Text, Options, Left));
    if (All.front() == '"') return All;
    size_t Start = 0;
    // Skips one " | " separator per slot before From; each separator is three characters long,
    // hence +3.
    for (int I = 0; I < QuerySlot::From; ++I) Start = All.find(" | ", Start) + 3;
    // The place ends at the next separator; for the last place find yields npos, and substr then
    // takes the rest of the string.
    return All.substr(Start, All.find(" | ", Start) - Start);
  };
  const struct {
    std::u16string_view Text;
    std::string From;
    TQRVParseOptions Options = Default;
    std::string Left = "";
  } Cases[] = {
      {u"SELECT a FROM t u", "CLAUSE[TABLE t AS u[-, CLAUSE[], CLAUSE[]]]"},
      {u"SELECT a FROM t AS \"my u\"", "CLAUSE[TABLE t AS my u[-, CLAUSE[], CLAUSE[]]]"},
      {u"SELECT a FROM t LEFT OUTER JOIN s ON t.a = s.a RIGHT JOIN r ON 1 = 1 INNER JOIN q ON (t.a, t.b) = (1, 2)",
       "CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[LEFTOUTERJOIN->s[EQ(t.a, s.a)]]], TABLE s[-, CLAUSE[], "
       "CLAUSE[RIGHTOUTERJOIN->r[EQ(6:\"1\", 6:\"1\")]]], TABLE r[-, CLAUSE[], CLAUSE[INNERJOIN->q[EQ(ROW[t.a, t.b], "
       "ROW[6:\"1\", 6:\"2\"])]]], TABLE q[-, CLAUSE[], CLAUSE[]]]"},
      {u"SELECT a FROM t, s, r",
       "CLAUSE[TABLE t[-, CLAUSE[], CLAUSE[CROSSJOIN->s[]]], TABLE s[-, CLAUSE[], CLAUSE[CROSSJOIN->r[]]], TABLE r[-, "
       "CLAUSE[], CLAUSE[]]]"},
      // FULL after a table is its alias; after an alias it is refused.
      {u"SELECT a FROM t FULL OUTER JOIN s ON t.a = s.a", "CLAUSE[TABLE t AS FULL[-, CLAUSE[], CLAUSE[]]]", Default,
       "OUTER"},
      {u"SELECT a FROM t x FULL OUTER JOIN s ON t.a = s.a",
       "\"Invalid expression FULL found, FULL OUTER JOINs not supported\" 1:19"},
      {u"SELECT a FROM t JOIN u", "\"Missing ON\" 1:22"},
      {u"SELECT a FROM t INNER u", "\"Expected JOIN but instead found u\" 1:23"},
      {u"SELECT a FROM t LEFT u", "\"Expected JOIN but instead found u\" 1:22"},
      {u"SELECT a FROM", "\"Missing table name\" 1:13"},
      {u"SELECT a FROM 1", "\"Expected table name but instead found 1\" 1:15"},
      {u"SELECT a FROM t AS 1", "\"Expected table or query correlation name but instead found 1\" 1:20"},
      // Written after FROM, INTO names the table's alias.
      {u"SELECT a FROM t INTO x", "CLAUSE[TABLE t AS INTO[-, CLAUSE[], CLAUSE[]]]", Plus(Default, {poAllowInto}), "x"},
      {u"SELECT d.a FROM (SELECT a FROM t) d",
       "CLAUSE[(DERIVED d AS d[QUERY \"\", CLAUSE[], CLAUSE[]])]"},
      {u"SELECT a FROM (SELECT a FROM t)", "\"Missing table or query correlation name\" 1:31"},
      {u"SELECT a FROM (TABLE t) d", "\"Expected SELECT but instead found TABLE\" 1:16"},
      {u"SELECT a FROM (SELECT a FROM t) d", "\"Invalid expression SELECT found, query expression not allowed\" 1:16",
       TQRVParseOptions{}},
      // A derived table may sort; it takes no INTO.
      {u"SELECT a FROM (SELECT a FROM t ORDER BY a) d",
       "CLAUSE[(DERIVED d AS d[QUERY \"\", CLAUSE[], CLAUSE[]])]"},
      {u"SELECT a FROM (SELECT a INTO x FROM t) d",
       "\"Invalid expression INTO found, INTO clause not allowed\" 1:25", Plus(Default, {poAllowInto})},
  };
  // As in RunQueryCases, the stopping token is compared only when the parse succeeded.
  for (const auto& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    std::string Left;
    EXPECT_EQ(FromOf(C.Text, C.Options, &Left), C.From);
    if (C.From.front() != '"') {
      EXPECT_EQ(Left, C.Left);
    }
  }
}

TEST(SqlQueryGrammar, WordsThatEndATableReference) {
  // The statements that read a table reference go on at these words; any
  // other name after the table is its alias (CROSS and OUTER too).
  for (std::u16string_view Word : {u"SET", u"ON", u"DESCRIPTION", u"VERSION", u"ATTRIBUTES", u"WITH", u"WITHOUT"}) {
    SCOPED_TRACE(Utf16ToUtf8(Word));
    std::string Left;
    // A word from this list ends the table reference: the table gets no alias and the word is left
    // current for the statement that reads on.
    const std::string Result = Places(u"TABLE t " + std::u16string(Word), Default, &Left);
    EXPECT_NE(Result.find("TABLE t[-"), std::string::npos) << Result;
    EXPECT_EQ(Left, Utf16ToUtf8(Word));
  }
  for (std::u16string_view Word : {u"CROSS", u"OUTER", u"\"JOIN\""}) {
    SCOPED_TRACE(Utf16ToUtf8(Word));
    // Left starts non-empty, so the check below shows that the parser really reported an empty
    // current token after taking the word as the alias.
    std::string Left = "?";
    const std::string Result = Places(u"TABLE t " + std::u16string(Word), Default, &Left);
    EXPECT_NE(Result.find("TABLE t AS "), std::string::npos) << Result;
    EXPECT_EQ(Left, "");
  }
}

TEST(SqlQueryGrammar, TableNames) {
  const TQRVParseOptions Schema = Plus(Default, {poAllowSchemaQualifier});
  const TQRVParseOptions Database = Plus(Default, {poAllowSchemaQualifier, poAllowDatabaseQualifier});
  const struct {
    std::u16string_view Text;
    TQRVParseOptions Options;
    std::string Table;
  } Cases[] = {
      {u"TABLE Information.Tables", Schema, "TABLE Information.Tables[-, CLAUSE[], CLAUSE[]]"},
      {u"TABLE information.Tables", Schema, "TABLE information.Tables[-, CLAUSE[], CLAUSE[]]"},
      {u"TABLE \"Default\".t x", Schema, "TABLE Default.t AS x[-, CLAUSE[], CLAUSE[]]"},
      // One qualifier names a database unless it is one of the two schemas.
      {u"TABLE Db1.T", Schema, "TABLE Db1.T[-, CLAUSE[], CLAUSE[]]"},
      {u"TABLE Db1.S.T", Database, "TABLE Db1.S.T[-, CLAUSE[], CLAUSE[]]"},
      {u"TABLE Db1.T", Default, "\"Invalid expression . found, schema qualifier not allowed\" 1:10"},
      {u"TABLE Db1.S.T", Schema, "\"Invalid expression . found, database qualifier not allowed\" 1:12"},
      {u"TABLE Db1.", Schema, "\"Missing table name\" 1:10"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    std::string Result = Shown(Places(C.Text, C.Options));
    // Drops everything before the table node; the offset 7 is the length of "CLAUSE[", so the text
    // then starts at TABLE.
    if (Result.front() != '"') Result = Result.substr(Result.find("CLAUSE[TABLE") + 7);
    // Keeps up to the first "]]" that precedes a separator. The +1 keeps the table node's own
    // bracket and drops the FROM clause's bracket along with the later places.
    if (Result.front() != '"') Result = Result.substr(0, Result.find("]] | ") + 1);
    EXPECT_EQ(Result, C.Table);
  }
  // The two checks show where a single qualifier lands: Db1 is stored as the database name,
  // Information as the source name.
  WithQuery(u"TABLE Db1.T", [](const TQRVExprToken* Query) {
    const TQRVExprToken* Table = Query->ArgumentTokens(QuerySlot::From)->ArgumentTokens(0);
    EXPECT_EQ(Table->DatabaseName(), u"Db1");
    EXPECT_EQ(Table->SourceName(), u"");
  }, Schema);
  WithQuery(u"TABLE Information.Tables", [](const TQRVExprToken* Query) {
    const TQRVExprToken* Table = Query->ArgumentTokens(QuerySlot::From)->ArgumentTokens(0);
    EXPECT_EQ(Table->DatabaseName(), u"");
    EXPECT_EQ(Table->SourceName(), u"Information");
  }, Schema);
}

TEST(SqlQueryGrammar, SetOperations) {
  WithQuery(u"SELECT a FROM t UNION SELECT a FROM u EXCEPT ALL SELECT a FROM v ORDER BY a",
            [](const TQRVExprToken* Q1) {
              // Set operations chain through NextQuery, and each operand after the first records
              // its operator in its own SetOperation slot.
              const TQRVExprToken* Q2 = Q1->ArgumentTokens(QuerySlot::NextQuery);
              ASSERT_NE(Q2, nullptr);
              const TQRVExprToken* Q3 = Q2->ArgumentTokens(QuerySlot::NextQuery);
              ASSERT_NE(Q3, nullptr);
              EXPECT_EQ(Q1->ArgumentTokens(QuerySlot::SetOperation)->TokenOperator(), toNONE);
              EXPECT_EQ(Q2->ArgumentTokens(QuerySlot::SetOperation)->TokenOperator(), toUNION);
              EXPECT_EQ(Q3->ArgumentTokens(QuerySlot::SetOperation)->TokenOperator(), toEXCEPTALL);
              // The ORDER BY written after the last operand is stored on the first query only.
              EXPECT_EQ(BriefTree(Q1->ArgumentTokens(QuerySlot::OrderBy)), "CLAUSE[REF[a, -, -]]");
              EXPECT_EQ(Q2->ArgumentTokens(QuerySlot::OrderBy), nullptr);
              EXPECT_EQ(Q3->ArgumentTokens(QuerySlot::OrderBy), nullptr);
              // A chained query's constant runs from its own SELECT to the end of the chain,
              // stopping before ORDER BY, so Q2's text also holds Q3's.
              EXPECT_EQ(Q3->TokenConstant(), u"SELECT a FROM v ");
              EXPECT_EQ(Q2->TokenConstant(), u"SELECT a FROM u EXCEPT ALL SELECT a FROM v ");
              EXPECT_FALSE(Q2->Parentheses());
              // The first query has exactly the fixed slot count, so chaining adds no slots to it.
              EXPECT_EQ(Q1->NumArguments(), QuerySlot::FixedCount);
            });
  WithQuery(u"SELECT 1 INTERSECT (SELECT 2) UNION ALL SELECT 3", [](const TQRVExprToken* Q1) {
    const TQRVExprToken* Q2 = Q1->ArgumentTokens(QuerySlot::NextQuery);
    ASSERT_NE(Q2, nullptr);
    EXPECT_EQ(Q2->ArgumentTokens(QuerySlot::SetOperation)->TokenOperator(), toINTERSECT);
    EXPECT_TRUE(Q2->Parentheses());
    EXPECT_EQ(Q2->TokenConstant(), u"SELECT 2");
    // The parentheses close the operand: the chain goes on from Q1's.
    EXPECT_EQ(Q2->ArgumentTokens(QuerySlot::NextQuery), nullptr);
  });
  // A parenthesised operand takes no ORDER BY of its own, and the error points at ORDER, column
  // 40.
  RunQueryCases({
      {u"SELECT a FROM t UNION (SELECT a FROM u ORDER BY a)", "\"Expected ) but instead found ORDER\" 1:40"},
      {u"SELECT a FROM t UNION", "\"Missing SELECT, TABLE\" 1:21"},
      {u"FROM t", "\"Expected SELECT, TABLE but instead found FROM\" 1:1"},
      {u"SELECT a FROM t UNION SELECT a INTO x FROM u",
       "\"Invalid expression INTO found, INTO clause not allowed\" 1:32", Plus(Default, {poAllowInto})},
  });
}

TEST(SqlQueryGrammar, GroupAndOrderItems) {
  WithQuery(u"SELECT a FROM t GROUP BY a COLLATE ANSI_CI ORDER BY a DESC, b", [](const TQRVExprToken* Query) {
    // A GROUP BY item carries a collation place; an ORDER BY item carries a collation and a
    // direction, and - marks one left out.
    EXPECT_EQ(BriefTree(Query->ArgumentTokens(QuerySlot::GroupBy)), "CLAUSE[REF[a, COLLATE[ANSI_CI]]]");
    EXPECT_EQ(BriefTree(Query->ArgumentTokens(QuerySlot::OrderBy)), "CLAUSE[REF[a, -, DESC[]], REF[b, -, -]]");
  });
  // ORDER BY refuses parameters even when poAllowParameters is included.
  RunQueryCases({
      {u"SELECT SUM(a) FROM t GROUP BY SUM(a)",
       "\"Invalid expression SUM found, aggregate functions not allowed\" 1:31"},
      {u"SELECT a FROM t ORDER BY ?", "\"Invalid expression ? found, dynamic parameter references not allowed\" 1:26",
       Plus(Default, {poAllowParameters})},
      {u"SELECT a FROM t GROUP a", "\"Expected BY but instead found a\" 1:23"},
      {u"SELECT a FROM t ORDER a", "\"Expected BY but instead found a\" 1:23"},
  });
}

TEST(SqlQueryGrammar, SubQueriesInExpressions) {
  // A local entry for the expression grammar, for the cases that parse a sub-query inside an
  // expression instead of a query.
  const test::ParseEntry Expr = &TQRVExprParser::ParseExpr;
  EXPECT_EQ(Brief(u"x IN (SELECT a FROM t)", Default, Expr), "IN[x, QUERY \"SELECT a FROM t\"]");
  EXPECT_EQ(Brief(u"(SELECT a FROM t) + 1", Default, Expr), "ADD((QUERY \"SELECT a FROM t\"), 6:\"1\")");
  // Select items lend the parameter permission to their sub-queries; WHERE
  // does not.
  EXPECT_NE(Places(u"SELECT (SELECT a FROM u WHERE b = ?) FROM t")
                .find(R"x(ALL[ITEM "(SELECT a FROM u WHERE b = ?) "[(QUERY "SELECT a FROM u WHERE b = ?")]])x"),
            std::string::npos);
  // Column 55 is the ? in the nested WHERE: the sub-query of a WHERE condition inherits no
  // parameter permission, and Default does not include it either.
  EXPECT_EQ(Places(u"SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ?)"),
            "\"Invalid expression ? found, dynamic parameter references not allowed\" 1:55");
  // The query grammar ends where the sub-query's text ends.
  EXPECT_EQ(Brief(u"EXISTS(SELECT a FROM t WHERE b = 1)", Default, Expr),
            "EXISTS(QUERY \"SELECT a FROM t WHERE b = 1\")");
}

TEST(SqlQueryGrammar, DeepNestingFailsCleanly) {
  // Builds 100000 UNION operands and 100000 nested derived tables; the two texts deepen the
  // grammar through different rules, and each must stop with the nesting error.
  std::u16string Union = u"SELECT 1";
  for (int I = 0; I < 100000; ++I) Union += u" UNION SELECT 1";
  std::u16string Derived = u"SELECT a FROM ";
  for (int I = 0; I < 100000; ++I) Derived += u"(SELECT a FROM ";
  Derived += u"t";
  for (const std::u16string& Text : {Union, Derived}) {
    const std::string Result = Places(Text);
    // Only the first 200 characters go into a failure message, since a parsed result for these
    // texts would be enormous.
    EXPECT_NE(Result.find("expression nested too deeply"), std::string::npos) << Result.substr(0, 200);
  }
  // Within the limit a chain parses.
  std::u16string Short = u"SELECT 1";
  // A chain of 100 unions stays within the limit, so no nesting error may appear.
  for (int I = 0; I < 100; ++I) Short += u" UNION SELECT 1";
  EXPECT_EQ(Places(Short).find("nested"), std::string::npos);
}

}  // namespace
}  // namespace qrv
