// The control statements through which procedural code reaches data:
// CALL, USE, START TRANSACTION, COMMIT, ROLLBACK, the dynamic statements
// PREPARE, EXECUTE [IMMEDIATE] and UNPREPARE, and the cursor statements
// OPEN, CLOSE, REFRESH, FETCH and INSERT, UPDATE and DELETE on a cursor's
// current row.
//
// Each node is made on its word, before its operands are read, so that it
// carries that word's line; operands hang in it at once, so an error frees
// them with it.
#include <string>
#include <string_view>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// The FETCH direction words and their codes.
struct TDirectionWord {
  // The direction word is matched case by case through AcceptWord in ParseFetch.
  std::u16string_view Word;
  // The FetchDirection code stored as the direction clause's token ID.
  int32_t Direction;
};
// ParseFetch stops at the first word it accepts, so each word needs only one entry. Only ABSOLUTE
// and RELATIVE are followed by a position operand.
constexpr TDirectionWord DirectionWords[] = {
    {u"NEXT", FetchDirection::Next},         {u"PRIOR", FetchDirection::Prior},
    {u"FIRST", FetchDirection::First},       {u"LAST", FetchDirection::Last},
    {u"ABSOLUTE", FetchDirection::Absolute}, {u"RELATIVE", FetchDirection::Relative},
};

// A column or table written as a plain word: a column reference without
// qualifier, element, collation or direction, or a call without
// arguments (a name that is also a function word reads as one).
bool IsBareName(const TQRVExprToken* Node) {
  // A function reference counts as bare only with no arguments at all, so a word like a function
  // name without parentheses still converts.
  if (Node->TokenType() == ttFUNCREF) return Node->NumArguments() == 0;
  // A column reference with a source name is qualified, and "*" is no single column, so neither is
  // a bare name.
  if (Node->TokenType() != ttCOLUMNREF || !Node->SourceName().empty() || Node->Name() == u"*") return false;
  // A column reference may hold argument places that are all nil; one filled place makes it more
  // than a plain word.
  for (int32_t I = 0; I < Node->NumArguments(); ++I)
    if (Node->ArgumentTokens(I) != nullptr) return false;
  return true;
}

}  // namespace

// --- Shared steps ----------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseDynamicName(TQRVParseOptions Options, bool ClearDatabase) {
  // A function word keeps no name in its node: remember it as written.
  const std::u16string Written = IsName() ? TokenText() : std::u16string();
  // The whole additive operand is read first, so an expression such as a || b stays an expression
  // and is never converted.
  TQRVExprToken* Node = ParseAdditive(Options);
  // Without poConvertDynamic, or for anything but a bare name, the node is returned exactly as
  // parsed.
  if (!Options.Contains(poConvertDynamic) || !IsBareName(Node)) return Node;
  // A function word leaves Name empty, so the text captured before parsing stands in. For example,
  // a bare column Total becomes a character constant "Total" of length 5.
  const std::u16string Name = Node->Name().empty() ? Written : Node->Name();
  Node->SetTokenType(ttCONST);
  Node->SetTokenOperator(toNONE);
  // The node is rewritten in place into a character constant, so its argument places are dropped
  // with the count.
  Node->SetNumArguments(0);
  Node->SetDataType(dtCharacter);
  Node->SetTokenConstant(Name);
  Node->SetLength(static_cast<int32_t>(Name.size()));
  Node->SetName(u"");
  // Only START TRANSACTION passes true, dropping any database name from a table written as a bare
  // word.
  if (ClearDatabase) Node->SetDatabaseName(u"");
  return Node;
}

TQRVExprToken* TQRVExprParser::ParseUsingClause(TQRVParseOptions Options) {
  // The clause is returned even without USING, empty then, so the caller always finds a node in
  // its place.
  TQRVOwnedNode Using(NewToken(ttCLAUSE, toNONE));
  if (AcceptWord(u"USING")) {
    const TQRVParseOptions ValueOptions = With(Options, {poAllowTableQualifier});
    // Each value is a full OR expression that may name a table qualifier.
    do Using->AddArgument(ParseOr(ValueOptions));
    while (AcceptChar(u','));
  }
  return Using.release();
}

