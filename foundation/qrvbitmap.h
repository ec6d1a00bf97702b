// Bit sets over 1-based bit numbers.
//
// TQRVBitmap is a dense array of 32-bit words with a settable bit count;
// handle tables, character sets and every node of the sparse bitmap keep
// their bits in one. TQRVSparseBitmap is a four-level tree of 256-bit
// nodes over 32-bit row numbers that costs memory only where bits are set
// and can carry one object per set bit (filters, row locks, per-row
// aggregate state).
//
// Stream form of a TQRVBitmap (little-endian):
//   offset  width  meaning
//   0       4      BitCount (int32, >= 0)
//   4       4      word count (int32) = ceil(BitCount / 32)
//   8       4*n    the words; bit b lives in word (b-1) div 32 at bit
//                  position (b-1) mod 32, least significant bit first;
//                  bits above BitCount in the last word are 0
//
// Stream form of a TQRVSparseBitmap: BitCount (int32), then the root node.
// A node is its level (int32: 0, 1, 2 inner, 3 leaf), its 256-bit
// TQRVBitmap in the form above (256, 8, eight words) and, for an inner
// node, each present child in ascending index order. Stored objects are
// not part of the stream.
//
// Bit numbers come from the network and from files, so a number outside
// the valid range never reaches an array: queries answer as for a clear
// bit, changes raise "Bit number %s out of range".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TQRVStream;

using TQRVLongWordArray = std::vector<uint32_t>;

class TQRVBitmap {
 public:
  TQRVBitmap() = default;
  explicit TQRVBitmap(int32_t BitCount) { SetBitCount(BitCount); }

  int32_t BitCount() const noexcept { return FBitCount; }
  // Resizes; bits above the new count are cleared, new words are zero.
  void SetBitCount(int32_t Value);

  // Value must be 1 to BitCount; a query outside answers False.
  bool BitSet(int32_t Value) const noexcept;
  void SetBit(int32_t Value);
  void ClearBit(int32_t Value);

  int32_t TotalBitsSet() const noexcept;

  // The first set / clear bit above Value, not above BitCount (Value 0
  // starts at bit 1). Value is moved only on success.
  bool NextBitSet(int32_t& Value) const noexcept;
  bool NextBitClear(int32_t& Value) const noexcept;
  // The first set / clear bit below Value, searching downward; False when
  // Value <= 1 or there is none.
  bool PriorBitSet(int32_t& Value) const noexcept;
  bool PriorBitClear(int32_t& Value) const noexcept;

  // Walks over the consecutive set bits from Value + 1 upward (Prior:
  // from Value - 1 downward): each moves Value to it and adds 1 to
  // ResultValue, until a clear bit, the end of the bitmap, or ResultValue
  // reaching MaxBits (MaxBits <= 0 never stops it). True when at least
  // one bit was counted.
  bool NextBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept;
  bool PriorBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept;

  // Combine word by word over bits 1 to BitCount; bits above BitCount stay
  // 0. Where Source has fewer bits, its missing bits count as clear.
  void AndBits(const TQRVBitmap& Source) noexcept;
  void OrBits(const TQRVBitmap& Source) noexcept;
  void XorBits(const TQRVBitmap& Source) noexcept;
  void NotBits() noexcept;
  void ClearBits() noexcept;
  void SetBits() noexcept;

  void Assign(const TQRVBitmap& Source);

  void Save(TQRVStream& Stream) const;
  // Replaces the bitmap with the one in the stream; a malformed stream
  // raises "Invalid bitmap stream" and leaves the bitmap unchanged.
  void Load(TQRVStream& Stream);

 private:
  friend class TQRVSparseBitmapNode;

  bool IsEmpty() const noexcept;
  uint32_t EdgeMask() const noexcept;
  template <class Op>
  void Combine(const TQRVBitmap& Source, Op Fn) noexcept;

  TQRVLongWordArray FBitmap;
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  // 64-bit so that a count near 2^31 cannot overflow when rounded up.
  int64_t FAllocatedBitCount = 0;
  int32_t FEdgeBitCount = 0;
};

// Base of the objects a sparse bitmap stores with its bits; an owning
// bitmap frees them through this destructor.
class TQRVSparseBitmapObject {
 public:
  virtual ~TQRVSparseBitmapObject() = default;
};

// A node covers 256 children (inner levels 0 to 2) or 256 bits (leaf,
// level 3). Local bit numbers are 64-bit because a level-0 node covers
// 2^32 bits.
class TQRVSparseBitmapNode {
 public:
  TQRVSparseBitmapNode(int32_t Level, TQRVSparseBitmapNode* UpperNode, bool Minimal, bool OwnsObjects);
  ~TQRVSparseBitmapNode();
  TQRVSparseBitmapNode(const TQRVSparseBitmapNode&) = delete;
  TQRVSparseBitmapNode& operator=(const TQRVSparseBitmapNode&) = delete;

