// Aggregates: the hooks that accumulate COUNT, SUM, SUMSQUARE, MAX, MIN
// and LIST into the result row, with their DISTINCT and ORDERED sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "tests/execution/qrvlocaleval_testutil.h"

namespace qrv::localevaltest {
namespace {

// Error 1011 whose reason quotes ValueText as out of TypeName's range; the
// error names the result column the aggregate is written to.
template <class TCall>
void ExpectSumRangeError(TCall&& Call, const std::u16string& ValueText, const std::u16string& TypeName) {
  // Runs Call and expects it to throw; only EQRVException is caught, so any other exception type
  // escapes and fails the test, and a normal return is recorded as a failure.
  try {
    Call();
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& Error) {
    EXPECT_EQ(Error.ErrorCode(), 1011);
    const std::u16string Reason =
        u"(The value " + ValueText + u" is out of the range of permissible values for the " + TypeName + u" type)";
    const std::u16string& Msg = Error.ErrorMsg();
    // The reason is matched as a suffix of the message, so whatever comes before it (the column
    // name) is allowed. The size test comes first because compare with a start position past the
    // end would throw std::out_of_range.
    EXPECT_TRUE(Msg.size() >= Reason.size() && Msg.compare(Msg.size() - Reason.size(), Reason.size(), Reason) == 0)
        << Utf8(Msg);
  }
}

// The result row of a grouped query: the system column, then the
// aggregate's column (select item 0).
struct AggregateFixture {
  // Column 0 is the system column and column 1 takes the aggregate, so select item 0 of every call
  // here lands in Result item 1.
  AggregateFixture(int32_t DataType, int32_t SubType = 0, int32_t Length = 0)
      : Result(csUnicode, {{u"__sys", dtInteger, 0, 0}, {u"agg", DataType, SubType, Length}}) {
    // Decimal results get scale 4, and Rebuild runs after SetScale so the row is rebuilt after the
    // scale change.
    if (DataType == dtDecimal) {
      Result.Columns->GetColumn(1)->SetScale(4);
      Result.Rebuild();
    }
    // The aggregate hooks write into the session's result row; without one they throw, as the last
    // steps of SetsAreKeptPerResultRow show.
    F.SessionContext.SetResultRowValues(Result.Row.get());
  }
  // The argument: a variable whose value each row sets.
  TQRVExprToken* Argument(int32_t DataType, int32_t SubType = 0, int32_t Length = 0, int32_t Collation = 0) {
    Arg = Declaration(ttVARIABLE, u"X", DataType, SubType, Length);
    if (DataType == dtDecimal) Arg->SetScale(4);
    Arg->SetCollation(Collation);
    return Arg;
  }
  // Runs the aggregate's hook once per row value (nullopt: NULL).
  template <class TSetter, class TRowValue>
  void Rows(AggregateCall& Call, const std::vector<std::optional<TRowValue>>& Values, TSetter Set) {
    for (const auto& V : Values) {
      // TokenValue(Arg) is the slot the evaluator reads for X, so whatever is set here is what the
      // call sees for this row.
      TQRVValue* Value = F.Evaluator.TokenValue(Arg);
      if (V)
        Set(*Value, *V);
      else
        Value->SetNull(true);
      F.Evaluator.Evaluate(Call.Call);
    }
  }
  void TextRows(AggregateCall& Call, const std::vector<std::optional<std::u16string>>& Values) {
    Rows(Call, Values, [](TQRVValue& V, const std::u16string& S) { V.SetAsString(S); });
  }
  void IntRows(AggregateCall& Call, const std::vector<std::optional<int64_t>>& Values) {
    Rows(Call, Values, [](TQRVValue& V, int64_t I) { V.SetAsLargeInt(I); });
  }
  TQRVValue& Aggregate() { return Result.Item(1); }
  std::string Text() { return Aggregate().Null() ? "NULL" : Utf8(Aggregate().AsString()); }

