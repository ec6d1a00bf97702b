// The evaluator gives a result or a numbered engine error for any typed
// tree: results too large to hold are refused before anything is
// allocated, and random trees over operands at the edges of their types
// never crash, hang or raise anything but an engine error.
//
// VANTREL_SOAK=1 runs the random trees a hundred times longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sql/qrvexpr_parser.h"
#include "tests/sql/qrvexpr_eval_builtin_testutil.h"
#include "tests/sql/qrvexpr_parsetest.h"
#include "tests/sql/qrvrobust_evaltrees.h"
#include "helpers/qrvsoak.h"

namespace qrv::evaltest {
namespace {

using test::IntConst;
using test::TextConst;

// Build makes a new tree each time it is called, and RunErrorCases calls it once per NULL mode, so
// the two evaluations never share a node.
struct ErrorCase {
  const char* Name;
  std::function<TQRVExprToken*()> Build;
  int32_t Code;  // 0: a result, whatever it is
};

void RunErrorCases(std::initializer_list<ErrorCase> Cases) {
  // Every case runs under both NULL modes, standard NULLs and NULL taken as empty, with a new
  // evaluator for each mode.
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    for (const ErrorCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Standard ? " (standard NULLs)" : " (NULL as empty)"));
      try {
        Evaluated R = Evaluate(E, C.Build());
        // Reaching this line means no engine error was raised, which passes only when Code is 0.
        // The message shows NULL or the first 40 units of the result.
        EXPECT_EQ(C.Code, 0) << "gave " << (R.Null() ? "NULL" : Narrow(R.Text().substr(0, 40)));
      } catch (const EQRVException& Error) {
        // Any engine error must carry the expected code, so a case that expects a result (Code 0)
        // fails on any error. Exceptions of other types are not caught here.
        EXPECT_EQ(Error.ErrorCode(), C.Code) << Narrow(Error.ErrorMsg());
      }
    }
  }
}

// Builds REPEATSTR(Text, Count) with Count as an integer operand, so counts past INTEGER can be
// given.
TQRVExprToken* Repeat(TQRVExprToken* Text, int64_t Count) { return TextFn(toREPEATSTR, {Text, Int(Count)}); }

TEST(EvalRobust, ResultsTooLargeAreRefusedBeforeAllocating) {
  // "ab" repeated 2^30 times is 2^31 characters, and the nested REPEAT asks for 100000 × 100000 =
  // 10^10. Both must be refused with 1011. An empty text repeated 2^31 - 1 times is empty, and a
  // negative count also gives a result.
  RunErrorCases({
      {"REPEAT('ab', 2^30)", [] { return Repeat(TextConst(u"ab"), 1073741824); }, 1011},
      {"REPEAT('a', 2^31 - 1)", [] { return Repeat(TextConst(u"a"), 2147483647); }, 1011},
      // 2^30 - 2 characters fill 2^31 - 4 bytes, which leaves no room for
      // the count a VARCHAR keeps in front of them.
      {"REPEAT('ab', 2^29 - 1)", [] { return Repeat(TextConst(u"ab"), 536870911); }, 1011},
      {"REPEAT of a REPEAT, 10^10 characters", [] { return Repeat(Repeat(TextConst(u"x"), 100000), 100000); }, 1011},
      {"REPEAT('', 2^31 - 1)", [] { return Repeat(TextConst(u""), 2147483647); }, 0},
      {"REPEAT('a', -2^31)", [] { return Repeat(TextConst(u"a"), -2147483648LL); }, 0},
      {"REPLACE growing past the limit",
       [] {
         return TextFn(toREPLACE, {TextConst(u"a"), Repeat(TextConst(u"b"), 100000), Repeat(TextConst(u"a"), 100000)});
       },
       1011},
      {"QUOTEDSTR of quotes", [] { return TextFn(toQUOTEDSTR, {Repeat(TextConst(u"'"), 1000)}); }, 0},
      {"SUBSTRING at the 32-bit edges",
       [] { return TextFn(toSUBSTRING, {TextConst(u"abc"), Int(-2147483648LL), Int(2147483647)}); }, 0},
      {"LEFT -2^31", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(-2147483648LL)}); }, 0},
      {"RIGHT 2^31 - 1", [] { return TextFn(toRIGHT, {TextConst(u"abc"), Int(2147483647)}); }, 0},
      {"LEFT with a count past INTEGER", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(2147483648LL)}); }, 1011},
  });
}

