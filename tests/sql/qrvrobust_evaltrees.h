// Random typed expression trees for the evaluator's robustness tests: every
// operator and built-in function the evaluator computes, over operands at
// the edges of their types (the extremes of every number type, the first
// and last day, empty and long texts, code units that are not characters)
// and NULL, typed the way the validator types them. A seeded generator
// builds them; CheckEvaluation evaluates one and holds the outcome to a
// result or a numbered engine error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "tests/sql/qrvexpr_eval_testutil.h"
#include "tests/sql/qrvexpr_testtree.h"

namespace qrv::robusttest {

using evaltest::Const;
using evaltest::Typed;

// The order is relied on: the number kinds come first and end with kFloat, the whole kinds end
// with kBigInt, leaf values are indexed by kind, and kKindCount counts the kinds before it. A kind
// inserted out of place changes every one of these.
enum TKind : int32_t {
  kSmallInt,
  kInteger,
  kBigInt,
  kDecimal,
  kFloat,
  kText,
  kDate,
  kTime,
  kTimestamp,
  kYearMonth,
  kDayTime,
  kBoolean,
  kKindCount
};

// kBoolean, and any value past it, maps to dtBoolean.
inline int32_t DataTypeOf(TKind K) {
  switch (K) {
    case kSmallInt: return dtSmallInt;
    case kInteger: return dtInteger;
    case kBigInt: return dtBigInt;
    case kDecimal: return dtDecimal;
    case kFloat: return dtFloat;
    case kText: return dtCharacter;
    case kDate: return dtDate;
    case kTime: return dtTime;
    case kTimestamp: return dtTimestamp;
    case kYearMonth: return dtYearMonthInterval;
    case kDayTime: return dtDayTimeInterval;
    default: return dtBoolean;
  }
}

inline bool IsWhole(TKind K) { return K == kSmallInt || K == kInteger || K == kBigInt; }
// True for the five kinds up to kFloat, from SMALLINT to FLOAT.
inline bool IsNumber(TKind K) { return K <= kFloat; }

// Builds a token for a kind. The node is typed with T's kind; Length and
// qualifiers follow what the validator would give.
class TreeGenerator {
 public:
  // Every random choice comes from this one engine, in the order the builders draw them. One seed
  // therefore always yields the same trees, and changing any draw changes every tree after it.
  explicit TreeGenerator(uint32_t Seed) : FRandom(Seed) {}

  // At depth 0, or with a one-in-four chance at any depth, a leaf ends the branch. Otherwise each
  // builder passes Depth - 1 down, so Build(K, 4) nests at most four operator levels.
  TQRVExprToken* Build(TKind K, int32_t Depth) {
    if (Depth <= 0 || Below(4) == 0) return Leaf(K);
    switch (K) {
      case kSmallInt:
      case kInteger:
      case kBigInt:
      case kDecimal:
      case kFloat:
        return NumberNode(K, Depth);
      case kText:
        return TextNode(Depth);
      case kDate:
      case kTimestamp:
      case kTime:
        return DateTimeNode(K, Depth);
      case kYearMonth:
      case kDayTime:
        return IntervalNode(K, Depth);
      default:
        return BooleanNode(Depth);
    }
  }

  // Uniform over the twelve kinds before kKindCount.
  TKind AnyKind() { return static_cast<TKind>(Below(kKindCount)); }

 private:
  // An N of 0 gives 0 instead of a modulo by zero.
  uint32_t Below(uint32_t N) { return N == 0 ? 0 : FRandom() % N; }
  template <class T>
  const T& Pick(const std::vector<T>& List) {
    return List[Below(static_cast<uint32_t>(List.size()))];
  }

  // Interval kinds carry every field of their class, and other kinds have no qualifier.
  static int32_t QualifierOf(TKind K) {
    if (K == kYearMonth) return iqYear | iqMonth;
    if (K == kDayTime) return iqDay | iqHour | iqMinute | iqSecond | iqMSecond;
    return 0;
  }

  // Types a node the way the validator types its kind: an interval gets its qualifier, text gets a
  // length of 1000 and DECIMAL gets a scale of 4.
  TQRVExprToken* Typed(TQRVExprToken* T, TKind K) {
    evaltest::Typed(T, DataTypeOf(K), QualifierOf(K), K == kText ? TextLength : 0, K == kDecimal ? 4 : 0);
    return T;
  }

  // A NULL of the kind: the bare NULL literal has no type, so it is cast.
  TQRVExprToken* TypedNull(TKind K) { return Typed(test::FuncRef(toCAST, {test::NullConst()}), K); }

