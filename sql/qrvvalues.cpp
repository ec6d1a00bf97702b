/*
 * Implements an ordered list of raw value pointers whose vector is always sized to the capacity, a
 * multiple of 8, with the used values in slots 0..Count-1 and nullptr after them. Owning lists
 * delete their values when slots are released or the list is destroyed, except values inside a
 * block the subclass registered. Compare, FindValue and Sort all go through CompareItems, which
 * orders empty slots first and otherwise defers to the values' own Compare. Save and Load write
 * and read the count, then each value. Key lists add per-column collation, descending columns and
 * a trailing row id.
 */
#include "sql/qrvvalues.h"

#include <algorithm>
#include <utility>

#include "foundation/qrvcommon.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

// Every capacity is a multiple of this, and a full list grows by exactly this much.
constexpr int32_t CapacityStep = 8;

}  // namespace

// ---- TQRVValues ---------------------------------------------------------------

TQRVValues::TQRVValues(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {}

// Walks the whole capacity, not just Count, so values left past Count by SetCount are freed too;
// empty slots reach FreeValue as nullptr.
TQRVValues::~TQRVValues() {
  if (FOwnsValues)
    for (int32_t I = FCapacity - 1; I >= 0; --I) FreeValue(std::exchange(FItems[static_cast<size_t>(I)], nullptr));
}

// With no block registered both bounds are 0, the range is empty, and every value is deleted.
void TQRVValues::FreeValue(TQRVValue* Value) {
  if (!InValueBlock(Value)) delete Value;
}

// Set here rather than in the constructor, where the virtual call would reach only this class's
// answer.
void TQRVValues::AfterConstruction() { FOwnsValues = DefaultOwnsValues(); }

TQRVValue* TQRVValues::CreateValue(int32_t Index) {
  (void)Index;
  return nullptr;
}

bool TQRVValues::DefaultOwnsValues() { return true; }

// With capacity 8, SetCount(12) gives 8 and SetCount(-1) gives 0.
void TQRVValues::SetCount(int32_t Value) { FCount = std::clamp(Value, 0, FCapacity); }

void TQRVValues::ReleaseFrom(int32_t From) {
  // Clears every slot from From to the end of the capacity, last first, so no pointer to a freed
  // value stays behind.
  for (int32_t I = FCapacity - 1; I >= From; --I) {
    TQRVValue* Value = std::exchange(FItems[static_cast<size_t>(I)], nullptr);
    if (FOwnsValues) FreeValue(Value);
  }
}

void TQRVValues::SetCapacity(int32_t Value) {
  // A request of 9 becomes 16, and a negative request becomes 0.
  const int32_t NewCapacity = RoundUpToMultiple(std::max(Value, 0), CapacityStep);
  if (NewCapacity == FCapacity) return;
  if (NewCapacity < FCapacity) {
    // Values must be released before resize drops their pointers, or an owning list would lose
    // track of them.
    ReleaseFrom(NewCapacity);
    FCount = std::min(FCount, NewCapacity);
  }
  FItems.resize(static_cast<size_t>(NewCapacity), nullptr);
  FCapacity = NewCapacity;
}

void TQRVValues::Add(TQRVValue* Value) { Insert(FCount, Value); }

void TQRVValues::Insert(int32_t InsertPos, TQRVValue* Value) {
  // Grows before taking iterators, because resize may reallocate the vector.
  if (FCount == FCapacity) SetCapacity(FCapacity + CapacityStep);
  const int32_t Pos = std::clamp(InsertPos, 0, FCount);
  auto First = FItems.begin() + Pos;
  // Shifts slots Pos..Count-1 up one. With Count 3 and Pos 1, slots 1 and 2 move to 2 and 3; slot
  // Count exists because Count is below the capacity after growing.
  std::move_backward(First, FItems.begin() + FCount, FItems.begin() + FCount + 1);
  *First = Value;
  ++FCount;
}

void TQRVValues::Delete(int32_t DeletePos) {
  if (DeletePos < 0 || DeletePos >= FCount) return;
  std::move(FItems.begin() + DeletePos + 1, FItems.begin() + FCount, FItems.begin() + DeletePos);
  --FCount;
  // The vacated last slot is cleared to keep every slot past Count empty.
  FItems[static_cast<size_t>(FCount)] = nullptr;
}

void TQRVValues::DeleteAll() {
  // Slots past Count are not touched.
  std::fill(FItems.begin(), FItems.begin() + FCount, nullptr);
  FCount = 0;
}

void TQRVValues::Clear() {
  for (int32_t I = 0; I < FCount; ++I)
    if (TQRVValue* Value = FItems[static_cast<size_t>(I)]) Value->SetNull(true);
}

void TQRVValues::Assign(TQRVValues& FromValues) {
  if (&FromValues == this) return;
  // An owning list keeps its own value objects and copies contents into them, slot by slot. A pair
  // with an empty slot on either side is skipped.
  if (FOwnsValues) {
    const int32_t N = std::min(FCount, FromValues.FCount);
    for (int32_t I = 0; I < N; ++I) {
      TQRVValue* Target = FItems[static_cast<size_t>(I)];
      TQRVValue* Source = FromValues.FItems[static_cast<size_t>(I)];
      if (Target && Source) Target->Assign(*Source);
    }
    return;
  }
  // The capacity must hold the source's count before its pointers are copied in.
  if (FCapacity < FromValues.FCount) SetCapacity(FromValues.FCount);
  std::copy(FromValues.FItems.begin(), FromValues.FItems.begin() + FromValues.FCount, FItems.begin());
  // Slots past our own count stay empty; the caller keeps the counts equal.
  for (int32_t I = std::max(FCount, FromValues.FCount); I < FCapacity; ++I) FItems[static_cast<size_t>(I)] = nullptr;
}

bool TQRVValues::IsCollated(TQRVValue& Value) {
  return Value.DataType() == dtCharacter || (Value.DataType() == dtLargeObject && Value.SubType() == subCLOB);
}

int32_t TQRVValues::CompareItems(TQRVValue* A, TQRVValue* B, int32_t PartialLength, bool CaseInsensitive,
                                 int32_t Collation) {
  // One empty slot sorts before any value, and two empty slots compare equal.
  if (!A || !B) return A ? 1 : (B ? -1 : 0);
  return A->Compare(*B, PartialLength, CaseInsensitive, Collation);
}

int32_t TQRVValues::CompareAt(int32_t Index, TQRVValues& ValuesToCompare, int32_t PartialLength,
                              bool CaseInsensitive, int32_t Collation) {
  TQRVValue* Value = Items(Index);
  TQRVValue* Other = ValuesToCompare.Items(Index);
  // Non-text values, and an empty slot on this side, compare with collation 0, case-sensitively
  // and without a partial length.
  if (!Value || !IsCollated(*Value)) return CompareItems(Value, Other, 0, false, 0);
  // A partial key is partial only in its last value.
  const int32_t Partial = Index == ValuesToCompare.Count() - 1 ? PartialLength : 0;
  return CompareItems(Value, Other, Partial, CaseInsensitive, Collation);
}

int32_t TQRVValues::Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  const int32_t N = std::min(FCount, ValuesToCompare.FCount);
  for (int32_t I = 0; I < N; ++I) {
    TQRVValue* Value = FItems[static_cast<size_t>(I)];
    const int32_t Result =
        CompareAt(I, ValuesToCompare, PartialLength, CaseInsensitive, Value ? Value->Collation() : 0);
    if (Result != 0) return Result;
  }
  return 0;
}

