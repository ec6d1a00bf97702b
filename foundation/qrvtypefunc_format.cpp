// Texts by the user formats of import and export files.
#include <limits>

#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

// Only ASCII a-z is raised; every other character is returned unchanged.
char16_t UpperAscii(char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; }

[[noreturn]] void RaiseFormatError(std::u16string_view Format, std::u16string_view Detail) {
  throw EQRVException(1400, FormatMsg(Msg1400FormatString, {Format, Detail}));
}

// Cuts Format into runs of one component letter (compared ignoring case)
// and literals. Components go upper-cased into Components and as "%" and
// their letter into Template.
template <typename CharSetT, size_t N>
int32_t SplitFormat(std::u16string_view Format, const CharSetT& Letters, std::array<std::u16string, N>& Components,
                    std::u16string& Template, bool& ContainsDelimiters, std::u16string_view TooMany) {
  // Example: "dd.MM.yyyy" gives the components "DD", "MM" and "YYYY", the template "%D.%M.%Y" and
  // ContainsDelimiters true. Mixed case within a run such as "Mm" still forms one run, "MM".
  int32_t Count = 0;
  for (size_t I = 0; I < Format.size();) {
    const char16_t C = Format[I];
    if (!Letters.CharInSet(C)) {
      Template += C;
      ContainsDelimiters = true;
      ++I;
      continue;
    }
    const char16_t Letter = UpperAscii(C);
    size_t J = I;
    while (J < Format.size() && UpperAscii(Format[J]) == Letter) ++J;
    // A format with more components than the array holds raises TooMany before anything is written
    // past its end.
    if (Count == static_cast<int32_t>(N)) RaiseFormatError(Format, TooMany);
    Components[Count++] = std::u16string(J - I, Letter);
    Template += u'%';
    Template += Letter;
    I = J;
  }
  return Count;
}

// The digits at Pos, at most MaxDigits of them when MaxDigits > 0.
bool TakeNumber(std::u16string_view Text, size_t& Pos, size_t MaxDigits, int32_t& Value, size_t& Digits) {
  const size_t Start = Pos;
  while (Pos < Text.size() && DigitChars().CharInSet(Text[Pos]) && (MaxDigits == 0 || Pos - Start < MaxDigits)) ++Pos;
  Digits = Pos - Start;
  // Leading zeros do not count towards the value's size.
  int64_t V = 0;
  // No digits, or a value above the Integer range, fails.
  if (Digits == 0 || !TryTextToInt64(Text.substr(Start, Digits), V) || V > INT32_MAX) return false;
  Value = static_cast<int32_t>(V);
  return true;
}

template <size_t N>
const std::u16string* ComponentOf(const std::array<std::u16string, N>& Components, char16_t Letter) {
  // Unused slots are empty and skipped. The first component with the letter is returned.
  for (const std::u16string& C : Components)
    if (!C.empty() && C[0] == Letter) return &C;
  return nullptr;
}

// A literal "%" of the format stands in the template as itself; a
// component is "%" followed by one of the format's letters.
template <size_t N>
const std::u16string* ComponentAt(std::u16string_view Template, size_t I,
                                  const std::array<std::u16string, N>& Components) {
  // A "%" at the end of the template, or one followed by a character that begins no component, is
  // copied or matched as a literal. A format "%d" therefore gives the template "%%D", whose first
  // "%" is literal.
  if (Template[I] != u'%' || I + 1 >= Template.size()) return nullptr;
  return ComponentOf(Components, Template[I + 1]);
}

// Copies the template's literals and puts Field(letter, width) in place of
// each component.
template <size_t N, typename FieldFn>
std::u16string WriteTemplate(const std::u16string& T, const std::array<std::u16string, N>& Components,
                             FieldFn Field) {
  std::u16string S;
  for (size_t I = 0; I < T.size(); ++I) {
    const std::u16string* C = ComponentAt(T, I, Components);
    if (C == nullptr) {
      S += T[I];
      continue;
    }
    ++I;
    S += Field((*C)[0], static_cast<int32_t>(C->size()));
  }
  return S;
}

