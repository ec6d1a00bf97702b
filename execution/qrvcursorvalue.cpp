// The cursor value of a table reference and the nested-loop stepping of
// its joins.
#include "execution/qrvcursorvalue.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcast.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

TQRVCursorValue::TQRVCursorValue(TQRVLocalExprEvaluator* EvaluatorToUse, int32_t CharacterSetToUse,
                                 TQRVExprToken* TableToken)
    : TQRVReferenceValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FToken(TableToken) {}

TQRVCursorValue::~TQRVCursorValue() {
  try {
    Close();
  } catch (...) {
  }
}

void TQRVCursorValue::RaiseCursorError(std::u16string_view Detail) const {
  const std::u16string Line = Int64ToText(FToken->Line());
  const std::u16string Column = Int64ToText(FToken->Col());
  throw EQRVException(1000, FormatMsg(Msg1000CursorAt, {FToken->Name(), Line, Column, Detail}), FToken->Line(),
                      FToken->Col());
}

TQRVValue* TQRVCursorValue::GetReferencedValue() {
  if (FCursor == nullptr || FActiveRow == nullptr) RaiseCursorError(Detail1000ClosedCursor);
  TQRVValues& Values = FActiveRow->Values();
  int32_t Position = 0;
  if (FCursor->Columns().Count() > 0) Position = FCursor->Columns().GetColumn(0)->Position();
  return Values.Items(Position);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TQRVCursorValue::Open() {
  FLookup = false;
  if (FCursor != nullptr) {
    FCursor->Refresh();
    return;
  }
  TQRVStorageDatabaseManager* Database = nullptr;
  bool FromSession = false;
  TQRVEvaluatorContext* Context = FEvaluator->Context();
  TQRVStorageDatabaseManager* Current = Context != nullptr ? Context->CurrentDatabaseManager() : nullptr;
  if (!FToken->DatabaseName().empty()) {
    TQRVStorageSessionManager* Session = Current != nullptr ? Current->SessionManager() : FEvaluator->SessionManager();
    if (Session == nullptr) throw Exception(u"There is no session to open the database " + FToken->DatabaseName());
    TQRVDatabaseManager* Opened = Session->OpenDatabase(FToken->DatabaseName(), ltShared);
    Database = dynamic_cast<TQRVStorageDatabaseManager*>(Opened);
    if (Database == nullptr) {
      // Only local databases hold tables a query can read here.
      Session->CloseDatabase(Opened);
      throw Exception(u"The database " + FToken->DatabaseName() + u" is not a local database");
    }
    FromSession = true;
  } else {
    if (Current == nullptr) throw Exception(u"There is no current database for the table " + FToken->Name());
    Current->Open(ltShared);
    Database = Current;
  }
  // From here on the database is this call's: every failure closes it
  // once, so the use counts end where they started.
  try {
    std::unique_ptr<TQRVCursor> Opened(Database->OpenQueryTable(FToken->SourceName(), FToken->Name(), false));
    auto* Local = dynamic_cast<TQRVLocalCursor*>(Opened.get());
    if (Local == nullptr) throw Exception(u"The table " + FToken->Name() + u" did not open as a local cursor");
    Opened.release();
    FCursor.reset(Local);
    FActiveRow = FCursor->CreateRow(true);
    static std::atomic<uint64_t> LastSerial{0};
    FActiveRowSerial = ++LastSerial;
    FDatabaseManager = Database;
    FSessionDatabase = FromSession;
    FCursor->First();
    FCursor->GetCurrentRow(*FActiveRow, false);
    FOnRow = !FCursor->EoF();
  } catch (...) {
    FActiveRow.reset();
    FActiveRowSerial = 0;
    FCursor.reset();
    FDatabaseManager = nullptr;
    try {
      if (FromSession) {
        TQRVDatabaseManager* ToClose = Database;
        Database->SessionManager()->CloseDatabase(ToClose);
      } else {
        Database->Close(false);
      }
    } catch (...) {
    }
    throw;
  }
}

void TQRVCursorValue::ForgetFilterReferences() {
  if (TQRVExprToken* Conditions = FToken->ArgumentTokens(TableRefSlot::Conditions))
    for (int32_t I = 0; I < Conditions->NumArguments(); ++I)
      if (TQRVExprToken* Condition = Conditions->ArgumentTokens(I)) Condition->SetFilterObject(nullptr);
  const TQRVExprToken* From = FToken->UpperToken();
  if (From == nullptr) return;
  for (int32_t T = 0; T < From->NumArguments(); ++T) {
    const TQRVExprToken* Table = From->ArgumentTokens(T);
    const TQRVExprToken* TableJoins = Table != nullptr ? Table->ArgumentTokens(TableRefSlot::Joins) : nullptr;
    for (int32_t J = 0; TableJoins != nullptr && J < TableJoins->NumArguments(); ++J) {
      TQRVExprToken* JoinToken = TableJoins->ArgumentTokens(J);
      if (JoinToken != nullptr && JoinToken->TargetToken() == FToken) JoinToken->SetFilterObject(nullptr);
    }
  }
}

void TQRVCursorValue::Close() {
  FLookup = false;
  FLookupRows.clear();
  if (FCursor != nullptr) ForgetFilterReferences();
  FActiveRow.reset();
  FActiveRowSerial = 0;
  FCursor.reset();
  TQRVStorageDatabaseManager* Database = FDatabaseManager;
  FDatabaseManager = nullptr;
  if (Database == nullptr) return;
  if (FSessionDatabase) {
    TQRVDatabaseManager* ToClose = Database;
    Database->SessionManager()->CloseDatabase(ToClose);
  } else {
    Database->Close(false);
  }
}

// ---------------------------------------------------------------------------
// Rows


TQRVExprToken* TQRVCursorValue::Joins() const { return FToken->ArgumentTokens(TableRefSlot::Joins); }

int32_t TQRVCursorValue::JoinCount() const {
  const TQRVExprToken* List = Joins();
  return List != nullptr ? List->NumArguments() : 0;
}

TQRVExprToken* TQRVCursorValue::Join(int32_t Index) const { return Joins()->ArgumentTokens(Index); }

TQRVCursorValue& TQRVCursorValue::TargetValue(TQRVExprToken* JoinToken) const {
  TQRVExprToken* Target = JoinToken->TargetToken();
  // Asked for every joining row.
  auto* Value = ExactOrDynamicCast<TQRVCursorValue>(Target != nullptr ? Target->Value() : nullptr);
  if (Value == nullptr || Value->Cursor() == nullptr)
    throw Exception(u"The joined table " + (Target != nullptr ? Target->Name() : std::u16string()) +
                    u" has no open cursor");
  return *Value;
}

bool TQRVCursorValue::IsDrivingTable() const {
  const TQRVExprToken* From = FToken->UpperToken();
  return From == nullptr || From->NumArguments() == 0 || From->ArgumentTokens(0) == FToken;
}

void TQRVCursorValue::LoadActiveRow() {
  if (FCursor == nullptr) RaiseCursorError(Detail1000ClosedCursor);
  FCursor->GetCurrentRow(*FActiveRow, false);
}

bool TQRVCursorValue::RowLive() const { return FActiveRow->Status() == 0; }

// The cursor's BOF and EOF also stand on the first and last row right
// after First and Last: whether a step found a row is what the step
// itself ran into. Off the rows the active row reads as NULL.
void TQRVCursorValue::SetOnRow(bool Value) {
  FOnRow = Value;
  if (FOnRow) return;
  FActiveRow->Initialize();
  FActiveRow->SetNumber(0);
  FActiveRow->SetStatus(0);
}

void TQRVCursorValue::LookupMove(int32_t Index, int32_t Direction) {
  const int32_t Count = static_cast<int32_t>(FLookupRows.size());
  for (FLookupIndex = Index; FLookupIndex >= 0 && FLookupIndex < Count; FLookupIndex += Direction) {
    FCursor->GotoLookedUpRow(FLookupRows[static_cast<size_t>(FLookupIndex)]);
    LoadActiveRow();
    if (RowLive()) {
      SetOnRow(true);
      return;
    }
  }
  SetOnRow(false);
}

void TQRVCursorValue::FirstValid() {
  if (FCursor == nullptr) RaiseCursorError(Detail1000ClosedCursor);
  if (FLookup) {
    LookupMove(0, 1);
    return;
  }
  FCursor->First();
  LoadActiveRow();
  while (!RowLive() && !FCursor->EoF()) {
    FCursor->Next();
    LoadActiveRow();
  }
  SetOnRow(!FCursor->EoF() && RowLive());
}

void TQRVCursorValue::LastValid() {
  if (FCursor == nullptr) RaiseCursorError(Detail1000ClosedCursor);
  if (FLookup) {
    LookupMove(static_cast<int32_t>(FLookupRows.size()) - 1, -1);
    return;
  }
  FCursor->Last();
  LoadActiveRow();
  while (!RowLive() && !FCursor->BoF()) {
    FCursor->Prior();
    LoadActiveRow();
  }
  SetOnRow(!FCursor->BoF() && RowLive());
}

void TQRVCursorValue::NextValid() {
  if (FLookup) {
    LookupMove(FLookupIndex + 1, 1);
    return;
  }
  do {
    FCursor->Next();
    LoadActiveRow();
  } while (!RowLive() && !FCursor->EoF());
  SetOnRow(!FCursor->EoF() && RowLive());
}

void TQRVCursorValue::PriorValid() {
  if (FLookup) {
    LookupMove(FLookupIndex - 1, -1);
    return;
  }
  do {
    FCursor->Prior();
    LoadActiveRow();
  } while (!RowLive() && !FCursor->BoF());
  SetOnRow(!FCursor->BoF() && RowLive());
}

void TQRVCursorValue::CheckProgress(bool WantProgress, bool& Continue) {
  if (!WantProgress || FDatabaseManager == nullptr) return;
  if (TQRVStorageSessionManager* Session = FDatabaseManager->SessionManager())
    Continue = Session->CheckProgressInterval();
}

// ---------------------------------------------------------------------------
// Joins

bool TQRVCursorValue::LookUpJoinRows(TQRVLocalFilter& Filter) {
  TQRVExprFilter* Condition = Filter.AsExprFilter();
  // A static cursor shows rows the index no longer names; a view's or a
  // query's cursor reads through another table's index.
  TQRVTableManager* Storage = FCursor->StorageManager();
  if (Condition == nullptr || Filter.Active() || FCursor->Static() || Storage == nullptr ||
      Storage != static_cast<TQRVVirtualTableManager*>(FCursor->TableManager()) || !Condition->SeekableEquality())
    return false;
  {
    // The index is read as an activation reads it: inside the table's
    // read scope, after its check for changes and the filters' rebuild.
    TQRVTableReadScope Scope(*Storage);
    Storage->CheckForChanges(false);
    FCursor->CheckUpdateCounter(false);
    Condition->SeekEqualRows(FLookupRows);
  }
  // The rows the cursor's other filters pass, in the order of its rows.
  if (FCursor->FiltersInEffect())
    std::erase_if(FLookupRows, [this](int32_t Number) { return !FCursor->RowInFilter(Number); });
  std::sort(FLookupRows.begin(), FLookupRows.end());
  FLookupIndex = -1;
  return true;
}

bool TQRVCursorValue::JoinFirst(TQRVExprToken* JoinToken, bool Backward, bool WantProgress, bool& Continue) {
  TQRVCursorValue& Target = TargetValue(JoinToken);
  Target.FLookup = false;
  if (JoinToken->TokenOperator() != toCROSSJOIN) {
    // The condition reads the current rows of the tables before the
    // target, so its rows are looked up, or its bitmap built, again for
    // every joining row; the target goes to its first (last) row right
    // after.
    if (auto* Filter = static_cast<TQRVLocalFilter*>(JoinToken->FilterObject())) {
      Target.FLookup = Target.LookUpJoinRows(*Filter);
      if (!Target.FLookup) Target.Cursor()->ActivateQueryFilter(Filter->Handle(), false);
    }
  }
  const bool Found = Target.PlaceFirst(Backward, WantProgress, Continue);
  return Found || JoinToken->TokenOperator() == toLEFTOUTERJOIN;
}

void TQRVCursorValue::PositionJoins(bool Backward, bool WantProgress, bool& Continue) {
  for (int32_t I = 0; I < JoinCount(); ++I) JoinFirst(Join(I), Backward, WantProgress, Continue);
}

bool TQRVCursorValue::AdvanceJoin(int32_t Index, bool Backward, bool WantProgress, bool& Continue) {
  if (Index < 0) return false;
  TQRVExprToken* JoinToken = Join(Index);
  TQRVCursorValue& Target = TargetValue(JoinToken);
  if (Backward ? Target.PriorRow(WantProgress, Continue) : Target.NextRow(WantProgress, Continue)) return true;
  // This target ran out: the joins before it move on and it starts again
  // under their new rows. An inner join that finds nothing there is no
  // combination, so those joins move again.
  while (Continue) {
    if (!AdvanceJoin(Index - 1, Backward, WantProgress, Continue)) return false;
    if (JoinFirst(JoinToken, Backward, WantProgress, Continue)) return true;
  }
  return false;
}

bool TQRVCursorValue::FirstCombination(bool Backward, bool WantProgress, bool& Continue) {
  for (int32_t I = 0; I < JoinCount() && Continue; ++I) {
    // A join whose condition also reads an earlier sibling's table may
    // match only under another row of that sibling: the siblings move on
    // before this row of the table is given up.
    while (!JoinFirst(Join(I), Backward, WantProgress, Continue)) {
      if (Continue && AdvanceJoin(I - 1, Backward, WantProgress, Continue)) continue;
      // No combination: the later joins still stand at their ends.
      for (int32_t Later = I + 1; Later < JoinCount(); ++Later)
        JoinFirst(Join(Later), Backward, WantProgress, Continue);
      return false;
    }
  }
  return Continue;
}

bool TQRVCursorValue::SeekCombination(bool Backward, bool WantProgress, bool& Continue) {
  while (Continue && FOnRow) {
    if (FirstCombination(Backward, WantProgress, Continue)) return true;
    if (Backward)
      PriorValid();
    else
      NextValid();
    CheckProgress(WantProgress, Continue);
  }
  // The last row tried may have placed joins after the one that failed on
  // rows of their own; once this table has run out they must read as NULL
  // like it, so they start again under its NULL row.
  if (Continue && !FOnRow && !IsDrivingTable()) PositionJoins(Backward, WantProgress, Continue);
  return false;
}

bool TQRVCursorValue::FirstRow(bool WantProgress, bool& Continue) {
  FLookup = false;
  return PlaceFirst(false, WantProgress, Continue);
}

bool TQRVCursorValue::LastRow(bool WantProgress, bool& Continue) {
  FLookup = false;
  return PlaceFirst(true, WantProgress, Continue);
}

bool TQRVCursorValue::PlaceFirst(bool Backward, bool WantProgress, bool& Continue) {
  if (Backward)
    LastValid();
  else
    FirstValid();
  if (!FOnRow) {
    // A joined table without rows leaves its own targets at their ends
    // too, so that their columns read as NULL.
    if (!IsDrivingTable()) PositionJoins(Backward, WantProgress, Continue);
    return false;
  }
  if (JoinCount() == 0) return true;
  // Backward stepping starts from each join's last combination.
  return SeekCombination(Backward, WantProgress, Continue);
}

bool TQRVCursorValue::NextRow(bool WantProgress, bool& Continue) {
  if (FCursor == nullptr) RaiseCursorError(Detail1000ClosedCursor);
  // Off the rows (past the end, or a NULL row of an outer join) there is
  // nothing to move on from: the joins of a NULL row must not advance.
  if (!FOnRow) return false;
  if (JoinCount() > 0 && AdvanceJoin(JoinCount() - 1, false, WantProgress, Continue)) return true;
  if (!Continue) return false;
  NextValid();
  if (JoinCount() == 0) return FOnRow;
  return SeekCombination(false, WantProgress, Continue);
}

bool TQRVCursorValue::PriorRow(bool WantProgress, bool& Continue) {
  if (FCursor == nullptr) RaiseCursorError(Detail1000ClosedCursor);
  if (!FOnRow) return false;
  if (JoinCount() > 0 && AdvanceJoin(JoinCount() - 1, true, WantProgress, Continue)) return true;
  if (!Continue) return false;
  PriorValid();
  if (JoinCount() == 0) return FOnRow;
  return SeekCombination(true, WantProgress, Continue);
}

bool TQRVCursorValue::RefreshRow(bool WantProgress, bool& Continue) {
  if (FOnRow) {
    LoadActiveRow();
    SetOnRow(FActiveRow->Number() > 0 && RowLive());
  }
  if (!FOnRow) {
    PositionJoins(false, WantProgress, Continue);
    return false;
  }
  if (JoinCount() == 0) return true;
  return SeekCombination(false, WantProgress, Continue);
}

}  // namespace qrv
