// Row changes through the local cursor over a VideoList table manager:
// new rows, edits and their locks under both protocols, deletes, filtered
// and constrained cursors, explicit locks, and the read lock after every
// operation (also a failing one). A second session is a second storage
// fixture on the same files; sleeps are recorded, not slept.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvrowlock.h"
#include "engine/qrvsession.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrvrandom.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "tests/execution/qrvlocalcursor_testutil.h"
#include "tests/helpers/qrvchildprocess.h"
#include "tests/helpers/qrvraised.h"
#include "tests/helpers/qrvrecordingclock.h"
#include "tests/helpers/qrvtoprandom.h"

namespace qrv::test {
namespace {

constexpr char16_t Deleted1007[] = u"The row has been deleted since last cached for the table VideoList";
constexpr char16_t Modified1008[] = u"The row has been modified since last cached for the table VideoList";
constexpr char16_t Lock1005[] = u"Cannot lock the row in the table VideoList";
constexpr char16_t Unlock1006[] = u"Cannot unlock the row in the table VideoList";
constexpr char16_t Constraint1009[] =
    u"The cursor is constrained and this row violates the current cursor constraint condition(s)";

class RowChangesTest : public CursorTest {
 protected:
  int32_t Pos(const std::u16string& Column) const { return ColumnPosition(*Manager, Column); }
  static std::u16string Text(TQRVCursorRow& Row, int32_t Position) { return Row.Values().Items(Position)->AsString(); }
  // The name stored in row Number.
  std::u16string StoredName(int32_t Number) { return StoredRow(*Manager, Number)[Pos(u"Name")].AsString(); }
  bool Locked(int32_t Number) {
    bool Both = false;
    return RowBytesLocked(*Manager, Number, Both);
  }
  // Edit as a dataset does it: the current row, then the same row locked.
  static std::unique_ptr<TQRVCursorRow> Edit(TQRVLocalCursor& C) {
    auto Row = C.CreateRow(false);
    C.GetCurrentRow(*Row, false);
    C.GetCurrentRow(*Row, true);
    return Row;
  }
  std::unique_ptr<TQRVCursorRow> NewVideo(TQRVLocalCursor& C, int32_t N) {
    auto Row = C.CreateRow(false);
    C.InitializeRow(*Row);
    Row->Values().Items(Pos(u"VideoKey"))->SetAsString(KeyOf(N));
    Row->Values().Items(Pos(u"Name"))->SetAsString(u"Video " + KeyOf(N));
    return Row;
  }
  // The events the session double recorded with error code Code.
  int32_t EventsOf(int32_t FunctionCode, int32_t Code) const {
    int32_t Count = 0;
    for (const RecordedEvent& E : F->Session().Events)
      if (E.FunctionCode == FunctionCode && E.ErrorCode == Code) ++Count;
    return Count;
  }
  // A second session on the same files with a cursor of its own.
  struct OtherSession {
    explicit OtherSession(const std::u16string& Folder) {
      StorageFixtureOptions Options;
      Options.Build = false;
      F = std::make_unique<StorageFixture>(Folder, Options);
      Manager = &OpenTable(*F, F->VideoList());
      Cursor = std::make_unique<TQRVLocalCursor>(&OpenTable(*F, F->VideoList()), u"Other", false, false);
      Cursor->MapDefaultTableColumns();
    }
    ~OtherSession() {
      Cursor.reset();
      CloseTables(*F);
    }
    TQRVSessionManager& Session() { return F->Session(); }
    std::unique_ptr<StorageFixture> F;
    TQRVTableManager* Manager = nullptr;
    std::unique_ptr<TQRVLocalCursor> Cursor;
  };

