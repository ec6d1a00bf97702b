// Database administration through the local session: CREATE, ALTER, DROP
// and RENAME DATABASE with their checks, status texts and files, against
// a second process that has the database open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvuser.h"
#include "helpers/qrvchildprocess.h"
#include "qrvlocaladmin_util.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv {
namespace {

using Texts = std::vector<std::u16string>;

// Adds database helpers to the admin fixture. These cover a helper process, a database with one
// table, an ALTER definition, lookup by name and row counts seen from a fresh session.
class LocalAdminTest : public test::AdminTest {
 protected:
  // A second process with a session logged in on the configuration.
  std::unique_ptr<test::ChildProcess> Helper() {
    // Ask sends one command line to the child and returns its reply. The open reply only has to
    // start with "ok".
    auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
    EXPECT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
    return Child;
  }
  // "D" in folder "cfg/D" with table "T" whose files exist, closed again.
  void MakeDatabaseWithTable(TQRVLocalSessionManager& S) {
    CreateDatabase(S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(S, u"D");
    // Opening the new table once creates its files. Closing the table and database leaves them
    // closed for the caller.
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T"));
    CloseTable(T);
    TQRVDatabaseManager* Closing = &M;
    S.CloseDatabase(Closing);
  }
  // A new definition of D, as the ALTER DATABASE handler builds it.
  static std::unique_ptr<TQRVDatabaseContainer> Definition(TQRVLocalSessionManager& S, TQRVDatabaseContainer& D) {
    // GetNewObject hands back a base-typed owner. Its pointer is released and recast so that the
    // caller owns a database container.
    std::unique_ptr<TQRVDatabaseContainer> New(
        static_cast<TQRVDatabaseContainer*>(S.Config()->Databases().GetNewObject().release()));
    New->Assign(D, true);
    return New;
  }
  static TQRVDatabaseContainer* Find(TQRVLocalSessionManager& S, const std::u16string& Name) {
    // Returns nullptr when no database has the name.
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return static_cast<TQRVDatabaseContainer*>(S.Config()->Databases().FindByName(Name, false));
  }
  // T's rows as a new session of database Name finds them, after adding
  // a row when a key is given.
  int32_t RowsOfT(const std::u16string& Name, const char16_t* AddKey = nullptr) {
    // A fresh session each call, so the count comes from what is on disk or in memory under the
    // configuration, not from this fixture's open managers.
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& M = OpenDatabase(*Other, Name);
    TQRVBaseTable* Table = FindTable(M, u"T");
    EXPECT_NE(Table, nullptr);
    if (Table == nullptr) {
      // The session is freed on the failure path too; -1 marks a missing table.
      Other->Free();
      return -1;
    }
    TQRVTableManager& T = OpenTable(M, Table);
    // The row is added before counting, so the result includes it.
    if (AddKey != nullptr) test::InsertVideoKey(T, AddKey);
    const int32_t Count = Rows(T);
    CloseTable(T);
    Other->Free();
    return Count;
  }
};

TEST_F(LocalAdminTest, CreateMakesTheEntryAndTheFirstOpenTheFiles) {
  TQRVLocalSessionManager* S = Admin();
  TQRVDatabaseContainer* D = S->BeginCreateDatabase(u"Vostrel");
  // Begin already reports the start, but the entry is written only at End.
  EXPECT_EQ(Statuses, Texts{u"Creating the database Vostrel..."});
  EXPECT_EQ(Find(*S, u"Vostrel"), nullptr) << "not in the configuration before End";
  D->SetPath(u"Vostrel");
  S->EndCreateDatabase(D);
  EXPECT_EQ(Statuses.back(), u"The database Vostrel was created successfully");
  {
    // What another session reads from the file.
    TQRVLocalSessionManager* Other = Admin();
    TQRVDatabaseContainer* Read = Find(*Other, u"Vostrel");
    ASSERT_NE(Read, nullptr);
    EXPECT_EQ(Read->OwnerName(), u"Administrator");
    EXPECT_EQ(Read->Path(), u"Vostrel");
    // The creator gets all seven privileges on the new database.
    for (int32_t Privilege : {PrivilegeSelect, PrivilegeCreate, PrivilegeAlter, PrivilegeDrop, PrivilegeMaintain,
                              PrivilegeBackup, PrivilegeRestore})
      EXPECT_TRUE(Read->CheckPrivilege(Other->CurrentUser(), Privilege)) << Privilege;
    Other->Free();
  }
  // Paths are relative to the configuration folder; no folder exists yet.
  EXPECT_FALSE(Exists("cfg/Vostrel")) << "nothing on disk until the database is opened";

  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"Vostrel");
  // The first open writes the catalog and the lock file.
  EXPECT_EQ(Names(Files("cfg/Vostrel")), (std::vector<std::string>{"QRVDatabase.QRVCat", "QRVDatabase.QRVLck"}));
  Statuses.clear();
  TQRVBaseTable* T = M.BeginCreateTable(u"VideoList");
  // The first table of a database takes slot 1.
  EXPECT_EQ(T->LockSlot(), 1) << "the lowest free slot";
  test::FillVideoList(*T);
  M.EndCreateTable(T);
  EXPECT_EQ(Statuses, (Texts{u"Creating the table VideoList...", u"The table VideoList was created successfully"}));
  EXPECT_EQ(M.LastCreatedTable(), T);
  // The table is in the catalog, but its files do not exist yet.
  EXPECT_FALSE(Exists("cfg/Vostrel/VideoList.QRVTbl")) << "table files come with the first open";

