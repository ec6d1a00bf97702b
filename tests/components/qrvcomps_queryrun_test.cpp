// The query component running statements through the engine: preparing,
// executing with and without a result set, plans, errors, the engine's
// messages, the master link, and Execute on the database and session.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_enginecall.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "platform/qrvhost_datalink.h"
#include "tests/components/qrvcomps_sqlfixture.h"

namespace qrv::test {
namespace {

// A query whose database flags the test sets itself.
class TFlagQuery : public TQRVQuery {
 public:
  using TQRVQuery::SetDBFlag;
  using TQRVQuery::TQRVQuery;
};

class QueryRunTest : public SQLCompTest {
 protected:
  // VideoIdx with four rows over channels c1 (two), c2 and c3; Channels
  // with c1, c2, c3.
  void FillVideoIdx() {
    TQRVTable* T = OpenTable(u"VideoIdx");
    AppendVideo(*T, u"k1", u"delta", u"c1");
    AppendVideo(*T, u"k2", u"alpha", u"c2");
    AppendVideo(*T, u"k3", u"echo", u"c1");
    AppendVideo(*T, u"k4", u"bravo", u"c3");
    T->Close();
    TQRVTable* C = OpenTable(u"Channels");
    for (const char16_t* Name : {u"c1", u"c2", u"c3"}) {
      C->Append();
      C->FieldByName(u"Channel")->SetAsString(Name);
      C->Post();
    }
    C->Close();
  }
  TQRVSessionManager& SessionManager() { return *FWorld.Session->Handle(); }
  // The child process posts Value into Field of the row with Key.
  static void ChildPosts(ChildProcess& Child, const std::string& Key, const std::string& Field,
                         const std::string& Value) {
    ASSERT_EQ(Child.Ask("find " + Key), "1");
    ASSERT_EQ(Child.Ask("edit"), "ok");
    ASSERT_EQ(Child.Ask("set " + Field + " " + Value), "ok");
    ASSERT_EQ(Child.Ask("post"), "ok");
  }
  // The values of one field over every record of an open dataset.
  static std::vector<std::u16string> FieldValues(host::TDataSet& D, std::u16string_view Field) {
    std::vector<std::u16string> Result;
    for (D.First(); !D.Eof(); D.Next()) Result.push_back(D.FieldByName(Field)->AsString());
    return Result;
  }
};

// Registered objects of a handle table.
int32_t QueryRunRegistered(const TQRVHandleObjects& Table) {
  int32_t Count = 0;
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  while (Table.NextObject(Handle, Object)) ++Count;
  return Count;
}

TEST_F(QueryRunTest, PrepareTypesParametersFromTheEngineAndHoldsTheDatabase) {
  TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoList WHERE ID = :ID AND Name = :Name");
  Q->ParamByName(u"Name").SetDataType(host::ftMemo);
  std::vector<std::string> Log;
  Q->BeforePrepare = [&](host::TObject*) { Log.push_back("BeforePrepare"); };
  Q->AfterPrepare = [&](host::TObject*) { Log.push_back("AfterPrepare"); };
  Q->BeforeUnPrepare = [&](host::TObject*) { Log.push_back("BeforeUnPrepare"); };
  Q->AfterUnPrepare = [&](host::TObject*) { Log.push_back("AfterUnPrepare"); };
  TQRVDatabaseManager& Database = *FWorld.Database->Handle();
  const int32_t Before = QueryRunRegistered(Database.StatementManagers());

  Q->Prepare();
  EXPECT_TRUE(Q->Prepared());
  ASSERT_NE(Q->StatementHandle(), nullptr);
  EXPECT_EQ(Q->ParamByName(u"ID").DataType(), host::ftInteger);
  EXPECT_EQ(Q->ParamByName(u"ID").ParamType(), host::ptInput);
  // A type the application gave stays.
  EXPECT_EQ(Q->ParamByName(u"Name").DataType(), host::ftMemo);
  EXPECT_TRUE(Q->DatabaseFlags().Contains(dbfPrepared));
  EXPECT_EQ(Q->Database(), FWorld.Database.get());
  EXPECT_EQ(QueryRunRegistered(Database.StatementManagers()), Before + 1);
  Q->Prepare();  // already prepared: nothing

  Q->UnPrepare();
  EXPECT_FALSE(Q->Prepared());
  EXPECT_EQ(Q->StatementHandle(), nullptr);
  EXPECT_TRUE(Q->DatabaseFlags().Empty());
  EXPECT_EQ(Q->Database(), nullptr);
  EXPECT_EQ(QueryRunRegistered(Database.StatementManagers()), Before);
  EXPECT_EQ(Log, (std::vector<std::string>{"BeforePrepare", "AfterPrepare", "BeforeUnPrepare", "AfterUnPrepare"}));
}

// The engine knows whether a result is live once it made it.
TEST_F(QueryRunTest, SensitiveAnswersWhetherTheStatementGaveALiveResult) {
  struct SensitiveCase {
    std::u16string SQL;
    bool Sensitive;
  };
  const std::vector<SensitiveCase> Cases = {
      {u"SELECT * FROM VideoList", true},
      {u"SELECT COUNT(*) FROM VideoList", false},
  };
  for (const SensitiveCase& C : Cases) {
    TQRVQuery* Q = NewQuery(C.SQL);
    Q->SetRequestSensitive(true);
    EXPECT_FALSE(Q->Sensitive());
    Q->Prepare();
    Q->Open();
    EXPECT_EQ(Q->Sensitive(), C.Sensitive) << platform::Utf16ToUtf8(C.SQL);
    Q->Close();
    Q->UnPrepare();
    EXPECT_FALSE(Q->Sensitive());
  }
}

TEST_F(QueryRunTest, ChangesThatUnprepare) {
  struct UnprepareCase {
    const char* Name;
    std::function<void(TQRVQuery&)> Change;
  };
  const std::vector<UnprepareCase> Cases = {
      {"SQL", [](TQRVQuery& Q) { Q.SQL().SetText(u"SELECT ID FROM VideoList"); }},
      {"DatabaseName", [](TQRVQuery& Q) { Q.SetDatabaseName(u"Other"); }},
      {"SessionName", [](TQRVQuery& Q) { Q.SetSessionName(u"Other"); }},
      {"RequestSensitive", [](TQRVQuery& Q) { Q.SetRequestSensitive(true); }},
      {"RequestPlan", [](TQRVQuery& Q) { Q.SetRequestPlan(true); }},
      {"Prepared", [](TQRVQuery& Q) { Q.SetPrepared(false); }},
  };
  for (const UnprepareCase& C : Cases) {
    TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoList");
    Q->Prepare();
    C.Change(*Q);
    EXPECT_FALSE(Q->Prepared()) << C.Name;
    EXPECT_TRUE(Q->DatabaseFlags().Empty()) << C.Name;
  }
}

TEST_F(QueryRunTest, ClearingTheLastDatabaseFlagUnpreparesFirst) {
  auto* Q = host::TComponent::Create<TFlagQuery>(nullptr);
  FQueries.emplace_back(Q);
  Q->SetSessionName(u"S1");
  Q->SetDatabaseName(u"VostrelS1");
  Q->SQL().SetText(u"SELECT * FROM VideoList");
  Q->Prepare();
  Q->SetDBFlag(dbfPrepared, false);
  EXPECT_FALSE(Q->Prepared());
  EXPECT_EQ(Q->Database(), nullptr);

  // Prepared explicitly, the statement outlives a close.
  Q->Prepare();
  Q->Open();
  Q->Close();
  EXPECT_TRUE(Q->Prepared());
  Q->UnPrepare();
  // Opened without Prepare, it goes with the close.
  Q->Open();
  EXPECT_TRUE(Q->Prepared());
  Q->Close();
  EXPECT_FALSE(Q->Prepared());
  EXPECT_TRUE(Q->DatabaseFlags().Empty());
}

TEST_F(QueryRunTest, ExecSQLOfAnUpdateCountsRowsAndLeavesTheQueryClosed) {
  FillVideoIdx();
  TQRVQuery* Q = NewQuery(u"UPDATE VideoIdx SET Name = :Name WHERE Channel = :Channel");
  Q->ParamByName(u"Name").SetValue(Str(u"renamed"));
  Q->ParamByName(u"Channel").SetValue(Str(u"c1"));
  Q->ExecSQL();
  EXPECT_FALSE(Q->Active());
  EXPECT_EQ(Q->RowsAffected(), 2);
  // INSERT, UPDATE and DELETE give no statement result.
  EXPECT_FALSE(Q->ExecutionResult());
  EXPECT_GE(Q->ExecutionTime(), 0.0);
  EXPECT_FALSE(Q->Prepared());
  EXPECT_TRUE(Q->DatabaseFlags().Empty());

  TQRVQuery* Check = NewQuery(u"SELECT Name FROM VideoIdx WHERE Channel = 'c1' ORDER BY VideoKey");
  Check->ExecSQL();
  ASSERT_TRUE(Check->Active());
  EXPECT_EQ(FieldValues(*Check, u"Name"), (std::vector<std::u16string>{u"renamed", u"renamed"}));
  Check->Close();

  // Open of a statement without a result set fails and keeps nothing.
  Q->ParamByName(u"Name").SetValue(Str(u"again"));
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { Q->Open(); }), u"Error creating table handle");
  EXPECT_FALSE(Q->Active());
  EXPECT_TRUE(Q->DatabaseFlags().Empty());
  EXPECT_EQ(Q->Database(), nullptr);
}

