// Query validation through the parser and the validator double: joins put
// in order (RIGHT becomes LEFT, scope, multiple targets), select columns
// typed and named, INTO, RANGE, GROUP BY and ORDER BY items turned into
// select-column references, conditions moved to their tables without
// changing what outer joins return, aggregates named and given the hidden
// columns they are computed from, and the messages of each check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_double.h"
#include "qrvexpr_validate_querytest.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {
namespace {

class QueryValidationTest : public QueryValidationFixture {};

// --- Select list ----------------------------------------------------------------

struct SelectNamesCase {
  std::u16string_view Text;
  std::vector<std::string> Names;
};

TEST_F(QueryValidationTest, SelectColumnsAreNamedUniquely) {
  const SelectNamesCase Cases[] = {
      {u"SELECT a, a FROM t", {"a", "a1"}},
      {u"SELECT 1, 2", {"Expression", "Expression1"}},
      {u"SELECT a + 1, b * 2, 3 FROM t", {"Expression", "Expression1", "Expression2"}},
      {u"SELECT a AS __RowID FROM t", {"__RowID1"}},
      {u"SELECT a AS __rowid, b AS __RowID1 FROM t", {"__rowid1", "__RowID11"}},
      {u"SELECT a AS x, b AS X FROM t", {"x", "X1"}},
      {u"SELECT a AS \"\u00e9t\u00e9\", b AS \"\u00c9T\u00c9\" FROM t", {"\u00e9t\u00e9", "\u00c9T\u00c91"}},
      {u"SELECT a AS \"x \", b AS x FROM t", {"x ", "x1"}},
      {u"SELECT t.a, u.a, v.a FROM t, u, v", {"a", "a1", "a2"}},
      {u"SELECT * FROM u", {"a", "b", "c"}},
      {u"SELECT u.*, a FROM u", {"a", "b", "c", "a1"}},
      // Aggregates are named after their function and argument.
      {u"SELECT COUNT(*) FROM t", {"COUNT of ALL"}},
      {u"SELECT COUNT(*), COUNT(*) FROM t", {"COUNT of ALL", "COUNT of ALL1"}},
      {u"SELECT COUNT(a), SUM(t.b), MIN(a + 1), MAX(c) FROM t", {"COUNT of a", "SUM of b", "MIN of Expression", "MAX of c"}},
      {u"SELECT AVG(a), STDDEV(b), RUNSUM(a), LIST(c) FROM t", {"AVG of a", "STDDEV of b", "RUNSUM of a", "LIST of c"}},
      {u"SELECT SUM(a) AS total, SUM(a) + 1 FROM t", {"total", "Expression"}},
  };
  for (const SelectNamesCase& Case : Cases) {
    SCOPED_TRACE(Utf8(std::u16string(Case.Text)));
    ASSERT_EQ(Check(Case.Text), "");
    EXPECT_EQ(SelectNames(Root()), Case.Names);
  }
}

struct SelectTypeCase {
  std::u16string_view Text;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
};

TEST_F(QueryValidationTest, CharacterAndBytesSelectColumnsGetUsableLengths) {
  const SelectTypeCase Cases[] = {
      {u"SELECT CAST(a AS VARCHAR) FROM t", dtCharacter, 0, 60},
      {u"SELECT c FROM t", dtCharacter, 0, 10},
      {u"SELECT big FROM t", dtLargeObject, subCLOB, 0},
      {u"SELECT bin FROM t", dtLargeObject, subBLOB, 0},
      {u"SELECT CAST(a AS VARCHAR(1024)) FROM t", dtCharacter, 0, 1024},
      {u"SELECT CAST(a AS VARCHAR(1025)) FROM t", dtLargeObject, subCLOB, 0},
  };
  for (const SelectTypeCase& Case : Cases) {
    SCOPED_TRACE(Utf8(std::u16string(Case.Text)));
    ASSERT_EQ(Check(Case.Text), "");
    const TQRVExprToken* Column = SelectColumn(Root(), 0);
    EXPECT_EQ(Column->DataType(), Case.DataType);
    EXPECT_EQ(Column->SubType(), Case.SubType);
    if (Case.Length != 0) {
      EXPECT_EQ(Column->Length(), Case.Length);
    }
    // A query of one column stands for that column's value.
    EXPECT_EQ(Root()->DataType(), Case.DataType);
  }
}

// --- Messages ----------------------------------------------------------------------

struct QueryMessageCase {
  std::u16string_view Text;
  std::string Reason;
};

TEST_F(QueryValidationTest, InvalidQueriesRaiseTheirMessages) {
  const QueryMessageCase Cases[] = {
      {u"SELECT t.a FROM t, t", "Invalid expression \"t\" found, duplicate table or table correlation name found"},
      {u"SELECT x.a FROM t x, u X", "Invalid expression \"u\" AS \"X\" found, duplicate table or table correlation name found"},
      {u"SELECT a FROM t \"9x\"", "Invalid expression \"t\" AS \"9x\" found, invalid correlation name"},
      {u"SELECT NULL FROM t",
       "Invalid expression NULL found, a constant NULL value is not allowed as a SELECT expression"},
      {u"SELECT DISTINCT blob FROM t", "Invalid expression \"blob\" found, BLOB expressions not allowed"},
      {u"SELECT a FROM t GROUP BY blob", "Invalid expression \"blob\" found, BLOB expressions not allowed"},
      {u"SELECT a FROM t UNION SELECT a, b FROM u",
       "Invalid expression UNION SELECT ALL \"a\" AS \"a\", \"b\" AS \"b\" FROM \"u\" found, "
       "column counts do not match"},
      {u"SELECT blob FROM t UNION SELECT blob FROM t", "Invalid expression \"blob\" found, BLOB expressions not allowed"},
      {u"SELECT blob FROM t UNION ALL SELECT blob FROM t", ""},
      {u"SELECT t.a FROM t JOIN u ON t.a = v.a JOIN v ON u.c = v.c",
       "Invalid expression \"t\".\"a\" = \"v\".\"a\" found, this expression refers to a table or column that is not in scope yet"},
      {u"TABLE (SELECT a FROM t) d", "Expected column expression but instead found *"},
      {u"SELECT *", "Invalid expression * found, FROM clause required for any column references"},
      {u"SELECT a FROM t HAVING a > 1",
       "Invalid expression \"a\" found, GROUP BY clause required for any column references"},
      {u"SELECT a FROM t RANGE a", "Expected constant value but instead found \"a\""},
      {u"SELECT a FROM t RANGE 'x'", "Expected SmallInt, Integer, or BigInt expression but instead found 'x'"},
      {u"SELECT a, b INTO ? FROM t",
       "Invalid expression ? found, the number of SELECT column must match the number of INTO clause parameters"},
  };
  for (const QueryMessageCase& Case : Cases) {
    SCOPED_TRACE(Utf8(std::u16string(Case.Text)));
    EXPECT_EQ(Check(Case.Text), Case.Reason);
  }
}

TEST_F(QueryValidationTest, AggregatesAndColumnReferencesNeedTheirClauses) {
  const QueryMessageCase Cases[] = {
      {u"SELECT a, COUNT(*) FROM t",
       "Invalid expression \"a\" found, GROUP BY clause required for any column references"},
      {u"SELECT SUM(b), a + 1 FROM t",
       "Invalid expression \"a\" found, GROUP BY clause required for any column references"},
      {u"SELECT a, COUNT(*) FROM t GROUP BY a", ""},
      {u"SELECT COUNT(*) FROM t ORDER BY 1", "Invalid expression 1 found, ORDER BY clause not allowed"},
      {u"SELECT SUM(a), MAX(b) FROM t ORDER BY 2 DESC", "Invalid expression 2 found, ORDER BY clause not allowed"},
      // With a column beside the aggregate the result has rows to order.
      {u"SELECT a, COUNT(*) FROM t GROUP BY a ORDER BY 2", ""},
      {u"SELECT SUM(MAX(a)) FROM t", "Invalid expression SUM(MAX(\"a\")) found, nested aggregate functions not allowed"},
      {u"SELECT COUNT(a) + AVG(1 + MIN(b)) FROM t",
       "Invalid expression AVG(1 + MIN(\"b\")) found, nested aggregate functions not allowed"},
      {u"SELECT a FROM t GROUP BY a HAVING SUM(COUNT(b)) > 1",
       "Invalid expression SUM(COUNT(\"b\")) found, nested aggregate functions not allowed"},
      {u"SELECT a FROM t GROUP BY a HAVING COUNT(*) > 1", ""},
  };
  for (const QueryMessageCase& Case : Cases) {
    SCOPED_TRACE(Utf8(std::u16string(Case.Text)));
    EXPECT_EQ(Check(Case.Text), Case.Reason);
  }
}

// The hidden select columns of a query, by name.
std::vector<std::string> HiddenAggregateNames(const TQRVExprToken* Query) {
  std::vector<std::string> Names;
  const TQRVExprToken* List = Query->ArgumentTokens(QuerySlot::SelectList);
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I)
    if (const TQRVExprToken* Column = List->ArgumentTokens(I); Column != nullptr && Column->Hidden())
      Names.push_back(Utf8(Column->CorrelationName()));
  return Names;
}

