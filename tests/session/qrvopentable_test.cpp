// OpenTable of a local database: the indexed cursor on the primary key,
// its refusals and their event-log entries, one table manager shared by
// two cursors, read-only cursors, exclusive opens against other sessions
// and another process, and failures that leave uses and locks as they
// were.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrverror.h"
#include "foundation/qrvhandle.h"
#include "foundation/qrvlocktype.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablemgr.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvlocaldbsession.h"
#include "qrvlocalsession_fixture.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv {
namespace {

class OpenTableTest : public test::LocalSessionTest {
 protected:
  // The database "Vostrel" (Path "Vostrel") that every user sees, made
  // once by the first session.
  static void AddVostrel(TQRVLocalSessionManager& S) {
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S.Config()->Databases().GetNewObject(S.CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(u"Vostrel");
    Container->SetPath(u"Vostrel");
    Container->GrantDefaultPrivileges();
    S.Config()->Databases().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
  }
  // A logged-in session with "Vostrel" open; the first one also makes the
  // database and its table "VideoList".
  TQRVLocalDatabaseManager* OpenVostrel(const std::u16string& SessionName = u"S1") {
    TQRVLocalSessionManager* S = LoginSession(SessionName);
    Sessions.push_back(S);
    if (Sessions.size() == 1) AddVostrel(*S);
    auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"Vostrel", ltShared));
    if (Sessions.size() == 1) test::AddVideoListLikeTable(*M, S->CurrentUser(), u"VideoList");
    return M;
  }
  void TearDown() override {
    Owned.clear();
    for (TQRVLocalSessionManager* S : Sessions) S->Free();
    LocalSessionTest::TearDown();
  }

  static TQRVBaseTable* VideoList(TQRVLocalDatabaseManager& M) {
    return static_cast<TQRVBaseTable*>(M.Catalog()->DefaultSchema()->Tables().FindByName(u"VideoList", true));
  }
  // The table's manager in M's list; nil when none.
  static TQRVTableManager* TableManager(TQRVLocalDatabaseManager& M) {
    return static_cast<TQRVTableManager*>(M.TableManagers()->Get(VideoList(M), false));
  }
  static int32_t Uses(TQRVLocalDatabaseManager& M) {
    TQRVTableManager* T = TableManager(M);
    return T != nullptr && T->Opened() ? T->UseCount() : 0;
  }
  static TQRVLockStates Locks(TQRVLocalDatabaseManager& M) { return VideoList(M)->LockState(); }
  // Opens and keeps the cursor until the test ends.
  TQRVCursor* Open(TQRVLocalDatabaseManager& M, bool ReadOnly = false, bool Exclusive = false,
                   const std::u16string& Name = u"VideoList") {
    Owned.emplace_back(M.OpenTable(u"", Name, ReadOnly, Exclusive));
    return Owned.back().get();
  }
  void Free(TQRVCursor* C) {
    std::erase_if(Owned, [C](const std::unique_ptr<TQRVCursor>& P) { return P.get() == C; });
  }
  static int32_t CountEvents(TQRVLocalSessionManager& S, int32_t FunctionCode, int32_t ErrorCode) {
    int32_t Count = 0;
    for (const test::LoggedEvent& E : Events(S))
      if (E.Category == 2 && E.FunctionCode == FunctionCode && E.ErrorCode == ErrorCode) ++Count;
    return Count;
  }
  static int32_t WalkCount(TQRVCursor& C) {
    int32_t Count = 0;
    for (C.First(); !C.EoF(); C.Next()) ++Count;
    return Count;
  }

  std::vector<TQRVLocalSessionManager*> Sessions;
  std::vector<std::unique_ptr<TQRVCursor>> Owned;
};

