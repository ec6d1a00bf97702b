// The builder's canonical SQL text of expressions and queries the parser
// read, and of trees later stages shape (conditions moved onto FROM items,
// parameter values, validated types).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;

// Parse options for the expression cases below: without them the aggregate, "*", "?", sub-query,
// qualified-name, CONTAINS and row-value cases would not parse.
const TQRVParseOptions ExprOptions{poAllowAggregates, poAllowAllColumns, poAllowParameters,
                                   poAllowQueries,    poAllowTableQualifier, poAllowContains,
                                   poAllowRowValues};
// Query cases need sub-queries, qualified names and INTO ("SELECT a x ... INTO p, q"). Other
// options are left out, so they stay off for queries.
const TQRVParseOptions BuildQueryOptions{poAllowQueries, poAllowTableQualifier, poAllowInto};

// Unlike the round-trip helper, this catches nothing: a source that fails to parse throws out of
// the test and fails it.
test::OwnedTokenTree Parse(std::u16string_view Text, bool Query) {
  test::ParseTestExpr Expr;
  Expr.SetAllowTableQualifier(true);
  Expr.SetExpression(Text);
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  // The expression and query paths take different option sets, so the same source can parse one
  // way and fail the other way.
  test::OwnedTokenTree Tree(Query ? Parser.ParseQuery(BuildQueryOptions) : Parser.ParseExpr(ExprOptions));
  // Requires that the parser consumed the whole source. Otherwise a case that parses only a prefix
  // would pass on a truncated tree.
  EXPECT_EQ(Parser.Token(), TokenEnd);
  return Tree;
}

// The text of a tree on one line (IndentationLevel -1, no line breaks).
std::string Text(const TQRVExprToken* Tree, bool Query = false) {
  TQRVExprBuilder Builder;
  // BuildQuery's second argument, when true, forces one line (see LineBreaksAndIndentation). Here
  // false is enough, because a fresh builder adds no breaks anyway.
  if (Query)
    Builder.BuildQuery(Tree, false);
  else
    Builder.BuildExpr(Tree);
  // The builder's text is UTF-16. Converting it lets every expectation be a plain narrow literal.
  return Utf16ToUtf8(Builder.ExpressionLiteral());
}

// Source is the text fed to the parser, and Built is the exact canonical text expected back.
struct Case {
  const char16_t* Source;
  const char* Built;
};

// Each case is traced with its source, so a failure names the case. Query picks
// ParseQuery/BuildQuery or ParseExpr/BuildExpr for the whole list.
void CheckCases(std::initializer_list<Case> Cases, bool Query) {
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Source));
    test::OwnedTokenTree Tree = Parse(C.Source, Query);
    EXPECT_EQ(Text(Tree.get(), Query), C.Built);
  }
}

// Operators are normalised on output: "||" becomes "+", "><" becomes "<>", and unary minus gets a
// space. Parentheses stay only where precedence or left associativity needs them: "1 - (2 - 3)"
// keeps them, "1 - 2 - 3" adds none. Redundant outer parentheses are dropped, as in "((d1 - d2)
// YEAR)".
TEST(SqlBuild, OperatorsAndPredicates) {
  CheckCases(
      {
          {u"a+b*2", "\"a\" + \"b\" * 2"},
          {u"(a+b)*2", "(\"a\" + \"b\") * 2"},
          {u"a || b", "\"a\" + \"b\""},
          {u"1 - 2 - 3", "1 - 2 - 3"},
          {u"1 - (2 - 3)", "1 - (2 - 3)"},
          {u"a MOD b / c", "\"a\" MOD \"b\" / \"c\""},
          {u"-a", "- \"a\""},
          {u"-(-5)", "- (-5)"},
          {u"a >< b AND NOT a <= b OR a >= b", "\"a\" <> \"b\" AND NOT \"a\" <= \"b\" OR \"a\" >= \"b\""},
          {u"x LIKE 'a!%' ESCAPE '!'", "\"x\" LIKE 'a!%' ESCAPE '!'"},
          {u"x NOT LIKE 'a%'", "\"x\" NOT LIKE 'a%'"},
          {u"x NOT IN (1, 2)", "\"x\" NOT IN (1, 2)"},
          {u"x IN ()", "\"x\" IN ()"},
          {u"x NOT BETWEEN 1 AND 2", "\"x\" NOT BETWEEN 1 AND 2"},
          {u"x is not null", "\"x\" IS NOT NULL"},
          {u"x IS NULL", "\"x\" IS NULL"},
          {u"x CONTAINS ANY 'a b'", "\"x\" CONTAINS ANY 'a b'"},
          {u"x DOES NOT CONTAIN ANY 'a'", "\"x\" DOES NOT CONTAIN ANY 'a'"},
          {u"(a, b) = (1, 2)", "(\"a\", \"b\") = (1, 2)"},
          {u"(d1 - d2) DAY TO SECOND", "(\"d1\" - \"d2\") Day To Second"},
          {u"((d1 - d2) YEAR)", "(\"d1\" - \"d2\") Year"},
      },
      false);
}

