// Schema changes for indexes and triggers through the local database
// manager: the index file built, put back and kept in step with the
// catalog, indexes of temporary tables and views, trigger order, ENABLE
// and DISABLE, and a second process holding the table open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvview.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "helpers/qrvchildprocess.h"
#include "platform/qrvplatform_text.h"
#include "qrvlocaladmin_util.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace {

using IndexTexts = std::vector<std::u16string>;

// Fixture for the index and trigger tests: each test builds D through IndexedDatabase, works
// through its database manager, and judges the outcome by catalog objects, the texts gathered in
// Statuses and the raw bytes of the files under cfg/D.
class LocalIndexesTest : public test::AdminTest {
 protected:
  // The temp folder is created before the engine is pointed at it, so session tables made by the
  // tests, such as W, have an existing place for their files.
  void SetUp() override {
    AdminTest::SetUp();
    std::filesystem::create_directory(Native("tmp"));
    Engine->Settings()->SetTempTablesPath(Path("tmp"));
  }
  // "D" (folder cfg/D) open in a new administrator session, with table T
  // holding rows K0.. with the names Name0..
  TQRVLocalDatabaseManager& IndexedDatabase(TQRVLocalSessionManager*& S, int32_t RowCount = 5) {
    // S is an out-parameter: the caller gets the session and must end it with S->Free(); the
    // returned manager is valid only until then.
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T"));
    for (int32_t I = 0; I < RowCount; ++I) {
      // N is one character counted up from '0', so the default five rows are K0/Name0 through
      // K4/Name4; past ten rows the character leaves the digits.
      const std::u16string N(1, char16_t(u'0' + I));
      test::InsertVideo(T, u"K" + N, u"Name" + N);
    }
    // The table is closed and the creation texts dropped before returning, so a test's first
    // Statuses check sees only its own statement's texts.
    CloseTable(T);
    Statuses.clear();
    return M;
  }
  // The row whose Name is Name, found through index IndexName.
  static std::u16string KeyFoundBy(TQRVLocalDatabaseManager& M, const std::u16string& IndexName,
                                   const std::u16string& Name) {
    std::unique_ptr<TQRVCursor> C(M.OpenTable(u"", u"T", true, false));
    C->SetActiveIndexName(IndexName);
    auto Search = C->CreateRow(false);
    Search->Values().Items(4)->SetAsString(Name);
    // PopulateKey builds the active index's key values from the search row, so Find looks through
    // the named index rather than the primary key.
    C->PopulateKey(*Search, -1);
    // No match yields an empty string, which the tests use as "not found", e.g. Name9 in a
    // five-row table.
    if (!C->Find(Search->KeyValues(), false, false)) return u"";
    auto Row = C->CreateRow(false);
    C->LoadCurrentRow(*Row);
    return Row->Values().Items(17)->AsString();
  }
  // The checksum at the front of a table file's (plain) header.
  uint32_t FileCheckSum(const std::string& Name) const {
    const std::string Bytes = ReadText(Name);
    // A file shorter than four bytes cannot hold the checksum and yields 0.
    if (Bytes.size() < 4) return 0;
    uint32_t Sum = 0;
    // Bytes 3 down to 0 are shifted in, so the first byte is the lowest: bytes 78 56 34 12 (hex)
    // give 0x12345678.
    for (int I = 3; I >= 0; --I) Sum = Sum << 8 | static_cast<uint8_t>(Bytes[static_cast<size_t>(I)]);
    return Sum;
  }
  // Every catalog write of M fails while Failing is set.
  static void FailCatalogWrites(TQRVLocalDatabaseManager& M, bool& Failing) {
    // The handler already installed is kept in Stamp and called whenever no failure is wanted, so
    // ordinary saves still go through it.
    TQRVConfigObjectManager::TConfigObjectEvent Stamp = M.CatalogManager()->OnSaveConfigObject();
    M.CatalogManager()->SetOnSaveConfigObject(
        [Stamp, &Failing](TQRVConfigObjectManager& Manager, TQRVLockableConfigObject& Object) {
          // Error 305 is thrown before the saved handler runs, so nothing is saved while Failing
          // is set.
          if (Failing) throw EQRVException(305, u"Injected catalog write failure");
          if (Stamp) Stamp(Manager, Object);
        });
  }
  // AtPosition -100 means no AT clause: the trigger keeps the place BeginCreateTrigger gives it,
  // which the tests show to be after the existing ones.
  static TQRVTrigger* NewTrigger(TQRVLocalDatabaseManager& M, const std::u16string& Name, int32_t AtPosition = -100) {
    TQRVVirtualTable* Owner = nullptr;
    TQRVTrigger* Trigger = M.BeginCreateTrigger(u"T", Owner, Name);
    try {
      Trigger->SetActionTime(1);
      Trigger->SetActionType(1);
      Trigger->Definition().SetExpression(u"TRIGGER \"" + Name + u"\" BEGIN END");
      if (AtPosition != -100) {
        // The change is flagged and the old place recorded before the new one is set, the same
        // steps MoveTo takes for ALTER.
        Trigger->SetPositionChanged(true);
        Trigger->SetOldPosition(Trigger->Position());
        Trigger->SetPosition(AtPosition);
      }
      M.EndCreateTrigger(Owner, Trigger);
    } catch (...) {
      M.CancelCreateTrigger(Owner, Trigger);
      throw;
    }
    return Trigger;
  }
  static std::u16string TriggerOrder(TQRVLocalDatabaseManager& M) {
    std::u16string Order;
    TQRVTriggers& List = FindTable(M, u"T")->Triggers();
    // Names are joined in list order with commas and no spaces, e.g. "First,A,B"; an empty list
    // gives an empty string.
    for (int32_t I = 0; I < List.Count(); ++I) Order += (I ? u"," : u"") + List.GetTrigger(I)->Name();
    return Order;
  }
  // The child opens the same configuration, logs in and opens D and table T; it holds T open while
  // the returned pointer lives, and a discarded result ends it at the end of that statement.
  std::unique_ptr<test::ChildProcess> TableHolder() {
    auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
    EXPECT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
    EXPECT_EQ(Child->Ask("opendb D"), "ok");
    EXPECT_EQ(Child->Ask("opentable D T"), "ok");
    return Child;
  }
};

