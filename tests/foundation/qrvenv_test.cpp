/*
 * Tests TQRVEnvironment and the free functions beside it. It covers the locale table and its
 * name/id conversions for both character sets, and collation names built from a locale id plus the
 * case, accent, kana and width bits. It also checks the locale-to-code-page table and code-page
 * conversion against data files, elapsed ticks across the 32-bit wrap, and host values.
 * Clock-dependent calls are observed by installing a fixed clock through TQRVScopedClockSource for
 * the test's scope. The TMPDIR test restores the variable so later tests see the environment they
 * started with.
 */
#include "foundation/qrvenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "helpers/qrvhextest.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {


TEST(EnvironmentTest, LocaleListRules) {
  TQRVEnvironment Env;
  // Locales() must hold exactly NumLocales entries, because the loop below indexes one by the
  // other.
  ASSERT_GT(Env.NumLocales(), 100);
  ASSERT_EQ(Env.Locales().size(), static_cast<size_t>(Env.NumLocales()));
  std::set<std::u16string> Names;
  std::set<uint32_t> Ids;
  for (int32_t I = 0; I < Env.NumLocales(); ++I) {
    const TQRVLocale& L = *Env.Locales()[I];
    SCOPED_TRACE(platform::Utf16ToUtf8(L.ShortName()));
    EXPECT_FALSE(L.ShortName().empty());
    EXPECT_FALSE(L.Name().empty());
    // Upper-casing before insertion makes two names that differ only in case collide.
    EXPECT_TRUE(Names.insert(UpperText(L.ShortName())).second) << "short names are unique ignoring case";
    EXPECT_TRUE(Ids.insert(L.ID()).second);
    // The CollationNames test sets flags at bits 20 to 23, so a locale id must keep bits 20 to 31
    // clear; the mask covers exactly those bits.
    EXPECT_EQ(L.ID() & 0xFFF00000u, 0u) << "ids fit in the locale bits of a collation";
    // Name <-> id round trip, in both character sets.
    EXPECT_EQ(Env.ConvertLocaleNameToID(L.ShortName(), 1), L.ID());
    EXPECT_EQ(Env.ConvertIDToLocaleName(L.ID(), 0), L.ShortName());
    EXPECT_TRUE(Env.ValidLocale(L.ID()));
    EXPECT_TRUE(Env.ValidLocaleName(L.ShortName(), 0));
    // Ascending ids, except that the phone-book sort follows German.
    if (I > 0) {
      const uint32_t Prev = Env.Locales()[I - 1]->ID();
      // 0x10407 is the one id out of ascending order. It must follow 1031 directly and be followed
      // by 1032, although it is numerically larger than both.
      if (L.ID() == 0x10407) EXPECT_EQ(Prev, 1031u);
      else if (Prev == 0x10407) EXPECT_EQ(L.ID(), 1032u);
      else EXPECT_GT(L.ID(), Prev);
    }
  }
  // Known abbreviations users write in COLLATE clauses.
  const std::vector<std::pair<uint32_t, std::u16string>> Known = {
      {1033, u"ENU"},  {2057, u"ENG"},  {1031, u"DEU"},  {0x10407, u"DEP"}, {2055, u"DES"},
      {1036, u"FRA"},  {1049, u"RUS"},  {1041, u"JPN"},  {1055, u"TRK"},   {1068, u"AZEL"},
      {2092, u"AZEC"}, {1091, u"UZBL"}, {2115, u"UZBC"}, {3082, u"ESN"},   {1034, u"ESP"},
  };
  for (const auto& [Id, Name] : Known) {
    EXPECT_EQ(Env.ConvertIDToLocaleName(Id, 1), Name);
    // The abbreviations are lowered before lookup, so name-to-id conversion must ignore case.
    EXPECT_EQ(Env.ConvertLocaleNameToID(LowerTextFixed(Name), 0), Id);
  }
  for (int32_t I = 0; I < Env.NumLocales(); ++I) {
    if (Env.Locales()[I]->ID() == 0x10407) {
      EXPECT_EQ(Env.Locales()[I]->Name(), u"German (German Phone Book)");
    }
  }
}

