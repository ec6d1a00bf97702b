// BACKUP DATABASE and RESTORE DATABASE through a local session: the
// backup file's layout read field by field by the test's own reader, the
// round trip at several compression levels, the refusals that change
// nothing, stops through progress, damaged backups and a restoring
// process killed part way.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvrunprogram.h"
#include "helpers/qrvsoak.h"
#include "helpers/qrvtestdata.h"
#include "platform/qrvplatform_text.h"
#include "qrvlocaladmin_util.h"
#include "qrvtransferbytes_util.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv {
namespace local_backup_test {
namespace {

using Texts = std::vector<std::u16string>;
using FileBytes = std::map<std::string, std::string>;

constexpr int32_t BackupTestDefaultCompression = 6;

using BackupBytesReader = test::TransferBytesReader;

struct BackupTableEntry {
  std::u16string Name;
  uint32_t CheckSum = 0;
  int64_t Offset = 0;
  int64_t Size = 0;
};

// A backup file as tests/tools/read_backup_file.py prints it: a reader
// that knows nothing of the engine but struct and zlib.
struct PythonBackupDump {
  struct Table {
    std::string Name;
    uint32_t CheckSum = 0;
    int64_t Offset = 0;
    int64_t Size = 0;
    int32_t Streams = 0;
  };
  test::ProgramRun Run;
  std::map<std::string, std::string> Fields;  // the header's, by name
  std::vector<Table> Tables;
  std::map<std::string, std::vector<std::string>> Streams;  // hex, by table
  int64_t End = -1;
};

PythonBackupDump ReadBackupWithPython(const std::string& File) {
  PythonBackupDump Dump;
  Dump.Run = test::RunProgram({test::SystemPython(), test::DataPath("../tools/read_backup_file.py"), File});
  if (Dump.Run.Status != 0) return Dump;
  const auto Line = [&](const std::string& Key, std::istringstream& Words, const std::string& Rest) {
    if (Key == "table") {
      PythonBackupDump::Table T;
      Words >> T.Name >> T.CheckSum >> T.Offset >> T.Size >> T.Streams;
      Dump.Tables.push_back(T);
    } else if (Key == "stream") {
      std::string Table, Bytes;
      int32_t Index = 0;
      int64_t Length = 0;
      Words >> Table >> Index >> Length >> Bytes;
      Dump.Streams[Table].push_back(Bytes);
    } else if (Key == "end") {
      Words >> Dump.End;
    } else {
      Dump.Fields[Key] = Rest;
    }
  };
  test::ForEachKeyedLine(Dump.Run.Output, Line);
  return Dump;
}

class LocalBackupTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // 2016-01-01 (a Friday) 12:34:56.789.
    Clock.Local = {2016, 1, 5, 1, 12, 34, 56, 789};
  }

