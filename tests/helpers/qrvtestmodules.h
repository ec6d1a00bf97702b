// What the external-module tests share: the test module libraries (built
// from tests/catalog/modules/qrvtestmodule.cpp; their paths come from
// TestModulePath) and a handle of
// the test's own on one of them, through which it reads the library's
// call log and sets its one-shot behaviour. Holding that handle keeps the
// library's state across the engine's own loads and frees; whether the
// engine holds the library is read from the module itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvrecords.h"
#include "helpers/qrvtestmodulepaths.h"
#include "platform/qrvplatform_library.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

class TestModuleLibrary {
 public:
  explicit TestModuleLibrary(const std::string& FileName) {
    std::u16string Error;
    FLibrary = platform::OpenLibrary(FileName, Error);
    EXPECT_NE(FLibrary, 0) << platform::Utf16ToUtf8(Error);
    Reset();
  }
  ~TestModuleLibrary() {
    std::u16string Error;
    if (FLibrary != 0) platform::CloseLibrary(FLibrary, Error);
  }
  TestModuleLibrary(const TestModuleLibrary&) = delete;
  TestModuleLibrary& operator=(const TestModuleLibrary&) = delete;

  // Every call the library logged since the last Reset, one per line.
  std::vector<std::string> Log() const {
    std::vector<std::string> Lines;
    std::istringstream In(Get<const char* (*)()>("QRVTestLog")());
    for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
    return Lines;
  }
  // The logged lines that start with Prefix.
  std::vector<std::string> Calls(const std::string& Prefix) const {
    std::vector<std::string> Found;
    for (const std::string& Line : Log())
      if (Line.compare(0, Prefix.size(), Prefix) == 0) Found.push_back(Line);
    return Found;
  }
  void Reset() const { Get<void (*)()>("QRVTestReset")(); }
  void SetNextHandle(intptr_t Handle) const { Get<void (*)(intptr_t)>("QRVTestSetNextHandle")(Handle); }
  // The entry point answers false from now on (until Reset).
  void Fail(const char* EntryPoint) const { Get<void (*)(const char*)>("QRVTestFail")(EntryPoint); }
  // The next two-call fetch reports these lengths (INT_MIN keeps the real one).
  void SetLengths(int32_t First, int32_t Second) const {
    Get<void (*)(int32_t, int32_t)>("QRVTestSetLengths")(First, Second);
  }
  void SetWordLength(int32_t Length) const { Get<void (*)(int32_t)>("QRVTestSetWordLength")(Length); }
  // The word generator stops moving Position on (until Reset).
  void SetStuckPosition(bool Stuck) const { Get<void (*)(uint8_t)>("QRVTestSetStuckPosition")(Stuck ? 1 : 0); }
  // The migrator declares a parameter of every mode (Unknown, In, Out,
  // InOut) with a Float and a Decimal among them (until Reset).
  void SetAllParamKinds() const { Get<void (*)()>("QRVTestSetAllParamKinds")(); }
  // The migrator answers Text to the call the log shows as Key
  // ("<entry point> <inputs>", e.g. "GetQRVCreateTableStatement a").
  void SetAnswer(const char* Key, const char* Text) const {
    Get<void (*)(const char*, const char*)>("QRVTestSetAnswer")(Key, Text);
  }
  // The migrator announces Announced rows of Table and has Available
  // insert statements for it (1000 and 10 unless set).
  void SetRows(const char* Table, int32_t Announced, int32_t Available) const {
    Get<void (*)(const char*, int32_t, int32_t)>("QRVTestSetRows")(Table, Announced, Available);
  }
  // The engine's callback as the library calls it.
  uint8_t CallBack(int32_t CallbackID, intptr_t Data, int32_t* DataSize) const {
    return Get<uint8_t (*)(int32_t, intptr_t, int32_t*)>("QRVTestCallBack")(CallbackID, Data, DataSize);
  }
  intptr_t CallbackInstance() const { return Get<intptr_t (*)()>("QRVTestCallbackInstance")(); }

 private:
  template <class TFn>
  TFn Get(const char* Name) const {
    std::u16string Error;
    void* Address = platform::LibrarySymbol(FLibrary, Name, Error);
    if (Address == nullptr) throw std::runtime_error("test module control missing: " + std::string(Name));
    return reinterpret_cast<TFn>(Address);
  }

  platform::TLibraryHandle FLibrary = 0;
};

// A module of Config named Name over the library at FileName.
inline TQRVModule* AddTestModule(TQRVConfig& Config, const std::u16string& Name, const std::string& FileName,
                                 int32_t LockSlot = 0) {
  std::unique_ptr<TQRVConfigObject> New = Config.Modules().GetNewObject();
  auto* Module = static_cast<TQRVModule*>(New.get());
  Module->SetName(Name);
  Module->SetPath(platform::Utf8ToUtf16(FileName));
  Module->SetLockSlot(LockSlot != 0 ? LockSlot : Config.GetNewModuleLockSlot());
  return static_cast<TQRVModule*>(Config.Modules().Add(std::move(New)));
}

}  // namespace qrv::test