  // A session of another process finds both.
  auto Child = Helper();
  EXPECT_EQ(Child->Ask("opendb Vostrel"), "ok");
  EXPECT_EQ(Child->Ask("opentable Vostrel VideoList"), "ok");
  // The child's open of the table is what creates its files.
  EXPECT_TRUE(Exists("cfg/Vostrel/VideoList.QRVTbl"));
  EXPECT_TRUE(Exists("cfg/Vostrel/VideoList.QRVIdx"));
  S->Free();
}

// Each refusal comes before the configuration update: no status text and
// the configuration file as it was.
TEST_F(LocalAdminTest, RefusedBeforeTheUpdate) {
  TQRVLocalSessionManager* Setup = Admin();
  AddUser(*Setup, u"Bob", u"BobPassword");
  Setup->Free();
  struct Case {
    const char* Name;
    int32_t Code;
    std::u16string Message;
  };
  // The read-only case is listed last because it leaves the configuration read-only for every case
  // after it.
  const std::vector<Case> Cases = {
      {"not logged in", 500, u"A user must be logged in in order to perform this operation (CREATE DATABASE Vostrel)"},
      {"not an administrator", 502,
       u"Administrator privileges are required to perform this operation (CREATE DATABASE Vostrel)"},
      {"configuration read-only", 403,
       u"The configuration QRVConfig is read-only and this operation cannot be performed (CREATE DATABASE Vostrel)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Made read-only before Before is read, so Before holds the file the refusal must leave alone.
    if (C.Code == 403) MakeReadOnly("cfg/QRVConfig.QRVCfg");
    const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
    TQRVLocalSessionManager* S = OpenSession();
    Record(*S);
    if (C.Code == 502) S->Login(u"Bob", u"BobPassword");
    if (C.Code == 403) S->Login(u"Administrator", u"KTVPrimary");
    Statuses.clear();
    // Every refusal comes from Begin, before any status text.
    const EQRVException E = Raised([&] { S->BeginCreateDatabase(u"Vostrel"); });
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    EXPECT_TRUE(Statuses.empty());
    EXPECT_FALSE(S->ConfigManager()->Updating());
    EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
    S->Free();
  }
}

TEST_F(LocalAdminTest, ATakenNameIsRefusedAtEndAndCancelled) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"Vostrel", u"Vostrel");
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  Statuses.clear();
  // The name match ignores case. Begin accepts VOSTREL, and End refuses it, naming the existing
  // database as stored.
  TQRVDatabaseContainer* D = S->BeginCreateDatabase(u"VOSTREL");
  const EQRVException E = Raised([&] { S->EndCreateDatabase(D); });
  EXPECT_EQ(E.ErrorCode(), 400);
  EXPECT_EQ(E.ErrorMsg(), u"The database Vostrel already exists");
  // Cancel after the failed End reports that the creation did not complete.
  S->CancelCreateDatabase(D);
  EXPECT_EQ(Statuses, (Texts{u"Creating the database VOSTREL...", u"The creation of the database VOSTREL did not complete"}));
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  EXPECT_FALSE(S->ConfigManager()->Updating());
  // The configuration still holds exactly one database with that name.
  int32_t Named = 0;
  for (int32_t I = 0; I < S->Config()->Databases().Count(); ++I)
    if (S->Config()->Databases().GetDatabase(I)->Name() == u"Vostrel") ++Named;
  EXPECT_EQ(Named, 1);
  S->Free();
}