  // A session with the store "S" (cfg/files) and the database "D"
  // (cfg/D) holding "T" (encrypted, no BLOB columns) and "B" (a
  // character BLOB column "Notes", published), each with Rows rows.
  TQRVLocalSessionManager* World(int32_t Rows) {
    TQRVLocalSessionManager* S = Admin();
    S->SetProgressInterval(0);
    AddStore(*S, u"S", u"files");
    CreateDatabase(*S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    CreateTable(M, u"T", true);
    TQRVBaseTable* B = M.BeginCreateTable(u"B");
    try {
      test::FillVideoList(*B);
      std::unique_ptr<TQRVConfigObject> Obj = B->Columns().GetNewObject();
      auto* Notes = static_cast<TQRVColumn*>(Obj.get());
      Notes->SetName(u"Notes");
      Notes->SetDataType(dtLargeObject);
      Notes->SetSubType(150);
      Notes->SetOldPosition(-1);
      B->Columns().Add(std::move(Obj));
      B->SetIsPublished(true);
      M.EndCreateTable(B);
    } catch (...) {
      M.CancelCreateTable(B);
      throw;
    }
    for (int32_t I = 0; I < Rows; ++I) {
      Insert(M, u"T", u"K" + IntToText(I), {});
      Insert(M, u"B", u"K" + IntToText(I), NotesText(I));
    }
    CloseDatabase(*S, M);
    Statuses.clear();
    return S;
  }
  static std::u16string NotesText(int32_t I) {
    std::u16string Text;
    for (int32_t N = 0; N < 400 + 37 * I; ++N) Text += static_cast<char16_t>(u'a' + (N * 7 + I) % 26);
    return Text;
  }
  static void CloseDatabase(TQRVLocalSessionManager& S, TQRVLocalDatabaseManager& M) {
    TQRVDatabaseManager* P = &M;
    S.CloseDatabase(P);
  }
  // One row into Table (Notes only when the table has it).
  static void Insert(TQRVLocalDatabaseManager& M, const std::u16string& Table, const std::u16string& Key,
                     const std::u16string& Notes) {
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
    Values->SetRow(Row.get());
    TQRVColumns& Columns = T.Table()->Columns();
    Values->Items(Columns.FindByName(u"VideoKey", true)->Position())->SetAsString(Key);
    Values->Items(Columns.FindByName(u"Name", true)->Position())->SetAsString(u"Video " + Key);
    if (TQRVColumn* Column = static_cast<TQRVColumn*>(Columns.FindByName(u"Notes", false)); Column != nullptr)
      Values->Items(Column->Position())->SetAsString(Notes);
    int32_t Number = 0, Version = 0, Counter = 0;
    T.InsertRow(*Values, Number, Version, Counter, false);
    Values->SetRow(nullptr);
    CloseTable(T);
  }
  // Every live row as "key:notes-length" in the walk of the primary key.
  static std::u16string Contents(TQRVLocalSessionManager& S, const std::u16string& Table) {
    TQRVLocalDatabaseManager& M = OpenDatabase(S, u"D");
    TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
    std::u16string Result;
    {
      TQRVTableReadScope Scope(T);
      T.CheckForChanges(false);
      std::unique_ptr<TQRVRowsetRow> Row = T.CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(T.GetRowsetManager());
      TQRVColumns& Columns = T.Table()->Columns();
      const int32_t Key = Columns.FindByName(u"VideoKey", true)->Position();
      auto* Notes = static_cast<TQRVColumn*>(Columns.FindByName(u"Notes", false));
      for (bool More = T.FirstRowByIndex(*Row, 0); More; More = T.NextRowByIndex(*Row, 0)) {
        Values->SetRow(Row.get());
        Result += Values->Items(Key)->AsString();
        if (Notes != nullptr) Result += u":" + Values->Items(Notes->Position())->AsString();
        Result += u";";
        Values->SetRow(nullptr);
      }
    }
    CloseTable(T);
    CloseDatabase(S, M);
    return Result;
  }
  // The table files of the database folder with their bytes.
  FileBytes TableFiles() const {
    FileBytes Result;
    for (const auto& [Name, Bytes] : Files("cfg/D"))
      if (Name.find(".QRVTbl") != std::string::npos || Name.find(".QRVIdx") != std::string::npos ||
          Name.find(".QRVBlb") != std::string::npos || Name.find(".QRVPbl") != std::string::npos)
        Result[Name] = Bytes;
    return Result;
  }
  static void Backup(TQRVLocalSessionManager& S, int32_t Level = BackupTestDefaultCompression,
                     bool Updates = true, const Texts& Tables = {}, bool Catalog = true, bool CatalogOnly = false) {
    S.BackupDatabase(u"D", u"Bk", u"S", Tables, u"Nightly", Level, Catalog, CatalogOnly, Updates);
  }
  static void Restore(TQRVLocalSessionManager& S, const Texts& Tables = {}, bool Catalog = false,
                      bool CatalogOnly = false) {
    S.RestoreDatabase(u"D", u"Bk", u"S", Tables, Catalog, CatalogOnly, false);
  }
  // Changes every table after a backup: rows added and removed.
  // After an interrupted restore each table holds its changed rows or its
  // backed-up ones, never a mix; restoring again brings back the backed-up
  // rows, and the rows are changed again for the next round.
  static void ExpectInterruptedRestoreCompletes(TQRVLocalSessionManager& S, const std::u16string& BackedT,
                                                const std::u16string& BackedB, const std::u16string& ChangedT,
                                                const std::u16string& ChangedB) {
    const std::u16string T = Contents(S, u"T");
    const std::u16string B = Contents(S, u"B");
    EXPECT_TRUE(T == ChangedT || T == BackedT);
    EXPECT_TRUE(B == ChangedB || B == BackedB);
    Restore(S);
    EXPECT_EQ(Contents(S, u"T"), BackedT);
    EXPECT_EQ(Contents(S, u"B"), BackedB);
    ChangeRows(S);
  }
  static void ChangeRows(TQRVLocalSessionManager& S) {
    TQRVLocalDatabaseManager& M = OpenDatabase(S, u"D");
    Insert(M, u"T", u"New", {});
    Insert(M, u"B", u"New", u"changed");
    for (const char16_t* Table : {u"T", u"B"}) {
      TQRVTableManager& T = OpenTable(M, FindTable(M, Table));
      DeleteRowNumber(T, 1);
      CloseTable(T);
    }
    CloseDatabase(S, M);
  }
  std::string BackupBytes() const { return ReadText("cfg/files/Bk.QRVBkp"); }
  void WriteBackupBytes(const std::string& Bytes) const {
    std::ofstream(Native("cfg/files/Bk.QRVBkp"), std::ios::binary | std::ios::trunc) << Bytes;
  }
  static std::u16string RestoreError(const std::u16string& Detail) {
    return u"Error restoring the database D (" + Detail + u")";
  }
};

// --------------------------------------------------------------- layout

TEST_F(LocalBackupTest, LayoutReadFieldByFieldMatchesTheFilesAtBackupTime) {
  TQRVLocalSessionManager* S = World(12);
  const FileBytes Before = TableFiles();
  Backup(*S);
  const std::string Bytes = BackupBytes();
  BackupBytesReader R(Bytes);
  const int32_t H = R.Int32();
  ASSERT_GT(H, 0);
  ASSERT_LE(static_cast<size_t>(H) + 4, Bytes.size());
  const std::string Signature = R.Take(16);
  const TQRVBytes Expected = S->Settings()->SignatureDigest().AsBytes();
  EXPECT_EQ(Signature, std::string(Expected.begin(), Expected.end()));
  EXPECT_EQ(R.Text(), u"Nightly");
  EXPECT_EQ(R.Text(), u"D");
  EXPECT_EQ(R.Text(), u"D");
  // The pinned clock: 2016-01-01 12:34:56.789 as engine milliseconds
  // (1899-12-30 is day 693594, 42370 days earlier).
  EXPECT_EQ(R.Int64(), 735964LL * 86400000 + ((12 * 60 + 34) * 60 + 56) * 1000LL + 789);
  EXPECT_EQ(R.Text(), u"Administrator");
  EXPECT_EQ(R.Int32(), BackupTestDefaultCompression);
  EXPECT_EQ(R.Unsigned(1), 1u);
  const int32_t CatalogSize = R.Int32();
  ASSERT_GT(CatalogSize, 8);
  const std::string CatalogBytes = R.Take(static_cast<size_t>(CatalogSize));
  BackupBytesReader Catalog(CatalogBytes);
  EXPECT_EQ(Catalog.Int64(), 20500);
  const int32_t Count = R.Int32();
  ASSERT_EQ(Count, 2);
  std::vector<BackupTableEntry> Entries;
  for (int32_t I = 0; I < Count; ++I) {
    BackupTableEntry E;
    E.Name = R.Text();
    E.CheckSum = static_cast<uint32_t>(R.Unsigned(4));
    E.Offset = R.Int64();
    E.Size = R.Int64();
    Entries.push_back(E);
  }
  // The checks: each table's part runs to the next one's offset, the last
  // to the end of the file; then the header's own.
  EXPECT_EQ(R.Unsigned(4), 0x43524351u);
  EXPECT_EQ(R.Int32(), Count);
  for (int32_t I = 0; I < Count; ++I) {
    const int64_t End = I + 1 < Count ? Entries[I + 1].Offset : static_cast<int64_t>(Bytes.size());
    EXPECT_EQ(R.Int64(), End - Entries[I].Offset) << I;
    EXPECT_EQ(R.Unsigned(4), test::EngineCRC32(Bytes, static_cast<size_t>(Entries[I].Offset),
                                               static_cast<size_t>(End - Entries[I].Offset)))
        << I;
  }
  const size_t Checked = R.Position();
  EXPECT_EQ(R.Unsigned(4), test::EngineCRC32(Bytes, 0, Checked));
  EXPECT_EQ(R.Position(), static_cast<size_t>(H) + 4);
  // Ascending table ID: T was created first.
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  const std::u16string Names[] = {u"T", u"B"};
  const char* Extensions[2][4] = {{".QRVTbl", ".QRVIdx", nullptr, nullptr}, {".QRVTbl", ".QRVIdx", ".QRVBlb", ".QRVPbl"}};
  for (int32_t I = 0; I < Count; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Entries[I].Name, Names[I]);
    EXPECT_EQ(Entries[I].CheckSum, FindTable(M, Names[I])->CheckSum());
    BackupBytesReader Part(Bytes, static_cast<size_t>(Entries[I].Offset));
    int64_t Size = 0;
    for (const char* Extension : Extensions[I]) {
      if (Extension == nullptr) continue;
      const std::string File = platform::Utf16ToUtf8(Names[I]) + Extension;
      ASSERT_TRUE(Before.count(File)) << File;
      EXPECT_TRUE(Part.FilePieces(BackupTestDefaultCompression) == Before.at(File)) << File;
      Size += static_cast<int64_t>(Before.at(File).size());
    }
    EXPECT_EQ(Entries[I].Size, Size);
  }
  CloseDatabase(*S, M);
  EXPECT_EQ(Statuses, (Texts{u"Backing up the database D...", u"The database D was backed up successfully"}));
  EXPECT_FALSE(Exists("cfg/files/Bk.Tmp"));
}

