// Editing, bookmarks and record locks of the engine's datasets, driven
// through the table component over real local sessions.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/qrvclock.h"
#include "platform/qrvhost_dataset.h"
#include "tests/components/qrvcomps_tablefixture.h"
#include "tests/helpers/qrvrecordingclock.h"

namespace qrv::test {
namespace {

using host::dsBrowse;
using host::dsEdit;
using host::dsInsert;
using host::EDatabaseError;
using host::TBookmark;
using host::Variant;

// Keys are plain strings, wrapped so FindKey calls read as key lookups.
Variant Key(const std::u16string& S) { return Str(S); }

// The 17 values of a VideoList row by position: identity NULL.
std::vector<Variant> VideoRow(const std::u16string& Key, const std::u16string& Name) {
  // Seventeen entries match the VideoList columns by position; everything else stays NULL,
  // including the identity column, which the engine numbers.
  std::vector<Variant> Values(17, Variant::Null());
  // Position 1 is read back as Channel in the test below.
  Values[1] = Str(u"c1");
  Values[3] = Str(Name);
  Values[16] = Str(Key);
  return Values;
}

class EditTest : public TableTest {
 protected:
  // VideoList with rows k1, k2, k3 named n1, n2, n3.
  TQRVTable* FilledVideoList() {
    TQRVTable* T = OpenTable(u"VideoList");
    for (int I = 1; I <= 3; ++I) {
      // One digit is built from I, so this only works below 10: I = 1 gives keys "k1" and names
      // "n1".
      const std::u16string N = u"" + std::u16string(1, static_cast<char16_t>(u'0' + I));
      AppendVideo(*T, u"k" + N, u"n" + N);
    }
    return T;
  }
};

// ---------------------------------------------------------------------------
// Editing

TEST_F(EditTest, EditAndPostChangeTheRowForANewCursor) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k2")}));
  T->Edit();
  EXPECT_EQ(T->State(), dsEdit);
  T->FieldByName(u"Name")->SetAsString(u"renamed");
  // Post returns to browse and leaves the new value in the current record.
  T->Post();
  EXPECT_EQ(T->State(), dsBrowse);
  EXPECT_EQ(Text(*T, u"Name"), u"renamed");

  // A dataset opened after the post finds the change and still three rows, so the edit replaced
  // the row rather than adding one.
  TQRVTable* Other = OpenTable(u"VideoList");
  ASSERT_TRUE(Other->FindKey({Key(u"k2")}));
  EXPECT_EQ(Text(*Other, u"Name"), u"renamed");
  EXPECT_EQ(Other->PhysicalRecordCount(), 3);
}

TEST_F(EditTest, AppendRecordWithNullIdentityNumbersTheRows) {
  TQRVTable* T = OpenTable(u"VideoList");
  // The identity stays NULL in each row, so the IDs come from the engine: 1, 2, 3 in append order.
  for (const char16_t* K : {u"a", u"b", u"c"}) T->AppendRecord(VideoRow(K, u"name"));
  for (auto [K, Id] : std::vector<std::pair<std::u16string, int32_t>>{{u"a", 1}, {u"b", 2}, {u"c", 3}}) {
    ASSERT_TRUE(T->FindKey({Key(K)})) << platform::Utf16ToUtf8(K);
    EXPECT_EQ(T->FieldByName(u"ID")->AsInteger(), Id);
    EXPECT_EQ(Text(*T, u"Channel"), u"c1");
  }
  EXPECT_EQ(T->PhysicalRecordCount(), 3);
}

TEST_F(EditTest, APostWithoutTheKeyFailsAndKeepsTheInsertWithItsValues) {
  TQRVTable* T = OpenTable(u"VideoList");
  T->Append();
  T->FieldByName(u"Name")->SetAsString(u"keyless");
  // The post without VideoKey fails with 1004, and the message names the column. The dataset stays
  // in insert with its typed values, so setting the key and posting again succeeds.
  auto [Code, Message] = QRVErrorOf([&] { T->Post(); });
  EXPECT_EQ(Code, 1004);
  EXPECT_NE(Message.find(u"VideoKey"), std::u16string::npos) << platform::Utf16ToUtf8(Message);
  EXPECT_EQ(T->State(), dsInsert);
  EXPECT_EQ(Text(*T, u"Name"), u"keyless");
  T->FieldByName(u"VideoKey")->SetAsString(u"k9");
  T->Post();
  EXPECT_EQ(T->State(), dsBrowse);
  // One row in total, so the failed post wrote nothing.
  EXPECT_EQ(T->PhysicalRecordCount(), 1);
  ASSERT_TRUE(T->FindKey({Key(u"k9")}));
  EXPECT_EQ(Text(*T, u"Name"), u"keyless");
}

TEST_F(EditTest, DeleteRemovesTheRow) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k2")}));
  T->Delete();
  EXPECT_EQ(T->PhysicalRecordCount(), 2);
  EXPECT_FALSE(T->FindKey({Key(u"k2")}));
  TQRVTable* Other = OpenTable(u"VideoList");
  EXPECT_EQ(Other->RecordCount(), 2);
  EXPECT_FALSE(Other->FindKey({Key(u"k2")}));
}

