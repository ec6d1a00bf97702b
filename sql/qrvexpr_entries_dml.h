// The statements of DML, privileges, index, view, trigger and routine
// definitions, maintenance and administration (qrvexpr_parser_dml.cpp,
// qrvexpr_parser_objdef.cpp, qrvexpr_parser_admin.cpp): their verbs, and
// their CREATE and ALTER bodies by object kind. Included by
// qrvexpr_words.cpp only.
//
// A verb is listed as {toOPERATOR, &TQRVExprParser::...} with a routine
// TQRVExprToken* (TQRVParseOptions Options) that starts on the verb; a
// kind as {ObjectKind::..., &TQRVExprParser::...} with a routine
// void (TQRVExprToken* Statement, TQRVParseOptions Options). The lists may
// be written as std::to_array<TQRVRoutineEntry<...>>({...}) once they
// have entries.
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"

namespace qrv {

inline constexpr std::array<TQRVRoutineEntry<TQRVParseRoutine>, 0> DmlStatementEntries{};
inline constexpr std::array<TQRVRoutineEntry<TQRVDefinitionRoutine>, 0> DmlDefinitionEntries{};

}  // namespace qrv