TEST_F(OpenTableTest, IndexedCursorOnThePrimaryKey) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  TQRVCursor* C = Open(*M, false, false, u"videolist");
  auto* Indexed = dynamic_cast<TQRVIndexedLocalCursor*>(C);
  ASSERT_NE(Indexed, nullptr);
  EXPECT_EQ(C->Name(), u"VideoList");
  EXPECT_EQ(C->ActiveIndexName(), u"PrimaryKey");
  EXPECT_FALSE(C->ReadOnly());
  EXPECT_FALSE(C->Exclusive());
  ASSERT_EQ(C->CursorColumns().Count(), 17);
  for (int32_t I = 0; I < 17; ++I)
    EXPECT_EQ(C->CursorColumns().Objects(I)->Name(), test::VostrelColumns[I].Name) << I;
  // Registered with the session and the database.
  EXPECT_EQ(Sessions[0]->Cursors().FindObject(C->Handle()), C);
  EXPECT_EQ(M->Cursors().FindObject(C->Handle()), C);
  EXPECT_EQ(Uses(*M), 1);
  EXPECT_NE(Locks(*M) & lsSharedLocked, 0);
  // Key order.
  for (const char16_t* Key : {u"K3", u"K1", u"K2"}) test::InsertVideoKey(*TableManager(*M), Key);
  std::vector<std::u16string> Keys;
  auto Row = C->CreateRow(false);
  for (C->First(); !C->EoF(); C->Next()) {
    C->LoadCurrentRow(*Row);
    Keys.push_back(Row->Values().Items(17)->AsString());
  }
  EXPECT_EQ(Keys, (std::vector<std::u16string>{u"K1", u"K2", u"K3"}));
  // The generator's look-up: the key populated from a row, then Find.
  for (const auto& [Key, Found] : {std::pair{u"K2", true}, std::pair{u"K9", false}, std::pair{u"K", false}}) {
    auto Search = C->CreateRow(false);
    Search->Values().Items(17)->SetAsString(Key);
    C->PopulateKey(*Search, -1);
    EXPECT_EQ(C->Find(Search->KeyValues(), false, false), Found) << platform::Utf16ToUtf8(Key);
    C->LoadCurrentRow(*Row);
    if (Found) {
      EXPECT_EQ(Row->Values().Items(17)->AsString(), Key);
    } else {
      EXPECT_TRUE(C->BoF() && C->EoF());
      EXPECT_EQ(Row->Number(), 0);
    }
  }
  // The cursor closes the manager and gives its lock back.
  Free(C);
  EXPECT_EQ(Uses(*M), 0);
  EXPECT_EQ(Locks(*M) & lsSharedLocked, 0);
}

TEST_F(OpenTableTest, RefusalsAreLoggedAsOpenTable) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  TQRVLocalSessionManager& S = *Sessions[0];
  const EQRVException Missing = Raised([&] { M->OpenTable(u"", u"Nope", false, false); });
  EXPECT_EQ(Missing.ErrorCode(), 401);
  EXPECT_EQ(Missing.ErrorMsg(), u"The table or view Nope does not exist in the schema Default");
  const std::vector<test::LoggedEvent> Logged = Events(S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, 2);
  EXPECT_EQ(Logged.back().FunctionCode, EventOpenTable);
  EXPECT_EQ(Logged.back().ErrorCode, 401);
  EXPECT_EQ(Logged.back().Description, Missing.ErrorMsg());
  const EQRVException Schema = Raised([&] { M->OpenTable(u"Elsewhere", u"VideoList", false, false); });
  EXPECT_EQ(Schema.ErrorCode(), 401);
  EXPECT_EQ(Schema.ErrorMsg(), u"The schema Elsewhere does not exist in the catalog Vostrel");
  EXPECT_EQ(CountEvents(S, EventOpenTable, 401), 2);
  EXPECT_EQ(Uses(*M), 0);
  // A database no longer open.
  TQRVDatabaseManager* Closing = M;
  S.CloseDatabase(Closing);
  ASSERT_FALSE(M->Opened());
  const EQRVException Closed = Raised([&] { M->OpenTable(u"", u"VideoList", false, false); });
  EXPECT_EQ(Closed.ErrorCode(), 402);
  EXPECT_EQ(Closed.ErrorMsg(),
            u"The database Vostrel must be open in order to perform this operation (OPEN TABLE VideoList)");
  EXPECT_EQ(CountEvents(S, EventOpenTable, 402), 1);
}

TEST_F(OpenTableTest, TwoOpensShareOneManager) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  TQRVCursor* A = Open(*M);
  TQRVCursor* B = Open(*M);
  ASSERT_NE(TableManager(*M), nullptr);
  EXPECT_EQ(static_cast<TQRVLocalCursor*>(A)->TableManager(), static_cast<TQRVLocalCursor*>(B)->TableManager());
  EXPECT_EQ(Uses(*M), 2);
  for (const char16_t* Key : {u"K1", u"K2", u"K3", u"K4", u"K5"}) test::InsertVideoKey(*TableManager(*M), Key);
  EXPECT_EQ(WalkCount(*A), 5);
  Free(A);
  EXPECT_EQ(Uses(*M), 1);
  EXPECT_EQ(WalkCount(*B), 5);
  TQRVCursor* C = Open(*M);
  EXPECT_EQ(Uses(*M), 2);
  Free(B);
  EXPECT_EQ(WalkCount(*C), 5);
  Free(C);
  EXPECT_EQ(Uses(*M), 0);
}

