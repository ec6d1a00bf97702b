// OPTIMIZE TABLE through the local database manager: the rows written
// again in key order into a copy whose files replace the table's, the
// row IDs kept, the log and status lines, and the refusals and stops
// that must leave the table's files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvcreate.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvsoak.h"
#include "qrvlocaladmin_util.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace local_optimize_test {
namespace {

using OptimizeTexts = std::vector<std::u16string>;

class LocalOptimizeTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    Clock.Local = {2016, 1, 5, 1, 12, 34, 56, 789};
  }
  // "D" with table T: keys inserted out of order, then some deleted.
  TQRVLocalDatabaseManager& ShuffledDatabase(TQRVLocalSessionManager*& S) {
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T"));
    for (const char16_t* Key : {u"K5", u"K2", u"K8", u"K1", u"K9", u"K3", u"K7", u"K4", u"K6"})
      test::InsertVideo(T, Key);
    // Rows 2 (K2) and 6 (K3) go: their numbers are free in the old file.
    for (int32_t Number : {2, 6}) DeleteRowNumber(T, Number);
    CloseTable(T);
    Statuses.clear();
    LogLines.clear();
    return M;
  }
  void KilledAfterAnyWrite(const std::string& Command, uint32_t Seed);
  void KilledAtEachRename(const std::string& Command, bool AndAfterTheCatalogWrite);
  // The row IDs of the shuffled table, and the reply of a second process
  // that ran Command on a copy of it ("count") through to its end.
  std::map<std::u16string, int32_t> RunOnceWhole(const std::string& Command, std::string& Reply);
  // A second process running Command on a copy of the configuration in
  // Folder dies at Cut; a repair in a new session then finds every row
  // with its row ID, VERIFY clean; Check sees the repaired database.
  void KillThenRepair(const std::string& Command, const std::string& Cut, const std::string& Folder,
                      const std::map<std::u16string, int32_t>& Before,
                      const std::function<void(TQRVLocalDatabaseManager&)>& Check = {});
  void CopyConfigTo(const std::string& Name) {
    std::filesystem::remove_all(Native(Name));
    std::filesystem::copy(Native("cfg"), Native(Name), std::filesystem::copy_options::recursive);
  }
  // Key -> "__RowID" of every live row, and the keys in physical order.
  static std::map<std::u16string, int32_t> RowIDs(TQRVLocalDatabaseManager& M, std::u16string* Physical = nullptr,
                                                  int32_t* Count = nullptr, int32_t* PhysicalCount = nullptr) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    std::map<std::u16string, int32_t> Result;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      TQRVRowsetManager& Rows = *T.GetRowsetManager();
      auto Values = Create<TQRVRowsetRowValues>(&Rows);
      const int32_t KeyPosition = T.Table()->Columns().FindByName(u"VideoKey", true)->Position();
      std::u16string Order;
      for (int32_t I = 1; I <= Rows.LastNumber(); ++I) {
        TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(I, false, ReadDirectionNone, 0));
        if (Row->Status() == TQRVRowsetRow::rsDeleted) continue;
        Values->SetRow(Row.Get());
        const std::u16string Key = Values->Items(KeyPosition)->AsString();
        Result[Key] = Values->Items(0)->AsInteger();
        Order += (Order.empty() ? u"" : u",") + Key;
        Values->SetRow(nullptr);
      }
      if (Physical != nullptr) *Physical = Order;
      if (Count != nullptr) *Count = T.GetRowCount();
      if (PhysicalCount != nullptr) *PhysicalCount = Rows.LastNumber();
    }
    CloseTable(T);
    return Result;
  }
};

