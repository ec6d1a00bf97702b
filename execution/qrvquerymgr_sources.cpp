// The query manager's source cursors: each FROM table's cursor value
// opened, the query's conditions turned into query filters on those
// cursors, the join order chosen, and the plan lines of each step.
//
// Filters and tokens: a condition or join token holds the filter made for
// it (FilterObject, always stored as a TQRVLocalFilter*); the cursor owns
// the filter. Every execution drops what the last one made and builds it
// again, so that conditions see the parameters and rows of this run.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "execution/qrvcondfilter.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvfilter.h"
#include "execution/qrvfilterexpr.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// Lines written into the execution plan; each %s is filled by FormatMsg from its argument list in
// order, such as a table's plan text or an index name.
constexpr std::u16string_view SourcesPlanResultSet = u"Result Set";
constexpr std::u16string_view SourcesPlanJoins = u"Joins";
constexpr std::u16string_view SourcesPlanInsensitive = u"The result set was insensitive and read-only";
constexpr std::u16string_view SourcesPlanSensitive = u"The result set was sensitive";
constexpr std::u16string_view SourcesPlanOneRow = u"The result set consisted of one row";
constexpr std::u16string_view SourcesPlanManyRows = u"The result set consisted of zero or more rows";
constexpr std::u16string_view SourcesPlanNaturalOrder = u"The result set was ordered using the table's natural order";
constexpr std::u16string_view SourcesPlanIndexOrder = u"The result set was ordered using the index %s";
constexpr std::u16string_view SourcesPlanJoinFilter = u"The following join condition was applied to the %s table:";
constexpr std::u16string_view SourcesPlanDriver = u"The driver table was the %s table";
constexpr std::u16string_view SourcesPlanJoined = u"The %s table was joined to the %s table with the %s expression:";
constexpr std::u16string_view SourcesPlanAttempted = u"The optimizer attempted to re-order the joins to a more optimal order";
constexpr std::u16string_view SourcesPlanReordered =
    u"The optimizer successfully re-ordered the joins into this more optimal order:";
constexpr std::u16string_view SourcesPlanAlreadyOptimal = u"The joins were already in the most optimal order";
constexpr std::u16string_view SourcesPlanDeclaredOrder =
    u"The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their declared order";

// Counts that rate a join order stay within a 32-bit count.
constexpr int64_t SourcesMaxJoinCount = 2147483647;

// Null-tolerant, so a missing query yields no FROM clause and callers need not check the query
// first.
TQRVExprToken* SourcesFromClause(TQRVExprToken* Query) {
  return Query != nullptr ? Query->ArgumentTokens(QuerySlot::From) : nullptr;
}

// A missing clause counts as zero entries, so loops over absent FROM or join lists simply do
// nothing.
int32_t SourcesCount(const TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

// Table must be non-null; the result may be null when the table reference has no conditions.
TQRVExprToken* SourcesConditions(const TQRVExprToken* Table) {
  return Table->ArgumentTokens(TableRefSlot::Conditions);
}

TQRVExprToken* SourcesJoins(const TQRVExprToken* Table) { return Table->ArgumentTokens(TableRefSlot::Joins); }

// Throws unless the token's value is a cursor value with an open cursor, so callers may use the
// result directly; the table must already have been evaluated.
TQRVCursorValue& SourcesValue(const TQRVExprToken* Table) {
  auto* Value = dynamic_cast<TQRVCursorValue*>(Table->Value());
  if (Value == nullptr || Value->Cursor() == nullptr)
    throw Exception(u"The table " + Table->Name() + u" of the query has no open cursor");
  return *Value;
}

// Depends on SourcesValue having thrown for a missing cursor, so the returned reference is valid.
TQRVLocalCursor& SourcesCursor(const TQRVExprToken* Table) { return *SourcesValue(Table).Cursor(); }

// A token stores its filter untyped; it is read back as a local filter, and the cursor that made
// it owns it, not the token.
TQRVLocalFilter* SourcesFilterOf(const TQRVExprToken* Token) {
  return static_cast<TQRVLocalFilter*>(Token->FilterObject());
}

// Records the filter on the token only; ownership stays with the cursor that created it.
void SourcesHoldFilter(TQRVExprToken* Token, TQRVLocalFilter* Filter) { Token->SetFilterObject(Filter); }

std::u16string SourcesTableText(const TQRVExprToken* Table) { return TableRefPlanText(Table); }

// Any operator other than the two outer joins is reported as an inner join; callers skip cross
// joins before asking.
std::u16string_view SourcesJoinKindText(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toLEFTOUTERJOIN:
      return u"left outer join";
    case toRIGHTOUTERJOIN:
      return u"right outer join";
    default:
      return u"inner join";
  }
}

