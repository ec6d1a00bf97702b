// The index file: header entries and where pages start, the index limit of
// the header area, the shared free list, statistics and cost estimates,
// whole-index drops and walks, the text dump, and verification of damaged
// files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "storage/qrvindex_testutil.h"
#include "table_file_test_util.h"

namespace qrv {
namespace {

using test::ColumnSpec;
using test::KeyOf;
using test::TIndexSchema;
using test::TTestIndexManager;

// A table manager that also answers the row file's last number and the
// verification status.
class TIndexOwner : public test::TestTableOwner, public TQRVIndexFileOwner {
 public:
  // The expected messages in these tests name the table T, matching the second argument here.
  TIndexOwner() : TestTableOwner(u"", u"T") {}
  // Verification compares each leaf entry's row pointer against this number, so the damaged-tree
  // case lowers it to 5 to make a pointer of 9 invalid.
  int32_t RowFileLastNumber() override { return RowLast; }
  // Collects one message per index as verification visits it; the counter test checks their order.
  void VerificationStatusMessage(const std::u16string& Message) override { Status.push_back(Message); }

  // 1000 keeps every row pointer the helpers write valid. The damaged-tree test resets it per case
  // because one case lowers it.
  int32_t RowLast = 1000;
  std::vector<std::u16string> Status;
};

// (key, RowID, Number)
using TRow = std::tuple<int64_t, int32_t, int32_t>;

// Each test works on a fresh in-memory file. Open only builds the objects; CreateAndOpen on the
// manager makes the file.
class IndexFileTest : public ::testing::Test {
 public:
  // Index 0 "I0": primary key on A; 1 "I1" and 2 "I2": plain indexes on A.
  void SetUp() override { Open(false, 3); }

  // The manager is reset first, so it is gone before the old schema's indexes it points to are
  // destroyed by the reassignment below.
  void Open(bool SystemTable, int32_t IndexCount) {
    Manager.reset();
    Schema = std::make_unique<TIndexSchema>(csUnicode, std::initializer_list<ColumnSpec>{{u"A", dtInteger, 0, 0}});
    for (int32_t I = 0; I < IndexCount; ++I) {
      const std::string Name = "I" + std::to_string(I);
      // Names come out as I0, I1, I2, …, the names IndexLine expects in logged messages.
      Schema->AddIndex(std::u16string(Name.begin(), Name.end()), I == 0 ? itPrimaryKey : itIndex, {0});
    }
    Manager = std::make_unique<TTestIndexManager>(&Owner, *Schema->Indexes, 4096, csUnicode);
    Manager->SystemTable = SystemTable;
  }

  TQRVIndex& IndexAt(int32_t I) { return *Schema->Indexes->GetIndex(I); }

  // The third tuple value is whatever the entry points at: a row number in a leaf, a child page
  // number in a root or internal page. The key object is only a scratch cursor for InsertKey.
  void Insert(TQRVIndexPage& Page, const TRow& Row) {
    auto Values = KeyOf(*Page.OwnerIndex(), csUnicode, {std::get<0>(Row)}, std::get<1>(Row));
    auto Key = Create<TQRVIndexKey>(csUnicode, *Page.OwnerIndex());
    Page.InsertKey(*Values, std::get<2>(Row), *Key);
  }

  // A one-page index; answers the page number.
  int32_t BuildLeaf(int32_t IndexNumber, const std::vector<TRow>& Rows) {
    // GetNextFreePage hands pages to the index set here, so this must come before the page is
    // taken.
    Manager->SetIndexNumber(IndexNumber);
    TQRVIndexPage* Page = Manager->GetNextFreePage(ptRootLeaf);
    for (const TRow& Row : Rows) Insert(*Page, Row);
    const int32_t Number = Page->Number();
    Manager->SetRootNumber(Number);
    // After PutPage the page must not be touched, so its number is read beforehand.
    Manager->PutPage(Page);
    return Number;
  }