// The || operator joins texts under the same limit as CONCAT: two halves
// of 2^29 characters each need 2^31 bytes and more, and are refused before
// joining. The halves alone take a minute and 5 GB under the sanitizers, so
// this runs with VANTREL_SOAK=1 only.
TEST(EvalRobust, JoiningTextsPastTheLimitIsRefused) {
  // GTEST_SKIP returns from the test, so without the setting neither half is built.
  if (!test::Soak()) GTEST_SKIP() << "needs VANTREL_SOAK=1 (builds two 1 GB texts)";
  // 65536 units repeated 8192 times make each half 2^16 × 2^13 = 2^29 characters. The join would
  // then be 2^30 characters, which is 2^31 bytes at two bytes each.
  const std::u16string Piece(65536, u'x');
  TestEvaluator E(csUnicode, true);
  auto Half = [&] { return Repeat(TextConst(Piece), 8192); };
  try {
    // toADD typed as dtCharacter is the || join of the two halves.
    Evaluated R = Evaluate(E, Op(toADD, Half(), Half(), dtCharacter));
    // Getting here means the join was not refused, and the message reports the length it reached.
    ADD_FAILURE() << "joined " << R.Value()->Length() << " characters";
  } catch (const EQRVException& Error) {
    EXPECT_EQ(Error.ErrorCode(), 1011);
    // The message must carry 1073741824 (2^30), the character count the join would have had.
    EXPECT_NE(Narrow(Error.ErrorMsg()).find("1073741824"), std::string::npos) << Narrow(Error.ErrorMsg());
  }
  // Short texts still join.
  Evaluated Short = Evaluate(E, Op(toADD, TextConst(u"ab"), TextConst(u"cd"), dtCharacter));
  // The same evaluator still joins short texts after the refusal, so a refused join leaves it
  // usable.
  EXPECT_EQ(Short.Text(), u"abcd");
}

TEST(EvalRobust, LikePatternsThatCouldBacktrackFinishQuickly) {
  // Thirty any-runs against a long text that almost matches: a matcher
  // that backtracks through every split would not finish.
  std::u16string Pattern;
  // Thirty "%a" runs followed by "%b": the subject has no b, so the pattern can never match,
  // however the any-runs split it.
  for (int I = 0; I < 30; ++I) Pattern += u"%a";
  Pattern += u"%b";
  // 20000 units of 'a' let every leading run find a match, so only the final "b" fails, after all
  // the splitting.
  std::u16string Subject(20000, u'a');
  TestEvaluator E(csUnicode, true);
  // The second pattern puts a run of "%_" pairs before "%b", so single-character places take part
  // in the search as well.
  for (const std::u16string& P : {Pattern, std::u16string(u"%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%b")}) {
    Evaluated R = Evaluate(E, Predicate(toLIKE, {Text(Subject), Text(P)}));
    // "0" means a finished evaluation that found no match, not NULL.
    EXPECT_EQ(Truth(R), "0");
  }
  // An escape as the last character stands for itself.
  Evaluated Last = Evaluate(E, Predicate(toLIKE, {Text(u"a!"), Text(u"a!"), Text(u"!")}));
  EXPECT_EQ(Truth(Last), "1");
}

// A NULL of a type: the bare NULL literal has none, so it is cast.
TQRVExprToken* NullAs(int32_t Type) { return Typed(test::FuncRef(toCAST, {Null()}), Type); }

// The outcome of one tree as text: its value, NULL, or "error <code>".
std::string Outcome(TestEvaluator& E, TQRVExprToken* Root) {
  // The outcome is the value as text, "NULL", or "error" followed by the engine code. Exceptions
  // of other types pass through to the test.
  try {
    Evaluated R = Evaluate(E, Root);
    return R.Null() ? "NULL" : Narrow(R.Text());
  } catch (const EQRVException& Error) {
    return "error " + std::to_string(Error.ErrorCode());
  }
}

