// The expression grammar: eight precedence levels (OR, AND, NOT,
// predicates, additive, multiplicative, sign, primary), the predicates,
// constants, row values and column, function, procedure and collation
// references.
//
// Every level holds what it built in an owning guard, so an error thrown
// anywhere below frees the partial tree on its way out. Every level also
// records the height of the tree it returns: a tree taller than
// MaxNestingDepth is refused where it would grow past it, so that the
// recursive walks of later stages (free, copy, compare, validate, build,
// evaluate) stay within the stack whatever text a client sends.
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

using TOwnedNode = TQRVOwnedNode;

bool StartsWithMinus(const std::u16string& Text) { return !Text.empty() && Text[0] == u'-'; }

}  // namespace

// --- Nesting and tree height ----------------------------------------------------

TQRVExprParser::TQRVNestingScope::TQRVNestingScope(TQRVExprParser& Parser) : FParser(Parser) {
  // A constructor that throws runs no destructor: give the level back first.
  if (FParser.FNesting >= MaxNestingDepth) FParser.RaiseInvalid(Reason700TooDeep);
  ++FParser.FNesting;
}

int32_t TQRVExprParser::HeightOf(const TQRVExprToken* Node) const {
  if (Node == nullptr) return 0;
  if (Node == FMeasuredNode) return FMeasuredHeight;
  // Walked without recursion; a subtree whose height a level recorded
  // counts with that height.
  int32_t Height = 0;
  std::vector<std::pair<const TQRVExprToken*, int32_t>> Pending{{Node, 1}};
  while (!Pending.empty()) {
    const auto [Next, Depth] = Pending.back();
    Pending.pop_back();
    const auto Known = FRecordedHeights.find(Next);
    if (Known != FRecordedHeights.end() && Known->second.ExprPos == Next->ExprPos() &&
        Known->second.TokenType == Next->TokenType() && Known->second.Left == Next->LeftToken() &&
        Known->second.Right == Next->RightToken() && Known->second.Arguments == Next->NumArguments()) {
      Height = std::max(Height, Depth - 1 + Known->second.Height);
      continue;
    }
    Height = std::max(Height, Depth);
    if (Next->LeftToken() != nullptr) Pending.emplace_back(Next->LeftToken(), Depth + 1);
    if (Next->RightToken() != nullptr) Pending.emplace_back(Next->RightToken(), Depth + 1);
    for (int32_t I = 0; I < Next->NumArguments(); ++I)
      if (const TQRVExprToken* Argument = Next->ArgumentTokens(I)) Pending.emplace_back(Argument, Depth + 1);
  }
  return Height;
}

TQRVExprToken* TQRVExprParser::Measured(TQRVExprToken* Node, int32_t Height) {
  FMeasuredNode = Node;
  FMeasuredHeight = Height;
  FRecordedHeights.insert_or_assign(Node, TQRVRecordedHeight{Height, Node->ExprPos(), Node->TokenType(),
                                                             Node->LeftToken(), Node->RightToken(),
                                                             Node->NumArguments()});
  return Node;
}

TQRVExprToken* TQRVExprParser::Checked(TQRVExprToken* Node, int32_t Height, const TQRVTokenMark& At) {
  if (Height > MaxNestingDepth) {
    FreeTokenTree(Node);
    RaiseTooDeep(At);
  }
  return Measured(Node, Height);
}

void TQRVExprParser::RaiseTooDeep(const TQRVTokenMark& At) {
  const std::u16string_view Found(FText + At.Pos - 1, static_cast<size_t>(std::max(At.End - At.Pos, 0)));
  RaiseError(FormatMsg(Detail700Invalid, {Found, Reason700TooDeep}), At.Line, At.Column);
}

// --- Levels 1 to 3 ----------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseExpr(TQRVParseOptions Options) {
  TOwnedNode Root(ParseOr(Options));
  if (FToken != TokenEnd) RaiseExpectedWord(u"end of expression");
  return Root.release();
}