  ScopedTopRandom Random;
  RecordingClock Clock;
  TQRVScopedClockSource ClockScope{&Clock};
};

TEST_F(RowChangesTest, InsertPutsTheCursorOnTheNewRow) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  C.First();
  auto Row = NewVideo(C, 4);
  EXPECT_EQ(Row->Number(), 0);
  EXPECT_TRUE(Row->Values().Items(Pos(u"ID"))->Null());
  EXPECT_TRUE(C.Insert(*Row));
  EXPECT_FALSE(ReadLocked());
  // The row took its number, version and counter, and the identity its ID.
  EXPECT_EQ(Row->Number(), 4);
  EXPECT_EQ(Row->Status(), 0);
  EXPECT_NE(Row->Version(), 0);
  EXPECT_EQ(Row->Values().Items(Pos(u"ID"))->AsInteger(), 4);
  EXPECT_EQ(C.RowNumber(), 4);
  EXPECT_EQ(CurrentKey(C), 4);
  EXPECT_EQ(C.RowCount(), 4);
  EXPECT_EQ(C.UpdateCounter(), Manager->UpdateCounter());
  auto Current = C.CreateRow(false);
  C.GetCurrentRow(*Current, false);
  EXPECT_EQ(Current->Version(), Row->Version());
  EXPECT_EQ(Current->UpdateCounter(), Row->UpdateCounter());
  EXPECT_EQ(Text(*Current, Pos(u"Name")), u"Video K0004");
  EXPECT_EQ(Walk(C), Range(1, 4));
  // A duplicate key fails, is logged under the insert's code and leaves
  // neither a row nor the read lock behind.
  auto Twice = NewVideo(C, 4);
  EXPECT_EQ(Raised([&] { C.Insert(*Twice); }).ErrorCode(), 1004);
  EXPECT_EQ(EventsOf(fcCursorInsert, 1004), 1);
  EXPECT_FALSE(ReadLocked());
  EXPECT_EQ(C.RowCount(), 4);
}

TEST_F(RowChangesTest, EditAndPostTwiceLocksTwiceAndReleases) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  C.SetRowNumber(2);
  for (const std::u16string Name : {u"First", u"Second"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Name));
    auto Row = Edit(C);
    EXPECT_TRUE(Locked(2));
    EXPECT_FALSE(C.RowLocks().Find(2)) << "an edit lock is not an explicit one";
    EXPECT_FALSE(ReadLocked());
    Row->Values().Items(Pos(u"Name"))->SetAsString(Name);
    const int32_t Before = Row->UpdateCounter();
    EXPECT_TRUE(C.Update(*Row));
    EXPECT_FALSE(Locked(2));
    EXPECT_FALSE(ReadLocked());
    EXPECT_NE(Row->UpdateCounter(), Before);
    EXPECT_EQ(StoredName(2), Name);
    EXPECT_EQ(C.RowNumber(), 2);
    auto Current = C.CreateRow(false);
    C.GetCurrentRow(*Current, false);
    EXPECT_EQ(Text(*Current, Pos(u"Name")), Name);
    EXPECT_EQ(Current->UpdateCounter(), Row->UpdateCounter());
  }
  EXPECT_TRUE(Clock.Sleeps().empty());
}

// An indexed cursor (on the primary key, as tables open) stands on every
// row it wrote with the values written, steps on from there in key order,
// and reads another session's later change of that row.
TEST_F(RowChangesTest, AnIndexedCursorStandsOnEachRowItWroteAndSeesLaterChanges) {
  AddRows(1, 5);
  Cursors.emplace_back(static_cast<TQRVLocalCursor*>(
      CreateLocalTableCursor(OpenTable(*F, F->VideoList()), u"Indexed", false, false, true)));
  TQRVLocalCursor& C = *Cursors.back();
  OtherSession B(Path("db"));
  struct Case {
    const char* Name;
    int32_t Row;  // the row to edit; 0: insert key 6
    const char16_t* Value;
  };
  const Case Cases[] = {
      {"update inside", 3, u"Edited three"},
      {"update of the first row", 1, u"Edited one"},
      {"insert at the end", 0, u"Video K0006"},
      {"update of the new row", 6, u"Edited six"},
      {"same row again", 6, u"Edited six twice"},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    const int32_t Number = K.Row == 0 ? 6 : K.Row;
    if (K.Row == 0) {
      // As the generator inserts: after a lookup of the new key that
      // found nothing and left no current row.
      auto Wanted = C.CreateRow(false);
      Wanted->Values().Items(Pos(u"ID"))->SetAsInteger(6);
      C.PopulateKey(*Wanted, 1);
      ASSERT_FALSE(C.Find(Wanted->KeyValues(), false, false));
      auto Row = NewVideo(C, 6);
      ASSERT_TRUE(C.Insert(*Row));
    } else {
      C.SetRowNumber(Number);
      auto Row = Edit(C);
      Row->Values().Items(Pos(u"Name"))->SetAsString(K.Value);
      ASSERT_TRUE(C.Update(*Row));
    }
    EXPECT_EQ(C.RowNumber(), Number);
    EXPECT_FALSE(C.BoF());
    EXPECT_FALSE(C.EoF());
    auto Current = C.CreateRow(false);
    C.GetCurrentRow(*Current, false);
    EXPECT_EQ(Text(*Current, Pos(u"Name")), K.Value);
    EXPECT_EQ(StoredName(Number), K.Value);
    EXPECT_FALSE(ReadLocked());
    // Key order from the written row (IDs follow row numbers here).
    C.Next();
    if (Number == 6) {
      EXPECT_TRUE(C.EoF());
    } else {
      EXPECT_EQ(C.RowNumber(), Number + 1);
    }
    C.Prior();
    if (Number == 6) C.Last();
    EXPECT_EQ(C.RowNumber(), Number);
    // The other session changes the row; the cursor's next read shows it.
    {
      StoredRow Other(*B.Manager, Number);
      Other[Pos(u"Name")].SetAsString(u"Theirs");
      Other.Update(*B.Manager);
    }
    C.First();
    C.SetRowNumber(Number);
    C.GetCurrentRow(*Current, false);
    EXPECT_EQ(Text(*Current, Pos(u"Name")), u"Theirs");
    auto Again = Edit(C);
    EXPECT_EQ(Text(*Again, Pos(u"Name")), u"Theirs");
    C.Cancel(*Again);
  }
  EXPECT_EQ(C.RowCount(), 6);
  EXPECT_TRUE(Clock.Sleeps().empty());
}