// Literals are written in quoted form. "#39" becomes the quoted apostrophe "''''". The sign of a
// negated INTERVAL moves inside the literal, so "-INTERVAL '3'" becomes "INTERVAL '-3'". Every
// name is double-quoted, and an apostrophe inside a name is doubled. Collation names are quoted
// too.
TEST(SqlBuild, LiteralsAndNames) {
  CheckCases(
      {
          {u"'It''s'", "'It''s'"},
          {u"#39", "''''"},
          {u"X'0A'", "X'0A'"},
          {u"DATE '2020-01-01'", "DATE '2020-01-01'"},
          {u"DATE 'a''b'", "DATE 'a''b'"},
          {u"TIME '10:20'", "TIME '10:20'"},
          {u"TIMESTAMP '2020-01-01 10:20'", "TIMESTAMP '2020-01-01 10:20'"},
          {u"INTERVAL '1:2' HOUR TO MINUTE", "INTERVAL '1:2' HOUR TO MINUTE"},
          {u"-INTERVAL '3' msecond", "INTERVAL '-3' MSECOND"},
          {u"-2.5e3", "-2.5e3"},
          {u"null", "null"},
          {u"TRUE", "TRUE"},
          {u"t.a", "\"t\".\"a\""},
          {u"\"a\"\"b\"", "\"a\"\"b\""},
          {u"\"a'b\"", "\"a''b\""},
          {u"\"\" + 1", "\"\" + 1"},
          {u"a[1] COLLATE ENU_CI", "\"a\" [1] COLLATE \"ENU_CI\""},
          {u"?", "?"},
      },
      false);
}

// Keyword-style calls come back as comma lists: CAST AS, EXTRACT FROM, SUBSTRING FROM FOR and TRIM
// FROM. POSITION becomes POS and LTRIM becomes TRIM(LEADING ' ', ...). A simple CASE is rewritten
// as a searched CASE with ELSE NULL. For example, "CASE 5 WHEN a > 0" compares 5 with the
// parenthesised condition.
TEST(SqlBuild, FunctionCalls) {
  CheckCases(
      {
          {u"COUNT(DISTINCT a)", "COUNT(DISTINCT \"a\")"},
          {u"COUNT(*)", "COUNT(*)"},
          {u"LIST(DISTINCT ORDERED n USING ';')", "LIST(DISTINCT ORDERED \"n\", ';')"},
          {u"LIST(ORDERED n)", "LIST(ORDERED \"n\")"},
          {u"AVG(DISTINCT a)", "AVG(DISTINCT \"a\")"},
          {u"CAST(x AS VARCHAR(10) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')",
           "CAST(\"x\", VARCHAR(10) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')"},
          {u"CAST(x AS CHAR COLLATE DEU DATE FORMAT 'yyyy' TIME FORMAT 'hh' AM LITERAL 'a' PM LITERAL 'p' "
           u"DECIMAL CHAR ',')",
           "CAST(\"x\", CHAR COLLATE \"DEU\" DATE FORMAT 'yyyy' TIME FORMAT 'hh' AM LITERAL 'a' PM LITERAL 'p' "
           "DECIMAL CHAR ',')"},
          {u"CAST(x AS NUMERIC(10, 2))", "CAST(\"x\", DECIMAL(19,2))"},
          {u"CAST(x AS DOUBLE PRECISION)", "CAST(\"x\", FLOAT)"},
          {u"CAST(x AS INTERVAL DAY TO MSECOND)", "CAST(\"x\", INTERVAL DAY TO MSECOND)"},
          {u"CAST(x AS GUID)", "CAST(\"x\", GUID)"},
          {u"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR, \"d\")"},
          {u"EXTRACT(DAYOFWEEK FROM d)", "EXTRACT(DAYOFWEEK, \"d\")"},
          {u"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(\"s\", 2, 3)"},
          {u"CARDINALITY(x)", "CARDINALITY(\"x\")"},
          {u"LTRIM(s)", "TRIM(LEADING ' ', \"s\")"},
          {u"TRIM(BOTH 'x' FROM s)", "TRIM(BOTH 'x', \"s\")"},
          {u"POSITION('a' IN s)", "POS('a', \"s\")"},
          {u"IF(a THEN 1 ELSE 2)", "IF(\"a\", 1, 2)"},
          {u"CURRENT_TIMESTAMP(UTC)", "CURRENT_TIMESTAMP(UTC)"},
          {u"CURRENT_DATE", "CURRENT_DATE()"},
          {u"INTRANSACTION", "INTRANSACTION"},
          {u"INTRANSACTION(d)", "INTRANSACTION(\"d\")"},
          {u"myfunc(1, 'a')", "myfunc(1, 'a')"},
          {u"EXISTS(SELECT a FROM t)", "EXISTS (SELECT ALL \"a\" FROM \"t\")"},
          {u"CASE a WHEN 1 THEN 'x' END", "CASE  WHEN \"a\" = 1 THEN 'x' ELSE NULL END"},
          {u"CASE WHEN a THEN 1 ELSE 2 END", "CASE  WHEN \"a\" THEN 1 ELSE 2 END"},
          {u"CASE 5 WHEN a > 0 THEN 1 END", "CASE  WHEN 5 = (\"a\" > 0) THEN 1 ELSE NULL END"},
      },
      false);
}

