// Where the test module libraries are: built from
// tests/catalog/modules/qrvtestmodule.cpp beside the test programs, in the
// folder the test run names in VANTREL_TEST_BIN_DIR. Reading the folder at
// run time keeps every test object the same in every checkout.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qrv::test {

// Kind: the library's name after "qrvtestmod_" (e.g. "routines_u").
inline std::string TestModulePath(const char* Kind) {
  const char* Dir = std::getenv("VANTREL_TEST_BIN_DIR");
  if (Dir == nullptr) throw std::runtime_error("VANTREL_TEST_BIN_DIR is not set");
  return std::string(Dir) + "/libqrvtestmod_" + Kind + ".so";
}

}  // namespace qrv::test
