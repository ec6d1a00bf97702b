// The remote cursor against a server on the loopback: opening, moving
// through its row cache, row changes and locks, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "foundation/qrvtype.h"
#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

using RemoteCursorTest = RemoteManagersTest;

int32_t CountOf(const std::vector<int32_t>& Codes, int32_t Code) {
  return static_cast<int32_t>(std::count(Codes.begin(), Codes.end(), Code));
}

TEST_F(RemoteCursorTest, ATableOpensFindsEditsAndAppendsWithItsIdentity) {
  StartVostrel({u"A1", u"B2", u"C3"});
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  ASSERT_NE(D, nullptr);
  TQRVRemoteCursor* C = OpenVideoListRemotely(*D);
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->Name(), u"VideoList");
  EXPECT_EQ(C->ActiveIndexName(), u"PrimaryKey");
  EXPECT_EQ(C->RowCount(), 3);

  C->First();
  EXPECT_TRUE(C->BoF());
  EXPECT_EQ(CurrentKey(*C), u"A1");

  // An exact key search on the primary key.
  auto Key = Create<TQRVContainedCursorKeyValues>(*C);
  Key->Items(0)->SetAsString(u"B2");
  EXPECT_TRUE(C->Find(*Key, false, false));
  EXPECT_EQ(CurrentKey(*C), u"B2");

  // Edit and post: locked, changed, stored.
  const int32_t NameAt = C->Columns().FindByName(u"Name", true)->Position();
  std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
  C->GetCurrentRow(*Row, true);
  EXPECT_TRUE(C->RowLocked());
  Row->Values().Items(NameAt)->SetAsString(u"Edited");
  EXPECT_TRUE(C->Update(*Row));
  EXPECT_EQ(Row->Values().Items(NameAt)->AsString(), u"Edited");
  C->First();
  EXPECT_TRUE(C->Find(*Key, false, false));
  std::unique_ptr<TQRVCursorRow> Again = C->CreateRow(false);
  C->GetCurrentRow(*Again, false);
  EXPECT_EQ(Again->Values().Items(NameAt)->AsString(), u"Edited");

  // Append: the row comes back as the server stored it, with its ID.
  const int32_t IDAt = C->Columns().FindByName(u"ID", true)->Position();
  const int32_t KeyAt = C->Columns().FindByName(u"VideoKey", true)->Position();
  std::unique_ptr<TQRVCursorRow> New = C->CreateRow(false);
  C->InitializeRow(*New);
  New->Values().Items(KeyAt)->SetAsString(u"D4");
  New->Values().Items(NameAt)->SetAsString(u"Appended");
  EXPECT_TRUE(C->Insert(*New));
  EXPECT_FALSE(New->Values().Items(IDAt)->Null());
  EXPECT_EQ(New->Values().Items(IDAt)->AsInteger(), 4);
  EXPECT_EQ(CurrentKey(*C), u"D4");
  EXPECT_EQ(C->RowCount(), 4);
  delete C;
  R.CloseDatabase(D);
  EXPECT_EQ(D, nullptr);
}

TEST_F(RemoteCursorTest, ARowOneSessionLockedCannotBeLockedByAnother) {
  StartVostrel({u"A1", u"B2"});
  TQRVRemoteSessionManager& First = NewRemote();
  TQRVRemoteSessionManager& Second = NewRemote();
  std::unique_ptr<TQRVCursor> C1(OpenVideoListRemotely(*OpenVostrelRemotely(First)));
  std::unique_ptr<TQRVCursor> C2(OpenVideoListRemotely(*OpenVostrelRemotely(Second)));
  C1->First();
  C2->First();
  std::unique_ptr<TQRVCursorRow> Row1 = C1->CreateRow(false);
  C1->GetCurrentRow(*Row1, true);
  std::unique_ptr<TQRVCursorRow> Row2 = C2->CreateRow(false);
  EXPECT_EQ(remotetest::RemoteFailure([&] { C2->GetCurrentRow(*Row2, true); }),
            "Vantrel Error #1005 Cannot lock the row in the table VideoList");
  // Once the first lets go, the second gets it.
  C1->Cancel(*Row1);
  EXPECT_FALSE(C1->RowLocked());
  C2->GetCurrentRow(*Row2, true);
  EXPECT_TRUE(C2->RowLocked());
}

