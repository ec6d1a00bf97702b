/*
 * Stores a set of UTF-16 code units as bits in a TQRVBitmap, with code C kept at bit C+1. The
 * bitmap starts at 256 bits and AddChar widens it on demand, while lookups and removals treat
 * codes outside its bit count as absent. A group of predefined character classes is built once, on
 * the first call of any accessor, and shared through const references.
 */
#include "foundation/qrvbitmap.h"
#include "foundation/qrvstring.h"

namespace qrv {

TQRVCharSet::TQRVCharSet() : FBitmap(std::make_unique<TQRVBitmap>()) { FBitmap->SetBitCount(256); }

TQRVCharSet::~TQRVCharSet() = default;

void TQRVCharSet::AddChar(char16_t C) {
  int32_t Bit = static_cast<int32_t>(C) + 1;
  if (FBitmap->BitCount() < Bit) FBitmap->SetBitCount(Bit);
  FBitmap->SetBit(Bit);
}

void TQRVCharSet::AddCharRange(char16_t FromValue, char16_t ToValue) {
  if (ToValue < FromValue) return;
  // C is an int32_t so that a range ending at 0xFFFF stops instead of wrapping; a reversed range
  // adds nothing.
  for (int32_t C = FromValue; C <= ToValue; ++C) AddChar(static_cast<char16_t>(C));
}

void TQRVCharSet::RemoveChar(char16_t C) {
  if (static_cast<int32_t>(C) < FBitmap->BitCount()) FBitmap->ClearBit(static_cast<int32_t>(C) + 1);
}

bool TQRVCharSet::CharInSet(char16_t C) const {
  // Codes at or above the bit count return false without reading the bitmap.
  return static_cast<int32_t>(C) < FBitmap->BitCount() && FBitmap->BitSet(static_cast<int32_t>(C) + 1);
}

std::u16string TQRVCharSet::AsString() const {
  std::u16string Result;
  int32_t Bit = 0;
  while (FBitmap->NextBitSet(Bit)) Result += static_cast<char16_t>(Bit - 1);
  return Result;
}

namespace {

// The global classes, built together in one fixed order. Codes 131 to 159
// are where the Western ANSI code page puts letters; they are tested as
// UTF-16 code values.
struct TQRVGlobalCharSets {
  TQRVCharSet DateFormat, TimeFormat, AMPM, Whitespace, Identifier, FileIdentifier, IdentifierStart, LowerCase,
      UpperCase, AlphaNumeric, Digit, Letter, Separator, LineBreak, Quote, Exponent, Sign, FormatPlaceholder,
      CommaTextDelimiter, Markup;

  static void AddChars(TQRVCharSet& Set, std::u16string_view Chars) {
    for (char16_t C : Chars) Set.AddChar(C);
  }

  // A-Z, a-z, the ANSI letters 131..159 and the Latin-1 letters.
  static void AddLetters(TQRVCharSet& Set) {
    Set.AddCharRange(u'A', u'Z');
    Set.AddCharRange(u'a', u'z');
    AddChars(Set, u"\u0083\u008A\u008C\u008E\u009A\u009C\u009E\u009F");
    Set.AddCharRange(192, 214);
    Set.AddCharRange(216, 246);
    Set.AddCharRange(248, 255);
  }

