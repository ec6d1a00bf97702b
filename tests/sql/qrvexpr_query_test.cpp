// Query tree and join routines on hand-built queries in the parser's layout.
#include <gtest/gtest.h>

#include <string>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_testtree.h"

namespace qrv {
namespace {

using namespace qrv::test;

TQRVExprToken* Eq(TQRVExprToken* Left, TQRVExprToken* Right) { return Binary(toEQ, Left, Right); }

TEST(QueryRoutines, EnclosingQueriesRoutinesAndBlocks) {
  // A procedure whose block holds: SELECT ... FROM (SELECT c FROM t) d
  //   WHERE EXISTS (SELECT 1 UNION SELECT e)
  QueryBuilder Derived;
  Derived.AddTable(u"t");
  TQRVExprToken* InDerived = ColumnRef(u"c");
  Derived.AddSelectColumn(InDerived);

  QueryBuilder SetOperand;
  SetOperand.SetSetOperation(toUNION);
  TQRVExprToken* InOperand = ColumnRef(u"e");
  SetOperand.AddSelectColumn(InOperand);
  QueryBuilder Sub;
  Sub.Query()->SetTokenOperator(toCORRELATED);
  TQRVExprToken* InSub = IntConst(1);
  Sub.AddSelectColumn(InSub);
  TQRVExprToken* SubQuery = Sub.Query();
  SubQuery->SetArgument(QuerySlot::NextQuery, SetOperand.Release());

  QueryBuilder Main;
  Main.AddDerivedTable(Derived.Release(), u"d");
  TQRVExprToken* DerivedRef = Main.Table(0);
  TQRVExprToken* DerivedQuery = DerivedRef->ArgumentTokens(TableRefSlot::DerivedQuery);
  Main.SetWhere(FuncRef(toEXISTS, {Sub.Release()}));
  TQRVExprToken* MainQuery = Main.Query();

  OwnedTokenTree Procedure(NewNode(ttPROCEDURE, toNONE, {NewNode(ttBLOCK, toNONE, {Main.Release()})}));
  TQRVExprToken* Block = Procedure->ArgumentTokens(0);

  EXPECT_EQ(DerivedQuery, FindEnclosingQuery(InDerived));
  EXPECT_EQ(MainQuery, FindEnclosingQuery(DerivedQuery));
  EXPECT_EQ(nullptr, FindEnclosingQuery(MainQuery));
  EXPECT_EQ(nullptr, FindEnclosingQuery(nullptr));
  EXPECT_EQ(SubQuery, FindEnclosingPrimaryQuery(InOperand));

  // The statement's query: out of the derived table, out of the marked
  // sub-query and out of the set operand alike.
  EXPECT_EQ(MainQuery, FindStatementQuery(InDerived));
  EXPECT_EQ(MainQuery, FindStatementQuery(InSub));
  EXPECT_EQ(MainQuery, FindStatementQuery(InOperand));
  EXPECT_EQ(MainQuery, FindStatementQuery(DerivedRef));
  EXPECT_EQ(nullptr, FindStatementQuery(Block));
  // An unmarked sub-query in an expression is a statement query of its own.
  SubQuery->SetTokenOperator(toNONE);
  EXPECT_EQ(SubQuery, FindStatementQuery(InSub));
  EXPECT_EQ(SubQuery, FindStatementQuery(InOperand));

  EXPECT_EQ(Procedure.get(), FindEnclosingRoutine(InDerived));
  EXPECT_EQ(Block, FindEnclosingBlock(InSub));
  EXPECT_EQ(nullptr, FindEnclosingRoutine(Procedure.get()));
}

TEST(QueryRoutines, TablesConditionsAndHints) {
  QueryBuilder NoFrom;
  NoFrom.AddSelectColumn(IntConst(1));
  EXPECT_EQ(12, NoFrom.Query()->NumArguments());
  EXPECT_FALSE(QueryHasMultipleTables(NoFrom.Query()));
  EXPECT_FALSE(QueryHasConditions(NoFrom.Query()));
  EXPECT_TRUE(JoinConditionsInScope(NoFrom.Query()));
  EXPECT_FALSE(QueryHasNoJoinOptimizeHint(NoFrom.Query()));

  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"a");
  EXPECT_FALSE(QueryHasMultipleTables(Q.Query()));
  EXPECT_FALSE(QueryHasConditions(Q.Query()));
  Q.AddTable(u"b");
  EXPECT_TRUE(QueryHasMultipleTables(Q.Query()));
  // A condition attached to a table counts like a WHERE clause.
  A->ArgumentTokens(TableRefSlot::Conditions)->AddArgument(Eq(ColumnRef(u"x", A), IntConst(1)));
  EXPECT_TRUE(QueryHasConditions(Q.Query()));