TEST_F(QueryRunTest, RequestPlanFillsThePlan) {
  FillVideoIdx();
  TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoIdx WHERE Channel = 'c1'");
  Q->ExecSQL();
  EXPECT_EQ(Q->Plan().Count(), 0);
  Q->Close();
  Q->SetRequestPlan(true);
  Q->ExecSQL();
  EXPECT_GT(Q->Plan().Count(), 0);
  EXPECT_NE(Q->Plan().Text().find(u"VideoIdx"), std::u16string::npos);
}

TEST_F(QueryRunTest, EngineErrorsReachTheApplicationWithTheirPosition) {
  TQRVQuery* Q = NewQuery(u"SELECT *\nFROM VideoList WHERE ID = = 1");
  try {
    Q->Prepare();
    ADD_FAILURE() << "no error";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(E.ErrorLine(), 2);
    EXPECT_EQ(E.ErrorColumn(), 27);
  }
  EXPECT_FALSE(Q->Prepared());
  EXPECT_TRUE(Q->DatabaseFlags().Empty());
}

TEST_F(QueryRunTest, EngineMessagesAreBoundForTheRunOnlyAlsoWhenItFails) {
  FillVideoIdx();
  TQRVQuery* Q = NewQuery(u"UPDATE VideoIdx SET Name = 'x' WHERE Channel = 'c2'");
  std::vector<std::u16string> Status;
  Q->OnStatusMessage = [&](host::TObject* Sender, const std::u16string& Message) {
    EXPECT_EQ(Sender, Q);
    Status.push_back(Message);
  };
  Q->ExecSQL();
  EXPECT_FALSE(Status.empty());
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnStatusMessage()));
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnProgress()));
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnLogMessage()));

  // A key that already exists fails the run after the handlers were bound.
  Q->SQL().SetText(u"UPDATE VideoIdx SET VideoKey = 'k1' WHERE VideoKey = 'k2'");
  Status.clear();
  EXPECT_THROW(Q->ExecSQL(), EQRVError);
  EXPECT_FALSE(Status.empty());
  EXPECT_FALSE(static_cast<bool>(SessionManager().OnStatusMessage()));
  EXPECT_FALSE(Q->Active());
  EXPECT_TRUE(Q->DatabaseFlags().Empty());
}

