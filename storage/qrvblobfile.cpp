/*
 * Stores variable-length values as chains of fixed-size blocks in a table file. Each block writes
 * its type, an optional version, the total size and its own size after the base buffer fields. The
 * chain manager links blocks through NextNumber and keeps a free list headed by the file's
 * next-free number. WriteChain reuses the blocks of an existing chain and takes more from the free
 * list or the file's end; ReadChain copies a chain into a memory stream and starts again whenever
 * the cache reports a change. VerifyChains walks the free list and then every chain, marking
 * blocks in a sparse bitmap. The BLOB manager queues released chains until FreeReleasedChains
 * links them into the free list, and VerifyFreeList rebuilds that list when it does not match the
 * chains the rows name.
 */
#include "storage/qrvblobfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalog/qrvtable.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvrowfile.h"

namespace qrv {

namespace {

using TBlockHold = TQRVBufferHold<TQRVChainBlock>;


}  // namespace

// ---------------------------------------------------------------------------
// TQRVChainBlock

TQRVChainBlock::TQRVChainBlock(TQRVTableFileManager* Owner, bool CarriesVersion)
    : TQRVTableFileBuffer(Owner), FCarriesVersion(CarriesVersion) {}

// All four setters write through SetModifiedField with the block itself, unlike Load and
// ResetFields, which assign the fields directly.
void TQRVChainBlock::SetBlockType(uint8_t Value) { SetModifiedField(*this, FBlockType, Value); }
void TQRVChainBlock::SetVersion(int32_t Value) { SetModifiedField(*this, FVersion, Value); }
void TQRVChainBlock::SetTotalSize(int32_t Value) { SetModifiedField(*this, FTotalSize, Value); }
void TQRVChainBlock::SetSize(int32_t Value) { SetModifiedField(*this, FSize, Value); }

// A continuation header is NextNumber, type and Size (4+1+4 = 9 bytes). A start header adds
// TotalSize and, when carried, Version: 4+1+4+4+4 = 17, or 13 without it. Any type value other
// than btStart, including a damaged one, is sized as a continuation.
int32_t TQRVChainBlock::GetHeaderSize() const {
  if (FBlockType != btStart) return ContinuationHeaderSize;
  return FCarriesVersion ? 17 : 13;
}

// The chain fields are copied only when the source is also a chain block; otherwise they keep
// their values. FCarriesVersion is never copied.
void TQRVChainBlock::Assign(const TQRVTableFileBuffer& FromBuffer) {
  TQRVTableFileBuffer::Assign(FromBuffer);
  if (const auto* From = dynamic_cast<const TQRVChainBlock*>(&FromBuffer)) {
    FBlockType = From->FBlockType;
    FVersion = From->FVersion;
    FTotalSize = From->FTotalSize;
    FSize = From->FSize;
  }
}

// Equal only if the other buffer is a chain block too; FCarriesVersion takes no part in the
// comparison.
bool TQRVChainBlock::Compare(const TQRVTableFileBuffer& BufferToCompare) const {
  const auto* Other = dynamic_cast<const TQRVChainBlock*>(&BufferToCompare);
  return TQRVTableFileBuffer::Compare(BufferToCompare) && Other != nullptr && FBlockType == Other->FBlockType &&
         FVersion == Other->FVersion && FTotalSize == Other->FTotalSize && FSize == Other->FSize;
}

// The field order must match Load exactly: the type byte, then Version (if carried) and TotalSize
// for start blocks only, then Size.
void TQRVChainBlock::Save(TQRVMemoryStream& Stream) {
  TQRVTableFileBuffer::Save(Stream);
  Stream.WriteByte(FBlockType);
  if (FBlockType == btStart) {
    if (FCarriesVersion) Stream.WriteInteger(FVersion);
    Stream.WriteInteger(FTotalSize);
  }
  Stream.WriteInteger(FSize);
}

void TQRVChainBlock::Load(TQRVMemoryStream& Stream) {
  TQRVTableFileBuffer::Load(Stream);
  FBlockType = Stream.ReadByte();
  // Zeroed before reading, so a continuation block never keeps a Version or TotalSize from an
  // earlier load into this buffer object.
  FVersion = 0;
  FTotalSize = 0;
  if (FBlockType == btStart) {
    if (FCarriesVersion) FVersion = Stream.ReadInteger();
    FTotalSize = Stream.ReadInteger();
  }
  FSize = Stream.ReadInteger();
}

void TQRVChainBlock::Initialize() {
  TQRVTableFileBuffer::Initialize();
  ResetFields();
}

void TQRVChainBlock::ResetFields() {
  FBlockType = btStart;
  FVersion = 0;
  FTotalSize = 0;
  FSize = 0;
}

// NextNumber is cleared because WriteChain follows any link of 1 or more as an existing
// continuation. A block taken from the free list would otherwise lead the write into the rest of
// the list or into a freed chain's old blocks.
void TQRVChainBlock::PrepareForReuse() {
  SetNextNumber(0);
  ResetFields();
  SetModified(true);
}

// ---------------------------------------------------------------------------
// TQRVChainFileManager

TQRVChainFileManager::TQRVChainFileManager(TQRVTableFileOwner* Owner, TQRVRowsetOwner* Hooks)
    : TQRVTableFileManager(Owner), FHooks(Hooks) {}

// The downcast relies on CreateBuffer returning a chain block; the BLOB manager's returns a
// TQRVBlobBlock.
std::unique_ptr<TQRVChainBlock> TQRVChainFileManager::CreateNewBlock() {
  std::unique_ptr<TQRVTableFileBuffer> Buffer = CreateBuffer();
  auto Block = std::unique_ptr<TQRVChainBlock>(static_cast<TQRVChainBlock*>(Buffer.release()));
  Block->Initialize();
  return Block;
}

TQRVChainBlock* TQRVChainFileManager::GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks) {
  return static_cast<TQRVChainBlock*>(
      GetBufferOrRaise(BlockNumber, ReadAhead, ReadAheadBlocks, ReadDirectionForward));
}