TEST_F(QueryValidationTest, AveragesAndDeviationsKeepTheirPartsInHiddenColumns) {
  struct HiddenPartsCase {
    std::u16string_view Text;
    std::vector<std::string> Hidden;
  };
  const HiddenPartsCase Cases[] = {
      {u"SELECT AVG(a) FROM t", {"SUM of a", "COUNT of a"}},
      {u"SELECT STDDEV(a) FROM t", {"SUM of a", "SUM SQUARES of a", "COUNT of a"}},
      {u"SELECT RUNSUM(b) FROM t", {"SUM of b"}},
      // One hidden column serves every call that needs the same part.
      {u"SELECT AVG(a), STDDEV(a) FROM t", {"SUM of a", "COUNT of a", "SUM SQUARES of a"}},
      {u"SELECT AVG(a), AVG(b) FROM t", {"SUM of a", "COUNT of a", "SUM of b", "COUNT of b"}},
      // The parts' own names differ, so neither takes a counter.
      {u"SELECT AVG(a + 1) FROM t", {"SUM of Expression", "COUNT of Expression"}},
      {u"SELECT SUM(a), COUNT(*) FROM t", {}},
  };
  for (const HiddenPartsCase& Case : Cases) {
    SCOPED_TRACE(Utf8(std::u16string(Case.Text)));
    ASSERT_EQ(Check(Case.Text), "");
    EXPECT_EQ(HiddenAggregateNames(Root()), Case.Hidden);
  }

  // The call refers to its parts; they are typed like the aggregates they
  // compute.
  ASSERT_EQ(Check(u"SELECT STDDEV(a) FROM t"), "");
  const TQRVExprToken* Call = SelectColumn(Root(), 0)->ArgumentTokens(SelectColumnSlot::Expression);
  ASSERT_EQ(Call->NumArguments(), 4);
  for (int32_t P = 1; P <= 3; ++P) {
    const TQRVExprToken* Part = Call->ArgumentTokens(P);
    EXPECT_EQ(Part->TokenType(), ttSELECTCOLUMNREF);
    EXPECT_EQ(Part->SourceToken(), SelectColumn(Root(), P));
    EXPECT_EQ(Part->DataType(), SelectColumn(Root(), P)->DataType());
  }
  EXPECT_EQ(SelectColumn(Root(), 3)->DataType(), dtInteger);
}