TEST(EvalRobust, WholeNumberEdgesOverflowWithTheRangeError) {
  struct Edge {
    int32_t Type;
    std::u16string Min, Max;
  };
  // The least and greatest value of each whole-number type, written as text.
  const Edge Edges[] = {{dtSmallInt, u"-32768", u"32767"},
                        {dtInteger, u"-2147483648", u"2147483647"},
                        {dtBigInt, u"-9223372036854775808", u"9223372036854775807"}};
  TestEvaluator E(csUnicode, true);
  for (const Edge& X : Edges) {
    SCOPED_TRACE("type " + std::to_string(X.Type));
    // The lambdas build a new node for each use, so no node is shared between trees.
    auto C = [&](const std::u16string& Text) { return Const(Text, X.Type); };
    auto One = [&] { return Const(u"1", X.Type); };
    auto MinusOne = [&] { return Const(u"-1", X.Type); };
    // Max + 1, for example 32767 + 1 for SMALLINT, has no value in the type and gives the range
    // error.
    EXPECT_EQ(Outcome(E, Op(toADD, C(X.Max), One(), X.Type)), "error 1011");
    EXPECT_EQ(Outcome(E, Op(toSUB, C(X.Min), One(), X.Type)), "error 1011");
    EXPECT_EQ(Outcome(E, Op(toMUL, C(X.Max), Const(u"2", X.Type), X.Type)), "error 1011");
    // The minimum has no positive counterpart. -32768 × -1 would be 32768, one past 32767, and so
    // would negating it or taking its absolute value.
    EXPECT_EQ(Outcome(E, Op(toMUL, C(X.Min), MinusOne(), X.Type)), "error 1011");
    EXPECT_EQ(Outcome(E, Typed(test::Unary(toNEGATE, C(X.Min)), X.Type)), "error 1011");
    EXPECT_EQ(Outcome(E, Fn(toABS, {C(X.Min)}, X.Type)), "error 1011");
    // MOD by -1 is 0 even for the minimum, so it must not overflow the way the quotient would.
    EXPECT_EQ(Outcome(E, Op(toMOD, C(X.Min), MinusOne(), X.Type)), "0");
    // MOD by zero gives NULL, not an error.
    EXPECT_EQ(Outcome(E, Op(toMOD, C(X.Min), Const(u"0", X.Type), X.Type)), "NULL");
    // Min - (-1) is Min + 1, which equals -Max: -32768 + 1 = -32767.
    EXPECT_EQ(Outcome(E, Op(toSUB, C(X.Min), MinusOne(), X.Type)), "-" + Narrow(X.Max));
  }
  // The quotient of the minimum by -1 is a FLOAT or a DECIMAL: it fits.
  EXPECT_EQ(Outcome(E, Op(toDIV, IntConst(-2147483648LL), IntConst(-1), dtFloat)), "2147483648");
  // The DECIMAL quotient, 922337203685477.5808 at scale 4, is expected to overflow with 1011,
  // unlike the FLOAT quotient above.
  EXPECT_EQ(Outcome(E, Op(toDIV, Decimal(u"-922337203685477.5808"), Decimal(u"-1"), dtDecimal, 0, 4)), "error 1011");
  // 1E300 × 1E300 = 1E600, far past the largest double of about 1.8E308.
  EXPECT_EQ(Outcome(E, Op(toMUL, Float(u"1E300"), Float(u"1E300"), dtFloat)), "error 1011");
}