// This form passes FoundChanges out, so ReadChain can restart its walk.
TQRVChainBlock* TQRVChainFileManager::GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks,
                                               bool& FoundChanges) {
  return static_cast<TQRVChainBlock*>(
      GetBuffer(BlockNumber, ReadAhead, FoundChanges, ReadAheadBlocks, ReadDirectionForward));
}

// The block is appended when the number NextFreeNumber gives equals NextNumber. Appending resets
// the free head to 0; otherwise the head moves to the taken block's link, once that link is in
// range.
TQRVChainBlock* TQRVChainFileManager::GetNextFreeBlock() {
  const int32_t Number = NextFreeNumber();
  const bool Appending = Number == NextNumber();
  TBlockHold Hold(*this, static_cast<TQRVChainBlock*>(
                             GetBufferOrRaise(Number, false, 1, ReadDirectionNone, Appending)));
  // A link out of the file would hand out a block that does not exist, or
  // one past the end a later append takes as well.
  if (!Appending && (Hold->NextNumber() < 0 || Hold->NextNumber() > LastNumber()))
    RaiseCorrupt(FormatMsg(Detail601NextFreePointer, {GetBufferName(), IntToText(Hold->NextNumber())}));
  // For example, with the free list 5 -> 9 -> 0, taking block 5 makes 9 the new head.
  SetNextFreeNumber(Appending ? 0 : Hold->NextNumber());
  Hold->PrepareForReuse();
  return Hold.Take();
}

// Pushes one block onto the front of the free list. With head 9, freeing block 4 sets 4's link to
// 9 and makes 4 the head.
void TQRVChainFileManager::SetNextFreeBlock(TQRVChainBlock& FreeBlock) {
  FreeBlock.SetNextNumber(RawNextFreeNumber());
  SetNextFreeNumber(FreeBlock.Number());
}

// For example, 4096-byte blocks hold 4087 value bytes in each continuation block.
int32_t TQRVChainFileManager::ContinuationCapacity() {
  return BufferSize() - TQRVChainBlock::ContinuationHeaderSize;
}

void TQRVChainFileManager::RaiseSizeError(int32_t BlockNumber, int32_t Size, int32_t StartNumber) {
  const std::u16string Name = GetBufferName();
  RaiseCorrupt(FormatMsg(Detail601ChainBlockSize,
                         {Name, IntToText(BlockNumber), IntToText(Size), Name, IntToText(StartNumber)}));
}