TEST_F(EditTest, CopyOnAppendStartsFromTheCurrentRecordOrFromDefaults) {
  TQRVTable* Empty = OpenTable(u"VideoList");
  Empty->SetCopyOnAppend(true);
  // On an empty table there is no record to copy, so every field of the appended record is NULL.
  Empty->Append();
  EXPECT_EQ(Text(*Empty, u"Name"), u"<null>");
  EXPECT_EQ(Text(*Empty, u"VideoKey"), u"<null>");
  Empty->Cancel();

  TQRVTable* T = FilledVideoList();
  T->SetCopyOnAppend(true);
  // Last chooses the record that Append copies; a new key is set before Post.
  T->Last();
  const std::u16string LastName = Text(*T, u"Name");
  T->Append();
  EXPECT_EQ(Text(*T, u"Name"), LastName);
  EXPECT_EQ(Text(*T, u"Channel"), u"c1");
  T->FieldByName(u"VideoKey")->SetAsString(u"copy");
  T->Post();
  ASSERT_TRUE(T->FindKey({Key(u"copy")}));
  EXPECT_EQ(Text(*T, u"Name"), LastName);

  // An insert copies the record it is inserted at.
  ASSERT_TRUE(T->FindKey({Key(u"k1")}));
  // Insert at k1 copies k1's values, key included; Cancel returns to k1's record.
  T->Insert();
  EXPECT_EQ(Text(*T, u"Name"), u"n1");
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k1");
  T->Cancel();
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k1");

  // Without the option a new record starts empty.
  T->SetCopyOnAppend(false);
  T->Append();
  EXPECT_EQ(Text(*T, u"Name"), u"<null>");
  T->Cancel();
}

TEST_F(EditTest, InsertRecordAndClearingTheFieldsOfAnEdit) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k2")}));
  // InsertRecord posts at once, and the new row gets ID 4 after the three appended rows.
  T->InsertRecord(VideoRow(u"k0", u"inserted"));
  EXPECT_EQ(T->PhysicalRecordCount(), 4);
  ASSERT_TRUE(T->FindKey({Key(u"k0")}));
  EXPECT_EQ(Text(*T, u"Name"), u"inserted");
  EXPECT_EQ(T->FieldByName(u"ID")->AsInteger(), 4);

  // Clearing an edit's fields empties every field of the record.
  T->Edit();
  // ClearFields leaves the dataset in edit, and Cancel brings back the posted values.
  T->ClearFields();
  EXPECT_EQ(Text(*T, u"Name"), u"<null>");
  EXPECT_EQ(Text(*T, u"VideoKey"), u"<null>");
  EXPECT_EQ(T->State(), dsEdit);
  T->Cancel();
  EXPECT_EQ(Text(*T, u"Name"), u"inserted");
}

TEST_F(EditTest, AnOldValueCannotBeWritten) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k1")}));
  T->Edit();
  T->FieldByName(u"Name")->SetAsString(u"changed");
  // OldValue still gives n1, the value from before the edit, while the field shows the change.
  EXPECT_EQ(T->FieldByName(u"Name")->OldValue().AsUnicodeString(), u"n1");
  // Writing through the dsOldValue state raises this database error instead of changing anything.
  EXPECT_EQ(MessageOf<EDatabaseError>(
                [&] { T->SetStateFieldValue(host::dsOldValue, T->FieldByName(u"Name"), Str(u"x")); }),
            u"Field 'Name' cannot be modified");
  T->Cancel();
  EXPECT_EQ(Text(*T, u"Name"), u"n1");
}

