// VERIFY TABLE and REPAIR TABLE through the local database manager: their
// checks, status texts and log lines, the locks they take beside another
// process, a rebuild that fails, and a repair killed after any write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/qrvuser.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvsoak.h"
#include "qrvlocaladmin_util.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace local_maint_test {
namespace {

using Texts = std::vector<std::u16string>;

class LocalMaintTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // 2016-01-01 (a Friday) 12:34:56.789.
    Clock.Local = {2016, 1, 5, 1, 12, 34, 56, 789};
  }
  void TearDown() override {
    TQRVTableFileManager::SetFaultHook(nullptr);
    AdminTest::TearDown();
  }
  // "D" (folder cfg/D) open in a new administrator session, with table T
  // holding Rows rows K0, K1, ...
  TQRVLocalDatabaseManager& Database(TQRVLocalSessionManager*& S, int32_t RowCount) {
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T"));
    for (int32_t I = 0; I < RowCount; ++I) test::InsertVideo(T, Key(I));
    CloseTable(T);
    Statuses.clear();
    LogLines.clear();
    return M;
  }
  static std::u16string Key(int32_t I) { return u"K" + IntToText(I); }
  std::unique_ptr<test::ChildProcess> SessionHelper() {
    auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
    EXPECT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
    return Child;
  }
  // The keys of the table's live rows in physical order, and in the
  // order of its primary-key index.
  static std::u16string Keys(TQRVLocalDatabaseManager& M) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    const std::u16string Result = test::VideoKeys(T);
    CloseTable(T);
    return Result;
  }
  static std::u16string KeyWalk(TQRVLocalDatabaseManager& M) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    std::u16string Result;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
      const int32_t KeyColumn = T.Table()->Columns().FindByName(u"VideoKey", true)->Position();
      for (bool More = T.FirstRowByIndex(*Row, 0); More; More = T.NextRowByIndex(*Row, 0)) {
        Values->SetRow(Row.get());
        if (!Result.empty()) Result += u",";
        Result += Values->Items(KeyColumn)->AsString();
        Values->SetRow(nullptr);
      }
    }
    CloseTable(T);
    return Result;
  }
  // Row Number of T takes another row's key, behind the index's back.
  static void ForceKey(TQRVLocalDatabaseManager& M, int32_t Number, const std::u16string& NewKey) {
    ForceVideoKey(M, u"T", Number, NewKey);
  }
  // A copy of the configuration folder, databases included, as Name.
  void CopyConfigTo(const std::string& Name) {
    std::filesystem::remove_all(Native(Name));
    std::filesystem::copy(Native("cfg"), Native(Name), std::filesystem::copy_options::recursive);
  }
  // The writes a helper process counts for Command (which must not cut
  // anything) on D in a copy of the configuration; the reply must start
  // with Ok, the count following it.
  int64_t HelperWrites(const std::string& Command, const std::string& Ok) {
    CopyConfigTo("count");
    test::ChildProcess Helper("qrvrepair_child");
    EXPECT_EQ(Helper.Ask("open " + Native("count") + " D"), "ok");
    const std::string Reply = Helper.Ask(Command);
    EXPECT_EQ(Reply.substr(0, Ok.size()), Ok) << Reply;
    return Reply.substr(0, Ok.size()) == Ok ? std::stoll(Reply.substr(Ok.size())) : 0;
  }
  static int32_t CountOf(const Texts& Lines, std::u16string_view Part) {
    return static_cast<int32_t>(std::count_if(Lines.begin(), Lines.end(), [&](const std::u16string& L) {
      return L.find(Part) != std::u16string::npos;
    }));
  }
};