void TQRVChainFileManager::RaiseMissingBlock() { RaiseBufferCorrupt(Detail601NotFoundRetrieval); }

int32_t TQRVChainFileManager::WriteChain(int32_t Version, int32_t StartNumber, TQRVMemoryStream& Stream,
                                         std::u16string_view TypeError) {
    // A StartNumber below 1 takes a fresh block; otherwise the existing start block is loaded and
    // must already be of the start type.
    TBlockHold Current(*this, StartNumber < 1 ? GetNextFreeBlock() : GetBlock(StartNumber, false, 1));
  if (StartNumber >= 1 && Current->BlockType() != TQRVChainBlock::btStart) RaiseCorrupt(std::u16string(TypeError));
  TQRVChainBlock* Start = Current.Get();
  Start->SetBlockType(TQRVChainBlock::btStart);
  Start->SetVersion(Version);
  Start->SetTotalSize(Stream.Size());
  // With an empty stream the loop never runs, so the start block keeps Size 0 and TotalSize 0.
  Start->SetSize(0);
  Start->SetModified(true);
  const int32_t Result = Start->Number();

  // An existing chain is followed block by block; one that comes back to
  // a block already written would overwrite the value with itself.
  std::vector<int32_t> Written{Result};
  const uint8_t* Source = Stream.Memory();
  int32_t Left = Stream.Size();
  while (Left > 0) {
    TQRVChainBlock* Block = Current.Get();
    // The start block has less room than a continuation block. With 4096-byte BLOB blocks and 5000
    // bytes, the start block takes 4079 bytes and leaves 921, which the next block takes, ending
    // the loop.
    const int32_t Count = std::min(BufferSize() - Block->GetHeaderSize(), Left);
    std::memcpy(Block->Data(), Source, static_cast<size_t>(Count));
    Source += Count;
    Left -= Count;
    Block->SetSize(Count);
    Block->SetModified(true);
    // Stops once every byte is placed, before another block is fetched or allocated.
    if (Left == 0) break;
    TQRVChainBlock* Next = nullptr;
    // With no link, a block from the free list or the file's end is typed as a continuation and
    // linked in.
    if (Block->NextNumber() < 1) {
      Next = GetNextFreeBlock();
      Next->SetBlockType(TQRVChainBlock::btContinuation);
      Block->SetNextNumber(Next->Number());
    } else {
      const int32_t NextNumber = Block->NextNumber();
      if (std::find(Written.begin(), Written.end(), NextNumber) != Written.end())
        RaiseCorrupt(FormatMsg(Detail601RecursivePointer, {GetBufferName(), IntToText(NextNumber)}));
      // Reads ahead the full continuation blocks still needed, at least 1 and at most
      // MaxReadAheadBuffers. For example, 10000 bytes left at 4087 per block gives 2.
      const int32_t Wanted = std::max(1, Left / ContinuationCapacity());
      Next = GetBlock(NextNumber, true, std::min(Wanted, MaxReadAheadBuffers()));
      if (Next->BlockType() != TQRVChainBlock::btContinuation) {
        // Next is not held by Current yet, so it is released here before raising.
        ReleaseBuffer(Next);
        RaiseCorrupt(std::u16string(TypeError));
      }
    }
    Written.push_back(Next->Number());
    Current.Reset(Next);
  }
  return Result;
}

