// EXTRACT (against Python's datetime), the current date and time through a
// fixed clock, and the conditional forms with what they leave unevaluated.
#include <gtest/gtest.h>

#include "foundation/qrvclock.h"
#include "helpers/qrvfixedclock.h"
#include "tests/sql/qrvexpr_eval_builtin_testutil.h"

namespace qrv::evaltest {
namespace {

using test::TextConst;

// EXTRACT fields are operators whose result the validator types as INTEGER.
TQRVExprToken* Extract(TQRVTokenOperator Field, TQRVExprToken* Operand) { return Fn(Field, {Operand}, dtInteger); }

TEST(EvalExtract, DateAndTimestampFieldsMatchPython) {
  static const TQRVTokenOperator DateFields[] = {toEXTRACTYEAR, toEXTRACTMONTH, toEXTRACTDAY,
                                                 toEXTRACTDAYOFWEEK, toEXTRACTDAYOFYEAR, toEXTRACTWEEK};
  static const TQRVTokenOperator TimestampFields[] = {
      toEXTRACTYEAR,   toEXTRACTMONTH,  toEXTRACTDAY,       toEXTRACTHOUR,      toEXTRACTMINUTE,
      toEXTRACTSECOND, toEXTRACTMSECOND, toEXTRACTDAYOFWEEK, toEXTRACTDAYOFYEAR, toEXTRACTWEEK};
  // Each line holds DATE or TIMESTAMP, the value text, and one expected text per field, in the
  // order of the matching array.
  std::vector<std::vector<std::string>> Data = DataLines("eval_extract_known.txt");
  // This guards against an unreadable data file, which DataLines returns as empty.
  ASSERT_GT(Data.size(), 150u);
  TestEvaluator E(csUnicode, true);
  for (const std::vector<std::string>& F : Data) {
    std::string Line = JoinFields(F);
    bool IsDate = F[0] == "DATE";
    std::span<const TQRVTokenOperator> Fields =
        IsDate ? std::span<const TQRVTokenOperator>(DateFields) : std::span<const TQRVTokenOperator>(TimestampFields);
    // A line must carry exactly one expected value per field, plus the kind and value columns.
    ASSERT_EQ(F.size(), Fields.size() + 2) << Line;
    for (size_t I = 0; I < Fields.size(); ++I) {
      Evaluated R = Evaluate(E, Extract(Fields[I], Const(Wide(F[1]), IsDate ? dtDate : dtTimestamp)));
      EXPECT_EQ(Narrow(R.Text()), F[I + 2]) << Line << " field " << I;
    }
  }
}

TEST(EvalExtract, TimesIntervalsAndMissingFields) {
  TestEvaluator E(csUnicode, true);
  // The qualifier bits combine to give the span of the interval, so "1 02:03" reads as days, hours
  // and minutes.
  constexpr int32_t DayToMinute = iqDay | iqHour | iqMinute;
  constexpr int32_t YearToMonth = iqYear | iqMonth;
  constexpr int32_t DayToMSecond = iqDay | iqHour | iqMinute | iqSecond | iqMSecond;
  RunCases(E, {
      {"HOUR of TIME", [] { return Extract(toEXTRACTHOUR, Const(u"13:05:07.250", dtTime)); }, u"13"},
      {"MSECOND of TIME", [] { return Extract(toEXTRACTMSECOND, Const(u"13:05:07.250", dtTime)); }, u"250"},
      {"HOUR of 1 2:03 DAY TO MINUTE",
       [] { return Extract(toEXTRACTHOUR, Const(u"1 02:03", dtDayTimeInterval, DayToMinute)); }, u"2"},
      {"DAY of 1 2:03 DAY TO MINUTE",
       [] { return Extract(toEXTRACTDAY, Const(u"1 02:03", dtDayTimeInterval, DayToMinute)); }, u"1"},
      {"MINUTE of 1 2:03 DAY TO MINUTE",
       [] { return Extract(toEXTRACTMINUTE, Const(u"1 02:03", dtDayTimeInterval, DayToMinute)); }, u"3"},
      {"SECOND of DAY TO MSECOND",
       [] { return Extract(toEXTRACTSECOND, Const(u"3 04:05:06.789", dtDayTimeInterval, DayToMSecond)); }, u"6"},
      {"MSECOND of DAY TO MSECOND",
       [] { return Extract(toEXTRACTMSECOND, Const(u"3 04:05:06.789", dtDayTimeInterval, DayToMSecond)); }, u"789"},
      {"MONTH of 1-2 YEAR TO MONTH",
       [] { return Extract(toEXTRACTMONTH, Const(u"1-2", dtYearMonthInterval, YearToMonth)); }, u"2"},
      {"YEAR of 1-2 YEAR TO MONTH",
       [] { return Extract(toEXTRACTYEAR, Const(u"1-2", dtYearMonthInterval, YearToMonth)); }, u"1"},
      {"NULL operand", [] { return Extract(toEXTRACTYEAR, NullOf(dtDate)); }, nullptr},
  });
  // Fields an operand does not have give NULL, also after an earlier
  // result.
  struct Missing {
    const char* Name;
    TQRVTokenOperator Field;
    std::function<TQRVExprToken*()> Operand;
  } Cases[] = {
      {"HOUR of a DATE", toEXTRACTHOUR, [] { return Date(u"2012-01-01"); }},
      {"YEAR of a TIME", toEXTRACTYEAR, [] { return Const(u"10:00", dtTime); }},
      {"WEEK of a TIME", toEXTRACTWEEK, [] { return Const(u"10:00", dtTime); }},
      {"DAY of a year-month interval", toEXTRACTDAY, [] { return Const(u"1-2", dtYearMonthInterval, YearToMonth); }},
      {"YEAR of a day-time interval", toEXTRACTYEAR, [] { return Const(u"1 02:03", dtDayTimeInterval, DayToMinute); }},
  };
  for (const Missing& C : Cases) {
    // A fresh tree for each case; OwnedTokenTree holds it for the loop body.
    OwnedTokenTree Tree(Extract(C.Field, C.Operand()));
    E.AttachTokenValue(Tree.get());
    // Presetting the value to 5 means a handler that only leaves T untouched would fail.
    // Evaluation itself must make it NULL.
    Tree->Value()->SetAsInteger(5);
    E.Evaluate(Tree.get());
    EXPECT_TRUE(Tree->Value()->Null()) << C.Name;
  }
}

// Local time 2016-01-01 00:30, UTC an hour earlier, the day before.
TEST(EvalCurrent, DateAndTimeFromTheClock) {
  // Just past midnight of New Year locally, still the old year in UTC.
  test::FixedClock Clock({2016, 1, 5, 1, 0, 30, 0, 0}, {2015, 12, 4, 31, 23, 30, 0, 0});
  TQRVScopedClockSource Installed(&Clock);
  TestEvaluator E(csUnicode, true);
  // A lambda, so each case that uses it builds its own UTC token.
  auto UTC = [] { return TextConst(u"UTC"); };
  // The local clock reads 00:30 on 2016-01-01. The UTC argument moves the date back across the
  // year boundary to 23:30 on 2015-12-31.
  RunCases(E, {
      {"CURRENT_DATE", [] { return Fn(toCURDATE, {}, dtDate); }, u"2016-01-01"},
      {"CURRENT_DATE(UTC)", [&] { return Fn(toCURDATE, {UTC()}, dtDate); }, u"2015-12-31"},
      {"CURRENT_TIME", [] { return Fn(toCURTIME, {}, dtTime); }, u"00:30"},
      {"CURRENT_TIME(UTC)", [&] { return Fn(toCURTIME, {UTC()}, dtTime); }, u"23:30"},
      {"CURRENT_TIMESTAMP", [] { return Fn(toCURTIMESTAMP, {}, dtTimestamp); }, u"2016-01-01 00:30"},
      {"CURRENT_TIMESTAMP(UTC)", [&] { return Fn(toCURTIMESTAMP, {UTC()}, dtTimestamp); }, u"2015-12-31 23:30"},
  });
}

// --- Conditional forms -----------------------------------------------------

// CASE in the parser's layout: the options list, the results list, the
// always-true default option last.
TQRVExprToken* Case(std::initializer_list<TQRVExprToken*> Options, std::initializer_list<TQRVExprToken*> Results,
                    int32_t DataType, TQRVExprToken* Else = nullptr, bool WithDefault = true) {
  // The two lists run in parallel: option I, when true, selects result I.
  TQRVExprToken* OptionList = test::FuncRef(toCASEOPTION, Options);
  TQRVExprToken* ResultList = test::FuncRef(toCASERESULT, Results);
  // The default is a TRUE token marked toDEFAULT and placed last. Its result is the ELSE operand,
  // or NULL when there is none, so an unmatched CASE without ELSE gives NULL.
  if (WithDefault) {
    TQRVExprToken* Default = Bool(true);
    Default->SetTokenOperator(toDEFAULT);
    OptionList->AddArgument(Default);
    ResultList->AddArgument(Else != nullptr ? Else : Null());
  }
  // The CASE node takes the option list first, then the result list; evaluation reads them in that
  // order.
  return Fn(toICASE, {OptionList, ResultList}, DataType);
}

TEST(EvalConditional, ChoosesTheRightValue) {
  // The same cases run in standard and plain NULL modes, and both must give the same results.
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    const char* Mode = Standard ? "standard: " : "plain: ";
    // A NULL condition counts as not true in CASE and IIF, so control falls through to ELSE or the
    // third operand. IFNULL gives its second operand when the first is NULL, and its third
    // otherwise. NULLIF compares with the first operand's collation, so a case-insensitive 'a'
    // equals 'A'.
    RunCases(E, {
        {"CASE 2 WHEN 1 THEN 'a' END",
         [] { return Case({Compare(toEQ, Int(2), Int(1))}, {TextConst(u"a")}, dtCharacter); }, nullptr},
        {"CASE 1 WHEN 1 THEN 'a' END",
         [] { return Case({Compare(toEQ, Int(1), Int(1))}, {TextConst(u"a")}, dtCharacter); }, u"a"},
        {"CASE WHEN NULL THEN 1 ELSE 2 END",
         [] { return Case({NullOf(dtBoolean)}, {Int(1)}, dtInteger, Int(2)); }, u"2"},
        {"CASE WHEN FALSE THEN 1 WHEN TRUE THEN 2 ELSE 3 END",
         [] { return Case({Bool(false), Bool(true)}, {Int(1), Int(2)}, dtInteger, Int(3)); }, u"2"},
        {"IIF(TRUE, 1, 2)", [] { return Fn(toIIF, {Bool(true), Int(1), Int(2)}, dtInteger); }, u"1"},
        {"IIF(NULL, 1, 2)", [] { return Fn(toIIF, {NullOf(dtBoolean), Int(1), Int(2)}, dtInteger); }, u"2"},
        {"IFNULL(NULL, 'a', 'b')", [] { return Fn(toIFNULL, {Null(), TextConst(u"a"), TextConst(u"b")}, dtCharacter); }, u"a"},
        {"IFNULL(1, 'a', 'b')", [] { return Fn(toIFNULL, {Int(1), TextConst(u"a"), TextConst(u"b")}, dtCharacter); }, u"b"},
        {"NULLIF(1, 1)", [] { return Fn(toNULLIF, {Int(1), Int(1)}, dtInteger); }, nullptr},
        {"NULLIF(1, 2)", [] { return Fn(toNULLIF, {Int(1), Int(2)}, dtInteger); }, u"1"},
        {"NULLIF(NULL, 1)", [] { return Fn(toNULLIF, {NullOf(dtInteger), Int(1)}, dtInteger); }, nullptr},
        {"NULLIF(1, NULL)", [] { return Fn(toNULLIF, {Int(1), NullOf(dtInteger)}, dtInteger); }, u"1"},
        {"NULLIF('a', 'A') case-insensitive",
         [] { return Fn(toNULLIF, {Text(u"a", CollationCaseInsensitive), TextConst(u"A")}, dtCharacter); }, nullptr},
        {"NULLIF('a', 'A') case-sensitive", [] { return Fn(toNULLIF, {Text(u"a"), TextConst(u"A")}, dtCharacter); }, u"a"},
        {"COALESCE(NULL, NULL)", [] { return Fn(toCOALESCE, {Null(), NullOf(dtInteger)}, dtInteger); }, nullptr},
        {"COALESCE(NULL, 2, 3)", [] { return Fn(toCOALESCE, {Null(), Int(2), Int(3)}, dtInteger); }, u"2"},
    }, Mode);
  }
}

TEST(EvalConditional, NoChosenOptionGivesNull) {
  TestEvaluator E(csUnicode, true);
  // Lists of unequal length (no parser builds them) are read only as far
  // as both go.
  OwnedTokenTree Short(Case({Bool(false), Bool(true)}, {Int(1)}, dtInteger, nullptr, false));
  E.AttachTokenValue(Short.get());
  // The preset 5 must be replaced by NULL, not kept.
  Short->Value()->SetAsInteger(5);
  E.Evaluate(Short.get());
  EXPECT_TRUE(Short->Value()->Null());
  // A missing result list.
  EXPECT_TRUE(Evaluate(E, Fn(toICASE, {test::FuncRef(toCASEOPTION, {Bool(true)})}, dtInteger)).Null());
}

// CountedTrue() counts its evaluations: what a form does not choose must
// stay unevaluated.
TEST(EvalConditional, UnchosenPartsStayUnevaluated) {
  TestEvaluator E(csUnicode, true);
  struct Counted {
    const char* Name;
    std::function<TQRVExprToken*()> Build;
    int32_t Calls;
    const char* Truth;
  } Cases[] = {
      {"CASE: first option chosen, later options and results untouched",
       [] { return Case({CountedTrue(), CountedTrue()}, {Bool(false), CountedTrue()}, dtBoolean, CountedTrue()); }, 1, "0"},
      {"CASE: ELSE chosen without evaluating the default",
       [] { return Case({Bool(false)}, {CountedTrue()}, dtBoolean, Bool(false)); }, 0, "0"},
      {"IIF TRUE", [] { return Fn(toIIF, {Bool(true), Bool(false), CountedTrue()}, dtBoolean); }, 0, "0"},
      {"IIF FALSE", [] { return Fn(toIIF, {Bool(false), CountedTrue(), Bool(false)}, dtBoolean); }, 0, "0"},
      {"IFNULL", [] { return Fn(toIFNULL, {Null(), Bool(false), CountedTrue()}, dtBoolean); }, 0, "0"},
      {"COALESCE", [] { return Fn(toCOALESCE, {Null(), Bool(false), CountedTrue()}, dtBoolean); }, 0, "0"},
      {"COALESCE reaches the counted operand", [] { return Fn(toCOALESCE, {Null(), CountedTrue()}, dtBoolean); }, 1, "1"},
  };
  for (const Counted& C : Cases) {
    // HookCalls is cleared before each case, so Calls counts only that case's CountedTrue
    // evaluations.
    E.HookCalls = 0;
    // In the first case, only the first option is evaluated (one call). Its result, FALSE, gives
    // "0", and the later option, result and ELSE are skipped. In the second, the false option
    // sends control to ELSE without touching the unchosen counted result.
    Evaluated R = Evaluate(E, C.Build());
    EXPECT_EQ(E.HookCalls, C.Calls) << C.Name;
    // Truth gives the result's truth text, so "1" in the last case shows that COALESCE returned
    // the counted operand.
    EXPECT_EQ(Truth(R), C.Truth) << C.Name;
  }
}

}  // namespace
}  // namespace qrv::evaltest