TQRVExprToken* TQRVExprParser::ParseOr(TQRVParseOptions Options) {
  return ParseChain(ParseAnd(Options), Options, ChainOr);
}

TQRVExprToken* TQRVExprParser::ParseAnd(TQRVParseOptions Options) {
  return ParseChain(ParseNot(Options), Options, ChainAnd);
}

// The operators of one left-to-right level after its first operand
// (taken over): OR, AND, additive or multiplicative.
TQRVExprToken* TQRVExprParser::ParseChain(TQRVExprToken* First, TQRVParseOptions Options, TQRVChainLevel Level) {
  TOwnedNode Left(First);
  int32_t Height = HeightOf(First);
  const TQRVParseOptions Right = Without(Options, {poAllowAllColumns});
  for (;;) {
    TQRVTokenOperator Operator = toNONE;
    switch (Level) {
      case ChainOr:
        if (IsWord(u"OR")) Operator = toOR;
        break;
      case ChainAnd:
        if (IsWord(u"AND")) Operator = toAND;
        break;
      case ChainAdditive:
        if (IsChar(u'+') || IsChar(u'|')) Operator = toADD;
        if (IsChar(u'-')) Operator = toSUB;
        break;
      case ChainMultiplicative:
        if (IsChar(u'*')) Operator = toMUL;
        if (IsChar(u'/')) Operator = toDIV;
        if (IsWord(u"MOD")) Operator = toMOD;
        break;
    }
    if (Operator == toNONE) break;
    CheckNoWildcard(Left.get());
    const TQRVTokenMark At = MarkToken();
    // Concatenation is written "||" and adds texts.
    const bool Concatenation = IsChar(u'|');
    NextToken();
    TOwnedNode Node(NewToken(ttBINARY, Operator));
    // Arithmetic takes the left operand's type as it stands; the validator
    // settles it.
    Node->SetDataType(Level == ChainOr || Level == ChainAnd ? dtBoolean : Left->DataType());
    Node->SetLeftToken(Left.release());
    if (Concatenation) ExpectChar(u'|');
    TQRVExprToken* Operand = Level == ChainOr              ? ParseAnd(Right)
                             : Level == ChainAnd           ? ParseNot(Right)
                             : Level == ChainAdditive      ? ParseMultiplicative(Right)
                                                           : ParseSigned(Right);
    Node->SetRightToken(Operand);
    Height = 1 + std::max(Height, HeightOf(Operand));
    Left.reset(Checked(Node.release(), Height, At));
  }
  return Measured(Left.release(), Height);
}

TQRVExprToken* TQRVExprParser::ParseNot(TQRVParseOptions Options) {
  return IsWord(u"NOT") ? ParseNotOperator(Options) : ParsePredicate(Options);
}

TQRVExprToken* TQRVExprParser::ParseNotOperator(TQRVParseOptions Options) {
  // One NOT only: a second one is read by the primary level as a name.
  const TQRVTokenMark At = MarkToken();
  NextToken();
  TOwnedNode Node(NewToken(ttUNARY, toNOT));
  Node->SetDataType(dtBoolean);
  Node->SetLeftToken(ParsePredicate(Without(Options, {poAllowAllColumns})));
  const int32_t Height = 1 + HeightOf(Node->LeftToken());
  return Checked(Node.release(), Height, At);
}

// --- Level 4: comparisons and predicates -------------------------------------------

// The recursion of nested operands runs through the levels' own frames, so
// these stay small: what follows an operand is read by separate routines.
TQRVExprToken* TQRVExprParser::ParsePredicate(TQRVParseOptions Options) {
  return ParsePredicateTail(ParseAdditive(Options), Options);
}

