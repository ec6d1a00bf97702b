// The scanner half of the parser object: tokens, token tests, syntax
// errors, source-text capture, node creation and dispatch by operator.
#include <algorithm>
#include <array>

#include "foundation/qrvcollate.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvsqlscan.h"

namespace qrv {

namespace {

// These are short names for the scanner's class bits. They may be combined with |, as the name
// loop does with letters and digits.
enum : uint8_t { ClassLetter = SQLCharLetter, ClassDigit = SQLCharDigit, ClassBlank = SQLCharBlank };

// Characters at 256 and above belong to no class. So such a letter never starts or continues a
// name and scans as a single-character token.
inline bool InClass(const uint8_t* Classes, char16_t C, uint8_t Class) {
  return C < 256 && (Classes[C] & Class) != 0;
}

inline bool IsLineEnd(char16_t C) { return C == u'\n' || C == u'\r'; }
inline bool IsExponent(char16_t C) { return C == u'E' || C == u'e'; }
inline bool IsSign(char16_t C) { return C == u'+' || C == u'-'; }

// Every doubled Quote becomes one.
void CollapseDoubled(std::u16string& Text, char16_t Quote) {
  if (Text.find(Quote) == std::u16string::npos) return;
  size_t Out = 0;
  // This compacts the text in place, with Out never passing In. For example, a''b becomes a'b and
  // '''' becomes ''.
  for (size_t In = 0; In < Text.size(); ++In) {
    Text[Out++] = Text[In];
    if (Text[In] == Quote && In + 1 < Text.size() && Text[In + 1] == Quote) ++In;
  }
  Text.resize(Out);
}

// The literal stack grows in blocks of this many entries.
constexpr int32_t LiteralStackBlock = 16;

}  // namespace

TQRVExprParser::TQRVExprParser() : FClasses(SQLCharClasses()) {}

TQRVExprParser::~TQRVExprParser() = default;

// Positions are 1-based. The declared expression length is clamped to the text's size, so scanning
// never reads past the string. The first token is scanned before returning, so FToken is ready for
// the grammar.
void TQRVExprParser::Initialize(TQRVCompiledExpr* ExprToParse) {
  FExpr = ExprToParse;
  FText = nullptr;
  FTextLength = 0;
  if (FExpr != nullptr) {
    const std::u16string& Text = FExpr->Expression();
    FText = Text.data();
    FTextLength = std::clamp<int32_t>(FExpr->ExpressionLength(), 0, static_cast<int32_t>(Text.size()));
  }
  FToken = TokenEnd;
  FPos = FTokenPos = FTokenLinePos = FTokenLine = FLine = FLinePos = 1;
  FLiteralTokenPos = 1;
  FControlLine = 1;
  // The literal stack only grows; its size carries over between parses.
  if (FLiteralStack.size() < static_cast<size_t>(LiteralStackBlock)) FLiteralStack.resize(LiteralStackBlock);
  FLiteralStackIndex = 0;
  FNesting = 0;
  FMeasuredNode = nullptr;
  FMeasuredHeight = 0;
  FRecordedHeights.clear();
  FTemporaryTable = false;
  NextToken();
}

// --- Scanner ----------------------------------------------------------------

void TQRVExprParser::SkipChar() {
  // Each of \r\n, a lone \r and a lone \n counts as one line end. FLinePos becomes the first
  // position of the new line.
  const char16_t C = CharAt(FPos);
  ++FPos;
  if (C == u'\n' || C == u'\r') {
    if (C == u'\r' && FPos <= FTextLength && CharAt(FPos) == u'\n') ++FPos;
    ++FLine;
    FLinePos = FPos;
  }
}

void TQRVExprParser::SkipBlanks() {
  while (FPos <= FTextLength && InClass(FClasses, CharAt(FPos), ClassBlank)) SkipChar();
}

// This loops because blanks and comments may alternate. A line comment stops before its line end,
// so the next SkipBlanks counts that line.
void TQRVExprParser::SkipBlanksAndComments() {
  for (;;) {
    SkipBlanks();
    // With fewer than two characters left, no comment can start.
    if (FPos + 1 > FTextLength) return;
    const char16_t C = CharAt(FPos);
    const char16_t Next = CharAt(FPos + 1);
    if (C == u'-' && Next == u'-') {
      // The line end is left for SkipBlanks to count.
      FPos += 2;
      while (FPos <= FTextLength && !IsLineEnd(CharAt(FPos))) ++FPos;
    } else if (C == u'/' && Next == u'*') {
      // Block comments advance with SkipChar, so lines inside them are counted. Scanning stops at
      // a "*" followed by "/", or at a "*" that is the text's last character.
      FPos += 2;
      while (FPos <= FTextLength &&
             !(CharAt(FPos) == u'*' && (FPos == FTextLength || CharAt(FPos + 1) == u'/')))
        SkipChar();
      if (FPos + 1 <= FTextLength) {
        FPos += 2;
      } else {
        // Unclosed: the error points past the text, or at a final "*".
        MarkTokenStart();
        RaiseExpectedChar(u'/');
      }
    } else {
      return;
    }
  }
}

// Digits, exponent letters, a sign right after an exponent letter, and
// points where the number may still take them. The pieces are not checked
// for order here: "1..2" is one token that the grammar refuses as a number.
void TQRVExprParser::SkipNumberTail(bool TakePoints) {
  // Examples: 1e-5 is taken whole because the "-" follows an "e". In 1-2, the "-" follows a digit,
  // so it ends the number.
  while (FPos <= FTextLength) {
    const char16_t C = CharAt(FPos);
    if (!(InClass(FClasses, C, ClassDigit) || IsExponent(C) || (TakePoints && C == u'.') ||
          (IsSign(C) && IsExponent(CharAt(FPos - 1)))))
      return;
    ++FPos;
  }
}

// The marked start feeds error columns, raw token text, literal capture and node positions.
void TQRVExprParser::MarkTokenStart() {
  FTokenPos = FPos;
  FTokenLinePos = FLinePos;
  FTokenLine = FLine;
}

// Returns the token code: TokenEnd past the text, a category code for names, literals and numbers,
// or else the character itself.
uint16_t TQRVExprParser::NextToken() {
  if (FPos <= FTextLength) SkipBlanksAndComments();
  MarkTokenStart();
  if (FPos > FTextLength) return FToken = TokenEnd;

  const char16_t C = CharAt(FPos);
  uint16_t Code;
  if (InClass(FClasses, C, ClassLetter)) {
    // The literal form applies only when a quote follows the X; a lone X or Xyz is a name.
    if ((C == u'X' || C == u'x') && FPos < FTextLength && CharAt(FPos + 1) == u'\'') {
      // A byte literal's token starts at its X, so raw text, error columns
      // and captures all keep the X.
      FPos += 2;
      while (FPos <= FTextLength && CharAt(FPos) != u'\'') SkipChar();
      // For an unclosed literal, the token start moves past the text, so the error reports the
      // quote as missing.
      if (FPos > FTextLength) {
        MarkTokenStart();
        RaiseExpectedChar(u'\'');
      }
      ++FPos;
      Code = TokenBytes;
    } else {
      ++FPos;
      while (FPos <= FTextLength && InClass(FClasses, CharAt(FPos), ClassLetter | ClassDigit)) ++FPos;
      Code = TokenName;
    }
  } else if (C == u'#') {
    ++FPos;
    while (FPos <= FTextLength && InClass(FClasses, CharAt(FPos), ClassDigit)) ++FPos;
    Code = TokenCharCode;
  } else if (C == u'\'') {
    SkipChar();
    for (;;) {
      if (FPos > FTextLength) {
        MarkTokenStart();
        RaiseExpectedChar(u'\'');
      }
      if (CharAt(FPos) == u'\'') {
        ++FPos;
        if (FPos > FTextLength || CharAt(FPos) != u'\'') break;
        ++FPos;
      } else {
        SkipChar();
      }
    }
    Code = TokenString;
  } else if (C == u'"') {
    ++FPos;
    for (;;) {
      // Quoted names may not span lines. A line end raises the same missing-quote error as the end
      // of the text.
      if (FPos > FTextLength || IsLineEnd(CharAt(FPos))) {
        MarkTokenStart();
        RaiseExpectedChar(u'"');
      }
      if (CharAt(FPos) == u'"') {
        ++FPos;
        // After a doubled "", the step below skips the second quote, and scanning continues inside
        // the name.
        if (FPos > FTextLength || CharAt(FPos) != u'"') break;
      }
      ++FPos;
    }
    Code = TokenQuotedName;
  } else if (InClass(FClasses, C, ClassDigit)) {
    ++FPos;
    while (FPos <= FTextLength && InClass(FClasses, CharAt(FPos), ClassDigit)) ++FPos;
    const int32_t DigitsEnd = FPos;
    SkipNumberTail(true);
    // Digits alone make TokenInteger. Anything taken by the tail, as in 12.5 or 1e3, makes
    // TokenNumber.
    Code = FPos == DigitsEnd ? TokenInteger : TokenNumber;
  } else if (C == u'.' && FPos < FTextLength && InClass(FClasses, CharAt(FPos + 1), ClassDigit)) {
    ++FPos;
    SkipNumberTail(false);
    Code = TokenNumber;
  } else {
    // Every other character is a token of its own, so <= scans as two tokens.
    ++FPos;
    Code = C;
  }
  return FToken = Code;
}

// There is one save slot, so a second SaveState overwrites the first. The literal stack and
// nesting are not saved.
void TQRVExprParser::SaveState() {
  FSaveToken = FToken;
  FSavePos = FPos;
  FSaveTokenPos = FTokenPos;
  FSaveTokenLinePos = FTokenLinePos;
  FSaveTokenLine = FTokenLine;
  FSaveLine = FLine;
  FSaveLinePos = FLinePos;
}

void TQRVExprParser::RestoreState() {
  FToken = FSaveToken;
  FPos = FSavePos;
  FTokenPos = FSaveTokenPos;
  FTokenLinePos = FSaveTokenLinePos;
  FTokenLine = FSaveTokenLine;
  FLine = FSaveLine;
  FLinePos = FSaveLinePos;
}

// For a token past the text, this gives the column of the line's last character. With length 10
// and a line starting at 7, a token at 11 reports column 4. It reports column 1 when the line
// itself starts past the text.
int32_t TQRVExprParser::TokenColumn() const {
  if (FTokenPos <= FTextLength) return FTokenPos - FTokenLinePos + 1;
  return FTokenLinePos > FTextLength ? 1 : FTextLength - FTokenLinePos + 1;
}

// --- Token text ---------------------------------------------------------------

std::u16string_view TQRVExprParser::RawTokenView() const {
  // The span runs from the token start to the scan position, capped at the text's end. It is empty
  // when nothing was scanned.
  const int32_t End = std::min(FPos, FTextLength + 1);
  if (FTokenPos < 1 || End <= FTokenPos) return {};
  return std::u16string_view(FText + FTokenPos - 1, static_cast<size_t>(End - FTokenPos));
}

std::u16string TQRVExprParser::RawTokenText() const { return std::u16string(RawTokenView()); }

std::u16string TQRVExprParser::TokenText() const {
  std::u16string_view Raw = RawTokenView();
  // Strings and quoted names lose their enclosing quotes. Byte literals lose the leading X, its
  // quote and the closing quote.
  if (FToken == TokenString || FToken == TokenQuotedName)
    Raw = Raw.size() >= 2 ? Raw.substr(1, Raw.size() - 2) : std::u16string_view();
  else if (FToken == TokenBytes)
    Raw = Raw.size() >= 3 ? Raw.substr(2, Raw.size() - 3) : std::u16string_view();
  std::u16string Text(Raw);
  // Quoted identifiers collapse both kinds of doubled quote; stored names
  // were read this way, so every parse must agree.
  CollapseDoubled(Text, u'\'');
  // Strings collapse only doubled single quotes; names and byte literals collapse both kinds.
  if (FToken != TokenString) CollapseDoubled(Text, u'"');
  return Text;
}

// --- Token tests ----------------------------------------------------------------

bool TQRVExprParser::IsWord(std::u16string_view Word) const {
  // Only TokenName can match, so a quoted name never matches a word. The raw text is compared, not
  // the collapsed text.
  if (FToken != TokenName) return false;
  const std::u16string_view Text = RawTokenView();
  return CompareBufferBinary(Text.data(), static_cast<int32_t>(Text.size()), Word.data(),
                             static_cast<int32_t>(Word.size()), true) == 0;
}

// The Accept forms consume the token only on a match. The Check forms raise without consuming. The
// Expect forms check and then consume.
bool TQRVExprParser::AcceptChar(char16_t Ch) {
  if (!IsChar(Ch)) return false;
  NextToken();
  return true;
}

bool TQRVExprParser::AcceptWord(std::u16string_view Word) {
  if (!IsWord(Word)) return false;
  NextToken();
  return true;
}

void TQRVExprParser::CheckChar(char16_t Ch) {
  if (!IsChar(Ch)) RaiseExpectedChar(Ch);
}

void TQRVExprParser::CheckWord(std::u16string_view Word) {
  if (!IsWord(Word)) RaiseExpectedWord(Word);
}

void TQRVExprParser::ExpectChar(char16_t Ch) {
  CheckChar(Ch);
  NextToken();
}

void TQRVExprParser::ExpectWord(std::u16string_view Word) {
  CheckWord(Word);
  NextToken();
}

namespace {

// Puts the scanner back however the peek ends.
class TQRVRestoreOnExit {
 public:
  // Saves the scanner state on construction and restores it in the destructor, so a throwing
  // NextToken still leaves the scanner as it was.
  explicit TQRVRestoreOnExit(TQRVExprParser& Parser) : FParser(Parser) { FParser.SaveState(); }
  ~TQRVRestoreOnExit() { FParser.RestoreState(); }
  TQRVRestoreOnExit(const TQRVRestoreOnExit&) = delete;
  TQRVRestoreOnExit& operator=(const TQRVRestoreOnExit&) = delete;

