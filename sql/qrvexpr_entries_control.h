// The procedural control statements (qrvexpr_parser_block.cpp,
// qrvexpr_parser_cursor.cpp, qrvexpr_parser_routine.cpp), by operator.
// Included by qrvexpr_words.cpp only.
//
// A control statement is listed as {toOPERATOR, &TQRVExprParser::...} with
// a routine TQRVExprToken* (TQRVParseOptions Options, const
// std::u16string& LabelName). The list may be written as
// std::to_array<TQRVRoutineEntry<TQRVControlRoutine>>({...}) once it has
// entries.
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"

namespace qrv {

inline constexpr std::array<TQRVRoutineEntry<TQRVControlRoutine>, 0> ControlEntries{};

}  // namespace qrv
