// Schema changes for tables through the local database manager: CREATE,
// DROP, RENAME, EMPTY and ALTER TABLE with their checks, status texts and
// files, temporary tables, and a second process holding a table open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/qrvconstraint.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "qrvlocaladmin_util.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace {

using Texts = std::vector<std::u16string>;

// Builds on the administration helpers and points temporary tables at a fresh tmp folder, so the
// temporary table tests can list its files.
class LocalTablesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    std::filesystem::create_directory(Native("tmp"));
    Engine->Settings()->SetTempTablesPath(Path("tmp"));
  }
  // "D" (folder cfg/D) open in a new administrator session, with table T
  // holding Rows rows.
  TQRVLocalDatabaseManager& Database(TQRVLocalSessionManager*& S, int32_t RowCount = 0, bool Encrypted = false) {
    // Builds database D in cfg/D in a new administrator session with one table T. The session is
    // passed back through S for the test to free.
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T", Encrypted));
    for (int32_t I = 0; I < RowCount; ++I) test::InsertVideo(T, u"K" + std::u16string(1, char16_t(u'0' + I)));
    CloseTable(T);
    // Status texts from setup are cleared so each test compares only its own.
    Statuses.clear();
    return M;
  }
  std::unique_ptr<test::ChildProcess> Helper() {
    // The helper is a second process that opens the cfg folder and logs in as Administrator. The
    // open reply must begin with ok, and the login reply must be exactly ok.
    auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
    EXPECT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
    return Child;
  }
  int32_t RowsOf(TQRVLocalDatabaseManager& M, const std::u16string& Name) {
    // Opens the table, counts its rows and closes it again, so no table manager stays open between
    // checks.
    TQRVTableManager& T = OpenTable(M, FindTable(M, Name));
    const int32_t Count = Rows(T);
    CloseTable(T);
    return Count;
  }
  // The checksum at the front of a table file's (plain) header.
  uint32_t HeaderCheckSum(const std::string& Name) const {
    // Reads the first four bytes as a little-endian unsigned 32-bit value: bytes 78 56 34 12 in
    // hex give 0x12345678. A file shorter than four bytes gives 0.
    const std::string Bytes = ReadText(Name);
    if (Bytes.size() < 4) return 0;
    return static_cast<uint32_t>(static_cast<uint8_t>(Bytes[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(Bytes[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(Bytes[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(Bytes[3])) << 24;
  }
};

// Refusals before any change: the catalog file keeps its bytes.
TEST_F(LocalTablesTest, ChecksRefuseWithTheStatementInTheText) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  {
    // Bob sees the database and the table, and may do nothing else.
    TQRVConfig& Cfg = *S->Config();
    TQRVUser* Bob = AddUser(*S, u"Bob", u"BobPassword");
    S->ConfigManager()->BeginUpdate();
    static_cast<TQRVDatabaseContainer*>(Cfg.Databases().FindByName(u"D", true))
        ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    S->ConfigManager()->EndUpdate();
    M.CatalogManager()->BeginUpdate();
    FindTable(M, u"T")->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    M.CatalogManager()->EndUpdate();
  }
  // The catalog's bytes are kept so that each refusal can be shown to have written nothing.
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
  // Shared start of the privilege message; each case appends the statement in parentheses.
  const std::u16string NoPrivileges = u"The current user does not have the proper privileges to perform this operation ";
  struct Case {
    const char* Name;
    std::function<void()> Call;
    int32_t Code;
    std::u16string Message;
  };
  // EMPTY TABLE with the first argument true asks for administrator rights (502). The other
  // statements are refused with 503 for missing privileges.
  const std::vector<Case> Cases = {
      {"create", [&] { BM.BeginCreateTable(u"U"); }, 503, NoPrivileges + u"(CREATE TABLE U)"},
      {"drop", [&] { BM.DropTable(u"T"); }, 503, NoPrivileges + u"(DROP TABLE T)"},
      {"rename", [&] { BM.RenameTable(u"T", u"U"); }, 503, NoPrivileges + u"(RENAME TABLE T TO U)"},
      {"alter", [&] { BM.BeginAlterTable(u"T"); }, 503, NoPrivileges + u"(ALTER TABLE T)"},
      {"empty ignoring constraints", [&] { BM.EmptyTable(u"T", true); }, 502,
       u"Administrator privileges are required to perform this operation (EMPTY TABLE T)"},
      {"empty", [&] { BM.EmptyTable(u"T", false); }, 503, NoPrivileges + u"(EMPTY TABLE T)"},
      {"in a transaction",
       [&] {
         // The transaction is on the administrator's manager for D, and BeginCreateTable there is
         // refused with 404.
         M.StartTransaction({}, 0);
         // TEnd's destructor rolls back when the lambda leaves, whether it throws or not, so later
         // cases do not meet an active transaction.
         struct TEnd {
           TQRVLocalDatabaseManager& M;
           ~TEnd() { M.Rollback(); }
         } End{M};
         M.BeginCreateTable(u"U");
       },
       404,
       u"Transaction error: This operation cannot be performed while the database D has an active transaction "
       u"(CREATE TABLE U)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const EQRVException E = Raised(C.Call);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    // No refusal may leave a catalog update open on either manager or change the catalog file.
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_FALSE(BM.CatalogManager()->Updating());
    EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  }
  // T is still there and still empty after all the refusals.
  EXPECT_EQ(RowsOf(M, u"T"), 0);
  EXPECT_NE(FindTable(M, u"T"), nullptr);
  B->Free();

  // Closed, then read-only.
  TQRVDatabaseManager* Closing = &M;
  // A copy of the address goes to CloseDatabase, which nulls the pointer it gets, so M can still
  // be called.
  S->CloseDatabase(Closing);
  const EQRVException Closed = Raised([&] { M.BeginCreateTable(u"U"); });
  EXPECT_EQ(Closed.ErrorCode(), 402);
  EXPECT_EQ(Closed.ErrorMsg(), u"The database D must be open in order to perform this operation (CREATE TABLE U)");
  const EQRVException ClosedDrop = Raised([&] { M.DropTable(u"T"); });
  EXPECT_EQ(ClosedDrop.ErrorMsg(), u"The database D must be open in order to perform this operation (DROP TABLE T)");
  S->Free();
  // With the session freed, the catalog file is made read-only. A fresh session then opens D
  // read-only, and CREATE TABLE is refused with 403.
  MakeReadOnly("cfg/D/QRVDatabase.QRVCat");
  TQRVLocalSessionManager* R = Admin();
  TQRVLocalDatabaseManager& RM = OpenDatabase(*R, u"D");
  const EQRVException ReadOnly = Raised([&] { RM.BeginCreateTable(u"U"); });
  EXPECT_EQ(ReadOnly.ErrorCode(), 403);
  EXPECT_EQ(ReadOnly.ErrorMsg(), u"The database D is read-only and this operation cannot be performed (CREATE TABLE U)");
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  R->Free();
}

TEST_F(LocalTablesTest, CreateMovesLeftoversAside) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  // Leftover data and index files under U's name, and an older .Old copy, are already in the
  // folder.
  WriteText("cfg/D/U.QRVTbl", "junk rows");
  WriteText("cfg/D/U.QRVIdx", "junk index");
  WriteText("cfg/D/U.QRVTbl.Old", "an older copy");
  // Creating U renames the leftovers to .Old, replacing the older copy, and leaves no data or
  // index file under U's name.
  CreateTable(M, u"U");
  EXPECT_EQ(ReadText("cfg/D/U.QRVTbl.Old"), "junk rows");
  EXPECT_EQ(ReadText("cfg/D/U.QRVIdx.Old"), "junk index");
  EXPECT_FALSE(Exists("cfg/D/U.QRVTbl"));
  EXPECT_FALSE(Exists("cfg/D/U.QRVIdx"));
  EXPECT_EQ(RowsOf(M, u"U"), 0);
  // U is the second table in D after T and gets lock slot 2.
  EXPECT_EQ(FindTable(M, u"U")->LockSlot(), 2);
  S->Free();
}

TEST_F(LocalTablesTest, TemporaryTablesStayInTheSession) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  // The update counter and the catalog's bytes are kept to show that the temporary tables here do
  // not reach the catalog.
  const int32_t Counter = M.CatalogManager()->UpdateCounter();
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  TQRVSchema& Schema = *M.Catalog()->DefaultSchema();

  // With true, the table belongs to the session and keeps the name asked for; its files go to the
  // tmp folder.
  TQRVBaseTable* Session = M.BeginCreateTemporaryTable(u"Work", true);
  test::FillVideoList(*Session);
  M.EndCreateTemporaryTable(Session);
  EXPECT_EQ(Statuses, (Texts{u"Creating the temporary table Work...", u"The temporary table Work was created successfully"}));
  EXPECT_EQ(Schema.TemporaryTables().FindByName(u"Work", false), Session);
  EXPECT_TRUE(Session->TemporaryForSession());
  TQRVTableManager& W = OpenTable(M, Session);
  test::InsertVideo(W, u"K1");
  EXPECT_EQ(Rows(W), 1);
  CloseTable(W);
  EXPECT_FALSE(Files("tmp").empty()) << "its files are in the temporary tables' folder";

  // Work tables: names made unique from the one asked for; internal names
  // apart while the clock and the thread stand still.
  TQRVBaseTable* Work[2] = {};
  for (TQRVBaseTable*& T : Work) {
    // With false, the table is a work table. Its name is made unique by an appended number,
    // Result1 then Result2, and it sends no status texts.
    T = M.BeginCreateTemporaryTable(u"Result", false);
    test::FillVideoList(*T);
    M.EndCreateTemporaryTable(T);
    EXPECT_TRUE(T->Temporary());
  }
  EXPECT_EQ(Work[0]->Name(), u"Result1");
  EXPECT_EQ(Work[1]->Name(), u"Result2");
  EXPECT_NE(Work[0]->InternalName(), Work[1]->InternalName());
  // The only two status texts are the ones from creating Work.
  EXPECT_EQ(Statuses.size(), 2u) << "work tables send no status texts";

  Statuses.clear();
  // Dropping a session table sends its own status texts and leaves the update counter and the
  // catalog file as they were.
  M.DropTable(u"Work");
  EXPECT_EQ(Statuses, (Texts{u"Dropping the temporary table Work...", u"The temporary table Work was dropped successfully"}));
  EXPECT_EQ(Schema.TemporaryTables().FindByName(u"Work", false), nullptr);
  EXPECT_EQ(M.CatalogManager()->UpdateCounter(), Counter);
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);

  // Closing the database drops the rest with their files.
  TQRVBaseTable* Again = M.BeginCreateTemporaryTable(u"Again", true);
  test::FillVideoList(*Again);
  M.EndCreateTemporaryTable(Again);
  // The table is opened and closed once so its files exist in tmp before D is closed.
  CloseTable(OpenTable(M, Again));
  EXPECT_FALSE(Files("tmp").empty());
  TQRVDatabaseManager* Closing = &M;
  // Closing D drops Again and both work tables and deletes their files from tmp.
  S->CloseDatabase(Closing);
  EXPECT_EQ(Schema.TemporaryTables().Count(), 0);
  EXPECT_TRUE(Files("tmp").empty());
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  S->Free();
}

TEST_F(LocalTablesTest, DropIsRefusedWhileReferencedOrOpenElsewhere) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 2);
  TQRVBaseTable* P = FindTable(M, u"T");
  // T holds two rows, and C is created next so that it can point at T.
  TQRVBaseTable* C = CreateTable(M, u"C");
  {
    // FOREIGN KEY ("VideoKey") REFERENCES "T" ("VideoKey"), as the
    // statement handlers link it.
    M.CatalogManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> Obj = C->Constraints().GetNewObject();
    auto* Foreign = static_cast<TQRVConstraint*>(Obj.get());
    Foreign->SetName(u"FK_C");
    Foreign->SetConstraintType(ctForeignKey);
    std::unique_ptr<TQRVConfigObject> Part = Foreign->ConstraintColumns()->GetNewObject();
    // FK_C takes column 17 of C as its own column and targets column 17 of T.
    static_cast<TQRVConstraintColumn*>(Part.get())->SetColumn(C->Columns().GetColumn(17));
    Foreign->ConstraintColumns()->Add(std::move(Part));
    Foreign->SetTargetTable(P);
    Part = Foreign->TargetTableColumns()->GetNewObject();
    static_cast<TQRVTargetTableColumn*>(Part.get())->SetTargetColumn(P->Columns().GetColumn(17));
    Foreign->TargetTableColumns()->Add(std::move(Part));
    // The constraint on T that covers the target columns is looked up and linked as FK_C's target.
    TQRVConstraint* Key = P->GetConstraintForColumns(*Foreign->TargetTableColumns());
    Foreign->SetTargetTableConstraint(Key);
    C->Constraints().Add(std::move(Obj));
    // Registering FK_C on T's constraint is what lets the drop of T find the reference.
    Key->AddSourceConstraint(C, *Foreign);
    // C's checksum is set again because its constraints changed.
    C->SetCheckSum();
    M.CatalogManager()->EndUpdate();
  }
  const auto Before = Files("cfg/D");
  Statuses.clear();
  // The drop of T is refused with 201 naming FK_C and C. The start and failure status texts are
  // sent, and no file changes.
  const EQRVException Referenced = Raised([&] { M.DropTable(u"T"); });
  EXPECT_EQ(Referenced.ErrorCode(), 201);
  EXPECT_EQ(Referenced.ErrorMsg(),
            u"The table T in the schema Default cannot be dropped because it is still referenced by the constraint FK_C "
            u"in the table C");
  EXPECT_EQ(Statuses, (Texts{u"Dropping the table T...", u"The drop of the table T did not complete"}));
  EXPECT_EQ(Files("cfg/D"), Before);
  EXPECT_NE(FindTable(M, u"T"), nullptr);

  // A second process opens D and table C, so dropping C here fails with 300 and leaves the files
  // as they were.
  auto Child = Helper();
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  ASSERT_EQ(Child->Ask("opentable D C"), "ok");
  const auto Open = Files("cfg/D");
  const EQRVException Locked = Raised([&] { M.DropTable(u"C"); });
  EXPECT_EQ(Locked.ErrorCode(), 300);
  EXPECT_EQ(Locked.ErrorMsg(), u"Cannot lock the table C in the schema Default for exclusive access");
  EXPECT_EQ(Files("cfg/D"), Open);
  ASSERT_EQ(Child->Ask("closetable D C"), "ok");

  // Closed there: C goes, then T with nothing referring to it.
  M.DropTable(u"C");
  M.DropTable(u"T");
  EXPECT_EQ(Names(Files("cfg/D")),
            (std::vector<std::string>{"QRVDatabase.QRVCat", "QRVDatabase.QRVCat.Old", "QRVDatabase.QRVLck"}));
  EXPECT_EQ(FindTable(M, u"T"), nullptr);
  S->Free();
}

