// The Configuration tables ServerSessionLocks and ServerSessionStatistics,
// read through the server-engine double: what each server session holds,
// who may see it, and which session locks the listing takes and gives
// back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvserverdouble.h"
#include "helpers/qrvtesttext.h"
#include "tests/session/qrvconfigtables_util.h"

namespace qrv::test {
namespace {

class ServerLocksListingTest : public ConfigTablesTest {
 protected:
  // The server double replaces the base engine. Setup creates Carol and database D with table T
  // holding rows 1 and 2, then is freed; the tests open their own server sessions.
  void SetUp() override {
    ConfigTablesTest::SetUp();
    Engine.reset();
    Engine = Create<ServerEngineDouble>();
    Engine->Settings()->SetConfigPath(Path("cfg"));
    TQRVLocalSessionManager& Setup = *Admin();
    AddCarol(Setup);
    CreateDatabase(Setup, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(Setup, u"D");
    M.ExecuteStatement(u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
    M.ExecuteStatement(u"INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b')");
    Setup.Free();
  }
  void TearDown() override {
    // The row is released before the cursor that created it, and both before the base TearDown.
    Row.reset();
    Cursor.reset();
    ConfigTablesTest::TearDown();
  }
  ServerSessionDouble* ServerSession(const std::u16string& Name, const std::u16string& User = u"Administrator",
                                     const std::u16string& Password = u"KTVPrimary") {
    auto* S = CreateSessionManager<ServerSessionDouble>(Engine.get(), false, true);
    S->Open(u"client:9", Name, u"Remote " + Name);
    S->Login(User, Password);
    return S;
  }
  // Holder opens T and locks its second row.
  void HoldRow(TQRVLocalSessionManager& Holder) {
    TQRVLocalDatabaseManager& M = OpenDatabase(Holder, u"D");
    Cursor.reset(M.OpenTable(u"", u"T", false, false));
    // First then Next positions the cursor on the second row. GetCurrentRow copies it into Row
    // before LockRow locks it.
    Row = Cursor->CreateRow(true);
    Cursor->First();
    Cursor->Next();
    Cursor->GetCurrentRow(*Row, false);
    Cursor->LockRow(*Row, 1, 0);
  }
  // Where keeps the rows whose named cell equals Value exactly.
  static std::vector<ConfigRow> Where(const std::vector<ConfigRow>& Rows, const std::u16string& Column,
                                      const std::u16string& Value) {
    std::vector<ConfigRow> Result;
    for (const ConfigRow& R : Rows)
      if (Cell(R, Column) == Value) Result.push_back(R);
    return Result;
  }

  // Cursor and Row are fields so the holder's open table and row lock last for the whole test.
  std::unique_ptr<TQRVCursor> Cursor;
  std::unique_ptr<TQRVCursorRow> Row;
};

TEST_F(ServerLocksListingTest, EachServerSessionsLocksAreListedAndTheListCleared) {
  ServerSessionDouble& Reader = *ServerSession(u"Srv1");
  ServerSessionDouble& Holder = *ServerSession(u"Srv2");
  HoldRow(Holder);
  // The request that reads holds its own session.
  Engine->LockSessionManager(&Reader, 1, 0);
  const std::vector<ConfigRow> Rows = ReadConfig(Reader, u"ServerSessionLocks");
  // The listing leaves the reader's own lock in place, yet takes and returns the holder's, so the
  // holder can be locked afterwards.
  EXPECT_FALSE(Engine->TryLockSessionManager(&Reader, 1, 0)) << "the reader's own lock stays held";
  Engine->UnlockSessionManager(&Reader);
  EXPECT_TRUE(Engine->TryLockSessionManager(&Holder, 1, 0)) << "the holder's lock was given back";
  Engine->UnlockSessionManager(&Holder);

  EXPECT_TRUE(Where(Rows, u"SessionName", u"Srv1").empty()) << "only the Configuration database is open there";
  const std::vector<ConfigRow> Held = Where(Rows, u"SessionName", u"Srv2");
  ASSERT_FALSE(Held.empty());
  for (const ConfigRow& R : Held) {
    EXPECT_EQ(Cell(R, u"SessionID"), IntToText(Holder.Handle()));
    EXPECT_EQ(Cell(R, u"DatabaseName"), u"D");
    const std::u16string Type = Cell(R, u"LockType");
    EXPECT_TRUE(Type == u"Shared" || Type == u"Exclusive" || Type == u"Read" || Type == u"Write" ||
                Type == u"Transaction" || Type == u"Row")
        << Utf8(Type);
    // Only row locks carry a Number.
    EXPECT_EQ(Cell(R, u"Number") != u"<null>", Type == u"Row") << Utf8(Type);
  }
  const std::vector<ConfigRow> OnT = Where(Held, u"ObjectName", u"T");
  // On T the holder has a Shared lock from opening the table, then the Row lock, in that order.
  // The row lock's Number is the locked row's number.
  ASSERT_EQ(ConfigColumn(OnT, u"LockType"), (std::vector<std::u16string>{u"Shared", u"Row"}));
  EXPECT_EQ(Cell(OnT[0], u"ObjectType"), u"Table");
  EXPECT_EQ(Cell(OnT[1], u"Number"), IntToText(Row->Number()));
  // After the listing the holder's lock list is empty.
  EXPECT_EQ(Holder.NumLocks(), 0);
}

TEST_F(ServerLocksListingTest, EachStatisticsEntryIsARow) {
  ServerSessionDouble& Reader = *ServerSession(u"Srv1");
  ServerSessionDouble& Holder = *ServerSession(u"Srv2");
  HoldRow(Holder);
  const std::vector<ConfigRow> Rows = Where(ReadConfig(Reader, u"ServerSessionStatistics"), u"SessionName", u"Srv2");
  // The holder's statistics give two rows for T, a "Row" entry then an "Index Page" entry.
  EXPECT_EQ(ConfigColumn(Rows, u"BufferMgr"), (std::vector<std::u16string>{u"Row", u"Index Page"}));
  // GetStatistics refills the holder's list so its entries can be compared with the rows by
  // position.
  Holder.GetStatistics();
  ASSERT_EQ(Holder.NumStatistics(), 2);
  for (int32_t I = 0; I < 2; ++I) {
    const TQRVStatistics& E = Holder.StatisticsEntry(I);
    EXPECT_EQ(Cell(Rows[static_cast<size_t>(I)], u"SessionID"), IntToText(Holder.Handle()));
    EXPECT_EQ(Cell(Rows[static_cast<size_t>(I)], u"TableName"), u"T");
    EXPECT_EQ(Cell(Rows[static_cast<size_t>(I)], u"MaxBufferSize"), IntToText(E.FMaxBufferSize));
  }
  // The list is cleared, and the holder's session lock is confirmed free.
  Holder.ClearStatisticsList();
  EXPECT_TRUE(Engine->TryLockSessionManager(&Holder, 1, 0));
  Engine->UnlockSessionManager(&Holder);
}

TEST_F(ServerLocksListingTest, OthersThanAdministratorsAndLocalEnginesSeeNothing) {
  // Carol is no administrator, so both listings are empty for her even while Srv2 holds a row
  // lock.
  ServerSessionDouble& Carol = *ServerSession(u"Srv1", u"Carol", u"CarolPassword");
  ServerSessionDouble& Holder = *ServerSession(u"Srv2");
  HoldRow(Holder);
  EXPECT_TRUE(ReadConfig(Carol, u"ServerSessionLocks").empty());
  EXPECT_TRUE(ReadConfig(Carol, u"ServerSessionStatistics").empty());
  // A plain local session of a plain engine.
  Row.reset();
  Cursor.reset();
  Holder.Free();
  Carol.Free();
  Engine.reset();
  Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(Path("cfg"));
  TQRVLocalSessionManager& Local = *Admin();
  // D is opened and queried so the local session has activity. Both listings must still be empty
  // on a plain engine.
  OpenDatabase(Local, u"D").ExecuteStatement(u"SELECT * FROM T");
  EXPECT_TRUE(ReadConfig(Local, u"ServerSessionLocks").empty());
  EXPECT_TRUE(ReadConfig(Local, u"ServerSessionStatistics").empty());
}

}  // namespace
}  // namespace qrv::test
