#include "execution/qrvfilternav.h"

#include <algorithm>
#include <memory>

#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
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

template <class TTest>
void TQRVFilterRowsetNavigator::Scan(TQRVSparseBitmap& Bitmap, bool Seeded, TTest&& Test) {
  TQRVRowsetManager& Manager = *RowsetManager();
  const int32_t MaxReadAhead = std::max(Manager.MaxReadAheadBuffers(), 1);
  // A restart must test the rows as they are now against the rows it was
  // given, not against what a broken pass left of them.
  TQRVSparseBitmap Seed(true);
  if (Seeded) Seed.Assign(Bitmap);
  for (;;) {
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
      const bool Keep = Row != nullptr && Row->Status() != TQRVRowsetRow::rsDeleted && Test(Row);
      if (Seeded && !Keep) Bitmap.ClearBit(Number);
      if (!Seeded && Keep) Bitmap.SetBit(Number);
    }
    if (!FoundChanges) return;
  }
}

void TQRVFilterRowsetNavigator::BuildUnoptimizedBitmap(TQRVSparseBitmap& Bitmap, int32_t UpperOperator,
                                                       TQRVExprToken* Token, TQRVEvaluatorService& Evaluator) {
  TQRVEvaluatorContext& Context = *Evaluator.Context();
  auto Values = Create<TQRVRowsetRowValues>(RowsetManager());
  TQRVRowValues* Before = Context.CurrentRowValues();
  Context.SetCurrentRowValues(Values.get());
  struct TRestore {
    TQRVEvaluatorContext& C;
    TQRVRowValues* Row;
    ~TRestore() { C.SetCurrentRowValues(Row); }
  } Restore{Context, Before};
  Scan(Bitmap, UpperOperator == fuAnd, [&](TQRVRowsetRow* Row) {
    TQRVRowBinding Binding(*Values, Row);
    return FFilter->TokenTrue(Token);
  });
}

void TQRVFilterRowsetNavigator::BuildNonDeletedBitmap(TQRVSparseBitmap& Bitmap, int32_t Operator) {
  Scan(Bitmap, Operator == fuAnd, [](TQRVRowsetRow* /*Row*/) { return true; });
}

}  // namespace qrv
