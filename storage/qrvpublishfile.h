// The published-updates file of a published table: its log of changes,
// one entry per insert, update and delete, each a chain of blocks appended
// at the end (storage/qrvblobfile.h; start blocks carry no version), so the
// entries lie one after the other in block-number order.
//
// Header: the 54 common bytes, then (little-endian):
//
//   offset  width  field
//   54      8      LastTimeStamp: engine timestamp of the last entry logged
//   62      2      padding
//
// Opening the file raises the engine's timestamp to LastTimeStamp, so that
// timestamps keep rising across restarts. Blocks follow at
// AvailableHeaderSize (16384, 1024 for system tables).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/qrvblobfile.h"

namespace qrv {

class TQRVPublishedUpdatesBlock : public TQRVChainBlock {
 public:
  explicit TQRVPublishedUpdatesBlock(TQRVTableFileManager* Owner) : TQRVChainBlock(Owner, false) {}
};

class TQRVPublishedUpdatesManager : public TQRVChainFileManager {
 public:
  using TQRVChainFileManager::TQRVChainFileManager;

  int64_t LastTimeStamp() const { return FLastTimeStamp; }
  // A different value marks the header modified.
  void SetLastTimeStamp(int64_t Value);

  // Appends PublishedUpdatesStream (whole) as one entry.
  void WriteStream(TQRVMemoryStream& PublishedUpdatesStream);
  // Reads the entry that starts at BlockNumber and moves BlockNumber to
  // the next entry. Reading the log: from 1 while BlockNumber <= LastNumber.
  void ReadStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream);

  std::u16string GetDefaultFileExtension() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void InitializeHeader() override;
  void LoadHeaderFields() override;
  void SaveHeaderFields(bool IncrementUpdateCounter) override;
  void CopyHeaderFrom(TQRVTableFileManager& OldManager) override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TQRVTableFileBuffer> CreateBuffer() override;
  int32_t GetMaxBuffers() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  bool VerifyBuffers(bool& FoundErrors, bool RepairErrors) override;

 private:
  int64_t FLastTimeStamp = 0;
};

}  // namespace qrv
