// Schema changes for views, functions and procedures, GRANT and REVOKE on
// the objects of a database, and the temporary views of queries, through
// the local database manager. The objects are filled through the catalog
// as the statement handlers fill them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "engine/qrvcursor.h"
#include "qrvlocaladmin_util.h"
#include "session/qrvstmtmgr.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace {

using ObjectTexts = std::vector<std::u16string>;

// Database opens D with table T in a new administrator session. The static helpers create views,
// procedures and roles through the same Begin and End calls the statement handlers use, or read an
// object's privilege list.
class LocalObjectsTest : public test::AdminTest {
 protected:
  // "D" (folder cfg/D) open in a new administrator session, with table T.
  TQRVLocalDatabaseManager& Database(TQRVLocalSessionManager*& S) {
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    CreateTable(M, u"T");
    // Texts from creating D and T are cleared, so each test's status checks start empty.
    Statuses.clear();
    return M;
  }
  // The view selects "VideoKey" from Source and declares one character column of length 40 with
  // that name. V2 can be built over V1 in the drop test because V1 exposes that column.
  static TQRVView* NewView(TQRVLocalDatabaseManager& M, const std::u16string& Name, const std::u16string& Source) {
    TQRVView* View = M.BeginCreateView(Name);
    try {
      View->Definition().SetExpression(u"SELECT \"VideoKey\" FROM \"" + Source + u"\"");
      // The column is built apart from the view and moved into its column list, which takes
      // ownership of it.
      std::unique_ptr<TQRVConfigObject> Column = View->Columns().GetNewObject();
      Column->SetName(u"VideoKey");
      static_cast<TQRVColumn*>(Column.get())->SetDataType(dtCharacter);
      static_cast<TQRVColumn*>(Column.get())->SetLength(40);
      View->Columns().Add(std::move(Column));
      M.EndCreateView(View);
    } catch (...) {
      M.CancelCreateView(View);
      throw;
    }
    return View;
  }
  static TQRVProcedure* NewProcedure(TQRVLocalDatabaseManager& M, const std::u16string& Name) {
    TQRVProcedure* Procedure = M.BeginCreateProcedure(Name);
    try {
      // An empty BEGIN/END body is enough for a procedure.
      Procedure->Definition().SetExpression(u"BEGIN\r\nEND");
      M.EndCreateProcedure(Procedure);
    } catch (...) {
      M.CancelCreateProcedure(Procedure);
      throw;
    }
    return Procedure;
  }
  static TQRVSchema& DefaultOf(TQRVLocalDatabaseManager& M) { return *M.Catalog()->DefaultSchema(); }
  // A role and a user holding it.
  static TQRVRole* AddRoleHeldBy(TQRVLocalSessionManager& S, TQRVUser* User, const std::u16string& Name) {
    // Making the role and granting it to User both happen inside one configuration update.
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S.Config()->Roles().GetNewObject();
    New->SetName(Name);
    // Add takes the new object and returns the stored one, which is the pointer GrantRole and the
    // caller use.
    auto* Role = static_cast<TQRVRole*>(S.Config()->Roles().Add(std::move(New)));
    User->GrantRole(S.CurrentUser(), Role);
    S.ConfigManager()->EndUpdate();
    return Role;
  }
  static std::vector<int32_t> GrantedNumbers(TQRVPrivilegedConfigObject& Object, const std::u16string& To,
                                             std::u16string* GrantedBy = nullptr) {
    // Returns, in list order, the privilege numbers granted to To. GrantedBy, when given, receives
    // the grantor of the last such privilege.
    std::vector<int32_t> Numbers;
    TQRVPrivileges& List = Object.Privileges();
    for (int32_t I = 0; I < List.Count(); ++I) {
      auto* P = static_cast<TQRVPrivilege*>(List.Objects(I));
      if (P->GrantedToName() != To) continue;
      Numbers.push_back(P->Number());
      if (GrantedBy != nullptr) *GrantedBy = P->GrantedByName();
    }
    return Numbers;
  }
};