void TQRVExprParser::ParsePairColumns(TQRVExprToken* Pairs, TQRVParseOptions Options) {
  ExpectChar(u'(');
  do {
    // Each pair hangs in Pairs before its name is read, so a failed name frees it with Pairs. Only
    // the left side is set here; ParsePairValues fills the right.
    TQRVExprToken* Pair = NewToken(ttCLAUSE, toNONE);
    Pairs->AddArgument(Pair);
    Pair->SetLeftToken(ParseDynamicName(Options, false));
  } while (AcceptChar(u','));
  ExpectChar(u')');
}

void TQRVExprParser::ParsePairValues(TQRVExprToken* Pairs, TQRVParseOptions Options, bool Targets) {
  // Values are matched to pairs by position: with (a, b) INTO x, pair 0 gets x on its right and
  // pair 1 keeps a nil right.
  int32_t Index = 0;
  do {
    TQRVExprToken* Pair = Pairs->ArgumentTokens(Index++);
    // Where no pair stands at Index, as when no column list was read, a new pair with only a right
    // side is added.
    if (Pair == nullptr) {
      Pair = NewToken(ttCLAUSE, toNONE);
      Pairs->AddArgument(Pair);
    }
    // FETCH targets are read as primaries; INSERT values are full OR expressions.
    Pair->SetRightToken(Targets ? ParsePrimary(Options) : ParseOr(Options));
  } while (AcceptChar(u','));
}

// --- CALL, USE and transactions ---------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseCall(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toCALL));
  NextToken();
  // The reference takes any token as its name; a call names a procedure.
  if (!IsName()) RaiseExpectedWord(u"procedure name");
  Node->AddArgument(ParseProcRef(Options));
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseUse(TQRVParseOptions Options, const std::u16string&) {
  // The refusal comes before any node is made or token read.
  if (!Options.Contains(poAllowDatabaseUse)) RaiseInvalid(Reason700NoDatabaseUse);
  TQRVOwnedNode Node(NewToken(ttCONTROL, toUSEDB));
  NextToken();
  // A bare USE that ends at the line terminator leaves a nil database.
  Node->AddArgument(IsChar(LineTermChar()) ? nullptr : ParseDatabaseName());
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseStartTransaction(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toSTARTTRANS));
  NextToken();
  ExpectWord(u"TRANSACTION");
  if (AcceptWord(u"ON")) {
    ExpectWord(u"TABLES");
    TQRVExprToken* Tables = NewToken(ttCLAUSE, toNONE);
    Node->AddArgument(Tables);
    // Table names go through the dynamic-name conversion with their database name cleared.
    do Tables->AddArgument(ParseDynamicName(Options, true));
    while (AcceptChar(u','));
  } else {
    Node->AddArgument(nullptr);
  }
  // The timeout is read with empty options, whatever the caller's options allow.
  Node->AddArgument(AcceptWord(u"TIMEOUT") ? ParsePrimary({}) : nullptr);
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseCommit(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toCOMMIT));
  NextToken();
  AcceptWord(u"WORK");
  // NO FLUSH is kept only as the presence of an empty clause; nil means a flush.
  if (IsWord(u"NO")) {
    Node->AddArgument(NewToken(ttCLAUSE, toNONE));
    NextToken();
    ExpectWord(u"FLUSH");
  } else {
    Node->AddArgument(nullptr);
  }
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseRollback(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toROLLBACK));
  NextToken();
  // WORK is optional and leaves nothing in the node.
  AcceptWord(u"WORK");
  return Node.release();
}

