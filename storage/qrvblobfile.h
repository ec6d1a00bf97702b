// The large-object (BLOB) file of a table, and the block chains it shares
// with the published-updates file.
//
// A value is a chain of blocks: a start block, then continuation blocks
// linked through NextNumber (integers little-endian):
//
//   start block (BlockType 1)            continuation block (BlockType 0)
//   offset  width  field                 offset  width  field
//   0       4      NextNumber (0 = end)  0       4      NextNumber
//   4       1      BlockType 1           4       1      BlockType 0
//   5       4      Version (BLOB only)   5       4      Size
//   9       4      TotalSize             9       ...    data
//   13      4      Size
//   17      ...    data
//
// In the published-updates file the start block has no Version: TotalSize
// at 5, Size at 9, data from 13. Size counts the value bytes a block holds;
// TotalSize the whole value. The BLOB file header is the 54 common bytes
// (56 with padding); blocks follow at AvailableHeaderSize (4096, 1024 for
// system tables).
//
// A value is never written over the chain a row on disk names: a row
// write puts each new value into a chain of its own (blocks from the free
// list, else appended) and switches the row's reference with the row
// itself; the chain it replaced is released and joins the free list only
// after that row write reached the disk (FreeReleasedChains). A row on
// disk therefore names a whole value, the old or the new one, wherever a
// process dies. The table manager writes this file's blocks ahead of the
// rows that name them. The free list links blocks through NextNumber from
// the header's NextFreeNumber; a freed chain joins it whole (its last
// block links to the previous head), so its other links stay as they
// were. The start block carries the row's version, so a reader holding
// an old row notices a chain another row took over (1007).
//
// Chains come from disk and are never trusted: sizes, totals, block types
// and the length of a walk are checked before anything is copied or
// allocated (601), so a damaged file can neither overrun a stream nor loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/qrvtablefile.h"

namespace qrv {

class TQRVMemoryStream;
class TQRVRowsetOwner;
class TQRVSparseBitmap;

// One block of a chain.
class TQRVChainBlock : public TQRVTableFileBuffer {
 public:
  static constexpr uint8_t btContinuation = 0;
  static constexpr uint8_t btStart = 1;
  static constexpr int32_t ContinuationHeaderSize = 9;

  // CarriesVersion: start blocks hold the owning row's version.
  TQRVChainBlock(TQRVTableFileManager* Owner, bool CarriesVersion);

  uint8_t BlockType() const { return FBlockType; }
  void SetBlockType(uint8_t Value);
  int32_t Version() const { return FVersion; }
  void SetVersion(int32_t Value);
  int32_t TotalSize() const { return FTotalSize; }
  void SetTotalSize(int32_t Value);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  // Where the value bytes begin in the buffer stream.
  uint8_t* Data() { return BufferStream().Memory() + GetHeaderSize(); }

  int32_t GetHeaderSize() const override;
  void Assign(const TQRVTableFileBuffer& FromBuffer) override;
  bool Compare(const TQRVTableFileBuffer& BufferToCompare) const override;
  void Save(TQRVMemoryStream& Stream) override;
  void Load(TQRVMemoryStream& Stream) override;
  // Type 1, all fields 0.
  void Initialize() override;
  // The fields of Initialize (and NextNumber 0) for a block handed out by
  // GetNextFreeBlock, marked modified; the cache flags stay as they are.
  void PrepareForReuse();

 private:
  void ResetFields();

  bool FCarriesVersion = false;
  uint8_t FBlockType = btStart;
  int32_t FVersion = 0;
  int32_t FTotalSize = 0;
  int32_t FSize = 0;
};

// A table file of block chains: block access and the chain walks that the
// BLOB and published-updates files share.
class TQRVChainFileManager : public TQRVTableFileManager {
 public:
  TQRVChainFileManager(TQRVTableFileOwner* Owner, TQRVRowsetOwner* Hooks);

  TQRVRowsetOwner* Hooks() const { return FHooks; }

