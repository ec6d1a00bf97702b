// The local cursor's filter layers, its filter bitmap and the filter
// operations by handle.
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "execution/qrvfilter.h"
#include "execution/qrvfilterexpr.h"
#include "execution/qrvfilternav.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocalcursor_layer.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

TQRVLocalCursor::TLayer& TQRVLocalCursor::Layer(int32_t Index) const {
  if (Index < 0) Index = FFilterLayer - 1;
  return *FLayers.at(static_cast<size_t>(Index));
}

TQRVLocalFilters& TQRVLocalCursor::UserFilters(int32_t Index) const { return *Layer(Index).UserFilters; }
TQRVLocalFilters& TQRVLocalCursor::QueryFilters(int32_t Index) const { return *Layer(Index).QueryFilters; }
TQRVRangeFilter& TQRVLocalCursor::RangeFilter(int32_t Index) const { return *Layer(Index).RangeFilter; }
TQRVRangeFilter& TQRVLocalCursor::BoundRangeFilter(int32_t Index) const { return *Layer(Index).BoundRangeFilter; }
TQRVExprRangeFilter& TQRVLocalCursor::ExprRangeFilter(int32_t Index) const { return *Layer(Index).ExprRangeFilter; }
TQRVSeqRangeFilter& TQRVLocalCursor::SeqRangeFilter(int32_t Index) const { return *Layer(Index).SeqRangeFilter; }
int32_t TQRVLocalCursor::LayerActiveIndex(int32_t Index) const { return Layer(Index).ActiveIndex; }
bool TQRVLocalCursor::SeqRange(int32_t Index) const { return Layer(Index).SeqRange; }
void TQRVLocalCursor::SetSeqRange(bool Value, int32_t Index) { Layer(Index).SeqRange = Value; }
void TQRVLocalCursor::SetLayerActiveIndex(int32_t Value, int32_t Index) { Layer(Index).ActiveIndex = Value; }

void TQRVLocalCursor::PushFilterLayer() {
  auto NewLayer = std::make_unique<TLayer>();
  NewLayer->QueryFilters = std::make_unique<TQRVLocalFilters>(this);
  NewLayer->UserFilters = std::make_unique<TQRVLocalFilters>(this);
  NewLayer->ActiveIndex = ActiveIndex();
  NewLayer->RangeFilter = static_cast<TQRVRangeFilter*>(
      NewLayer->UserFilters->Add(std::make_unique<TQRVRangeFilter>(this), true));
  NewLayer->BoundRangeFilter = std::make_unique<TQRVRangeFilter>(this);
  NewLayer->ExprRangeFilter = std::make_unique<TQRVExprRangeFilter>(this);
  NewLayer->SeqRangeFilter = std::make_unique<TQRVSeqRangeFilter>(this);
  FLayers.push_back(std::move(NewLayer));
  FFilterLayer = static_cast<int32_t>(FLayers.size());
}

bool TQRVLocalCursor::CheckRowFilters(TQRVValues& NewRowValues) {
  if (!FiltersInEffect()) return true;
  for (const auto& L : FLayers)
    if (!L->QueryFilters->CheckRow(NewRowValues)) return false;
  for (const auto& L : FLayers)
    if (!L->UserFilters->CheckRow(NewRowValues)) return false;
  return true;
}

bool TQRVLocalCursor::RowInFilter(int32_t RowNumber) {
  if (!FiltersInEffect() || FFilterBitmap == nullptr) return true;
  if (RowNumber < 1 || RowNumber > FFilterBitmap->BitCount()) return false;
  return FFilterBitmap->BitSet(RowNumber);
}

bool TQRVLocalCursor::CheckRangeFilter(TQRVRangeFilter& /*Filter*/, TQRVValues& /*RowValues*/) { return false; }

void TQRVLocalCursor::SetStatic(bool Value) {
  FStatic = Value;
  if (!Value || FActiveFilters) return;
  // The set is the rows live now, not every physical slot: a row inserted
  // later takes over the slot deleted last, and a statement reading this
  // cursor must not meet its own new rows there.
  std::optional<TQRVTableReadScope> Scope;
  if (FStorageManager != nullptr) {
    Scope.emplace(*FStorageManager);
    FStorageManager->PinReadScope();
  }
  SetFilterBitCount();
  FFilterBitmap->ClearBits();
  const int32_t Count = FFilterBitmap->BitCount();
  for (int32_t Number = 1; Number <= Count; ++Number) {
    TQRVRowsetRow* Row = FTableManager->GetRow(Number, RowDirectionForward);
    const bool Live = Row != nullptr && Row->Status() == TQRVRowsetRow::rsLive;
    if (Row != nullptr) FTableManager->PutRow(Row);
    if (Live) FFilterBitmap->SetBit(Number);
  }
  FFilterRowCount = FFilterBitmap->TotalBitsSet();
}

