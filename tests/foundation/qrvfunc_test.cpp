/*
 * Checks FunctionCodeToName three ways: against a name table read from a tab-separated data file,
 * against every unlisted number in a wide range plus the int32 extremes, and against hand-picked
 * named codes and gaps. LoadNameTable turns each "code<TAB>name" line into a map entry, and the
 * first two tests share that map.
 */
#include "foundation/qrvfunc.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>

#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// The published name table: one "code<TAB>name" line per named code.
std::map<int32_t, std::u16string> LoadNameTable() {
  std::ifstream In(::qrv::test::DataPath("function_codes.tsv"));
  std::map<int32_t, std::u16string> Table;
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Tab = Line.find('\t');
    // Lines without a tab are skipped. A non-numeric code makes std::stoi throw, which fails the
    // test. A repeated code keeps its last name.
    if (Tab == std::string::npos) continue;
    Table[std::stoi(Line.substr(0, Tab))] = platform::Utf8ToUtf16(Line.substr(Tab + 1));
  }
  return Table;
}

TEST(FunctionCodeTest, EveryNamedCodeMapsToItsName) {
  const auto Table = LoadNameTable();
  // A missing file gives an empty map, so this size check stops a run that would otherwise pass
  // with nothing checked.
  ASSERT_EQ(Table.size(), 192u);
  ASSERT_EQ(Table.count(0), 1u);
  for (const auto& [Code, Name] : Table) EXPECT_EQ(FunctionCodeToName(Code), Name) << Code;
}

TEST(FunctionCodeTest, EveryOtherNumberIsNone) {
  const auto Table = LoadNameTable();
  ASSERT_FALSE(Table.empty());
  // The range goes past the highest named code, 10000, and below zero. ASSERT stops at the first
  // wrong number instead of flooding the output.
  for (int32_t Code = -20; Code <= 10020; ++Code) {
    if (Table.count(Code) == 0) {
      ASSERT_EQ(FunctionCodeToName(Code), u"None") << Code;
    }
  }
  for (int32_t Code : {INT32_MIN, INT32_MAX, 65536})
    EXPECT_EQ(FunctionCodeToName(Code), u"None") << Code;
}

TEST(FunctionCodeTest, KnownNamesAndGaps) {
  struct Case {
    int32_t Code;
    std::u16string Name;
  };
  // Code 0 is listed in the table yet maps to "None". Lone gaps such as 302, between 301 and 303,
  // must also give "None".
  const Case Cases[] = {
      {0, u"None"},
      {1, u"Open Session"},
      {80, u"Grant Privilege(s)"},
      {123, u"Open Table"},
      {210, u"First Row"},
      {214, u"Set to Sequence #"},
      {235, u"Insert Row"},
      {301, u"Get Server Description"},
      {302, u"None"},
      {303, u"Get Server Date/Time"},
      {36, u"None"},
      {37, u"None"},
      {118, u"None"},
      {129, u"None"},
      {185, u"None"},
      {189, u"None"},
      {239, u"None"},
      {245, u"None"},
      {249, u"None"},
      {800, u"Ping Server"},
      {9000, u"None"},
      {9005, u"None"},
      {9998, u"Login Callback Response"},
      {9999, u"General Callback Response"},
      {10000, u"User-Defined Request"},
      {10001, u"None"},
      {-1, u"None"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FunctionCodeToName(C.Code), C.Name) << C.Code;
}

}  // namespace
}  // namespace qrv