// Equal optimise types stay; different ones mean partly by index.
int32_t SourcesCombineOptimizeTypes(int32_t A, int32_t B) { return A == B ? A : foPartial; }

}  // namespace

// ---------------------------------------------------------------------------
// Plan text helpers

void TQRVQueryManager::AddSourceTablePlanLine(TQRVExprToken* Table) {
  // Counts through the table's cursor, so the table must already be evaluated or SourcesCursor
  // throws.
  AddPlanLine(SourcesTableText(Table) + u": " + Int64ToText(SourcesCursor(Table).GetRowCount()) + u" rows", true);
}

void TQRVQueryManager::AddWherePlanLines() {
  AddWhereConditionPlanLines(*this, FTokens->ArgumentTokens(QuerySlot::Where));
}

// The first FROM entry is reported as the driver; each non-cross join then adds a blank line, the
// joined-tables line, a blank line and its condition's text. PrepareSources calls this before and
// after reordering, so the plan shows both orders.
void TQRVQueryManager::AddJoinPlanLines() {
  TQRVExprToken* From = SourcesFromClause(FTokens);
  if (SourcesCount(From) == 0) return;
  AddPlanLine(FormatMsg(SourcesPlanDriver, {SourcesTableText(From->ArgumentTokens(0))}), true);
  for (int32_t T = 0; T < SourcesCount(From); ++T) {
    TQRVExprToken* Table = From->ArgumentTokens(T);
    TQRVExprToken* Joins = SourcesJoins(Table);
    for (int32_t J = 0; J < SourcesCount(Joins); ++J) {
      TQRVExprToken* Join = Joins->ArgumentTokens(J);
      if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) continue;
      AddPlanLine(u"", true);
      AddPlanLine(FormatMsg(SourcesPlanJoined, {SourcesTableText(Table), SourcesTableText(Join->TargetToken()),
                                                SourcesJoinKindText(Join->TokenOperator())}),
                  true);
      AddPlanLine(u"", true);
      AddPlanLine(ConditionPlanText(GetCatalog(), Join->ArgumentTokens(JoinSlot::FirstCondition)), true);
    }
  }
}

// ---------------------------------------------------------------------------
// Condition filters

void TQRVQueryManager::DropJoinFilters() {
  // Clears the filters held by the join tokens of every FROM table, so the next creation starts
  // from none.
  TQRVExprToken* From = SourcesFromClause(FTokens);
  for (int32_t T = 0; T < SourcesCount(From); ++T) DropTokenFilters(SourcesJoins(From->ArgumentTokens(T)));
}

void TQRVQueryManager::DropTableConditionFilters() { DropConditionFilters(SourcesFromClause(FTokens)); }

void TQRVQueryManager::CreateTableConditionFilters() {
  CreateConditionFilters(*this, SourcesFromClause(FTokens), FGenerateExecutionPlan);
}

void TQRVQueryManager::ActivateTableConditionFilters(int32_t MinType, int32_t MaxType) {
  ActivateConditionFilters(SourcesFromClause(FTokens), MinType, MaxType);
}

// Each non-cross join gets a filter on its target table's cursor, built from the join's first
// condition and held on the join token. The costs hint decides whether the filter computes costs;
// with a plan, the filter's expression plan follows a heading naming the target.
void TQRVQueryManager::CreateJoinFilters() {
  const bool Costs = QueryHasJoinOptimizeCostsHint(FTokens);
  TQRVExprToken* From = SourcesFromClause(FTokens);
  for (int32_t T = 0; T < SourcesCount(From); ++T) {
    TQRVExprToken* Joins = SourcesJoins(From->ArgumentTokens(T));
    for (int32_t J = 0; J < SourcesCount(Joins); ++J) {
      TQRVExprToken* Join = Joins->ArgumentTokens(J);
      if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) continue;
      TQRVExprToken* Target = Join->TargetToken();
      TQRVQueryFilter* Filter = SourcesCursor(Target).CreateQueryFilter(
          *FContext, Join->ArgumentTokens(JoinSlot::FirstCondition), false, true, Costs, false, Target, false);
      SourcesHoldFilter(Join, Filter);
      if (!FGenerateExecutionPlan) continue;
      AddPlanLine(FormatMsg(SourcesPlanJoinFilter, {SourcesTableText(Target)}), true);
      AddPlanLine(u"", true);
      AddPlanLine(Filter->Expr().Plan(), true);
      AddPlanLine(u"", true);
    }
  }
}

