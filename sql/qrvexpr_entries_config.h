// The CREATE and ALTER bodies of the configuration objects and of tables
// (qrvexpr_parser_config.cpp, qrvexpr_parser_table.cpp), by object kind.
// Included by qrvexpr_words.cpp only.
//
// To add a kind: declare its routine in the matching section of
// qrvexpr_parser.h (void (TQRVExprToken* Statement, TQRVParseOptions
// Options)) and list it here as {ObjectKind::..., &TQRVExprParser::...}.
// The list may be written as std::to_array<TQRVRoutineEntry<
// TQRVDefinitionRoutine>>({...}) once it has entries.
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"

namespace qrv {

inline constexpr std::array<TQRVRoutineEntry<TQRVDefinitionRoutine>, 0> ConfigDefinitionEntries{};

}  // namespace qrv
