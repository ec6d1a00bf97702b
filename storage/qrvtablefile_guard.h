// Scope guards of the table-file sources: a file stream's lock held for a
// scope, and an action run when a scope ends, also by an exception.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "foundation/qrvfilemgr.h"

namespace qrv {

class TQRVStreamLockGuard {
 public:
  explicit TQRVStreamLockGuard(TQRVFileStream& Stream) : FStream(Stream) { FStream.LockStream(); }
  ~TQRVStreamLockGuard() { FStream.UnlockStream(); }
  TQRVStreamLockGuard(const TQRVStreamLockGuard&) = delete;
  TQRVStreamLockGuard& operator=(const TQRVStreamLockGuard&) = delete;

 private:
  TQRVFileStream& FStream;
};

// The locks of a few file streams, taken in the order added and given
// back in the reverse order.
class TQRVStreamLocks {
 public:
  TQRVStreamLocks() = default;
  ~TQRVStreamLocks() {
    while (FCount > 0) FStreams[--FCount]->UnlockStream();
  }
  TQRVStreamLocks(const TQRVStreamLocks&) = delete;
  TQRVStreamLocks& operator=(const TQRVStreamLocks&) = delete;
  // At most four: the files of one table.
  void Add(TQRVFileStream& Stream) {
    Stream.LockStream();
    FStreams[FCount++] = &Stream;
  }

 private:
  std::array<TQRVFileStream*, 4> FStreams{};
  size_t FCount = 0;
};

// The action must not throw.
template <class F>
class TQRVFinally {
 public:
  explicit TQRVFinally(F Action) : FAction(std::move(Action)) {}
  ~TQRVFinally() { FAction(); }
  TQRVFinally(const TQRVFinally&) = delete;
  TQRVFinally& operator=(const TQRVFinally&) = delete;

 private:
  F FAction;
};

}  // namespace qrv
