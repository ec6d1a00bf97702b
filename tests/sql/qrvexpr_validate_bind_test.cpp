// Name binding: names inside routines (variables, arrays, parameters,
// cursors, statements), columns of the tables of the enclosing queries
// with correlation, dynamic parameters, collations, trigger row columns,
// and the Boolean leaves of filter conditions. Block trees are built by
// hand in the parser's layout; queries are parsed, and their reference
// nodes validated one at a time.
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

// The reference named Name qualified by Source ("" for none), in tree order.
TQRVExprToken* BindColumnNamed(TQRVExprToken* Root, std::u16string_view Source, std::u16string_view Name) {
  for (TQRVExprToken* Column : FindNodes(Root, ttCOLUMNREF))
    if (Column->Name() == Name && Column->SourceName() == Source) return Column;
  return nullptr;
}

class ValidaterBindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"flag", dtBoolean}, {u"name", dtCharacter}, {u"x", dtCharacter},
                            {u"p", dtDate}});
    Catalog.AddTable(u"u", {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtInteger}});
    Catalog.AddTable(u"v", {{u"c", dtInteger}});
  }

  // Validates Node, which stays in the test's tree.
  std::string ValidateNode(TQRVExprToken* Node) {
    Expr.Borrow(Node);
    return ValidationReason(Expr);
  }

  FakeCatalog Catalog;
  TQRVExprValidater Validater{true};
  ValidaterDouble Expr{Catalog, Validater};
};

// --- Inside routines -----------------------------------------------------------

// PROCEDURE Proc(p INTEGER)
// BEGIN
//   DECLARE x BOOLEAN; DECLARE arr INTEGER ARRAY[10];
//   DECLARE c CURSOR FOR s; DECLARE st STATEMENT;
//   SET <references of the outer block>;
//   BEGIN DECLARE x DATE; SET <references of the inner block>; END
// END
class ValidaterRoutineBindTest : public ValidaterBindTest {
 protected:
  void SetUp() override {
    ValidaterBindTest::SetUp();
    Expr.DefaultTableName = u"t";
    Outer = ControlNode(toSET, {});
    Inner = ControlNode(toSET, {});
    TQRVExprToken* InnerBlock = BlockNode({DeclareVariables({u"x"}, dtDate)}, {Inner});
    TQRVExprToken* Body = BlockNode({DeclareVariables({u"x"}, dtBoolean), DeclareVariables({u"arr"}, dtInteger, true),
                                     DeclareCursor(u"c", u"s"), DeclareStatements({u"st"})},
                                    {Outer, InnerBlock});
    Routine.reset(RoutineNode(ttPROCEDURE, u"Proc", {ParamNode(u"p", dtInteger)}, Body));
  }

  // A reference placed in the outer (or inner) block's statement.
  TQRVExprToken* Place(TQRVExprToken* Ref, bool InInner = false) {
    (InInner ? Inner : Outer)->AddArgument(Ref);
    return Ref;
  }
  TQRVExprToken* Column(std::u16string_view Name, bool InInner = false) {
    return Place(RefNode(ttCOLUMNREF, Name), InInner);
  }
  TQRVExprToken* Element(std::u16string_view Name) {
    TQRVExprToken* Ref = Column(Name);
    Ref->SetArgument(ColumnRefSlot::Element, NewNode(ttCLAUSE, toNONE, {IntConst(1)}));
    return Ref;
  }
  TQRVExprToken* Declaration(TQRVExprToken* Block, int32_t Declare, int32_t Name = 0) {
    return Block->ArgumentTokens(BlockSlot::Declarations)
        ->ArgumentTokens(Declare)
        ->ArgumentTokens(DeclareSlot::Names)
        ->ArgumentTokens(Name);
  }
  TQRVExprToken* Body() const { return Routine->ArgumentTokens(RoutineSlot::Body); }
  TQRVExprToken* InnerBody() const {
    return Body()->ArgumentTokens(BlockSlot::Statements)->ArgumentTokens(1);
  }

  OwnedTokenTree Routine;
  TQRVExprToken* Outer = nullptr;
  TQRVExprToken* Inner = nullptr;
};