// Walks template and text together: each literal must match the text's
// character, and Read(component, position) consumes each component's
// text. The whole text must be used.
template <size_t N, typename ReadFn>
bool ReadTemplate(std::u16string_view Text, const std::u16string& T, const std::array<std::u16string, N>& Components,
                  ReadFn Read) {
  size_t Pos = 0;
  for (size_t I = 0; I < T.size(); ++I) {
    const std::u16string* C = ComponentAt(T, I, Components);
    if (C == nullptr) {
      // Literals must match exactly, including case. Running out of text fails.
      if (Pos >= Text.size() || Text[Pos] != T[I]) return false;
      ++Pos;
      continue;
    }
    ++I;
    if (!Read(*C, Pos)) return false;
  }
  // Trailing text after the template fails the read.
  return Pos == Text.size();
}

}  // namespace

// ---- Parsing formats ----------------------------------------------------------

TQRVDateFormat ParseDateFormat(std::u16string_view Format) {
  TQRVDateFormat F;
  SplitFormat(Format, DateFormatChars(), F.Components, F.FormatString, F.ContainsDelimiters, Detail1400TooManyDate);
  for (const std::u16string& C : F.Components) {
    // Fewer than three components leaves an empty slot, which is reported as a missing part.
    if (C.empty()) RaiseFormatError(Format, Detail1400MissingDate);
    const size_t L = C.size();
    if (C[0] == u'D' && L > 2) RaiseFormatError(Format, Detail1400InvalidDay);
    if (C[0] == u'M' && L > 2) RaiseFormatError(Format, Detail1400InvalidMonth);
    if (C[0] == u'Y' && L != 2 && L != 4) RaiseFormatError(Format, Detail1400InvalidYear);
  }
  // Three components of which one repeats leave a part without a source.
  for (char16_t Letter : {u'Y', u'M', u'D'})
    if (ComponentOf(F.Components, Letter) == nullptr) RaiseFormatError(Format, Detail1400MissingDate);
  return F;
}

// The first two components must exist, and an H and an M must both occur among the components, in
// any position.
TQRVTimeFormat ParseTimeFormat(std::u16string_view Format, std::u16string_view AMText, std::u16string_view PMText) {
  TQRVTimeFormat F;
  SplitFormat(Format, TimeFormatChars(), F.Components, F.FormatString, F.ContainsDelimiters, Detail1400TooManyTime);
  if (F.Components[0].empty() || F.Components[1].empty() || ComponentOf(F.Components, u'H') == nullptr ||
      ComponentOf(F.Components, u'M') == nullptr)
    RaiseFormatError(Format, Detail1400MissingTime);
  for (const std::u16string& C : F.Components) {
    if (C.empty()) continue;
    const size_t L = C.size();
    switch (C[0]) {
      case u'H':
        if (L > 2) RaiseFormatError(Format, Detail1400InvalidHour);
        break;
      case u'M':
        if (L > 2) RaiseFormatError(Format, Detail1400InvalidMinute);
        break;
      case u'S':
        if (L > 2) RaiseFormatError(Format, Detail1400InvalidSecond);
        break;
      case u'Z':
        if (L != 1 && L != 3) RaiseFormatError(Format, Detail1400InvalidMSecond);
        break;
      // Every remaining letter must stand alone. Each letter's length is checked separately, so
      // "hhh" fails as an invalid hour.
      default:  // N
        if (L != 1) RaiseFormatError(Format, Detail1400InvalidAMPM);
        break;
    }
  }
  F.AM = AMText;
  F.PM = PMText;
  return F;
}

// ---- Writing by format ----------------------------------------------------------

std::u16string DateToTextByFormat(int32_t Date, const TQRVDateFormat& Format) {
  const TQRVDateParts P = DateToParts(Date);
  return WriteTemplate(Format.FormatString, Format.Components, [&](char16_t Letter, int32_t Width) {
    if (Letter == u'Y') {
      const std::u16string Year = ZeroPadLeft(IntToText(P.Year), 4);
      // The year is padded to four digits first. "YY" keeps the last two: 2016 gives "16", and
      // year 5 gives "05". Month and day use the component's width, so "M" writes 3 unpadded.
      return Width == 2 ? Year.substr(Year.size() - 2) : Year;
    }
    return ZeroPadLeft(IntToText(Letter == u'M' ? P.Month : P.Day), Width);
  });
}