TEST_F(RemoteCursorTest, AForwardScanAsksOncePerBlockOfRowsToRead) {
  StartVostrel(NumberedKeys(25));
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(10);
  TakeSent();
  C->First();
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{210}));
  EXPECT_EQ(C->CachedRowsSize(), 10 * (C->Columns().RowsetRowSize() + 4));
  // The rows at which a Next had to ask the server.
  std::vector<int32_t> AskedAt;
  for (int32_t Row = 2; Row <= 25; ++Row) {
    C->Next();
    ASSERT_FALSE(C->EoF());
    EXPECT_EQ(CurrentKey(*C), NumberedKeys(25)[static_cast<size_t>(Row - 1)]);
    if (CountOf(TakeSent(), 212) > 0) AskedAt.push_back(Row);
  }
  EXPECT_EQ(AskedAt, (std::vector<int32_t>{11, 21}));
  // Beyond the last row the server says so.
  C->Next();
  EXPECT_TRUE(C->EoF());
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{212}));
}

// An edit whose cache already holds the rows ahead of the row asks the
// server for that row alone (lock and update), and the cache goes on
// serving the rows after it. A row that is no longer at its place takes
// the cache with it.
TEST_F(RemoteCursorTest, AnEditKeepsTheCachedRowsAheadAndAsksOnlyForItsRow) {
  StartVostrel(NumberedKeys(25));
  // Shared with the trace: the session, freed by the fixture after this
  // body, still traces the replies of its closing requests.
  const auto RepliesHeld = std::make_shared<std::vector<std::pair<int32_t, int32_t>>>();  // code, frame size
  std::vector<std::pair<int32_t, int32_t>>& Replies = *RepliesHeld;
  TQRVRemoteSessionManager& R = NewRemote([&](TQRVRemoteSessionManager& S) {
    S.SetOnTrace([this, RepliesHeld](TQRVCommsTrace& T) {
      std::lock_guard<std::mutex> Guard(FSentSection);
      if (T.ResultCode() == -1)
        FSent.push_back(T.FunctionCode());
      else
        RepliesHeld->emplace_back(T.FunctionCode(), T.Size());
    });
  });
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(10);
  const int32_t Record = C->Columns().RowsetRowSize() + 4;
  const int32_t NameAt = C->Columns().FindByName(u"Name", true)->Position();
  const int32_t KeyAt = C->Columns().FindByName(u"VideoKey", true)->Position();
  auto Key = Create<TQRVContainedCursorKeyValues>(*C);
  const auto Edit = [&](const std::u16string& Column, const std::u16string& Value) {
    std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
    C->GetCurrentRow(*Row, true);
    Row->Values().Items(C->Columns().FindByName(Column, true)->Position())->SetAsString(Value);
    EXPECT_TRUE(C->Update(*Row));
    return Row->Values().Items(NameAt)->AsString();
  };

  Key->Items(0)->SetAsString(u"K05");
  ASSERT_TRUE(C->Find(*Key, false, false));
  TakeSent();
  Replies.clear();
  EXPECT_EQ(Edit(u"Name", u"Edited"), u"Edited");
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{234, 236}));
  ASSERT_EQ(Replies.size(), 2u);
  for (const auto& [Code, Size] : Replies) EXPECT_LT(Size, 2 * Record) << Code;
  EXPECT_EQ(C->CachedRowsSize(), 10 * Record);
  EXPECT_EQ(C->RowNumber(), 5);
  for (int32_t Row = 6; Row <= 14; ++Row) {
    C->Next();
    EXPECT_EQ(CurrentKey(*C), NumberedKeys(25)[static_cast<size_t>(Row - 1)]);
    EXPECT_EQ(C->RowNumber(), Row);
  }
  EXPECT_TRUE(TakeSent().empty());
  C->Next();
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{212}));
  EXPECT_EQ(CurrentKey(*C), u"K15");

  // A key that moves the row: the cache holds that row alone, and the
  // server gives its new neighbours.
  Key->Items(0)->SetAsString(u"K05");
  ASSERT_TRUE(C->Find(*Key, false, false));
  Edit(u"VideoKey", u"K10a");
  std::unique_ptr<TQRVCursorRow> Moved = C->CreateRow(false);
  C->GetCurrentRow(*Moved, false);
  EXPECT_EQ(Moved->Values().Items(KeyAt)->AsString(), u"K10a");
  EXPECT_EQ(C->CachedRowsSize(), Record);
  TakeSent();
  C->Next();
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{212}));
  EXPECT_EQ(CurrentKey(*C), u"K11");
  C->Prior();
  C->Prior();
  EXPECT_EQ(CurrentKey(*C), u"K10");

}

