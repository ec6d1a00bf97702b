// Fixed texts of the table component. Like the other component texts they
// are raised as the host framework's dataset errors, without an engine
// error code.
#pragma once

#include <string_view>

namespace qrv {

inline constexpr std::u16string_view SMissingTableName = u"Missing table name";
inline constexpr std::u16string_view SIncompatibleTables = u"Source and destination tables are incompatible";

}  // namespace qrv
