// The CREATE and ALTER bodies of indexes, text indexes, views, triggers,
// functions and procedures. Both verbs call the same reader, so an ALTER
// restates the whole definition.
//
// Views, triggers, functions and procedures keep source text that the
// catalog stores and parses again on every load. Each such text is read
// here with the very set it is read back with (qrvexpr_options.h), not
// with the statement's, so that CREATE never stores a definition that no
// later load can read.
#include <string>
#include <string_view>

#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

struct TTriggerEvent {
  std::u16string_view Word;
  TQRVTokenOperator Before;
  TQRVTokenOperator After;
  TQRVTokenOperator Error;
};
constexpr TTriggerEvent TriggerEvents[] = {
    {u"ALL", toBEFOREALL, toAFTERALL, toERRORALL},
    {u"INSERT", toBEFOREINSERT, toAFTERINSERT, toERRORINSERT},
    {u"UPDATE", toBEFOREUPDATE, toAFTERUPDATE, toERRORUPDATE},
    {u"DELETE", toBEFOREDELETE, toAFTERDELETE, toERRORDELETE},
    {u"LOAD", toBEFORELOAD, toAFTERLOAD, toERRORLOAD},
};

// Only triggers that run on updates may name the columns they watch.
bool TakesColumnList(TQRVTokenOperator Timing) {
  return Timing == toAFTERALL || Timing == toAFTERUPDATE || Timing == toBEFOREALL || Timing == toBEFOREUPDATE;
}

bool IsTrailingBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }

}  // namespace

// --- Shared -------------------------------------------------------------------------------

std::u16string TQRVExprParser::EndTrimmedLiteral() {
  std::u16string Text = EndLiteral();
  while (!Text.empty() && IsTrailingBlank(Text.back())) Text.pop_back();
  return Text;
}

TQRVExprToken* TQRVExprParser::ParseOptionalValue(std::u16string_view Word) {
  return AcceptWord(Word) ? ParsePrimary({}) : nullptr;
}

// --- Indexes ------------------------------------------------------------------------------

void TQRVExprParser::ParseIndexDefinition(TQRVExprToken* Statement, TQRVParseOptions Options) {
  Statement->AddArgument(ParseIndexName());
  ExpectWord(u"ON");
  Statement->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
  ExpectChar(u'(');
  TQRVExprToken* Columns = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Columns);
  do {
    TQRVExprToken* Column = ParseColumnName();
    Columns->AddArgument(Column);
    Column->AddArgument(nullptr);
    ParseCollateAndDirection(Column, TQRVParseOptions{poAllowDirection});
  } while (AcceptChar(u','));
  ExpectChar(u')');
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
}

void TQRVExprParser::ParseTextIndexDefinition(TQRVExprToken* Statement, TQRVParseOptions Options) {
  Statement->AddArgument(ParseIndexName());
  ExpectWord(u"ON");
  Statement->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
  ExpectChar(u'(');
  TQRVExprToken* Columns = NewToken(ttCLAUSE, toNONE);
  Statement->AddArgument(Columns);
  TQRVExprToken* Column = ParseColumnName();
  Columns->AddArgument(Column);
  Column->AddArgument(nullptr);
  // Words are indexed as the column keeps them: no direction.
  ParseCollateAndDirection(Column, {});
  ExpectChar(u')');
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
  if (AcceptWord(u"INDEXED")) {
    ExpectWord(u"WORD");
    ExpectWord(u"LENGTH");
    Statement->AddArgument(ParsePrimary({}));
  } else {
    Statement->AddArgument(nullptr);
  }
  if (AcceptWord(u"FILTER")) {
    ExpectWord(u"TYPE");
    ExpectWord(u"COLUMN");
    Statement->AddArgument(ParseColumnName());
  } else {
    Statement->AddArgument(nullptr);
  }
  if (AcceptWord(u"WORD")) {
    ExpectWord(u"GENERATOR");
    Statement->AddArgument(ParseWordGeneratorName());
  } else {
    Statement->AddArgument(nullptr);
  }
}

// --- Views --------------------------------------------------------------------------------

void TQRVExprParser::ParseViewDefinition(TQRVExprToken* Statement, TQRVParseOptions Options) {
  Statement->AddArgument(ParseViewName());
  ExpectWord(u"AS");
  // The stored query is read back without dynamic parameters and INTO;
  // whether it may name another database is validation's to decide.
  BeginLiteral();
  Statement->AddArgument(ParseQuery(Without(Options, {poAllowParameters, poAllowDatabaseQualifier, poAllowInto})));
  Statement->SetTokenConstant(EndTrimmedLiteral());
  const bool With = IsWord(u"WITH");
  if (With || IsWord(u"WITHOUT")) {
    TQRVExprToken* Check = NewToken(ttCONST, toNONE);
    Statement->AddArgument(Check);
    Check->SetDataType(dtBoolean);
    Check->SetTokenConstant(With ? u"TRUE" : u"FALSE");
    NextToken();
    ExpectWord(u"CHECK");
    ExpectWord(u"OPTION");
  } else {
    Statement->AddArgument(nullptr);
  }
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalValue(u"VERSION"));
  Statement->AddArgument(ParseOptionalValue(u"ATTRIBUTES"));
}

