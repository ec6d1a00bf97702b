// The local cursor: Locate by index past rows the filters exclude and by
// key prefixes, SetToRowValues, a Reset whose steps fail, and what a walk
// over a cold cache reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvview.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrveventlog.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "sql/qrvvalues.h"
#include "storage/qrvviewmgr.h"
#include "tests/helpers/qrvrecordingclock.h"
#include "tests/execution/qrvlocalcursor_testutil.h"

namespace qrv::test {
namespace {

using Gap46CursorTest = CursorTest;

// Locate over the columns named, with the value given as text.
bool Gap46LocateText(TQRVLocalCursor& C, const std::u16string& Columns, const std::u16string& Value,
                int32_t PartialLength = 0, bool CaseInsensitive = false) {
  auto Mapped = C.GetColumnsForNames(Columns);
  auto Values = Create<TQRVContainedCursorColumnValues>(*Mapped);
  Values->Items(0)->SetAsString(Value);
  return C.Locate(*Mapped, *Values, PartialLength, CaseInsensitive);
}

std::u16string CurrentVideoKey(TQRVLocalCursor& C) {
  auto Row = C.CreateRow(false);
  C.LoadCurrentRow(*Row);
  return Row->Number() == 0 ? u"" : Row->Values().Items(Row->Values().Count() - 1)->AsString();
}

TEST_F(Gap46CursorTest, PrefixLocateFindsTheFirstKeyWithThePrefixThatPassesTheFilters) {
  // Physical order differs from key order.
  for (const char16_t* Key : {u"ALPHA-03", u"ALPHA-01", u"BETA-01", u"ALPHA-02", u"ALPHB-01"})
    InsertVideoKey(*Manager, Key);
  TQRVLocalCursor& C = Open();
  struct Case {
    const char16_t* Value;
    int32_t PartialLength;
    bool Found;
    const char16_t* Key;  // where a found locate stands
  };
  for (const Case& K : {Case{u"ALPHA-xyz", 6, true, u"ALPHA-01"}, Case{u"ALPHA-", 6, true, u"ALPHA-01"},
                        Case{u"ALPHB-", 6, true, u"ALPHB-01"}, Case{u"ALPHC-01", 6, false, u""},
                        Case{u"BETA-01", 0, true, u"BETA-01"}, Case{u"ALPHA-", 0, false, u""}}) {
    SCOPED_TRACE(testing::Message() << platform::Utf16ToUtf8(K.Value) << " / " << K.PartialLength);
    EXPECT_EQ(Gap46LocateText(C, u"VideoKey", K.Value, K.PartialLength), K.Found);
    if (K.Found) {
      EXPECT_EQ(CurrentVideoKey(C), K.Key);
    }
  }
  // The filters exclude row 2 (ALPHA-01): the next key with the prefix,
  // in the next physical row 4 (ALPHA-02), is the one found.
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N != 2; }).Handle());
  EXPECT_TRUE(Gap46LocateText(C, u"VideoKey", u"ALPHA-xyz", 6));
  EXPECT_EQ(C.RowNumber(), 4);
  EXPECT_EQ(CurrentVideoKey(C), u"ALPHA-02");
  EXPECT_FALSE(ReadLocked());
}

TEST_F(Gap46CursorTest, IndexLocateOfAnExcludedRowLeavesTheCursorWhereItStood) {
  AddRows(1, 50);
  TQRVLocalCursor& C = Open();
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N % 2 == 0; }).Handle());
  ASSERT_TRUE(Gap46LocateText(C, u"VideoKey", KeyOf(20)));
  ASSERT_EQ(C.RowNumber(), 20);
  for (int32_t Excluded : {21, 1, 49}) {
    SCOPED_TRACE(Excluded);
    EXPECT_FALSE(Gap46LocateText(C, u"VideoKey", KeyOf(Excluded)));
    // As for a key that is absent: no row the filters exclude becomes
    // current.
    EXPECT_EQ(C.RowNumber(), 20);
    EXPECT_TRUE(C.RowInFilter(C.RowNumber()));
  }
  EXPECT_FALSE(Gap46LocateText(C, u"VideoKey", u"K9999"));
  EXPECT_EQ(C.RowNumber(), 20);
  C.Next();
  EXPECT_EQ(C.RowNumber(), 22);
  EXPECT_FALSE(ReadLocked());
}

