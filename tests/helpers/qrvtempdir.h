// A fresh directory for one test, removed with everything in it (files
// marked read-only included) when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"

namespace qrv::test {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Tmpl = (std::filesystem::temp_directory_path() / "qrvtestXXXXXX").string();
    ASSERT_NE(mkdtemp(Tmpl.data()), nullptr);
    FDir = Tmpl;
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code Ec;
    for (auto& E : fs::recursive_directory_iterator(FDir, Ec)) fs::permissions(E.path(), fs::perms::owner_all, fs::perm_options::add, Ec);
    fs::remove_all(FDir, Ec);
  }
  // The full name of Name inside the directory, as the engine and as the
  // system spell it.
  std::u16string Path(const std::string& Name) const { return platform::Utf8ToUtf16(Native(Name)); }
  std::string Native(const std::string& Name) const { return FDir + "/" + Name; }
  void WriteText(const std::string& Name, const std::string& Text) const { std::ofstream(Native(Name), std::ios::binary) << Text; }
  std::vector<uint8_t> ReadBytes(const std::string& Name) const {
    const std::string Text = ReadText(Name);
    return std::vector<uint8_t>(Text.begin(), Text.end());
  }
  void WriteBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) const {
    WriteText(Name, std::string(Bytes.begin(), Bytes.end()));
  }
  std::string ReadText(const std::string& Name) const {
    std::ifstream In(Native(Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }

  std::string FDir;
};

}  // namespace qrv::test