 private:
  TQRVExprParser& FParser;
};

}  // namespace

// Tests the token after the current one without consuming either.
bool TQRVExprParser::PeekChar(char16_t Ch) {
  TQRVRestoreOnExit Restore(*this);
  NextToken();
  return IsChar(Ch);
}

bool TQRVExprParser::PeekWord(std::u16string_view Word) {
  TQRVRestoreOnExit Restore(*this);
  NextToken();
  return IsWord(Word);
}

// --- Errors ---------------------------------------------------------------------

void TQRVExprParser::RaiseExpectedChar(char16_t Ch) {
  // A token inside the text that is not at a line end is quoted as what was found. Otherwise the
  // wanted character is reported as missing.
  const std::u16string Wanted(1, Ch);
  if (FTokenPos <= FTextLength && !IsLineEnd(CharAt(FTokenPos)))
    RaiseError(FormatMsg(Detail700Expected, {Wanted, RawTokenView()}));
  RaiseError(FormatMsg(Detail700Missing, {Wanted}));
}

// Past the text the word is reported as missing; otherwise the found token is quoted.
void TQRVExprParser::RaiseExpectedWord(std::u16string_view Wanted) {
  if (FTokenPos > FTextLength) RaiseError(FormatMsg(Detail700Missing, {Wanted}));
  RaiseError(FormatMsg(Detail700Expected, {Wanted, RawTokenView()}));
}

void TQRVExprParser::RaiseInvalid(std::u16string_view Reason) {
  RaiseError(FormatMsg(Detail700Invalid, {RawTokenView(), Reason}));
}

void TQRVExprParser::RaiseError(const std::u16string& Message) {
  // The current token's own line: for a literal spanning lines that is
  // the line it starts on, which is where the column points.
  RaiseError(Message, FTokenLine, TokenColumn());
}

// The expression gets RaiseCompileError before its TypeName is read, and error 700 is thrown
// afterwards either way.
void TQRVExprParser::RaiseError(const std::u16string& Message, int32_t Line, int32_t Column) {
  std::u16string TypeName = u"expression";
  if (FExpr != nullptr) {
    FExpr->RaiseCompileError(Message, Line, Column);
    TypeName = FExpr->TypeName();
  }
  // An expression kind that reports nothing must not turn a syntax error
  // into a successful parse.
  throw EQRVException(
      700,
      FormatMsg(Msg700SQLText, {TypeName, std::u16string_view(IntToText(Line)), std::u16string_view(IntToText(Column)),
                                std::u16string_view(Message)}),
      Line, Column);
}

// --- Capture --------------------------------------------------------------------

void TQRVExprParser::BeginLiteral() {
  // Captures nest. The outer capture's start is pushed, and a new capture begins at the current
  // token. The stack grows to the next multiple of 16 entries.
  if (static_cast<size_t>(FLiteralStackIndex) + 1 > FLiteralStack.size())
    FLiteralStack.resize(static_cast<size_t>(RoundUpToMultiple(FLiteralStackIndex + 1, LiteralStackBlock)));
  FLiteralStack[static_cast<size_t>(FLiteralStackIndex)] = FLiteralTokenPos;
  ++FLiteralStackIndex;
  FLiteralTokenPos = FTokenPos;
}

// The captured text runs from the capture's start up to the current token's start, so it excludes
// the current token but keeps blanks before it. For example, starting at a in "a + b )" and ending
// at ")" gives "a + b ".
std::u16string TQRVExprParser::EndLiteral() {
  if (FLiteralStackIndex <= 0) throw Exception(u"Source-text capture ended without a matching start");
  const int32_t Start = std::max(FLiteralTokenPos, 1);
  const int32_t End = std::min(FTokenPos, FTextLength + 1);
  std::u16string Text;
  if (End > Start) Text.assign(FText + Start - 1, static_cast<size_t>(End - Start));
  --FLiteralStackIndex;
  FLiteralTokenPos = FLiteralStack[static_cast<size_t>(FLiteralStackIndex)];
  return Text;
}

// --- Nodes ----------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::NewToken(TQRVTokenType TokenType, TQRVTokenOperator TokenOperator) {
  // The node is made with new and returned to the caller. Control nodes take FControlLine as their
  // line, while the column and position always come from the current token.
  auto* Token = new TQRVExprToken();
  Token->SetTokenType(TokenType);
  Token->SetTokenOperator(TokenOperator);
  Token->SetLine(TokenType == ttCONTROL ? FControlLine : FTokenLine);
  Token->SetCol(TokenColumn());
  Token->SetExprPos(FTokenPos);
  return Token;
}