TEST_F(Gap46CursorTest, SetToRowValuesStandsOnTheRowWithThoseValues) {
  AddRows(1, 50);
  TQRVLocalCursor& Reader = Open();
  auto RowOf = [&Reader](int32_t Number) {
    auto Row = Reader.CreateRow(false);
    Reader.SetRowNumber(Number);
    Reader.LoadCurrentRow(*Row);
    return Row;
  };
  auto Row17 = RowOf(17);
  auto Row40 = RowOf(40);
  TQRVLocalCursor& C = Open();
  C.SetToRowValues(Row17->Values());
  EXPECT_EQ(C.RowNumber(), 17);
  EXPECT_FALSE(C.BoF());
  EXPECT_FALSE(C.EoF());
  // Under a filter only the rows it admits are searched.
  const int32_t Handle = AddFilter(C, [](int32_t N) { return N != 17; }).Handle();
  C.ActivateFilter(Handle);
  C.SetToRowValues(Row17->Values());
  EXPECT_NE(C.RowNumber(), 17);
  EXPECT_TRUE(C.RowInFilter(C.RowNumber()));
  EXPECT_FALSE(ReadLocked());

  // Another session adds row 51: the filters are rebuilt first, so the
  // new row is found.
  {
    StorageFixtureOptions Options;
    Options.Build = false;
    StorageFixture Other(Path("db"), Options);
    InsertVideoKey(OpenTable(Other, Other.VideoList()), KeyOf(51));
    CloseTables(Other);
  }
  auto Row51 = RowOf(51);
  ASSERT_EQ(Row51->Number(), 51);
  C.SetToRowValues(Row51->Values());
  EXPECT_EQ(C.RowNumber(), 51);
  EXPECT_EQ(C.RowCount(), 50);

  // A deleted row keeps its old values: they never match.
  StoredRow(*Manager, 40).Delete(*Manager);
  C.SetToRowValues(Row40->Values());
  EXPECT_NE(C.RowNumber(), 40);
  C.DeactivateFilter(Handle);
  C.SetToRowValues(Row40->Values());
  EXPECT_NE(C.RowNumber(), 40);
  EXPECT_FALSE(ReadLocked());
  EXPECT_EQ(Manager->ReadScopeDepth(), 0);
}

// A cursor of a session that may only read the table's files still sees
// what a writer adds, and never holds up that writer.
TEST_F(Gap46CursorTest, CursorOverReadOnlyFilesNoticesAnotherSessionsInsert) {
  AddRows(1, 20);
  for (const char16_t* Extension : {u".QRVTbl", u".QRVIdx"}) {
    const std::u16string File = F->Database().GetDatabasePath() + u"/VideoList" + Extension;
    ASSERT_EQ(::chmod(platform::Utf16ToUtf8(File).c_str(), 0444), 0);
  }
  StorageFixtureOptions Options;
  Options.Build = false;
  StorageFixture Reader(Path("db"), Options);
  TQRVTableManager& M = OpenTable(Reader, Reader.VideoList());
  ASSERT_TRUE(Reader.VideoList().ReadOnly());
  TQRVLocalCursor& C = Open(&OpenTable(Reader, Reader.VideoList()), &Reader);
  C.First();
  C.Next();
  ASSERT_EQ(C.RowNumber(), 2);
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  InsertVideoKey(*Manager, KeyOf(21));
  EXPECT_EQ(Clock.Count(), 0);
  C.Next();
  EXPECT_EQ(C.RowNumber(), 3);
  EXPECT_EQ(C.RowCount(), 21);
  C.Last();
  EXPECT_EQ(CurrentKey(C), 21);
  EXPECT_FALSE(C.Refresh());
  InsertVideoKey(*Manager, KeyOf(22));
  EXPECT_EQ(Clock.Count(), 0);
  EXPECT_TRUE(C.Refresh());
  EXPECT_EQ(C.RowCount(), 22);
  EXPECT_EQ(Reader.VideoList().LockState() & (lsReadLocked | lsWriteLocked | lsTransactionLocked), 0);
  Cursors.clear();
  M.Close(false, true, true);
  CloseTables(Reader);
}

// A view manager whose close fails.
class FailingViewManager : public TQRVViewManager {
 public:
  FailingViewManager(TQRVStorageDatabaseManager* Database, TQRVView* View, std::u16string Message)
      : TQRVViewManager(Database, View), FMessage(std::move(Message)) {}
  void Close(bool, bool, bool) override {
    ++Closes;
    throw EQRVException(902, FMessage);
  }
  int32_t Closes = 0;

 private:
  std::u16string FMessage;
};

class Gap46ResetTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    for (const char16_t* Name : {u"V1", u"V2"}) {
      Views.push_back(std::make_unique<TQRVView>(&F->Vostrel().Config(), &F->Database().Vostrel().Catalog()));
      Views.back()->SetName(Name);
    }
    First = std::make_unique<FailingViewManager>(&F->Database(), Views[0].get(), u"first failure");
    Second = std::make_unique<FailingViewManager>(&F->Database(), Views[1].get(), u"second failure");
  }
  void TearDown() override {
    Second.reset();
    First.reset();
    Views.clear();
    CursorTest::TearDown();
  }
  std::unique_ptr<TQRVLocalCursor> NewCursor() {
    auto C = std::make_unique<TQRVLocalCursor>(&OpenTable(*F, F->VideoList()), u"R", false, false);
    C->AddViewManager(First.get());
    C->AddViewManager(Second.get());
    return C;
  }
  std::vector<std::unique_ptr<TQRVView>> Views;
  std::unique_ptr<FailingViewManager> First;
  std::unique_ptr<FailingViewManager> Second;
};