// Left is the operand read (taken over).
TQRVExprToken* TQRVExprParser::ParsePredicateTail(TQRVExprToken* Operand, TQRVParseOptions Options) {
  TOwnedNode Left(Operand);
  const TQRVParseOptions Right = Without(Options, {poAllowAllColumns});
  if (IsChar(u'=') || IsChar(u'<') || IsChar(u'>')) {
    CheckNoWildcard(Left.get());
    const TQRVTokenMark At = MarkToken();
    const char16_t First = static_cast<char16_t>(FToken);
    NextToken();
    // The node stands at the token after the first character, which may be
    // the second half of "<>", "<=" and the like.
    TOwnedNode Node(NewToken(ttBINARY, toEQ));
    Node->SetDataType(dtBoolean);
    if (First == u'<')
      Node->SetTokenOperator(AcceptChar(u'>') ? toNE : AcceptChar(u'=') ? toLE : toLT);
    else if (First == u'>')
      Node->SetTokenOperator(AcceptChar(u'<') ? toNE : AcceptChar(u'=') ? toGE : toGT);
    int32_t Height = HeightOf(Left.get());
    Node->SetLeftToken(Left.release());
    Node->SetRightToken(ParseAdditive(Right));
    Height = 1 + std::max(Height, HeightOf(Node->RightToken()));
    return Checked(Node.release(), Height, At);
  }
  if (IsWord(u"NOT") && Options.Contains(poCheckForNotNull) && PeekWord(u"NULL")) return Left.release();
  if (IsWord(u"NOT") || IsWord(u"LIKE") || IsWord(u"BETWEEN") || IsWord(u"IN") || IsWord(u"IS") ||
      IsWord(u"CONTAINS") || IsWord(u"DOES")) {
    CheckNoWildcard(Left.get());
    return ParseExtPredicate(Left.release(), Right);
  }
  return Left.release();
}

// Left is the tested operand (taken over); Options are already those of a
// later operand.
TQRVExprToken* TQRVExprParser::ParseExtPredicate(TQRVExprToken* Left, TQRVParseOptions Options) {
  TOwnedNode Tested(Left);
  int32_t Height = HeightOf(Left);
  const TQRVTokenMark At = MarkToken();
  TOwnedNode Node;
  // The node stands at the token after its first word; a NOT form's node
  // therefore at the word after NOT.
  auto Begin = [&](TQRVTokenOperator Operator) {
    if (Node == nullptr) {
      Node.reset(NewToken(ttEXTBINARY, Operator));
      Node->SetDataType(dtBoolean);
      Node->AddArgument(Tested.release());
    }
    Node->SetTokenOperator(Operator);
  };
  auto Add = [&](TQRVExprToken* Argument) {
    Node->AddArgument(Argument);
    Height = std::max(Height, HeightOf(Argument));
  };
  // NOT BETWEEN, NOT LIKE and NOT IN are shaped as their plain forms.
  const bool Negated = AcceptWord(u"NOT");
  if (Negated) Begin(toNONE);
  if (AcceptWord(u"BETWEEN")) {
    Begin(Negated ? toNOTBETWEEN : toBETWEEN);
    Add(ParseAdditive(Options));
    ExpectWord(u"AND");
    Add(ParseAdditive(Options));
  } else if (AcceptWord(u"LIKE")) {
    Begin(Negated ? toNOTLIKE : toLIKE);
    Add(ParseAdditive(Options));
    if (AcceptWord(u"ESCAPE")) Add(ParsePrimary(Options));
  } else if (AcceptWord(u"IN")) {
    Begin(Negated ? toNOTIN : toIN);
    ExpectChar(u'(');
    if (!AcceptChar(u')')) {
      do Add(ParseAdditive(Options));
      while (AcceptChar(u','));
      ExpectChar(u')');
    }
  } else if (Negated) {
    RaiseExpectedWord(u"BETWEEN, LIKE, IN");
  } else if (AcceptWord(u"IS")) {
    Begin(toISNULL);
    if (AcceptWord(u"NOT")) {
      Node->SetTokenOperator(toISNOTNULL);
      if (!IsWord(u"NULL")) RaiseExpectedWord(u"NULL");
    } else if (!IsWord(u"NULL")) {
      RaiseExpectedWord(u"NULL, NOT");
    }
    TQRVExprToken* Null = NewToken(ttCONST, toNONE);
    Null->SetTokenConstant(u"NULL");
    Node->AddArgument(Null);
    NextToken();
  } else if (IsWord(u"CONTAINS")) {
    if (!Options.Contains(poAllowContains)) RaiseInvalid(Reason700NoContains);
    NextToken();
    Begin(AcceptWord(u"ANY") ? toCONTAINSANY : toCONTAINS);
    Add(ParsePrimary(Options));
  } else {
    // DOES NOT CONTAIN needs no option: texts that catalogs hold with it
    // must keep parsing.
    ExpectWord(u"DOES");
    ExpectWord(u"NOT");
    ExpectWord(u"CONTAIN");
    Begin(AcceptWord(u"ANY") ? toNOTCONTAINSANY : toNOTCONTAINS);
    Add(ParsePrimary(Options));
  }
  return Checked(Node.release(), Height + 1, At);
}