// ALL is always written, and "TABLE t" becomes "SELECT ALL * FROM". Bare JOIN becomes INNER JOIN,
// and LEFT/RIGHT JOIN gain OUTER. Aliases gain AS, and ASCENDING shortens to ASC. Set operators
// and nested sub-queries keep their parentheses as written.
TEST(SqlBuild, Queries) {
  CheckCases(
      {
          {u"SELECT a FROM t1 JOIN t2 ON t1.x = t2.x, t3",
           "SELECT ALL \"a\" FROM \"t1\" INNER JOIN \"t2\" ON \"t1\".\"x\" = \"t2\".\"x\", \"t3\""},
          {u"SELECT DISTINCT a, b FROM t WHERE a > 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY b DESC",
           "SELECT DISTINCT \"a\", \"b\" FROM \"t\" WHERE \"a\" > 1 GROUP BY \"a\" HAVING COUNT(*) > 1 ORDER BY \"b\" "
           "DESC"},
          {u"SELECT *, t.* FROM t u", "SELECT ALL *, \"t\".* FROM \"t\" AS \"u\""},
          {u"TABLE t", "SELECT ALL * FROM \"t\""},
          {u"SELECT d.a FROM (SELECT a FROM t) d", "SELECT ALL \"d\".\"a\" FROM (SELECT ALL \"a\" FROM \"t\") AS \"d\""},
          {u"SELECT a x, b + 1 AS \"y z\" INTO p, q FROM t",
           "SELECT ALL \"a\" AS \"x\", \"b\" + 1 AS \"y z\" INTO \"p\", \"q\" FROM \"t\""},
          {u"SELECT a FROM t LEFT JOIN s ON t.a = s.a JOIN r ON 1 = 1, q RIGHT JOIN p ON q.a = p.a",
           "SELECT ALL \"a\" FROM \"t\" LEFT OUTER JOIN \"s\" ON \"t\".\"a\" = \"s\".\"a\" INNER JOIN \"r\" ON 1 = 1, "
           "\"q\" RIGHT OUTER JOIN \"p\" ON \"q\".\"a\" = \"p\".\"a\""},
          {u"SELECT 1 UNION ALL SELECT 2 FROM t EXCEPT (SELECT 3)",
           "SELECT ALL 1 UNION ALL SELECT ALL 2 FROM \"t\" EXCEPT (SELECT ALL 3)"},
          {u"SELECT a FROM t UNION SELECT b FROM u ORDER BY a ASCENDING",
           "SELECT ALL \"a\" FROM \"t\" UNION SELECT ALL \"b\" FROM \"u\" ORDER BY \"a\" ASC"},
          {u"SELECT a FROM t GROUP BY a COLLATE ANSI ORDER BY a COLLATE UNI DESC",
           "SELECT ALL \"a\" FROM \"t\" GROUP BY \"a\" COLLATE \"ANSI\" ORDER BY \"a\" COLLATE \"UNI\" DESC"},
          {u"SELECT a FROM t RANGE 1 TO 10 NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
           "SELECT ALL \"a\" FROM \"t\" RANGE 1 TO 10 NOJOINOPTIMIZE JOINOPTIMIZECOSTS"},
          // A bound in parentheses is an expression: written whole, not as
          // its operator.
          {u"SELECT a FROM t RANGE (1 + 2)", "SELECT ALL \"a\" FROM \"t\" RANGE (1 + 2)"},
          {u"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = (SELECT 1))",
           "SELECT ALL \"a\" FROM \"t\" WHERE \"a\" IN (SELECT ALL \"b\" FROM \"u\" WHERE \"c\" = (SELECT ALL 1))"},
      },
      true);
}