// Every refusal before a change: the catalog file keeps its bytes, the
// update is closed in both sessions, and the status texts are the ones a
// user sees before the refusal.
TEST_F(LocalObjectsTest, ChecksRefuseWithTheStatementInTheText) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  NewView(M, u"V", u"T");
  NewProcedure(M, u"P");
  {
    TQRVVirtualTable* Table = nullptr;
    TQRVIndex* Index = M.BeginCreateIndex(u"T", Table, u"I");
    M.EndCreateIndex(Table, Index);
  }
  {
    // Bob sees the database, the table and the view, and may do nothing
    // else.
    TQRVConfig& Cfg = *S->Config();
    // Bob's only rights are Select on D, on T and on V.
    TQRVUser* Bob = AddUser(*S, u"Bob", u"BobPassword");
    S->ConfigManager()->BeginUpdate();
    static_cast<TQRVDatabaseContainer*>(Cfg.Databases().FindByName(u"D", true))
        ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    S->ConfigManager()->EndUpdate();
    M.CatalogManager()->BeginUpdate();
    FindTable(M, u"T")->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    static_cast<TQRVView*>(DefaultOf(M).Views().FindByName(u"V", true))
        ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    M.CatalogManager()->EndUpdate();
  }
  // Taken after all setup, so each comparison covers only the refused call.
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
  // The trailing space separates the message from the statement in parentheses that each case
  // adds.
  const std::u16string NoRights = u"The current user does not have the proper privileges to perform this operation ";
  TQRVVirtualTable* Found = nullptr;
  struct Case {
    const char* Name;
    std::function<void()> Call;
    int32_t Code;
    std::u16string Message;
    ObjectTexts Texts;
  };
  // Create calls are refused before any status text, while alter, drop and rename send their start
  // and "did not complete" texts first. GRANT asks for administrator rights and so gives 502
  // rather than 503.
  const std::vector<Case> Cases = {
      {"create view", [&] { BM.BeginCreateView(u"W"); }, 503, NoRights + u"(CREATE VIEW W)", {}},
      {"create function", [&] { BM.BeginCreateFunction(u"F"); }, 503, NoRights + u"(CREATE FUNCTION F)", {}},
      {"create procedure", [&] { BM.BeginCreateProcedure(u"Q"); }, 503, NoRights + u"(CREATE PROCEDURE Q)", {}},
      {"alter view", [&] { BM.BeginAlterView(u"V"); }, 503, NoRights + u"(ALTER VIEW V)",
       {u"Altering the view V...", u"The alteration of the view V did not complete"}},
      {"drop view", [&] { BM.DropView(u"V"); }, 503, NoRights + u"(DROP VIEW V)",
       {u"Dropping the view V...", u"The drop of the view V did not complete"}},
      {"rename view", [&] { BM.RenameView(u"V", u"W"); }, 503, NoRights + u"(RENAME VIEW V TO W)",
       {u"Renaming the view V...", u"The rename of the view V did not complete"}},
      {"create index", [&] { BM.BeginCreateIndex(u"T", Found, u"J"); }, 503, NoRights + u"(CREATE INDEX J ON T)",
       {}},
      {"drop index", [&] { BM.DropIndex(u"T", u"I"); }, 503, NoRights + u"(DROP INDEX I FROM T)",
       {u"Dropping the index I...", u"The drop of the index I did not complete"}},
      {"rename index", [&] { BM.RenameIndex(u"T", u"I", u"J"); }, 503, NoRights + u"(RENAME INDEX I ON T TO J)",
       {u"Renaming the index I...", u"The rename of the index I did not complete"}},
      {"create trigger", [&] { BM.BeginCreateTrigger(u"T", Found, u"TR"); }, 503,
       NoRights + u"(CREATE TRIGGER TR ON T)", {}},
      {"disable triggers", [&] { BM.DisableTriggers(u"T"); }, 503, NoRights + u"(DISABLE TRIGGERS ON T)", {}},
      {"grant", [&] { BM.GrantPrivilege(u"Bob", u"T", otTable, PrivilegeSelect); }, 502,
       u"Administrator privileges are required to perform this operation (GRANT Select ON T TO Bob)", {}},
      {"in a transaction",
       [&] {
         // The administrator session holds the transaction. The local struct rolls it back in its
         // destructor even when BeginCreateView throws, so later cases run without it.
         M.StartTransaction({}, 0);
         struct TEnd {
           TQRVLocalDatabaseManager& M;
           ~TEnd() { M.Rollback(); }
         } End{M};
         M.BeginCreateView(u"W");
       },
       404,
       u"Transaction error: This operation cannot be performed while the database D has an active transaction "
       u"(CREATE VIEW W)",
       {}},
  };
  // Statuses is cleared per case, so each case's texts are compared on their own.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Statuses.clear();
    const EQRVException E = Raised(C.Call);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    EXPECT_EQ(Statuses, C.Texts);
    // Neither session may be left inside a catalog update after a refusal.
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_FALSE(BM.CatalogManager()->Updating());
    EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  }
  B->Free();

  // Closed, then read-only: refused before any status text.
  TQRVDatabaseManager* Closing = &M;
  // M is used after its database is closed, and every call is refused with 402 and the statement
  // text, GRANT included.
  S->CloseDatabase(Closing);
  Statuses.clear();
  const EQRVException Closed = Raised([&] { M.BeginCreateView(u"V"); });
  EXPECT_EQ(Closed.ErrorCode(), 402);
  EXPECT_EQ(Closed.ErrorMsg(), u"The database D must be open in order to perform this operation (CREATE VIEW V)");
  const EQRVException ClosedGrant = Raised([&] { M.GrantPrivilege(u"Bob", u"T", otTable, PrivilegeAll); });
  EXPECT_EQ(ClosedGrant.ErrorCode(), 402);
  EXPECT_EQ(ClosedGrant.ErrorMsg(),
            u"The database D must be open in order to perform this operation (GRANT All ON T TO Bob)");
  S->Free();
  // With S freed, the catalog file is made read-only. A new session can open D, but its changes
  // are refused with 403 before any status text.
  MakeReadOnly("cfg/D/QRVDatabase.QRVCat");
  TQRVLocalSessionManager* R = Admin();
  TQRVLocalDatabaseManager& RM = OpenDatabase(*R, u"D");
  const EQRVException ReadOnly = Raised([&] { RM.BeginCreateProcedure(u"Q"); });
  EXPECT_EQ(ReadOnly.ErrorCode(), 403);
  EXPECT_EQ(ReadOnly.ErrorMsg(),
            u"The database D is read-only and this operation cannot be performed (CREATE PROCEDURE Q)");
  const EQRVException ReadOnlyGrant = Raised([&] { RM.GrantPrivilege(u"Bob", u"T", otTable, PrivilegeSelect); });
  EXPECT_EQ(ReadOnlyGrant.ErrorCode(), 403);
  EXPECT_TRUE(Statuses.empty());
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  R->Free();
}

