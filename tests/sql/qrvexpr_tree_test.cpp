// Tree routines: copy, free, compare, mirroring, negation, NOT elimination
// and the predicates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_testtree.h"

namespace qrv {
namespace {

using namespace qrv::test;

// SELECT a.x FROM a, b WHERE a.x = b.y AND b.y > ? with the parameter
// declared in the query's first clause; returns the query.
struct TwoTableQuery {
  // The builder owns the whole query; the pointers below are the nodes it holds, kept so the tests
  // can check bindings.
  QueryBuilder Q;
  TQRVExprToken* A = nullptr;
  TQRVExprToken* B = nullptr;
  TQRVExprToken* Param = nullptr;
  TQRVExprToken* Column = nullptr;

  TwoTableQuery() {
    A = Q.AddTable(u"a");
    B = Q.AddTable(u"b");
    // The cross join puts a ttJOIN into A's join list whose TargetToken is B, which gives the copy
    // tests a TargetToken reference.
    Q.Join(A, toCROSSJOIN, B);
    Param = NewNode(ttDYNPARAM, toINPUT);
    Param->SetName(u"Parameter1");
    // The declaration lives in the query's Parameters place; the WHERE parameter reference below
    // is bound to it by SourceToken.
    Q.Query()->ArgumentTokens(QuerySlot::Parameters)->AddArgument(Param);
    Column = Q.AddSelectColumn(ColumnRef(u"x", A));
    auto* ParamRef = NewNode(ttDYNPARAMREF);
    ParamRef->SetSourceToken(Param);
    Q.SetWhere(Binary(toAND, Binary(toEQ, ColumnRef(u"x", A), ColumnRef(u"y", B)),
                      Binary(toGT, ColumnRef(u"y", B), ParamRef)));
    // An ORDER BY item bound to the select column.
    auto* Order = NewNode(ttCLAUSE);
    // Three places with only the first filled. The item's SourceToken points at a select column,
    // not a table.
    auto* Item = NewNode(ttSELECTCOLUMNREF, toNONE, {ColumnRef(u"x", A), nullptr, nullptr});
    Item->SetSourceToken(Column);
    Order->AddArgument(Item);
    // The ORDER BY clause goes straight into its fixed place of the query.
    Q.Query()->SetArgument(QuerySlot::OrderBy, Order);
  }
};

// Every node of a tree, in tree order.
void Nodes(TQRVExprToken* T, std::vector<TQRVExprToken*>& Out) {
  if (T == nullptr) return;
  Out.push_back(T);
  Nodes(T->LeftToken(), Out);
  Nodes(T->RightToken(), Out);
  for (int32_t I = 0; I < T->NumArguments(); ++I) Nodes(T->ArgumentTokens(I), Out);
}

// Compares by identity, not by content.
bool Contains(const std::vector<TQRVExprToken*>& Set, const TQRVExprToken* T) {
  for (const TQRVExprToken* N : Set)
    if (N == T) return true;
  return false;
}

TEST(TokenTreeCopy, CopyOfAQueryRefersToItsOwnTablesAndColumns) {
  TwoTableQuery S;
  OwnedTokenTree Copy(CopyTokenTree(S.Q.Query()));
  EXPECT_EQ(nullptr, Copy->UpperToken());
  // TokenTreesEqual compares shape and fields. The dump comparison also compares bindings, given
  // as paths.
  EXPECT_TRUE(TokenTreesEqual(S.Q.Query(), Copy.get()));
  // The dump shows every reference by its path: identical dumps mean every
  // binding inside the copy points to the corresponding copied node.
  EXPECT_EQ(DumpTokenTree(S.Q.Query()), DumpTokenTree(Copy.get()));
  // No SourceToken or TargetToken of the copy points back into the original query.
  EXPECT_EQ(std::string::npos, DumpTokenTree(Copy.get()).find("@outside"));

  std::vector<TQRVExprToken*> Original, Copied;
  Nodes(S.Q.Query(), Original);
  Nodes(Copy.get(), Copied);
  ASSERT_EQ(Original.size(), Copied.size());
  for (size_t I = 0; I < Copied.size(); ++I) {
    // Every copied node is a new object, and AssignedToken leads back to the original at the same
    // pre-order index.
    EXPECT_FALSE(Contains(Original, Copied[I]));
    EXPECT_EQ(Original[I], Copied[I]->AssignedToken());
    for (const TQRVExprToken* Link : {Copied[I]->SourceToken(), Copied[I]->TargetToken()})
      if (Link != nullptr) {
        EXPECT_TRUE(Contains(Copied, Link));
      }
  }
}

TEST(TokenTreeCopy, ReferencesOutsideTheCopiedSubtreeStay) {
  TwoTableQuery S;
  // Copy only the WHERE condition: its columns and the parameter reference
  // are bound to nodes that were not copied.
  TQRVExprToken* Where = S.Q.Query()->ArgumentTokens(QuerySlot::Where)->ArgumentTokens(0);
  OwnedTokenTree Copy(CopyTokenTree(Where));
  EXPECT_EQ(nullptr, Copy->UpperToken());
  // References to nodes outside the copied subtree keep pointing at the original nodes A, B and
  // the parameter declaration.
  EXPECT_EQ(S.A, Copy->LeftToken()->LeftToken()->SourceToken());
  EXPECT_EQ(S.B, Copy->LeftToken()->RightToken()->SourceToken());
  EXPECT_EQ(S.Param, Copy->RightToken()->RightToken()->SourceToken());
  // Walking up from the copy never reaches the source tree.
  EXPECT_EQ(nullptr, FindEnclosingQuery(Copy->LeftToken()));
  // Copying nil gives nil.
  EXPECT_EQ(CopyTokenTree(nullptr), nullptr);
}

TEST(TokenTreeCopy, CopiedSubtreeRootHasNoParentEvenInsideAQuery) {
  TwoTableQuery S;
  // Only the table reference is copied. Its join keeps B as target because B is outside the copy.
  OwnedTokenTree Copy(CopyTokenTree(S.A));
  EXPECT_EQ(nullptr, Copy->UpperToken());
  EXPECT_EQ(S.B, Copy->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0)->TargetToken());
  // Freeing the source leaves the copy whole.
  TQRVExprToken* Source = S.Q.Release();
  // FreeTokenTree takes the pointer by reference and sets it to nil after freeing.
  FreeTokenTree(Source);
  EXPECT_EQ(nullptr, Source);
  // The copy's own nodes survive the original being freed.
  EXPECT_EQ(u"a", Copy->Name());
}

TEST(TokenTreeCompare, EveryDifferenceInShapeOrNodeCounts) {
  // COALESCE over 0, 1, 2 with the place NilAt left empty; -1 leaves none empty.
  auto Call = [](int NilAt) {
    TQRVExprToken* T = FuncRef(toCOALESCE, {});
    for (int I = 0; I < 3; ++I) T->AddArgument(I == NilAt ? nullptr : IntConst(I));
    return OwnedTokenTree(T);
  };
  OwnedTokenTree Full = Call(-1);
  for (int NilAt = 0; NilAt < 3; ++NilAt) {
    OwnedTokenTree Holed = Call(NilAt);
    // A nil place against a filled one is unequal in both argument orders, and equal holes match.
    EXPECT_FALSE(TokenTreesEqual(Full.get(), Holed.get())) << NilAt;
    EXPECT_FALSE(TokenTreesEqual(Holed.get(), Full.get())) << NilAt;
    EXPECT_TRUE(TokenTreesEqual(Holed.get(), Call(NilAt).get())) << NilAt;
  }
  OwnedTokenTree Shorter(FuncRef(toCOALESCE, {IntConst(0), IntConst(1)}));
  // A shorter argument list is unequal even when the common places match.
  EXPECT_FALSE(TokenTreesEqual(Full.get(), Shorter.get()));

  OwnedTokenTree A(Binary(toEQ, ColumnRef(u"x"), TextConst(u"abc")));
  OwnedTokenTree B(Binary(toEQ, ColumnRef(u"X"), TextConst(u"ABC")));
  OwnedTokenTree C(Binary(toEQ, ColumnRef(u"x"), nullptr));
  OwnedTokenTree D(Binary(toEQ, TextConst(u"abc"), ColumnRef(u"x")));
  // Names and text constants are compared without regard to case: x and X, 'abc' and 'ABC'.
  EXPECT_TRUE(TokenTreesEqual(A.get(), B.get()));
  EXPECT_FALSE(TokenTreesEqual(A.get(), C.get()));
  // Sides are not interchangeable: the swapped operands of D make it unequal.
  EXPECT_FALSE(TokenTreesEqual(A.get(), D.get()));
  EXPECT_TRUE(TokenTreesEqual(nullptr, nullptr));
  EXPECT_FALSE(TokenTreesEqual(A.get(), nullptr));
}

TEST(TokenTreeFree, FreesDeepChainsAndClearsTheVariable) {
  TQRVExprToken* Chain = ColumnRef(u"c0");
  // Each step makes the previous chain the left child, so the tree ends up 100000 levels deep.
  for (int I = 1; I < 100000; ++I) Chain = Binary(toAND, Chain, ColumnRef(u"c"));
  FreeTokenTree(Chain);
  EXPECT_EQ(nullptr, Chain);
  TQRVExprToken* Nil = nullptr;
  // Freeing nil does nothing.
  FreeTokenTree(Nil);
}

TEST(TokenTreeOperators, MirrorAndNegateTables) {
  struct Case {
    TQRVTokenOperator From, Mirrored, Negated;
  };
  // Mirroring turns a comparison around when its sides are swapped (a >= b is b <= a). Negating
  // gives the complement (NOT a >= b is a < b). AND and OR swap, as in De Morgan's laws. toADD is
  // left alone by both.
  const Case Cases[] = {
      {toEQ, toEQ, toNE}, {toNE, toNE, toEQ}, {toGE, toLE, toLT},      {toLE, toGE, toGT},
      {toGT, toLT, toLE}, {toLT, toGT, toGE}, {toAND, toAND, toOR},    {toOR, toOR, toAND},
      {toADD, toADD, toADD},
  };
  for (const Case& C : Cases) {
    TQRVExprToken T(ttBINARY, C.From);
    MirrorComparisonOperator(&T);
    EXPECT_EQ(C.Mirrored, T.TokenOperator()) << TokenOperatorName(C.From);
    T.SetTokenOperator(C.From);
    NegateOperator(&T);
    EXPECT_EQ(C.Negated, T.TokenOperator()) << TokenOperatorName(C.From);
  }
  const TQRVTokenOperator Pairs[][2] = {{toBETWEEN, toNOTBETWEEN},   {toCONTAINS, toNOTCONTAINS},
                                        {toCONTAINSANY, toNOTCONTAINSANY}, {toIN, toNOTIN},
                                        {toISNULL, toISNOTNULL},     {toLIKE, toNOTLIKE}};
  // Each ext operator negates to its partner and back, checked from both sides.
  for (const auto& P : Pairs) {
    for (int Side = 0; Side < 2; ++Side) {
      TQRVExprToken T(ttEXTBINARY, P[Side]);
      NegateExtOperator(&T);
      EXPECT_EQ(P[1 - Side], T.TokenOperator()) << TokenOperatorName(P[Side]);
    }
  }
}

TEST(TokenTreeOperators, MirrorComparisonsSwapsSidesWithoutLookingBelowComparisons) {
  // 5 < x becomes x > 5; (1 = (y = 2)) keeps its inner comparison.
  OwnedTokenTree T(Unary(toNOT, Binary(toAND, Binary(toLT, IntConst(5), ColumnRef(u"x")),
                                         Binary(toEQ, IntConst(1), Binary(toEQ, ColumnRef(u"y"), IntConst(2))))));
  // The constant moves right and the order comparison turns around: 5 < x becomes x > 5, even
  // under NOT and AND. In 1 = (y = 2) the outer sides swap, but the inner comparison is left as it
  // is.
  MirrorComparisons(T.get());
  OwnedTokenTree Expected(Unary(toNOT, Binary(toAND, Binary(toGT, ColumnRef(u"x"), IntConst(5)),
                                                Binary(toEQ, Binary(toEQ, ColumnRef(u"y"), IntConst(2)), IntConst(1)))));
  EXPECT_EQ(DumpTokenTree(Expected.get()), DumpTokenTree(T.get()));
}

TEST(TokenTreeOperators, SwapTokensExchangesNodesBetweenParents) {
  OwnedTokenTree T(Binary(toAND, Binary(toEQ, ColumnRef(u"a"), IntConst(1)), Binary(toEQ, ColumnRef(u"b"), IntConst(2))));
  TQRVExprToken* A = T->LeftToken()->LeftToken();
  TQRVExprToken* Two = T->RightToken()->RightToken();
  // Nodes with different parents trade places, each taking over the other's place and parent link.
  SwapTokens(A, Two);
  OwnedTokenTree Expected(
      Binary(toAND, Binary(toEQ, IntConst(2), IntConst(1)), Binary(toEQ, ColumnRef(u"b"), ColumnRef(u"a"))));
  EXPECT_EQ(DumpTokenTree(Expected.get()), DumpTokenTree(T.get()));
  // Two siblings of one parent.
  SwapTokens(T->LeftToken(), T->RightToken());
  EXPECT_EQ(u"b", T->LeftToken()->LeftToken()->Name());
  EXPECT_EQ(std::string::npos, DumpTokenTree(T.get()).find("!UpperToken"));
}

TEST(TokenTreePushDownNot, RemovesNotByNegatingWhatIsBelow) {
  using TMake = std::function<TQRVExprToken*()>;
  struct Case {
    const char* Name;
    TMake Input;
    TMake Expected;
  };
  auto A1 = [] { return Binary(toEQ, ColumnRef(u"a"), IntConst(1)); };
  auto B2 = [](TQRVTokenOperator Op) { return Binary(Op, ColumnRef(u"b"), IntConst(2)); };
  auto Like = [](TQRVTokenOperator Op) { return ExtBinary(Op, {ColumnRef(u"x"), TextConst(u"a%")}); };
  auto In = [](TQRVTokenOperator Op) { return ExtBinary(Op, {ColumnRef(u"x"), IntConst(1), IntConst(2)}); };
  // NOT is pushed down through AND and OR by De Morgan's laws and each comparison is negated: NOT
  // (a = 1 AND b <= 2) becomes a <> 1 OR b > 2. Double NOTs cancel.
  const Case Cases[] = {
      {"NOT (a = 1 AND b <= 2)", [&] { return Unary(toNOT, Binary(toAND, A1(), B2(toLE))); },
       [&] { return Binary(toOR, Binary(toNE, ColumnRef(u"a"), IntConst(1)), B2(toGT)); }},
      {"NOT NOT (x LIKE 'a%')", [&] { return Unary(toNOT, Unary(toNOT, Like(toLIKE))); }, [&] { return Like(toLIKE); }},
      {"NOT (x IN (1, 2))", [&] { return Unary(toNOT, In(toIN)); }, [&] { return In(toNOTIN); }},
      {"NOT (a = 1 OR NOT b < 2)", [&] { return Unary(toNOT, Binary(toOR, A1(), Unary(toNOT, B2(toLT)))); },
       [&] { return Binary(toAND, Binary(toNE, ColumnRef(u"a"), IntConst(1)), B2(toLT)); }},
      {"a = 1 AND NOT b > 2", [&] { return Binary(toAND, A1(), Unary(toNOT, B2(toGT))); },
       [&] { return Binary(toAND, A1(), B2(toLE)); }},
      {"no NOT at all", [&] { return Binary(toOR, A1(), Like(toNOTLIKE)); },
       [&] { return Binary(toOR, A1(), Like(toNOTLIKE)); }},
      // A node that cannot take the negation keeps its NOT.
      {"NOT (a = 1 AND f(x))",
       [&] { return Unary(toNOT, Binary(toAND, A1(), FuncRef(toUDF, {ColumnRef(u"x")}))); },
       [&] {
         // A function cannot take the negation, so a NOT stays above it. In the result that NOT
         // carries data type 4, which the expected tree sets too because TokenTreesEqual compares
         // it.
         TQRVExprToken* Not = Unary(toNOT, FuncRef(toUDF, {ColumnRef(u"x")}));
         Not->SetDataType(4);
         return Binary(toOR, Binary(toNE, ColumnRef(u"a"), IntConst(1)), Not);
       }},
      {"NOT NOT f(x)", [&] { return Unary(toNOT, Unary(toNOT, FuncRef(toUDF, {}))); },
       [&] { return FuncRef(toUDF, {}); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The input gets a parent clause so the test can check that the result is hung back in
    // correctly.
    OwnedTokenTree Parent(new TQRVExprToken(ttCLAUSE, toNONE));
    Parent->AddArgument(C.Input());
    // PushDownNot may return a different root than it was given, so the caller must store the
    // result back into the parent's place.
    TQRVExprToken* Result = PushDownNot(Parent->ArgumentTokens(0), false);
    Parent->SetArgument(0, Result);
    EXPECT_EQ(Parent.get(), Result->UpperToken());
    OwnedTokenTree Expected(C.Expected());
    // Both comparisons are needed: TokenTreesEqual ignores case, while the dump also shows places
    // and parent links.
    EXPECT_TRUE(TokenTreesEqual(Expected.get(), Result));
    EXPECT_EQ(DumpTokenTree(Expected.get()), DumpTokenTree(Result));
    EXPECT_EQ(std::string::npos, DumpTokenTree(Parent.get()).find("!UpperToken"));
  }
}

TEST(TokenTreePredicates, ContainsWalksOperandsButNotQueries) {
  using TPredicate = bool (*)(const TQRVExprToken*);
  // Builds a query marked with the given operator, selecting one column, and hands it over with
  // Release so the case's tree owns it.
  auto Sub = [](TQRVTokenOperator Marked) {
    QueryBuilder Q;
    Q.Query()->SetTokenOperator(Marked);
    Q.AddSelectColumn(ColumnRef(u"inner"));
    return Q.Release();
  };
  struct Case {
    const char* Name;
    TPredicate Predicate;
    TQRVExprToken* Tree;
    bool Expected;
  };
  // The walk goes down through operators, functions and row values. It stops at query and clause
  // nodes, which is why a column reachable only through them does not count. A linked column
  // reference is not counted as a column reference. An empty row still passes the column-row test.
  Case Cases[] = {
      {"column under NOT and +", ContainsColumnRef, Unary(toNOT, Binary(toADD, IntConst(1), ColumnRef(u"c"))), true},
      {"column in a row value", ContainsColumnRef, ExtBinary(toIN, {IntConst(1), RowValue({ColumnRef(u"c")})}), true},
      {"column only inside a query", ContainsColumnRef, FuncRef(toEXISTS, {Sub(toNONE)}), false},
      {"column in a clause", ContainsColumnRef, NewNode(ttCLAUSE, toNONE, {ColumnRef(u"c")}), false},
      {"constants only", ContainsColumnRef, Binary(toEQ, IntConst(1), IntConst(2)), false},
      {"linked column is not a column reference", ContainsColumnRef, NewNode(ttLINKEDCOLUMNREF), false},
      {"select column reference", ContainsSelectColumnRef, FuncRef(toUPPER, {NewNode(ttSELECTCOLUMNREF)}), true},
      {"query", ContainsQuery, ExtBinary(toIN, {ColumnRef(u"c"), Sub(toNONE)}), true},
      {"uncorrelated query", ContainsCorrelatedQuery, FuncRef(toEXISTS, {Sub(toUNCORRELATED)}), false},
      {"correlated query", ContainsCorrelatedQuery, FuncRef(toEXISTS, {Sub(toCORRELATED)}), true},
      {"user function", ContainsUDF, Binary(toADD, IntConst(1), FuncRef(toUDF, {})), true},
      {"built-in function", ContainsUDF, Binary(toADD, IntConst(1), FuncRef(toUPPER, {})), false},
      {"aggregate", ContainsAggregate, Binary(toDIV, FuncRef(toSUM, {ColumnRef(u"c")}), IntConst(2)), true},
      {"running sum", ContainsAggregate, FuncRef(toRUNSUM, {}), true},
      {"no aggregate", ContainsAggregate, FuncRef(toABS, {FuncRef(toLENGTH, {})}), false},
      {"column", IsColumnOrColumnRow, ColumnRef(u"c"), true},
      {"row of columns", IsColumnOrColumnRow, RowValue({ColumnRef(u"a"), ColumnRef(u"b")}), true},
      {"empty row", IsColumnOrColumnRow, RowValue({}), true},
      {"row with a constant", IsColumnOrColumnRow, RowValue({ColumnRef(u"a"), IntConst(1)}), false},
      {"constant", IsColumnOrColumnRow, IntConst(1), false},
  };
  for (Case& C : Cases) {
    OwnedTokenTree Tree(C.Tree);
    EXPECT_EQ(C.Expected, C.Predicate(Tree.get())) << C.Name;
  }
  // A nil tree contains nothing.
  EXPECT_FALSE(ContainsColumnRef(nullptr));
}

TEST(TokenTreePredicates, OuterColumnsAndInputParameters) {
  TwoTableQuery S;
  TQRVExprToken* Where = S.Q.Query()->ArgumentTokens(QuerySlot::Where)->ArgumentTokens(0);
  // b is not the first FROM item.
  EXPECT_TRUE(ContainsOuterColumnRef(Where));
  // a.x alone is bound to the first FROM item, so it is not outer; b.y alone is.
  EXPECT_FALSE(ContainsOuterColumnRef(Where->LeftToken()->LeftToken()));
  EXPECT_TRUE(ContainsOuterColumnRef(Where->LeftToken()->RightToken()));

  EXPECT_TRUE(ContainsInputParamRef(Where));
  EXPECT_TRUE(ContainsInputParamRef(S.Q.Query()));
  // References to an output-only parameter do not count as input; input-output ones do.
  S.Param->SetTokenOperator(toOUTPUT);
  EXPECT_FALSE(ContainsInputParamRef(S.Q.Query()));
  S.Param->SetTokenOperator(toINPUTOUTPUT);
  EXPECT_TRUE(ContainsInputParamRef(Where));
}

// Where a query looks for input parameters: derived tables, table
// conditions, WHERE and HAVING, but not join lists or the select list.
TEST(TokenTreePredicates, InputParametersInsideQueriesAreFoundInTheirPlaces) {
  // The declaration is not in any built query; references only point at it through SourceToken.
  TQRVExprToken Declaration(ttDYNPARAM, toINPUT);
  auto ParamRef = [&Declaration] {
    TQRVExprToken* T = NewNode(ttDYNPARAMREF);
    T->SetSourceToken(&Declaration);
    return Binary(toEQ, ColumnRef(u"c"), T);
  };
  using TPlace = std::function<void(QueryBuilder&)>;
  struct Case {
    const char* Name;
    TPlace Place;
    bool Expected;
  };
  const Case Cases[] = {
      {"WHERE", [&](QueryBuilder& Q) { Q.SetWhere(ParamRef()); }, true},
      {"HAVING", [&](QueryBuilder& Q) { Q.SetHaving(ParamRef()); }, true},
      {"table condition",
       [&](QueryBuilder& Q) { Q.Table(0)->ArgumentTokens(TableRefSlot::Conditions)->AddArgument(ParamRef()); }, true},
      {"derived table",
       [&](QueryBuilder& Q) {
         QueryBuilder Inner;
         Inner.AddTable(u"i");
         Inner.SetWhere(ParamRef());
         Q.AddDerivedTable(Inner.Release(), u"d");
       },
       true},
      {"join list", [&](QueryBuilder& Q) { Q.Join(Q.Table(0), toINNERJOIN, Q.AddTable(u"u"), ParamRef()); }, false},
      {"select list", [&](QueryBuilder& Q) { Q.AddSelectColumn(ParamRef()); }, false},
  };
  for (const Case& C : Cases) {
    QueryBuilder Q;
    Q.AddTable(u"t");
    C.Place(Q);
    EXPECT_EQ(C.Expected, ContainsInputParamRef(Q.Query())) << C.Name;
    // A sub-query inside an expression is searched the same way.
    OwnedTokenTree Exists(FuncRef(toEXISTS, {Q.Release()}));
    EXPECT_EQ(C.Expected, ContainsInputParamRef(Exists.get())) << C.Name;
  }
}

TEST(TokenTreePredicates, ColumnsByTextPosition) {
  // (c at 1:9) + (a at 1:1) = f(b at 2:3, d at 1:20)
  OwnedTokenTree T(Binary(toEQ, Binary(toADD, At(ColumnRef(u"c"), 1, 9), At(ColumnRef(u"a"), 1, 1)),
                          At(FuncRef(toCOALESCE, {At(ColumnRef(u"b"), 2, 3), At(ColumnRef(u"d"), 1, 20)}), 1, 15)));
  std::u16string Order;
  // Here c is at 1:9, a at 1:1, b at 2:3 and d at 1:20, and tree order is c, a, b, d. From nil the
  // first step gives c. After c, a (1:1) comes earlier in the text, so b (2:3) follows. After b, d
  // (1:20) comes earlier in the text, so the walk ends.
  for (TQRVExprToken* C = NextColumnRef(T.get(), nullptr); C != nullptr; C = NextColumnRef(T.get(), C))
    Order += C->Name();
  // Each step takes the first column in tree order that stands after the
  // previous one in the text.
  EXPECT_EQ(u"cb", Order);
  // The walk covers only the subtree it is given.
  EXPECT_EQ(u"a", NextColumnRef(T->LeftToken()->RightToken(), nullptr)->Name());
  // d at 1:20 does not stand after b at 2:3, so nil comes back.
  EXPECT_EQ(nullptr, NextColumnRef(T->RightToken()->ArgumentTokens(1), T->RightToken()->ArgumentTokens(0)));

  // The earliest place in the text wins regardless of tree order: a at 1:1.
  EXPECT_EQ(u"a", FirstTokenByPosition(T.get())->Name());
  // Of two leaves at the same place the right one wins.
  OwnedTokenTree Tie(Binary(toADD, At(ColumnRef(u"l"), 3, 3), Unary(toNEGATE, At(ColumnRef(u"r"), 3, 3))));
  EXPECT_EQ(u"r", FirstTokenByPosition(Tie.get())->Name());
  OwnedTokenTree Leaf(IntConst(1));
  // A single leaf returns itself.
  EXPECT_EQ(Leaf.get(), FirstTokenByPosition(Leaf.get()));
}

TEST(TokenTreePredicates, MultiTableExpressionsCombineTwoTablesOutsideComparisons) {
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"a");
  TQRVExprToken* B = Q.AddTable(u"b");
  QueryBuilder Outer;
  TQRVExprToken* O = Outer.AddTable(u"o");
  using TMake = std::function<TQRVExprToken*()>;
  struct Case {
    const char* Name;
    TMake Condition;
    bool Expected;
  };
  // Comparing a column of a with one of b directly is not a multi-table expression; combining them
  // in arithmetic, OR, a function or BETWEEN is. A column bound to a table of another query (o)
  // does not count as a second table.
  const Case Cases[] = {
      {"a.x = b.y", [&] { return Binary(toEQ, ColumnRef(u"x", A), ColumnRef(u"y", B)); }, false},
      {"a.x + b.y = 1",
       [&] { return Binary(toEQ, Binary(toADD, ColumnRef(u"x", A), ColumnRef(u"y", B)), IntConst(1)); }, true},
      {"a.x = 1 OR b.y = 2",
       [&] {
         return Binary(toOR, Binary(toEQ, ColumnRef(u"x", A), IntConst(1)), Binary(toEQ, ColumnRef(u"y", B), IntConst(2)));
       },
       true},
      {"a.x + a.z = 1",
       [&] { return Binary(toEQ, Binary(toADD, ColumnRef(u"x", A), ColumnRef(u"z", A)), IntConst(1)); }, false},
      {"f(a.x, b.y)", [&] { return FuncRef(toCOALESCE, {ColumnRef(u"x", A), ColumnRef(u"y", B)}); }, true},
      {"f(1, a.x, b.y)", [&] { return FuncRef(toCOALESCE, {IntConst(1), ColumnRef(u"x", A), ColumnRef(u"y", B)}); },
       false},
      {"a.x BETWEEN b.y AND 3", [&] { return ExtBinary(toBETWEEN, {ColumnRef(u"x", A), ColumnRef(u"y", B), IntConst(3)}); },
       true},
      {"a.x + o.w with o outside the query",
       [&] { return Binary(toEQ, Binary(toADD, ColumnRef(u"x", A), ColumnRef(u"w", O)), IntConst(1)); }, false},
      {"NOT (a.x || b.y = 'ab')",
       [&] {
         return Unary(toNOT, Binary(toEQ, Binary(toADD, ColumnRef(u"x", A), ColumnRef(u"y", B)), TextConst(u"ab")));
       },
       true},
  };
  for (const Case& C : Cases) {
    Q.SetWhere(C.Condition());
    // The condition is read back from the WHERE clause so it sits under the query whose FROM items
    // it is bound to.
    TQRVExprToken* Condition = Q.Query()->ArgumentTokens(QuerySlot::Where)->ArgumentTokens(0);
    EXPECT_EQ(C.Expected, HasMultiTableExpression(Condition)) << C.Name;
    TQRVExprToken* Clause = Q.Query()->ArgumentTokens(QuerySlot::Where);
    // The WHERE place is cleared before the clause is freed, so the query never holds a pointer to
    // freed nodes and the next case starts with an empty place.
    Q.Query()->SetArgument(QuerySlot::Where, nullptr);
    FreeTokenTree(Clause);
  }
}

}  // namespace
}  // namespace qrv
