// The canned result kinds beyond plain rows: queries without FROM,
// grouped, DISTINCT and aggregate queries, HAVING and select items that
// refer to other select items, and the duplicate test they share with the
// set operations. Grouping and duplicate detection go through the result
// table's own indexes rather than sorting in memory.
#include <cstdint>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

// The "__Distinct" index holds the first 128 select items; beyond that,
// rows with an equal key are compared in full.
constexpr int32_t KindsDistinctKeyItems = 128;

TQRVTableManager& KindsTable(TQRVVirtualTableManager* Manager) {
  auto* Table = dynamic_cast<TQRVTableManager*>(Manager);
  if (Table == nullptr) throw Exception(u"The query's result table has no table manager");
  return *Table;
}

TQRVExprToken* KindsItemExpression(TQRVExprToken* Item) {
  return Item != nullptr ? Item->ArgumentTokens(SelectColumnSlot::Expression) : nullptr;
}

int32_t KindsCount(TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

// The select item a GROUP BY item stands for; nil when none.
TQRVExprToken* KindsGroupSelectItem(TQRVExprToken* Item) {
  TQRVExprToken* Reference = Item != nullptr ? Item->ArgumentTokens(SelectColumnRefSlot::Expression) : nullptr;
  if (Reference == nullptr || Reference->TokenType() != ttSELECTCOLUMNREF) return nullptr;
  return Reference->SourceToken();
}

bool KindsIsCount(TQRVExprToken* Expression) {
  return Expression != nullptr && Expression->TokenType() == ttFUNCREF && Expression->TokenOperator() == toCOUNT;
}

}  // namespace

// ---------------------------------------------------------------------------
// Select items

void TQRVQueryManager::EvaluateSelectItems(bool OnlyWithoutColumns, bool SkipAggregates) {
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  for (int32_t I = 0; I < KindsCount(List); ++I) {
    TQRVExprToken* Expression = KindsItemExpression(List->ArgumentTokens(I));
    if (Expression == nullptr || ContainsSelectColumnRef(Expression)) continue;
    if (OnlyWithoutColumns && ContainsColumnRef(Expression)) continue;
    if (SkipAggregates && ContainsAggregate(Expression)) continue;
    TQRVValue* Target = FResultRowValues->Items(I + 1);
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(Expression);
    // An aggregate answers with the result value it accumulated into.
    if (Target != nullptr && Value != nullptr && Value != Target) Target->Assign(*Value);
  }
}

void TQRVQueryManager::EvaluateGroupColumns() {
  TQRVExprToken* GroupBy = FTokens->ArgumentTokens(QuerySlot::GroupBy);
  for (int32_t I = 0; I < KindsCount(GroupBy); ++I) {
    TQRVExprToken* Selected = KindsGroupSelectItem(GroupBy->ArgumentTokens(I));
    TQRVExprToken* Expression = KindsItemExpression(Selected);
    TQRVValue* Target = Selected != nullptr ? FResultRowValues->Items(Selected->Position() + 1) : nullptr;
    if (Expression == nullptr || Target == nullptr) continue;
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(Expression);
    if (Value != nullptr && Value != Target) Target->Assign(*Value);
  }
}

void TQRVQueryManager::EvaluateSelectColumnRefs() {
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  for (int32_t I = KindsCount(List) - 1; I >= 0; --I) {
    TQRVExprToken* Expression = KindsItemExpression(List->ArgumentTokens(I));
    if (Expression == nullptr || !ContainsSelectColumnRef(Expression)) continue;
    TQRVValue* Target = FResultRowValues->Items(I + 1);
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(Expression);
    if (Target != nullptr && Value != nullptr && Value != Target) Target->Assign(*Value);
  }
}

