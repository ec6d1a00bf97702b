// Fixed texts of the load generator and its set-up program.
#pragma once

#include <cstdint>
#include <string_view>

namespace qrv {

// The generator's log.
inline constexpr std::u16string_view SGenScanCanceled = u"--- Scan canceled ---";
// The URL of video N is this prefix followed by N in decimal.
inline constexpr std::u16string_view SGenUrlPrefix = u"https://videos.example/v/";
inline constexpr std::u16string_view SGenNamePrefix = u"My Videoname ";
// The generator's pause after each round, in milliseconds.
inline constexpr uint32_t GenRoundPauseMS = 100;

// The programs' command lines.
inline constexpr std::u16string_view SGenUsage =
    u"Usage: %s [--headless] [--rounds N]\n"
    u"  --headless  run without a window: Start is clicked at launch and the\n"
    u"              program ends with the run (also when no display is set)\n"
    u"  --rounds N  click Cancel after N rounds";
inline constexpr std::u16string_view SSetupUsage = u"Usage: %s";
inline constexpr std::u16string_view SBadArgument = u"%s: unknown or incomplete argument '%s'";
inline constexpr std::u16string_view SNoDisplayHeadless = u"No display could be opened: running headless";

// The set-up program's report.
inline constexpr std::u16string_view SSetupDatabaseCreated = u"Database \"%s\" created (folder \"%s\")";
inline constexpr std::u16string_view SSetupDatabaseExists = u"Database \"%s\" exists: left as it is";
inline constexpr std::u16string_view SSetupTableCreated = u"Table \"%s\" created";
inline constexpr std::u16string_view SSetupTableExists = u"Table \"%s\" exists: left as it is";
inline constexpr std::u16string_view SSetupLocalSessionRequired = u"The set-up needs a local session";

}  // namespace qrv
