// The extended predicates: BETWEEN (against SQLite), IN on both of its
// paths (against a plain model, randomised), IS NULL on rows, LIKE (against
// the shared SQLite LIKE cases) and the hook-backed forms.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/sql/qrvexpr_eval_testutil.h"
#include "helpers/qrvtestdata.h"

namespace qrv::evaltest {
namespace {

using test::IntConst;
using test::NullConst;

// One table row: a label, a factory that builds a fresh tree on each call, and the expected truth
// text.
struct PredicateCase {
  const char* Name;
  std::function<TQRVExprToken*()> Build;
  const char* Expected;  // "1", "0" or "N"
};

// A fresh evaluator for each case, unlike RunOperatorCases, so hook counts and other evaluator
// state never carry over from one case to the next.
void RunPredicateCases(bool Standard, std::initializer_list<PredicateCase> Cases) {
  for (const PredicateCase& C : Cases) {
    TestEvaluator E(csUnicode, Standard);
    EXPECT_EQ(Truth(Evaluate(E, C.Build())), C.Expected) << C.Name;
  }
}

// The bounds are not swapped: 5 BETWEEN 5 AND 1 is FALSE. Any NULL bound gives NULL, even when 5 <
// 6 alone would decide FALSE.
TEST(EvalPredicates, Between) {
  RunPredicateCases(true, {
      {"5 BETWEEN 1 AND 5", [] { return Predicate(toBETWEEN, {IntConst(5), IntConst(1), IntConst(5)}); }, "1"},
      {"5 BETWEEN 5 AND 1", [] { return Predicate(toBETWEEN, {IntConst(5), IntConst(5), IntConst(1)}); }, "0"},
      {"5 BETWEEN 6 AND NULL", [] { return Predicate(toBETWEEN, {IntConst(5), IntConst(6), NullConst()}); }, "N"},
      {"5 NOT BETWEEN 1 AND NULL", [] { return Predicate(toNOTBETWEEN, {IntConst(5), IntConst(1), NullConst()}); }, "N"},
      {"'b' BETWEEN 'A' AND 'C' under _CI",
       [] { return Predicate(toBETWEEN, {Text(u"b", CollationCaseInsensitive), Text(u"A"), Text(u"C")}); }, "1"},
  });
  // Here NULL equals NULL and sorts below every value, so NULL BETWEEN NULL AND 1 holds. 5 BETWEEN
  // 1 AND NULL fails because the upper bound sorts below 5.
  RunPredicateCases(false, {
      {"NULL BETWEEN NULL AND 1", [] { return Predicate(toBETWEEN, {NullConst(), NullConst(), IntConst(1)}); }, "1"},
      {"5 BETWEEN 1 AND NULL", [] { return Predicate(toBETWEEN, {IntConst(5), IntConst(1), NullConst()}); }, "0"},
  });
  // NULL tested first: the bounds are not evaluated.
  TestEvaluator E(csUnicode, true);
  // Low still has no value and HookCalls is 0, which shows that neither bound was evaluated once
  // the tested value was NULL.
  TQRVExprToken* Low = CountedTrue();
  Evaluated R = Evaluate(E, Predicate(toBETWEEN, {NullConst(), Low, CountedTrue()}));
  EXPECT_TRUE(R.Null());
  EXPECT_EQ(E.HookCalls, 0);
  EXPECT_EQ(Low->Value(), nullptr);
}

// Each line reads whitespace-separated fields: kind, tested value, low bound, high bound and
// expected truth. Kinds other than BETWEEN and NOTBETWEEN are skipped.
TEST(EvalPredicates, BetweenMatchesSQLite) {
  std::ifstream In(::qrv::test::DataPath("eval_logic_known.txt"));
  ASSERT_TRUE(In.good());
  TestEvaluator E(csUnicode, true);
  std::string Line;
  int32_t Lines = 0;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Kind, Expected;
    int64_t X = 0, Low = 0, High = 0;
    Fields >> Kind;
    if (Kind != "BETWEEN" && Kind != "NOTBETWEEN") continue;
    Fields >> X >> Low >> High >> Expected;
    TQRVTokenOperator Operator = Kind == "BETWEEN" ? toBETWEEN : toNOTBETWEEN;
    EXPECT_EQ(Truth(Evaluate(E, Predicate(Operator, {IntConst(X), IntConst(Low), IntConst(High)}))), Expected) << Line;
    ++Lines;
  }
  // Pins the number of BETWEEN rows, so a shortened data file fails.
  EXPECT_EQ(Lines, 600);
}

// In both modes a NULL item never matches a non-NULL tested value, so 3 IN (1, 2, NULL) is FALSE,
// not NULL. An empty list makes IN FALSE and NOT IN TRUE. The tested value's collation decides
// case, even for an item computed at evaluation time.
TEST(EvalPredicates, InAndNotIn) {
  const uint32_t CI = CollationCaseInsensitive;
  for (bool Standard : {true, false}) {
    RunPredicateCases(Standard, {
        {"3 IN (1, 2, NULL)", [] { return Predicate(toIN, {IntConst(3), IntConst(1), IntConst(2), NullConst()}); }, "0"},
        {"3 NOT IN (1, 2, NULL)", [] { return Predicate(toNOTIN, {IntConst(3), IntConst(1), IntConst(2), NullConst()}); }, "1"},
        {"3 NOT IN (NULL, NULL)", [] { return Predicate(toNOTIN, {IntConst(3), NullConst(), NullConst()}); }, "0"},
        {"3 NOT IN (1, 3)", [] { return Predicate(toNOTIN, {IntConst(3), IntConst(1), IntConst(3)}); }, "0"},
        {"3 IN ()", [] { return Predicate(toIN, {IntConst(3)}); }, "0"},
        {"3 NOT IN ()", [] { return Predicate(toNOTIN, {IntConst(3)}); }, "1"},
        {"2 IN (3, 1, 2)", [] { return Predicate(toIN, {IntConst(2), IntConst(3), IntConst(1), IntConst(2)}); }, "1"},
        {"'b' IN ('a', 'B') under _CI", [&] { return Predicate(toIN, {Text(u"b", CI), Text(u"a"), Text(u"B")}); }, "1"},
        {"'b' IN ('a', 'B') binary", [] { return Predicate(toIN, {Text(u"b"), Text(u"a"), Text(u"B")}); }, "0"},
        {"'b' IN ('a', 'B' + '') under _CI, item by item",
         [&] { return Predicate(toIN, {Text(u"b", CI), Text(u"a"), Typed(test::Binary(toADD, Text(u"B"), Text(u"")), dtCharacter, 0, 1)}); }, "1"},
    });
  }
  // A NULL tested value gives NULL for both IN and NOT IN under standard NULL behaviour.
  RunPredicateCases(true, {
      {"NULL IN (1)", [] { return Predicate(toIN, {NullConst(), IntConst(1)}); }, "N"},
      {"NULL NOT IN (1)", [] { return Predicate(toNOTIN, {NullConst(), IntConst(1)}); }, "N"},
  });
  // Without standard behaviour a NULL tested value matches a NULL item. With no NULL item, NOT IN
  // holds.
  RunPredicateCases(false, {
      {"NULL IN (1, NULL)", [] { return Predicate(toIN, {NullConst(), IntConst(1), NullConst()}); }, "1"},
      {"NULL NOT IN (1)", [] { return Predicate(toNOTIN, {NullConst(), IntConst(1)}); }, "1"},
  });
}

// The sorted list is collected once per Reset; after a Reset a parameter's
// new value is collected afresh.
TEST(EvalPredicates, InCollectsItsListOncePerReset) {
  // The dynamic parameter still goes onto the sorted path: the contained value holds two items, 1
  // and the parameter's 7.
  TestEvaluator E(csUnicode, true);
  TQRVExprToken* Parameter = Typed(test::NewNode(ttDYNPARAMREF), dtInteger);
  TQRVExprToken* In = Predicate(toIN, {IntConst(7), IntConst(1), Parameter});
  OwnedTokenTree Tree(In);
  E.AttachTokenValue(Parameter);
  Parameter->Value()->SetAsInteger(7);
  E.Evaluate(In);
  EXPECT_TRUE(In->Value()->AsBoolean());
  ASSERT_NE(dynamic_cast<TQRVInContainedValue*>(In->Value()), nullptr);
  EXPECT_EQ(dynamic_cast<TQRVInContainedValue*>(In->Value())->NumValues(), 2);
  // Reset drops the collected list. Without it, the old 7 would still match after the parameter
  // changes to 8.
  E.Reset(In);
  E.AttachTokenValue(Parameter);
  Parameter->Value()->SetAsInteger(8);
  E.Evaluate(In);
  EXPECT_FALSE(In->Value()->AsBoolean());
}

// Each case gets a fresh evaluator whose hooks return Answer, where nullopt stands for a NULL
// answer. IN and NOT IN receive a query operand; the CONTAINS forms receive text. Every case must
// call its hook exactly once.
TEST(EvalPredicates, InQueryAndContainsGoThroughTheirHooks) {
  struct Case {
    TQRVTokenOperator Operator;
    std::optional<bool> Answer;
    const char* Expected;
  } Cases[] = {
      {toIN, true, "1"},          {toIN, std::nullopt, "N"},         {toNOTIN, true, "0"},
      {toNOTIN, std::nullopt, "1"},  // a NULL from the hook turns TRUE
      {toCONTAINS, false, "0"},   {toNOTCONTAINS, false, "1"},       {toNOTCONTAINS, std::nullopt, "1"},
      {toCONTAINSANY, true, "1"}, {toNOTCONTAINSANY, true, "0"},
  };
  for (const Case& C : Cases) {
    TestEvaluator E(csUnicode, true);
    E.InQueryAnswer = E.ContainsAnswer = C.Answer;
    bool Query = C.Operator == toIN || C.Operator == toNOTIN;
    TQRVExprToken* Second = Query ? test::QueryBuilder().Release() : Text(u"word");
    EXPECT_EQ(Truth(Evaluate(E, Predicate(C.Operator, {Text(u"some words"), Second}))), C.Expected) << C.Operator;
    EXPECT_EQ(E.HookCalls, 1);
  }
  // A NULL tested text never reaches the hook under standard NULL behaviour.
  TestEvaluator E(csUnicode, true);
  // The NULL is caught before the hook: the result is NULL and HookCalls stays 0.
  EXPECT_EQ(Truth(Evaluate(E, Predicate(toNOTCONTAINS, {NullConst(), Text(u"word")}))), "N");
  EXPECT_EQ(E.HookCalls, 0);
}

// In both modes a single value is either NULL or not NULL.
TEST(EvalPredicates, IsNullOnValuesAndRows) {
  for (bool Standard : {true, false}) {
    RunPredicateCases(Standard, {
        {"NULL IS NULL", [] { return Predicate(toISNULL, {NullConst(), NullConst()}); }, "1"},
        {"1 IS NULL", [] { return Predicate(toISNULL, {IntConst(1), NullConst()}); }, "0"},
        {"NULL IS NOT NULL", [] { return Predicate(toISNOTNULL, {NullConst(), NullConst()}); }, "0"},
        {"1 IS NOT NULL", [] { return Predicate(toISNOTNULL, {IntConst(1), NullConst()}); }, "1"},
    });
  }
  // A row with one NULL item is neither.
  RunPredicateCases(true, {
      {"(1, NULL) IS NULL", [] { return Predicate(toISNULL, {test::RowValue({IntConst(1), NullConst()}), NullConst()}); }, "0"},
      {"(1, NULL) IS NOT NULL", [] { return Predicate(toISNOTNULL, {test::RowValue({IntConst(1), NullConst()}), NullConst()}); }, "0"},
      {"(NULL, NULL) IS NULL", [] { return Predicate(toISNULL, {test::RowValue({NullConst(), NullConst()}), NullConst()}); }, "1"},
      {"(1, 2) IS NOT NULL", [] { return Predicate(toISNOTNULL, {test::RowValue({IntConst(1), IntConst(2)}), NullConst()}); }, "1"},
  });
}

TEST(EvalPredicates, Like) {
  // Returns a factory rather than a tree, so each case builds its own. A nullptr Escape adds no
  // third argument.
  auto Like = [](TQRVTokenOperator Op, const char16_t* Value, const char16_t* Pattern, const char16_t* Escape) {
    return [=] {
      TQRVExprToken* T = Predicate(Op, {Text(Value), Text(Pattern)});
      if (Escape != nullptr) T->AddArgument(Text(Escape));
      return T;
    };
  };
  // An empty escape string means no escape character, so '!' is literal and 'a!bc' matches 'a!%'.
  RunPredicateCases(true, {
      {"'abc' LIKE 'a%'", Like(toLIKE, u"abc", u"a%", nullptr), "1"},
      {"'a%c' LIKE 'a!%c' ESCAPE '!'", Like(toLIKE, u"a%c", u"a!%c", u"!"), "1"},
      {"'abc' LIKE 'a!%c' ESCAPE '!'", Like(toLIKE, u"abc", u"a!%c", u"!"), "0"},
      {"'abc' NOT LIKE 'a_c'", Like(toNOTLIKE, u"abc", u"a_c", nullptr), "0"},
      {"empty escape means none", Like(toLIKE, u"a!bc", u"a!%", u""), "1"},
      {"NULL LIKE 'a'", [] { return Predicate(toLIKE, {NullConst(), Text(u"a")}); }, "N"},
      {"'a' LIKE NULL", [] { return Predicate(toLIKE, {Text(u"a"), NullConst()}); }, "N"},
  });
  // NULL reads as its type's empty value here, so it matches '%' and fails to match 'a', which
  // makes NOT LIKE TRUE.
  RunPredicateCases(false, {
      {"NULL LIKE '%'", [] { return Predicate(toLIKE, {NullConst(), Text(u"%")}); }, "1"},
      {"NULL NOT LIKE 'a'", [] { return Predicate(toNOTLIKE, {NullConst(), Text(u"a")}); }, "1"},
  });
}

// The LIKE cases shared with the matcher's own tests (answers from SQLite,
// escape "\"), case-sensitive under the binary collation and
// case-insensitive under its _CI form.
TEST(EvalPredicates, LikeMatchesSQLite) {
  // Each line has four tab-separated fields: kind, value, pattern and expected truth. Only LIKE_CS
  // and LIKE_CI rows are used, and reading stops after 400 of them. The value's collation switches
  // case sensitivity, and "\" is always passed as the escape.
  std::ifstream In(::qrv::test::DataPath("match_cases.txt"));
  ASSERT_TRUE(In.good());
  TestEvaluator E(csUnicode, true);
  std::string Line;
  int32_t Lines = 0;
  while (std::getline(In, Line) && Lines < 400) {
    std::vector<std::string> F = SplitTabs(Line);
    if (F.size() != 4 || (F[0] != "LIKE_CS" && F[0] != "LIKE_CI")) continue;
    uint32_t Collation = F[0] == "LIKE_CI" ? CollationCaseInsensitive : 0;
    // Widened byte by byte, so the cases must be ASCII.
    std::u16string Value(F[1].begin(), F[1].end()), Pattern(F[2].begin(), F[2].end());
    Evaluated R = Evaluate(E, Predicate(toLIKE, {Text(Value, Collation), Text(Pattern), Text(u"\\")}));
    EXPECT_EQ(Truth(R), F[3]) << Line;
    ++Lines;
  }
  EXPECT_EQ(Lines, 400);
}

// IN over random constant lists with duplicates and NULLs, on the sorted
// path (constants only) and the item-by-item path (the same list behind a
// column reference), against a plain model, in both NULL modes.
TEST(EvalPredicates, InMatchesAModelRandomised) {
  // A fixed seed makes every round repeatable; the trace prints the seed and the round. Round % 2
  // alternates the NULL mode, and Round % 4 >= 2 picks texts for two rounds in every four.
  const uint32_t Seed = 20261212;
  std::mt19937 Random(Seed);
  const char16_t* Words[] = {u"a", u"A", u"b", u"B", u"ab", u"Ab", u"c"};
  for (int32_t Round = 0; Round < 400; ++Round) {
    SCOPED_TRACE(testing::Message() << "seed " << Seed << " round " << Round);
    bool Standard = Round % 2 == 0;
    bool Texts = Round % 4 >= 2;
    // Lists of 0 to 7 items. Each drawn value is NULL with chance 1 in 6, and numbers fall in -4
    // to 4, so duplicates are frequent.
    int32_t Items = static_cast<int32_t>(Random() % 8);
    auto Draw = [&](bool& IsNull, int64_t& Number, std::u16string& Word) {
      IsNull = Random() % 6 == 0;
      Number = static_cast<int64_t>(Random() % 9) - 4;
      Word = Words[Random() % std::size(Words)];
    };
    bool TestedNull;
    int64_t TestedNumber;
    std::u16string TestedWord;
    Draw(TestedNull, TestedNumber, TestedWord);
    struct Item {
      bool Null;
      int64_t Number;
      std::u16string Word;
    };
    std::vector<Item> List(Items);
    for (Item& I : List) Draw(I.Null, I.Number, I.Word);
    // The model: NULL only for a NULL tested value under standard NULL
    // behaviour; otherwise a match among the items, where NULL matches NULL
    // only without standard NULL behaviour.
    std::string Expected = "0";
    // Under standard NULL behaviour a NULL tested value settles the answer as NULL before any item
    // is looked at.
    if (Standard && TestedNull) {
      Expected = "N";
    } else {
      for (const Item& I : List) {
        bool Match = I.Null || TestedNull ? (I.Null && TestedNull && !Standard)
                                          : (Texts ? TextEqualsNoCase(I.Word, TestedWord) : I.Number == TestedNumber);
        if (Match) Expected = "1";
      }
    }
    // Only the tested leaf carries the case-insensitive collation, which decides the comparison.
    // This matches TextEqualsNoCase in the model.
    auto Leaf = [&](bool IsNull, int64_t Number, const std::u16string& Word, bool Tested) -> TQRVExprToken* {
      if (IsNull) return NullConst();
      if (Texts) return Text(Word, Tested ? CollationCaseInsensitive : 0);
      return IntConst(Number);
    };
    for (bool Sorted : {true, false}) {
      TestEvaluator E(csUnicode, Standard);
      TQRVExprToken* In = Predicate(toIN, {Leaf(TestedNull, TestedNumber, TestedWord, true)});
      for (const Item& I : List) In->AddArgument(Leaf(I.Null, I.Number, I.Word, false));
      // The column reference is not a constant, so the same list is forced onto the item-by-item
      // path. The last check confirms which path ran from the result's value type.
      if (!Sorted) In->AddArgument(Texts ? Typed(test::ColumnRef(u"never"), dtCharacter, 0, 2)
                                          : Typed(test::ColumnRef(u"never"), dtInteger));
      // The extra column stays NULL; it only matches a NULL tested value
      // without standard NULL behaviour.
      std::string Want = Expected;
      // The column stays NULL, so without standard behaviour it matches a NULL tested value even
      // when the model's list has no NULL.
      if (!Sorted && !Standard && TestedNull) Want = "1";
      Evaluated R = Evaluate(E, In);
      EXPECT_EQ(Truth(R), Want) << (Sorted ? "sorted" : "item by item") << (Standard ? " standard" : " non-standard")
                                << (Texts ? " texts" : " numbers");
      EXPECT_EQ(dynamic_cast<TQRVInContainedValue*>(R.Value()) != nullptr, Sorted);
    }
  }
}

}  // namespace
}  // namespace qrv::evaltest

