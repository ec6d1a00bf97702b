/*
 * Stores a memory file's bytes in a list of 16 KB buffers, with FFileSize as the logical end and
 * FPosition as the stream position. Each public method takes the file's section lock first.
 * GrowBuffers appends zeroed buffers to cover a size, and ForEachChunk splits a byte run at buffer
 * boundaries, so that Read, Write and SetFileSize copy or clear one buffer at a time. Buffers are
 * released only when the size is set to 0 or the file is created anew.
 */
#include "foundation/qrvmemfilemgr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/qrvenv.h"

namespace qrv {

void TQRVMemoryFile::GrowBuffers(int64_t Needed) {
  // Rounds up to whole buffers: Needed 20,000 gives 32,768, which is two buffers. Buffers are only
  // ever added here.
  int64_t Rounded = (Needed + BufferSize - 1) / BufferSize * BufferSize;
  while (FTotalBufferSize < Rounded) {
    FBuffers.emplace_back(static_cast<size_t>(BufferSize), uint8_t{0});
    FTotalBufferSize += BufferSize;
  }
}

template <class Action>
void TQRVMemoryFile::ForEachChunk(int64_t Position, int64_t Count, Action Act) {
  for (int64_t Done = 0; Done < Count;) {
    const int64_t P = Position + Done;
    // Position 16,000 with Count 1,000 gives 384 bytes at offset 16,000 of buffer 0, then 616
    // bytes at the start of buffer 1. Callers must already have grown the buffers to cover the
    // run.
    const int64_t InBuffer = P % BufferSize;
    const int64_t Chunk = std::min<int64_t>(BufferSize - InBuffer, Count - Done);
    Act(FBuffers[static_cast<size_t>(P / BufferSize)].data() + InBuffer, Done, Chunk);
    Done += Chunk;
  }
}

void TQRVMemoryFile::ReleaseBuffers() {
  FBuffers.clear();
  FBuffers.shrink_to_fit();
  FTotalBufferSize = 0;
}

int64_t TQRVMemoryFile::FileSize() {
  TQRVFileSectionLock Guard(this);
  return FFileSize;
}

void TQRVMemoryFile::SetFileSize(int64_t Value) {
  TQRVFileSectionLock Guard(this);
  if (Value < 0) throw Exception(SystemErrorMessage(EINVAL));
  if (Value > FileManager()->MaximumFileSize()) throw Exception(SystemErrorMessage(EFBIG));
  if (Value == 0) {
    ReleaseBuffers();
  } else if (Value < FFileSize) {
    // Bytes cut off must not come back when the file grows again.
    ForEachChunk(Value, FFileSize - Value, [](uint8_t* Bytes, int64_t, int64_t Chunk) {
      std::memset(Bytes, 0, static_cast<size_t>(Chunk));
    });
  } else {
    // Bytes between the old and the new size read as zero, whether they sit in fresh buffers or
    // were cleared by an earlier shrink.
    GrowBuffers(Value);
  }
  FFileSize = Value;
  if (FPosition > FFileSize) FPosition = FFileSize;
}

std::unique_ptr<TQRVFileStream> TQRVMemoryFile::CreateNew() {
  {
    TQRVFileSectionLock Guard(this);
    FFileSize = 0;
    FPosition = 0;
    ReleaseBuffers();
  }
  return TQRVFile::CreateNew();
}

int64_t TQRVMemoryFile::Seek(int64_t Offset, TQRVStreamOrigin Origin) {
  TQRVFileSectionLock Guard(this);
  FPosition = SeekTarget(FPosition, FFileSize, Offset, Origin);
  return FPosition;
}

int32_t TQRVMemoryFile::Read(void* Buffer, int32_t Count) {
  TQRVFileSectionLock Guard(this);
  if (Count <= 0 || FPosition < 0 || FPosition >= FFileSize) return 0;
  // With size 100, position 90 and Count 20, this reads 10 bytes.
  const int32_t N = static_cast<int32_t>(std::min<int64_t>(Count, FFileSize - FPosition));
  auto* Dest = static_cast<uint8_t*>(Buffer);
  ForEachChunk(FPosition, N, [Dest](uint8_t* Bytes, int64_t Done, int64_t Chunk) {
    std::memcpy(Dest + Done, Bytes, static_cast<size_t>(Chunk));
  });
  FPosition += N;
  return N;
}

int32_t TQRVMemoryFile::Write(const void* Buffer, int32_t Count) {
  TQRVFileSectionLock Guard(this);
  if (Count <= 0) return 0;
  // Comparing against MaximumFileSize - Count keeps Start + Count from overflowing.
  if (FPosition < 0 || FPosition > FileManager()->MaximumFileSize() - Count) return -1;
  const int64_t Start = FPosition;
  const int64_t End = Start + Count;
  // A write that starts past the end leaves a gap, which reads as zero bytes.
  if (End > FFileSize) GrowBuffers(End);
  const auto* Source = static_cast<const uint8_t*>(Buffer);
  ForEachChunk(Start, Count, [Source](uint8_t* Bytes, int64_t Done, int64_t Chunk) {
    std::memcpy(Bytes, Source + Done, static_cast<size_t>(Chunk));
  });
  FFileSize = std::max(FFileSize, End);
  FPosition = End;
  return Count;
}

std::unique_ptr<TQRVFile> TQRVMemoryFileManager::CreateFileObject() { return std::make_unique<TQRVMemoryFile>(this); }

}  // namespace qrv