TEST_F(ValidaterRoutineBindTest, UnqualifiedNamesBindToVariablesThenParametersThenColumns) {
  struct BindNameCase {
    TQRVExprToken* Ref;
    TQRVTokenType Kind;
    TQRVExprToken* Source;
    int32_t DataType;
  };
  TQRVExprToken* Params = Routine->ArgumentTokens(RoutineSlot::Parameters);
  const std::vector<BindNameCase> Cases = {
      // x is a column of t too (VarChar): the variable wins.
      {Column(u"x"), ttVARIABLEREF, Declaration(Body(), 0), dtBoolean},
      {Column(u"X"), ttVARIABLEREF, Declaration(Body(), 0), dtBoolean},
      // The innermost block first.
      {Column(u"x", true), ttVARIABLEREF, Declaration(InnerBody(), 0), dtDate},
      {Column(u"arr"), ttARRAYREF, Declaration(Body(), 1), dtInteger},
      {Element(u"arr"), ttARRAYELEMENTREF, Declaration(Body(), 1), dtInteger},
      // p is a Date column of t: the parameter wins.
      {Column(u"p"), ttPARAMREF, Params->ArgumentTokens(0), dtInteger},
      {Column(u"name"), ttCOLUMNREF, nullptr, dtCharacter},
      // References written as variables: a parameter of the name will do.
      {Place(RefNode(ttVARIABLEREF, u"arr")), ttARRAYREF, Declaration(Body(), 1), dtInteger},
      {Place(RefNode(ttVARIABLEREF, u"p")), ttPARAMREF, Params->ArgumentTokens(0), dtInteger},
      {Place(RefNode(ttPARAMREF, u"P")), ttPARAMREF, Params->ArgumentTokens(0), dtInteger},
  };
  for (size_t I = 0; I < Cases.size(); ++I) {
    const BindNameCase& Case = Cases[I];
    EXPECT_EQ(ValidateNode(Case.Ref), "") << I;
    EXPECT_EQ(Case.Ref->TokenType(), Case.Kind) << I;
    EXPECT_EQ(Case.Ref->SourceToken(), Case.Source) << I;
    EXPECT_EQ(Case.Ref->DataType(), Case.DataType) << I;
  }
  // Only the column asked the catalog, and only it was reported found.
  EXPECT_EQ(Expr.ColumnsFound(), std::vector<std::u16string>{u"name"});
}

TEST_F(ValidaterRoutineBindTest, AnArrayElementValidatesItsIndex) {
  TQRVExprToken* Ref = Column(u"arr");
  Ref->SetArgument(ColumnRefSlot::Element, NewNode(ttCLAUSE, toNONE, {RefNode(ttCOLUMNREF, u"p")}));
  EXPECT_EQ(ValidateNode(Ref), "");
  EXPECT_EQ(Ref->TokenType(), ttARRAYELEMENTREF);
  const TQRVExprToken* Index = Ref->ArgumentTokens(ColumnRefSlot::Element)->ArgumentTokens(0);
  EXPECT_EQ(Index->TokenType(), ttPARAMREF);
}

TEST_F(ValidaterRoutineBindTest, CursorsAndStatementsBindToTheirDeclarations) {
  TQRVExprToken* Cursor = Place(RefNode(ttCURSORREF, u"C"));
  TQRVExprToken* CursorStatement = Place(RefNode(ttSTATEMENTREF, u"s"));
  TQRVExprToken* Declared = Place(RefNode(ttSTATEMENTREF, u"st"));
  TQRVExprToken* FromInner = Place(RefNode(ttCURSORREF, u"c"), true);
  for (TQRVExprToken* Ref : {Cursor, CursorStatement, Declared, FromInner}) EXPECT_EQ(ValidateNode(Ref), "");
  TQRVExprToken* CursorDeclaration = Declaration(Body(), 2);
  EXPECT_EQ(Cursor->SourceToken(), CursorDeclaration);
  EXPECT_EQ(FromInner->SourceToken(), CursorDeclaration);
  EXPECT_EQ(CursorStatement->SourceToken(), CursorDeclaration->ArgumentTokens(CursorDeclSlot::Statement));
  EXPECT_EQ(Declared->SourceToken(), Declaration(Body(), 3));
}

