// Rows with large objects written by a process that is killed at a
// random write: after REPAIR TABLE every row holds either its last
// acknowledged state or the state of the statement that was under way,
// never a mix of the two (scalar columns of one, large objects of the
// other, or a large object cut between them), and the table's indexes
// agree with its rows.
//
// A second process runs INSERT, UPDATE and DELETE statements drawn from a
// seeded generator and dies by SIGKILL right after a drawn write to any
// file. A handful of kills in the default run; VANTREL_SOAK=1 runs
// hundreds.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/qrvcursor.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvindexagreement.h"
#include "helpers/qrvsoak.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"
#include "tests/session/qrvlocaladmin_util.h"

namespace qrv::local_crash_test {
namespace {

// What a row of T holds: its key text, its number and the generation of
// each large object (-1: NULL). Each generation has contents of its own,
// and two generations in a row often share a length, so that a value cut
// between them cannot hide behind its size.
struct TRowState {
  std::string K;
  int32_t V = 0;
  int32_t NotesGen = -1;
  int32_t DataGen = -1;
  bool operator==(const TRowState&) const = default;
};

int32_t ValueLength(int32_t ID, int32_t Gen) {
  return static_cast<int32_t>((static_cast<uint32_t>(ID) * 7919u + static_cast<uint32_t>(Gen / 2) * 104729u) % 9u) *
             700 +
         (Gen / 2) % 5;
}

std::string NotesText(int32_t ID, int32_t Gen) {
  const std::string Unit = "n" + std::to_string(Gen) + "." + std::to_string(ID) + ";";
  std::string Text;
  const auto Length = static_cast<size_t>(ValueLength(ID, Gen));
  while (Text.size() < Length) Text += Unit;
  Text.resize(Length);
  return Text;
}

// Upper-case hex, as a BLOB reads back as text.
std::string DataHex(int32_t ID, int32_t Gen) {
  static const char Digits[] = "0123456789ABCDEF";
  std::mt19937 Bytes(static_cast<uint32_t>(ID) * 65537u + static_cast<uint32_t>(Gen));
  std::string Hex;
  const int32_t Length = ValueLength(ID, Gen + 1);
  for (int32_t I = 0; I < Length; ++I) {
    const uint32_t B = Bytes() & 0xFFu;
    Hex += Digits[B >> 4];
    Hex += Digits[B & 15u];
  }
  return Hex;
}

std::string NotesSql(int32_t ID, int32_t Gen) { return Gen < 0 ? "NULL" : "'" + NotesText(ID, Gen) + "'"; }
std::string DataSql(int32_t ID, int32_t Gen) { return Gen < 0 ? "NULL" : "X'" + DataHex(ID, Gen) + "'"; }

// The text SELECT ID, K, V, Notes, Data reads for a row in State.
std::string RowText(int32_t ID, const TRowState& State) {
  return std::to_string(ID) + "|" + State.K + "|" + std::to_string(State.V) + "|" +
         (State.NotesGen < 0 ? "NULL" : NotesText(ID, State.NotesGen)) + "|" +
         (State.DataGen < 0 ? "NULL" : DataHex(ID, State.DataGen));
}

// Text around the first place where Text and Other differ, with Text's
// length: rows run to thousands of characters.
std::string Excerpt(const std::string& Text, const std::string& Other) {
  size_t At = 0;
  while (At < Text.size() && At < Other.size() && Text[At] == Other[At]) ++At;
  const size_t From = At > 40 ? At - 40 : 0;
  return "(" + std::to_string(Text.size()) + " characters, differs at " + std::to_string(At) + ") ..." +
         Text.substr(From, 100);
}

// One statement and the row state it leaves (none: the row is gone).
struct TChange {
  std::string Sql;
  int32_t ID = 0;
  std::optional<TRowState> After;
};

class LocalCrashTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    TQRVLocalSessionManager* S = Admin();
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    M.ExecuteStatement(
        u"CREATE TABLE T (ID INTEGER NOT NULL, K VARCHAR(16), V INTEGER, Notes CLOB, Data BLOB, PRIMARY KEY (ID)) "
        u"BLOB BLOCK SIZE 512");
    M.ExecuteStatement(u"CREATE INDEX ByK ON T (K)");
    S->Free();
  }

