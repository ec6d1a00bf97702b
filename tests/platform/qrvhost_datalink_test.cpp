// Data sources, master links, definitions, connections and the date-time
// core under the dataset layer.
#include "platform/qrvhost_datalink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qrvhost_connection.h"
#include "platform/qrvplatform_datetime.h"
#include "tests/platform/qrvhost_memdataset.h"
#include "helpers/qrvtestdata.h"

namespace qrv::host::test {
namespace {

// Builds a closed dataset with ID 1..Count and Other = -ID, using two buffers. It is not opened.
TComponentPtr<TMemDataSet> Numbers(int32_t Count) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  DS->Columns = {{u"ID", ftInteger, 0}, {u"Other", ftInteger, 0}};
  for (int32_t I = 1; I <= Count; ++I) DS->AddRow({Int32(I), Int32(-I)});
  DS->SetBufferCount(2);
  return DS;
}

// Opens the detail and leaves the master closed. The link follows the master through Source on
// field ID, and every link event is appended to Events.
struct MasterFixture {
  TComponentPtr<TMemDataSet> Master = Numbers(5);
  TComponentPtr<TMemDataSet> Detail = Numbers(3);
  TComponentPtr<TDataSource> Source{TComponent::Create<TDataSource>(nullptr)};
  TMasterDataLink Link{Detail.get()};
  std::vector<std::string> Events;