  TQRVExprToken* Range = Q.AddOption(toRANGE);
  Q.AddOption(toJOINOPTIMIZECOSTS);
  EXPECT_FALSE(QueryHasNoJoinOptimizeHint(Q.Query()));
  EXPECT_TRUE(QueryHasJoinOptimizeCostsHint(Q.Query()));
  EXPECT_EQ(Range, FindQueryOption(Q.Query(), toRANGE));
  EXPECT_EQ(nullptr, FindQueryOption(Q.Query(), toNOJOINOPTIMIZE));
  Q.AddOption(toNOJOINOPTIMIZE);
  EXPECT_TRUE(QueryHasNoJoinOptimizeHint(Q.Query()));
  // Only places from 12 on are options.
  QueryBuilder Early;
  Early.Query()->SetArgument(QuerySlot::Unused3, NewNode(ttCLAUSE, toNOJOINOPTIMIZE));
  EXPECT_FALSE(QueryHasNoJoinOptimizeHint(Early.Query()));

  QueryBuilder W;
  W.SetWhere(Eq(IntConst(1), IntConst(1)));
  EXPECT_TRUE(QueryHasConditions(W.Query()));
}

// A JOIN B ON A.x = B.y JOIN C ON B.y = C.z, D: A, B, C, D in FROM order,
// the B join in A's list, the C join in B's, a cross join to D in A's.
struct JoinChain {
  QueryBuilder Q;
  TQRVExprToken *A, *B, *C, *D;
  TQRVExprToken *AB, *BC, *AD;
  explicit JoinChain(TQRVTokenOperator First = toINNERJOIN, TQRVTokenOperator Second = toINNERJOIN) {
    A = Q.AddTable(u"A");
    B = Q.AddTable(u"B");
    C = Q.AddTable(u"C");
    D = Q.AddTable(u"D");
    AB = Q.Join(A, First, B, Eq(ColumnRef(u"x", A), ColumnRef(u"y", B)));
    BC = Q.Join(B, Second, C, Eq(ColumnRef(u"y", B), ColumnRef(u"z", C)));
    AD = Q.Join(A, toCROSSJOIN, D);
  }
};

TEST(QueryRoutines, JoinLookups) {
  JoinChain J(toINNERJOIN, toLEFTOUTERJOIN);
  TQRVExprToken* Q = J.Q.Query();
  EXPECT_EQ(J.A, FindJoiningTableRef(Q, toINNERJOIN, J.B));
  EXPECT_EQ(nullptr, FindJoiningTableRef(Q, toLEFTOUTERJOIN, J.B));
  EXPECT_EQ(J.B, FindJoiningTableRef(Q, toLEFTOUTERJOIN, J.C));
  EXPECT_EQ(J.A, FindJoiningTableRef(Q, toCROSSJOIN, J.D));
  EXPECT_TRUE(IsInnerJoinTarget(Q, J.B));
  EXPECT_FALSE(IsInnerJoinTarget(Q, J.C));

  // C is the target of a left join; B, inner-joined by A, is not; going up
  // from C's inner chain (none) finds C itself.
  EXPECT_TRUE(IsJoinTargetInInnerJoinChain(Q, toLEFTOUTERJOIN, J.C));
  EXPECT_FALSE(IsJoinTargetInInnerJoinChain(Q, toLEFTOUTERJOIN, J.B));
  EXPECT_TRUE(IsJoinTargetInInnerJoinChain(Q, toCROSSJOIN, J.D));
  // B is inner-joined by A, and A is the target of nothing.
  EXPECT_FALSE(IsJoinTargetInInnerJoinChain(Q, toRIGHTOUTERJOIN, J.B));

  EXPECT_FALSE(IsTargetOfOtherJoin(Q, J.AB, J.B));
  EXPECT_TRUE(IsTargetOfOtherJoin(Q, J.BC, J.B));
  EXPECT_TRUE(IsTargetOfOtherJoin(Q, nullptr, J.D));

  NumberTableRefs(Q, false);
  EXPECT_EQ(3, J.D->Position());
  J.AD->SetPosition(7);
  NumberTableRefs(Q, false);
  EXPECT_EQ(7, J.AD->Position());
  NumberTableRefs(Q, true);
  EXPECT_EQ(1, J.AD->Position());
  EXPECT_EQ(0, J.BC->Position());
}

TEST(QueryRoutines, InnerJoinChainOfDamagedTreeEnds) {
  // Two tables inner-joining each other: the walk must stop.
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  Q.Join(A, toINNERJOIN, B);
  Q.Join(B, toINNERJOIN, A);
  EXPECT_FALSE(IsJoinTargetInInnerJoinChain(Q.Query(), toLEFTOUTERJOIN, A));
  EXPECT_FALSE(ReverseJoin(Q.Query(), toLEFTOUTERJOIN, A, false));
}

TEST(QueryRoutines, ConditionsReferToTablesThroughTheirColumns) {
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  struct Case {
    const char* Name;
    TQRVExprToken* Condition;
    bool RefersToB;
  };
  Case Cases[] = {
      {"A.x = B.y", Eq(ColumnRef(u"x", A), ColumnRef(u"y", B)), true},
      // Mirrored: the text order of the columns no longer follows the tree,
      // so B's column, earlier in the text, comes second.
      {"A.x = B.y mirrored", Eq(At(ColumnRef(u"x", A), 1, 20), At(ColumnRef(u"y", B), 1, 5)), true},
      {"A.x = 1 AND (B.y > 2 OR A.z < 1)",
       Binary(toAND, Eq(ColumnRef(u"x", A), IntConst(1)),
              Binary(toOR, Binary(toGT, ColumnRef(u"y", B), IntConst(2)), Binary(toLT, ColumnRef(u"z", A), IntConst(1)))),
       true},
      {"A.x + B.y (no comparison)", Binary(toADD, ColumnRef(u"x", A), ColumnRef(u"y", B)), false},
      {"A.x IN (B.y)", ExtBinary(toIN, {ColumnRef(u"x", A), ColumnRef(u"y", B)}), true},
      {"NOT A.x = B.y + 1", Unary(toNOT, Eq(ColumnRef(u"x", A), Binary(toADD, ColumnRef(u"y", B), IntConst(1)))), true},
      {"A.x = 1", Eq(ColumnRef(u"x", A), IntConst(1)), false},
      {"unbound column", Eq(ColumnRef(u"x"), IntConst(1)), false},
  };
  for (Case& C : Cases) {
    OwnedTokenTree Condition(C.Condition);
    EXPECT_EQ(C.RefersToB, ConditionRefersToTable(Condition.get(), B)) << C.Name;
    EXPECT_FALSE(ConditionRefersToTable(Condition.get(), nullptr)) << C.Name;
  }
}

TEST(QueryRoutines, JoinInsertPositionKeepsInnerJoinsBeforeOuterJoins) {
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  TQRVExprToken* C = Q.AddTable(u"C");
  TQRVExprToken* D = Q.AddTable(u"D");
  Q.Join(A, toINNERJOIN, B, Eq(ColumnRef(u"x", A), ColumnRef(u"y", B)));
  Q.Join(A, toLEFTOUTERJOIN, C, Eq(ColumnRef(u"x", A), ColumnRef(u"z", C)));

  TQRVExprToken* Free = Q.Join(D, toINNERJOIN, A, Eq(ColumnRef(u"w", D), ColumnRef(u"x", A)));
  TQRVExprToken* OnC = Q.Join(D, toINNERJOIN, A, Eq(ColumnRef(u"z", C), ColumnRef(u"x", A)));
  TQRVExprToken* Outer = Q.Join(D, toLEFTOUTERJOIN, A, Eq(ColumnRef(u"w", D), ColumnRef(u"x", A)));
  // An inner join that depends on no entry goes before the outer join.
  EXPECT_EQ(1, FindJoinInsertPosition(A, Free));
  // One whose condition names C's table goes after C's join.
  EXPECT_EQ(2, FindJoinInsertPosition(A, OnC));
  // An outer join with no dependency: no candidate, the start.
  EXPECT_EQ(0, FindJoinInsertPosition(A, Outer));
  EXPECT_EQ(0, FindJoinInsertPosition(B, Free));
}

TEST(QueryRoutines, MoveTableRefInsertsOrExchanges) {
  JoinChain J;
  TQRVExprToken* Q = J.Q.Query();
  MoveTableRef(Q, J.B, J.D, true);
  EXPECT_EQ(u"A,D,B,C", J.Q.FromOrder());
  EXPECT_EQ(1, J.D->Position());
  EXPECT_EQ(2, J.B->Position());
  MoveTableRef(Q, J.C, J.A, true);
  EXPECT_EQ(u"D,B,A,C", J.Q.FromOrder());
  MoveTableRef(Q, J.D, J.C, false);
  EXPECT_EQ(u"C,B,A,D", J.Q.FromOrder());
  EXPECT_EQ(3, J.D->Position());
}

TEST(QueryRoutines, ReverseRightJoinBecomesLeftJoinFromTheOtherSide) {
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  Q.Join(A, toRIGHTOUTERJOIN, B, Eq(ColumnRef(u"x", A), ColumnRef(u"y", B)));
  ASSERT_TRUE(ReverseJoin(Q.Query(), toRIGHTOUTERJOIN, B, false));
  EXPECT_EQ(u"B,A", Q.FromOrder());
  EXPECT_EQ(
      "ttCLAUSE toNONE\n"
      "  [0] ttTABLEREF toNONE Name='B' Position=0\n"
      "    [0]=nil\n"
      "    [1] ttCLAUSE toNONE\n"
      "    [2] ttCLAUSE toNONE\n"
      "      [0] ttJOIN toLEFTOUTERJOIN TargetToken=@[1] Position=0\n"
      "        [0] ttBINARY toEQ\n"
      "          L ttCOLUMNREF toNONE SourceName='B' SourceToken=@[0] Name='y'\n"
      "          R ttCOLUMNREF toNONE SourceName='A' SourceToken=@[1] Name='x'\n"
      "  [1] ttTABLEREF toNONE Name='A' Position=1\n"
      "    [0]=nil\n"
      "    [1] ttCLAUSE toNONE\n"
      "    [2] ttCLAUSE toNONE\n",
      DumpTokenTree(Q.Query()->ArgumentTokens(QuerySlot::From)));
  EXPECT_TRUE(JoinConditionsInScope(Q.Query()));
  EXPECT_FALSE(ReverseJoin(Q.Query(), toRIGHTOUTERJOIN, B, false));
}

TEST(QueryRoutines, ReverseJoinFirstReversesTheJoinIntoItsSource) {
  // A JOIN B ON A.x = B.y RIGHT JOIN C ON B.y = C.z, reversed at C: B,
  // the source, is first reversed itself where a right join or comma
  // reaches it (none does here), then C joins B from the left.
  JoinChain J(toINNERJOIN, toRIGHTOUTERJOIN);
  TQRVExprToken* Q = J.Q.Query();
  ASSERT_TRUE(ReverseJoin(Q, toRIGHTOUTERJOIN, J.C, false));
  EXPECT_EQ(toLEFTOUTERJOIN, J.BC->TokenOperator());
  EXPECT_EQ(J.B, J.BC->TargetToken());
  EXPECT_EQ(J.BC, J.C->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0));
  EXPECT_EQ(0, J.B->ArgumentTokens(TableRefSlot::Joins)->NumArguments());
  EXPECT_EQ(u"A,C,B,D", J.Q.FromOrder());
  // The mirrored condition: C.z = B.y.
  EXPECT_EQ(u"z", J.BC->ArgumentTokens(0)->LeftToken()->Name());