void TQRVExprParser::ParseArgumentList(TQRVExprToken* Node, TQRVParseOptions Options, int32_t& Height) {
  if (AcceptChar(u')')) return;
  do {
    TQRVExprToken* Argument = ParseOr(Options);
    Node->AddArgument(Argument);
    Height = std::max(Height, HeightOf(Argument));
  } while (AcceptChar(u','));
  ExpectChar(u')');
}

// --- Levels 5 to 7 ----------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseAdditive(TQRVParseOptions Options) {
  return ParseChain(ParseMultiplicative(Options), Options, ChainAdditive);
}

TQRVExprToken* TQRVExprParser::ParseMultiplicative(TQRVParseOptions Options) {
  return ParseChain(ParseSigned(Options), Options, ChainMultiplicative);
}

TQRVExprToken* TQRVExprParser::ParseSigned(TQRVParseOptions Options) {
  if (AcceptChar(u'+')) return ParsePrimary(Without(Options, {poAllowAllColumns}));
  if (!IsChar(u'-')) return ParsePrimary(Options);
  return ParseNegation(Options);
}

// "-" and its operand.
TQRVExprToken* TQRVExprParser::ParseNegation(TQRVParseOptions Options) {
  const TQRVTokenMark At = MarkToken();
  NextToken();
  TOwnedNode Operand(ParsePrimary(Without(Options, {poAllowAllColumns})));
  const int32_t Height = HeightOf(Operand.get());
  if (Operand->TokenType() == ttCONST) {
    const int32_t Type = Operand->DataType();
    const bool Number = Type == dtInteger || Type == dtBigInt || Type == dtFloat || Type == dtYearMonthInterval ||
                        Type == dtDayTimeInterval;
    // A number folds unless it is already negative ("--5" would read back
    // as a comment); a string takes the sign as text, and its length with
    // it, since result types are sized from Length.
    if ((Number && !StartsWithMinus(Operand->TokenConstant())) || Type == dtCharacter) {
      Operand->SetTokenConstant(u"-" + Operand->TokenConstant());
      if (Type == dtCharacter) Operand->SetLength(static_cast<int32_t>(Operand->TokenConstant().size()));
      return Measured(Operand.release(), Height);
    }
  }
  // Everything else stays an operation, NULL, Booleans, date-times and
  // bytes included: the validator decides what can be negated.
  // Like a binary node, it stands where its operand begins.
  TOwnedNode Node(NewToken(ttUNARY, toNEGATE));
  Node->AssignPos(Operand.get());
  Node->SetLeftToken(Operand.release());
  return Checked(Node.release(), Height + 1, At);
}

// --- Level 8: primaries -------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParsePrimary(TQRVParseOptions Options) {
  TQRVNestingScope Level(*this);
  switch (FToken) {
    case TokenQuotedName:
      return ParseColumnRef(Options);
    case TokenString:
    case TokenCharCode:
    case TokenInteger:
    case TokenNumber:
    case TokenBytes:
      return Measured(ParseConstant(), 1);
    case u'(':
      return ParseParenthesised(Options);
    default:
      return ParseWordPrimary(Options);
  }
}

