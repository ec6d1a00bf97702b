// The table component over real local sessions: opening, indexes, keys,
// ranges, master/detail links, GotoCurrent and the engine's messages.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/qrvcursor.h"
#include "engine/qrvenginemgr.h"
#include "platform/qrvhost_datalink.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_formwriter.h"
#include "platform/qrvhost_strings.h"
#include "tests/components/qrvcomps_tablefixture.h"

namespace qrv::test {
namespace {

using host::dsBrowse;
using host::dsSetKey;
using host::EDatabaseError;
using host::TComponent;
using host::TComponentPtr;
using host::TDataSource;
using host::Variant;


// Scroll events of a dataset.
struct ScrollLog {
  // Before counts BeforeScroll calls and After counts AfterScroll calls, so tests can tell a
  // search that moved the cursor from one that only tried: a failed FindKey raises Before but not
  // After.
  int Before = 0;
  int After = 0;
  // Install replaces whatever scroll handlers the table had. The lambdas capture this, so the log
  // must outlive every later scroll of the table.
  void Install(TQRVTable& T) {
    T.BeforeScroll = [this](host::TDataSet*) { ++Before; };
    T.AfterScroll = [this](host::TDataSet*) { ++After; };
  }
};

// The values of one field over every record, in order.
std::vector<std::u16string> Column(TQRVTable& T, std::u16string_view Field) {
  // The walk starts with First and ends at Eof, so it moves the cursor, and callers that check a
  // position must set it again afterwards. Under a range or a master link, only the visible
  // records are collected.
  std::vector<std::u16string> Result;
  T.First();
  while (!T.Eof()) {
    Result.push_back(Text(T, Field));
    T.Next();
  }
  return Result;
}

class TableCompTest : public TableTest {
 protected:
  // VideoIdx with five rows: keys k1..k5, names out of order, two channels.
  TQRVTable* FilledVideoIdx() {
    // In primary order the keys are k1..k5. Under the Name index the order is alpha(k2),
    // bravo(k4), charlie(k5), delta(k1), echo(k3). By channel, c1 holds k2 and k4, c2 holds k1 and
    // k3, and c3 holds k5. The later tests' expected lists come from this layout.
    TQRVTable* T = OpenTable(u"VideoIdx");
    AppendVideo(*T, u"k1", u"delta", u"c2");
    AppendVideo(*T, u"k2", u"alpha", u"c1");
    AppendVideo(*T, u"k3", u"echo", u"c2");
    AppendVideo(*T, u"k4", u"bravo", u"c1");
    AppendVideo(*T, u"k5", u"charlie", u"c3");
    return T;
  }
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(TableCompTest, OpeningNeedsATableNameAndSplitsItAtTheFirstDot) {
  // With an empty table name, Open raises before any cursor exists, so the dataset stays inactive.
  TQRVTable* T = NewTable(u"");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->Open(); }), u"Missing table name");
  EXPECT_FALSE(T->Active());

  // Without a dot the schema is empty (the default one); with one the
  // schema comes first; with two the table name keeps the second dot.
  TQRVTable* Plain = OpenTable(u"VideoList");
  // With no index name set, the table opens on the index its handle reports as PrimaryKey.
  EXPECT_EQ(Plain->Handle()->ActiveIndexName(), u"PrimaryKey");
  TQRVTable* Dotted = OpenTable(u"Default.VideoList");
  EXPECT_TRUE(Dotted->Active());
  // The split gives schema Default and table Video.List, which fails to open. The test checks only
  // that the engine's message names the table part and that its code is nonzero.
  TQRVTable* TwoDots = NewTable(u"Default.Video.List");
  auto [Code, Message] = QRVErrorOf([&] { TwoDots->Open(); });
  EXPECT_NE(Message.find(u"Video.List"), std::u16string::npos) << platform::Utf16ToUtf8(Message);
  EXPECT_NE(Code, 0);
  // An unknown schema also fails, and here the message names the schema part.
  TQRVTable* NoSchema = NewTable(u"Nowhere.VideoList");
  auto [Code2, Message2] = QRVErrorOf([&] { NoSchema->Open(); });
  EXPECT_NE(Message2.find(u"Nowhere"), std::u16string::npos) << platform::Utf16ToUtf8(Message2);
  EXPECT_NE(Code2, 0);
}

TEST_F(TableCompTest, KeySizeAndIndexFieldCountFollowTheActiveIndex) {
  TQRVTable* T = OpenTable(u"VideoList");
  // VARCHAR(40): index size 43, one byte per ANSI character, less the two
  // length bytes.
  EXPECT_EQ(T->KeySize(), 42);
  EXPECT_EQ(T->IndexFieldCount(), 1);
  EXPECT_EQ(T->IndexFields(0)->FieldName(), u"VideoKey");
  // Valid positions run from 0 to IndexFieldCount()-1. With one index field, both 1 and -1 raise
  // the same error.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->IndexFields(1); }), u"Field index out of range");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->IndexFields(-1); }), u"Field index out of range");
  EXPECT_TRUE(T->GetIsIndexField(T->FieldByName(u"VideoKey")));
  EXPECT_FALSE(T->GetIsIndexField(T->FieldByName(u"Name")));
  // Once closed, KeySize and IndexFieldCount both answer 0, so they describe the open cursor only.
  T->Close();
  EXPECT_EQ(T->KeySize(), 0);
  EXPECT_EQ(T->IndexFieldCount(), 0);
}

// ---------------------------------------------------------------------------
// Indexes