TEST_F(Gap46ResetTest, EveryStepRunsAndTheFirstFailureIsRaisedOnce) {
  AddRows(1, 3);
  const int32_t Users = Manager->UseCount();
  auto C = NewCursor();
  ASSERT_EQ(Manager->UseCount(), Users + 1);
  try {
    C->Reset();
    FAIL() << "reset without an error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 902);
    EXPECT_EQ(E.ErrorMsg(), u"first failure");
  }
  EXPECT_EQ(First->Closes, 1);
  EXPECT_EQ(Second->Closes, 1);
  // The steps after the failing ones ran: the table was closed.
  EXPECT_EQ(Manager->UseCount(), Users);
  EXPECT_TRUE(C->IsReset());
  EXPECT_EQ(C->NumViewManagers(), 0);
  EXPECT_EQ(C->RowsetNavigator(), nullptr);
  // Reset is final: nothing runs twice, nothing more is raised.
  EXPECT_NO_THROW(C->Reset());
  const size_t Events = F->Session().Events.size();
  C.reset();
  EXPECT_EQ(First->Closes, 1);
  EXPECT_EQ(Manager->UseCount(), Users);
  EXPECT_EQ(F->Session().Events.size(), Events);
}

TEST_F(Gap46ResetTest, DestructionLogsTheFailureAndGoesOn) {
  AddRows(1, 3);
  const int32_t Users = Manager->UseCount();
  auto C = NewCursor();
  const int32_t Handle = C->Handle();
  const size_t Before = F->Session().Events.size();
  EXPECT_NO_THROW(C.reset());
  ASSERT_EQ(F->Session().Events.size(), Before + 1);
  const RecordedEvent& E = F->Session().Events.back();
  EXPECT_EQ(E.Category, lcError);
  EXPECT_EQ(E.FunctionCode, fcCursorDestroy);
  EXPECT_EQ(E.ErrorCode, 902);
  EXPECT_EQ(E.Description, u"first failure");
  EXPECT_EQ(Second->Closes, 1);
  EXPECT_EQ(Manager->UseCount(), Users);
  EXPECT_EQ(F->Session().Cursors().FindObject(Handle), nullptr);
}

// A walk over a cold cache reads each read-ahead run once, and under a
// filter only the runs of rows it admits.
TEST_F(Gap46CursorTest, ColdWalkReadsExactlyTheRowsItVisitsInReadAheadRuns) {
  AddRows(1, 1000);
  StorageFixtureOptions Options;
  Options.Build = false;
  struct Case {
    const char* Name;
    std::function<bool(int32_t)> Admit;
    std::vector<std::pair<int32_t, int32_t>> Runs;  // the rows admitted, as runs
  };
  const Case Cases[] = {
      {"no filter", nullptr, {{1, 1000}}},
      {"rows 1-100 and 901-1000", [](int32_t N) { return N <= 100 || N > 900; }, {{1, 100}, {901, 1000}}},
      {"rows 450-460", [](int32_t N) { return N >= 450 && N <= 460; }, {{450, 460}}},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    // A session of its own: nothing of the table is cached yet.
    StorageFixture Cold(Path("db"), Options);
    TQRVTableManager& M = OpenTable(Cold, Cold.VideoList());
    TQRVRowsetManager& Rows = *M.GetRowsetManager();
    const int32_t Run = Rows.MaxReadAheadBuffers();
    ASSERT_GT(Run, 1);
    {
      TQRVLocalCursor C(&OpenTable(Cold, Cold.VideoList()), u"Cold", false, false);
      if (K.Admit) C.ActivateFilter(AddFilter(C, K.Admit).Handle());
      const int64_t Reads = Rows.Reads();
      const int64_t Bytes = Rows.BytesRead();
      std::vector<int32_t> Expected;
      int64_t ExpectedReads = 0;
      for (const auto& [From, To] : K.Runs) {
        for (int32_t N = From; N <= To; ++N) Expected.push_back(N);
        ExpectedReads += (To - From + 1 + Run - 1) / Run;
      }
      EXPECT_EQ(Walk(C), Expected);
      // One read per run of at most Run rows, each row read once.
      EXPECT_EQ(Rows.Reads() - Reads, ExpectedReads);
      EXPECT_EQ(Rows.BytesRead() - Bytes, static_cast<int64_t>(Expected.size()) * Rows.BufferSize());
      // No row outside the runs is in the cache.
      for (int32_t N = 1; N <= 1000; ++N) {
        const bool Admitted = !K.Admit || K.Admit(N);
        if (!Admitted && Rows.FindCachedBuffer(N) != nullptr) ADD_FAILURE() << "row " << N << " was read";
      }
    }
    CloseTables(Cold);
  }
}

}  // namespace
}  // namespace qrv::test