// The same file read by a reader outside the engine: every header field,
// the catalog's version, the entries in ascending table ID, and each
// table's file streams inflated to the bytes of its files at backup time.
TEST_F(LocalBackupTest, AnOutsideReaderFindsEveryFieldAndTheFilesAtBackupTime) {
  TQRVLocalSessionManager* S = World(12);
  const FileBytes Before = TableFiles();
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  const uint32_t CheckSums[] = {FindTable(M, u"T")->CheckSum(), FindTable(M, u"B")->CheckSum()};
  CloseDatabase(*S, M);
  const TQRVBytes Signature = S->Settings()->SignatureDigest().AsBytes();
  const std::string Extensions[2][4] = {{".QRVTbl", ".QRVIdx"}, {".QRVTbl", ".QRVIdx", ".QRVBlb", ".QRVPbl"}};
  for (const int32_t Level : {0, 6}) {
    SCOPED_TRACE(Level);
    Backup(*S, Level);
    const PythonBackupDump Dump = ReadBackupWithPython(Native("cfg/files/Bk.QRVBkp"));
    ASSERT_EQ(Dump.Run.Status, 0) << Dump.Run.Output;
    const std::map<std::string, std::string> Expected = {
        {"header", std::to_string(BackupBytesReader(BackupBytes()).Int32())},
        {"signature", test::ToHex(std::string(Signature.begin(), Signature.end()))},
        {"description", "Nightly"},
        {"database", "D"},
        {"path", "D"},
        // The pinned clock, 2016-01-01 12:34:56.789, in engine milliseconds.
        {"created", std::to_string(735964LL * 86400000 + ((12 * 60 + 34) * 60 + 56) * 1000LL + 789)},
        {"user", "Administrator"},
        {"compression", std::to_string(Level)},
        {"includescatalog", "1"},
        {"catalogversion", "20500"},
        {"tables", "2"},
        {"checks", "1"},
    };
    for (const auto& [Field, Value] : Expected) EXPECT_EQ(Dump.Fields.count(Field) ? Dump.Fields.at(Field) : "?", Value) << Field;
    ASSERT_TRUE(Dump.Fields.count("catalog"));
    EXPECT_EQ(std::to_string(Dump.Fields.at("catalog").size() / 2), Dump.Fields.at("catalogsize"));
    EXPECT_EQ(Dump.End, static_cast<int64_t>(BackupBytes().size()));
    // Ascending table ID: T was created first.
    ASSERT_EQ(Dump.Tables.size(), 2u);
    const std::string Names[] = {"T", "B"};
    for (size_t I = 0; I < 2; ++I) {
      SCOPED_TRACE(Names[I]);
      const PythonBackupDump::Table& T = Dump.Tables[I];
      EXPECT_EQ(T.Name, Names[I]);
      EXPECT_EQ(T.CheckSum, CheckSums[I]);
      std::vector<std::string> Files;
      int64_t Size = 0;
      for (const std::string& Extension : Extensions[I]) {
        if (Extension.empty()) continue;
        ASSERT_TRUE(Before.count(Names[I] + Extension)) << Extension;
        Files.push_back(test::ToHex(Before.at(Names[I] + Extension)));
        Size += static_cast<int64_t>(Before.at(Names[I] + Extension).size());
      }
      EXPECT_EQ(T.Size, Size);
      EXPECT_EQ(T.Streams, static_cast<int32_t>(Files.size()));
      ASSERT_TRUE(Dump.Streams.count(Names[I]));
      EXPECT_TRUE(Dump.Streams.at(Names[I]) == Files) << "the streams differ from the files at backup time";
    }
  }
}