TEST_F(LocalMaintTest, HealthyTableVerifiesCleanAndUntouched) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 3);
  const auto Before = Files("cfg/D");
  for (bool StructureOnly : {false, true}) {
    SCOPED_TRACE(StructureOnly);
    Statuses.clear();
    LogLines.clear();
    EXPECT_FALSE(M.VerifyTable(u"T", StructureOnly));
    EXPECT_EQ(LogLines, (Texts{u"Verification of the table T started at 2016-01-01 12:34:56.789",
                               u"Verification of the table T ended at 2016-01-01 12:34:56.789"}));
    ASSERT_GE(Statuses.size(), 2u);
    EXPECT_EQ(Statuses.front(), u"Verifying the table T...");
    EXPECT_EQ(Statuses.back(), u"The table T was verified successfully");
    EXPECT_EQ(CountOf(Statuses, u"Verifying table contents (logical)"), StructureOnly ? 0 : 1);
    EXPECT_EQ(Files("cfg/D"), Before);
  }
  // A repair of a sound table finds nothing and keeps every row.
  EXPECT_FALSE(M.RepairTable(u"T", false));
  EXPECT_EQ(Keys(M), u"K0,K1,K2");
  EXPECT_FALSE(FindTable(M, u"T")->ObjectState() & osInRepair);
  S->Free();
}

TEST_F(LocalMaintTest, FindingsAreLoggedAndMendedOnlyByARepair) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 4);
  ForceKey(M, 4, u"K1");
  const auto Before = Files("cfg/D");
  EXPECT_TRUE(M.VerifyTable(u"T", false));
  const std::u16string Line =
      u"Verification error for the T table (Row K1 deleted (Vantrel Error #1004 The primary key constraint "
      u"PrimaryKey for the table T has been violated (Duplicate key K1 found))) - ";
  EXPECT_EQ(LogLines, (Texts{u"Verification of the table T started at 2016-01-01 12:34:56.789", Line + u"Not Fixed",
                             u"Verification of the table T ended at 2016-01-01 12:34:56.789"}));
  EXPECT_EQ(Files("cfg/D"), Before);
  LogLines.clear();
  Statuses.clear();
  EXPECT_TRUE(M.RepairTable(u"T", false));
  EXPECT_EQ(CountOf(LogLines, Line + u"Fixed"), 1);
  EXPECT_EQ(CountOf(Statuses, u"Verifying the table T - Rebuilding index PrimaryKey..."), 1);
  EXPECT_EQ(Statuses.back(), u"The table T was verified successfully");
  EXPECT_EQ(Keys(M), u"K0,K1,K2");
  EXPECT_EQ(KeyWalk(M), u"K0,K1,K2");
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  S->Free();
}

// Refusals before anything is opened, with the statement in the text.
TEST_F(LocalMaintTest, ChecksRefuseWithTheStatementInTheText) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 1);
  TQRVUser* Bob = AddUser(*S, u"Bob", u"BobPassword");
  S->ConfigManager()->BeginUpdate();
  static_cast<TQRVDatabaseContainer*>(S->Config()->Databases().FindByName(u"D", true))
      ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
  S->ConfigManager()->EndUpdate();
  M.CatalogManager()->BeginUpdate();
  FindTable(M, u"T")->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
  M.CatalogManager()->EndUpdate();
  // Each statement on On refused with Code and Head + "(<statement>)",
  // before any status text and without leaving the table in repair.
  auto ExpectRefused = [&](TQRVLocalDatabaseManager& On, int32_t Code, const std::u16string& Head) {
    for (const char* Verb : {"VERIFY", "REPAIR"}) {
      SCOPED_TRACE(std::string(Verb) + " " + std::to_string(Code));
      Statuses.clear();
      const EQRVException E =
          Raised([&] { Verb[0] == 'R' ? On.RepairTable(u"T", false) : On.VerifyTable(u"T", false); });
      EXPECT_EQ(E.ErrorCode(), Code);
      EXPECT_EQ(E.ErrorMsg(), Head + u"(" + platform::Utf8ToUtf16(Verb) + u" TABLE T)");
      EXPECT_TRUE(Statuses.empty());
    }
  };
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  ExpectRefused(OpenDatabase(*B, u"D"), 503,
                u"The current user does not have the proper privileges to perform this operation ");
  B->Free();
  EXPECT_FALSE(FindTable(M, u"T")->ObjectState() & osInRepair);
  struct TInTransaction {
    TQRVLocalDatabaseManager& M;
    explicit TInTransaction(TQRVLocalDatabaseManager& On) : M(On) { M.StartTransaction({}, 0); }
    ~TInTransaction() { M.Rollback(); }
  };
  {
    TInTransaction Transaction(M);
    ExpectRefused(M, 404,
                  u"Transaction error: This operation cannot be performed while the database D has an active "
                  u"transaction ");
  }
  EXPECT_FALSE(FindTable(M, u"T")->ObjectState() & osInRepair);
  TQRVDatabaseManager* Closing = &M;
  S->CloseDatabase(Closing);
  ExpectRefused(M, 402, u"The database D must be open in order to perform this operation ");
  S->Free();
  MakeReadOnly("cfg/D/QRVDatabase.QRVCat");
  TQRVLocalSessionManager* R = Admin();
  ExpectRefused(OpenDatabase(*R, u"D"), 403, u"The database D is read-only and this operation cannot be performed ");
  R->Free();
}

