// The index navigator: the shapes the tree takes as entries come and go,
// positioning and walking in key order, read-ahead runs, estimates, ranges
// of a derived navigator, changes by other processes met half-way, a full
// file during a split, and a randomised check against an ordered model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "foundation/qrvcollate.h"
#include "storage/qrvindex_testutil.h"
#include "storage/qrvindexnav.h"
#include "table_file_test_util.h"

namespace qrv {
namespace {

using test::ColumnSpec;
using test::KeyOf;
using test::NullValue;
using test::TIndexSchema;
using test::TTestIndexManager;

std::u16string U16(const std::string& S) { return std::u16string(S.begin(), S.end()); }

constexpr uint32_t ENU = 1033;
constexpr int32_t ENU_CI = static_cast<int32_t>(ENU | CollationCaseInsensitive);

class TNavOwner : public test::TestTableOwner, public TQRVIndexFileOwner {
 public:
  TNavOwner() : TestTableOwner(u"", u"T") {}
  int32_t RowFileLastNumber() override { return 100000000; }
  void VerificationStatusMessage(const std::u16string&) override {}
};

// One index file on memory files with navigators over its indexes.
class NavFixture {
 public:
  NavFixture(int32_t CharSet, std::initializer_list<ColumnSpec> Columns, int32_t PageSize)
      : Schema(std::make_unique<TIndexSchema>(CharSet, Columns)), FPageSize(PageSize) {}
  ~NavFixture() {
    Navs.clear();
    Owner.TableFiles.clear();
  }

  void Open() {
    Manager = std::make_unique<TTestIndexManager>(&Owner, *Schema->Indexes, FPageSize, Schema->CharSet);
    Owner.TableFiles.clear();
    Owner.TableFiles.push_back(Manager.get());
    Manager->CreateAndOpen();
    Navs.clear();
    for (int32_t I = 0; I < Schema->Indexes->Count(); ++I)
      Navs.push_back(std::make_unique<TQRVIndexNavigator>(*Manager, I));
  }
  void Reopen() {
    Navs.clear();
    Manager->Close();
    Open();
  }
  void Flush() {
    Manager->FlushBuffers();
    Manager->FlushHeader(false);
  }

  // Pages of the file still held by someone.
  int32_t HeldPages() {
    int32_t Held = 0;
    for (int32_t N = 1; N <= Manager->LastNumber(); ++N) {
      try {
        TQRVIndexPage* P = Manager->GetPage(N);
        if (P->UseCount() > 1) ++Held;
        Manager->PutPage(P);
      } catch (const EQRVException&) {
      }
    }
    return Held;
  }

  // Levels from the root to the first leaf.
  int32_t Depth(int32_t Index) {
    Manager->SetIndexNumber(Index);
    int32_t Number = Manager->RootNumber();
    int32_t Levels = 0;
    while (Number > 0) {
      TQRVIndexPage* P = Manager->GetPage(Number);
      ++Levels;
      auto K = Create<TQRVIndexKey>(Schema->CharSet, *P->OwnerIndex());
      K->SetIndexPage(P);
      K->First();
      Number = P->IsLeaf() ? 0 : K->GetNumber();
      Manager->PutPage(P);
    }
    return Levels;
  }

  std::vector<std::u16string>& LogLines() { return Owner.Engine.Session->LogLines; }

  TNavOwner Owner;
  std::unique_ptr<TIndexSchema> Schema;
  std::unique_ptr<TTestIndexManager> Manager;
  std::vector<std::unique_ptr<TQRVIndexNavigator>> Navs;

 private:
  int32_t FPageSize;
};

// (key, RowID, row number) of an integer index.
using TEntry = std::tuple<int64_t, int32_t, int32_t>;

// Integer key A with a wide fixed filler W, so that a Unicode page of 2048
// bytes holds 9 entries: index 0 unique (A, W), index 1 non-unique (A, W).
class IndexNavTest : public ::testing::Test {
 public:
  IndexNavTest() : F(csUnicode, {{u"A", dtInteger, 0, 0}, {u"W", dtCharacter, subFixed, 100}}, 2048) {
    F.Schema->AddIndex(u"PK", itPrimaryKey, {0, 1});
    F.Schema->AddIndex(u"IX", itIndex, {0, 1});
    F.Open();
  }

  TQRVIndex& IndexAt(int32_t I) { return *F.Schema->Indexes->GetIndex(I); }
  TQRVIndexNavigator& Nav(int32_t I) { return *F.Navs[static_cast<size_t>(I)]; }

  std::unique_ptr<TQRVContainedIndexKeyValues> Values(int32_t I, int64_t Key, int32_t RowID = 0) {
    auto V = KeyOf(IndexAt(I), csUnicode, {Key, 0}, RowID);
    V->Items(1)->SetAsString(u"w");
    return V;
  }
  void Insert(int32_t I, int64_t Key, int32_t RowID, int32_t Number) { Nav(I).Insert(*Values(I, Key, RowID), Number); }
  void Delete(int32_t I, int64_t Key, int32_t RowID) { Nav(I).Delete(*Values(I, Key, RowID), 0); }

  int64_t CurrentKey(int32_t I) { return Nav(I).Key().Items(0)->AsLargeInt(); }
  TEntry Current(int32_t I) {
    return {CurrentKey(I), IndexAt(I).UniqueKeys() ? 0 : Nav(I).Key().GetRowID(), Nav(I).GetRowNumber()};
  }

  std::vector<TEntry> WalkForward(int32_t I) {
    std::vector<TEntry> Out;
    bool Changes = false;
    for (bool Ok = Nav(I).First(Changes); Ok; Ok = Nav(I).Next(Changes)) Out.push_back(Current(I));
    EXPECT_FALSE(Changes);
    return Out;
  }
  std::vector<TEntry> WalkBackward(int32_t I) {
    std::vector<TEntry> Out;
    bool Changes = false;
    for (bool Ok = Nav(I).Last(Changes); Ok; Ok = Nav(I).Prior(Changes)) Out.push_back(Current(I));
    EXPECT_FALSE(Changes);
    std::reverse(Out.begin(), Out.end());
    return Out;
  }

