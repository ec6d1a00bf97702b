// Built-in function calls: the written form of every function word, the
// ttFUNCREF node each builds with its preset result type, and the order of
// its arguments, which the evaluator, validator and builder read by
// position.
//
// Most functions are a fixed list of arguments between parentheses with a
// word or a comma between them; those are described by a table and read
// by one routine. The rest (no arguments, aggregates, CAST, CASE,
// EXTRACT, TRIM and a few optional forms) have routines of their own.
// Every routine holds its node in an owning guard, so an error thrown
// while reading an argument frees what was built.
#include <array>
#include <string>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_internal.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

// How one argument is read.
enum class TArgKind : uint8_t {
  Additive,   // ParseAdditive, without "*"
  Or,         // ParseOr, without "*"
  OrAsGiven,  // ParseOr with the caller's options unchanged
  Primary,    // ParsePrimary, without "*"
  Predicate,  // ParsePredicate, without "*"
  Cursor,     // a cursor name
  Statement,  // a statement name
};

struct TArgStep {
  TArgKind Kind = TArgKind::Additive;
  // Before every argument but the first: "," for the comma alone, else a
  // word that may stand instead of the comma.
  std::u16string_view Separator;
  // An optional last argument, present when its separator is.
  bool Optional = false;
};

struct TFixedForm {
  int32_t DataType = dtNone;
  std::array<TArgStep, 3> Steps{};
  int32_t Count = 0;
};

constexpr TFixedForm Form(int32_t DataType, TArgKind Kind) { return {DataType, {{{Kind, {}, false}}}, 1}; }
constexpr TFixedForm Form(int32_t DataType, TArgKind First, std::u16string_view Separator, TArgKind Second,
                          bool Optional = false) {
  return {DataType, {{{First, {}, false}, {Second, Separator, Optional}}}, 2};
}
constexpr TFixedForm Form(int32_t DataType, TArgKind First, std::u16string_view Separator1, TArgKind Second,
                          std::u16string_view Separator2, TArgKind Third, bool Optional = false) {
  return {DataType, {{{First, {}, false}, {Second, Separator1, false}, {Third, Separator2, Optional}}}, 3};
}

// The functions read by ParseFixedFunction; Count 0 for any other.
constexpr TFixedForm FixedForm(TQRVTokenOperator Operator) {
  using enum TArgKind;
  switch (Operator) {
    case toABS:
      return Form(dtNone, Additive);
    case toACOS:
    case toASIN:
    case toATAN:
    case toCOS:
    case toCOT:
    case toDEGREES:
    case toEXP:
    case toLOG:
    case toLOG10:
    case toRADIANS:
    case toSIN:
    case toSQRT:
    case toTAN:
      return Form(dtFloat, Additive);
    case toATAN2:
      return Form(dtFloat, Additive, u",", Additive);
    case toBOF:
    case toEOF:
    case toSENSITIVE:
      return Form(dtBoolean, Cursor);
    case toCOLCOUNT:
    case toROWCOUNT:
      return Form(dtInteger, Cursor);
    case toCOLNAME:
      return Form(dtCharacter, Cursor, u",", Additive);
    case toROWSAFFECTED:
      return Form(dtInteger, Statement);
    case toSTMTRESULT:
      return Form(dtBoolean, Statement);
    case toCARDINALITY:
      return Form(dtNone, Predicate);
    case toCEILING:
    case toFLOOR:
      return Form(dtBigInt, Additive);
    case toCONCAT:
      return Form(dtCharacter, Additive, u"WITH", Additive);
    case toEXISTS:
      return Form(dtBoolean, Primary);
    case toIIF:
      return Form(dtNone, OrAsGiven, u"THEN", OrAsGiven, u"ELSE", OrAsGiven);
    case toIFNULL:
      return Form(dtNone, Or, u"THEN", Or, u"ELSE", Or);
    case toNULLIF:
      return Form(dtNone, Or, u",", Or);
    case toLASTIDENTITY:
      return Form(dtInteger, Additive, u",", Additive);
    case toLEFT:
    case toRIGHT:
    case toREPEATSTR:
      return Form(dtCharacter, Additive, u"FOR", Additive);
    case toLENGTH:
    case toSIGN:
      return Form(dtInteger, Additive);
    case toLOWER:
    case toUPPER:
      return Form(dtCharacter, Additive);
    case toOCCURS:
    case toPOS:
      return Form(dtInteger, Additive, u"IN", Additive);
    case toPOWER:
      return Form(dtFloat, Additive, u"TO", Additive);
    case toQUOTEDSTR:
      return Form(dtCharacter, Additive, u"USING", Additive, true);
    case toREPLACE:
      return Form(dtCharacter, Additive, u"WITH", Additive, u"IN", Additive);
    case toROUND:
    case toTRUNCATE:
      return Form(dtNone, Additive, u"TO", Primary, true);
    case toSUBSTRING:
      return Form(dtCharacter, Additive, u"FROM", Additive, u"FOR", Additive, true);
    default:
      return {};
  }
}