TEST_F(LocalMaintTest, VerifyReadsBesideAnotherProcessRepairWaitsForNobody) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 2);
  auto Child = SessionHelper();
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  ASSERT_EQ(Child->Ask("opentable D T"), "ok");
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  const EQRVException E = Raised([&] { M.RepairTable(u"T", false); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the table T in the schema Default for exclusive access");
  EXPECT_FALSE(FindTable(M, u"T")->ObjectState() & osInRepair);
  // The other process still uses the table; once it lets go, REPAIR runs.
  ASSERT_EQ(Child->Ask("closetable D T"), "ok");
  EXPECT_FALSE(M.RepairTable(u"T", false));
  ASSERT_EQ(Child->Ask("opentable D T"), "ok");
  S->Free();
}

// The index file is put back as a table without rows had it: every row
// then lacks its entry and the repair rebuilds the primary key, whose
// appends the file layer refuses (407) at the n-th.
TEST_F(LocalMaintTest, RebuildFailingTwiceLeavesTheTableAskingForARepair) {
  std::u16string Rows, Walk;
  {
    TQRVLocalSessionManager* S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    CreateTable(M, u"T");
    CloseTable(OpenTable(M, FindTable(M, u"T")));
    const std::string EmptyIndex = ReadText("cfg/D/T.QRVIdx");
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    // Enough keys for several index pages.
    for (int32_t I = 0; I < 160; ++I) test::InsertVideo(T, Key(I) + u"-" + std::u16string(30, u'x'));
    CloseTable(T);
    Rows = Keys(M);
    Walk = KeyWalk(M);
    S->Free();
    WriteText("cfg/D/T.QRVIdx", EmptyIndex);
    std::filesystem::copy(Native("cfg"), Native("base"), std::filesystem::copy_options::recursive);
  }
  for (int32_t Failing : {1, 2}) {
    for (int32_t Nth : {1, 3}) {
      SCOPED_TRACE("failing " + std::to_string(Failing) + " times at append " + std::to_string(Nth));
      std::filesystem::remove_all(Native("cfg"));
      std::filesystem::copy(Native("base"), Native("cfg"), std::filesystem::copy_options::recursive);
      TQRVLocalSessionManager* S = Admin();
      TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
      int32_t Appends = 0;
      int32_t Failures = 0;
      TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager& File, TQRVTableFileEvent Event) {
        if (Event != tfeAppend || dynamic_cast<TQRVIndexManager*>(&File) == nullptr) return;
        if (++Appends != Nth || Failures >= Failing) return;
        ++Failures;
        Appends = 0;
        throw EQRVException(407, u"The table T is full");
      });
      Statuses.clear();
      if (Failing == 1) {
        EXPECT_TRUE(M.RepairTable(u"T", false));
        TQRVTableFileManager::SetFaultHook(nullptr);
        EXPECT_EQ(CountOf(Statuses, u"Rebuilding index PrimaryKey"), 2) << "retried from an emptied index file";
      } else {
        const EQRVException E = Raised([&] { M.RepairTable(u"T", false); });
        TQRVTableFileManager::SetFaultHook(nullptr);
        EXPECT_EQ(E.ErrorCode(), 407);
        EXPECT_EQ(Statuses.back(), u"The verify of the table T did not complete");
        EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
        // Not an emptied index file that opens clean with no key enforced.
        for (int32_t Attempt = 0; Attempt < 2; ++Attempt) {
          const EQRVException Open = Raised([&] { M.VerifyTable(u"T", false); });
          EXPECT_EQ(Open.ErrorCode(), 100);
          EXPECT_EQ(Open.ErrorMsg(),
                    u"There is an error in the metadata for the table T (A write operation did not complete and a "
                    u"repair is required: run REPAIR TABLE \"T\")");
        }
        EXPECT_TRUE(M.RepairTable(u"T", false));
      }
      EXPECT_EQ(Keys(M), Rows);
      EXPECT_EQ(KeyWalk(M), Walk);
      EXPECT_FALSE(M.VerifyTable(u"T", false));
      EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
      S->Free();
    }
  }
}