// --- Lookups and dispatch ----------------------------------------------------------

TQRVTokenOperator TQRVExprParser::LookupCurrent(std::span<const TQRVWordEntry> Table) const {
  // Plain names are looked up by their raw text. Other tokens, such as strings and quoted names,
  // are looked up by their unquoted, collapsed text.
  if (FToken == TokenName) return LookupWord(Table, RawTokenView());
  return LookupWord(Table, TokenText());
}

TQRVTokenOperator TQRVExprParser::LookupFunction() const { return LookupCurrent(FunctionWords()); }
TQRVTokenOperator TQRVExprParser::LookupStatement() const { return LookupCurrent(StatementWords()); }
TQRVTokenOperator TQRVExprParser::LookupControl() const { return LookupCurrent(ControlWords()); }

namespace {

// The layout maps a key to a table index. A key missing from the layout, an index past the table
// or an empty slot throws, naming the key.
template <class R, size_t N>
R RoutineFor(const std::array<R, N>& Table, const TQRVRoutineLayout& Layout, int32_t Key,
             std::u16string_view KeyName) {
  R Routine = nullptr;
  if (Layout.Contains(Key)) {
    // A layout longer than its table must not read past it.
    const auto Index = static_cast<size_t>(Layout.Index(Key));
    if (Index < N) Routine = Table[Index];
  }
  if (Routine == nullptr)
    throw Exception(FormatMsg(u"The parser has no routine for the %s %s", {KeyName, IntToText(Key)}));
  return Routine;
}

}  // namespace

