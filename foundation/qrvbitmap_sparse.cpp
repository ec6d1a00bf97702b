/*
 * Implements the sparse bitmap as a tree of nodes, each holding a 256-bit TQRVBitmap that marks
 * set bits at a leaf (level 3) or present children at levels 0 to 2. The operations keep a node's
 * bit for a child set only while that child holds a set bit, so a search can skip every clear
 * index. Each recursive method splits a node-local bit number into a child index and a number
 * local to that child, and rebuilds the global number on the way back as Span * (C - 1) plus the
 * child's result. TQRVSparseBitmap checks ranges, clamps limits to the root's cover and calls the
 * root. SetBit skips the recursion through a cached last leaf, and forward walks can pass a hint;
 * ForgetLastLeaf drops the cache and moves the stamp on every other change.
 */
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include "foundation/qrvbitmap.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Bits per node: a leaf holds this many bits, an inner node this many children.
constexpr int32_t kNodeBits = 256;
// Child and object arrays grow in steps of this size, so Index 40 makes the capacity 64.
constexpr int32_t kArrayStep = 32;
constexpr int32_t kLeafLevel = 3;

// Narrows a local number that the caller has already bounded to a node's range; it does no check
// of its own.
inline int32_t ToInt(int64_t V) { return static_cast<int32_t>(V); }

}  // namespace

// ---------------------------------------------------------------------------
// TQRVSparseBitmapNode

TQRVSparseBitmapNode::TQRVSparseBitmapNode(int32_t Level, TQRVSparseBitmapNode* UpperNode, bool Minimal,
                                           bool OwnsObjects)
    : FLevel(Level), FBitmap(kNodeBits), FUpperNode(UpperNode), FMinimal(Minimal), FOwnsObjects(OwnsObjects) {}

// Children are freed by their unique_ptrs; stored objects are deleted here only when owned, and
// null slots are skipped by delete.
TQRVSparseBitmapNode::~TQRVSparseBitmapNode() {
  if (FOwnsObjects)
    for (Object* O : FObjects) delete O;
}

// Level 0 covers 2^32 bits and each level below covers 256 times fewer, so a leaf covers 256.
int64_t TQRVSparseBitmapNode::Cover() const noexcept { return int64_t{1} << (8 * (4 - FLevel)); }

// Level 0 children span 2^24 bits, level 2 children span 256 bits.
int64_t TQRVSparseBitmapNode::ChildSpan() const noexcept { return int64_t{1} << ChildShift(); }

TQRVSparseBitmapNode* TQRVSparseBitmapNode::Child(int32_t Index) const noexcept {
  // A slot inside the capacity may still be null, so callers use this only where the node's bit
  // says the child exists.
  return Index >= 1 && Index <= FNodeCapacity ? FNodes[static_cast<size_t>(Index - 1)].get() : nullptr;
}

// Returns the child at Index, creating it or taking the minimal node's spare when the slot is
// empty.
TQRVSparseBitmapNode* TQRVSparseBitmapNode::NeedChild(int32_t Index) {
  if (Index > FNodeCapacity) {
    FNodeCapacity = RoundUpToMultiple(Index, kArrayStep);
    FNodes.resize(static_cast<size_t>(FNodeCapacity));
  }
  auto& Slot = FNodes[static_cast<size_t>(Index - 1)];
  // The spare was cleared by ReleaseChild, so reusing it gives an empty child without an
  // allocation.
  if (!Slot && FSpareNode) Slot = std::move(FSpareNode);
  if (!Slot) Slot = std::make_unique<TQRVSparseBitmapNode>(FLevel + 1, this, FMinimal, FOwnsObjects);
  // FNumNodes records the highest index ever needed; Clear stops scanning at the word that holds
  // it.
  FNumNodes = std::max(FNumNodes, Index);
  return Slot.get();
}

// The bit is cleared first so that the index reads as absent even when no node was ever allocated
// for it.
void TQRVSparseBitmapNode::ReleaseChild(int32_t Index) {
  FBitmap.ClearBit(Index);
  if (Index > FNodeCapacity) return;
  auto& Slot = FNodes[static_cast<size_t>(Index - 1)];
  if (!Slot) return;
  Slot->Clear();
  // A non-minimal node keeps the emptied child in its slot for reuse; a minimal one keeps at most
  // one spare and frees any other.
  if (FMinimal) {
    if (FSpareNode)
      Slot.reset();
    else
      FSpareNode = std::move(Slot);
  }
}