  // A type-0 root over two linked leaves; answers {root, left, right}.
  std::vector<int32_t> BuildTwoLevel(int32_t IndexNumber, const std::vector<TRow>& Left,
                                     const std::vector<TRow>& Right) {
    // Both row lists must be non-empty: the root's entries copy each leaf's first key and RowID.
    Manager->SetIndexNumber(IndexNumber);
    TQRVIndexPage* Root = Manager->GetNextFreePage(ptRoot);
    TQRVIndexPage* A = Manager->GetNextFreePage(ptLeaf);
    TQRVIndexPage* B = Manager->GetNextFreePage(ptLeaf);
    for (const TRow& Row : Left) Insert(*A, Row);
    for (const TRow& Row : Right) Insert(*B, Row);
    // The leaves are linked both ways by hand. GetNextFreePage leaves them unlinked, and the dump
    // and walks follow these links.
    A->SetNextNumber(B->Number());
    B->SetPriorNumber(A->Number());
    Insert(*Root, {std::get<0>(Left.front()), std::get<1>(Left.front()), A->Number()});
    Insert(*Root, {std::get<0>(Right.front()), std::get<1>(Right.front()), B->Number()});
    // Numbers are read while the pages are still held; PutPage releases them.
    std::vector<int32_t> Numbers{Root->Number(), A->Number(), B->Number()};
    Manager->SetRootNumber(Root->Number());
    for (TQRVIndexPage* Page : {Root, A, B}) Manager->PutPage(Page);
    return Numbers;
  }

  test::Bytes FileBytes() {
    // Writes the in-memory header entries first, so the bytes read back include the current
    // counters.
    Manager->FlushHeader(false);
    return test::ReadWholeFile(Owner.MemoryFiles, Manager->FullFileName());
  }

  std::vector<std::u16string>& LogLines() { return Owner.Engine.Session->LogLines; }
  std::u16string FileLine(const std::u16string& Message) {
    return u"Verification error for the T table file " + Manager->FullFileName() + u" (" + Message + u") - Fixed";
  }
  std::u16string IndexLine(const std::u16string& Index, const std::u16string& Message) {
    return u"Verification error for the index " + Index + u" in the T table file " + Manager->FullFileName() + u" (" +
           Message + u") - Fixed";
  }