TEST_F(QueryRunTest, ADetailQueryFollowsItsMaster) {
  FillVideoIdx();
  TQRVTable* Channels = OpenTable(u"Channels");
  host::TComponentPtr<host::TDataSource> Source(host::TComponent::Create<host::TDataSource>(nullptr));
  Source->SetDataSet(Channels);
  TQRVQuery* Q = NewQuery(u"SELECT * FROM VideoIdx WHERE Channel = :Channel ORDER BY VideoKey");
  Q->SetDataSource(Source.get());
  Q->Open();
  EXPECT_EQ(FieldValues(*Q, u"VideoKey"), (std::vector<std::u16string>{u"k1", u"k3"}));
  Channels->Next();
  EXPECT_EQ(FieldValues(*Q, u"VideoKey"), std::vector<std::u16string>{u"k2"});
  Channels->Last();
  EXPECT_EQ(FieldValues(*Q, u"VideoKey"), std::vector<std::u16string>{u"k4"});
  // The master's value only fills an unbound parameter.
  EXPECT_FALSE(Q->ParamByName(u"Channel").Bound());

  std::vector<host::TField*> MasterFields, DetailFields;
  Q->GetDetailLinkFields(MasterFields, DetailFields);
  ASSERT_EQ(MasterFields.size(), 1u);
  ASSERT_EQ(DetailFields.size(), 1u);
  EXPECT_EQ(MasterFields[0], Channels->FieldByName(u"Channel"));
  EXPECT_EQ(DetailFields[0], Q->FieldByName(u"Channel"));
  Q->Close();
  Q->SetDataSource(nullptr);
}