void TQRVSparseBitmapNode::KeepChild(int32_t Index, bool HasBits) {
  if (HasBits)
    FBitmap.SetBit(Index);
  else
    ReleaseChild(Index);
}

// Only forgets the pointer unless the caller asks for a free and the node owns its objects; an
// empty or out-of-capacity slot leaves FNumObjects unchanged.
void TQRVSparseBitmapNode::DropObject(int32_t Index, bool FreeStoredObject) noexcept {
  if (Index > FObjectCapacity) return;
  Object*& Slot = FObjects[static_cast<size_t>(Index - 1)];
  if (!Slot) return;
  if (FreeStoredObject && FOwnsObjects) delete Slot;
  Slot = nullptr;
  --FNumObjects;
}

void TQRVSparseBitmapNode::DropObjectsOfClearBits() noexcept {
  // Stops as soon as no stored object is left, so a leaf without objects costs no scan.
  for (int32_t I = 1; I <= FObjectCapacity && FNumObjects > 0; ++I)
    if (!FBitmap.BitSet(I)) DropObject(I, true);
}

void TQRVSparseBitmapNode::Clear() noexcept {
  if (IsLeaf()) {
    FBitmap.ClearBits();
    DropObjectsOfClearBits();
    return;
  }
  // A child above the highest ever needed never had its bit set, so the
  // search stops at the word that holds it: a bitmap of a few low bits
  // (a filter of one row) is cleared without reading the empty words.
  const size_t Words = static_cast<size_t>((FNumNodes + 31) / 32);
  // Each pass releases the lowest set child and so clears its bit: a word 0b1010 releases child 2,
  // then child 4, then ends at zero.
  for (size_t W = 0; W < Words; ++W)
    while (FBitmap.FBitmap[W] != 0)
      ReleaseChild(static_cast<int32_t>(W * 32) + std::countr_zero(FBitmap.FBitmap[W]) + 1);
}

bool TQRVSparseBitmapNode::BitSet(int64_t Value, Object** StoredObject) const noexcept {
  if (IsLeaf()) {
    const int32_t V = ToInt(Value);
    if (!FBitmap.BitSet(V)) return false;
    // A set bit with no slot or a null slot reports a null object.
    if (StoredObject) *StoredObject = V <= FObjectCapacity ? FObjects[static_cast<size_t>(V - 1)] : nullptr;
    return true;
  }
  const int64_t Span = ChildSpan();
  // Child index of a bit: at level 2 (shift 8), Value 300 gives (299 >> 8) + 1 = 2 and local bit
  // 300 - 256 = 44.
  const int32_t C = ToInt(((Value - 1) >> ChildShift()) + 1);
  if (!FBitmap.BitSet(C)) return false;
  return Child(C)->BitSet(Value - Span * (C - 1), StoredObject);
}

// StoreObject false leaves any stored object of the bit untouched; true replaces it, null
// included.
void TQRVSparseBitmapNode::SetBit(int64_t Value, Object* StoredObject, bool StoreObject, bool FreeStoredObject) {
  if (IsLeaf()) {
    const int32_t V = ToInt(Value);
    if (StoreObject) {
      if (V > FObjectCapacity) {
        // A null object for a slot beyond the capacity needs no slot, so the array is not grown
        // just to hold null.
        if (!StoredObject) {
          FBitmap.SetBit(V);
          return;
        }
        FObjectCapacity = RoundUpToMultiple(V, kArrayStep);
        FObjects.resize(static_cast<size_t>(FObjectCapacity), nullptr);
      }
      Object*& Slot = FObjects[static_cast<size_t>(V - 1)];
      // Storing the object that is already there must not free it.
      if (Slot != StoredObject) {
        // Frees or forgets the previous object and lowers the count before the new one is counted.
        DropObject(V, FreeStoredObject);
        Slot = StoredObject;
        if (StoredObject) ++FNumObjects;
      }
    }
    FBitmap.SetBit(V);
    return;
  }
  const int64_t Span = ChildSpan();
  const int32_t C = ToInt(((Value - 1) >> ChildShift()) + 1);
  // The node's own bit is set only after the child holds its bit, so an exception on the way down
  // leaves no bit marking an empty child.
  NeedChild(C)->SetBit(Value - Span * (C - 1), StoredObject, StoreObject, FreeStoredObject);
  FBitmap.SetBit(C);
}