// A catalog that cannot be written (its backup copy cannot be made) leaves
// the table's files where they were.
TEST_F(LocalTablesTest, DropAndRenameUndoTheirFilesWhenTheCatalogCannotBeWritten) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 3);
  // The catalog's backup file is replaced by a directory, so the backup copy cannot be written.
  std::filesystem::remove(Native("cfg/D/QRVDatabase.QRVCat.Old"));
  std::filesystem::create_directory(Native("cfg/D/QRVDatabase.QRVCat.Old"));
  const auto Before = Files("cfg/D");
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  for (const char* Operation : {"drop", "rename"}) {
    SCOPED_TRACE(Operation);
    Statuses.clear();
    const EQRVException E = Raised([&] {
      // Both operations are tried against the same blocked catalog.
      if (std::string(Operation) == "drop")
        M.DropTable(u"T");
      else
        M.RenameTable(u"T", u"U");
    });
    // The backup copy of the catalog cannot be made: the catalog file
    // is not written.
    EXPECT_EQ(E.ErrorCode(), 600);
    // Exactly two status texts are sent, and the folder, the catalog bytes, the name T and its
    // three rows are all as before.
    EXPECT_EQ(Statuses.size(), 2u);
    EXPECT_EQ(Files("cfg/D"), Before);
    EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
    ASSERT_NE(FindTable(M, u"T"), nullptr);
    EXPECT_EQ(FindTable(M, u"T")->InternalName(), u"T");
    EXPECT_EQ(RowsOf(M, u"T"), 3);
  }
  // With the directory gone, the rename goes through and U keeps the three rows.
  std::filesystem::remove(Native("cfg/D/QRVDatabase.QRVCat.Old"));
  M.RenameTable(u"T", u"U");
  EXPECT_EQ(RowsOf(M, u"U"), 3);
  S->Free();
}