// Words (keyword constants, sub-queries, functions, names), "*" and "?".
TQRVExprToken* TQRVExprParser::ParseWordPrimary(TQRVParseOptions Options) {
  switch (FToken) {
    case TokenName: {
      if (IsWord(u"TRUE") || IsWord(u"FALSE") || IsWord(u"NULL")) {
        TOwnedNode Node(NewToken(ttCONST, toNONE));
        Node->SetDataType(IsWord(u"NULL") ? dtNone : dtBoolean);
        Node->SetTokenConstant(TokenText());
        NextToken();
        return Measured(Node.release(), 1);
      }
      if (IsWord(u"DATE") || IsWord(u"TIME") || IsWord(u"TIMESTAMP") || IsWord(u"INTERVAL")) {
        const bool Interval = IsWord(u"INTERVAL");
        const char16_t* Wanted = Interval               ? u"interval constant"
                                 : IsWord(u"DATE")      ? u"date constant"
                                 : IsWord(u"TIMESTAMP") ? u"timestamp constant"
                                                        : u"time constant";
        TOwnedNode Node(NewToken(ttCONST, toNONE));
        if (!Interval) Node->SetDataType(IsWord(u"DATE") ? dtDate : IsWord(u"TIME") ? dtTime : dtTimestamp);
        NextToken();
        if (!IsString()) RaiseExpectedWord(Wanted);
        Node->SetTokenConstant(TokenText());
        // Only character and bytes types keep a Length; for date-times the
        // setter leaves 0.
        Node->SetLength(static_cast<int32_t>(Node->TokenConstant().size()));
        NextToken();
        if (Interval) ParseIntervalQualifier(Node.get(), true);
        return Measured(Node.release(), 1);
      }
      if (IsWord(u"SELECT") || IsWord(u"TABLE")) {
        if (!Options.Contains(poAllowQueries)) RaiseInvalid(Reason700NoQueries);
        const TQRVTokenMark At = MarkToken();
        // Select items lend their parameter permission to the sub-queries
        // inside them.
        TQRVParseOptions Inner = Without(Options, {poAllowInto});
        if (Options.Contains(poAllowQueryParameters)) Inner.Include(poAllowParameters);
        BeginLiteral();
        TQRVExprToken* Node = ParseQuery(Inner);
        Node->SetTokenConstant(EndLiteral());
        return Checked(Node, HeightOf(Node), At);
      }
      const TQRVTokenOperator Function = LookupFunction();
      if (Function != toNONE) {
        const TQRVTokenMark At = MarkToken();
        TQRVExprToken* Node = CallFunctionRoutine(Function, Options);
        return Checked(Node, HeightOf(Node), At);
      }
      return ParseNameRef(Options);
    }
    case u'*': {
      if (!Options.Contains(poAllowAllColumns)) RaiseInvalid(Reason700NoWildcard);
      TOwnedNode Node(NewToken(ttCOLUMNREF, toNONE));
      Node->SetName(u"*");
      Node->AddArgument(nullptr);
      Node->AddArgument(nullptr);
      NextToken();
      return Measured(Node.release(), 1);
    }
    case u'?': {
      if (!Options.Contains(poAllowParameters)) RaiseInvalid(Reason700NoParameters);
      TOwnedNode Node(NewToken(ttDYNPARAMREF, toNONE));
      NextToken();
      return Measured(Node.release(), 1);
    }
    default:
      RaiseExpectedWord(u"expression");
  }
}