  // The page, its type and its key values (first column).
  struct TPageView {
    uint8_t Type = 0;
    int32_t Next = 0;
    int32_t Prior = 0;
    std::vector<int64_t> Keys;
    std::vector<int32_t> Numbers;
  };
  TPageView View(int32_t I, int32_t Number) {
    F.Manager->SetIndexNumber(I);
    TQRVIndexPage* P = F.Manager->GetPage(Number);
    TPageView V{P->PageType(), P->NextNumber(), P->PriorNumber(), {}, {}};
    auto K = Create<TQRVIndexKey>(csUnicode, IndexAt(I));
    K->SetIndexPage(P);
    if (P->KeyCount() > 0) {
      K->First();
      do {
        V.Keys.push_back(K->Items(0)->AsLargeInt());
        V.Numbers.push_back(K->GetNumber());
      } while (K->Next());
    }
    F.Manager->PutPage(P);
    return V;
  }

  NavFixture F;
};

// ---- tree shapes ------------------------------------------------------------------------

TEST_F(IndexNavTest, FirstInsertMakesARootLeafAndItsOverflowTwoLinkedLeavesUnderARoot) {
  Insert(0, 100, 0, 1);
  F.Manager->SetIndexNumber(0);
  EXPECT_EQ(F.Manager->ExternalPages(), 1);
  EXPECT_EQ(F.Manager->ExternalKeys(), 1);
  const int32_t First = F.Manager->RootNumber();
  EXPECT_EQ(View(0, First).Type, ptRootLeaf);

  for (int32_t K = 2; K <= 10; ++K) Insert(0, 100 * K, 0, K);  // the tenth overflows 9 entries
  F.Manager->SetIndexNumber(0);
  const int32_t Root = F.Manager->RootNumber();
  ASSERT_NE(Root, First);
  const TPageView R = View(0, Root);
  EXPECT_EQ(R.Type, ptRoot);
  ASSERT_EQ(R.Keys.size(), 2u);
  const TPageView Left = View(0, R.Numbers[0]);
  const TPageView Right = View(0, R.Numbers[1]);
  EXPECT_EQ(R.Numbers[0], First);
  EXPECT_EQ(Left.Type, ptLeaf);
  EXPECT_EQ(Right.Type, ptLeaf);
  EXPECT_EQ(Left.Next, R.Numbers[1]);
  EXPECT_EQ(Right.Prior, R.Numbers[0]);
  EXPECT_EQ(Left.Prior, 0);
  EXPECT_EQ(Right.Next, 0);
  EXPECT_EQ(R.Keys[0], Left.Keys.front());
  EXPECT_EQ(R.Keys[1], Right.Keys.front());
  EXPECT_EQ(Left.Keys.size() + Right.Keys.size(), 10u);
  EXPECT_EQ(F.Manager->ExternalPages(), 2);
  EXPECT_EQ(F.Manager->ExternalKeys(), 10);
  EXPECT_EQ(F.HeldPages(), 0);

  // A new first entry of a leaf replaces the root's entry for it; a key
  // between the leaves goes to the end of the left one.
  Insert(0, 50, 0, 11);
  Insert(0, Right.Keys.front() - 1, 0, 12);
  const TPageView R2 = View(0, Root);
  EXPECT_EQ(R2.Keys, (std::vector<int64_t>{50, Right.Keys.front()}));
  EXPECT_EQ(View(0, R2.Numbers[0]).Keys.back(), Right.Keys.front() - 1);
}

TEST_F(IndexNavTest, NewFirstEntriesClimbWhileTheyAreFirstAndDeletingEverythingFreesTheRoot) {
  // Enough entries for three levels.
  std::vector<int64_t> Keys;
  for (int32_t K = 1; K <= 200; ++K) Keys.push_back(K * 10);
  for (int64_t K : Keys) Insert(0, K, 0, static_cast<int32_t>(K / 10));
  ASSERT_GE(F.Depth(0), 3);
  Insert(0, 1, 0, 999);  // first of the first leaf, of its parent and of the root
  F.Manager->SetIndexNumber(0);
  int32_t Number = F.Manager->RootNumber();
  while (true) {
    const TPageView V = View(0, Number);
    EXPECT_EQ(V.Keys.front(), 1) << "page " << Number;
    if (V.Type == ptLeaf || V.Type == ptRootLeaf) break;
    Number = V.Numbers.front();
  }
  Keys.push_back(1);
  std::mt19937 Rng(7);
  std::shuffle(Keys.begin(), Keys.end(), Rng);
  for (int64_t K : Keys) Delete(0, K, 0);
  F.Manager->SetIndexNumber(0);
  EXPECT_EQ(F.Manager->RootNumber(), 0);
  EXPECT_EQ(F.Manager->ExternalPages(), 0);
  EXPECT_EQ(F.Manager->InternalPages(), 0);
  EXPECT_EQ(F.Manager->ExternalKeys(), 0);
  EXPECT_EQ(F.HeldPages(), 0);
}

TEST_F(IndexNavTest, LeavesMergeIntoThePreviousLeafOnlyWhenBothFitAndARootWithOneChildGivesWay) {
  for (int32_t K = 1; K <= 10; ++K) Insert(0, K, 0, K);  // leaves of 5 and 5
  F.Manager->SetIndexNumber(0);
  const int32_t Root = F.Manager->RootNumber();
  const TPageView R = View(0, Root);
  ASSERT_EQ(R.Keys, (std::vector<int64_t>{1, 6}));
  // The first leaf never merges: emptying most of it keeps it.
  for (int32_t K = 1; K <= 4; ++K) Delete(0, K, 0);
  EXPECT_EQ(View(0, Root).Keys, (std::vector<int64_t>{5, 6}));
  // The second leaf (6..10) underflows below 4 entries after two deletes;
  // with the first leaf's single entry they fit one page, so it merges and
  // the root, left with one entry, gives way to the merged leaf.
  Delete(0, 10, 0);
  EXPECT_EQ(View(0, Root).Type, ptRoot);
  Delete(0, 9, 0);
  F.Manager->SetIndexNumber(0);
  const int32_t NewRoot = F.Manager->RootNumber();
  EXPECT_EQ(NewRoot, R.Numbers[0]);
  const TPageView Only = View(0, NewRoot);
  EXPECT_EQ(Only.Type, ptRootLeaf);
  EXPECT_EQ(Only.Keys, (std::vector<int64_t>{5, 6, 7, 8}));
  EXPECT_EQ(Only.Next, 0);
  EXPECT_EQ(Only.Prior, 0);
  EXPECT_EQ(F.Manager->ExternalPages(), 1);
  EXPECT_EQ(F.HeldPages(), 0);
}

TEST_F(IndexNavTest, DeletingAMissingEntryIsCorruptionExceptInATextIndex) {
  Insert(1, 5, 1, 1);
  auto Refused = [&](int64_t Key, int32_t RowID) {
    test::ExpectError([&] { Delete(1, Key, RowID); }, 601,
                      u"The table T is corrupt (The index IX is missing a required key)");
  };
  Refused(6, 1);  // no such key
  Refused(5, 2);  // the key, but not that row
  EXPECT_EQ(WalkForward(1), (std::vector<TEntry>{{5, 1, 1}}));
  EXPECT_EQ(F.HeldPages(), 0);
  // An empty index has nothing to delete either.
  test::ExpectError([&] { Delete(0, 5, 0); }, 601, u"The table T is corrupt (The index PK is missing a required key)");

  NavFixture T(csUnicode, {{u"D", dtCharacter, subVariable, 40}}, 4096);
  TQRVIndex* Text = T.Schema->AddIndex(u"TX", itTextIndex, {0});
  (void)Text;
  T.Open();
  auto Word = test::TextKeyOf(*T.Schema->Indexes->GetIndex(0), csUnicode, u"word", 3);
  T.Navs[0]->Delete(*Word, 3);  // nothing there, nothing happens
  T.Navs[0]->Insert(*Word, 3);
  auto Other = test::TextKeyOf(*T.Schema->Indexes->GetIndex(0), csUnicode, u"other", 3);
  T.Navs[0]->Delete(*Other, 3);
  T.Manager->SetIndexNumber(0);
  EXPECT_EQ(T.Manager->ExternalKeys(), 1);
}

TEST_F(IndexNavTest, ADescentMeetingAPageOnItsPathIsCorruption) {
  for (int32_t K = 1; K <= 10; ++K) Insert(0, K, 0, K);
  F.Manager->SetIndexNumber(0);
  const int32_t Root = F.Manager->RootNumber();
  // The root's second entry points back to the root.
  TQRVIndexPage* P = F.Manager->GetPage(Root);
  auto K = Create<TQRVIndexKey>(csUnicode, IndexAt(0));
  K->SetIndexPage(P);
  K->Last();
  K->SetNumber(Root);
  P->SetModified(true);
  F.Manager->PutPage(P);
  bool Changes = false;
  const std::u16string Expected = u"The table T is corrupt (Invalid recursive index page " +
                                  U16(std::to_string(Root)) + u" key page pointer (" +
                                  U16(std::to_string(Root)) + u"))";
  test::ExpectError([&] { Nav(0).Last(Changes); }, 601, Expected);
  EXPECT_EQ(F.HeldPages(), 0);
}

// ---- positioning ------------------------------------------------------------------------

// Keys that come in ascending order (a result written in its own order)
// go onto the last leaf without a descent: the pages must come out as
// the general insert writes them. The twin file takes the same changes
// through a fresh navigator each time, which knows no last leaf.
TEST_F(IndexNavTest, AscendingInsertsWriteTheSamePagesAsTheGeneralInsert) {
  NavFixture Twin(csUnicode, {{u"A", dtInteger, 0, 0}, {u"W", dtCharacter, subFixed, 100}}, 2048);
  Twin.Schema->AddIndex(u"PK", itPrimaryKey, {0, 1});
  Twin.Schema->AddIndex(u"IX", itIndex, {0, 1});
  Twin.Open();
  std::map<std::pair<int64_t, int32_t>, int32_t> Model[2];
  int32_t Number = 0;
  auto Both = [&](bool Insert, int32_t I, int64_t Key, int32_t RowID) {
    const int32_t Row = Insert ? ++Number : 0;
    auto Fresh = std::make_unique<TQRVIndexNavigator>(*Twin.Manager, I);
    if (Insert) {
      Nav(I).Insert(*Values(I, Key, RowID), Row);
      Fresh->Insert(*Values(I, Key, RowID), Row);
      Model[I][{Key, RowID}] = Row;
    } else {
      Nav(I).Delete(*Values(I, Key, RowID), 0);
      Fresh->Delete(*Values(I, Key, RowID), 0);
      Model[I].erase({Key, RowID});
    }
  };
  // Ascending runs over several splits and three levels, a key below the
  // last, the last key deleted, an equal key with a later RowID, and the
  // two indexes of the file in turn.
  for (int32_t I : {0, 1}) {
    for (int64_t K = 1; K <= 120; ++K) Both(true, I, K * 10, static_cast<int32_t>(K));
    Both(true, I, 605, 200);
    for (int64_t K = 121; K <= 130; ++K) Both(true, I, K * 10, static_cast<int32_t>(K));
    Both(false, I, 1300, 130);
    Both(false, I, 1290, 129);
    for (int64_t K = 129; K <= 140; ++K) Both(true, I, K * 10, static_cast<int32_t>(K) + 300);
    if (I == 1) {
      Both(true, I, 1400, 500);
      Both(true, I, 1400, 501);
    }
  }
  for (int64_t K = 141; K <= 200; ++K) {
    Both(true, 0, K * 10, 0);
    Both(true, 1, K * 10, static_cast<int32_t>(K) + 300);
  }
  // Another navigator of the same index appends in between (the leaf may
  // have gained keys or split under it), then deletes from the other
  // index come between one index's appends.
  TQRVIndexNavigator Second(*F.Manager, 0);
  for (int64_t K = 201; K <= 260; K += 2) {
    Both(true, 0, K * 10, 0);
    const int32_t Row = ++Number;
    Second.Insert(*Values(0, (K + 1) * 10, 0), Row);
    TQRVIndexNavigator(*Twin.Manager, 0).Insert(*Values(0, (K + 1) * 10, 0), Row);
    Model[0][{(K + 1) * 10, 0}] = Row;
    Both(true, 1, K * 10, static_cast<int32_t>(K) + 300);
  }
  for (int64_t K = 261; K <= 280; ++K) {
    Both(true, 0, K * 10, 0);
    Both(false, 1, (K - 120) * 10, static_cast<int32_t>(K) + 180);
    Both(true, 1, K * 10, static_cast<int32_t>(K) + 300);
  }
  ASSERT_EQ(F.Manager->LastNumber(), Twin.Manager->LastNumber());
  F.Flush();
  Twin.Flush();
  const test::Bytes Ours = test::ReadWholeFile(F.Owner.MemoryFiles, F.Manager->FullFileName());
  const test::Bytes Theirs = test::ReadWholeFile(Twin.Owner.MemoryFiles, Twin.Manager->FullFileName());
  const auto Header = static_cast<size_t>(F.Manager->AvailableHeaderSize());
  ASSERT_EQ(Ours.size(), Theirs.size());
  ASSERT_EQ(Ours.size(), Header + static_cast<size_t>(F.Manager->LastNumber()) * 2048);
  for (int32_t N = 1; N <= F.Manager->LastNumber(); ++N) {
    const size_t At = Header + static_cast<size_t>(N - 1) * 2048;
    EXPECT_TRUE(std::equal(Ours.begin() + At, Ours.begin() + At + 2048, Theirs.begin() + At)) << "page " << N;
  }
  for (int32_t I : {0, 1}) {
    SCOPED_TRACE(I);
    F.Manager->SetIndexNumber(I);
    Twin.Manager->SetIndexNumber(I);
    EXPECT_EQ(F.Manager->RootNumber(), Twin.Manager->RootNumber());
    EXPECT_EQ(F.Manager->ExternalKeys(), Twin.Manager->ExternalKeys());
    EXPECT_EQ(F.Manager->ExternalPages(), Twin.Manager->ExternalPages());
    EXPECT_EQ(F.Manager->InternalKeys(), Twin.Manager->InternalKeys());
    EXPECT_EQ(F.Manager->InternalPages(), Twin.Manager->InternalPages());
    EXPECT_GE(F.Depth(I), 3);
    std::vector<TEntry> Want;
    for (const auto& [Key, Row] : Model[I]) Want.emplace_back(Key.first, IndexAt(I).UniqueKeys() ? 0 : Key.second, Row);
    EXPECT_EQ(WalkForward(I), Want);
    EXPECT_EQ(WalkBackward(I), Want);
  }
  bool Errors = false;
  F.Manager->Verify(Errors, false);
  EXPECT_FALSE(Errors);
  EXPECT_EQ(F.HeldPages(), 0);
}

TEST_F(IndexNavTest, EmptyIndexSetsBothEnds) {
  bool Changes = true;
  auto Ends = [&](int32_t I) {
    EXPECT_TRUE(Nav(I).BoF());
    EXPECT_TRUE(Nav(I).EoF());
    EXPECT_EQ(Nav(I).GetRowNumber(), 0);
  };
  for (int32_t I : {0, 1}) {
    EXPECT_FALSE(Nav(I).First(Changes));
    Ends(I);
    EXPECT_FALSE(Nav(I).Last(Changes));
    EXPECT_FALSE(Nav(I).Next(Changes));
    EXPECT_FALSE(Nav(I).Prior(Changes));
    Ends(I);
    EXPECT_EQ(Nav(I).Search(*Values(I, 5), 0, false, Changes), 1);
    Ends(I);
    EXPECT_EQ(Nav(I).GotoKey(*Values(I, 5), Changes), 1);
    Nav(I).GotoSequenceNumber(1, Changes);
    Ends(I);
    EXPECT_FALSE(Changes);
    EXPECT_FALSE(Nav(I).Verify(*Values(I, 5), 1));
    EXPECT_EQ(Nav(I).GetRowCountEstimate(*Values(I, 5), 0, false, Changes), 0);
  }
}

TEST_F(IndexNavTest, NextAndSearchContinueOnTheNextLeafAndStopAtTheEnd) {
  for (int32_t K = 1; K <= 10; ++K) Insert(0, K * 10, 0, K);  // leaves 10..50 and 60..100
  bool Changes = false;
  ASSERT_EQ(Nav(0).GotoKey(*Values(0, 50), Changes), 0);
  EXPECT_TRUE(Nav(0).Next(Changes));
  EXPECT_EQ(CurrentKey(0), 60);
  ASSERT_EQ(Nav(0).GotoKey(*Values(0, 100), Changes), 0);
  EXPECT_FALSE(Nav(0).Next(Changes));
  EXPECT_TRUE(Nav(0).EoF());
  EXPECT_EQ(CurrentKey(0), 100);  // did not move
  EXPECT_TRUE(Nav(0).Prior(Changes));
  EXPECT_EQ(CurrentKey(0), 90);

  struct Case {
    int64_t Search;
    int32_t Result;
    int64_t At;
  };
  for (const Case& C : {Case{55, 1, 60}, Case{50, 0, 50}, Case{5, 1, 10}, Case{100, 0, 100}, Case{101, 1, 100}}) {
    SCOPED_TRACE(C.Search);
    EXPECT_EQ(Nav(0).Search(*Values(0, C.Search), 0, false, Changes), C.Result);
    EXPECT_EQ(CurrentKey(0), C.At);
    EXPECT_FALSE(Changes);
  }
  // By leading column only (not the whole unique key): the bound search.
  auto Lead = KeyOf(IndexAt(0), csUnicode, {55});
  EXPECT_EQ(Nav(0).Search(*Lead, 0, false, Changes), 1);
  EXPECT_EQ(CurrentKey(0), 60);
  // GotoKey stays on the leaf it reached.
  EXPECT_EQ(Nav(0).GotoKey(*Values(0, 55), Changes), -1);
  EXPECT_EQ(CurrentKey(0), 50);
  // GotoNumber never moves.
  EXPECT_FALSE(Nav(0).GotoNumber(3, 1, Changes));
  EXPECT_EQ(CurrentKey(0), 50);
  // Ordinals.
  for (const auto& [N, Key] : std::vector<std::pair<int32_t, int64_t>>{{1, 10}, {5, 50}, {6, 60}, {10, 100}, {11, 100}, {99, 100}}) {
    Nav(0).GotoSequenceNumber(N, Changes);
    EXPECT_EQ(CurrentKey(0), Key) << N;
  }
  EXPECT_EQ(F.HeldPages(), 0);
}

TEST_F(IndexNavTest, ReadAheadCountsConsecutiveRowsWithoutMoving) {
  const std::vector<std::pair<int64_t, int32_t>> Rows{{1, 5}, {2, 6}, {3, 7}, {4, 9}};
  for (const auto& [Key, Number] : Rows) Insert(1, Key, Number, Number);
  bool Changes = false;
  ASSERT_TRUE(Nav(1).First(Changes));
  EXPECT_EQ(Nav(1).GetReadAhead(5, ndForward, 10), 3);
  EXPECT_EQ(Nav(1).GetReadAhead(5, ndForward, 2), 2);
  EXPECT_EQ(Nav(1).GetReadAhead(5, 0, 10), 1);
  EXPECT_EQ(Nav(1).GetRowNumber(), 5);
  Nav(1).GotoKey(*Values(1, 3, 7), Changes);
  EXPECT_EQ(Nav(1).GetReadAhead(7, ndBackward, 10), 3);
  EXPECT_EQ(Nav(1).GetRowNumber(), 7);
}

TEST_F(IndexNavTest, EstimatesOnOnePageCountEachKeysEntries) {
  for (int32_t K = 1; K <= 6; ++K) Insert(0, K * 10, 0, K);
  // Non-unique: key 10 x1, 20 x3, 30 x1, 40 x2 (the last).
  int32_t Row = 1;
  for (const auto& [Key, Count] : std::vector<std::pair<int64_t, int32_t>>{{10, 1}, {20, 3}, {30, 1}, {40, 2}})
    for (int32_t I = 0; I < Count; ++I, ++Row) Insert(1, Key, Row, Row);
  bool Changes = false;
  auto Diff = [&](int32_t I, std::unique_ptr<TQRVContainedIndexKeyValues> V) {
    return Nav(I).GetNextRowCountEstimate(*V, 0, false, Changes) - Nav(I).GetRowCountEstimate(*V, 0, false, Changes);
  };
  for (int32_t K = 1; K <= 6; ++K) EXPECT_EQ(Diff(0, Values(0, K * 10)), 1) << K;
  EXPECT_EQ(Diff(0, Values(0, 65)), 0);
  EXPECT_EQ(Diff(0, Values(0, 5)), 0);
  for (const auto& [Key, Count] : std::vector<std::pair<int64_t, int32_t>>{{10, 1}, {20, 3}, {30, 1}, {40, 2}, {50, 0}})
    EXPECT_EQ(Diff(1, KeyOf(IndexAt(1), csUnicode, {Key})), Count) << Key;
  EXPECT_EQ(Nav(1).GetRowCountEstimate(*KeyOf(IndexAt(1), csUnicode, {40}), 0, false, Changes), 5);
  EXPECT_EQ(Nav(1).GetNextRowCountEstimate(*KeyOf(IndexAt(1), csUnicode, {40}), 0, false, Changes), 7);
  EXPECT_FALSE(Changes);
}

// ---- changes by other processes ---------------------------------------------------------

TEST_F(IndexNavTest, AChangeFoundOnAnyMissStopsTheOperationAndTheRepeatAnswers) {
  for (int32_t K = 1; K <= 200; ++K) Insert(0, K, 0, K);
  ASSERT_GE(F.Depth(0), 3);
  F.Flush();
  struct Op {
    const char* Name;
    std::function<int64_t(bool&)> Run;  // the answer checked after the repeat
  };
  auto Key = [&] { return CurrentKey(0); };
  // What an estimate of 150 has gathered when a change stops it on the
  // Miss-th page of its descent: for each level passed, the entries before
  // the child it follows, an inner entry standing for the average inner page.
  F.Manager->SetIndexNumber(0);
  ASSERT_GT(F.Manager->InternalPages(), 0);
  const int64_t AverageInternal = F.Manager->InternalKeys() / F.Manager->InternalPages();
  auto Partial = [&](int32_t Miss) {
    int64_t Figure = 0;
    F.Manager->SetIndexNumber(0);
    int32_t Number = F.Manager->RootNumber();
    for (int32_t Passed = 1; Passed < Miss; ++Passed) {
      const TPageView V = View(0, Number);
      EXPECT_TRUE(V.Type == ptRoot || V.Type == ptInternal);
      size_t Child = 0;
      while (Child + 1 < V.Keys.size() && V.Keys[Child + 1] <= 150) ++Child;
      Figure += Figure * AverageInternal + static_cast<int64_t>(Child);
      Number = V.Numbers[Child];
    }
    return Figure;
  };
  const std::vector<Op> Ops{
      {"First", [&](bool& C) { return Nav(0).First(C) ? Key() : -1; }},
      {"Last", [&](bool& C) { return Nav(0).Last(C) ? Key() : -1; }},
      {"Next", [&](bool& C) {
         bool Dummy = false;
         Nav(0).GotoKey(*Values(0, 9), Dummy);
         return Nav(0).Next(C) ? Key() : -1;
       }},
      {"Prior", [&](bool& C) {
         bool Dummy = false;
         Nav(0).GotoKey(*Values(0, 10), Dummy);
         return Nav(0).Prior(C) ? Key() : -1;
       }},
      {"Search", [&](bool& C) { return Nav(0).Search(*Values(0, 77), 0, false, C) * 1000 + Key(); }},
      {"GotoKey", [&](bool& C) { return Nav(0).GotoKey(*Values(0, 123), C) * 1000 + Key(); }},
      {"Estimate", [&](bool& C) { return int64_t{Nav(0).GetRowCountEstimate(*Values(0, 150), 0, false, C)}; }},
  };
  for (const Op& O : Ops) {
    for (int32_t Miss = 1; Miss <= 3; ++Miss) {
      SCOPED_TRACE(std::string(O.Name) + " miss " + std::to_string(Miss));
      bool Changes = false;
      F.Manager->DiscardBuffers(false);
      const int64_t Right = O.Run(Changes);
      ASSERT_FALSE(Changes);
      // Next and Prior read one page at most after their GotoKey.
      F.Manager->DiscardBuffers(false);
      F.Owner.ChecksAsked = 0;
      F.Owner.ChangeOnCheck = Miss;
      const int64_t Stopped = O.Run(Changes);
      const bool Reached = F.Owner.ChecksAsked >= Miss;
      F.Owner.ChangeOnCheck = 0;
      if (Reached && std::string(O.Name) != "Next" && std::string(O.Name) != "Prior") {
        EXPECT_TRUE(Changes);
        if (std::string(O.Name) == "Estimate") {
          EXPECT_EQ(Stopped, Partial(Miss));
        }
      }
      EXPECT_EQ(F.HeldPages(), 0);
      Changes = false;
      EXPECT_EQ(O.Run(Changes), Right);
      EXPECT_FALSE(Changes);
    }
  }
  // Next onto a leaf that is not cached: its one miss reports the change.
  bool Changes = false;
  Nav(0).GotoKey(*Values(0, 1), Changes);
  const int32_t Leaf = Nav(0).Page()->Number();
  while (Nav(0).Page()->Number() == Leaf) ASSERT_TRUE(Nav(0).Next(Changes));
  Nav(0).GotoKey(*Values(0, 1), Changes);
  while (Nav(0).Key().Next()) {
  }
  F.Manager->DiscardBuffers(false);
  F.Owner.ChecksAsked = 0;
  F.Owner.ChangeOnCheck = 1;
  EXPECT_FALSE(Nav(0).Next(Changes));
  EXPECT_TRUE(Changes);
  F.Owner.ChangeOnCheck = 0;
  EXPECT_EQ(F.HeldPages(), 0);
}

// ---- a derived navigator with a range and a restricted key ------------------------------

class TRangeNavigator : public TQRVIndexNavigator {
 public:
  TRangeNavigator(TQRVIndexManager& Owner, int32_t Number, TQRVKeyValues& Start, TQRVKeyValues& End)
      : TQRVIndexNavigator(Owner, Number), FStart(&Start), FEnd(&End) {}
  bool HasRange() override { return true; }
  TQRVKeyValues* GetRangeStart() override { return FStart; }
  TQRVKeyValues* GetRangeEnd() override { return FEnd; }
  int32_t CompareToRange(TQRVValues& KeyValues) override {
    if (KeyValues.Compare(*FStart, 0, false) < 0) return -1;
    if (KeyValues.Compare(*FEnd, 0, false) > 0) return 1;
    return 0;
  }
  bool HasRestrictedKey() override { return Restricted != 0; }
  // Only Restricted is acceptable.
  int32_t CompareToRestrictedKey(TQRVValues& KeyValues) override {
    const int64_t V = KeyValues.Items(0)->AsLargeInt();
    return V < Restricted ? -1 : (V > Restricted ? 1 : 0);
  }
  int64_t Restricted = 0;

