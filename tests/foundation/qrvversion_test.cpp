/*
 * Tests version-information reading against an in-memory resource, then the program's own shared
 * instance. FakeResource reports a size and fills the info block with zeros. It answers each value
 * query from a map keyed by sub-block path and logs every path asked for. The checks cover the
 * string-table path built from a translation number, reading entries through the first
 * translation, and empty entries when size, translation or value is missing. They also cover the
 * counted init and done calls of the program instance.
 */
#include "foundation/qrvversion.h"

#include <gtest/gtest.h>

#include <map>

namespace qrv {
namespace {

// A version resource held in memory: sub-block path -> value bytes.
class FakeResource : public TQRVVersionResource {
 public:
  // Non-zero by default, so the reader goes on. The missing-information test sets 0 and then
  // expects no query at all.
  uint32_t Size = 100;
  std::map<std::string, std::vector<uint8_t>> Values;
  std::vector<std::string> Queries;

  uint32_t InfoSize(const std::string&) override { return Size; }
  bool ReadInfo(const std::string&, uint32_t N, std::vector<uint8_t>& Data) override {
    Data.assign(N, 0);
    return true;
  }
  // Every query is logged, found or not, so a test can count how many sub-blocks were asked for.
  bool QueryValue(const std::vector<uint8_t>&, const std::string& SubBlock, std::vector<uint8_t>& Value) override {
    Queries.push_back(SubBlock);
    auto It = Values.find(SubBlock);
    if (It == Values.end()) return false;
    Value = It->second;
    return true;
  }
  // Stores the text bytes followed by a zero byte.
  void SetText(const std::string& Path, const std::string& Text) {
    Values[Path] = std::vector<uint8_t>(Text.begin(), Text.end());
    Values[Path].push_back(0);
  }
};

TEST(VersionInfoTest, StringTablePathIsLanguageThenCodePage) {
  // The low word 0x0409 comes first and the high word 0x04B0 second, each as four upper-case hex
  // digits.
  EXPECT_EQ(VersionStringTablePath(0x04B00409), "\\StringFileInfo\\040904B0");
  EXPECT_EQ(VersionStringTablePath(0x04E40407), "\\StringFileInfo\\040704E4");
}

TEST(VersionInfoTest, ReadsEntriesOfTheFirstTranslation) {
  FakeResource R;
  // Two translations, each stored little-endian as 16-bit pairs: 0409 with 04B0, then 0407 with
  // 04E4. Only the first one's path holds strings.
  R.Values["\\VarFileInfo\\Translation"] = {0x09, 0x04, 0xB0, 0x04, 0x07, 0x04, 0xE4, 0x04};
  const std::string P = "\\StringFileInfo\\040904B0";
  R.SetText(P + "\\FileDescription", "Vantrel server");
  R.SetText(P + "\\FileVersion", "2.23.0.1");
  R.SetText(P + "\\OriginalFileName", "vantrel");
  R.SetText(P + "\\CompanyName", "Vantrel team");
  R.SetText(P + "\\ProductName", "Vantrel");
  R.SetText(P + "\\ProductVersion", "2.23");
  R.SetText(P + "\\InternalName", "srv");
  R.SetText(P + "\\LegalCopyright", "\xa9 2016");  // an ANSI byte
  TQRVVersionInfo V("/opt/vantrel/bin/vantrel", R);
  EXPECT_EQ(V.FileName(), "/opt/vantrel/bin/vantrel");
  EXPECT_EQ(V.FileDescription(), "Vantrel server");
  EXPECT_EQ(V.FileVersion(), "2.23.0.1");
  EXPECT_EQ(V.OriginalFilename(), "vantrel");
  EXPECT_EQ(V.CompanyName(), "Vantrel team");
  EXPECT_EQ(V.ProductName(), "Vantrel");
  EXPECT_EQ(V.ProductVersion(), "2.23");
  EXPECT_EQ(V.InternalName(), "srv");
  EXPECT_EQ(V.LegalCopyright(), "\xa9 2016");
  // Nine queries: the translation table plus the eight entries set above.
  EXPECT_EQ(R.Queries.size(), 9u);
}

TEST(VersionInfoTest, MissingInformationLeavesEntriesEmpty) {
  FakeResource NoInfo;
  NoInfo.Size = 0;
  FakeResource NoTranslation;
  FakeResource ShortTranslation;
  // Two bytes give a language but no code page.
  ShortTranslation.Values["\\VarFileInfo\\Translation"] = {0x09, 0x04};
  FakeResource EmptyValue;
  EmptyValue.Values["\\VarFileInfo\\Translation"] = {0x09, 0x04, 0xB0, 0x04};
  // The value exists but is empty, without even a terminating zero.
  EmptyValue.Values["\\StringFileInfo\\040904B0\\FileVersion"] = {};
  for (FakeResource* R : {&NoInfo, &NoTranslation, &ShortTranslation, &EmptyValue}) {
    TQRVVersionInfo V("x", *R);
    EXPECT_EQ(V.FileName(), "x");
    EXPECT_EQ(V.FileDescription() + V.FileVersion() + V.OriginalFilename() + V.CompanyName() + V.ProductName() +
                  V.ProductVersion() + V.InternalName() + V.LegalCopyright(),
              "");
  }
  EXPECT_TRUE(NoInfo.Queries.empty());
}

// Two Init calls share one instance. It goes away only after the second Done, and a third Done
// changes nothing.
TEST(VersionInfoTest, ProgramInstanceIsCountedAndEmptyOnThisPlatform) {
  EXPECT_EQ(ProgramVersionInfo(), nullptr);
  InitVersionInfo();
  const TQRVVersionInfo* First = ProgramVersionInfo();
  ASSERT_NE(First, nullptr);
  InitVersionInfo();
  EXPECT_EQ(ProgramVersionInfo(), First);
  const std::string& Name = First->FileName();
  EXPECT_NE(Name.find("foundation_tests"), std::string::npos) << Name;
  EXPECT_EQ(First->FileVersion(), "");
  EXPECT_EQ(First->ProductName(), "");
  DoneVersionInfo();
  EXPECT_EQ(ProgramVersionInfo(), First);
  DoneVersionInfo();
  EXPECT_EQ(ProgramVersionInfo(), nullptr);
  DoneVersionInfo();  // unbalanced: nothing happens
  EXPECT_EQ(ProgramVersionInfo(), nullptr);
  // A path that does not exist gives empty entries rather than an error.
  TQRVVersionInfo Missing("/nonexistent/file");
  EXPECT_EQ(Missing.FileDescription(), "");
}

}  // namespace
}  // namespace qrv
