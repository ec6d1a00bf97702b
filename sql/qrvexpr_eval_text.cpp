// The text functions and CAST.
//
// Texts are read with AsString and counts with AsInteger, so a NULL count
// reads as 0 in either NULL mode. Results that would outgrow what a value
// can hold are refused before anything is allocated.
#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvexpr_eval_arith.h"
#include "sql/qrvexpr_eval_builtin.h"
#include "sql/qrvexpr_eval_operand.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

using evalbuiltin::Argument;
using evaloperand::RaiseResultRange;

// A text result of Characters characters must fit T's value; refused
// before it is built.
void CheckTextSize(TQRVExprToken* T, int64_t Characters) { evaloperand::CheckResultSize(T, Characters); }

std::u16string TextOf(TQRVExprToken* A) { return A->Value()->AsString(); }
int32_t CountOf(TQRVExprToken* A) { return A->Value()->AsInteger(); }

}  // namespace

void TQRVExprEvaluator::EvaluateConcat(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A0);
  EvaluateToken(A1);
  if (NullResult(T, A0) || NullResult(T, A1)) return;
  std::u16string Left = TextOf(A0), Right = TextOf(A1);
  CheckTextSize(T, static_cast<int64_t>(Left.size()) + static_cast<int64_t>(Right.size()));
  T->Value()->SetAsString(Left + Right);
}

namespace {

// Up to Count characters of Text from the 1-based Start. Positions are 64
// bits wide: a start and count near the 32-bit limit must not wrap into
// the text.
std::u16string Substring(const std::u16string& Text, int64_t Start, int64_t Count) {
  int64_t Size = static_cast<int64_t>(Text.size());
  if (Count <= 0 || Start > Size) return std::u16string();
  return Text.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(std::min(Count, Size)));
}

}  // namespace

void TQRVExprEvaluator::EvaluateTextByCount(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A1);
  std::u16string Text = TextOf(A0);
  int32_t Count = CountOf(A1);
  switch (T->TokenOperator()) {
    case toLEFT:
      T->Value()->SetAsString(Text.substr(0, static_cast<size_t>(std::max(Count, 0))));
      return;
    case toRIGHT:
      T->Value()->SetAsString(RightText(Text, Count));
      return;
    case toSUBSTRING: {
      int64_t Start = std::max(Count, 1);
      TQRVExprToken* A2 = Argument(T, 2);
      if (A2 != nullptr) EvaluateToken(A2);
      T->Value()->SetAsString(
          Substring(Text, Start, A2 != nullptr ? CountOf(A2) : static_cast<int64_t>(Text.size()) - Start + 1));
      return;
    }
    default:
      Count = std::max(Count, 0);
      CheckTextSize(T, static_cast<int64_t>(Text.size()) * Count);
      T->Value()->SetAsString(RepeatText(Text, Count));
      return;
  }
}

void TQRVExprEvaluator::EvaluateSearch(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A0);
  EvaluateToken(A1);
  // Searching in NULL finds nothing, in either NULL mode.
  if (A1->Value()->Null()) {
    T->Value()->SetAsInteger(0);
    return;
  }
  std::u16string Sought = TextOf(A0), Text = TextOf(A1);
  T->Value()->SetAsInteger(T->TokenOperator() == toPOS ? TextPos(Sought, Text) : CountOccurrences(Sought, Text));
}

void TQRVExprEvaluator::EvaluateLength(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  TQRVValue* V = A0->Value();
  T->Value()->SetAsInteger(V->Null() ? 0 : V->Length());
}

void TQRVExprEvaluator::EvaluateCaseMapping(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  uint32_t Collation = static_cast<uint32_t>(A0->Value()->Collation());
  std::u16string Text = TextOf(A0);
  T->Value()->SetAsString(T->TokenOperator() == toLOWER ? LowerTextLocale(Collation, Text)
                                                         : UpperTextLocale(Collation, Text));
}