 private:
  TQRVKeyValues* FStart;
  TQRVKeyValues* FEnd;
};

TEST_F(IndexNavTest, ARangeBoundsFirstLastNextPriorAndTheBoundaries) {
  for (int32_t K = 1; K <= 30; ++K) Insert(1, K, K, K);
  auto Start = KeyOf(IndexAt(1), csUnicode, {8});
  auto End = KeyOf(IndexAt(1), csUnicode, {21});
  TRangeNavigator R(*F.Manager, 1, *Start, *End);
  bool Changes = false;
  auto Key = [&] { return R.Key().Items(0)->AsLargeInt(); };
  ASSERT_TRUE(R.First(Changes));
  EXPECT_EQ(Key(), 8);
  EXPECT_FALSE(R.Prior(Changes));
  EXPECT_TRUE(R.BoF());
  EXPECT_EQ(Key(), 8);
  ASSERT_TRUE(R.Last(Changes));
  EXPECT_EQ(Key(), 21);
  EXPECT_FALSE(R.Next(Changes));
  EXPECT_TRUE(R.EoF());
  EXPECT_EQ(Key(), 21);
  std::vector<int64_t> Seen;
  for (bool Ok = R.First(Changes); Ok; Ok = R.Next(Changes)) Seen.push_back(Key());
  EXPECT_EQ(Seen.size(), 14u);
  EXPECT_EQ(Seen.front(), 8);
  EXPECT_EQ(Seen.back(), 21);
  // Searches outside the range go to its ends.
  EXPECT_EQ(R.Search(*KeyOf(IndexAt(1), csUnicode, {3}), 0, false, Changes), -1);
  EXPECT_EQ(Key(), 8);
  EXPECT_EQ(R.Search(*KeyOf(IndexAt(1), csUnicode, {25}), 0, false, Changes), 1);
  EXPECT_EQ(Key(), 21);
  // RowInRange about the current entry, by direction.
  struct Case {
    int64_t At;
    int32_t Direction;
    bool In;
    bool PastEnd;
  };
  for (const Case& C : {Case{8, ndForward, true, false}, Case{7, ndForward, false, false},
                        Case{22, ndForward, false, true}, Case{7, ndBackward, false, true},
                        Case{22, ndBackward, false, false}, Case{22, 3, true, false}}) {
    SCOPED_TRACE(C.At);
    SCOPED_TRACE(C.Direction);
    Nav(1).GotoKey(*Values(1, C.At, static_cast<int32_t>(C.At)), Changes);
    R.SetPage(Nav(1).Page());
    R.Key().SetPosition(Nav(1).Key().KeyIndex(), Nav(1).Key().RowIndex());
    bool PastEnd = false;
    EXPECT_EQ(R.RowInRange(0, C.Direction, PastEnd), C.In);
    EXPECT_EQ(PastEnd, C.PastEnd);
  }
  // CheckBoundaries after GotoKey: inside, at each end, outside.
  struct Bound {
    int64_t At;
    bool BOF;
    bool AtEnd;
  };
  for (const Bound& B : {Bound{12, false, false}, Bound{8, true, false}, Bound{21, false, true}}) {
    SCOPED_TRACE(B.At);
    R.GotoKey(*Values(1, B.At, static_cast<int32_t>(B.At)), Changes);
    R.SetBOF(false);
    R.SetEOF(false);
    R.CheckBoundaries(true, true, Changes);
    EXPECT_EQ(R.BoF(), B.BOF);
    EXPECT_EQ(R.EoF(), B.AtEnd);
    EXPECT_EQ(Key(), B.At);
  }
  // A restricted key inside the range: only its entry is walked.
  R.Restricted = 15;
  Seen.clear();
  for (bool Ok = R.First(Changes); Ok; Ok = R.Next(Changes)) Seen.push_back(Key());
  EXPECT_EQ(Seen, (std::vector<int64_t>{15}));
  EXPECT_EQ(F.HeldPages(), 0);
}

// ---- a full file during a split ----------------------------------------------------------

TEST_F(IndexNavTest, AFullFileDuringASplitRaises407AndReloadingTheHeaderRestoresTheIndex) {
  std::vector<TEntry> Model;
  int32_t K = 0;
  for (; K < 40; ++K) {
    Insert(0, K, 0, K + 1);
    Model.emplace_back(K, 0, K + 1);
    F.Flush();
  }
  F.Owner.MemoryFiles.MaxFileSize = F.Manager->GetAvailableHeaderSize() + int64_t{F.Manager->LastNumber()} * 2048;
  bool Raised = false;
  for (; K < 200 && !Raised; ++K) {
    try {
      Insert(0, K, 0, K + 1);
      Model.emplace_back(K, 0, K + 1);
      F.Flush();
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 407) << test::Utf8(E.ErrorMsg());
      Raised = true;
    }
  }
  ASSERT_TRUE(Raised);
  EXPECT_EQ(F.HeldPages(), 0);
  F.Manager->ReloadHeader();
  EXPECT_EQ(WalkForward(0), Model);
  EXPECT_EQ(WalkBackward(0), Model);
  bool Errors = false;
  F.Manager->Verify(Errors, false);
  EXPECT_FALSE(Errors);
  for (const auto& Line : F.LogLines()) ADD_FAILURE() << test::Utf8(Line);
}

// ---- randomised check against an ordered model ------------------------------------------

// The model's order of an entry: per key column (null rank, number or
// folded text), then the RowID.
using TModelKey = std::tuple<int32_t, std::string, int32_t, int64_t>;
using TModel = std::map<std::pair<TModelKey, int32_t>, int32_t>;

struct TTreeCase {
  const char* Name;
  bool Unique;
  bool Text;          // VARCHAR ENU_CI then a descending INTEGER
  int32_t Distinct;   // key values drawn from 0 .. Distinct - 1
  int32_t MinDepth;
  int32_t Target = 700;   // live entries the run hovers around
  bool Words = false;     // a text index: words of V, the row number as RowID
  int32_t Width = 120;    // of the fixed filler W in every key
};

class RandomTree {
 public:
  explicit RandomTree(const TTreeCase& C)
      : FCase(C),
        F(csAnsi,
          {{u"A", dtInteger, 0, 0}, {u"V", dtCharacter, subVariable, 12}, {u"W", dtCharacter, subFixed, C.Width}},
          1024) {
    if (C.Words) {
      // Long word slots make wide keys, so a few hundred words build a
      // deep tree.
      TQRVIndex* Index = F.Schema->AddIndex(u"I", itTextIndex, {1});
      Index->SetTextWordLength(200);
      Index->Validate();
    }
    else if (C.Text)
      F.Schema->AddIndex(u"I", C.Unique ? itPrimaryKey : itIndex, {1, 0, 2}, {ENU_CI, 0, 0}, {false, true, false});
    else
      F.Schema->AddIndex(u"I", C.Unique ? itPrimaryKey : itIndex, {0, 2});
    F.Open();
  }