TEST_F(QueryValidationTest, AggregatesInsideExpressionsReferToSelectColumns) {
  ASSERT_EQ(Check(u"SELECT a + SUM(b), SUM(b) FROM t GROUP BY a"), "");
  const TQRVExprToken* Sum = SelectColumn(Root(), 1);
  TQRVExprToken* Plus = SelectColumn(Root(), 0)->ArgumentTokens(SelectColumnSlot::Expression);
  const std::vector<TQRVExprToken*> Refs = FindNodes(Plus, ttSELECTCOLUMNREF);
  ASSERT_EQ(Refs.size(), 2U);
  // a is the hidden GROUP BY column; SUM(b) the written select column.
  EXPECT_EQ(Refs[0]->SourceToken(), SelectColumn(Root(), 2));
  EXPECT_TRUE(SelectColumn(Root(), 2)->Hidden());
  EXPECT_EQ(Refs[1]->SourceToken(), Sum);
  EXPECT_EQ(SelectColumn(Root(), 3), nullptr);

  // An aggregate of HAVING alone is computed by a hidden column; one of
  // the select list is shared.
  ASSERT_EQ(Check(u"SELECT b, SUM(a) FROM t GROUP BY b HAVING COUNT(*) > 1 AND SUM(a) < 9"), "");
  EXPECT_EQ(HiddenAggregateNames(Root()), std::vector<std::string>{"COUNT of ALL"});
  const std::vector<TQRVExprToken*> HavingRefs =
      FindNodes(Root()->ArgumentTokens(QuerySlot::Having), ttSELECTCOLUMNREF);
  ASSERT_EQ(HavingRefs.size(), 2U);
  EXPECT_EQ(HavingRefs[0]->SourceToken(), SelectColumn(Root(), 2));
  EXPECT_EQ(HavingRefs[1]->SourceToken(), SelectColumn(Root(), 1));
  EXPECT_EQ(FindNodes(Root()->ArgumentTokens(QuerySlot::Having), ttFUNCREF).size(), 0U);
}