// Only top-level clauses and select items start new lines. The sub-query in the select list is
// still written on one line.
TEST(SqlBuild, LineBreaksAndIndentation) {
  test::OwnedTokenTree Tree =
      Parse(u"SELECT a, (SELECT b FROM u) FROM t WHERE a = 1 GROUP BY a HAVING a > 0 ORDER BY a", true);
  // Level -1 is the one-line default elsewhere, but with line breaks it still breaks lines, with
  // no indent.
  for (const int32_t Level : {-1, 0, 2}) {
    SCOPED_TRACE("IndentationLevel " + std::to_string(Level));
    TQRVExprBuilder Builder;
    Builder.SetIncludeLineBreaks(true);
    Builder.SetIndentationLevel(Level);
    Builder.BuildQuery(Tree.get(), false);
    // The indent is 3 spaces per level plus one: level -1 gives 0 spaces, level 0 gives 3, and
    // level 2 gives 9.
    const std::string Indent(static_cast<size_t>(3 * (Level + 1)), ' ');
    const std::string Break = "\r\n" + Indent;
    EXPECT_EQ(Utf16ToUtf8(Builder.ExpressionLiteral()),
              "SELECT ALL" + Break + "\"a\"," + Break + "(SELECT ALL \"b\" FROM \"u\")" + Break + "FROM \"t\"" + Break +
                  "WHERE \"a\" = 1" + Break + "GROUP BY \"a\"" + Break + "HAVING \"a\" > 0" + Break +
                  "ORDER BY \"a\"");
    // The sub-query leaves the builder's properties as they were.
    EXPECT_EQ(Builder.IndentationLevel(), Level);
    // Both properties are checked, because the one-line sub-query would otherwise leave line
    // breaks off for the rest of the query.
    EXPECT_TRUE(Builder.IncludeLineBreaks());
    // With NoLineBreaks the query is one line.
    Builder.ClearExpr();
    Builder.BuildQuery(Tree.get(), true);
    EXPECT_EQ(Builder.ExpressionLiteral().find(u'\r'), std::u16string::npos);
  }
}

// Walks only the left and right children in order, never the argument lists. For the AND chain
// this yields the parameters in source order a, b, c, d, which the size check confirms.
void CollectParams(TQRVExprToken* T, std::vector<TQRVExprToken*>& Params) {
  if (T == nullptr) return;
  CollectParams(T->LeftToken(), Params);
  if (T->TokenType() == ttDYNPARAMREF) Params.push_back(T);
  CollectParams(T->RightToken(), Params);
}