TEST_F(LocalObjectsTest, ViewsAndRoutinesAreCreatedAlteredRenamedAndDroppedWithOneWriteEach) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  TQRVSchema& Schema = DefaultOf(M);
  // Each Kind bundles the calls for one object type with the schema list holding it, so one loop
  // body checks views, functions and procedures alike.
  struct Kind {
    const char* Name;
    std::u16string Type;
    std::function<TQRVPrivilegedSchemaObject*(const std::u16string&)> Create;
    std::function<void(const std::u16string&)> Alter;
    std::function<void(const std::u16string&, const std::u16string&)> Rename;
    std::function<void(const std::u16string&)> Drop;
    TQRVConfigObjects& List;
  };
  const std::vector<Kind> Kinds = {
      {"view", u"view", [&](const std::u16string& N) { return NewView(M, N, u"T"); },
       [&](const std::u16string& N) {
         TQRVView* V = M.BeginAlterView(N);
         V->SetDescription(u"altered");
         M.EndAlterView(V);
       },
       [&](const std::u16string& A, const std::u16string& B) { M.RenameView(A, B); },
       [&](const std::u16string& N) { M.DropView(N); }, Schema.Views()},
      {"function", u"function",
       [&](const std::u16string& N) {
         TQRVFunction* F = M.BeginCreateFunction(N);
         try {
           F->Definition().SetExpression(u"BEGIN\r\nRETURN 1;\r\nEND");
           // A function also needs its result type before End.
           F->ResultParam().SetDataType(dtInteger);
           M.EndCreateFunction(F);
         } catch (...) {
           M.CancelCreateFunction(F);
           throw;
         }
         return F;
       },
       [&](const std::u16string& N) {
         TQRVFunction* F = M.BeginAlterFunction(N);
         F->SetDescription(u"altered");
         M.EndAlterFunction(F);
       },
       [&](const std::u16string& A, const std::u16string& B) { M.RenameFunction(A, B); },
       [&](const std::u16string& N) { M.DropFunction(N); }, Schema.Functions()},
      {"procedure", u"procedure", [&](const std::u16string& N) { return NewProcedure(M, N); },
       [&](const std::u16string& N) {
         TQRVProcedure* P = M.BeginAlterProcedure(N);
         P->SetDescription(u"altered");
         M.EndAlterProcedure(P);
       },
       [&](const std::u16string& A, const std::u16string& B) { M.RenameProcedure(A, B); },
       [&](const std::u16string& N) { M.DropProcedure(N); }, Schema.Procedures()},
  };
  for (const Kind& K : Kinds) {
    SCOPED_TRACE(K.Name);
    const std::u16string& T = K.Type;
    // Writes tracks the catalog's update counter, and each successful create, alter, rename and
    // drop must raise it by exactly one.
    int32_t Writes = M.CatalogManager()->UpdateCounter();
    Statuses.clear();
    TQRVPrivilegedSchemaObject* Object = K.Create(u"A");
    EXPECT_EQ(Statuses, (ObjectTexts{u"Creating the " + T + u" A...", u"The " + T + u" A was created successfully"}));
    EXPECT_EQ(M.CatalogManager()->UpdateCounter(), ++Writes);
    EXPECT_EQ(K.List.FindByName(u"A", false), Object);
    EXPECT_EQ(Object->InternalName(), u"A");
    // The creating administrator session becomes the owner.
    EXPECT_EQ(Object->OwnerName(), u"Administrator");

    Statuses.clear();
    K.Alter(u"A");
    EXPECT_EQ(Statuses, (ObjectTexts{u"Altering the " + T + u" A...", u"The " + T + u" A was altered successfully"}));
    EXPECT_EQ(M.CatalogManager()->UpdateCounter(), ++Writes);

    Statuses.clear();
    K.Rename(u"A", u"B");
    EXPECT_EQ(Statuses, (ObjectTexts{u"Renaming the " + T + u" A...", u"The " + T + u" B was renamed successfully"}));
    EXPECT_EQ(M.CatalogManager()->UpdateCounter(), ++Writes);
    // Renaming changes the internal name along with the name, and the old name is no longer found.
    EXPECT_EQ(Object->Name(), u"B");
    EXPECT_EQ(Object->InternalName(), u"B");
    EXPECT_EQ(K.List.FindByName(u"A", false), nullptr);

    // A create that fails (the name is taken) leaves no second object.
    Statuses.clear();
    const int32_t Count = K.List.Count();
    // B is held by the renamed object, so the create fails with 400. The helper's cancel leaves
    // the count unchanged, the update closed and the counter at its old value.
    const EQRVException Taken = Raised([&] { K.Create(u"B"); });
    EXPECT_EQ(Taken.ErrorCode(), 400);
    EXPECT_EQ(Statuses.back(), u"The creation of the " + T + u" B did not complete");
    EXPECT_EQ(K.List.Count(), Count);
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_EQ(M.CatalogManager()->UpdateCounter(), Writes);

    Statuses.clear();
    K.Drop(u"B");
    EXPECT_EQ(Statuses, (ObjectTexts{u"Dropping the " + T + u" B...", u"The " + T + u" B was dropped successfully"}));
    EXPECT_EQ(M.CatalogManager()->UpdateCounter(), ++Writes);
    EXPECT_EQ(K.List.FindByName(u"B", false), nullptr);
  }
  // What was written is what a new session reads.
  TQRVLocalSessionManager* Other = Admin();
  TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
  EXPECT_EQ(DefaultOf(OM).Views().Count(), 0);
  EXPECT_EQ(DefaultOf(OM).Procedures().Count(), 0);
  Other->Free();
  S->Free();
}