// Every pair of types through CAST, from values that are bad, extreme or
// empty for the target: a value, NULL, or the conversion error.
TEST(EvalRobust, CastBetweenEveryPairOfTypes) {
  struct Source {
    int32_t Type;
    int32_t SubType;
    std::u16string Text;
  };
  // Texts that are empty, not numbers, past every range, impossible dates and times, or a lone
  // high surrogate, together with the extremes of the other types.
  const std::vector<Source> Sources = {
      {dtCharacter, 0, u""},          {dtCharacter, 0, u"abc"},        {dtCharacter, 0, u"1e999"},
      {dtCharacter, 0, u"99999999999999999999"}, {dtCharacter, 0, u"-9223372036854775809"},
      {dtCharacter, 0, u"2024-02-30"}, {dtCharacter, 0, u"24:00:00"},  {dtCharacter, 0, u"9999-12-31 24:00"},
      {dtCharacter, 0, u"0001-01-01"}, {dtCharacter, 0, u"NaN"},       {dtCharacter, 0, u"-0"},
      {dtCharacter, 0, u"1-13"},       {dtCharacter, 0, u"TRUE"},       {dtCharacter, 0, u"\uFFFF"},
      {dtCharacter, 0, std::u16string(1, char16_t(0xD800))},            {dtCharacter, 0, u"0Ag"},
      {dtSmallInt, 0, u"-32768"},      {dtInteger, 0, u"-2147483648"},  {dtBigInt, 0, u"-9223372036854775808"},
      {dtBigInt, 0, u"9223372036854775807"},  {dtDecimal, 0, u"-922337203685477.5808"},
      {dtFloat, 0, u"1.7976931348623157E308"}, {dtFloat, 0, u"-5E-324"}, {dtDate, 0, u"9999-12-31"},
      {dtDate, 0, u"0001-01-01"},      {dtTime, 0, u"23:59:59.999"},    {dtTimestamp, 0, u"9999-12-31 23:59:59.999"},
      {dtYearMonthInterval, iqYear | iqMonth, u"9999-11"},
      {dtDayTimeInterval, iqDay | iqHour | iqMinute | iqSecond | iqMSecond, u"-3652058 23:59:59.999"},
      {dtBoolean, 0, u"TRUE"},         {dtBytes, subVariable, u"00FF"},
  };
  struct Target {
    int32_t Type;
    int32_t SubType;
    int32_t Length;
  };
  // Character targets of length 3, 1 and 0, so longer sources are tried against short texts.
  const std::vector<Target> Targets = {
      {dtBoolean, 0, 0},     {dtSmallInt, 0, 0},   {dtInteger, 0, 0},
      {dtBigInt, 0, 0},      {dtDecimal, 0, 0},    {dtFloat, 0, 0},
      {dtCharacter, subVariable, 3},               {dtCharacter, subFixed, 1},
      {dtCharacter, subVariable, 0},               {dtDate, 0, 0},
      {dtTime, 0, 0},        {dtTimestamp, 0, 0},  {dtYearMonthInterval, iqMonth, 0},
      {dtYearMonthInterval, iqYear | iqMonth, 0},  {dtDayTimeInterval, iqDay, 0},
      {dtDayTimeInterval, iqHour | iqMinute, 0},   {dtBytes, subVariable, 2},
      {dtLargeObject, subCLOB, 0},                 {dtLargeObject, subBLOB, 0},
  };
  // Every source meets every target under both NULL modes, which is 31 × 19 = 589 casts per mode.
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    for (const Source& S : Sources) {
      for (const Target& To : Targets) {
        SCOPED_TRACE("CAST(" + Narrow(S.Text) + " of type " + std::to_string(S.Type) + " AS type " +
                     std::to_string(To.Type) + "/" + std::to_string(To.SubType) + ")");
        TQRVExprToken* Operand = Const(S.Text, S.Type, S.SubType);
        // Each pair gets a new source constant and a CAST node typed as the target, with the
        // target's sub-type and length.
        const std::string Got = Outcome(E, Fn(toCAST, {Operand}, To.Type, To.SubType, To.Length));
        // The prefix test accepts any value or NULL. Only an error outcome is checked, and then it
        // must be the conversion error 1011.
        if (Got.rfind("error ", 0) == 0) {
          EXPECT_EQ(Got, "error 1011");
        }
      }
    }
  }
}

