/*
 * Runs sub-queries for the evaluator. TQRVQueryManagerValue owns a query manager that wants a live
 * result, prepares it once, and executes it without a cursor. TQRVQueryValue also keeps the result
 * cursor and a row loaded from it. Its Execute prepares first, then either opens the cursor on the
 * first run or refreshes the one it has, rewinding to the first row and checking the scalar rule
 * again. GetReferencedValue reads the first cursor column from that row. When the row number is 0
 * it falls back to a cleared value typed like that column.
 */
#include "execution/qrvqueryvalue.h"

#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvexpr.h"

namespace qrv {

TQRVQueryManagerValue::TQRVQueryManagerValue(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse,
                                             int32_t CharacterSetToUse)
    : TQRVReferenceValue(CharacterSetToUse),
      FEvaluator(EvaluatorToUse),
      FTokens(TokensToUse),
      FQueryManager(std::make_unique<TQRVQueryManager>(EvaluatorToUse, TokensToUse)) {
  FQueryManager->SetWantLiveResult(true);
}

TQRVQueryManagerValue::~TQRVQueryManagerValue() = default;

void TQRVQueryManagerValue::Prepare() {
  // The flag makes repeated Execute calls prepare the query only once.
  if (FPrepared) return;
  FQueryManager->Prepare();
  FPrepared = true;
}

bool TQRVQueryManagerValue::Execute() {
  Prepare();
  TQRVLocalCursor* None = nullptr;
  bool FoundChanges = false;
  // No cursor is generated, so a null cursor is passed, and whether changes were found is ignored.
  return FQueryManager->Execute(false, u"", false, false, None, FoundChanges, false);
}

TQRVQueryValue::~TQRVQueryValue() {
  // The row and column maps were made from the cursor, so they are released first. The cursor is
  // then handed back to the query manager, and any exception from that is swallowed so the
  // destructor does not throw.
  FSubQueryValues.reset();
  FSubQueryColumns.reset();
  FResultCursorRow.reset();
  TQRVLocalCursor* Cursor = FResultCursor;
  FResultCursor = nullptr;
  if (Cursor != nullptr && FQueryManager != nullptr) {
    try {
      FQueryManager->FreeResultCursor(Cursor);
    } catch (...) {
    }
  }
}

TQRVValue* TQRVQueryValue::GetReferencedValue() {
  if (FResultCursor == nullptr || FResultCursorRow == nullptr) return nullptr;
  TQRVCursorColumns& Columns = FResultCursor->CursorColumns();
  if (Columns.Count() == 0) return nullptr;
  TQRVColumn* Source = Columns.GetCursorColumn(0)->SourceColumn();
  if (Source == nullptr) return nullptr;
  // A nonzero row number means a row is loaded, and the value is read at the source column's
  // position in that row's values.
  if (FResultCursorRow->Number() != 0) return FResultCursorRow->Values().Items(Source->Position());
  // No row: the row's values are cleared, but a computed column would
  // still compute its expression over them (COALESCE(c, 'x') gives 'x').
  if (FNoRowValue == nullptr) {
    FNoRowValue = Create<TQRVContainedValue>(CharacterSet());
    FNoRowValue->SetDataType(Source->DataType());
    FNoRowValue->SetSubType(Source->SubType());
    FNoRowValue->SetLength(Source->Length());
    FNoRowValue->SetScale(Source->Scale());
    FNoRowValue->SetCollation(Source->Collation());
  }
  FNoRowValue->Clear();
  return FNoRowValue.get();
}

bool TQRVQueryValue::Execute() {
  Prepare();
  bool FoundChanges = false;
  bool Completed = false;
  if (FResultCursor == nullptr || FResultCursorRow == nullptr) {
    TQRVLocalCursor* Cursor = nullptr;
    // The first run generates a read-only, non-indexed cursor named after the token.
    Completed = FQueryManager->Execute(true, FTokens->Name(), true, false, Cursor, FoundChanges, false);
    FResultCursor = Cursor;
    // When no cursor came back there is nothing to load, and the row stays unmade, so the next
    // Execute tries to generate again.
    if (FResultCursor == nullptr) return Completed;
    FResultCursorRow = FResultCursor->CreateRow(true);
  } else {
    TQRVLocalCursor* Cursor = FResultCursor;
    Completed = FQueryManager->Execute(false, u"", true, false, Cursor, FoundChanges, false);
    // The rows may have been built again under the cursor: it starts over
    // at the first, and a scalar sub-query is held to one row every time,
    // not only the first.
    FResultCursor->First();
    FQueryManager->CheckScalarResult(*FResultCursor);
  }
  // A deleted row of the result is no row of it.
  FResultCursor->LoadLiveRow(*FResultCursorRow);
  return Completed;
}

void TQRVQueryValue::BuildSubQueryColumns() {
  if (FSubQueryColumns != nullptr || FResultCursor == nullptr) return;
  TQRVCursorColumns& Columns = FResultCursor->CursorColumns();
  std::vector<std::u16string> Names;
  Names.reserve(static_cast<size_t>(Columns.Count()));
  // Names are collected in cursor-column order, so the mapped columns and the search values keep
  // the select-item order.
  for (int32_t I = 0; I < Columns.Count(); ++I) Names.push_back(Columns.GetCursorColumn(I)->Name());
  FSubQueryColumns = FResultCursor->GetColumnsForNames(Names);
  FSubQueryValues = Create<TQRVContainedCursorColumnValues>(*FSubQueryColumns);
}

}  // namespace qrv
