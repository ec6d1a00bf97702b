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

// Wraps each line of S longer than the width at the last blank or comma
// that keeps it within the width. A blank becomes the line break; a comma
// stays at the end of its line, so that the SQL text of a plan keeps its
// punctuation. A line with no such place before the width stays whole up
// to the first one after it.
std::u16string ExecMgrWrapPlanLine(std::u16string_view S) {
  std::u16string Result;
  Result.reserve(S.size() + S.size() / ExecMgrPlanWidth * 2);
  size_t Start = 0;
  while (Start <= S.size()) {
    size_t End = S.find_first_of(u"\r\n", Start);
    if (End == std::u16string_view::npos) End = S.size();
    std::u16string_view Line = S.substr(Start, End - Start);
    while (Line.size() > static_cast<size_t>(ExecMgrPlanWidth)) {
      // The last blank at column <= width + 1 (it is dropped) or comma at
      // column <= width (it stays); failing both, the first one after.
      size_t Blank = Line.substr(0, ExecMgrPlanWidth + 1).find_last_of(u' ');
      size_t Comma = Line.substr(0, ExecMgrPlanWidth).find_last_of(u',');
      size_t Cut = std::u16string_view::npos;  // length of the first line
      size_t Skip = 0;                          // characters dropped at the break
      if (Blank != std::u16string_view::npos && (Comma == std::u16string_view::npos || Blank > Comma)) {
        Cut = Blank;
        Skip = 1;
      } else if (Comma != std::u16string_view::npos) {
        Cut = Comma + 1;
      } else {
        const size_t Next = Line.find_first_of(u" ,", ExecMgrPlanWidth);
        if (Next == std::u16string_view::npos) break;
        Cut = Line[Next] == u' ' ? Next : Next + 1;
        Skip = Line[Next] == u' ' ? 1 : 0;
      }
      Result.append(Line.substr(0, Cut));
      Result.append(u"\r\n");
      Line.remove_prefix(Cut + Skip);
    }
    Result.append(Line);
    if (End >= S.size()) break;
    Result.push_back(S[End]);
    Start = End + 1;
  }
  return Result;
}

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
    FExecutionPlanBuilder.Append(ExecMgrWrapPlanLine(Value));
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