// --- Triggers -----------------------------------------------------------------------------

void TQRVExprParser::ParseTriggerDefinition(TQRVExprToken* Statement, TQRVParseOptions Options) {
  TQRVExprToken* Routine = ParseTriggerName();
  Statement->AddArgument(Routine);
  int32_t Timing = -1;
  if (AcceptWord(u"BEFORE"))
    Timing = 0;
  else if (AcceptWord(u"AFTER"))
    Timing = 1;
  else if (AcceptWord(u"ERROR"))
    Timing = 2;
  else
    RaiseExpectedWord(u"BEFORE, AFTER, ERROR");
  const TTriggerEvent* Event = nullptr;
  for (const TTriggerEvent& Candidate : TriggerEvents)
    if (Event == nullptr && AcceptWord(Candidate.Word)) Event = &Candidate;
  if (Event == nullptr) RaiseExpectedWord(u"ALL, INSERT, UPDATE, DELETE, LOAD UPDATE");
  if (Event->Word == u"LOAD") ExpectWord(u"UPDATE");
  const TQRVTokenOperator Operator = Timing == 0 ? Event->Before : Timing == 1 ? Event->After : Event->Error;
  const bool ErrorTrigger = Timing == 2;
  Routine->SetTokenOperator(Operator);
  if (TakesColumnList(Operator) && AcceptWord(u"OF")) {
    TQRVExprToken* Columns = NewToken(ttCLAUSE, toNONE);
    Statement->AddArgument(Columns);
    do Columns->AddArgument(ParseColumnName());
    while (AcceptChar(u','));
  } else {
    Statement->AddArgument(nullptr);
  }
  ExpectWord(u"ON");
  Statement->AddArgument(ParseTableName(Without(Options, {poAllowSchemaQualifier}), u""));
  Statement->AddArgument(ParseOptionalValue(u"AT"));
  Statement->AddArgument(ParseWhenClause(ErrorTrigger ? ErrorTriggerConditionOptions : TriggerConditionOptions));
  // The body is read as the trigger reader reads the stored text back;
  // the text ends here, so the end of the text is not required.
  const TQRVParseOptions BodyOptions =
      Without(ErrorTrigger ? ErrorTriggerRoutineOptions : TriggerRoutineOptions, {poCheckEndRoutine});
  BeginLiteral();
  ParseRoutineParts(Routine, BodyOptions, BodyOptions);
  Statement->SetTokenConstant(RoutineDefinitionText(u"TRIGGER", Routine->Name(), true, EndTrimmedLiteral()));
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
}

TQRVExprToken* TQRVExprParser::ParseWhenClause(TQRVParseOptions Options) {
  if (!IsWord(u"WHEN")) return nullptr;
  TQRVOwnedNode When(NewToken(ttCLAUSE, toNONE));
  NextToken();
  BeginLiteral();
  When->AddArgument(ParseOr(Options));
  When->SetTokenConstant(EndTrimmedLiteral());
  return When.release();
}

// --- Functions and procedures --------------------------------------------------------------

void TQRVExprParser::ParseFunctionDefinition(TQRVExprToken* Statement, TQRVParseOptions /*Options*/) {
  ParseRoutineDefinition(Statement, ParseFunctionName(), u"FUNCTION",
                         Without(FunctionRoutineOptions, {poCheckEndRoutine}));
}

void TQRVExprParser::ParseProcedureDefinition(TQRVExprToken* Statement, TQRVParseOptions /*Options*/) {
  ParseRoutineDefinition(Statement, ParseProcedureName(), u"PROCEDURE",
                         Without(ProcedureRoutineOptions, {poCheckEndRoutine}));
}

// The body is read as the routine reader reads the stored text back; the
// text ends here, so the end of the text is not required.
void TQRVExprParser::ParseRoutineDefinition(TQRVExprToken* Statement, TQRVExprToken* Routine,
                                            std::u16string_view Keyword, TQRVParseOptions BodyOptions) {
  Statement->AddArgument(Routine);
  BeginLiteral();
  ParseRoutineParts(Routine, TQRVParseOptions{poAllowOutParameters}, BodyOptions);
  Statement->SetTokenConstant(RoutineDefinitionText(Keyword, Routine->Name(), false, EndTrimmedLiteral()));
  Statement->AddArgument(ParseOptionalValue(u"DESCRIPTION"));
  Statement->AddArgument(ParseOptionalValue(u"VERSION"));
  Statement->AddArgument(ParseOptionalValue(u"ATTRIBUTES"));
}

}  // namespace qrv