TEST_F(LocalTablesTest, RenameMovesTheFilesAndEmptyKeepsThem) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 3);
  M.RenameTable(u"T", u"U");
  // The start text names the old table, and the success text names the new one.
  EXPECT_EQ(Statuses, (Texts{u"Renaming the table T...", u"The table U was renamed successfully"}));
  TQRVBaseTable* U = FindTable(M, u"U");
  ASSERT_NE(U, nullptr);
  EXPECT_EQ(U->InternalName(), u"U");
  EXPECT_EQ(FindTable(M, u"T"), nullptr);
  // Both of T's files now carry U's name.
  EXPECT_TRUE(Exists("cfg/D/U.QRVTbl"));
  EXPECT_TRUE(Exists("cfg/D/U.QRVIdx"));
  EXPECT_FALSE(Exists("cfg/D/T.QRVTbl"));
  EXPECT_EQ(RowsOf(M, u"U"), 3);
  {
    // Another session reads the new name from the catalog file.
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
    EXPECT_EQ(RowsOf(OM, u"U"), 3);
    Other->Free();
  }

  // A session table renames no file.
  TQRVBaseTable* Work = M.BeginCreateTemporaryTable(u"Work", true);
  test::FillVideoList(*Work);
  M.EndCreateTemporaryTable(Work);
  CloseTable(OpenTable(M, Work));
  const auto Temporary = Files("tmp");
  // Renaming a session table changes only its name; the tmp folder's files are the same before and
  // after.
  M.RenameTable(u"Work", u"Play");
  EXPECT_EQ(Work->Name(), u"Play");
  EXPECT_EQ(Files("tmp"), Temporary);

  Statuses.clear();
  // The check requires a start text first and a success text last, allows more texts between them,
  // and then finds U with no rows.
  M.EmptyTable(u"U", false);
  ASSERT_GE(Statuses.size(), 2u);
  EXPECT_EQ(Statuses.front(), u"Emptying the table U...");
  EXPECT_EQ(Statuses.back(), u"The table U was emptied successfully");
  EXPECT_EQ(RowsOf(M, u"U"), 0);
  S->Free();
}

