// The CREATE and ALTER bodies of the configuration objects and of tables
// (qrvexpr_parser_config.cpp, qrvexpr_parser_table.cpp), by object kind.
// Included by qrvexpr_words.cpp only.
//
// A kind is listed as {ObjectKind::..., &TQRVExprParser::...} with a
// routine void (TQRVExprToken* Statement, TQRVParseOptions Options),
// declared in the matching section of qrvexpr_parser.h.
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

inline constexpr auto ConfigDefinitionEntries = std::to_array<TQRVRoutineEntry<TQRVDefinitionRoutine>>({
    {ObjectKind::Database, &TQRVExprParser::ParseDatabaseDefinition},
    {ObjectKind::Job, &TQRVExprParser::ParseJobDefinition},
    {ObjectKind::Store, &TQRVExprParser::ParseStoreDefinition},
    {ObjectKind::Migrator, &TQRVExprParser::ParseMigratorDefinition},
    {ObjectKind::Role, &TQRVExprParser::ParseRoleDefinition},
    {ObjectKind::Table, &TQRVExprParser::ParseTableStatement},
    {ObjectKind::TextFilter, &TQRVExprParser::ParseTextFilterDefinition},
    {ObjectKind::User, &TQRVExprParser::ParseUserDefinition},
    {ObjectKind::WordGenerator, &TQRVExprParser::ParseWordGeneratorDefinition},
    {ObjectKind::Module, &TQRVExprParser::ParseModuleDefinition},
});

}  // namespace qrv
