// Helpers shared by the grammar units: the owning guard of a partial
// tree, option-set arithmetic and constant nodes made from a text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"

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

// A constant node with a text, at the current token; the caller owns it.
inline TQRVExprToken* TextConstant(TQRVExprParser& Parser, int32_t DataType, std::u16string_view Text) {
  TQRVExprToken* Node = Parser.NewToken(ttCONST, toNONE);
  Node->SetDataType(DataType);
  Node->SetTokenConstant(Text);
  if (DataType == dtCharacter) Node->SetLength(static_cast<int32_t>(Text.size()));
  return Node;
}

}  // namespace qrv