void TQRVExprEvaluator::EvaluateQuotedStr(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  std::u16string Quote = u"'";
  if (TQRVExprToken* A1 = Argument(T, 1)) {
    EvaluateToken(A1);
    Quote = TextOf(A1).substr(0, 1);
  }
  if (NullResult(T, A0)) return;
  std::u16string Text = TextOf(A0);
  // An empty quote text quotes with nothing rather than with a NUL
  // character.
  if (Quote.empty()) {
    T->Value()->SetAsString(Text);
    return;
  }
  int64_t Quotes = CountOccurrences(Quote, Text);
  CheckTextSize(T, static_cast<int64_t>(Text.size()) + Quotes + 2);
  T->Value()->SetAsString(QuoteText(Text, Quote[0]));
}

void TQRVExprEvaluator::EvaluateReplace(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  TQRVExprToken* A2 = T->ArgumentTokens(2);
  EvaluateToken(A0);
  EvaluateToken(A1);
  EvaluateToken(A2);
  if (NullResult(T, A0) || NullResult(T, A1) || NullResult(T, A2)) return;
  std::u16string Search = TextOf(A0), Replacement = TextOf(A1), Text = TextOf(A2);
  if (!Search.empty()) {
    int64_t Occurrences = CountOccurrences(Search, Text);
    CheckTextSize(T, static_cast<int64_t>(Text.size()) +
                         Occurrences * (static_cast<int64_t>(Replacement.size()) - static_cast<int64_t>(Search.size())));
  }
  T->Value()->SetAsString(ReplaceText(Text, Search, Replacement, false));
}

void TQRVExprEvaluator::EvaluateTrimFunction(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  TQRVExprToken* A1 = T->ArgumentTokens(1);
  EvaluateToken(A0);
  EvaluateToken(A1);
  if (NullResult(T, A1)) return;
  std::u16string Trim = TextOf(A0), Source = TextOf(A1);
  // Nothing to trim leaves the source as it is.
  if (Trim.empty()) {
    T->Value()->SetAsString(Source);
    return;
  }
  std::u16string Result;
  switch (T->TokenOperator()) {
    case toTRIMLEADING:
      Result = Trim.size() == 1 ? TrimLeftChar(Source, Trim[0]) : TrimLeftText(Source, Trim);
      break;
    case toTRIMTRAILING:
      Result = Trim.size() == 1 ? TrimRightChar(Source, Trim[0]) : TrimRightText(Source, Trim);
      break;
    default:
      Result = Trim.size() == 1 ? TrimChar(Source, Trim[0]) : TrimText(Source, Trim);
      break;
  }
  T->Value()->SetAsString(Result);
}

void TQRVExprEvaluator::EvaluateCurrentGUID(TQRVExprToken* T) { T->Value()->SetAsString(NewGUIDText()); }

// ---------------------------------------------------------------------------
// CAST