  TIndexOwner Owner;
  std::unique_ptr<TIndexSchema> Schema;
  std::unique_ptr<TTestIndexManager> Manager;
};

// std::to_string yields only ASCII digits and a sign, so widening each char to char16_t gives the
// same text.
std::u16string Text(int64_t Value) {
  const std::string S = std::to_string(Value);
  return std::u16string(S.begin(), S.end());
}

// ---- header ---------------------------------------------------------------------------

TEST_F(IndexFileTest, HeaderEntriesFollowTheCommonHeaderAndPagesTheReservedArea) {
  struct Case {
    bool System;
    int32_t Available;
    int32_t MaxIndexes;
  };
  // Both limits agree with (Available − 54) / 20 rounded down: (8192 − 54) / 20 = 406 and (1024 −
  // 54) / 20 = 48.
  for (const Case& C : {Case{false, 8192, 406}, Case{true, 1024, 48}}) {
    SCOPED_TRACE(C.System);
    Owner.MemoryFiles.Log.Clear();
    Open(C.System, 3);
    Manager->CreateAndOpen();
    EXPECT_EQ(Manager->ActualHeaderSize(), 120);  // 54 + 3 x 20, rounded to 8
    EXPECT_EQ(Manager->AvailableHeaderSize(), C.Available);
    EXPECT_EQ(Manager->MaxIndexCount(), C.MaxIndexes);
    // The first page of a new file is number 1, whatever the index.
    const int32_t Page = BuildLeaf(2, {{10, 1, 5}, {20, 2, 6}});
    ASSERT_EQ(Page, 1);
    const test::Bytes Data = FileBytes();
    // The file is the reserved header area followed by page 1 alone.
    ASSERT_EQ(Data.size(), static_cast<size_t>(C.Available + 4096));
    // Index 2's entry starts at 54 + 20 × 2 = 94; its five counters follow at 4-byte steps.
    const int32_t Entry = 54 + 20 * 2;
    EXPECT_EQ(test::GetInt32(Data, Entry), 1);        // RootNumber
    EXPECT_EQ(test::GetInt32(Data, Entry + 4), 0);    // InternalPages
    EXPECT_EQ(test::GetInt32(Data, Entry + 8), 0);    // InternalKeys
    EXPECT_EQ(test::GetInt32(Data, Entry + 12), 1);   // ExternalPages
    EXPECT_EQ(test::GetInt32(Data, Entry + 16), 2);   // ExternalKeys
    EXPECT_EQ(test::GetInt32(Data, 54), 0);           // index 0 untouched
    // Page 1 begins right after the reserved area, and the page type is read at byte 4 of the
    // page.
    EXPECT_EQ(Data[static_cast<size_t>(C.Available) + 4], ptRootLeaf);

    // Another manager reads the entries back.
    Manager->Close();
    // A second manager over the same memory file shows the entries survive Close. SystemTable must
    // match, or it would work out a different reserved area and page offsets.
    TTestIndexManager Again(&Owner, *Schema->Indexes, 4096, csUnicode);
    Again.SystemTable = C.System;
    Again.Open();
    Again.SetIndexNumber(2);
    EXPECT_EQ(Again.RootNumber(), 1);
    EXPECT_EQ(Again.ExternalKeys(), 2);
    // 2 external keys over 1 external page.
    EXPECT_EQ(Again.AverageExternalKeys(), 2);
    Again.Close();
    // Removing the file lets the next case create its own with the other header layout.
    Owner.MemoryFiles.DeleteFile(Manager->FullFileName());
  }
}

TEST_F(IndexFileTest, MoreIndexesThanTheHeaderAreaHoldsAreRefusedBeforeWriting) {
  for (bool System : {false, true}) {
    SCOPED_TRACE(System);
    const int32_t Max = System ? 48 : 406;
    Open(System, Max + 1);
    // Error 405's message carries the limit for the table's kind.
    const std::u16string Refusal = u"The maximum number of indexs in the table T has been reached (" + Text(Max) + u")";
    test::ExpectEngineError([&] { Manager->CreateAndOpen(); }, 405, Refusal);
    // The refusal comes before anything is written, so no file is left behind.
    EXPECT_FALSE(Owner.MemoryFiles.FileExists(Manager->FullFileName()));

    // A file made for Max indexes refuses one more.
    Open(System, Max);
    Manager->CreateAndOpen();
    const test::Bytes Before = FileBytes();
    // The schema now has Max + 1 indexes; CreateIndex(Max) asks for the one past the limit.
    Schema->AddIndex(u"Extra", itIndex, {0});
    test::ExpectEngineError([&] { Manager->CreateIndex(Max); }, 405, Refusal);
    // The refused call leaves the file byte for byte as it was.
    EXPECT_EQ(test::ReadWholeFile(Owner.MemoryFiles, Manager->FullFileName()), Before);
    Manager->Close();
    Owner.MemoryFiles.DeleteFile(Manager->FullFileName());
  }
}

TEST_F(IndexFileTest, CreateIndexZeroesItsEntryAndKeepsTheOthers) {
  Manager->CreateAndOpen();
  BuildLeaf(1, {{1, 1, 1}});
  Manager->SetIndexNumber(2);
  // A non-zero root for index 2 lets the test see CreateIndex clear it.
  Manager->SetRootNumber(7);
  Manager->CreateIndex(2);
  EXPECT_EQ(Manager->IndexHeader(2).RootNumber, 0);
  EXPECT_EQ(Manager->IndexHeader(1).RootNumber, 1);
  // Read straight from the file with no FlushHeader call, so the header is already written when
  // CreateIndex returns, and index 1's root at 54 + 20 is kept.
  EXPECT_EQ(test::GetInt32(test::ReadWholeFile(Owner.MemoryFiles, Manager->FullFileName()), 54 + 20), 1);
}

// ---- pages and statistics -----------------------------------------------------------

TEST_F(IndexFileTest, FreedPageIsTheNextHandedOutWhicheverIndexAsks) {
  Manager->CreateAndOpen();
  Manager->SetIndexNumber(0);
  TQRVIndexPage* First = Manager->GetNextFreePage(ptLeaf);
  TQRVIndexPage* Second = Manager->GetNextFreePage(ptInternal);
  EXPECT_EQ(First->Number(), 1);
  EXPECT_EQ(Second->Number(), 2);
  EXPECT_EQ(Manager->ExternalPages(), 1);
  EXPECT_EQ(Manager->InternalPages(), 1);
  // Each freed page goes to the head of the shared list: after both, the list is 2 then 1.
  Manager->SetNextFreePage(*First);
  Manager->PutPage(First);
  Manager->SetNextFreePage(*Second);
  Manager->PutPage(Second);
  // Freeing a page takes it off the current index's page counters.
  EXPECT_EQ(Manager->ExternalPages(), 0);
  EXPECT_EQ(Manager->InternalPages(), 0);
  EXPECT_EQ(Manager->NextFreeNumber(), 2);

  Manager->SetIndexNumber(1);
  // Index 1 gets page 2 back, reset to an empty page of the requested type and owned by index 1.
  TQRVIndexPage* Reused = Manager->GetNextFreePage(ptRootLeaf);
  EXPECT_EQ(Reused->Number(), 2);
  EXPECT_EQ(Reused->OwnerIndex(), &IndexAt(1));
  EXPECT_EQ(Reused->KeyCount(), 0);
  EXPECT_EQ(Reused->PageType(), ptRootLeaf);
  EXPECT_EQ(Manager->ExternalPages(), 1);
  EXPECT_EQ(Manager->NextFreeNumber(), 1);
  TQRVIndexPage* Next = Manager->GetNextFreePage(ptLeaf);
  EXPECT_EQ(Next->Number(), 1);
  // The list is empty: the file grows.
  TQRVIndexPage* Appended = Manager->GetNextFreePage(ptLeaf);
  // Page 3 is new: pages 1 and 2 are both in use again.
  EXPECT_EQ(Appended->Number(), 3);
  for (TQRVIndexPage* Page : {Reused, Next, Appended}) Manager->PutPage(Page);
  EXPECT_EQ(Manager->ExternalPages(), 3);
}

TEST_F(IndexFileTest, CostForCountInWholePagesOfTheAverageLeaf) {
  Manager->CreateAndOpen();
  std::vector<TRow> Rows;
  for (int32_t I = 1; I <= 100; ++I) Rows.emplace_back(I, I, I);
  BuildLeaf(1, Rows);
  EXPECT_EQ(Manager->AverageExternalKeys(), 100);
  // The cost is whole leaf pages of 4096 bytes, at the average of 100 keys per leaf: 50 and 100
  // need 1 page, 200 need 2 (8192), 250 round up to 3 (12288).
  const std::pair<int64_t, int64_t> Cases[] = {{50, 4096}, {100, 4096}, {200, 8192}, {250, 12288}};
  for (const auto& [Count, Cost] : Cases) EXPECT_EQ(Manager->GetCostForCount(Count), Cost) << Count;
  // An index without leaf pages: one page, not a division by zero.
  Manager->SetIndexNumber(2);
  // Index 2 has no pages, yet the estimate is still one page.
  EXPECT_EQ(Manager->GetCostForCount(5), 4096);
}

TEST_F(IndexFileTest, OneLeafCountsAsAnExternalPageAndARootAsNothing) {
  Manager->CreateAndOpen();
  BuildLeaf(0, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}});
  EXPECT_EQ(Manager->ExternalPages(), 1);
  EXPECT_EQ(Manager->ExternalKeys(), 3);
  EXPECT_EQ(Manager->InternalPages(), 0);
  // BuildTwoLevel leaves index 1 current, so the counters below are index 1's. Its root adds no
  // internal pages or keys; only the two leaves count.
  BuildTwoLevel(1, {{1, 1, 1}, {2, 2, 2}}, {{3, 3, 3}});
  EXPECT_EQ(Manager->ExternalPages(), 2);
  EXPECT_EQ(Manager->ExternalKeys(), 3);
  EXPECT_EQ(Manager->InternalPages(), 0);
  EXPECT_EQ(Manager->InternalKeys(), 0);
}

