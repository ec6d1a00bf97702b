// Values of declarations and references: parameters, variables, arrays,
// trigger rows, row value constructors, columns, and the sorted aggregate
// value sets.
#include "execution/qrvevalvalues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/execution/qrvlocaleval_testutil.h"

namespace qrv::localevaltest {
namespace {

// --- Factory ----------------------------------------------------------------------

TEST(EvalValues, FactoryGivesEachTokenTypeItsValueClass) {
  // The fixture's evaluator gives each token a value through TokenValue; every tree below is owned
  // by an OwnedTokenTree or the ArrayDeclaration, so the values are checked while their tokens are
  // alive.
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  OwnedTokenTree Variable(Declaration(ttVARIABLE, u"V", dtInteger));
  // The arguments after the data type are sub-type, size and the parameter direction operator, the
  // one the parameter-types test maps to a parameter type.
  OwnedTokenTree Param(Declaration(ttPARAM, u"P", dtInteger, 0, 0, toINPUT));
  OwnedTokenTree DynParam(Declaration(ttDYNPARAM, u"D", dtInteger, 0, 0, toOUTPUT));
  // A row variable is declared with dtNone because it stands for a whole trigger row, not one
  // typed value.
  OwnedTokenTree RowVariable(Declaration(ttROWVARIABLE, u"OLDROW", dtNone));
  // The array size is passed as text; the index test below shows that text which is no whole
  // number, zero or negative leaves no valid index.
  ArrayDeclaration Array(u"A", dtInteger, u"10");
  OwnedTokenTree VariableRef(ReferenceTo(ttVARIABLEREF, Variable.get()));
  OwnedTokenTree ParamRef(ReferenceTo(ttPARAMREF, Param.get()));
  OwnedTokenTree DynParamRef(ReferenceTo(ttDYNPARAMREF, DynParam.get()));
  // Plain, trigger-row and linked column references must all come out as TQRVColumnReferenceValue;
  // only select column references get their own class.
  OwnedTokenTree Column(Typed(test::ColumnRef(u"c"), dtInteger));
  OwnedTokenTree RowColumn(ReferenceTo(ttROWCOLUMNREF, RowVariable.get()));
  OwnedTokenTree Linked(Typed(test::NewNode(ttLINKEDCOLUMNREF), dtInteger));
  OwnedTokenTree SelectColumnRef(Typed(test::NewNode(ttSELECTCOLUMNREF), dtInteger));
  OwnedTokenTree Row(test::RowValue({test::IntConst(1)}));
  // SUM is an aggregate and gets the aggregate reference class, while UPPER, a plain function,
  // falls through to the base factory's contained value.
  OwnedTokenTree Sum(Typed(test::FuncRef(toSUM, {test::IntConst(1)}), dtInteger));
  OwnedTokenTree Upper(Typed(test::FuncRef(toUPPER, {evaltest::Text(u"a")}), dtCharacter));

  // A non-null dynamic_cast proves the value is of that class or one derived from it, which is all
  // the factory is required to give.
  EXPECT_NE(dynamic_cast<TQRVVariableValue*>(E.TokenValue(Variable.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVRoutineParamValue*>(E.TokenValue(Param.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVDynamicParamValue*>(E.TokenValue(DynParam.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVRowVariableValue*>(E.TokenValue(RowVariable.get())), nullptr);
  // The declaration, a reference to the whole array and a reference to one element each get a
  // different class; Element takes the index token as its argument.
  EXPECT_NE(dynamic_cast<TQRVArrayValuesValue*>(E.TokenValue(Array.Array)), nullptr);
  EXPECT_NE(dynamic_cast<TQRVArrayValuesReferenceValue*>(E.TokenValue(Array.Whole())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVArrayElementReferenceValue*>(E.TokenValue(Array.Element(test::IntConst(1)))), nullptr);
  EXPECT_NE(dynamic_cast<TQRVVariableReferenceValue*>(E.TokenValue(VariableRef.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVRoutineParamReferenceValue*>(E.TokenValue(ParamRef.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVDynamicParamReferenceValue*>(E.TokenValue(DynParamRef.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVColumnReferenceValue*>(E.TokenValue(Column.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVColumnReferenceValue*>(E.TokenValue(RowColumn.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVColumnReferenceValue*>(E.TokenValue(Linked.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVSelectColumnReferenceValue*>(E.TokenValue(SelectColumnRef.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVRowValueValue*>(E.TokenValue(Row.get())), nullptr);
  EXPECT_NE(dynamic_cast<TQRVAggregateFunctionReferenceValue*>(E.TokenValue(Sum.get())), nullptr);
  // Anything else: the base factory's contained value.
  TQRVValue* Plain = E.TokenValue(Upper.get());
  EXPECT_NE(dynamic_cast<TQRVContainedValue*>(Plain), nullptr);
  // The fallback value must not be mistaken for a variable value, which a contained value could
  // otherwise be in a class hierarchy.
  EXPECT_EQ(dynamic_cast<TQRVVariableValue*>(Plain), nullptr);
  // A token that has a value keeps it.
  TQRVValue* First = E.TokenValue(Variable.get());
  // A second TokenValue call must answer the same pointer, so state set through one call is seen
  // by the next.
  EXPECT_EQ(E.TokenValue(Variable.get()), First);
}

TEST(EvalValues, ParameterTypesFollowTheDeclarationOperator) {
  EvaluatorFixture F;
  const struct {
    TQRVTokenOperator Operator;
    int32_t ParamType;
  } Cases[] = {{toINPUT, 1}, {toOUTPUT, 2}, {toINPUTOUTPUT, 3}, {toRESULT, 4}, {toNONE, 0}};
  for (const auto& C : Cases) {
    OwnedTokenTree Param(Declaration(ttPARAM, u"P", dtInteger, 0, 0, C.Operator));
    OwnedTokenTree Dyn(Declaration(ttDYNPARAM, u"D", dtInteger, 0, 0, C.Operator));
    OwnedTokenTree ParamRef(ReferenceTo(ttPARAMREF, Param.get()));
    OwnedTokenTree DynRef(ReferenceTo(ttDYNPARAMREF, Dyn.get()));
    // The static_casts rely on the factory test above, which proved the class each token type
    // gets.
    auto* P = static_cast<TQRVParamValue*>(F.Evaluator.TokenValue(Param.get()));
    EXPECT_EQ(P->ParamType(), C.ParamType);
    EXPECT_EQ(Utf8(P->Name()), "P");
    EXPECT_EQ(static_cast<TQRVParamValue*>(F.Evaluator.TokenValue(Dyn.get()))->ParamType(), C.ParamType);
    // References must report the declaration's parameter type through GetParamType, for both
    // routine and dynamic parameters.
    EXPECT_EQ(static_cast<TQRVRoutineParamReferenceValue*>(F.Evaluator.TokenValue(ParamRef.get()))->GetParamType(),
              C.ParamType);
    EXPECT_EQ(static_cast<TQRVDynamicParamReferenceValue*>(F.Evaluator.TokenValue(DynRef.get()))->GetParamType(),
              C.ParamType);
  }
}

TEST(EvalValues, ReferenceTypesAndCollations) {
  // Parameter references type like the parameter's value, the others like
  // the declaration; the collation is the use's own for parameters,
  // variables and arrays and the declaration's for cursors and statements.
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  OwnedTokenTree Param(Declaration(ttPARAM, u"P", dtCharacter, subVariable, 20, toINPUT));
  Param->SetCollation(5);
  OwnedTokenTree Variable(Declaration(ttVARIABLE, u"V", dtDecimal));
  Variable->SetScale(2);
  Variable->SetCollation(5);
  OwnedTokenTree Cursor(Declaration(ttCURSOR, u"C", dtCharacter, subVariable, 10));
  Cursor->SetCollation(5);
  OwnedTokenTree Statement(Declaration(ttSTATEMENT, u"S", dtCharacter, subVariable, 10));
  Statement->SetCollation(5);
  // Every use below is given collation 9 while each declaration has 5, so an expected 9 means the
  // use's collation wins and 5 means the declaration's does.
  struct Case {
    TQRVTokenType Type;
    TQRVExprToken* Source;
    int32_t DataType, Scale, Collation;
  } Cases[] = {{ttPARAMREF, Param.get(), dtCharacter, 0, 9},
               {ttVARIABLEREF, Variable.get(), dtDecimal, 2, 9},
               {ttCURSORREF, Cursor.get(), dtCharacter, 0, 5},
               {ttSTATEMENTREF, Statement.get(), dtCharacter, 0, 5}};
  for (const Case& C : Cases) {
    // The use node is built by hand so its name, source and collation are set before its first
    // TokenValue call, when its value is made and then kept.
    OwnedTokenTree Use(test::NewNode(C.Type));
    Use->SetName(C.Source->Name());
    Use->SetSourceToken(C.Source);
    Use->SetCollation(9);
    TQRVValue* V = E.TokenValue(Use.get());
    // The streamed token type labels which case failed.
    EXPECT_EQ(V->DataType(), C.DataType) << int(C.Type);
    EXPECT_EQ(V->Scale(), C.Scale) << int(C.Type);
    EXPECT_EQ(V->Collation(), C.Collation) << int(C.Type);
  }
  // The dynamic parameter's type is taken again once it was fixed.
  OwnedTokenTree Dyn(Declaration(ttDYNPARAM, u"D", dtInteger));
  OwnedTokenTree DynRef(ReferenceTo(ttDYNPARAMREF, Dyn.get()));
  // The reference's type is first taken from the declaration as it stands, here dtInteger.
  auto* R = static_cast<TQRVDynamicParamReferenceValue*>(E.TokenValue(DynRef.get()));
  EXPECT_EQ(R->DataType(), dtInteger);
  // Only after UpdateTypeInformation is the reference checked again, and it must then read dtFloat
  // from the declaration's value.
  E.TokenValue(Dyn.get())->SetDataType(dtFloat);
  R->UpdateTypeInformation();
  EXPECT_EQ(R->DataType(), dtFloat);
}

// --- Variables --------------------------------------------------------------------

TEST(EvalValues, VariablesHoldTheirTypeAndNameTheirErrors) {
  EvaluatorFixture F;
  // A varying character variable of size 3, so four characters must be refused as truncation.
  OwnedTokenTree Text(Declaration(ttVARIABLE, u"V", dtCharacter, subVariable, 3));
  OwnedTokenTree Small(Declaration(ttVARIABLE, u"S", dtSmallInt));
  OwnedTokenTree Date(Declaration(ttVARIABLE, u"D", dtDate));
  OwnedTokenTree TextRef(ReferenceTo(ttVARIABLEREF, Text.get()));
  OwnedTokenTree SmallRef(ReferenceTo(ttVARIABLEREF, Small.get()));
  TQRVValue* V = F.Evaluator.TokenValue(Text.get());
  // A freshly made variable value starts NULL.
  EXPECT_TRUE(V->Null());
  V->SetAsString(u"abc");
  EXPECT_EQ(Utf8(V->AsString()), "abc");
  // ExpectError runs the write and checks the error number and a message that names the variable
  // kind and name, then the conversion's own message in parentheses.
  ExpectError([&] { V->SetAsString(u"abcd"); }, 1011,
              u"An error occurred with the variable V (The value abcd would result in truncation)");
  // 40000 is beyond the SmallInt range, so the write is refused with the type named.
  ExpectError([&] { F.Evaluator.TokenValue(Small.get())->SetAsInteger(40000); }, 1011,
              u"An error occurred with the variable S (The value 40000 is out of the range of permissible values "
              u"for the SmallInt type)");
  ExpectError([&] { F.Evaluator.TokenValue(Date.get())->SetAsString(u"no date"); }, 1011,
              u"An error occurred with the variable D (A conversion error occurred with the value no date)");
  // Written through a reference, the error still names the variable.
  ExpectError([&] { F.Evaluator.TokenValue(TextRef.get())->SetAsString(u"wxyz"); }, 1011,
              u"An error occurred with the variable V (The value wxyz would result in truncation)");
  ExpectError([&] { F.Evaluator.TokenValue(SmallRef.get())->SetAsInteger(-40000); }, 1011,
              u"An error occurred with the variable S (The value -40000 is out of the range of permissible "
              u"values for the SmallInt type)");
  // A reference reads and writes the variable itself.
  F.Evaluator.TokenValue(SmallRef.get())->SetAsInteger(12);
  // The value written through SmallRef is read back from the declaration's value, so both share
  // one storage.
  EXPECT_EQ(F.Evaluator.TokenValue(Small.get())->AsInteger(), 12);
}

// --- Arrays -----------------------------------------------------------------------

TEST(EvalValues, ArrayCardinalityIsTheHighestIndexUsed) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  ArrayDeclaration A(u"A", dtInteger, u"10");
  // CARDINALITY is applied to a reference to the whole array.
  OwnedTokenTree Cardinality(Typed(test::FuncRef(toCARDINALITY, {A.Whole()}), dtInteger));
  // The call token now owns the reference, so the declaration gives up its own pointer, or the
  // reference would be freed twice.
  A.Uses.back().release();  // the call owns the reference
  // Card evaluates the call again on every use, since the cardinality changes as elements are
  // written.
  auto Card = [&] {
    E.Evaluate(Cardinality.get());
    return Cardinality->Value()->AsInteger();
  };
  EXPECT_EQ(Card(), 0);
  // Writing only element 3 makes the cardinality 3, though elements 1 and 2 were never written.
  E.EvaluateTokenValue(A.Element(test::IntConst(3)))->SetAsInteger(33);
  EXPECT_EQ(Card(), 3);
  TQRVValue* Second = E.EvaluateTokenValue(A.Element(test::IntConst(2)));
  // Reading an unwritten element gives NULL and, as the next check shows, does not raise the
  // cardinality.
  EXPECT_TRUE(Second->Null());
  EXPECT_EQ(Card(), 3);
  EXPECT_EQ(E.EvaluateTokenValue(A.Element(test::IntConst(3)))->AsInteger(), 33);
  // Element 10 is the last one.
  E.EvaluateTokenValue(A.Element(test::IntConst(10)))->SetAsInteger(100);
  EXPECT_EQ(Card(), 10);
  // GetValue is 1-based: index 10 is the last element of a size-10 array.
  EXPECT_EQ(static_cast<TQRVArrayValuesValue*>(A.Array->Value())->GetValue(10)->AsInteger(), 100);
}

TEST(EvalValues, ArrayIndexOutsideTheDeclarationIsRefused) {
  EvaluatorFixture F;
  ArrayDeclaration A(u"A", dtInteger, u"10");
  // 4294967297 is 2^32 + 1, whose low 32 bits are 1, so it is refused only if the whole 64-bit
  // index is checked.
  for (const char16_t* Index : {u"0", u"11", u"-1", u"4294967297"}) {
    // The index is a dtBigInt constant so it keeps its full 64-bit value.
    TQRVExprToken* Element = A.Element(Const(Index, dtBigInt));
    const std::u16string Msg = std::u16string(u"An error occurred with the array A (The value ") + Index +
                               u" is out of the range of permissible index values)";
    // Both writing and reading an out-of-range element must fail with the same message.
    ExpectError([&] { F.Evaluator.EvaluateTokenValue(Element)->SetAsInteger(1); }, 1011, Msg);
    ExpectError([&] { (void)F.Evaluator.EvaluateTokenValue(Element)->AsInteger(); }, 1011, Msg);
  }
  // None of the refused accesses left an element behind, so the array is still empty.
  EXPECT_EQ(static_cast<TQRVArrayValuesValue*>(A.Array->Value())->GetCardinality(), 0);
  // An array declared with no elements (or a size that is no whole
  // number) has no valid index.
  for (const char16_t* Size : {u"0", u"-5", u"x"}) {
    ArrayDeclaration Empty(u"E", dtInteger, Size);
    ExpectError([&] { F.Evaluator.EvaluateTokenValue(Empty.Element(test::IntConst(1)))->SetAsInteger(1); }, 1011,
                u"An error occurred with the array E (The value 1 is out of the range of permissible index values)");
  }
}

TEST(EvalValues, HugeArraysCostNothingBeforeUse) {
  EvaluatorFixture F;
  // A size of two billion elements is declared; the checks below pass only if elements are made on
  // use rather than up front.
  ArrayDeclaration A(u"A", dtInteger, u"2000000000");
  auto* Array = static_cast<TQRVArrayValuesValue*>(F.Evaluator.TokenValue(A.Array));
  // MaximumCardinality reports the declared size, not how many elements exist.
  EXPECT_EQ(Array->ArrayValues().MaximumCardinality(), 2000000000);
  // Writing only the last element sets the cardinality to the full size.
  Array->GetValue(2000000000)->SetAsInteger(7);
  EXPECT_EQ(Array->GetCardinality(), 2000000000);
  // A scalar fills every element without making them.
  Array->Assign(*F.Evaluator.TokenValue(OwnedTokenTree(test::IntConst(5)).get()));
  // Any index, near the end or at 1, now reads 5, though no element was written one by one.
  EXPECT_EQ(Array->GetValue(1999999999)->AsInteger(), 5);
  EXPECT_EQ(Array->GetValue(1)->AsInteger(), 5);
}

TEST(EvalValues, ArrayAssignment) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  // Both A and B hold ten varying characters of size 3; S holds only two elements.
  ArrayDeclaration A(u"A", dtCharacter, u"10", subVariable, 3);
  ArrayDeclaration B(u"B", dtCharacter, u"10", subVariable, 3);
  ArrayDeclaration Small(u"S", dtCharacter, u"2", subVariable, 3);
  auto* AV = static_cast<TQRVArrayValuesValue*>(E.TokenValue(A.Array));
  auto* BV = static_cast<TQRVArrayValuesValue*>(E.TokenValue(B.Array));
  auto* SV = static_cast<TQRVArrayValuesValue*>(E.TokenValue(Small.Array));
  // A scalar sets every element.
  OwnedTokenTree Scalar(evaltest::Text(u"xy"));
  AV->Assign(*E.TokenValue(Scalar.get()));
  // Assigning a scalar sets all ten elements, so the cardinality is the full size.
  EXPECT_EQ(AV->GetCardinality(), 10);
  for (int32_t I = 1; I <= 10; ++I) EXPECT_EQ(Utf8(AV->GetValue(I)->AsString()), "xy") << I;
  // A scalar the element type refuses changes nothing.
  OwnedTokenTree Long(evaltest::Text(u"long"));
  // "long" has four characters, one beyond size 3, and the message names B as a variable.
  ExpectError([&] { BV->Assign(*E.TokenValue(Long.get())); }, 1011,
              u"An error occurred with the variable B (The value long would result in truncation)");
  // The refused assignment left B with no elements.
  EXPECT_EQ(BV->GetCardinality(), 0);
  // Another array: its elements, at their indexes.
  BV->GetValue(4)->SetAsString(u"b4");
  AV->GetValue(2)->SetAsString(u"a2");
  // Assigning B, which holds only element 4, replaces A's whole content: cardinality becomes 4 and
  // the earlier a2 is gone.
  AV->Assign(*BV);
  EXPECT_EQ(AV->GetCardinality(), 4);
  EXPECT_EQ(Utf8(AV->GetValue(4)->AsString()), "b4");
  EXPECT_TRUE(AV->GetValue(2)->Null());
  // The copy is the copy's: changing it leaves the source alone.
  AV->GetValue(4)->SetAsString(u"new");
  EXPECT_EQ(Utf8(BV->GetValue(4)->AsString()), "b4");
  // An element the target cannot hold is refused before anything changes.
  SV->GetValue(1)->SetAsString(u"s1");
  // Only element 4 of B holds a value, so the refused index is 4, not 3, and S keeps its s1.
  ExpectError([&] { SV->Assign(*BV); }, 1011,
              u"An error occurred with the array S (The value 4 is out of the range of permissible index values)");
  EXPECT_EQ(Utf8(SV->GetValue(1)->AsString()), "s1");
  // A filled array into one of its size: every element.
  BV->Assign(*E.TokenValue(Scalar.get()));
  AV->Assign(*BV);
  EXPECT_EQ(AV->GetCardinality(), 10);
  EXPECT_EQ(Utf8(AV->GetValue(7)->AsString()), "xy");
  // A filled array into a smaller one: refused at the first index beyond.
  ExpectError([&] { SV->Assign(*BV); }, 1011,
              u"An error occurred with the array S (The value 3 is out of the range of permissible index values)");
  // The refused assignment left S as it was, with only element 1.
  EXPECT_EQ(SV->GetCardinality(), 1);
}

TEST(EvalValues, ArrayElementIndexIsEvaluatedOnEveryUse) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  ArrayDeclaration A(u"A", dtInteger, u"5");
  OwnedTokenTree I(Declaration(ttVARIABLE, u"I", dtInteger));
  // The element index is a reference to variable I, not a constant.
  TQRVExprToken* Element = A.Element(ReferenceTo(ttVARIABLEREF, I.get()));
  TQRVValue* Ref = E.EvaluateTokenValue(Element);
  for (int32_t K = 1; K <= 5; ++K) {
    E.TokenValue(I.get())->SetAsInteger(K);
    Ref->SetAsInteger(K * 10);
  }
  auto* Array = static_cast<TQRVArrayValuesValue*>(A.Array->Value());
  for (int32_t K = 1; K <= 5; ++K) EXPECT_EQ(Array->GetValue(K)->AsInteger(), K * 10);
  // A NULL index names no element.
  E.TokenValue(I.get())->SetNull(true);
  // A NULL index is reported as the value 0, which is out of range.
  ExpectError([&] { (void)Ref->AsInteger(); }, 1011,
              u"An error occurred with the array A (The value 0 is out of the range of permissible index values)");
}

// --- Row value constructors ---------------------------------------------------------

TEST(EvalValues, RowValueNullFlagAndIsNull) {
  // The base evaluator's row-value cases, with this evaluator's row value.
  struct Case {
    // Standard selects the fixture's mode; the other flags say which items are NULL and whether
    // the row must then be NULL.
    bool Standard;
    bool FirstNull, SecondNull;
    bool RowNull;
  } Cases[] = {{true, true, true, true}, {true, true, false, false}, {true, false, false, false},
               {false, false, false, true}};
  // In standard mode the row is NULL only when every item is; the non-standard case has no NULL
  // item and still reports a NULL row, and AnyNull follows the items in every case.
  for (const Case& C : Cases) {
    EvaluatorFixture F(C.Standard);
    OwnedTokenTree Row(test::RowValue({C.FirstNull ? test::NullConst() : test::IntConst(1),
                                       C.SecondNull ? test::NullConst() : test::IntConst(2)}));
    F.Evaluator.Evaluate(Row.get());
    EXPECT_NE(dynamic_cast<TQRVRowValueValue*>(Row->Value()), nullptr);
    EXPECT_EQ(Row->Value()->Null(), C.RowNull) << C.Standard << C.FirstNull << C.SecondNull;
    EXPECT_EQ(Row->Value()->AnyNull(), C.FirstNull || C.SecondNull);
  }
  EvaluatorFixture F;
  // A row with no items is NULL.
  OwnedTokenTree Empty(test::RowValue({}));
  F.Evaluator.Evaluate(Empty.get());
  EXPECT_TRUE(Empty->Value()->Null());
  const struct {
    const char* Name;
    TQRVTokenOperator Operator;
    bool SecondNull;
    const char* Expected;
  } Predicates[] = {{"(1, NULL) IS NULL", toISNULL, true, "0"},
                    {"(1, NULL) IS NOT NULL", toISNOTNULL, true, "0"},
                    {"(1, 2) IS NOT NULL", toISNOTNULL, false, "1"},
                    {"(1, 2) IS NULL", toISNULL, false, "0"}};
  for (const auto& P : Predicates) {
    // Each predicate gets a fresh fixture, so no value made for one tree carries into the next.
    EvaluatorFixture G;
    evaltest::Evaluated R = evaltest::Evaluate(
        G.Evaluator,
        evaltest::Predicate(P.Operator, {test::RowValue({test::IntConst(1), P.SecondNull ? test::NullConst()
                                                                                         : test::IntConst(2)}),
                                         test::NullConst()}));
    // Truth renders the predicate's result as the text 0 or 1.
    EXPECT_EQ(evaltest::Truth(R), P.Expected) << P.Name;
  }
  EvaluatorFixture G;
  evaltest::Evaluated AllNull = evaltest::Evaluate(
      G.Evaluator,
      evaltest::Predicate(toISNULL, {test::RowValue({test::NullConst(), test::NullConst()}), test::NullConst()}));
  // A row whose every item is NULL satisfies IS NULL.
  EXPECT_EQ(evaltest::Truth(AllNull), "1");
}

TEST(EvalValues, RowValueCompareAssignAndClear) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  // Evaluated builds a row of the given items and evaluates it, so its value is ready for Compare
  // and Assign.
  auto Evaluated = [&](std::initializer_list<TQRVExprToken*> Items) {
    OwnedTokenTree Row(test::RowValue(Items));
    E.Evaluate(Row.get());
    return Row;
  };
  OwnedTokenTree A = Evaluated({test::IntConst(1), evaltest::Text(u"b")});
  OwnedTokenTree B = Evaluated({test::IntConst(1), evaltest::Text(u"c")});
  OwnedTokenTree C = Evaluated({test::IntConst(1), evaltest::Text(u"b")});
  OwnedTokenTree None = Evaluated({});
  OwnedTokenTree Scalar(test::IntConst(1));
  TQRVValue& AV = *A->Value();
  // The first items are equal, so 'b' against 'c' decides: -1 one way, 1 the other.
  EXPECT_EQ(AV.Compare(*B->Value(), 0, false, 0), -1);
  EXPECT_EQ(B->Value()->Compare(AV, 0, false, 0), 1);
  EXPECT_EQ(AV.Compare(*C->Value(), 0, false, 0), 0);
  // A row compared with a scalar answers -1.
  EXPECT_EQ(AV.Compare(*E.TokenValue(Scalar.get()), 0, false, 0), -1);
  // An empty row compared with itself answers -1, not 0.
  EXPECT_EQ(None->Value()->Compare(*None->Value(), 0, false, 0), -1);
  // The case flag is the caller's.
  OwnedTokenTree Upper = Evaluated({test::IntConst(1), evaltest::Text(u"B")});
  EXPECT_NE(AV.Compare(*Upper->Value(), 0, false, 0), 0);
  // With the third argument true, 'b' and 'B' compare equal; with false they differ.
  EXPECT_EQ(AV.Compare(*Upper->Value(), 0, true, 0), 0);
  // (v, w) := (1, 'c'): item by item into variables.
  OwnedTokenTree V(Declaration(ttVARIABLE, u"V", dtInteger));
  OwnedTokenTree W(Declaration(ttVARIABLE, u"W", dtCharacter, subVariable, 5));
  OwnedTokenTree Target(test::RowValue({ReferenceTo(ttVARIABLEREF, V.get()), ReferenceTo(ttVARIABLEREF, W.get())}));
  // The target row is evaluated first so its value and those of its item references exist before
  // Assign.
  E.Evaluate(Target.get());
  // Assigning row B writes 1 into V and 'c' into W through the item references.
  Target->Value()->Assign(*B->Value());
  EXPECT_EQ(E.TokenValue(V.get())->AsInteger(), 1);
  EXPECT_EQ(Utf8(E.TokenValue(W.get())->AsString()), "c");
  // A scalar is no row: nothing changes.
  Target->Value()->Assign(*E.TokenValue(Scalar.get()));
  EXPECT_EQ(Utf8(E.TokenValue(W.get())->AsString()), "c");
  // Clear empties the items that are not constants.
  TQRVValue* ConstantItem = B->ArgumentTokens(0)->Value();
  B->Value()->Clear();
  EXPECT_EQ(ConstantItem->AsInteger(), 1);
  // Clearing the target row reaches the variables, which then read as 0 and empty text.
  Target->Value()->Clear();
  EXPECT_EQ(E.TokenValue(V.get())->AsInteger(), 0);
  EXPECT_EQ(Utf8(E.TokenValue(W.get())->AsString()), "");
}

// --- Rows and columns -----------------------------------------------------------------

TEST(EvalValues, ColumnReferencesReadTheCurrentRowAndTheResultRow) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  // Each column is given as name, data type, sub-type and size.
  RowFixture Current(csUnicode, {{u"a", dtInteger, 0, 0}, {u"b", dtCharacter, subVariable, 10}});
  // The result row starts with an extra column, so x is item 1 and y item 2.
  RowFixture Result(csUnicode, {{u"__sys", dtInteger, 0, 0}, {u"x", dtInteger, 0, 0}, {u"y", dtInteger, 0, 0}});
  Current.Item(1).SetAsString(u"row text");
  // Item 2 is y, which select column position 1 must reach because of the leading column.
  Result.Item(2).SetAsInteger(42);
  // The session context supplies the rows that column and select column references read.
  F.SessionContext.SetCurrentRowValues(Current.Row.get());
  F.SessionContext.SetResultRowValues(Result.Row.get());
  OwnedTokenTree B(Typed(test::ColumnRef(u"b"), dtCharacter, subVariable, 10));
  // A column reference's position indexes the current row directly: position 1 is b.
  B->SetPosition(1);
  EXPECT_EQ(Utf8(E.EvaluateTokenValue(B.get())->AsString()), "row text");
  // Writing goes to the row.
  E.TokenValue(B.get())->SetAsString(u"changed");
  // The write through the reference lands in the current row's item itself.
  EXPECT_EQ(Utf8(Current.Item(1).AsString()), "changed");
  // A select column at position 1 is item 2 of the result row.
  OwnedTokenTree Item(test::NewNode(ttSELECTCOLUMN));
  Item->SetPosition(1);
  OwnedTokenTree Ref(ReferenceTo(ttSELECTCOLUMNREF, Item.get()));
  Ref->SetDataType(dtInteger);
  EXPECT_EQ(E.EvaluateTokenValue(Ref.get())->AsInteger(), 42);
  // Without a current row, a column is read through its table reference's
  // cursor, which query execution brings.
  F.SessionContext.SetCurrentRowValues(nullptr);
  OwnedTokenTree Unbound(Typed(test::ColumnRef(u"a"), dtInteger));
  // ExpectNotAvailable checks that reading is refused and that the message names the token type.
  ExpectNotAvailable([&] { (void)E.EvaluateTokenValue(Unbound.get())->AsInteger(); }, "ttCOLUMNREF");
  OwnedTokenTree Linked(Typed(test::NewNode(ttLINKEDCOLUMNREF), dtInteger));
  ExpectNotAvailable([&] { (void)E.EvaluateTokenValue(Linked.get())->AsInteger(); }, "ttLINKEDCOLUMNREF");
}

TEST(EvalValues, TriggerRowsAndTheirMissingRow) {
  EvaluatorFixture F;
  TQRVLocalExprEvaluator& E = F.Evaluator;
  RowFixture NewRow(csUnicode, {{u"a", dtInteger, 0, 0}, {u"b", dtInteger, 0, 0}});
  NewRow.Item(1).SetAsInteger(7);
  OwnedTokenTree OldRow(Declaration(ttROWVARIABLE, u"OLDROW", dtNone));
  OwnedTokenTree NewRowVar(Declaration(ttROWVARIABLE, u"NEWROW", dtNone));
  // ColumnOf builds a reference to column b of a row variable at the given position, with the row
  // as its source.
  auto ColumnOf = [](TQRVExprToken* Row, int32_t Position) {
    TQRVExprToken* T = Typed(test::NewNode(ttROWCOLUMNREF), dtInteger);
    T->SetName(u"b");
    T->SetSourceName(Row->Name());
    T->SetSourceToken(Row);
    T->SetPosition(Position);
    return OwnedTokenTree(T);
  };
  OwnedTokenTree NewB = ColumnOf(NewRowVar.get(), 1);
  OwnedTokenTree OldB = ColumnOf(OldRow.get(), 1);
  // BindRowVariable answers the row bound before, which is none for a first binding.
  EXPECT_EQ(E.BindRowVariable(NewRowVar.get(), NewRow.Row.get()), nullptr);
  // OLDROW is bound to no row, as when an operation has no old row.
  EXPECT_EQ(E.BindRowVariable(OldRow.get(), nullptr), nullptr);
  EXPECT_EQ(E.EvaluateTokenValue(NewB.get())->AsInteger(), 7);
  // The row variable itself has no value to read.
  EXPECT_EQ(static_cast<TQRVRowVariableValue*>(NewRowVar->Value())->GetReferencedValue(), nullptr);
  const struct {
    TQRVTableOperation Operation;
    const char16_t* Word;
  } Cases[] = {{toInsertRow, u"INSERT"}, {toUpdateRow, u"UPDATE"}, {toDeleteRow, u"DELETE"},
               {toLoadRow, u"All"}, {toVerifyRow, u"All"}};
  for (const auto& C : Cases) {
    // The operation type set in the session context is what the error message reports.
    F.SessionContext.SetOperationType(C.Operation);
    ExpectError([&] { (void)E.EvaluateTokenValue(OldB.get())->AsInteger(); }, 1011,
                std::u16string(u"An error occurred with the row OLDROW (The row value cannot be referenced in an ") +
                    C.Word + u" operation)");
  }
  // Binding answers what was bound before, so the caller can restore it.
  EXPECT_EQ(E.BindRowVariable(NewRowVar.get(), nullptr), NewRow.Row.get());
}

// --- Aggregate value sets ---------------------------------------------------------------

std::unique_ptr<TQRVContainedValue> IntegerValue(int32_t V) {
  // A fresh contained integer value, owned by the caller, for handing to AddValue.
  auto Value = Create<TQRVContainedValue>(csUnicode);
  Value->SetDataType(dtInteger);
  Value->SetAsInteger(V);
  return Value;
}

// The set's values in set order, joined by the separator.
std::u16string SetText(TQRVAggregateValues& Set) { return Set.GetValuesAsString(u","); }

TEST(EvalAggregateValues, DistinctAndPlainSets) {
  for (bool Distinct : {true, false}) {
    TQRVAggregateValues Set(csUnicode);
    std::vector<bool> Answers;
    // For 3, 1, 3, 2 AddValue answers whether the value was new, so the second 3 answers false in
    // both modes, though only the plain set stores it.
    for (int32_t V : {3, 1, 3, 2}) Answers.push_back(Set.AddValue(*IntegerValue(V), Distinct));
    EXPECT_EQ(Answers, (std::vector<bool>{true, true, false, true})) << Distinct;
    EXPECT_EQ(Utf8(SetText(Set)), Distinct ? "1,2,3" : "1,2,3,3");
    EXPECT_EQ(Set.NumValues(), Distinct ? 3 : 4);
    // Values are kept sorted, so index 0 is the smallest, 1.
    EXPECT_EQ(Set.Values(0)->AsInteger(), 1);
    // An index one past the last answers nullptr.
    EXPECT_EQ(Set.Values(Set.NumValues()), nullptr);
    // FreeValues empties the set, after which 3 counts as new again.
    Set.FreeValues();
    EXPECT_EQ(Set.NumValues(), 0);
    EXPECT_EQ(Utf8(SetText(Set)), "");
    EXPECT_TRUE(Set.AddValue(*IntegerValue(3), Distinct));
  }
}

TEST(EvalAggregateValues, TextsKeepTheirCollationAndCase) {
  TQRVAggregateValues Set(csUnicode);
  // In a distinct set the second b is dropped while B is kept as a different value.
  for (const char16_t* Text : {u"b", u"a", u"B", u"b"}) {
    auto V = Create<TQRVContainedValue>(csUnicode);
    V->SetDataType(dtCharacter);
    V->SetAsString(Text);
    Set.AddValue(*V, true);
  }
  // Binary order, case-sensitive: "B" < "a" < "b".
  EXPECT_EQ(Utf8(Set.GetValuesAsString(u" ; ")), "B ; a ; b");
  // Stored values keep the data type of what was added.
  EXPECT_EQ(Set.Values(0)->DataType(), dtCharacter);
}

TEST(EvalAggregateValues, LargeSetsMatchAnOrderedModel) {
  // Blocks split as they fill; order and answers stay those of one sorted
  // array (seeded, printed on failure).
  const uint32_t Seed = 20261212;
  SCOPED_TRACE(testing::Message() << "seed " << Seed);
  // A linear congruential step; the multiplication wraps modulo 2^32 because State is unsigned.
  uint32_t State = Seed;
  auto Next = [&] {
    State = State * 1664525u + 1013904223u;
    // The shift drops the low bits, leaving a non-negative value under 2^24, so the result is in
    // -2500 to 2499 and 20000 draws repeat often.
    return static_cast<int32_t>(State >> 8) % 5000 - 2500;
  };
  for (bool Distinct : {true, false}) {
    TQRVAggregateValues Set(csUnicode);
    // A multiset models both modes: it holds duplicates only where the plain set should.
    std::multiset<int32_t> Model;
    for (int32_t I = 0; I < 20000; ++I) {
      const int32_t V = Next();
      // New is decided before the model changes, matching what AddValue must answer.
      const bool New = Model.count(V) == 0;
      if (!Distinct || New) Model.insert(V);
      // ASSERT stops at the first mismatch and reports the draw's position.
      ASSERT_EQ(Set.AddValue(*IntegerValue(V), Distinct), New) << I;
    }
    ASSERT_EQ(Set.NumValues(), static_cast<int32_t>(Model.size()));
    int32_t Position = 0;
    // The set must list the model's values in the same sorted order, one by one.
    for (int32_t V : Model) ASSERT_EQ(Set.Values(Position++)->AsInteger(), V) << Position;
  }
}

}  // namespace
}  // namespace qrv::localevaltest
