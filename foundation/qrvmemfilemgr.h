// Files held entirely in process memory, in 16 KB buffers. A memory file
// lives in its manager's table, with its contents, until it is deleted or
// the manager goes: closing its last stream keeps it (a temporary one is
// deleted then). Names compare ignoring case.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/qrvfilemgr.h"

namespace qrv {

class TQRVMemoryFile : public TQRVFile {
 public:
  static constexpr int32_t BufferSize = 16384;

  using TQRVFile::TQRVFile;

  // Size 0 releases every buffer; a position beyond the new size moves to
  // it. A negative size, or one above the manager's MaximumFileSize, is
  // refused with the plain exception.
  int64_t FileSize() override;
  void SetFileSize(int64_t Value) override;
  int64_t FileCreated() override { return FFileCreated; }
  int64_t FileModified() override { return FFileModified; }

  std::unique_ptr<TQRVFileStream> CreateNew() override;

  // Reads before the start or past the end give 0. A write at a negative
  // position, or one that would end beyond the manager's MaximumFileSize,
  // returns -1 and changes nothing.
  using TQRVFile::Read;
  int32_t Read(void* Buffer, int32_t Count) override;
  using TQRVFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // No clamping: the position may lie anywhere.
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override;

  int32_t NumBuffers() const { return static_cast<int32_t>(FBuffers.size()); }
  int64_t TotalBufferSize() const { return FTotalBufferSize; }

 private:
  void GrowBuffers(int64_t Needed);
  void ReleaseBuffers();
  // Calls Act(bytes, offset within the run, length) for each piece of the
  // run [Position, Position + Count) that lies in one buffer.
  template <class Action>
  void ForEachChunk(int64_t Position, int64_t Count, Action Act);

  int64_t FFileCreated = 0;
  int64_t FFileModified = 0;
  int64_t FFileSize = 0;
  int64_t FPosition = 0;
  std::vector<TQRVBytes> FBuffers;
  int64_t FTotalBufferSize = 0;
};

class TQRVMemoryFileManager : public TQRVFileManager {
 public:
  using TQRVFileManager::TQRVFileManager;
  std::unique_ptr<TQRVFile> CreateFileObject() override;
};

}  // namespace qrv