TEST_F(LocalAdminTest, TheSystemDatabaseCannotBeDropped) {
  TQRVLocalSessionManager* S = Admin();
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  const EQRVException E = Raised([&] { S->DropDatabase(u"Configuration", false); });
  EXPECT_EQ(E.ErrorCode(), 200);
  EXPECT_EQ(E.ErrorMsg(),
            u"This operation cannot be performed on the system database Configuration or any privileges granted to it");
  // Begin reported the start before the refusal, so the drop ends with a did-not-complete text.
  EXPECT_EQ(Statuses, (Texts{u"Dropping the database Configuration...",
                             u"The drop of the database Configuration did not complete"}));
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  EXPECT_NE(Find(*S, u"Configuration"), nullptr);
  S->Free();
}

TEST_F(LocalAdminTest, DropDeletesTheFilesUnlessKept) {
  for (bool Keep : {false, true}) {
    SCOPED_TRACE(Keep ? "KEEP CONTENTS" : "plain");
    TQRVLocalSessionManager* S = Admin();
    MakeDatabaseWithTable(*S);
    const auto Before = Files("cfg/D");
    // The catalog's .Old copy comes from writing the catalog again when table T was added.
    ASSERT_EQ(Names(Before), (std::vector<std::string>{"QRVDatabase.QRVCat", "QRVDatabase.QRVCat.Old",
                                                       "QRVDatabase.QRVLck", "T.QRVIdx", "T.QRVTbl"}));
    Statuses.clear();
    S->DropDatabase(u"D", Keep);
    EXPECT_EQ(Statuses, (Texts{u"Dropping the database D...", u"The database D was dropped successfully"}));
    EXPECT_EQ(Find(*S, u"D"), nullptr);
    // With KEEP CONTENTS every file is unchanged. Without it, only the .Old copy is left behind.
    if (Keep)
      EXPECT_EQ(Files("cfg/D"), Before);
    else
      EXPECT_EQ(Names(Files("cfg/D")), std::vector<std::string>{"QRVDatabase.QRVCat.Old"});
    // Another session reads the configuration without it.
    TQRVLocalSessionManager* Other = Admin();
    EXPECT_EQ(Find(*Other, u"D"), nullptr);
    Other->Free();
    S->Free();
    // The folder is removed so the next iteration creates D afresh and its file-list assertion
    // holds.
    std::filesystem::remove_all(Native("cfg/D"));
  }
}