  MasterFixture() {
    Detail->Open();
    Source->SetDataSet(Master.get());
    Link.OnMasterChange = [this](TObject*) {
      Events.push_back("change " + std::to_string(Master->FieldByName(u"ID")->AsInteger()));
    };
    Link.OnMasterDisable = [this](TObject*) { Events.push_back("disable"); };
    Link.SetFieldNames(u"ID");
    Link.SetDataSource(Source.get());
    // Naming the fields of a link whose master is closed disables it.
    EXPECT_EQ(Events, (std::vector<std::string>{"disable"}));
    Events.clear();
  }
  // The destructor body runs before any member is destroyed, so the link leaves the source while
  // the link, the source and both datasets still exist.
  ~MasterFixture() { Link.SetDataSource(nullptr); }
};

TEST(HostDataLink, MasterLinkFollowsOpenScrollAndClose) {
  MasterFixture F;
  EXPECT_TRUE(F.Events.empty());  // the master is still closed
  F.Master->Open();
  ASSERT_EQ(F.Link.Fields().size(), 1u);
  EXPECT_EQ(F.Link.Fields()[0], F.Master->FieldByName(u"ID"));
  F.Master->Next();
  F.Master->Next();
  F.Master->Prior();
  F.Master->Edit();
  F.Master->FieldByName(u"Other")->SetAsInteger(0);  // not a link field
  F.Master->FieldByName(u"ID")->SetAsInteger(30);
  F.Master->Cancel();
  F.Master->Close();
  // Open gives row 1 and each scroll gives a change. Edit gives a change, and so do setting the
  // link field ID and Cancel. Setting the non-link field Other gives none. Close gives a single
  // disable.
  EXPECT_EQ(F.Events, (std::vector<std::string>{"change 1", "change 2", "change 3", "change 2", "change 2",
                                                "change 30", "change 2", "disable"}));
}

TEST(HostDataLink, DisabledControlsHoldEventsUntilEnabled) {
  MasterFixture F;
  F.Master->Open();
  F.Events.clear();
  F.Master->DisableControls();
  // DisableControls nests. Two calls need two EnableControls before anything is told, and the
  // first enable stays silent.
  F.Master->DisableControls();
  F.Master->Next();
  F.Master->Next();
  F.Master->EnableControls();
  EXPECT_TRUE(F.Events.empty());
  F.Master->EnableControls();
  // The two scrolls made while disabled collapse into one change for the current row 3, reported
  // on the final enable.
  EXPECT_EQ(F.Events, (std::vector<std::string>{"change 3"}));
  // Closed while disabled: one state change on enabling.
  F.Events.clear();
  F.Master->DisableControls();
  F.Master->Close();
  F.Master->EnableControls();
  EXPECT_EQ(F.Events, (std::vector<std::string>{"disable"}));
}

TEST(HostDataLink, SourceTellsItsOwnEvents) {
  auto DS = Numbers(3);
  TComponentPtr<TDataSource> Source(TComponent::Create<TDataSource>(nullptr));
  std::vector<std::string> Log;
  Source->OnStateChange = [&](TObject*) { Log.push_back("state " + std::to_string(Source->State())); };
  Source->OnDataChange = [&](TObject*, TField* Field) {
    Log.push_back(Field != nullptr ? "data " + Utf8(Field->FieldName()) : "data");
  };
  Source->SetDataSet(DS.get());
  DS->Open();
  DS->Edit();
  DS->FieldByName(u"Other")->SetAsInteger(5);
  DS->Post();
  Source->SetEnabled(false);
  DS->Next();
  // Edit reports a state change and then a data change with no field. Setting Other reports that
  // field. Post reports state and data again. Disabling the source reports state 0, and the later
  // Next reaches nothing.
  EXPECT_EQ(Log, (std::vector<std::string>{"state 1", "state 2", "data", "data Other", "state 1", "data", "state 0"}));
  // Freeing the dataset detaches it from the source.
  DS.reset();
  EXPECT_EQ(Source->DataSet(), nullptr);
}

TEST(HostDataLink, CircularLinksAreRefused) {
  auto A = Numbers(1);
  auto B = Numbers(1);
  TComponentPtr<TDataSource> OverA(TComponent::Create<TDataSource>(nullptr));
  TComponentPtr<TDataSource> OverB(TComponent::Create<TDataSource>(nullptr));
  OverA->SetDataSet(A.get());
  B->MasterSource = OverA.get();  // B follows A
  OverB->SetDataSet(B.get());
  // OverB's dataset B follows OverA, which is over A, so OverB is linked to A through B's master.
  // The check also works from A's side towards OverB, but not from OverA to B.
  EXPECT_TRUE(OverB->IsLinkedTo(A.get()));
  EXPECT_FALSE(OverA->IsLinkedTo(B.get()));
  EXPECT_TRUE(A->IsLinkedTo(OverB.get()));
  try {
    TMasterDataLink Link(A.get());
    // Linking A to OverB would close the loop A -> B -> A, so SetDataSource throws.
    Link.SetDataSource(OverB.get());  // A would follow B, which follows A
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Circular datalinks are not allowed");
  }
  // A source moved from B to A is no loop: nothing follows it.
  OverB->SetDataSet(A.get());
  EXPECT_EQ(OverB->DataSet(), A.get());
  // A dataset that names a source over itself as its master.
  A->MasterSource = OverA.get();
  OverA->SetDataSet(nullptr);
  try {
    // OverA would sit over A while A names OverA as its master, so the loop is refused. The source
    // stays unattached.
    OverA->SetDataSet(A.get());
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Circular datalinks are not allowed");
  }
  EXPECT_EQ(OverA->DataSet(), nullptr);
  A->MasterSource = nullptr;
  B->MasterSource = nullptr;
}

TEST(HostDefs, FindIndexForFieldsPrefersTheExactList) {
  TIndexDefs Defs;
  Defs.Add(u"ByNameAndId", u"Name;ID", {});
  Defs.Add(u"ByName", u"name", {ixUnique});
  Defs.Add(u"Primary", u"ID", {ixPrimary, ixUnique});
  // Field lists match without regard to case or spaces after ";". An index with exactly the listed
  // fields wins over one that merely starts with them: "NAME" picks ByName, not ByNameAndId.
  EXPECT_EQ(Defs.FindIndexForFields(u"NAME").Name(), u"ByName");
  EXPECT_EQ(Defs.FindIndexForFields(u"Name; id").Name(), u"ByNameAndId");
  Defs.Items(1).SetFields(u"Nom");
  EXPECT_EQ(Defs.FindIndexForFields(u"Name").Name(), u"ByNameAndId");  // led by the field
  // "ID;Name" has no exact match and no index starts with those fields in that order, so the
  // non-raising lookup returns nullptr.
  EXPECT_EQ(Defs.GetIndexForFields(u"ID;Name"), nullptr);
  try {
    Defs.FindIndexForFields(u"Other");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"No index for fields 'Other'");
  }
  // Find also ignores case and throws EDatabaseError for an unknown name. Assign copies Fields and
  // Options.
  EXPECT_EQ(Defs.Find(u"primary").Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_THROW(Defs.Find(u"Missing"), EDatabaseError);
  TIndexDef Copy;
  Copy.Assign(Defs.Items(2));
  EXPECT_EQ(Copy.Fields(), u"ID");
  EXPECT_EQ(Copy.Options(), (TIndexOptions{ixPrimary, ixUnique}));
}

// Counts definition changes.
class TDefsDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  // Counts every definition change the defs report to their dataset.
  void DefChanged(TObject*) override { ++Changes; }
  int Changes = 0;
};

