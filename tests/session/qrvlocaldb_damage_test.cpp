// Damaged files met through REPAIR TABLE and RESTORE DATABASE, as a user
// meets them: random bytes of a table's row, index and large-object files
// changed, then a repair; random bytes of a backup changed, then a
// restore. Every trial ends in a numbered error or in a table whose
// indexes agree with its rows; a damaged backup never restores, and a
// restore it refused leaves the database as it was.
//
// Seeded; a few hundred trials by default, thousands with VANTREL_SOAK=1.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/qrvcursor.h"
#include "helpers/qrvdamage.h"
#include "helpers/qrvindexagreement.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"
#include "tests/session/qrvlocaladmin_util.h"

namespace qrv::local_damage_test {
namespace {

using test::DamageBytes;

class LocalDamageTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    S = Admin();
    AddStore(*S, u"S", u"S");
    CreateDatabase(*S, u"D", u"D");
    CreateDatabase(*S, u"E0", u"E0");
    M = &OpenDatabase(*S, u"D");
    M->ExecuteStatement(
        u"CREATE TABLE T (ID INTEGER NOT NULL, K VARCHAR(16), V INTEGER, Notes CLOB, Data BLOB, PRIMARY KEY (ID)) "
        u"BLOB BLOCK SIZE 512");
    M->ExecuteStatement(u"CREATE INDEX ByK ON T (K)");
    // Rows with values of one to several blocks, some deleted (a free list
    // of rows) and some rewritten (a free list of blocks).
    std::mt19937 Rng(7);
    for (int32_t ID = 1; ID <= 48; ++ID) {
      const std::string Notes(static_cast<size_t>(Rng() % 1500), static_cast<char>('a' + ID % 26));
      M->ExecuteStatement(platform::Utf8ToUtf16("INSERT INTO T (ID, K, V, Notes, Data) VALUES (" + std::to_string(ID) +
                                                ", 'k" + std::to_string(ID % 7) + "', " + std::to_string(ID * 3) +
                                                ", '" + Notes + "', X'" + std::string(2 * (Rng() % 900), 'C') + "')"));
    }
    for (int32_t ID = 5; ID <= 48; ID += 9) M->ExecuteStatement(u"DELETE FROM T WHERE ID = " + IntToText(ID));
    for (int32_t ID = 3; ID <= 48; ID += 7)
      M->ExecuteStatement(u"UPDATE T SET Notes = 'short', Data = X'0102' WHERE ID = " + IntToText(ID));
    Original = Rows(*M);
    M->TableManagers()->CloseAll();
  }
  void TearDown() override {
    S->Free();
    AdminTest::TearDown();
  }

  // Every row of T as text, in key order.
  static std::vector<std::string> Rows(TQRVLocalDatabaseManager& Database) {
    auto* Stmt = Create<TQRVLocalStatementManager>(&Database).release();
    std::vector<std::string> Result;
    try {
      Stmt->Prepare(u"SELECT ID, K, V, Notes, Data FROM T ORDER BY ID");
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      Result = qmtest::CursorTextRows(*Cursor);
    } catch (...) {
      Stmt->Free();
      throw;
    }
    Stmt->Free();
    return Result;
  }

  // After a repair that reported success: every index agrees with the
  // rows, and every row reads whole or with a numbered error.
  void CheckRepaired() {
    TQRVTableManager& T = OpenTable(*M, FindTable(*M, u"T"));
    for (const std::string& Finding : test::IndexDisagreements(T)) ADD_FAILURE() << Finding;
    CloseTable(T);
    test::DamagedStep([&] { Rows(*M); });
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
  std::vector<std::string> Original;
};

// One damage of Bytes: most rounds change a single byte, as a bad sector
// or a stray write would; the others take the flips, awkward 32-bit
// values and cuts of test::DamageOnce.
std::string DamageFile(DamageBytes& Bytes, std::mt19937& Rng, size_t Header, size_t Base, size_t Stride) {
  if (Rng() % 3 != 0 || Bytes.empty()) return test::DamageOnce(Bytes, Rng, Header, Base, Stride);
  const size_t At = Rng() % Bytes.size();
  const auto Old = Bytes[At];
  Bytes[At] = static_cast<uint8_t>(Old + 1 + Rng() % 255);
  return "byte " + std::to_string(At) + " " + std::to_string(Old) + "->" + std::to_string(Bytes[At]);
}

TEST_F(LocalDamageTest, ARepairedTablesIndexesAgreeWithItsRows) {
  TQRVTableManager& Open = OpenTable(*M, FindTable(*M, u"T"));
  struct TFile {
    std::string Name;
    DamageBytes Clean;
    size_t Header;
    size_t Base;
    size_t Stride;
  };
  std::vector<TFile> Files;
  for (TQRVTableFileManager* F : Open.FileSet())
    Files.push_back({test::Utf8(F->FullFileName()).substr(FDir.size() + 1), {}, static_cast<size_t>(F->ActualHeaderSize()),
                     static_cast<size_t>(F->AvailableHeaderSize()), static_cast<size_t>(F->BufferSize())});
  CloseTable(Open);
  M->TableManagers()->CloseAll();
  for (TFile& F : Files) {
    F.Clean = ReadBytes(F.Name);
    ASSERT_GT(F.Clean.size(), F.Base) << F.Name;
  }
  ASSERT_EQ(Files.size(), 3u);

  const uint32_t Seed = 7u;
  std::mt19937 Rng(Seed);
  const int32_t Rounds = test::SoakOr(80, 4000);
  int32_t Repaired = 0;
  int32_t Round = 0;
  for (; Round < Rounds && !HasFailure(); ++Round) {
    const size_t Which = Rng() % Files.size();
    DamageBytes Bytes = Files[Which].Clean;
    const std::string What = DamageFile(Bytes, Rng, Files[Which].Header, Files[Which].Base, Files[Which].Stride);
    SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round) + " file " +
                 Files[Which].Name + ": " + What);
    for (size_t I = 0; I < Files.size(); ++I) WriteBytes(Files[I].Name, I == Which ? Bytes : Files[I].Clean);
    bool Done = false;
    try {
      M->RepairTable(u"T", false);
      Done = true;
    } catch (const EQRVException& E) {
      EXPECT_GT(E.ErrorCode(), 0);
    }
    if (Done) {
      ++Repaired;
      CheckRepaired();
    }
    M->TableManagers()->CloseAll();
  }
  // Most damage is repaired rather than refused.
  EXPECT_GT(Repaired, Round / 2);
}

