// Putting a copy's files in place of a table's, and the repair's first
// step that puts right what a swap (or the alteration around it) cut off
// by a killed process left: it never opens empty or as a mix of old and
// new files, and after the repair every row, large object and index walk
// is the old table's (or, once the change was final, the new one's).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvprivileged.h"
#include "foundation/qrverror.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvtesttext.h"
#include "storage/qrvrowwrites_util.h"
#include "table_file_test_util.h"

namespace qrv::test::table_swap_test {
namespace {

constexpr char16_t Password[] = u"Geheim!";

TableSpec Spec(const std::u16string& Name, bool Encrypted) {
  TableSpec S;
  S.Name = Name;
  S.Integer(u"K").Required = true;
  S.VarChar(u"Name", 30);
  S.AddColumn(u"D", dtLargeObject, subBLOB, 0);
  S.Key(ctPrimaryKey, u"PK", {u"K"});
  S.Index(u"ByName", itIndex, {u"Name"});
  S.Encrypted = Encrypted;
  return S;
}

// Rows of random keys, names and large objects (some empty, some over
// several blocks).
void Fill(TQRVTableManager& M, std::mt19937& Rng, int32_t Count) {
  std::map<int32_t, bool> Used;
  for (int32_t I = 0; I < Count; ++I) {
    int32_t K = 0;
    do K = static_cast<int32_t>(Rng() % 100000); while (Used[K]);
    Used[K] = true;
    RowBuffer Row(M);
    Row[ColumnPosition(M, u"K")].SetAsInteger(K);
    Row[ColumnPosition(M, u"Name")].SetAsString(u"n" + IntToText(static_cast<int32_t>(Rng() % 50)));
    const size_t Size = Rng() % 4 == 0 ? 0 : Rng() % 9000;
    std::string Blob(Size, '\0');
    for (char& C : Blob) C = static_cast<char>(Rng());
    if (Size > 0) {
      TQRVMemoryStream* Stream = Row->RowValue(ColumnPosition(M, u"D"))->BlobStream();
      Stream->SetSize(0);
      Stream->Write(Blob.data(), static_cast<int32_t>(Blob.size()));
    }
    InsertValues(M, *Row);
  }
}

// Every live row (key, name, large object) in physical order, then every
// index walked, as one text.
std::u16string Snapshot(TQRVTableManager& M) {
  TQRVTableReadScope Scope(M);
  M.CheckForChanges(false);
  std::u16string Text;
  TQRVRowsetManager& Rows = *M.GetRowsetManager();
  auto Values = Create<TQRVRowsetRowValues>(&Rows);
  const int32_t K = ColumnPosition(M, u"K"), N = ColumnPosition(M, u"Name"), D = ColumnPosition(M, u"D");
  for (int32_t I = 1; I <= Rows.LastNumber(); ++I) {
    TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(I, false, ReadDirectionNone, 0));
    if (Row->Status() == TQRVRowsetRow::rsDeleted) continue;
    Values->SetRow(Row.Get());
    TQRVMemoryStream& Blob = *Values->RowValue(D)->BlobStream();
    uint32_t Hash = 2166136261u;
    for (int32_t B = 0; B < Blob.Size(); ++B) Hash = (Hash ^ Blob.Memory()[B]) * 16777619u;
    Text += Values->Items(K)->AsString() + u":" + Values->Items(N)->AsString() + u":" + IntToText(Blob.Size()) +
            u"/" + IntToText(static_cast<int32_t>(Hash)) + u" ";
    Values->SetRow(nullptr);
  }
  std::unique_ptr<TQRVRowsetRow> Row = M.CreateNewRow();
  for (int32_t I = 0; I < M.Table()->Indexes().Count(); ++I) {
    Text += u"| ";
    for (bool More = M.FirstRowByIndex(*Row, I); More; More = M.NextRowByIndex(*Row, I)) {
      Values->SetRow(Row.get());
      Text += Values->Items(K)->AsString() + u" ";
      Values->SetRow(nullptr);
    }
  }
  return Text;
}

// The repair's way in: marked in repair, held exclusively; then the
// table manager's repair.
std::u16string Repair(StorageFixture& F, TQRVBaseTable& T, bool& Found) {
  T.StartRepair();
  struct TEnd {
    TQRVBaseTable& T;
    ~TEnd() { T.EndRepair(); }
  } End{T};
  TQRVTableManager& M = OpenTable(F, T, ltExclusive);
  Found = false;
  EXPECT_TRUE(M.Verify(Found, true, false));
  M.Close(false, true, true);
  return Snapshot(OpenTable(F, T));
}

EQRVException OpenError(StorageFixture& F, TQRVBaseTable& T) {
  try {
    OpenTable(F, T).Close(false, true, true);
  } catch (const EQRVException& E) {
    return E;
  }
  return EQRVException(0, u"");
}

// New made a copy of Old as a rebuild makes one: under Old's checksum.
void CopyOf(StorageFixture& F, TQRVBaseTable& Old, TQRVBaseTable& New) {
  VostrelDatabase& Db = F.Database().Vostrel();
  Db.Manager().BeginUpdate();
  New.AssignCheckSum(Old.CheckSum());
  Db.Manager().EndUpdate();
}

StorageFixtureOptions Build() { return StorageFixtureOptions{0, true, true}; }
StorageFixtureOptions Join() { return StorageFixtureOptions{0, true, false}; }

class TableSwapTest : public TempDirTest {
 protected:
  // Old and New of one definition in a new Vostrel database in Folder,
  // filled from Seed; their snapshots.
  void MakeTables(const std::string& Folder, bool Encrypted, uint32_t Seed, std::u16string& OldSnap,
                  std::u16string& NewSnap) {
    StorageFixture F(Path(Folder), Build());
    F.Session().Settings()->SetEncryptionPassword(Password);
    TQRVBaseTable& Old = *CreateTable(F, Spec(u"Old", Encrypted));
    TQRVBaseTable& New = *CreateTable(F, Spec(u"New", Encrypted));
    CopyOf(F, Old, New);
    std::mt19937 Rng(Seed);
    Fill(OpenTable(F, Old), Rng, 30);
    Fill(OpenTable(F, New), Rng, 25);
    OldSnap = Snapshot(OpenTable(F, Old));
    NewSnap = Snapshot(OpenTable(F, New));
    ASSERT_NE(OldSnap, NewSnap);
    ForceCloseTables(F);
  }
};

// Three kinds (rows, indexes, large objects): three moves aside, then
// three renames in. Killed after any of the first five, the table opens
// with 100 and the repair brings the old table back whole; after the
// sixth the swap is complete and the table is the new one.
TEST_F(TableSwapTest, KilledAfterAnyRenameTheTableNeverOpensMixed) {
  for (bool Encrypted : {false, true}) {
    const uint32_t Seed = 9001 + (Encrypted ? 1 : 0);
    const std::string Base = Encrypted ? "e" : "p";
    std::u16string OldSnap, NewSnap;
    MakeTables(Base, Encrypted, Seed, OldSnap, NewSnap);
    for (int32_t N = 1; N <= 6; ++N) {
      SCOPED_TRACE("seed " + std::to_string(Seed) + (Encrypted ? " encrypted" : " plain") + ", killed after rename " +
                   std::to_string(N));
      const std::string Folder = Base + std::to_string(N);
      std::filesystem::copy(Native(Base), Native(Folder), std::filesystem::copy_options::recursive);
      {
        ChildProcess Helper("qrvtablemgr_child");
        ASSERT_EQ(Helper.Ask("open " + Native(Folder)), "ok");
        EXPECT_EQ(Helper.Ask("swap " + std::to_string(N) + " Old New"), "<helper gone>");
      }
      StorageFixture F(Path(Folder), Join());
      F.Session().Settings()->SetEncryptionPassword(Password);
      TQRVBaseTable& Old = *FindTable(F, u"Old");
      if (N == 6) {
        EXPECT_EQ(Snapshot(OpenTable(F, Old)), NewSnap);
        ForceCloseTables(F);
        continue;
      }
      const EQRVException E = OpenError(F, Old);
      EXPECT_EQ(E.ErrorCode(), 100);
      EXPECT_EQ(E.ErrorMsg(),
                u"There is an error in the metadata for the table Old (A write operation did not complete and a "
                u"repair is required: run REPAIR TABLE \"Old\")");
      F.Session().LogLines.clear();
      bool Found = false;
      EXPECT_EQ(Repair(F, Old, Found), OldSnap);
      const std::u16string Ending = u"(The backup copy of an interrupted swap of the files was put back) - Fixed";
      ASSERT_FALSE(F.Session().LogLines.empty());
      const std::u16string& First = F.Session().LogLines.front();
      EXPECT_TRUE(First.size() > Ending.size() && First.substr(First.size() - Ending.size()) == Ending) << Utf8(First);
      ForceCloseTables(F);
      TQRVTableManager& After = OpenTable(F, Old);
      Found = false;
      EXPECT_TRUE(After.Verify(Found, false, false));
      EXPECT_FALSE(Found);
      ForceCloseTables(F);
    }
  }
}

// Memory files whose n-th rename is refused.
class RefusingMemoryFile : public TQRVMemoryFile {
 public:
  RefusingMemoryFile(TQRVFileManager* Owner, int32_t* Renames, int32_t* RefuseAt)
      : TQRVMemoryFile(Owner), FRenames(Renames), FRefuseAt(RefuseAt) {}
  void Rename(const std::u16string& NewFileName) override {
    if (++*FRenames == *FRefuseAt) throw Exception(u"The rename was refused");
    TQRVMemoryFile::Rename(NewFileName);
  }