TEST_F(ValidaterRoutineBindTest, UnknownReferencesAreNamedInTheInvalidForm) {
  struct BindUnknownCase {
    TQRVExprToken* Ref;
    std::string Reason;
  };
  const std::vector<BindUnknownCase> Cases = {
      {Place(NewNode(ttDYNPARAMREF)), "Invalid expression ? found, the referenced dynamic parameter does not exist"},
      {Place(RefNode(ttPARAMREF, u"q")), "Invalid expression q found, the referenced parameter does not exist"},
      {Place(RefNode(ttVARIABLEREF, u"q")), "Invalid expression q found, the referenced variable does not exist"},
      {Place(RefNode(ttCURSORREF, u"q")), "Invalid expression q found, the referenced cursor does not exist"},
      {Place(RefNode(ttSTATEMENTREF, u"q")), "Invalid expression q found, the referenced statement does not exist"},
      // A cursor is no statement, and a statement no cursor.
      {Place(RefNode(ttSTATEMENTREF, u"c")), "Invalid expression c found, the referenced statement does not exist"},
      {Place(RefNode(ttCURSORREF, u"st")), "Invalid expression st found, the referenced cursor does not exist"},
      // Only an array takes a subscript; a column would silently lose it.
      {Element(u"x"), "Expected array variable element name expression but instead found \"x\" [1]"},
      {Element(u"a"), "Expected array variable element name expression but instead found \"a\" [1]"},
  };
  for (const BindUnknownCase& Case : Cases) EXPECT_EQ(ValidateNode(Case.Ref), Case.Reason);
}

// --- Columns of queries ------------------------------------------------------------

TEST_F(ValidaterBindTest, QualifiersNameCorrelationNamesFirstAndTableNamesOnTheSecondPass) {
  OwnedTokenTree Query = Expr.ParseOwned(u"SELECT t.a, x.a, a, b, u.c FROM t x, t, u");
  TQRVExprToken* First = FromItem(Query.get(), 0);   // t x
  TQRVExprToken* Second = FromItem(Query.get(), 1);  // t
  TQRVExprToken* Third = FromItem(Query.get(), 2);   // u
  const std::vector<TQRVExprToken*> Sources = {Second, First, First, Third, Third};
  for (int32_t I = 0; I < 5; ++I) {
    TQRVExprToken* Column = SelectExpression(Query.get(), I);
    EXPECT_EQ(ValidateNode(Column), "") << I;
    EXPECT_EQ(Column->SourceToken(), Sources[I]) << I;
    EXPECT_EQ(Column->DataType(), dtInteger) << I;
  }
  // Without a table of that name, t.a finds t through its table name.
  OwnedTokenTree Renamed = Expr.ParseOwned(u"SELECT t.a FROM t x");
  TQRVExprToken* Column = SelectExpression(Renamed.get(), 0);
  EXPECT_EQ(ValidateNode(Column), "");
  EXPECT_EQ(Column->SourceToken(), FromItem(Renamed.get(), 0));
  EXPECT_EQ(Expr.ColumnsFound(), (std::vector<std::u16string>{u"a", u"a", u"a", u"b", u"c", u"a"}));
}

TEST_F(ValidaterBindTest, AnOuterColumnMarksEveryQueryOnTheWayCorrelated) {
  OwnedTokenTree Query = Expr.ParseOwned(
      u"SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE EXISTS (SELECT c FROM v WHERE v.c = t.a))");
  std::vector<TQRVExprToken*> Queries = FindNodes(Query.get(), ttQUERY);
  ASSERT_EQ(Queries.size(), 3u);
  // Binding inside the own query marks nothing.
  EXPECT_EQ(ValidateNode(BindColumnNamed(Query.get(), u"v", u"c")), "");
  for (TQRVExprToken* Q : Queries) EXPECT_EQ(Q->TokenOperator(), toNONE);
  TQRVExprToken* Outer = BindColumnNamed(Query.get(), u"t", u"a");
  EXPECT_EQ(ValidateNode(Outer), "");
  EXPECT_EQ(Outer->SourceToken(), FromItem(Query.get(), 0));
  EXPECT_EQ(Queries[0]->TokenOperator(), toNONE);
  EXPECT_EQ(Queries[1]->TokenOperator(), toCORRELATED);
  EXPECT_EQ(Queries[2]->TokenOperator(), toCORRELATED);
}