  // Through a cross join: D is reached from A by a comma only.
  JoinChain K;
  ASSERT_TRUE(ReverseJoin(K.Q.Query(), toINNERJOIN, K.D, false));
  EXPECT_EQ(K.A, K.AD->TargetToken());
  EXPECT_EQ(toCROSSJOIN, K.AD->TokenOperator());
  // A had two joins, so D moves in front of A and A keeps its join to B.
  EXPECT_EQ(u"D,A,B,C", K.Q.FromOrder());
  EXPECT_EQ(K.AB, K.A->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0));
}

TEST(QueryRoutines, ReverseJoinKeepsThePositionWhenAsked) {
  // A RIGHT JOIN B ON A.a = B.b AND A.a = C.c, with B joining C and E.
  for (bool KeepPosition : {false, true}) {
    QueryBuilder Q;
    TQRVExprToken* A = Q.AddTable(u"A");
    TQRVExprToken* B = Q.AddTable(u"B");
    TQRVExprToken* C = Q.AddTable(u"C");
    TQRVExprToken* E = Q.AddTable(u"E");
    TQRVExprToken* AB = Q.Join(A, toRIGHTOUTERJOIN, B,
                               Binary(toAND, Eq(ColumnRef(u"a", A), ColumnRef(u"b", B)),
                                      Eq(ColumnRef(u"a", A), ColumnRef(u"c", C))));
    Q.Join(B, toINNERJOIN, C, Eq(ColumnRef(u"b", B), ColumnRef(u"c", C)));
    Q.Join(B, toINNERJOIN, E, Eq(ColumnRef(u"b", B), ColumnRef(u"e", E)));
    NumberTableRefs(Q.Query(), true);
    ASSERT_TRUE(ReverseJoin(Q.Query(), toRIGHTOUTERJOIN, B, KeepPosition));
    // Its old place, or after the join to C that its condition needs.
    EXPECT_EQ(AB, B->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(KeepPosition ? 0 : 1)) << KeepPosition;
    EXPECT_EQ(u"B,A,C,E", Q.FromOrder());
  }
}

