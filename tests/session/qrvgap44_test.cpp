// The local session's database calls where a database manager fails or a
// database is hidden from the user, and a transaction committed with its
// locks kept, read by a second process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvlockable.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalues.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablemgr.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvlocaldbsession.h"
#include "qrvlocalsession_fixture.h"

namespace qrv {
namespace {

class SessionDatabaseCallsTest : public test::LocalSessionTest {
 protected:
  // The database "Vostrel" (Path "Vostrel") made by S's current user;
  // PublicToo: also the restricted privileges of the Public role, so that
  // every user sees it.
  static TQRVDatabaseContainer* AddVostrel(TQRVLocalSessionManager& S, bool PublicToo) {
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S.Config()->Databases().GetNewObject(S.CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(u"Vostrel");
    Container->SetPath(u"Vostrel");
    if (PublicToo)
      Container->GrantDefaultPrivileges();
    else
      Container->GrantOwnerPrivileges();
    S.Config()->Databases().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
    return Container;
  }
  static int32_t CountEvents(TQRVLocalSessionManager& S, int32_t FunctionCode, int32_t ErrorCode) {
    int32_t Count = 0;
    for (const test::LoggedEvent& E : Events(S))
      if (E.Category == 2 && E.FunctionCode == FunctionCode && E.ErrorCode == ErrorCode) ++Count;
    return Count;
  }
};

TEST_F(SessionDatabaseCallsTest, CloseDatabaseClearsTheReferenceWhenCloseRaises) {
  TQRVLocalSessionManager* S = LoginSession();
  TQRVDatabaseContainer* Container = AddVostrel(*S, true);
  TQRVDatabaseManager* M = S->OpenDatabase(u"Vostrel", ltShared);
  auto* Opened = dynamic_cast<TQRVLocalDatabaseManager*>(M);
  ASSERT_NE(Opened, nullptr);
  // The database claims a shared lock its lock file no longer holds:
  // releasing it at close fails.
  Opened->UnlockDatabase(ltShared);
  Container->Lock(ltShared);
  const EQRVException E = Raised([&] { S->CloseDatabase(M); });
  EXPECT_EQ(E.ErrorCode(), 301);
  EXPECT_EQ(M, nullptr);
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, 2);
  EXPECT_EQ(Logged.back().FunctionCode, EventCloseDatabase);
  EXPECT_EQ(Logged.back().ErrorCode, 301);
  EXPECT_EQ(Logged.back().Description, E.ErrorMsg());
  // The failure closed the files all the same, and the database opens again.
  EXPECT_FALSE(Opened->Opened());
  Container->Unlock(ltShared);
  auto* Local = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"Vostrel", ltShared));
  ASSERT_NE(Local, nullptr);
  EXPECT_TRUE(Local->Opened());
  EXPECT_EQ(Local->UseCount(), 1);
  TQRVDatabaseManager* Again = Local;
  S->CloseDatabase(Again);
  EXPECT_EQ(Again, nullptr);
  EXPECT_FALSE(Local->Opened());
  S->Free();
}

TEST_F(SessionDatabaseCallsTest, CloseDatabaseOfNothingDoesNothing) {
  TQRVLocalSessionManager* S = LoginSession();
  TQRVDatabaseManager* None = nullptr;
  S->CloseDatabase(None);
  EXPECT_EQ(None, nullptr);
  EXPECT_EQ(CountEvents(*S, EventCloseDatabase, 301), 0);
  S->Free();
}

TEST_F(SessionDatabaseCallsTest, InvisibleDatabaseDoesNotExist) {
  TQRVLocalSessionManager* S = LoginSession();
  AddUser(*S, u"Bob", u"pw");
  AddVostrel(*S, false);
  S->Logout();
  S->Login(u"Bob", u"pw");
  const EQRVException E = Raised([&] { S->OpenDatabase(u"Vostrel", ltShared); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The database Vostrel does not exist");
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, 2);
  EXPECT_EQ(Logged.back().FunctionCode, 33);
  EXPECT_EQ(Logged.back().ErrorCode, 401);
  EXPECT_EQ(Logged.back().Description, u"The database Vostrel does not exist");
  // The owner sees it.
  S->Logout();
  S->Login(u"Administrator", u"KTVPrimary");
  TQRVDatabaseManager* M = S->OpenDatabase(u"Vostrel", ltShared);
  ASSERT_NE(M, nullptr);
  S->CloseDatabase(M);
  S->Free();
}

// A row written in a transaction committed with its locks kept is there
// for another process at once, while that process still finds the
// table's transaction lock taken.
TEST_F(SessionDatabaseCallsTest, CommitKeepingTheLocksShowsTheRowToAnotherProcess) {
  TQRVLocalSessionManager* S = LoginSession();
  AddVostrel(*S, true);
  auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"Vostrel", ltShared));
  ASSERT_NE(M, nullptr);
  TQRVBaseTable* T1 = test::AddVideoListLikeTable(*M, S->CurrentUser(), u"T1");
  test::AddVideoListLikeTable(*M, S->CurrentUser(), u"T2");
  ASSERT_EQ(T1->LockSlot(), 1);
  auto* Table = dynamic_cast<TQRVTableManager*>(M->TableManagers()->Open(T1, ltShared));
  ASSERT_NE(Table, nullptr);
  test::ChildProcess Child("qrvlocaldb_child");
  const std::string Count = "count " + Native("cfg") + " T1";
  const std::string T1Byte = "lockbyte " + Native("cfg/Vostrel/QRVDatabase.QRVLck") + " 16789505 1";
  EXPECT_EQ(Child.Ask(Count), "0");
  EXPECT_EQ(Child.Ask(T1Byte), "1");

  M->StartTransaction({u"T1"}, -1);
  {
    std::unique_ptr<TQRVRowsetRow> Row = Table->CreateNewRow();
    std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(Table->GetRowsetManager());
    Values->SetRow(Row.get());
    Values->Clear();
    Values->Items(T1->Columns().FindByName(u"VideoKey", true)->Position())->SetAsString(u"K1");
    int32_t Number = 0, Version = 0, UpdateCounter = 0;
    Table->InsertRow(*Values, Number, Version, UpdateCounter, false);
    Values->SetRow(nullptr);
    EXPECT_EQ(Number, 1);
  }
  M->Commit(false, true);
  EXPECT_TRUE(M->InTransaction());
  EXPECT_EQ(Child.Ask(Count), "1");
  EXPECT_EQ(Child.Ask(T1Byte), "0");
  EXPECT_EQ(Child.Ask("lockbyte " + Native("cfg/Vostrel/QRVDatabase.QRVLck") + " 16789506 1"), "1");
  // The row stays after the final commit, and the lock goes.
  M->Commit(false, false);
  EXPECT_FALSE(M->InTransaction());
  EXPECT_EQ(Child.Ask(T1Byte), "1");
  EXPECT_EQ(Child.Ask(Count), "1");
  S->Free();
}

}  // namespace
}  // namespace qrv
