// Query and script component tests: the table tests' world (the Vostrel
// database with "VideoIdx" and "Channels", session "S1", database component
// "VostrelS1") and query and script components bound to it.
#pragma once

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

  std::vector<host::TComponentPtr<TQRVQuery>> FQueries;
  std::vector<host::TComponentPtr<TQRVScript>> FScripts;
};

}  // namespace qrv::test