TEST(SqlBuild, ParameterValues) {
  test::OwnedTokenTree Tree = Parse(u"a = ? AND b = ? AND c = ? AND d = ?", false);
  std::vector<TQRVExprToken*> Params;
  CollectParams(Tree.get(), Params);
  ASSERT_EQ(Params.size(), 4u);
  // Sets the type on both the node and its contained value. A null Value leaves the contained
  // value without a string, which the builder writes as NULL.
  auto Attach = [](TQRVExprToken* P, int32_t DataType, const char16_t* Value) {
    P->SetDataType(DataType);
    auto Contained = Create<TQRVContainedValue>(csUnicode);
    Contained->SetDataType(DataType);
    if (Value != nullptr) Contained->SetAsString(Value);
    P->SetValue(std::move(Contained));
  };
  // An integer value is written bare, and a character value is quoted with its apostrophe doubled
  // ('It''s').
  Attach(Params[0], dtInteger, u"5");
  Attach(Params[1], dtCharacter, u"It's");
  // A NULL value, whatever the parameter's type.
  Attach(Params[2], dtCharacter, nullptr);
  // The fourth has no value.
  TQRVExprBuilder Builder;
  Builder.BuildExpr(Tree.get());
  // Without the setting, every parameter stays "?", even the ones that have values.
  EXPECT_EQ(Utf16ToUtf8(Builder.ExpressionLiteral()), "\"a\" = ? AND \"b\" = ? AND \"c\" = ? AND \"d\" = ?");
  Builder.ClearExpr();
  // With the setting, values replace the markers. A parameter that has no attached value (the
  // fourth) still writes "?".
  Builder.SetIncludeParameterValues(true);
  Builder.BuildExpr(Tree.get());
  EXPECT_EQ(Utf16ToUtf8(Builder.ExpressionLiteral()), "\"a\" = 5 AND \"b\" = 'It''s' AND \"c\" = NULL AND \"d\" = ?");
}

