// UNION, EXCEPT and INTERSECT: the right-hand query builds its own result
// table, which is then merged into this (the left) query's result table.
// Equal rows are found through the "__Distinct" index of the table
// searched, each candidate compared in full.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "execution/qrvqueryvalue.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

TQRVTableManager& MergeTable(TQRVVirtualTableManager* Manager) {
  auto* Table = dynamic_cast<TQRVTableManager*>(Manager);
  if (Table == nullptr) throw Exception(u"A set operation needs the result tables of both queries");
  return *Table;
}

// Each live row of Table by physical number, read into Row (whose values
// are reset to read it).
void MergeForEachRow(TQRVTableManager& Table, TQRVRowsetRow& Row, TQRVRowsetRowValues& Values,
                     const std::function<void()>& Action) {
  const int32_t Last = Table.GetRowsetManager()->LastNumber();
  for (int32_t Number = 1; Number <= Last; ++Number) {
    if (!Table.ReadRowByNumber(Number, Row) || Row.Status() == TQRVRowsetRow::rsDeleted) continue;
    Values.Reset();
    Action();
  }
}

}  // namespace

bool TQRVQueryManager::CopyToResultRow(TQRVRowValues& Values) {
  ResetResultRow();
  // Every value both rows have: a duplicate test on a part of the row
  // would call rows equal that differ after it.
  bool Exact = true;
  const int32_t Count = std::min(FResultRowValues->Count(), Values.Count());
  for (int32_t I = 1; I < Count; ++I) {
    TQRVValue* Target = FResultRowValues->Items(I);
    TQRVValue* Source = Values.Items(I);
    if (Target != nullptr && Source != nullptr) Exact = AssignExact(*Target, *Source, 0) && Exact;
  }
  return Exact;
}

bool TQRVQueryManager::MergeResult(int32_t Operator, TQRVQueryManager& RightManager) {
  TQRVExprToken* Next = FTokens->ArgumentTokens(QuerySlot::NextQuery);
  auto* Right = Next != nullptr ? dynamic_cast<TQRVQueryManagerValue*>(Next->Value()) : nullptr;
  if (Right == nullptr || Right->QueryManager() != &RightManager)
    throw Exception(u"The right-hand query of the set operation is not prepared");
  RightManager.SetWantExecutionPlan(FGenerateExecutionPlan);
  const bool Completed = Right->Execute();
  if (FGenerateExecutionPlan) AddMergedPlan(RightManager.GetPlanText());
  if (!Completed) return false;
  TQRVTableManager& Left = MergeTable(FResultTableManager);
  TQRVTableManager& Other = MergeTable(RightManager.ResultTableManager());
  const int32_t Ordered = FindResultIndex(u"__OrderBy");
  switch (static_cast<TQRVTokenOperator>(Operator)) {
    case toEXCEPT:
    case toEXCEPTALL: {
      FResultIndex = FindResultIndex(u"__Distinct");
      CreateResultKeyValues();
      RightManager.CreateResultRows();
      // Each right row takes away at most one equal left row.
      MergeForEachRow(Other, *RightManager.FResultRow, *RightManager.FResultRowValues, [&] {
        if (!CopyToResultRow(*RightManager.FResultRowValues) || IsNewResultRow(true)) return;
        int32_t Counter = FResultRow->UpdateCounter();
        Left.DeleteRow(*FResultRowValues, FFoundRowNumber, FFoundRowVersion, Counter);
      });
      RightManager.FreeResultRows();
      break;
    }
    case toINTERSECT:
    case toINTERSECTALL: {
      RightManager.CreateResultRows();
      RightManager.FResultIndex = RightManager.FindResultIndex(u"__Distinct");
      RightManager.CreateResultKeyValues();
      MergeForEachRow(Left, *FResultRow, *FResultRowValues, [&] {
        // A left value the right column cannot hold has no equal right row.
        if (RightManager.CopyToResultRow(*FResultRowValues) && !RightManager.IsNewResultRow(false)) return;
        int32_t Counter = FResultRow->UpdateCounter();
        Left.DeleteRow(*FResultRowValues, FResultRow->Number(), FResultRow->Version(), Counter);
      });
      RightManager.FreeResultRows();
      break;
    }
    case toUNION: {
      FResultIndex = FindResultIndex(u"__Distinct");
      CreateResultKeyValues();
      RightManager.CreateResultRows();
      MergeForEachRow(Other, *RightManager.FResultRow, *RightManager.FResultRowValues, [&] {
        CopyToResultRow(*RightManager.FResultRowValues);
        if (IsNewResultRow(false)) WriteResultRow();
      });
      RightManager.FreeResultRows();
      break;
    }
    default: {
      RightManager.CreateResultRows();
      MergeForEachRow(Other, *RightManager.FResultRow, *RightManager.FResultRowValues, [&] {
        CopyToResultRow(*RightManager.FResultRowValues);
        WriteResultRow();
      });
      RightManager.FreeResultRows();
      return true;
    }
  }
  FResultKeyValues.reset();
  if (Ordered >= 0) FResultIndex = Ordered;
  if (FResultIndex < 0) FResultIndex = 0;
  return true;
}

}  // namespace qrv
