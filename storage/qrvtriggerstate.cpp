#include "storage/qrvtriggerstate.h"

#include <optional>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// The old row's values: the stored columns over the state's own buffer.
// Computed columns are left out: a trigger reads the old row only through
// the columns it names, and a computed value would be worked out from a
// row that holds only some of its inputs.
class TQRVTriggerOldRowValues : public TQRVRowValues {
 public:
  explicit TQRVTriggerOldRowValues(TQRVRowsetManager* Manager)
      : TQRVRowValues(Manager->Columns()->ConfigCharacterSet(), Manager->Columns(), false), FManager(Manager) {}

  void Bind(TQRVRowsetRow* Row) {
    FRow = Row;
    SetBufferStream(Row != nullptr ? &Row->BufferStream() : nullptr);
  }

  void ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) override {
    FManager->Hooks()->ReadBlobStream(FRow != nullptr ? FRow->Version() : 0, BlockNumber, Stream, Compressed);
  }
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                       TQRVMemoryStream& Stream) override {
    FManager->Hooks()->WriteBlobStream(RowVersion, BlockNumber, Stream, BlobCompression, Size);
  }
  void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVValue& ResultValue) override {
    FManager->Hooks()->EvaluateComputedColumn(*this, Tokens, ResultValue);
  }

 private:
  TQRVRowsetManager* FManager = nullptr;
  TQRVRowsetRow* FRow = nullptr;
};

void CopyColumn(TQRVRowValues& Target, TQRVRowValues& Source, const TQRVColumn& Column) {
  TQRVRowValue* To = TriggerColumnValue(&Target, Column);
  TQRVRowValue* From = TriggerColumnValue(&Source, Column);
  if (To != nullptr && From != nullptr) To->Assign(*From);
}

}  // namespace

TQRVRowValue* TriggerColumnValue(TQRVRowValues* Values, const TQRVColumn& Column) {
  if (Values == nullptr || Values->Columns() == nullptr) return nullptr;
  if (Column.Columns() == Values->Columns()) return Values->RowValue(Column.Position());
  TQRVConfigObject* Found = Values->Columns()->FindByName(Column.Name(), false);
  return Found != nullptr ? Values->RowValue(Found->Position()) : nullptr;
}

TQRVTriggerState::TQRVTriggerState(TQRVVirtualTableManager* VirtualTableManager)
    : FVirtualTableManager(VirtualTableManager) {
  TQRVRowsetManager* Rowset = FVirtualTableManager->GetRowsetManager();
  FOldRow = FVirtualTableManager->CreateNewRow();
  auto OldValues = Create<TQRVTriggerOldRowValues>(Rowset);
  OldValues->Bind(FOldRow.get());
  FOldRowValues = std::move(OldValues);
  FTriggerRowValues = Create<TQRVRowsetRowValues>(Rowset);
}

TQRVTriggerState::~TQRVTriggerState() = default;

void TQRVTriggerState::CopyNeededColumns() {
  // Bodies read the old row only through the columns they reference; the
  // UPDATE OF columns are compared with the new values before a trigger
  // fires, so they must hold the stored values too, or a column given its
  // current value would look changed.
  TQRVRowValues& Old = *FOldRowValues;
  TQRVRowValues& Stored = *FTriggerRowValues;
  TQRVTriggers& Triggers = FVirtualTableManager->VirtualTable()->Triggers();
  for (int32_t i = 0; i < Triggers.Count(); ++i) {
    TQRVTrigger* Trigger = Triggers.GetTrigger(i);
    TQRVSelectedColumns& Referenced = Trigger->ReferencedOldRowColumns();
    for (int32_t j = 0; j < Referenced.Count(); ++j) CopyColumn(Old, Stored, *Referenced.GetColumn(j));
    if (Trigger->ActionType() == ttyUpdate) {
      TQRVTriggerColumns& Listed = Trigger->TriggerColumns();
      for (int32_t j = 0; j < Listed.Count(); ++j) {
        TQRVColumn* Column = Listed.GetTriggerColumn(j)->Column();
        if (Column != nullptr) CopyColumn(Old, Stored, *Column);
      }
    }
  }
}

void TQRVTriggerState::Initialize(int32_t ExistingRowNumber) {
  // The stored row is read inside the table's read scope, after a check
  // for changes by others: the read lock then keeps a writer's flush out
  // until the copy is done.
  TQRVVirtualTableManager& Storage = *FVirtualTableManager->StorageManager();
  std::optional<TQRVTableReadScope> Scope;
  if (auto* Table = dynamic_cast<TQRVTableManager*>(&Storage)) Scope.emplace(*Table);
  Storage.CheckForChanges(false);
  TQRVRowsetRow* Row = Storage.GetRow(ExistingRowNumber, RowDirectionNone);
  struct TGiveBack {
    TQRVTriggerState& State;
    TQRVVirtualTableManager& Storage;
    TQRVRowsetRow* Row;
    ~TGiveBack() {
      State.FTriggerRowValues->SetRow(nullptr);
      State.FTriggerRow = nullptr;
      try {
        Storage.PutRow(Row);
      } catch (...) {
      }
    }
  } GiveBack{*this, Storage, Row};
  FTriggerRow = Row;
  FTriggerRowValues->SetRow(Row);
  FOldRowValues->Clear();
  CopyNeededColumns();
}

}  // namespace qrv