TEST_F(LocalOptimizeTest, RowsFollowThePrimaryKeyAndKeepTheirRowIDs) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = ShuffledDatabase(S);
  std::u16string Order;
  int32_t Count = 0, Physical = 0;
  const std::map<std::u16string, int32_t> Before = RowIDs(M, &Order, &Count, &Physical);
  ASSERT_EQ(Order, u"K5,K8,K1,K9,K7,K4,K6");
  ASSERT_EQ(Physical, 9);
  M.TableManagers()->CloseAll();
  M.OptimizeTable(u"T", u"");
  EXPECT_EQ(LogLines, (OptimizeTexts{u"Optimization of the table T started at 2016-01-01 12:34:56.789",
                                     u"Optimization of the table T ended at 2016-01-01 12:34:56.789"}));
  ASSERT_GE(Statuses.size(), 2u);
  EXPECT_EQ(Statuses.front(), u"Optimizing the table T...");
  EXPECT_EQ(Statuses.back(), u"The table T was optimized successfully");
  EXPECT_EQ(RowIDs(M, &Order, &Count, &Physical), Before);
  EXPECT_EQ(Order, u"K1,K4,K5,K6,K7,K8,K9");
  EXPECT_EQ(Count, 7);
  EXPECT_EQ(Physical, 7);
  // No backup copy of the table's files and no file of the copy is left.
  const auto Listing = Files("cfg/D");
  for (const auto& [Name, Bytes] : Listing) {
    if (Name.rfind("QRVDatabase", 0) == 0) continue;
    EXPECT_TRUE(Name.rfind("T.", 0) == 0) << Name;
    EXPECT_EQ(Name.find(".Old"), std::string::npos) << Name;
  }
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  // The next insert continues the row IDs where they stood.
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  test::InsertVideo(T, u"K10");
  CloseTable(T);
  int32_t Highest = 0;
  for (const auto& [Key, ID] : Before) Highest = std::max(Highest, ID);
  EXPECT_GT(RowIDs(M)[u"K10"], Highest);
  S->Free();
}

TEST_F(LocalOptimizeTest, UnknownIndexIsRefusedBeforeAnythingIsWritten) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = ShuffledDatabase(S);
  M.TableManagers()->CloseAll();
  const auto Before = Files("cfg/D");
  const EQRVException E = Raised([&] { M.OptimizeTable(u"T", u"NoSuchIndex"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_NE(E.ErrorMsg().find(u"NoSuchIndex"), std::u16string::npos) << platform::Utf16ToUtf8(E.ErrorMsg());
  EXPECT_TRUE(LogLines.empty());
  EXPECT_EQ(Files("cfg/D"), Before);
  S->Free();
}

TEST_F(LocalOptimizeTest, StoppedByProgressLeavesTheFilesAsTheyWere) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = ShuffledDatabase(S);
  M.TableManagers()->CloseAll();
  const auto Before = Files("cfg/D");
  for (int32_t StopAt : {1, 4, 7}) {
    SCOPED_TRACE(StopAt);
    int32_t Reports = 0;
    S->SetProgressInterval(0);
    // The run's opening and closing reports count too; the stop is the
    // StopAt-th report.
    S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < StopAt; });
    Statuses.clear();
    M.OptimizeTable(u"T", u"");
    S->SetOnProgress(nullptr);
    EXPECT_GE(Reports, StopAt);
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses.back(), u"The optimization of the table T did not complete");
    M.TableManagers()->CloseAll();
    EXPECT_EQ(Files("cfg/D"), Before);
  }
  std::u16string Order;
  RowIDs(M, &Order);
  EXPECT_EQ(Order, u"K5,K8,K1,K9,K7,K4,K6");
  S->Free();
}

// The primary-key index put back as a table without rows had it: the
// walk finds no entry, and every live row still arrives exactly once.
TEST_F(LocalOptimizeTest, RowsTheIndexLostAreCopiedOnceInRowOrder) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"D", u"D");
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  CreateTable(M, u"T");
  CloseTable(OpenTable(M, FindTable(M, u"T")));
  M.TableManagers()->CloseAll();
  const std::string EmptyIndex = ReadText("cfg/D/T.QRVIdx");
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  for (const char16_t* Key : {u"K3", u"K1", u"K2"}) test::InsertVideo(T, Key);
  DeleteRowNumber(T, 2);
  CloseTable(T);
  const std::map<std::u16string, int32_t> Before = RowIDs(M);
  M.TableManagers()->CloseAll();
  WriteText("cfg/D/T.QRVIdx", EmptyIndex);
  M.OptimizeTable(u"T", u"");
  EXPECT_EQ(Statuses.back(), u"The table T was optimized successfully");
  std::u16string Order;
  int32_t Count = 0, Physical = 0;
  EXPECT_EQ(RowIDs(M, &Order, &Count, &Physical), Before);
  EXPECT_EQ(Order, u"K3,K2");
  EXPECT_EQ(Count, 2);
  EXPECT_EQ(Physical, 2);
  // The copy's index was built from the rows as they arrived.
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  S->Free();
}

