/*
 * Keeps the published-updates log, where each entry is a whole memory stream stored as one chain
 * of blocks. WriteChain appends an entry and ReadChain reads one back, with ReadStream then moving
 * the caller's block number past it. The header adds one 8-byte timestamp after the base
 * chain-file fields. Loading the header passes that timestamp to the engine manager, and saving
 * writes it back after the base fields. Each buffer is a block of the table's publish block size.
 */
#include "storage/qrvpublishfile.h"

#include <algorithm>

#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvrowfile.h"

namespace qrv {

namespace {

// The 54 common header bytes plus the 8-byte LastTimeStamp: 54 + 8 = 62.
constexpr int32_t PublishFieldsEnd = 62;

}  // namespace

void TQRVPublishedUpdatesManager::SetLastTimeStamp(int64_t Value) { SetModifiedField(*this, FLastTimeStamp, Value); }

void TQRVPublishedUpdatesManager::WriteStream(TQRVMemoryStream& PublishedUpdatesStream) {
  WriteChain(0, 0, PublishedUpdatesStream, Detail601PublishBlockType);
}

void TQRVPublishedUpdatesManager::ReadStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream) {
  // When the chain has no start block, the stream is emptied so the caller does not see bytes left
  // from an earlier read.
  const int32_t LastBlock = ReadChain(BlockNumber, PublishedUpdatesStream, Detail601PublishBlockType, [&](TQRVChainBlock* Start) {
    if (Start == nullptr) PublishedUpdatesStream.SetSize(0);
  });
  // Readers go on from the block after the entry's last one; a chain that
  // ends before its start would send them back over the same entries.
  if (LastBlock < BlockNumber) RaiseCorrupt(FormatMsg(Detail601NextPointer, {GetBufferName(), IntToText(LastBlock)}));
  // Example: an entry in blocks 5 to 7 gives LastBlock 7, so the next read starts at block 8.
  BlockNumber = LastBlock + 1;
}

std::u16string TQRVPublishedUpdatesManager::GetDefaultFileExtension() {
  return EngineSettings()->PublishExtension();
}

int32_t TQRVPublishedUpdatesManager::GetAvailableHeaderSize() { return Table()->SystemObject() ? 1024 : 16384; }

// (62 + 7) / 8 * 8 = 64, which leaves the 2 bytes of padding.
int32_t TQRVPublishedUpdatesManager::GetActualHeaderSize() { return (PublishFieldsEnd + 7) / 8 * 8; }

void TQRVPublishedUpdatesManager::InitializeHeader() {
  TQRVChainFileManager::InitializeHeader();
  FLastTimeStamp = 0;
}

void TQRVPublishedUpdatesManager::LoadHeaderFields() {
  TQRVChainFileManager::LoadHeaderFields();
  FLastTimeStamp = HeaderStream().ReadLargeInt();
  // Later stamps of this process must stay above every logged entry.
  EngineManager()->SetTimeStamp(FLastTimeStamp);
}

void TQRVPublishedUpdatesManager::SaveHeaderFields(bool IncrementUpdateCounter) {
  TQRVChainFileManager::SaveHeaderFields(IncrementUpdateCounter);
  HeaderStream().WriteLargeInt(FLastTimeStamp);
}

void TQRVPublishedUpdatesManager::CopyHeaderFrom(TQRVTableFileManager& OldManager) {
  // A manager of another type gives nothing to copy, so the header keeps the values it has.
  auto* Old = dynamic_cast<TQRVPublishedUpdatesManager*>(&OldManager);
  if (Old == nullptr) return;
  FLastTimeStamp = Old->FLastTimeStamp;
  SetModified(true);
}

std::u16string TQRVPublishedUpdatesManager::GetBufferName() { return u"published updates log block"; }

std::unique_ptr<TQRVTableFileBuffer> TQRVPublishedUpdatesManager::CreateBuffer() {
  return std::make_unique<TQRVPublishedUpdatesBlock>(this);
}

int32_t TQRVPublishedUpdatesManager::GetMaxBuffers() {
  // Example: a 1,048,576-byte limit over 4096-byte blocks gives 256 buffers, and never fewer than
  // 128; the inner max avoids dividing by zero.
  return std::max(Table()->MaxPublishBufferSize() / std::max(GetBufferSize(), 1), 128);
}

int32_t TQRVPublishedUpdatesManager::GetBufferSize() { return Table()->PublishBlockSize(); }

int32_t TQRVPublishedUpdatesManager::GetBufferStreamSize() { return Table()->PublishBlockSize(); }

bool TQRVPublishedUpdatesManager::VerifyBuffers(bool& FoundErrors, bool RepairErrors) {
  if (!TQRVChainFileManager::VerifyBuffers(FoundErrors, RepairErrors)) return false;
  // The structure check runs only after the base buffer check succeeds.
  return VerifyChains(FoundErrors, RepairErrors, u"Verifying published updates (structure-only)", false);
}

}  // namespace qrv
