// The evaluator framework: dispatch tables, value attachment, the walks of
// Initialize and Reset, and the hook forwards.
#include <gtest/gtest.h>

#include "tests/sql/qrvexpr_eval_testutil.h"

namespace qrv::evaltest {
namespace {

// Casts every code from 0 to 256 to an operator and asks each of the three static tables for its
// handler, so adding or dropping a handler in any table changes one of the counts below.
TEST(EvalFramework, TablesHaveTheirPlaces) {
  int32_t Operators = 0, ExtOperators = 0, Functions = 0;
  for (int32_t Op = 0; Op < 257; ++Op) {
    auto O = static_cast<TQRVTokenOperator>(Op);
    Operators += TQRVExprEvaluator::OperatorHandler(O) != nullptr ? 1 : 0;
    ExtOperators += TQRVExprEvaluator::ExtOperatorHandler(O) != nullptr ? 1 : 0;
    Functions += TQRVExprEvaluator::FunctionHandler(O) != nullptr ? 1 : 0;
  }
  // 16 operators, 12 predicates; of the 93 function places all but the
  // two CASE list nodes and the generic EXTRACT and TRIM words.
  EXPECT_EQ(Operators, EvalOperatorCount);
  EXPECT_EQ(ExtOperators, EvalExtOperatorCount);
  // The function table has four empty places, the ones checked by name below, so the count of
  // filled places is the place count minus four.
  EXPECT_EQ(Functions, EvalFunctionCount - 4);
  // toNONE and toBETWEEN have no binary handler; the next test shows that evaluating a token that
  // lands on such a place raises an Exception rather than calling through a null pointer.
  EXPECT_EQ(TQRVExprEvaluator::OperatorHandler(toNONE), nullptr);
  EXPECT_EQ(TQRVExprEvaluator::OperatorHandler(toBETWEEN), nullptr);
  for (TQRVTokenOperator Empty : {toCASEOPTION, toCASERESULT, toEXTRACT, toTRIM})
    EXPECT_EQ(TQRVExprEvaluator::FunctionHandler(Empty), nullptr) << Empty;
}

// Each case builds a token whose dispatch reaches an empty place in one of the tables: the binary
// table, the predicate table, a function place with no handler, or the generic TRIM word.
TEST(EvalFramework, EmptyPlacesRaiseInsteadOfCalling) {
  TestEvaluator E(csUnicode, true);
  struct Case {
    const char* Name;
    std::function<TQRVExprToken*()> Build;
  } Cases[] = {
      {"binary toNONE", [] { return Typed(test::Binary(toNONE, test::IntConst(1), test::IntConst(2)), dtInteger); }},
      {"binary outside the operators", [] { return Typed(test::Binary(toBETWEEN, test::IntConst(1), test::IntConst(2)), dtBoolean); }},
      {"predicate outside the predicates", [] { return Predicate(toADD, {test::IntConst(1)}); }},
      {"empty function place", [] { return Typed(test::FuncRef(toCASEOPTION, {}), dtInteger); }},
      {"generic TRIM word", [] { return Typed(test::FuncRef(toTRIM, {test::TextConst(u" "), test::TextConst(u"a")}), dtCharacter); }},
  };
  for (const Case& C : Cases) {
    // The tree is built and owned inside the loop, so it is freed at the end of each iteration,
    // even after the throw that EXPECT_THROW catches.
    OwnedTokenTree Tree(C.Build());
    EXPECT_THROW(E.Evaluate(Tree.get()), Exception) << C.Name;
  }
}

// TestEvaluator overrides EvaluateCurrentUser to write SYSTEM, so getting that text back shows
// that the toCURUSER table entry calls the virtual hook and not a fixed base body.
TEST(EvalFramework, DerivedHookIsWhatTheTableCalls) {
  TestEvaluator E(csUnicode, true);
  Evaluated R = Evaluate(E, Typed(test::FuncRef(toCURUSER, {}), dtCharacter, 0, 20));
  EXPECT_EQ(R.Text(), u"SYSTEM");
  // The base answers ABORTED with FALSE; STMTRESULT forwards to the
  // statement hook, which leaves the value NULL.
  Evaluated Aborted = Evaluate(E, Typed(test::FuncRef(toABORTED, {}), dtBoolean));
  EXPECT_EQ(Truth(Aborted), "0");
  Evaluated Stmt = Evaluate(E, Typed(test::FuncRef(toSTMTRESULT, {}), dtInteger));
  EXPECT_TRUE(Stmt.Null());
}

TEST(EvalFramework, NilDoesNothing) {
  TestEvaluator E(csUnicode, true);
  // A nil root is accepted by all three entry points, and InitializeToken is never reached, so
  // nothing is recorded in Initialized.
  EXPECT_NO_THROW(E.Evaluate(nullptr));
  EXPECT_NO_THROW(E.Initialize(nullptr));
  EXPECT_NO_THROW(E.Reset(nullptr));
  EXPECT_TRUE(E.Initialized.empty());
}

TEST(EvalFramework, ConstantsAndReferences) {
  TestEvaluator E(csUnicode, true);
  EXPECT_TRUE(Evaluate(E, test::NullConst()).Null());
  Evaluated FortyTwo = Evaluate(E, test::IntConst(42));
  EXPECT_FALSE(FortyTwo.Null());
  EXPECT_EQ(FortyTwo.Value()->AsInteger(), 42);
  // Nothing assigns the base's value for a column reference, so it reads as NULL.
  EXPECT_TRUE(Evaluate(E, Typed(test::ColumnRef(u"a"), dtInteger)).Null());
  // A constant's value carries the token's type.
  Evaluated Dec = Evaluate(E, Decimal(u"1.25"));
  EXPECT_EQ(Dec.Value()->DataType(), dtDecimal);
  // The literal is typed dtDecimal with scale 4, and AsCurrency holds the number times 10,000:
  // 1.25 gives 12500.
  EXPECT_EQ(Dec.Value()->AsCurrency().Value, 12500);
}

TEST(EvalFramework, InitializeAndResetWalkBottomUp) {
  TestEvaluator E(csUnicode, true);
  TQRVExprToken* One = test::IntConst(1);
  TQRVExprToken* Two = test::IntConst(2);
  TQRVExprToken* Sum = Op(toADD, One, Two, dtInteger);
  TQRVExprToken* Three = test::IntConst(3);
  TQRVExprToken* In = Predicate(toIN, {Sum, Three, test::IntConst(4)});
  OwnedTokenTree Tree(In);
  // Children are initialized before their parent. The recorded order is One, Two, Sum, Three, the
  // inline constant 4 at index 4 (built without a name, so it is not checked by pointer), and In
  // last, which makes six tokens.
  E.Initialize(In);
  ASSERT_EQ(E.Initialized.size(), 6u);
  EXPECT_EQ(E.Initialized[0], One);
  EXPECT_EQ(E.Initialized[1], Two);
  EXPECT_EQ(E.Initialized[2], Sum);
  EXPECT_EQ(E.Initialized[3], Three);
  EXPECT_EQ(E.Initialized[5], In);
  // Sum is 1 + 2 = 3, and 3 is in the list (3, 4), so IN is TRUE.
  E.Evaluate(In);
  EXPECT_TRUE(In->Value()->AsBoolean());
  // Reset walks the same tree and detaches the values. NoValues then recurses through left, right
  // and argument tokens, skipping nil arguments, and checks that every value is gone.
  E.Reset(In);
  std::function<void(TQRVExprToken*)> NoValues = [&](TQRVExprToken* T) {
    EXPECT_EQ(T->Value(), nullptr);
    if (T->LeftToken()) NoValues(T->LeftToken());
    if (T->RightToken()) NoValues(T->RightToken());
    for (int32_t I = 0; I < T->NumArguments(); ++I)
      if (T->ArgumentTokens(I)) NoValues(T->ArgumentTokens(I));
  };
  NoValues(In);
  // Evaluating again builds fresh values.
  E.Evaluate(In);
  EXPECT_TRUE(In->Value()->AsBoolean());
}

TEST(EvalFramework, CastValueHoldsTheDeclaredLength) {
  TestEvaluator E(csUnicode, true);
  OwnedTokenTree Cast(Typed(test::FuncRef(toCAST, {test::TextConst(u"abcdef")}), dtCharacter, 0, 3));
  // AttachTokenValue is called alone, without evaluating. With declared length 3 the CAST gets a
  // TQRVCastContainedValue, which cuts "abcdef" to "abc" on assignment instead of throwing.
  E.AttachTokenValue(Cast.get());
  ASSERT_NE(dynamic_cast<TQRVCastContainedValue*>(Cast->Value()), nullptr);
  EXPECT_NO_THROW(Cast->Value()->SetAsString(u"abcdef"));
  EXPECT_EQ(Cast->Value()->AsString(), u"abc");
  // Without a length a CAST gets a plain value.
  OwnedTokenTree Plain(Typed(test::FuncRef(toCAST, {test::TextConst(u"abcdef")}), dtInteger));
  E.AttachTokenValue(Plain.get());
  EXPECT_EQ(dynamic_cast<TQRVCastContainedValue*>(Plain->Value()), nullptr);
}

TEST(EvalFramework, InOverConstantsGetsTheSortedValue) {
  TestEvaluator E(csUnicode, true);
  // The first argument is the tested value and the rest is the list. A list made only of constants
  // and a dynamic parameter reference gets a TQRVInContainedValue, and so does an empty list.
  OwnedTokenTree Constants(Predicate(
      toIN, {test::IntConst(1), test::IntConst(3), test::IntConst(2), Typed(test::NewNode(ttDYNPARAMREF), dtInteger)}));
  E.AttachTokenValue(Constants.get());
  EXPECT_NE(dynamic_cast<TQRVInContainedValue*>(Constants->Value()), nullptr);
  OwnedTokenTree Empty(Predicate(toIN, {test::IntConst(1)}));
  E.AttachTokenValue(Empty.get());
  EXPECT_NE(dynamic_cast<TQRVInContainedValue*>(Empty->Value()), nullptr);
  OwnedTokenTree WithColumn(
      Predicate(toIN, {test::IntConst(1), test::IntConst(3), Typed(test::ColumnRef(u"a"), dtInteger)}));
  E.AttachTokenValue(WithColumn.get());
  // A column reference in the list keeps the IN token on a plain TQRVContainedValue.
  EXPECT_EQ(dynamic_cast<TQRVInContainedValue*>(WithColumn->Value()), nullptr);
  EXPECT_NE(dynamic_cast<TQRVContainedValue*>(WithColumn->Value()), nullptr);
}

TEST(EvalFramework, ExistsEvaluatesItsQueryAndAsksTheHook) {
  TestEvaluator E(csUnicode, true);
  E.ExistsAnswer = true;
  test::QueryBuilder Q;
  TQRVExprToken* Query = Q.Release();
  // With ExistsAnswer set, the hook writes TRUE. The hook runs exactly once, receives the EXISTS
  // argument as its query token, and the query token already has a value by then.
  Evaluated R = Evaluate(E, Typed(test::FuncRef(toEXISTS, {Query}), dtBoolean));
  EXPECT_EQ(Truth(R), "1");
  EXPECT_EQ(E.HookCalls, 1);
  EXPECT_EQ(E.LastQueryToken, Query);
  EXPECT_NE(Query->Value(), nullptr);
}

// Rows of two items. With standard NULL behaviour only the all-NULL row is NULL; without it, a row
// with no NULL items is still NULL.
TEST(EvalFramework, RowValueNullFlag) {
  // A row is NULL when every item is (standard NULL behaviour); without it
  // the base always sets the row's null flag.
  struct Case {
    bool Standard;
    bool FirstNull, SecondNull;
    bool RowNull;
  } Cases[] = {{true, true, true, true},
               {true, true, false, false},
               {true, false, false, false},
               {false, false, false, true}};
  for (const Case& C : Cases) {
    // A fresh evaluator per case, because the NULL behaviour is fixed by the constructor.
    TestEvaluator E(csUnicode, C.Standard);
    Evaluated R = Evaluate(E, test::RowValue({C.FirstNull ? test::NullConst() : test::IntConst(1),
                                              C.SecondNull ? test::NullConst() : test::IntConst(2)}));
    EXPECT_EQ(R.Null(), C.RowNull) << C.Standard << C.FirstNull << C.SecondNull;
  }
  TestEvaluator E(csUnicode, true);
  // A row with no items counts as all-NULL under standard behaviour, so its value is NULL.
  EXPECT_TRUE(Evaluate(E, test::RowValue({})).Null());
}

// Query execution gives column references values that read the current
// row; the operators only see the value interface, so a changed row is
// what the next evaluation computes with.
class RowReference : public TQRVReferenceValue {
 public:
  // Keeps a pointer to the evaluator's CurrentRow field, not to a row, so each read follows
  // whichever row was assigned last.
  RowReference(int32_t CharacterSetToUse, TQRVValue** Row) : TQRVReferenceValue(CharacterSetToUse), FRow(Row) {}
  TQRVValue* GetReferencedValue() override { return *FRow; }