// A second process repairing a damaged table dies right after its n-th
// write; a repair in a new session then ends where the whole repair ends.
TEST_F(LocalMaintTest, RepairKilledAfterAnyWriteEndsCleanNextTime) {
  {
    TQRVLocalSessionManager* S = nullptr;
    TQRVLocalDatabaseManager& M = Database(S, 12);
    // Row 9 (K8) takes row 4's key K3; the index still has each row's own.
    ForceKey(M, 9, Key(3));
    S->Free();
  }
  // A session of its own on a copy.
  struct Other {
    std::unique_ptr<TQRVEngineManager> Engine;
    TQRVLocalSessionManager* Session = nullptr;
    TQRVLocalDatabaseManager* Database = nullptr;
    explicit Other(const std::u16string& Folder) : Engine(Create<TQRVEngineManager>()) {
      Engine->Settings()->SetConfigPath(Folder);
      Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
      Session->Open(u"host:78", u"Other", u"");
      Session->Login(u"Administrator", u"KTVPrimary");
      Database = dynamic_cast<TQRVLocalDatabaseManager*>(Session->OpenDatabase(u"D", ltShared));
    }
    ~Other() { Session->Free(); }
  };
  CopyConfigTo("model");
  std::u16string ModelKeys, ModelWalk;
  {
    Other O(Path("model"));
    EXPECT_TRUE(O.Database->RepairTable(u"T", false));
    ModelKeys = Keys(*O.Database);
    ModelWalk = KeyWalk(*O.Database);
  }
  ASSERT_EQ(ModelKeys, u"K0,K1,K2,K3,K4,K5,K6,K7,K9,K10,K11");
  const int64_t Writes = HelperWrites("repair T 0", "ok 1 ");
  ASSERT_GE(Writes, 8);
  // Every n in a soak run; a seeded sample (and the first and last) in
  // the quick one.
  std::set<int64_t> Cuts{1, Writes};
  const uint32_t Seed = 4242;
  std::mt19937 Rng(Seed);
  while (static_cast<int64_t>(Cuts.size()) < std::min<int64_t>(Writes, test::SoakOr<int64_t>(6, Writes)))
    Cuts.insert(1 + static_cast<int64_t>(Rng() % static_cast<uint32_t>(Writes)));
  for (int64_t N : Cuts) {
    SCOPED_TRACE("seed " + std::to_string(Seed) + ", killed after write " + std::to_string(N) + " of " +
                 std::to_string(Writes));
    const std::string Folder = "kill" + std::to_string(N);
    CopyConfigTo(Folder);
    {
      test::ChildProcess Helper("qrvrepair_child");
      ASSERT_EQ(Helper.Ask("open " + Native(Folder) + " D"), "ok");
      EXPECT_EQ(Helper.Ask("repair T " + std::to_string(N)), "<helper gone>");
    }
    Other O(Path(Folder));
    O.Database->RepairTable(u"T", false);
    EXPECT_EQ(Keys(*O.Database), ModelKeys);
    EXPECT_EQ(KeyWalk(*O.Database), ModelWalk);
    EXPECT_FALSE(O.Database->VerifyTable(u"T", false));
  }
}