TEST_F(QueryRunTest, DatabaseExecuteRunsThroughATemporaryOrAGivenQuery) {
  FillVideoIdx();
  TQRVDatabase& D = *FWorld.Database;
  std::vector<std::u16string> Status;
  D.OnStatusMessage = [&](host::TObject*, const std::u16string& Message) { Status.push_back(Message); };
  host::TParams Params;
  Params.CreateParam(host::ftString, u"Channel", host::ptInput)->SetValue(Str(u"c1"));
  EXPECT_EQ(D.Execute(u"UPDATE VideoIdx SET Name = 'x' WHERE Channel = :Channel", &Params), 2);
  EXPECT_FALSE(Status.empty());
  EXPECT_EQ(QueryRunRegistered(D.Handle()->StatementManagers()), 0);
  EXPECT_EQ(ParamNames(Params), std::vector<std::u16string>{u"Channel"});
  EXPECT_EQ(Params.Items(0).Value().AsUnicodeString(), u"c1");

  // A given query is left open over a result set.
  TQRVQuery* Q = NewQuery();
  D.Execute(u"SELECT * FROM VideoIdx WHERE Name = 'x'", nullptr, Q);
  EXPECT_TRUE(Q->Active());
  EXPECT_TRUE(Q->RequestSensitive());
  EXPECT_EQ(Q->RecordCount(), 2);
}

TEST_F(QueryRunTest, SessionExecuteRunsOnTheConfiguration) {
  TQRVQuery* Q = NewQuery();
  std::vector<std::u16string> Names;
  FWorld.Session->Execute(u"SELECT * FROM Databases", nullptr, Q);
  EXPECT_EQ(Q->DatabaseName(), u"Configuration");
  ASSERT_TRUE(Q->Active());
  for (Q->First(); !Q->Eof(); Q->Next()) Names.push_back(Q->FieldByName(u"Name")->AsString());
  EXPECT_NE(std::find(Names.begin(), Names.end(), u"Vostrel"), Names.end());
}

TEST_F(QueryRunTest, TheSessionListsTablesAndRoutinesOfADatabase) {
  host::TStrings Tables;
  FWorld.Session->GetTableNames(u"Vostrel", Tables);
  EXPECT_EQ(LinesOf(Tables), (std::vector<std::u16string>{u"Channels", u"VideoIdx", u"VideoList"}));
  // Through the database component of that name as well.
  FWorld.Session->GetTableNames(u"VostrelS1", Tables);
  EXPECT_EQ(Tables.Count(), 3);

  host::TStrings Routines;
  Routines.Add(u"stale");
  const auto Missing = EngineMissing([&] { FWorld.Session->GetStoredProcNames(u"Vostrel", Routines); });
  if (Missing) GTEST_SKIP() << *Missing;
  EXPECT_EQ(Routines.Count(), 0);
}