TEST_F(LocalBackupTest, CatalogOnlyWithoutCatalogHoldsNoTables) {
  TQRVLocalSessionManager* S = World(3);
  Backup(*S, 0, true, {}, false, true);
  const std::string Bytes = BackupBytes();
  BackupBytesReader R(Bytes);
  const int32_t H = R.Int32();
  R.Take(16);
  for (int I = 0; I < 3; ++I) R.Text();
  R.Int64();
  R.Text();
  EXPECT_EQ(R.Int32(), 0);
  EXPECT_EQ(R.Unsigned(1), 0u);
  EXPECT_EQ(R.Int32(), 0);
  EXPECT_EQ(R.Int32(), 0);
  // The checks of no table, and the header's.
  EXPECT_EQ(R.Unsigned(4), 0x43524351u);
  EXPECT_EQ(R.Int32(), 0);
  const size_t Checked = R.Position();
  EXPECT_EQ(R.Unsigned(4), test::EngineCRC32(Bytes, 0, Checked));
  EXPECT_EQ(R.Position(), Bytes.size());
  EXPECT_EQ(static_cast<size_t>(H) + 4, Bytes.size());
}

// ----------------------------------------------------------- round trip

class LocalBackupLevelTest : public LocalBackupTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LocalBackupLevelTest, RoundTripPutsBackTheFilesOfBackupTime) {
  const int32_t Level = GetParam();
  {
    TQRVLocalSessionManager* S = World(20);
    const FileBytes Before = TableFiles();
    const std::u16string RowsT = Contents(*S, u"T");
    const std::u16string RowsB = Contents(*S, u"B");
    Backup(*S, Level);
    ChangeRows(*S);
    ASSERT_NE(Contents(*S, u"B"), RowsB);
    Statuses.clear();
    const size_t EventsBefore = Events(*S).size();
    Restore(*S);
    EXPECT_EQ(Statuses, (Texts{u"Restoring the database D...", u"The database D was restored successfully"}));
    const FileBytes After = TableFiles();
    EXPECT_EQ(test::AdminTest::Names(After), test::AdminTest::Names(Before));
    for (const auto& [Name, Bytes] : Before) EXPECT_TRUE(After.count(Name) && After.at(Name) == Bytes) << Name;
    EXPECT_EQ(Contents(*S, u"T"), RowsT);
    EXPECT_EQ(Contents(*S, u"B"), RowsB);
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    EXPECT_FALSE(M.VerifyTable(u"T", false));
    EXPECT_FALSE(M.VerifyTable(u"B", false));
    CloseDatabase(*S, M);
    // Restored files are put in place, never created empty and reported.
    const std::vector<test::LoggedEvent> Logged = Events(*S);
    for (size_t I = EventsBefore; I < Logged.size(); ++I)
      EXPECT_EQ(Logged[I].Description.find(u"was not present on disk"), std::u16string::npos)
          << platform::Utf16ToUtf8(Logged[I].Description);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LocalBackupLevelTest, ::testing::Values(0, 1, 6, 9));

TEST_F(LocalBackupTest, WithoutUpdatesThePublishedLogComesBackEmpty) {
  TQRVLocalSessionManager* S = World(5);
  Backup(*S, 6, false);
  const std::u16string RowsB = Contents(*S, u"B");
  ChangeRows(*S);
  Restore(*S, {u"b"});
  EXPECT_EQ(Contents(*S, u"B"), RowsB);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"B"));
  EXPECT_EQ(T.PublishedUpdatesSize(), 0);
  CloseTable(T);
  EXPECT_FALSE(M.VerifyTable(u"B", false));
  CloseDatabase(*S, M);
  // T was not listed: it keeps its change.
  EXPECT_NE(Contents(*S, u"T").find(u"New;"), std::u16string::npos);
}

TEST_F(LocalBackupTest, AStrayBlobFileOfATableWithoutBlobColumnsGoes) {
  TQRVLocalSessionManager* S = World(2);
  Backup(*S);
  std::ofstream(Native("cfg/D/T.QRVBlb"), std::ios::binary) << "stray";
  Restore(*S);
  EXPECT_FALSE(Exists("cfg/D/T.QRVBlb"));
}

