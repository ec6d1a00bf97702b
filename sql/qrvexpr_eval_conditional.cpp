// EXTRACT, the current date and time, and the conditional forms (CASE,
// IIF, IFNULL, NULLIF, COALESCE).
//
// The conditional forms evaluate only what they choose: later CASE options,
// the results and branches not taken and the COALESCE arguments after the
// first non-NULL one stay unevaluated, so their hooks (sub-queries, routine
// calls) do not run.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "foundation/qrvdatetime.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvexpr_eval_builtin.h"
#include "sql/qrvexpr_eval_operand.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

using evalbuiltin::Argument;

// The field EXTRACT asks for, or nothing when the operand's type has no
// such field.
std::optional<int64_t> ExtractField(TQRVTokenOperator Field, TQRVExprToken* A0) {
  // The groups are tried in turn for the operand's type. A TIMESTAMP answers both date and time
  // fields; a DATE answers only date fields. So HOUR of a DATE falls through every group and
  // returns nothing.
  TQRVValue* V = A0->Value();
  int32_t Type = A0->DataType();
  bool HasDate = Type == dtDate || Type == dtTimestamp;
  bool HasTime = Type == dtTime || Type == dtTimestamp;
  // Only the two interval splitters read the qualifier (the subtype), to learn which fields the
  // stored count is divided into.
  int32_t Qualifier = A0->SubType();
  if (HasDate) {
    int32_t Date = V->AsDate();
    switch (Field) {
      case toEXTRACTYEAR: return DateToParts(Date).Year;
      case toEXTRACTMONTH: return DateToParts(Date).Month;
      case toEXTRACTDAY: return DateToParts(Date).Day;
      case toEXTRACTDAYOFWEEK: return DayOfWeek(Date);
      case toEXTRACTDAYOFYEAR: return DayOfYear(Date);
      case toEXTRACTWEEK: return WeekOfYear(Date);
      default: break;
    }
  }
  if (HasTime) {
    TQRVTimeParts P = TimeToParts(V->AsTime());
    switch (Field) {
      case toEXTRACTHOUR: return P.Hour;
      case toEXTRACTMINUTE: return P.Minute;
      case toEXTRACTSECOND: return P.Second;
      case toEXTRACTMSECOND: return P.MSecond;
      default: break;
    }
  }
  // A year-month interval answers only YEAR and MONTH. Any other field falls through to nothing.
  if (Type == dtYearMonthInterval) {
    TQRVYearMonthIntervalParts P = YearMonthIntervalToParts(V->AsYearMonthInterval(), Qualifier);
    if (Field == toEXTRACTYEAR) return P.Years;
    if (Field == toEXTRACTMONTH) return P.Months;
  }
  if (Type == dtDayTimeInterval) {
    TQRVDayTimeIntervalParts P = DayTimeIntervalToParts(Qualifier, V->AsDayTimeInterval());
    switch (Field) {
      case toEXTRACTDAY: return P.Day;
      case toEXTRACTHOUR: return P.Hour;
      case toEXTRACTMINUTE: return P.Minute;
      case toEXTRACTSECOND: return P.Second;
      case toEXTRACTMSECOND: return P.MSecond;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

// The operand is evaluated and NullResult is consulted before any field is read, so ExtractField
// only ever splits a value that is present.
void TQRVExprEvaluator::EvaluateExtractField(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  std::optional<int64_t> Field = ExtractField(T->TokenOperator(), A0);
  // A field the operand's type does not have makes T NULL instead of raising an error.
  if (Field)
    T->Value()->SetAsLargeInt(*Field);
  else
    T->Value()->SetNull(true);
}

void TQRVExprEvaluator::EvaluateCurrentDateTime(TQRVExprToken* T) {
  // The parser gives the UTC form its one argument.
  bool UTC = T->NumArguments() > 0;
  // Any operator other than the two named cases takes the default branch and gets a full
  // timestamp.
  switch (T->TokenOperator()) {
    case toCURDATE:
      T->Value()->SetAsDate(CurrentDate(UTC));
      return;
    case toCURTIME:
      T->Value()->SetAsTime(CurrentTime(UTC));
      return;
    default:
      T->Value()->SetAsTimeStamp(CurrentTimestamp(UTC));
      return;
  }
}

// CASE, IIF and IFNULL share this. A nil branch (an absent argument) makes T NULL without
// evaluating anything. Otherwise only the chosen branch is evaluated, and its value is copied into
// T.
void TQRVExprEvaluator::AssignResult(TQRVExprToken* T, TQRVExprToken* Result) {
  if (Result == nullptr) {
    T->Value()->SetNull(true);
    return;
  }
  EvaluateToken(Result);
  if (NullResult(T, Result)) return;
  T->Value()->Assign(*Result->Value());
}

// Argument 0 lists the conditions and argument 1 the results at the same index. Options are tried
// in order, and the first true one wins. Only indices present in both lists take part: with 3
// options and 2 results, the third option is never tested.
void TQRVExprEvaluator::EvaluateCase(TQRVExprToken* T) {
  TQRVExprToken* Options = Argument(T, 0);
  TQRVExprToken* Results = Argument(T, 1);
  int32_t Count = Options != nullptr && Results != nullptr ? std::min(Options->NumArguments(), Results->NumArguments()) : 0;
  for (int32_t I = 0; I < Count; ++I) {
    TQRVExprToken* Option = Options->ArgumentTokens(I);
    // An empty place in the option list is skipped, together with its result.
    if (Option == nullptr) continue;
    // The ELSE option is always chosen and needs no evaluation.
    bool Chosen = Option->TokenOperator() == toDEFAULT;
    if (!Chosen) {
      EvaluateToken(Option);
      // A NULL condition reads as FALSE, so the search moves on to the next option.
      Chosen = evaloperand::BooleanOf(Option);
    }
    if (Chosen) {
      AssignResult(T, Results->ArgumentTokens(I));
      return;
    }
  }
  // No option chose a result and there is no ELSE, so T is NULL.
  T->Value()->SetNull(true);
}

void TQRVExprEvaluator::EvaluateIif(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  // A NULL condition picks argument 2. If the call has only two arguments, Argument gives nil and
  // T becomes NULL.
  AssignResult(T, Argument(T, evaloperand::BooleanOf(A0) ? 1 : 2));
}

void TQRVExprEvaluator::EvaluateIfNull(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  // A NULL first argument picks argument 1, otherwise argument 2. T's value always comes from a
  // later argument, never from A0 itself.
  AssignResult(T, Argument(T, A0->Value()->Null() ? 1 : 2));
}

void TQRVExprEvaluator::EvaluateNullIf(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A0);
  EvaluateToken(A1);
  TQRVValue* L = A0->Value();
  TQRVValue* R = A1->Value();
  // Both sides are always evaluated. Only two equal non-NULL values give NULL, compared with the
  // left value's collation and T's partial length. In every other case, including when either side
  // is NULL, T takes the left value.
  if (!L->Null() && !R->Null() && L->Compare(*R, T->PartialLength(), false, L->Collation()) == 0) {
    T->Value()->SetNull(true);
    return;
  }
  T->Value()->Assign(*L);
}

void TQRVExprEvaluator::EvaluateCoalesce(TQRVExprToken* T) {
  // T is set NULL first, so an all-NULL or empty argument list leaves it NULL. The loop stops at
  // the first non-NULL argument.
  T->Value()->SetNull(true);
  for (int32_t I = 0; I < T->NumArguments(); ++I) {
    TQRVExprToken* A = T->ArgumentTokens(I);
    if (A == nullptr) continue;
    EvaluateToken(A);
    if (!A->Value()->Null()) {
      T->Value()->Assign(*A->Value());
      return;
    }
  }
}

}  // namespace qrv
