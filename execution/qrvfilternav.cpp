#include "execution/qrvfilternav.h"

#include <algorithm>
#include <memory>

#include "engine/qrvcursorrow.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvfilter.h"
#include "execution/qrvfilterexpr.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvrowbinding.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

TQRVFilterRowsetNavigator::TQRVFilterRowsetNavigator(TQRVExprFilter* OwnerFilter)
    : TQRVRowsetNavigator(OwnerFilter->Cursor()->TableManager()->GetRowsetManager()), FFilter(OwnerFilter) {}

TQRVFilterRowsetNavigator::~TQRVFilterRowsetNavigator() = default;

TQRVRowsetRow* TQRVFilterRowsetNavigator::ReadScanRow(int32_t RowNumber, int32_t ReadAhead, bool& FoundChanges) {
  return RowsetManager()->GetRow(RowNumber, ReadAhead > 1, ndForward, ReadAhead, FoundChanges);
}

template <class TTest, class TPass>
void TQRVFilterRowsetNavigator::Scan(TQRVSparseBitmap& Bitmap, bool Seeded, TTest&& Test, TPass&& OnPass) {
  TQRVRowsetManager& Manager = *RowsetManager();
  const int32_t MaxReadAhead = std::max(Manager.MaxReadAheadBuffers(), 1);
  // A restart must test the rows as they are now against the rows it was
  // given, not against what a broken pass left of them.
  TQRVSparseBitmap Seed(true);
  if (Seeded) Seed.Assign(Bitmap);
  for (;;) {
    OnPass();
    if (Seeded)
      Bitmap.Assign(Seed);
    else
      Bitmap.ClearBits();
    const int32_t Last = std::min(Bitmap.BitCount(), FFilter->Cursor()->TableManager()->PhysicalRowCount());
    bool FoundChanges = false;
    int32_t Number = 0;
    while (!FoundChanges) {
      int32_t ReadAhead = 0;
      if (Seeded) {
        if (Number >= Bitmap.BitCount() || !Bitmap.NextBitSet(Number)) break;
        // A row past the end of the file cannot pass.
        if (Number > Last) {
          Bitmap.ClearBit(Number);
          continue;
        }
        ReadAhead = std::min(Bitmap.NextBitsSet(Number - 1, MaxReadAhead), Last - Number + 1);
      } else {
        if (++Number > Last) break;
        ReadAhead = std::min(MaxReadAhead, Last - Number + 1);
      }
      TQRVRowsetRow* Row = ReadScanRow(Number, ReadAhead, FoundChanges);
      TQRVRowBufferHold Hold(Manager, Row);
      if (FoundChanges) break;
      const bool Keep = Row != nullptr && Row->Status() != TQRVRowsetRow::rsDeleted && Test(Row, Number);
      if (Seeded && !Keep) Bitmap.ClearBit(Number);
      if (!Seeded && Keep) Bitmap.SetBit(Number);
    }
    if (!FoundChanges) return;
  }
}

namespace {

// A cursor row stands for the stored row Number.
void TakeRowHeader(TQRVCursorRow& To, const TQRVRowsetRow& From, int32_t Number) {
  To.SetNumber(Number);
  To.SetStatus(From.Status());
  To.SetVersion(From.Version());
  To.SetUpdateCounter(From.UpdateCounter());
  To.SetInternalCounter(From.InternalCounter());
}

}  // namespace

