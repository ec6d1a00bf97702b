// Structure check and repair of a row file: the free list, every row's
// header and the counters of the file header.
#include <unordered_set>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvrowfile.h"

namespace qrv {

namespace {

using THeldRow = TQRVBufferHold<TQRVRowsetRow>;

// Findings of a row's header and of the file header's counters; the
// first "%s" is the buffer name.
constexpr std::u16string_view VerifyRowVersion = u"Invalid %s %s version (%s)";
constexpr std::u16string_view VerifyRowUpdateCounter = u"Invalid %s %s update counter (%s)";
constexpr std::u16string_view VerifyRowID = u"Invalid %s %s ID (%s)";
constexpr std::u16string_view VerifyRowCount = u"Invalid %s count (%s)";
constexpr std::u16string_view VerifyLastRowID = u"Invalid last %s ID (%s)";
constexpr std::u16string_view VerifyLastVersion = u"Invalid last %s version (%s)";
constexpr std::u16string_view VerifyLastIdentity = u"Invalid last %s identity value (%s)";

}  // namespace

// Runs the base file check first and stops at once when it answers False. Then come three passes:
// the free list, every row, and the header's counters. The answer is False only when the user
// cancels; findings and repairs are reported through FoundErrors.
bool TQRVRowsetManager::VerifyBuffers(bool& FoundErrors, bool RepairErrors) {
  if (!TQRVTableFileManager::VerifyBuffers(FoundErrors, RepairErrors)) return false;
  // Every Progress.Log sets FoundErrors and logs the line, so each finding below needs only its
  // own repair step.
  TQRVVerifyProgress Progress(*this, u"Verifying rows (structure-only)", FoundErrors, RepairErrors);

  const std::u16string Name = GetBufferName();
  const int32_t Last = LastNumber();
  // Sparse: LastNumber comes from the header, which may be damaged, so the
  // set grows with the rows actually reached rather than with the count.
  TQRVSparseBitmap Visited;
  // A negative LastNumber from a damaged header gives an empty bitmap. A walk or loop bounded by
  // Last then reaches no row.
  Visited.SetBitCount(std::max(Last, 0));

  // 1. The free list, as far as it holds together.
  bool Rebuild = false;
  int32_t Number = NextFreeNumber();
  // Any link outside 1..Last ends the walk, including 0, which marks the end of a sound list.
  while (Number >= 1 && Number <= Last) {
    Visited.SetBit(Number);
    THeldRow Row(*this, GetRow(Number, false, ReadDirectionForward, 1));
    // A row on the list that is not deleted breaks it. Repair cuts the list at that row and
    // empties the header's head; pass 2 then rebuilds the list.
    if (Row->Status() != TQRVRowsetRow::rsDeleted) {
      Progress.Log(Detail601NextFreePointer, {Name, IntToText(Number)});
      if (RepairErrors) {
        Row->SetNextNumber(0);
        SetNextFreeNumber(0);
      }
      Rebuild = true;
      break;
    }
    const int32_t Next = Row->NextNumber();
    if (Next < 0 || Next > Last + 1) {
      Progress.Log(Detail601NextFreePointer, {Name, IntToText(Next)});
      if (RepairErrors) Row->SetNextNumber(0);
      Rebuild = true;
      break;
    }
    // Detects a cycle: a link back to a row already walked, as in 5 -> 3 -> 5, would otherwise
    // loop forever.
    if (Next != 0 && Next <= Last && Visited.BitSet(Next)) {
      Progress.Log(Detail601RecursivePointer, {Name, IntToText(Next)});
      if (RepairErrors) Row->SetNextNumber(0);
      Rebuild = true;
      break;
    }
    Number = Next;
  }
  // A rebuilt list starts empty and takes every deleted row in row order,
  // so the highest-numbered one ends up at its head.
  if (Rebuild && RepairErrors) SetNextFreeNumber(0);

  // 2. Every row.
  TQRVColumns* Cols = Columns();
  const bool HasIdentity = Cols->HasIdentityColumns();
  std::vector<int32_t> IdentityPositions;
  if (HasIdentity) {
    TQRVSelectedColumns& Identity = Cols->IdentityColumns();
    for (int32_t I = 0; I < Identity.Count(); ++I) IdentityPositions.push_back(Identity.GetColumn(I)->Position());
  }
  // SeenIdentity lets the first value found set the highest one. If every stored value is -5, the
  // highest is -5 rather than the starting 0.
  std::vector<int32_t> HighestIdentity(IdentityPositions.size(), 0);
  std::vector<bool> SeenIdentity(IdentityPositions.size(), false);
  std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(this);
  std::unordered_set<int32_t> RowIDs;
  int32_t LiveRows = 0;
  int32_t HighestRowID = 0;
  int32_t HighestVersion = 0;
  bool Continue = true;
  const int32_t ReadAhead = MaxReadAheadBuffers();
  for (Number = 1; Number <= Last && Continue; ++Number) {
    // The hold releases the row at the end of each iteration, and queues it for writing when a
    // repair changed it.
    THeldRow Row(*this, GetRow(Number, true, ReadDirectionForward, ReadAhead));
    if (Row->Status() != TQRVRowsetRow::rsDeleted) {
      const std::u16string NumberText = IntToText(Number);
      if (Row->NextNumber() != 0) {
        Progress.Log(Detail601NextPointer, {Name, IntToText(Row->NextNumber())});
        if (RepairErrors) Row->SetNextNumber(0);
      }
      if (Row->Version() < 0) {
        Progress.Log(VerifyRowVersion, {Name, NumberText, IntToText(Row->Version())});
        // A repaired version is a fresh one from the header's counter, so it stays unique and
        // rising.
        if (RepairErrors) Row->SetVersion(GetLastVersion());
      }
      if (Row->UpdateCounter() < 0) {
        Progress.Log(VerifyRowUpdateCounter, {Name, NumberText, IntToText(Row->UpdateCounter())});
        if (RepairErrors) Row->SetUpdateCounter(1);
      }
      const int32_t ID = Row->RowID();
      // Catches a non-positive ID or one already seen on an earlier row. Repair takes a new ID,
      // which only advances the header's counter. No row count change comes with it, so the header
      // is marked modified here.
      if (ID <= 0 || RowIDs.count(ID) != 0) {
        Progress.Log(VerifyRowID, {Name, NumberText, IntToText(ID)});
        if (RepairErrors) {
          Row->SetRowID(GetLastRowID());
          SetModified(true);
        }
      }
      // Records the ID as it now stands. Without repair, a third row with the same bad ID is
      // reported again.
      RowIDs.insert(Row->RowID());
      HighestRowID = std::max(HighestRowID, Row->RowID());
      ++LiveRows;
      if (HasIdentity) {
        Values->SetRow(Row.Get());
        for (size_t I = 0; I < IdentityPositions.size(); ++I) {
          TQRVValue* Value = Values->Items(IdentityPositions[I]);
          if (Value == nullptr || Value->GetNull()) continue;
          const int32_t Current = Value->AsInteger();
          if (!SeenIdentity[I] || Current > HighestIdentity[I]) HighestIdentity[I] = Current;
          SeenIdentity[I] = true;
        }
        // Unbinds the values before the hold releases this buffer.
        Values->SetRow(nullptr);
      }
    } else if (Rebuild && RepairErrors) {
      // Only deleted rows are pushed when rebuilding. Live rows the broken walk passed stay off
      // the list.
      SetNextFreeRow(*Row.Get());
    }
    // Deleted rows count too, so LastVersion must lie above every stored version, not just the
    // live ones.
    HighestVersion = std::max(HighestVersion, Row->Version());
    // Cancelling stops the loop and skips pass 3, whose totals would be incomplete.
    Continue = Progress.Step(Number, Last);
  }

  // 3. The header's counters.
  if (Continue) {
    // The row count must match exactly. The ID, version and identity counters below are faulted
    // only when they lie below a stored value.
    if (RowCount() != LiveRows) {
      Progress.Log(VerifyRowCount, {Name, IntToText(RowCount())});
      if (RepairErrors) SetRowCount(LiveRows);
    }
    if (LastRowID() < HighestRowID) {
      Progress.Log(VerifyLastRowID, {Name, IntToText(LastRowID())});
      if (RepairErrors) SetLastRowID(HighestRowID);
    }
    if (LastVersion() < HighestVersion) {
      Progress.Log(VerifyLastVersion, {Name, IntToText(LastVersion())});
      if (RepairErrors) SetLastVersion(HighestVersion);
    }
    for (size_t I = 0; I < IdentityPositions.size(); ++I) {
      // Identity columns with no non-null value in any live row are not checked.
      if (!SeenIdentity[I] || LastValue(IdentityPositions[I]) >= HighestIdentity[I]) continue;
      Progress.Log(VerifyLastIdentity, {Name, IntToText(LastValue(IdentityPositions[I]))});
      if (RepairErrors) SetLastValue(IdentityPositions[I], HighestIdentity[I]);
    }
  }
  return Continue;
}

}  // namespace qrv