TEST_F(EditTest, FlushAndRecordIsLockedNeedAnOpenDataset) {
  TQRVTable* T = NewTable(u"VideoList");
  // Each of the four calls on a dataset that was never opened raises the same closed-dataset
  // error.
  for (auto Action : std::vector<std::function<void()>>{[&] { T->FlushBuffers(); }, [&] { T->RecordIsLocked(); },
                                                         [&] { T->LockCurrentRecord(); },
                                                         [&] { T->PhysicalRecordCount(); }})
    EXPECT_EQ(MessageOf<EDatabaseError>(Action), u"Cannot perform this operation on a closed dataset");
  T->Open();
  // Once open, flushing succeeds and the current record holds no lock.
  T->FlushBuffers();
  EXPECT_FALSE(T->RecordIsLocked());
}

// ---------------------------------------------------------------------------
// Bookmarks

TEST_F(EditTest, GotoBookmarkReturnsToTheRecord) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k2")}));
  TBookmark Mark = T->Bookmark();
  // The bookmark's byte length equals BookmarkSize.
  ASSERT_EQ(static_cast<int32_t>(Mark.size()), T->BookmarkSize());
  T->First();
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k1");
  T->Last();
  T->GotoBookmark(Mark);
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k2");
  EXPECT_TRUE(T->BookmarkValid(Mark));
}

TEST_F(EditTest, BookmarkValidAndCompareBookmarksWithNilAndDeletedRows) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k1")}));
  TBookmark First = T->Bookmark();
  ASSERT_TRUE(T->FindKey({Key(u"k3")}));
  TBookmark Third = T->Bookmark();
  // A default TBookmark is empty and serves as the nil bookmark.
  const TBookmark Nil;
  EXPECT_FALSE(T->BookmarkValid(Nil));
  struct Case {
    const TBookmark* A;
    const TBookmark* B;
    int32_t Result;
  };
  // Nil sorts after any real bookmark and equals itself; real bookmarks compare in key order, k1
  // before k3.
  for (const Case& C : {Case{&First, &Nil, -1}, Case{&Nil, &First, 1}, Case{&Nil, &Nil, 0},
                        Case{&First, &Third, -1}, Case{&Third, &First, 1}, Case{&Third, &Third, 0}})
    EXPECT_EQ(T->CompareBookmarks(*C.A, *C.B), C.Result);

  // Deleting the current record k3 makes only its bookmark invalid.
  T->Delete();
  EXPECT_FALSE(T->BookmarkValid(Third));
  EXPECT_TRUE(T->BookmarkValid(First));
}

TEST_F(EditTest, BookmarksOfANonUniqueIndexCarryTheRowId) {
  TQRVTable* T = OpenTable(u"VideoIdx");
  AppendVideo(*T, u"k1", u"same");
  AppendVideo(*T, u"k2", u"same");
  AppendVideo(*T, u"k3", u"other");
  // On this non-unique index, equal names cannot tell rows apart, so the bookmark also carries the
  // row id.
  T->SetIndexName(u"Name");
  // The VARCHAR(100) slot (index size 103, one byte per character, less
  // the two length bytes) and the row id.
  EXPECT_EQ(T->BookmarkSize(), 103 + 1 - 2 + 4);
  ASSERT_TRUE(T->FindKey({Str(u"same")}));
  TBookmark A = T->Bookmark();
  T->Next();
  ASSERT_EQ(Text(*T, u"Name"), u"same");
  TBookmark B = T->Bookmark();
  // The two "same" rows get different bookmarks, ordered k1 before k2.
  ASSERT_NE(A, B);
  EXPECT_EQ(T->CompareBookmarks(A, B), -1);
  EXPECT_EQ(T->CompareBookmarks(B, A), 1);
  EXPECT_EQ(T->CompareBookmarks(A, A), 0);
  T->GotoBookmark(A);
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k1");
  T->GotoBookmark(B);
  EXPECT_EQ(Text(*T, u"VideoKey"), u"k2");
}