  // A change drawn for the rows as acknowledged.
  TChange Draw(std::mt19937& Rng) {
    TChange C;
    const int32_t Gen = ++FGen;
    const uint32_t Kind = Rng() % 20;
    if (FRows.size() < 6 || Kind < 6) {
      C.ID = ++FLastID;
      TRowState S{"k" + std::to_string(Gen % 37), Gen, Rng() % 8 == 0 ? -1 : Gen, Rng() % 8 == 0 ? -1 : Gen};
      C.Sql = "INSERT INTO T (ID, K, V, Notes, Data) VALUES (" + std::to_string(C.ID) + ", '" + S.K + "', " +
              std::to_string(S.V) + ", " + NotesSql(C.ID, S.NotesGen) + ", " + DataSql(C.ID, S.DataGen) + ")";
      C.After = S;
      return C;
    }
    auto It = FRows.begin();
    std::advance(It, static_cast<std::ptrdiff_t>(Rng() % FRows.size()));
    C.ID = It->first;
    if (Kind < 8) {
      C.Sql = "DELETE FROM T WHERE ID = " + std::to_string(C.ID);
      return C;
    }
    TRowState S = It->second;
    std::string Set;
    auto Add = [&](const std::string& Part) { Set += (Set.empty() ? "" : ", ") + Part; };
    const uint32_t Columns = 1 + Rng() % 7;
    if (Columns & 1u) {
      S.K = "k" + std::to_string(Gen % 37);
      S.V = Gen;
      Add("K = '" + S.K + "', V = " + std::to_string(Gen));
    }
    if (Columns & 2u) {
      S.NotesGen = Rng() % 10 == 0 ? -1 : Gen;
      Add("Notes = " + NotesSql(C.ID, S.NotesGen));
    }
    if (Columns & 4u) {
      S.DataGen = Rng() % 10 == 0 ? -1 : Gen;
      Add("Data = " + DataSql(C.ID, S.DataGen));
    }
    C.Sql = "UPDATE T SET " + Set + " WHERE ID = " + std::to_string(C.ID);
    C.After = S;
    return C;
  }

  void Apply(const TChange& C) {
    if (C.After)
      FRows[C.ID] = *C.After;
    else
      FRows.erase(C.ID);
  }

  // After the kill: a repair, then every row against the acknowledged
  // rows, the change under way allowed either way.
  void CheckAfterKill(const std::optional<TChange>& UnderWay) {
    TQRVLocalSessionManager* S = Admin();
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    M.RepairTable(u"T", false);
    std::map<int32_t, std::string> Found;
    auto* Stmt = Create<TQRVLocalStatementManager>(&M).release();
    try {
      Stmt->Prepare(u"SELECT ID, K, V, Notes, Data FROM T");
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      for (const std::string& Row : qmtest::CursorTextRows(*Cursor)) Found[std::stoi(Row)] = Row;
    } catch (const EQRVException& E) {
      ADD_FAILURE() << "the repaired table does not read: " << test::Utf8(E.ErrorMsg());
    }
    Stmt->Free();
    if (HasFailure()) {
      S->Free();
      return;
    }
    std::map<int32_t, TRowState> Before = FRows;
    if (UnderWay) {
      auto It = Found.find(UnderWay->ID);
      const bool NowThere = It != Found.end();
      const bool Applied = UnderWay->After ? NowThere && It->second == RowText(UnderWay->ID, *UnderWay->After)
                                           : !NowThere;
      if (Applied) Apply(*UnderWay);
    }
    for (const auto& [ID, State] : FRows) {
      auto It = Found.find(ID);
      if (It == Found.end()) {
        ADD_FAILURE() << "row " << ID << " is gone";
        continue;
      }
      const std::string Expected = RowText(ID, State);
      if (It->second == Expected) continue;
      std::string Was = Before.count(ID) ? RowText(ID, Before[ID]) : std::string("(none)");
      ADD_FAILURE() << "row " << ID << " holds neither its acknowledged state nor the change under way:\n  found "
                    << Excerpt(It->second, Expected) << "\n  expected " << Excerpt(Expected, It->second)
                    << "\n  before " << Excerpt(Was, It->second);
    }
    for (const auto& [ID, Row] : Found)
      if (FRows.count(ID) == 0) ADD_FAILURE() << "row " << ID << " should not be there: " << Row.substr(0, 80);
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    for (const std::string& Finding : test::IndexDisagreements(T)) ADD_FAILURE() << Finding;
    CloseTable(T);
    EXPECT_FALSE(M.VerifyTable(u"T", false)) << "a repaired table verifies clean";
    S->Free();
  }

  std::map<int32_t, TRowState> FRows;
  int32_t FGen = 0;
  int32_t FLastID = 0;
};

TEST_F(LocalCrashTest, RowsWithLargeObjectsAreWholeAfterAKillAtAnyWrite) {
  const uint32_t Seed = 20260124u;
  std::mt19937 Rng(Seed);
  const int32_t Trials = test::SoakOr(24, 600);
  for (int32_t Trial = 0; Trial < Trials && !HasFailure(); ++Trial) {
    // Some statements acknowledged, then one cut off by the kill.
    const int64_t KillAfter = 1 + Rng() % 60;
    SCOPED_TRACE("seed " + std::to_string(Seed) + ", trial " + std::to_string(Trial) + ", killed after write " +
                 std::to_string(KillAfter));
    std::optional<TChange> UnderWay;
    {
      test::ChildProcess Writer("qrvrepair_child");
      ASSERT_EQ(Writer.Ask("open " + Native("cfg") + " D"), "ok");
      ASSERT_EQ(Writer.Ask("arm " + std::to_string(KillAfter)), "ok");
      for (int32_t Step = 0; Step < 60; ++Step) {
        TChange C = Draw(Rng);
        const std::string Reply = Writer.Ask("sql " + C.Sql);
        if (Reply == "<helper gone>") {
          UnderWay = C;
          break;
        }
        ASSERT_EQ(Reply, "ok") << C.Sql.substr(0, 120);
        Apply(C);
      }
    }
    CheckAfterKill(UnderWay);
  }
}

}  // namespace
}  // namespace qrv::local_crash_test