TQRVExprToken* TQRVExprParser::CallFunctionRoutine(TQRVTokenOperator Operator, TQRVParseOptions Options) {
  // The routine found is called as a member of this parser, and its node is returned.
  return (this->*RoutineFor(FFunctionsTable, FunctionRoutineLayout, Operator, u"operator"))(Options);
}

TQRVExprToken* TQRVExprParser::CallStatementRoutine(TQRVTokenOperator Operator, TQRVParseOptions Options) {
  return (this->*RoutineFor(FStatementsTable, StatementRoutineLayout, Operator, u"operator"))(Options);
}

TQRVExprToken* TQRVExprParser::CallControlRoutine(TQRVTokenOperator Operator, TQRVParseOptions Options,
                                                  const std::u16string& LabelName) {
  return (this->*RoutineFor(FControlsTable, ControlRoutineLayout, Operator, u"operator"))(Options, LabelName);
}

void TQRVExprParser::CallDefinitionRoutine(int32_t Kind, TQRVExprToken* Statement, TQRVParseOptions Options) {
  (this->*RoutineFor(FDefinitionsTable, DefinitionRoutineLayout, Kind, u"object kind"))(Statement, Options);
}

// Joins items with ", ", with no separator before the first.
void TQRVExprParser::AppendListItem(std::u16string& List, std::u16string_view Item) {
  if (!List.empty()) List += u", ";
  List += Item;
}

}  // namespace qrv
