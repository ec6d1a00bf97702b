// Procedural blocks and control flow: the dispatch of one control
// statement, BEGIN ... END blocks and the unnamed statement lists of IF,
// CASE, LOOP, REPEAT and WHILE, statement labels, and the statements
// DECLARE, SET, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, RAISE, RETRY
// and ABORT.
//
// A control node is made on its first word, before anything nested is
// read, so that it carries that word's line (the line the debugger stops
// on) rather than the line of whatever statement was read last. Every
// partial tree hangs in an owning guard or in a node already owned, so an
// error frees it on its way out. A block and every statement with a body
// open a nesting level, and ParseControl and ParseBlock check the height
// of what they return, so that the validator's, the interpreter's and the
// tree routines' recursive walks stay within the stack.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// The statement words of the expected-word error of ParseControl; RAISE
// is offered only where it is allowed.
constexpr std::u16string_view ControlWordList =
    u"BEGIN, DECLARE, RAISE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    u"ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
constexpr std::u16string_view ControlWordListNoRaise =
    u"BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    u"ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

// Words that start a statement and so are never a label.
constexpr std::array<std::u16string_view, 31> UnlabelledWords = {
    u"BEGIN",  u"END",    u"DECLARE",  u"RAISE",  u"RETRY",   u"SET",    u"ABORT",   u"IF",
    u"ELSE",   u"CASE",   u"ITERATE",  u"LEAVE",  u"LOOP",    u"REPEAT", u"WHILE",   u"FOR",
    u"USE",    u"START",  u"ROLLBACK", u"COMMIT", u"OPEN",    u"CLOSE",  u"REFRESH", u"FETCH",
    u"CALL",   u"PREPARE", u"EXECUTE", u"UNPREPARE", u"INSERT", u"UPDATE", u"DELETE"};
// The statements a label may stand in front of.
constexpr std::array<std::u16string_view, 5> LabelledWords = {u"BEGIN", u"LOOP", u"REPEAT", u"WHILE", u"FOR"};

// The words that end a statement list: of a BEGIN ... END block, of an
// unnamed body, and of a FINALLY or EXCEPTION section.
constexpr std::array<std::u16string_view, 4> NamedStops = {u"END", u"FINALLY", u"EXCEPTION", u"RETURN"};
constexpr std::array<std::u16string_view, 8> UnnamedStops = {u"END",  u"FINALLY", u"EXCEPTION", u"ELSEIF",
                                                             u"ELSE", u"WHEN",    u"UNTIL",     u"RETURN"};
constexpr std::array<std::u16string_view, 8> FinallyStops = UnnamedStops;
constexpr std::array<std::u16string_view, 7> ExceptionStops = {u"END",  u"EXCEPTION", u"ELSEIF", u"ELSE",
                                                               u"WHEN", u"UNTIL",     u"RETURN"};

// The sensitivity words of a cursor declaration and their TokenID.
struct TSensitivityWord {
  std::u16string_view Word;
  int32_t Sensitivity;
};
constexpr TSensitivityWord SensitivityWords[] = {
    {u"SENSITIVE", CursorSensitivity::Sensitive},
    {u"INSENSITIVE", CursorSensitivity::Insensitive},
    {u"ASENSITIVE", CursorSensitivity::Asensitive},
};

// The messages of SET: their words and operator.
struct TSetMessage {
  std::u16string_view First;
  std::u16string_view Second;  // empty when TO follows the first word
  TQRVTokenOperator Operator;
};
constexpr TSetMessage SetMessages[] = {
    {u"LOG", u"MESSAGE", toSETLOGMSG},
    {u"PROGRESS", u"", toSETPROGRESS},
    {u"STATUS", u"MESSAGE", toSETSTATUSMSG},
};

}  // namespace

// --- Shared steps --------------------------------------------------------------------

char16_t TQRVExprParser::LineTermChar() const { return FExpr != nullptr ? FExpr->LineTerm() : u';'; }

bool TQRVExprParser::AtWordOf(std::span<const std::u16string_view> Words) const {
  if (FToken != TokenName) return false;
  for (std::u16string_view Word : Words)
    if (IsWord(Word)) return true;
  return false;
}

void TQRVExprParser::ExpectClosing(std::u16string_view Second, std::u16string_view Phrase) {
  if (!IsWord(u"END")) RaiseExpectedWord(Phrase);
  NextToken();
  if (!IsWord(Second)) RaiseExpectedWord(Phrase);
  NextToken();
}

