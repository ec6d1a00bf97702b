// The canned result kinds beyond plain rows: queries without FROM,
// grouped, DISTINCT and aggregate queries, HAVING and select items that
// refer to other select items, and the duplicate test they share with the
// set operations. Grouping and duplicate detection go through the result
// table's own indexes rather than sorting in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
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

// A group key column's value appended to Key: a marker for NULL, else
// its whole number. Only for the types the grouping index holds whole
// (WholeNumberWidth not 0), whose keys are equal in the index exactly when
// those numbers are (texts may be cut to the index's key length, floats
// have more than one zero: those groups are looked up in the index).
void KindsAppendKey(std::string& Key, TQRVValue& Value) {
  if (Value.GetNull()) {
    Key.push_back('\0');
    return;
  }
  const int64_t Bits = WholeNumberOf(Value);
  Key.push_back('\1');
  Key.append(reinterpret_cast<const char*>(&Bits), sizeof Bits);
}

// Groups held in memory while they are found: the grouping index's
// search and the stored row's update per source row cost more than the
// rest of the row's work. Each group's row is kept as the result table
// would hold it, numbered as it will be written (the sets of DISTINCT
// aggregates are kept by row number), and the rows go into the table in
// the order their groups were first met, so the table ends as the index
// walk leaves it. Beyond MaxBytes of rows the groups held so far are
// written and the rest are looked up in the index.
class TKindsGroupRows {
 public:
  TKindsGroupRows(TQRVTableManager& Table, TQRVBaseTable& ResultTable, int32_t IndexNumber,
                  TQRVRowsetRowValues& Values, int64_t MaxBytes)
      : FMaxBytes(MaxBytes) {
    if (Table.HasBlobColumns() || Table.GetRowsetManager()->LastNumber() != 0) return;
    TQRVIndexColumns& Columns = ResultTable.Indexes().GetIndex(IndexNumber)->IndexColumns();
    for (int32_t I = 0; I < Columns.Count(); ++I) {
      TQRVColumn* Column = Columns.GetIndexColumn(I)->SourceColumn();
      TQRVValue* Value = Column != nullptr ? Values.Items(Column->Position()) : nullptr;
      if (Value == nullptr || WholeNumberWidth(Value->DataType()) == 0) return;
      FKeyPositions.push_back(Column->Position());
    }
    FRowBytes = Table.GetRowsetManager()->BufferSize() + 256;
    FHolding = !FKeyPositions.empty();
  }

  bool Holding() const { return FHolding; }
  bool Full() const { return static_cast<int64_t>(FRows.size() + 1) * FRowBytes > FMaxBytes; }

  // The row of the group whose key the scratch row's values hold, made
  // from the scratch row when the group is new.
  TQRVRowsetRow& Find(TQRVRowsetRow& Scratch, TQRVRowsetRowValues& Values, TQRVVirtualTableManager& Result) {
    FKey.clear();
    for (int32_t Position : FKeyPositions) KindsAppendKey(FKey, *Values.Items(Position));
    auto [It, Added] = FIndex.try_emplace(FKey, FRows.size());
    if (!Added) return *FRows[It->second];
    std::unique_ptr<TQRVRowsetRow> Row = Result.CreateNewRow();
    Row->Assign(Scratch);
    Row->SetNumber(static_cast<int32_t>(FRows.size()) + 1);
    FRows.push_back(std::move(Row));
    return *FRows.back();
  }

  // Every row held, in the order met; holding ends.
  template <class TWrite>
  void WriteAll(TQRVRowsetRowValues& Values, TQRVRowsetRow& Scratch, TWrite&& Write) {
    FHolding = false;
    FIndex.clear();
    std::vector<std::unique_ptr<TQRVRowsetRow>> Rows = std::move(FRows);
    FRows.clear();
    for (std::unique_ptr<TQRVRowsetRow>& Row : Rows) {
      Values.SetRow(Row.get());
      Values.Reset();
      Write();
    }
    Values.SetRow(&Scratch);
    Values.Reset();
  }

 private:
  int64_t FMaxBytes = 0;
  bool FHolding = false;
  std::vector<int32_t> FKeyPositions;
  int64_t FRowBytes = 0;
  std::string FKey;
  std::unordered_map<std::string, size_t> FIndex;
  std::vector<std::unique_ptr<TQRVRowsetRow>> FRows;
};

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
  TKindsGroupRows Groups(Table, *FResultTable, FResultIndex, *FResultRowValues, FHeldGroupBytes);
  auto WriteGroups = [&] { Groups.WriteAll(*FResultRowValues, *FResultRow, [this] { WriteResultRow(); }); };
  const bool Completed = WalkPassingRows(ShowProgress, [&] {
    // Beyond the memory held, the groups become the table's.
    if (Groups.Holding() && Groups.Full()) WriteGroups();
    if (Groups.Holding()) {
      FResultRowValues->SetRow(FResultRow.get());
      ResetResultRow();
      EvaluateGroupColumns();
      FResultRowValues->SetRow(&Groups.Find(*FResultRow, *FResultRowValues, *FResultTableManager));
      FResultRowValues->Reset();
      EvaluateSelectItems(false);
      return false;
    }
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
  // A stopped walk leaves the groups it found, as the index walk does.
  if (Groups.Holding()) WriteGroups();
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