TEST(QueryRoutines, ReverseJoinMovesTheOtherJoinsTargetsWhenTheSourceHadSeveral) {
  // A's joins: RIGHT to B and INNER to D; B joins C.
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  TQRVExprToken* C = Q.AddTable(u"C");
  TQRVExprToken* D = Q.AddTable(u"D");
  Q.Join(A, toRIGHTOUTERJOIN, B, Eq(ColumnRef(u"a", A), ColumnRef(u"b", B)));
  TQRVExprToken* AD = Q.Join(A, toINNERJOIN, D, Eq(ColumnRef(u"a", A), ColumnRef(u"d", D)));
  Q.Join(B, toINNERJOIN, C, Eq(ColumnRef(u"b", B), ColumnRef(u"c", C)));
  ASSERT_TRUE(ReverseJoin(Q.Query(), toRIGHTOUTERJOIN, B, false));
  // B goes before A, and so does C, which B joins.
  EXPECT_EQ(u"B,C,A,D", Q.FromOrder());
  EXPECT_EQ(AD, A->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0));
  EXPECT_EQ(1, A->ArgumentTokens(TableRefSlot::Joins)->NumArguments());
  EXPECT_TRUE(JoinConditionsInScope(Q.Query()));
}

TEST(QueryRoutines, JoinConditionsMustNotNameLaterTables) {
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  TQRVExprToken* C = Q.AddTable(u"C");
  TQRVExprToken* AB = Q.Join(A, toINNERJOIN, B, Eq(ColumnRef(u"x", A), ColumnRef(u"z", C)));
  // The ON clause of A's join to B names C, which comes after A and is not
  // the join's target.
  EXPECT_FALSE(JoinConditionInScope(Q.Query(), A, AB));
  EXPECT_FALSE(JoinConditionsInScope(Q.Query()));
  // Naming its own target is fine, and so is naming an earlier table.
  TQRVExprToken* Condition = AB->ArgumentTokens(0);
  Condition->RightToken()->SetSourceToken(B);
  EXPECT_TRUE(JoinConditionsInScope(Q.Query()));
  TQRVExprToken* BC = Q.Join(B, toINNERJOIN, C, Eq(ColumnRef(u"x", A), ColumnRef(u"z", C)));
  EXPECT_TRUE(JoinConditionInScope(Q.Query(), B, BC));
  EXPECT_TRUE(JoinConditionsInScope(Q.Query()));
}

}  // namespace
}  // namespace qrv