TEST_F(EditTest, AMalformedBookmarkIsNoBookmark) {
  TQRVTable* T = FilledVideoList();
  ASSERT_TRUE(T->FindKey({Key(u"k1")}));
  TBookmark Good = T->Bookmark();
  // One byte shorter than BookmarkSize.
  TBookmark Short(Good.begin(), Good.end() - 1);
  // Every byte of the text slot set: no terminator within the slot.
  TBookmark Unterminated = Good;
  // Byte 0 keeps its value; every byte from 1 on is overwritten.
  for (size_t I = 1; I < Unterminated.size(); ++I) Unterminated[I] = 'x';
  ASSERT_TRUE(T->FindKey({Key(u"k3")}));
  // Both bad bookmarks are invalid, sort after a good one and equal the nil one. GotoBookmark with
  // them raises nothing and leaves the position on k3.
  for (const TBookmark* Bad : {&Short, &Unterminated}) {
    EXPECT_FALSE(T->BookmarkValid(*Bad));
    EXPECT_EQ(T->CompareBookmarks(Good, *Bad), -1);
    EXPECT_EQ(T->CompareBookmarks(*Bad, Good), 1);
    EXPECT_EQ(T->CompareBookmarks(*Bad, TBookmark{}), 0);
    T->GotoBookmark(*Bad);
    EXPECT_EQ(Text(*T, u"VideoKey"), u"k3");
  }
}

// ---------------------------------------------------------------------------
// Record locks

// Our side of a lock conflict: Edit fails after the session's retries, the
// waits counted rather than slept, and the dataset stays in browse state.
void ExpectEditRefused(TQRVTable& T) {
  // RecordingClock is the clock source while Scope lives, so the lock retries are counted instead
  // of waited out.
  RecordingClock Clock;
  TQRVScopedClockSource Scope(&Clock);
  auto [Code, Message] = QRVErrorOf([&] { T.Edit(); });
  EXPECT_EQ(Code, 1005);
  EXPECT_EQ(Message, u"Vantrel Error #1005 Cannot lock the row in the table VideoList");
  EXPECT_EQ(T.State(), dsBrowse);
  EXPECT_EQ(Clock.Count(), 16);
}

// The other side of a lock conflict: another process or another session
// of this one, on record k2 of VideoList.
struct LockHolder {
  // Do takes a command name. The session holder maps names to dataset calls; the process holder
  // sends them as text and expects "ok".
  std::function<void(const std::string&)> Do;  // lock, unlock, unlockall, edit, post
  std::function<void(const std::u16string&)> SetName;
  std::function<bool()> Locked;
};

// The holder locks k2 explicitly: our Edit is refused, also after the
// holder's own edit and post (which keep the lock); after Release it
// succeeds and sees the holder's change.
void ExpectLockConflict(TQRVTable& T, LockHolder& Holder, const std::string& Release) {
  SCOPED_TRACE(Release);
  Holder.Do("lock");
  // The holder sees its own lock, while our dataset reports none.
  EXPECT_TRUE(Holder.Locked());
  EXPECT_FALSE(T.RecordIsLocked());
  ExpectEditRefused(T);
  // The holder edits and posts while keeping its lock, and our Edit is still refused.
  Holder.Do("edit");
  Holder.SetName(u"by-holder-" + platform::Utf8ToUtf16(Release));
  Holder.Do("post");
  EXPECT_TRUE(Holder.Locked());
  ExpectEditRefused(T);
  // Release is "unlock" or "unlockall", and either one must free the row.
  Holder.Do(Release);
  EXPECT_FALSE(Holder.Locked());
  T.Edit();
  EXPECT_EQ(T.State(), dsEdit);
  // Our Edit reads the row again, so the name the holder posted shows.
  EXPECT_EQ(Text(T, u"Name"), u"by-holder-" + platform::Utf8ToUtf16(Release));
  T.Cancel();
}

TEST_F(EditTest, ARowLockedInAnotherProcessRefusesAnEditUntilUnlocked) {
  FilledVideoList();
  TQRVTable* T = OpenTable(u"VideoList");
  ASSERT_TRUE(T->FindKey({Key(u"k2")}));
  // The child process answers text commands with "ok", or with "1"/"0" for find and locked.
  auto Child = StartChild();
  ASSERT_EQ(ChildOpen(*Child, "VideoList"), "ok");
  ASSERT_EQ(Child->Ask("find k2"), "1");
  LockHolder Holder{
      [&](const std::string& Command) { EXPECT_EQ(Child->Ask(Command), "ok") << Command; },
      [&](const std::u16string& Name) { EXPECT_EQ(Child->Ask("set Name " + platform::Utf16ToUtf8(Name)), "ok"); },
      [&] { return Child->Ask("locked") == "1"; }};
  // Both release commands run in turn on the same row, each posting its own name.
  for (const char* Release : {"unlock", "unlockall"}) ExpectLockConflict(*T, Holder, Release);
}