// Open anywhere, the database cannot be locked exclusively: refused with
// and without KEEP CONTENTS, and the entry stays.
TEST_F(LocalAdminTest, DropOfAnOpenDatabaseIsRefused) {
  TQRVLocalSessionManager* S = Admin();
  MakeDatabaseWithTable(*S);
  const auto Before = Files("cfg/D");
  const std::u16string Refusal = u"Cannot lock the database D for exclusive access";
  {
    // The child process ends with this block, so the next block has only this session's open.
    auto Child = Helper();
    ASSERT_EQ(Child->Ask("opendb D"), "ok");
    for (bool Keep : {false, true}) {
      SCOPED_TRACE(Keep);
      Statuses.clear();
      const EQRVException E = Raised([&] { S->DropDatabase(u"D", Keep); });
      EXPECT_EQ(E.ErrorCode(), 300);
      EXPECT_EQ(E.ErrorMsg(), Refusal);
      EXPECT_EQ(Statuses.back(), u"The drop of the database D did not complete");
      EXPECT_NE(Find(*S, u"D"), nullptr);
      EXPECT_EQ(Files("cfg/D"), Before);
    }
  }
  {
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    for (bool Keep : {false, true}) {
      SCOPED_TRACE(Keep);
      const EQRVException E = Raised([&] { S->DropDatabase(u"D", Keep); });
      EXPECT_EQ(E.ErrorCode(), 300);
      EXPECT_EQ(E.ErrorMsg(), Refusal);
      EXPECT_TRUE(M.Opened()) << "this session's manager is still there";
      EXPECT_NE(Find(*S, u"D"), nullptr);
    }
    TQRVDatabaseManager* Closing = &M;
    S->CloseDatabase(Closing);
  }
  // Closed in the helper: its manager goes at its next configuration read.
  auto Child = Helper();
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  ASSERT_EQ(Child->Ask("closedb D"), "ok");
  const std::string Managers = Child->Ask("readconfig");
  S->DropDatabase(u"D", false);
  // The reply has the form "ok N"; substr(3) skips "ok ". For example, "ok 2" before the drop
  // requires "ok 1" after it.
  const int32_t Count = std::stoi(Managers.substr(3));
  EXPECT_EQ(Child->Ask("readconfig"), "ok " + std::to_string(Count - 1));
  // D no longer exists for the helper either.
  EXPECT_EQ(Child->Ask("opendb D").substr(0, 7), "err 401");
  S->Free();
}

TEST_F(LocalAdminTest, AlterOfADatabaseWithoutFolderChangesTheConfigurationOnly) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"D", u"D");
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  Statuses.clear();
  // The name lookup ignores case: "d" finds D.
  TQRVDatabaseContainer* D = S->BeginAlterDatabase(u"d");
  std::unique_ptr<TQRVDatabaseContainer> New = Definition(*S, *D);
  New->SetDescription(u"Videos");
  // EndAlterDatabase takes the new definition, which leaves New empty.
  S->EndAlterDatabase(D, New);
  EXPECT_EQ(New, nullptr);
  EXPECT_EQ(Statuses, (Texts{u"Altering the database D...", u"The database D was altered successfully"}));
  // No folder was created, and only the configuration file changed.
  EXPECT_FALSE(Exists("cfg/D"));
  EXPECT_NE(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  TQRVLocalSessionManager* Other = Admin();
  EXPECT_EQ(Find(*Other, u"D")->Description(), u"Videos");
  Other->Free();
  S->Free();
}

TEST_F(LocalAdminTest, EncryptingTheCatalogRewritesItAlone) {
  TQRVLocalSessionManager* S = Admin();
  MakeDatabaseWithTable(*S);
  const auto Before = Files("cfg/D");
  TQRVDatabaseContainer* D = S->BeginAlterDatabase(u"D");
  std::unique_ptr<TQRVDatabaseContainer> New = Definition(*S, *D);
  New->SetEncryptedCatalog(true);
  S->EndAlterDatabase(D, New);
  const auto After = Files("cfg/D");
  // Both table files are byte for byte the same; only the catalog was written again.
  EXPECT_EQ(After.at("T.QRVTbl"), Before.at("T.QRVTbl"));
  EXPECT_EQ(After.at("T.QRVIdx"), Before.at("T.QRVIdx"));
  // The plain header carries its encrypted flag (0) and character set in
  // clear; encrypted, the whole 56-byte header reads differently.
  const std::string& Plain = Before.at("QRVDatabase.QRVCat");
  const std::string& Encrypted = After.at("QRVDatabase.QRVCat");
  ASSERT_GE(Plain.size(), 56u);
  ASSERT_GE(Encrypted.size(), 56u);
  EXPECT_EQ(Plain[20], '\0');
  EXPECT_NE(Encrypted.substr(0, 56), Plain.substr(0, 56));
  // A session of its own reads it only as encrypted, the table in it.
  TQRVLocalSessionManager* Other = Admin();
  TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
  // The other session reads the catalog as encrypted and still finds T in it.
  EXPECT_TRUE(OM.CatalogManager()->Encrypted());
  EXPECT_NE(FindTable(OM, u"T"), nullptr);
  Other->Free();
  // And this session opens it again.
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  EXPECT_TRUE(M.CatalogManager()->Encrypted());
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  EXPECT_EQ(Rows(T), 0);
  CloseTable(T);
  S->Free();
}