TEST_F(RemoteCursorTest, PriorsFromLastWalkTheCacheAndTheNextAsksAndFindsTheStart) {
  StartVostrel(NumberedKeys(4));
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(10);
  TakeSent();
  C->Last();
  EXPECT_TRUE(C->EoF());
  EXPECT_EQ(CurrentKey(*C), u"K04");
  EXPECT_EQ(C->CachedRowsSize(), 4 * (C->Columns().RowsetRowSize() + 4));
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{211}));
  for (const char16_t* Expected : {u"K03", u"K02", u"K01"}) {
    C->Prior();
    EXPECT_FALSE(C->BoF());
    EXPECT_EQ(CurrentKey(*C), Expected);
  }
  EXPECT_TRUE(TakeSent().empty());
  C->Prior();
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{213}));
  EXPECT_TRUE(C->BoF());
  EXPECT_EQ(CurrentKey(*C), u"K01");
}

TEST_F(RemoteCursorTest, AMoveInsideTheCacheClearsTheBoundariesTheServerIsToldOf) {
  StartVostrel(NumberedKeys(5));
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(10);
  C->First();
  EXPECT_TRUE(C->CachedBOF());
  C->Next();
  EXPECT_FALSE(C->CachedBOF());
  EXPECT_FALSE(C->CachedEOF());
  EXPECT_EQ(CurrentKey(*C), u"K02");
  // A request that carries the position: the server goes to K02, not to
  // the start that a set BOF would send it to.
  TakeSent();
  C->Refresh();
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{180}));
  EXPECT_EQ(CurrentKey(*C), u"K02");
  EXPECT_FALSE(C->BoF());
  // And from the last row of a block, the next block follows it.
  C->SetRowsToRead(2);
  C->First();
  C->Next();
  C->Next();
  EXPECT_EQ(CurrentKey(*C), u"K03");
}

TEST_F(RemoteCursorTest, AnEmptyTableHasNoRowAndBothBoundaries) {
  StartVostrel({});
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(10);
  for (int Pass = 0; Pass < 2; ++Pass) {
    if (Pass == 0)
      C->First();
    else
      C->Last();
    EXPECT_EQ(C->RowNumber(), 0);
    EXPECT_TRUE(C->BoF());
    EXPECT_TRUE(C->EoF());
    EXPECT_EQ(C->CachedRowsSize(), 0);
    EXPECT_EQ(C->RowCount(), 0);
  }
}

