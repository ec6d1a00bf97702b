// Damaged index files: whatever the bytes on disk, opening, walking each
// index both ways, searching, inserting, deleting, dumping and verifying
// either work or raise an engine error; none of them crashes, hangs on a
// looping page link or reads outside a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "foundation/qrverror.h"
#include "helpers/qrvdamage.h"
#include "storage/qrvindex_testutil.h"
#include "storage/qrvindexnav.h"
#include "table_file_test_util.h"

namespace qrv {
namespace {

using test::ColumnSpec;
using test::DamageBytes;
using test::KeyOf;
using test::TIndexSchema;
using test::TTestIndexManager;

class TDamageOwner : public test::TestTableOwner, public TQRVIndexFileOwner {
 public:
  TDamageOwner() : TestTableOwner(u"", u"T") {}
  int32_t RowFileLastNumber() override { return 100000; }
  void VerificationStatusMessage(const std::u16string&) override {}
};

constexpr int32_t Entries = 500;

// A unique integer index and a non-unique text index on the smallest pages
// of the character set: both trees have more than one level.
class RobustIndexFileTestBase : public ::testing::Test {
 public:
  explicit RobustIndexFileTestBase(int32_t CharacterSet)
      : CharSet(CharacterSet),
        PageSize(CharacterSet == csUnicode ? 2048 : 1024),
        Schema(std::make_unique<TIndexSchema>(CharacterSet, std::initializer_list<ColumnSpec>{
                                                                {u"A", dtInteger, 0, 0},
                                                                {u"B", dtCharacter, subVariable, 40}})) {
    Schema->AddIndex(u"PK", itPrimaryKey, {0});
    Schema->AddIndex(u"ByB", itIndex, {1});
  }
  ~RobustIndexFileTestBase() override {
    Navs.clear();
    Owner.TableFiles.clear();
  }

  void Open() {
    Navs.clear();
    Manager = std::make_unique<TTestIndexManager>(&Owner, *Schema->Indexes, PageSize, CharSet);
    Owner.TableFiles = {Manager.get()};
    Manager->Open();
    for (int32_t I = 0; I < Schema->Indexes->Count(); ++I)
      Navs.push_back(std::make_unique<TQRVIndexNavigator>(*Manager, I));
  }
  void Close() {
    Navs.clear();
    if (Manager) {
      try {
        Manager->Close();
      } catch (const EQRVException&) {
      }
    }
    Owner.TableFiles.clear();
    Manager.reset();
  }

  std::unique_ptr<TQRVContainedIndexKeyValues> Values(int32_t Index, int32_t Key) {
    TQRVIndex& I = *Schema->Indexes->GetIndex(Index);
    if (Index == 0) return KeyOf(I, CharSet, {Key}, Key);
    auto V = Create<TQRVContainedIndexKeyValues>(CharSet, I);
    V->Items(0)->SetAsString(u"name " + std::u16string(static_cast<size_t>(Key % 17), u'x') +
                             static_cast<char16_t>(u'a' + Key % 26));
    V->SetCount(1);
    V->SetRowID(Key);
    return V;
  }

  void Build() {
    Manager = std::make_unique<TTestIndexManager>(&Owner, *Schema->Indexes, PageSize, CharSet);
    Owner.TableFiles = {Manager.get()};
    Manager->CreateAndOpen();
    for (int32_t I = 0; I < Schema->Indexes->Count(); ++I)
      Navs.push_back(std::make_unique<TQRVIndexNavigator>(*Manager, I));
    for (int32_t K = 1; K <= Entries; ++K)
      for (int32_t I = 0; I < 2; ++I) Navs[static_cast<size_t>(I)]->Insert(*Values(I, K), K);
    // Some pages go back to the free list.
    for (int32_t K = 1; K <= Entries; K += 3)
      for (int32_t I = 0; I < 2; ++I) Navs[static_cast<size_t>(I)]->Delete(*Values(I, K), 0);
    Manager->FlushBuffers();
    Manager->FlushHeader(false);
    Close();
  }

  DamageBytes FileBytes() { return test::ReadWholeFile(Owner.MemoryFiles, FileName); }