TEST_F(LocalIndexesTest, CreateBuildsTheIndexAndStampsTheNewCheckSum) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S);
  // The counter is read first so the next check can require exactly one catalog write for the
  // whole CREATE INDEX.
  const int32_t Writes = M.CatalogManager()->UpdateCounter();
  test::NewIndex(M, u"T", u"ByName");
  EXPECT_EQ(Statuses, (IndexTexts{u"Creating the index ByName...", u"The index ByName was created successfully"}));
  EXPECT_EQ(M.CatalogManager()->UpdateCounter(), Writes + 1);
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_EQ(KeyFoundBy(M, u"ByName", u"Name3"), u"K3");
  EXPECT_EQ(KeyFoundBy(M, u"ByName", u"Name9"), u"");
  // The catalog's checksum for T must be stamped into both the table file and the index file
  // headers after the build.
  const uint32_t Sum = FindTable(M, u"T")->CheckSum();
  EXPECT_EQ(FileCheckSum("cfg/D/T.QRVTbl"), Sum);
  EXPECT_EQ(FileCheckSum("cfg/D/T.QRVIdx"), Sum);
  // A .Old copy of the index file is a backup taken during the change; none may remain once the
  // change succeeds.
  EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
  EXPECT_FALSE(M.VerifyTable(u"T", false));

  // Renamed: the catalog and the headers' checksum follow, the rows stay.
  Statuses.clear();
  M.RenameIndex(u"T", u"ByName", u"Names");
  EXPECT_EQ(Statuses, (IndexTexts{u"Renaming the index ByName...", u"The index Names was renamed successfully"}));
  EXPECT_EQ(FileCheckSum("cfg/D/T.QRVIdx"), FindTable(M, u"T")->CheckSum());
  EXPECT_EQ(KeyFoundBy(M, u"Names", u"Name1"), u"K1");

  // Altered (rebuilt from the rows), then dropped.
  TQRVVirtualTable* Owner = nullptr;
  TQRVIndex* Index = M.BeginAlterIndex(u"T", Owner, u"Names");
  Index->SetDescription(u"by name");
  M.EndAlterIndex(Owner, Index);
  EXPECT_EQ(KeyFoundBy(M, u"Names", u"Name2"), u"K2");
  EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
  Statuses.clear();
  M.DropIndex(u"T", u"Names");
  EXPECT_EQ(Statuses, (IndexTexts{u"Dropping the index Names...", u"The index Names was dropped successfully"}));
  EXPECT_EQ(FindTable(M, u"T")->Indexes().FindByName(u"Names", false), nullptr);
  EXPECT_EQ(FileCheckSum("cfg/D/T.QRVIdx"), FindTable(M, u"T")->CheckSum());
  EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  // No exclusive lock outlived the changes: another process opens it.
  TableHolder();
  S->Free();
}