int32_t TQRVValues::FindValue(TQRVValue& Value, int32_t FindCollation, int32_t& ValueIndex) {
  int32_t Result = 1;
  ValueIndex = 0;
  int32_t Lo = 0, Hi = FCount - 1;
  while (Lo <= Hi) {
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    ValueIndex = Mid;
    // A negative result means the slot's value is below Value, so the search continues to the
    // right.
    Result = CompareItems(FItems[static_cast<size_t>(Mid)], &Value, 0, false, FindCollation);
    if (Result < 0)
      Lo = Mid + 1;
    else if (Result > 0)
      Hi = Mid - 1;
    else
      break;
  }
  // For [1, 3] and Value 4, the last comparison returns -1 at index 1, so the insertion position
  // becomes 2.
  if (Result < 0) ValueIndex = std::min(ValueIndex + 1, FCount);
  return Result;
}

void TQRVValues::Sort(int32_t SortCollation) {
  if (FCount > 1) QuickSort(0, FCount - 1, SortCollation);
}

// Hoare's partition around the middle slot's value. The comparison is not
// a strict weak order, so the scans are also held inside L..R.
void TQRVValues::QuickSort(int32_t L, int32_t R, int32_t SortCollation) {
  int32_t I;
  do {
    I = L;
    int32_t J = R;
    // The pivot is held by pointer, so swaps that move its slot do not change the value compared
    // against.
    TQRVValue* Pivot = FItems[static_cast<size_t>(L + (R - L) / 2)];
    do {
      while (I < R && CompareItems(FItems[static_cast<size_t>(I)], Pivot, 0, false, SortCollation) < 0) ++I;
      while (J > L && CompareItems(FItems[static_cast<size_t>(J)], Pivot, 0, false, SortCollation) > 0) --J;
      if (I <= J) {
        std::swap(FItems[static_cast<size_t>(I)], FItems[static_cast<size_t>(J)]);
        ++I;
        --J;
      }
    } while (I <= J);
    // Recurses on the left part and loops on the right part, so recursion depth grows only with
    // left partitions.
    if (L < J) QuickSort(L, J, SortCollation);
    L = I;
  } while (I < R);
}

