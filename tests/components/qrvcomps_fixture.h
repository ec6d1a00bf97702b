// The components unit started for one test, in a fresh temporary folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_classes.h"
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

// Sessions made by a test: those without an owner are freed when it ends.
class SessionTest : public ComponentsTest {
 protected:
  TQRVSession* NewSession(const std::u16string& Name, host::TComponent* Owner = nullptr) {
    auto* Session = host::TComponent::Create<TQRVSession>(Owner);
    if (Owner == nullptr) FOwned.emplace_back(Session);
    if (!Name.empty()) Session->SetSessionName(Name);
    return Session;
  }
  // Frees a session NewSession made without an owner.
  void FreeSession(TQRVSession* S) {
    std::erase_if(FOwned, [S](const auto& P) { return P.get() == S; });
  }
  void TearDown() override {
    FOwned.clear();
    ComponentsTest::TearDown();
  }

 private:
  std::vector<host::TComponentPtr<TQRVSession>> FOwned;
};

// Records the session's connect and disconnect notifications.
struct ConnectLog {
  std::vector<std::string> Entries;
  void Install(TQRVSession& S) {
    S.BeforeConnect = [this](host::TObject*) { Entries.push_back("BeforeConnect"); };
    S.AfterConnect = [this](host::TObject*) { Entries.push_back("AfterConnect"); };
    S.BeforeDisconnect = [this](host::TObject*) { Entries.push_back("BeforeDisconnect"); };
    S.AfterDisconnect = [this](host::TObject*) { Entries.push_back("AfterDisconnect"); };
  }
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