// A process inserting a row dies right after any one of the insert's
// writes, as a server killed under a client's insert does. The table the
// next session finds either holds the row or not, whole: it opens clean,
// or it asks for a repair that leaves it clean; in no case does an index
// lack a row, so the key can never be inserted a second time.
TEST_F(LocalMaintTest, AnInsertKilledAfterAnyWriteNeverLetsItsKeyInTwice) {
  {
    TQRVLocalSessionManager* S = nullptr;
    Database(S, 12);
    S->Free();
  }
  const int64_t Writes = HelperWrites("insert T K20 0", "ok ");
  ASSERT_GE(Writes, 4);
  for (int64_t N = 1; N <= Writes; ++N) {
    SCOPED_TRACE("killed after write " + std::to_string(N) + " of " + std::to_string(Writes));
    const std::string Folder = "kill" + std::to_string(N);
    CopyConfigTo(Folder);
    {
      test::ChildProcess Helper("qrvrepair_child");
      ASSERT_EQ(Helper.Ask("open " + Native(Folder) + " D"), "ok");
      EXPECT_EQ(Helper.Ask("insert T K20 " + std::to_string(N)), "<helper gone>");
    }
    auto Engine = Create<TQRVEngineManager>();
    Engine->Settings()->SetConfigPath(Path(Folder));
    auto* Other = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
    Other->Open(u"host:79", u"Other", u"");
    Other->Login(u"Administrator", u"KTVPrimary");
    auto& M = dynamic_cast<TQRVLocalDatabaseManager&>(*Other->OpenDatabase(u"D", ltShared));
    bool Repaired = false;
    try {
      Keys(M);
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 100) << E.what();
      M.RepairTable(u"T", false);
      Repaired = true;
    }
    // Every cut inside the insert's writes leaves a header marked as being
    // written; only the last write completes it.
    EXPECT_EQ(Repaired, N < Writes);
    EXPECT_FALSE(M.VerifyTable(u"T", false));
    const std::u16string Before = Keys(M);
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    bool Inserted = true;
    try {
      test::InsertVideo(T, u"K20");
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1004) << E.what();
      Inserted = false;
    }
    CloseTable(T);
    // Once, whether the killed insert left it or this one put it there.
    const std::u16string After = Keys(M);
    EXPECT_EQ(After.find(u"K20"), After.rfind(u"K20")) << platform::Utf16ToUtf8(After);
    EXPECT_NE(After.find(u"K20"), std::u16string::npos);
    EXPECT_EQ(Inserted, Before.find(u"K20") == std::u16string::npos);
    EXPECT_FALSE(M.VerifyTable(u"T", false));
    Other->Free();
  }
}

// With a table's name and definition, a new table must not take over the
// files a dropped one left behind as backup copies: its first open would
// ask for a repair, and the repair would bring the old rows back.
TEST_F(LocalMaintTest, CreatingATableDropsLeftoversUnderItsDefinition) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 3);
  M.TableManagers()->CloseAll();
  const std::string Rows = ReadText("cfg/D/T.QRVTbl");
  const std::string Index = ReadText("cfg/D/T.QRVIdx");
  M.DropTable(u"T");
  WriteText("cfg/D/T.QRVTbl", Rows);
  WriteText("cfg/D/T.QRVIdx", Index);
  const std::string Junk = "not a table file";
  WriteText("cfg/D/U.QRVTbl", Junk);
  CreateTable(M, u"T");
  CreateTable(M, u"U");
  EXPECT_FALSE(Exists("cfg/D/T.QRVTbl.Old"));
  EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
  // What carries no such checksum is moved aside and kept.
  EXPECT_EQ(ReadText("cfg/D/U.QRVTbl.Old"), Junk);
  EXPECT_EQ(Keys(M), u"");
  EXPECT_FALSE(M.RepairTable(u"T", false));
  EXPECT_EQ(Keys(M), u"");
  S->Free();
}

}  // namespace
}  // namespace local_maint_test
}  // namespace qrv