  int32_t Level() const noexcept { return FLevel; }
  // Number of bits the node covers.
  int64_t Cover() const noexcept;

 private:
  friend class TQRVSparseBitmap;
  friend struct TQRVSparseBitmapProbe;
  using Object = TQRVSparseBitmapObject;

  int64_t ChildSpan() const noexcept;
  // The span is a power of two: a bit number that cannot be negative finds
  // its child by a shift, not a 64-bit division on every level.
  int32_t ChildShift() const noexcept { return 8 * (3 - FLevel); }
  bool IsLeaf() const noexcept { return FLevel >= 3; }
  TQRVSparseBitmapNode* Child(int32_t Index) const noexcept;
  TQRVSparseBitmapNode* NeedChild(int32_t Index);
  // Empties a child whose bit is being cleared: frees it (Minimal) or
  // clears it for reuse.
  void ReleaseChild(int32_t Index);
  // Marks a child that was just worked on present, or releases it when it
  // was left empty.
  void KeepChild(int32_t Index, bool HasBits);
  void DropObject(int32_t Index, bool FreeStoredObject) noexcept;
  // Frees or forgets the objects whose bits are no longer set.
  void DropObjectsOfClearBits() noexcept;
  void Clear() noexcept;

  bool BitSet(int64_t Value, Object** StoredObject) const noexcept;
  void SetBit(int64_t Value, Object* StoredObject, bool StoreObject, bool FreeStoredObject);
  // Returns whether the node still has a bit set.
  bool ClearBit(int64_t Value, bool FreeStoredObject);
  int32_t TotalBitsSet() const noexcept;

  // Searches return the local bit number found, or 0. Next searches look
  // above Value (0 .. Cover), Prior searches below Value (1 .. Cover + 1).
  int64_t NextBitSet(int64_t Value, Object** StoredObject) const noexcept;
  int64_t NextBitClear(int64_t Value) const noexcept;
  int64_t PriorBitSet(int64_t Value, Object** StoredObject) const noexcept;
  int64_t PriorBitClear(int64_t Value) const noexcept;
  // Run walks: Value moves to the last bit counted; the result says the
  // walk reached the node's edge without being stopped by MaxBits, so it
  // may go on in the neighbouring node.
  bool NextBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept;
  bool PriorBitsSet(int64_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept;

  // Whole-set operations over local bits 1 .. Limit; every bit above Limit
  // is dropped. Source may be null (an empty node). Each returns whether
  // the node still has a bit set.
  bool AndBits(const TQRVSparseBitmapNode* Source, int64_t Limit);
  bool OrBits(const TQRVSparseBitmapNode* Source, int64_t Limit);
  bool NotBits(int64_t Limit);
  bool SetBits(int64_t Limit);
  // Cuts the node's own bitmap to Count bits (releasing children above).
  void CutTo(int32_t Count);
  template <class LeafOp, class ChildOp>
  bool LimitOp(int64_t Limit, LeafOp Leaf, ChildOp OnChild);

  void CopyFrom(const TQRVSparseBitmapNode& Source, bool CopyObjects);
  void Save(TQRVStream& Stream) const;
  // Reads the node's bitmap and children; Base is the global number of
  // the bit before the node's first, for the range check. Returns whether
  // the node has a bit set.
  bool Load(TQRVStream& Stream, int64_t Base);
  void Dump(int32_t Index, std::u16string& Text) const;

  int32_t FLevel = 0;
  TQRVBitmap FBitmap;
  TQRVSparseBitmapNode* FUpperNode = nullptr;
  bool FMinimal = false;
  bool FOwnsObjects = false;
  // Children by index 1 .. 256 at slot Index - 1; grown in steps of 32.
  std::vector<std::unique_ptr<TQRVSparseBitmapNode>> FNodes;
  // One released child of a minimal node, emptied, for the next child it
  // needs: a set whose one bit comes and goes (a row locked and unlocked
  // per edit) allocates nothing after the first time.
  std::unique_ptr<TQRVSparseBitmapNode> FSpareNode;
  int32_t FNumNodes = 0;
  int32_t FNodeCapacity = 0;
  // Leaf objects by bit 1 .. 256 at slot Bit - 1; grown in steps of 32.
  // Owned (deleted by this node) exactly when FOwnsObjects.
  std::vector<Object*> FObjects;
  int32_t FNumObjects = 0;
  int32_t FObjectCapacity = 0;
};

// Bit numbers are 1 .. 2^31 - 1 (and within the root's cover when the
// root starts below level 0).
class TQRVSparseBitmap {
 public:
  explicit TQRVSparseBitmap(bool Minimal = false, bool OwnsObjects = false, int32_t InitialLevel = 0);
  ~TQRVSparseBitmap();
  TQRVSparseBitmap(const TQRVSparseBitmap&) = delete;
  TQRVSparseBitmap& operator=(const TQRVSparseBitmap&) = delete;