// Every function and operator the evaluator computes, with NULL in every
// place and with places missing: NULL or a value, in either NULL mode.
TEST(EvalRobust, EveryFunctionWithNullArguments) {
  struct Call {
    TQRVTokenOperator Operator;
    int32_t Arity;
    int32_t ResultType;
  };
  const Call Calls[] = {
      {toABS, 1, dtInteger},      {toACOS, 1, dtFloat},       {toASIN, 1, dtFloat},       {toATAN, 1, dtFloat},
      {toATAN2, 2, dtFloat},      {toCEILING, 1, dtBigInt},   {toFLOOR, 1, dtBigInt},     {toCOS, 1, dtFloat},
      {toCOT, 1, dtFloat},        {toDEGREES, 1, dtFloat},    {toEXP, 1, dtFloat},        {toLOG, 1, dtFloat},
      {toLOG10, 1, dtFloat},      {toPOWER, 2, dtFloat},      {toRADIANS, 1, dtFloat},    {toROUND, 2, dtFloat},
      {toTRUNCATE, 2, dtDecimal}, {toSIGN, 1, dtInteger},     {toSIN, 1, dtFloat},        {toSQRT, 1, dtFloat},
      {toTAN, 1, dtFloat},        {toRAND, 1, dtFloat},       {toCONCAT, 2, dtCharacter}, {toLEFT, 2, dtCharacter},
      {toRIGHT, 2, dtCharacter},  {toSUBSTRING, 3, dtCharacter}, {toREPEATSTR, 2, dtCharacter},
      {toLENGTH, 1, dtInteger},   {toLOWER, 1, dtCharacter},  {toUPPER, 1, dtCharacter},  {toPOS, 2, dtInteger},
      {toOCCURS, 2, dtInteger},   {toQUOTEDSTR, 2, dtCharacter}, {toREPLACE, 3, dtCharacter},
      {toTRIMBOTH, 2, dtCharacter}, {toTRIMLEADING, 2, dtCharacter}, {toTRIMTRAILING, 2, dtCharacter},
      {toCAST, 1, dtInteger},     {toCOALESCE, 3, dtInteger}, {toIFNULL, 2, dtInteger},   {toIIF, 3, dtInteger},
      {toNULLIF, 2, dtInteger},   {toEXTRACTYEAR, 1, dtInteger}, {toEXTRACTMONTH, 1, dtInteger},
      {toEXTRACTDAY, 1, dtInteger}, {toEXTRACTHOUR, 1, dtInteger}, {toEXTRACTMINUTE, 1, dtInteger},
      {toEXTRACTSECOND, 1, dtInteger}, {toEXTRACTMSECOND, 1, dtInteger}, {toEXTRACTDAYOFWEEK, 1, dtInteger},
      {toEXTRACTDAYOFYEAR, 1, dtInteger}, {toEXTRACTWEEK, 1, dtInteger},
  };
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    for (const Call& C : Calls) {
      SCOPED_TRACE(test::TokenOperatorName(C.Operator) + (Standard ? " (standard NULLs)" : " (NULL as empty)"));
      // The call is typed with its result type, with length 100 for text results, before any
      // argument is added.
      TQRVExprToken* T = Fn(C.Operator, {}, C.ResultType, 0, C.ResultType == dtCharacter ? 100 : 0);
      // The first argument is a NULL of the result type and the rest are NULLs of INTEGER.
      // SUBSTRING, for example, gets a NULL text and two NULL integers.
      for (int32_t I = 0; I < C.Arity; ++I) T->AddArgument(NullAs(I == 0 ? C.ResultType : dtInteger));
      const std::string Got = Outcome(E, T);
      // No outcome may start with "error ": every call must give NULL or a value when all its
      // places are NULL.
      EXPECT_EQ(Got.rfind("error ", 0), std::string::npos) << Got;
    }
    // The operators and predicates over NULL operands.
    for (TQRVTokenOperator Operator : {toADD, toSUB, toMUL, toDIV, toMOD, toEQ, toNE, toLT, toGE, toAND, toOR}) {
      SCOPED_TRACE(test::TokenOperatorName(Operator));
      // AND and OR take BOOLEAN operands and the others take INTEGER. Comparisons give BOOLEAN,
      // and arithmetic keeps the operand type.
      const int32_t Type = Operator == toAND || Operator == toOR ? dtBoolean : dtInteger;
      const bool Comparison = Operator == toEQ || Operator == toNE || Operator == toLT || Operator == toGE;
      const int32_t Result = Comparison ? dtBoolean : Type;
      EXPECT_EQ(Outcome(E, Op(Operator, NullAs(Type), NullAs(Type), Result)).rfind("error", 0),
                std::string::npos);
    }
    for (TQRVTokenOperator Operator : {toBETWEEN, toNOTBETWEEN, toIN, toNOTIN, toLIKE, toNOTLIKE, toISNULL}) {
      SCOPED_TRACE(test::TokenOperatorName(Operator));
      // Each predicate gets three NULL texts, whatever number of places it reads.
      EXPECT_EQ(Outcome(E, Predicate(Operator, {NullAs(dtCharacter), NullAs(dtCharacter),
                                                NullAs(dtCharacter)}))
                    .rfind("error", 0),
                std::string::npos);
    }
  }
}