TEST(EnvironmentTest, BinaryNamesAndUnknowns) {
  TQRVEnvironment Env;
  // Id 0 is the binary collation and counts as valid, while 1033 with a collation flag set is not
  // a locale id.
  EXPECT_TRUE(Env.ValidLocale(0));
  EXPECT_FALSE(Env.ValidLocale(0x7777));
  EXPECT_FALSE(Env.ValidLocale(1033 | CollationCaseInsensitive));
  EXPECT_TRUE(Env.ValidLocaleName(u"ANSI", 0));
  EXPECT_TRUE(Env.ValidLocaleName(u"uni", 1));
  // The binary name depends on the character set. "ANSI" is valid only with 0, and "UNI" in any
  // case only with 1.
  EXPECT_FALSE(Env.ValidLocaleName(u"UNI", 0));
  EXPECT_FALSE(Env.ValidLocaleName(u"ANSI", 1));
  EXPECT_FALSE(Env.ValidLocaleName(u"XYZ", 1));
  // ConvertLocaleNameToID returns 0 both for binary names and for unknown ones, so only
  // ValidLocaleName tells these apart.
  EXPECT_EQ(Env.ConvertLocaleNameToID(u"UNI", 0), 0u);
  EXPECT_EQ(Env.ConvertLocaleNameToID(u"ANSI", 0), 0u);
  EXPECT_EQ(Env.ConvertLocaleNameToID(u"nonsense", 1), 0u);
  EXPECT_EQ(Env.ConvertIDToLocaleName(0, 0), u"ANSI");
  EXPECT_EQ(Env.ConvertIDToLocaleName(0, 1), u"UNI");
  EXPECT_EQ(Env.ConvertIDToLocaleName(0x7777, 1), u"");

  // GetLocaleNames replaces the list rather than appending to it. The stale entry disappears, and
  // the size is one binary name plus one name per locale.
  std::vector<std::u16string> List{u"stale"};
  Env.GetLocaleNames(List, 0);
  ASSERT_EQ(List.size(), static_cast<size_t>(Env.NumLocales()) + 1);
  EXPECT_EQ(List.front(), u"ANSI");
  EXPECT_EQ(List.back(), Env.Locales().back()->ShortName());
  // A second call reuses the same list; with character set 1, "UNI" comes first and is followed by
  // the locales in table order.
  Env.GetLocaleNames(List, 1);
  EXPECT_EQ(List.front(), u"UNI");
  EXPECT_EQ(List[1], Env.Locales().front()->ShortName());
}

TEST(EnvironmentTest, CollationNames) {
  TQRVEnvironment Env;
  struct NameCase {
    uint32_t Id;
    int32_t CharacterSet;
    std::u16string Name;
  };
  const std::vector<NameCase> Cases = {
      {1033 | CollationCaseInsensitive | CollationAccentInsensitive, 1, u"ENU_CI_AI"},
      {0, 1, u"UNI"},
      {0, 0, u"ANSI"},
      {CollationCaseInsensitive, 0, u"ANSI_CI"},
      {1031 | CollationWidthInsensitive | CollationCaseInsensitive, 0, u"DEU_CI_WI"},
      {1041 | CollationCaseInsensitive | CollationAccentInsensitive | CollationKanaInsensitive |
           CollationWidthInsensitive,
       1, u"JPN_CI_AI_KI_WI"},
      {0x10407, 1, u"DEP"},
  };
  for (const NameCase& C : Cases) {
    // Suffixes come in the fixed order CI, AI, KI, WI. Flags on id 0 attach to the binary name, as
    // in "ANSI_CI".
    EXPECT_EQ(Env.GetCollationName(C.Id, C.CharacterSet), C.Name);
    // The name parses back to the same id.
    bool Ci = false, Ai = false, Ki = false, Wi = false;
    // The suffixes are stripped, and each reported flag is set back as bit 20 to 23. For example,
    // "DEU_CI_WI" gives 1031 with bits 20 and 23, which must equal the starting id.
    const std::u16string Base = ParseCollationSuffixes(C.Name, Ci, Ai, Ki, Wi);
    uint32_t Id = Env.ConvertLocaleNameToID(Base, C.CharacterSet);
    if (Ci) SetBitOf(Id, 20);
    if (Ai) SetBitOf(Id, 21);
    if (Ki) SetBitOf(Id, 22);
    if (Wi) SetBitOf(Id, 23);
    EXPECT_EQ(Id, C.Id);
  }
}