void TQRVLocalCursor::UpdateActiveFilters() {
  FActiveFilters = false;
  for (auto It = FLayers.rbegin(); It != FLayers.rend(); ++It) {
    const TLayer& L = **It;
    // A sequence range counts by the layer's flag: its filter is
    // deactivated between builds.
    if (L.QueryFilters->GetActive() || L.UserFilters->GetActive() || L.SeqRange) {
      FActiveFilters = true;
      return;
    }
  }
}

void TQRVLocalCursor::SetFilterBitCount() {
  ++FFilterBitmapChanges;
  FFilterBitmap->SetBitCount(FTableManager->PhysicalRowCount());
}

void TQRVLocalCursor::RefreshFilters() {
  SetFilterBitCount();
  if (!FiltersInEffect()) return;
  const int32_t BitCount = FFilterBitmap->BitCount();
  for (const auto& L : FLayers) {
    L->QueryFilters->EvaluateFrom(0, BitCount, L->ActiveIndex);
    L->UserFilters->EvaluateFrom(0, BitCount, L->ActiveIndex);
  }
}

void TQRVLocalCursor::RebuildFilters() {
  if (!FiltersInEffect()) return;
  RefreshFilters();
  BuildFilterBitmap();
}

void TQRVLocalCursor::ResetRangeFilters() {
  for (const auto& L : FLayers) {
    L->ExprRangeFilter->SetActive(false);
    L->SeqRangeFilter->SetActive(false);
    L->BoundRangeFilter->SetActive(false);
  }
}

namespace {

// The one active member of the filter lists, nil for none or more: the
// filter bitmap is then that member's own.
const TQRVLocalFilter* SoleActive(std::initializer_list<const TQRVLocalFilters*> Lists) {
  const TQRVLocalFilter* Found = nullptr;
  for (const TQRVLocalFilters* Filters : Lists)
    for (int32_t I = 0; I < Filters->Count(); ++I) {
      if (!Filters->Filters(I)->Active()) continue;
      if (Found != nullptr) return nullptr;
      Found = Filters->Filters(I);
    }
  return Found;
}

}  // namespace

int32_t TQRVLocalCursor::BuildFilterBitmap() {
  ++FFilterBitmapChanges;
  ResetRangeFilters();
  if (!FiltersInEffect()) return 0;
  FFilterRowCount = FFilterBitmap->BitCount();
  bool FoundActive = false;
  // The bits the filter bitmap holds, while counted since it last changed
  // (-1 otherwise): a count walks every node of the bitmap.
  int32_t Counted = -1;
  for (size_t I = 0; I < FLayers.size(); ++I) {
    TLayer& L = *FLayers[I];
    Counted = -1;
    bool FoundRange = false;
    bool FoundExpr = false;
    L.QueryFilters->Build(*FFilterBitmap, *L.BoundRangeFilter, FoundExpr, FoundRange, FoundActive);
    if (!L.SeqRange) L.UserFilters->Build(*FFilterBitmap, *L.BoundRangeFilter, FoundExpr, FoundRange, FoundActive);
    const auto SequenceStep = [this, &L] {
      if (!L.SeqRange) return;
      L.SeqRangeFilter->Bitmap().SetBitCount(FFilterBitmap->BitCount());
      L.SeqRangeFilter->Update(fuNone, L.ActiveIndex);
      L.SeqRangeFilter->SetActive(true);
      L.BoundRangeFilter->Assign(*L.SeqRangeFilter);
    };
    if (FoundActive) {
      // The range is found on the layer's own index: a layer opened
      // before the cursor had an active index has none to walk.
      if (FoundExpr && ActiveIndex() != -1 && L.ActiveIndex >= 0 && FFilterRowCount > 0) {
        const TQRVLocalFilter* Sole =
            FLayers.size() == 1 && !L.SeqRange ? SoleActive({L.QueryFilters.get(), L.UserFilters.get()}) : nullptr;
        // The bitmap is then a copy of that filter's own, whose walk, while
        // remembered, counted its bits: a count walks every node.
        Counted = Sole != nullptr && Sole->WalkedIndex() >= 0 ? Sole->WalkedRows() : FFilterBitmap->TotalBitsSet();
        const double Share = static_cast<double>(Counted) / static_cast<double>(FFilterBitmap->BitCount());
        // Halves go to the even integer (the default rounding mode).
        if (std::nearbyint(Share * 100.0) < 2) {
          L.ExprRangeFilter->SetSource(Sole, Counted, FFilterBitmap.get());
          L.ExprRangeFilter->Update(fuNone, L.ActiveIndex);
          L.ExprRangeFilter->SetActive(true);
          L.BoundRangeFilter->Assign(*L.ExprRangeFilter);
        }
      }
      SequenceStep();
    } else {
      FoundActive = true;
      if (I == 0) FFilterBitmap->SetBits();
      SequenceStep();
    }
    if (FoundRange || L.ExprRangeFilter->Active() || L.SeqRangeFilter->Active()) {
      L.BoundRangeFilter->SetActive(true);
      // The expression range's rows are the filter bitmap's own: a bound
      // range of it alone changes nothing there.
      if (!L.BoundRangeFilter->ExprRowsOnly()) {
        if (FoundExpr || I > 0)
          FFilterBitmap->AndBits(L.BoundRangeFilter->Bitmap());
        else
          FFilterBitmap->Assign(L.BoundRangeFilter->Bitmap());
        Counted = -1;
      }
      if (L.SeqRangeFilter->Active()) {
        L.UserFilters->Build(*FFilterBitmap, *L.BoundRangeFilter, FoundExpr, FoundRange, FoundActive);
        Counted = -1;
      }
    }
  }
  FFilterRowCount = Counted >= 0 ? Counted : FFilterBitmap->TotalBitsSet();
  const TLayer& Top = *FLayers.back();
  // An empty bitmap keeps the range of whatever rows were last walked.
  if (FLayers.size() == 1 && FFilterRowCount > 0 && Top.ActiveIndex == ActiveIndex() &&
      Top.ExprRangeFilter->Active() && Top.ExprRangeFilter->FromWalk() && !Top.SeqRangeFilter->Active() &&
      !Top.RangeFilter->Active()) {
    FRangeRowsChanges = FFilterBitmapChanges;
    FRangeRowsUpdates = FTableManager->UpdateCounter();
    FRangeRowsFilter = Top.ExprRangeFilter.get();
  }
  return FFilterRowCount;
}