TEST_F(OpenTableTest, ReadOnlyCursors) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  const auto ExpectReadOnly = [](TQRVCursor& C) {
    EXPECT_TRUE(C.ReadOnly());
    const EQRVException E = Raised([&] { C.CheckReadOnly(); });
    EXPECT_EQ(E.ErrorCode(), 1000);
    EXPECT_EQ(E.ErrorMsg(),
              u"An error occurred with the cursor VideoList (An attempt was made to update a read-only cursor)");
  };
  ExpectReadOnly(*Open(*M, true));
  TQRVCursor* Writable = Open(*M);
  EXPECT_FALSE(Writable->ReadOnly());
  EXPECT_NO_THROW(Writable->CheckReadOnly());
  Owned.clear();
  // A table read-only in the catalog gives read-only cursors.
  M->CatalogManager()->BeginUpdate();
  VideoList(*M)->SetReadOnly(true);
  M->CatalogManager()->EndUpdate();
  ExpectReadOnly(*Open(*M, false));
}

TEST_F(OpenTableTest, TablesOfAReadOnlyDatabaseAreReadOnly) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  TQRVDatabaseManager* Closing = M;
  Sessions[0]->CloseDatabase(Closing);
  namespace fs = std::filesystem;
  fs::permissions(Native("cfg/Vostrel/QRVDatabase.QRVCat"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  M = dynamic_cast<TQRVLocalDatabaseManager*>(Sessions[0]->OpenDatabase(u"Vostrel", ltShared));
  ASSERT_NE(M, nullptr);
  ASSERT_TRUE(M->Database()->ReadOnly());
  TQRVCursor* C = Open(*M);
  EXPECT_TRUE(C->ReadOnly());
  EXPECT_TRUE(VideoList(*M)->ReadOnly());
}

TEST_F(OpenTableTest, ExclusiveOpenAgainstAnotherSession) {
  TQRVLocalDatabaseManager* M1 = OpenVostrel(u"S1");
  TQRVLocalDatabaseManager* M2 = OpenVostrel(u"S2");
  TQRVCursor* Shared = Open(*M2);
  const EQRVException E = Raised([&] { M1->OpenTable(u"", u"VideoList", false, true); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the table VideoList in the schema Default for exclusive access");
  EXPECT_EQ(CountEvents(*Sessions[0], EventOpenTable, 300), 1);
  EXPECT_EQ(Uses(*M1), 0);
  EXPECT_EQ(Locks(*M1), 0);
  Free(Shared);
  TQRVCursor* Exclusive = Open(*M1, false, true);
  EXPECT_TRUE(Exclusive->Exclusive());
  EXPECT_NE(Locks(*M1) & lsExclusiveLocked, 0);
  // Now the other session is kept out, shared or not.
  const EQRVException Out = Raised([&] { M2->OpenTable(u"", u"VideoList", false, false); });
  EXPECT_EQ(Out.ErrorCode(), 300);
  EXPECT_EQ(Out.ErrorMsg(), u"Cannot lock the table VideoList in the schema Default for shared access");
  Free(Exclusive);
  EXPECT_EQ(Locks(*M1), 0);
  EXPECT_NE(Open(*M2), nullptr);
}

TEST_F(OpenTableTest, ExclusiveOpenAgainstAnotherProcess) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  test::ChildProcess Child("qrvopentable_child");
  ASSERT_EQ(Child.Ask("open " + Native("cfg")), "ok");
  ASSERT_EQ(Child.Ask("table VideoList 0 0"), "ok 0");
  const EQRVException E = Raised([&] { M->OpenTable(u"", u"VideoList", false, true); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the table VideoList in the schema Default for exclusive access");
  EXPECT_EQ(Uses(*M), 0);
  ASSERT_EQ(Child.Ask("free"), "ok");
  TQRVCursor* Exclusive = Open(*M, false, true);
  ASSERT_NE(Exclusive, nullptr);
  EXPECT_EQ(Child.Ask("table VideoList 1 0"), "err 300 Cannot lock the table VideoList in the schema Default for shared access");
  Free(Exclusive);
  EXPECT_EQ(Child.Ask("table VideoList 1 0"), "ok 0");
}

// A handle that only fills the session's cursor table.
class Placeholder : public TQRVHandleObject {};

TEST_F(OpenTableTest, FailedOpenLeavesUsesAndLocksAsTheyWere) {
  TQRVLocalDatabaseManager* M1 = OpenVostrel(u"S1");
  TQRVLocalDatabaseManager* M2 = OpenVostrel(u"S2");
  // Refused exclusively while the other session reads, with one use of
  // this session's own standing.
  TQRVCursor* Mine = Open(*M1);
  TQRVCursor* Theirs = Open(*M2);
  const TQRVLockStates Before = Locks(*M1);
  EXPECT_EQ(Raised([&] { M1->OpenTable(u"", u"VideoList", false, true); }).ErrorCode(), 300);
  EXPECT_EQ(Uses(*M1), 1);
  EXPECT_EQ(Locks(*M1), Before);
  EXPECT_EQ(WalkCount(*Mine), 0);
  Free(Theirs);
  // The use and the shared lock still stand: the other session cannot
  // have the table to itself.
  EXPECT_EQ(Raised([&] { M2->OpenTable(u"", u"VideoList", false, true); }).ErrorCode(), 300);
  // A failure after the manager was opened (no room for another cursor)
  // closes it exactly once.
  TQRVHandleObjects& Handles = Sessions[0]->Cursors();
  std::vector<Placeholder*> Fillers;
  for (;;) {
    auto* P = new Placeholder;
    try {
      Handles.AddObject(P);
    } catch (const std::exception&) {
      delete P;
      break;
    }
    Fillers.push_back(P);
  }
  EXPECT_THROW(M1->OpenTable(u"", u"VideoList", false, false), std::exception);
  EXPECT_EQ(Uses(*M1), 1);
  EXPECT_EQ(Locks(*M1), Before);
  // Without a use of its own standing, the session ends up with none.
  Free(Mine);
  Fillers.push_back(new Placeholder);
  Handles.AddObject(Fillers.back());
  EXPECT_THROW(M1->OpenTable(u"", u"VideoList", false, false), std::exception);
  EXPECT_EQ(Uses(*M1), 0);
  EXPECT_EQ(Locks(*M1), 0);
  // Nothing of this session keeps the other one out now.
  TQRVCursor* Alone = Open(*M2, false, true);
  EXPECT_NE(Alone, nullptr);
  Free(Alone);
  for (Placeholder* P : Fillers) {
    Handles.RemoveObject(P);
    delete P;
  }
  EXPECT_NE(Open(*M1), nullptr);
  EXPECT_EQ(Uses(*M1), 1);
}

// A cursor's columns are a copy of its table's: its computed columns must
// be computed over its own rows, again when a column they read is written.
TEST_F(OpenTableTest, TheCursorComputesTheTablesComputedColumns) {
  TQRVLocalDatabaseManager* M = OpenVostrel();
  M->ExecuteStatement(
      u"CREATE TABLE Lines (ID INTEGER NOT NULL, Qty INTEGER, Price INTEGER, "
      u"Total INTEGER COMPUTED ALWAYS AS Qty * Price, Tag VARCHAR(12) COMPUTED ALWAYS AS 'n' || LOWER(Name), "
      u"Name VARCHAR(8), PRIMARY KEY (ID))");
  M->ExecuteStatement(u"INSERT INTO Lines (ID, Qty, Price, Name) VALUES (1, 3, 7, 'AB'), (2, NULL, 5, NULL)");
  TQRVCursor* C = Open(*M, false, false, u"Lines");
  const auto At = [&](const char16_t* Name) { return C->Columns().FindByName(Name, true)->Position(); };
  std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(true);
  const auto Shown = [&] {
    std::vector<std::u16string> Out;
    for (const char16_t* Name : {u"Total", u"Tag"}) {
      TQRVValue* V = Row->Values().Items(At(Name));
      Out.push_back(V->Null() ? u"NULL" : V->AsString());
    }
    return Out;
  };
  // SQLite's answers to qty*price and 'n'||lower(name) over the same rows.
  C->First();
  C->GetCurrentRow(*Row, false);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"21", u"nab"}));
  C->Next();
  C->GetCurrentRow(*Row, false);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"NULL", u"NULL"}));
  // Written, not yet posted: computed again from the row being edited.
  C->GetCurrentRow(*Row, true);
  Row->Values().Items(At(u"Qty"))->SetAsInteger(4);
  Row->Values().Items(At(u"Name"))->SetAsString(u"Cd");
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"20", u"ncd"}));
  ASSERT_TRUE(C->Update(*Row));
  C->Last();
  C->GetCurrentRow(*Row, false);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"20", u"ncd"}));
}

}  // namespace
}  // namespace qrv
