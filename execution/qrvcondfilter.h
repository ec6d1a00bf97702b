// The condition filters that a query and a searched UPDATE or DELETE put
// on the cursors of their table references, with their plan lines.
//
// The validator hangs each condition that reads one table only on that
// table reference (TableRefSlot::Conditions); the executing manager turns
// each into a query filter on the reference's cursor, held by the
// condition token (FilterObject) and owned by the cursor. Every execution
// drops what the last one made and builds it again, so that conditions see
// the parameters and rows of this run. Conditions left in WHERE are tested
// per row by the manager itself; they only get plan lines here.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

class TQRVCatalog;
class TQRVExecutionManager;
class TQRVExprToken;
class TQRVQueryFilter;

// Tables is a ttCLAUSE of ttTABLEREF nodes whose values are open cursor
// values (nil: nothing to do).
void DropConditionFilters(TQRVExprToken* Tables);
// Whether the filter of Condition needs the index's row-count estimates:
// for the plan's lines, or to choose among the sides of AND and OR. A
// lone comparison of a column with a value is served the same way
// whatever its count, so it is made without the two descents per bound.
bool ConditionNeedsCosts(const TQRVExprToken* Condition, bool Plan);
// A filter for every condition of every table that holds none yet
// (case-sensitive, no partial match, with index costs where they count,
// the table as the link token, dependencies set); with Plan each adds its
// plan block.
void CreateConditionFilters(TQRVExecutionManager& Manager, TQRVExprToken* Tables, bool Plan);
// Whether every condition of every table holds a filter on the table's
// cursor as it is now: the filters a statement made at its last execution,
// which it may evaluate again instead of making them anew.
bool ConditionFiltersHeld(TQRVExprToken* Tables);
// Activates the condition filters whose optimise type lies in
// MinType .. MaxType. The cursors are not placed again: the statement
// takes each table to its first row before it reads one.
void ActivateConditionFilters(TQRVExprToken* Tables, int32_t MinType, int32_t MaxType);
// Deactivates every condition filter the tables hold on their cursors
// (kept for the next activation; see TQRVLocalCursor::DeactivateQueryFilter).
void DeactivateConditionFilters(TQRVExprToken* Tables);
// The plan block of Filter, made for a condition of Table.
void AddTableFilterPlanLines(TQRVExecutionManager& Manager, const TQRVExprToken* Table, TQRVQueryFilter& Filter);
// The "Filtering" section head.
void AddFilteringPlanHead(TQRVExecutionManager& Manager);
// One block per condition of the WHERE clause Where (nil: none).
void AddWhereConditionPlanLines(TQRVExecutionManager& Manager, TQRVExprToken* Where);
// "Name" or "Name (Correlation)" of a table reference.
std::u16string TableRefPlanText(const TQRVExprToken* Table);
// Token as one line of SQL, names resolved in Catalog.
std::u16string ConditionPlanText(TQRVCatalog* Catalog, TQRVExprToken* Token);
// Drops the filter of every token of List (joins or table conditions)
// and clears its reference.
void DropTokenFilters(TQRVExprToken* List);

}  // namespace qrv