TEST_F(TableCompTest, IndexDefsListTheKeysButNotTheTextIndex) {
  // The table is never opened. UpdateIndexDefs reads the definitions by itself, and the check of
  // Active further down confirms the dataset stays closed.
  TQRVTable* T = NewTable(u"VideoIdx");
  host::TIndexDefs& Defs = T->IndexDefs();
  T->UpdateIndexDefs();
  // Desc and CaseIns list the fields stored descending or compared without case. ChannelName has
  // both set for Name, which is why a later test finds "DELTA" and sees echo before delta within
  // c2.
  struct Expected {
    std::u16string Name, Fields, Desc, CaseIns;
    bool Primary;
  };
  const std::vector<Expected> Want = {
      {u"VideoIdxKey", u"VideoKey", u"", u"", true},
      {u"Name", u"Name", u"", u"", false},
      {u"Channel", u"Channel", u"", u"", false},
      {u"ChannelName", u"Channel;Name", u"Name", u"Name", false},
  };
  // ASSERT rather than EXPECT, so the loop never reads past the definitions actually present.
  ASSERT_EQ(Defs.Count(), static_cast<int32_t>(Want.size()));
  for (size_t I = 0; I < Want.size(); ++I) {
    const host::TIndexDef& D = Defs.Items(static_cast<int32_t>(I));
    SCOPED_TRACE(platform::Utf16ToUtf8(Want[I].Name));
    EXPECT_EQ(D.Name(), Want[I].Name);
    EXPECT_EQ(D.Fields(), Want[I].Fields);
    EXPECT_EQ(D.DescFields(), Want[I].Desc);
    EXPECT_EQ(D.CaseInsFields(), Want[I].CaseIns);
    EXPECT_EQ(D.Options().Contains(host::ixPrimary), Want[I].Primary);
    // No definition carries ixUnique, not even the primary one.
    EXPECT_FALSE(D.Options().Contains(host::ixUnique));
  }
  host::TStringList Names;
  T->GetIndexNames(Names);
  EXPECT_EQ(Names.Count(), 4);
  // The field definitions come from a cursor opened only to read them.
  EXPECT_EQ(T->FieldDefs().Count(), 17);
  EXPECT_EQ(T->FieldDefs().Items(16).Name(), u"VideoKey");
  EXPECT_FALSE(T->Active());

  // Reading index definitions needs a table name just as Open does, and fails with the same
  // message.
  TQRVTable* Nameless = NewTable(u"");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Nameless->UpdateIndexDefs(); }), u"Missing table name");
}

TEST_F(TableCompTest, ExclusiveAndTableNameWaitForTheTableToClose) {
  TQRVTable* T = OpenTable(u"VideoIdx");
  // The values it has pass while open.
  T->SetTableName(u"VideoIdx");
  T->SetExclusive(false);
  for (const std::function<void()>& Change : std::vector<std::function<void()>>{
           [&] { T->SetTableName(u"Channels"); }, [&] { T->SetExclusive(true); }})
    EXPECT_EQ(MessageOf<EDatabaseError>(Change), u"Cannot perform this operation on an open dataset");
  // The failed setters left both values untouched.
  EXPECT_EQ(T->TableName(), u"VideoIdx");
  EXPECT_FALSE(T->Exclusive());
  T->Close();
  host::TStringList Names;
  // Names is reused below, and the second read yields one name rather than five, so GetIndexNames
  // replaces the list's contents instead of appending to them.
  T->GetIndexNames(Names);
  EXPECT_EQ(Names.Count(), 4);
  // Another table's definitions are read afresh.
  T->SetTableName(u"Channels");
  EXPECT_FALSE(T->IndexDefs().Updated());
  T->GetIndexNames(Names);
  ASSERT_EQ(Names.Count(), 1);
  EXPECT_EQ(Names.Strings(0), u"ChannelKey");
}

// StoreDefs follows what the application does to the definitions, not
// what the table reads for itself.
TEST_F(TableCompTest, StoreDefsIsSetByTheApplicationsChangesOnly) {
  // Filling the definitions through these two calls counts as the table's own read, not as a
  // change by the application.
  auto ReadDefs = [](TQRVTable& T) {
    T.FieldDefs().Update();
    T.UpdateIndexDefs();
  };
  // Reads, an index switch, PSGetIndexDefs, a switch back and a change of table all happen here,
  // and none of them may set StoreDefs.
  TQRVTable* T = NewTable(u"VideoIdx");
  ReadDefs(*T);
  host::TStringList Names;
  T->GetIndexNames(Names);
  T->Open();
  T->SetIndexName(u"Name");
  T->PSGetIndexDefs({});
  T->SetIndexName(u"");
  T->Close();
  T->SetTableName(u"Channels");
  ReadDefs(*T);
  T->Open();
  EXPECT_FALSE(T->StoreDefs());

  struct Case {
    const char* What;
    std::function<void(TQRVTable&)> Change;
  };
  const Case Cases[] = {
      {"field definition added", [](TQRVTable& D) { D.FieldDefs().Add(u"Extra", host::ftInteger); }},
      {"field definition changed", [](TQRVTable& D) { D.FieldDefs().Items(1).SetSize(99); }},
      {"index definition added", [](TQRVTable& D) { D.IndexDefs().Add(u"Extra", u"Name", {}); }},
      {"index definition changed", [](TQRVTable& D) { D.IndexDefs().Items(1).SetFields(u"Channel"); }},
      {"index definitions cleared", [](TQRVTable& D) { D.IndexDefs().Clear(); }},
  };
  // Each case gets a fresh table, so one change cannot carry StoreDefs into the next case.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TQRVTable* Changed = NewTable(u"VideoIdx");
    ReadDefs(*Changed);
    C.Change(*Changed);
    EXPECT_TRUE(Changed->StoreDefs());
  }
}