TEST_F(LocalIndexesTest, ABuildStoppedThroughProgressLeavesFileAndCatalog) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S);
  // T is opened and closed once so both snapshots below come from files in the state a plain open
  // leaves them.
  CloseTable(OpenTable(M, FindTable(M, u"T")));
  const std::string Index = ReadText("cfg/D/T.QRVIdx");
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  // Interval 0 makes the build report at every step, and the callback stops it at the first
  // report.
  S->SetProgressInterval(0);
  S->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  test::NewIndex(M, u"T", u"ByName");
  S->SetOnProgress(nullptr);
  EXPECT_EQ(Statuses,
            (IndexTexts{u"Creating the index ByName...", u"The creation of the index ByName did not complete"}));
  EXPECT_EQ(FindTable(M, u"T")->Indexes().FindByName(u"ByName", false), nullptr);
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_TRUE(ReadText("cfg/D/T.QRVIdx") == Index);
  EXPECT_TRUE(ReadText("cfg/D/QRVDatabase.QRVCat") == Catalog);
  EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
  EXPECT_FALSE(M.VerifyTable(u"T", false));
  S->Free();
}

// The catalog cannot be written after the index file changed: the file
// is put back byte for byte, no backup copy stays, and the catalog's
// transaction lock is free for another session at once.
TEST_F(LocalIndexesTest, AFailedCatalogWritePutsTheIndexFileBack) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S);
  test::NewIndex(M, u"T", u"ByName");
  // A second session on D shows after each failure that the catalog's transaction lock is free.
  TQRVLocalSessionManager* B = Admin();
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
  bool Failing = false;
  // Failures are armed only after ByName exists, so the drop and alter cases have an index to work
  // on.
  FailCatalogWrites(M, Failing);
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::u16string LastText;
  };
  const std::vector<Case> Cases = {
      {"create", [&] { test::NewIndex(M, u"T", u"ByChannel", u"Channel"); },
       u"The creation of the index ByChannel did not complete"},
      {"drop", [&] { M.DropIndex(u"T", u"ByName"); }, u"The drop of the index ByName did not complete"},
      {"alter",
       [&] {
         TQRVVirtualTable* Owner = nullptr;
         TQRVIndex* Altered = M.BeginAlterIndex(u"T", Owner, u"ByName");
         M.EndAlterIndex(Owner, Altered);
       },
       u"The alteration of the index ByName did not complete"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Snapshots are retaken every round, since the previous round's second-session update may have
    // changed the catalog file.
    CloseTable(OpenTable(M, FindTable(M, u"T")));
    const std::string Index = ReadText("cfg/D/T.QRVIdx");
    const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
    Statuses.clear();
    Failing = true;
    const EQRVException E = Raised(C.Call);
    // Reset before the checks so the lookups below and the next round's setup write normally.
    Failing = false;
    EXPECT_EQ(E.ErrorCode(), 305);
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses.back(), C.LastText);
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_TRUE(ReadText("cfg/D/T.QRVIdx") == Index);
    EXPECT_TRUE(ReadText("cfg/D/QRVDatabase.QRVCat") == Catalog);
    EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
    // ByName still exists after the failed drop, and ByChannel never appears after the failed
    // create.
    EXPECT_NE(FindTable(M, u"T")->Indexes().FindByName(u"ByName", false), nullptr);
    EXPECT_EQ(FindTable(M, u"T")->Indexes().FindByName(u"ByChannel", false), nullptr);
    EXPECT_EQ(KeyFoundBy(M, u"ByName", u"Name4"), u"K4");
    EXPECT_FALSE(M.VerifyTable(u"T", false));
    // Another session changes the catalog at once.
    BM.CatalogManager()->BeginUpdate();
    BM.Catalog()->SetModified(true);
    BM.CatalogManager()->EndUpdate();
  }
  B->Free();
  S->Free();
}