  // Everything a reader of the file does, each step on its own.
  void Exercise() {
    auto& Step = test::DamagedStep;
    if (!Step([&] { Open(); })) {
      Close();
      return;
    }
    for (int32_t I = 0; I < 2; ++I) {
      TQRVIndexNavigator& Nav = *Navs[static_cast<size_t>(I)];
      bool Changes = false;
      // A walk that visits more entries than the file's pages can hold
      // (an entry takes more than 4 bytes) loops.
      const int64_t Limit = 4 * Entries + (std::max<int64_t>(Manager->LastNumber(), 0) + 1) * (PageSize / 4);
      Step([&] {
        int64_t Seen = 0;
        for (bool Ok = Nav.First(Changes); Ok; Ok = Nav.Next(Changes)) {
          Nav.GetRowNumber();
          ASSERT_LT(++Seen, Limit) << "forward walk of index " << I << " does not end";
        }
      });
      if (HasFatalFailure()) return;
      Step([&] {
        int64_t Seen = 0;
        for (bool Ok = Nav.Last(Changes); Ok; Ok = Nav.Prior(Changes)) {
          ASSERT_LT(++Seen, Limit) << "backward walk of index " << I << " does not end";
        }
      });
      if (HasFatalFailure()) return;
      Step([&] { Nav.GetRowCount(); });
      for (int32_t K : {2, 50, 101, 199, 500}) {
        Step([&] {
          auto V = Values(I, K);
          Nav.Search(*V, 0, false, Changes);
        });
      }
      Step([&] { Nav.Insert(*Values(I, 1000), 1000); });
      Step([&] { Nav.Delete(*Values(I, 2), 0); });
      Step([&] {
        std::u16string Dump;
        Manager->DumpIndex(I, true, Dump);
      });
    }
    Step([&] {
      bool Found = false;
      Manager->Verify(Found, false);
    });
    Step([&] {
      Manager->FlushBuffers();
      Manager->FlushHeader(false);
    });
    Close();
  }

  // The whole file damaged at random, each round from the clean bytes.
  void RandomDamage(uint32_t Seed) {
    Build();
    Open();
    FileName = Manager->FullFileName();
    const size_t Header = static_cast<size_t>(Manager->ActualHeaderSize());
    const size_t Base = static_cast<size_t>(Manager->AvailableHeaderSize());
    const size_t Stride = static_cast<size_t>(Manager->BufferSize());
    Close();
    const DamageBytes Clean = FileBytes();
    ASSERT_GT(Clean.size(), Base + 4 * Stride);
    std::mt19937 Rng(Seed);
    const int32_t Rounds = test::DamageRounds(300, 20000);
    for (int32_t Round = 0; Round < Rounds; ++Round) {
      DamageBytes Bytes = Clean;
      const std::string What = test::DamageOnce(Bytes, Rng, Header, Base, Stride);
      SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round) + ": " + What);
      test::WriteWholeFile(Owner.MemoryFiles, FileName, Bytes);
      Exercise();
      if (HasFatalFailure()) return;
    }
  }

  int32_t CharSet;
  int32_t PageSize;
  TDamageOwner Owner;
  std::unique_ptr<TIndexSchema> Schema;
  std::unique_ptr<TTestIndexManager> Manager;
  std::vector<std::unique_ptr<TQRVIndexNavigator>> Navs;
  std::u16string FileName;
};

class RobustIndexFileTest : public RobustIndexFileTestBase {
 public:
  RobustIndexFileTest() : RobustIndexFileTestBase(csAnsi) {}
};

class RobustUnicodeIndexFileTest : public RobustIndexFileTestBase {
 public:
  RobustUnicodeIndexFileTest() : RobustIndexFileTestBase(csUnicode) {}
};

// The leaves of index I in key order (from the root's first entries down,
// then along the leaf links), read from the clean file.
std::vector<int32_t> LeafNumbers(TTestIndexManager& Manager, TQRVIndex& Index, int32_t I) {
  Manager.SetIndexNumber(I);
  int32_t Number = Manager.RootNumber();
  std::vector<int32_t> Leaves;
  for (int32_t Depth = 0; Number > 0 && Depth < 10; ++Depth) {
    TQRVIndexPage* P = Manager.GetPage(Number);
    if (P->IsLeaf()) {
      Manager.PutPage(P);
      break;
    }
    auto K = Create<TQRVIndexKey>(csAnsi, Index);
    K->SetIndexPage(P);
    K->First();
    Number = K->GetNumber();
    Manager.PutPage(P);
  }
  while (Number > 0 && Leaves.size() < 1000) {
    Leaves.push_back(Number);
    TQRVIndexPage* P = Manager.GetPage(Number);
    Number = P->NextNumber();
    Manager.PutPage(P);
  }
  return Leaves;
}