 private:
  int32_t* FRenames;
  int32_t* FRefuseAt;
};

class RefusingFileManager : public TQRVMemoryFileManager {
 public:
  int32_t Renames = 0;
  int32_t RefuseAt = 0;
  std::unique_ptr<TQRVFile> CreateFileObject() override {
    return std::make_unique<RefusingMemoryFile>(this, &Renames, &RefuseAt);
  }
};

TEST_F(TableSwapTest, SwapLeavesBackupCopiesForTheCallerAndAFailurePutsEverythingBack) {
  StorageFixture F(Path("db"));
  RefusingFileManager Files;
  StorageDatabaseDouble Database(&F.Session(), &F.Database().Vostrel(), &Files);
  Database.SetTableManagers(Create<TQRVTableManagers>(&Database));
  TQRVTableManagers& Managers = *static_cast<TQRVTableManagers*>(Database.TableManagers());
  TQRVBaseTable& Old = *CreateTable(F, Spec(u"Old", false));
  TQRVBaseTable& New = *CreateTable(F, Spec(u"New", false));
  CopyOf(F, Old, New);
  auto Open = [&](TQRVBaseTable& T) -> TQRVTableManager& {
    return *static_cast<TQRVTableManager*>(Managers.Open(&T, ltShared));
  };
  std::mt19937 Rng(77);
  Fill(Open(Old), Rng, 10);
  Fill(Open(New), Rng, 12);
  const std::u16string OldSnap = Snapshot(Open(Old));
  const std::u16string NewSnap = Snapshot(Open(New));
  ForceCloseTables(Managers);
  TQRVTableManager& To = *Managers.GetTableManager(&Old, true);
  TQRVTableManager& From = *Managers.GetTableManager(&New, true);
  TQRVFreshFileSet OldFiles(To), NewFiles(From);
  for (const TQRVFreshFileSet* Set : {&OldFiles, &NewFiles})
    for (TQRVTableFileManager* File : Set->Files()) File->NameFile();

  // The fifth rename (the second kind renamed in) is refused.
  Files.RefuseAt = 5;
  EXPECT_THROW(To.SwapFiles(From, true, true, true, true), Exception);
  Files.RefuseAt = 0;
  for (TQRVTableFileManager* File : OldFiles.Files()) {
    EXPECT_TRUE(Files.FileExists(File->FullFileName())) << Utf8(File->FullFileName());
    EXPECT_FALSE(Files.FileExists(File->FullBackupCopyFileName())) << Utf8(File->FullFileName());
  }
  for (TQRVTableFileManager* File : NewFiles.Files()) EXPECT_TRUE(Files.FileExists(File->FullFileName()));
  EXPECT_EQ(Snapshot(Open(Old)), OldSnap);
  EXPECT_EQ(Snapshot(Open(New)), NewSnap);
  ForceCloseTables(Managers);

  Files.Renames = 0;
  To.SwapFiles(From, true, true, true, true);
  EXPECT_EQ(Files.Renames, 6);
  for (TQRVTableFileManager* File : OldFiles.Files()) EXPECT_TRUE(Files.FileExists(File->FullBackupCopyFileName()));
  for (TQRVTableFileManager* File : NewFiles.Files()) EXPECT_FALSE(Files.FileExists(File->FullFileName()));
  EXPECT_EQ(Snapshot(Open(Old)), NewSnap);
  ForceCloseTables(Managers);
  To.DropBackupCopy();
  for (TQRVTableFileManager* File : OldFiles.Files()) EXPECT_FALSE(Files.FileExists(File->FullBackupCopyFileName()));

  // A copy that lacks a file of a kind refuses before anything moves.
  Files.Renames = 0;
  EXPECT_THROW(To.SwapFiles(From, true, true, true, true), EQRVException);
  EXPECT_EQ(Files.Renames, 0);
  EXPECT_EQ(Snapshot(Open(Old)), NewSnap);
  ForceCloseTables(Managers);
  Database.FreeLists();
}

// An alteration that swapped only the index file and wrote the catalog:
// the index carries the new checksum over a backup copy of the old one,
// the rows still the old one. The repair writes the new checksum into the
// rows: the table is the new one.
TEST_F(TableSwapTest, AlterationCutOffAfterItsCatalogWriteIsFinished) {
  for (bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted ? "encrypted" : "plain");
    StorageFixture F(Path(Encrypted ? "e" : "p"));
    F.Session().Settings()->SetEncryptionPassword(Password);
    TQRVBaseTable& T = *CreateTable(F, Spec(u"T", Encrypted));
    std::mt19937 Rng(5);
    Fill(OpenTable(F, T), Rng, 20);
    const std::u16string Before = Snapshot(OpenTable(F, T));
    OpenTable(F, T).CreateBackupCopy(false, false, true, false, false);
    ForceCloseTables(F);
    const uint32_t Old = T.CheckSum();
    const uint32_t New = Old ^ 0x5A5A5A5Au;
    T.AssignCheckSum(New);
    TQRVTableManager& Closed = *static_cast<TQRVTableManagers*>(F.Database().TableManagers())->GetTableManager(&T, true);
    {
      TQRVFreshFileSet Files(Closed);
      Files.Files()[1]->WriteStoredCheckSum(New);
      uint32_t Sum = 0;
      ASSERT_TRUE(Files.Files()[1]->ReadStoredCheckSum(true, Sum));
      EXPECT_EQ(Sum, Old);
      ASSERT_TRUE(Files.Files()[0]->ReadStoredCheckSum(false, Sum));
      EXPECT_EQ(Sum, Old);
    }
    const EQRVException E = OpenError(F, T);
    EXPECT_EQ(E.ErrorCode(), 100);
    F.Session().LogLines.clear();
    bool Found = false;
    EXPECT_EQ(Repair(F, T, Found), Before);
    ASSERT_GE(F.Session().LogLines.size(), 2u);
    EXPECT_NE(F.Session().LogLines[0].find(u".QRVTbl (The table's checksum was written after an interrupted "
                                           u"alteration) - Fixed"),
              std::u16string::npos)
        << Utf8(F.Session().LogLines[0]);
    // The failed open took the manager away: a new one.
    TQRVFreshFileSet Files(*static_cast<TQRVTableManagers*>(F.Database().TableManagers())->GetTableManager(&T, true));
    uint32_t Sum = 0;
    ASSERT_TRUE(Files.Files()[0]->ReadStoredCheckSum(false, Sum));
    EXPECT_EQ(Sum, New);
    ForceCloseTables(F);
  }
}