// ---------------------------------------------------------------------------
// Join order

void TQRVQueryManager::EstimateJoinCosts(TQRVExprToken* Table, bool Costs) {
  // Starts rating a candidate driver: its type begins as full, its count is its row count only
  // under the costs hint (0 otherwise), and its cost is zeroed before the tree below it is rated.
  Table->SetOptimizeType(foFull);
  Table->SetOptimizeCount(Costs ? SourcesCursor(Table).GetRowCount() : 0);
  Table->SetOptimizeCost(0);
  EstimateJoinTree(Table, Costs);
}

// For each non-cross join, a temporary filter on the target is built only to read its optimize
// type and count, the target's own joins are rated recursively, and the filter is dropped again.
// Then the children's types and counts are folded into this table's.
void TQRVQueryManager::EstimateJoinTree(TQRVExprToken* Table, bool Costs) {
  TQRVExprToken* Joins = SourcesJoins(Table);
  for (int32_t J = 0; J < SourcesCount(Joins); ++J) {
    TQRVExprToken* Join = Joins->ArgumentTokens(J);
    if (Join == nullptr || Join->TokenOperator() == toCROSSJOIN) continue;
    TQRVExprToken* Target = Join->TargetToken();
    TQRVLocalCursor& Cursor = SourcesCursor(Target);
    TQRVQueryFilter* Filter = Cursor.CreateQueryFilter(*FContext, Join->ArgumentTokens(JoinSlot::FirstCondition),
                                                       false, true, Costs, false, Target, false);
    // The handle is taken before the try so the temporary filter can still be dropped if rating
    // the target or its subtree throws.
    const int32_t Handle = Filter->Handle();
    try {
      Target->SetOptimizeType(Filter->OptimizeType());
      if (Costs) {
        const TQRVExprToken* Root = Filter->Expr().Tokens();
        Target->SetOptimizeCount(Root != nullptr ? Root->OptimizeCount() : 0);
      }
      if (SourcesCount(SourcesJoins(Target)) > 0) EstimateJoinTree(Target, Costs);
    } catch (...) {
      try {
        Cursor.DropQueryFilter(Handle);
      } catch (...) {
      }
      throw;
    }
    Cursor.DropQueryFilter(Handle);
  }
  // Merging starts at full; any child whose type differs yields partial, so full and none together
  // give partial.
  int32_t Merged = foFull;
  int64_t Sum = 0;
  for (int32_t J = 0; J < SourcesCount(Joins); ++J) {
    TQRVExprToken* Join = Joins->ArgumentTokens(J);
    if (Join == nullptr || Join->TargetToken() == nullptr) continue;
    Merged = SourcesCombineOptimizeTypes(Merged, Join->TargetToken()->OptimizeType());
    // Children's counts are summed with negatives treated as zero.
    if (Costs) Sum += std::max<int64_t>(Join->TargetToken()->OptimizeCount(), 0);
  }
  Table->SetOptimizeType(SourcesCombineOptimizeTypes(Table->OptimizeType(), Merged));
  if (Costs) {
    // Two tables of 50,000 rows already pass a 32-bit count; the product
    // is taken in 64 bits and held at the largest count, never negative.
    const int64_t Count = std::max<int64_t>(Table->OptimizeCount(), 0);
    // Checked by division before multiplying: Count 50,000 and Sum 50,000 give 2147483647 / 50000
    // = 42949, and 50,000 > 42949, so the count is held at the ceiling. A zero Sum gives 0.
    const int64_t Product = Sum != 0 && Count > SourcesMaxJoinCount / Sum ? SourcesMaxJoinCount : Count * Sum;
    Table->SetOptimizeCount(static_cast<int32_t>(std::min(Product, SourcesMaxJoinCount)));
  }
}