TEST_F(RowChangesTest, UpdateOfAnUnmodifiedRowWritesNothingAndUnlocks) {
  AddRows(1, 2);
  TQRVLocalCursor& C = Open();
  C.First();
  auto Row = Edit(C);
  ASSERT_TRUE(Locked(1));
  const int32_t Counter = Row->UpdateCounter();
  const int32_t TableCounter = Manager->UpdateCounter();
  EXPECT_FALSE(C.Update(*Row));
  EXPECT_EQ(Row->UpdateCounter(), Counter);
  EXPECT_EQ(Manager->UpdateCounter(), TableCounter);
  EXPECT_FALSE(Locked(1));
  EXPECT_FALSE(ReadLocked());
}

TEST_F(RowChangesTest, CancelEndsTheEditLockButNotAnExplicitOne) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  C.SetRowNumber(2);
  auto Row = Edit(C);
  Row->Values().Items(Pos(u"Name"))->SetAsString(u"Dropped");
  ASSERT_TRUE(Row->Values().Modified());
  C.Cancel(*Row);
  EXPECT_FALSE(Locked(2));
  EXPECT_FALSE(Row->Values().Modified());
  EXPECT_FALSE(Row->Values().RowValue(Pos(u"Name"))->Modified());
  EXPECT_EQ(StoredName(2), u"Video K0002");
  // Cancel of a new row and a second Cancel have nothing to release.
  auto Fresh = NewVideo(C, 9);
  C.Cancel(*Fresh);
  C.Cancel(*Row);

  C.LockRow(*Row, 0, 0);
  EXPECT_TRUE(Locked(2));
  EXPECT_TRUE(C.RowLocks().Find(2));
  EXPECT_TRUE(C.RowLocked());
  auto Again = Edit(C);
  C.Cancel(*Again);
  EXPECT_TRUE(Locked(2)) << "a LockRow lock survives Cancel";
  // And an update: the explicit lock outlives editing.
  Again = Edit(C);
  Again->Values().Items(Pos(u"Name"))->SetAsString(u"Kept locked");
  EXPECT_TRUE(C.Update(*Again));
  EXPECT_TRUE(Locked(2));
  EXPECT_EQ(StoredName(2), u"Kept locked");
  C.UnlockRow(*Again);
  EXPECT_FALSE(Locked(2));
  EXPECT_FALSE(C.RowLocks().Find(2));
  EXPECT_FALSE(ReadLocked());
}

TEST_F(RowChangesTest, DeleteMarksTheRowAndEndsItsExplicitLock) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  C.SetRowNumber(2);
  auto Row = C.CreateRow(false);
  C.GetCurrentRow(*Row, false);
  C.LockRow(*Row, 0, 0);
  ASSERT_TRUE(Locked(2));
  EXPECT_TRUE(C.Delete(*Row));
  EXPECT_EQ(Row->Status(), 1);
  EXPECT_FALSE(Locked(2));
  EXPECT_FALSE(C.RowLocks().Find(2));
  EXPECT_FALSE(ReadLocked());
  EXPECT_EQ(C.RowCount(), 2);
  // In physical order the cursor stays on the row, now deleted.
  auto Current = C.CreateRow(false);
  C.GetCurrentRow(*Current, false);
  EXPECT_EQ(Current->Number(), 2);
  EXPECT_EQ(Current->Status(), 1);
  C.Next();
  EXPECT_EQ(CurrentKey(C), 3);
  // Deleting it again: gone since cached.
  const EQRVException E = Raised([&] { C.Delete(*Row); });
  EXPECT_EQ(E.ErrorCode(), 1007);
  EXPECT_EQ(E.ErrorMsg(), Deleted1007);
  EXPECT_EQ(EventsOf(fcCursorDelete, 1007), 1);
  EXPECT_FALSE(Locked(2));
  EXPECT_FALSE(ReadLocked());
}