bool TQRVSparseBitmapNode::ClearBit(int64_t Value, bool FreeStoredObject) {
  if (IsLeaf()) {
    const int32_t V = ToInt(Value);
    FBitmap.ClearBit(V);
    DropObject(V, FreeStoredObject);
    return !FBitmap.IsEmpty();
  }
  const int64_t Span = ChildSpan();
  const int32_t C = ToInt(((Value - 1) >> ChildShift()) + 1);
  // The child is asked only when present; when it reports no bit left it is released, which also
  // clears this node's bit for it.
  if (FBitmap.BitSet(C) && !Child(C)->ClearBit(Value - Span * (C - 1), FreeStoredObject)) ReleaseChild(C);
  return !FBitmap.IsEmpty();
}

int32_t TQRVSparseBitmapNode::TotalBitsSet() const noexcept {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  int32_t Total = 0;
  int32_t I = 0;
  while (FBitmap.NextBitSet(I)) Total += Child(I)->TotalBitsSet();
  return Total;
}

int64_t TQRVSparseBitmapNode::NextBitSet(int64_t Value, Object** StoredObject) const noexcept {
  if (IsLeaf()) {
    int32_t V = ToInt(Value);
    if (!FBitmap.NextBitSet(V)) return 0;
    if (StoredObject) *StoredObject = V <= FObjectCapacity ? FObjects[static_cast<size_t>(V - 1)] : nullptr;
    return V;
  }
  // A search above the last covered bit finds nothing; below it Value is 0 .. Cover - 1.
  if (Value >= Cover()) return 0;
  const int64_t Span = ChildSpan();
  // The child that holds bit Value + 1: Value 256 at level 2 gives child 2 searching from its
  // local 0, Value 0 gives child 1.
  int32_t C = ToInt((Value >> ChildShift()) + 1);
  int64_t Local = Value - Span * (C - 1);
  for (;;) {
    if (FBitmap.BitSet(C)) {
      const int64_t R = Child(C)->NextBitSet(Local, StoredObject);
      if (R != 0) return Span * (C - 1) + R;
    }
    // Moves to the next present child, which is searched from its first bit.
    if (!FBitmap.NextBitSet(C)) return 0;
    Local = 0;
  }
}

int64_t TQRVSparseBitmapNode::NextBitClear(int64_t Value) const noexcept {
  if (IsLeaf()) {
    int32_t V = ToInt(Value);
    return FBitmap.NextBitClear(V) ? V : 0;
  }
  if (Value >= Cover()) return 0;
  const int64_t Span = ChildSpan();
  int32_t C = ToInt((Value >> ChildShift()) + 1);
  int64_t Local = Value - Span * (C - 1);
  for (; C <= kNodeBits; ++C, Local = 0) {
    // An absent child is all clear.
    if (!FBitmap.BitSet(C)) return Span * (C - 1) + Local + 1;
    const int64_t R = Child(C)->NextBitClear(Local);
    if (R != 0) return Span * (C - 1) + R;
  }
  // Every bit above Value is set within this node.
  return 0;
}

int64_t TQRVSparseBitmapNode::PriorBitSet(int64_t Value, Object** StoredObject) const noexcept {
  if (Value <= 1) return 0;
  if (IsLeaf()) {
    int32_t V = ToInt(Value);
    if (!FBitmap.PriorBitSet(V)) return 0;
    if (StoredObject) *StoredObject = V <= FObjectCapacity ? FObjects[static_cast<size_t>(V - 1)] : nullptr;
    return V;
  }
  const int64_t Span = ChildSpan();
  // Value 257 with Span 256 gives (255 / 256) + 1 = child 1 with Local 257, so the child searches
  // downward from its bit 256.
  int32_t C = ToInt((Value - 2) / Span + 1);  // the child holding bit Value - 1
  int64_t Local = Value - Span * (C - 1);
  for (;;) {
    if (FBitmap.BitSet(C)) {
      const int64_t R = Child(C)->PriorBitSet(Local, StoredObject);
      if (R != 0) return Span * (C - 1) + R;
    }
    if (!FBitmap.PriorBitSet(C)) return 0;
    // Span + 1 makes the next lower child search from its own last bit.
    Local = Span + 1;
  }
}

int64_t TQRVSparseBitmapNode::PriorBitClear(int64_t Value) const noexcept {
  if (Value <= 1) return 0;
  if (IsLeaf()) {
    int32_t V = ToInt(Value);
    return FBitmap.PriorBitClear(V) ? V : 0;
  }
  const int64_t Span = ChildSpan();
  int32_t C = ToInt((Value - 2) / Span + 1);
  int64_t Local = Value - Span * (C - 1);
  for (; C >= 1; --C, Local = Span + 1) {
    // An absent child has every bit clear, so the bit right below Local is the answer.
    if (!FBitmap.BitSet(C)) return Span * (C - 1) + Local - 1;
    const int64_t R = Child(C)->PriorBitClear(Local);
    if (R != 0) return Span * (C - 1) + R;
  }
  return 0;
}

