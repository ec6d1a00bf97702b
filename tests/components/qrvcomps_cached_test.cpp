// Cached updates of the engine's datasets and their rows through host
// streams, driven through the table component over real local sessions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/qrvcursor.h"
#include "platform/qrvhost_datalink.h"
#include "platform/qrvhost_dataset.h"
#include "tests/components/qrvcomps_tablefixture.h"
#include "tests/platform/qrvhost_memstream.h"

namespace qrv::test {
namespace {

using host::Variant;

using KeyList = std::vector<std::u16string>;

// Adds two helpers to TableTest: one fills VideoList with four rows, and one reads the table
// through the second session to see what has really been written.
class CachedTest : public TableTest {
 protected:
  // VideoList with k1..k4 (channels c1, c2, c1, c2), open.
  TQRVTable* Filled() {
    // Each append goes straight to the table, since caching has not begun yet. First then leaves
    // the cursor on k1, so a test that edits or deletes without moving acts on that row.
    TQRVTable* T = OpenTable(u"VideoList");
    AppendVideo(*T, u"k1", u"n1", u"c1");
    AppendVideo(*T, u"k2", u"n2", u"c2");
    AppendVideo(*T, u"k3", u"n3", u"c1");
    AppendVideo(*T, u"k4", u"n4", u"c2");
    T->First();
    return T;
  }
  // The keys another session's table sees.
  KeyList SeenElsewhere() {
    // A new table is opened and closed on each call, so the keys reflect what the table holds at
    // that moment and never a cached view.
    TQRVTable* Other = Second().NewTable(u"VideoList");
    Other->Open();
    KeyList Keys = ShownKeys(*Other);
    Other->Close();
    return Keys;
  }
};

TEST_F(CachedTest, ChangesStayPrivateUntilAppliedAndThenReachOtherSessions) {
  TQRVTable* T = Filled();
  // From here on, edits, deletes and appends go only to this table's cache.
  T->BeginCachedUpdates();
  EXPECT_TRUE(T->CachingUpdates());
  ASSERT_TRUE(T->Locate(u"VideoKey", Str(u"k2"), {}));
  T->Edit();
  T->FieldByName(u"Name")->SetAsString(u"renamed");
  T->Post();
  ASSERT_TRUE(T->Locate(u"VideoKey", Str(u"k3"), {}));
  T->Delete();
  AppendVideo(*T, u"k5", u"n5");
  // Traced: k2 is renamed and stays, k3 is deleted and k5 is appended, giving k1 k2 k4 k5. The
  // second session still lists the four original keys.
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k1", u"k2", u"k4", u"k5"}));
  EXPECT_EQ(SeenElsewhere(), (KeyList{u"k1", u"k2", u"k3", u"k4"}));

  // Applying writes the cache to the table and ends caching. Both views then agree, and the second
  // session reads the new name of k2.
  T->ApplyCachedUpdates();
  EXPECT_FALSE(T->CachingUpdates());
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k1", u"k2", u"k4", u"k5"}));
  EXPECT_EQ(SeenElsewhere(), (KeyList{u"k1", u"k2", u"k4", u"k5"}));
  TQRVTable* Other = Second().NewTable(u"VideoList");
  Other->Open();
  ASSERT_TRUE(Other->Locate(u"VideoKey", Str(u"k2"), {}));
  EXPECT_EQ(Text(*Other, u"Name"), u"renamed");
}

TEST_F(CachedTest, CancelDropsTheChanges) {
  TQRVTable* T = Filled();
  T->BeginCachedUpdates();
  T->First();
  T->Delete();
  AppendVideo(*T, u"k9", u"n9");
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k3", u"k4", u"k9"}));
  // The delete of k1 and the append of k9 are both dropped, so this table and the other session
  // show k1..k4 again.
  T->CancelCachedUpdates();
  EXPECT_FALSE(T->CachingUpdates());
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k1", u"k2", u"k3", u"k4"}));
  EXPECT_EQ(SeenElsewhere(), (KeyList{u"k1", u"k2", u"k3", u"k4"}));
  // Nothing to apply or cancel outside caching.
  T->ApplyCachedUpdates();
  T->CancelCachedUpdates();
  EXPECT_EQ(ShownKeys(*T).size(), 4u);
}

TEST_F(CachedTest, CachingShowsEveryRowAndEndingRestoresTheFilter) {
  TQRVTable* T = Filled();
  T->SetFilter(u"Channel = 'c2'");
  T->SetFiltered(true);
  ASSERT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k4"}));
  // The cache holds the rows the filter let through, shown unfiltered: a
  // row edited out of the filter stays in view.
  T->BeginCachedUpdates();
  // Beginning caching clears both Filtered and the filter text, yet the cache holds only k2 and
  // k4, the rows the filter passed.
  EXPECT_FALSE(T->Filtered());
  EXPECT_EQ(T->Filter(), u"");
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k4"}));
  T->First();
  T->Edit();
  // k2 moves to channel c1 and no longer matches the old filter, but it stays listed because no
  // filter is active while caching.
  T->FieldByName(u"Channel")->SetAsString(u"c1");
  T->Post();
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k4"}));
  // Cancelling puts back the saved filter text and the Filtered flag. Since the edit to k2 is
  // dropped, k2 matches again.
  T->CancelCachedUpdates();
  EXPECT_TRUE(T->Filtered());
  EXPECT_EQ(T->Filter(), u"Channel = 'c2'");
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k4"}));

  // A record filter comes back as well, after an apply.
  T->SetFiltered(false);
  T->SetFilter(u"");
  T->SetOnFilterRecord([](host::TDataSet* D, bool& Accept) { Accept = D->FieldByName(u"Name")->AsString() != u"n1"; });
  T->SetFiltered(true);
  ASSERT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k3", u"k4"}));
  T->BeginCachedUpdates();
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k3", u"k4"}));
  // k0 has the name n1, which the record filter rejects. After the apply it is written but hidden,
  // and it only shows once filtering is switched off, giving five rows.
  AppendVideo(*T, u"k0", u"n1");
  T->ApplyCachedUpdates();
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k2", u"k3", u"k4"}));
  T->SetFiltered(false);
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k0", u"k1", u"k2", u"k3", u"k4"}));
}

TEST_F(CachedTest, AFailedApplyKeepsCachingAndASecondApplySucceeds) {
  TQRVTable* T = Filled();
  T->BeginCachedUpdates();
  // Another session writes k5 after the cache was loaded.
  TQRVTable* Other = Second().NewTable(u"VideoList");
  Other->Open();
  AppendVideo(*Other, u"k5", u"theirs");
  Other->Close();
  // T's cache was loaded before the other session wrote k5, so T's own k5 clashes only when it is
  // applied.
  AppendVideo(*T, u"k5", u"twin");
  AppendVideo(*T, u"k6", u"n6");
  // The apply throws and caching stays on. The second session sees k5 but not k6, so none of T's
  // cached rows reached the table. The expected code is 1305.
  const auto [Code, Message] = QRVErrorOf([&] { T->ApplyCachedUpdates(); });
  EXPECT_NE(Code, 0);
  EXPECT_NE(Code, EQRVError::OtherErrorCode);
  EXPECT_TRUE(T->CachingUpdates());
  EXPECT_EQ(SeenElsewhere(), (KeyList{u"k1", u"k2", u"k3", u"k4", u"k5"}));
  EXPECT_EQ(Code, 1305);
  EXPECT_NE(Message.find(u"Duplicate key k5"), std::u16string::npos);
  // Mend the clash (the other session's row goes) and apply again.
  Other = Second().NewTable(u"VideoList");
  Other->Open();
  ASSERT_TRUE(Other->Locate(u"VideoKey", Str(u"k5"), {}));
  Other->Delete();
  Other->Close();
  T->ApplyCachedUpdates();
  EXPECT_FALSE(T->CachingUpdates());
  EXPECT_EQ(SeenElsewhere(), (KeyList{u"k1", u"k2", u"k3", u"k4", u"k5", u"k6"}));
  ASSERT_TRUE(T->Locate(u"VideoKey", Str(u"k5"), {}));
  EXPECT_EQ(Text(*T, u"Name"), u"twin");
}

TEST_F(CachedTest, RefreshWhileCachingReloadsTheCacheAndCloseEndsCaching) {
  TQRVTable* T = Filled();
  T->BeginCachedUpdates();
  TQRVTable* Other = Second().NewTable(u"VideoList");
  Other->Open();
  AppendVideo(*Other, u"k8", u"n8");
  // Refresh while caching reloads the cache from the table. It picks up k8 appended by the other
  // session, and caching stays on.
  T->Refresh();
  EXPECT_TRUE(T->CachingUpdates());
  EXPECT_EQ(ShownKeys(*T), (KeyList{u"k1", u"k2", u"k3", u"k4", u"k8"}));
  // Closing ends caching. On reopening, the five rows include k8, which was written directly by
  // the other session.
  T->Close();
  EXPECT_FALSE(T->CachingUpdates());
  T->Open();
  EXPECT_EQ(ShownKeys(*T).size(), 5u);
}

TEST_F(CachedTest, ARangeAndAMasterLinkRestAsideWhileCaching) {
  TQRVTable* Videos = OpenTable(u"VideoIdx");
  AppendVideo(*Videos, u"k1", u"n1", u"c1");
  AppendVideo(*Videos, u"k2", u"n2", u"c2");
  AppendVideo(*Videos, u"k3", u"n3", u"c1");
  AppendVideo(*Videos, u"k4", u"n4", u"c2");
  Videos->Close();

  // A range: the cache holds the rows in it, shown without a range; the
  // range is back afterwards over the rows written.
  TQRVTable* Ranged = NewTable(u"VideoIdx");
  Ranged->SetIndexName(u"Channel");
  Ranged->Open();
  Ranged->SetRange({Str(u"c2")}, {Str(u"c2")});
  ASSERT_EQ(ShownKeys(*Ranged), (KeyList{u"k2", u"k4"}));
  Ranged->BeginCachedUpdates();
  // The range on channel c2 is lifted while caching.
  EXPECT_FALSE(Ranged->Handle()->RangeInEffect());
  // The cache now holds k2, k4, k5 and k6, all shown because no range applies.
  AppendVideo(*Ranged, u"k5", u"n5", u"c1");
  AppendVideo(*Ranged, u"k6", u"n6", u"c2");
  EXPECT_EQ(ShownKeys(*Ranged).size(), 4u);
  Ranged->ApplyCachedUpdates();
  // After the apply the c2 range is back. Of the new rows only k6 is in c2, so the view shows k2
  // k4 k6, and dropping the range shows all six.
  EXPECT_TRUE(Ranged->Handle()->RangeInEffect());
  EXPECT_EQ(ShownKeys(*Ranged), (KeyList{u"k2", u"k4", u"k6"}));
  Ranged->CancelRange();
  EXPECT_EQ(ShownKeys(*Ranged).size(), 6u);
  Ranged->Close();

  // A detail: the link rests while caching and follows the master after.
  TQRVTable* Master = OpenTable(u"Channels");
  for (const char16_t* C : {u"c1", u"c2"}) {
    Master->Append();
    Master->FieldByName(u"Channel")->SetAsString(C);
    Master->Post();
  }
  host::TComponentPtr<host::TDataSource> Source(host::TComponent::Create<host::TDataSource>(nullptr));
  Source->SetDataSet(Master);
  TQRVTable* Detail = NewTable(u"VideoIdx");
  Detail->SetIndexName(u"Channel");
  Detail->SetMasterSource(Source.get());
  Detail->SetMasterFields(u"Channel");
  Detail->Open();
  Master->First();
  // The master stands on c1, so the detail lists k1, k3 and k5, including k5 written by the ranged
  // table.
  ASSERT_EQ(ShownKeys(*Detail), (KeyList{u"k1", u"k3", u"k5"}));
  Detail->BeginCachedUpdates();
  // The master source and fields are cleared for as long as caching lasts.
  EXPECT_EQ(Detail->MasterSource(), nullptr);
  EXPECT_EQ(Detail->MasterFields(), u"");
  Detail->First();
  Detail->Delete();
  EXPECT_EQ(ShownKeys(*Detail), (KeyList{u"k3", u"k5"}));
  // Cancelling drops the delete of k1 and restores the master link. Moving the master to c2 then
  // makes the detail follow with k2, k4 and k6.
  Detail->CancelCachedUpdates();
  EXPECT_EQ(Detail->MasterSource(), Source.get());
  EXPECT_EQ(Detail->MasterFields(), u"Channel");
  EXPECT_EQ(ShownKeys(*Detail), (KeyList{u"k1", u"k3", u"k5"}));
  Master->Next();
  EXPECT_EQ(ShownKeys(*Detail), (KeyList{u"k2", u"k4", u"k6"}));
  Detail->Close();
}

TEST_F(CachedTest, SaveToStreamAndLoadFromStreamCarryTheRows) {
  TQRVTable* T = Filled();
  host::test::TTestMemoryStream Stream;
  const std::string Head = "head";
  // Four bytes stand in front of the saved rows, to show where saving starts.
  Stream.Write(Head.data(), static_cast<int64_t>(Head.size()));
  T->SaveToStream(Stream);
  EXPECT_GT(Stream.Size(), static_cast<int64_t>(Head.size()));
  // Saving began where the stream stood: the head is still there.
  EXPECT_EQ(std::string(Stream.Data.begin(), Stream.Data.begin() + 4), Head);

  // Loading starts at 0: a copy without the head.
  host::test::TTestMemoryStream Rows;
  Rows.Data.assign(Stream.Data.begin() + 4, Stream.Data.end());
  // The position is left at the end on purpose. LoadFromStream still reads all four rows, because
  // loading begins at offset 0.
  Rows.SetPosition(Rows.Size());
  // VideoIdx has VideoList's columns and no rows.
  TQRVTable* Empty = NewTable(u"VideoIdx");
  Empty->Open();
  ASSERT_TRUE(Empty->IsEmpty());
  // VideoIdx is empty but has VideoList's columns, so the loaded rows keep their keys and field
  // values.
  Empty->LoadFromStream(Rows);
  EXPECT_EQ(ShownKeys(*Empty), (KeyList{u"k1", u"k2", u"k3", u"k4"}));
  ASSERT_TRUE(Empty->Locate(u"VideoKey", Str(u"k3"), {}));
  EXPECT_EQ(Text(*Empty, u"Name"), u"n3");
  EXPECT_EQ(Text(*Empty, u"Channel"), u"c1");
}

}  // namespace
}  // namespace qrv::test
