// One filter layer of a local cursor (shared by the cursor's sources).
#pragma once

#include <cstdint>
#include <memory>

#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"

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

}  // namespace qrv