TEST_F(RowChangesTest, RowsAnotherSessionDeletedOrChangedRaise) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  OtherSession B(Path("db"));
  struct Case {
    const char* Name;
    bool DeleteIt;  // else the other session updates the row
    bool Detect;
    int32_t Code;  // of the edit's locked GetCurrentRow; 0: it passes
  };
  const Case Cases[] = {
      {"deleted", true, false, 1007},
      {"changed, detection on", false, true, 1008},
      {"changed, detection off", false, false, 0},
  };
  int32_t Number = 0;
  for (const Case& K : Cases) {
    ++Number;
    F->Session().SetDetectRowChanges(K.Detect);
    C.SetRowNumber(Number);
    auto Row = C.CreateRow(false);
    C.GetCurrentRow(*Row, false);
    {
      StoredRow Other(*B.Manager, Number);
      if (K.DeleteIt) {
        Other.Delete(*B.Manager);
      } else {
        Other[Pos(u"Name")].SetAsString(u"Theirs");
        Other.Update(*B.Manager);
      }
    }
    const EQRVException E = Raised([&] { C.GetCurrentRow(*Row, true); });
    EXPECT_EQ(E.ErrorCode(), K.Code) << K.Name;
    EXPECT_EQ(E.ErrorMsg(), K.Code == 1007 ? Deleted1007 : K.Code == 1008 ? Modified1008 : u"") << K.Name;
    EXPECT_FALSE(ReadLocked()) << K.Name;
    if (K.Code != 0) {
      EXPECT_FALSE(Locked(Number)) << K.Name << ": a failed edit holds nothing";
      EXPECT_EQ(EventsOf(fcCursorGetCurrentRow, K.Code), 1) << K.Name;
      continue;
    }
    // Without detection the edit goes on with the other session's values.
    EXPECT_TRUE(Locked(Number));
    EXPECT_EQ(Text(*Row, Pos(u"Name")), u"Theirs");
    C.Cancel(*Row);
    EXPECT_FALSE(Locked(Number));
  }
  EXPECT_TRUE(Clock.Sleeps().empty());
}

TEST_F(RowChangesTest, SecondSessionWaitsTheBackOffThenGetsRowLockError) {
  AddRows(1, 3);
  TQRVLocalCursor& A = Open();
  OtherSession B(Path("db"));
  A.SetRowNumber(2);
  auto Held = Edit(A);
  B.Cursor->SetRowNumber(2);
  auto Theirs = B.Cursor->CreateRow(false);
  B.Cursor->GetCurrentRow(*Theirs, false);
  Clock.Clear();
  const EQRVException E = Raised([&] { B.Cursor->GetCurrentRow(*Theirs, true); });
  EXPECT_EQ(E.ErrorCode(), 1005);
  EXPECT_EQ(E.ErrorMsg(), Lock1005);
  // 16 attempts, each refusal followed by a sleep: the wait time, then
  // draws below 2, 4 and 8 times it, then below 16 times it.
  std::vector<uint32_t> Expected = {100, 199, 399, 799};
  Expected.resize(16, 1599);
  EXPECT_EQ(Clock.Sleeps(), Expected);
  EXPECT_EQ(B.Manager->RowLocks()->Count(), 0);
  EXPECT_EQ(B.Cursor->RowLocks().Count(), 0);
  EXPECT_FALSE(ReadLocked());

  // Another cursor of A's session is refused at once.
  TQRVLocalCursor& A2 = Open();
  A2.SetRowNumber(2);
  Clock.Clear();
  EXPECT_EQ(Raised([&] { Edit(A2); }).ErrorCode(), 1005);
  EXPECT_TRUE(Clock.Sleeps().empty());
  EXPECT_TRUE(Locked(2));

  // After A's post B locks without a sleep and reads A's value.
  Held->Values().Items(Pos(u"Name"))->SetAsString(u"Posted by A");
  EXPECT_TRUE(A.Update(*Held));
  Clock.Clear();
  B.Cursor->GetCurrentRow(*Theirs, true);
  EXPECT_TRUE(Clock.Sleeps().empty());
  EXPECT_EQ(Text(*Theirs, Pos(u"Name")), u"Posted by A");
  EXPECT_TRUE(Locked(2));
  B.Cursor->Cancel(*Theirs);
  EXPECT_FALSE(Locked(2));
}