void TQRVValues::Save(TQRVMemoryStream& Stream) {
  Stream.WriteInteger(FCount);
  for (int32_t I = 0; I < FCount; ++I) {
    if (TQRVValue* Value = FItems[static_cast<size_t>(I)])
      Value->Save(Stream);
    else
      Stream.WriteBoolean(true);  // an empty slot travels as NULL
  }
}

int32_t TQRVValues::MinStreamItemSize() { return 1; }

int32_t TQRVValues::FixedStreamCount() { return FOwnsValues ? -1 : FCount; }

void TQRVValues::Load(TQRVMemoryStream& Stream) {
  const int32_t NewCount = ReadItemCount(Stream, MinStreamItemSize());
  const int32_t Fixed = FixedStreamCount();
  // Checked before anything is freed or made, so a refused stream leaves the list unchanged.
  if (Fixed >= 0 && NewCount != Fixed) RaiseStreamDataInvalid(Stream);
  // Values beyond the new count: freed by an owning list, forgotten by
  // any other.
  if (NewCount < FCapacity) SetCapacity(NewCount);
  ReleaseFrom(NewCount);
  FCount = std::min(FCount, NewCount);
  // Values are made as they are read, so what a stream claims costs no
  // more than what it holds; each slot holds its value before the value
  // is read, so the list never has an empty slot inside its count. A
  // list that does not own its values never makes one.
  for (int32_t I = 0; I < NewCount; ++I) {
    // Growth doubles but never passes NewCount. For NewCount 20 from capacity 0, the capacity
    // becomes 8, then 16, then min(20, 32) = 20, which rounds up to 24.
    if (I >= FCapacity) SetCapacity(std::min(NewCount, std::max(2 * FCapacity, CapacityStep)));
    TQRVValue*& Slot = FItems[static_cast<size_t>(I)];
    if (!Slot && FOwnsValues) Slot = CreateValue(I);
    if (!Slot) RaiseStreamDataInvalid(Stream);
    // Count covers the slot before its value is read, so a failing read leaves the made value
    // inside the count.
    FCount = std::max(FCount, I + 1);
    Slot->Load(Stream);
  }
}

// ---- TQRVKeyValues ------------------------------------------------------------

void TQRVKeyValues::Assign(TQRVValues& FromValues) {
  TQRVValues::Assign(FromValues);
  // The row id is copied only when the source is itself a key.
  if (TQRVKeyValues* Key = FromValues.AsKeyValues()) SetRowID(Key->GetRowID());
}

int32_t TQRVKeyValues::Compare(TQRVValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive) {
  // Two empty lists also give -1, not 0.
  if (Count() == 0 || ValuesToCompare.Count() == 0) return -1;
  const int32_t N = std::min(Count(), ValuesToCompare.Count());
  for (int32_t I = 0; I < N; ++I) {
    // The key column's collation is used here, not the value's own.
    const int32_t Result = CompareAt(I, ValuesToCompare, PartialLength, CaseInsensitive, GetColumnCollation(I));
    // For a descending column, a result of 1 becomes -1.
    if (Result != 0) return GetColumnDescending(I) ? -Result : Result;
  }
  return 0;
}

void TQRVKeyValues::Save(TQRVMemoryStream& Stream) {
  TQRVValues::Save(Stream);
  // Written after the values, in the order Load reads it back.
  Stream.WriteInteger(GetRowID());
}

void TQRVKeyValues::Load(TQRVMemoryStream& Stream) {
  TQRVValues::Load(Stream);
  SetRowID(Stream.ReadInteger());
}

}  // namespace qrv