// A drop stopped through progress (the index's pages are freed one by
// one) leaves the index and its file, and closes the catalog update: no
// other session is kept from changing the catalog.
TEST_F(LocalIndexesTest, ADropStoppedThroughProgressClosesTheUpdate) {
  TQRVLocalSessionManager* S = nullptr;
  // The table starts empty and is filled below with rows whose long names need more than one index
  // page.
  TQRVLocalDatabaseManager& M = IndexedDatabase(S, 0);
  {
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    // Names long enough for an index of several levels.
    for (int32_t I = 0; I < 120; ++I) {
      // Keys run K1000 to K1119, with names such as "1000" followed by 90 x's.
      const std::u16string N = platform::Utf8ToUtf16(std::to_string(1000 + I));
      test::InsertVideo(T, u"K" + N, N + std::u16string(90, u'x'));
    }
    CloseTable(T);
  }
  test::NewIndex(M, u"T", u"ByName");
  CloseTable(OpenTable(M, FindTable(M, u"T")));
  const std::string Index = ReadText("cfg/D/T.QRVIdx");
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  TQRVLocalSessionManager* B = Admin();
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
  S->SetProgressInterval(0);
  int32_t Reports = 0;
  // The first report lets the drop go on and the second stops it (Reports 1 gives true, 2 gives
  // false), so the drop has begun before it is stopped.
  S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < 2; });
  Statuses.clear();
  M.DropIndex(u"T", u"ByName");
  S->SetOnProgress(nullptr);
  EXPECT_GE(Reports, 2);
  EXPECT_EQ(Statuses, (IndexTexts{u"Dropping the index ByName...", u"The drop of the index ByName did not complete"}));
  EXPECT_FALSE(M.CatalogManager()->Updating());
  EXPECT_NE(FindTable(M, u"T")->Indexes().FindByName(u"ByName", false), nullptr);
  EXPECT_TRUE(ReadText("cfg/D/T.QRVIdx") == Index);
  EXPECT_TRUE(ReadText("cfg/D/QRVDatabase.QRVCat") == Catalog);
  EXPECT_FALSE(Exists("cfg/D/T.QRVIdx.Old"));
  // The loop's eighth row has name "1007" plus 90 x's and key K1007; finding it proves the index
  // still works after the stopped drop.
  EXPECT_EQ(KeyFoundBy(M, u"ByName", u"1007" + std::u16string(90, u'x')), u"K1007");
  BM.CatalogManager()->BeginUpdate();
  BM.Catalog()->SetModified(true);
  BM.CatalogManager()->EndUpdate();
  B->Free();
  S->Free();
}