// A new Path writes the catalog at the new place, with the definitions
// it holds and its tables' files, so the tables keep their rows; the old
// folder is left as it was.
TEST_F(LocalAdminTest, AMovedDatabaseTakesItsCatalogAndTablesAlong) {
  TQRVLocalSessionManager* S = Admin();
  MakeDatabaseWithTable(*S);
  {
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    // Three rows that must survive the move.
    for (const char16_t* Key : {u"K1", u"K2", u"K3"}) test::InsertVideoKey(T, Key);
    CloseTable(T);
    TQRVDatabaseManager* Closing = &M;
    S->CloseDatabase(Closing);
  }
  const auto Before = Files("cfg/D");
  TQRVDatabaseContainer* D = S->BeginAlterDatabase(u"D");
  std::unique_ptr<TQRVDatabaseContainer> New = Definition(*S, *D);
  New->SetPath(u"Moved");
  S->EndAlterDatabase(D, New);
  // The container given to Begin now holds the new path.
  EXPECT_EQ(D->Path(), u"Moved");
  // The old folder is not changed by the move.
  EXPECT_EQ(Files("cfg/D"), Before);
  const auto After = Files("cfg/Moved");
  // Same file names in the new folder, and the table files are identical.
  EXPECT_EQ(Names(After), Names(Before));
  EXPECT_EQ(After.at("T.QRVTbl"), Before.at("T.QRVTbl"));
  EXPECT_EQ(After.at("T.QRVIdx"), Before.at("T.QRVIdx"));
  EXPECT_EQ(RowsOfT(u"D"), 3);
  EXPECT_EQ(RowsOfT(u"D", u"K4"), 4);
  EXPECT_EQ(Files("cfg/D"), Before) << "the old folder is no longer the database's";
  S->Free();
}

// Into memory and out again: the tables go with the catalog each way.
TEST_F(LocalAdminTest, ADatabaseMovesIntoMemoryAndBackWithItsRows) {
  TQRVLocalSessionManager* S = Admin();
  MakeDatabaseWithTable(*S);
  // Each RowsOfT call adds one key, so the counts grow 1, 2 and then 3 after the move into memory.
  EXPECT_EQ(RowsOfT(u"D", u"K1"), 1);
  EXPECT_EQ(RowsOfT(u"D", u"K2"), 2);
  auto Alter = [&](bool InMemory, const std::u16string& Path) {
    TQRVDatabaseContainer* D = S->BeginAlterDatabase(u"D");
    std::unique_ptr<TQRVDatabaseContainer> New = Definition(*S, *D);
    // Both flags are set in one alter, so each move changes storage and path together.
    New->SetInMemory(InMemory);
    New->SetPath(Path);
    S->EndAlterDatabase(D, New);
  };
  Alter(true, u"D");
  EXPECT_EQ(RowsOfT(u"D", u"K3"), 3);
  Alter(false, u"Back");
  // Back on disk with the three rows from memory, and the table file is in the new folder.
  EXPECT_EQ(RowsOfT(u"D"), 3);
  EXPECT_TRUE(Exists("cfg/Back/T.QRVTbl"));
  S->Free();
}