  EvaluatorFixture F;
  RowFixture Result;
  TQRVExprToken* Arg = nullptr;
};

// Two NULL rows leave COUNT at 0, not NULL; the next four rows add their three non-NULL values to
// that 0, giving 3.
TEST(LocalEvalAggregates, CountSkipsNullsButIsNeverNull) {
  AggregateFixture A(dtBigInt);
  AggregateCall Count(toCOUNT, A.Argument(dtInteger), dtBigInt, 0);
  A.IntRows(Count, {std::nullopt, std::nullopt});
  EXPECT_EQ(A.Text(), "0");
  A.IntRows(Count, {5, std::nullopt, 5, 7});
  EXPECT_EQ(A.Text(), "3");
  // DISTINCT counts each value once; a group restarts from NULL.
  AggregateFixture D(dtBigInt);
  // The fifth argument 1 asks for DISTINCT; of 5, 7, 5, NULL, 7, 9 only 5, 7 and 9 count, giving
  // 3.
  AggregateCall Distinct(toCOUNT, D.Argument(dtInteger), dtBigInt, 0, 1);
  D.IntRows(Distinct, {5, 7, 5, std::nullopt, 7, 9});
  EXPECT_EQ(D.Text(), "3");
  // Setting the aggregate back to NULL marks a new group, which clears the DISTINCT set, so 5
  // counts again and the result is 1 rather than the old 3.
  D.Aggregate().SetNull(true);
  D.IntRows(Distinct, {5, 5});
  EXPECT_EQ(D.Text(), "1");
}

TEST(LocalEvalAggregates, CountStarCountsEveryRow) {
  AggregateFixture A(dtBigInt);
  // COUNT(*) has no variable, so Arg stays null and Rows is not used; each of the four direct
  // evaluations counts one row.
  TQRVExprToken* Star = test::ColumnRef(u"*");
  AggregateCall Count(toCOUNT, Star, dtBigInt, 0);
  for (int32_t I = 0; I < 4; ++I) A.F.Evaluator.Evaluate(Count.Call);
  EXPECT_EQ(A.Text(), "4");
}

TEST(LocalEvalAggregates, SumIsExactAndRefusesWhatItsTypeCannotHold) {
  AggregateFixture Nulls(dtInteger);
  // Unlike COUNT, SUM over only NULL rows stays NULL; then 3 + (-10) gives -7.
  AggregateCall AllNull(toSUM, Nulls.Argument(dtInteger), dtInteger, 0);
  Nulls.IntRows(AllNull, {std::nullopt, std::nullopt});
  EXPECT_EQ(Nulls.Text(), "NULL");
  Nulls.IntRows(AllNull, {3, std::nullopt, -10});
  EXPECT_EQ(Nulls.Text(), "-7");

  AggregateFixture Big(dtBigInt);
  AggregateCall Sum(toSUM, Big.Argument(dtBigInt), dtBigInt, 0);
  // INT64_MAX plus 1 is 9223372036854775808, which BigInt cannot hold, so the error quotes that
  // exact total and the total stays at INT64_MAX.
  Big.IntRows(Sum, {INT64_MAX});
  ExpectSumRangeError([&] { Big.IntRows(Sum, {1}); }, u"9223372036854775808", u"BigInt");
  EXPECT_EQ(Big.Text(), "9223372036854775807");
  // Integer and SmallInt totals are held to their own width.
  AggregateFixture Small(dtSmallInt);
  AggregateCall SmallSum(toSUM, Small.Argument(dtSmallInt), dtSmallInt, 0);
  Small.IntRows(SmallSum, {30000});
  // 30000 + 2768 = 32768, one past the SmallInt maximum of 32767.
  ExpectSumRangeError([&] { Small.IntRows(SmallSum, {2768}); }, u"32768", u"SmallInt");
  AggregateFixture Int(dtBigInt);
  // An Integer argument summed into a BigInt result: 3 * 2147483647 = 6442450941, beyond Integer
  // but within BigInt.
  AggregateCall IntoBig(toSUM, Int.Argument(dtInteger), dtBigInt, 0);
  Int.IntRows(IntoBig, {INT32_MAX, INT32_MAX, INT32_MAX});
  EXPECT_EQ(Int.Text(), "6442450941");
  // DISTINCT adds each value once.
  AggregateFixture D(dtInteger);
  AggregateCall Distinct(toSUM, D.Argument(dtInteger), dtInteger, 0, 1);
  // DISTINCT adds 2 and 3 once each, giving 5.
  D.IntRows(Distinct, {2, 2, 3, 3, 3});
  EXPECT_EQ(D.Text(), "5");
}

TEST(LocalEvalAggregates, SumOfDecimalsFloatsAndIntervals) {
  AggregateFixture Dec(dtDecimal);
  AggregateCall DecSum(toSUM, Dec.Argument(dtDecimal), dtDecimal, 0);
  Dec.Rows(DecSum, std::vector<std::optional<std::u16string>>{u"1.25", u"0.0001", u"-3"},
           [](TQRVValue& V, const std::u16string& S) { V.SetAsString(S); });
  // 1.25 + 0.0001 - 3 = -1.7499, which at scale 4 is the raw currency value -17499.
  EXPECT_EQ(Dec.Aggregate().AsCurrency().Value, -17499);
  AggregateFixture Flt(dtFloat);
  AggregateCall FltSum(toSUM, Flt.Argument(dtFloat), dtFloat, 0);
  Flt.Rows(FltSum, std::vector<std::optional<double>>{0.5, 0.25}, [](TQRVValue& V, double D) { V.SetAsDouble(D); });
  // 0.5 and 0.25 are exact binary fractions, so an exact comparison is sound.
  EXPECT_EQ(Flt.Aggregate().AsDouble(), 0.75);
  // A floating total that leaves the double range is refused, not turned
  // into NULL (which would start the group anew).
  AggregateFixture Huge(dtFloat);
  AggregateCall HugeSum(toSUM, Huge.Argument(dtFloat), dtFloat, 0);
  auto SetDouble = [](TQRVValue& V, double D) { V.SetAsDouble(D); };
  Huge.Rows(HugeSum, std::vector<std::optional<double>>{1.5e308}, SetDouble);
  // The second 1.5e308 makes 3e308, past the largest double (about 1.8e308); the call throws and
  // the next line shows the total kept at 1.5e308.
  EXPECT_THROW(Huge.Rows(HugeSum, std::vector<std::optional<double>>{1.5e308}, SetDouble), EQRVException);
  EXPECT_EQ(Huge.Aggregate().AsDouble(), 1.5e308);
  AggregateFixture Months(dtYearMonthInterval);
  AggregateCall MonthSum(toSUM, Months.Argument(dtYearMonthInterval), dtYearMonthInterval, 0);
  Months.Rows(MonthSum, std::vector<std::optional<int32_t>>{14, 10},
              [](TQRVValue& V, int32_t M) { V.SetAsYearMonthInterval(M); });
  // 14 + 10 months gives 24.
  EXPECT_EQ(Months.Aggregate().AsYearMonthInterval(), 24);
}

TEST(LocalEvalAggregates, SumSquareSquaresIntegersExactly) {
  // Each square is too wide for its argument type: 182² = 33124 > 32767, (-32768)² = 1073741824,
  // 46341² = 2147488281 > INT32_MAX, 3037000500² = 9223372037000250000 > INT64_MAX, and INT64_MIN²
  // = 2^126. Every expected value is exact as a double.
  const struct {
    int32_t DataType;
    int64_t Value;
    double Square;
  } Cases[] = {{dtSmallInt, 182, 33124.0},
               {dtSmallInt, -32768, 1073741824.0},
               {dtInteger, 46341, 2147488281.0},
               {dtBigInt, 3037000500LL, 9223372037000250000.0},
               {dtBigInt, INT64_MIN, 85070591730234615865843651857942052864.0}};
  for (const auto& C : Cases) {
    AggregateFixture A(dtFloat);
    AggregateCall SumSquare(toSUMSQUARE, A.Argument(C.DataType), dtFloat, 0);
    // The leading NULL adds nothing, so the result is exactly the one square.
    A.IntRows(SumSquare, {std::nullopt, C.Value});
    EXPECT_EQ(A.Aggregate().AsDouble(), C.Square) << C.Value;
  }
  AggregateFixture Mixed(dtFloat);
  AggregateCall Decimals(toSUMSQUARE, Mixed.Argument(dtDecimal), dtFloat, 0);
  Mixed.Rows(Decimals, std::vector<std::optional<std::u16string>>{u"1.5", u"-2"},
             [](TQRVValue& V, const std::u16string& S) { V.SetAsString(S); });
  // 1.5² + (-2)² = 2.25 + 4 = 6.25.
  EXPECT_EQ(Mixed.Aggregate().AsDouble(), 6.25);
  // Other types add nothing; DISTINCT squares each value once.
  AggregateFixture D(dtFloat);
  AggregateCall Distinct(toSUMSQUARE, D.Argument(dtInteger), dtFloat, 0, 1);
  // DISTINCT squares 3 and 4 once each: 9 + 16 = 25.
  D.IntRows(Distinct, {3, 3, 4});
  EXPECT_EQ(D.Aggregate().AsDouble(), 25.0);
}

TEST(LocalEvalAggregates, MaxAndMinCompareUnderTheArgumentsCollation) {
  const int32_t ENU = 1033;  // English (United States), written ENU
  const struct {
    TQRVTokenOperator Operator;
    int32_t Collation;
    const char* Expected;
  } Cases[] = {{toMAX, 0, "a"}, {toMAX, ENU, "B"}, {toMIN, 0, "B"}, {toMIN, ENU, "a"}};
  for (const auto& C : Cases) {
    AggregateFixture A(dtCharacter, subVariable, 10);
    AggregateCall Call(C.Operator, A.Argument(dtCharacter, subVariable, 10, C.Collation), dtCharacter, 0);
    A.TextRows(Call, {u"a", std::nullopt, u"B"});
    EXPECT_EQ(A.Text(), C.Expected) << C.Operator << " " << C.Collation;
  }
  AggregateFixture Ints(dtInteger);
  // The DISTINCT flag on MAX leaves the result unchanged: NULL and the repeated 3 do not affect
  // the maximum 3.
  AggregateCall Max(toMAX, Ints.Argument(dtInteger), dtInteger, 0, 1);
  Ints.IntRows(Max, {std::nullopt, -5, 3, 3, -9});
  EXPECT_EQ(Ints.Text(), "3");
  AggregateFixture None(dtInteger);
  AggregateCall Min(toMIN, None.Argument(dtInteger), dtInteger, 0);
  // Only NULL rows leave MIN at NULL.
  None.IntRows(Min, {std::nullopt});
  EXPECT_EQ(None.Text(), "NULL");
}

TEST(LocalEvalAggregates, ListQuantifiersAndDelimiters) {
  const struct {
    int32_t Quantifier;
    const char16_t* Delimiter;
    const char* Expected;
  } Cases[] = {{0, nullptr, "b,a,b"},   {1, nullptr, "b,a"},    {2, nullptr, "a,b,b"},
               {3, nullptr, "a,b"},     {0, u" ; ", "b ; a ; b"}, {2, u" ; ", "a ; b ; b"},
               {3, u"", "ab"}};
  for (const auto& C : Cases) {
    // The result column is 100 wide, so the joined list fits even though each argument is 10 wide.
    AggregateFixture A(dtCharacter, subVariable, 100);
    AggregateCall Call(toLIST, A.Argument(dtCharacter, subVariable, 10), dtCharacter, 0, C.Quantifier,
                       C.Delimiter != nullptr ? evaltest::Text(C.Delimiter) : nullptr);
    // The NULL row adds no element, so three values take part.
    A.TextRows(Call, {u"b", std::nullopt, u"a", u"b"});
    EXPECT_EQ(A.Text(), C.Expected) << C.Quantifier;
    // A group that starts anew (the result column reset to NULL) starts an
    // empty set.
    A.Aggregate().SetNull(true);
    A.TextRows(Call, {u"c", u"c"});
    // The new group holds only "c" twice: odd quantifiers keep one, the others join two with the
    // case's delimiter or ",".
    EXPECT_EQ(A.Text(), C.Quantifier % 2 == 1 ? "c" : (C.Delimiter ? "c" + Utf8(C.Delimiter) + "c" : "c,c"))
        << C.Quantifier;
  }
  AggregateFixture Nulls(dtCharacter, subVariable, 100);
  // With only NULL rows, LIST gives NULL rather than an empty string.
  AggregateCall Call(toLIST, Nulls.Argument(dtCharacter, subVariable, 10), dtCharacter, 0, 2);
  Nulls.TextRows(Call, {std::nullopt});
  EXPECT_EQ(Nulls.Text(), "NULL");
}

TEST(LocalEvalAggregates, SetsAreKeptPerResultRow) {
  // Each result row buffer has its own set: here every row is row 1, so a
  // new group is recognised by its NULL aggregate.
  AggregateFixture A(dtBigInt);
  AggregateCall Count(toCOUNT, A.Argument(dtInteger), dtBigInt, 0, 1);
  A.IntRows(Count, {1, 2});
  EXPECT_EQ(A.Text(), "2");
  A.Aggregate().SetNull(true);
  // After the reset, 2 and 3 count as 2 even though 2 was seen before, because the set is started
  // afresh for the NULL aggregate.
  A.IntRows(Count, {2, 3, 3});
  EXPECT_EQ(A.Text(), "2");
  // Without a result row there is nowhere to count.
  A.F.SessionContext.SetResultRowValues(nullptr);
  // Only Exception is required here, not EQRVException.
  EXPECT_THROW(A.IntRows(Count, {4}), Exception);
}

TEST(LocalEvalAggregates, AvgAndStdDevComposeFromTheAccumulatedParts) {
  // The validator gives STDDEV(x) the arguments x, SUM(x), SUMSQUARE(x),
  // COUNT(x), each accumulated by its hook into its own result column.
  EvaluatorFixture F;
  // Columns 1 to 3 receive select items 0 to 2, the fourth argument of each AggregateCall below.
  RowFixture Result(csUnicode, {{u"__sys", dtInteger, 0, 0},
                                {u"sum", dtInteger, 0, 0},
                                {u"sumsq", dtFloat, 0, 0},
                                {u"count", dtBigInt, 0, 0}});
  F.SessionContext.SetResultRowValues(Result.Row.get());
  // The three calls all refer to the one declaration X owns, so a single SetAsInteger per row
  // feeds SUM, SUMSQUARE and COUNT.
  OwnedTokenTree X(Declaration(ttVARIABLE, u"X", dtSmallInt));
  AggregateCall Sum(toSUM, ReferenceTo(ttVARIABLEREF, X.get()), dtInteger, 0);
  AggregateCall SumSq(toSUMSQUARE, ReferenceTo(ttVARIABLEREF, X.get()), dtFloat, 1);
  AggregateCall Count(toCOUNT, ReferenceTo(ttVARIABLEREF, X.get()), dtBigInt, 2);
  // Values whose squares overflow 16 bits.
  for (int32_t V : {182, 200, 300}) {
    F.Evaluator.TokenValue(X.get())->SetAsInteger(V);
    F.Evaluator.Evaluate(Sum.Call);
    F.Evaluator.Evaluate(SumSq.Call);
    F.Evaluator.Evaluate(Count.Call);
  }
  // 182 + 200 + 300 = 682.
  EXPECT_EQ(Result.Item(1).AsInteger(), 682);
  // 33124 + 40000 + 90000 = 163124; each square exceeds the SmallInt maximum, yet the float total
  // is exact.
  EXPECT_EQ(Result.Item(2).AsDouble(), 33124.0 + 40000.0 + 90000.0);
  EXPECT_EQ(Result.Item(3).AsLargeInt(), 3);
}

}  // namespace
}  // namespace qrv::localevaltest