  // Limit of the forward searches and of the whole-set operations.
  int32_t BitCount() const noexcept { return FBitCount; }
  void SetBitCount(int32_t Value) noexcept { FBitCount = Value; }
  bool Minimal() const noexcept { return FRootNode->FMinimal; }
  bool OwnsObjects() const noexcept { return FRootNode->FOwnsObjects; }

  bool BitSet(int32_t Value) const noexcept;
  bool BitSet(int32_t Value, TQRVSparseBitmapObject*& StoredObject) const noexcept;
  void SetBit(int32_t Value);
  // Stores the object with the bit; an object already stored there is
  // freed when FreeStoredObject is true and the bitmap owns its objects.
  // A bit number out of range raises and leaves the object to the caller.
  void SetBit(int32_t Value, TQRVSparseBitmapObject* StoredObject, bool FreeStoredObject);
  void ClearBit(int32_t Value, bool FreeStoredObject = true);

  int32_t TotalBitsSet() const noexcept;

  // Where a forward walk's last search ended: the leaf and the bit number
  // before its first bit, good while the bitmap's stamp stays (every
  // change but SetBit's, which frees no node, moves the stamp, and no two
  // bitmaps share one).
  struct TWalkHint {
    const TQRVSparseBitmapNode* Leaf = nullptr;
    int64_t Base = 0;
    uint64_t Stamp = 0;
  };

  // Only when Value < BitCount: the first set / clear bit above Value. A
  // clear bit found may lie above BitCount. Value moves only on success.
  bool NextBitSet(int32_t& Value) const noexcept;
  // The same, searching first the leaf Hint holds, and leaving in Hint the
  // leaf of the bit found: the steps of a walk in number order go down the
  // levels once a leaf, not once a bit.
  bool NextBitSet(int32_t& Value, TWalkHint& Hint) const noexcept;
  bool NextBitSet(int32_t& Value, TQRVSparseBitmapObject*& StoredObject) const noexcept;
  bool NextBitClear(int32_t& Value) const noexcept;
  // Only when Value > 0: the first set / clear bit below Value.
  bool PriorBitSet(int32_t& Value) const noexcept;
  bool PriorBitSet(int32_t& Value, TQRVSparseBitmapObject*& StoredObject) const noexcept;
  bool PriorBitClear(int32_t& Value) const noexcept;

  // The number of consecutive set bits right after (before) Value, at most
  // MaxBits (MaxBits <= 0: no limit); 1 when there is none, and for
  // NextBitsSet when Value >= BitCount.
  int32_t NextBitsSet(int32_t Value, int32_t MaxBits) const noexcept;
  int32_t PriorBitsSet(int32_t Value, int32_t MaxBits) const noexcept;

  // Over bits 1 .. BitCount; afterwards no bit above BitCount remains.
  // Objects of bits that become clear are freed when owned.
  void AndBits(const TQRVSparseBitmap& Source);
  void OrBits(const TQRVSparseBitmap& Source);
  void NotBits();
  void SetBits();
  // Clears every bit, freeing owned objects.
  void ClearBits() noexcept;

  // Copies BitCount, the bits and the stored object references (then
  // shared). Two bitmaps that both own objects cannot share them, so
  // between those the references are not copied.
  void Assign(const TQRVSparseBitmap& Source);

  void Save(TQRVStream& Stream) const;
  // A malformed stream raises "Invalid bitmap stream" and leaves the
  // bitmap empty.
  void Load(TQRVStream& Stream);
  std::u16string Dump() const;

 private:
  friend struct TQRVSparseBitmapProbe;  // tests count the allocated nodes

  bool InRange(int32_t Value) const noexcept;
  void CheckRange(int32_t Value) const;
  // BitCount clamped to the root's cover: the limit of whole-set operations.
  int64_t Limit() const noexcept;

  // The cache of SetBit's last leaf goes with any change but SetBit's own:
  // only those can clear a bit of the path above it or release the leaf.
  void ForgetLastLeaf() noexcept {
    FLastLeaf = nullptr;
    FStamp = NewStamp();
  }
  static uint64_t NewStamp() noexcept;

  int32_t FBitCount = 0;
  std::unique_ptr<TQRVSparseBitmapNode> FRootNode;
  // The leaf SetBit reached last, every node above it holding the bit of
  // the path to it, and the bit number before its first bit: a walk that
  // sets the bits of rows in number order sets most of them there.
  TQRVSparseBitmapNode* FLastLeaf = nullptr;
  int64_t FLastLeafBase = 0;
  // Moves with every change that may free a node or clear a bit (never
  // 0, unique among bitmaps): what a walk's hint is checked against.
  uint64_t FStamp = NewStamp();
};

[[noreturn]] void RaiseBitOutOfRange(int64_t Value);
[[noreturn]] void RaiseInvalidBitmapStream();

}  // namespace qrv