// A literal token: strings, character codes, numbers and bytes.
TQRVExprToken* TQRVExprParser::ParseConstant() {
  TOwnedNode Node(NewToken(ttCONST, toNONE));
  switch (FToken) {
    case TokenString:
      Node->SetDataType(dtCharacter);
      Node->SetTokenConstant(TokenText());
      Node->SetLength(static_cast<int32_t>(Node->TokenConstant().size()));
      break;
    case TokenCharCode: {
      const std::u16string Raw = RawTokenText();
      char16_t Code = 0;
      if (!IsCharCodeText(Raw) || !TryCharCodeText(Raw, Code)) RaiseExpectedWord(u"character constant");
      Node->SetDataType(dtCharacter);
      Node->SetTokenConstant(std::u16string(1, Code));
      Node->SetLength(1);
      break;
    }
    case TokenInteger:
    case TokenNumber: {
      const std::u16string Text = TokenText();
      int64_t Whole = 0;
      double Real = 0;
      if (FToken == TokenInteger && TryTextToInt64(Text, Whole))
        Node->SetDataType(Whole >= INT32_MIN && Whole <= INT32_MAX ? dtInteger : dtBigInt);
      else if (TryTextToFloat(Text, Real))
        Node->SetDataType(dtFloat);
      else
        RaiseExpectedWord(u"numeric constant");
      Node->SetTokenConstant(Text);
      break;
    }
    default:  // TokenBytes
      Node->SetDataType(dtBytes);
      Node->SetTokenConstant(TokenText());
      Node->SetLength(static_cast<int32_t>(Node->TokenConstant().size() / 2));
      break;
  }
  NextToken();
  return Node.release();
}

// "(": a parenthesised expression, a row value, or a date-time difference
// with its interval qualifier.
TQRVExprToken* TQRVExprParser::ParseParenthesised(TQRVParseOptions Options) {
  NextToken();
  TQRVParseOptions Inner = Without(Options, {poForceRowValues, poAllowAllColumns});
  if (!IsChar(u'(')) Inner.Exclude(poAllowRowValues);
  return ParseParenthesisedTail(ParseOr(Inner), Options);
}

// Inner is the first expression read after "(" (taken over).
TQRVExprToken* TQRVExprParser::ParseParenthesisedTail(TQRVExprToken* Inner, TQRVParseOptions Options) {
  TOwnedNode Result(Inner);
  int32_t Height = HeightOf(Inner);
  Result->SetParentheses(true);
  const bool RowValue = IsChar(u',') || Options.Contains(poForceRowValues);
  if (RowValue) {
    if (!Options.Contains(poAllowRowValues)) RaiseInvalid(Reason700NoRowValues);
    const TQRVTokenMark At = MarkToken();
    TOwnedNode Row(NewToken(ttROWVALUE, toNONE));
    Row->AssignPos(Result.get());
    Result->SetParentheses(false);
    Row->AddArgument(Result.release());
    while (AcceptChar(u',')) {
      TQRVExprToken* Item = ParseOr(Without(Options, {poForceRowValues, poAllowRowValues, poAllowAllColumns}));
      Row->AddArgument(Item);
      Height = std::max(Height, HeightOf(Item));
    }
    Result.reset(Checked(Row.release(), ++Height, At));
  }
  ExpectChar(u')');
  if (!RowValue && Result->TokenOperator() == toSUB && ParseIntervalQualifier(Result.get(), false))
    Result->SetTokenOperator(toSUBINTERVAL);
  return Measured(Result.release(), Height);
}

// --- References ----------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseNameRef(TQRVParseOptions Options) {
  if (!PeekChar(u'(')) return ParseColumnRef(Options);
  if (Options.Contains(poNoUDFs)) RaiseInvalid(Reason700NoUDFs);
  const TQRVTokenMark At = MarkToken();
  TOwnedNode Node(NewToken(ttFUNCREF, toUDF));
  Node->SetName(TokenText());
  NextToken();
  ExpectChar(u'(');
  int32_t Height = 0;
  ParseArgumentList(Node.get(), Without(Options, {poAllowAllColumns}), Height);
  return Checked(Node.release(), Height + 1, At);
}