TEST_F(LocalBackupTest, EmptyDatabaseWithCatalogRestoresAnEqualCatalog) {
  TQRVLocalSessionManager* S = Admin();
  AddStore(*S, u"S", u"files");
  CreateDatabase(*S, u"D", u"D");
  CloseDatabase(*S, OpenDatabase(*S, u"D"));
  Backup(*S);
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  Restore(*S, {}, true, true);
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  EXPECT_EQ(M.Catalog()->DefaultSchema()->Tables().Count(), 0);
  CloseDatabase(*S, M);
  const std::string Restored = ReadText("cfg/D/QRVDatabase.QRVCat");
  EXPECT_EQ(Restored.size(), Catalog.size());
  // Byte for byte but for the file's update counter (4 bytes at 37), which
  // every write of the catalog advances so that other sessions reload it.
  constexpr size_t CounterAt = 37;
  ASSERT_GT(Catalog.size(), CounterAt + 4);
  ASSERT_EQ(Restored.size(), Catalog.size());
  EXPECT_EQ(test::ToHex(Restored.substr(0, CounterAt)), test::ToHex(Catalog.substr(0, CounterAt)));
  EXPECT_EQ(test::ToHex(Restored.substr(CounterAt + 4)), test::ToHex(Catalog.substr(CounterAt + 4)));
  EXPECT_EQ(BackupBytesReader(Restored, CounterAt).Int32(), BackupBytesReader(Catalog, CounterAt).Int32() + 1);
}

// -------------------------------------------------------------- refusals

TEST_F(LocalBackupTest, RefusalsChangeNothing) {
  TQRVLocalSessionManager* S = World(4);
  Backup(*S);
  const std::string Good = BackupBytes();
  ChangeRows(*S);
  const FileBytes Changed = TableFiles();
  // Offsets of the signature and of the first entry's checksum.
  BackupBytesReader R(Good);
  const int32_t H = R.Int32();
  const size_t SignatureAt = R.Position();
  R.Take(16);
  for (int I = 0; I < 3; ++I) R.Text();
  R.Int64();
  R.Text();
  R.Int32();
  R.Unsigned(1);
  R.Take(static_cast<size_t>(R.Int32()));
  R.Int32();
  R.Text();
  const size_t CheckSumAt = R.Position();
  struct Case {
    const char* Name;
    std::function<std::string(std::string)> Damage;
    std::function<void()> Run;
    int32_t Code;
    std::u16string Message;
  };
  const std::vector<Case> Cases = {
      {"signature", [&](std::string B) { B[SignatureAt] ^= 0x55; return B; }, [&] { Restore(*S); }, 1301,
       RestoreError(u"Invalid backup header signature")},
      // A backup of another definition of T: its checks match its bytes.
      {"version", [&](std::string B) { B[CheckSumAt] ^= 0x01; return test::ResealBackupHeader(B); },
       [&] { Restore(*S); }, 1301,
       RestoreError(u"The table T version in the backup does not match the version in the database catalog")},
      {"a byte of the header", [&](std::string B) { B[CheckSumAt] ^= 0x01; return B; }, [&] { Restore(*S); }, 1301,
       RestoreError(u"Error reading the header from the backup")},
      {"a byte of a table's part", [&](std::string B) { B[static_cast<size_t>(H) + 4 + 8] ^= 0x20; return B; },
       [&] { Restore(*S); }, 1301, RestoreError(u"Error reading the table T from the backup")},
      {"named tables with the catalog", [](std::string B) { return B; }, [&] { Restore(*S, {u"T"}, true); }, 1301,
       RestoreError(u"Restoration of individual tables is not permitted when also restoring the database catalog")},
      {"header length past the end",
       [](std::string B) { B[3] = 0x7f; return B; }, [&] { Restore(*S); }, 1301,
       RestoreError(u"Error reading the header from the backup")},
      {"header length 0", [](std::string B) { std::memset(B.data(), 0, 4); return B; }, [&] { Restore(*S); }, 1301,
       RestoreError(u"Error reading the header from the backup")},
      {"entry offset past the end",
       [&](std::string B) { B[CheckSumAt + 4 + 7] = 0x40; return B; }, [&] { Restore(*S); }, 1301,
       RestoreError(u"Error reading the header from the backup")},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteBackupBytes(C.Damage(Good));
    Statuses.clear();
    const EQRVException E = Raised(C.Run);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    EXPECT_TRUE(TableFiles() == Changed);
  }
  // A backup without a catalog cannot give one back.
  Backup(*S, 6, true, {}, false);
  const EQRVException NoCatalog = Raised([&] { Restore(*S, {}, true); });
  EXPECT_EQ(NoCatalog.ErrorCode(), 1301);
  EXPECT_EQ(NoCatalog.ErrorMsg(), RestoreError(u"Cannot restore the catalog, the backup does not contain a catalog"));
}

TEST_F(LocalBackupTest, SessionStateRefusals) {
  TQRVLocalSessionManager* S = World(2);
  Backup(*S);
  // A table this session uses.
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
  EXPECT_EQ(Raised([&] { Restore(*S); }).ErrorCode(), 300);
  CloseTable(T);
  // In a transaction.
  M.StartTransaction({}, -1);
  const EQRVException InTransaction = Raised([&] { Backup(*S); });
  EXPECT_EQ(InTransaction.ErrorCode(), 404);
  M.Rollback();
  CloseDatabase(*S, M);
  // The Configuration database is a system database.
  EXPECT_EQ(Raised([&] { S->BackupDatabase(u"Configuration", u"Bk", u"S", {}, u"", 0, true, false, true); })
                .ErrorCode(),
            200);
  // A level zlib cannot take.
  EXPECT_EQ(Raised([&] { Backup(*S, 10); }).ErrorCode(), 1200);
  EXPECT_FALSE(Exists("cfg/files/Bk.Tmp"));
}

TEST_F(LocalBackupTest, RestoreRefusedWhileAnotherProcessHasTheDatabaseOpen) {
  TQRVLocalSessionManager* S = World(2);
  Backup(*S);
  auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
  ASSERT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
  ASSERT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  const FileBytes Before = TableFiles();
  EXPECT_EQ(Raised([&] { Restore(*S); }).ErrorCode(), 300);
  EXPECT_TRUE(TableFiles() == Before);
  ASSERT_EQ(Child->Ask("closedb D"), "ok");
  Restore(*S);
}