TEST_F(LocalObjectsTest, AViewThatAnotherViewReadsCannotBeDropped) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  TQRVView* V1 = NewView(M, u"V1", u"T");
  // V2 reads V1 through its definition.
  NewView(M, u"V2", u"V1");
  (void)V1;
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  Statuses.clear();
  // Dropping V1 is refused with 201 and a message naming V2. The start and failure texts are still
  // sent, both views remain and the file keeps its bytes.
  const EQRVException E = Raised([&] { M.DropView(u"V1"); });
  EXPECT_EQ(E.ErrorCode(), 201);
  EXPECT_EQ(E.ErrorMsg(),
            u"The view V1 in the schema Default cannot be dropped because it is still referenced by the view V2 in "
            u"the schema Default");
  EXPECT_EQ(Statuses, (ObjectTexts{u"Dropping the view V1...", u"The drop of the view V1 did not complete"}));
  EXPECT_NE(DefaultOf(M).Views().FindByName(u"V1", false), nullptr);
  EXPECT_NE(DefaultOf(M).Views().FindByName(u"V2", false), nullptr);
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  S->Free();
}

// Another session holding the procedure (its shared object lock) keeps
// it from being altered, dropped or renamed.
TEST_F(LocalObjectsTest, ARoutineAnotherSessionHasOpenCannotBeChanged) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  NewProcedure(M, u"P");
  TQRVLocalSessionManager* B = Admin();
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
  // The lookup is in B's own catalog, so the lock below is taken through B's manager for P and not
  // S's.
  auto* Held = static_cast<TQRVProcedure*>(DefaultOf(BM).Procedures().FindByName(u"P", true));
  TQRVSchemaObjectManager* Holder = BM.RoutineManagers()->Get(Held, true);
  ASSERT_TRUE(Holder->LockObject(ltShared));
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::u16string LastText;
  };
  const std::vector<Case> Cases = {
      {"alter", [&] { M.BeginAlterProcedure(u"P"); }, u"The alteration of the procedure P did not complete"},
      {"drop", [&] { M.DropProcedure(u"P"); }, u"The drop of the procedure P did not complete"},
      {"rename", [&] { M.RenameProcedure(u"P", u"Q"); }, u"The rename of the procedure P did not complete"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Statuses.clear();
    const EQRVException E = Raised(C.Call);
    // Each change from S is refused with 300 and ends with its "did not complete" text, leaving
    // the file and P as they were.
    EXPECT_EQ(E.ErrorCode(), 300);
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses.back(), C.LastText);
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
    EXPECT_NE(DefaultOf(M).Procedures().FindByName(u"P", false), nullptr);
  }
  // Released: the change goes through.
  Holder->UnlockObject(ltShared);
  // Begin's result goes straight to End, an alter with no change, which now succeeds because the
  // lock is released.
  M.EndAlterProcedure(M.BeginAlterProcedure(u"P"));
  M.RenameProcedure(u"P", u"Q");
  EXPECT_NE(DefaultOf(M).Procedures().FindByName(u"Q", false), nullptr);
  B->Free();
  S->Free();
}