// --- Dispatch and blocks -------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseControl(TQRVParseOptions Options, const std::u16string& LabelName) {
  MarkControlLine();
  const TQRVTokenMark At = MarkToken();
  // A quoted identifier is never a statement word.
  const TQRVTokenOperator Operator = FToken == TokenName ? LookupControl() : toNONE;
  if (Operator == toNONE)
    RaiseExpectedWord(Options.Contains(poAllowExceptionHandling) ? ControlWordList : ControlWordListNoRaise);
  TQRVOwnedNode Node(CallControlRoutine(Operator, Options, LabelName));
  if (Options.Contains(poRequireLineTerm)) ExpectChar(LineTermChar());
  TQRVExprToken* Done = Node.release();
  return Checked(Done, HeightOf(Done), At);
}

TQRVExprToken* TQRVExprParser::ParseBeginBlock(TQRVParseOptions Options) {
  return ParseBlock(With(Options, {poRequireNamedBlock}), u"");
}

TQRVExprToken* TQRVExprParser::ParseBlock(TQRVParseOptions Options, const std::u16string& LabelName) {
  TQRVNestingScope Level(*this);
  const bool Named = Options.Contains(poRequireNamedBlock);
  const TQRVTokenMark At = MarkToken();
  if (Named) CheckWord(u"BEGIN");
  TQRVOwnedNode Block(NewToken(ttBLOCK, Named ? toNAMED : toNONE));
  TQRVExprToken* Declarations = NewToken(ttBLOCKCLAUSE, toNONE);
  Block->AddArgument(Declarations);
  if (Named) {
    Block->SetName(LabelName);
    NextToken();
    // Declarations come first: a DECLARE after a statement is read as a
    // statement, without the permission.
    const TQRVParseOptions DeclarationOptions = With(Options, {poAllowDeclarations, poRequireLineTerm});
    while (IsWord(u"DECLARE")) Declarations->AddArgument(ParseControl(DeclarationOptions, u""));
  }
  // The statements of an unnamed body may not RETURN themselves: only the
  // body's own end may, where the block around it allows.
  TQRVParseOptions StatementOptions =
      Without(With(Options, {poRequireLineTerm}), {poAllowDeclarations, poRequireNamedBlock});
  if (!Named) StatementOptions.Exclude(poRequireReturn);
  TQRVExprToken* Statements = NewToken(ttBLOCKCLAUSE, toNONE);
  Block->AddArgument(Statements);
  if (Named)
    ParseStatementList(Statements, StatementOptions, NamedStops, u"");
  else
    ParseStatementList(Statements, StatementOptions, UnnamedStops, LabelName);

  MarkControlLine();
  if (IsWord(u"RETURN")) {
    if (!Options.Contains(poRequireReturn)) RaiseInvalid(Reason700NoReturn);
    TQRVExprToken* Return = NewToken(ttCONTROL, toRETURN);
    Block->AddArgument(Return);
    NextToken();
    Return->AddArgument(ParseOr(Options));
    ExpectChar(LineTermChar());
  } else {
    Block->AddArgument(nullptr);
  }

  if (IsWord(u"FINALLY") || IsWord(u"EXCEPTION")) {
    const bool Finally = IsWord(u"FINALLY");
    TQRVExprToken* Section = NewToken(ttBLOCKCLAUSE, toNONE);
    Block->AddArgument(Section);
    Section->SetTokenID(Finally ? BlockSection::Finally : BlockSection::Exception);
    NextToken();
    if (Finally)
      ParseStatementList(Section, StatementOptions, FinallyStops, u"");
    else
      ParseStatementList(Section, With(StatementOptions, {poAllowExceptionHandling}), ExceptionStops, u"");
  } else {
    Block->AddArgument(nullptr);
  }

  if (Named) {
    ExpectWord(u"END");
    if (Options.Contains(poRequireLineTerm))
      ExpectChar(LineTermChar());
    else if (Options.Contains(poCheckEndRoutine) && FToken != TokenEnd)
      RaiseExpectedWord(u"end of expression");
  }
  TQRVExprToken* Done = Block.release();
  return Checked(Done, HeightOf(Done), At);
}

void TQRVExprParser::ParseStatementList(TQRVExprToken* Clause, TQRVParseOptions Options,
                                        std::span<const std::u16string_view> Stops, std::u16string FirstLabel) {
  while (!AtWordOf(Stops)) {
    std::u16string Label = ParseLabel();
    // The label written in front of an unnamed body names the body's first
    // statement, so that "L: LOOP ... END LOOP L" and "LEAVE L" find it.
    if (Label.empty()) Label = FirstLabel;
    FirstLabel.clear();
    if (IsWord(u"BEGIN"))
      Clause->AddArgument(ParseBlock(With(Options, {poRequireNamedBlock}), Label));
    else
      Clause->AddArgument(ParseControl(Options, Label));
  }
}

