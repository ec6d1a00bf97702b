/*
 * Answers questions about the host through the platform layer, mostly by forwarding each call. The
 * constructor takes a snapshot of the system locales that have a short name. ValidLocale,
 * ConvertIDToLocaleName, GetLocaleNames and GetCollationName answer from that snapshot, while
 * FindCollationLocale reads the platform list afresh with the same short-name filter. Locale id 0
 * stands for the binary collation, named "ANSI" or "UNI" by character set.
 */
#include "foundation/qrvenv.h"

#include <cstdio>

#include "foundation/qrvcollate.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_env.h"
#include "platform/qrvplatform_locale.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// Any character set other than csAnsi is named "UNI"; FindCollationLocale checks the set itself
// before using this name.
std::u16string_view BinaryCollationName(int32_t CharacterSet) { return CharacterSet == csAnsi ? u"ANSI" : u"UNI"; }

}  // namespace

TQRVLocale::TQRVLocale(uint32_t ID, std::u16string Name, std::u16string ShortName)
    : FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

TQRVEnvironment::TQRVEnvironment() {
  for (const platform::LocaleInfo& L : platform::SystemLocales()) {
    if (L.ShortName[0] == u'\0') continue;  // a locale without a short name cannot be named
    FLocales.push_back(std::make_unique<TQRVLocale>(L.Id, L.Name, L.ShortName));
  }
  // The count is cached once; FLocales is only filled here, so the two stay equal.
  FNumLocales = static_cast<int32_t>(FLocales.size());
}

double TQRVEnvironment::OSVersion() const {
  int32_t Major = 0, Minor = 0;
  platform::KernelVersion(Major, Minor);
  // Turns Minor into a decimal fraction by dividing by 10 until it is below 1: Minor 1 gives 0.1,
  // Minor 12 gives 0.12, and Minor 0 stays 0.
  double Fraction = Minor;
  while (Fraction >= 1) Fraction /= 10;
  return Major + Fraction;
}

TQRVOSPlatform TQRVEnvironment::OSPlatform() const { return opUnknown; }

uint32_t TQRVEnvironment::TickCount() const { return TickCount32(); }

std::u16string TQRVEnvironment::CurrentDirectory() const { return platform::CurrentDirectoryPath(); }

std::u16string TQRVEnvironment::TempDirectory() const { return platform::TempDirectoryPath(); }

std::u16string TQRVEnvironment::TempFileName() const {
  char Unique[16];
  // Only the low 16 bits of the tick count are used, as four hex digits: ticks 0x12345 give
  // "2345".
  std::snprintf(Unique, sizeof(Unique), "%04X", static_cast<unsigned>(TickCount() & 0xFFFF));
  // Joins the name straight onto TempDirectory, which the header says always ends in "/".
  return TempDirectory() + u"qrv" + platform::Utf8ToUtf16(Unique) + u".tmp";
}

std::u16string TQRVEnvironment::WindowsDirectory() const { return {}; }
std::u16string TQRVEnvironment::SystemDirectory() const { return {}; }
std::u16string TQRVEnvironment::AppDataDirectory() const { return platform::UserDataDirectoryPath(); }
std::u16string TQRVEnvironment::CommonDataDirectory() const { return platform::CommonDataDirectoryPath(); }
std::u16string TQRVEnvironment::DocumentsDirectory() const { return platform::DocumentsDirectoryPath(); }
std::u16string TQRVEnvironment::ModuleFileName() const { return platform::ModuleFilePath(); }
std::u16string TQRVEnvironment::ComputerName() const { return platform::HostComputerName(); }
std::u16string TQRVEnvironment::UserName() const { return platform::LoginUserName(); }
uint32_t TQRVEnvironment::ProcessID() const { return platform::CurrentProcessId(); }
uint32_t TQRVEnvironment::ThreadID() const { return platform::CurrentThreadId(); }
int32_t TQRVEnvironment::LastError() const { return platform::LastOSError(); }

bool TQRVEnvironment::ValidLocale(uint32_t LocaleID) const {
  // 0 is the binary collation and is valid without being in the list.
  if (LocaleID == 0) return true;
  for (const auto& L : FLocales)
    if (L->ID() == LocaleID) return true;
  return false;
}