TEST(HostDefs, FieldDefsReportChangesOncePerBracketAndNumberThemselves) {
  TComponentPtr<TDefsDataSet> DS(TComponent::Create<TDefsDataSet>(nullptr));
  TFieldDefs& Defs = DS->FieldDefs();
  Defs.BeginUpdate();
  Defs.Add(u"A", ftInteger);
  Defs.Add(u"B", ftString, 10, true);
  Defs.EndUpdate();
  // Both Adds inside one BeginUpdate/EndUpdate bracket produce a single report.
  EXPECT_EQ(DS->Changes, 1);
  Defs.Items(0).SetSize(0);  // unchanged: no report
  EXPECT_EQ(DS->Changes, 1);
  Defs.Items(1).SetAttributes({faReadOnly});
  EXPECT_EQ(DS->Changes, 2);
  // FieldNo is the 1-based position in the list, so B is 2. Find ignores case.
  EXPECT_EQ(Defs.Find(u"b").FieldNo(), 2);
  EXPECT_TRUE(Defs.Find(u"B").Required());
  EXPECT_THROW(Defs.Items(2), EListError);
  EXPECT_EQ(Defs.IndexOf(u"C"), -1);
  // Update brings an out-of-date list back from the dataset.
  DS->Columns = {{u"X", ftLargeint, 0}};
  Defs.SetUpdated(false);
  // Update rebuilds the list from the dataset's current Columns only because Updated was cleared
  // first.
  Defs.Update();
  EXPECT_TRUE(Defs.Updated());
  ASSERT_EQ(Defs.Count(), 1);
  EXPECT_EQ(Defs.Items(0).DataType(), ftLargeint);
}

TEST(HostDefs, IndexDefsReportEveryChangeButNoUnchangedValue) {
  TComponentPtr<TDefsDataSet> DS(TComponent::Create<TDefsDataSet>(nullptr));
  TIndexDefs Defs(DS.get());
  TIndexDef* Def = Defs.Add(u"ByName", u"Name", {});
  // Adding to index defs bound to a dataset reports at once; there is no bracket here.
  EXPECT_EQ(DS->Changes, 1);
  TIndexDef Copy;
  // Each of the six setters reports once for a new value and not again when given the same value.
  // Assigning the blank Copy counts as one change as well.
  const std::function<void()> Changes[] = {
      [&] { Def->SetName(u"Other"); },      [&] { Def->SetFields(u"Name;ID"); }, [&] { Def->SetDescFields(u"ID"); },
      [&] { Def->SetCaseInsFields(u"Name"); }, [&] { Def->SetOptions({ixUnique}); }, [&] { Def->Assign(Copy); },
  };
  for (const auto& Change : Changes) {
    const int Before = DS->Changes;
    Change();
    EXPECT_EQ(DS->Changes, Before + 1);
    Change();  // the same value again
    EXPECT_EQ(DS->Changes, Before + 1);
  }
  Defs.AddIndexDef();
  // 1 from the Add plus 6 from the setters gives 7, and AddIndexDef makes 8.
  EXPECT_EQ(DS->Changes, 8);
  Defs.Clear();
  EXPECT_EQ(DS->Changes, 9);
  Defs.Clear();
  // Clearing an already empty list reports nothing.
  EXPECT_EQ(DS->Changes, 9);
}

// A connection that logs its steps.
class TLogConnection : public TCustomConnection {
 public:
  explicit TLogConnection(TComponent* AOwner) : TCustomConnection(AOwner) {
    BeforeConnect = [this](TObject*) { Log.push_back("BeforeConnect"); };
    AfterConnect = [this](TObject*) { Log.push_back("AfterConnect"); };
    BeforeDisconnect = [this](TObject*) { Log.push_back("BeforeDisconnect"); };
    AfterDisconnect = [this](TObject*) { Log.push_back("AfterDisconnect"); };
  }
  // Records FConnected straight after the setter, so a log shows whether setting Connected
  // connected at once.
  void SetConnectedLogged(bool Value) {
    SetConnected(Value);
    Log.push_back(std::string("Connected set, now ") + (FConnected ? "1" : "0"));
  }
  void Loaded() override {
    Log.push_back("Loaded");
    TCustomConnection::Loaded();
  }
  std::vector<std::string> Log;

 protected:
  bool GetConnected() override { return FConnected; }
  void DoConnect() override {
    Log.push_back("DoConnect");
    FConnected = true;
  }
  void DoDisconnect() override {
    Log.push_back("DoDisconnect");
    FConnected = false;
  }

 private:
  bool FConnected = false;
};