TEST_F(TableSwapTest, WhatNoCopyCanExplainStillFails) {
  struct Case {
    const char* Name;
    int32_t Kind;  // the file removed, or whose checksum is changed
    bool Remove;
    int32_t Code;
  };
  const std::vector<Case> Cases = {
      {"rows missing", 0, true, 100},
      {"large objects missing", 2, true, 100},
      {"rows under a foreign checksum", 0, false, 100},
      // The index holds nothing the rows do not: made again and rebuilt.
      {"index missing", 1, true, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StorageFixture F(Path(std::string(C.Name).substr(0, 6) + std::to_string(C.Kind)));
    TQRVBaseTable& T = *CreateTable(F, Spec(u"T", false));
    std::mt19937 Rng(11);
    Fill(OpenTable(F, T), Rng, 12);
    const std::u16string Before = Snapshot(OpenTable(F, T));
    ForceCloseTables(F);
    {
      TQRVFreshFileSet Files(*static_cast<TQRVTableManagers*>(F.Database().TableManagers())->GetTableManager(&T, true));
      TQRVTableFileManager& File = *Files.Files()[static_cast<size_t>(C.Kind)];
      if (C.Remove)
        File.Drop();
      else
        File.WriteStoredCheckSum(T.CheckSum() + 1);
    }
    bool Found = false;
    if (C.Code == 0) {
      EXPECT_EQ(Repair(F, T, Found), Before);
      EXPECT_TRUE(Found);
    } else {
      T.StartRepair();
      try {
        OpenTable(F, T, ltExclusive);
        ADD_FAILURE() << "opened";
      } catch (const EQRVException& E) {
        EXPECT_EQ(E.ErrorCode(), C.Code);
      }
      T.EndRepair();
    }
    ForceCloseTables(F);
  }
}

}  // namespace
}  // namespace qrv::test::table_swap_test
