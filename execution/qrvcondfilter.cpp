/*
 * Makes, checks, switches and drops the query filters that hang on the condition tokens of table
 * references, and writes the plan lines for those filters and for the WHERE conditions. Each
 * table's conditions sit under TableRefSlot::Conditions. CreateConditionFilters asks the table's
 * open cursor for one filter per condition and stores it on the token. ConditionFiltersHeld,
 * ActivateConditionFilters and DeactivateConditionFilters then reach the filter through the token
 * and act on the cursor by its handle. DropTokenFilters clears the token before dropping the
 * filter, so a later create starts fresh.
 */
#include "execution/qrvcondfilter.h"

#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvexecmgr.h"
#include "execution/qrvfilter.h"
#include "execution/qrvfilterexpr.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

constexpr std::u16string_view CondPlanFiltering = u"Filtering";
constexpr std::u16string_view CondPlanTableFilter = u"The following filter condition was applied to the %s table:";
constexpr std::u16string_view CondPlanWhereFilter =
    u"The following filter condition was applied to the result set rows as they were generated:";

// A nil clause counts as zero, so every loop here runs no times on nil Tables, Conditions or
// Where.
int32_t CondCount(const TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

TQRVExprToken* CondConditions(const TQRVExprToken* Table) { return Table->ArgumentTokens(TableRefSlot::Conditions); }

// Throws instead of returning null, so any step reaching a table without an open cursor stops with
// an Exception naming that table.
TQRVLocalCursor& CondCursor(const TQRVExprToken* Table) {
  auto* Value = dynamic_cast<TQRVCursorValue*>(Table->Value());
  if (Value == nullptr || Value->Cursor() == nullptr)
    throw Exception(u"The table " + Table->Name() + u" of the statement has no open cursor");
  return *Value->Cursor();
}

// Read back as the local filter type, whose Cursor and Handle the drop, check and activate steps
// use.
TQRVLocalFilter* CondFilterOf(const TQRVExprToken* Token) {
  return static_cast<TQRVLocalFilter*>(Token->FilterObject());
}

}  // namespace

std::u16string TableRefPlanText(const TQRVExprToken* Table) {
  std::u16string Text = Table->Name();
  // The correlation name is added only when it is non-empty, e.g. "Orders (O)"; otherwise the text
  // is just "Orders".
  if (!Table->CorrelationName().empty()) Text += u" (" + Table->CorrelationName() + u")";
  return Text;
}

std::u16string ConditionPlanText(TQRVCatalog* Catalog, TQRVExprToken* Token) {
  TQRVCatalogExpr Builder(nullptr);
  Builder.SetCatalog(Catalog);
  return Builder.Build(Token, false, false, false);
}

void DropTokenFilters(TQRVExprToken* List) {
  for (int32_t C = 0; C < CondCount(List); ++C) {
    TQRVExprToken* Token = List->ArgumentTokens(C);
    // Nil tokens and tokens without a filter are skipped, so dropping a list twice, or one never
    // filled, does nothing.
    if (Token == nullptr || CondFilterOf(Token) == nullptr) continue;
    TQRVLocalFilter* Filter = CondFilterOf(Token);
    // A cleared token's filter went with its cursor.
    Token->SetFilterObject(nullptr);
    // The drop goes to the cursor that made the filter, not to the table's cursor, so it still
    // reaches the right cursor after the table's cursor changed.
    Filter->Cursor()->DropQueryFilter(Filter->Handle());
  }
}

void DropConditionFilters(TQRVExprToken* Tables) {
  for (int32_t T = 0; T < CondCount(Tables); ++T) DropTokenFilters(CondConditions(Tables->ArgumentTokens(T)));
}

// For example, A = 5 with A a column answers false. A row value on the right, a non-column left
// side, a non-comparison operator, or any call with Plan answers true.
bool ConditionNeedsCosts(const TQRVExprToken* Condition, bool Plan) {
  if (Plan || Condition == nullptr || Condition->TokenType() != ttBINARY ||
      !IsComparisonOperator(Condition->TokenOperator()))
    return true;
  const TQRVExprToken* Left = Condition->LeftToken();
  const TQRVExprToken* Right = Condition->RightToken();
  return Left == nullptr || Left->TokenType() != ttCOLUMNREF || Right == nullptr || Right->TokenType() == ttROWVALUE;
}