// Literals exactly as the parser types them, from texts past every range:
// a value, NULL, or the conversion error.
TEST(EvalRobust, ParsedLiteralsPastTheirRange) {
  // Numbers past their types, bad and empty hex forms, impossible dates, times and intervals, and
  // negations of literals that have no negative.
  const std::u16string Texts[] = {
      u"1e999", u"-1e999", u"1e-999", u"99999999999999999999", u"-9223372036854775808", u"9223372036854775808",
      u"-2147483649", u"123456789012345678901234567890.5", u"0.000000000000000000001", u"1.7976931348623159e308",
      u"x'0'", u"x'GG'", u"x''", u"x'0A0B0C'", u"#0", u"#65535", u"#55296", u"'abc'", u"-'abc'", u"TRUE", u"NULL",
      u"DATE '9999-12-31'", u"DATE '10000-01-01'", u"DATE '2024-02-30'", u"DATE '0000-01-01'", u"DATE ''",
      u"DATE '-1-01-01'", u"TIME '24:00:00'", u"TIME '23:59:60'", u"TIME '-1:00'", u"TIME '12:00:00.99999'",
      u"TIMESTAMP '0000-01-01 00:00'", u"TIMESTAMP '9999-12-31 23:59:59.9999'", u"TIMESTAMP '2024-02-29'",
      u"INTERVAL '99999999999999999999' DAY", u"INTERVAL '-1-13' YEAR TO MONTH", u"INTERVAL '1 25:00' DAY TO MINUTE",
      u"INTERVAL '' SECOND", u"INTERVAL '2147483648' MONTH", u"INTERVAL '-2147483649' YEAR",
      u"INTERVAL '106751991167 00:00' DAY TO MINUTE", u"INTERVAL '9223372036854775807' MSECOND",
      u"INTERVAL '-9223372036854775808' MSECOND", u"INTERVAL '1:2:3:4' HOUR TO SECOND", u"-INTERVAL '1' DAY",
      u"-DATE '2024-01-01'", u"-x'00'", u"-TRUE", u"-NULL", u"-(-9223372036854775808)",
  };
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    for (const std::u16string& Text : Texts) {
      SCOPED_TRACE(Narrow(Text));
      test::ParseTestExpr Expr;
      Expr.SetExpression(Text);
      TQRVExprParser Parser;
      TQRVExprToken* Root = nullptr;
      try {
        Parser.Initialize(&Expr);
        // Only the parser runs here, because it types literals itself.
        Root = Parser.ParseExpr({});
      } catch (const EQRVException& Error) {
        // A text the parser refuses must fail with 700, and is then done.
        EXPECT_EQ(Error.ErrorCode(), 700);
        continue;
      }
      // Only literals and negated literals are typed without the validator.
      if (Root->TokenType() != ttCONST && !(Root->TokenType() == ttUNARY && Root->LeftToken()->TokenType() == ttCONST)) {
        FreeTokenTree(Root);
        continue;
      }
      // A negation node takes the type of its literal, which the parser left untyped on the node
      // itself.
      if (Root->TokenType() == ttUNARY) Root->AssignType(Root->LeftToken());
      const std::string Got = Outcome(E, Root);
      if (Got.rfind("error ", 0) == 0) {
        // As for CAST, only errors are checked, and they must be the conversion error.
        EXPECT_EQ(Got, "error 1011");
      }
    }
  }
}

TEST(EvalRobust, RandomTreesGiveAValueOrAnEngineError) {
  const bool Soak = test::Soak();
  // 3000 trees, or 300000 with VANTREL_SOAK=1.
  const int32_t Trees = Soak ? 300000 : 3000;
  // A fixed seed makes every run build the same trees, and the trace names the seed so a failing
  // tree can be rebuilt.
  const uint32_t Seed = 7121213;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  robusttest::TreeGenerator Generator(Seed);
  robusttest::EvalOutcome Outcome;
  TestEvaluator Standard(csUnicode, true), Empty(csUnicode, false), Ansi(csAnsi, true);
  // The loop stops at the first failure, so one fault does not repeat through thousands of trees.
  for (int32_t I = 0; I < Trees && !HasFailure(); ++I) {
    const robusttest::TKind Kind = Generator.AnyKind();
    // Trees have at most four levels of operators over their leaves.
    TQRVExprToken* Root = Generator.Build(Kind, 4);
    // The tree is dumped before evaluation because CheckEvaluation takes the tree it is given and
    // frees it.
    const std::string What = "tree " + std::to_string(I) + ": " + test::DumpTokenTree(Root, false);
    // Each tree is checked three times: with standard NULLs, with ANSI texts and with NULL as
    // empty. The first two get copies and the last gets the original, which CheckEvaluation frees.
    robusttest::CheckEvaluation(Standard, CopyTokenTree(Root), Outcome, What + " (standard NULLs)");
    robusttest::CheckEvaluation(Ansi, CopyTokenTree(Root), Outcome, What + " (ANSI texts)");
    robusttest::CheckEvaluation(Empty, Root, Outcome, What + " (NULL as empty)");
  }
  // More than a quarter of the trees must give values, so the generator is not mostly building
  // trees that fail.
  EXPECT_GT(Outcome.Values, Trees / 4);
  // At least one error shows that the trees reach the error paths.
  EXPECT_GT(Outcome.Errors, 0);
}

}  // namespace
}  // namespace qrv::evaltest