TEST_F(TableCompTest, SwitchingTheIndexKeepsTheDatasetOpenAndRefetches) {
  TQRVTable* T = FilledVideoIdx();
  EXPECT_EQ(Column(*T, u"VideoKey"), (std::vector<std::u16string>{u"k1", u"k2", u"k3", u"k4", u"k5"}));
  // The index switch keeps the dataset active and refetches records in the new order, as the Name
  // column shows.
  T->SetIndexName(u"Name");
  EXPECT_TRUE(T->Active());
  EXPECT_EQ(T->IndexName(), u"Name");
  EXPECT_EQ(T->Handle()->ActiveIndexName(), u"Name");
  EXPECT_EQ(Column(*T, u"Name"),
            (std::vector<std::u16string>{u"alpha", u"bravo", u"charlie", u"delta", u"echo"}));

  // The same name again leaves the dataset where it stands.
  ASSERT_TRUE(T->FindKey({Str(u"charlie")}));
  ScrollLog Log;
  Log.Install(*T);
  // Setting the same index name again fires no scroll event and leaves the cursor on charlie.
  T->SetIndexName(u"Name");
  EXPECT_EQ(Text(*T, u"Name"), u"charlie");
  EXPECT_EQ(Log.Before + Log.After, 0);

  // By field list; the index name getter then answers empty.
  T->SetIndexFieldNames(u"Channel");
  EXPECT_EQ(T->IndexName(), u"");
  EXPECT_EQ(T->IndexFieldNames(), u"Channel");
  EXPECT_EQ(T->Handle()->ActiveIndexName(), u"Channel");
  // The sum is 42, the same key size as the VideoKey index of VideoList.
  EXPECT_EQ(T->KeySize(), 43 + 1 - 2 + 0);
  T->SetIndexFieldNames(u"Name");
  EXPECT_EQ(T->Handle()->ActiveIndexName(), u"Name");
  EXPECT_EQ(T->IndexFields(0)->FieldName(), u"Name");

  // Back to the primary key.
  T->SetIndexName(u"");
  EXPECT_EQ(T->Handle()->ActiveIndexName(), u"VideoIdxKey");
  EXPECT_EQ(Column(*T, u"VideoKey"), (std::vector<std::u16string>{u"k1", u"k2", u"k3", u"k4", u"k5"}));
}