TEST_F(LocalObjectsTest, GrantAndRevokeAllOnTablesAndRoutines) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  NewProcedure(M, u"P");
  TQRVUser* Bob = AddUser(*S, u"Bob", u"BobPassword");
  // Bob holds R, and he also gets Select on D himself.
  AddRoleHeldBy(*S, Bob, u"R");
  {
    S->ConfigManager()->BeginUpdate();
    static_cast<TQRVDatabaseContainer*>(S->Config()->Databases().FindByName(u"D", true))
        ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
    S->ConfigManager()->EndUpdate();
  }
  TQRVBaseTable* T = FindTable(M, u"T");
  Statuses.clear();
  // All is granted to the role R, not to Bob.
  M.GrantPrivilege(u"R", u"T", otTable, PrivilegeAll);
  EXPECT_EQ(Statuses, (ObjectTexts{u"Granting the privilege All on the table T...",
                                   u"The privilege All was granted successfully on the table T"}));
  std::u16string Grantor;
  // All on a table is stored as seven separate privileges, numbers 0 to 6, each with the
  // administrator as grantor.
  EXPECT_EQ(GrantedNumbers(*T, u"R", &Grantor), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Grantor, u"Administrator");
  EXPECT_FALSE(M.CatalogManager()->Updating());
  // The grant leaves no catalog update open and no configuration read lock held.
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);

  // Bob passes the table's checks through the role.
  {
    TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
    TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
    TQRVBaseTable* BT = FindTable(BM, u"T");
    // Bob holds none of these privileges directly, so each check passes only through R.
    for (int32_t Number : {PrivilegeSelect, PrivilegeInsert, PrivilegeCreate, PrivilegeAlter, PrivilegeDrop})
      EXPECT_NO_THROW(B->CheckPrivilege(BT, Number, u"DROP INDEX I FROM T")) << Number;
    B->Free();
  }

  M.GrantPrivilege(u"Bob", u"P", otProcedure, PrivilegeAll);
  auto* P = static_cast<TQRVProcedure*>(DefaultOf(M).Procedures().FindByName(u"P", true));
  // All on a procedure is stored as the single privilege Execute.
  EXPECT_EQ(GrantedNumbers(*P, u"Bob"), (std::vector<int32_t>{PrivilegeExecute}));

  Statuses.clear();
  // Revoking All removes every number that All had granted.
  M.RevokePrivilege(u"R", u"T", otTable, PrivilegeAll);
  EXPECT_EQ(Statuses, (ObjectTexts{u"Revoking the privilege All on the table T...",
                                   u"The privilege All was revoked successfully on the table T"}));
  EXPECT_TRUE(GrantedNumbers(*T, u"R").empty());
  M.RevokePrivilege(u"Bob", u"P", otProcedure, PrivilegeExecute);
  EXPECT_TRUE(GrantedNumbers(*P, u"Bob").empty());
  {
    // What a new session reads from the file.
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
    EXPECT_TRUE(GrantedNumbers(*FindTable(OM, u"T"), u"R").empty());
    Other->Free();
  }

  // A system object refuses; the catalog and both brackets stay closed.
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  // The system flag is set only around the grant and cleared before the checks, so the later
  // grants see an ordinary table.
  T->SetSystemObject(true);
  Statuses.clear();
  const EQRVException System = Raised([&] { M.GrantPrivilege(u"R", u"T", otTable, PrivilegeSelect); });
  T->SetSystemObject(false);
  // The grant is refused with 200 after its start text, and the file keeps its bytes.
  EXPECT_EQ(System.ErrorCode(), 200);
  EXPECT_EQ(Statuses, (ObjectTexts{u"Granting the privilege Select on the table T...",
                                   u"The grant of the privilege Select on the table T did not complete"}));
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);
  EXPECT_EQ(ReadText("cfg/D/QRVDatabase.QRVCat"), Catalog);
  // Unknown grantee, object and privilege numbers.
  EXPECT_EQ(Raised([&] { M.GrantPrivilege(u"Nobody", u"T", otTable, PrivilegeSelect); }).ErrorCode(), 401);
  EXPECT_EQ(Raised([&] { M.GrantPrivilege(u"R", u"Nothing", otView, PrivilegeSelect); }).ErrorCode(), 401);
  // Privilege number 12 and object type 4 are both refused with 406, while the unknown grantee and
  // object give 401.
  EXPECT_EQ(Raised([&] { M.GrantPrivilege(u"R", u"T", otTable, 12); }).ErrorCode(), 406);
  EXPECT_EQ(Raised([&] { M.GrantPrivilege(u"R", u"T", 4, PrivilegeSelect); }).ErrorCode(), 406);
  // None of these refusals leaves a catalog update open or a read lock held.
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);
  S->Free();
}