  TQRVExprToken* Leaf(TKind K) {
    // One leaf in eight is a NULL of the kind.
    if (Below(8) == 0) return TypedNull(K);
    static const std::u16string Long(300, u'x');
    // One row per kind in enum order, picked by Values[K]. The text row holds an embedded NUL, a
    // lone high surrogate, a 300-unit text and texts that look like numbers, dates and booleans.
    static const std::vector<std::vector<std::u16string>> Values = {
        {u"0", u"1", u"-1", u"2", u"32767", u"-32768"},
        {u"0", u"1", u"-1", u"7", u"2147483647", u"-2147483648"},
        {u"0", u"-1", u"3", u"9223372036854775807", u"-9223372036854775808", u"4294967296"},
        {u"0", u"0.0001", u"-0.0001", u"1.5", u"922337203685477.5807", u"-922337203685477.5808"},
        {u"0", u"-1", u"0.5", u"2.5", u"1E300", u"-1E300", u"1.7976931348623157E308", u"5E-324", u"1E-300"},
        {u"", u"abc", u"%a_", u"!", u"'", u"9", u"-2147483648", u"1e999", u"2024-02-29", u"23:59:59.999", u"TRUE",
         u"x%", u"%%%%%%%%%%%%%%%%%%%%b", Long, std::u16string(u"a\0b", 3), std::u16string(1, char16_t(0xD800)),
         u"\uFFFF", u"9999-12-31 23:59:59.999", u"1-2", u"99999999999999999999"},
        {u"0001-01-01", u"9999-12-31", u"2024-02-29", u"1899-12-30", u"1970-01-01"},
        {u"00:00", u"23:59:59.999", u"12:00"},
        {u"0001-01-01 00:00", u"9999-12-31 23:59:59.999", u"2024-02-29 12:00"},
        {u"0-0", u"1-2", u"9999-11", u"-9999-11", u"0-11"},
        {u"0 00:00:00.000", u"1 02:03:04.005", u"3652058 23:59:59.999", u"-3652058 23:59:59.999"},
        {u"TRUE", u"FALSE"},
    };
    // The leaf is a constant of the kind's data type, then typed like any other node.
    TQRVExprToken* T = Typed(Const(Pick(Values[K]), DataTypeOf(K)), K);
    // Now and then a text under a locale's collation (Turkish, German,
    // phone-book German) or one no table knows.
    if (K == kText && Below(6) == 0) {
      static const std::vector<int32_t> Collations = {1055, 1031, 0x10407, 0x7FFFFFFF};
      T->SetCollation(Pick(Collations));
    }
    return T;
  }

  // SMALLINT through FLOAT, each with a chance of one in five.
  TKind NumberKind() { return static_cast<TKind>(Below(kFloat + 1)); }
  // SMALLINT, INTEGER or BIGINT, one in three each.
  TKind WholeKind() { return static_cast<TKind>(Below(kBigInt + 1)); }

  TQRVExprToken* Call(TQRVTokenOperator Op, std::initializer_list<TQRVExprToken*> Arguments, TKind K) {
    return Typed(test::FuncRef(Op, Arguments), K);
  }
  TQRVExprToken* Binary(TQRVTokenOperator Op, TQRVExprToken* L, TQRVExprToken* R, TKind K) {
    return Typed(test::Binary(Op, L, R), K);
  }

  // Conditional forms and CAST give any kind.
  TQRVExprToken* AnyKindNode(TKind K, int32_t Depth) {
    // Callers pass their own Depth and the decrement happens here, so the depth still falls by one
    // per level.
    const int32_t D = Depth - 1;
    // Five forms, each with a chance of one in five. IIF takes a BOOLEAN condition and two
    // branches of K, COALESCE takes three places of K, and NULLIF and IFNULL take two.
    switch (Below(5)) {
      case 0:
        return Call(toIIF, {Build(kBoolean, D), Build(K, D), Build(K, D)}, K);
      case 1:
        return Call(toCOALESCE, {Build(K, D), Build(K, D), Build(K, D)}, K);
      case 2:
        return Call(toNULLIF, {Build(K, D), Build(K, D)}, K);
      case 3:
        return Call(toIFNULL, {Build(K, D), Build(K, D)}, K);
      default: {
        // A CAST from any kind, sometimes with its format clauses.
        TQRVExprToken* From = Build(AnyKind(), D);
        // Two CASTs in three are plain; the rest carry the format places built below.
        if (Below(3) != 0) return Call(toCAST, {From}, K);
        static const std::vector<std::u16string> DateFormats = {u"yyyy-mm-dd", u"dd/mm/yy", u"", u"m", u"yyyyyyyy"};
        static const std::vector<std::u16string> TimeFormats = {u"hh:mm:ss.zzz", u"h:m ampm", u"", u"zzzzzz"};
        // The clause is built as a call over two texts and then turned into a constant holding a
        // time format by At.
        TQRVExprToken* TimeClause =
            Call(toNONE, {evaltest::Text(u"a"), evaltest::Text(Below(2) ? u"" : u"PM")}, kText);
        TQRVExprToken* BooleanClause =
            At(Call(toNONE, {evaltest::Text(u"Y"), evaltest::Text(u"")}, kText), u"");
        // The second place is left null. Then come a date format, the time clause, either "," or
        // an empty text, and the boolean clause.
        return Call(toCAST,
                    {From, nullptr, evaltest::Text(Pick(DateFormats)), At(TimeClause, Pick(TimeFormats)),
                     evaltest::Text(Below(2) ? u"," : u""), BooleanClause},
                    K);
      }
    }
  }
  // Turns an already built node into a constant with the given text, keeping its arguments.
  static TQRVExprToken* At(TQRVExprToken* Clause, const std::u16string& Text) {
    Clause->SetTokenType(ttCONST);
    Clause->SetTokenConstant(Text);
    return Clause;
  }

