// Scope guards of the table-file sources: a file stream's lock held for a
// scope, and an action run when a scope ends, also by an exception.
#pragma once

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