TEST_F(LocalObjectsTest, TemporaryViewsComeAndGoWithTheirManagers) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  TQRVSchema& Schema = DefaultOf(M);
  auto* Information = static_cast<TQRVBaseTable*>(
      M.Catalog()->InformationSchema()->Tables().FindByName(u"TemporaryViews", true));
  // Each derived view is added to the schema's temporary list, then announced to M. Information is
  // marked loaded first, so the check afterwards shows that AddTemporaryView clears the flag.
  auto AddDerived = [&](const std::u16string& Name) {
    std::unique_ptr<TQRVConfigObject> New = Schema.TemporaryViews().GetNewObject(S->CurrentUser());
    auto* View = static_cast<TQRVView*>(New.get());
    View->SetTemporary(true);
    View->SetName(Name);
    View->SetInternalName(Name);
    Schema.TemporaryViews().Add(std::move(New));
    Information->SetTableLoaded(true);
    M.AddTemporaryView(View);
    EXPECT_FALSE(Information->TableLoaded());
    return View;
  };
  AddDerived(u"Derived1");
  TQRVView* Gone = AddDerived(u"Derived2");
  AddDerived(u"Derived3");
  TQRVView* Handed = Gone;
  // Only Derived2 gets a manager, so its removal must also remove exactly one manager.
  M.ViewManagers()->Get(Gone, true);
  const int32_t Managers = M.ViewManagers()->Count();
  Information->SetTableLoaded(true);
  // Here the removal drops the view and its manager, sets the caller's pointer to null and marks
  // Information unloaded, while the other two views stay.
  M.RemoveTemporaryView(Handed);
  EXPECT_EQ(Handed, nullptr);
  EXPECT_EQ(Schema.TemporaryViews().FindByName(u"Derived2", false), nullptr);
  EXPECT_EQ(M.ViewManagers()->Count(), Managers - 1);
  EXPECT_FALSE(Information->TableLoaded());
  EXPECT_EQ(Schema.TemporaryViews().Count(), 2);

  // Closing the database takes the rest with their managers.
  TQRVDatabaseManager* Closing = &M;
  // Closing D removes the two remaining views and leaves no view manager; Schema is still read
  // afterwards for the counts.
  S->CloseDatabase(Closing);
  EXPECT_EQ(Schema.TemporaryViews().Count(), 0);
  EXPECT_EQ(M.ViewManagers()->Count(), 0);
  S->Free();
}