  TQRVExprToken* NumberNode(TKind K, int32_t Depth) {
    const int32_t D = Depth - 1;
    // Twelve choices: arithmetic takes two of them and each later case one. Choices past 7, and
    // cases that do not fit K, go to AnyKindNode.
    switch (Below(12)) {
      case 0:
      case 1: {
        // Operands no wider than the result, as the validator types them;
        // DIV of whole numbers gives a FLOAT.
        static const TQRVTokenOperator Ops[] = {toADD, toSUB, toMUL, toDIV, toMOD};
        TQRVTokenOperator Op = Ops[Below(5)];
        // For a whole K, the operand kind is any whole kind up to K, so INTEGER gets SMALLINT or
        // INTEGER operands. DECIMAL and FLOAT take any number kind.
        auto Operand = [&] { return Build(K <= kBigInt ? static_cast<TKind>(Below(K + 1)) : NumberKind(), D); };
        // The validator types whole-number DIV as FLOAT, so a DIV typed as a whole kind would not
        // match it, and MUL is used instead.
        if (Op == toDIV && IsWhole(K)) Op = toMUL;
        return Binary(Op, Operand(), Operand(), K);
      }
      case 2:
        return Typed(test::Unary(toNEGATE, Build(K, D)), K);
      case 3:
        return Call(toABS, {Build(K, D)}, K);
      case 4: {
        static const TQRVTokenOperator Ops[] = {toROUND, toTRUNCATE};
        // Whole kinds round and truncate with no digits argument, while DECIMAL and FLOAT get an
        // INTEGER one.
        if (IsWhole(K)) return Call(Ops[Below(2)], {Build(K, D)}, K);
        return Call(Ops[Below(2)], {Build(K, D), Build(kInteger, D)}, K);
      }
      case 5:
        if (K == kFloat) {
          static const TQRVTokenOperator Ops[] = {toSQRT, toSIN, toCOS, toTAN, toATAN, toACOS, toASIN, toCOT,
                                                  toEXP, toLOG, toLOG10, toDEGREES, toRADIANS};
          // The range 13 passed to Below must match the list's length.
          return Call(Ops[Below(13)], {Build(NumberKind(), D)}, K);
        }
        // BIGINT comes from CEILING or FLOOR and INTEGER from SIGN, over any number kind. SMALLINT
        // and DECIMAL fall back to AnyKindNode.
        if (K == kBigInt) return Call(Below(2) ? toCEILING : toFLOOR, {Build(NumberKind(), D)}, K);
        if (K == kInteger) return Call(toSIGN, {Build(NumberKind(), D)}, K);
        return AnyKindNode(K, Depth);
      case 6:
        if (K == kFloat) return Call(Below(2) ? toPOWER : toATAN2, {Build(NumberKind(), D), Build(NumberKind(), D)}, K);
        if (K == kInteger) {
          static const TQRVTokenOperator Ops[] = {toLENGTH, toPOS, toOCCURS};
          TQRVTokenOperator Op = Ops[Below(3)];
          // LENGTH takes one text; POS and OCCURS take two.
          if (Op == toLENGTH) return Call(Op, {Build(kText, D)}, K);
          return Call(Op, {Build(kText, D), Build(kText, D)}, K);
        }
        return AnyKindNode(K, Depth);
      case 7:
        if (K == kInteger) {
          static const TQRVTokenOperator Ops[] = {toEXTRACTYEAR,   toEXTRACTMONTH,    toEXTRACTDAY,
                                                  toEXTRACTHOUR,   toEXTRACTMINUTE,   toEXTRACTSECOND,
                                                  toEXTRACTMSECOND, toEXTRACTDAYOFWEEK, toEXTRACTDAYOFYEAR,
                                                  toEXTRACTWEEK};
          static const TKind From[] = {kDate, kTime, kTimestamp, kYearMonth, kDayTime};
          // Any of the ten fields is taken from any of the five date, time and interval kinds, so
          // fields a kind lacks, such as the year of a TIME, are tried too.
          return Call(Ops[Below(10)], {Build(From[Below(5)], D)}, K);
        }
        // RAND gets an INTEGER seed half the time and an empty place otherwise.
        if (K == kFloat) return Call(toRAND, {Below(2) ? Build(kInteger, D) : nullptr}, K);
        return AnyKindNode(K, Depth);
      default:
        return AnyKindNode(K, Depth);
    }
  }

