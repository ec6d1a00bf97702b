// What a local cursor asks of its session for cached updates.
//
// The copy a cursor edits under cached updates lives in a private session
// that the owning local session keeps (session/qrvcachedupdates.h).
// Execution sits below the session layer, so the cursor reaches that
// manager through these two interfaces: the local session answers the
// first with its manager, which implements the second. The remote cursor
// uses the manager directly.
#pragma once

#include <cstdint>

namespace qrv {

class TQRVCursor;
class TQRVStream;

// The operations on the copies; every cursor argument of the copy side is
// a cursor the service returned from StartCachingCursor.
class TQRVCachedUpdatesService {
 public:
  virtual ~TQRVCachedUpdatesService() = default;
  // A new, empty copy of CursorToCache's table shape with its columns and
  // active index (1307 when the cursor shows no primary key). The caller
  // owns the result and frees it before the owning session closes.
  virtual TQRVCursor* StartCachingCursor(TQRVCursor& CursorToCache) = 0;
  // Empties the copy and fills it with the rows CursorToCache shows,
  // recording none of them as an update.
  virtual void LoadCursor(TQRVCursor& CursorToCache, TQRVCursor& CacheCursor) = 0;
  // The updates recorded since the last discard, in the update-stream
  // format (with WriteSize led by their Int32 total).
  virtual void GetUpdatesForCursor(TQRVCursor& CacheCursor, TQRVStream& TargetStream, bool WriteSize) = 0;
  virtual void DiscardUpdatesForCursor(TQRVCursor& CacheCursor) = 0;
};

// A session that can keep cached updates.
class TQRVCachedUpdatesSession {
 public:
  virtual ~TQRVCachedUpdatesSession() = default;
  // Made and opened on first use; nil where the session keeps none.
  virtual TQRVCachedUpdatesService* GetCachedUpdatesService() = 0;
};

}  // namespace qrv
