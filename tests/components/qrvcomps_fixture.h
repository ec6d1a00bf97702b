// The components unit started for one test, in a fresh temporary folder.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_engine.h"
#include "tests/helpers/qrvtempdir.h"

namespace qrv::test {

class ComponentsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    FScope = std::make_unique<TQRVComponentsScope>();
  }
  void TearDown() override {
    FScope.reset();
    TempDirTest::TearDown();
  }
  TQRVEngineInstance& Instance() { return DefaultEngine()->Instance(); }

 private:
  std::unique_ptr<TQRVComponentsScope> FScope;
};

// One integer setting: the value given and the value stored.
struct ClampCase {
  const char* Name;
  std::function<void(int32_t)> Set;
  std::function<int32_t()> Get;
  int32_t Given;
  int32_t Stored;
};

inline void ExpectClamps(const std::vector<ClampCase>& Cases) {
  for (const ClampCase& C : Cases) {
    C.Set(C.Given);
    EXPECT_EQ(C.Get(), C.Stored) << C.Name << " " << C.Given;
  }
}

// Runs F and returns the message of the exception of type E it raises.
template <class E, class F>
std::u16string MessageOf(F&& Action) {
  try {
    Action();
  } catch (const E& Error) {
    return Error.Message();
  }
  ADD_FAILURE() << "no exception of the expected type";
  return {};
}

}  // namespace qrv::test
