// The readers of stored routines and scripts: FUNCTION, PROCEDURE, SCRIPT,
// JOB and TRIGGER texts into routine nodes, with the parameter lists and
// function results that the CREATE and ALTER readers share.
//
// The texts are the definition texts that CREATE and ALTER keep (the
// keyword, the name as a quoted identifier, then the text as written), or
// a script as submitted. The routine node is made at the name and every
// part hangs in it as soon as it is read, so an error frees it whole.
#include <string>
#include <string_view>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

// --- Routine readers --------------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseFunctionRoutine(TQRVParseOptions Options) {
  return ParseRoutine(u"FUNCTION", &TQRVExprParser::ParseFunctionName, With(Options, {poAllowOutParameters}),
                      Options);
}

TQRVExprToken* TQRVExprParser::ParseProcedureRoutine(TQRVParseOptions Options) {
  return ParseRoutine(u"PROCEDURE", &TQRVExprParser::ParseProcedureName, With(Options, {poAllowOutParameters}),
                      Options);
}

TQRVExprToken* TQRVExprParser::ParseScriptRoutine(TQRVParseOptions Options) {
  return ParseRoutine(u"SCRIPT", nullptr, With(Options, {poAllowOutParameters}), Options);
}

TQRVExprToken* TQRVExprParser::ParseJobRoutine(TQRVParseOptions Options) {
  return ParseRoutine(u"JOB", &TQRVExprParser::ParseJobName, With(Options, {poNoParameters}), Options);
}

TQRVExprToken* TQRVExprParser::ParseTriggerRoutine(TQRVParseOptions Options) {
  return ParseRoutine(u"TRIGGER", &TQRVExprParser::ParseTriggerName, With(Options, {poNoParameters}), Options);
}

TQRVExprToken* TQRVExprParser::ParseRoutine(std::u16string_view Keyword, TQRVExprToken* (TQRVExprParser::*Reader)(),
                                            TQRVParseOptions ListOptions, TQRVParseOptions BodyOptions) {
  ExpectWord(Keyword);
  const TQRVTokenMark At = MarkToken();
  TQRVOwnedNode Routine(Reader != nullptr ? (this->*Reader)() : NewToken(ttSCRIPT, toNONE));
  ParseRoutineParts(Routine.get(), ListOptions, BodyOptions);
  TQRVExprToken* Done = Routine.release();
  return Checked(Done, HeightOf(Done), At);
}

void TQRVExprParser::ParseRoutineParts(TQRVExprToken* Routine, TQRVParseOptions ListOptions,
                                       TQRVParseOptions BodyOptions) {
  const TQRVTokenType Kind = Routine->TokenType();
  const bool Job = Kind == ttJOB;
  const bool Trigger = Kind == ttTRIGGER;
  const bool Function = Kind == ttFUNCTION;
  // Jobs and triggers are stored without a parameter list and take none.
  Routine->AddArgument(ParseParameterList(Job || Trigger ? With(ListOptions, {poNoParameters}) : ListOptions));
  Routine->AddArgument(Trigger ? NewRowVariableClause() : nullptr);
  if (Function) {
    ExpectWord(u"RETURNS");
    Routine->AddArgument(ParseFunctionResult());
  } else {
    Routine->AddArgument(nullptr);
  }
  Routine->AddArgument(nullptr);
  if ((Function || Kind == ttPROCEDURE) && AcceptWord(u"EXTERNAL")) {
    ExpectWord(u"NAME");
    Routine->AddArgument(ParseModuleName());
    Routine->AddArgument(nullptr);
    // Text after the module name would be dropped unread, as after a body.
    if (BodyOptions.Contains(poCheckEndRoutine) && FToken != TokenEnd) RaiseExpectedWord(u"end of expression");
    return;
  }
  Routine->AddArgument(nullptr);
  Routine->AddArgument(ParseBeginBlock(Function ? With(BodyOptions, {poRequireReturn}) : BodyOptions));
}

// --- Parameters and results --------------------------------------------------------------

TQRVExprToken* TQRVExprParser::ParseParameterList(TQRVParseOptions Options) {
  TQRVOwnedNode List(NewToken(ttCLAUSE, toNONE));
  if (Options.Contains(poNoParameters) || !AcceptChar(u'(')) return List.release();
  if (AcceptChar(u')')) return List.release();
  do List->AddArgument(ParseParameter(Options));
  while (AcceptChar(u','));
  ExpectChar(u')');
  return List.release();
}

TQRVExprToken* TQRVExprParser::ParseParameter(TQRVParseOptions Options) {
  TQRVTokenOperator Mode = toINPUT;
  if (IsWord(u"OUT") || IsWord(u"INOUT")) {
    if (!Options.Contains(poAllowOutParameters)) RaiseInvalid(Reason700NoOutParameters);
    Mode = IsWord(u"OUT") ? toOUTPUT : toINPUTOUTPUT;
    NextToken();
  } else {
    AcceptWord(u"IN");
  }
  TQRVOwnedNode Parameter(ParseParameterName());
  Parameter->SetTokenOperator(Mode);
  TQRVExprToken* Type = NewToken(ttDATATYPE, toNONE);
  Parameter->AddArgument(Type);
  ParseDataType(Type, Options, false, false);
  Parameter->AddArgument(AcceptWord(u"DESCRIPTION") ? ParsePrimary({}) : nullptr);
  return Parameter.release();
}

TQRVExprToken* TQRVExprParser::ParseFunctionResult() {
  TQRVOwnedNode Result(NewToken(ttCLAUSE, toNONE));
  TQRVExprToken* Parameter = NewToken(ttPARAM, toRESULT);
  Result->AddArgument(Parameter);
  Parameter->SetName(u"Result");
  TQRVExprToken* Type = NewToken(ttDATATYPE, toNONE);
  Parameter->AddArgument(Type);
  ParseDataType(Type, {}, false, false);
  return Result.release();
}

TQRVExprToken* TQRVExprParser::NewRowVariableClause() {
  TQRVOwnedNode Clause(NewToken(ttCLAUSE, toNONE));
  for (const int32_t Row : {RowVariable::Old, RowVariable::New}) {
    TQRVExprToken* Variable = NewToken(ttROWVARIABLE, toNONE);
    Clause->AddArgument(Variable);
    Variable->SetTokenID(Row);
  }
  return Clause.release();
}

// --- Definition texts ---------------------------------------------------------------------

std::u16string RoutineDefinitionText(std::u16string_view Keyword, std::u16string_view Name, bool LineBreak,
                                     std::u16string_view Span) {
  std::u16string Text(Keyword);
  Text += u' ';
  Text += QuoteText(Name, u'"');
  Text += LineBreak ? u"\r\n" : u" ";
  Text += Span;
  return Text;
}

}  // namespace qrv