// A session table is the session's own: index statements on it need no
// privilege and may run inside a transaction.
TEST_F(LocalIndexesTest, SessionTablesNeedNoRightsForTheirIndexes) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S, 0);
  // Bob gets only SELECT on D and on T, so any index statement of his on T needs a privilege he
  // lacks.
  TQRVUser* Bob = AddUser(*S, u"Bob", u"BobPassword");
  S->ConfigManager()->BeginUpdate();
  static_cast<TQRVDatabaseContainer*>(S->Config()->Databases().FindByName(u"D", true))
      ->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeSelect);
  S->ConfigManager()->EndUpdate();
  M.GrantPrivilege(u"Bob", u"T", otTable, PrivilegeSelect);
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"D");
  // W is created in Bob's session, so it is that session's own table.
  TQRVBaseTable* Work = BM.BeginCreateTemporaryTable(u"W", true);
  test::FillVideoList(*Work);
  BM.EndCreateTemporaryTable(Work);
  // The index statements run between StartTransaction and Rollback, showing they are accepted
  // inside a transaction on a session table.
  BM.StartTransaction({}, 0);
  test::NewIndex(BM, u"W", u"ByName");
  BM.RenameIndex(u"W", u"ByName", u"Names");
  BM.DropIndex(u"W", u"Names");
  BM.Rollback();
  EXPECT_EQ(Work->Indexes().FindByName(u"Names", false), nullptr);
  // The same CREATE INDEX on the stored table T is refused with 503, the statement quoted in the
  // message.
  const EQRVException Refused = Raised([&] { test::NewIndex(BM, u"T", u"ByName"); });
  EXPECT_EQ(Refused.ErrorCode(), 503);
  EXPECT_EQ(Refused.ErrorMsg(),
            u"The current user does not have the proper privileges to perform this operation (CREATE INDEX ByName ON "
            u"T)");
  B->Free();
  S->Free();
}

TEST_F(LocalIndexesTest, IndexesOfSessionTablesAndViewsStayOutOfTheFiles) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S);
  TQRVBaseTable* Work = M.BeginCreateTemporaryTable(u"W", true);
  test::FillVideoList(*Work);
  M.EndCreateTemporaryTable(Work);
  TQRVTableManager& W = OpenTable(M, Work);
  test::InsertVideo(W, u"K1", u"One");
  CloseTable(W);
  // Counter and catalog bytes are captured so the first part can end by showing that no index
  // change on W touched the catalog.
  const int32_t Writes = M.CatalogManager()->UpdateCounter();
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  test::NewIndex(M, u"W", u"ByName");
  M.RenameIndex(u"W", u"ByName", u"Names");
  EXPECT_NE(Work->Indexes().FindByName(u"Names", false), nullptr);
  TQRVTableManager& Built = OpenTable(M, Work);
  // The newest index is last in the list; a non-zero root page number shows it was really built in
  // W's files.
  EXPECT_NE(Built.GetIndexManager()->IndexHeader(Work->Indexes().Count() - 1).RootNumber, 0);
  CloseTable(Built);
  M.DropIndex(u"W", u"Names");
  EXPECT_EQ(Work->Indexes().FindByName(u"Names", false), nullptr);
  EXPECT_EQ(M.CatalogManager()->UpdateCounter(), Writes);
  EXPECT_TRUE(ReadText("cfg/D/QRVDatabase.QRVCat") == Catalog);

  // A view's index is the catalog's alone.
  TQRVView* View = M.BeginCreateView(u"V");
  View->Definition().SetExpression(u"SELECT \"Name\" FROM \"T\"");
  // The column is created detached, set up, and then handed to the list with std::move, which
  // takes ownership.
  std::unique_ptr<TQRVConfigObject> Column = View->Columns().GetNewObject();
  Column->SetName(u"Name");
  static_cast<TQRVColumn*>(Column.get())->SetDataType(dtCharacter);
  static_cast<TQRVColumn*>(Column.get())->SetLength(100);
  View->Columns().Add(std::move(Column));
  M.EndCreateView(View);
  test::NewIndex(M, u"V", u"ViewByName");
  // Files maps each file name under cfg/D to its contents, so comparing maps compares names and
  // bytes together.
  const auto Before = Files("cfg/D");
  Statuses.clear();
  M.RenameIndex(u"V", u"ViewByName", u"ViewNames");
  EXPECT_EQ(Statuses,
            (IndexTexts{u"Renaming the index ViewByName...", u"The index ViewNames was renamed successfully"}));
  EXPECT_NE(View->Indexes().FindByName(u"ViewNames", false), nullptr);
  auto After = Files("cfg/D");
  EXPECT_NE(After["QRVDatabase.QRVCat"], Before.at("QRVDatabase.QRVCat"));
  // The catalog and its .Old backup are removed from both maps (erasing an absent name does
  // nothing), leaving only the table files, which must match exactly.
  After.erase("QRVDatabase.QRVCat");
  auto Unchanged = Before;
  Unchanged.erase("QRVDatabase.QRVCat");
  Unchanged.erase("QRVDatabase.QRVCat.Old");
  After.erase("QRVDatabase.QRVCat.Old");
  EXPECT_EQ(After, Unchanged);
  S->Free();
}