bool TQRVSparseBitmapNode::NextBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept {
  if (IsLeaf()) {
    int32_t V = ToInt(Value);
    FBitmap.NextBitsSet(V, ResultValue, MaxBits);
    Value = V;
    // The leaf walk reaches its last bit only when bit 256 was counted, and the parent may
    // continue into the next child only while MaxBits is not used up.
    return V == kNodeBits && (MaxBits <= 0 || ResultValue < MaxBits);
  }
  const int64_t Span = ChildSpan();
  int32_t C = ToInt((Value >> ChildShift()) + 1);
  int64_t Local = Value - Span * (C - 1);
  for (;;) {
    // An absent child means the bit after Value is clear: the run ends here.
    if (!FBitmap.BitSet(C)) return false;
    const bool Edge = Child(C)->NextBitsSet(Local, ResultValue, MaxBits);
    // Value follows the walk to the last counted bit even when the run stops inside this child.
    Value = Span * (C - 1) + Local;
    if (!Edge) return false;
    // Past child 256 the run reached this node's edge; the parent may continue in its next child.
    if (++C > kNodeBits) return true;
    Local = 0;
  }
}

bool TQRVSparseBitmapNode::PriorBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept {
  if (IsLeaf()) {
    int32_t V = ToInt(Value);
    FBitmap.PriorBitsSet(V, ResultValue, MaxBits);
    Value = V;
    // Mirrors NextBitsSet: the walk may go on below only when it counted bit 1 and MaxBits allows
    // more.
    return V == 1 && (MaxBits <= 0 || ResultValue < MaxBits);
  }
  const int64_t Span = ChildSpan();
  int32_t C = ToInt((Value - 2) / Span + 1);
  int64_t Local = Value - Span * (C - 1);
  for (;;) {
    if (!FBitmap.BitSet(C)) return false;
    const bool Edge = Child(C)->PriorBitsSet(Local, ResultValue, MaxBits);
    Value = Span * (C - 1) + Local;
    if (!Edge) return false;
    if (--C < 1) return true;
    Local = Span + 1;
  }
}

// NextBitSet searches above Count, so children 1 .. Count stay and every present child above goes.
void TQRVSparseBitmapNode::CutTo(int32_t Count) {
  int32_t I = Count;
  while (FBitmap.NextBitSet(I)) ReleaseChild(I);
}

// At a leaf the dense operation runs with the bit count cut to Limit, and
// restoring 256 zeroes everything above it. At an inner node children 1 to
// C - 1 take their full span and child C the remainder; children above C
// drop out.
template <class LeafOp, class ChildOp>
bool TQRVSparseBitmapNode::LimitOp(int64_t Limit, LeafOp Leaf, ChildOp OnChild) {
  // SetBitCount(Limit) clears the bits above Limit before the operation; restoring 256 brings them
  // back as zero.
  if (IsLeaf()) {
    FBitmap.SetBitCount(ToInt(Limit));
    Leaf();
    FBitmap.SetBitCount(kNodeBits);
    DropObjectsOfClearBits();
    return !FBitmap.IsEmpty();
  }
  const int64_t Span = ChildSpan();
  // Number of children the limit reaches: Span 256 and Limit 600 give C = 3, children 1 and 2 with
  // 256 bits each and child 3 with 88; Limit 0 or below gives C = 0 and releases every child.
  const int32_t C = Limit <= 0 ? 0 : ToInt((Limit - 1) / Span + 1);
  for (int32_t I = 1; I <= C; ++I) OnChild(I, I < C ? Span : Limit - Span * (C - 1));
  CutTo(C);
  return !FBitmap.IsEmpty();
}

bool TQRVSparseBitmapNode::AndBits(const TQRVSparseBitmapNode* Source, int64_t Limit) {
  return LimitOp(
      Limit,
      [&] {
        if (Source)
          FBitmap.AndBits(Source->FBitmap);
        else
          FBitmap.ClearBits();
      },
      [&](int32_t I, int64_t ChildLimit) {
        // A child this node lacks stays absent whatever Source holds.
        if (!FBitmap.BitSet(I)) return;
        const TQRVSparseBitmapNode* S = Source && Source->FBitmap.BitSet(I) ? Source->Child(I) : nullptr;
        // Missing in Source, or left empty by the And, the child is released.
        if (!S || !Child(I)->AndBits(S, ChildLimit)) ReleaseChild(I);
      });
}