// --- Dynamic statements -----------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParsePrepare(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toPREPARE));
  NextToken();
  Node->AddArgument(ParseStatementRef());
  ExpectWord(u"FROM");
  // The source is read with only table qualifiers allowed, not with the caller's options.
  Node->AddArgument(ParseAdditive({poAllowTableQualifier}));
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseExecute(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toEXECUTE));
  NextToken();
  if (AcceptWord(u"IMMEDIATE")) {
    // IMMEDIATE changes the operator, and place 0 then holds the statement text expression instead
    // of a statement reference.
    Node->SetTokenOperator(toEXECUTEIMMEDIATE);
    Node->AddArgument(ParseAdditive({poAllowTableQualifier}));
  } else {
    Node->AddArgument(ParseStatementRef());
  }
  // The USING clause is always added, empty when the word is absent.
  Node->AddArgument(ParseUsingClause(Options));
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseUnprepare(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toUNPREPARE));
  NextToken();
  Node->AddArgument(ParseStatementRef());
  return Node.release();
}

// --- Cursors -----------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseOpen(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toOPEN));
  NextToken();
  Node->AddArgument(ParseCursorName());
  Node->AddArgument(ParseUsingClause(Options));
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseClose(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toCLOSE));
  NextToken();
  Node->AddArgument(ParseCursorName());
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseRefresh(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toREFRESH));
  NextToken();
  Node->AddArgument(ParseCursorName());
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseFetch(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toFETCH));
  NextToken();
  // The direction clause is always present; with no direction word its token ID stays as NewToken
  // left it.
  TQRVExprToken* Direction = NewToken(ttCLAUSE, toNONE);
  Node->AddArgument(Direction);
  for (const TDirectionWord& Entry : DirectionWords) {
    if (!AcceptWord(Entry.Word)) continue;
    Direction->SetTokenID(Entry.Direction);
    if (Entry.Direction == FetchDirection::Absolute || Entry.Direction == FetchDirection::Relative)
      Direction->AddArgument(ParsePrimary(Options));
    break;
  }
  ExpectWord(u"FROM");
  Node->AddArgument(ParseCursorName());
  // The pairs place is filled only when a column list or INTO follows; otherwise it is nil.
  if (IsChar(u'(') || IsWord(u"INTO")) {
    TQRVExprToken* Pairs = NewToken(ttCLAUSE, toNONE);
    Node->AddArgument(Pairs);
    if (IsChar(u'(')) ParsePairColumns(Pairs, Options);
    // INTO is required after a column list, so a list alone is refused.
    ExpectWord(u"INTO");
    ParsePairValues(Pairs, Options, true);
  } else {
    Node->AddArgument(nullptr);
  }
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseInsertCursor(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toINSERTCURSOR));
  NextToken();
  ExpectWord(u"INTO");
  Node->AddArgument(ParseCursorName());
  // INSERT always carries a pairs clause, which holds only values when no column list is given.
  TQRVExprToken* Pairs = NewToken(ttCLAUSE, toNONE);
  Node->AddArgument(Pairs);
  if (IsChar(u'(')) ParsePairColumns(Pairs, Options);
  ExpectWord(u"VALUES");
  ExpectChar(u'(');
  ParsePairValues(Pairs, Options, false);
  ExpectChar(u')');
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseUpdateCursor(TQRVParseOptions Options, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toUPDATECURSOR));
  NextToken();
  Node->AddArgument(ParseCursorName());
  ExpectWord(u"SET");
  TQRVExprToken* Pairs = NewToken(ttCLAUSE, toNONE);
  Node->AddArgument(Pairs);
  do {
    TQRVExprToken* Pair = NewToken(ttCLAUSE, toNONE);
    Pairs->AddArgument(Pair);
    // Each pair is read as name = value, so unlike FETCH and INSERT both sides are set together.
    Pair->SetLeftToken(ParseDynamicName(Options, false));
    ExpectChar(u'=');
    Pair->SetRightToken(ParseOr(Options));
  } while (AcceptChar(u','));
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseDeleteCursor(TQRVParseOptions, const std::u16string&) {
  TQRVOwnedNode Node(NewToken(ttCONTROL, toDELETECURSOR));
  NextToken();
  // DELETE takes only the cursor, acting on its current row.
  ExpectWord(u"FROM");
  Node->AddArgument(ParseCursorName());
  return Node.release();
}

}  // namespace qrv