namespace {

// The format clauses of a CAST, with their defaults.
struct TCastFormats {
  std::u16string DateFormat = u"yyyy-mm-dd";
  std::u16string TimeFormat = u"hh:mm:ss.zzz";
  std::u16string AMText = u"AM";
  std::u16string PMText = u"PM";
  char16_t DecimalChar = u'.';
  std::u16string TrueText = u"TRUE";
  std::u16string FalseText = u"FALSE";
};

bool IsTextTarget(const TQRVExprToken* T) {
  return T->DataType() == dtCharacter || (T->DataType() == dtLargeObject && T->SubType() == subCLOB);
}

// The value as text under the formats, by the operand's type.
std::u16string FormattedText(TQRVExprToken* A0, const TCastFormats& F, const TQRVDateFormat& DateFormat,
                             const TQRVTimeFormat& TimeFormat) {
  TQRVValue* V = A0->Value();
  switch (A0->DataType()) {
    case dtBoolean:
      return BooleanToTextByFormat(V->AsBoolean(), F.TrueText, F.FalseText);
    case dtFloat:
      return FloatToTextByFormat(V->AsDouble(), F.DecimalChar);
    case dtDecimal:
      return CurrencyToTextByFormat(V->AsCurrency(), F.DecimalChar);
    case dtDate:
      return DateToTextByFormat(V->AsDate(), DateFormat);
    case dtTime:
      return TimeToTextByFormat(V->AsTime(), TimeFormat);
    case dtTimestamp:
      return TimestampToTextByFormat(V->AsTimeStamp(), DateFormat, TimeFormat);
    default:
      return V->AsString();
  }
}

// Reads Text into T by T's type under the formats. False when T's type has
// no format routine; a text the routine refuses raises the conversion
// error, naming the text, as a CAST without formats does.
bool ReadFormattedText(TQRVExprToken* T, const std::u16string& Text, const TCastFormats& F,
                       const TQRVDateFormat& DateFormat, const TQRVTimeFormat& TimeFormat) {
  TQRVValue* R = T->Value();
  bool Read = false;
  switch (T->DataType()) {
    case dtBoolean: {
      bool B = false;
      if ((Read = TryTextToBooleanByFormat(Text, F.TrueText, F.FalseText, B))) R->SetAsBoolean(B);
      break;
    }
    case dtFloat: {
      double D = 0;
      if ((Read = TryTextToFloatByFormat(Text, F.DecimalChar, D))) R->SetAsDouble(D);
      break;
    }
    case dtDecimal: {
      Currency C;
      if ((Read = TryTextToCurrencyByFormat(Text, F.DecimalChar, C))) R->SetAsCurrency(C);
      break;
    }
    case dtDate: {
      int32_t D = 0;
      if ((Read = TryTextToDateByFormat(Text, DateFormat, D))) R->SetAsDate(D);
      break;
    }
    case dtTime: {
      int32_t Time = 0;
      if ((Read = TryTextToTimeByFormat(Text, TimeFormat, Time))) R->SetAsTime(Time);
      break;
    }
    case dtTimestamp: {
      int64_t Stamp = 0;
      if ((Read = TryTextToTimestampByFormat(Text, DateFormat, TimeFormat, Stamp))) R->SetAsTimeStamp(Stamp);
      break;
    }
    default:
      return false;
  }
  if (!Read) R->RaiseConversionError(Text, true);
  return true;
}

}  // namespace

void TQRVExprEvaluator::EvaluateCast(TQRVExprToken* T) {
  TQRVExprToken* A0 = T->ArgumentTokens(0);
  EvaluateToken(A0);
  if (NullResult(T, A0)) return;
  TQRVExprToken* DateClause = Argument(T, 2);
  TQRVExprToken* TimeClause = Argument(T, 3);
  TQRVExprToken* DecimalClause = Argument(T, 4);
  TQRVExprToken* BooleanClause = Argument(T, 5);
  if (DateClause == nullptr && TimeClause == nullptr && DecimalClause == nullptr && BooleanClause == nullptr) {
    T->Value()->Assign(*A0->Value());
    return;
  }

  // Each given clause's text; an absent one keeps its default.
  auto ReadText = [this](TQRVExprToken* Clause, std::u16string& Text) {
    if (Clause == nullptr) return;
    EvaluateToken(Clause);
    Text = TextOf(Clause);
  };
  TCastFormats F;
  ReadText(DateClause, F.DateFormat);
  if (TimeClause != nullptr) {
    ReadText(TimeClause, F.TimeFormat);
    ReadText(Argument(TimeClause, 0), F.AMText);
    ReadText(Argument(TimeClause, 1), F.PMText);
  }
  if (DecimalClause != nullptr) {
    std::u16string Decimal;
    ReadText(DecimalClause, Decimal);
    if (!Decimal.empty()) F.DecimalChar = Decimal[0];
  }
  if (BooleanClause != nullptr) {
    ReadText(Argument(BooleanClause, 0), F.TrueText);
    ReadText(Argument(BooleanClause, 1), F.FalseText);
  }
  TQRVDateFormat DateFormat = ParseDateFormat(F.DateFormat);
  TQRVTimeFormat TimeFormat = ParseTimeFormat(F.TimeFormat, F.AMText, F.PMText);

  if (IsTextTarget(T)) {
    T->Value()->SetAsString(FormattedText(A0, F, DateFormat, TimeFormat));
    return;
  }
  // A NULL operand (read without standard NULL behaviour) has no text to
  // read: the result is NULL, as the plain assignment gives.
  if (A0->Value()->Null() || !ReadFormattedText(T, A0->Value()->AsString(), F, DateFormat, TimeFormat))
    T->Value()->Assign(*A0->Value());
}

}  // namespace qrv