// Every entry of the published log, as stored, and its last timestamp.
static std::vector<std::string> OptimizeLogEntries(TQRVTableManager& T, int64_t& LastTimeStamp) {
  std::vector<std::string> Entries;
  TQRVTableReadScope Scope(T);
  T.CheckForChanges(false);
  TQRVPublishedUpdatesManager& Log = *T.GetPublishedUpdatesManager();
  LastTimeStamp = Log.LastTimeStamp();
  TQRVMemoryStream Entry(0);
  for (int32_t Block = 1; Block <= Log.LastNumber();) {
    Entry.SetSize(0);
    T.ReadPublishedUpdatesStream(Block, Entry, false);
    Entries.emplace_back(reinterpret_cast<const char*>(Entry.Memory()), static_cast<size_t>(Entry.Size()));
  }
  return Entries;
}

TEST_F(LocalOptimizeTest, PublishedLogIsCarriedOverUnchanged) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"D", u"D");
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  TQRVBaseTable* Table = M.BeginCreateTable(u"T");
  try {
    test::FillVideoList(*Table);
    Table->SetIsPublished(true);
    M.EndCreateTable(Table);
  } catch (...) {
    M.CancelCreateTable(Table);
    throw;
  }
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  for (const char16_t* Key : {u"K3", u"K1", u"K2"}) test::InsertVideo(T, Key);
  DeleteRowNumber(T, 2);
  int64_t Stamp = 0;
  const std::vector<std::string> Before = OptimizeLogEntries(T, Stamp);
  CloseTable(T);
  ASSERT_EQ(Before.size(), 4u);
  M.TableManagers()->CloseAll();
  M.OptimizeTable(u"T", u"");
  EXPECT_EQ(Statuses.back(), u"The table T was optimized successfully");
  TQRVTableManager& After = OpenTable(M, FindTable(M, u"T"));
  int64_t StampAfter = 0;
  EXPECT_EQ(OptimizeLogEntries(After, StampAfter), Before);
  EXPECT_EQ(StampAfter, Stamp);
  CloseTable(After);
  std::u16string Order;
  RowIDs(M, &Order);
  EXPECT_EQ(Order, u"K2,K3");
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  S->Free();
}

std::map<std::u16string, int32_t> LocalOptimizeTest::RunOnceWhole(const std::string& Command, std::string& Reply) {
  std::map<std::u16string, int32_t> Before;
  {
    TQRVLocalSessionManager* S = nullptr;
    TQRVLocalDatabaseManager& M = ShuffledDatabase(S);
    Before = RowIDs(M);
    S->Free();
  }
  CopyConfigTo("count");
  test::ChildProcess Helper("qrvrepair_child");
  EXPECT_EQ(Helper.Ask("open " + Native("count") + " D"), "ok");
  Reply = Helper.Ask(Command + " T 0");
  return Before;
}

void LocalOptimizeTest::KillThenRepair(const std::string& Command, const std::string& Cut, const std::string& Folder,
                                       const std::map<std::u16string, int32_t>& Before,
                                       const std::function<void(TQRVLocalDatabaseManager&)>& Check) {
  CopyConfigTo(Folder);
  {
    test::ChildProcess Helper("qrvrepair_child");
    ASSERT_EQ(Helper.Ask("open " + Native(Folder) + " D"), "ok");
    EXPECT_EQ(Helper.Ask(Command + " T " + Cut), "<helper gone>");
  }
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(Path(Folder));
  auto* S = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
  S->Open(u"host:79", u"Other", u"");
  S->Login(u"Administrator", u"KTVPrimary");
  auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"D", ltShared));
  if (M == nullptr) {
    S->Free();
    FAIL() << "D did not open";
  }
  M->RepairTable(u"T", false);
  EXPECT_EQ(RowIDs(*M), Before);
  EXPECT_FALSE(M->VerifyTable(u"T", false));
  if (Check) Check(*M);
  S->Free();
}

// A second process running Command ("optimize" or "alter") on the table
// dies right after its n-th write (inside the copy, the swap, the catalog
// write or the dropping of the backup copies); a repair in a new session
// then finds the table, under its old or its new definition, with every
// row and row ID.
void LocalOptimizeTest::KilledAfterAnyWrite(const std::string& Command, uint32_t Seed) {
  std::string Reply;
  const std::map<std::u16string, int32_t> Before = RunOnceWhole(Command, Reply);
  ASSERT_EQ(Reply.substr(0, 3), "ok ") << Reply;
  const int64_t Writes = std::stoll(Reply.substr(3));
  ASSERT_GE(Writes, 4);
  std::set<int64_t> Cuts{1, Writes};
  std::mt19937 Rng(Seed);
  while (static_cast<int64_t>(Cuts.size()) < std::min<int64_t>(Writes, test::SoakOr<int64_t>(6, Writes)))
    Cuts.insert(1 + static_cast<int64_t>(Rng() % static_cast<uint32_t>(Writes)));
  for (int64_t N : Cuts) {
    SCOPED_TRACE(Command + ", seed " + std::to_string(Seed) + ", killed after write " + std::to_string(N) + " of " +
                 std::to_string(Writes));
    KillThenRepair(Command, std::to_string(N), "cut" + std::to_string(N), Before);
  }
}