TEST_F(TableCompTest, AnIndexChosenBeforeOpeningIsActiveAfterwards) {
  FilledVideoIdx();
  // The same value is chosen once by index name and once by field list. Each pass uses a new
  // component, which sees the rows appended through the one left open by FilledVideoIdx.
  for (auto [ByFields, Value] : std::vector<std::pair<bool, std::u16string>>{{false, u"Name"}, {true, u"Name"}}) {
    TQRVTable* T = NewTable(u"VideoIdx");
    if (ByFields)
      T->SetIndexFieldNames(Value);
    else
      T->SetIndexName(Value);
    T->Open();
    EXPECT_EQ(T->Handle()->ActiveIndexName(), u"Name");
    T->First();
    EXPECT_EQ(Text(*T, u"Name"), u"alpha");
  }
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(TableCompTest, FindKeyMovesOnlyWhenTheKeyExists) {
  TQRVTable* T = FilledVideoIdx();
  T->First();
  ScrollLog Log;
  Log.Install(*T);
  // A successful FindKey fires exactly one BeforeScroll and one AfterScroll.
  EXPECT_TRUE(T->FindKey({Str(u"k4")}));
  EXPECT_EQ(Text(*T, u"Name"), u"bravo");
  EXPECT_EQ(Log.Before, 1);
  EXPECT_EQ(Log.After, 1);

  // A missing key still fires BeforeScroll but not AfterScroll. The cursor goes back to bravo, and
  // the Next below lands on k5, showing it really sits at k4 in primary order.
  EXPECT_FALSE(T->FindKey({Str(u"k9")}));
  EXPECT_EQ(Text(*T, u"Name"), u"bravo");
  EXPECT_EQ(Log.Before, 2);
  EXPECT_EQ(Log.After, 1);
  T->Next();
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k5");
}

TEST_F(TableCompTest, FindKeyWithFewerValuesMatchesTheLeadingColumns) {
  TQRVTable* T = FilledVideoIdx();
  // Under ChannelName, channels ascend and names descend. c2 holds delta(k1) and echo(k3), so the
  // first c2 record is echo.
  T->SetIndexName(u"ChannelName");
  ASSERT_TRUE(T->FindKey({Str(u"c2")}));
  EXPECT_EQ(Text(*T, u"Channel"), u"c2");
  // Names descend within a channel.
  EXPECT_EQ(Text(*T, u"Name"), u"echo");
  // Name is compared without case in this index, so "DELTA" finds delta, whose key is k1.
  ASSERT_TRUE(T->FindKey({Str(u"c2"), Str(u"DELTA")}));
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k1");
  EXPECT_FALSE(T->FindKey({Str(u"c9")}));
}

// One component reopened over tables of other shapes reads and writes
// the columns of the table it stands on now.
TEST_F(TableCompTest, AReopenedComponentUsesTheColumnsOfItsNewTable) {
  // The row c7 is written through Channels' columns. After the switch to VideoIdx and back, it is
  // still found, which shows the data survived and the columns are rebound on each Open.
  TQRVTable* T = OpenTable(u"Channels");
  T->Append();
  T->FieldByName(u"Channel")->SetAsString(u"c7");
  T->FieldByName(u"Title")->SetAsString(u"seven");
  T->Post();
  ASSERT_TRUE(T->FindKey({Str(u"c7")}));
  EXPECT_EQ(Text(*T, u"Title"), u"seven");
  T->Close();
  T->SetTableName(u"VideoIdx");
  T->Open();
  AppendVideo(*T, u"k1", u"alpha", u"c2");
  ASSERT_TRUE(T->FindKey({Str(u"k1")}));
  EXPECT_EQ(Text(*T, u"Name"), u"alpha");
  EXPECT_EQ(Text(*T, u"Channel"), u"c2");
  T->Close();
  T->SetTableName(u"Channels");
  T->Open();
  ASSERT_TRUE(T->FindKey({Str(u"c7")}));
  EXPECT_EQ(Text(*T, u"Title"), u"seven");
}

// Each search takes its key from the fields of the index active at the
// time, however often the index changes while the table stays open.
TEST_F(TableCompTest, FindKeySearchesTheFieldsOfTheIndexActiveAtTheTime) {
  // The lone key value is matched against the first field of whichever index is active. Under
  // Name, "k2" finds nothing, and under the primary index "alpha" finds nothing. Under
  // ChannelName, "c1" covers alpha(k2) and bravo(k4); with names descending, bravo comes first and
  // the answer is k4.
  TQRVTable* T = FilledVideoIdx();
  struct Case {
    const char16_t* IndexName;
    const char16_t* Key;
    const char16_t* VideoKey;  // nullptr: not found
  };
  const Case Cases[] = {
      {u"Name", u"bravo", u"k4"}, {u"", u"k2", u"k2"},   {u"Name", u"k2", nullptr},
      {u"", u"alpha", nullptr},   {u"Name", u"delta", u"k1"}, {u"ChannelName", u"c1", u"k4"},
      {u"", u"k5", u"k5"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(std::u16string(C.IndexName) + u" " + C.Key));
    T->SetIndexName(C.IndexName);
    const bool Found = T->FindKey({Str(C.Key)});
    EXPECT_EQ(Found, C.VideoKey != nullptr);
    if (Found) {
      EXPECT_EQ(Text(*T, u"VideoKey"), C.VideoKey);
    }
  }
}

TEST_F(TableCompTest, FindNearestStopsAtTheNextKey) {
  TQRVTable* T = FilledVideoIdx();
  T->SetIndexName(u"Name");
  T->First();
  ScrollLog Log;
  Log.Install(*T);
  // The nearest record is the first one whose key is not below "c", which is charlie. Exactly one
  // AfterScroll fires.
  T->FindNearest({Str(u"c")});
  EXPECT_EQ(Text(*T, u"Name"), u"charlie");
  EXPECT_EQ(Log.After, 1);
  T->Next();
  EXPECT_EQ(Text(*T, u"Name"), u"delta");
  // On an exact match, FindNearest returns true and stays on that record.
  EXPECT_TRUE(T->FindNearest({Str(u"delta")}));
  EXPECT_EQ(Text(*T, u"Name"), u"delta");
  // Past the last key the nearest record is the last one.
  T->FindNearest({Str(u"zulu")});
  EXPECT_EQ(Text(*T, u"Name"), u"echo");
}

TEST_F(TableCompTest, SetKeyFieldWritesAndGotoKey) {
  TQRVTable* T = FilledVideoIdx();
  // KeyFieldCount is refused outside a key-editing state.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->KeyFieldCount(); }), u"Dataset not in edit or insert mode");
  T->SetKey();
  EXPECT_EQ(T->State(), dsSetKey);
  T->FieldByName(u"VideoKey")->SetAsString(u"k3");
  // Writing a key field does not raise the count. It stays 0 until SetKeyFieldCount sets it
  // explicitly.
  EXPECT_EQ(T->KeyFieldCount(), 0);
  T->SetKeyFieldCount(1);
  EXPECT_EQ(T->KeyFieldCount(), 1);
  // GotoKey leaves dsSetKey for dsBrowse and lands on k3, whose name is echo.
  EXPECT_TRUE(T->GotoKey());
  EXPECT_EQ(T->State(), dsBrowse);
  EXPECT_EQ(Text(*T, u"Name"), u"echo");

  // EditKey starts from the key in force; Cancel restores it.
  T->EditKey();
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k3");
  T->FieldByName(u"VideoKey")->SetAsString(u"k5");
  T->Cancel();
  EXPECT_EQ(T->State(), dsBrowse);
  T->First();
  EXPECT_TRUE(T->GotoKey());
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k3");

  // Post keeps the edited key.
  T->EditKey();
  T->FieldByName(u"VideoKey")->SetAsString(u"k5");
  T->Post();
  EXPECT_TRUE(T->GotoKey());
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k5");
}

// Persistent fields: a calculated one written while a key is edited stays
// inside the key's record part; an index column without a field cannot be
// reached.
TEST_F(TableCompTest, KeysWithPersistentAndCalculatedFields) {
  FilledVideoIdx();
  // A second component over the rows already filled, with persistent fields for Name and VideoKey
  // only, plus a calculated 30-character Label.
  TQRVTable* T = NewTable(u"VideoIdx");
  T->FieldDefs().Update();
  for (const char16_t* Name : {u"Name", u"VideoKey"}) T->FieldDefs().Find(Name).CreateField(T);
  auto* Label = TComponent::Create<host::TStringField>(T);
  Label->SetFieldName(u"Label");
  Label->SetSize(30);
  Label->SetFieldKind(host::fkCalculated);
  Label->SetDataSet(T);
  // Label is derived from Name on each record. For k3 it becomes "[echo]".
  T->OnCalcFields = [](host::TDataSet* D) {
    D->FieldByName(u"Label")->SetAsString(u"[" + D->FieldByName(u"Name")->AsString() + u"]");
  };
  T->Open();
  ASSERT_TRUE(T->FindKey({Str(u"k3")}));
  EXPECT_EQ(Text(*T, u"Label"), u"[echo]");
  T->SetKey();
  // The calculated field is filled to its full size while the key is edited. The key's search on
  // k2 is unaffected, and Label is recalculated afterwards to "[alpha]".
  Label->SetAsString(std::u16string(30, u'x'));
  T->FieldByName(u"VideoKey")->SetAsString(u"k2");
  EXPECT_TRUE(T->GotoKey());
  EXPECT_EQ(Text(*T, u"Label"), u"[alpha]");

  // Partial has a field only for Name. The primary index column VideoKey therefore has no field,
  // so both IndexFields(0) and FindKey raise.
  TQRVTable* Partial = NewTable(u"VideoIdx");
  Partial->FieldDefs().Update();
  Partial->FieldDefs().Find(u"Name").CreateField(Partial);
  Partial->Open();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Partial->IndexFields(0); }), u"Cannot access index field 'VideoKey'");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Partial->FindKey({Str(u"k1")}); }),
            u"Cannot access index field 'VideoKey'");
  // With the Name index active, every index column has a field and the search works.
  Partial->SetIndexName(u"Name");
  EXPECT_TRUE(Partial->FindKey({Str(u"bravo")}));
}

