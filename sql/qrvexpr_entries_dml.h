// The statements of DML, privileges, index, view, trigger and routine
// definitions, maintenance and administration (qrvexpr_parser_dml.cpp,
// qrvexpr_parser_objdef.cpp, qrvexpr_parser_admin.cpp): their verbs, and
// their CREATE and ALTER bodies by object kind. Included by
// qrvexpr_words.cpp only.
//
// A verb is listed as {toOPERATOR, &TQRVExprParser::...} with a routine
// TQRVExprToken* (TQRVParseOptions Options) that starts on the verb; a
// kind as {ObjectKind::..., &TQRVExprParser::...} with a routine
// void (TQRVExprToken* Statement, TQRVParseOptions Options).
#pragma once

#include <array>

#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

inline constexpr auto DmlStatementEntries = std::to_array<TQRVRoutineEntry<TQRVParseRoutine>>({
    {toBACKUPDB, &TQRVExprParser::ParseBackup},
    {toCOMPAREDB, &TQRVExprParser::ParseCompare},
    {toCOPYFILE, &TQRVExprParser::ParseCopyFile},
    {toDELETE, &TQRVExprParser::ParseDelete},
    {toDISABLE, &TQRVExprParser::ParseDisable},
    {toDISCONNECTSESSION, &TQRVExprParser::ParseDisconnectSession},
    {toEMPTYTABLE, &TQRVExprParser::ParseEmptyTable},
    {toENABLE, &TQRVExprParser::ParseEnable},
    {toEXPORTTABLE, &TQRVExprParser::ParseExportTable},
    {toGRANT, &TQRVExprParser::ParseGrant},
    {toIMPORTTABLE, &TQRVExprParser::ParseImportTable},
    {toINSERT, &TQRVExprParser::ParseInsert},
    {toLOADDBUPDATES, &TQRVExprParser::ParseLoadUpdates},
    {toMIGRATEDB, &TQRVExprParser::ParseMigrate},
    {toOPTIMIZETABLE, &TQRVExprParser::ParseOptimizeTable},
    {toPUBLISH, &TQRVExprParser::ParsePublish},
    {toREMOVESESSION, &TQRVExprParser::ParseRemoveSession},
    {toREPAIRTABLE, &TQRVExprParser::ParseRepairTable},
    {toRESET, &TQRVExprParser::ParseReset},
    {toRESTOREDB, &TQRVExprParser::ParseRestore},
    {toREVOKE, &TQRVExprParser::ParseRevoke},
    {toSAVEDBUPDATES, &TQRVExprParser::ParseSaveUpdates},
    {toSETDYN, &TQRVExprParser::ParseSetStatement},
    {toUNPUBLISH, &TQRVExprParser::ParseUnpublish},
    {toUPDATE, &TQRVExprParser::ParseUpdate},
    {toVERIFYTABLE, &TQRVExprParser::ParseVerifyTable},
});
inline constexpr auto DmlDefinitionEntries = std::to_array<TQRVRoutineEntry<TQRVDefinitionRoutine>>({
    {ObjectKind::Function, &TQRVExprParser::ParseFunctionDefinition},
    {ObjectKind::Index, &TQRVExprParser::ParseIndexDefinition},
    {ObjectKind::Procedure, &TQRVExprParser::ParseProcedureDefinition},
    {ObjectKind::TextIndex, &TQRVExprParser::ParseTextIndexDefinition},
    {ObjectKind::Trigger, &TQRVExprParser::ParseTriggerDefinition},
    {ObjectKind::View, &TQRVExprParser::ParseViewDefinition},
});

}  // namespace qrv
