// The local cursor's side of a remote client: the row the server sends
// rows through, and putting the cursor back where the client's cache says
// it is before the client's next move.
#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

void TQRVLocalCursor::CreateSynchronizeRow() {
  if (!FSynchronizeRow) FSynchronizeRow = CreateRow(true);
}

void TQRVLocalCursor::SynchronizeToBookmark(TQRVValues& BookmarkValues, bool BookmarkBOF, bool BookmarkEOF) {
  if (FSynchronized) return;
  struct TSynchronizedAfter {
    bool& Flag;
    ~TSynchronizedAfter() { Flag = true; }
  } After{FSynchronized};
  // A client at a boundary stands on the first or last row (or on none):
  // going there again gives the boundary flags back, so that its next
  // move steps from the same place.
  if (BookmarkBOF) {
    First();
  } else if (BookmarkEOF) {
    Last();
  } else {
    SetToBookmark(BookmarkValues);
  }
}

TQRVLocalCursor::TReadBlock::TReadBlock(TQRVLocalCursor& Cursor) : FManager(Cursor.FStorageManager) {
  if (FManager != nullptr) FManager->BeginReadScope(false);
}

TQRVLocalCursor::TReadBlock::~TReadBlock() {
  if (FManager == nullptr) return;
  try {
    FManager->EndReadScope();
  } catch (...) {
  }
}

}  // namespace qrv