TEST_F(RemoteCursorTest, FiltersAndSequenceRangesRefuseWhatTheyCannotDo) {
  StartVostrel(NumberedKeys(6));
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->First();
  TakeSent();
  // A handle CreateFilter never returned: refused before anything is sent.
  for (int32_t Handle : {0, 1, 7, 300}) {
    EXPECT_EQ(remotetest::RemoteFailure([&] { C->DropFilter(Handle); }),
              "Vantrel Error #1001 A filter error occurred (Filter not found)");
    EXPECT_EQ(remotetest::RemoteFailure([&] { C->ActivateFilter(Handle); }),
              "Vantrel Error #1001 A filter error occurred (Filter not found)");
  }
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(remotetest::RemoteFailure([&] { C->SetSequenceRange(1, 3); }),
            "Vantrel Error #1103 An invalid or unknown request was sent to the server");
  // The cursor still works.
  C->Next();
  EXPECT_EQ(CurrentKey(*C), u"K02");

  // A filter that exists: its local handle maps to the server's.
  const int32_t Filter = C->CreateFilter(u"VideoKey > 'K03'", false, false, false);
  EXPECT_EQ(C->FindFilter(Filter).Filter(), u"VideoKey > 'K03'");
  C->ActivateFilter(Filter);
  C->First();
  EXPECT_EQ(C->RowCount(), 3);
  EXPECT_EQ(CurrentKey(*C), u"K04");
  C->DropFilter(Filter);
  EXPECT_EQ(C->RowCount(), 6);
  EXPECT_EQ(remotetest::RemoteFailure([&] { C->DropFilter(Filter); }),
            "Vantrel Error #1001 A filter error occurred (Filter not found)");
}

TEST_F(RemoteCursorTest, RangesLocateAndBookmarksPositionOnTheServer) {
  StartVostrel(NumberedKeys(8));
  TQRVRemoteSessionManager& R = NewRemote();
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*OpenVostrelRemotely(R)));
  C->SetRowsToRead(3);
  auto Start = Create<TQRVContainedCursorKeyValues>(*C);
  auto End = Create<TQRVContainedCursorKeyValues>(*C);
  Start->Items(0)->SetAsString(u"K03");
  End->Items(0)->SetAsString(u"K05");
  C->SetRange(*Start, *End);
  EXPECT_TRUE(C->RangeInEffect());
  EXPECT_EQ(C->RangeStartValues()->Items(0)->AsString(), u"K03");
  C->First();
  EXPECT_EQ(C->RowCount(), 3);
  EXPECT_EQ(CurrentKey(*C), u"K03");
  C->CancelRange();
  EXPECT_FALSE(C->RangeInEffect());
  EXPECT_EQ(C->RowCount(), 8);

  auto Columns = C->GetColumnsForNames(u"Name");
  auto Values = Create<TQRVContainedCursorColumnValues>(*Columns);
  Values->Items(0)->SetAsString(u"Video K06");
  EXPECT_TRUE(C->Locate(*Columns, *Values, 0, false));
  EXPECT_EQ(CurrentKey(*C), u"K06");
  Values->Items(0)->SetAsString(u"No such video");
  EXPECT_FALSE(C->Locate(*Columns, *Values, 0, false));

  C->First();
  C->Next();
  std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
  C->GetCurrentRow(*Row, false);
  auto Bookmark = Create<TQRVContainedBookmarkValues>(*C);
  Bookmark->Assign(Row->BookmarkValues());
  C->Last();
  EXPECT_TRUE(C->SetToBookmark(*Bookmark));
  EXPECT_EQ(CurrentKey(*C), u"K02");
}

TEST_F(RemoteCursorTest, DeleteEmptyAndStreamsChangeTheServersTable) {
  StartVostrel(NumberedKeys(4));
  TQRVRemoteSessionManager& R = NewRemote();
  TQRVDatabaseManager* D = OpenVostrelRemotely(R);
  std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*D));
  C->First();
  std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
  C->GetCurrentRow(*Row, true);
  EXPECT_TRUE(C->Delete(*Row));
  EXPECT_EQ(C->RowCount(), 3);
  EXPECT_EQ(CurrentKey(*C), u"K02");

  // The rows as a cursor stream, into an emptied table and back.
  TQRVMemoryStream Saved(C->CharacterSet());
  C->SaveToStream(Saved, false);
  EXPECT_GT(Saved.Size(), 0);
  C->Empty(false);
  EXPECT_EQ(C->RowCount(), 0);
  EXPECT_TRUE(C->BoF() && C->EoF());
  Saved.SetPosition(0);
  C->LoadFromStream(Saved, 0);
  EXPECT_EQ(C->RowCount(), 3);
  C->First();
  EXPECT_EQ(CurrentKey(*C), u"K02");
  C.reset();
  R.CloseDatabase(D);
}

}  // namespace
}  // namespace qrv::servertest