// Page links and counts set out of range or into loops: walking and
// searching the index end with 601 instead of looping or reading outside
// a page.
TEST_F(RobustIndexFileTest, DamagedPageLinksAndCountsAreRefused) {
  Build();
  Open();
  FileName = Manager->FullFileName();
  const size_t Base = static_cast<size_t>(Manager->AvailableHeaderSize());
  const size_t Stride = static_cast<size_t>(Manager->BufferSize());
  const int32_t Root = Manager->IndexHeader(0).RootNumber;
  const std::vector<int32_t> Leaves = LeafNumbers(*Manager, *Schema->Indexes->GetIndex(0), 0);
  const std::vector<int32_t> TextLeaves = LeafNumbers(*Manager, *Schema->Indexes->GetIndex(1), 1);
  const int32_t Last = Manager->LastNumber();
  // A unique inner page's first entry: the key, then the child's number.
  const size_t KeySize = static_cast<size_t>(Schema->Indexes->GetIndex(0)->KeySize());
  Close();
  ASSERT_GE(Leaves.size(), 3u);
  ASSERT_GE(TextLeaves.size(), 2u);
  ASSERT_NE(Root, Leaves[0]);
  const DamageBytes Clean = FileBytes();
  auto PageAt = [&](int32_t Number) { return Base + static_cast<size_t>(Number - 1) * Stride; };

  struct TCase {
    const char* Name;
    std::function<void(DamageBytes&)> Damage;
    // When given, the refusal that some walk must meet.
    std::u16string Message = {};
  };
  const std::u16string OtherIndexPage =
      u"The table T is corrupt (Invalid index page number specified for retrieval from cache)";
  const std::vector<TCase> Cases = {
      {"root number past the file", [&](DamageBytes& B) { test::PutLE32(B, 54, Last + 1); }},
      {"root number negative", [&](DamageBytes& B) { test::PutLE32(B, 54, -3); }},
      {"root's first child is the root", [&](DamageBytes& B) { test::PutLE32(B, PageAt(Root) + 7 + KeySize, Root); }},
      {"leaf linked to itself", [&](DamageBytes& B) { test::PutLE32(B, PageAt(Leaves[0]), Leaves[0]); }},
      {"leaf linked to itself, the header counting pages far past the file",
       [&](DamageBytes& B) {
         test::PutLE32(B, PageAt(Leaves[0]), Leaves[0]);
         test::PutLE32(B, 49, INT32_MAX - 1);
       }},
      {"leaf linked back to the first leaf", [&](DamageBytes& B) { test::PutLE32(B, PageAt(Leaves[1]), Leaves[0]); }},
      {"last leaf linked to the first, both ways",
       [&](DamageBytes& B) {
         test::PutLE32(B, PageAt(Leaves.back()), Leaves[0]);
         test::PutLE32(B, PageAt(Leaves[0]) + 5, Leaves.back());
       }},
      {"leaf's prior link to itself", [&](DamageBytes& B) { test::PutLE32(B, PageAt(Leaves[1]) + 5, Leaves[1]); }},
      {"leaf's next link past the file", [&](DamageBytes& B) { test::PutLE32(B, PageAt(Leaves[0]), Last + 7); }},
      {"leaf key count at the maximum", [&](DamageBytes& B) { B[PageAt(Leaves[1]) + 9] = B[PageAt(Leaves[1]) + 10] = 0xFF; }},
      {"page type out of range", [&](DamageBytes& B) { B[PageAt(Leaves[1]) + 4] = 9; }},
      // Walked after the primary key's walks have cached its pages: a page
      // of the other layout must not be read as one of this index.
      {"text leaf linked to a primary key leaf",
       [&](DamageBytes& B) { test::PutLE32(B, PageAt(TextLeaves[0]), Leaves[1]); }, OtherIndexPage},
      {"text leaf's prior link to a primary key leaf",
       [&](DamageBytes& B) { test::PutLE32(B, PageAt(TextLeaves[1]) + 5, Leaves[1]); }, OtherIndexPage},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    DamageBytes Bytes = Clean;
    C.Damage(Bytes);
    test::WriteWholeFile(Owner.MemoryFiles, FileName, Bytes);
    Open();
    bool Refused = false;
    for (const auto& [I, Forward] : {std::pair{0, true}, std::pair{0, false}, std::pair{1, true}, std::pair{1, false}}) {
      SCOPED_TRACE(std::string(Forward ? "forward" : "backward") + " in index " + std::to_string(I));
      TQRVIndexNavigator& Nav = *Navs[static_cast<size_t>(I)];
      bool Changes = false;
      int32_t Seen = 0;
      try {
        for (bool Ok = Forward ? Nav.First(Changes) : Nav.Last(Changes); Ok;
             Ok = Forward ? Nav.Next(Changes) : Nav.Prior(Changes))
          ASSERT_LT(++Seen, 4 * Entries + Last * 200) << "the walk does not end";
        // A damage the walk in this direction never meets.
        continue;
      } catch (const EQRVException& E) {
        EXPECT_EQ(E.ErrorCode(), 601) << test::Utf8(E.ErrorMsg());
        Refused = Refused || C.Message.empty() || E.ErrorMsg() == C.Message;
      }
    }
    EXPECT_TRUE(Refused) << "neither walk met the damage";
    Close();
  }
}

TEST_F(RobustIndexFileTest, RandomDamageIsReadOrRefusedWithAnEngineError) { RandomDamage(20261213u); }

TEST_F(RobustUnicodeIndexFileTest, RandomDamageIsReadOrRefusedWithAnEngineError) { RandomDamage(20261214u); }

}  // namespace
}  // namespace qrv