bool TQRVLocalCursor::RangeHoldsFilterRows() const {
  return FRangeRowsChanges == FFilterBitmapChanges && FRangeRowsUpdates == FTableManager->UpdateCounter();
}

TQRVIndexNavigator* TQRVLocalCursor::RangeFirstEntry() const {
  if (!RangeHoldsFilterRows()) return nullptr;
  TQRVFilterIndexNavigator* Walked = FRangeRowsFilter->WalkNavigator();
  if (Walked == nullptr || FRangeRowsFilter->WalkFirstRow() <= 0 ||
      Walked->GetRowNumber() != FRangeRowsFilter->WalkFirstRow())
    return nullptr;
  return Walked;
}

int32_t TQRVLocalCursor::RangeEndRow(bool Forward) const {
  if (!RangeHoldsFilterRows()) return 0;
  return Forward ? FRangeRowsFilter->WalkLastRow() : FRangeRowsFilter->WalkFirstRow();
}

void TQRVLocalCursor::UpdateFilterBitmaps(int32_t RowNumber, int32_t Status, TQRVValues& RowValues) {
  if (!FiltersInEffect()) return;
  SetFilterBitCount();
  for (const auto& L : FLayers) {
    for (TQRVLocalFilters* Filters : {L->QueryFilters.get(), L->UserFilters.get()}) {
      if (Status == TQRVRowsetRow::rsDeleted)
        Filters->DeleteRow(RowNumber);
      else
        Filters->ValidateRow(RowNumber, RowValues);
    }
  }
  if (FActiveFilters) {
    BuildFilterBitmap();
  } else if (FFilterBitmap->BitCount() >= RowNumber && RowNumber > 0) {
    // A static cursor without filters shows every row it has written.
    if (Status == TQRVRowsetRow::rsDeleted)
      FFilterBitmap->ClearBit(RowNumber);
    else
      FFilterBitmap->SetBit(RowNumber);
    FFilterRowCount = FFilterBitmap->TotalBitsSet();
  }
}

// ---- operations by handle ----------------------------------------------------------------

TQRVLocalFilter* TQRVLocalCursor::ValidateUserFilter(int32_t FilterHandle) {
  TLayer& Top = Layer(-1);
  // The layer's range filter belongs to SetRange and SetActiveIndex:
  // dropping it by handle would free it under the layer.
  if (Top.RangeFilter != nullptr && Top.RangeFilter->Handle() == FilterHandle)
    RaiseFilterError(Detail1001FilterNotFound);
  return Top.UserFilters->Validate(FilterHandle);
}