TEST_F(QueryValidationTest, AnAggregateAsAGroupByItemIsRefused) {
  // The parser never gives one; a tree built otherwise is refused before
  // the aggregate is looked at.
  OwnedTokenTree Tree = Expr.ParseOwned(u"SELECT a FROM t GROUP BY a, b");
  TQRVExprToken* Item = Tree->ArgumentTokens(QuerySlot::GroupBy)->ArgumentTokens(1);
  TQRVExprToken* Column = Item->ArgumentTokens(SelectColumnRefSlot::Expression);
  Item->SetArgument(SelectColumnRefSlot::Expression, FuncRef(toSUM, {Column}));
  Expr.Adopt(Tree.release());
  EXPECT_EQ(Reason(), "Invalid expression SUM(\"b\") found, aggregate functions not allowed in the GROUP BY clause");
}

TEST_F(QueryValidationTest, TooManyGroupByOrOrderByItemsAreRefused) {
  auto ManyItems = [](std::u16string_view Clause, int Count) {
    std::u16string Text = u"SELECT a FROM t ";
    Text += Clause;
    for (int I = 0; I < Count; ++I) Text += I == 0 ? u" a" : u", a";
    return Text;
  };
  EXPECT_EQ(Check(ManyItems(u"GROUP BY", 256)), "");
  EXPECT_EQ(Check(ManyItems(u"GROUP BY", 257)),
            "Invalid expression \"a\" found, the maximum number of GROUP BY columns (256) exceeded");
  EXPECT_EQ(Check(ManyItems(u"ORDER BY", 256)), "");
  EXPECT_EQ(Check(ManyItems(u"ORDER BY", 257)),
            "Invalid expression \"a\" found, the maximum number of ORDER BY columns (256) exceeded");
}

// --- INTO and RANGE ----------------------------------------------------------------

TEST_F(QueryValidationTest, IntoTargetsBecomeOutputParametersTypedLikeTheirColumns) {
  ASSERT_EQ(Check(u"SELECT c, t.a INTO ?, ? FROM t JOIN u ON t.a = u.a AND u.b = ? WHERE t.b > ?"), "");
  const TQRVExprToken* Declared = Root()->ArgumentTokens(QuerySlot::Parameters);
  ASSERT_EQ(Declared->NumArguments(), 4);
  // Declared in text order: the INTO targets, the join condition's (which
  // is validated with the FROM list, before the select list), then
  // WHERE's.
  const TQRVExprToken* Into = Root()->ArgumentTokens(QuerySlot::Into);
  EXPECT_EQ(Into->ArgumentTokens(0)->SourceToken(), Declared->ArgumentTokens(0));
  EXPECT_EQ(Declared->ArgumentTokens(0)->TokenOperator(), toOUTPUT);
  EXPECT_EQ(Declared->ArgumentTokens(0)->DataType(), dtCharacter);
  EXPECT_EQ(Declared->ArgumentTokens(1)->TokenOperator(), toOUTPUT);
  EXPECT_EQ(Declared->ArgumentTokens(1)->DataType(), dtInteger);
  EXPECT_EQ(FindNode(FromItem(Root(), 1), ttDYNPARAMREF)->SourceToken(), Declared->ArgumentTokens(2));
  EXPECT_EQ(Declared->ArgumentTokens(2)->TokenOperator(), toINPUT);
  EXPECT_EQ(Declared->ArgumentTokens(3)->TokenOperator(), toINPUT);
  // The validator is back to input parameters afterwards, also after a
  // failure.
  EXPECT_EQ(Validater.ParamOperator(), toINPUT);
  EXPECT_EQ(Check(u"SELECT a INTO a FROM t"), "Expected dynamic parameter but instead found \"a\"");
  EXPECT_EQ(Validater.ParamOperator(), toINPUT);
}