// ---------------------------------------------------------------------------
// Ranges

TEST_F(TableCompTest, SetRangeShowsOnlyTheRowsInTheRange) {
  TQRVTable* T = FilledVideoIdx();
  T->SetIndexName(u"Name");
  EXPECT_FALSE(T->Ranged());
  // Both ends are inclusive: bravo..delta yields bravo, charlie and delta, and RecordCount follows
  // the range.
  T->SetRange({Str(u"bravo")}, {Str(u"delta")});
  EXPECT_TRUE(T->Ranged());
  EXPECT_EQ(Column(*T, u"Name"), (std::vector<std::u16string>{u"bravo", u"charlie", u"delta"}));
  EXPECT_EQ(T->RecordCount(), 3);

  // The same range again touches neither the cursor nor the position.
  T->First();
  T->Next();
  ScrollLog Log;
  Log.Install(*T);
  T->SetRange({Str(u"bravo")}, {Str(u"delta")});
  EXPECT_EQ(Text(*T, u"Name"), u"charlie");
  EXPECT_EQ(Log.Before, 0);

  T->CancelRange();
  EXPECT_FALSE(T->Ranged());
  EXPECT_EQ(Column(*T, u"Name").size(), 5u);

  // Start and end edited as keys.
  T->SetRangeStart();
  T->FieldByName(u"Name")->SetAsString(u"d");
  T->SetRangeEnd();
  T->FieldByName(u"Name")->SetAsString(u"z");
  T->ApplyRange();
  EXPECT_EQ(Column(*T, u"Name"), (std::vector<std::u16string>{u"delta", u"echo"}));
  // The end edited from where it stands.
  T->EditRangeEnd();
  EXPECT_EQ(Text(*T, u"Name"), u"z");
  T->FieldByName(u"Name")->SetAsString(u"dz");
  T->ApplyRange();
  EXPECT_EQ(Column(*T, u"Name"), (std::vector<std::u16string>{u"delta"}));
  EXPECT_TRUE(T->Ranged());
  // Closing the dataset drops the range.
  T->Close();
  EXPECT_FALSE(T->Ranged());
}

// ---------------------------------------------------------------------------
// Master/detail

TEST_F(TableCompTest, ADetailFollowsItsMaster) {
  FilledVideoIdx();
  TQRVTable* Master = OpenTable(u"Channels");
  // The master holds c1, c2 and c3 in that order, matching the channels of the filled rows.
  for (const char16_t* C : {u"c1", u"c2", u"c3"}) {
    Master->Append();
    Master->FieldByName(u"Channel")->SetAsString(C);
    Master->Post();
  }
  TComponentPtr<TDataSource> Source(TComponent::Create<TDataSource>(nullptr));
  Source->SetDataSet(Master);
  TQRVTable* Detail = NewTable(u"VideoIdx");
  Detail->SetIndexName(u"Channel");
  Detail->SetMasterSource(Source.get());
  Detail->SetMasterFields(u"Channel");
  Detail->Open();
  // Each master move refilters the detail: c1 shows k2 and k4, c2 shows k1 and k3, and c3 shows
  // k5.
  Master->First();
  EXPECT_EQ(Column(*Detail, u"VideoKey"), (std::vector<std::u16string>{u"k2", u"k4"}));
  Master->Next();
  EXPECT_EQ(Column(*Detail, u"VideoKey"), (std::vector<std::u16string>{u"k1", u"k3"}));
  Master->Last();
  EXPECT_EQ(Column(*Detail, u"VideoKey"), (std::vector<std::u16string>{u"k5"}));

  // A new detail record takes the master's values.
  Detail->Append();
  EXPECT_EQ(Text(*Detail, u"Channel"), u"c3");
  Detail->Cancel();

  // The link fields come back as the master's and the detail's own Channel field objects, one
  // each.
  std::vector<host::TField*> MasterFields, DetailFields;
  Detail->GetDetailLinkFields(MasterFields, DetailFields);
  ASSERT_EQ(MasterFields.size(), 1u);
  EXPECT_EQ(MasterFields[0], Master->FieldByName(u"Channel"));
  ASSERT_EQ(DetailFields.size(), 1u);
  EXPECT_EQ(DetailFields[0], Detail->FieldByName(u"Channel"));

  // A source over the detail itself would link it to itself.
  TComponentPtr<TDataSource> Own(TComponent::Create<TDataSource>(nullptr));
  Own->SetDataSet(Detail);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Detail->SetMasterSource(Own.get()); }),
            u"Circular datalinks are not allowed");
  Detail->Close();
}

// ---------------------------------------------------------------------------
// GotoCurrent and counts

TEST_F(TableCompTest, GotoCurrentLandsOnTheOtherTablesRecord) {
  TQRVTable* T = OpenTable(u"VideoList");
  // Four rows, k1..k4, appended with the two-argument helper. PhysicalRecordCount reports all
  // four.
  for (int I = 1; I <= 4; ++I) AppendVideo(*T, u"k" + std::u16string(1, char16_t(u'0' + I)), u"n");
  EXPECT_EQ(T->PhysicalRecordCount(), 4);
  TQRVTable* Other = OpenTable(u"VideoList");
  ASSERT_TRUE(Other->FindKey({Str(u"k3")}));
  T->First();
  // GotoCurrent moves T onto the record the other component over the same table sits on, k3.
  T->GotoCurrent(Other);
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k3");

  TQRVTable* Idx = OpenTable(u"VideoIdx");
  // A component over a different table is refused.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { T->GotoCurrent(Idx); }),
            u"Source and destination tables are incompatible");
}