std::u16string TimeToTextByFormat(int32_t Time, const TQRVTimeFormat& Format) {
  TQRVTimeParts P = TimeToParts(Time);
  bool PM = false;
  // The 12-hour form applies only with an N component. 0 becomes 12 AM, 12 stays 12 PM, and 13
  // becomes 1 PM.
  if (ComponentOf(Format.Components, u'N') != nullptr) {
    PM = P.Hour >= 12;
    if (P.Hour > 12) P.Hour -= 12;
    if (P.Hour == 0) P.Hour = 12;
  }
  return WriteTemplate(Format.FormatString, Format.Components, [&](char16_t Letter, int32_t Width) {
    switch (Letter) {
      case u'H':
        return ZeroPadLeft(IntToText(P.Hour), Width);
      case u'M':
        return ZeroPadLeft(IntToText(P.Minute), Width);
      case u'S':
        return ZeroPadLeft(IntToText(P.Second), Width);
      case u'Z':
        // "Z" writes milliseconds unpadded, and "ZZZ" writes 5 as "005".
        return ZeroPadLeft(IntToText(P.MSecond), Width);
      default:
        return PM ? Format.PM : Format.AM;
    }
  });
}

std::u16string TimestampToTextByFormat(int64_t Timestamp, const TQRVDateFormat& DateFormat,
                                       const TQRVTimeFormat& TimeFormat) {
  // Exactly one blank joins the two parts, which is where TryTextToTimestampByFormat splits them.
  return DateToTextByFormat(TimestampToDate(Timestamp), DateFormat) + u' ' +
         TimeToTextByFormat(TimestampToTime(Timestamp), TimeFormat);
}

// ---- Reading by format ------------------------------------------------------------

bool TryTextToDateByFormat(std::u16string_view Text, const TQRVDateFormat& Format, int32_t& Date) {
  Date = 0;
  TQRVDateParts P;
  const bool Ok = ReadTemplate(Text, Format.FormatString, Format.Components, [&](const std::u16string& C, size_t& Pos) {
    int32_t V = 0;
    size_t Digits = 0;
    // Without delimiters each component takes at most its letter count. "YYYYMMDD" reads
    // "20160305" as 2016, 3 and 5. With delimiters the digit count is unlimited.
    if (!TakeNumber(Text, Pos, Format.ContainsDelimiters ? 0 : C.size(), V, Digits)) return false;
    switch (C[0]) {
      case u'Y':
        if (C.size() == 2) {
          // The hundred years from fifty years before the current year.
          if (Digits > 2) return false;
          // The current year's century is added to the two digits, then 100 more if the result
          // falls before From. With From 1970, "05" gives 1905, which is before From, so 2005;
          // "85" gives 1985.
          const int32_t From = CurrentYear() - 50;
          V += From / 100 * 100;
          if (V < From) V += 100;
        }
        P.Year = V;
        break;
      case u'M':
        P.Month = V;
        break;
      default:
        P.Day = V;
        break;
    }
    return true;
  });
  // The parts are read without range checks; PartsToDate decides whether the date exists.
  return Ok && PartsToDate(P, false, Date);
}

bool TryTextToTimeByFormat(std::u16string_view Text, const TQRVTimeFormat& Format, int32_t& Time) {
  Time = 0;
  TQRVTimeParts P;
  int Marker = 0;  // 1 AM, 2 PM
  const bool Ok = ReadTemplate(Text, Format.FormatString, Format.Components, [&](const std::u16string& C, size_t& Pos) {
    if (C[0] == u'N') {
      // The marker texts are the caller's own ("vorm", "p.m."): each is
      // compared as a whole, the longer first, so that one that begins
      // with the other is not cut short.
      const bool PMFirst = Format.PM.size() > Format.AM.size();
      // The longer word is tried first; with equal lengths AM comes first. An empty word never
      // matches.
      for (int Try = 0; Try < 2; ++Try) {
        const bool IsPM = (Try == 0) == PMFirst;
        const std::u16string& Word = IsPM ? Format.PM : Format.AM;
        // Pos never passes the end of Text during ReadTemplate, so the remaining length cannot
        // wrap around.
        if (Word.empty() || Text.size() - Pos < Word.size()) continue;
        if (CompareTextBinary(Text.substr(Pos, Word.size()), Word, 0, true) != 0) continue;
        Pos += Word.size();
        Marker = IsPM ? 2 : 1;
        return true;
      }
      return false;
    }
    int32_t V = 0;
    size_t Digits = 0;
    if (!TakeNumber(Text, Pos, Format.ContainsDelimiters ? 0 : C.size(), V, Digits)) return false;
    (C[0] == u'H' ? P.Hour : C[0] == u'M' ? P.Minute : C[0] == u'S' ? P.Second : P.MSecond) = V;
    return true;
  });
  if (!Ok) return false;
  // With AM, 12 becomes 0. With PM, hours below 12 gain 12. Hours above 12 are kept with either
  // marker and left to PartsToTime.
  if (Marker == 1 && P.Hour == 12) P.Hour = 0;
  if (Marker == 2 && P.Hour < 12) P.Hour += 12;
  return PartsToTime(P, Time);
}

