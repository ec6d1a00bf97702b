#include "execution/qrvexecmgr.h"

#include "execution/qrvlocaleval.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

// Plan lines are wrapped at 80 characters on blanks and commas, never cut
// inside a word.
constexpr int32_t ExecMgrPlanWidth = 80;
constexpr int32_t ExecMgrPlanCapacity = 2048;

}  // namespace

TQRVExecutionManager::TQRVExecutionManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse)
    : FEvaluator(EvaluatorToUse), FContext(std::make_unique<TQRVEvaluatorContext>()), FTokens(TokensToUse) {
  // The statement runs against the database that is current now, also
  // after a later USE changed the session's.
  if (FEvaluator != nullptr && FEvaluator->Context() != nullptr) {
    TQRVEvaluatorContext& Current = *FEvaluator->Context();
    FContext->Assign(Current);
    FContext->SetDatabaseManager(Current.CurrentDatabaseManager());
    FContext->SetCurrentTable(nullptr);
    FContext->SetCurrentRowValues(nullptr);
    FContext->SetResultRowValues(nullptr);
  }
}

TQRVExecutionManager::~TQRVExecutionManager() = default;

void TQRVExecutionManager::AddPlanLine(std::u16string_view Value, bool Wrap) {
  if (FExecutionPlanBuilder.Capacity() == 0) FExecutionPlanBuilder.SetCapacity(ExecMgrPlanCapacity);
  const bool Empty = FExecutionPlanBuilder.Length() == 0;
  if (Empty && Value.empty()) return;
  if (!Empty) FExecutionPlanBuilder.Append(u"\r\n");
  if (Wrap)
    FExecutionPlanBuilder.Append(WrapText(Value, u"\r\n", u" ,", false, ExecMgrPlanWidth));
  else
    FExecutionPlanBuilder.Append(Value);
}

void TQRVExecutionManager::ClearPlan() { FExecutionPlanBuilder.SetLength(0); }

bool TQRVExecutionManager::Execute() {
  FAffectedRowCount = 0;
  FElapsedTime = 0;
  BindParams();
  return false;
}

TQRVCatalog* TQRVExecutionManager::GetCatalog() const {
  TQRVStorageDatabaseManager* Database = FContext->DatabaseManager();
  return Database != nullptr ? Database->Catalog() : nullptr;
}

std::u16string TQRVExecutionManager::GetPlanText() const { return FExecutionPlanBuilder.ToString(); }

void TQRVExecutionManager::SetPlanText(std::u16string_view Value) {
  FExecutionPlanBuilder.SetLength(0);
  FExecutionPlanBuilder.Append(Value);
}

}  // namespace qrv
