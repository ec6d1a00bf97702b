// The library layer against the test module libraries: opening, looking
// up, reference counting and the loader's texts for what fails.
#include "platform/qrvplatform_library.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/qrvtempdir.h"
#include "helpers/qrvtestmodulepaths.h"
#include "platform/qrvplatform_text.h"

namespace qrv::platform {
namespace {

using test::TempDirTest;

class PlatformLibraryTest : public TempDirTest {};

TEST_F(PlatformLibraryTest, OpensLooksUpAndCountsReferences) {
  std::u16string Error;
  TLibraryHandle First = OpenLibrary(test::TestModulePath("routines_u"), Error);
  ASSERT_NE(First, 0) << Utf16ToUtf8(Error);
  EXPECT_TRUE(Error.empty());
  TLibraryHandle Second = OpenLibrary(test::TestModulePath("routines_u"), Error);
  EXPECT_EQ(Second, First) << "the same library, counted twice";

  EXPECT_NE(LibrarySymbol(First, "OpenQRVModule", Error), nullptr);
  EXPECT_TRUE(Error.empty());
  EXPECT_EQ(LibrarySymbol(First, "GetQRVOutputText", Error), nullptr);
  EXPECT_NE(Utf16ToUtf8(Error).find("GetQRVOutputText"), std::string::npos) << Utf16ToUtf8(Error);

  // One reference left after the first close: the symbol still answers.
  EXPECT_TRUE(CloseLibrary(First, Error));
  EXPECT_NE(LibrarySymbol(Second, "OpenQRVModule", Error), nullptr);
  EXPECT_TRUE(CloseLibrary(Second, Error));
}

TEST_F(PlatformLibraryTest, WhatIsNotALibraryFailsWithTheLoadersText) {
  WriteText("notes.so", "not a library\n");
  struct Case {
    std::string File;
    std::string InText;
  };
  for (const Case& C : {Case{Native("notes.so"), "notes.so"}, Case{Native("missing.so"), "missing.so"},
                        Case{FDir, ""}}) {
    std::u16string Error;
    EXPECT_EQ(OpenLibrary(C.File, Error), 0) << C.File;
    EXPECT_FALSE(Error.empty()) << C.File;
    EXPECT_LE(Error.size(), LibraryErrorTextLimit);
    EXPECT_NE(Utf16ToUtf8(Error).find(C.InText), std::string::npos) << Utf16ToUtf8(Error);
  }
  // A long name gives a long text, cut to the limit.
  const std::string Long = Native(std::string(240, 'x') + "/" + std::string(200, 'y') + ".so");
  std::u16string Error;
  EXPECT_EQ(OpenLibrary(Long, Error), 0);
  EXPECT_EQ(Error.size(), LibraryErrorTextLimit);
}

TEST_F(PlatformLibraryTest, NoLibraryIsRefusedWithoutCallingTheLoader) {
  std::u16string Error;
  EXPECT_EQ(LibrarySymbol(0, "OpenQRVModule", Error), nullptr);
  EXPECT_FALSE(Error.empty());
  EXPECT_FALSE(CloseLibrary(0, Error));
  EXPECT_FALSE(Error.empty());
}

}  // namespace
}  // namespace qrv::platform