// Alteration tests run with a fixed local clock, so the start and end log lines carry the same
// timestamp.
class LocalAlterTableTest : public LocalTablesTest {
 protected:
  void SetUp() override {
    LocalTablesTest::SetUp();
    // 2016-01-01 (a Friday) 12:34:56.789.
    Clock.Local = {2016, 1, 5, 1, 12, 34, 56, 789};
  }
  // BEGIN ALTER TABLE "T" and its new definition as the handler makes it:
  // a maintenance copy with another description.
  static TQRVBaseTable* Redefine(TQRVLocalDatabaseManager& M, TQRVBaseTable*& T, const std::u16string& Description) {
    // BeginAlterTable hands T back through the reference. The maintenance copy made from it gets
    // only a new description.
    T = M.BeginAlterTable(u"T");
    TQRVBaseTable* Copy = M.CreateMaintenanceTable(*T);
    Copy->SetDescription(Description);
    return Copy;
  }
};

TEST_F(LocalAlterTableTest, ACatalogOnlyChangeKeepsTheRows) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 2);
  const std::string RowsBefore = ReadText("cfg/D/T.QRVTbl");
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = Redefine(M, T, u"All the videos");
  // The copy is flagged as maintenance, and T as being maintained until EndAlterTable.
  EXPECT_TRUE(Copy->Maintenance());
  EXPECT_TRUE(T->Maintaining());
  // EndAlterTable takes Copy by reference and nulls it.
  M.EndAlterTable(T, Copy);
  EXPECT_EQ(Copy, nullptr);
  EXPECT_EQ(Statuses, (Texts{u"Altering the table T...", u"The table T was altered successfully"}));
  // The clock does not move, so the start and end times match.
  EXPECT_EQ(LogLines, (Texts{u"Alteration of the table T started at 2016-01-01 12:34:56.789",
                             u"Alteration of the table T ended at 2016-01-01 12:34:56.789"}));
  EXPECT_EQ(M.Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  EXPECT_EQ(T->Description(), u"All the videos");
  EXPECT_FALSE(T->Maintaining());
  // Both file headers now carry T's new checksum in their first four bytes.
  EXPECT_EQ(HeaderCheckSum("cfg/D/T.QRVTbl"), T->CheckSum());
  EXPECT_EQ(HeaderCheckSum("cfg/D/T.QRVIdx"), T->CheckSum());
  // Past the 256-byte header, the data file is the same byte for byte, so the rows were not
  // rewritten.
  EXPECT_EQ(ReadText("cfg/D/T.QRVTbl").substr(256), RowsBefore.substr(256)) << "the rows are not rewritten";
  EXPECT_EQ(RowsOf(M, u"T"), 2);
  {
    // A fresh session sees the new description and both rows from the files.
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
    EXPECT_EQ(FindTable(OM, u"T")->Description(), u"All the videos");
    EXPECT_EQ(RowsOf(OM, u"T"), 2);
    Other->Free();
  }
  S->Free();
}