TEST_F(RowChangesTest, TheLockHolderPostsWhileAnotherSessionBacksOff) {
  AddRows(1, 3);
  TQRVLocalCursor& A = Open();
  OtherSession B(Path("db"));
  A.SetRowNumber(2);
  auto Held = Edit(A);
  Held->Values().Items(Pos(u"Name"))->SetAsString(u"Posted during the wait");
  B.Cursor->SetRowNumber(2);
  auto Theirs = B.Cursor->CreateRow(false);
  B.Cursor->GetCurrentRow(*Theirs, false);
  Clock.Clear();
  // A waiting edit holds no read lock of the table: the holder's post
  // goes through during the first back-off sleep.
  bool Posted = false;
  Clock.OnSleep = [&](size_t) {
    if (Posted) return;
    Posted = true;
    EXPECT_TRUE(A.Update(*Held));
  };
  B.Cursor->GetCurrentRow(*Theirs, true);
  Clock.OnSleep = nullptr;
  EXPECT_TRUE(Posted);
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{100}));
  EXPECT_EQ(Text(*Theirs, Pos(u"Name")), u"Posted during the wait");
  EXPECT_EQ(StoredName(2), u"Posted during the wait");
  B.Cursor->Cancel(*Theirs);
  EXPECT_FALSE(Locked(2));
}

TEST_F(RowChangesTest, CancelOrPostWithoutAnEditLockReleasesNobodyElsesLock) {
  AddRows(1, 3);
  TQRVLocalCursor& A = Open();
  TQRVLocalCursor& A2 = Open();
  A.SetRowNumber(2);
  auto Held = Edit(A);
  ASSERT_TRUE(Locked(2));
  // Another cursor of the session cancels and posts the same row without
  // having locked it: A's lock stays, and neither call fails.
  A2.SetRowNumber(2);
  auto Unlocked = A2.CreateRow(false);
  A2.GetCurrentRow(*Unlocked, false);
  A2.Cancel(*Unlocked);
  EXPECT_TRUE(Locked(2));
  auto Row3 = A2.CreateRow(false);
  A2.SetRowNumber(3);
  A2.GetCurrentRow(*Row3, false);
  Row3->Values().Items(Pos(u"Name"))->SetAsString(u"Posted unlocked");
  EXPECT_TRUE(A2.Update(*Row3));
  EXPECT_EQ(StoredName(3), u"Posted unlocked");
  EXPECT_TRUE(Locked(2));
  EXPECT_EQ(EventsOf(fcCursorCancel, 1006) + EventsOf(fcCursorUpdate, 1006), 0);
  A.Cancel(*Held);
  EXPECT_FALSE(Locked(2));
}

TEST_F(RowChangesTest, OptimisticEditTakesNoLockAndPostChecksTheRow) {
  AddRows(1, 2);
  F->Session().SetRowLockProtocol(rpOptimistic);
  TQRVLocalCursor& C = Open();
  OtherSession B(Path("db"));
  for (const bool Detect : {true, false}) {
    F->Session().SetDetectRowChanges(Detect);
    C.First();
    auto Row = Edit(C);
    EXPECT_FALSE(Locked(1));
    {
      StoredRow Other(*B.Manager, 1);
      Other[Pos(u"Name")].SetAsString(u"Theirs");
      Other.Update(*B.Manager);
    }
    Row->Values().Items(Pos(u"Name"))->SetAsString(u"Mine");
    if (Detect) {
      const EQRVException E = Raised([&] { C.Update(*Row); });
      EXPECT_EQ(E.ErrorCode(), 1008);
      EXPECT_EQ(E.ErrorMsg(), Modified1008);
      EXPECT_EQ(StoredName(1), u"Theirs");
    } else {
      EXPECT_TRUE(C.Update(*Row));
      EXPECT_EQ(StoredName(1), u"Mine");
    }
    EXPECT_FALSE(Locked(1)) << Detect;
    EXPECT_FALSE(ReadLocked()) << Detect;
  }
}

TEST_F(RowChangesTest, FailedUpdateKeepsTheEditLockUntilCancel) {
  AddRows(1, 2);
  TQRVLocalCursor& C = Open();
  C.SetRowNumber(2);
  auto Row = Edit(C);
  // Key K0001 is taken.
  Row->Values().Items(Pos(u"VideoKey"))->SetAsString(KeyOf(1));
  EXPECT_EQ(Raised([&] { C.Update(*Row); }).ErrorCode(), 1004);
  EXPECT_FALSE(ReadLocked());
  EXPECT_TRUE(Locked(2));
  C.Cancel(*Row);
  EXPECT_FALSE(Locked(2));
  EXPECT_EQ(StoredName(2), u"Video K0002");
}