void TQRVLocalCursor::RunFilterOperation(int32_t FunctionCode, const std::function<void()>& Body) {
  try {
    RunOperation(FunctionCode, [&] {
      CheckUpdateCounter(false);
      Body();
    });
  } catch (const EQRVException& E) {
    // Logged by RunOperation; a filter error is not wrapped twice.
    if (E.ErrorCode() == 1001) throw;
    throw EQRVException(1001, FormatMsg(Msg1001Filter, {E.ErrorMsg()}));
  }
}

int32_t TQRVLocalCursor::CreateFilter(std::u16string_view FilterExpression, bool CaseInsensitiveMatch,
                                      bool NoPartialMatch, bool OptimizationCosts) {
  int32_t Handle = 0;
  RunFilterOperation(fcCursorCreateFilter, [&] {
    auto Filter = std::make_unique<TQRVExprFilter>(this, FTableManager->Context());
    Filter->Initialize();
    Filter->Compile(FilterExpression, CaseInsensitiveMatch, NoPartialMatch, OptimizationCosts);
    Handle = Layer(-1).UserFilters->Add(std::move(Filter), true)->Handle();
  });
  return Handle;
}

void TQRVLocalCursor::DropFilter(int32_t FilterHandle) {
  RunFilterOperation(fcCursorDropFilter, [this, FilterHandle] {
    DropLayerFilter(*Layer(-1).UserFilters, *ValidateUserFilter(FilterHandle));
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::DropLayerFilter(TQRVLocalFilters& Filters, TQRVLocalFilter& Filter) {
  TLayer& Top = Layer(-1);
  const bool Dependencies = Filter.Dependencies();
  const int32_t Position = Filter.Position();
  Filters.Delete(&Filter);
  UpdateActiveFilters();
  SetFilterBitCount();
  if (Dependencies) Filters.EvaluateFrom(Position, FFilterBitmap->BitCount(), Top.ActiveIndex);
  BuildFilterBitmap();
  Resync();
}

void TQRVLocalCursor::ActivateFilter(int32_t FilterHandle) {
  RunFilterOperation(fcCursorActivateFilter,
                     [this, FilterHandle] { ActivateUserFilter(*ValidateUserFilter(FilterHandle)); });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::DeactivateFilter(int32_t FilterHandle) {
  RunFilterOperation(fcCursorDeactivateFilter,
                     [this, FilterHandle] { DeactivateUserFilter(*ValidateUserFilter(FilterHandle)); });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::ActivateUserFilter(TQRVLocalFilter& FilterToActivate) {
  TLayer& Top = Layer(-1);
  // Its position and dependencies as they stand now.
  TQRVLocalFilter* Filter = Top.UserFilters->Find(FilterToActivate.Handle());
  if (Filter == nullptr) RaiseFilterError(Detail1001FilterNotFound);
  ActivateLayerFilter(*Top.UserFilters, *Filter, true);
}

void TQRVLocalCursor::ActivateLayerFilter(TQRVLocalFilters& Filters, TQRVLocalFilter& Filter, bool Timed,
                                          bool Reposition) {
  TLayer& Top = Layer(-1);
  // What a failed evaluation puts back: nothing of it may show. The
  // evaluation changes no more than the bitmap's bit count, unless a
  // change met on its way rebuilt the filters; only then is the bitmap
  // built again, from the filters without this one, rather than copied
  // on every activation in case.
  const int32_t ShownBitCount = FFilterBitmap->BitCount();
  const int32_t ShownRowCount = FFilterRowCount;
  const uint64_t ShownChanges = FFilterBitmapChanges;
  Filter.SetActive(true);
  FActiveFilters = true;
  TQRVStorageSessionManager& Session = *FTableManager->SessionManager();
  try {
    if (Timed) Session.StartProgress();
    try {
      SetFilterBitCount();
      if (Filter.Dependencies())
        Filters.EvaluateFrom(Filter.Position(), FFilterBitmap->BitCount(), Top.ActiveIndex);
      else
        Filters.Evaluate(Filter, FFilterBitmap->BitCount(), Top.ActiveIndex);
    } catch (...) {
      if (Timed) Session.EndProgress();
      throw;
    }
    if (Timed) {
      Session.EndProgress();
      FUserFilterExecutionTime = static_cast<double>(Session.TotalProgressTime()) / 1000.0;
    }
  } catch (...) {
    try {
      Filter.SetActive(false);
      UpdateActiveFilters();
      // The filters after it were seeded with its partial bitmap.
      if (Filter.Dependencies())
        Filters.EvaluateFrom(Filter.Position() + 1, FFilterBitmap->BitCount(), Top.ActiveIndex);
    } catch (...) {
      // The evaluation's own error is the one to report.
    }
    // SetFilterBitCount counts one change of its own.
    if (FFilterBitmapChanges - ShownChanges <= 1) {
      ++FFilterBitmapChanges;
      FFilterBitmap->SetBitCount(ShownBitCount);
      FFilterRowCount = ShownRowCount;
    } else {
      try {
        BuildFilterBitmap();
      } catch (...) {
        // As above.
      }
    }
    throw;
  }
  BuildFilterBitmap();
  if (Reposition) Resync();
}

// ---- query filters ---------------------------------------------------------------------

TQRVQueryFilter* TQRVLocalCursor::CreateQueryFilter(const TQRVEvaluatorContext& ContextToUse, TQRVExprToken* Tokens,
                                                    bool CaseInsensitiveMatch, bool NoPartialMatch,
                                                    bool OptimizationCosts, bool /*Reserved*/,
                                                    TQRVExprToken* LinkToken, bool SetDependencies) {
  auto Filter = std::make_unique<TQRVQueryFilter>(this, ContextToUse);
  Filter->Initialize();
  TQRVFilterExpr& Expr = Filter->Expr();
  // The query compiled the condition already.
  Expr.SetTokens(Tokens);
  Expr.SetCostOptimization(OptimizationCosts);
  if (LinkToken != nullptr) Expr.SetupLinkedColumns(LinkToken);
  Filter->SetLinkToken(LinkToken);
  Expr.Normalize(CaseInsensitiveMatch, NoPartialMatch);
  // A copied tree has no evaluator values yet; shared tokens have the
  // query's.
  if (Expr.OwnsTokens()) Filter->Prepare(-1);
  Expr.Optimize();
  return static_cast<TQRVQueryFilter*>(Layer(-1).QueryFilters->Add(std::move(Filter), SetDependencies));
}

void TQRVLocalCursor::DropQueryFilter(int32_t FilterHandle) {
  RunOperation(fcCursorDropFilter, [this, FilterHandle] {
    CheckUpdateCounter(false);
    TQRVLocalFilters& Filters = *Layer(-1).QueryFilters;
    TQRVLocalFilter* Filter = Filters.Validate(FilterHandle);
    // Shared tokens go back to the query as it set them up.
    if (auto* Expr = dynamic_cast<TQRVExprFilter*>(Filter); Expr != nullptr && !Expr->Expr().OwnsTokens())
      Expr->Expr().SetupLinkedColumns(nullptr);
    DropLayerFilter(Filters, *Filter);
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::ActivateQueryFilter(int32_t FilterHandle, bool Reposition) {
  RunOperation(fcCursorActivateFilter, [this, FilterHandle, Reposition] {
    CheckUpdateCounter(false);
    TQRVLocalFilters& Filters = *Layer(-1).QueryFilters;
    ActivateLayerFilter(Filters, *Filters.Validate(FilterHandle), false, Reposition);
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::DeactivateQueryFilter(int32_t FilterHandle) {
  TLayer& Top = Layer(-1);
  TQRVLocalFilter* Filter = Top.QueryFilters->Validate(FilterHandle);
  if (!Filter->Active()) return;
  Filter->SetActive(false);
  UpdateActiveFilters();
  // Without filters left the bitmap is not read: nothing to evaluate.
  if (!FiltersInEffect()) {
    BuildFilterBitmap();
    return;
  }
  RunOperation(fcCursorDeactivateFilter, [this, &Top, Filter] {
    CheckUpdateCounter(false);
    SetFilterBitCount();
    if (Filter->Dependencies())
      Top.QueryFilters->EvaluateFrom(Filter->Position() + 1, FFilterBitmap->BitCount(), Top.ActiveIndex);
    BuildFilterBitmap();
  });
}

void TQRVLocalCursor::DeactivateUserFilter(TQRVLocalFilter& FilterToDeactivate, bool Reposition) {
  TLayer& Top = Layer(-1);
  TQRVLocalFilter* Filter = Top.UserFilters->Find(FilterToDeactivate.Handle());
  if (Filter == nullptr) RaiseFilterError(Detail1001FilterNotFound);
  if (Filter->Active()) {
    Filter->SetActive(false);
    UpdateActiveFilters();
    if (Filter->Dependencies())
      Top.UserFilters->EvaluateFrom(Filter->Position() + 1, FFilterBitmap->BitCount(), Top.ActiveIndex);
  }
  BuildFilterBitmap();
  if (Reposition) Resync();
}

}  // namespace qrv