bool TryTextToTimestampByFormat(std::u16string_view Text, const TQRVDateFormat& DateFormat,
                                const TQRVTimeFormat& TimeFormat, int64_t& Timestamp) {
  Timestamp = 0;
  const size_t Blank = Text.find(u' ');
  // A blank is required, so unlike TryTextToTimestamp a date alone does not read here.
  if (Blank == std::u16string_view::npos) return false;
  int32_t Date = 0, Time = 0;
  if (!TryTextToDateByFormat(Text.substr(0, Blank), DateFormat, Date) ||
      !TryTextToTimeByFormat(Text.substr(Blank + 1), TimeFormat, Time))
    return false;
  Timestamp = DateToTimestamp(Date) + Time;
  return true;
}

// ---- Booleans and numbers ------------------------------------------------------------

std::u16string BooleanToTextByFormat(bool Value, std::u16string_view TrueText, std::u16string_view FalseText) {
  return std::u16string(Value ? TrueText : FalseText);
}

bool TryTextToBooleanByFormat(std::u16string_view Text, std::u16string_view TrueText, std::u16string_view FalseText,
                              bool& Value) {
  Value = false;
  // TrueText is checked first, so a text equal to both texts ignoring case reads as true.
  if (TextEqualsNoCase(Text, TrueText)) {
    Value = true;
    return true;
  }
  return TextEqualsNoCase(Text, FalseText);
}

namespace {

// Text with DecimalChar as its separator in the SQL form; an optional
// leading "+" is dropped. False when the text uses "." although the
// format's separator is another character.
bool ToSQLNumberText(std::u16string_view Text, char16_t DecimalChar, std::u16string& Out) {
  // Example with ",": "+1,5" becomes "1.5", while "1.5" fails. When DecimalChar is ".", the first
  // branch keeps it.
  Out.assign(Text);
  if (!Out.empty() && Out[0] == u'+') Out.erase(0, 1);
  for (char16_t& C : Out) {
    if (C == DecimalChar)
      C = u'.';
    else if (C == u'.')
      return false;
  }
  return true;
}

std::u16string WithDecimalChar(std::u16string S, char16_t DecimalChar) {
  for (char16_t& C : S)
    if (C == u'.') C = DecimalChar;
  return S;
}

}  // namespace

std::u16string FloatToTextByFormat(double Value, char16_t DecimalChar) {
  return WithDecimalChar(FloatToSQLText(Value), DecimalChar);
}

std::u16string CurrencyToTextByFormat(Currency Value, char16_t DecimalChar) {
  // With 0 decimals the SQL text has no padding, so trailing zeros are already dropped.
  return WithDecimalChar(CurrencyToSQLText(Value, 0), DecimalChar);
}

bool TryTextToFloatByFormat(std::u16string_view Text, char16_t DecimalChar, double& Value) {
  Value = 0;
  const std::u16string Trimmed = TrimSpaces(Text);
  if (TextEqualsNoCase(Trimmed, u"NAN")) {
    Value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (TextEqualsNoCase(Trimmed, u"INF") || TextEqualsNoCase(Trimmed, u"+INF")) {
    Value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (TextEqualsNoCase(Trimmed, u"-INF")) {
    Value = -std::numeric_limits<double>::infinity();
    return true;
  }
  std::u16string S;
  // Only the special words are matched before conversion. A "-" passes through to TryTextToFloat,
  // and a "+" is dropped by ToSQLNumberText.
  return ToSQLNumberText(Trimmed, DecimalChar, S) && TryTextToFloat(S, Value);
}

bool TryTextToCurrencyByFormat(std::u16string_view Text, char16_t DecimalChar, Currency& Value) {
  Value = Currency{};
  std::u16string S;
  // Only a leading "+" is removed and the separator swapped before the SQL parser reads the text.
  return ToSQLNumberText(Text, DecimalChar, S) && TryTextToCurrency(S, Value);
}

}  // namespace qrv