  TQRVExprToken* TextNode(int32_t Depth) {
    const int32_t D = Depth - 1;
    // Nine text forms, with three choices in twelve going to AnyKindNode.
    switch (Below(12)) {
      case 0:
        return Call(toCONCAT, {Build(kText, D), Build(kText, D)}, kText);
      case 1:
        return Call(Below(2) ? toLEFT : toRIGHT, {Build(kText, D), Count(D)}, kText);
      case 2:
        // SUBSTRING's length place is left empty half the time.
        return Call(toSUBSTRING, {Build(kText, D), Count(D), Below(2) ? Count(D) : nullptr}, kText);
      case 3:
        return Call(toREPEATSTR, {Build(kText, D), Count(D)}, kText);
      case 4:
        return Call(Below(2) ? toUPPER : toLOWER, {Build(kText, D)}, kText);
      case 5:
        // QUOTEDSTR's second place is left empty half the time.
        return Call(toQUOTEDSTR, {Build(kText, D), Below(2) ? Build(kText, D) : nullptr}, kText);
      case 6:
        return Call(toREPLACE, {Build(kText, D), Build(kText, D), Build(kText, D)}, kText);
      case 7: {
        static const TQRVTokenOperator Ops[] = {toTRIMBOTH, toTRIMLEADING, toTRIMTRAILING};
        return Call(Ops[Below(3)], {Build(kText, D), Build(kText, D)}, kText);
      }
      case 8:
        return Call(toCURGUID, {}, kText);
      default:
        return AnyKindNode(kText, Depth);
    }
  }

  // Counts and positions: small, negative, at the 32-bit edges, and NULL.
  // 2^31 - 1 asks for more than any value holds and is refused at once;
  // counts that give texts of hundreds of megabytes, which a value may
  // hold (an ANSI one up to 2^31 - 5 characters), would only make the loop
  // slow.
  TQRVExprToken* Count(int32_t D) {
    static const std::vector<std::u16string> Counts = {u"0",          u"1",           u"2",         u"-1",
                                                       u"3",          u"2147483647",  u"-2147483648",
                                                       u"10000"};
    // One count in four is a built INTEGER subtree, which may be NULL or any computed value.
    if (Below(4) == 0) return Build(kInteger, D);
    return Typed(Const(Pick(Counts), dtInteger), kInteger);
  }

  TQRVExprToken* DateTimeNode(TKind K, int32_t Depth) {
    const int32_t D = Depth - 1;
    switch (Below(4)) {
      case 0:
      case 1: {
        // Date and time arithmetic with intervals and day counts.
        TKind Interval = K == kTime ? kDayTime : (Below(2) ? kYearMonth : kDayTime);
        // DATE and TIMESTAMP get a whole-number operand instead of an interval one time in three.
        TQRVExprToken* Right = K == kTime || Below(3) != 0 ? Build(Interval, D) : Build(WholeKind(), D);
        return Binary(Below(2) ? toADD : toSUB, Build(K, D), Right, K);
      }
      default:
        return AnyKindNode(K, Depth);
    }
  }

  TQRVExprToken* IntervalNode(TKind K, int32_t Depth) {
    const int32_t D = Depth - 1;
    switch (Below(6)) {
      case 0: {
        // A difference of two dates or timestamps.
        TKind From = K == kDayTime && Below(3) == 0 ? kTime : (Below(2) ? kDate : kTimestamp);
        return Binary(toSUBINTERVAL, Build(From, D), Build(From, D), K);
      }
      case 1:
        // An interval plus or minus an interval of the same class, or a whole number.
        return Binary(Below(2) ? toADD : toSUB, Build(K, D), Build(Below(2) ? K : WholeKind(), D), K);
      case 2:
        // An interval multiplied or divided by any number kind.
        return Binary(Below(2) ? toMUL : toDIV, Build(K, D), Build(NumberKind(), D), K);
      case 3:
        return Below(2) ? Typed(test::Unary(toNEGATE, Build(K, D)), K) : Call(toABS, {Build(K, D)}, K);
      default:
        return AnyKindNode(K, Depth);
    }
  }

