// Parse options: the permissions every parser entry point takes and hands
// down, adjusted, to the routines it calls. Value n is bit n of a 32-bit
// set; the ordinals are fixed because callers keep named option sets.
#pragma once

#include <cstdint>

#include "foundation/qrvcurrency.h"
#include "foundation/qrvset.h"

namespace qrv {

enum TQRVParseOption : uint8_t {
  poAllowAggregates = 0,
  poAllowAllColumns = 1,
  poAllowParameters = 2,
  poAllowOutParameters = 3,
  poNoParameters = 4,
  poAllowQueryParameters = 5,
  poAllowQueries = 6,
  poAllowDatabaseUse = 7,
  poAllowExceptionHandling = 8,
  poAllowDatabaseQualifier = 9,
  poAllowSchemaQualifier = 10,
  poAllowTableQualifier = 11,
  poAllowCursorReturn = 12,
  poColumnsRequired = 13,
  poColumnsNotAllowed = 14,
  poAllowDirection = 15,
  poAllowDeclarations = 16,
  poRequireLineTerm = 17,
  poRequireReturn = 18,
  poNoUDFs = 19,
  poNoOrderBy = 20,
  poRequireNamedBlock = 21,
  poNoCollationRef = 22,
  poAllowContains = 23,
  poCheckEndRoutine = 24,
  poAllowRetry = 25,
  poAllowInto = 26,
  poCheckForNotNull = 27,
  poNoRange = 28,
  poAllowRowValues = 29,
  poForceRowValues = 30,
  poConvertDynamic = 31,
};

inline constexpr int ParseOptionCount = 32;
static_assert(poConvertDynamic + 1 == ParseOptionCount);

using TQRVParseOptions = Set<TQRVParseOption, ParseOptionCount>;

// --- Named caller sets --------------------------------------------------------
// The options each kind of caller hands the statement and routine readers.
// Callers that parse the same text must use the same set, or a text that
// one of them stored may fail when the other reads it back.

// Statements the catalog stores and re-reads.
inline const TQRVParseOptions CatalogStatementOptions{poAllowQueries, poAllowSchemaQualifier,
                                                      poAllowTableQualifier};
// Statements a session prepares: the catalog's, with dynamic parameters and
// SELECT ... INTO.
inline const TQRVParseOptions SessionStatementOptions{poAllowQueries, poAllowSchemaQualifier,
                                                      poAllowTableQualifier, poAllowParameters, poAllowInto};

// The sets the routine readers (qrvexpr_parser_routine.cpp) are called
// with, by the kind of routine that stored the text.
inline const TQRVParseOptions FunctionRoutineOptions{poCheckEndRoutine};
inline const TQRVParseOptions ProcedureRoutineOptions{poAllowCursorReturn, poCheckEndRoutine};
inline const TQRVParseOptions JobRoutineOptions{poNoParameters, poAllowDatabaseUse, poAllowSchemaQualifier,
                                                poAllowTableQualifier, poCheckEndRoutine};
inline const TQRVParseOptions TriggerRoutineOptions{poNoParameters, poAllowSchemaQualifier, poAllowTableQualifier,
                                                    poCheckEndRoutine};
inline const TQRVParseOptions ErrorTriggerRoutineOptions{poNoParameters,        poAllowSchemaQualifier,
                                                         poAllowTableQualifier, poCheckEndRoutine,
                                                         poAllowExceptionHandling, poAllowRetry};
// Every script, whether a session submits it or a database runs it, is
// read with one set: a script written for either place parses in both.
inline const TQRVParseOptions ScriptRoutineOptions{poAllowDatabaseUse,    poAllowExceptionHandling,
                                                   poAllowCursorReturn,   poCheckEndRoutine,
                                                   poAllowSchemaQualifier, poAllowTableQualifier};

// The sets the catalog re-reads what CREATE and ALTER stored with: a
// view's query, and the WHEN condition of a trigger (of an ERROR trigger,
// which may test the error). The definition readers read these texts with
// the same sets, so that nothing is stored that fails on every load.
inline const TQRVParseOptions ViewQueryOptions{poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier};
inline const TQRVParseOptions TriggerConditionOptions{poAllowSchemaQualifier, poAllowTableQualifier};
inline const TQRVParseOptions ErrorTriggerConditionOptions{poAllowSchemaQualifier, poAllowTableQualifier,
                                                           poAllowExceptionHandling};

// Routines stored before this version name the columns and tables of
// their cursor and transaction statements by bare words, which later
// versions write as expressions.
inline constexpr Currency ConvertDynamicBelowVersion = Currency::FromRaw(20400);
// A stored routine's set for the routine version it was stored with.
inline TQRVParseOptions StoredRoutineOptions(TQRVParseOptions Options, Currency RoutineVersion) {
  if (RoutineVersion < ConvertDynamicBelowVersion) Options.Include(poConvertDynamic);
  return Options;
}

}  // namespace qrv