std::u16string TQRVExprParser::ParseLabel() {
  if (AtWordOf(UnlabelledWords)) return u"";
  if (!IsName()) RaiseExpectedWord(u"label name");
  std::u16string Label = TokenText();
  NextToken();
  ExpectChar(u':');
  // FOR passes here although no statement starts with it: ParseControl
  // then names the statements that do.
  if (!AtWordOf(LabelledWords)) RaiseExpectedWord(u"BEGIN, LOOP, REPEAT, WHILE, FOR");
  return Label;
}

TQRVExprToken* TQRVExprParser::ParseBody(TQRVParseOptions Options) {
  // A body that is empty, or holds only its RETURN, starts on a word that
  // ends it; that word is no label.
  std::u16string Label = AtWordOf(UnnamedStops) ? std::u16string() : ParseLabel();
  return ParseBlock(Without(Options, {poRequireNamedBlock}), Label);
}

// --- DECLARE ---------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseDeclare(TQRVParseOptions Options, const std::u16string&) {
  if (!Options.Contains(poAllowDeclarations)) RaiseInvalid(Reason700NoDeclarations);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toDECLARE));
  NextToken();
  TQRVExprToken* Names = NewToken(ttCLAUSE, toNONE);
  Node->AddArgument(Names);
  TQRVExprToken* First = ParseVariableName();
  Names->AddArgument(First);

  if (IsWord(u"CURSOR") || IsWord(u"SENSITIVE") || IsWord(u"INSENSITIVE") || IsWord(u"ASENSITIVE")) {
    First->SetTokenType(ttCURSOR);
    First->SetTokenID(CursorSensitivity::Sensitive);
    for (const TSensitivityWord& Entry : SensitivityWords) {
      if (AcceptWord(Entry.Word)) {
        First->SetTokenID(Entry.Sensitivity);
        break;
      }
    }
    ExpectWord(u"CURSOR");
    if (IsWord(u"WITH")) {
      if (!Options.Contains(poAllowCursorReturn)) RaiseInvalid(Reason700NoResultCursor);
      First->AddArgument(NewToken(ttSTATEMENT, toNONE));
      NextToken();
      ExpectWord(u"RETURN");
    } else {
      First->AddArgument(nullptr);
      if (AcceptWord(u"WITHOUT")) ExpectWord(u"RETURN");
    }
    ExpectWord(u"FOR");
    First->AddArgument(ParseStatementName());
    return Node.release();
  }

  while (AcceptChar(u',')) Names->AddArgument(ParseVariableName());
  if (AcceptWord(u"STATEMENT")) {
    for (int32_t I = 0; I < Names->NumArguments(); ++I) Names->ArgumentTokens(I)->SetTokenType(ttSTATEMENT);
    return Node.release();
  }
  TQRVExprToken* Type = NewToken(ttDATATYPE, toNONE);
  Node->AddArgument(Type);
  ParseDataType(Type, Options, false, false);
  if (AcceptWord(u"ARRAY")) {
    for (int32_t I = 0; I < Names->NumArguments(); ++I) Names->ArgumentTokens(I)->SetTokenType(ttARRAY);
    ExpectChar(u'[');
    Node->AddArgument(ParsePrimary({}));
    ExpectChar(u']');
  } else {
    Node->AddArgument(nullptr);
  }
  Node->AddArgument(AcceptWord(u"DEFAULT") ? ParseOr(Options) : nullptr);
  return Node.release();
}

// --- SET -------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseSet(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toSET));
  NextToken();
  for (const TSetMessage& Message : SetMessages) {
    if (!AcceptWord(Message.First)) continue;
    Node->SetTokenOperator(Message.Operator);
    if (!Message.Second.empty()) ExpectWord(Message.Second);
    ExpectWord(u"TO");
    Node->AddArgument(ParsePredicate(Options));
    return Node.release();
  }
  do {
    TQRVExprToken* Assignment = NewToken(ttCLAUSE, toNONE);
    Node->AddArgument(Assignment);
    Assignment->SetLeftToken(ParsePrimary({poAllowTableQualifier}));
    ExpectChar(u'=');
    Assignment->SetRightToken(ParseOr(Options));
  } while (AcceptChar(u','));
  return Node.release();
}