// Validation sets a CAST type's length and scale; before it the written
// arguments stand (the validator's messages quote such nodes).
TEST(SqlBuild, CastTypesBeforeAndAfterValidation) {
  // Parsed is the text before validation. Length and Scale are what validation would set, and
  // Validated is the text after they are set.
  struct Case {
    const char16_t* Source;
    const char* Parsed;
    int32_t Length, Scale;
    const char* Validated;
  };
  // A written argument such as the name "n" shows until a length is set. DECIMAL's precision is
  // always written as 19, and only the scale follows the node. A bare DECIMAL whose scale stays 0
  // keeps no parentheses, while CHAR gains "(1)".
  const Case Cases[] = {
      {u"CAST(x AS VARCHAR(n))", "CAST(\"x\", VARCHAR(\"n\"))", 40, 0, "CAST(\"x\", VARCHAR(40))"},
      {u"CAST(x AS CHAR)", "CAST(\"x\", CHAR)", 1, 0, "CAST(\"x\", CHAR(1))"},
      {u"CAST(x AS BYTE(4))", "CAST(\"x\", BYTE(4))", 4, 0, "CAST(\"x\", BYTE(4))"},
      {u"CAST(x AS DECIMAL(10, 2))", "CAST(\"x\", DECIMAL(19,2))", 0, 3, "CAST(\"x\", DECIMAL(19,3))"},
      {u"CAST(x AS DECIMAL)", "CAST(\"x\", DECIMAL)", 0, 0, "CAST(\"x\", DECIMAL)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Source));
    test::OwnedTokenTree Tree = Parse(C.Source, false);
    EXPECT_EQ(Text(Tree.get()), C.Parsed);
    // CastSlot::Type is the argument place holding the CAST's data-type node. Setting length and
    // scale on it is enough to change the text.
    TQRVExprToken* Type = Tree->ArgumentTokens(CastSlot::Type);
    Type->SetLength(C.Length);
    Type->SetScale(C.Scale);
    EXPECT_EQ(Text(Tree.get()), C.Validated);
  }
}

// --- Trees shaped by later stages -------------------------------------------------

// Validation adds references to the sums and counts that AVG, RUNSUM and
// STDDEV are computed from; they are no part of the text. LIST keeps its
// separator.
TEST(SqlBuild, AggregatesWriteTheirOwnArgumentsOnly) {
  // Each call gets three column arguments. AVG, RUNSUM and STDDEV write only the first, and LIST
  // writes two, so the extra references never reach the text.
  for (const auto& [Operator, Built] : {std::pair{toAVG, "AVG(\"a\")"}, std::pair{toRUNSUM, "RUNSUM(\"a\")"},
                                        std::pair{toSTDDEV, "STDDEV(\"a\")"}, std::pair{toLIST, "LIST(\"a\", \"b\")"}}) {
    // The tree is rebuilt for each operator, because each OwnedTokenTree frees its nodes at the
    // end of the iteration.
    test::OwnedTokenTree Tree(test::FuncRef(Operator, {test::ColumnRef(u"a"), test::ColumnRef(u"b"), test::ColumnRef(u"c")}));
    EXPECT_EQ(Text(Tree.get()), Built);
  }
}

// Conditions on the inner side of a LEFT OUTER JOIN (s) are ANDed into its ON clause. Those on t
// and on the cross-joined r go to WHERE, ahead of the query's own WHERE condition. ORs are
// parenthesised so AND cannot rebind them.
TEST(SqlBuild, TableConditionsGoToWhereOrToTheirOuterJoin) {
  test::QueryBuilder Q;
  Q.AddSelectColumn(test::ColumnRef(u"a"));
  TQRVExprToken* T = Q.AddTable(u"t");
  TQRVExprToken* S = Q.AddTable(u"s");
  TQRVExprToken* R = Q.AddTable(u"r");
  Q.Join(T, toLEFTOUTERJOIN, S, test::Binary(toEQ, test::ColumnRef(u"a", T), test::ColumnRef(u"a", S)));
  Q.Join(T, toCROSSJOIN, R);
  // TableRefSlot::Conditions is the clause on a FROM item that holds the conditions moved onto it.
  T->ArgumentTokens(TableRefSlot::Conditions)->AddArgument(test::Binary(toGT, test::ColumnRef(u"a", T), test::IntConst(1)));
  // An OR gathered with other conditions keeps its meaning.
  S->ArgumentTokens(TableRefSlot::Conditions)
      ->AddArgument(test::Binary(toOR, test::Binary(toEQ, test::ColumnRef(u"b", S), test::IntConst(2)),
                                 test::Binary(toEQ, test::ColumnRef(u"b", S), test::IntConst(3))));
  R->ArgumentTokens(TableRefSlot::Conditions)
      ->AddArgument(test::Binary(toOR, test::Binary(toEQ, test::ColumnRef(u"c", R), test::IntConst(4)),
                                 test::Binary(toEQ, test::ColumnRef(u"c", R), test::IntConst(5))));
  // The query's own condition is written last, after the gathered table conditions: "... AND \"d\"
  // < 6".
  Q.SetWhere(test::Binary(toLT, test::ColumnRef(u"d"), test::IntConst(6)));
  EXPECT_EQ(Text(Q.Query(), true),
            "SELECT ALL \"a\" FROM \"t\" LEFT OUTER JOIN \"s\" ON \"t\".\"a\" = \"s\".\"a\" AND "
            "(\"s\".\"b\" = 2 OR \"s\".\"b\" = 3), \"r\" WHERE \"t\".\"a\" > 1 AND (\"r\".\"c\" = 4 OR \"r\".\"c\" = 5) "
            "AND \"d\" < 6");
}

// After join reordering the first FROM item may be one another joins: no
// "," stands before the first item written.
TEST(SqlBuild, TheFirstWrittenFromItemHasNoComma) {
  // s is added first, but it is joined onto t, so t leads the FROM list and carries s in its join.
  // r follows after a comma.
  test::QueryBuilder Q;
  Q.AddSelectColumn(test::ColumnRef(u"a"));
  TQRVExprToken* S = Q.AddTable(u"s");
  // t gets the correlation name x, so the references to t in the join condition are written as
  // "x".
  TQRVExprToken* T = Q.AddTable(u"t", u"x");
  TQRVExprToken* R = Q.AddTable(u"r");
  Q.Join(T, toINNERJOIN, S, test::Binary(toEQ, test::ColumnRef(u"a", T), test::ColumnRef(u"a", S)));
  Q.Join(T, toCROSSJOIN, R);
  // A hidden select column is left out of the text, so only "a" is listed.
  Q.AddSelectColumn(test::ColumnRef(u"h"))->SetHidden(true);
  EXPECT_EQ(Text(Q.Query(), true),
            "SELECT ALL \"a\" FROM \"t\" AS \"x\" INNER JOIN \"s\" ON \"x\".\"a\" = \"s\".\"a\", \"r\"");
}

TEST(SqlBuild, DerivedTablesAndTheirCorrelationName) {
  // The inner query is released to become the derived table's sub-query. Its correlation name is
  // written with AS after the parentheses.
  test::QueryBuilder Inner;
  Inner.AddSelectColumn(test::ColumnRef(u"b"));
  Inner.AddTable(u"u");
  test::QueryBuilder Q;
  Q.AddSelectColumn(test::ColumnRef(u"*"));
  Q.AddDerivedTable(Inner.Release(), u"d");
  EXPECT_EQ(Text(Q.Query(), true), "SELECT ALL * FROM (SELECT ALL \"b\" FROM \"u\") AS \"d\"");
}

// --- DML statements ---------------------------------------------------------------

// A DML statement node in the parser's layout: places 0 and 1 empty
// clauses, 2 and 3 the given clauses, 4 the source query, 6 FROM with the
// target, 7 WHERE.
struct DML {
  // Statement owns the whole tree, and Query and Target point into it, so they are valid only
  // while Statement lives.
  test::OwnedTokenTree Statement;
  TQRVExprToken* Query = nullptr;
  TQRVExprToken* Target = nullptr;

  // Places is the number of argument places on the query node. INSERT uses 7 (0 to 6), while
  // UPDATE and DELETE use 8, so that place 7 exists for WHERE.
  DML(TQRVTokenOperator Operator, std::u16string_view Table, int32_t Places) {
    Statement.reset(test::NewNode(ttDYNSTATEMENT, Operator));
    Query = test::NewNode(ttQUERY);
    Statement->AddArgument(Query);
    Query->AddArgument(test::NewNode(ttCLAUSE));
    Query->AddArgument(test::NewNode(ttCLAUSE));
    // The places must exist before SetArgument can fill 2, 3 and 6. Places that are not filled
    // stay empty.
    Query->SetNumArguments(Places);
    // DELETE has no given clauses, so its places 2 and 3 stay empty.
    if (Operator != toDELETE) {
      Query->SetArgument(2, test::NewNode(ttCLAUSE));
      Query->SetArgument(3, test::NewNode(ttCLAUSE));
    }
    // The table reference has an empty first place and two clause places. TableRefSlot::Conditions
    // is one of these clauses, and the DELETE test adds to it.
    Target = test::NewNode(ttTABLEREF, toNONE, {nullptr, test::NewNode(ttCLAUSE), test::NewNode(ttCLAUSE)});
    Target->SetName(Table);
    Query->SetArgument(6, test::NewNode(ttCLAUSE, toNONE, {Target}));
  }
  // Writes place 7, so it needs a DML built with at least 8 places.
  void SetWhere(TQRVExprToken* Condition) { Query->SetArgument(7, test::NewNode(ttCLAUSE, toNONE, {Condition})); }
};

// Uses default settings. In the DML expectations, the statement text starts with a single space.
std::string StatementText(const TQRVExprToken* Statement) {
  TQRVExprBuilder Builder;
  Builder.BuildStatement(Statement);
  return Utf16ToUtf8(Builder.ExpressionLiteral());
}

TEST(SqlBuild, InsertStatements) {
  DML Rows(toINSERT, u"t", 7);
  // The VALUES rows differ in width and are written exactly as given, with no padding to a common
  // width.
  Rows.Query->ArgumentTokens(3)->AddArgument(test::RowValue({test::IntConst(1), test::TextConst(u"a")}));
  Rows.Query->ArgumentTokens(3)->AddArgument(test::RowValue({test::IntConst(2)}));
  Rows.Query->ArgumentTokens(3)->AddArgument(test::RowValue({test::NullConst(), test::TextConst(u"c")}));
  EXPECT_EQ(StatementText(Rows.Statement.get()), " INSERT INTO \"t\" VALUES (1, 'a'), (2), (NULL, 'c')");

  DML Columns(toINSERT, u"t", 7);
  Columns.Query->ArgumentTokens(2)->AddArgument(test::ColumnRef(u"a"));
  Columns.Query->ArgumentTokens(2)->AddArgument(test::ColumnRef(u"b"));
  Columns.Query->ArgumentTokens(3)->AddArgument(test::RowValue({test::IntConst(1), test::IntConst(2)}));
  EXPECT_EQ(StatementText(Columns.Statement.get()), " INSERT INTO \"t\" (\"a\", \"b\") VALUES (1, 2)");

  DML Select(toINSERT, u"t", 7);
  test::QueryBuilder Source;
  Source.AddSelectColumn(test::ColumnRef(u"a"));
  Source.AddTable(u"u");
  // Place 4 holds a source query, which is written in place of a VALUES list.
  Select.Query->SetArgument(4, Source.Release());
  EXPECT_EQ(StatementText(Select.Statement.get()), " INSERT INTO \"t\" SELECT ALL \"a\" FROM \"u\"");

  // With line breaks every part starts a line; the query node alone is
  // enough.
  TQRVExprBuilder Builder;
  // BuildInsert takes the query node directly. With line breaks, every part, the first included,
  // starts with CRLF instead of the leading space.
  Builder.SetIncludeLineBreaks(true);
  Builder.BuildInsert(Columns.Query);
  EXPECT_EQ(Utf16ToUtf8(Builder.ExpressionLiteral()), "\r\nINSERT INTO \"t\"\r\n(\"a\", \"b\")\r\nVALUES (1, 2)");
}

TEST(SqlBuild, UpdateAndDeleteStatements) {
  // The UPDATE's target gets the correlation name x, written with AS.
  DML Update(toUPDATE, u"t", 8);
  Update.Target->SetCorrelationName(u"x");
  Update.Query->ArgumentTokens(2)->AddArgument(test::ColumnRef(u"a"));
  Update.Query->ArgumentTokens(3)->AddArgument(test::IntConst(1));
  // A row of targets is written whole.
  Update.Query->ArgumentTokens(2)->AddArgument(test::RowValue({test::ColumnRef(u"b"), test::ColumnRef(u"c")}));
  Update.Query->ArgumentTokens(3)->AddArgument(test::RowValue({test::IntConst(2), test::IntConst(3)}));
  EXPECT_EQ(StatementText(Update.Statement.get()), " UPDATE \"t\" AS \"x\" SET \"a\" = 1, (\"b\", \"c\") = (2, 3)");
  Update.SetWhere(test::Binary(toEQ, test::ColumnRef(u"a"), test::IntConst(0)));
  EXPECT_EQ(StatementText(Update.Statement.get()),
            " UPDATE \"t\" AS \"x\" SET \"a\" = 1, (\"b\", \"c\") = (2, 3) WHERE \"a\" = 0");

  DML Delete(toDELETE, u"t", 8);
  EXPECT_EQ(StatementText(Delete.Statement.get()), " DELETE FROM \"t\"");
  // The null second operand is not written: the IS NULL test reads "\"a\" IS NULL".
  Delete.SetWhere(test::ExtBinary(toISNULL, {test::ColumnRef(u"a"), test::NullConst()}));
  // A condition on the target is written before the WHERE condition and joined to it with AND:
  // "\"b\" > 1 AND \"a\" IS NULL".
  Delete.Target->ArgumentTokens(TableRefSlot::Conditions)
      ->AddArgument(test::Binary(toGT, test::ColumnRef(u"b"), test::IntConst(1)));
  EXPECT_EQ(StatementText(Delete.Statement.get()), " DELETE FROM \"t\" WHERE \"b\" > 1 AND \"a\" IS NULL");

  // Other statements write nothing; other nodes are expressions.
  test::OwnedTokenTree Drop(test::NewNode(ttDYNSTATEMENT, toDROP));
  EXPECT_EQ(StatementText(Drop.get()), "");
  test::OwnedTokenTree Sum(test::Binary(toADD, test::IntConst(1), test::IntConst(2)));
  EXPECT_EQ(StatementText(Sum.get()), "1 + 2");
}

// Each BuildExpr appends to the existing text, and building null appends nothing. Two builds
// therefore give "\"a\"\"a\"", and only ClearExpr empties the text.
TEST(SqlBuild, ClearExprEmptiesTheText) {
  test::OwnedTokenTree Tree = Parse(u"a", false);
  TQRVExprBuilder Builder;
  Builder.BuildExpr(Tree.get());
  Builder.BuildExpr(nullptr);
  Builder.BuildExpr(Tree.get());
  EXPECT_EQ(Utf16ToUtf8(Builder.ExpressionLiteral()), "\"a\"\"a\"");
  Builder.ClearExpr();
  EXPECT_EQ(Builder.ExpressionLiteral(), u"");
}

}  // namespace
}  // namespace qrv
