// The statement verbs read by the statement core (qrvexpr_parser_stmt.cpp):
// SELECT and TABLE (both toSELECT), CREATE, ALTER, DROP and RENAME.
// Included by qrvexpr_words.cpp only, which joins every grammar's entry
// lists into the parser's dispatch tables.
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"

namespace qrv {

inline constexpr auto CoreStatementEntries = std::to_array<TQRVRoutineEntry<TQRVParseRoutine>>({
    {toALTER, &TQRVExprParser::ParseAlter},
    {toCREATE, &TQRVExprParser::ParseCreate},
    {toDROP, &TQRVExprParser::ParseDrop},
    {toRENAME, &TQRVExprParser::ParseRename},
    {toSELECT, &TQRVExprParser::ParseSelectStatement},
});

}  // namespace qrv
