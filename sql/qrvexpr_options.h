// Parse options: the permissions every parser entry point takes and hands
// down, adjusted, to the routines it calls. Value n is bit n of a 32-bit
// set; the ordinals are fixed because callers keep named option sets.
#pragma once

#include <cstdint>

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

}  // namespace qrv