// Result types of the functions written without arguments.
int32_t NoArgType(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toABORTED:
    case toLOADINGUPDATES:
      return dtBoolean;
    case toERRORCODE:
      return dtInteger;
    case toPI:
      return dtFloat;
    case toCURVERSION:
      return dtDecimal;
    default:  // names and messages
      return dtCharacter;
  }
}

struct TExtractField {
  std::u16string_view Word;
  TQRVTokenOperator Operator;
};
constexpr TExtractField ExtractFields[] = {
    {u"YEAR", toEXTRACTYEAR},     {u"MONTH", toEXTRACTMONTH},         {u"WEEK", toEXTRACTWEEK},
    {u"DAY", toEXTRACTDAY},       {u"DAYOFWEEK", toEXTRACTDAYOFWEEK}, {u"DAYOFYEAR", toEXTRACTDAYOFYEAR},
    {u"HOUR", toEXTRACTHOUR},     {u"MINUTE", toEXTRACTMINUTE},       {u"SECOND", toEXTRACTSECOND},
    {u"MSECOND", toEXTRACTMSECOND}};

// An operand of a simple CASE's equality that the equality would not read
// back without parentheses is marked as written in them, so that "CASE
// a = b WHEN TRUE" reads as "CASE (a = b) WHEN TRUE" does and its
// condition is written "(a = b) = TRUE".
void EncloseComparedOperand(TQRVExprToken* Node) {
  const TQRVTokenOperator Operator = Node->TokenOperator();
  const bool BelowSum = (Node->TokenType() == ttBINARY && (Operator == toAND || Operator == toOR ||
                                                           exprdetail::IsComparison(Operator))) ||
                        (Node->TokenType() == ttUNARY && Operator == toNOT) || Node->TokenType() == ttEXTBINARY;
  if (BelowSum) Node->SetParentheses(true);
}

}  // namespace

// --- Shared steps ------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::BeginFunction(TQRVTokenOperator Operator, int32_t DataType) {
  TQRVOwnedNode Node(NewToken(ttFUNCREF, Operator));
  Node->SetDataType(DataType);
  NextToken();
  return Node.release();
}

bool TQRVExprParser::ParseSeparator(std::u16string_view Word, bool Optional) {
  if (Word == u",") {
    if (AcceptChar(u',')) return true;
    if (Optional) return false;
    RaiseExpectedChar(u',');
  }
  if (AcceptWord(Word) || AcceptChar(u',')) return true;
  if (Optional) return false;
  std::u16string Wanted(Word);
  Wanted += u" or ,";
  RaiseExpectedWord(Wanted);
}