  TQRVIndex& Index() { return *F.Schema->Indexes->GetIndex(0); }
  TQRVIndexNavigator& Nav() { return *F.Navs[0]; }

  struct TGen {
    bool ANull = false;
    int64_t A = 0;
    bool VNull = false;
    std::string V;
  };
  static std::string Fold(std::string S) {
    for (char& Ch : S) Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
    return S;
  }
  TModelKey ModelKey(const TGen& G) {
    if (FCase.Words) return {1, G.V, 0, 0};
    if (!FCase.Text) return {G.ANull ? 0 : 1, "", 0, G.ANull ? 0 : G.A};
    return {G.VNull ? 0 : 1, G.VNull ? "" : Fold(G.V), G.ANull ? 1 : 0, G.ANull ? 0 : -G.A};
  }
  std::unique_ptr<TQRVContainedIndexKeyValues> Values(const TGen& G, int32_t RowID) {
    auto K = Create<TQRVContainedIndexKeyValues>(csAnsi, Index());
    if (FCase.Words) {
      K->Items(0)->SetAsString(U16(G.V));
      K->SetCount(1);
      K->SetRowID(RowID);
      return K;
    }
    if (FCase.Text) {
      if (G.VNull) K->Items(0)->SetNull(true); else K->Items(0)->SetAsString(U16(G.V));
      if (G.ANull) K->Items(1)->SetNull(true); else K->Items(1)->SetAsLargeInt(G.A);
      K->Items(2)->SetAsString(u"w");
    } else {
      if (G.ANull) K->Items(0)->SetNull(true); else K->Items(0)->SetAsLargeInt(G.A);
      K->Items(1)->SetAsString(u"w");
    }
    K->SetCount(FCase.Text ? 3 : 2);
    K->SetRowID(RowID);
    return K;
  }
  TModelKey CurrentKey() {
    TQRVIndexKey& K = Nav().Key();
    TGen G;
    if (FCase.Words) {
      G.V = test::Utf8(K.Items(0)->AsString());
    } else if (FCase.Text) {
      G.VNull = K.Items(0)->Null();
      if (!G.VNull) G.V = test::Utf8(K.Items(0)->AsString());
      G.ANull = K.Items(1)->Null();
      if (!G.ANull) G.A = K.Items(1)->AsLargeInt();
    } else {
      G.ANull = K.Items(0)->Null();
      if (!G.ANull) G.A = K.Items(0)->AsLargeInt();
    }
    return ModelKey(G);
  }
  std::pair<std::pair<TModelKey, int32_t>, int32_t> Current() {
    return {{CurrentKey(), FCase.Unique ? 0 : Nav().Key().GetRowID()}, Nav().GetRowNumber()};
  }