TEST_F(RowChangesTest, ReadOnlyCursorRefusesEveryWrite) {
  AddRows(1, 1);
  auto* M = &OpenTable(*F, F->VideoList());
  auto C = std::make_unique<TQRVLocalCursor>(M, u"ReadOnly", true, false);
  C->MapDefaultTableColumns();
  C->First();
  auto Row = C->CreateRow(false);
  C->GetCurrentRow(*Row, false);
  Row->Values().Items(Pos(u"Name"))->SetAsString(u"x");
  const std::u16string Expected =
      u"An error occurred with the cursor ReadOnly (An attempt was made to update a read-only cursor)";
  for (const auto& [Name, Action] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"Insert", [&] { C->Insert(*Row); }},
           {"Update", [&] { C->Update(*Row); }},
           {"Delete", [&] { C->Delete(*Row); }},
           {"Empty", [&] { C->Empty(false); }}}) {
    const EQRVException E = Raised(Action);
    EXPECT_EQ(E.ErrorCode(), 1000) << Name;
    EXPECT_EQ(E.ErrorMsg(), Expected) << Name;
    EXPECT_FALSE(ReadLocked()) << Name;
  }
  EXPECT_EQ(StoredName(1), u"Video K0001");
  C.reset();
}

TEST_F(RowChangesTest, FilteredCursorTakesARejectedRowAndHidesItConstrainedRefuses) {
  AddRows(1, 6);
  TQRVLocalCursor& C = Open();
  // Even key numbers pass.
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N % 2 == 0; }).Handle());
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 4, 6}));
  auto Odd = NewVideo(C, 7);
  EXPECT_TRUE(C.Insert(*Odd));
  EXPECT_EQ(Odd->Number(), 7);
  EXPECT_EQ(Manager->RowCount(), 7);
  EXPECT_EQ(C.RowCount(), 3);
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 4, 6}));
  auto Even = NewVideo(C, 8);
  EXPECT_TRUE(C.Insert(*Even));
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 4, 6, 8}));
  // An update that makes a row fail the filter takes it out at once.
  C.SetRowNumber(4);
  auto Row = Edit(C);
  Row->Values().Items(Pos(u"VideoKey"))->SetAsString(KeyOf(9));
  EXPECT_TRUE(C.Update(*Row));
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 6, 8}));

  C.SetConstrained(true);
  auto Rejected = NewVideo(C, 11);
  const EQRVException E = Raised([&] { C.Insert(*Rejected); });
  EXPECT_EQ(E.ErrorCode(), 1009);
  EXPECT_EQ(E.ErrorMsg(), Constraint1009);
  EXPECT_EQ(EventsOf(fcCursorInsert, 1009), 1);
  EXPECT_EQ(Manager->RowCount(), 8);
  EXPECT_FALSE(ReadLocked());
  C.SetRowNumber(6);
  auto Six = Edit(C);
  Six->Values().Items(Pos(u"VideoKey"))->SetAsString(KeyOf(13));
  EXPECT_EQ(Raised([&] { C.Update(*Six); }).ErrorCode(), 1009);
  EXPECT_EQ(EventsOf(fcCursorUpdate, 1009), 1);
  EXPECT_FALSE(ReadLocked());
  C.Cancel(*Six);
  EXPECT_FALSE(Locked(6));
  auto Passing = NewVideo(C, 12);
  EXPECT_TRUE(C.Insert(*Passing));
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 6, 8, 9}));
}

TEST_F(RowChangesTest, AWriteOfAFilteredCursorFirstTakesInAnotherSessionsChange) {
  AddRows(1, 4);
  TQRVLocalCursor& C = Open();
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N % 2 == 0; }).Handle());
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 4}));
  {
    OtherSession B(Path("db"));
    AddRows(5, 6, B.Manager);
  }
  // The other session's rows are taken in before the cursor's own write,
  // whose counter must not swallow them.
  auto Row = NewVideo(C, 8);
  EXPECT_TRUE(C.Insert(*Row));
  EXPECT_EQ(Row->Number(), 7);
  EXPECT_EQ(Walk(C), (std::vector<int32_t>{2, 4, 6, 7}));
  EXPECT_EQ(C.RowCount(), 4);
}

