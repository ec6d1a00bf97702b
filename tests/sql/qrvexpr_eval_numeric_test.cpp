// The numeric functions (against Python's math), RAND through an installed
// random source, and the arithmetic of AVG, STDDEV and RUNSUM.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

#include "foundation/qrvrandom.h"
#include "tests/sql/qrvexpr_eval_builtin_testutil.h"

namespace qrv::evaltest {
namespace {

TEST(EvalNumeric, RoundingSignAndAbs) {
  TestEvaluator E(csUnicode, true);
  // FLOAT and DECIMAL ROUND take halves away from zero: 2.5 gives 3 and −12.5 gives −13. A
  // negative place on a FLOAT rounds to whole units, so 1234.5 gives 1235. INTEGER and BIGINT
  // operands come back unchanged. A nil place acts as 0. Domain and range failures such as LOG(0),
  // ACOS(2) and POWER(10, 400) give NULL, not an error.
  RunCases(E, {
      {"FLOAT ROUND(2.5)", [] { return Fn(toROUND, {Float(u"2.5")}, dtFloat); }, u"3"},
      {"FLOAT ROUND(-2.5)", [] { return Fn(toROUND, {Float(u"-2.5")}, dtFloat); }, u"-3"},
      {"FLOAT ROUND(1234.5, -2) in whole units", [] { return Fn(toROUND, {Float(u"1234.5"), Int(-2)}, dtFloat); }, u"1235"},
      {"FLOAT ROUND(1.2345, 2)", [] { return Fn(toROUND, {Float(u"1.2345"), Int(2)}, dtFloat); }, u"1.23"},
      {"FLOAT ROUND with a nil place", [] { return Fn(toROUND, {Float(u"0.5"), nullptr}, dtFloat); }, u"1"},
      {"DECIMAL ROUND(12.345, 2)", [] { return Fn(toROUND, {Decimal(u"12.345"), Int(2)}, dtDecimal, 0, 0, 4); }, u"12.35"},
      {"DECIMAL ROUND(-12.5)", [] { return Fn(toROUND, {Decimal(u"-12.5")}, dtDecimal, 0, 0, 4); }, u"-13"},
      {"DECIMAL TRUNCATE(12.349, 2)", [] { return Fn(toTRUNCATE, {Decimal(u"12.349"), Int(2)}, dtDecimal, 0, 0, 4); }, u"12.34"},
      {"INTEGER ROUND(7, -1)", [] { return Fn(toROUND, {Int(7), Int(-1)}, dtInteger); }, u"7"},
      {"BIGINT TRUNCATE", [] { return Fn(toTRUNCATE, {Const(u"9223372036854775807", dtBigInt), Int(-3)}, dtBigInt); }, u"9223372036854775807"},
      {"TRUNCATE(-2.7)", [] { return Fn(toTRUNCATE, {Float(u"-2.7")}, dtFloat); }, u"-2"},
      {"TRUNCATE(2.7)", [] { return Fn(toTRUNCATE, {Float(u"2.7")}, dtFloat); }, u"2"},
      {"SIGN(0.0)", [] { return Fn(toSIGN, {Decimal(u"0.0")}, dtInteger); }, u"0"},
      {"SIGN(-0.001)", [] { return Fn(toSIGN, {Decimal(u"-0.001")}, dtInteger); }, u"-1"},
      {"SIGN(5)", [] { return Fn(toSIGN, {Int(5)}, dtInteger); }, u"1"},
      {"ABS(SMALLINT -5)", [] { return Fn(toABS, {Const(u"-5", dtSmallInt)}, dtSmallInt); }, u"5"},
      {"ABS(INTEGER -5)", [] { return Fn(toABS, {Int(-5)}, dtInteger); }, u"5"},
      {"ABS(FLOAT -1.5)", [] { return Fn(toABS, {Float(u"-1.5")}, dtFloat); }, u"1.5"},
      {"ABS(DECIMAL -0.0001)", [] { return Fn(toABS, {Decimal(u"-0.0001")}, dtDecimal, 0, 0, 4); }, u"0.0001"},
      {"ABS(INTERVAL -2 MONTH)", [] { return Fn(toABS, {Const(u"-2", dtYearMonthInterval, iqMonth)}, dtYearMonthInterval, iqMonth); }, u"2"},
      {"ABS(INTERVAL -3 DAY)", [] { return Fn(toABS, {Const(u"-3", dtDayTimeInterval, iqDay)}, dtDayTimeInterval, iqDay); }, u"3"},
      {"ABS(NULL)", [] { return Fn(toABS, {NullOf(dtInteger)}, dtInteger); }, nullptr},
      {"CEILING(1.2)", [] { return Fn(toCEILING, {Float(u"1.2")}, dtBigInt); }, u"2"},
      {"FLOOR(-1.2)", [] { return Fn(toFLOOR, {Float(u"-1.2")}, dtBigInt); }, u"-2"},
      {"ATAN2 with a NULL", [] { return Fn(toATAN2, {Float(u"1"), NullOf(dtFloat)}, dtFloat); }, nullptr},
      {"LOG(0)", [] { return Fn(toLOG, {Float(u"0")}, dtFloat); }, nullptr},
      {"ACOS(2)", [] { return Fn(toACOS, {Float(u"2")}, dtFloat); }, nullptr},
      {"COT(0)", [] { return Fn(toCOT, {Float(u"0")}, dtFloat); }, nullptr},
      {"EXP(1000)", [] { return Fn(toEXP, {Float(u"1000")}, dtFloat); }, nullptr},
      {"SQRT(-1)", [] { return Fn(toSQRT, {Float(u"-1")}, dtFloat); }, nullptr},
      {"POWER(10, 400)", [] { return Fn(toPOWER, {Float(u"10"), Float(u"400")}, dtFloat); }, nullptr},
      {"POWER(0, -1)", [] { return Fn(toPOWER, {Float(u"0"), Float(u"-1")}, dtFloat); }, nullptr},
  });
  Evaluated Atan2 = Evaluate(E, Fn(toATAN2, {Float(u"1"), Float(u"0")}, dtFloat));
  // ATAN2(1, 0) is a quarter turn, π/2.
  EXPECT_DOUBLE_EQ(Atan2.Value()->AsDouble(), std::numbers::pi / 2);
  EXPECT_EQ(Evaluate(E, Fn(toPI, {}, dtFloat)).Value()->AsDouble(), 3.141592653589793);

  // Operands that are not numbers, as a FLOAT column can hold them.
  auto OfSpecial = [&](TQRVTokenOperator Op, double X, int32_t Type) {
    // The column starts NULL and is then given a double directly. This lets NaN and infinity,
    // which no constant text expresses, reach the handler.
    TQRVExprToken* Column = NullOf(dtFloat);
    OwnedTokenTree Call(Fn(Op, {Column}, Type));
    E.AttachTokenValue(Column);
    Column->Value()->SetAsDouble(X);
    E.Evaluate(Call.get());
    return Call->Value()->Null() ? std::u16string(u"NULL") : Call->Value()->AsString();
  };
  // SIGN of NaN comes out as −1, while SIN and ROUND of infinity give NULL.
  EXPECT_EQ(OfSpecial(toSIGN, std::nan(""), dtInteger), u"-1");
  EXPECT_EQ(OfSpecial(toSIN, INFINITY, dtFloat), u"NULL");
  EXPECT_EQ(OfSpecial(toROUND, INFINITY, dtFloat), u"NULL");
}

TEST(EvalNumeric, RangeErrorsInsteadOfWrapping) {
  TestEvaluator E(csUnicode, true);
  // The magnitude of each type's minimum is one past its maximum, so ABS must raise a range error
  // quoting the exact value and the type name rather than wrap around.
  ExpectResultRangeError([&] { Evaluate(E, Fn(toABS, {Int(-2147483648LL)}, dtInteger)); }, u"2147483648", u"Integer");
  ExpectResultRangeError([&] { Evaluate(E, Fn(toABS, {Const(u"-32768", dtSmallInt)}, dtSmallInt)); }, u"32768",
                         u"SmallInt");
  ExpectResultRangeError(
      [&] { Evaluate(E, Fn(toABS, {Const(u"-9223372036854775808", dtBigInt)}, dtBigInt)); },
      u"9223372036854775808", u"BigInt");
  // CEILING keeps the range error of a result beyond 64 bits.
  try {
    // 1e30 needs about 100 bits, well past BIGINT, so error 1011 is expected.
    Evaluate(E, Fn(toCEILING, {Float(u"1e30")}, dtBigInt));
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& Error) {
    EXPECT_EQ(Error.ErrorCode(), 1011);
  }
}

// Without standard NULL behaviour a NULL operand takes part as 0.
TEST(EvalNumeric, NullReadsAsZeroWithoutStandardBehaviour) {
  // The second constructor argument false selects plain NULL handling. In this mode a NULL operand
  // reads as 0, including a NULL AVG sum.
  TestEvaluator E(csUnicode, false);
  RunCases(E, {
      {"ABS(NULL)", [] { return Fn(toABS, {NullOf(dtInteger)}, dtInteger); }, u"0"},
      {"SQRT(NULL)", [] { return Fn(toSQRT, {NullOf(dtFloat)}, dtFloat); }, u"0"},
      {"POWER(NULL, 2)", [] { return Fn(toPOWER, {NullOf(dtFloat), Float(u"2")}, dtFloat); }, u"0"},
      {"ROUND(NULL, 1)", [] { return Fn(toROUND, {NullOf(dtDecimal), Int(1)}, dtDecimal, 0, 0, 4); }, u"0"},
      {"AVG of a NULL sum", [] { return Fn(toAVG, {Null(), NullOf(dtInteger), Int(2)}, dtInteger); }, u"0"},
  });
}

// A handler with nothing to compute for its operand's type makes T NULL,
// even when T still holds an earlier result.
TEST(EvalNumeric, NothingToAssignGivesNull) {
  TestEvaluator E(csUnicode, true);
  struct Case {
    const char* Name;
    std::function<TQRVExprToken*()> Build;
  } Cases[] = {
      {"ABS of a DATE", [] { return Fn(toABS, {Date(u"2012-01-01")}, dtInteger); }},
      {"ROUND of a Boolean", [] { return Fn(toROUND, {Bool(true)}, dtInteger); }},
      {"TRUNCATE of a text", [] { return Fn(toTRUNCATE, {test::TextConst(u"1")}, dtInteger); }},
      {"AVG of a DATE", [] { return Fn(toAVG, {Null(), Date(u"2012-01-01"), Int(1)}, dtInteger); }},
  };
  for (const Case& C : Cases) {
    OwnedTokenTree Tree(C.Build());
    E.AttachTokenValue(Tree.get());
    // The same preset-5 check: a handler with nothing to compute must still set NULL.
    Tree->Value()->SetAsInteger(5);
    E.Evaluate(Tree.get());
    EXPECT_TRUE(Tree->Value()->Null()) << C.Name;
  }
}

// Relative distance in units of the last place.
double UlpDistance(double A, double B) {
  // Exact equality gives 0 first, which also covers the infinities, where the difference below
  // would be NaN.
  if (A == B) return 0;
  // The denominator is the spacing of doubles just above B. The 1e-300 floor matters near zero:
  // for B = 0 the spacing is the smallest subnormal, about 4.9e-324, so A = 1e-310 would otherwise
  // count as about 2e13 units.
  return std::fabs(A - B) / std::max(std::fabs(std::nextafter(B, INFINITY) - B), 1e-300);
}

TEST(EvalNumeric, MathMatchesPython) {
  // at() throws on a function name missing from this map, so an unexpected data line fails loudly.
  const std::map<std::string, TQRVTokenOperator> Functions = {
      {"SQRT", toSQRT}, {"SIN", toSIN},         {"COS", toCOS},         {"TAN", toTAN},
      {"ATAN", toATAN}, {"ACOS", toACOS},       {"ASIN", toASIN},       {"COT", toCOT},
      {"EXP", toEXP},   {"LOG", toLOG},         {"LOG10", toLOG10},     {"DEGREES", toDEGREES},
      {"RADIANS", toRADIANS}, {"CEILING", toCEILING}, {"FLOOR", toFLOOR}, {"ATAN2", toATAN2},
      {"POWER", toPOWER}};
  std::vector<std::vector<std::string>> Data = DataLines("eval_math_known.txt");
  ASSERT_GT(Data.size(), 200u);
  TestEvaluator E(csUnicode, true);
  for (const std::vector<std::string>& F : Data) {
    std::string Line = JoinFields(F);
    // Three fields mean one operand and four mean two; the expected text is always the last field.
    ASSERT_TRUE(F.size() == 3 || F.size() == 4) << Line;
    TQRVTokenOperator Op = Functions.at(F[0]);
    // CEILING and FLOOR are typed BIGINT and compared exactly; the rest are doubles compared
    // within a tolerance.
    bool Whole = Op == toCEILING || Op == toFLOOR;
    TQRVExprToken* Call = F.size() == 3 ? Fn(Op, {Float(Wide(F[1]))}, Whole ? dtBigInt : dtFloat)
                                        : Fn(Op, {Float(Wide(F[1])), Float(Wide(F[2]))}, dtFloat);
    Evaluated R = Evaluate(E, Call);
    const std::string& Expected = F.back();
    if (Expected == "NULL") {
      EXPECT_TRUE(R.Null()) << Line << " gave " << Narrow(R.Text());
      continue;
    }
    ASSERT_FALSE(R.Null()) << Line;
    if (Whole) {
      EXPECT_EQ(R.Value()->AsLargeInt(), std::stoll(Expected)) << Line;
    } else {
      // The host's routines may differ from Python's in the last places.
      EXPECT_LE(UlpDistance(R.Value()->AsDouble(), std::stod(Expected)), 4.0) << Line;
    }
  }
}

// A source whose every draw is a chosen place in the range.
class FixedRandom : public TQRVRandomSource {
 public:
  // Largest: every draw is Range - 1; otherwise every draw is Value.
  bool Largest = true;
  uint32_t Value = 0;
  std::vector<uint32_t> Ranges;
  // Every requested range is recorded, so the tests can check both how many draws were made and
  // the range of each.
  uint32_t Next(uint32_t Range) override {
    Ranges.push_back(Range);
    return Largest ? Range - 1 : Value;
  }
};

struct ScopedRandom {
  // SetRandomSource returns the source it replaces, and the destructor puts that source back.
  explicit ScopedRandom(TQRVRandomSource* Source) : Previous(SetRandomSource(Source)) {}
  ~ScopedRandom() { SetRandomSource(Previous); }
  TQRVRandomSource* Previous;
};

TEST(EvalNumeric, RandDrawsThroughTheRandomSource) {
  FixedRandom Source;
  ScopedRandom Installed(&Source);
  TestEvaluator E(csUnicode, true);
  // With no bound, RAND draws 26 and then 27 bits, 53 in all, which is a double's precision. With
  // every draw at its top, the result lands just under 1.
  double Top = Evaluate(E, Fn(toRAND, {}, dtFloat)).Value()->AsDouble();
  EXPECT_LT(Top, 1.0);
  EXPECT_GT(Top, 0.999999);
  EXPECT_EQ(Source.Ranges, (std::vector<uint32_t>{1u << 26, 1u << 27}));
  Source.Largest = false;
  Source.Value = 7;
  Source.Ranges.clear();
  // With a bound of 10, RAND makes one draw in [0, 10) and returns it as is.
  EXPECT_EQ(Evaluate(E, Fn(toRAND, {Int(10)}, dtInteger)).Text(), u"7");
  EXPECT_EQ(Source.Ranges, (std::vector<uint32_t>{10}));
  // A zero or negative bound gives 0 even though the source would return 7.
  EXPECT_EQ(Evaluate(E, Fn(toRAND, {Int(0)}, dtInteger)).Text(), u"0");
  EXPECT_EQ(Evaluate(E, Fn(toRAND, {Int(-5)}, dtInteger)).Text(), u"0");
  Source.Value = 0;
  // All-zero draws give exactly 0.0.
  EXPECT_EQ(Evaluate(E, Fn(toRAND, {}, dtFloat)).Value()->AsDouble(), 0.0);
  Source.Largest = true;
  // A NULL bound in standard mode still gives a float in [0, 1).
  double FromNull = Evaluate(E, Fn(toRAND, {NullOf(dtInteger)}, dtFloat)).Value()->AsDouble();
  EXPECT_GE(FromNull, 0.0);
  EXPECT_LT(FromNull, 1.0);
}

// --- Aggregate arithmetic ------------------------------------------------------
// AVG(x) arrives as AVG(x, SUM, COUNT), STDDEV(x) as STDDEV(x, SUM,
// SUMSQUARE, COUNT), RUNSUM(x) as RUNSUM(x, SUM); constants stand in for
// the aggregates.

TEST(EvalAggregates, AvgAndStdDev) {
  TestEvaluator E(csUnicode, true);
  // The NULL first operand stands for x, and the constants stand for the aggregates the evaluator
  // would supply.
  auto Avg = [](TQRVExprToken* Sum, int64_t Count, int32_t Type, int32_t Scale = 0) {
    return Fn(toAVG, {Null(), Sum, Int(Count)}, Type, 0, 0, Scale);
  };
  auto StdDev = [](TQRVExprToken* Sum, TQRVExprToken* SumSquare, int64_t Count) {
    return Fn(toSTDDEV, {Null(), Sum, SumSquare, Int(Count)}, dtFloat);
  };
  // INTEGER averages truncate toward zero, so −3/2 gives −1. DECIMAL averages round raw units half
  // to even: raw 1/2 = 0.5 gives 0, and raw 3/2 = 1.5 gives 2, that is 0.0002. Near the limit, raw
  // 9223372036854775807/3 is about ...8602.33, giving ...8602. A COUNT of 0 gives 0, not an error.
  // STDDEV with a COUNT of 1 gives 0, and three equal FLOATs, where rounding leaves a residue,
  // also give "0".
  RunCases(E, {
      {"INTEGER 3 / 2", [&] { return Avg(Int(3), 2, dtInteger); }, u"1"},
      {"INTEGER -3 / 2 truncates", [&] { return Avg(Int(-3), 2, dtInteger); }, u"-1"},
      {"BIGINT", [&] { return Avg(Const(u"9223372036854775807", dtBigInt), 2, dtBigInt); }, u"4611686018427387903"},
      {"FLOAT 3 / 2", [&] { return Avg(Float(u"3"), 2, dtFloat); }, u"1.5"},
      {"DECIMAL 0.0001 / 2", [&] { return Avg(Decimal(u"0.0001"), 2, dtDecimal, 4); }, u"0"},
      {"DECIMAL 0.0003 / 2", [&] { return Avg(Decimal(u"0.0003"), 2, dtDecimal, 4); }, u"0.0002"},
      {"DECIMAL near its limit", [&] { return Avg(Decimal(u"922337203685477.5807"), 3, dtDecimal, 4); }, u"307445734561825.8602"},
      {"INTERVAL MONTH 7 / 2", [&] { return Avg(Const(u"7", dtYearMonthInterval, iqMonth), 2, dtYearMonthInterval); }, u"3"},
      {"COUNT 0", [&] { return Avg(Int(0), 0, dtInteger); }, u"0"},
      {"FLOAT COUNT 0", [&] { return Avg(Float(u"0"), 0, dtFloat); }, u"0"},
      {"NULL SUM", [&] { return Avg(NullOf(dtInteger), 0, dtInteger); }, nullptr},
      {"STDDEV COUNT 1", [&] { return StdDev(Int(5), Float(u"25"), 1); }, u"0"},
      {"STDDEV COUNT 0", [&] { return StdDev(Int(0), Float(u"0"), 0); }, u"0"},
      {"STDDEV three equal FLOATs",
       [&] { return StdDev(Float(u"0.30000000000000004"), Float(u"0.030000000000000006"), 3); }, u"0"},
      {"STDDEV NULL SUMSQUARE", [&] { return StdDev(Int(5), NullOf(dtFloat), 2); }, nullptr},
  });
  // 100,000 and 100,002: the square of the sum leaves 32 bits.
  Evaluated Root2 = Evaluate(E, StdDev(Int(200002), Float(u"20000400004"), 2));
  EXPECT_DOUBLE_EQ(Root2.Value()->AsDouble(), std::sqrt(2.0));
  // 1.5 and 2.5 as decimals: the sum counts as 4, not as 40,000.
  Evaluated DecimalSum = Evaluate(E, StdDev(Decimal(u"4"), Float(u"8.5"), 2));
  EXPECT_DOUBLE_EQ(DecimalSum.Value()->AsDouble(), std::sqrt(0.5));
}

TEST(EvalAggregates, RunSumAccumulatesUntilReset) {
  TestEvaluator E(csUnicode, true);
  TQRVExprToken* Sum = NullOf(dtInteger);
  OwnedTokenTree RunSum(Fn(toRUNSUM, {Null(), Sum}, dtInteger));
  // Each call sets the sum column and evaluates the same tree again, so the running total carried
  // inside RunSum builds up across calls.
  auto Next = [&](std::optional<int32_t> Value) {
    E.AttachTokenValue(Sum);
    if (Value)
      Sum->Value()->SetAsInteger(*Value);
    else
      Sum->Value()->SetNull(true);
    E.Evaluate(RunSum.get());
    return RunSum->Value()->Null() ? std::u16string(u"NULL") : RunSum->Value()->AsString();
  };
  EXPECT_EQ(Next(1), u"1");
  EXPECT_EQ(Next(2), u"3");
  EXPECT_EQ(Next(3), u"6");
  // A NULL sum leaves the running total as it stands.
  EXPECT_EQ(Next(std::nullopt), u"6");
  // Reset clears the carried total, so the next sum starts a fresh run.
  E.Reset(RunSum.get());
  EXPECT_EQ(Next(5), u"5");
  // 5 + 2147483647 = 2147483652, which is beyond INTEGER, so a range error is raised rather than a
  // wrapped value.
  ExpectResultRangeError([&] { Next(2147483647); }, u"2147483652", u"Integer");

  // Decimal and floating-point sums.
  TQRVExprToken* DecimalSum = Typed(test::NewNode(ttCOLUMNREF), dtDecimal, 0, 0, 4);
  OwnedTokenTree DecimalRun(Fn(toRUNSUM, {Null(), DecimalSum}, dtDecimal, 0, 0, 4));
  for (const char16_t* V : {u"0.0001", u"1.5", u"-0.25"}) {
    E.AttachTokenValue(DecimalSum);
    DecimalSum->Value()->SetAsString(V);
    E.Evaluate(DecimalRun.get());
  }
  // 0.0001 + 1.5 − 0.25 = 1.2501 exactly, with no drift in the last place.
  EXPECT_EQ(DecimalRun->Value()->AsString(), u"1.2501");
}

}  // namespace
}  // namespace qrv::evaltest
