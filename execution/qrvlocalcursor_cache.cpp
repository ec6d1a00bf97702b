// The local cursor's side of cached updates: the copy is made and fed by
// the session's cached-updates manager (reached through the hook of
// execution/qrvcachedupdates_hook.h); applying loads the updates the copy
// recorded into this cursor's table inside one batch.
#include <memory>

#include "engine/qrvcursor.h"
#include "execution/qrvcachedupdates_hook.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// The first block of memory the recorded updates are written into.
constexpr int32_t CachedUpdatesStreamStart = 65536;

[[noreturn]] void RaiseCachedUpdatesUnavailable(const TQRVLocalCursor& Cursor, std::u16string_view Detail) {
  throw EQRVException(1000, FormatMsg(Msg1000Cursor, {Cursor.Name(), Detail}));
}

TQRVCachedUpdatesService& CachedUpdatesOf(const TQRVLocalCursor& Cursor) {
  auto* Session = dynamic_cast<TQRVCachedUpdatesSession*>(Cursor.TableManager()->SessionManager());
  TQRVCachedUpdatesService* Service = Session != nullptr ? Session->GetCachedUpdatesService() : nullptr;
  if (Service == nullptr) RaiseCachedUpdatesUnavailable(Cursor, u"The session keeps no cached updates");
  return *Service;
}

}  // namespace

TQRVCursor* TQRVLocalCursor::StartCachedUpdates() {
  RunOperation(
      fcCursorStartCachedUpdates,
      [this] {
        TQRVCachedUpdatesService& Service = CachedUpdatesOf(*this);
        if (!FCacheCursor) FCacheCursor.reset(Service.StartCachingCursor(*this));
        Service.LoadCursor(*this, *FCacheCursor);
      },
      false);
  return FCacheCursor.get();
}

void TQRVLocalCursor::ApplyCachedUpdates(bool IgnoreMissingUpdates) {
  RunOperation(
      fcCursorApplyCachedUpdates,
      [&] {
        // Nothing was cached, so nothing is pending.
        if (!FCacheCursor) return;
        TQRVCachedUpdatesService& Service = CachedUpdatesOf(*this);
        TQRVMemoryStream Updates(-1);
        Updates.SetCapacity(CachedUpdatesStreamStart);
        Service.GetUpdatesForCursor(*FCacheCursor, Updates, false);
        Updates.SetPosition(0);
        LoadUpdatesBatch(Updates, Updates.Size(), IgnoreMissingUpdates);
        // Only once the table has them: a failed apply keeps them.
        Service.DiscardUpdatesForCursor(*FCacheCursor);
      },
      false);
}

void TQRVLocalCursor::LoadCachedUpdates(TQRVStream& SourceStream, int64_t UpdatesSize, bool IgnoreMissingUpdates) {
  RunOperation(
      fcCursorApplyCachedUpdates, [&] { LoadUpdatesBatch(SourceStream, UpdatesSize, IgnoreMissingUpdates); }, false);
}

void TQRVLocalCursor::CancelCachedUpdates() {
  RunOperation(
      fcCursorCancelCachedUpdates,
      [this] {
        if (!FCacheCursor) return;
        CachedUpdatesOf(*this).DiscardUpdatesForCursor(*FCacheCursor);
      },
      false);
}

void TQRVLocalCursor::LoadUpdatesBatch(TQRVStream& SourceStream, int64_t UpdatesSize, bool IgnoreMissingUpdates) {
  auto* Table = dynamic_cast<TQRVTableManager*>(FTableManager);
  if (Table == nullptr) RaiseCachedUpdatesUnavailable(*this, u"Cached updates need a base table");
  RunUpdateBatch([&] {
    Table->BeginLoadUpdates(false);
    try {
      Table->LoadUpdatesFromStream(SourceStream, IgnoreMissingUpdates, UpdatesSize);
    } catch (...) {
      try {
        Table->EndLoadUpdates(false);
      } catch (...) {
      }
      throw;
    }
    Table->EndLoadUpdates(false);
  });
  ApplyRowFilter(0);
}

}  // namespace qrv