TEST(EnvironmentTest, LocaleCodePages) {
  const std::vector<std::pair<uint32_t, uint32_t>> Cases = {
      {1033, 1252}, {1049, 1251}, {1041, 932},  {0, 0},      {2052, 936}, {1042, 949},
      {1028, 950},  {1055, 1254}, {1032, 1253}, {1037, 1255}, {1025, 1256}, {1061, 1257},
      {1066, 1258}, {1054, 874},  {1045, 1250}, {1081, 0},   {0x7777, 0}, {1033 | CollationCaseInsensitive, 0},
  };
  // Id 0, unknown ids, ids carrying collation flags, and some listed locales such as 1081 all map
  // to code page 0.
  for (const auto& [Locale, CodePage] : Cases) EXPECT_EQ(LocaleCodePage(Locale), CodePage) << Locale;
  // Every code page the table names can be converted.
  TQRVEnvironment Env;
  // Code page 0 means there is none and is skipped; each nonzero page in the table must be
  // convertible on this platform.
  for (const auto& L : Env.Locales()) {
    const uint32_t Cp = LocaleCodePage(L->ID());
    if (Cp != 0) {
      EXPECT_TRUE(platform::CodePageAvailable(Cp)) << Cp;
    }
  }
}

// The bytes of a hex text as a byte string.
std::string Hex(const std::string& H) {
  // Each pair of hex digits becomes one char, and zero bytes stay in the std::string.
  const std::vector<uint8_t> Bytes = test::FromHex(H);
  return std::string(Bytes.begin(), Bytes.end());
}

// Known answers generated offline from Python's codecs.
TEST(EnvironmentTest, CodePageConversionKnownAnswers) {
  std::ifstream Bytes(::qrv::test::DataPath("codepage_bytes.txt"));
  ASSERT_TRUE(Bytes.is_open());
  std::string Line;
  int Count = 0;
  // Each data line holds a code page, one byte and one UTF-16 unit, the last two in hex, and each
  // must convert to the other.
  while (std::getline(Bytes, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream In(Line);
    uint32_t Cp = 0;
    std::string B, U;
    In >> Cp >> B >> U;
    const char Byte = static_cast<char>(std::stoi(B, nullptr, 16));
    const char16_t Unit = static_cast<char16_t>(std::stoi(U, nullptr, 16));
    SCOPED_TRACE(Line);
    EXPECT_EQ(AnsiToUnicodeText(std::string(1, Byte), Cp), std::u16string(1, Unit));
    EXPECT_EQ(UnicodeToAnsiText(std::u16string(1, Unit), Cp), std::string(1, Byte));
    ++Count;
  }
  // The minimum count catches a missing or truncated data file that would otherwise pass with no
  // checks.
  EXPECT_GT(Count, 2400);
  std::ifstream Texts(::qrv::test::DataPath("codepage_texts.txt"));
  ASSERT_TRUE(Texts.is_open());
  while (std::getline(Texts, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream In(Line);
    uint32_t Cp = 0;
    std::string Utf8, Encoded;
    // Here each line holds a code page plus a UTF-8 text and its encoded bytes, both in hex, and
    // whole strings are converted both ways.
    In >> Cp >> Utf8 >> Encoded;
    SCOPED_TRACE(Line);
    const std::u16string Text = platform::Utf8ToUtf16(Hex(Utf8));
    EXPECT_EQ(UnicodeToAnsiText(Text, Cp), Hex(Encoded));
    EXPECT_EQ(AnsiToUnicodeText(Hex(Encoded), Cp), Text);
  }
}

TEST(EnvironmentTest, ConversionEdges) {
  // In code page 1252, byte 0x80 is the euro sign.
  EXPECT_EQ(AnsiToUnicodeText("\x80", 1252), u"\u20ac");
  EXPECT_EQ(UnicodeToAnsiText(u"\u20ac", 0), "\x80");  // 0: the process's code page
  // Each character that the code page cannot encode becomes one '?', giving four bytes for four
  // characters.
  EXPECT_EQ(UnicodeToAnsiText(u"a\u4e2d\u0416b", 1252), "a??b");
  // Explicit lengths keep the embedded zeros, which must survive conversion in both directions.
  EXPECT_EQ(AnsiToUnicodeText(std::string("a\0b", 3), 1251), std::u16string(u"a\0b", 3));
  EXPECT_EQ(UnicodeToAnsiText(std::u16string(u"\0", 1), 1252), std::string("\0", 1));
  EXPECT_EQ(AnsiToUnicodeText("", 1252), u"");
  EXPECT_EQ(UnicodeToAnsiText(u"", 1251), "");
}

TEST(EnvironmentTest, ElapsedTimeAcrossTheWrap) {
  // The span runs 295 ticks up to 0xFFFFFFFF, 1 more to wrap to 0, then 200 more, giving 496. The
  // result is end minus start modulo 2^32.
  EXPECT_EQ(TQRVEnvironment::CalcElapsedTime(0xFFFFFFFFu - 295u, 200u), 496u);
  EXPECT_EQ(TQRVEnvironment::CalcElapsedTime(100u, 350u), 250u);
  EXPECT_EQ(TQRVEnvironment::CalcElapsedTime(0xFFFFFFFFu, 0u), 1u);
  EXPECT_EQ(TQRVEnvironment::CalcElapsedTime(7u, 7u), 0u);
}

// A clock whose tick count is the Ticks field and whose Sleep only adds to Slept, so the test sees
// what was asked without waiting.
class FixedClock final : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return {}; }
  TQRVSystemTime UTCTime() override { return {}; }
  uint32_t TickCount() override { return Ticks; }
  void Sleep(uint32_t Milliseconds) override { Slept += Milliseconds; }
  uint32_t Ticks = 0x1234ABCD;
  uint32_t Slept = 0;
};