// ----------------------------------------------------------- entry points

// The session's BACKUP, RESTORE and COMPARE DATABASE: only a login is
// checked before the database is found; a system database is refused
// after the first status text, which the "did not complete" one follows.
TEST_F(LocalBackupTest, EntryPointsNeedALoginAndRefuseSystemDatabases) {
  TQRVLocalSessionManager* S = World(2);
  CreateDatabase(*S, u"E", u"E");
  TQRVLocalSessionManager* Out = OpenSession(u"Out");
  Record(*Out);
  const std::u16string NotLoggedIn = u"A user must be logged in in order to perform this operation ";
  const std::u16string SystemDatabase =
      u"This operation cannot be performed on the system database Configuration or any privileges granted to it";
  struct Case {
    const char* Name;
    std::function<void()> Run;
    int32_t Code;
    std::u16string Message;
    Texts Sent;
  };
  const std::vector<Case> Cases = {
      {"backup, no login", [&] { Backup(*Out); }, 500, NotLoggedIn + u"(BACKUP DATABASE D)", {}},
      {"restore, no login", [&] { Restore(*Out); }, 500, NotLoggedIn + u"(RESTORE DATABASE D)", {}},
      {"backup of Configuration",
       [&] { S->BackupDatabase(u"Configuration", u"Bk", u"S", {}, u"", 0, true, false, true); }, 200,
       SystemDatabase,
       {u"Backing up the database Configuration...", u"The back up of the database Configuration did not complete"}},
      {"restore of Configuration",
       [&] { S->RestoreDatabase(u"Configuration", u"Bk", u"S", {}, true, false, false); }, 200, SystemDatabase,
       {u"Restoring the database Configuration...", u"The restore of the database Configuration did not complete"}},
      {"compare from Configuration", [&] { S->CompareDatabase(u"Configuration", u"E", u';'); }, 200, SystemDatabase,
       {u"Comparing the database Configuration to the database E...",
        u"The comparison of the database Configuration to the database E did not complete"}},
      {"compare to Configuration", [&] { S->CompareDatabase(u"E", u"Configuration", u';'); }, 200, SystemDatabase,
       {u"Comparing the database E to the database Configuration...",
        u"The comparison of the database E to the database Configuration did not complete"}},
  };
  const std::string Config = ReadText("cfg/QRVConfig.QRVCfg");
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Statuses.clear();
    const EQRVException E = Raised(C.Run);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    EXPECT_EQ(Statuses, C.Sent);
  }
  EXPECT_FALSE(Exists("cfg/files/Bk.QRVBkp"));
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Config);
}

// Backing up and restoring ask for the database's own privileges, not
// for an administrator.
TEST_F(LocalBackupTest, TheBackupAndRestorePrivilegesSufficeWithoutAdministrator) {
  TQRVLocalSessionManager* S = World(3);
  const std::u16string BackedT = Contents(*S, u"T");
  AddUser(*S, u"Bob", u"BobPassword");
  S->GrantPrivilege(u"Bob", u"D", otDatabase, PrivilegeSelect);
  S->GrantPrivilege(u"Bob", u"S", otStore, PrivilegeSelect);
  TQRVLocalSessionManager* Bob = Admin(u"Bob", u"BobPassword");
  Statuses.clear();
  EQRVException E = Raised([&] { Backup(*Bob); });
  EXPECT_EQ(E.ErrorCode(), 503);
  EXPECT_EQ(E.ErrorMsg(), u"The current user does not have the proper privileges to perform this operation (BACKUP DATABASE D)");
  EXPECT_EQ(Statuses, (Texts{u"Backing up the database D...", u"The back up of the database D did not complete"}));
  EXPECT_FALSE(Exists("cfg/files/Bk.QRVBkp"));

  S->GrantPrivilege(u"Bob", u"D", otDatabase, PrivilegeBackup);
  Statuses.clear();
  Backup(*Bob);
  EXPECT_EQ(Statuses, (Texts{u"Backing up the database D...", u"The database D was backed up successfully"}));
  EXPECT_TRUE(Exists("cfg/files/Bk.QRVBkp"));
  ChangeRows(*S);

  E = Raised([&] { Restore(*Bob); });
  EXPECT_EQ(E.ErrorCode(), 503);
  EXPECT_EQ(E.ErrorMsg(), u"The current user does not have the proper privileges to perform this operation (RESTORE DATABASE D)");
  S->GrantPrivilege(u"Bob", u"D", otDatabase, PrivilegeRestore);
  Restore(*Bob);
  EXPECT_EQ(Contents(*S, u"T"), BackedT);
}

// ----------------------------------------------------------------- stops

TEST_F(LocalBackupTest, StoppedBackupLeavesTheOlderOne) {
  TQRVLocalSessionManager* S = World(30);
  Backup(*S);
  const std::string Older = BackupBytes();
  ChangeRows(*S);
  for (const int32_t StopAt : {1, 2, 4}) {
    SCOPED_TRACE(StopAt);
    int32_t Reports = 0;
    S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < StopAt; });
    Statuses.clear();
    EXPECT_NO_THROW(Backup(*S)) << "a stop is no failure";
    S->SetOnProgress(nullptr);
    EXPECT_EQ(Statuses, (Texts{u"Backing up the database D...", u"The back up of the database D did not complete"}));
    EXPECT_FALSE(Exists("cfg/files/Bk.Tmp"));
    EXPECT_TRUE(BackupBytes() == Older);
  }
}

