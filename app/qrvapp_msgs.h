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
    u"Usage: %s [--headless] [--rounds N] [--remote HOST:PORT]\n"
    u"  --headless          run without a window: Start is clicked at launch and the\n"
    u"                      program ends with the run (also when no display is set)\n"
    u"  --rounds N          click Cancel after N rounds\n"
    u"  --remote HOST:PORT  work on the server at HOST:PORT (see vantrel_server)\n"
    u"  -h, --help          this text; --version: the engine's version\n"
    u"  It works on table \"VideoList\" of database \"Vostrel\" in the configuration\n"
    u"  beside the program, which vantrel_setup creates.";
// The second "%s" is the folder the set-up works in: the program's own.
inline constexpr std::u16string_view SSetupUsage =
    u"Usage: %s [--repair | -h | --help | --version]\n"
    u"  Creates, in the folder of the program (%s), what the generator works on:\n"
    u"  the configuration (QRVConfig.QRVCfg, character set ANSI) with its lock and\n"
    u"  log files, database \"Vostrel\" (folder \"Vostrel\") and its table \"VideoList\".\n"
    u"  What exists already is left as it is, and each step is reported.\n"
    u"  --repair  repair table VideoList (REPAIR TABLE) once a program stopped in\n"
    u"            the middle of a write has left it asking for a repair; no other\n"
    u"            program may have it open meanwhile";
inline constexpr std::u16string_view SServerUsage =
    u"Usage: %s --config DIR [--create] [--port N] [--charset ansi|unicode] [--address A]\n"
    u"          [--authorized LIST] [--blocked LIST] [--encrypted-only]\n"
    u"  --config DIR       the folder of the configuration to serve\n"
    u"  --create           make a new configuration when DIR has none (else refused)\n"
    u"  --port N           the port to listen on (12010; 0: a free one, printed)\n"
    u"  --charset C        ansi or unicode (that of the configuration found, unicode\n"
    u"                     for a new one); clients need the same\n"
    u"  --address A        listen on this address only (every address)\n"
    u"  --authorized LIST  client address patterns let in, separated by commas (*)\n"
    u"  --blocked LIST     client address patterns refused, separated by commas\n"
    u"  --encrypted-only   refuse clients that do not encrypt\n"
    u"  -h, --help         this text; --version: the engine's version\n"
    u"  It runs until SIGINT (Ctrl+C) or SIGTERM.";
inline constexpr std::u16string_view SServerMissingConfig = u"%s: --config DIR is required";
inline constexpr std::u16string_view SServerListening = u"Listening on port %s";
inline constexpr std::u16string_view SServerStopped = u"Server stopped";
// The program, the folder and the configuration file's name.
inline constexpr std::u16string_view SServerNoConfiguration =
    u"%s: there is no configuration in %s (no %s): --create makes a new one";
// The program, the configuration file, its character set and the one asked for.
inline constexpr std::u16string_view SServerCharacterSetMismatch =
    u"%s: the configuration %s is in the %s character set, not %s: leave out --charset to serve it in its own";
// The configuration file and its character set.
inline constexpr std::u16string_view SServerConfigurationCreated = u"New configuration created: %s (character set %s)";
inline constexpr std::u16string_view SBadArgument = u"%s: unknown or incomplete argument '%s'";
// The program's name and the engine's version.
inline constexpr std::u16string_view SProgramVersion = u"%s (Vantrel engine %s)";
inline constexpr std::u16string_view SNoDisplayHeadless = u"No display could be opened: running headless";

// The set-up program's report.
inline constexpr std::u16string_view SSetupDatabaseCreated = u"Database \"%s\" created (folder \"%s\")";
inline constexpr std::u16string_view SSetupDatabaseExists = u"Database \"%s\" exists: left as it is";
inline constexpr std::u16string_view SSetupTableCreated = u"Table \"%s\" created";
inline constexpr std::u16string_view SSetupTableExists = u"Table \"%s\" exists: left as it is";
inline constexpr std::u16string_view SSetupLocalSessionRequired = u"The set-up needs a local session";
inline constexpr std::u16string_view SSetupTableRepaired = u"Table \"%s\" repaired";
inline constexpr std::u16string_view SSetupTableSound = u"Table \"%s\" needed no repair";

}  // namespace qrv