  // A block outside the cache, with a buffer stream of its own.
  std::unique_ptr<TQRVChainBlock> CreateNewBlock();
  // Cached blocks, read ahead forward; the first form never answers nil.
  TQRVChainBlock* GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks);
  TQRVChainBlock* GetBlock(int32_t BlockNumber, bool ReadAhead, int32_t ReadAheadBlocks, bool& FoundChanges);
  // The head of the free list, or a new block at the end; initialised
  // (type 1) and held.
  TQRVChainBlock* GetNextFreeBlock();
  void SetNextFreeBlock(TQRVChainBlock& FreeBlock);
  void PutBlock(TQRVChainBlock* Block) { ReleaseBuffer(Block); }

 protected:
  // Writes Stream (whole) as the chain that starts at StartNumber (below 1:
  // a new chain) and answers the start block's number. TypeError is the
  // 601 detail of a linked block of the wrong type.
  int32_t WriteChain(int32_t Version, int32_t StartNumber, TQRVMemoryStream& Stream, std::u16string_view TypeError);
  // Reads the chain at StartNumber into Stream and answers the number of
  // its last block. CheckStart runs on the start block before anything is
  // read (it may raise; the block is released then), or with nullptr when
  // StartNumber lies beyond the file; a start block of another type, or no
  // start block, raises TypeError. Repeated from the start after a
  // detected change.
  int32_t ReadChain(int32_t StartNumber, TQRVMemoryStream& Stream, std::u16string_view TypeError,
                    const std::function<void(TQRVChainBlock* Start)>& CheckStart);
  // The chain walk of VerifyBuffers: every block number in ascending
  // order that no earlier chain reached starts a chain. CheckTotal
  // compares the sizes found with the start block's TotalSize.
  bool VerifyChains(bool& FoundErrors, bool RepairErrors, std::u16string_view StatusText, bool CheckTotal);

 private:
  // The most value bytes a continuation block holds.
  int32_t ContinuationCapacity();
  // 601 "Invalid <name> <n> size (<size>) for start <name> <start>".
  void RaiseSizeError(int32_t BlockNumber, int32_t Size, int32_t StartNumber);
  [[noreturn]] void RaiseMissingBlock();

  TQRVRowsetOwner* FHooks = nullptr;
};

class TQRVBlobBlock : public TQRVChainBlock {
 public:
  explicit TQRVBlobBlock(TQRVTableFileManager* Owner) : TQRVChainBlock(Owner, true) {}
};

class TQRVBlobManager : public TQRVChainFileManager {
 public:
  using TQRVChainFileManager::TQRVChainFileManager;

  // Writes BlobStream as the value of the row version RowVersion, in place
  // of the chain at BlockNumber (below 1: a new chain); BlockNumber gets
  // the start block.
  void WriteStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream);
  // Reads the value at BlockNumber into BlobStream. A start block beyond
  // the file or of another row version: BlobStream emptied, the owner's
  // 1007.
  void ReadStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream);

  // The chain at StartNumber is named by no row once the rows written now
  // are on disk; it is kept off the free list until FreeReleasedChains.
  void ReleaseChain(int32_t StartNumber) { FReleasedChains.push_back(StartNumber); }
  size_t ReleasedChainCount() const { return FReleasedChains.size(); }
  // Forgets the chains released after the first Keep (those of writes
  // that were undone, or never reached the disk): they stay in use.
  void ForgetReleasedChains(size_t Keep = 0);
  // Puts every released chain on the free list (in memory: the next flush
  // writes it); True when any joined it. A chain that cannot be walked
  // whole to its end is left out: its blocks stay unused rather than
  // risk a block being handed out twice.
  bool FreeReleasedChains();

  // The check of the free list against the chains the rows name
  // (Referenced: their start blocks), after the row pass of a verify: the
  // free list must hold exactly the blocks no such chain holds. Anything
  // else logs "Invalid free BLOB block list pointer (<NextFreeNumber>)";
  // a repair then builds the free list anew from those blocks (a crash
  // leaves the blocks of a chain whose row never switched to it unused).
  void VerifyFreeList(const TQRVSparseBitmap& Referenced, bool& FoundErrors, bool RepairErrors);

  std::u16string GetDefaultFileExtension() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TQRVTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  bool VerifyBuffers(bool& FoundErrors, bool RepairErrors) override;

 private:
  std::vector<int32_t> FReleasedChains;
};

}  // namespace qrv
