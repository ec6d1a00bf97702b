// The procedural control statements (qrvexpr_parser_block.cpp,
// qrvexpr_parser_cursor.cpp, qrvexpr_parser_routine.cpp), by operator.
// Included by qrvexpr_words.cpp only.
//
// A control statement is listed as {toOPERATOR, &TQRVExprParser::...} with
// a routine TQRVExprToken* (TQRVParseOptions Options, const
// std::u16string& LabelName). Every control word has its routine: the
// table is checked to be complete where it is built.
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"

namespace qrv {

inline constexpr auto ControlEntries = std::to_array<TQRVRoutineEntry<TQRVControlRoutine>>({
    {toABORT, &TQRVExprParser::ParseAbort},
    {toCALL, &TQRVExprParser::ParseCall},
    {toCASE, &TQRVExprParser::ParseCaseStatement},
    {toCLOSE, &TQRVExprParser::ParseClose},
    {toCOMMIT, &TQRVExprParser::ParseCommit},
    {toDECLARE, &TQRVExprParser::ParseDeclare},
    {toDELETECURSOR, &TQRVExprParser::ParseDeleteCursor},
    {toEXECUTE, &TQRVExprParser::ParseExecute},
    {toFETCH, &TQRVExprParser::ParseFetch},
    {toIF, &TQRVExprParser::ParseIf},
    {toINSERTCURSOR, &TQRVExprParser::ParseInsertCursor},
    {toITERATE, &TQRVExprParser::ParseLoopJump},
    {toLEAVE, &TQRVExprParser::ParseLoopJump},
    {toLOOP, &TQRVExprParser::ParseLoop},
    {toOPEN, &TQRVExprParser::ParseOpen},
    {toPREPARE, &TQRVExprParser::ParsePrepare},
    {toRAISE, &TQRVExprParser::ParseRaise},
    {toREFRESH, &TQRVExprParser::ParseRefresh},
    {toREPEAT, &TQRVExprParser::ParseRepeat},
    {toRETRY, &TQRVExprParser::ParseRetry},
    {toROLLBACK, &TQRVExprParser::ParseRollback},
    {toSET, &TQRVExprParser::ParseSet},
    {toSTARTTRANS, &TQRVExprParser::ParseStartTransaction},
    {toUNPREPARE, &TQRVExprParser::ParseUnprepare},
    {toUPDATECURSOR, &TQRVExprParser::ParseUpdateCursor},
    {toUSEDB, &TQRVExprParser::ParseUse},
    {toWHILE, &TQRVExprParser::ParseWhile},
});

}  // namespace qrv