void TQRVQueryManager::FinishGroupedResult() {
  TQRVTableManager& Table = KindsTable(FResultTableManager);
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  bool References = false;
  for (int32_t I = 0; I < KindsCount(List) && !References; ++I)
    References = ContainsSelectColumnRef(KindsItemExpression(List->ArgumentTokens(I)));
  TQRVExprToken* Having = FTokens->ArgumentTokens(QuerySlot::Having);
  if (!References && Having == nullptr) return;
  // Rows are visited by physical number: an item computed here may be a
  // key of the ordering index, and a walk along an index whose entries
  // move under it could skip rows or meet them twice.
  const int32_t Last = Table.GetRowsetManager()->LastNumber();
  for (int32_t Number = 1; Number <= Last; ++Number) {
    if (!Table.ReadRowByNumber(Number, *FResultRow) || FResultRow->Status() == TQRVRowsetRow::rsDeleted) continue;
    FResultRowValues->Reset();
    if (References) {
      EvaluateSelectColumnRefs();
      int32_t Counter = FResultRow->UpdateCounter();
      Table.UpdateRow(*FResultRowValues, Number, FResultRow->Version(), Counter);
      Table.ReadRowByNumber(Number, *FResultRow);
      FResultRowValues->Reset();
    }
    if (Having == nullptr) continue;
    TQRVValue* Holds = FEvaluator->EvaluateTokenValue(Having);
    if (Holds != nullptr && !Holds->Null() && Holds->AsBoolean()) continue;
    int32_t Counter = FResultRow->UpdateCounter();
    Table.DeleteRow(*FResultRowValues, Number, FResultRow->Version(), Counter);
  }
}

// ---------------------------------------------------------------------------
// Duplicates

void TQRVQueryManager::CreateResultKeyValues() {
  FResultKeyValues.reset();
  if (FResultIndex < 0 || FResultTable == nullptr) return;
  TQRVIndex* Index = FResultTable->Indexes().GetIndex(FResultIndex);
  TQRVIndexManager* Indexes = FResultTableManager->GetIndexManager();
  const int32_t CharacterSet = Indexes != nullptr ? Indexes->GetKeyCharacterSet() : FEvaluator->CharacterSet();
  FResultKeyValues = Create<TQRVIndexKeyValues>(CharacterSet, *Index);
}

void TQRVQueryManager::LoadCompareKey() {
  TQRVIndex* Index = FResultTable->Indexes().GetIndex(FResultIndex);
  // The key borrows the compare row's values.
  FResultKeyValues->DeleteAll();
  TQRVIndexColumns& Columns = Index->IndexColumns();
  for (int32_t I = 0; I < Columns.Count(); ++I)
    FResultKeyValues->Add(FResultCompareRowValues->Items(Columns.GetIndexColumn(I)->SourceColumn()->Position()));
  FResultKeyValues->SetRowID(0);
}

bool TQRVQueryManager::IsNewResultRow(bool ReadFound) {
  FFoundRowNumber = 0;
  FFoundRowVersion = 0;
  if (FResultIndex < 0) return true;
  TQRVTableManager& Table = KindsTable(FResultTableManager);
  // The candidate stays in the result row; stored rows are read into the
  // compare row.
  if (!Table.FindRowByKey(*FResultCompareRow, *FResultRowValues, true, FResultIndex)) return true;
  FResultCompareRowValues->Reset();
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  if (KindsCount(List) > KindsDistinctKeyItems) {
    // The key covers only the first items: the row is new unless one of
    // the rows with an equal key is equal in full.
    if (!FResultKeyValues) CreateResultKeyValues();
    for (;;) {
      bool Equal = true;
      for (int32_t I = 0; I < KindsCount(List) && Equal; ++I) {
        TQRVExprToken* Item = List->ArgumentTokens(I);
        if (Item == nullptr || Item->Hidden()) continue;
        TQRVValue* Candidate = FResultRowValues->Items(I + 1);
        TQRVValue* Stored = FResultCompareRowValues->Items(I + 1);
        if (Candidate == nullptr || Stored == nullptr) continue;
        if (Candidate->Null() || Stored->Null())
          Equal = Candidate->Null() && Stored->Null();
        else
          Equal = Candidate->Compare(*Stored, 0, false, Candidate->Collation()) == 0;
      }
      if (Equal) break;
      if (!Table.NextRowByIndex(*FResultCompareRow, FResultIndex)) return true;
      FResultCompareRowValues->Reset();
      LoadCompareKey();
      if (!Table.KeyValuesEqual(*FResultKeyValues, FResultIndex)) return true;
    }
  }
  FFoundRowNumber = FResultCompareRow->Number();
  FFoundRowVersion = FResultCompareRow->Version();
  if (ReadFound) {
    FResultRow->Assign(*FResultCompareRow);
    FResultRowValues->Reset();
  }
  return false;
}

// ---------------------------------------------------------------------------
// Kinds

bool TQRVQueryManager::GenerateNoTableResult() {
  PrepareSources();
  FRowsVisited = 1;
  TQRVCatalog* Catalog = GetCatalog();
  if (Catalog != nullptr && Catalog->ReturnsSingleRowResult(*FTokens)) {
    ResetResultRow();
    EvaluateSelectItems(true);
    WriteResultRow();
    FinishGroupedResult();
  } else {
    EvaluateResultRow();
    WriteResultRow();
  }
  return true;
}