bool FindCollationLocale(std::u16string_view LocaleName, int32_t CharacterSet, uint32_t& LocaleID) {
  LocaleID = 0;
  // A binary name counts only for its own character set: "UNI" with csAnsi falls through to the
  // locale search.
  if ((CharacterSet == csAnsi || CharacterSet == csUnicode) && TextEqualsNoCase(LocaleName, BinaryCollationName(CharacterSet)))
    return true;
  // The locales the environment lists: those with a short name.
  for (const platform::LocaleInfo& L : platform::SystemLocales()) {
    // Uses the same short-name filter as the constructor, so it agrees with the environment's
    // list; the first match wins.
    if (L.ShortName[0] != u'\0' && TextEqualsNoCase(L.ShortName, LocaleName)) {
      LocaleID = L.Id;
      return true;
    }
  }
  return false;
}

bool TQRVEnvironment::ValidLocaleName(std::u16string_view LocaleName, int32_t CharacterSet) const {
  uint32_t LocaleID = 0;
  return FindCollationLocale(LocaleName, CharacterSet, LocaleID);
}

uint32_t TQRVEnvironment::ConvertLocaleNameToID(std::u16string_view LocaleName, int32_t CharacterSet) const {
  // The binary names give 0 like any name that is not in the list.
  uint32_t LocaleID = 0;
  // The result flag is ignored because LocaleID is 0 both on failure and for a binary name.
  FindCollationLocale(LocaleName, CharacterSet, LocaleID);
  return LocaleID;
}

std::u16string TQRVEnvironment::ConvertIDToLocaleName(uint32_t LocaleID, int32_t CharacterSet) const {
  // Reverses FindCollationLocale: 0 maps back to the binary name of the requested character set.
  if (LocaleID == 0) return std::u16string(BinaryCollationName(CharacterSet));
  for (const auto& L : FLocales)
    if (L->ID() == LocaleID) return L->ShortName();
  return {};
}

void TQRVEnvironment::GetLocaleNames(std::vector<std::u16string>& List, int32_t CharacterSet) const {
  List.clear();
  List.reserve(FLocales.size() + 1);
  // The binary name comes first, so the list is never empty even without locales.
  List.emplace_back(BinaryCollationName(CharacterSet));
  for (const auto& L : FLocales) List.push_back(L->ShortName());
}

std::u16string TQRVEnvironment::GetCollationName(uint32_t ID, int32_t CharacterSet) const {
  // The suffixes follow in a fixed order: a locale named X with the case and width bits set gives
  // "X_CI_WI".
  std::u16string Name = ConvertIDToLocaleName(CollationToLocale(ID), CharacterSet);
  if (IsBitSet(ID, CollationCaseInsensitiveBit)) Name += u"_CI";
  if (IsBitSet(ID, CollationAccentInsensitiveBit)) Name += u"_AI";
  if (IsBitSet(ID, CollationKanaInsensitiveBit)) Name += u"_KI";
  if (IsBitSet(ID, CollationWidthInsensitiveBit)) Name += u"_WI";
  return Name;
}

// Unsigned subtraction wraps modulo 2^32: Begin 0xFFFFFFF0 and End 0x10 give 0x20.
uint32_t TQRVEnvironment::CalcElapsedTime(uint32_t BeginTicks, uint32_t EndTicks) { return EndTicks - BeginTicks; }

uint32_t LocaleCodePage(uint32_t LocaleID) {
  if (LocaleID == 0) return 0;
  const platform::LocaleInfo* L = platform::FindLocale(LocaleID);
  // An id the platform does not know gives 0, the same as locale 0 without a lookup.
  return L ? L->AnsiCodePage : 0;
}

std::u16string AnsiToUnicodeText(std::string_view Bytes, uint32_t CodePage) {
  return platform::CodePageToUtf16(Bytes, CodePage);
}

std::string UnicodeToAnsiText(std::u16string_view Text, uint32_t CodePage) {
  return platform::Utf16ToCodePage(Text, CodePage);
}

std::u16string SystemErrorMessage(int32_t Code) {
  std::u16string Text = platform::OSErrorText(Code);
  // Cuts the text to 256 UTF-16 units.
  if (Text.size() > 256) Text.resize(256);
  return Text;
}

}  // namespace qrv