TEST_F(RowChangesTest, UnlockAllRowsTriesEveryRowThenRaisesTheFirstFailure) {
  AddRows(1, 4);
  TQRVLocalCursor& C = Open();
  for (int32_t N : {1, 3, 4}) {
    C.SetRowNumber(N);
    auto Row = C.CreateRow(false);
    C.GetCurrentRow(*Row, false);
    C.LockRow(*Row, 0, 0);
  }
  C.SetRowNumber(2);
  auto Editing = Edit(C);
  ASSERT_TRUE(Locked(1) && Locked(2) && Locked(3) && Locked(4));
  // Row 3's lock went behind the cursor's back.
  Manager->Unlock(3);
  const EQRVException E = Raised([&] { C.UnlockAllRows(); });
  EXPECT_EQ(E.ErrorCode(), 1006);
  EXPECT_EQ(E.ErrorMsg(), Unlock1006);
  EXPECT_EQ(EventsOf(fcCursorUnlockAllRows, 1006), 1);
  for (int32_t N : {1, 2, 3, 4}) EXPECT_FALSE(Locked(N)) << N;
  EXPECT_EQ(C.RowLocks().Count(), 0);
  EXPECT_EQ(Manager->RowLocks()->Count(), 0);
  EXPECT_FALSE(ReadLocked());
  // Nothing is left to fail.
  C.UnlockAllRows();
}

// Another process: the helper's cursor against the test's, row 2 of
// K0001..K0003. Both sides record their sleeps and draw the top of every
// back-off range.
TEST_F(RowChangesTest, AnotherProcessHoldingTheRowLockRefusesAfterTheBackOff) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  F->Session().SetRowLockRetries(3);
  F->Session().SetRowLockWait(5);
  ChildProcess Child("qrvcursor_child");
  ASSERT_EQ(Child.Ask("open " + Native("db")), "ok");
  ASSERT_EQ(Child.Ask("goto 2"), "ok 2");
  ASSERT_EQ(Child.Ask("lock"), "ok");
  ASSERT_TRUE(Locked(2));
  C.SetRowNumber(2);
  auto Row = C.CreateRow(false);
  C.GetCurrentRow(*Row, false);
  Clock.Clear();
  const EQRVException E = Raised([&] { C.GetCurrentRow(*Row, true); });
  EXPECT_EQ(E.ErrorCode(), 1005);
  EXPECT_EQ(E.ErrorMsg(), Lock1005);
  // The wait time, then draws below 2, 4 and 8 times it.
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{5, 9, 19, 39}));
  EXPECT_EQ(Manager->RowLocks()->Count(), 0);
  EXPECT_FALSE(ReadLocked());
  // Its post lets the test lock at once and read the helper's value.
  ASSERT_EQ(Child.Ask("set Posted by the helper"), "ok");
  ASSERT_EQ(Child.Ask("post"), "ok 1");
  Clock.Clear();
  C.GetCurrentRow(*Row, true);
  EXPECT_TRUE(Clock.Sleeps().empty());
  EXPECT_EQ(Text(*Row, Pos(u"Name")), u"Posted by the helper");

  // Reversed: the helper gets 1005 after its attempts.
  ASSERT_EQ(Child.Ask("settings 3 5 0 0"), "ok");
  ASSERT_EQ(Child.Ask("sleeps").substr(0, 1), "0");
  EXPECT_EQ(Child.Ask("lock"), "err 1005 Cannot lock the row in the table VideoList");
  EXPECT_EQ(Child.Ask("sleeps"), "4 5 9 19 39");
  // The test's post is what the helper reads next.
  Row->Values().Items(Pos(u"Name"))->SetAsString(u"Posted by the test");
  EXPECT_TRUE(C.Update(*Row));
  EXPECT_FALSE(Locked(2));
  EXPECT_EQ(Child.Ask("read"), "ok Posted by the test");
  EXPECT_EQ(Child.Ask("lock"), "ok");
  EXPECT_EQ(Child.Ask("sleeps"), "0");

  // After the helper's cancel the test locks without a sleep.
  ASSERT_EQ(Child.Ask("cancel"), "ok");
  Clock.Clear();
  C.GetCurrentRow(*Row, false);
  C.GetCurrentRow(*Row, true);
  EXPECT_TRUE(Clock.Sleeps().empty());
  C.Cancel(*Row);
}

TEST_F(RowChangesTest, AKilledHelpersRowLockIsGoneAtOnce) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  for (const char* Lock : {"lock", "lockrow"}) {
    SCOPED_TRACE(Lock);
    {
      ChildProcess Child("qrvcursor_child");
      ASSERT_EQ(Child.Ask("open " + Native("db")), "ok");
      ASSERT_EQ(Child.Ask("goto 3"), "ok 3");
      ASSERT_EQ(Child.Ask(Lock), "ok");
      ASSERT_TRUE(Locked(3));
      Child.Kill();
    }
    EXPECT_FALSE(Locked(3));
    C.SetRowNumber(3);
    Clock.Clear();
    auto Row = Edit(C);
    EXPECT_TRUE(Clock.Sleeps().empty());
    EXPECT_TRUE(Locked(3));
    C.Cancel(*Row);
  }
}