TEST_F(QueryValidationTest, RangeBoundsAreIntegerConstantsOrParameters) {
  ASSERT_EQ(Check(u"SELECT a FROM t RANGE ? TO 5"), "");
  const TQRVExprToken* Declared = Root()->ArgumentTokens(QuerySlot::Parameters);
  ASSERT_EQ(Declared->NumArguments(), 1);
  EXPECT_EQ(Declared->ArgumentTokens(0)->DataType(), dtInteger);
  EXPECT_EQ(Check(u"SELECT a FROM t RANGE 1 TO b"), "Expected constant value but instead found \"b\"");
}

// --- Joins ---------------------------------------------------------------------------

TEST_F(QueryValidationTest, RightOuterJoinIsTheEquivalentLeftOuterJoin) {
  ASSERT_EQ(Check(u"SELECT t.a, u.b FROM t RIGHT OUTER JOIN u ON t.a = u.a AND t.b = u.b"), "");
  const std::string Right = Dump(Root());
  ASSERT_EQ(Check(u"SELECT t.a, u.b FROM u LEFT OUTER JOIN t ON u.a = t.a AND u.b = t.b"), "");
  EXPECT_EQ(Dump(Root()), Right);
  EXPECT_EQ(Text(Root()), "SELECT ALL t.a AS a, u.b AS b FROM u LEFT OUTER JOIN t ON u.a = t.a AND u.b = t.b");
}

// Commas cross the outer join as a whole, before it or after it: the
// right table drives it and carries the comma joins, and the text written
// out reads back into the same tree.
TEST_F(QueryValidationTest, ACommaBesideARightOuterJoinCrossesTheRightTable) {
  struct Case {
    std::u16string Query;
    std::string Written;
  };
  const std::vector<Case> Cases = {
      {u"SELECT t.a FROM t RIGHT OUTER JOIN u ON t.a = u.a, v",
       "SELECT ALL t.a AS a FROM u LEFT OUTER JOIN t ON u.a = t.a, v"},
      {u"SELECT t.a FROM t, u RIGHT OUTER JOIN v ON u.a = v.a",
       "SELECT ALL t.a AS a FROM t, v LEFT OUTER JOIN u ON v.a = u.a"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.Query));
    ASSERT_EQ(Check(C.Query), "");
    const std::string Tree = Dump(Root());
    EXPECT_EQ(Text(Root()), C.Written);
    const std::string Written = Text(Root());
    ASSERT_EQ(Check(std::u16string(Written.begin(), Written.end())), "");
    EXPECT_EQ(Dump(Root()), Tree);
  }
}

TEST_F(QueryValidationTest, JoinsMoveToTheTableTheirConditionsName) {
  ASSERT_EQ(Check(u"SELECT t.a FROM t JOIN u ON t.a = u.a JOIN v ON t.b = v.a"), "");
  // v joins t, not u, whose join list the text put it in.
  const TQRVExprToken* Joins = FromItem(Root(), 0)->ArgumentTokens(TableRefSlot::Joins);
  ASSERT_EQ(Joins->NumArguments(), 2);
  std::vector<std::string> Targets;
  for (int32_t J = 0; J < Joins->NumArguments(); ++J) {
    Targets.push_back(Utf8(Joins->ArgumentTokens(J)->TargetToken()->Name()));
    EXPECT_EQ(Joins->ArgumentTokens(J)->Position(), J);
  }
  EXPECT_EQ(Targets, (std::vector<std::string>{"u", "v"}));
  EXPECT_EQ(FromItem(Root(), 1)->ArgumentTokens(TableRefSlot::Joins)->NumArguments(), 0);
  EXPECT_EQ(Text(Root()), "SELECT ALL t.a AS a FROM t INNER JOIN u ON t.a = u.a INNER JOIN v ON t.b = v.a");
}