// --- Fixed argument lists -------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseFixedFunction(TQRVParseOptions Options) {
  const TQRVTokenOperator Operator = LookupFunction();
  const TFixedForm Fixed = FixedForm(Operator);
  if (Fixed.Count == 0) throw Exception(u"The function has no fixed argument list");
  TQRVOwnedNode Node(BeginFunction(Operator, Fixed.DataType));
  const TQRVParseOptions Inner = Without(Options, {poAllowAllColumns});
  ExpectChar(u'(');
  for (int32_t I = 0; I < Fixed.Count; ++I) {
    const TArgStep& Step = Fixed.Steps[static_cast<size_t>(I)];
    if (I > 0 && !ParseSeparator(Step.Separator, Step.Optional)) break;
    switch (Step.Kind) {
      case TArgKind::Additive:
        Node->AddArgument(ParseAdditive(Inner));
        break;
      case TArgKind::Or:
        Node->AddArgument(ParseOr(Inner));
        break;
      case TArgKind::OrAsGiven:
        Node->AddArgument(ParseOr(Options));
        break;
      case TArgKind::Primary:
        Node->AddArgument(ParsePrimary(Inner));
        break;
      case TArgKind::Predicate:
        Node->AddArgument(ParsePredicate(Inner));
        break;
      case TArgKind::Cursor:
        Node->AddArgument(ParseCursorName());
        break;
      case TArgKind::Statement:
        Node->AddArgument(ParseStatementRef());
        break;
    }
  }
  ExpectChar(u')');
  return Node.release();
}

// --- Functions without arguments -------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseNoArgFunction(TQRVParseOptions Options) {
  const TQRVTokenOperator Operator = LookupFunction();
  if ((Operator == toERRORCODE || Operator == toERRORMSG) && !Options.Contains(poAllowExceptionHandling))
    RaiseInvalid(Reason700NoExceptionHandling);
  TQRVOwnedNode Node(BeginFunction(Operator, NoArgType(Operator)));
  if (Operator == toCURGUID) {
    Node->SetSubType(subGUID);
    // A GUID's text form: 32 hexadecimal digits, four hyphens, two braces.
    Node->SetLength(38);
  }
  if (Operator == toCURVERSION) Node->SetScale(2);
  if (AcceptChar(u'(')) ExpectChar(u')');
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseCurrentDateTime(TQRVParseOptions) {
  const TQRVTokenOperator Operator = LookupFunction();
  TQRVOwnedNode Node(BeginFunction(Operator, Operator == toCURDATE   ? dtDate
                                             : Operator == toCURTIME ? dtTime
                                                                     : dtTimestamp));
  if (AcceptChar(u'(')) {
    if (IsWord(u"UTC")) {
      Node->AddArgument(TextConstant(*this, dtCharacter, u"UTC"));
      NextToken();
    }
    ExpectChar(u')');
  }
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseInTransaction(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(toINTRANS, dtBoolean));
  if (AcceptChar(u'(')) {
    Node->AddArgument(ParseAdditive(Without(Options, {poAllowAllColumns})));
    ExpectChar(u')');
  }
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseRand(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(toRAND, dtFloat));
  if (AcceptChar(u'(') && !AcceptChar(u')')) {
    AcceptWord(u"RANGE");
    Node->AddArgument(ParseAdditive(Without(Options, {poAllowAllColumns})));
    ExpectChar(u')');
  }
  return Node.release();
}