// An encrypted table's headers are rewritten encrypted: the new checksum
// is found behind the password, by this process and by another one.
TEST_F(LocalAlterTableTest, AnEncryptedTableTakesTheNewCheckSumToo) {
  TQRVLocalSessionManager* S = nullptr;
  // The same change is made on an encrypted T.
  TQRVLocalDatabaseManager& M = Database(S, 2, true);
  const std::string RowsBefore = ReadText("cfg/D/T.QRVTbl");
  const std::string IndexBefore = ReadText("cfg/D/T.QRVIdx");
  TQRVBaseTable* T = nullptr;
  // The old checksum is kept to show that the alteration changed it.
  const uint32_t OldSum = FindTable(M, u"T")->CheckSum();
  TQRVBaseTable* Copy = Redefine(M, T, u"All the videos");
  M.EndAlterTable(T, Copy);
  ASSERT_TRUE(T->Encrypted());
  ASSERT_NE(T->CheckSum(), OldSum);
  const std::string RowsAfter = ReadText("cfg/D/T.QRVTbl");
  EXPECT_NE(RowsAfter.substr(0, 256), RowsBefore.substr(0, 256)) << "the header was rewritten";
  EXPECT_EQ(RowsAfter.substr(256), RowsBefore.substr(256)) << "the rows are not rewritten";
  // The index file differs from before as well.
  EXPECT_NE(ReadText("cfg/D/T.QRVIdx"), IndexBefore);
  for (const char* Name : {"cfg/D/T.QRVTbl", "cfg/D/T.QRVIdx"}) {
    // The new checksum does not appear as plain bytes at the front of either file.
    EXPECT_NE(HeaderCheckSum(Name), T->CheckSum()) << Name << ": no plain checksum in an encrypted header";
  }
  {
    // A second session in this process and a second process both open T with its new checksum.
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
    EXPECT_EQ(RowsOf(OM, u"T"), 2);
    Other->Free();
  }
  auto Child = Helper();
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  EXPECT_EQ(Child->Ask("opentable D T"), "ok");
  S->Free();
}