TEST_F(LocalAdminTest, AlterOfADatabaseOpenElsewhereIsRefused) {
  TQRVLocalSessionManager* S = Admin();
  MakeDatabaseWithTable(*S);
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  auto Child = Helper();
  // The child keeps D open until the test ends.
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  Statuses.clear();
  TQRVDatabaseContainer* D = S->BeginAlterDatabase(u"D");
  std::unique_ptr<TQRVDatabaseContainer> New = Definition(*S, *D);
  New->SetEncryptedCatalog(true);
  // The refusal comes at End, when the exclusive lock is tried.
  const EQRVException E = Raised([&] { S->EndAlterDatabase(D, New); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the database D for exclusive access");
  // Cancel takes back the new definition, so New is empty, and D keeps its old setting.
  S->CancelAlterDatabase(D, New);
  EXPECT_EQ(New, nullptr);
  EXPECT_EQ(Statuses, (Texts{u"Altering the database D...", u"The alteration of the database D did not complete"}));
  EXPECT_FALSE(D->EncryptedCatalog());
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  EXPECT_FALSE(S->ConfigManager()->Updating());
  S->Free();
}

TEST_F(LocalAdminTest, RenameSetsBothNamesAndTouchesNoFile) {
  TQRVLocalSessionManager* S = Admin();
  MakeDatabaseWithTable(*S);
  CreateDatabase(*S, u"Taken", u"Taken");
  const auto Before = Files("cfg/D");
  {
    auto Child = Helper();
    ASSERT_EQ(Child->Ask("opendb D"), "ok");
    // While the child has D open, the rename cannot lock it.
    const EQRVException E = Raised([&] { S->RenameDatabase(u"D", u"E"); });
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the database D for exclusive access");
    EXPECT_NE(Find(*S, u"D"), nullptr);
  }
  // The name check ignores case, and names the taken database as stored.
  const EQRVException Taken = Raised([&] { S->RenameDatabase(u"D", u"TAKEN"); });
  EXPECT_EQ(Taken.ErrorCode(), 400);
  EXPECT_EQ(Taken.ErrorMsg(), u"The database Taken already exists");
  Statuses.clear();
  S->RenameDatabase(u"D", u"E");
  // The start text uses the old name and the end text uses the new one.
  EXPECT_EQ(Statuses, (Texts{u"Renaming the database D...", u"The database E was renamed successfully"}));
  TQRVDatabaseContainer* E = Find(*S, u"E");
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->InternalName(), u"E");
  // Path stays "D", so the rename touches no file, and the catalog in cfg/D opens under the new
  // name.
  EXPECT_EQ(E->Path(), u"D");
  EXPECT_EQ(Find(*S, u"D"), nullptr);
  EXPECT_EQ(Files("cfg/D"), Before);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"E");
  EXPECT_NE(FindTable(M, u"T"), nullptr);
  S->Free();
}

// A database in memory keeps its catalog and tables under its name: a
// rename takes them along.
TEST_F(LocalAdminTest, AnInMemoryDatabaseKeepsItsTablesThroughARename) {
  TQRVLocalSessionManager* S = Admin();
  TQRVDatabaseContainer* D = S->BeginCreateDatabase(u"Mem");
  D->SetInMemory(true);
  D->SetPath(u"Mem");
  S->EndCreateDatabase(D);
  {
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"Mem");
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T"));
    test::InsertVideoKey(T, u"K1");
    CloseTable(T);
    TQRVDatabaseManager* Closing = &M;
    S->CloseDatabase(Closing);
  }
  // Files a dropped database left in memory under the new name refuse
  // the rename before anything changes.
  {
    TQRVDatabaseContainer* G = S->BeginCreateDatabase(u"Gone");
    G->SetInMemory(true);
    G->SetPath(u"Gone");
    S->EndCreateDatabase(G);
    // Opened once so that its catalog exists in memory, then closed so it can be dropped.
    TQRVDatabaseManager* Closing = &OpenDatabase(*S, u"Gone");
    S->CloseDatabase(Closing);
    // KEEP CONTENTS leaves Gone's files in memory under its name.
    S->DropDatabase(u"Gone", true);
  }
  const EQRVException Refused = Raised([&] { S->RenameDatabase(u"Mem", u"Gone"); });
  // Mem stays under its old name.
  EXPECT_EQ(Refused.ErrorCode(), 600);
  EXPECT_NE(Find(*S, u"Mem"), nullptr);
  S->RenameDatabase(u"Mem", u"Renamed");
  // The row added before the rename is still there under the new name.
  EXPECT_EQ(RowsOfT(u"Renamed"), 1);
  S->Free();
}

}  // namespace
}  // namespace qrv