int32_t TQRVChainFileManager::ReadChain(int32_t StartNumber, TQRVMemoryStream& Stream, std::u16string_view TypeError,
                                        const std::function<void(TQRVChainBlock* Start)>& CheckStart) {
  for (;;) {
    // A start beyond the file lets CheckStart raise its own error first; the BLOB manager reports
    // a deleted row there.
    if (StartNumber > LastNumber()) {
      CheckStart(nullptr);
      RaiseCorrupt(std::u16string(TypeError));
    }
    bool FoundChanges = false;
    TBlockHold Current(*this, GetBlock(StartNumber, false, 1, FoundChanges));
    // Leaving this iteration drops the hold, and the read starts again from the start block.
    if (FoundChanges) continue;
    CheckStart(Current.Get());
    if (Current->BlockType() != TQRVChainBlock::btStart) RaiseCorrupt(std::u16string(TypeError));
    const std::u16string Name = GetBufferName();
        // Checked before the stream is sized: a total no chain of this file
    // could hold is damage, not a reason to allocate.
    const int32_t Total = Current->TotalSize();
    // The bound is the file's block count times the continuation capacity, computed in 64 bits so
    // the product cannot overflow. With 100 blocks of 4087 value bytes, any total above 408700 is
    // rejected.
    if (Total < 0 || int64_t{Total} > int64_t{LastNumber()} * ContinuationCapacity())
      RaiseCorrupt(FormatMsg(Detail601ChainTotalSize,
                             {IntToText(Total), Name, IntToText(StartNumber)}));
    // The stream is sized before copying. Because each Count is at most Total - Filled, every
    // memcpy below stays inside it.
    Stream.SetSize(Total);
    Stream.SetPosition(0);
    int32_t Filled = 0;
    int32_t Blocks = 1;
    bool Restart = false;
    for (;;) {
      TQRVChainBlock* Block = Current.Get();
      const int32_t Size = Block->Size();
      // Checking Size against the block's room keeps the copy from Data inside the block's buffer
      // stream.
      if (Size < 0 || Size > BufferSize() - Block->GetHeaderSize())
        RaiseSizeError(Block->Number(), Size, StartNumber);
      const int32_t Count = std::min(Size, Total - Filled);
      if (Count > 0) std::memcpy(Stream.Memory() + Filled, Block->Data(), static_cast<size_t>(Count));
      Filled += Count;
      // Running out of links before Total is reached is not handled here; the check after the loop
      // raises for it.
      if (Filled >= Total || Block->NextNumber() < 1) break;
      // A block that adds nothing, or a walk longer than the file, can
      // only come from a damaged or looping chain.
      if (Count == 0 || ++Blocks > LastNumber()) RaiseMissingBlock();
      const int32_t Wanted = std::max(1, (Total - Filled) / ContinuationCapacity());
      TQRVChainBlock* Next =
          GetBlock(Block->NextNumber(), true, std::min(Wanted, MaxReadAheadBuffers()), FoundChanges);
      // A change seen mid-walk abandons the partly filled stream, and the outer loop rereads the
      // whole chain.
      if (FoundChanges) {
        Restart = true;
        break;
      }
      if (Next->BlockType() != TQRVChainBlock::btContinuation) {
        ReleaseBuffer(Next);
        RaiseCorrupt(std::u16string(TypeError));
      }
      Current.Reset(Next);
    }
    if (Restart) continue;
    // The last block's number is taken before the hold is dropped.
    const int32_t LastBlock = Current->Number();
    Current.Reset(nullptr);
    if (Filled < Total) RaiseMissingBlock();
    Stream.SetPosition(0);
    return LastBlock;
  }
}