bool TQRVSparseBitmapNode::OrBits(const TQRVSparseBitmapNode* Source, int64_t Limit) {
  return LimitOp(
      Limit,
      [&] {
        if (Source) FBitmap.OrBits(Source->FBitmap);
      },
      [&](int32_t I, int64_t ChildLimit) {
        const TQRVSparseBitmapNode* S = Source && Source->FBitmap.BitSet(I) ? Source->Child(I) : nullptr;
        const bool Present = FBitmap.BitSet(I);
        // Nothing to add and nothing to cut: leave the child alone.
        if (!S && (!Present || ChildLimit >= ChildSpan())) return;
        KeepChild(I, NeedChild(I)->OrBits(S, ChildLimit));
      });
}

bool TQRVSparseBitmapNode::NotBits(int64_t Limit) {
  return LimitOp(
      Limit, [&] { FBitmap.NotBits(); },
      [&](int32_t I, int64_t ChildLimit) {
        // Absent children are created too, because their clear bits become set.
        KeepChild(I, NeedChild(I)->NotBits(ChildLimit));
      });
}

bool TQRVSparseBitmapNode::SetBits(int64_t Limit) {
  return LimitOp(
      Limit, [&] { FBitmap.SetBits(); },
      [&](int32_t I, int64_t ChildLimit) {
        // Every child up to the limit becomes non-empty, so its bit is set directly.
        NeedChild(I)->SetBits(ChildLimit);
        FBitmap.SetBit(I);
      });
}

void TQRVSparseBitmapNode::CopyFrom(const TQRVSparseBitmapNode& Source, bool CopyObjects) {
  FBitmap.Assign(Source.FBitmap);
  if (IsLeaf()) {
    // Object pointers are shared, not duplicated; with CopyObjects false, or none in Source, the
    // leaf keeps its own.
    if (CopyObjects && Source.FNumObjects > 0) {
      FObjects = Source.FObjects;
      FObjectCapacity = Source.FObjectCapacity;
      FNumObjects = Source.FNumObjects;
    }
    return;
  }
  int32_t I = 0;
  while (Source.FBitmap.NextBitSet(I)) NeedChild(I)->CopyFrom(*Source.Child(I), CopyObjects);
}

void TQRVSparseBitmapNode::Save(TQRVStream& Stream) const {
  Stream.WriteInteger(FLevel);
  FBitmap.Save(Stream);
  if (IsLeaf()) return;
  int32_t I = 0;
  while (FBitmap.NextBitSet(I)) Child(I)->Save(Stream);
}

bool TQRVSparseBitmapNode::Load(TQRVStream& Stream, int64_t Base) {
  int32_t Level = 0;
  // Each node must begin with a full read of its level, and the level must match this node's place
  // in the tree.
  if (Stream.ReadInteger(Level) != 4 || Level != FLevel) RaiseInvalidBitmapStream();
  TQRVBitmap Bits;
  Bits.Load(Stream);
  if (Bits.BitCount() != kNodeBits) RaiseInvalidBitmapStream();
  if (IsLeaf()) {
    // No bit may lie beyond the largest bit number.
    int32_t Highest = kNodeBits + 1;
    // PriorBitSet from 257 finds the leaf's highest set bit; if that bit's global number passes
    // INT32_MAX the stream is rejected.
    if (Bits.PriorBitSet(Highest) && Base + Highest > INT32_MAX) RaiseInvalidBitmapStream();
    // The leaf takes the read bitmap whole; an inner node instead sets its bits one child at a
    // time through KeepChild.
    FBitmap = std::move(Bits);
    return !FBitmap.IsEmpty();
  }
  const int64_t Span = ChildSpan();
  int32_t I = 0;
  while (Bits.NextBitSet(I)) {
    const int64_t ChildBase = Base + Span * (I - 1);
    // A child whose bits would all lie beyond INT32_MAX is rejected: at level 0 child 129 starts
    // at 128 * 2^24 = 2^31.
    if (ChildBase >= INT32_MAX) RaiseInvalidBitmapStream();
    // A child that turns out empty is dropped, so that a set bit always
    // means a child with bits.
    KeepChild(I, NeedChild(I)->Load(Stream, ChildBase));
  }
  // Returns false when every child read from the stream turned out empty.
  return !FBitmap.IsEmpty();
}