TEST_F(LocalAlterTableTest, CancelledOrRefusedAlterationsChangeNothing) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 1);
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  TQRVBaseTable* T = nullptr;
  TQRVBaseTable* Copy = Redefine(M, T, u"Never");
  // CancelAlterTable nulls Copy and sends the failure text. The catalog, the temporary tables and
  // the description are unchanged.
  M.CancelAlterTable(T, Copy);
  EXPECT_EQ(Copy, nullptr);
  EXPECT_EQ(Statuses, (Texts{u"Altering the table T...", u"The alteration of the table T did not complete"}));
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  EXPECT_EQ(M.Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  EXPECT_EQ(FindTable(M, u"T")->Description(), u"");

  // With T held open by another process, the same alteration fails in EndAlterTable with 300.
  auto Child = Helper();
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  ASSERT_EQ(Child->Ask("opentable D T"), "ok");
  Statuses.clear();
  LogLines.clear();
  Copy = Redefine(M, T, u"Never");
  const EQRVException E = Raised([&] { M.EndAlterTable(T, Copy); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the table T in the schema Default for exclusive access");
  EXPECT_EQ(Statuses, (Texts{u"Altering the table T...", u"The alteration of the table T did not complete"}));
  EXPECT_EQ(LogLines.size(), 2u) << "started and ended";
  // Even on failure, Copy is nulled, start and end are both logged, no catalog update is left open
  // and the description stays empty.
  EXPECT_EQ(Copy, nullptr);
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  EXPECT_EQ(FindTable(M, u"T")->Description(), u"");
  S->Free();
}

// Flags that call for the table managers' alteration with nothing for
// them to change: the rows, their number and the catalog change all stay
// as a catalog-only change leaves them.
TEST_F(LocalAlterTableTest, AlterationFlagsWithNothingToRewriteKeepTheRows) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S, 1);
  // Each flag on its own asks the table managers to alter the table, with nothing for them to
  // change.
  for (TQRVAlterState Flag : {asRebuild, asColumnsAltered, asIdentityColumnsAltered}) {
    SCOPED_TRACE(static_cast<int32_t>(Flag));
    Statuses.clear();
    TQRVBaseTable* T = nullptr;
    TQRVBaseTable* Copy = Redefine(M, T, u"Flag " + IntToText(static_cast<int32_t>(Flag)));
    // The flag is set on the copy before EndAlterTable.
    Copy->SetAlterState(TQRVAlterStates{Flag});
    M.EndAlterTable(T, Copy);
    EXPECT_EQ(Copy, nullptr);
    EXPECT_EQ(Statuses.back(), u"The table T was altered successfully");
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_EQ(M.Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
    EXPECT_EQ(FindTable(M, u"T")->Description(), u"Flag " + IntToText(static_cast<int32_t>(Flag)));
    // The data file header takes the new checksum, and the one row is still there.
    EXPECT_EQ(HeaderCheckSum("cfg/D/T.QRVTbl"), FindTable(M, u"T")->CheckSum());
    EXPECT_EQ(RowsOf(M, u"T"), 1);
  }
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  S->Free();
}

}  // namespace
}  // namespace qrv