void CreateConditionFilters(TQRVExecutionManager& Manager, TQRVExprToken* Tables, bool Plan) {
  for (int32_t T = 0; T < CondCount(Tables); ++T) {
    TQRVExprToken* Table = Tables->ArgumentTokens(T);
    TQRVExprToken* Conditions = CondConditions(Table);
    for (int32_t C = 0; C < CondCount(Conditions); ++C) {
      TQRVExprToken* Condition = Conditions->ArgumentTokens(C);
      // Tokens that already hold a filter are kept, so a second pass only fills gaps and never
      // gives one token two filters.
      if (Condition == nullptr || CondFilterOf(Condition) != nullptr) continue;
      TQRVQueryFilter* Filter = CondCursor(Table).CreateQueryFilter(
          Manager.Context(), Condition, false, true, ConditionNeedsCosts(Condition, Plan), false, Table, true);
      Condition->SetFilterObject(Filter);
      // Each block follows its filter's creation, so plan blocks come out in table order, then
      // condition order.
      if (Plan) AddTableFilterPlanLines(Manager, Table, *Filter);
    }
  }
}

namespace {

// Each condition of each table with the table: Action answers whether to
// go on.
template <class TAction>
bool ForEachCondition(TQRVExprToken* Tables, TAction&& Action) {
  for (int32_t T = 0; T < CondCount(Tables); ++T) {
    TQRVExprToken* Table = Tables->ArgumentTokens(T);
    TQRVExprToken* Conditions = CondConditions(Table);
    for (int32_t C = 0; C < CondCount(Conditions); ++C) {
      TQRVExprToken* Condition = Conditions->ArgumentTokens(C);
      // A false from Action ends both loops at once and the call answers false; nil conditions
      // never reach Action.
      if (Condition != nullptr && !Action(Table, *Condition)) return false;
    }
  }
  return true;
}

}  // namespace

bool ConditionFiltersHeld(TQRVExprToken* Tables) {
  return ForEachCondition(Tables, [](TQRVExprToken* Table, TQRVExprToken& Condition) {
    TQRVLocalFilter* Filter = CondFilterOf(&Condition);
    // Pointer identity with the current cursor: a filter left from a replaced cursor, or none at
    // all, answers false. Tables with no conditions answer true.
    return Filter != nullptr && Filter->Cursor() == &CondCursor(Table);
  });
}

void ActivateConditionFilters(TQRVExprToken* Tables, int32_t MinType, int32_t MaxType) {
  ForEachCondition(Tables, [MinType, MaxType](TQRVExprToken* Table, TQRVExprToken& Condition) {
    TQRVLocalFilter* Filter = CondFilterOf(&Condition);
    // Both bounds are inclusive: with MinType 1 and MaxType 2, filters of types 1 and 2 are
    // activated.
    if (Filter != nullptr && Filter->OptimizeType() >= MinType && Filter->OptimizeType() <= MaxType)
      CondCursor(Table).ActivateQueryFilter(Filter->Handle(), false);
    return true;
  });
}

void DeactivateConditionFilters(TQRVExprToken* Tables) {
  ForEachCondition(Tables, [](TQRVExprToken* Table, TQRVExprToken& Condition) {
    TQRVLocalFilter* Filter = CondFilterOf(&Condition);
    // Filters made on another cursor are skipped, since their handles belong to that cursor.
    if (Filter != nullptr && Filter->Cursor() == &CondCursor(Table))
      CondCursor(Table).DeactivateQueryFilter(Filter->Handle());
    return true;
  });
}

void AddTableFilterPlanLines(TQRVExecutionManager& Manager, const TQRVExprToken* Table, TQRVQueryFilter& Filter) {
  Manager.AddPlanLine(FormatMsg(CondPlanTableFilter, {TableRefPlanText(Table)}), true);
  Manager.AddPlanLine(u"", true);
  Manager.AddPlanLine(Filter.Expr().Plan(), true);
  Manager.AddPlanLine(u"", true);
}

void AddFilteringPlanHead(TQRVExecutionManager& Manager) {
  Manager.AddPlanLine(CondPlanFiltering, true);
  // The underline has one dash per character of the head, nine for "Filtering".
  Manager.AddPlanLine(std::u16string(CondPlanFiltering.size(), u'-'), true);
  Manager.AddPlanLine(u"", true);
}

void AddWhereConditionPlanLines(TQRVExecutionManager& Manager, TQRVExprToken* Where) {
  // One block per non-nil argument of Where, each showing the condition as SQL resolved through
  // the manager's catalog.
  for (int32_t I = 0; I < CondCount(Where); ++I) {
    TQRVExprToken* Condition = Where->ArgumentTokens(I);
    if (Condition == nullptr) continue;
    Manager.AddPlanLine(CondPlanWhereFilter, true);
    Manager.AddPlanLine(u"", true);
    Manager.AddPlanLine(ConditionPlanText(Manager.GetCatalog(), Condition), true);
    Manager.AddPlanLine(u"", true);
  }
}

}  // namespace qrv