TEST_F(LocalIndexesTest, TriggersTakeTheirPlaceClamped) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S, 0);
  NewTrigger(M, u"A");
  NewTrigger(M, u"B");
  EXPECT_EQ(Statuses, (IndexTexts{u"Creating the trigger A...", u"The trigger A was created successfully",
                                  u"Creating the trigger B...", u"The trigger B was created successfully"}));
  // Positions count from 0 and are clamped: -5 puts First at the front, 99 puts Last at the end,
  // and 1 puts Second right after First.
  NewTrigger(M, u"First", -5);
  EXPECT_EQ(TriggerOrder(M), u"First,A,B");
  NewTrigger(M, u"Last", 99);
  EXPECT_EQ(TriggerOrder(M), u"First,A,B,Last");
  NewTrigger(M, u"Second", 1);
  EXPECT_EQ(TriggerOrder(M), u"First,Second,A,B,Last");

  // ALTER ... AT moves it, with the same clamping.
  auto MoveTo = [&](const std::u16string& Name, int32_t Position) {
    TQRVVirtualTable* Owner = nullptr;
    TQRVTrigger* Trigger = M.BeginAlterTrigger(u"T", Owner, Name);
    Trigger->SetPositionChanged(true);
    Trigger->SetOldPosition(Trigger->Position());
    Trigger->SetPosition(Position);
    M.EndAlterTrigger(Owner, Trigger);
  };
  // Moves clamp the same way: -1 sends Last to the front, 42 sends First to the end, and 1 places
  // A second, pushing Second back one place.
  MoveTo(u"Last", -1);
  EXPECT_EQ(TriggerOrder(M), u"Last,First,Second,A,B");
  MoveTo(u"First", 42);
  EXPECT_EQ(TriggerOrder(M), u"Last,Second,A,B,First");
  MoveTo(u"A", 1);
  EXPECT_EQ(TriggerOrder(M), u"Last,A,Second,B,First");

  // What a new session reads is the same order.
  TQRVLocalSessionManager* Other = Admin();
  EXPECT_EQ(TriggerOrder(OpenDatabase(*Other, u"D")), u"Last,A,Second,B,First");
  Other->Free();

  Statuses.clear();
  M.RenameTrigger(u"T", u"Second", u"Two");
  M.DropTrigger(u"T", u"Two");
  EXPECT_EQ(Statuses, (IndexTexts{u"Renaming the trigger Second...", u"The trigger Two was renamed successfully",
                                  u"Dropping the trigger Two...", u"The trigger Two was dropped successfully"}));
  EXPECT_EQ(TriggerOrder(M), u"Last,A,B,First");
  // No exclusive lock outlived the changes: another process opens it.
  TableHolder();
  S->Free();
}