// A second process running Command dies right after each rename of the
// swap (and, for an ALTER, once its catalog file is written): every
// rename comes before the catalog write, so a repair finds the old
// definition with every row after a rename, the new one after the
// catalog write.
void LocalOptimizeTest::KilledAtEachRename(const std::string& Command, bool AndAfterTheCatalogWrite) {
  std::string Reply;
  const std::map<std::u16string, int32_t> Before = RunOnceWhole(Command, Reply);
  const size_t Space = Reply.rfind(' ');
  ASSERT_TRUE(Reply.rfind("ok ", 0) == 0 && Space > 3) << Reply;
  const int64_t Renames = std::stoll(Reply.substr(Space + 1));
  // Each table file moved aside, then its new form moved in.
  ASSERT_GE(Renames, 2);
  ASSERT_EQ(Renames % 2, 0);
  std::vector<std::string> Cuts;
  for (int64_t K = 1; K <= Renames; ++K) Cuts.push_back("r" + std::to_string(K));
  if (AndAfterTheCatalogWrite) Cuts.push_back("catalog");
  for (const std::string& Cut : Cuts) {
    SCOPED_TRACE(Command + ", killed at " + Cut + " of " + std::to_string(Renames) + " renames");
    KillThenRepair(Command, Cut, "cut-" + Cut, Before, [&](TQRVLocalDatabaseManager& M) {
      EXPECT_EQ(FindTable(M, u"T")->Columns().FindByName(u"Extra", false) != nullptr, Cut == "catalog");
    });
  }
}

TEST_F(LocalOptimizeTest, OptimizationKilledAfterAnyWriteKeepsEveryRow) { KilledAfterAnyWrite("optimize", 9191); }

TEST_F(LocalOptimizeTest, OptimizationKilledAfterEachRenameKeepsEveryRow) { KilledAtEachRename("optimize", false); }

TEST_F(LocalOptimizeTest, AlterationKilledAfterEachRenameOrTheCatalogWriteKeepsEveryRow) {
  KilledAtEachRename("alter", true);
}

TEST_F(LocalOptimizeTest, AlterationKilledAfterAnyWriteKeepsEveryRow) { KilledAfterAnyWrite("alter", 9192); }

// The new files outgrow what a file may hold partway through an ALTER in
// a second process: 407 naming the table and the file, and the table's
// files and the catalog as they were.
TEST_F(LocalOptimizeTest, AlterationThatFillsAFileChangesNothing) {
  {
    TQRVLocalSessionManager* S = nullptr;
    ShuffledDatabase(S);
    S->Free();
  }
  const auto Before = Files("cfg/D");
  const int64_t RowFileSize = static_cast<int64_t>(Before.at("T.QRVTbl").size());
  test::ChildProcess Helper("qrvrepair_child");
  ASSERT_EQ(Helper.Ask("open " + Native("cfg") + " D"), "ok");
  ASSERT_EQ(Helper.Ask("limit " + std::to_string(RowFileSize - 1)), "ok");
  const std::string Reply = Helper.Ask("alter T 0");
  EXPECT_EQ(Reply.rfind("err 407 The table T is full (", 0), 0u) << Reply;
  EXPECT_NE(Reply.find(".QRVTbl)"), std::string::npos) << Reply;
  const auto After = Files("cfg/D");
  for (const auto& [Name, Bytes] : Before) {
    if (Name.rfind("T.", 0) != 0 && Name != "QRVDatabase.QRVCat") continue;
    ASSERT_EQ(After.count(Name), 1u) << Name;
    EXPECT_EQ(After.at(Name), Bytes) << Name;
  }
  for (const auto& [Name, Bytes] : After) {
    if (Name.rfind("QRVDatabase", 0) == 0) continue;
    EXPECT_EQ(Before.count(Name), 1u) << "left behind: " << Name;
  }
}

}  // namespace
}  // namespace local_optimize_test
}  // namespace qrv