TEST_F(EditTest, ARowLockedByAnotherSessionRefusesAnEditUntilUnlocked) {
  FilledVideoList();
  TQRVTable* T = OpenTable(u"VideoList");
  ASSERT_TRUE(T->FindKey({Key(u"k2")}));
  // Second() gives another session of this process.
  TQRVTable* Other = Second().NewTable(u"VideoList");
  Other->Open();
  ASSERT_TRUE(Other->FindKey({Key(u"k2")}));
  // Command names map to the other dataset's calls, so one ExpectLockConflict drives both kinds of
  // holder.
  const std::map<std::string, std::function<void()>> Commands = {
      {"lock", [&] { Other->LockCurrentRecord(); }},   {"unlock", [&] { Other->UnlockCurrentRecord(); }},
      {"unlockall", [&] { Other->UnlockAllRecords(); }}, {"edit", [&] { Other->Edit(); }},
      {"post", [&] { Other->Post(); }}};
  LockHolder Holder{[&](const std::string& Command) { Commands.at(Command)(); },
                    [&](const std::u16string& Name) { Other->FieldByName(u"Name")->SetAsString(Name); },
                    [&] { return Other->RecordIsLocked(); }};
  for (const char* Release : {"unlock", "unlockall"}) ExpectLockConflict(*T, Holder, Release);
}

TEST_F(EditTest, AnUnchangedPostOrACancelReleasesTheEditLock) {
  FilledVideoList();
  TQRVTable* T = OpenTable(u"VideoList");
  ASSERT_TRUE(T->FindKey({Key(u"k1")}));
  auto Child = StartChild();
  ASSERT_EQ(ChildOpen(*Child, "VideoList"), "ok");
  ASSERT_EQ(Child->Ask("find k1"), "1");
  // An edit ended by an unchanged Post or by Cancel must leave the row free: the child can then
  // lock and unlock it.
  for (const std::string End : {"post", "cancel"}) {
    SCOPED_TRACE(End);
    T->Edit();
    if (End == "post")
      T->Post();
    else
      T->Cancel();
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(Child->Ask("lock"), "ok");
    EXPECT_EQ(Child->Ask("unlock"), "ok");
  }
  // The unchanged post kept n1.
  EXPECT_EQ(Child->Ask("get Name"), "n1");
}

// Two sessions edit one row under the optimistic protocol.
class OptimisticTest : public EditTest {
 protected:
  void Run(bool Detect) {
    // The world is cleared and reopened as "S1" with the optimistic settings before the rows are
    // filled, so both sessions use the same protocol.
    FWorld.Clear();
    auto Configure = [Detect](TQRVSession& S) {
      S.SetRecordLockProtocol(lpOptimistic);
      S.SetRecordChangeDetection(Detect);
    };
    OpenCompsWorld(FWorld, u"S1", Configure);
    FilledVideoList();
    TQRVTable* A = OpenTable(u"VideoList");
    TQRVTable* B = Second(Configure).NewTable(u"VideoList");
    B->Open();
    ASSERT_TRUE(A->FindKey({Key(u"k2")}));
    ASSERT_TRUE(B->FindKey({Key(u"k2")}));
    // Both edits are taken at once under the optimistic protocol, and A posts first.
    A->Edit();
    B->Edit();
    A->FieldByName(u"Name")->SetAsString(u"from-a");
    A->Post();
    B->FieldByName(u"Name")->SetAsString(u"from-b");
    // With detection on, B's post fails with 1008 and B stays in edit with its value. Without it,
    // B's post overwrites A's.
    if (Detect) {
      auto [Code, Message] = QRVErrorOf([&] { B->Post(); });
      EXPECT_EQ(Code, 1008);
      EXPECT_EQ(Message,
                u"Vantrel Error #1008 The row has been modified since last cached for the table VideoList");
      EXPECT_EQ(B->State(), dsEdit);
      EXPECT_EQ(Text(*B, u"Name"), u"from-b");
      B->Cancel();
    } else {
      B->Post();
    }
    // A new cursor sees the row as the winning post left it.
    TQRVTable* Fresh = OpenTable(u"VideoList");
    ASSERT_TRUE(Fresh->FindKey({Key(u"k2")}));
    EXPECT_EQ(Text(*Fresh, u"Name"), Detect ? u"from-a" : u"from-b");
  }
};

TEST_F(OptimisticTest, ChangeDetectionRefusesTheSecondPost) { Run(true); }
TEST_F(OptimisticTest, WithoutChangeDetectionTheSecondPostWins) { Run(false); }

}  // namespace
}  // namespace qrv::test