// Tries to make a smaller table the driver. A table qualifies only as an inner join target whose
// joining table is not in a left outer join chain, and only with fewer rows than the current
// bound. Returns whether any reordering was kept.
bool TQRVQueryManager::ReorderJoins() {
  TQRVExprToken* From = SourcesFromClause(FTokens);
  if (From == nullptr) return false;
  const bool Costs = QueryHasJoinOptimizeCostsHint(FTokens);
  bool Changed = false;
  // Each accepted pass lowers the driver's row count strictly, so the
  // passes end; the bound only guards a damaged tree.
  const int32_t MaxPasses = SourcesCount(From) * SourcesCount(From) + 1;
  for (int32_t Pass = 0; Pass < MaxPasses; ++Pass) {
    bool Accepted = false;
    TQRVExprToken* Driver = From->ArgumentTokens(0);
    // Only tables with strictly fewer rows than the current driver become candidates.
    int32_t Bound = SourcesCursor(Driver).GetRowCount();
    TQRVExprToken* Candidate = Driver;
    for (int32_t I = 1; I < From->NumArguments(); ++I) {
      TQRVExprToken* Table = From->ArgumentTokens(I);
      if (IsInnerJoinTarget(FTokens, Table)) {
        TQRVExprToken* Joining = FindJoiningTableRef(FTokens, toINNERJOIN, Table);
        if (Joining != nullptr && !IsJoinTargetInInnerJoinChain(FTokens, toLEFTOUTERJOIN, Joining)) {
          const int32_t Count = SourcesCursor(Table).GetRowCount();
          if (Count < Bound) {
            Candidate = Table;
            Bound = Count;
          }
        }
      }
      // The candidate test runs inside the scan, so each qualifying table is tried as soon as it
      // is found.
      if (Candidate == Driver) continue;
      // The current driver is rated before the reversal, so its type and count can be compared
      // with the candidate's.
      EstimateJoinCosts(Driver, Costs);
      const int32_t DriverType = Driver->OptimizeType();
      const int32_t DriverCount = Driver->OptimizeCount();
      // The join is reversed so the candidate drives, and the table references are renumbered
      // before the candidate is rated in that order.
      ReverseJoin(FTokens, toINNERJOIN, Candidate, false);
      NumberTableRefs(FTokens, false);
      EstimateJoinCosts(Candidate, Costs);
      // Kept only if the candidate's count is not larger, its type does not compare lower than the
      // driver's, and every join condition stays in scope; only then are the references renumbered
      // with true.
      if (Candidate->OptimizeCount() <= DriverCount && Candidate->OptimizeType() >= DriverType &&
          JoinConditionsInScope(FTokens)) {
        NumberTableRefs(FTokens, true);
        Changed = true;
        Accepted = true;
        break;
      }
      // Rejected: the reversal is undone from the old driver and the candidate and bound are
      // reset, so the scan goes on with later tables against the original driver.
      ReverseJoin(FTokens, toINNERJOIN, Driver, true);
      NumberTableRefs(FTokens, false);
      Candidate = Driver;
      Bound = SourcesCursor(Driver).GetRowCount();
    }
    // A pass that kept nothing ends the search; after a kept one, the next pass reads its driver
    // from the first FROM entry again.
    if (!Accepted) break;
  }
  return Changed;
}

// ---------------------------------------------------------------------------
// Preparing the sources