TEST_F(QueryValidationTest, ATableTargetedByACycleOfJoinsIsRefused) {
  // t JOIN u, u JOIN t and v JOIN t: no order of reversals leaves each
  // table the target of one join; the loop ends and the check raises.
  QueryBuilder Builder;
  TQRVExprToken* T = Builder.AddTable(u"t");
  TQRVExprToken* U = Builder.AddTable(u"u");
  TQRVExprToken* V = Builder.AddTable(u"v");
  Builder.AddSelectColumn(ColumnRef(u"a", T));
  Builder.Join(T, toINNERJOIN, U, Binary(toEQ, ColumnRef(u"a", T), ColumnRef(u"a", U)));
  Builder.Join(U, toINNERJOIN, T, Binary(toEQ, ColumnRef(u"b", U), ColumnRef(u"b", T)));
  Builder.Join(V, toINNERJOIN, T, Binary(toEQ, ColumnRef(u"c", V), ColumnRef(u"a", T)));
  Expr.Adopt(Builder.Release());
  EXPECT_EQ(ValidationReason(Expr).find("this table is the target of multiple join conditions") != std::string::npos,
            true)
      << ValidationReason(Expr);
}

// --- Distribution ----------------------------------------------------------------------

TEST_F(QueryValidationTest, SingleTableConditionsMoveToTheirTables) {
  ASSERT_EQ(Check(u"SELECT t.a FROM t, u WHERE t.a = 1 AND t.b = u.c"), "");
  EXPECT_EQ(Conditions(FromItem(Root(), 0)), std::vector<std::string>{"t.a = 1"});
  EXPECT_EQ(Conditions(Root()->ArgumentTokens(QuerySlot::Where)), std::vector<std::string>{"t.b = u.c"});

  // A comparison with its column on the right is mirrored first; NOT is
  // pushed down; a condition without columns goes to the first table.
  ASSERT_EQ(Check(u"SELECT t.a FROM t, u WHERE 5 < u.b AND NOT (t.a = 1 OR t.b > 2) AND 1 = 1"), "");
  EXPECT_EQ(Conditions(FromItem(Root(), 0)), (std::vector<std::string>{"(t.a <> 1 AND t.b <= 2)", "1 = 1"}));
  EXPECT_EQ(Conditions(FromItem(Root(), 1)), std::vector<std::string>{"u.b > 5"});
  EXPECT_EQ(Root()->ArgumentTokens(QuerySlot::Where), nullptr);

  // An OR over two tables and a correlated sub-query stay.
  ASSERT_EQ(Check(u"SELECT t.a FROM t, u WHERE (t.a = 1 OR u.b = 2) AND t.b = (SELECT v.c FROM v WHERE v.a = t.a)"),
            "");
  EXPECT_EQ(Conditions(Root()->ArgumentTokens(QuerySlot::Where)),
            std::vector<std::string>{"(t.a = 1 OR u.b = 2) AND t.b = (SELECT ALL v.c AS c FROM v WHERE v.a = t.a)"});
  EXPECT_EQ(Conditions(FromItem(Root(), 0)), std::vector<std::string>{});
}

