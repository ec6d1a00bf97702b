#include "sql/qrvexpr_words.h"

#include <array>

#include "foundation/qrvcollate.h"
#include "sql/qrvexpr_entries_config.h"
#include "sql/qrvexpr_entries_control.h"
#include "sql/qrvexpr_entries_dml.h"
#include "sql/qrvexpr_entries_statement.h"
#include "sql/qrvexpr_parser.h"

namespace qrv {

namespace {

constexpr std::array<TQRVWordEntry, 88> FunctionTable{{
    {u"ABORTED", toABORTED},
    {u"ABS", toABS},
    {u"ACOS", toACOS},
    {u"ALLTRIM", toTRIMBOTH},
    {u"ASIN", toASIN},
    {u"ATAN", toATAN},
    {u"ATAN2", toATAN2},
    {u"AVG", toAVG},
    {u"BOF", toBOF},
    {u"CARDINALITY", toCARDINALITY},
    {u"CASE", toICASE},
    {u"CAST", toCAST},
    {u"CEIL", toCEILING},
    {u"CEILING", toCEILING},
    {u"CHARACTER_LENGTH", toLENGTH},
    {u"CHAR_LENGTH", toLENGTH},
    {u"COALESCE", toCOALESCE},
    {u"COLUMNCOUNT", toCOLCOUNT},
    {u"COLUMNNAME", toCOLNAME},
    {u"CONCAT", toCONCAT},
    {u"COS", toCOS},
    {u"COT", toCOT},
    {u"COUNT", toCOUNT},
    {u"CURRENT_COMPUTER", toCURCOMPUTER},
    {u"CURRENT_DATABASE", toCURDATABASE},
    {u"CURRENT_DATE", toCURDATE},
    {u"CURRENT_GUID", toCURGUID},
    {u"CURRENT_TIME", toCURTIME},
    {u"CURRENT_TIMESTAMP", toCURTIMESTAMP},
    {u"CURRENT_USER", toCURUSER},
    {u"CURRENT_VERSION", toCURVERSION},
    {u"DEGREES", toDEGREES},
    {u"EOF", toEOF},
    {u"ERRORCODE", toERRORCODE},
    {u"ERRORMSG", toERRORMSG},
    {u"EXISTS", toEXISTS},
    {u"EXP", toEXP},
    {u"EXTRACT", toEXTRACT},
    {u"FLOOR", toFLOOR},
    {u"IF", toIIF},
    {u"IFNULL", toIFNULL},
    {u"INTRANSACTION", toINTRANS},
    {u"LASTIDENTITY", toLASTIDENTITY},
    {u"LCASE", toLOWER},
    {u"LEFT", toLEFT},
    {u"LENGTH", toLENGTH},
    {u"LIST", toLIST},
    {u"LN", toLOG},
    {u"LOADINGUPDATES", toLOADINGUPDATES},
    {u"LOG", toLOG},
    {u"LOG10", toLOG10},
    {u"LOWER", toLOWER},
    {u"LTRIM", toTRIMLEADING},
    {u"MAX", toMAX},
    {u"MIN", toMIN},
    {u"NULLIF", toNULLIF},
    {u"OCCURS", toOCCURS},
    {u"OPERATION", toOPERATION},
    {u"PI", toPI},
    {u"POS", toPOS},
    {u"POSITION", toPOS},
    {u"POWER", toPOWER},
    {u"QUOTEDSTR", toQUOTEDSTR},
    {u"RADIANS", toRADIANS},
    {u"RAND", toRAND},
    {u"REPEAT", toREPEATSTR},
    {u"REPLACE", toREPLACE},
    {u"RIGHT", toRIGHT},
    {u"ROUND", toROUND},
    {u"ROWCOUNT", toROWCOUNT},
    {u"ROWSAFFECTED", toROWSAFFECTED},
    {u"RTRIM", toTRIMTRAILING},
    {u"RUNSUM", toRUNSUM},
    {u"SENSITIVE", toSENSITIVE},
    {u"SIGN", toSIGN},
    {u"SIN", toSIN},
    {u"SQRT", toSQRT},
    {u"STDDEV", toSTDDEV},
    {u"STMTRESULT", toSTMTRESULT},
    {u"SUBSTR", toSUBSTRING},
    {u"SUBSTRING", toSUBSTRING},
    {u"SUM", toSUM},
    {u"TAN", toTAN},
    {u"TRIM", toTRIM},
    {u"TRUNC", toTRUNCATE},
    {u"TRUNCATE", toTRUNCATE},
    {u"UCASE", toUPPER},
    {u"UPPER", toUPPER},
}};

constexpr std::array<TQRVWordEntry, 32> StatementTable{{
    {u"ALTER", toALTER},
    {u"BACKUP", toBACKUPDB},
    {u"COMPARE", toCOMPAREDB},
    {u"COPY", toCOPYFILE},
    {u"CREATE", toCREATE},
    {u"DELETE", toDELETE},
    {u"DISABLE", toDISABLE},
    {u"DISCONNECT", toDISCONNECTSESSION},
    {u"DROP", toDROP},
    {u"EMPTY", toEMPTYTABLE},
    {u"ENABLE", toENABLE},
    {u"EXPORT", toEXPORTTABLE},
    {u"GRANT", toGRANT},
    {u"IMPORT", toIMPORTTABLE},
    {u"INSERT", toINSERT},
    {u"LOAD", toLOADDBUPDATES},
    {u"MIGRATE", toMIGRATEDB},
    {u"OPTIMIZE", toOPTIMIZETABLE},
    {u"PUBLISH", toPUBLISH},
    {u"REMOVE", toREMOVESESSION},
    {u"RENAME", toRENAME},
    {u"REPAIR", toREPAIRTABLE},
    {u"RESET", toRESET},
    {u"RESTORE", toRESTOREDB},
    {u"REVOKE", toREVOKE},
    {u"SAVE", toSAVEDBUPDATES},
    {u"SELECT", toSELECT},
    {u"SET", toSETDYN},
    {u"TABLE", toSELECT},
    {u"UNPUBLISH", toUNPUBLISH},
    {u"UPDATE", toUPDATE},
    {u"VERIFY", toVERIFYTABLE},
}};

constexpr std::array<TQRVWordEntry, 27> ControlTable{{
    {u"ABORT", toABORT},
    {u"CALL", toCALL},
    {u"CASE", toCASE},
    {u"CLOSE", toCLOSE},
    {u"COMMIT", toCOMMIT},
    {u"DECLARE", toDECLARE},
    {u"DELETE", toDELETECURSOR},
    {u"EXECUTE", toEXECUTE},
    {u"FETCH", toFETCH},
    {u"IF", toIF},
    {u"INSERT", toINSERTCURSOR},
    {u"ITERATE", toITERATE},
    {u"LEAVE", toLEAVE},
    {u"LOOP", toLOOP},
    {u"OPEN", toOPEN},
    {u"PREPARE", toPREPARE},
    {u"RAISE", toRAISE},
    {u"REFRESH", toREFRESH},
    {u"REPEAT", toREPEAT},
    {u"RETRY", toRETRY},
    {u"ROLLBACK", toROLLBACK},
    {u"SET", toSET},
    {u"START", toSTARTTRANS},
    {u"UNPREPARE", toUNPREPARE},
    {u"UPDATE", toUPDATECURSOR},
    {u"USE", toUSEDB},
    {u"WHILE", toWHILE},
}};

// The tables hold upper-case letters, digits and "_" only: the fixed
// upper-case table maps each to itself, so comparing code units here
// gives the order the run-time search compares in.
constexpr bool WordIsUpper(std::u16string_view Word) {
  if (Word.empty()) return false;
  for (char16_t C : Word)
    if (!((C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_')) return false;
  return true;
}

template <size_t N>
constexpr bool StrictlyAscending(const std::array<TQRVWordEntry, N>& Table) {
  for (const TQRVWordEntry& Entry : Table)
    if (!WordIsUpper(Entry.Word)) return false;
  for (size_t I = 1; I < N; ++I)
    if (!(Table[I - 1].Word < Table[I].Word)) return false;
  return true;
}

// Every word's operator has a place in the routine table and is not one of
// its empty places, and every other place is reached by some word: no
// routine can be missing a word and no word can miss its routine's place.
template <size_t N>
constexpr bool MatchesLayout(const std::array<TQRVWordEntry, N>& Table, const TQRVRoutineLayout& Layout) {
  for (const TQRVWordEntry& Entry : Table)
    if (!Layout.Contains(Entry.Operator) || Layout.IsEmptyPlace(Entry.Operator)) return false;
  for (int32_t Operator = Layout.First; Operator < Layout.First + Layout.Count; ++Operator) {
    bool Reached = false;
    for (const TQRVWordEntry& Entry : Table) Reached = Reached || Entry.Operator == Operator;
    if (Reached == Layout.IsEmptyPlace(Operator)) return false;
  }
  return true;
}

static_assert(StrictlyAscending(FunctionTable));
static_assert(StrictlyAscending(StatementTable));
static_assert(StrictlyAscending(ControlTable));
static_assert(MatchesLayout(FunctionTable, FunctionRoutineLayout));
static_assert(MatchesLayout(StatementTable, StatementRoutineLayout));
static_assert(MatchesLayout(ControlTable, ControlRoutineLayout));

}  // namespace

std::span<const TQRVWordEntry> FunctionWords() { return FunctionTable; }
std::span<const TQRVWordEntry> StatementWords() { return StatementTable; }
std::span<const TQRVWordEntry> ControlWords() { return ControlTable; }

TQRVTokenOperator LookupWord(std::span<const TQRVWordEntry> Table, std::u16string_view Word) {
  int32_t Low = 0;
  int32_t High = static_cast<int32_t>(Table.size()) - 1;
  while (Low <= High) {
    const int32_t Probe = (Low + High) / 2;
    const int32_t Order = CompareTextBinary(Table[Probe].Word, Word, 0, true);
    if (Order == 0) return Table[Probe].Operator;
    if (Order < 0)
      Low = Probe + 1;
    else
      High = Probe - 1;
  }
  return toNONE;
}

// The parser's dispatch tables. The function routines are listed here; the
// statement, definition and control routines are listed by their grammars
// in qrvexpr_entries_*.h, one file per grammar, and joined below, so that
// grammars written side by side never edit the same lines. A misplaced or
// repeated entry stops the build.
namespace {

using P = TQRVExprParser;

constexpr TQRVRoutineEntry<TQRVParseRoutine> FunctionEntries[] = {
        {toABORTED, &P::ParseNoArgFunction},      {toABS, &P::ParseFixedFunction},
        {toACOS, &P::ParseFixedFunction},         {toASIN, &P::ParseFixedFunction},
        {toATAN, &P::ParseFixedFunction},         {toATAN2, &P::ParseFixedFunction},
        {toAVG, &P::ParseAggregate},              {toBOF, &P::ParseFixedFunction},
        {toCARDINALITY, &P::ParseFixedFunction},  {toCAST, &P::ParseCast},
        {toCEILING, &P::ParseFixedFunction},      {toCOALESCE, &P::ParseCoalesce},
        {toCOLCOUNT, &P::ParseFixedFunction},     {toCOLNAME, &P::ParseFixedFunction},
        {toCONCAT, &P::ParseFixedFunction},       {toCOS, &P::ParseFixedFunction},
        {toCOT, &P::ParseFixedFunction},          {toCOUNT, &P::ParseCount},
        {toCURCOMPUTER, &P::ParseNoArgFunction},  {toCURDATABASE, &P::ParseNoArgFunction},
        {toCURDATE, &P::ParseCurrentDateTime},    {toCURGUID, &P::ParseNoArgFunction},
        {toCURTIME, &P::ParseCurrentDateTime},    {toCURTIMESTAMP, &P::ParseCurrentDateTime},
        {toCURUSER, &P::ParseNoArgFunction},      {toCURVERSION, &P::ParseNoArgFunction},
        {toDEGREES, &P::ParseFixedFunction},      {toEOF, &P::ParseFixedFunction},
        {toERRORCODE, &P::ParseNoArgFunction},    {toERRORMSG, &P::ParseNoArgFunction},
        {toEXISTS, &P::ParseFixedFunction},       {toEXP, &P::ParseFixedFunction},
        {toEXTRACT, &P::ParseExtract},            {toFLOOR, &P::ParseFixedFunction},
        {toICASE, &P::ParseCase},                 {toIFNULL, &P::ParseFixedFunction},
        {toIIF, &P::ParseFixedFunction},          {toINTRANS, &P::ParseInTransaction},
        {toLASTIDENTITY, &P::ParseFixedFunction}, {toLEFT, &P::ParseFixedFunction},
        {toLENGTH, &P::ParseFixedFunction},       {toLIST, &P::ParseList},
        {toLOADINGUPDATES, &P::ParseNoArgFunction}, {toLOG, &P::ParseFixedFunction},
        {toLOG10, &P::ParseFixedFunction},        {toLOWER, &P::ParseFixedFunction},
        {toMAX, &P::ParseAggregate},              {toMIN, &P::ParseAggregate},
        {toNULLIF, &P::ParseFixedFunction},       {toOCCURS, &P::ParseFixedFunction},
        {toOPERATION, &P::ParseNoArgFunction},    {toPI, &P::ParseNoArgFunction},
        {toPOS, &P::ParseFixedFunction},          {toPOWER, &P::ParseFixedFunction},
        {toQUOTEDSTR, &P::ParseFixedFunction},    {toRADIANS, &P::ParseFixedFunction},
        {toRAND, &P::ParseRand},                  {toREPEATSTR, &P::ParseFixedFunction},
        {toREPLACE, &P::ParseFixedFunction},      {toRIGHT, &P::ParseFixedFunction},
        {toROUND, &P::ParseFixedFunction},        {toROWCOUNT, &P::ParseFixedFunction},
        {toROWSAFFECTED, &P::ParseFixedFunction}, {toRUNSUM, &P::ParseAggregate},
        {toSENSITIVE, &P::ParseFixedFunction},    {toSIGN, &P::ParseFixedFunction},
        {toSIN, &P::ParseFixedFunction},          {toSQRT, &P::ParseFixedFunction},
        {toSTDDEV, &P::ParseAggregate},           {toSTMTRESULT, &P::ParseFixedFunction},
        {toSUBSTRING, &P::ParseFixedFunction},    {toSUM, &P::ParseAggregate},
        {toTAN, &P::ParseFixedFunction},          {toTRIM, &P::ParseTrim},
        {toTRIMBOTH, &P::ParseBlankTrim},         {toTRIMLEADING, &P::ParseBlankTrim},
        {toTRIMTRAILING, &P::ParseBlankTrim},     {toTRUNCATE, &P::ParseFixedFunction},
        {toUPPER, &P::ParseFixedFunction},
};

// Every place but the empty ones holds a routine: a function word can
// never reach a place without one.
static_assert(CoversLayout<TQRVParseRoutine>(FunctionRoutineLayout, FunctionEntries));

// Verbs: SELECT, CREATE, ALTER, DROP and RENAME are the statement core's;
// the other 26 come with the DML, privilege, definition and maintenance
// grammar. Every verb reaches a routine.
constexpr auto StatementEntries = JoinEntries(CoreStatementEntries, DmlStatementEntries);
static_assert(CoversLayout<TQRVParseRoutine>(StatementRoutineLayout, StatementEntries));

// Every control word reaches a routine.
static_assert(CoversLayout<TQRVControlRoutine>(ControlRoutineLayout, ControlEntries));

// The CREATE and ALTER bodies by object kind 1 to 16. To add a kind, list
// its routine in the entries file of its grammar (qrvexpr_entries_config.h
// or qrvexpr_entries_dml.h); a kind listed twice or outside 1 to 16 stops
// the build, and so does a kind without a routine (asserted below).
constexpr auto DefinitionEntries = JoinEntries(ConfigDefinitionEntries, DmlDefinitionEntries);
// Every kind reaches its body reader.
static_assert(CoversLayout<TQRVDefinitionRoutine>(DefinitionRoutineLayout, DefinitionEntries));

}  // namespace

constinit const std::array<TQRVParseRoutine, 93> TQRVExprParser::FFunctionsTable =
    MakeRoutineTable<TQRVParseRoutine, 93>(FunctionRoutineLayout, FunctionEntries);
constinit const std::array<TQRVParseRoutine, 42> TQRVExprParser::FStatementsTable =
    MakeRoutineTable<TQRVParseRoutine, 42>(StatementRoutineLayout, StatementEntries);
constinit const std::array<TQRVControlRoutine, 33> TQRVExprParser::FControlsTable =
    MakeRoutineTable<TQRVControlRoutine, 33>(ControlRoutineLayout, ControlEntries);
constinit const std::array<TQRVDefinitionRoutine, 16> TQRVExprParser::FDefinitionsTable =
    MakeRoutineTable<TQRVDefinitionRoutine, 16>(DefinitionRoutineLayout, DefinitionEntries);

}  // namespace qrv