TEST_F(QueryRunTest, TheSessionListsTheDatabases) {
  host::TStrings Databases;
  FWorld.Session->GetDatabases(Databases);
  std::vector<std::u16string> Lines = LinesOf(Databases);
  EXPECT_NE(std::find(Lines.begin(), Lines.end(), u"Vostrel"), Lines.end());
}

TEST_F(QueryRunTest, ATransactionOverAllTablesCoversEveryListedTable) {
  TQRVDatabase& D = *FWorld.Database;
  D.StartTransaction(std::vector<std::u16string>{}, -1);
  EXPECT_TRUE(D.TableInTransaction(u"videolist"));
  EXPECT_TRUE(D.TableInTransaction(u"CHANNELS"));
  EXPECT_FALSE(D.TableInTransaction(u"Nope"));
  D.Rollback();
  EXPECT_FALSE(D.TableInTransaction(u"videolist"));
}

// Named parameters reach the engine as its "?" parameters in text order:
// each new value picks its own row, and a sub-query that reads one is
// built again for every run of the prepared statement.
TEST_F(QueryRunTest, NamedParametersBindTheEnginesParametersInTextOrder) {
  TQRVQuery* Make = NewQuery(u"CREATE TABLE T (ID INTEGER, Name VARCHAR(20), Grp INTEGER)");
  Make->ExecSQL();
  TQRVQuery* Fill = NewQuery(u"INSERT INTO T (ID, Name, Grp) VALUES (:ID, :Name, :Grp)");
  Fill->Prepare();
  for (int32_t I = 1; I <= 6; ++I) {
    Fill->ParamByName(u"ID").SetValue(host::Variant::FromInteger(I));
    Fill->ParamByName(u"Name").SetValue(Str(u"N" + platform::Utf8ToUtf16(std::to_string(I))));
    Fill->ParamByName(u"Grp").SetValue(host::Variant::FromInteger((I - 1) % 3 + 1));
    Fill->ExecSQL();
  }
  Fill->UnPrepare();

  TQRVQuery* Plain = NewQuery(u"SELECT * FROM T");
  EXPECT_TRUE(ParamNames(Plain->Params()).empty());

  TQRVQuery* Q = NewQuery(u"SELECT * FROM T WHERE ID = :A AND Name = :B");
  EXPECT_EQ(ParamNames(Q->Params()), (std::vector<std::u16string>{u"A", u"B"}));
  std::u16string Text = Q->Text();
  while (!Text.empty() && (Text.back() == u'\r' || Text.back() == u'\n')) Text.pop_back();
  EXPECT_EQ(Text, u"SELECT * FROM T WHERE ID = ? AND Name = ?");
  Q->Prepare();
  struct Case {
    int32_t A;
    std::u16string B;
    std::vector<std::u16string> Ids;
  };
  const std::vector<Case> Cases = {{1, u"N1", {u"1"}}, {2, u"N2", {u"2"}}, {2, u"N1", {}}, {1, u"N1", {u"1"}}};
  for (const Case& C : Cases) {
    Q->ParamByName(u"A").SetValue(host::Variant::FromInteger(C.A));
    Q->ParamByName(u"B").SetValue(Str(C.B));
    Q->Open();
    EXPECT_EQ(FieldValues(*Q, u"ID"), C.Ids) << "A = " << C.A;
    Q->Close();
  }
  EXPECT_TRUE(Q->Prepared());

  // Grp of row :A, then every row of that group: the inner result must
  // follow the new value, not keep the first run's.
  TQRVQuery* Sub = NewQuery(u"SELECT ID FROM T WHERE Grp = (SELECT Grp FROM T WHERE ID = :A) ORDER BY ID");
  Sub->Prepare();
  const std::vector<std::pair<int32_t, std::vector<std::u16string>>> SubCases = {
      {3, {u"3", u"6"}}, {1, {u"1", u"4"}}, {5, {u"2", u"5"}}, {7, {}}};
  for (const auto& [A, Ids] : SubCases) {
    Sub->ParamByName(u"A").SetValue(host::Variant::FromInteger(A));
    Sub->Open();
    EXPECT_EQ(FieldValues(*Sub, u"ID"), Ids) << "A = " << A;
    Sub->Close();
  }
}