namespace qrv::evaltest {
namespace {

// An evaluator of an ANSI engine creates one-byte text values; texts,
// collations and the sorted IN list behave the same.
TEST(EvalPredicates, AnsiEvaluator) {
  // Each result must report the csAnsi character set. Boolean results are compared as the texts
  // TRUE and FALSE.
  const uint32_t CI = CollationCaseInsensitive;
  TestEvaluator E(csAnsi, true);
  struct Case {
    const char* Name;
    std::function<TQRVExprToken*()> Build;
    const char16_t* Expected;
  } Cases[] = {
      {"'ab' + 'cd'", [] { return Typed(test::Binary(toADD, Text(u"ab"), Text(u"cd")), dtCharacter, 0, 4); }, u"abcd"},
      {"'a' = 'A' under _CI", [&] { return Compare(toEQ, Text(u"a", CI), Text(u"A")); }, u"TRUE"},
      {"'b' IN ('a', 'B') under _CI", [&] { return Predicate(toIN, {Text(u"b", CI), Text(u"a"), Text(u"B")}); }, u"TRUE"},
      {"'xyz' LIKE 'X%' under _CI", [&] { return Predicate(toLIKE, {Text(u"xyz", CI), Text(u"X%")}); }, u"TRUE"},
      {"'xyz' LIKE 'X%' binary", [] { return Predicate(toLIKE, {Text(u"xyz"), Text(u"X%")}); }, u"FALSE"},
  };
  for (const Case& C : Cases) {
    Evaluated R = Evaluate(E, C.Build());
    EXPECT_EQ(R.Value()->CharacterSet(), csAnsi) << C.Name;
    EXPECT_EQ(R.Text(), C.Expected) << C.Name;
  }
}

}  // namespace
}  // namespace qrv::evaltest