TEST_F(ValidaterBindTest, TheSearchStaysInsideSetOperandsDerivedTablesAndCreatedQueries) {
  const std::string Expected = "Expected column name expression but instead found \"t\".\"a\"";
  for (std::u16string_view Text : {u"SELECT a FROM t UNION SELECT b FROM u WHERE t.a = 1",
                                   u"SELECT x.b FROM t, (SELECT b FROM u WHERE t.a = 1) x"}) {
    OwnedTokenTree Query = Expr.ParseOwned(Text);
    EXPECT_EQ(ValidateNode(BindColumnNamed(Query.get(), u"t", u"a")), Expected) << Utf8(std::u16string(Text));
    for (TQRVExprToken* Q : FindNodes(Query.get(), ttQUERY)) EXPECT_EQ(Q->TokenOperator(), toNONE);
  }
  // A query that a CREATE statement holds, standing inside a query of t.
  QueryBuilder Outer;
  Outer.AddTable(u"t");
  QueryBuilder Created;
  Created.AddTable(u"u");
  TQRVExprToken* Column = RefNode(ttCOLUMNREF, u"a");
  Column->SetSourceName(u"t");
  Created.AddSelectColumn(Column);
  Outer.AddSelectColumn(NewNode(ttDYNSTATEMENT, toCREATE, {NewNode(ttCLAUSE, toNONE, {Created.Release()})}));
  EXPECT_EQ(ValidateNode(Column), Expected);
}

TEST_F(ValidaterBindTest, UnknownColumnNames) {
  OwnedTokenTree Query = Expr.ParseOwned(u"SELECT z.a, nope FROM t");
  EXPECT_EQ(ValidateNode(SelectExpression(Query.get(), 0)),
            "Expected column name expression but instead found \"z\".\"a\"");
  // Unqualified and in no FROM table: the default table (the first FROM
  // table) is asked, and the catalog's own error passes unchanged.
  EXPECT_EQ(ValidateNode(SelectExpression(Query.get(), 1)), "The column nope does not exist");
  // Without any default name the name is unknown: a column inside a
  // query, outside any query a variable that was never declared.
  Expr.DefaultSourceName = u"";
  Expr.DefaultTableName = u"";
  Query = Expr.ParseOwned(u"SELECT nope FROM t");
  EXPECT_EQ(ValidateNode(SelectExpression(Query.get(), 0)),
            "Expected column name expression but instead found \"nope\"");
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  OwnedTokenTree Filter = Expr.ParseOwned(u"nope");
  EXPECT_EQ(ValidateNode(Filter.get()),
            "Expected array variable name, array variable element name, or variable name expression but instead "
            "found \"nope\"");
}

TEST_F(ValidaterBindTest, QuestionMarksDeclareTheStatementsParametersInOrder) {
  OwnedTokenTree Query = Expr.ParseOwned(u"SELECT a FROM t WHERE a = ? OR a > ? AND ? < a");
  EXPECT_EQ(ValidateNode(WhereCondition(Query.get())), "");
  TQRVExprToken* Declared = Query->ArgumentTokens(QuerySlot::Parameters);
  ASSERT_EQ(Declared->NumArguments(), 3);
  EXPECT_EQ(Declared->Position(), 3);
  std::vector<TQRVExprToken*> Refs = FindNodes(WhereCondition(Query.get()), ttDYNPARAMREF);
  ASSERT_EQ(Refs.size(), 3u);
  for (int32_t I = 0; I < 3; ++I) {
    TQRVExprToken* Param = Declared->ArgumentTokens(I);
    EXPECT_EQ(Param->TokenType(), ttDYNPARAM);
    EXPECT_EQ(Param->TokenOperator(), toINPUT);
    EXPECT_EQ(Utf8(Param->Name()), "Parameter" + std::to_string(I + 1));
    EXPECT_EQ(Refs[I]->SourceToken(), Param);
  }
  // A parameter already declared is not declared again, and the direction
  // is the validator's of the moment.
  Validater.Initialize(&Expr);
  Validater.SetParamOperator(toINPUTOUTPUT);
  Validater.ValidateExpression(Refs[0]);
  EXPECT_EQ(Declared->NumArguments(), 3);
  TQRVExprToken* Another = NewNode(ttDYNPARAMREF);
  Query->ArgumentTokens(QuerySlot::SelectList)->AddArgument(NewNode(ttSELECTCOLUMN, toNONE, {Another}));
  Declared->SetPosition(1);
  Validater.ValidateExpression(Another);
  EXPECT_EQ(Declared->ArgumentTokens(1), Another->SourceToken());
  EXPECT_EQ(Another->SourceToken()->TokenOperator(), toINPUTOUTPUT);
  EXPECT_EQ(Utf8(Another->SourceToken()->Name()), "Parameter1");
  EXPECT_EQ(Declared->Position(), 2);
}

