// Table-component tests: the components unit started over a folder that
// holds the Vostrel database with the test tables (qrvcomps_tables.h), a
// session component logged in as the administrator, a database component
// "Vostrel", and tables made on demand. The second process of the tests
// builds the same world (see qrvcomps_tablechild_test.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_table.h"
#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_text.h"
#include "tests/components/qrvcomps_fixture.h"
#include "tests/components/qrvcomps_tables.h"
#include "tests/helpers/qrvchildprocess.h"

namespace qrv::test {

// A text value as the host's field setters take it.
inline host::Variant Str(const std::u16string& S) { return host::Variant::FromUnicodeString(S); }

// The VideoKey of every row the table shows, from its first row on (the
// table is left past its last).
inline std::vector<std::u16string> ShownKeys(TQRVTable& T) {
  std::vector<std::u16string> Result;
  T.First();
  while (!T.Eof()) {
    Result.push_back(T.FieldByName(u"VideoKey")->AsString());
    T.Next();
  }
  return Result;
}

// Set in a child's environment: the test program then serves as the
// second process instead of running tests.
inline constexpr const char* CompsChildVariable = "VANTREL_COMPS_CHILD";

// One session component with its database component and tables; freed
// tables first, then the database, then the session.
struct CompsWorld {
  host::TComponentPtr<TQRVSession> Session;
  host::TComponentPtr<TQRVDatabase> Database;
  std::vector<host::TComponentPtr<TQRVTable>> Tables;

  // A closed table over TableName in this world's database.
  TQRVTable* NewTable(const std::u16string& TableName) {
    auto* Table = host::TComponent::Create<TQRVTable>(nullptr);
    Tables.emplace_back(Table);
    Table->SetSessionName(Session->SessionName());
    Table->SetDatabaseName(Database->DatabaseName());
    Table->SetTableName(TableName);
    return Table;
  }
  void Clear() {
    Tables.clear();
    Database.reset();
    Session.reset();
  }
};

// A session named SessionName over the configuration the engine instance
// points at, logged in as the administrator, and its database component
// "Vostrel"; Configure may change session settings before it connects.
inline void OpenCompsWorld(CompsWorld& World, const std::u16string& SessionName,
                           const std::function<void(TQRVSession&)>& Configure = {}) {
  World.Session.reset(host::TComponent::Create<TQRVSession>(nullptr));
  World.Session->SetSessionName(SessionName);
  World.Session->SetLoginUser(std::u16string(VostrelUser));
  World.Session->SetLoginPassword(std::u16string(VostrelPassword));
  if (Configure) Configure(*World.Session);
  World.Session->Open();
  World.Database.reset(host::TComponent::Create<TQRVDatabase>(nullptr));
  World.Database->SetSessionName(SessionName);
  World.Database->SetDatabaseName(u"Vostrel" + SessionName);
  World.Database->SetDatabase(std::u16string(VostrelDatabaseName));
  World.Database->Open();
}

class TableTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateVostrelFolder(Path("db"));
    Instance().SetConfigPath(Path("db"));
    Instance().SetCharacterSet(csAnsi);
    OpenCompsWorld(FWorld, u"S1");
    CreateTestTables(*FWorld.Database->Handle());
  }
  void TearDown() override {
    FSecond.Clear();
    FWorld.Clear();
    ComponentsTest::TearDown();
  }

  TQRVTable* NewTable(const std::u16string& TableName) { return FWorld.NewTable(TableName); }
  TQRVTable* OpenTable(const std::u16string& TableName) {
    TQRVTable* Table = NewTable(TableName);
    Table->Open();
    return Table;
  }
  // A second session component of this process over the same database.
  CompsWorld& Second(const std::function<void(TQRVSession&)>& Configure = {}) {
    if (!FSecond.Session) OpenCompsWorld(FSecond, u"S2", Configure);
    return FSecond;
  }
  // The second process, started over this test's folder.
  std::unique_ptr<ChildProcess> StartChild() {
    setenv(CompsChildVariable, "1", 1);
    auto Child = std::make_unique<ChildProcess>("components_tests");
    unsetenv(CompsChildVariable);
    return Child;
  }
  std::string ChildOpen(ChildProcess& Child, const std::string& Table) {
    return Child.Ask("open " + platform::Utf16ToUtf8(Path("db")) + " " + Table);
  }

  CompsWorld FWorld;
  CompsWorld FSecond;
};

// Appends one VideoList-shaped row: identity left NULL.
inline void AppendVideo(TQRVTable& Table, const std::u16string& Key, const std::u16string& Name,
                        const std::u16string& Channel = u"c1") {
  Table.Append();
  Table.FieldByName(u"VideoKey")->SetAsString(Key);
  Table.FieldByName(u"Name")->SetAsString(Name);
  Table.FieldByName(u"Channel")->SetAsString(Channel);
  Table.Post();
}

inline std::u16string Text(TQRVTable& Table, std::u16string_view Field) {
  host::TField* F = Table.FieldByName(Field);
  return F->IsNull() ? u"<null>" : F->AsString();
}

// An update object that records the dataset it serves.
class TRecordingUpdateObject : public TQRVDataSetUpdateObject {
 public:
  using TQRVDataSetUpdateObject::TQRVDataSetUpdateObject;
  host::TDataSet* GetDataSet() override { return FDataSet; }
  void SetDataSet(host::TDataSet* Value) override { FDataSet = Value; }
  void Apply(host::TUpdateKind) override {}

 private:
  host::TDataSet* FDataSet = nullptr;
};

// The message and code of the component error F raises.
template <class F>
std::pair<int32_t, std::u16string> QRVErrorOf(F&& Action) {
  try {
    Action();
  } catch (const EQRVError& E) {
    return {E.ErrorCode(), E.Message()};
  }
  ADD_FAILURE() << "no EQRVError";
  return {0, u""};
}

}  // namespace qrv::test