// ---- whole indexes -----------------------------------------------------------------------

TEST_F(IndexFileTest, EmptyIndexWalksToNothing) {
  Manager->CreateAndOpen();
  // Index 1 has no root, so every walk ends at once.
  EXPECT_EQ(Manager->CalculateSpace(1), 0);
  EXPECT_EQ(Manager->CalculateSlackSpace(1), 0);
  EXPECT_EQ(Manager->CalculateInternalPages(1), 0);
  std::u16string Dump = u"x";
  // DumpIndex replaces the string rather than appending, as the emptied "x" shows.
  Manager->DumpIndex(1, true, Dump);
  EXPECT_TRUE(Dump.empty());
}

TEST_F(IndexFileTest, SpaceSlackAndInternalPagesOverOneTwoAndThreeLevels) {
  Manager->CreateAndOpen();
  BuildLeaf(0, {{1, 0, 1}, {2, 0, 2}});
  // A leaf takes 11 bytes plus 9 per entry of this unique index: 29 used, leaving 4096 − 29 = 4067
  // slack.
  EXPECT_EQ(Manager->CalculateSpace(0), 11 + 2 * 9);
  EXPECT_EQ(Manager->CalculateSlackSpace(0), 4096 - 29);
  EXPECT_EQ(Manager->CalculateInternalPages(0), 0);

  BuildTwoLevel(1, {{1, 1, 1}, {1, 2, 2}}, {{3, 3, 3}});
  // In index 1 the two rows of key 1 on the left leaf share one 7-byte key part, each row adding 8
  // bytes. The root, with two entries, takes 7 + 2 × 7 + 2 × 8.
  const int32_t Root = 7 + 2 * 7 + 2 * 8;
  const int32_t Left = 11 + 7 + 2 * 8;
  const int32_t Right = 11 + 7 + 8;
  EXPECT_EQ(Manager->CalculateSpace(1), Root + Left + Right);
  // Slack is the three pages' full size less everything used.
  EXPECT_EQ(Manager->CalculateSlackSpace(1), 3 * 4096 - (Root + Left + Right));
  EXPECT_EQ(Manager->CalculateInternalPages(1), 0);

  // A type-1 page between a type-0 root and the leaves.
  Manager->SetIndexNumber(2);
  TQRVIndexPage* Top = Manager->GetNextFreePage(ptRoot);
  TQRVIndexPage* Middle = Manager->GetNextFreePage(ptInternal);
  TQRVIndexPage* Leaf = Manager->GetNextFreePage(ptLeaf);
  Insert(*Leaf, {5, 1, 50});
  Insert(*Middle, {5, 1, Leaf->Number()});
  Insert(*Top, {5, 1, Middle->Number()});
  Manager->SetRootNumber(Top->Number());
  for (TQRVIndexPage* Page : {Top, Middle, Leaf}) Manager->PutPage(Page);
  // Only the middle page counts: neither the type-0 root nor the leaf is internal.
  EXPECT_EQ(Manager->CalculateInternalPages(2), 1);
  // Index 2 is current, so this is the middle page's one entry.
  EXPECT_EQ(Manager->InternalKeys(), 1);
}