void TQRVSparseBitmapNode::Dump(int32_t Index, std::u16string& Text) const {
  Text += u"Node: " + IntToText(Index) + u"\r\nLevel: " + IntToText(FLevel) + u"\r\nTotal Bits Set: " +
          IntToText(TotalBitsSet()) + u"\r\nBit Set:";
  int32_t I = 0;
  if (IsLeaf()) {
    while (FBitmap.NextBitSet(I)) {
      // A leaf lists each set bit with its stored object's address as a number, 0 for none.
      const Object* O = I <= FObjectCapacity ? FObjects[static_cast<size_t>(I - 1)] : nullptr;
      Text += u"\r\n\r\n" + IntToText(I) + u": " +
              Int64ToText(static_cast<int64_t>(reinterpret_cast<uintptr_t>(O)));
    }
    return;
  }
  while (FBitmap.NextBitSet(I)) Text += u" " + IntToText(I);
  I = 0;
  while (FBitmap.NextBitSet(I)) {
    Text += u"\r\n\r\n";
    Child(I)->Dump(I, Text);
  }
}

// ---------------------------------------------------------------------------
// TQRVSparseBitmap

TQRVSparseBitmap::TQRVSparseBitmap(bool Minimal, bool OwnsObjects, int32_t InitialLevel)
    : FRootNode(std::make_unique<TQRVSparseBitmapNode>(std::clamp(InitialLevel, 0, kLeafLevel), nullptr, Minimal,
                                                       OwnsObjects)) {}

// The root's unique_ptr frees the tree; each node frees owned objects in its own destructor.
TQRVSparseBitmap::~TQRVSparseBitmap() = default;

bool TQRVSparseBitmap::InRange(int32_t Value) const noexcept {
  // At level 0 the cover exceeds any int32, so only Value >= 1 limits; a lower root also caps
  // Value at its cover.
  return Value >= 1 && Value <= FRootNode->Cover();
}

void TQRVSparseBitmap::CheckRange(int32_t Value) const {
  if (!InRange(Value)) RaiseBitOutOfRange(Value);
}

bool TQRVSparseBitmap::BitSet(int32_t Value) const noexcept {
  return InRange(Value) && FRootNode->BitSet(Value, nullptr);
}

bool TQRVSparseBitmap::BitSet(int32_t Value, TQRVSparseBitmapObject*& StoredObject) const noexcept {
  StoredObject = nullptr;
  return InRange(Value) && FRootNode->BitSet(Value, &StoredObject);
}

void TQRVSparseBitmap::SetBit(int32_t Value) {
  CheckRange(Value);
  // The cached leaf's path bits are all set, and nothing since its caching can have freed it or
  // cleared them, so a bit inside it needs only the leaf bit.
  if (FLastLeaf != nullptr) {
    const int64_t Local = Value - FLastLeafBase;
    if (Local >= 1 && Local <= kNodeBits) {
      FLastLeaf->FBitmap.SetBit(ToInt(Local));
      return;
    }
  }
  // Down the levels in a loop rather than by recursion (a filter's walk
  // sets the bit of every row it takes this way); each node's own bit is
  // set once the levels below hold theirs, as the recursive path does.
  TQRVSparseBitmapNode* Path[4];
  // Three inner levels at most lie above a leaf, so four entries suffice.
  int32_t Children[4];
  int32_t Depth = 0;
  TQRVSparseBitmapNode* Node = FRootNode.get();
  int64_t Local = Value;
  while (!Node->IsLeaf()) {
    const int32_t Shift = Node->ChildShift();
    const int32_t C = ToInt(((Local - 1) >> Shift) + 1);
    Local -= static_cast<int64_t>(C - 1) << Shift;
    Path[Depth] = Node;
    Children[Depth] = C;
    ++Depth;
    Node = Node->NeedChild(C);
  }
  Node->FBitmap.SetBit(ToInt(Local));
  // The parents' bits are set from the bottom up after the leaf bit, the order the recursive
  // SetBit keeps.
  while (Depth > 0) {
    --Depth;
    Path[Depth]->FBitmap.SetBit(Children[Depth]);
  }
  FLastLeaf = Node;
  // The number before the leaf's first bit: Value 1000 gives Local 232 and base 768.
  FLastLeafBase = static_cast<int64_t>(Value) - Local;
}

void TQRVSparseBitmap::SetBit(int32_t Value, TQRVSparseBitmapObject* StoredObject, bool FreeStoredObject) {
  // Goes through the recursive path and leaves the last-leaf cache as it is, since it frees no
  // node.
  CheckRange(Value);
  FRootNode->SetBit(Value, StoredObject, true, FreeStoredObject);
}