TEST(EnvironmentTest, TicksAndSleepGoThroughTheClockSource) {
  FixedClock Clock;
  // While Scope lives, the environment's ticks and sleeps go to Clock.
  TQRVScopedClockSource Scope(&Clock);
  TQRVEnvironment Env;
  EXPECT_EQ(Env.TickCount(), 0x1234ABCDu);
  SleepMS(25);
  // A negative sleep adds nothing, so Slept stays at 25.
  SleepMS(-3);
  EXPECT_EQ(Clock.Slept, 25u);
  const std::u16string Temp = Env.TempFileName();
  // The temp name takes the low 16 bits of the tick count as four hex digits, so 0x1234ABCD gives
  // "qrvABCD.tmp".
  EXPECT_EQ(Temp, Env.TempDirectory() + u"qrvABCD.tmp");
}

TEST(EnvironmentTest, HostValues) {
  TQRVEnvironment Env;
  EXPECT_EQ(Env.ProcessID(), static_cast<uint32_t>(getpid()));
  EXPECT_NE(Env.ThreadID(), 0u);
  const std::u16string Temp = Env.TempDirectory();
  ASSERT_FALSE(Temp.empty());
  EXPECT_EQ(Temp.back(), u'/');
  const std::u16string Computer = Env.ComputerName();
  // The computer name is limited to 15 characters and carries no dot.
  EXPECT_LE(Computer.size(), 15u);
  EXPECT_EQ(Computer.find(u'.'), std::u16string::npos);
  EXPECT_FALSE(Env.CurrentDirectory().empty());
  // Only the part after the last '/' is compared, which is the test binary's own name.
  EXPECT_EQ(Env.ModuleFileName().substr(Env.ModuleFileName().rfind(u'/') + 1), u"foundation_tests");
  // The Windows-only directories are empty here, and the platform reports opUnknown.
  EXPECT_TRUE(Env.WindowsDirectory().empty());
  EXPECT_TRUE(Env.SystemDirectory().empty());
  EXPECT_EQ(Env.CommonDataDirectory(), u"/var/lib");
  EXPECT_GT(Env.OSVersion(), 2.0);
  EXPECT_EQ(Env.OSPlatform(), opUnknown);
  // LastError reads errno, so setting errno directly is enough to test it.
  errno = ENOENT;
  EXPECT_EQ(Env.LastError(), ENOENT);
  EXPECT_EQ(SystemErrorMessage(ENOENT), u"No such file or directory");
  // Even an unknown error code yields some message text.
  EXPECT_FALSE(SystemErrorMessage(987654).empty());
}

TEST(EnvironmentTest, TempDirectoryFollowsTmpdir) {
  const char* Old = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may no longer be valid after setenv.
  const std::string Saved = Old ? Old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(TQRVEnvironment().TempDirectory(), u"/var/tmp/");
  // An empty TMPDIR falls back to /tmp; in both cases a trailing '/' is added.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TQRVEnvironment().TempDirectory(), u"/tmp/");
  // Restores TMPDIR, or removes it if it was unset, so the process environment is back as it was.
  if (Old) setenv("TMPDIR", Saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace qrv