 private:
  // Points into RowEvaluator::CurrentRow. The evaluator must outlive every tree holding such a
  // value; in the test the tree is declared after the evaluator, so it is destroyed first.
  TQRVValue** FRow;
};

class RowEvaluator : public TQRVExprEvaluator {
 public:
  using TQRVExprEvaluator::TQRVExprEvaluator;
  TQRVValue* CurrentRow = nullptr;

 protected:
  void AttachTokenValue(TQRVExprToken* T) override {
    // Only a column reference without a value gets a RowReference. Because a value already
    // attached is left in place, a second Evaluate reuses it instead of replacing it. Every other
    // token goes to the base.
    if (T->TokenType() == ttCOLUMNREF && T->Value() == nullptr) {
      auto V = std::make_unique<RowReference>(CharacterSet(), &CurrentRow);
      // The reference takes the token's data type, so the operators read it as an integer.
      V->SetDataType(T->DataType());
      T->SetValue(std::move(V));
      return;
    }
    TQRVExprEvaluator::AttachTokenValue(T);
  }
};

TEST(EvalFramework, ReferenceValuesReadTheCurrentRow) {
  RowEvaluator E(csUnicode, true);
  std::unique_ptr<TQRVContainedValue> Rows[3];
  const char16_t* Texts[3] = {u"4", u"10", nullptr};
  for (int32_t I = 0; I < 3; ++I) {
    Rows[I] = Create<TQRVContainedValue>(csUnicode);
    Rows[I]->SetDataType(dtInteger);
    // The third row gets no text and stays NULL.
    if (Texts[I] != nullptr) Rows[I]->SetAsString(Texts[I]);
  }
  // a * 2 + 1 > 10
  TQRVExprToken* A = Typed(test::ColumnRef(u"a"), dtInteger);
  OwnedTokenTree Tree(Compare(
      toGT, Op(toADD, Op(toMUL, A, test::IntConst(2), dtInteger), test::IntConst(1), dtInteger), test::IntConst(10)));
  // Worked rows: a = 4 gives 4*2+1 = 9, which is not > 10, so "0"; a = 10 gives 21 > 10, so "1"; a
  // NULL row makes the comparison NULL, so "N".
  const char* Expected[3] = {"0", "1", "N"};
  for (int32_t I = 0; I < 3; ++I) {
    // The same tree is evaluated three times without a Reset; only the row behind the reference
    // changes.
    E.CurrentRow = Rows[I].get();
    E.Evaluate(Tree.get());
    EXPECT_EQ(Tree->Value()->Null() ? "N" : (Tree->Value()->AsBoolean() ? "1" : "0"), std::string(Expected[I])) << I;
  }
}

}  // namespace
}  // namespace qrv::evaltest