// A query over a derived table holds the temporary view's manager while
// its result is open: a removal then leaves the view, its manager and the
// Information table alone, and the view goes once the query is freed.
TEST_F(LocalObjectsTest, ATemporaryViewInUseOutlivesItsRemoval) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = Database(S);
  // T gets two rows so the query has something to read after the removal.
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  test::InsertVideo(T, u"K1", u"One");
  test::InsertVideo(T, u"K2", u"Two");
  CloseTable(T);
  TQRVSchema& Schema = DefaultOf(M);
  auto* Information = static_cast<TQRVBaseTable*>(
      M.Catalog()->InformationSchema()->Tables().FindByName(u"TemporaryViews", true));

  // The derived table D makes the query create one temporary view.
  auto* Statement = dynamic_cast<TQRVLocalStatementManager*>(
      M.PrepareStatement(u"SELECT D.\"VideoKey\" FROM (SELECT \"VideoKey\" FROM \"T\") AS D"));
  ASSERT_NE(Statement, nullptr);
  std::unique_ptr<TQRVCursor> Result(Statement->Execute());
  ASSERT_EQ(Schema.TemporaryViews().Count(), 1);
  TQRVView* View = Schema.TemporaryViews().GetView(0);
  TQRVSchemaObjectManager* Manager = M.ViewManagers()->Get(View, false);
  ASSERT_NE(Manager, nullptr);
  // The open result keeps the view's manager in use.
  ASSERT_GT(Manager->UseCount(), 0);
  const int32_t Managers = M.ViewManagers()->Count();

  // Information is marked loaded so the check below shows the removal left the flag alone.
  Information->SetTableLoaded(true);
  TQRVView* Handed = View;
  // With the manager in use, the removal changes nothing: the pointer, the view, its manager and
  // the loaded flag all stay.
  M.RemoveTemporaryView(Handed);
  EXPECT_EQ(Handed, View) << "the caller keeps its view";
  ASSERT_EQ(Schema.TemporaryViews().Count(), 1);
  EXPECT_EQ(Schema.TemporaryViews().GetView(0), View);
  EXPECT_EQ(M.ViewManagers()->Get(View, false), Manager);
  EXPECT_EQ(M.ViewManagers()->Count(), Managers);
  EXPECT_TRUE(Information->TableLoaded());
  Result->First();
  EXPECT_FALSE(Result->EoF()) << "the result still reads through the view";

  // Once the result is destroyed and the statement freed, the view and its manager are gone and
  // Information is no longer marked loaded.
  Result.reset();
  Statement->Free();
  EXPECT_EQ(Schema.TemporaryViews().Count(), 0);
  EXPECT_EQ(M.ViewManagers()->Count(), Managers - 1);
  EXPECT_FALSE(Information->TableLoaded());
  S->Free();
}

}  // namespace
}  // namespace qrv