// ---------------------------------------------------------------------------
// Forms

// A form holding tables; its methods take the tables' message events.
class TTableForm : public host::TComponent {
 public:
  using host::TComponent::TComponent;
  // Each handler appends a tagged line to Seen, so a test can check both the order of calls and
  // their arguments.
  void TableProgress(host::TObject*, int32_t Percent, bool&) { Seen.push_back("progress " + std::to_string(Percent)); }
  void TableStatus(host::TObject*, const std::u16string& M) { Seen.push_back("status " + platform::Utf16ToUtf8(M)); }
  void TableLog(host::TObject*, const std::u16string& M) { Seen.push_back("log " + platform::Utf16ToUtf8(M)); }
  // A linear scan over the owned components by name, returning nullptr when none matches.
  host::TComponent* Find(std::u16string_view Name) const {
    for (int32_t I = 0; I < ComponentCount(); ++I)
      if (Components(I)->Name() == Name) return Components(I);
    return nullptr;
  }
  std::vector<std::string> Seen;
};

// The three methods are registered under the names the form text uses, so entries such as
// OnProgress = TableProgress can be resolved. The static initializer registers them once, however
// often this is called.
const host::TClassDescriptor& TableFormClass() {
  static host::TClassOf<TTableForm> C(u"TTableForm");
  static const bool Described = [] {
    C.Method<TQRVProgressNotifyEvent>(u"TableProgress", &TTableForm::TableProgress)
        .Method<TQRVMessageEvent>(u"TableStatus", &TTableForm::TableStatus)
        .Method<TQRVMessageEvent>(u"TableLog", &TTableForm::TableLog);
    return true;
  }();
  (void)Described;
  return C;
}

// Every attribute of every field or index definition, one line each.
std::string FieldDefsText(TQRVTable& T) {
  std::string Result;
  for (int32_t I = 0; I < T.FieldDefs().Count(); ++I) {
    const host::TFieldDef& D = T.FieldDefs().Items(I);
    Result += platform::Utf16ToUtf8(D.Name()) + " " + std::to_string(D.DataType()) + " " + std::to_string(D.Size()) +
              " " + std::to_string(D.Required()) + std::to_string(D.InternalCalcField()) + " " +
              std::to_string(D.Attributes().Bits()) + " " + std::to_string(D.FieldNo()) + "\n";
  }
  return Result;
}
// One line per index definition: name, fields, descending fields, case-insensitive fields and
// option bits.
std::string IndexDefsText(TQRVTable& T) {
  std::string Result;
  for (int32_t I = 0; I < T.IndexDefs().Count(); ++I) {
    const host::TIndexDef& D = T.IndexDefs().Items(I);
    Result += platform::Utf16ToUtf8(D.Name() + u" " + D.Fields() + u" " + D.DescFields() + u" " + D.CaseInsFields()) +
              " " + std::to_string(D.Options().Bits()) + "\n";
  }
  return Result;
}

class TableFormTest : public TableCompTest {
 protected:
  // Registering the classes lets the reader create TQRVTable, TDataSource and
  // TRecordingUpdateObject from their names in the text. The descriptor for the update object is
  // static, so it outlives each test.
  void SetUp() override {
    TableCompTest::SetUp();
    static host::TClassOf<TRecordingUpdateObject> Updates(u"TRecordingUpdateObject");
    for (const host::TClassDescriptor* C : {&QRVTableClass(), &host::DataSourceClass(),
                                            static_cast<const host::TClassDescriptor*>(&Updates)})
      host::RegisterClass(*C);
  }
  TComponentPtr<TTableForm> ReadForm(std::u16string_view Text) {
    TComponentPtr<TTableForm> Form(TComponent::Create<TTableForm>(nullptr));
    host::ReadComponentText(*Form, TableFormClass(), Text);
    return Form;
  }
  // A table named Name over TableName in this world, owned by Form.
  TQRVTable* FormTable(TTableForm& Form, const std::u16string& Name, const std::u16string& TableName) {
    auto* Table = TComponent::Create<TQRVTable>(&Form);
    Table->SetName(Name);
    Table->SetSessionName(FWorld.Session->SessionName());
    Table->SetDatabaseName(FWorld.Database->DatabaseName());
    Table->SetTableName(TableName);
    return Table;
  }
  // The name matches the header line expected in the written text.
  static TComponentPtr<TTableForm> NewForm() {
    TComponentPtr<TTableForm> Form(TComponent::Create<TTableForm>(nullptr));
    Form->SetName(u"TableForm");
    return Form;
  }
};