TEST_F(QueryValidationTest, OuterJoinConditionsKeepTheirMeaning) {
  // a.x = 1 restricts the join to b; moved to a it would drop the a rows
  // that the first outer join keeps.
  ASSERT_EQ(Check(u"SELECT c.a FROM t c LEFT JOIN u a ON c.a = a.a LEFT JOIN v b ON a.b = 1 AND a.a = b.a"), "");
  const TQRVExprToken* A = FromItem(Root(), 1);
  const TQRVExprToken* JoinB = A->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0);
  EXPECT_EQ(Conditions(JoinB), std::vector<std::string>{"a.b = 1 AND a.a = b.a"});
  EXPECT_EQ(Conditions(A), std::vector<std::string>{});

  // A condition on the outer join's own target filters that table first.
  ASSERT_EQ(Check(u"SELECT t.a FROM t LEFT OUTER JOIN u ON t.a = u.a AND u.b = 1"), "");
  EXPECT_EQ(Conditions(FromItem(Root(), 1)), std::vector<std::string>{"u.b = 1"});
  EXPECT_EQ(Text(Root()), "SELECT ALL t.a AS a FROM t LEFT OUTER JOIN u ON t.a = u.a AND u.b = 1");

  // Every condition would move: the last one stays, and the join stays an
  // outer join rather than a cross join that loses the rows of t.
  ASSERT_EQ(Check(u"SELECT t.a FROM t LEFT OUTER JOIN u ON u.b = 1"), "");
  const TQRVExprToken* Join = FromItem(Root(), 0)->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0);
  EXPECT_EQ(Join->TokenOperator(), toLEFTOUTERJOIN);
  EXPECT_EQ(Conditions(Join), std::vector<std::string>{"u.b = 1"});

  // A WHERE condition on an outer target stays in WHERE.
  ASSERT_EQ(Check(u"SELECT t.a FROM t LEFT OUTER JOIN u ON t.a = u.a WHERE u.b IS NULL AND t.b = 2"), "");
  EXPECT_EQ(Conditions(Root()->ArgumentTokens(QuerySlot::Where)), std::vector<std::string>{"u.b IS NULL"});
  EXPECT_EQ(Conditions(FromItem(Root(), 0)), std::vector<std::string>{"t.b = 2"});
}

TEST_F(QueryValidationTest, InnerJoinWithoutJoinConditionsBecomesACrossJoin) {
  ASSERT_EQ(Check(u"SELECT t.a FROM t JOIN u ON u.b = 1"), "");
  const TQRVExprToken* Join = FromItem(Root(), 0)->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0);
  EXPECT_EQ(Join->TokenOperator(), toCROSSJOIN);
  EXPECT_EQ(Conditions(FromItem(Root(), 1)), std::vector<std::string>{"u.b = 1"});

  // With another join beside it, the empty join goes.
  ASSERT_EQ(Check(u"SELECT t.a FROM t JOIN u ON t.a = u.a JOIN v ON v.c = 2"), "");
  EXPECT_EQ(FromItem(Root(), 0)->ArgumentTokens(TableRefSlot::Joins)->NumArguments(), 1);
  EXPECT_EQ(Conditions(FromItem(Root(), 2)), std::vector<std::string>{"v.c = 2"});
}

// --- GROUP BY and ORDER BY -------------------------------------------------------------

TEST_F(QueryValidationTest, SortItemsReferToSelectColumnsAndKeepDirectionAndCollation) {
  ASSERT_EQ(Check(u"SELECT a, c FROM t ORDER BY c COLLATE DEU_CI DESC, a"), "");
  const TQRVExprToken* OrderBy = Root()->ArgumentTokens(QuerySlot::OrderBy);
  const TQRVExprToken* First = OrderBy->ArgumentTokens(0);
  const TQRVExprToken* Ref = First->ArgumentTokens(SelectColumnRefSlot::Expression);
  EXPECT_EQ(Ref->TokenType(), ttSELECTCOLUMNREF);
  EXPECT_EQ(Ref->SourceToken(), SelectColumn(Root(), 1));
  EXPECT_EQ(Ref->NumArguments(), 0);
  EXPECT_EQ(First->ArgumentTokens(SelectColumnRefSlot::Direction)->TokenOperator(), toDESC);
  EXPECT_EQ(Text(Root()), "SELECT ALL a AS a, c AS c FROM t ORDER BY c COLLATE DEU_CI DESC, a");

  // By output name, by expression, or through a hidden column.
  ASSERT_EQ(Check(u"SELECT a + 1 AS x, b FROM t GROUP BY x, t.b, a * 2"), "");
  const TQRVExprToken* GroupBy = Root()->ArgumentTokens(QuerySlot::GroupBy);
  EXPECT_EQ(GroupBy->ArgumentTokens(0)->ArgumentTokens(0)->SourceToken(), SelectColumn(Root(), 0));
  EXPECT_EQ(GroupBy->ArgumentTokens(1)->ArgumentTokens(0)->SourceToken(), SelectColumn(Root(), 1));
  const TQRVExprToken* Hidden = SelectColumn(Root(), 2);
  ASSERT_NE(Hidden, nullptr);
  EXPECT_TRUE(Hidden->Hidden());
  EXPECT_EQ(Hidden->Position(), 2);
  EXPECT_EQ(Hidden->CorrelationName(), u"Expression");
  EXPECT_EQ(GroupBy->ArgumentTokens(2)->ArgumentTokens(0)->SourceToken(), Hidden);
  EXPECT_EQ(Text(Root()), "SELECT ALL a + 1 AS x, b AS b FROM t GROUP BY a + 1, b, a * 2");
}