// Two statements give a query output parameters: a parameter in an INSERT's
// VALUES row is input/output and receives the stored column value (the
// generated identity), and the INTO targets of a SELECT are outputs.
TEST_F(QueryRunTest, OutputParametersComeBackFromTheStatement) {
  NewQuery(u"CREATE TABLE Tagged (ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 5, INCREMENT BY 2), "
           u"Name VARCHAR(20))")
      ->ExecSQL();
  TQRVQuery* Insert = NewQuery(u"INSERT INTO Tagged (ID, Name) VALUES (:ID, :Name)");
  Insert->Prepare();
  EXPECT_EQ(Insert->ParamByName(u"ID").ParamType(), host::ptInputOutput);
  EXPECT_EQ(Insert->ParamByName(u"Name").ParamType(), host::ptInputOutput);
  // Generated, generated, given: each comes back as stored.
  std::vector<int64_t> Stored;
  const std::vector<std::pair<std::optional<int32_t>, std::u16string>> InsertCases = {
      {std::nullopt, u"first"}, {std::nullopt, u"second"}, {40, u"given"}};
  for (const auto& [Given, Name] : InsertCases) {
    Insert->ParamByName(u"ID").SetValue(Given ? host::Variant::FromInteger(*Given) : host::Variant::Null());
    Insert->ParamByName(u"Name").SetValue(Str(Name));
    Insert->ExecSQL();
    EXPECT_EQ(Insert->RowsAffected(), 1);
    const host::Variant& ID = Insert->ParamByName(u"ID").Value();
    ASSERT_FALSE(ID.IsNullOrEmpty()) << platform::Utf16ToUtf8(Name);
    Stored.push_back(ID.AsInt64());
    EXPECT_EQ(Insert->ParamByName(u"Name").Value().AsUnicodeString(), Name);
  }
  EXPECT_EQ(Stored[1], Stored[0] + 2);
  EXPECT_EQ(Stored[2], 40);

  TQRVQuery* Select = NewQuery(u"SELECT ID, Name INTO :OutID, :OutName FROM Tagged WHERE Name = :Key");
  Select->Prepare();
  EXPECT_EQ(ParamNames(Select->Params()), (std::vector<std::u16string>{u"OutID", u"OutName", u"Key"}));
  EXPECT_EQ(Select->ParamByName(u"OutID").ParamType(), host::ptOutput);
  EXPECT_EQ(Select->ParamByName(u"Key").ParamType(), host::ptInput);
  for (const auto& [Key, ID] : std::vector<std::pair<std::u16string, int64_t>>{
           {u"second", Stored[1]}, {u"first", Stored[0]}, {u"given", 40}}) {
    Select->ParamByName(u"Key").SetValue(Str(Key));
    Select->ExecSQL();
    EXPECT_FALSE(Select->Active());
    EXPECT_EQ(Select->ParamByName(u"OutID").Value().AsInt64(), ID) << platform::Utf16ToUtf8(Key);
    EXPECT_EQ(Select->ParamByName(u"OutName").Value().AsUnicodeString(), Key);
  }
}

// A prepared query runs again and again over one statement; each run
// reads the table afresh, so a row another process posted between two
// runs shows in the next one, through a live result and a canned one,
// for a key read by its index and for a range.
TEST_F(QueryRunTest, APreparedQuerySeesWhatAnotherProcessPostedBetweenRuns) {
  FillVideoIdx();
  auto Child = StartChild();
  ASSERT_EQ(ChildOpen(*Child, "VideoIdx"), "ok");
  struct Case {
    const char16_t* Sql;
    bool Sensitive;
  };
  const Case Cases[] = {
      {u"SELECT Name FROM VideoIdx WHERE VideoKey = :K", true},
      {u"SELECT Name FROM VideoIdx WHERE VideoKey = :K", false},
      {u"SELECT Name FROM VideoIdx WHERE VideoKey >= :K AND VideoKey <= :Upto ORDER BY VideoKey", true},
  };
  int32_t Round = 0;
  for (const Case& C : Cases) {
    TQRVQuery* Q = NewQuery(C.Sql);
    Q->SetRequestSensitive(C.Sensitive);
    Q->Prepare();
    const auto Read = [&] {
      for (int32_t I = 0; I < Q->Params().Count(); ++I) Q->Params().Items(I).SetValue(Str(u"k2"));
      Q->Open();
      std::vector<std::u16string> Names = FieldValues(*Q, u"Name");
      Q->Close();
      return Names;
    };
    const std::vector<std::u16string> Before = Read();
    ASSERT_EQ(Before.size(), 1u) << platform::Utf16ToUtf8(C.Sql);
    const std::string Name = "posted" + std::to_string(++Round);
    ChildPosts(*Child, "k2", "Name", Name);
    EXPECT_EQ(Read(), (std::vector<std::u16string>{platform::Utf8ToUtf16(Name)})) << platform::Utf16ToUtf8(C.Sql);
    Q->UnPrepare();
  }
}