TEST(HostConnection, ConnectsInsideItsEventsOnlyOnAChange) {
  TComponentPtr<TLogConnection> C(TComponent::Create<TLogConnection>(nullptr));
  std::vector<bool> Told;
  TObject Client;
  C->RegisterClient(&Client, [&](TObject*, bool Connecting) { Told.push_back(Connecting); });
  // A second Open, or SetConnected(true), while connected runs no steps, and neither does a second
  // Close. The registered callback hears true once and false once.
  C->Open();
  C->Open();
  C->SetConnected(true);
  C->Close();
  C->Close();
  EXPECT_EQ(C->Log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "AfterConnect", "BeforeDisconnect",
                                              "DoDisconnect", "AfterDisconnect"}));
  EXPECT_EQ(Told, (std::vector<bool>{true, false}));
  auto DS = Numbers(1);
  C->RegisterClient(DS.get());
  C->RegisterClient(DS.get());
  // Registering the same dataset twice counts it once. The plain TObject client never counts as a
  // dataset.
  EXPECT_EQ(C->DataSetCount(), 1);
  EXPECT_EQ(C->DataSets(0), DS.get());
  C->UnRegisterClient(DS.get());
  C->UnRegisterClient(&Client);
  EXPECT_EQ(C->DataSetCount(), 0);
  EXPECT_THROW(C->DataSets(0), EListError);
  C->Open();
  // After the callback client is unregistered, reconnecting tells it nothing.
  EXPECT_EQ(Told.size(), 2u);
}

TEST(HostConnection, StoredConnectedConnectsInLoaded) {
  auto Root = ReadFormWithTrue<TLogConnection>(u"TLogConnection", u"Connected", &TLogConnection::SetConnectedLogged);
  ASSERT_NE(Root->Child, nullptr);
  // While the form is read, the Connected setter leaves the connection closed. The connect
  // sequence runs only after Loaded.
  EXPECT_EQ(Root->Child->Log, (std::vector<std::string>{"Connected set, now 0", "Loaded", "BeforeConnect", "DoConnect",
                                                        "AfterConnect"}));
}

TEST(HostDateTimeCore, DayNumbersAgainstPython) {
  std::ifstream In(::qrv::test::DataPath("days_known.txt"));
  ASSERT_TRUE(In) << "missing days_known.txt";
  int32_t Day, Lines = 0;
  std::string Iso;
  // Each line is "<day> <YYYY-MM-DD>". Both conversions must round-trip that pair, and the file
  // must hold exactly 400 lines.
  while (In >> Day >> Iso) {
    ++Lines;
    int32_t Y = 0, M = 0, D = 0;
    platform::DayToYearMonthDay(Day, Y, M, D);
    char Text[16];
    std::snprintf(Text, sizeof(Text), "%04d-%02d-%02d", Y, M, D);
    EXPECT_EQ(Text, Iso) << Day;
    int32_t Back = 0;
    EXPECT_TRUE(platform::YearMonthDayToDay(Y, M, D, Back));
    EXPECT_EQ(Back, Day) << Iso;
  }
  EXPECT_EQ(Lines, 400);
  int32_t Out = 0;
  // 1900 is not a leap year because it is divisible by 100 but not by 400. Year 10000 and month 13
  // are out of range too. All three return false.
  EXPECT_FALSE(platform::YearMonthDayToDay(1900, 2, 29, Out));
  EXPECT_FALSE(platform::YearMonthDayToDay(10000, 1, 1, Out));
  EXPECT_FALSE(platform::YearMonthDayToDay(2000, 13, 1, Out));
}

TEST(HostDateTimeCore, HostDateTimeAndTimestampBothWays) {
  struct Case {
    double DateTime;
    int64_t Timestamp;
  };
  // Every case fits timestamp ms = (whole days + 693594) * 86400000 + time of day. A negative date
  // keeps its fraction as a positive time. For example, -1.25 is day 693593 plus 0.25 day:
  // 59926435200000 + 21600000 = 59926456800000.
  for (Case C : {Case{0.0, 693594LL * 86400000}, Case{-1.25, 59926456800000LL}, Case{41187.0 + 55425.0 / 86400, 63485133825000LL},
                 Case{2958465.0, 3652059LL * 86400000}}) {
    EXPECT_EQ(platform::HostDateTimeToTimestamp(C.DateTime), C.Timestamp) << C.DateTime;
    EXPECT_DOUBLE_EQ(platform::TimestampToHostDateTime(C.Timestamp), C.DateTime);
  }
  EXPECT_EQ(platform::HostDateTimeToTimestamp(2958466.0), 0);  // after 9999-12-31
  EXPECT_EQ(platform::HostDateTimeToTimestamp(-693594.0), 0);  // before 0001-01-01
  // The time part ignores the sign of the date: 0.25 day = 21600000 ms.
  EXPECT_EQ(platform::HostDateTimeToTime(-1.25), 21600000);
  // 0.99999999999 day is 86399999.999 ms. That rounds to a full day and wraps to 0.
  EXPECT_EQ(platform::HostDateTimeToTime(0.99999999999), 0);  // rounds to midnight
}

}  // namespace
}  // namespace qrv::host::test