TEST_F(LocalDamageTest, ADamagedBackupNeverRestoresAndLeavesTheDatabaseAsItWas) {
  TQRVDatabaseManager* Closing = M;
  S->CloseDatabase(Closing);
  TQRVLocalDatabaseManager& Other = OpenDatabase(*S, u"E0");
  Other.ExecuteStatement(u"BACKUP DATABASE D AS Plain TO STORE S COMPRESSION 0 INCLUDE CATALOG");
  Other.ExecuteStatement(u"BACKUP DATABASE D AS Packed TO STORE S INCLUDE CATALOG");
  // Whole, each restores; then the database moves on, so that a restore
  // that went through would bring the rows back to what they were.
  for (const char* Name : {"Plain", "Packed"}) {
    SCOPED_TRACE(Name);
    Other.ExecuteStatement(u"RESTORE DATABASE D FROM " + platform::Utf8ToUtf16(Name) + u" IN STORE S");
    TQRVLocalDatabaseManager& D = OpenDatabase(*S, u"D");
    EXPECT_EQ(Rows(D), Original);
    D.ExecuteStatement(u"DELETE FROM T WHERE ID = 2");
    D.ExecuteStatement(u"INSERT INTO T (ID, K) VALUES (2, 'k2')");
    Closing = &D;
    S->CloseDatabase(Closing);
  }
  {
    TQRVLocalDatabaseManager& D = OpenDatabase(*S, u"D");
    D.ExecuteStatement(u"DELETE FROM T WHERE ID = 1");
    Original = Rows(D);
    Closing = &D;
    S->CloseDatabase(Closing);
  }
  struct TBackup {
    std::string File;
    std::u16string Statement;
    DamageBytes Clean;
  };
  std::vector<TBackup> Backups = {
      {"cfg/S/Plain.QRVBkp", u"RESTORE DATABASE D FROM Plain IN STORE S", {}},
      {"cfg/S/Packed.QRVBkp", u"RESTORE DATABASE D FROM Packed IN STORE S INCLUDE CATALOG", {}},
  };
  for (TBackup& B : Backups) B.Clean = ReadBytes(B.File);
  for (TBackup& B : Backups) ASSERT_GT(B.Clean.size(), 1000u) << B.File;
  auto Unchanged = [&] {
    TQRVLocalDatabaseManager& D = OpenDatabase(*S, u"D");
    EXPECT_EQ(Rows(D), Original);
    TQRVTableManager& T = OpenTable(D, FindTable(D, u"T"));
    for (const std::string& Finding : test::IndexDisagreements(T)) ADD_FAILURE() << Finding;
    CloseTable(T);
    TQRVDatabaseManager* Leaving = &D;
    S->CloseDatabase(Leaving);
  };

  const uint32_t Seed = 20260126u;
  std::mt19937 Rng(Seed);
  const int32_t Rounds = test::SoakOr(80, 2000);
  for (int32_t Round = 0; Round < Rounds && !HasFailure(); ++Round) {
    TBackup& B = Backups[Rng() % Backups.size()];
    DamageBytes Bytes = B.Clean;
    const std::string What = DamageFile(Bytes, Rng, 512, 0, 0);
    SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round) + " " + B.File + ": " + What);
    if (Bytes == B.Clean) continue;
    WriteBytes(B.File, Bytes);
    const EQRVException E = Raised([&] { Other.ExecuteStatement(B.Statement); });
    EXPECT_GT(E.ErrorCode(), 0) << "a damaged backup restored";
    Unchanged();
  }
}

}  // namespace
}  // namespace qrv::local_damage_test
