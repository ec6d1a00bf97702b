#pragma once
// Where the tests find their known-answer files (tests/data) and, for the
// program tests, the built programs.
//
// The folders are compiled into one small unit of each test program
// (tests/qrvtestdata.cpp) rather than into every test unit: a path that
// differs between checkouts would otherwise keep the shared compiler cache
// from serving a second checkout's build.

#include <string>
#include <string_view>

namespace qrv::test {

// The tests/data folder of the checkout the program was built from.
const char* TestDataDir();

// A file of tests/data by name.
inline std::string DataPath(std::string_view Name) {
  std::string Path(TestDataDir());
  Path += '/';
  Path += Name;
  return Path;
}

// The folder the programs of the load generator were built into (program
// tests only).
const char* AppBinDir();

}  // namespace qrv::test