// --- Aggregates ------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseAggregate(TQRVParseOptions Options) {
  if (!Options.Contains(poAllowAggregates)) RaiseInvalid(Reason700NoAggregates);
  const TQRVTokenOperator Operator = LookupFunction();
  TQRVOwnedNode Node(BeginFunction(Operator, dtNone));
  ExpectChar(u'(');
  if (Operator != toMAX && Operator != toMIN && AcceptWord(u"DISTINCT")) Node->SetTokenID(1);
  Node->AddArgument(ParseAdditive(Without(Options, {poAllowAllColumns})));
  ExpectChar(u')');
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseCount(TQRVParseOptions Options) {
  if (!Options.Contains(poAllowAggregates)) RaiseInvalid(Reason700NoAggregates);
  TQRVOwnedNode Node(BeginFunction(toCOUNT, dtNone));
  ExpectChar(u'(');
  // COUNT(*) counts rows wherever aggregates stand; with DISTINCT the "*"
  // is only what the caller allows.
  if (AcceptWord(u"DISTINCT")) {
    Node->SetTokenID(1);
    Node->AddArgument(ParseAdditive(Options));
  } else {
    Node->AddArgument(ParseAdditive(With(Options, {poAllowAllColumns})));
  }
  ExpectChar(u')');
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseList(TQRVParseOptions Options) {
  if (!Options.Contains(poAllowAggregates)) RaiseInvalid(Reason700NoAggregates);
  TQRVOwnedNode Node(BeginFunction(toLIST, dtNone));
  const TQRVParseOptions Inner = Without(Options, {poAllowAllColumns});
  ExpectChar(u'(');
  int32_t ID = 0;
  if (AcceptWord(u"DISTINCT")) ID |= 1;
  if (AcceptWord(u"ORDERED")) ID |= 2;
  Node->SetTokenID(ID);
  Node->AddArgument(ParseAdditive(Inner));
  if (ParseSeparator(u"USING", true)) Node->AddArgument(ParseAdditive(Inner));
  ExpectChar(u')');
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseCoalesce(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(toCOALESCE, dtNone));
  ExpectChar(u'(');
  do Node->AddArgument(ParseOr(Without(Options, {poAllowAllColumns})));
  while (AcceptChar(u','));
  ExpectChar(u')');
  return Node.release();
}

// --- CAST and its format clauses ---------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseCast(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(toCAST, dtNone));
  ExpectChar(u'(');
  Node->AddArgument(ParseOr(Without(Options, {poAllowAllColumns})));
  ParseSeparator(u"AS", false);
  TQRVExprToken* Type = NewToken(ttDATATYPE, toNONE);
  Node->AddArgument(Type);
  ParseDataType(Type, Options, false, false);
  ParseFormatClauses(Node.get());
  ExpectChar(u')');
  return Node.release();
}

// The clauses are read in one order, the order IMPORT and EXPORT read
// them in, so one text means the same in all three places.
void TQRVExprParser::ParseFormatClauses(TQRVExprToken* Node) {
  const TQRVParseOptions None{};
  auto Literal = [&](std::u16string_view Word) {
    ExpectWord(Word);
    return ParsePrimary(None);
  };
  if (AcceptWord(u"DATE"))
    Node->AddArgument(Literal(u"FORMAT"));
  else
    Node->AddArgument(nullptr);
  if (AcceptWord(u"TIME")) {
    TQRVExprToken* Format = Literal(u"FORMAT");
    Node->AddArgument(Format);
    if (AcceptWord(u"AM")) {
      Format->AddArgument(Literal(u"LITERAL"));
      ExpectWord(u"PM");
      Format->AddArgument(Literal(u"LITERAL"));
    } else {
      Format->AddArgument(nullptr);
      Format->AddArgument(nullptr);
    }
  } else {
    Node->AddArgument(nullptr);
  }
  if (AcceptWord(u"DECIMAL"))
    Node->AddArgument(Literal(u"CHAR"));
  else
    Node->AddArgument(nullptr);
  if (AcceptWord(u"BOOLEAN")) {
    TQRVExprToken* Clause = NewToken(ttCLAUSE, toNONE);
    Node->AddArgument(Clause);
    ExpectWord(u"TRUE");
    Clause->AddArgument(Literal(u"LITERAL"));
    ExpectWord(u"FALSE");
    Clause->AddArgument(Literal(u"LITERAL"));
  } else {
    Node->AddArgument(nullptr);
  }
}

