// Helpers shared by the grammar units: the owning guard of a partial
// tree, option-set arithmetic and the height of a tree not measured while
// it was built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"

namespace qrv {

struct TQRVNodeDeleter {
  void operator()(TQRVExprToken* T) const { FreeTokenTree(T); }
};
// A partial tree that is freed unless it is handed on.
using TQRVOwnedNode = std::unique_ptr<TQRVExprToken, TQRVNodeDeleter>;

inline TQRVParseOptions Without(TQRVParseOptions Options, std::initializer_list<TQRVParseOption> Removed) {
  for (TQRVParseOption Option : Removed) Options.Exclude(Option);
  return Options;
}

inline TQRVParseOptions With(TQRVParseOptions Options, std::initializer_list<TQRVParseOption> Added) {
  for (TQRVParseOption Option : Added) Options.Include(Option);
  return Options;
}

}  // namespace qrv