bool TQRVQueryManager::GenerateGroupedResult(bool ShowProgress) {
  PrepareSources();
  FResultIndex = FindResultIndex(u"__GroupBy");
  if (FResultIndex < 0) throw Exception(u"The grouped result has no grouping index");
  TQRVTableManager& Table = KindsTable(FResultTableManager);
  const bool Completed = WalkPassingRows(ShowProgress, [&] {
    ResetResultRow();
    EvaluateGroupColumns();
    const bool Found = Table.FindRowByKey(*FResultRow, *FResultRowValues, true, FResultIndex);
    if (Found) FResultRowValues->Reset();
    EvaluateSelectItems(false);
    if (Found) {
      int32_t Counter = FResultRow->UpdateCounter();
      Table.UpdateRow(*FResultRowValues, FResultRow->Number(), FResultRow->Version(), Counter);
    } else {
      WriteResultRow();
    }
    return true;
  });
  if (!Completed) return false;
  if (const int32_t Order = FindResultIndex(u"__OrderBy"); Order >= 0) FResultIndex = Order;
  FinishGroupedResult();
  return true;
}

bool TQRVQueryManager::GenerateDistinctResult(bool ShowProgress) {
  PrepareSources();
  FResultIndex = FindResultIndex(u"__Distinct");
  CreateResultKeyValues();
  const bool Completed = WalkPassingRows(ShowProgress, [&] {
    EvaluateResultRow();
    if (!IsNewResultRow(false)) return false;
    WriteResultRow();
    return true;
  });
  FResultKeyValues.reset();
  if (const int32_t Order = FindResultIndex(u"__OrderBy"); Order >= 0) FResultIndex = Order;
  if (FResultIndex < 0) FResultIndex = 0;
  return Completed;
}

bool TQRVQueryManager::GenerateSingleRowResult(bool ShowProgress) {
  PrepareSources();
  ResetResultRow();
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  TQRVExprToken* Where = FTokens->ArgumentTokens(QuerySlot::Where);
  TQRVCursorValue* Driver = GetCursorValue(0);
  // A condition left in WHERE is not among the driver's filters: the
  // count or extreme must then come from the rows themselves.
  if (FFunctionResult && KindsCount(Where) == 0 && Driver != nullptr && Driver->Cursor() != nullptr) {
    TQRVExprToken* Function = KindsItemExpression(List->ArgumentTokens(0));
    TQRVValue* Target = FResultRowValues->Items(1);
    TQRVLocalCursor& Cursor = *Driver->Cursor();
    FRowsVisited = 1;
    if (Function->TokenOperator() == toCOUNT) {
      Target->SetAsLargeInt(Cursor.GetRowCount());
    } else {
      // The filter leaves the one row that holds the extreme value among
      // the rows the condition filters pass.
      TQRVQueryFilter* Filter = Cursor.CreateQueryFilter(*FContext, Function, false, false, false, false, nullptr, false);
      const int32_t Handle = Filter->Handle();
      try {
        Cursor.ActivateQueryFilter(Handle);
        bool Continue = true;
        if (Driver->FirstRow(false, Continue)) {
          TQRVValue* Value = FEvaluator->EvaluateTokenValue(Function->ArgumentTokens(0));
          if (Value != nullptr && !Value->Null()) Target->Assign(*Value);
        }
      } catch (...) {
        try {
          Cursor.DropQueryFilter(Handle);
        } catch (...) {
        }
        throw;
      }
      Cursor.DropQueryFilter(Handle);
    }
    WriteResultRow();
    return true;
  }
  bool Passed = false;
  const bool Completed = WalkPassingRows(ShowProgress, [&] {
    Passed = true;
    EvaluateSelectItems(false);
    return false;
  });
  if (!Completed) return false;
  if (!Passed) {
    // Over no rows an aggregate stays NULL, except COUNT, which is 0.
    EvaluateSelectItems(true, true);
    for (int32_t I = 0; I < KindsCount(List); ++I)
      if (KindsIsCount(KindsItemExpression(List->ArgumentTokens(I))))
        if (TQRVValue* Count = FResultRowValues->Items(I + 1)) Count->SetAsLargeInt(0);
  }
  WriteResultRow();
  if (const int32_t Order = FindResultIndex(u"__OrderBy"); Order >= 0) FResultIndex = Order;
  FinishGroupedResult();
  return true;
}

}  // namespace qrv