  TQRVExprToken* BooleanNode(int32_t Depth) {
    const int32_t D = Depth - 1;
    // Seven boolean forms, with two choices in nine going to AnyKindNode.
    switch (Below(9)) {
      case 0: {
        static const TQRVTokenOperator Ops[] = {toEQ, toNE, toLT, toLE, toGT, toGE};
        // Comparisons take two operands of one randomly chosen kind.
        TKind K = AnyKind();
        return Binary(Ops[Below(6)], Build(K, D), Build(K, D), kBoolean);
      }
      case 1:
        return Binary(Below(2) ? toAND : toOR, Build(kBoolean, D), Build(kBoolean, D), kBoolean);
      case 2:
        return Typed(test::Unary(toNOT, Build(kBoolean, D)), kBoolean);
      case 3: {
        // LIKE with and without an escape, the escape sometimes last.
        static const std::vector<std::u16string> Patterns = {
            u"%",  u"_", u"a%", u"%a%b%c%", u"!", u"a!", u"!%", u"%!_%", u"%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%c",
            u"_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%z", u"", std::u16string(u"%\0%", 3)};
        // Two patterns in three come from the list, which includes an empty pattern and one with
        // an embedded NUL; the rest are built texts.
        TQRVExprToken* Pattern = Below(3) ? Typed(Const(Pick(Patterns), dtCharacter), kText) : Build(kText, D);
        // Half the time an escape is given, either "!" or an empty text.
        TQRVExprToken* Escape = Below(2) ? Typed(Const(Below(2) ? u"!" : u"", dtCharacter), kText) : nullptr;
        return Typed(test::ExtBinary(Below(2) ? toLIKE : toNOTLIKE, {Build(kText, D), Pattern, Escape}), kBoolean);
      }
      case 4: {
        TKind K = AnyKind();
        return Typed(test::ExtBinary(Below(2) ? toBETWEEN : toNOTBETWEEN, {Build(K, D), Build(K, D), Build(K, D)}),
                     kBoolean);
      }
      case 5: {
        TKind K = AnyKind();
        // IN gets a built operand, two leaves and one built member, all of one kind.
        return Typed(test::ExtBinary(Below(2) ? toIN : toNOTIN, {Build(K, D), Leaf(K), Leaf(K), Build(K, D)}),
                     kBoolean);
      }
      case 6:
        // IS NULL and IS NOT NULL over any kind.
        return Typed(test::ExtBinary(Below(2) ? toISNULL : toISNOTNULL, {Build(AnyKind(), D)}), kBoolean);
      default:
        return AnyKindNode(kBoolean, Depth);
    }
  }

  // The length given to every text node.
  static constexpr int32_t TextLength = 1000;
  std::mt19937 FRandom;
};

// The outcome of one evaluation: a value, or an engine error. A plain
// exception (which says the evaluator was handed something it cannot do)
// or any other failure is a fault.
struct EvalOutcome {
  int64_t Values = 0;
  int64_t Errors = 0;
};

// Takes the tree: the OwnedTokenTree frees it on every exit, including an exception.
inline void CheckEvaluation(TQRVExprEvaluator& Evaluator, TQRVExprToken* Root, EvalOutcome& Outcome,
                            const std::string& What) {
  test::OwnedTokenTree Tree(Root);
  try {
    // Initialize must come before Evaluate on the same root.
    Evaluator.Initialize(Root);
    Evaluator.Evaluate(Root);
    (void)Root->Value()->Null();
    // Reading a non-NULL value as text runs its conversion, so faults there are caught as well.
    if (!Root->Value()->Null()) (void)Root->Value()->AsString();
    ++Outcome.Values;
  } catch (const EQRVException& E) {
    ++Outcome.Errors;
    // An engine error must have a nonzero code and a message.
    EXPECT_NE(E.ErrorCode(), 0) << What;
    EXPECT_FALSE(E.ErrorMsg().empty()) << What;
  } catch (const std::exception& E) {
    // Engine errors are matched by the first handler, so only other exceptions reach this one, and
    // each of them fails the test.
    ADD_FAILURE() << What << ": not an engine error: " << E.what();
  }
}

}  // namespace qrv::robusttest
