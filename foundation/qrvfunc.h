// Function codes: one number for every operation a session can ask of the
// engine. The same numbers are the request codes of the client/server
// protocol and the function codes stored with event-log and trace records.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// The display name of a function code ("Open Session", "Insert Row");
// "None" for 0 and for every number that has no name of its own.
std::u16string FunctionCodeToName(int32_t Code);

}  // namespace qrv