TEST_F(IndexFileTest, DroppingAnIndexFreesItsPagesAndMovesTheLaterEntriesDown) {
  Manager->CreateAndOpen();
  const int32_t Page = BuildLeaf(1, {{1, 1, 1}});
  BuildLeaf(2, {{1, 1, 1}, {2, 2, 2}});
  const TQRVIndexHeader Moved = Manager->IndexHeader(2);
  // Dropping index 1 leaves two entries, and the current index falls back to 0.
  EXPECT_TRUE(Manager->DropIndex(1));
  ASSERT_EQ(Manager->IndexHeaderCount(), 2);
  EXPECT_EQ(Manager->IndexNumber(), 0);
  EXPECT_EQ(Manager->IndexHeader(1).RootNumber, Moved.RootNumber);
  EXPECT_EQ(Manager->IndexHeader(1).ExternalKeys, 2);
  // The dropped index's only page is now the head of the free list.
  EXPECT_EQ(Manager->NextFreeNumber(), Page);
  const test::Bytes Data = test::ReadWholeFile(Owner.MemoryFiles, Manager->FullFileName());
  // On disk, the second entry now holds what was index 2's root, with its key count of 2 at offset
  // 16.
  EXPECT_EQ(test::GetInt32(Data, 54 + 20), Moved.RootNumber);
  EXPECT_EQ(test::GetInt32(Data, 54 + 20 + 16), 2);
}