// --- EXTRACT, TRIM ----------------------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseExtract(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(toEXTRACT, dtInteger));
  ExpectChar(u'(');
  for (const TExtractField& Field : ExtractFields)
    if (IsWord(Field.Word)) Node->SetTokenOperator(Field.Operator);
  if (Node->TokenOperator() == toEXTRACT)
    RaiseExpectedWord(u"YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND");
  NextToken();
  ParseSeparator(u"FROM", false);
  Node->AddArgument(ParseAdditive(Without(Options, {poAllowAllColumns})));
  ExpectChar(u')');
  return Node.release();
}

TQRVExprToken* TQRVExprParser::ParseTrim(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(toTRIM, dtCharacter));
  const TQRVParseOptions Inner = Without(Options, {poAllowAllColumns});
  ExpectChar(u'(');
  if (IsWord(u"LEADING"))
    Node->SetTokenOperator(toTRIMLEADING);
  else if (IsWord(u"TRAILING"))
    Node->SetTokenOperator(toTRIMTRAILING);
  else if (IsWord(u"BOTH"))
    Node->SetTokenOperator(toTRIMBOTH);
  else
    RaiseExpectedWord(u"LEADING, TRAILING, BOTH");
  NextToken();
  Node->AddArgument(ParsePrimary(Inner));
  ParseSeparator(u"FROM", false);
  Node->AddArgument(ParseAdditive(Inner));
  ExpectChar(u')');
  return Node.release();
}

// Shaped as TRIM with a blank as the trim character, so the evaluator has
// one form to run.
TQRVExprToken* TQRVExprParser::ParseBlankTrim(TQRVParseOptions Options) {
  TQRVOwnedNode Node(BeginFunction(LookupFunction(), dtCharacter));
  ExpectChar(u'(');
  Node->AddArgument(TextConstant(*this, dtCharacter, u" "));
  Node->AddArgument(ParseAdditive(Without(Options, {poAllowAllColumns})));
  ExpectChar(u')');
  return Node.release();
}

// --- CASE -------------------------------------------------------------------------------------------------

// Conditions and results pair up one to one; the last pair is an
// always-true default with the ELSE value or NULL, so the evaluator needs
// no special end case. A simple CASE compares a copy of its operand in
// every condition.
TQRVExprToken* TQRVExprParser::ParseCase(TQRVParseOptions Options) {
  const TQRVParseOptions Inner = Without(Options, {poAllowAllColumns});
  TQRVOwnedNode Node(BeginFunction(toICASE, dtNone));
  TQRVExprToken* Conditions = NewToken(ttFUNCREF, toCASEOPTION);
  Node->AddArgument(Conditions);
  TQRVExprToken* Results = NewToken(ttFUNCREF, toCASERESULT);
  Node->AddArgument(Results);
  // Outside the tree until END: the guard frees it on every path.
  TQRVOwnedNode Operand;
  if (!IsWord(u"WHEN")) {
    Operand.reset(ParseOr(Inner));
    EncloseComparedOperand(Operand.get());
  }
  ExpectWord(u"WHEN");
  do {
    if (Operand != nullptr) {
      TQRVExprToken* Equal = NewToken(ttBINARY, toEQ);
      Conditions->AddArgument(Equal);
      Equal->SetDataType(dtBoolean);
      Equal->SetLeftToken(CopyTokenTree(Operand.get()));
      Equal->SetRightToken(ParseOr(Inner));
      EncloseComparedOperand(Equal->RightToken());
    } else {
      Conditions->AddArgument(ParseOr(Inner));
    }
    ExpectWord(u"THEN");
    Results->AddArgument(ParseOr(Inner));
  } while (AcceptWord(u"WHEN"));
  TQRVExprToken* Default = TextConstant(*this, dtBoolean, u"TRUE");
  Default->SetTokenOperator(toDEFAULT);
  Conditions->AddArgument(Default);
  if (AcceptWord(u"ELSE"))
    Results->AddArgument(ParseOr(Inner));
  else
    Results->AddArgument(TextConstant(*this, dtNone, u"NULL"));
  ExpectWord(u"END");
  return Node.release();
}

}  // namespace qrv