void TQRVQueryManager::PrepareSources() {
  // Reset on every preparation, then set if any source table's manager is encrypted.
  FEncryptedResult = false;
  TQRVExprToken* From = SourcesFromClause(FTokens);
  {
    // The cursor values open in this manager's database.
    TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
    for (int32_t T = 0; T < SourcesCount(From); ++T) {
      TQRVExprToken* Table = From->ArgumentTokens(T);
      FEvaluator->EvaluateTokenValue(Table);
      if (SourcesCursor(Table).TableManager()->Encrypted()) FEncryptedResult = true;
      if (FGenerateExecutionPlan) AddSourceTablePlanLine(Table);
    }
  }
  if (FGenerateExecutionPlan) {
    AddPlanLine(u"", true);
    AddPlanLine(SourcesPlanResultSet, true);
    // The heading is underlined with one dash per character, so "Result Set" gets 10.
    AddPlanLine(std::u16string(SourcesPlanResultSet.size(), u'-'), true);
    AddPlanLine(u"", true);
    AddPlanLine(SourcesPlanInsensitive, true);
    AddPlanLine(FSingleRowResult ? SourcesPlanOneRow : SourcesPlanManyRows, true);
    AddPlanLine(u"", true);
  }
  // Kept filters are reused only for a single table with conditions and no plan, when the last
  // preparation marked them kept and the FROM tables still hold them.
  const bool Conditions = QueryHasConditions(FTokens);
  const bool Joined = QueryHasMultipleTables(FTokens);
  // One table's filters are evaluated again for this execution's
  // parameters rather than made anew, as a searched UPDATE's are; a join
  // makes its own, whose costs order the tables for these parameters.
  const bool Kept = FConditionFiltersKept && Conditions && !Joined && !FGenerateExecutionPlan &&
                    ConditionFiltersHeld(SourcesFromClause(FTokens));
  // Cleared at once, so the flag is true only after a preparation reaches the single-table branch
  // at its end; a failure part way leaves it false.
  FConditionFiltersKept = false;
  if (!Kept) {
    DropJoinFilters();
    DropTableConditionFilters();
  }
  if (Conditions) {
    if (FGenerateExecutionPlan) AddFilteringPlanHead(*this);
    if (!Kept) CreateTableConditionFilters();
    if (FGenerateExecutionPlan) AddWherePlanLines();
  }
  // With several tables the order is fixed: index-served condition filters are activated, the
  // joins may be reordered, row-scan filters are activated, and only then are join filters built,
  // so these follow the final join order.
  if (Joined) {
    // Index-served conditions first, so that candidate drivers compare by
    // the rows those leave.
    if (Conditions) ActivateTableConditionFilters(foPartial, foFull);
    if (FGenerateExecutionPlan) {
      AddPlanLine(SourcesPlanJoins, true);
      AddPlanLine(std::u16string(SourcesPlanJoins.size(), u'-'), true);
      AddPlanLine(u"", true);
      AddJoinPlanLines();
      AddPlanLine(u"", true);
    }
    // Without the no-join-optimize hint the order is rated and possibly changed; with the hint the
    // declared order stays and the plan says so.
    if (!QueryHasNoJoinOptimizeHint(FTokens)) {
      if (FGenerateExecutionPlan) {
        AddPlanLine(SourcesPlanAttempted, true);
        AddPlanLine(u"", true);
      }
      if (ReorderJoins()) {
        if (FGenerateExecutionPlan) {
          AddPlanLine(SourcesPlanReordered, true);
          AddPlanLine(u"", true);
          AddJoinPlanLines();
          AddPlanLine(u"", true);
        }
      } else if (FGenerateExecutionPlan) {
        AddPlanLine(SourcesPlanAlreadyOptimal, true);
        AddPlanLine(u"", true);
      }
    } else if (FGenerateExecutionPlan) {
      AddPlanLine(SourcesPlanDeclaredOrder, true);
      AddPlanLine(u"", true);
    }
    // Row scans last, on the final order, seeded by the indexed ones.
    if (Conditions) ActivateTableConditionFilters(foNone, foNone);
    CreateJoinFilters();
  } else if (Conditions) {
    // A single table activates every optimize type at once, since no join order depends on it.
    ActivateTableConditionFilters(foNone, foFull);
    // Marked kept only without a plan, because a plan must recreate the filters to write their
    // lines.
    FConditionFiltersKept = !FGenerateExecutionPlan;
  }
}

// ---------------------------------------------------------------------------
// Live results

namespace {

// The first condition of the first FROM table: the one a live result
// filters by.
TQRVExprToken* SourcesLiveCondition(TQRVExprToken* Query) {
  // Null when FROM is empty or its first table has no conditions.
  TQRVExprToken* From = SourcesFromClause(Query);
  if (SourcesCount(From) == 0) return nullptr;
  TQRVExprToken* Conditions = SourcesConditions(From->ArgumentTokens(0));
  return SourcesCount(Conditions) > 0 ? Conditions->ArgumentTokens(0) : nullptr;
}

}  // namespace

