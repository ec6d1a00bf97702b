// The query manager's view of its FROM tables' cursor values: the walk
// over the joined source rows, the active row a live result hands back,
// and the cursors that name the tables read.
#include "engine/qrvcursorrow.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvcast.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

TQRVCursorValue* TQRVQueryManager::GetCursorValue(int32_t Index) const {
  const TQRVExprToken* From = FTokens != nullptr ? FTokens->ArgumentTokens(QuerySlot::From) : nullptr;
  if (From == nullptr || Index < 0 || Index >= From->NumArguments()) return nullptr;
  const TQRVExprToken* Table = From->ArgumentTokens(Index);
  // A live result asks for every row it hands out.
  return ExactOrDynamicCast<TQRVCursorValue>(Table != nullptr ? Table->Value() : nullptr);
}

void TQRVQueryManager::CollectSourceTableManagers(TQRVExprToken* TableRef,
                                                  const TQRVReferencedTableManagerEvent& Handler) {
  auto* Value = dynamic_cast<TQRVCursorValue*>(TableRef->Value());
  if (Value != nullptr) CollectCursorTableManagers(Value->Cursor(), Handler);
}

void TQRVQueryManager::SetLiveSourceRow(TQRVCursorRow& Row) {
  TQRVCursorValue* Value = GetCursorValue(0);
  if (Value == nullptr || Value->ActiveRow() == nullptr) return;
  TQRVCursorRow& Active = *Value->ActiveRow();
  Active.SetNumber(Row.Number());
  Active.SetStatus(Row.Status());
  Active.SetVersion(Row.Version());
  Active.SetUpdateCounter(Row.UpdateCounter());
  Active.SetInternalCounter(Row.InternalCounter());
  Active.Values().Assign(Row.Values());
}

bool TQRVQueryManager::SourceFirstRow(bool ShowProgress, bool& Continue) {
  TQRVCursorValue* Driver = GetCursorValue(0);
  return Driver != nullptr && Driver->FirstRow(ShowProgress, Continue);
}

bool TQRVQueryManager::SourceNextRow(bool ShowProgress, bool& Continue) {
  TQRVCursorValue* Driver = GetCursorValue(0);
  return Driver != nullptr && Driver->NextRow(ShowProgress, Continue);
}

int32_t TQRVQueryManager::SourceDriverRowNumber() {
  TQRVCursorValue* Driver = GetCursorValue(0);
  return Driver != nullptr && Driver->Cursor() != nullptr ? Driver->Cursor()->RowNumber() : 0;
}

int32_t TQRVQueryManager::SourceDriverRowCount() {
  TQRVCursorValue* Driver = GetCursorValue(0);
  return Driver != nullptr && Driver->Cursor() != nullptr ? Driver->Cursor()->RowCount() : 0;
}

}  // namespace qrv