TEST_F(TableFormTest, AnyFormReadsTheTablesPublishedProperties) {
  // The filled component is closed before the form's Detail opens the same table with Exclusive =
  // True.
  FilledVideoIdx()->Close();
  TQRVTable* Master = OpenTable(u"Channels");
  for (const char16_t* C : {u"c1", u"c2"}) {
    Master->Append();
    Master->FieldByName(u"Channel")->SetAsString(C);
    Master->Post();
  }
  Master->Close();
  // Detail refers to MasterSource and Updates, which appear later in the text, so the reader must
  // resolve references to components read after the one naming them.
  TComponentPtr<TTableForm> Form = ReadForm(uR"(object TableForm: TTableForm
  object Detail: TQRVTable
    DatabaseName = 'VostrelS1'
    SessionName = 'S1'
    Exclusive = True
    IndexFieldNames = 'Channel'
    MasterFields = 'Channel'
    MasterSource = MasterSource
    TableName = 'VideoIdx'
    StoreDefs = True
    UpdateObject = Updates
    OnProgress = TableProgress
    OnStatusMessage = TableStatus
    OnLogMessage = TableLog
  end
  object Master: TQRVTable
    DatabaseName = 'VostrelS1'
    SessionName = 'S1'
    IndexName = 'ChannelKey'
    TableName = 'Channels'
  end
  object MasterSource: TDataSource
    DataSet = Master
  end
  object Updates: TRecordingUpdateObject
  end
end
)");
  auto* Detail = dynamic_cast<TQRVTable*>(Form->Find(u"Detail"));
  auto* FormMaster = dynamic_cast<TQRVTable*>(Form->Find(u"Master"));
  auto* Source = dynamic_cast<TDataSource*>(Form->Find(u"MasterSource"));
  ASSERT_NE(Detail, nullptr);
  ASSERT_NE(FormMaster, nullptr);
  ASSERT_NE(Source, nullptr);
  EXPECT_EQ(Detail->DatabaseName(), u"VostrelS1");
  EXPECT_EQ(Detail->SessionName(), u"S1");
  EXPECT_TRUE(Detail->Exclusive());
  EXPECT_EQ(Detail->IndexFieldNames(), u"Channel");
  // IndexFieldNames was given, so IndexName reads empty.
  EXPECT_EQ(Detail->IndexName(), u"");
  EXPECT_EQ(FormMaster->IndexName(), u"ChannelKey");
  EXPECT_EQ(Detail->MasterFields(), u"Channel");
  EXPECT_EQ(Detail->MasterSource(), Source);
  EXPECT_EQ(Source->DataSet(), FormMaster);
  EXPECT_EQ(Detail->TableName(), u"VideoIdx");
  EXPECT_TRUE(Detail->StoreDefs());
  EXPECT_EQ(Detail->UpdateObject(), Form->Find(u"Updates"));
  EXPECT_FALSE(FormMaster->StoreDefs());
  EXPECT_FALSE(FormMaster->Exclusive());
  bool Continue = true;
  // Calling the events directly shows they were bound to the form's methods, with the arguments
  // passed through unchanged.
  Detail->OnProgress(Detail, 40, Continue);
  Detail->OnStatusMessage(Detail, u"s");
  Detail->OnLogMessage(Detail, u"l");
  EXPECT_EQ(Form->Seen, (std::vector<std::string>{"progress 40", "status s", "log l"}));

  // The link works as read: the detail shows the master's channel.
  FormMaster->Open();
  Detail->Open();
  EXPECT_EQ(Column(*Detail, u"VideoKey"), (std::vector<std::u16string>{u"k2", u"k4"}));
  FormMaster->Next();
  EXPECT_EQ(Column(*Detail, u"VideoKey"), (std::vector<std::u16string>{u"k1", u"k3"}));
  // Opened exclusively, as stored.
  EXPECT_THROW(OpenTable(u"VideoIdx"), EQRVError);
}

TEST_F(TableFormTest, DefinitionsAreWrittenOnlyWithStoreDefsAndReadBackTheSame) {
  TComponentPtr<TTableForm> Form = NewForm();
  TQRVTable* T = FormTable(*Form, u"Channels", u"Channels");
  T->FieldDefs().Update();
  T->UpdateIndexDefs();
  // Definitions read by the table itself leave StoreDefs off, so nothing of them is written.
  EXPECT_FALSE(T->StoreDefs());
  const std::u16string Bare = host::WriteComponentText(*Form, TableFormClass());
  EXPECT_EQ(Bare, u"object TableForm: TTableForm\r\n"
                  u"  object Channels: TQRVTable\r\n"
                  u"    DatabaseName = 'VostrelS1'\r\n"
                  u"    SessionName = 'S1'\r\n"
                  u"    TableName = 'Channels'\r\n"
                  u"  end\r\n"
                  u"end\r\n")
      << platform::Utf16ToUtf8(Bare);

  // With StoreDefs on, FieldDefs and IndexDefs are written between SessionName and TableName, and
  // StoreDefs follows TableName. Lines end in CRLF.
  T->SetStoreDefs(true);
  const std::u16string Stored = host::WriteComponentText(*Form, TableFormClass());
  EXPECT_EQ(Stored, u"object TableForm: TTableForm\r\n"
                    u"  object Channels: TQRVTable\r\n"
                    u"    DatabaseName = 'VostrelS1'\r\n"
                    u"    SessionName = 'S1'\r\n"
                    u"    FieldDefs = <\r\n"
                    u"      item\r\n"
                    u"        Name = 'Channel'\r\n"
                    u"        DataType = ftString\r\n"
                    u"        Size = 40\r\n"
                    u"      end\r\n"
                    u"      item\r\n"
                    u"        Name = 'Title'\r\n"
                    u"        DataType = ftString\r\n"
                    u"        Size = 40\r\n"
                    u"      end>\r\n"
                    u"    IndexDefs = <\r\n"
                    u"      item\r\n"
                    u"        Name = 'ChannelKey'\r\n"
                    u"        Fields = 'Channel'\r\n"
                    u"        Options = [ixPrimary]\r\n"
                    u"      end>\r\n"
                    u"    TableName = 'Channels'\r\n"
                    u"    StoreDefs = True\r\n"
                    u"  end\r\n"
                    u"end\r\n")
      << platform::Utf16ToUtf8(Stored);

  // A table of more kinds of definitions: every field and index definition
  // comes back as it was, without the table being opened.
  TQRVTable* Videos = FormTable(*Form, u"Videos", u"VideoIdx");
  // Marking field 0 required and giving field 1 an attribute are application changes, so StoreDefs
  // becomes true without being set.
  Videos->SetIndexName(u"ChannelName");
  Videos->FieldDefs().Update();
  Videos->UpdateIndexDefs();
  Videos->FieldDefs().Items(0).SetRequired(true);
  Videos->FieldDefs().Items(1).SetAttributes({host::faReadOnly});
  EXPECT_TRUE(Videos->StoreDefs());
  // The text is written and read into a new form. The copy stays closed, yet its definitions match
  // the original's line for line.
  TComponentPtr<TTableForm> Copy = ReadForm(host::WriteComponentText(*Form, TableFormClass()));
  auto* Read = dynamic_cast<TQRVTable*>(Copy->Find(u"Videos"));
  ASSERT_NE(Read, nullptr);
  EXPECT_FALSE(Read->Active());
  EXPECT_TRUE(Read->StoreDefs());
  EXPECT_EQ(Read->IndexName(), u"ChannelName");
  EXPECT_EQ(FieldDefsText(*Read), FieldDefsText(*Videos));
  EXPECT_EQ(IndexDefsText(*Read), IndexDefsText(*Videos));
  EXPECT_EQ(Read->FieldDefs().Count(), 17);
  EXPECT_TRUE(Read->FieldDefs().Items(0).Required());
  EXPECT_EQ(Read->IndexDefs().Count(), 4);
  EXPECT_EQ(Read->IndexDefs().Items(3).CaseInsFields(), u"Name");

  // With StoreDefs and empty definitions nothing of them is written; nor
  // with definitions and StoreDefs off.
  struct Case {
    const char* What;
    bool StoreDefs;
    bool ReadDefs;
  };
  // "empty" has StoreDefs on but no definitions, and "not stored" has definitions but StoreDefs
  // off. Neither writes FieldDefs or IndexDefs, and only the first writes StoreDefs = True.
  for (const Case& C : {Case{"empty", true, false}, Case{"not stored", false, true}}) {
    SCOPED_TRACE(C.What);
    TComponentPtr<TTableForm> Other = NewForm();
    TQRVTable* O = FormTable(*Other, u"Channels", u"Channels");
    if (C.ReadDefs) {
      O->FieldDefs().Update();
      O->UpdateIndexDefs();
    }
    O->SetStoreDefs(C.StoreDefs);
    const std::u16string Text = host::WriteComponentText(*Other, TableFormClass());
    EXPECT_EQ(Text.find(u"FieldDefs"), std::u16string::npos);
    EXPECT_EQ(Text.find(u"IndexDefs"), std::u16string::npos);
    EXPECT_EQ(Text.find(u"StoreDefs = True") != std::u16string::npos, C.StoreDefs);
  }
}