template <class TTest, class TPass>
void TQRVFilterRowsetNavigator::ScanRows(TQRVSparseBitmap& Bitmap, bool Seeded, TQRVEvaluatorService& Evaluator,
                                         TTest&& Test, TPass&& OnPass) {
  TQRVEvaluatorContext& Context = *Evaluator.Context();
  auto Values = Create<TQRVRowsetRowValues>(RowsetManager());
  // A view's or derived table's cursor computes columns its table does not
  // store; a condition may read them, so each stored row is then seen
  // through a row of the cursor's own columns, computed on demand.
  std::unique_ptr<TQRVCursorRow> Wide;
  TQRVLocalCursor* Cursor = FFilter->Cursor();
  if (Cursor != nullptr && Cursor->Columns().Count() > RowsetManager()->ColumnCount()) Wide = Cursor->CreateRow(true);
  // A live query's cursor generates some of its columns as it reads a row
  // (a constant, a sub-query, an outer column): a scanned row needs them
  // generated the same way, or a condition would read them empty.
  const bool Generated = Wide && Cursor->Columns().HasGeneratedColumns();
  // A sub-query of the condition reads this table's columns from the row
  // its query's table reference stands on: while the rows are tested that
  // is the row under test. The reference's own row comes back afterwards.
  TQRVCursorValue* Reference = nullptr;
  if (FFilter->LinkToken() != nullptr && ContainsQuery(FFilter->Expr().Tokens()))
    Reference = dynamic_cast<TQRVCursorValue*>(FFilter->LinkToken()->Value());
  if (Reference != nullptr && (Reference->Cursor() != Cursor || Reference->ActiveRow() == nullptr)) Reference = nullptr;
  TQRVCursorRow* Shown = Reference != nullptr ? Reference->ActiveRow() : nullptr;
  std::unique_ptr<TQRVCursorRow> ShownBefore;
  bool OnRowBefore = false;
  if (Shown != nullptr) {
    ShownBefore = Cursor->CreateRow(true);
    ShownBefore->Assign(*Shown);
    OnRowBefore = Reference->OnRow();
    Reference->MarkOnRow(true);
  }
  TQRVRowValues* Before = Context.CurrentRowValues();
  Context.SetCurrentRowValues(Wide ? static_cast<TQRVRowValues*>(&Wide->Values()) : Values.get());
  struct TRestore {
    TQRVEvaluatorContext& C;
    TQRVRowValues* Row;
    TQRVCursorRow* Wide;
    TQRVCursorValue* Reference;
    TQRVCursorRow* ShownBefore;
    bool OnRowBefore;
    ~TRestore() {
      C.SetCurrentRowValues(Row);
      if (Wide != nullptr) Wide->Values().SetBufferStream(&Wide->BufferStream());
      if (Reference == nullptr) return;
      Reference->MarkOnRow(OnRowBefore);
      try {
        Reference->ActiveRow()->Assign(*ShownBefore);
      } catch (...) {
        // The reference reads its cursor's row again at its next step.
      }
    }
  } Restore{Context, Before, Wide.get(), Reference, ShownBefore.get(), OnRowBefore};
  Scan(
      Bitmap, Seeded,
      [&](TQRVRowsetRow* Row, int32_t Number) {
        TQRVRowBinding Binding(*Values, Row);
        TQRVRowValues* Tested = Values.get();
        if (Generated) {
          // The generated columns have slots of their own beyond the stored
          // row: the row is copied into the cursor's row, as a read does.
          Wide->Values().Assign(*Values);
          TakeRowHeader(*Wide, *Row, Number);
          Cursor->RefreshLiveRow(*Wide);
          Tested = &Wide->Values();
        } else if (Wide) {
          Wide->SetVersion(Row->Version());
          Wide->Values().SetBufferStream(&Row->BufferStream());
          Tested = &Wide->Values();
        }
        if (Shown != nullptr) {
          Shown->Values().Assign(*Tested);
          TakeRowHeader(*Shown, *Row, Number);
        }
        return Test(Number);
      },
      OnPass);
}

void TQRVFilterRowsetNavigator::BuildUnoptimizedBitmap(TQRVSparseBitmap& Bitmap, int32_t UpperOperator,
                                                       TQRVExprToken* Token, TQRVEvaluatorService& Evaluator) {
  ScanRows(
      Bitmap, UpperOperator == fuAnd, Evaluator, [&](int32_t) { return FFilter->TokenTrue(Token); }, [] {});
}

void TQRVFilterRowsetNavigator::BuildNonDeletedBitmap(TQRVSparseBitmap& Bitmap, int32_t Operator) {
  Scan(
      Bitmap, Operator == fuAnd, [](TQRVRowsetRow* /*Row*/, int32_t) { return true; }, [] {});
}

void TQRVFilterRowsetNavigator::KeepNonNullRows(TQRVSparseBitmap& Bitmap, TQRVExprToken* Column,
                                                TQRVEvaluatorService& Evaluator) {
  ScanRows(
      Bitmap, true, Evaluator,
      [&](int32_t) {
        Evaluator.Evaluate(Column);
        return Column->Value() != nullptr && !Column->Value()->Null();
      },
      [] {});
}

void TQRVFilterRowsetNavigator::KeepExtremeRow(TQRVSparseBitmap& Bitmap, TQRVExprToken* Argument, bool Max,
                                               TQRVEvaluatorService& Evaluator) {
  auto BestValue = Create<TQRVContainedValue>(FFilter->Cursor()->CharacterSet());
  int32_t Best = 0;
  TQRVSparseBitmap Rows(true);
  Rows.Assign(Bitmap);
  ScanRows(
      Rows, true, Evaluator,
      [&](int32_t Number) {
        Evaluator.Evaluate(Argument);
        TQRVValue* Value = Argument->Value();
        if (Value == nullptr || Value->Null()) return false;
        if (Best != 0) {
          const int32_t Order = Value->Compare(*BestValue, 0, false, Argument->Collation());
          if (Max ? Order <= 0 : Order >= 0) return false;
        }
        BestValue->SetDataType(Value->DataType());
        BestValue->Assign(*Value);
        Best = Number;
        return true;
      },
      [&] { Best = 0; });
  Bitmap.ClearBits();
  if (Best > 0 && Best <= Bitmap.BitCount()) Bitmap.SetBit(Best);
}

}  // namespace qrv