// --- IF and CASE -----------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseIf(TQRVParseOptions Options, const std::u16string&) {
  TQRVNestingScope Level(*this);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toIF));
  NextToken();
  TQRVExprToken* Conditions = NewToken(ttCLAUSE, toIFOPTION);
  Node->AddArgument(Conditions);
  TQRVExprToken* Results = NewToken(ttCLAUSE, toIFRESULT);
  Node->AddArgument(Results);
  do {
    Conditions->AddArgument(ParseOr(Options));
    ExpectWord(u"THEN");
    Results->AddArgument(ParseBody(Options));
  } while (AcceptWord(u"ELSEIF"));
  if (AcceptWord(u"ELSE")) {
    Conditions->AddArgument(nullptr);
    Results->AddArgument(ParseBody(Options));
  }
  ExpectClosing(u"IF", u"END IF");
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseCaseStatement(TQRVParseOptions Options, const std::u16string&) {
  TQRVNestingScope Level(*this);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toCASE));
  NextToken();
  TQRVExprToken* Conditions = NewToken(ttCLAUSE, toCASEOPTION);
  Node->AddArgument(Conditions);
  TQRVExprToken* Results = NewToken(ttCLAUSE, toCASERESULT);
  Node->AddArgument(Results);
  // The selector stays outside the tree: each WHEN compares a copy of it,
  // and the guard frees the original on every path.
  TQRVOwnedNode Selector;
  if (!IsWord(u"WHEN")) Selector.reset(ParseOr(Options));
  ExpectWord(u"WHEN");
  do {
    if (Selector != nullptr) {
      TQRVExprToken* Equal = NewToken(ttBINARY, toEQ);
      Conditions->AddArgument(Equal);
      Equal->SetDataType(dtBoolean);
      Equal->SetLeftToken(CopyTokenTree(Selector.get()));
      Equal->SetRightToken(ParseOr(Options));
    } else {
      Conditions->AddArgument(ParseOr(Options));
    }
    ExpectWord(u"THEN");
    Results->AddArgument(ParseBody(Options));
  } while (AcceptWord(u"WHEN"));
  if (AcceptWord(u"ELSE")) {
    Conditions->AddArgument(nullptr);
    Results->AddArgument(ParseBody(Options));
  }
  ExpectClosing(u"CASE", u"END CASE");
  return Node.release();
}

// --- Loops -------------------------------------------------------------------------------

void TQRVExprParser::ParseLoopEnd(const std::u16string& LabelName) {
  if (IsChar(LineTermChar())) return;
  if (IsName() && !LabelName.empty() && TextEqualsNoCase(TokenText(), LabelName)) {
    NextToken();
    return;
  }
  RaiseExpectedWord(LabelName);
}

TQRVExprToken* TQRVExprParser::ParseLoop(TQRVParseOptions Options, const std::u16string& LabelName) {
  TQRVNestingScope Level(*this);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toLOOP));
  Node->SetName(LabelName);
  NextToken();
  Node->AddArgument(ParseBody(Options));
  ExpectClosing(u"LOOP", u"END LOOP");
  ParseLoopEnd(LabelName);
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseRepeat(TQRVParseOptions Options, const std::u16string& LabelName) {
  TQRVNestingScope Level(*this);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toREPEAT));
  Node->SetName(LabelName);
  NextToken();
  Node->AddArgument(ParseBody(Options));
  ExpectWord(u"UNTIL");
  Node->AddArgument(ParseOr(Options));
  ExpectClosing(u"REPEAT", u"END REPEAT");
  ParseLoopEnd(LabelName);
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseWhile(TQRVParseOptions Options, const std::u16string& LabelName) {
  TQRVNestingScope Level(*this);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toWHILE));
  Node->SetName(LabelName);
  NextToken();
  Node->AddArgument(ParseOr(Options));
  ExpectWord(u"DO");
  Node->AddArgument(ParseBody(Options));
  ExpectClosing(u"WHILE", u"END WHILE");
  ParseLoopEnd(LabelName);
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseLoopJump(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, IsWord(u"ITERATE") ? toITERATE : toLEAVE));
  NextToken();
  if (IsName()) {
    Node->SetName(TokenText());
    NextToken();
  }
  return Node.release();
}

// --- RAISE, RETRY, ABORT -------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseRaise(TQRVParseOptions Options, const std::u16string&) {
  // Raising a new error is allowed anywhere; raising the current one again
  // only where errors are handled.
  if (!Options.Contains(poAllowExceptionHandling) && !PeekWord(u"ERROR")) RaiseInvalid(Reason700NoExceptionHandling);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toRAISE));
  NextToken();
  if (AcceptWord(u"ERROR")) {
    ExpectWord(u"CODE");
    Node->AddArgument(ParseAdditive(Options));
    ExpectWord(u"MESSAGE");
    Node->AddArgument(ParseAdditive(Options));
  } else {
    Node->AddArgument(nullptr);
    Node->AddArgument(nullptr);
  }
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseRetry(TQRVParseOptions Options, const std::u16string&) {
  if (!Options.Contains(poAllowRetry)) RaiseInvalid(Reason700NoExceptionHandling);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toRETRY));
  NextToken();
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseAbort(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toABORT));
  NextToken();
  return Node.release();
}

}  // namespace qrv