TEST_F(LocalBackupTest, StoppedRestoreLeavesEachTableBeforeOrAsBackedUp) {
  TQRVLocalSessionManager* S = World(30);
  const std::u16string BackedT = Contents(*S, u"T");
  const std::u16string BackedB = Contents(*S, u"B");
  Backup(*S, 1);
  ChangeRows(*S);
  const std::u16string ChangedT = Contents(*S, u"T");
  const std::u16string ChangedB = Contents(*S, u"B");
  for (const int32_t StopAt : {1, 2, 3, 5}) {
    SCOPED_TRACE(StopAt);
    int32_t Reports = 0;
    S->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++Reports < StopAt; });
    Statuses.clear();
    Restore(*S);
    S->SetOnProgress(nullptr);
    EXPECT_EQ(Statuses, (Texts{u"Restoring the database D...", u"The restore of the database D did not complete"}));
    ExpectInterruptedRestoreCompletes(*S, BackedT, BackedB, ChangedT, ChangedB);
  }
}

// ----------------------------------------------------------------- damage

TEST_F(LocalBackupTest, DamagedBackupsFailOrRestoreNeverCrash) {
  TQRVLocalSessionManager* S = World(6);
  const std::u16string BackedT = Contents(*S, u"T");
  const std::u16string BackedB = Contents(*S, u"B");
  Backup(*S, 6);
  const std::string Good = BackupBytes();
  ChangeRows(*S);
  const std::u16string ChangedT = Contents(*S, u"T");
  const std::u16string ChangedB = Contents(*S, u"B");
  const uint32_t Seed = 93017;
  std::mt19937 Rng(Seed);
  const int32_t Rounds = test::Soak() ? 400 : 24;
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round));
    std::string Bad = Good;
    switch (Rng() % 3) {
      case 0:
        Bad.resize(Rng() % Good.size());
        break;
      case 1: {
        // Flips in the first kilobyte (the header and the first pieces).
        const size_t At = Rng() % std::min<size_t>(Good.size(), 1024);
        Bad[At] = static_cast<char>(Bad[At] ^ (1 << (Rng() % 8)));
        break;
      }
      default: {
        // An awkward 32-bit value over any aligned field.
        const size_t At = (Rng() % (Good.size() / 4)) * 4;
        const uint32_t Awkward[] = {0x80000000u, 0x7fffffffu, 0xffffffffu, 0x00010000u, 0x00010001u};
        const uint32_t V = Awkward[Rng() % 5];
        for (int I = 0; I < 4; ++I) Bad[At + I] = static_cast<char>(V >> (8 * I));
      }
    }
    WriteBackupBytes(Bad);
    try {
      Restore(*S);
    } catch (const EQRVException& E) {
      EXPECT_TRUE(E.ErrorCode() == 1301 || E.ErrorCode() == 100) << E.ErrorCode() << " " << platform::Utf16ToUtf8(E.ErrorMsg());
    }
    const std::u16string T = Contents(*S, u"T");
    const std::u16string B = Contents(*S, u"B");
    EXPECT_TRUE(T == ChangedT || T == BackedT);
    EXPECT_TRUE(B == ChangedB || B == BackedB);
    if (T != ChangedT || B != ChangedB) {
      WriteBackupBytes(Good);
      Restore(*S);
      ChangeRows(*S);
    }
  }
}

// ------------------------------------------------------------ interrupted

// The helper process (a session of its own) backs up or restores and
// kills itself at the n-th progress report.
std::unique_ptr<test::ChildProcess> BackupHelper(const std::string& ConfigFolder) {
  auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
  EXPECT_EQ(Child->Ask("open " + ConfigFolder).substr(0, 2), "ok");
  EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
  return Child;
}

TEST_F(LocalBackupTest, KilledBackupLeavesTheOlderOneRestorable) {
  TQRVLocalSessionManager* S = World(30);
  const std::u16string BackedT = Contents(*S, u"T");
  Backup(*S);
  const std::string Older = BackupBytes();
  ChangeRows(*S);
  for (const int32_t KillAt : {1, 4}) {
    SCOPED_TRACE(KillAt);
    auto Child = BackupHelper(Native("cfg"));
    EXPECT_EQ(Child->Ask("backup D Bk S " + std::to_string(KillAt)), "<helper gone>");
    Child.reset();
    EXPECT_TRUE(BackupBytes() == Older);
  }
  // The next backup replaces a ".Tmp" a killed one left.
  Restore(*S);
  EXPECT_EQ(Contents(*S, u"T"), BackedT);
  Backup(*S);
  EXPECT_FALSE(Exists("cfg/files/Bk.Tmp"));
}

TEST_F(LocalBackupTest, KilledRestoreLeavesEachTableBeforeOrAsBackedUp) {
  TQRVLocalSessionManager* S = World(30);
  const std::u16string BackedT = Contents(*S, u"T");
  const std::u16string BackedB = Contents(*S, u"B");
  Backup(*S, 1);
  ChangeRows(*S);
  const std::u16string ChangedT = Contents(*S, u"T");
  const std::u16string ChangedB = Contents(*S, u"B");
  for (const int32_t KillAt : {1, 3}) {
    SCOPED_TRACE(KillAt);
    auto Child = BackupHelper(Native("cfg"));
    EXPECT_EQ(Child->Ask("restore D Bk S " + std::to_string(KillAt)), "<helper gone>");
    Child.reset();
    ExpectInterruptedRestoreCompletes(*S, BackedT, BackedB, ChangedT, ChangedB);
  }
}