// A prepared canned query over one table, opened again and again, holds
// the rows that pass its condition each time: rows another process moved
// into and out of it between the runs, and those of a new parameter.
TEST_F(QueryRunTest, ACannedQueryRunAgainHoldsTheRowsAnotherProcessMovedInAndOut) {
  FillVideoIdx();
  auto Child = StartChild();
  ASSERT_EQ(ChildOpen(*Child, "VideoIdx"), "ok");
  TQRVQuery* Q = NewQuery(u"SELECT VideoKey FROM VideoIdx WHERE Channel = :C ORDER BY VideoKey");
  Q->Prepare();
  const auto Read = [&](const char16_t* Channel) {
    Q->ParamByName(u"C").SetValue(Str(Channel));
    Q->Open();
    EXPECT_FALSE(Q->Sensitive());
    std::vector<std::u16string> Keys = FieldValues(*Q, u"VideoKey");
    Q->Close();
    return Keys;
  };
  using Keys = std::vector<std::u16string>;
  EXPECT_EQ(Read(u"c1"), (Keys{u"k1", u"k3"}));
  ChildPosts(*Child, "k4", "Channel", "c1");
  EXPECT_EQ(Read(u"c1"), (Keys{u"k1", u"k3", u"k4"}));
  ChildPosts(*Child, "k1", "Channel", "c2");
  EXPECT_EQ(Read(u"c1"), (Keys{u"k3", u"k4"}));
  EXPECT_EQ(Read(u"c2"), (Keys{u"k1", u"k2"}));
  EXPECT_EQ(Read(u"c3"), Keys{});
  Q->UnPrepare();
}

