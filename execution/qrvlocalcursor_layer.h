// One filter layer of a local cursor (shared by the cursor's sources), and
// the parts a result cursor leaves for the next one of its query.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/qrvindex.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvbitmap.h"
#include "storage/qrvindexkey.h"

namespace qrv {

struct TQRVLocalCursor::TLayer {
  std::unique_ptr<TQRVLocalFilters> QueryFilters;
  // Owns the layer's range filter as its first member.
  std::unique_ptr<TQRVLocalFilters> UserFilters;
  int32_t ActiveIndex = -1;
  TQRVRangeFilter* RangeFilter = nullptr;
  std::unique_ptr<TQRVRangeFilter> BoundRangeFilter;
  std::unique_ptr<TQRVExprRangeFilter> ExprRangeFilter;
  bool SeqRange = false;
  std::unique_ptr<TQRVSeqRangeFilter> SeqRangeFilter;
};

// What a result cursor of a prepared query hands its query when it goes,
// for the query's next result cursor on the same table manager: the
// column lists as the query built them, the navigators, key values and
// filter bitmap, and its one filter layer with the query's filter. None
// keeps a row it showed: the cursor that takes them places them afresh,
// and the query evaluates its filter again.
struct TQRVLocalCursorParts {
  // What they were made for: a cursor on another manager, or on a table
  // whose definition changed since, makes its own.
  TQRVVirtualTableManager* TableManager = nullptr;
  uint32_t TableCheckSum = 0;
  int32_t ColumnCount = 0;
  int32_t IndexCount = 0;
  TQRVCursorColumnParts ColumnParts;
  std::unique_ptr<TQRVCursorRowsetNavigator> RowsetNavigator;
  std::vector<std::unique_ptr<TQRVCursorIndexNavigator>> IndexNavigators;
  std::vector<std::unique_ptr<TQRVContainedIndexKeyValues>> KeyValues;
  std::unique_ptr<TQRVContainedIndexKeyValues> RestrictedKeyValues;
  std::unique_ptr<TQRVSparseBitmap> FilterBitmap;
  std::unique_ptr<TQRVLocalCursor::TLayer> Layer;
  // The query's filter among the layer's query filters (inactive), or nil.
  TQRVQueryFilter* QueryFilter = nullptr;
  // The indexed cursor's: its active index and spare key copies.
  int32_t ActiveIndex = -1;
  std::vector<std::unique_ptr<TQRVContainedIndexKeyValues>> SpareKeys;
};

}  // namespace qrv