TQRVExprToken* TQRVExprParser::ParseColumnRef(TQRVParseOptions Options) {
  const TQRVTokenMark At = MarkToken();
  TOwnedNode Node(NewToken(ttCOLUMNREF, toNONE));
  Node->SetName(TokenText());
  NextToken();
  if (IsChar(u'.')) {
    // Without the option the expression's owner decides; where it allows
    // a qualifier, the qualifier is read and dropped.
    if (Options.Contains(poAllowTableQualifier))
      Node->SetSourceName(Node->Name());
    else if (FExpr == nullptr || !FExpr->AllowTableQualifier())
      RaiseInvalid(Reason700NoTableQualifier);
    Node->SetName(u"");
    NextToken();
    if (IsChar(u'*')) {
      if (!Options.Contains(poAllowAllColumns) || PeekChar(u'[')) RaiseInvalid(Reason700NoWildcard);
    } else if (!IsName()) {
      RaiseExpectedWord(u"column name");
    }
    Node->SetName(TokenText());
    NextToken();
  }
  // Heights of the places below the node: element clause and its index,
  // collation clause and its name, direction clause.
  int32_t Height = 0;
  if (AcceptChar(u'[')) {
    TQRVExprToken* Element = NewToken(ttCLAUSE, toNONE);
    Node->AddArgument(Element);
    TQRVExprToken* Index = ParseAdditive(Without(Options, {poAllowAllColumns}));
    Element->AddArgument(Index);
    Height = 1 + HeightOf(Index);
    ExpectChar(u']');
  } else {
    Node->AddArgument(nullptr);
  }
  ParseCollateAndDirection(Node.get(), Options);
  if (Node->ArgumentTokens(ColumnRefSlot::Collate) != nullptr) Height = std::max(Height, 2);
  if (Node->ArgumentTokens(ColumnRefSlot::Direction) != nullptr) Height = std::max(Height, 1);
  return Checked(Node.release(), Height + 1, At);
}

void TQRVExprParser::ParseCollateAndDirection(TQRVExprToken* Node, TQRVParseOptions Options) {
  if (!Options.Contains(poNoCollationRef) && IsWord(u"COLLATE")) {
    TQRVExprToken* Collate = NewToken(ttCLAUSE, toCOLLATE);
    Node->AddArgument(Collate);
    NextToken();
    Collate->AddArgument(ParseCollationRef());
  } else {
    Node->AddArgument(nullptr);
  }
  if (!Options.Contains(poAllowDirection)) return;
  if (IsWord(u"ASC") || IsWord(u"ASCENDING") || IsWord(u"DESC") || IsWord(u"DESCENDING")) {
    Node->AddArgument(NewToken(ttCLAUSE, IsWord(u"ASC") || IsWord(u"ASCENDING") ? toASC : toDESC));
    NextToken();
  } else {
    Node->AddArgument(nullptr);
  }
}

TQRVExprToken* TQRVExprParser::ParseCollationRef() {
  if (!IsName()) RaiseExpectedWord(u"collation name");
  TOwnedNode Node(NewToken(ttCOLLATIONREF, toNONE));
  Node->SetName(TokenText());
  NextToken();
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseProcRef(TQRVParseOptions Options) {
  const TQRVTokenMark At = MarkToken();
  TOwnedNode Node(NewToken(ttPROCREF, toNONE));
  Node->SetName(TokenText());
  NextToken();
  int32_t Height = 0;
  if (AcceptChar(u'(')) ParseArgumentList(Node.get(), Without(Options, {poAllowAllColumns}), Height);
  return Checked(Node.release(), Height + 1, At);
}

void TQRVExprParser::CheckNoWildcard(const TQRVExprToken* Node) {
  if (Node != nullptr && Node->TokenType() == ttCOLUMNREF && Node->Name() == u"*") RaiseInvalid(Reason700NoWildcard);
}

// --- Conditions of the query clauses ------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseJoinCondition(TQRVParseOptions Options) {
  return ParseOr(With(Options, {poAllowRowValues}));
}

TQRVExprToken* TQRVExprParser::ParseWhereCondition(TQRVParseOptions Options) {
  return ParseOr(With(Options, {poAllowRowValues, poAllowContains}));
}

TQRVExprToken* TQRVExprParser::ParseHavingCondition(TQRVParseOptions Options) {
  return ParseOr(With(Options, {poAllowRowValues, poAllowAggregates}));
}

}  // namespace qrv