TEST_F(QueryValidationTest, CharacterConstantsMatchOnlyWhenEqualExactly) {
  ASSERT_EQ(Check(u"SELECT c = 'X' FROM t GROUP BY c = 'x'"), "");
  EXPECT_NE(SelectColumn(Root(), 1), nullptr) << "the item 'x' needs a hidden column of its own";
  ASSERT_EQ(Check(u"SELECT c = 'X' FROM t GROUP BY c = 'X'"), "");
  EXPECT_EQ(SelectColumn(Root(), 1), nullptr);
  // Other constants compare ignoring case.
  ASSERT_EQ(Check(u"SELECT a = 1E2 FROM t GROUP BY a = 1e2"), "");
  EXPECT_EQ(SelectColumn(Root(), 1), nullptr);
}

TEST_F(QueryValidationTest, AnInSubQueryIsOrderedByItsVisibleColumns) {
  ASSERT_EQ(Check(u"SELECT a FROM t WHERE a IN (SELECT b FROM u)"), "");
  const TQRVExprToken* Sub = FindNodes(Root(), ttQUERY).at(1);
  EXPECT_EQ(Sub->TokenOperator(), toUNCORRELATED);
  const TQRVExprToken* OrderBy = Sub->ArgumentTokens(QuerySlot::OrderBy);
  ASSERT_NE(OrderBy, nullptr);
  ASSERT_EQ(OrderBy->NumArguments(), 1);
  EXPECT_EQ(OrderBy->ArgumentTokens(0)->ArgumentTokens(0)->SourceToken(), SelectColumn(Sub, 0));
  // One written stays as it is; EXISTS and scalar sub-queries get none.
  ASSERT_EQ(Check(u"SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY c)"), "");
  EXPECT_EQ(FindNodes(Root(), ttQUERY).at(1)->ArgumentTokens(QuerySlot::OrderBy)->NumArguments(), 1);
  ASSERT_EQ(Check(u"SELECT a FROM t WHERE a = (SELECT b FROM u WHERE u.a = t.a)"), "");
  const TQRVExprToken* Scalar = FindNodes(Root(), ttQUERY).at(1);
  EXPECT_EQ(Scalar->TokenOperator(), toCORRELATED);
  EXPECT_EQ(Scalar->ArgumentTokens(QuerySlot::OrderBy), nullptr);
}

// --- Unlock -------------------------------------------------------------------------------

TEST_F(QueryValidationTest, UnlockClosesWhatHavingAndSubQueriesOpened) {
  Catalog.AddTable(u"u", {{u"a", dtInteger}, {u"b", dtInteger}}, u"db1");
  ASSERT_EQ(Check(u"SELECT a FROM t GROUP BY a HAVING a IN (SELECT b FROM db1.u)"), "");
  EXPECT_GT(Expr.Opens(u"db1"), 0);
  Expr.Unlock();
  EXPECT_EQ(Expr.Opens(u"db1"), Expr.Closes(u"db1"));
  for (const TQRVExprToken* Node : FindNodes(Root(), ttTABLEREF)) EXPECT_FALSE(Node->DatabaseOpen());
}

}  // namespace
}  // namespace qrv::test