TEST_F(ValidaterBindTest, CollateBindsTheCollationAndGivesTheColumnItsID) {
  OwnedTokenTree Query = Expr.ParseOwned(u"SELECT name COLLATE DEU_CI, name COLLATE Unknown FROM t");
  TQRVExprToken* Column = SelectExpression(Query.get(), 0);
  EXPECT_EQ(ValidateNode(Column), "");
  const TQRVExprToken* Collation = Column->ArgumentTokens(ColumnRefSlot::Collate)->ArgumentTokens(0);
  EXPECT_EQ(Collation->TokenType(), ttCOLLATIONREF);
  EXPECT_EQ(Column->Collation(), *Catalog.FindCollation(u"DEU_CI"));
  EXPECT_EQ(Collation->Collation(), Column->Collation());
  // The column is bound first, then its collation, then it is reported.
  EXPECT_EQ(std::vector<std::string>(Expr.Calls().end() - 3, Expr.Calls().end()),
            (std::vector<std::string>{"BindReference name", "BindReference DEU_CI", "ColumnFound name"}));
  EXPECT_EQ(ValidateNode(SelectExpression(Query.get(), 1)), "The collation Unknown does not exist");
}

TEST_F(ValidaterBindTest, TriggerRowColumnsNeedTheirRowIdentifier) {
  Catalog.TriggerTable = u"t";
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {poAllowTableQualifier});
  OwnedTokenTree Tree = Expr.ParseOwned(u"NewRow.a > OldRow.a AND a = 1");
  TQRVExprToken* New = BindColumnNamed(Tree.get(), u"NewRow", u"a");
  TQRVExprToken* Old = BindColumnNamed(Tree.get(), u"OldRow", u"a");
  EXPECT_EQ(ValidateNode(Tree.get()),
            "Invalid expression \"a\" found, the column reference must be prefaced with a row identifier");
  EXPECT_EQ(New->TokenType(), ttROWCOLUMNREF);
  EXPECT_EQ(New->SourceToken(), Expr.NewRow());
  EXPECT_EQ(Old->SourceToken(), Expr.OldRow());
  EXPECT_EQ(Old->DataType(), dtInteger);
  EXPECT_EQ(Expr.ColumnsFound(), (std::vector<std::u16string>{u"a", u"a"}));
}

TEST_F(ValidaterBindTest, BooleanLeavesOfFiltersBecomeComparisons) {
  Expr.SetTransformBooleans(true);
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {poAllowRowValues});
  struct BindLeafCase {
    std::u16string Text;
    std::string Built;
  };
  const std::vector<BindLeafCase> Cases = {
      {u"flag AND a = 1", "\"flag\" = TRUE AND \"a\" = 1"},
      {u"NOT flag OR a", "NOT \"flag\" = TRUE OR \"a\" = TRUE"},
      // Operands of comparisons, functions and rows stay as they are.
      {u"(flag, a) = (flag, 1) AND name = 'x'", "(\"flag\", \"a\") = (\"flag\", 1) AND \"name\" = 'x'"},
      {u"flag", "\"flag\" = TRUE"},
  };
  Expr.DefaultTableName = u"t";
  for (const BindLeafCase& Case : Cases) {
    OwnedTokenTree Tree = Expr.ParseOwned(Case.Text);
    TQRVExprToken* Root = Tree.get();
    EXPECT_EQ(ValidateNode(Root), "");
    EXPECT_EQ(Utf8(Expr.Build(Root, false, false, false)), Case.Built) << Utf8(Case.Text);
  }
  // The root node itself became the comparison; the column moved, bound,
  // into its left operand.
  OwnedTokenTree Tree = Expr.ParseOwned(u"flag");
  TQRVExprToken* Root = Tree.get();
  EXPECT_EQ(ValidateNode(Root), "");
  EXPECT_EQ(Root->TokenType(), ttBINARY);
  EXPECT_EQ(Root->TokenOperator(), toEQ);
  EXPECT_EQ(Root->DataType(), dtBoolean);
  EXPECT_EQ(Root->LeftToken()->TokenType(), ttCOLUMNREF);
  EXPECT_EQ(Root->LeftToken()->UpperToken(), Root);
  EXPECT_EQ(Root->RightToken()->TokenConstant(), u"TRUE");
  // Without the transformation the leaf stays.
  Expr.SetTransformBooleans(false);
  Tree = Expr.ParseOwned(u"flag");
  EXPECT_EQ(ValidateNode(Tree.get()), "");
  EXPECT_EQ(Tree->TokenType(), ttCOLUMNREF);
}

}  // namespace
}  // namespace qrv::test