  TGen Random(std::mt19937& Rng) {
    TGen G;
    if (FCase.Words) {
      // Lower-case words only: the model's byte order is then the
      // collation's order whatever the text index folds.
      const int32_t Len = 1 + static_cast<int32_t>(Rng() % 6);
      for (int32_t I = 0; I < Len; ++I) G.V += static_cast<char>('a' + Rng() % static_cast<uint32_t>(FCase.Distinct));
      return G;
    }
    G.ANull = !FCase.Unique && Rng() % 50 == 0;
    G.A = static_cast<int64_t>(Rng() % static_cast<uint32_t>(FCase.Distinct));
    if (FCase.Text) {
      G.VNull = !FCase.Unique && Rng() % 40 == 0;
      const int32_t Len = 1 + static_cast<int32_t>(Rng() % 4);
      for (int32_t I = 0; I < Len; ++I) {
        const char Ch = static_cast<char>('a' + Rng() % 6);
        G.V += Rng() % 2 ? static_cast<char>(std::toupper(Ch)) : Ch;
      }
    }
    return G;
  }

  // Everything the navigator and the file say agrees with the model.
  void Check(const TModel& Model, std::mt19937& Rng) {
    std::vector<std::pair<std::pair<TModelKey, int32_t>, int32_t>> Want(Model.begin(), Model.end());
    bool Changes = false;
    std::vector<std::pair<std::pair<TModelKey, int32_t>, int32_t>> Got;
    for (bool Ok = Nav().First(Changes); Ok; Ok = Nav().Next(Changes)) Got.push_back(Current());
    ASSERT_EQ(Got, Want) << "forward walk";
    Got.clear();
    for (bool Ok = Nav().Last(Changes); Ok; Ok = Nav().Prior(Changes)) Got.push_back(Current());
    std::reverse(Got.begin(), Got.end());
    ASSERT_EQ(Got, Want) << "backward walk";
    for (const auto& [Entry, Number] : Entries) {
      auto V = Values(Entry.first, Entry.second);
      ASSERT_TRUE(Nav().Verify(*V, Number));
    }
    for (int32_t I = 0; I < 50 && !Want.empty(); ++I) {
      const size_t At = Rng() % Want.size();
      const auto& [Gen, RowID] = Entries[Rng() % Entries.size()].first;
      auto V = Values(Gen, RowID);
      ASSERT_EQ(Nav().GotoKey(*V, Changes), 0);
      ASSERT_EQ(CurrentKey(), ModelKey(Gen));
      ASSERT_EQ(Nav().Search(*V, 0, false, Changes), 0);
      ASSERT_EQ(CurrentKey(), ModelKey(Gen));
      Nav().GotoSequenceNumber(static_cast<int32_t>(At) + 1, Changes);
      ASSERT_EQ(Current(), Want[At]) << "ordinal " << At + 1;
    }
    ASSERT_FALSE(Changes);
    F.Manager->SetIndexNumber(0);
    ASSERT_EQ(F.Manager->ExternalKeys(), static_cast<int32_t>(Model.size()));
    ASSERT_EQ(F.Manager->CalculateInternalPages(0), F.Manager->InternalPages());
    bool Errors = false;
    F.Flush();
    F.Manager->Verify(Errors, false);
    ASSERT_FALSE(Errors);
    ASSERT_TRUE(F.LogLines().empty()) << test::Utf8(F.LogLines().front());
    ASSERT_EQ(F.HeldPages(), 0);
  }