bool TQRVChainFileManager::VerifyChains(bool& FoundErrors, bool RepairErrors, std::u16string_view StatusText,
                                        bool CheckTotal) {
  TQRVVerifyProgress Progress(*this, StatusText, FoundErrors, RepairErrors);
  const std::u16string Name = GetBufferName();
  const int32_t Last = LastNumber();
  // Sparse: LastNumber comes from the header, which may be damaged, so the
  // set grows with the blocks actually reached rather than with the count.
  TQRVSparseBitmap Visited;
  Visited.SetBitCount(std::max(Last, 0));
  const int32_t ReadAhead = MaxReadAheadBuffers();

  // Checks one block of the chain at StartNumber; answers whether its
  // NextNumber may be followed.
  auto CheckBlock = [&](TQRVChainBlock& Block, uint8_t ExpectedType, int32_t StartNumber) {
    const std::u16string NumberText = IntToText(Block.Number());
    const std::u16string StartText = IntToText(StartNumber);
    bool Follow = true;
    // A link outside 0..Last is logged, set to 0 by a repair, and never followed.
    if (Block.NextNumber() < 0 || Block.NextNumber() > Last) {
      Progress.Log(Detail601NextPointer, {Name, IntToText(Block.NextNumber())});
      if (RepairErrors) Block.SetNextNumber(0);
      Follow = false;
    }
    if (Block.BlockType() != ExpectedType) {
      Progress.Log(Detail601ChainBlockType, {Name, NumberText, IntToText(Block.BlockType()), Name, StartText});
      if (RepairErrors) Block.SetBlockType(ExpectedType);
    }
    const int32_t Room = BufferSize() - Block.GetHeaderSize();
    if (Block.Size() < 0 || Block.Size() > Room) {
      Progress.Log(Detail601ChainBlockSize, {Name, NumberText, IntToText(Block.Size()), Name, StartText});
      // A repair clamps the size: negative becomes 0, and too large becomes the block's full room.
      if (RepairErrors) Block.SetSize(Block.Size() < 0 ? 0 : Room);
    }
    return Follow;
  };
  // A link to a block some chain already took ends the walk.
  auto CheckRecursion = [&](TQRVChainBlock& Block) {
    const int32_t Next = Block.NextNumber();
    // Follows the link if it ends the chain, is out of range (CheckBlock has already reported
    // that), or leads to a block no walk has visited yet.
    if (Next < 1 || Next > Last || !Visited.BitSet(Next)) return true;
    Progress.Log(Detail601RecursivePointer, {Name, IntToText(Next)});
    if (RepairErrors) Block.SetNextNumber(0);
    return false;
  };

  // The free list first: its blocks keep what they held (a freed chain
  // joins it whole), so they are no chains to check, and a chain that
  // leads into one is damaged.
  {
    TQRVChainBlock* Previous = nullptr;
    TBlockHold Held(*this, nullptr);
    // Every free block is marked visited, so neither chain pass below treats it as a start or a
    // continuation.
    for (int32_t Free = RawNextFreeNumber(); Free >= 1 && Free <= Last;) {
      // Meeting a visited free block again means the list loops; a repair cuts the link where the
      // loop closes.
      if (Visited.BitSet(Free)) {
        Progress.Log(Detail601RecursivePointer, {Name, IntToText(Free)});
        if (RepairErrors) {
          if (Previous != nullptr)
            Previous->SetNextNumber(0);
          else
            SetNextFreeNumber(0);
        }
        break;
      }
      Visited.SetBit(Free);
      Held.Reset(GetBlock(Free, false, 1));
      Previous = Held.Get();
      const int32_t Next = Previous->NextNumber();
      if (Next < 0 || Next > Last) {
        Progress.Log(Detail601NextFreePointer, {Name, IntToText(Next)});
        if (RepairErrors) Previous->SetNextNumber(0);
        break;
      }
      Free = Next;
    }
  }

  // One chain from its start block, which is held and marked visited.
  auto WalkChain = [&](int32_t StartNumber, TBlockHold& Start) {
    bool Follow = CheckBlock(*Start.Get(), TQRVChainBlock::btStart, StartNumber);
    // Total adds up every block's size, with negative sizes counted as 0, for comparison with the
    // start block's TotalSize.
    int64_t Total = std::max(Start->Size(), 0);
    if (Follow && Start->NextNumber() != 0 && CheckRecursion(*Start.Get())) {
      TBlockHold Current(*this, GetBlock(Start->NextNumber(), true, ReadAhead));
      for (;;) {
        Visited.SetBit(Current->Number());
        Follow = CheckBlock(*Current.Get(), TQRVChainBlock::btContinuation, StartNumber);
        Total += std::max(Current->Size(), 0);
        if (!Follow || Current->NextNumber() == 0 || !CheckRecursion(*Current.Get())) break;
        Current.Reset(GetBlock(Current->NextNumber(), true, ReadAhead));
      }
    }
    // Only a shortfall is reported. For example, a start block holding 4079 and one continuation
    // holding 500 against a TotalSize of 5000 gives 4579, which a repair writes as the new
    // TotalSize.
    if (CheckTotal && Total < Start->TotalSize()) {
      Progress.Log(Detail601ChainTotalSize, {IntToText(Start->TotalSize()), Name, IntToText(StartNumber)});
      if (RepairErrors) Start->SetTotalSize(static_cast<int32_t>(Total));
    }
  };
  // Chains from their start blocks first: blocks handed out again from
  // the free list put a chain's continuation blocks anywhere in the file,
  // also before its start.
  for (int32_t StartNumber = 1; StartNumber <= Last; ++StartNumber) {
    if (Visited.BitSet(StartNumber)) continue;
    TBlockHold Start(*this, GetBlock(StartNumber, true, ReadAhead));
    // Non-start blocks are skipped without being marked, so a later chain can still claim them as
    // continuations.
    if (Start->BlockType() != TQRVChainBlock::btStart) continue;
    Visited.SetBit(StartNumber);
    WalkChain(StartNumber, Start);
    Start.Reset(nullptr);
    // Progress.Step answering false ends the verify early, and VerifyChains then answers false.
    if (!Progress.Step(StartNumber, Last)) return false;
  }
  // A block no start led to is damage: taken for the start of a chain of
  // its own.
  for (int32_t StartNumber = 1; StartNumber <= Last; ++StartNumber) {
    if (Visited.BitSet(StartNumber)) continue;
    Visited.SetBit(StartNumber);
    // Walking an unreached block as a start makes CheckBlock log its type against btStart, and a
    // repair retypes it as a start.
    TBlockHold Start(*this, GetBlock(StartNumber, true, ReadAhead));
    WalkChain(StartNumber, Start);
    Start.Reset(nullptr);
    if (!Progress.Step(StartNumber, Last)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TQRVBlobManager

void TQRVBlobManager::WriteStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream) {
  // BlockNumber keeps its value when an existing chain is rewritten, and gets the new start
  // block's number otherwise.
  BlockNumber = WriteChain(RowVersion, BlockNumber, BlobStream, Detail601BlobBlockType);
}

void TQRVBlobManager::ReadStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream) {
  // The number of the last block that ReadChain answers is not used here.
  ReadChain(BlockNumber, BlobStream, Detail601BlobBlockType, [&](TQRVChainBlock* Start) {
    // Beyond the file, or taken over by another row: the row we read from
    // was deleted since.
    if (Start == nullptr || Start->Version() != RowVersion) {
      // The stream is emptied before raising, so the caller holds nothing from an earlier value.
      BlobStream.SetSize(0);
      Hooks()->RaiseRowDeleted();
    }
  });
}

void TQRVBlobManager::ForgetReleasedChains(size_t Keep) {
  // Only shrinks the list; a Keep at or above its size changes nothing.
  if (Keep < FReleasedChains.size()) FReleasedChains.resize(Keep);
}

bool TQRVBlobManager::FreeReleasedChains() {
  std::vector<int32_t> Chains;
  // Swapping empties the member at once, so a chain skipped below is not tried again.
  Chains.swap(FReleasedChains);
  // A chain released twice must not join the list twice: the list would
  // loop and hand its blocks out to two values.
  std::sort(Chains.begin(), Chains.end());
  Chains.erase(std::unique(Chains.begin(), Chains.end()), Chains.end());
  const int32_t Last = LastNumber();
  bool Freed = false;
  for (int32_t Start : Chains) {
    // A number outside the file, or a start of another block type, is dropped without a message.
    if (Start < 1 || Start > Last) continue;
    TBlockHold Current(*this, GetBlock(Start, false, 1));
    if (Current->BlockType() != TQRVChainBlock::btStart) continue;
    int32_t Steps = 1;
    bool Whole = true;
    while (Current->NextNumber() != 0) {
      const int32_t Next = Current->NextNumber();
      // Steps limits the walk to Last blocks, so a looping chain stops. An out-of-range link or a
      // block that is not a continuation keeps the whole chain off the list.
      if (Next < 1 || Next > Last || ++Steps > Last) {
        Whole = false;
        break;
      }
      Current.Reset(GetBlock(Next, true, 1));
      if (Current->BlockType() != TQRVChainBlock::btContinuation) {
        Whole = false;
        break;
      }
    }
    if (!Whole) continue;
    // The chain's last block links to the list's head; every other link
    // of the chain stays as it is.
    Current->SetNextNumber(RawNextFreeNumber());
    SetNextFreeNumber(Start);
    Freed = true;
  }
  return Freed;
}

void TQRVBlobManager::VerifyFreeList(const TQRVSparseBitmap& Referenced, bool& FoundErrors, bool RepairErrors) {
  const int32_t Last = std::max(LastNumber(), 0);
  // Every block of every chain a row names.
  TQRVSparseBitmap Used;
  Used.SetBitCount(Last);
  int32_t Start = 0;
  while (Referenced.NextBitSet(Start)) {
    if (Start > Last) break;
    // Stops at the chain's end, at an out-of-range link, at a block already marked (shared or
    // looping chains), or after Last + 1 steps.
    for (int32_t Number = Start, Steps = 0; Number >= 1 && Number <= Last && !Used.BitSet(Number) && Steps <= Last;
         ++Steps) {
      Used.SetBit(Number);
      TBlockHold Block(*this, GetBlock(Number, true, MaxReadAheadBuffers()));
      Number = Block->NextNumber();
    }
  }
  // The free list must hold every other block, and no block twice.
  bool Wrong = false;
  TQRVSparseBitmap Free;
  Free.SetBitCount(Last);
  for (int32_t Number = RawNextFreeNumber(); Number != 0 && !Wrong;) {
    // An out-of-range number, a free block seen twice, or a block a chain uses makes the free list
    // wrong.
    if (Number < 1 || Number > Last || Free.BitSet(Number) || Used.BitSet(Number)) {
      Wrong = true;
      break;
    }
    Free.SetBit(Number);
    TBlockHold Block(*this, GetBlock(Number, false, 1));
    Number = Block->NextNumber();
  }
  // A block held by neither a chain nor the free list is also wrong.
  for (int32_t Number = 1; Number <= Last && !Wrong; ++Number)
    if (!Used.BitSet(Number) && !Free.BitSet(Number)) Wrong = true;
  if (!Wrong) return;
  FoundErrors = true;
  // One message covers every kind of mismatch and names only the current head.
  LogVerifyError(FormatMsg(Detail601FreeListPointer, {GetBufferName(), IntToText(RawNextFreeNumber())}), RepairErrors);
  if (!RepairErrors) return;
  // Built from the top down, so the list hands out the lowest blocks
  // first.
  int32_t Head = 0;
  // For example, with Last 5 and chains using blocks 1 and 2, the links become 5 -> 0, 4 -> 5, 3
  // -> 4, and the head is 3.
  for (int32_t Number = Last; Number >= 1; --Number) {
    if (Used.BitSet(Number)) continue;
    TBlockHold Block(*this, GetBlock(Number, false, 1));
    Block->SetNextNumber(Head);
    Head = Number;
  }
  SetNextFreeNumber(Head);
}

std::u16string TQRVBlobManager::GetDefaultFileExtension() { return EngineSettings()->BlobExtension(); }

int32_t TQRVBlobManager::GetAvailableHeaderSize() { return Table()->SystemObject() ? 1024 : 4096; }

// Rounds CommonHeaderSize up to a multiple of 8.
int32_t TQRVBlobManager::GetActualHeaderSize() { return (CommonHeaderSize + 7) / 8 * 8; }

std::u16string TQRVBlobManager::GetBufferName() { return u"BLOB block"; }

std::unique_ptr<TQRVTableFileBuffer> TQRVBlobManager::CreateBuffer() { return std::make_unique<TQRVBlobBlock>(this); }

int32_t TQRVBlobManager::GetMaxBuffers() {
  // The cache holds MaxBlobBufferSize worth of blocks, at least 32; the divisor is kept at 1 or
  // more so a block size of 0 cannot divide by zero. For example, 1048576 / 4096 gives 256.
  return std::max(Table()->MaxBlobBufferSize() / std::max(GetBufferSize(), 1), 32);
}

int32_t TQRVBlobManager::GetBufferSize() { return Table()->BlobBlockSize(); }

int32_t TQRVBlobManager::GetBufferStreamSize() { return Table()->BlobBlockSize(); }

bool TQRVBlobManager::VerifyBuffers(bool& FoundErrors, bool RepairErrors) {
  // The base file check runs first, and its false answer skips the chain walk.
  if (!TQRVTableFileManager::VerifyBuffers(FoundErrors, RepairErrors)) return false;
  return VerifyChains(FoundErrors, RepairErrors, u"Verifying BLOBs (structure-only)", true);
}

}  // namespace qrv
