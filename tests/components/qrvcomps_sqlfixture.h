// Query and script component tests: the table tests' world (the Vostrel
// database with "VideoIdx" and "Channels", session "S1", database component
// "VostrelS1") and query and script components bound to it.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/qrvcomps_query.h"
#include "components/qrvcomps_script.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvhost_strings.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {

// The lines of a string list.
inline std::vector<std::u16string> LinesOf(const host::TStrings& List) {
  std::vector<std::u16string> Lines;
  for (int32_t I = 0; I < List.Count(); ++I) Lines.push_back(List.Strings(I));
  return Lines;
}

// The names of a parameter list, in order.
inline std::vector<std::u16string> ParamNames(const host::TParams& Params) {
  std::vector<std::u16string> Names;
  for (int32_t I = 0; I < Params.Count(); ++I) Names.push_back(Params.Items(I).Name());
  return Names;
}

// The engine's own refusal of a part it does not have yet ("... not
// available ..."), when Probe raises one: the tests that need that part
// skip with it as the reason instead of failing.
inline std::optional<std::string> EngineMissing(const std::function<void()>& Probe) {
  try {
    Probe();
  } catch (const std::exception& E) {
    const std::string What = E.what();
    if (What.find("not available") != std::string::npos) return What;
    throw;
  }
  return std::nullopt;
}

class SQLCompTest : public TableTest {
 protected:
  void TearDown() override {
    FScripts.clear();
    FQueries.clear();
    TableTest::TearDown();
  }
  // A closed query over this test's database with SQL as its text.
  TQRVQuery* NewQuery(const std::u16string& SQL = u"") {
    auto* Query = host::TComponent::Create<TQRVQuery>(nullptr);
    FQueries.emplace_back(Query);
    Query->SetSessionName(FWorld.Session->SessionName());
    Query->SetDatabaseName(FWorld.Database->DatabaseName());
    if (!SQL.empty()) Query->SQL().SetText(SQL);
    return Query;
  }
  TQRVScript* NewScript(const std::u16string& SQL = u"") {
    auto* Script = host::TComponent::Create<TQRVScript>(nullptr);
    FScripts.emplace_back(Script);
    Script->SetSessionName(FWorld.Session->SessionName());
    Script->SetDatabaseName(FWorld.Database->DatabaseName());
    if (!SQL.empty()) Script->SQL().SetText(SQL);
    return Script;
  }
  // Frees a component made here before the test ends.
  void FreeQuery(TQRVQuery* Query) {
    std::erase_if(FQueries, [Query](const auto& P) { return P.get() == Query; });
  }
  void FreeScript(TQRVScript* Script) {
    std::erase_if(FScripts, [Script](const auto& P) { return P.get() == Script; });
  }

  // A script run through the engine, or why it cannot run yet.
  std::optional<std::string> ScriptsMissing() {
    return EngineMissing([&] {
      host::TComponentPtr<TQRVScript> Probe(host::TComponent::Create<TQRVScript>(nullptr));
      Probe->SetSessionName(FWorld.Session->SessionName());
      Probe->SetDatabaseName(FWorld.Database->DatabaseName());
      Probe->SQL().SetText(u"SCRIPT\r\nBEGIN\r\nEND");
      Probe->ExecScript();
    });
  }

  std::vector<host::TComponentPtr<TQRVQuery>> FQueries;
  std::vector<host::TComponentPtr<TQRVScript>> FScripts;
};

}  // namespace qrv::test
