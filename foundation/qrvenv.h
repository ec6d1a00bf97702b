// The engine's window onto its host: the list of locales that collation
// names are built from, code-page conversion, standard directories, names,
// ids and tick counts. The engine manager owns the one instance; after
// construction it is read-only and its getters may be called from any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvclock.h"  // SleepMS belongs with these free functions

namespace qrv {

class TQRVLocale {
 public:
  TQRVLocale(uint32_t ID, std::u16string Name, std::u16string ShortName);
  uint32_t ID() const { return FID; }
  // The language name.
  const std::u16string& Name() const { return FName; }
  // The abbreviation used in collation names; unique among the locales.
  const std::u16string& ShortName() const { return FShortName; }

 private:
  uint32_t FID = 0;
  std::u16string FName;
  std::u16string FShortName;
};

using TQRVLocales = std::vector<std::unique_ptr<TQRVLocale>>;

enum TQRVOSPlatform : uint8_t { opUnknown = 0, opWindows9x = 1, opWindowsNT = 2 };

class TQRVEnvironment {
 public:
  // Reads the list of locales once; later changes of the host are not seen.
  TQRVEnvironment();
  TQRVEnvironment(const TQRVEnvironment&) = delete;
  TQRVEnvironment& operator=(const TQRVEnvironment&) = delete;

  // Kernel version as major.minor (6.1 for 6.1.x).
  double OSVersion() const;
  TQRVOSPlatform OSPlatform() const;
  // Milliseconds, 32 bits: it wraps. Use CalcElapsedTime for differences.
  uint32_t TickCount() const;
  std::u16string CurrentDirectory() const;
  // Always ends in "/".
  std::u16string TempDirectory() const;
  // A name in TempDirectory made from "qrv" and the tick count; the file is
  // not created.
  std::u16string TempFileName() const;
  // The host has neither: both are empty.
  std::u16string WindowsDirectory() const;
  std::u16string SystemDirectory() const;
  std::u16string AppDataDirectory() const;
  std::u16string CommonDataDirectory() const;
  std::u16string DocumentsDirectory() const;
  std::u16string ModuleFileName() const;
  std::u16string ComputerName() const;
  std::u16string UserName() const;
  uint32_t ProcessID() const;
  uint32_t ThreadID() const;
  // The calling thread's last OS error code.
  int32_t LastError() const;
  int32_t NumLocales() const { return FNumLocales; }
  const TQRVLocales& Locales() const { return FLocales; }

  // True for 0 or an id in the list.
  bool ValidLocale(uint32_t LocaleID) const;
  // True for "ANSI" with character set 0, "UNI" with character set 1, or a
  // locale's short name (ignoring case).
  bool ValidLocaleName(std::u16string_view LocaleName, int32_t CharacterSet) const;
  // 0 for the binary name of the character set or an unknown name.
  uint32_t ConvertLocaleNameToID(std::u16string_view LocaleName, int32_t CharacterSet) const;
  // "ANSI"/"UNI" for 0 by character set; empty for an unknown id.
  std::u16string ConvertIDToLocaleName(uint32_t LocaleID, int32_t CharacterSet) const;
  // Entry 0 is "ANSI" or "UNI", then the short names in list order.
  void GetLocaleNames(std::vector<std::u16string>& List, int32_t CharacterSet) const;
  // The locale's name followed by "_CI", "_AI", "_KI", "_WI" for the flag
  // bits that are set, in that order.
  std::u16string GetCollationName(uint32_t ID, int32_t CharacterSet) const;
  // EndTicks - BeginTicks in 32-bit arithmetic: right across one wrap.
  static uint32_t CalcElapsedTime(uint32_t BeginTicks, uint32_t EndTicks);

 private:
  int32_t FNumLocales = 0;
  TQRVLocales FLocales;
};

// The collation a name (without its "_CI"-style suffixes) stands for: 0
// for the binary collation of the character set ("ANSI" with character
// set 0, "UNI" with 1), else the id of the locale whose short name it is
// (ignoring case). False, with LocaleID 0, for any other name. The
// environment answers from the same list; this needs no instance of it.
bool FindCollationLocale(std::u16string_view LocaleName, int32_t CharacterSet, uint32_t& LocaleID);
// The locale's default ANSI code page; 0 for locale 0, an unknown locale
// or one that has no ANSI code page.
uint32_t LocaleCodePage(uint32_t LocaleID);
// Conversion of exactly the given characters (an embedded NUL is data).
// Code page 0 is the process's ANSI code page (1252); characters without a
// mapping become "?".
std::u16string AnsiToUnicodeText(std::string_view Bytes, uint32_t CodePage);
std::string UnicodeToAnsiText(std::u16string_view Text, uint32_t CodePage);
// The host's text for an OS error code, at most 256 characters.
std::u16string SystemErrorMessage(int32_t Code);

}  // namespace qrv