// ---------------------------------------------------------------------------
// Engine messages during posts

// Records whether the session's handlers were bound while the framework
// checked the required fields, which happens inside the post.
class ProbeTable : public TQRVTable {
 public:
  using TQRVTable::TQRVTable;
  // Each read of field data first runs Probe, then defers to the table's own read.
  bool GetFieldData(host::TField* Field, void* Buffer) override {
    if (Probe) Probe();
    return TQRVTable::GetFieldData(Field, Buffer);
  }
  std::function<void()> Probe;
};

TEST_F(TableCompTest, PostBindsTheTablesMessageHandlersForItsDuration) {
  // The component has no owner, so Owned takes it and frees it at the end of the test.
  auto* T = TComponent::Create<ProbeTable>(nullptr);
  TComponentPtr<ProbeTable> Owned(T);
  T->SetSessionName(u"S1");
  T->SetDatabaseName(FWorld.Database->DatabaseName());
  T->SetTableName(u"VideoList");
  T->Open();
  // H is the session's engine manager, where the table's handlers are expected only while a post
  // runs.
  TQRVEngineSessionManager& H = *FWorld.Session->Handle();
  std::vector<std::string> Seen;
  T->OnProgress = [&](host::TObject*, int32_t Percent, bool&) { Seen.push_back("progress " + std::to_string(Percent)); };
  T->OnStatusMessage = [&](host::TObject*, const std::u16string& M) { Seen.push_back("status " + platform::Utf16ToUtf8(M)); };
  T->OnLogMessage = [&](host::TObject*, const std::u16string& M) { Seen.push_back("log " + platform::Utf16ToUtf8(M)); };
  bool Bound = false;
  // Probe acts only when all three handlers are bound on the manager. It calls them so the table's
  // own events record what reaches them.
  T->Probe = [&] {
    if (!H.OnProgress() || !H.OnStatusMessage() || !H.OnLogMessage()) return;
    Bound = true;
    bool Continue = true;
    H.OnProgress()(50, Continue);
    H.OnStatusMessage()(u"writing");
    H.OnLogMessage()(u"logged");
  };
  T->Append();
  // Marking VideoKey required makes the post's required-field check read it through GetFieldData,
  // which is where Probe runs.
  T->FieldByName(u"VideoKey")->SetRequired(true);
  T->FieldByName(u"VideoKey")->SetAsString(u"k1");
  T->Post();
  EXPECT_TRUE(Bound);
  EXPECT_EQ(Seen, (std::vector<std::string>{"progress 50", "status writing", "log logged"}));
  // After the post, all three handlers are unbound again.
  EXPECT_FALSE(H.OnProgress());
  EXPECT_FALSE(H.OnStatusMessage());
  EXPECT_FALSE(H.OnLogMessage());

  // A failing post clears them too.
  Bound = false;
  // A second k1 makes Post throw. Bound shows the handlers were in place during that post, and the
  // checks after it show they were cleared despite the failure.
  T->Append();
  T->FieldByName(u"VideoKey")->SetAsString(u"k1");
  EXPECT_THROW(T->Post(), EQRVError);
  EXPECT_TRUE(Bound);
  EXPECT_FALSE(H.OnProgress());
  EXPECT_FALSE(H.OnStatusMessage());
  EXPECT_FALSE(H.OnLogMessage());
  // Cancel ends the insert that the failed Post left open.
  T->Cancel();
}

}  // namespace
}  // namespace qrv::test