// E(K INTEGER NOT NULL, D INTEGER DEFAULT 7, A INTEGER, G INTEGER
// GENERATED AS A * 2), answered by the scripted evaluator.
class ExpressionRowTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<StorageFixture>(Path("db"));
    TableSpec Spec;
    Spec.Name = u"E";
    Spec.Integer(u"K").Required = true;
    Spec.Integer(u"D");
    Spec.Integer(u"A");
    Spec.Integer(u"G");
    Spec.Key(ctPrimaryKey, u"PK", {u"K"});
    TQRVBaseTable* Table = CreateTable(*F, Spec);
    VostrelDatabase& Db = F->Database().Vostrel();
    Db.Manager().BeginUpdate();
    auto& D = *detail::FindColumn(*Table, u"D");
    auto& G = *detail::FindColumn(*Table, u"G");
    D.SetDefaulted(true);
    D.DefaultExpr()->SetExpression(u"7");
    G.SetGenerated(true);
    G.GenerateExpr()->SetExpression(u"A * 2");
    Table->Columns().Validate();
    Table->SetCheckSum();
    Db.Manager().EndUpdate();
    DefaultTree = GiveTree(*D.DefaultExpr());
    GenerateTree = GiveTree(*G.GenerateExpr());
    F->Evaluator().OnEvaluate = [this](TQRVExprToken* Tokens, TQRVEvaluatorContext& Context) {
      TQRVValue& Result = F->Evaluator().ResultValue(Tokens);
      if (Tokens == DefaultTree) {
        Result.SetAsInteger(7);
        return true;
      }
      if (Tokens != GenerateTree) return false;
      TQRVValue& A = *Context.CurrentRowValues()->Items(ColumnPosition(*M, u"A"));
      if (A.GetNull())
        Result.SetNull(true);
      else
        Result.SetAsInteger(A.AsInteger() * 2);
      return true;
    };
    M = &OpenTable(*F, *Table);
    C = std::make_unique<TQRVLocalCursor>(&OpenTable(*F, *Table), u"E", false, false);
    C->MapDefaultTableColumns();
  }
  void TearDown() override {
    C.reset();
    CloseTables(*F);
    F.reset();
    TempDirTest::TearDown();
  }
  static TQRVExprToken* GiveTree(TQRVCompiledExpr& Expr) {
    auto* Node = new TQRVExprToken();
    Node->SetDataType(dtInteger);
    Expr.SetTokens(Node);
    if (Expr.OwnsTokens()) delete Node;
    return Expr.Tokens();
  }
  TQRVValue& Value(TQRVCursorRow& Row, const std::u16string& Name) {
    return *Row.Values().Items(ColumnPosition(*M, Name));
  }

  std::unique_ptr<StorageFixture> F;
  TQRVTableManager* M = nullptr;
  std::unique_ptr<TQRVLocalCursor> C;
  TQRVExprToken* DefaultTree = nullptr;
  TQRVExprToken* GenerateTree = nullptr;
};

TEST_F(ExpressionRowTest, InitializeRowFillsDefaultsAndUpdateRegenerates) {
  auto Row = C->CreateRow(false);
  Value(*Row, u"A").SetAsInteger(99);
  C->InitializeRow(*Row);
  EXPECT_EQ(Value(*Row, u"D").AsInteger(), 7);
  for (const char16_t* Name : {u"K", u"A", u"G"}) EXPECT_TRUE(Value(*Row, Name).GetNull());
  Value(*Row, u"K").SetAsInteger(1);
  Value(*Row, u"A").SetAsInteger(5);
  ASSERT_TRUE(C->Insert(*Row));
  EXPECT_EQ(Value(*Row, u"G").AsInteger(), 10);
  // An edit of A alone: G follows, though the edit never touched it.
  auto Edited = C->CreateRow(false);
  C->GetCurrentRow(*Edited, false);
  C->GetCurrentRow(*Edited, true);
  Value(*Edited, u"A").SetAsInteger(6);
  EXPECT_TRUE(C->Update(*Edited));
  EXPECT_EQ(StoredRow(*M, 1)[ColumnPosition(*M, u"G")].AsInteger(), 12);
  auto Current = C->CreateRow(false);
  C->GetCurrentRow(*Current, false);
  EXPECT_EQ(Value(*Current, u"G").AsInteger(), 12);
}

}  // namespace
}  // namespace qrv::test