  TQRVGlobalCharSets() {
    AddChars(DateFormat, u"dDmMyY");
    AddChars(TimeFormat, u"hHmMsSzZnN");
    AddChars(AMPM, u"aAmMpP");
    // Whitespace covers every control code as well as the space.
    Whitespace.AddCharRange(0, 32);

    AddLetters(Identifier);
    Identifier.AddCharRange(u'0', u'9');
    // Identifier also admits space, underscore, hyphen and parentheses; FileIdentifier below adds
    // the period.
    AddChars(Identifier, u" _-()");

    AddLetters(FileIdentifier);
    FileIdentifier.AddCharRange(u'0', u'9');
    AddChars(FileIdentifier, u" _-().");

    AddLetters(IdentifierStart);
    // Digits are left out, so an identifier cannot start with one.
    IdentifierStart.AddChar(u'_');

    LowerCase.AddCharRange(u'a', u'z');
    LowerCase.AddCharRange(224, 246);
    // 223 and 255 are letters in neither case set, and neither are the ANSI letters 131..159.
    LowerCase.AddCharRange(248, 254);

    UpperCase.AddCharRange(u'A', u'Z');
    UpperCase.AddCharRange(192, 214);
    UpperCase.AddCharRange(216, 222);

    // AlphaNumeric is ASCII only, unlike Letter.
    AlphaNumeric.AddCharRange(u'A', u'Z');
    AlphaNumeric.AddCharRange(u'a', u'z');
    AlphaNumeric.AddCharRange(u'0', u'9');

    Digit.AddCharRange(u'0', u'9');

    AddLetters(Letter);

    // Every code from 0 to 255 falls in exactly one of Letter, Digit and Separator, with 215 and
    // 247 the only separators above 191.
    Separator.AddCharRange(0, 47);
    Separator.AddCharRange(58, 64);
    Separator.AddCharRange(91, 96);
    Separator.AddCharRange(123, 130);
    Separator.AddCharRange(132, 137);
    AddChars(Separator, u"\u008B\u008D");
    Separator.AddCharRange(143, 153);
    AddChars(Separator, u"\u009B\u009D");
    Separator.AddCharRange(160, 191);
    AddChars(Separator, u"\u00D7\u00F7");

    AddChars(LineBreak, u"\n\r");
    AddChars(Quote, u"\"'");
    AddChars(Exponent, u"Ee");
    AddChars(Sign, u"+-");
    AddChars(FormatPlaceholder, u"sS");
    // Together with the double quote, these are the characters that make QuoteIfNeeded quote a
    // string.
    CommaTextDelimiter.AddCharRange(0, 32);
    CommaTextDelimiter.AddChar(u',');
    AddChars(Markup, u"<>/");
  }
};

const TQRVGlobalCharSets& Globals() {
  // The function-local static is built on the first call, with initialization that C++ makes
  // thread-safe.
  static const TQRVGlobalCharSets Sets;
  return Sets;
}

}  // namespace

const TQRVCharSet& DateFormatChars() { return Globals().DateFormat; }
const TQRVCharSet& TimeFormatChars() { return Globals().TimeFormat; }
const TQRVCharSet& AMPMChars() { return Globals().AMPM; }
const TQRVCharSet& WhitespaceChars() { return Globals().Whitespace; }
const TQRVCharSet& IdentifierChars() { return Globals().Identifier; }
const TQRVCharSet& FileIdentifierChars() { return Globals().FileIdentifier; }
const TQRVCharSet& IdentifierStartChars() { return Globals().IdentifierStart; }
const TQRVCharSet& LowerCaseChars() { return Globals().LowerCase; }
const TQRVCharSet& UpperCaseChars() { return Globals().UpperCase; }
const TQRVCharSet& AlphaNumericChars() { return Globals().AlphaNumeric; }
const TQRVCharSet& DigitChars() { return Globals().Digit; }
const TQRVCharSet& LetterChars() { return Globals().Letter; }
const TQRVCharSet& SeparatorChars() { return Globals().Separator; }
const TQRVCharSet& LineBreakChars() { return Globals().LineBreak; }
const TQRVCharSet& QuoteChars() { return Globals().Quote; }
const TQRVCharSet& ExponentChars() { return Globals().Exponent; }
const TQRVCharSet& SignChars() { return Globals().Sign; }
const TQRVCharSet& FormatPlaceholderChars() { return Globals().FormatPlaceholder; }
const TQRVCharSet& CommaTextDelimiterChars() { return Globals().CommaTextDelimiter; }
const TQRVCharSet& MarkupChars() { return Globals().Markup; }

}  // namespace qrv