void TQRVSparseBitmap::ClearBit(int32_t Value, bool FreeStoredObject) {
  // The stamp moves even when the range check then raises.
  ForgetLastLeaf();
  CheckRange(Value);
  FRootNode->ClearBit(Value, FreeStoredObject);
}

int32_t TQRVSparseBitmap::TotalBitsSet() const noexcept { return FRootNode->TotalBitsSet(); }

bool TQRVSparseBitmap::NextBitSet(int32_t& Value) const noexcept {
  TQRVSparseBitmapObject* Ignored = nullptr;
  return NextBitSet(Value, Ignored);
}

bool TQRVSparseBitmap::NextBitSet(int32_t& Value, TQRVSparseBitmapObject*& StoredObject) const noexcept {
  StoredObject = nullptr;
  // A start at or above BitCount finds nothing; a negative start searches from bit 1.
  if (Value >= FBitCount) return false;
  const int64_t R = FRootNode->NextBitSet(std::max(Value, 0), &StoredObject);
  // A found bit is reported only when it fits an int32.
  if (R == 0 || R > INT32_MAX) return false;
  Value = ToInt(R);
  return true;
}

uint64_t TQRVSparseBitmap::NewStamp() noexcept {
  static std::atomic<uint64_t> Last{0};
  // The counter starts at 0 and each stamp is one more than it, so the first stamp is 1 and a
  // default hint (stamp 0) never matches.
  return Last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool TQRVSparseBitmap::NextBitSet(int32_t& Value, TWalkHint& Hint) const noexcept {
  if (Value >= FBitCount) return false;
  const int64_t From = std::max(Value, 0);
  if (Hint.Stamp == FStamp && Hint.Leaf != nullptr) {
    const int64_t Local = From - Hint.Base;
    // The hint applies only when the search starts inside the cached leaf (local 0 .. 255); a leaf
    // without a later bit falls back to the full search.
    if (Local >= 0 && Local < kNodeBits) {
      // A bit after Value inside the leaf is the first after it anywhere.
      int32_t V = ToInt(Local);
      if (Hint.Leaf->FBitmap.NextBitSet(V)) {
        Value = ToInt(Hint.Base + V);
        return true;
      }
    }
  }
  const int64_t R = FRootNode->NextBitSet(From, nullptr);
  if (R == 0 || R > INT32_MAX) return false;
  Value = ToInt(R);
  // Down to the leaf that holds R: every node on the way holds the bit of
  // its child, as R is set.
  const TQRVSparseBitmapNode* Node = FRootNode.get();
  int64_t Local = R;
  // Stores in Hint the leaf holding R and its base, R - Local, for the next step of the walk.
  while (!Node->IsLeaf()) {
    const int32_t Shift = Node->ChildShift();
    const int32_t C = ToInt(((Local - 1) >> Shift) + 1);
    Local -= static_cast<int64_t>(C - 1) << Shift;
    Node = Node->Child(C);
  }
  Hint.Leaf = Node;
  Hint.Base = R - Local;
  Hint.Stamp = FStamp;
  return true;
}

bool TQRVSparseBitmap::NextBitClear(int32_t& Value) const noexcept {
  if (Value >= FBitCount) return false;
  // The search starts below BitCount, but a clear bit found may lie above it.
  const int64_t R = FRootNode->NextBitClear(std::max(Value, 0));
  if (R == 0 || R > INT32_MAX) return false;
  Value = ToInt(R);
  return true;
}

bool TQRVSparseBitmap::PriorBitSet(int32_t& Value) const noexcept {
  TQRVSparseBitmapObject* Ignored = nullptr;
  return PriorBitSet(Value, Ignored);
}

bool TQRVSparseBitmap::PriorBitSet(int32_t& Value, TQRVSparseBitmapObject*& StoredObject) const noexcept {
  StoredObject = nullptr;
  if (Value <= 0) return false;
  // Clamping to Cover + 1 lets a start above the root's cover search from the root's last bit
  // downward.
  const int64_t R = FRootNode->PriorBitSet(std::min<int64_t>(Value, FRootNode->Cover() + 1), &StoredObject);
  if (R == 0) return false;
  Value = ToInt(R);
  return true;
}

bool TQRVSparseBitmap::PriorBitClear(int32_t& Value) const noexcept {
  if (Value <= 0) return false;
  const int64_t R = FRootNode->PriorBitClear(std::min<int64_t>(Value, FRootNode->Cover() + 1));
  if (R == 0) return false;
  Value = ToInt(R);
  return true;
}

int32_t TQRVSparseBitmap::NextBitsSet(int32_t Value, int32_t MaxBits) const noexcept {
  // A start outside BitCount or the root's cover reports 1 without a search.
  if (Value >= FBitCount || Value < 0 || Value >= FRootNode->Cover()) return 1;
  int64_t V = Value;
  int32_t Result = 0;
  FRootNode->NextBitsSet(V, Result, MaxBits);
  // A run of no bits is reported as 1.
  return std::max(Result, 1);
}

int32_t TQRVSparseBitmap::PriorBitsSet(int32_t Value, int32_t MaxBits) const noexcept {
  // Value - 1 is the first bit counted, so it must lie within the root's cover.
  if (Value <= 1 || Value - 1 > FRootNode->Cover()) return 1;
  int64_t V = Value;
  int32_t Result = 0;
  FRootNode->PriorBitsSet(V, Result, MaxBits);
  return std::max(Result, 1);
}

int64_t TQRVSparseBitmap::Limit() const noexcept {
  // Root level 2 covers 65536 bits, so BitCount 100000 gives 65536, and a negative BitCount gives
  // 0.
  return std::clamp<int64_t>(FBitCount, 0, FRootNode->Cover());
}

void TQRVSparseBitmap::AndBits(const TQRVSparseBitmap& Source) {
  ForgetLastLeaf();
  // Roots at the same level have children of the same spans, so the nodes can be combined child by
  // child.
  if (Source.FRootNode->FLevel == FRootNode->FLevel) {
    FRootNode->AndBits(Source.FRootNode.get(), Limit());
    return;
  }
  // Trees of different shapes meet bit by bit.
  FRootNode->OrBits(nullptr, Limit());
  int64_t V = 0;
  // Clearing bit V does not disturb the search, which goes on above V; Source.BitSet applies
  // Source's own range.
  while ((V = FRootNode->NextBitSet(V, nullptr)) != 0)
    if (!Source.BitSet(ToInt(V))) FRootNode->ClearBit(V, true);
}

void TQRVSparseBitmap::OrBits(const TQRVSparseBitmap& Source) {
  ForgetLastLeaf();
  if (Source.FRootNode->FLevel == FRootNode->FLevel) {
    FRootNode->OrBits(Source.FRootNode.get(), Limit());
    return;
  }
  FRootNode->OrBits(nullptr, Limit());
  const int64_t L = Limit();
  int64_t V = 0;
  while ((V = Source.FRootNode->NextBitSet(V, nullptr)) != 0 && V <= L) FRootNode->SetBit(V, nullptr, false, false);
}

void TQRVSparseBitmap::NotBits() {
  ForgetLastLeaf();
  FRootNode->NotBits(Limit());
}

void TQRVSparseBitmap::SetBits() {
  ForgetLastLeaf();
  FRootNode->SetBits(Limit());
}

void TQRVSparseBitmap::ClearBits() noexcept {
  ForgetLastLeaf();
  FRootNode->Clear();
}

void TQRVSparseBitmap::Assign(const TQRVSparseBitmap& Source) {
  if (&Source == this) return;
  // Emptied first, which frees owned objects and forgets the last leaf.
  ClearBits();
  if (Source.FRootNode->FLevel != FRootNode->FLevel)
    FRootNode = std::make_unique<TQRVSparseBitmapNode>(Source.FRootNode->FLevel, nullptr, Minimal(), OwnsObjects());
  FBitCount = Source.FBitCount;
  FRootNode->CopyFrom(*Source.FRootNode, !(OwnsObjects() && Source.OwnsObjects()));
}

void TQRVSparseBitmap::Save(TQRVStream& Stream) const {
  Stream.WriteInteger(FBitCount);
  FRootNode->Save(Stream);
}

void TQRVSparseBitmap::Load(TQRVStream& Stream) {
  ClearBits();
  int32_t Count = 0;
  // The bit count is read first; a short read raises with the bitmap already emptied.
  if (Stream.ReadInteger(Count) != 4) RaiseInvalidBitmapStream();
  try {
    FRootNode->Load(Stream, 0);
  } catch (...) {
    // A failure partway leaves no half-read tree behind.
    ClearBits();
    throw;
  }
  // BitCount is replaced only after the whole tree was read.
  FBitCount = Count;
}

std::u16string TQRVSparseBitmap::Dump() const {
  std::u16string Text;
  // The root is dumped as node 1.
  FRootNode->Dump(1, Text);
  return Text;
}

}  // namespace qrv