TEST_F(IndexFileTest, AlteringAnIndexEmptiesItAndReportsProgress) {
  Manager->CreateAndOpen();
  BuildTwoLevel(1, {{1, 1, 1}}, {{2, 2, 2}});
  Manager->AlterIndex(1);
  EXPECT_EQ(Manager->IndexHeader(1).RootNumber, 0);
  EXPECT_EQ(Manager->IndexHeader(1).ExternalPages, 0);
  // The session records each progress percentage the alter reports.
  EXPECT_EQ(Owner.Engine.Session->ProgressReports, (std::vector<int32_t>{50, 100}));
  // All three pages are on the free list.
  Manager->SetIndexNumber(0);
  std::vector<int32_t> Numbers;
  // Three pages come back from the free list and a fourth is appended, so the numbers are exactly
  // 1 to 4.
  for (int32_t I = 0; I < 4; ++I) {
    TQRVIndexPage* P = Manager->GetNextFreePage(ptLeaf);
    Numbers.push_back(P->Number());
    Manager->PutPage(P);
  }
  std::sort(Numbers.begin(), Numbers.end());
  EXPECT_EQ(Numbers, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(IndexFileTest, FreeingADamagedTreeFreesEachPageOnce) {
  Manager->CreateAndOpen();
  Manager->SetIndexNumber(1);
  TQRVIndexPage* Root = Manager->GetNextFreePage(ptRoot);
  TQRVIndexPage* Leaf = Manager->GetNextFreePage(ptLeaf);
  Insert(*Leaf, {1, 1, 1});
  // Two entries name the leaf, a third the root itself.
  Insert(*Root, {1, 1, Leaf->Number()});
  Insert(*Root, {2, 2, Leaf->Number()});
  // The root's third entry points at the root itself, a cycle the free pass must not follow twice.
  Insert(*Root, {3, 3, Root->Number()});
  Manager->SetRootNumber(Root->Number());
  Manager->PutPage(Root);
  Manager->PutPage(Leaf);
  Manager->AlterIndex(1);
  // The list is root page 1, then leaf page 2, then its end. Each page appears once, though the
  // leaf is named twice and the root once more.
  EXPECT_EQ(Manager->NextFreeNumber(), 1);
  TQRVIndexPage* Head = Manager->GetPage(1);
  EXPECT_EQ(Head->NextNumber(), 2);
  Manager->PutPage(Head);
  TQRVIndexPage* Tail = Manager->GetPage(2);
  EXPECT_EQ(Tail->NextNumber(), 0);
  Manager->PutPage(Tail);
}

TEST_F(IndexFileTest, CancelledDropAnswersFalseAndRereadsTheHeader) {
  Manager->CreateAndOpen();
  const std::vector<int32_t> Pages = BuildTwoLevel(0, {{1, 0, 1}}, {{2, 0, 2}});
  Manager->FlushHeader(false);
  // The session's first progress answer cancels the drop.
  Owner.Engine.Session->ProgressAnswers = {false};
  EXPECT_FALSE(Manager->DropIndex(0));
  Manager->SetIndexNumber(0);
  // The header is read back from the file flushed above, so index 0's entry and the unused free
  // list are as they were.
  EXPECT_EQ(Manager->RootNumber(), Pages[0]);
  EXPECT_EQ(Manager->ExternalPages(), 2);
  EXPECT_EQ(Manager->RawNextFreeNumber(), 0);
  // The cancelled drop keeps all three header entries.
  EXPECT_EQ(Manager->IndexHeaderCount(), 3);
  // The root takes 7 + 2 × 9 and each leaf 11 + 9, the same sizes as before the drop.
  EXPECT_EQ(Manager->CalculateSpace(0), 7 + 2 * 9 + 2 * (11 + 9));
}

TEST_F(IndexFileTest, DumpOfAUniqueLeaf) {
  Manager->CreateAndOpen();
  // Inserted out of order, the keys are dumped sorted, each with its row pointer.
  BuildLeaf(0, {{20, 0, 6}, {10, 0, 5}});
  std::u16string Dump;
  Manager->DumpIndex(0, true, Dump);
  const std::u16string Rule(30, u'=');
  const std::u16string Expected = u"\r\n\r\nRoot/External Page # 1\r\n" + Rule +
                                  u"\r\nPrior Page #: 0\r\nNext Page #: 0\r\nKey Count: 2\r\nRow Count: 2\r\n"
                                  u"Total Page Size: 29\r\n" +
                                  Rule + u"\r\n" + u"\r\n10\r\n\r\nRow/Page Pointer: 5\r\n" +
                                  u"\r\n20\r\n\r\nRow/Page Pointer: 6\r\n";
  EXPECT_EQ(test::Utf8(Dump), test::Utf8(Expected));
}

TEST_F(IndexFileTest, DumpOfANonUniqueTreeListsRowsOnRequest) {
  Manager->CreateAndOpen();
  BuildTwoLevel(1, {{10, 7, 12}, {10, 9, 15}}, {{20, 3, 4}});
  std::u16string Dump;
  Manager->DumpIndex(1, true, Dump);
  // A non-unique key lists its row count, its first row, and, when rows are requested, every
  // RowID-number pair joined by '|'.
  const std::u16string Key10 = u"\r\n10\r\n\r\nRow Count: 2\r\nFirst Row ID: 7\r\nFirst Row/Page Pointer: 12\r\n7-12|9-15\r\n";
  EXPECT_NE(Dump.find(Key10), std::u16string::npos) << test::Utf8(Dump);
  // Parent first, then its children in entry order.
  const size_t Root = Dump.find(u"Root Page # 1\r\n");
  const size_t Left = Dump.find(u"External Page # 2\r\n");
  const size_t Right = Dump.find(u"External Page # 3\r\n");
  EXPECT_LT(Root, Left);
  EXPECT_LT(Left, Right);
  // The right leaf's links point back to leaf 2 and end there.
  EXPECT_NE(Dump.find(u"\r\nPrior Page #: 2\r\nNext Page #: 0\r\n"), std::u16string::npos);
  // Without rows, the RowID-number list is left out of the new dump.
  Manager->DumpIndex(1, false, Dump);
  EXPECT_EQ(Dump.find(u"7-12"), std::u16string::npos);
}

// ---- verification --------------------------------------------------------------------

TEST_F(IndexFileTest, LoopingFreeListIsReportedOnceCutAndEveryIndexRebuilt) {
  Manager->CreateAndOpen();
  BuildLeaf(0, {{1, 0, 1}});
  Manager->SetIndexNumber(1);
  TQRVIndexPage* A = Manager->GetNextFreePage(ptLeaf);
  TQRVIndexPage* B = Manager->GetNextFreePage(ptLeaf);
  Manager->SetNextFreePage(*A);  // list: 2
  Manager->SetNextFreePage(*B);  // list: 3 -> 2
  A->SetNextNumber(B->Number());  // 3 -> 2 -> 3 -> ...
  Manager->PutPage(A);
  Manager->PutPage(B);
  Manager->FlushHeader(false);
  bool Found = false;
  // The loop is found while walking the free list, which starts at page 3.
  EXPECT_TRUE(Manager->VerifyBuffers(Found, true));
  EXPECT_TRUE(Found);
  EXPECT_EQ(LogLines(), (std::vector<std::u16string>{FileLine(u"Recursive next index page pointer (3)")}));
  // The free list is shared by all indexes, so every index is marked for rebuild.
  for (int32_t I = 0; I < 3; ++I) EXPECT_TRUE(IndexAt(I).RequiresRebuild()) << I;
  // The list now ends at page 2.
  TQRVIndexPage* Cut = Manager->GetPage(2);
  EXPECT_EQ(Cut->NextNumber(), 0);
  Manager->PutPage(Cut);
  LogLines().clear();
  Manager->FlushHeader(false);
  Found = false;
  Manager->VerifyBuffers(Found, true);
  EXPECT_TRUE(LogLines().empty());
  // A clean second pass leaves index 0 no longer marked.
  EXPECT_FALSE(IndexAt(0).RequiresRebuild());
}

TEST_F(IndexFileTest, RootOutsideTheFileIsReportedAndCleared) {
  Manager->CreateAndOpen();
  Manager->SetIndexNumber(1);
  // Ten pages make the file's last page 10, so root 99 lies outside it.
  for (int32_t I = 0; I < 10; ++I) Manager->PutPage(Manager->GetNextFreePage(ptLeaf));
  Manager->SetRootNumber(99);
  Manager->FlushHeader(false);
  bool Found = false;
  // VerifyStructure reports the root and sets it to 0.
  Manager->VerifyStructure(Found, true);
  EXPECT_TRUE(Found);
  EXPECT_EQ(LogLines(), (std::vector<std::u16string>{IndexLine(u"I1", u"Invalid root index page pointer (99)")}));
  EXPECT_EQ(Manager->IndexHeader(1).RootNumber, 0);
}

TEST_F(IndexFileTest, DamagedTreesAreReportedWithTheIndexAndMarkedForRebuild) {
  struct Case {
    const char* What;
    std::function<void(IndexFileTest&)> Build;
    std::u16string Message;
  };
  const Case Cases[] = {
      {"row pointer above the row file",
       [](IndexFileTest& T) {
         // Row pointer 3 is within the last row number 5; 9 is not and is the one reported.
         T.Owner.RowLast = 5;
         T.BuildLeaf(1, {{1, 1, 3}, {2, 2, 9}});
       },
       u"Invalid index page 1 key row pointer (9)"},
      {"child seen before",
       [](IndexFileTest& T) {
         T.Manager->SetIndexNumber(1);
         TQRVIndexPage* Root = T.Manager->GetNextFreePage(ptRoot);
         TQRVIndexPage* Leaf = T.Manager->GetNextFreePage(ptLeaf);
         T.Insert(*Leaf, {1, 1, 1});
         T.Insert(*Root, {1, 1, Leaf->Number()});
         // The second root entry names the leaf already reached through the first.
         T.Insert(*Root, {2, 2, Leaf->Number()});
         T.Manager->SetRootNumber(Root->Number());
         T.Manager->PutPage(Root);
         T.Manager->PutPage(Leaf);
       },
       u"Invalid recursive index page 1 key page pointer (2)"},
      {"first key differs from the parent's",
       [](IndexFileTest& T) {
         const std::vector<int32_t> Pages = T.BuildTwoLevel(1, {{1, 1, 1}}, {{5, 5, 5}});
         TQRVIndexPage* Right = T.Manager->GetPage(Pages[2]);
         auto Key = Create<TQRVIndexKey>(csUnicode, *Right->OwnerIndex());
         Key->SetIndexPage(Right);
         Key->First();
         // The right leaf's first key becomes 6 while the root's entry for it still says 5.
         Key->Items(0)->SetAsInteger(6);
         T.Manager->PutPage(Right);
       },
       u"Invalid index page 3 key value (6)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case starts from a fresh schema and file, and RowLast goes back to 1000 because the
    // first case lowers it.
    Open(false, 3);
    Owner.RowLast = 1000;
    LogLines().clear();
    Manager->CreateAndOpen();
    C.Build(*this);
    Manager->FlushHeader(false);
    bool Found = false;
    EXPECT_TRUE(Manager->VerifyBuffers(Found, true));
    EXPECT_TRUE(Found);
    EXPECT_EQ(LogLines(), (std::vector<std::u16string>{IndexLine(u"I1", C.Message)}));
    EXPECT_TRUE(IndexAt(1).RequiresRebuild());
    // The damage is in I1, so only I1 is marked; I0 is not.
    EXPECT_FALSE(IndexAt(0).RequiresRebuild());
    Manager->Close();
    Owner.MemoryFiles.DeleteFile(Manager->FullFileName());
  }
}

TEST_F(IndexFileTest, WrongCountersAreReportedWithTheHeaderValueAndRepaired) {
  Manager->CreateAndOpen();
  BuildLeaf(1, {{1, 1, 1}, {2, 2, 2}});
  // The counters now read 3 external keys and 1 internal page for a tree of one leaf holding 2
  // keys.
  Manager->IncExternalKeys();
  Manager->IncInternalPages();
  Manager->FlushHeader(false);
  bool Found = false;
  EXPECT_TRUE(Manager->VerifyBuffers(Found, true));
  EXPECT_TRUE(Found);
  // Each message quotes the wrong header value; the internal page count is reported before the
  // external key count.
  EXPECT_EQ(LogLines(), (std::vector<std::u16string>{IndexLine(u"I1", u"Invalid internal index page count (1)"),
                                                     IndexLine(u"I1", u"Invalid external index page key count (3)")}));
  EXPECT_EQ(Manager->IndexHeader(1).ExternalKeys, 2);
  EXPECT_EQ(Manager->IndexHeader(1).InternalPages, 0);
  // Wrong counters are set right in place; unlike the damaged-tree cases, the index is not marked
  // for rebuild.
  EXPECT_FALSE(IndexAt(1).RequiresRebuild());
  EXPECT_EQ(Owner.Status, (std::vector<std::u16string>{u"Verifying index I0 (structure-only)",
                                                       u"Verifying index I1 (structure-only)",
                                                       u"Verifying index I2 (structure-only)"}));
}

}  // namespace
}  // namespace qrv