TEST_F(LocalIndexesTest, DisabledTriggersLastUntilTheCatalogIsReadAgain) {
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager& M = IndexedDatabase(S, 0);
  NewTrigger(M, u"A");
  NewTrigger(M, u"B");
  const int32_t Writes = M.CatalogManager()->UpdateCounter();
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  // The information schema's Triggers table is marked loaded so the check after DISABLE can show
  // that it was marked for loading again.
  auto* Information =
      static_cast<TQRVBaseTable*>(M.Catalog()->InformationSchema()->Tables().FindByName(u"Triggers", true));
  Information->SetTableLoaded(true);
  Statuses.clear();
  M.DisableTriggers(u"T");
  EXPECT_EQ(Statuses, (IndexTexts{u"The trigger A was disabled successfully", u"The trigger B was disabled successfully"}));
  TQRVTriggers& List = FindTable(M, u"T")->Triggers();
  EXPECT_FALSE(List.GetTrigger(0)->Enabled());
  EXPECT_FALSE(List.GetTrigger(1)->Enabled());
  EXPECT_FALSE(Information->TableLoaded());
  // Disabling writes nothing to the catalog: the counter and the file bytes stay as they were.
  EXPECT_EQ(M.CatalogManager()->UpdateCounter(), Writes);
  EXPECT_TRUE(ReadText("cfg/D/QRVDatabase.QRVCat") == Catalog);
  Statuses.clear();
  M.EnableTrigger(u"T", u"B");
  EXPECT_EQ(Statuses, (IndexTexts{u"The trigger B was enabled successfully"}));
  EXPECT_FALSE(List.GetTrigger(0)->Enabled());
  EXPECT_TRUE(List.GetTrigger(1)->Enabled());
  EXPECT_EQ(Raised([&] { M.DisableTrigger(u"T", u"Nothing"); }).ErrorCode(), 401);

  // Read again from the file: every trigger is enabled again.
  M.CatalogManager()->BeginUpdate();
  M.Catalog()->SetModified(true);
  M.CatalogManager()->CancelUpdate();
  // The table is looked up anew instead of reusing List, and both triggers are enabled again
  // because the disabled state was never written.
  TQRVTriggers& Reread = FindTable(M, u"T")->Triggers();
  EXPECT_TRUE(Reread.GetTrigger(0)->Enabled());
  EXPECT_TRUE(Reread.GetTrigger(1)->Enabled());
  S->Free();
}

TEST_F(LocalIndexesTest, ATableAnotherProcessHasOpenRefusesTriggerAndIndexChanges) {
  TQRVLocalSessionManager* S = nullptr;
  // Two rows and trigger A exist before the child opens T, so each refused change has something to
  // act on.
  TQRVLocalDatabaseManager& M = IndexedDatabase(S, 2);
  NewTrigger(M, u"A");
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  const std::string Index = ReadText("cfg/D/T.QRVIdx");
  auto Child = TableHolder();
  struct Case {
    const char* Name;
    std::function<void()> Call;
  };
  const std::vector<Case> Cases = {
      {"create trigger", [&] { NewTrigger(M, u"B"); }},
      {"alter trigger",
       [&] {
         TQRVVirtualTable* Owner = nullptr;
         // Only the begin is called: the refusal comes there, so there is nothing to end or
         // cancel.
         M.BeginAlterTrigger(u"T", Owner, u"A");
       }},
      {"drop trigger", [&] { M.DropTrigger(u"T", u"A"); }},
      {"rename trigger", [&] { M.RenameTrigger(u"T", u"A", u"B"); }},
      {"create index", [&] { test::NewIndex(M, u"T", u"ByName"); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const EQRVException E = Raised(C.Call);
    // Every case is refused with error 300 while the child holds T, leaving the catalog, the index
    // file and the trigger list as they were.
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_FALSE(M.CatalogManager()->Updating());
    EXPECT_TRUE(ReadText("cfg/D/QRVDatabase.QRVCat") == Catalog);
    EXPECT_TRUE(ReadText("cfg/D/T.QRVIdx") == Index);
    EXPECT_EQ(TriggerOrder(M), u"A");
  }
  // Once the child closes T, the create that was refused before goes through.
  ASSERT_EQ(Child->Ask("closetable D T"), "ok");
  NewTrigger(M, u"B");
  EXPECT_EQ(TriggerOrder(M), u"A,B");
  S->Free();
}

}  // namespace
}  // namespace qrv