// A live result reads through Cursor rather than a generated table. With a plan, the first table
// is described, evaluating it first if it has no open cursor yet. Then any held condition filter
// is forgotten and, if the query has conditions, a filter is taken or created and activated.
void TQRVQueryManager::PrepareLiveResult(TQRVLocalCursor* Cursor) {
  TQRVExprToken* From = SourcesFromClause(FTokens);
  TQRVExprToken* First = SourcesCount(From) > 0 ? From->ArgumentTokens(0) : nullptr;
  if (FGenerateExecutionPlan && First != nullptr) {
    auto* Source = dynamic_cast<TQRVCursorValue*>(First->Value());
    if (Source == nullptr || Source->Cursor() == nullptr) {
      // The source line counts the table's rows through its own cursor.
      TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
      FEvaluator->EvaluateTokenValue(First);
    }
    AddSourceTablePlanLine(First);
    AddPlanLine(u"", true);
    AddPlanLine(SourcesPlanResultSet, true);
    AddPlanLine(std::u16string(SourcesPlanResultSet.size(), u'-'), true);
    AddPlanLine(u"", true);
    AddPlanLine(SourcesPlanSensitive, true);
    AddPlanLine(SourcesPlanManyRows, true);
    const std::u16string Index = Cursor->ActiveIndexName();
    bool Natural = false;
    // The names are compared without case, so "__orderby" also counts as the natural order.
    for (std::u16string_view Name : {u"__PrimaryKey", u"__Distinct", u"__GroupBy", u"__OrderBy"})
      Natural = Natural || CompareTextNoCase(Index, Name) == 0;
    if (Natural)
      AddPlanLine(SourcesPlanNaturalOrder, true);
    else
      AddPlanLine(FormatMsg(SourcesPlanIndexOrder, {Index}), true);
    AddPlanLine(u"", true);
  }
  // Runs even when there are no conditions, so no filter from an earlier cursor stays on the
  // token.
  ForgetLiveResultFilter();
  if (!QueryHasConditions(FTokens)) return;
  if (FGenerateExecutionPlan) AddFilteringPlanHead(*this);
  // A cursor made with its predecessor's parts brings the filter made for
  // the condition, inactive: evaluated afresh below, like a new one.
  if (TQRVQueryFilter* Kept = Cursor->TakeKeptQueryFilter())
    SourcesHoldFilter(SourcesLiveCondition(FTokens), Kept);
  else
    CreateLiveResultFilter(Cursor);
  // The execution places the new cursor on its first row next.
  ActivateLiveResultFilter(Cursor, false);
}

// The condition that live filtering uses; null when there is none.
TQRVExprToken* TQRVQueryManager::LiveCondition() const { return SourcesLiveCondition(FTokens); }

// Only clears the token's reference; the filter is not dropped here because its cursor owned it.
void TQRVQueryManager::ForgetLiveResultFilter() {
  // The new cursor has no filter yet; the old one's went with its cursor.
  if (TQRVExprToken* Condition = SourcesLiveCondition(FTokens)) Condition->SetFilterObject(nullptr);
}

// Builds the filter on the result cursor it is given, not on a source cursor, and holds it on the
// condition token. A non-null condition implies a first FROM table exists, so that lookup is safe.
void TQRVQueryManager::CreateLiveResultFilter(TQRVLocalCursor* Cursor) {
  TQRVExprToken* Condition = SourcesLiveCondition(FTokens);
  if (Condition == nullptr) return;
  TQRVExprToken* Table = SourcesFromClause(FTokens)->ArgumentTokens(0);
  TQRVQueryFilter* Filter = Cursor->CreateQueryFilter(*FContext, Condition, false, true,
                                                      ConditionNeedsCosts(Condition, FGenerateExecutionPlan), true,
                                                      Table, true);
  SourcesHoldFilter(Condition, Filter);
  if (FGenerateExecutionPlan) AddTableFilterPlanLines(*this, Table, *Filter);
}

// Does nothing when no filter is held; Reposition is passed through, and PrepareLiveResult passes
// false because the execution positions the cursor itself.
void TQRVQueryManager::ActivateLiveResultFilter(TQRVLocalCursor* Cursor, bool Reposition) {
  TQRVExprToken* Condition = SourcesLiveCondition(FTokens);
  TQRVLocalFilter* Filter = Condition != nullptr ? SourcesFilterOf(Condition) : nullptr;
  if (Filter == nullptr) return;
  Cursor->ActivateQueryFilter(Filter->Handle(), Reposition);
}

}  // namespace qrv