// A canned result read back through the dataset, opened again and again
// on one prepared statement: each open holds the rows of its own
// parameters and of the source as it stands, walked forwards and
// backwards, with its record count, its bookmarks and a NULL field read
// as NULL, however many opens came before.
TEST_F(QueryRunTest, ACannedResultReopenedReadsBackItsOwnRowsBothWays) {
  FillVideoIdx();
  TQRVTable* T = OpenTable(u"VideoIdx");
  T->Append();
  T->FieldByName(u"VideoKey")->SetAsString(u"k5");
  T->FieldByName(u"Channel")->SetAsString(u"c2");
  T->Post();
  TQRVQuery* Q = NewQuery(u"SELECT VideoKey, Name FROM VideoIdx WHERE VideoKey BETWEEN :Lo AND :Hi ORDER BY VideoKey");
  Q->Prepare();
  using Rows = std::vector<std::u16string>;
  // Each record as "key=name", a NULL name as "key=<null>".
  const auto Record = [&] {
    host::TField* Name = Q->FieldByName(u"Name");
    return Q->FieldByName(u"VideoKey")->AsString() + u"=" + (Name->IsNull() ? u"<null>" : Name->AsString());
  };
  struct Case {
    const char16_t* Lo;
    const char16_t* Hi;
    Rows Expected;
  };
  const Case Cases[] = {
      {u"k2", u"k4", {u"k2=alpha", u"k3=echo", u"k4=bravo"}},
      {u"k4", u"k9", {u"k4=bravo", u"k5=<null>"}},
      {u"k1", u"k1", {u"k1=delta"}},
      {u"k6", u"k9", {}},
      {u"k1", u"k9", {u"k1=delta", u"k2=alpha", u"k3=echo", u"k4=bravo", u"k5=<null>"}},
  };
  const auto Check = [&](const Case& C) {
    const std::string Where = platform::Utf16ToUtf8(C.Lo) + ".." + platform::Utf16ToUtf8(C.Hi);
    Q->ParamByName(u"Lo").SetValue(Str(C.Lo));
    Q->ParamByName(u"Hi").SetValue(Str(C.Hi));
    Q->Open();
    EXPECT_FALSE(Q->Sensitive()) << Where;
    EXPECT_EQ(Q->RecordCount(), static_cast<int32_t>(C.Expected.size())) << Where;
    EXPECT_EQ(Q->IsEmpty(), C.Expected.empty()) << Where;
    Rows Forward;
    std::vector<host::TBookmark> Marks;
    for (Q->First(); !Q->Eof(); Q->Next()) {
      Forward.push_back(Record());
      Marks.push_back(Q->Bookmark());
    }
    EXPECT_EQ(Forward, C.Expected) << Where;
    Rows Backward;
    for (Q->Last(); !Q->Bof(); Q->Prior()) Backward.push_back(Record());
    std::reverse(Backward.begin(), Backward.end());
    EXPECT_EQ(Backward, C.Expected) << Where;
    for (size_t I = Marks.size(); I-- > 0;) {
      Q->GotoBookmark(Marks[I]);
      EXPECT_EQ(Record(), C.Expected[I]) << Where << " bookmark " << I;
    }
    Q->Close();
  };
  for (int Round = 0; Round < 2; ++Round)
    for (const Case& C : Cases) Check(C);
  // The source changed between two opens: the next open holds it.
  ASSERT_TRUE(T->Locate(u"VideoKey", Str(u"k5"), {}));
  T->Edit();
  T->FieldByName(u"Name")->SetAsString(u"foxtrot");
  T->Post();
  ASSERT_TRUE(T->Locate(u"VideoKey", Str(u"k2"), {}));
  T->Delete();
  T->Close();
  Check({u"k1", u"k9", {u"k1=delta", u"k3=echo", u"k4=bravo", u"k5=foxtrot"}});
  Check({u"k2", u"k2", {}});
  Q->UnPrepare();
}

// A live result's cursor that stays open follows what another process
// posts: a row moved into the result after the one the cursor stands on
// is the next row, and a row moved out is passed over when the cursor
// goes back to its first row.
TEST_F(QueryRunTest, AnOpenLiveResultFollowsRowsAnotherProcessMovesInAndOut) {
  FillVideoIdx();
  auto Child = StartChild();
  ASSERT_EQ(ChildOpen(*Child, "VideoIdx"), "ok");
  TQRVStatementManager* Stmt =
      FWorld.Database->Handle()->PrepareStatement(u"SELECT VideoKey FROM VideoIdx WHERE Channel = 'c1' ORDER BY VideoKey");
  std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
  ASSERT_NE(Cursor, nullptr);
  ASSERT_TRUE(Stmt->LiveResult());
  std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
  const int32_t Position = Cursor->CursorColumns().GetCursorColumn(0)->SourceColumn()->Position();
  const auto Key = [&] {
    if (Cursor->EoF()) return std::u16string(u"<eof>");
    Cursor->LoadCurrentRow(*Row);
    return Row->Values().Items(Position)->AsString();
  };
  Cursor->First();
  EXPECT_EQ(Key(), u"k1");
  Cursor->Next();
  EXPECT_EQ(Key(), u"k3");
  ChildPosts(*Child, "k4", "Channel", "c1");
  Cursor->Next();
  EXPECT_EQ(Key(), u"k4");
  Cursor->Next();
  EXPECT_EQ(Key(), u"<eof>");
  ChildPosts(*Child, "k1", "Channel", "c2");
  Cursor->First();
  EXPECT_EQ(Key(), u"k3");
  Row.reset();
  Cursor.reset();
}

}  // namespace
}  // namespace qrv::test