// Killed right after each rename of the swaps that put the tables' files
// in place: a table cut off inside its swap opens with 100 until REPAIR
// TABLE puts its moved files back; every table then reads as before or as
// backed up, and restoring again completes the restore.
TEST_F(LocalBackupTest, KilledAfterEachRenameOfARestoreEachTableIsBeforeOrAsBackedUp) {
  TQRVLocalSessionManager* S = World(8);
  const std::u16string BackedT = Contents(*S, u"T");
  const std::u16string BackedB = Contents(*S, u"B");
  Backup(*S, 1);
  ChangeRows(*S);
  const std::u16string ChangedT = Contents(*S, u"T");
  const std::u16string ChangedB = Contents(*S, u"B");
  // How many renames a whole restore makes.
  std::string Counted;
  {
    auto Child = BackupHelper(Native("cfg"));
    Counted = Child->Ask("restore D Bk S 0 0 1000000");
  }
  ASSERT_EQ(Counted.substr(0, 3), "ok ") << Counted;
  const int32_t Renames = std::stoi(Counted.substr(3));
  // Each kind of each table is moved aside and the copy's renamed in.
  ASSERT_GE(Renames, 12);
  EXPECT_EQ(Contents(*S, u"T"), BackedT);
  EXPECT_EQ(Contents(*S, u"B"), BackedB);
  // The same changes on the same files: the same rows as before.
  ChangeRows(*S);
  int32_t CutInsideASwap = 0;
  for (int32_t KillAfter = 1; KillAfter <= Renames; ++KillAfter) {
    SCOPED_TRACE("killed after rename " + std::to_string(KillAfter));
    {
      auto Child = BackupHelper(Native("cfg"));
      EXPECT_EQ(Child->Ask("restore D Bk S 0 0 " + std::to_string(KillAfter)), "<helper gone>");
    }
    int32_t Repaired = 0;
    for (const char16_t* Table : {u"T", u"B"}) {
      TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
      int32_t Code = 0;
      try {
        CloseTable(OpenTable(M, FindTable(M, Table)));
      } catch (const EQRVException& E) {
        Code = E.ErrorCode();
      }
      if (Code != 0) {
        EXPECT_EQ(Code, 100) << platform::Utf16ToUtf8(Table);
        // Files put back from the cut-off swap are the repair's finding.
        EXPECT_TRUE(M.RepairTable(Table, false)) << platform::Utf16ToUtf8(Table);
        ++Repaired;
      }
      CloseDatabase(*S, M);
    }
    // At most the one table whose swap was cut off.
    EXPECT_LE(Repaired, 1);
    CutInsideASwap += Repaired;
    ExpectInterruptedRestoreCompletes(*S, BackedT, BackedB, ChangedT, ChangedB);
  }
  EXPECT_GT(CutInsideASwap, 0) << "no kill fell inside a swap";
}

TEST_F(LocalBackupTest, ShortWritesOfAnotherProcessLeaveNoFileAndTheTablesAsBefore) {
  TQRVLocalSessionManager* S = World(30);
  Backup(*S);
  const std::string Older = BackupBytes();
  const int64_t HeaderEnd = 4 + BackupBytesReader(Older).Int32();
  ChangeRows(*S);
  const std::u16string ChangedT = Contents(*S, u"T");
  const std::u16string ChangedB = Contents(*S, u"B");
  ASSERT_GT(TableFiles().at("T.QRVTbl").size(), 20000u);
  const std::string Folder = Native("cfg") + "/D/";
  struct Case {
    std::string Command;
    std::string Reply;
  };
  const std::vector<Case> Cases = {
      {"backup D Bk S 0 100", "err 1300 Error backing up the database D (Error writing the header to the backup)"},
      {"backup D Bk S 0 " + std::to_string(HeaderEnd + 100),
       "err 1300 Error backing up the database D (Error writing the file " + Folder + "T.QRVTbl to the backup)"},
      {"restore D Bk S 0 20000", "err 1301 Error restoring the database D (Error writing the backup to the file "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Command);
    auto Child = BackupHelper(Native("cfg"));
    EXPECT_EQ(Child->Ask(C.Command).substr(0, C.Reply.size()), C.Reply);
    Child.reset();
    EXPECT_FALSE(Exists("cfg/files/Bk.Tmp"));
    EXPECT_TRUE(BackupBytes() == Older);
    EXPECT_EQ(Contents(*S, u"T"), ChangedT);
    EXPECT_EQ(Contents(*S, u"B"), ChangedB);
  }
  // Nothing of the copies is left beside the table's files.
  for (const auto& [Name, Bytes] : TableFiles()) EXPECT_TRUE(Name[0] == 'T' || Name[0] == 'B') << Name;
}

TEST_F(LocalBackupTest, AnInsertTriedDuringTheBackupLandsAfterItAndIsNotInIt) {
  TQRVLocalSessionManager* S = World(6);
  const std::u16string BackedT = Contents(*S, u"T");
  auto Child = BackupHelper(Native("cfg"));
  ASSERT_EQ(Child->Ask("opendb D"), "ok");
  bool Sent = false;
  S->SetOnProgress([&](int32_t, bool& Continue) {
    Continue = true;
    if (!Sent) Sent = Child->Send("insert D T During");
  });
  Backup(*S);
  S->SetOnProgress(nullptr);
  ASSERT_TRUE(Sent);
  // It waited for the backup's locks, or gave up on them.
  const std::string During = Child->Receive();
  EXPECT_TRUE(During == "ok" || During.substr(0, 8) == "err 300 ") << During;
  EXPECT_EQ(Child->Ask("closedb D"), "ok");
  Child.reset();
  Restore(*S);
  EXPECT_EQ(Contents(*S, u"T"), BackedT);
}

}  // namespace
}  // namespace local_backup_test
}  // namespace qrv