  void Run(uint32_t Seed, int32_t Operations, int32_t Target) {
    std::mt19937 Rng(Seed);
    TModel Model;
    int32_t NextRow = 1;
    int32_t MaxDepth = 0;
    for (int32_t Op = 1; Op <= Operations; ++Op) {
      const bool Insert = Entries.empty() || Rng() % 100 < (static_cast<int32_t>(Entries.size()) < Target ? 60u : 40u);
      if (Insert) {
        const TGen G = Random(Rng);
        const int32_t RowID = FCase.Unique ? 0 : NextRow;  // a text index's RowID is the row number
        const auto MKey = std::make_pair(ModelKey(G), RowID);
        if (FCase.Unique) {
          auto It = Model.lower_bound({ModelKey(G), INT32_MIN});
          if (It != Model.end() && It->first.first == MKey.first) continue;
        }
        Nav().Insert(*Values(G, RowID), NextRow);
        Model.emplace(MKey, NextRow);
        Entries.push_back({{G, RowID}, NextRow});
        ++NextRow;
      } else if (FCase.Words && Rng() % 10 == 0) {
        // A text index takes the delete of an entry it lacks in silence.
        const TGen G = Random(Rng);
        const int32_t Row = NextRow + static_cast<int32_t>(Rng() % 3);
        if (Model.count({ModelKey(G), Row}) == 0) Nav().Delete(*Values(G, Row), Row);
      } else {
        const size_t At = Rng() % Entries.size();
        const auto Entry = Entries[At];
        Nav().Delete(*Values(Entry.first.first, Entry.first.second), Entry.second);
        Model.erase({ModelKey(Entry.first.first), Entry.first.second});
        Entries[At] = Entries.back();
        Entries.pop_back();
      }
      if (Op % 2000 == 0) MaxDepth = std::max(MaxDepth, F.Depth(0));
      if (Op % 10000 == 0 || Op == Operations) {
        Check(Model, Rng);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    EXPECT_GE(MaxDepth, FCase.MinDepth);
    F.Reopen();
    Check(Model, Rng);
    if (::testing::Test::HasFatalFailure()) return;
    // Deleting everything frees every page.
    for (const auto& Entry : Entries) Nav().Delete(*Values(Entry.first.first, Entry.first.second), Entry.second);
    F.Manager->SetIndexNumber(0);
    EXPECT_EQ(F.Manager->RootNumber(), 0);
    F.Flush();
    const test::Bytes File = test::ReadWholeFile(F.Owner.MemoryFiles, F.Manager->FullFileName());
    int32_t Free = 0;
    for (int32_t N = F.Manager->RawNextFreeNumber(); N != 0 && Free <= F.Manager->LastNumber(); ++Free)
      N = test::GetInt32(File, static_cast<size_t>(F.Manager->AvailableHeaderSize()) + static_cast<size_t>(N - 1) * 1024);
    EXPECT_EQ(Free, F.Manager->LastNumber());
  }

  TTreeCase FCase;
  NavFixture F;
  std::vector<std::pair<std::pair<TGen, int32_t>, int32_t>> Entries;
};

TEST(IndexNavRandomTest, TreesAgreeWithAnOrderedModel) {
  // 100,000 operations per index (some seconds under the sanitizers);
  // QRV_INDEXNAV_SOAK=n runs n each.
  const char* Soak = std::getenv("QRV_INDEXNAV_SOAK");
  const int32_t Operations = Soak != nullptr ? std::max(1, std::atoi(Soak)) : 100000;
  // A non-unique leaf keeps each of ten values once, so only a wider key
  // and more entries give that tree four levels.
  const TTreeCase Cases[] = {
      {"unique integer", true, false, 1000000, 4},
      {"non-unique integer", false, false, 5000, 4},
      {"varchar ENU_CI, descending integer, NULLs", false, true, 50, 4},
      {"unique varchar ENU_CI, descending integer", true, true, 1000, 4},
      {"ten distinct values", false, false, 10, 4, 2000, false, 250},
      {"text index", false, false, 5, 4, 700, true},
  };
  for (const TTreeCase& C : Cases) {
    const uint32_t Seed = 20261212u + static_cast<uint32_t>(C.Distinct);
    SCOPED_TRACE(std::string(C.Name) + ", seed " + std::to_string(Seed));
    RandomTree Tree(C);
    Tree.Run(Seed, Operations, C.Target);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace qrv
