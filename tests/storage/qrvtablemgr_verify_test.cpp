// Verification and repair of a table by its manager: the findings of the
// logical pass (string sizes, large-object references, constraints,
// index entries) with their log lines, what a repair mends, and keys that
// damage put on two rows or left stale in an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvprivileged.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvrowwrites_util.h"
#include "table_file_test_util.h"

namespace qrv::test::table_verify_test {
namespace {

using Lines = std::vector<std::u16string>;

class TableVerifyTest : public TempDirTest {
 protected:
  // K integer primary key, Code a unique key, Name an index, Note a
  // VARCHAR(10), D a large object.
  static TableSpec Spec(const std::u16string& Name) {
    TableSpec S;
    S.Name = Name;
    S.Integer(u"K").Required = true;
    S.VarChar(u"Code", 10);
    S.VarChar(u"Name", 20);
    S.VarChar(u"Note", 10);
    S.AddColumn(u"D", dtLargeObject, subBLOB, 0);
    S.Key(ctPrimaryKey, u"PK", {u"K"});
    S.Key(ctUnique, u"CodeKey", {u"Code"});
    S.Index(u"ByName", itIndex, {u"Name"});
    return S;
  }
  static void Insert(TQRVTableManager& M, int32_t K, const std::u16string& Code, int32_t BlobBytes = 0) {
    RowBuffer Row(M);
    Row[ColumnPosition(M, u"K")].SetAsInteger(K);
    Row[ColumnPosition(M, u"Code")].SetAsString(Code);
    Row[ColumnPosition(M, u"Name")].SetAsString(u"name " + Code);
    Row[ColumnPosition(M, u"Note")].SetAsString(u"note");
    if (BlobBytes > 0) {
      const std::string Blob(static_cast<size_t>(BlobBytes), static_cast<char>('a' + K % 26));
      TQRVMemoryStream* Stream = Row->RowValue(ColumnPosition(M, u"D"))->BlobStream();
      Stream->SetSize(0);
      Stream->Write(Blob.data(), static_cast<int32_t>(Blob.size()));
    }
    InsertValues(M, *Row);
  }
  // T open, holding Rows rows: K 1, 2, ... with codes C1, C2, ...
  static TQRVTableManager& OpenWithRows(StorageFixture& F, TQRVBaseTable& T, int32_t Rows) {
    TQRVTableManager& M = OpenTable(F, T);
    for (int32_t K = 1; K <= Rows; ++K) Insert(M, K, u"C" + IntToText(K));
    return M;
  }
  // Changes stored row Number in place, behind the indexes' back, and
  // writes the files.
  static void Damage(TQRVTableManager& M, int32_t Number,
                     const std::function<void(TQRVRowsetRow& Row, TQRVRowsetRowValues& Values)>& Change) {
    TQRVRowsetManager& Rows = *M.GetRowsetManager();
    {
      TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(Number, false, ReadDirectionNone, 1));
      auto Values = Create<TQRVRowsetRowValues>(&Rows);
      Values->SetRow(Row.Get());
      Change(*Row.Get(), *Values);
      Values->SetRow(nullptr);
      Row->SetModified(true);
    }
    M.MarkFilesModified();
    M.Flush();
  }
  // Verify as VERIFY (shared) or REPAIR (marked in repair, exclusive)
  // would; the finding lines it logged.
  static Lines Run(StorageFixture& F, TQRVBaseTable& T, bool Repair, bool& Found, bool StructureOnly = false) {
    ForceCloseTables(F);
    F.Session().LogLines.clear();
    if (Repair) T.StartRepair();
    TQRVTableManager& M = OpenTable(F, T, Repair ? ltExclusive : ltShared);
    Found = false;
    EXPECT_TRUE(M.Verify(Found, Repair, StructureOnly));
    M.Close(false, true, true);
    if (Repair) T.EndRepair();
    Lines Result;
    for (const std::u16string& Line : F.Session().LogLines)
      if (Line.rfind(u"Verification of", 0) != 0) Result.push_back(Line);
    return Result;
  }
  static std::u16string ColumnLine(const std::u16string& Column, const std::u16string& Detail, bool Fixed) {
    return u"Verification error for the column " + Column + u" in the T table (" + Detail + u") - " +
           (Fixed ? u"Fixed" : u"Not Fixed");
  }
  // Every live row's K in the order of index Index (checked against the
  // row itself), comma separated.
  static std::u16string Walk(TQRVTableManager& M, int32_t Index) {
    TQRVTableReadScope Scope(M);
    M.CheckForChanges(false);
    std::unique_ptr<TQRVRowsetRow> Row = M.CreateNewRow();
    auto Values = Create<TQRVRowsetRowValues>(M.GetRowsetManager());
    std::u16string Result;
    for (bool More = M.FirstRowByIndex(*Row, Index); More; More = M.NextRowByIndex(*Row, Index)) {
      EXPECT_NE(Row->Status(), TQRVRowsetRow::rsDeleted);
      Values->SetRow(Row.get());
      if (!Result.empty()) Result += u",";
      Result += Values->Items(ColumnPosition(M, u"K"))->AsString();
      Values->SetRow(nullptr);
    }
    return Result;
  }
  static int32_t NoteOffset(TQRVBaseTable& T) {
    return static_cast<TQRVColumn*>(T.Columns().FindByName(u"Note", true))->RowOffset();
  }
  static int32_t RowCount(TQRVTableManager& M) {
    TQRVTableReadScope Scope(M);
    M.CheckForChanges(false);
    return M.GetRowCount();
  }
  // The free list's rows from its head.
  static std::vector<int32_t> FreeList(TQRVTableManager& M) {
    TQRVRowsetManager& Rows = *M.GetRowsetManager();
    std::vector<int32_t> Result;
    for (int32_t N = Rows.RawNextFreeNumber(); N > 0 && Result.size() < 100;) {
      Result.push_back(N);
      TQRVBufferHold<TQRVRowsetRow> Row(Rows, Rows.GetRow(N, false, ReadDirectionNone, 1));
      EXPECT_EQ(Row->Status(), TQRVRowsetRow::rsDeleted) << N;
      N = Row->NextNumber();
    }
    return Result;
  }
};

TEST_F(TableVerifyTest, LargeObjectReferencesAreCheckedAndCutLoose) {
  struct Case {
    const char* Name;
    // Row 2's block number and size made from row 1's start block.
    std::function<void(TQRVRowValue& D, int32_t Row1Block)> Damage;
    std::u16string Detail;
    bool ReadsEmpty;
    // Row 2's own chain is named by no row any more: its blocks belong on
    // the free list, which a repair gives them.
    bool Orphaned;
  };
  const std::vector<Case> Cases = {
      {"two rows on one start block", [](TQRVRowValue& D, int32_t B) { D.SetBlobBlockNumber(B); },
       u"Invalid BLOB block number in the row 2 (1)", true, true},
      {"a continuation block", [](TQRVRowValue& D, int32_t B) { D.SetBlobBlockNumber(B + 1); },
       u"Invalid BLOB block number in the row 2 (0)", true, true},
      {"beyond the file", [](TQRVRowValue& D, int32_t) { D.SetBlobBlockNumber(999); },
       u"Invalid BLOB block number in the row 2 (999)", true, true},
      {"a stored size the chain does not have", [](TQRVRowValue& D, int32_t) { D.SetBlobSize(7); },
       u"Invalid BLOB size in the row 2 (300)", false, false},
  };
  for (const Case& C : Cases) {
    for (bool Repair : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Repair ? " repaired" : ""));
      StorageFixture F(Path(std::string(C.Name).substr(0, 8) + (Repair ? "r" : "v")));
      TQRVBaseTable& T = *CreateTable(F, Spec(u"T"));
      TQRVTableManager& M = OpenTable(F, T);
      // Row 1's value spans several blocks; row 2's is 300 bytes.
      Insert(M, 1, u"A", 20000);
      Insert(M, 2, u"B", 300);
      int32_t Row1Block = 0;
      Damage(M, 1, [&](TQRVRowsetRow&, TQRVRowsetRowValues& V) {
        Row1Block = V.RowValue(ColumnPosition(M, u"D"))->BlobBlockNumber();
      });
      ASSERT_EQ(Row1Block, 1);
      Damage(M, 2, [&](TQRVRowsetRow&, TQRVRowsetRowValues& V) { C.Damage(*V.RowValue(ColumnPosition(M, u"D")), Row1Block); });
      bool Found = false;
      Lines Expected{ColumnLine(u"D", C.Detail, Repair)};
      if (C.Orphaned)
        Expected.push_back(u"Verification error for the T table file " + M.GetBlobManager()->FullFileName() +
                           u" (Invalid free BLOB block list pointer (0)) - " + (Repair ? u"Fixed" : u"Not Fixed"));
      EXPECT_EQ(Run(F, T, Repair, Found), Expected);
      EXPECT_TRUE(Found);
      TQRVTableManager& After = OpenTable(F, T);
      StoredRow One(After, 1), Two(After, 2);
      EXPECT_EQ(One->RowValue(ColumnPosition(After, u"D"))->BlobStream()->Size(), 20000);
      if (Repair) {
        EXPECT_EQ(Two->RowValue(ColumnPosition(After, u"D"))->BlobStream()->Size(), C.ReadsEmpty ? 0 : 300);
        EXPECT_EQ(Run(F, T, false, Found), Lines{});
        EXPECT_FALSE(Found);
      }
      ForceCloseTables(F);
    }
  }
}

// A row is named by its primary key's values; without a primary key, by
// its row number.
TEST_F(TableVerifyTest, OverlongStringIsReportedWithItsLengthAndCut) {
  for (bool PrimaryKey : {true, false}) {
    SCOPED_TRACE(PrimaryKey ? "named by its key" : "named by its number");
    StorageFixture F(Path(PrimaryKey ? "key" : "number"));
    TableSpec S = Spec(u"T");
    if (!PrimaryKey) S.Constraints.erase(S.Constraints.begin());
    TQRVBaseTable& T = *CreateTable(F, S);
    TQRVTableManager& M = OpenTable(F, T);
    Insert(M, 10, u"A");
    Insert(M, 20, u"B");
    // Twelve characters claimed in a VARCHAR(10)'s count.
    Damage(M, 2, [&](TQRVRowsetRow& Row, TQRVRowsetRowValues& V) {
      V.Items(ColumnPosition(M, u"Note"))->SetAsString(u"0123456789");
      uint8_t* Slot = Row.BufferStream().Memory() + NoteOffset(T);
      Slot[1] = 12;
      Slot[2] = 0;
    });
    const std::u16string Detail =
        std::u16string(u"Invalid string column size in the row ") + (PrimaryKey ? u"20" : u"2") + u" (12)";
    bool Found = false;
    EXPECT_EQ(Run(F, T, false, Found), (Lines{ColumnLine(u"Note", Detail, false)}));
    EXPECT_TRUE(Found);
    EXPECT_EQ(Run(F, T, true, Found), (Lines{ColumnLine(u"Note", Detail, true)}));
    TQRVTableManager& After = OpenTable(F, T);
    {
      StoredRow Two(After, 2);
      EXPECT_EQ(Two[ColumnPosition(After, u"Note")].AsString(), u"0123456789");
      const uint8_t* Slot = Two.Row->BufferStream().Memory() + NoteOffset(T);
      EXPECT_EQ(Slot[1], 10);
    }
    EXPECT_EQ(Run(F, T, false, Found), Lines{});
    EXPECT_FALSE(Found);
    ForceCloseTables(F);
  }
}

// A NOT NULL column with the engine's message (1004) or with its own code
// and message: a violation either way.
TEST_F(TableVerifyTest, RowBreakingAConstraintIsDeletedOnlyByARepair) {
  for (bool OwnMessage : {false, true}) {
    SCOPED_TRACE(OwnMessage ? "own message" : "engine message");
    StorageFixture F(Path(OwnMessage ? "own" : "engine"));
    TableSpec S = Spec(u"T");
    TableColumnSpec& Must = S.VarChar(u"Must", 10);
    Must.Required = true;
    if (OwnMessage) {
      Must.ErrorCode = 5000;
      Must.ErrorMessage = u"Must is needed";
    }
    TQRVBaseTable& T = *CreateTable(F, S);
    TQRVTableManager& M = OpenTable(F, T);
    for (int32_t K = 1; K <= 3; ++K) {
      RowBuffer Row(M);
      Row[ColumnPosition(M, u"K")].SetAsInteger(K);
      Row[ColumnPosition(M, u"Code")].SetAsString(u"C" + IntToText(K));
      Row[ColumnPosition(M, u"Must")].SetAsString(u"x");
      InsertValues(M, *Row);
    }
    Damage(M, 2, [&](TQRVRowsetRow&, TQRVRowsetRowValues& V) { V.Items(ColumnPosition(M, u"Must"))->SetNull(true); });
    const std::u16string Detail =
        OwnMessage ? u"Row 2 deleted (Vantrel Error #5000 Must is needed)"
                   : u"Row 2 deleted (Vantrel Error #1004 The column Must in the table T cannot be NULL)";
    bool Found = false;
    EXPECT_EQ(Run(F, T, false, Found), (Lines{u"Verification error for the T table (" + Detail + u") - Not Fixed"}));
    EXPECT_TRUE(Found);
    EXPECT_EQ(RowCount(OpenTable(F, T)), 3);
    EXPECT_EQ(Run(F, T, true, Found), (Lines{u"Verification error for the T table (" + Detail + u") - Fixed"}));
    TQRVTableManager& After = OpenTable(F, T);
    EXPECT_EQ(RowCount(After), 2);
    EXPECT_EQ(FreeList(After), std::vector<int32_t>{2});
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Walk(After, I), u"1,3") << I;
    EXPECT_EQ(Run(F, T, false, Found), Lines{});
    EXPECT_FALSE(Found);
    // The slot is used again.
    TQRVTableManager& Again = OpenTable(F, T);
    RowBuffer Row(Again);
    Row[ColumnPosition(Again, u"K")].SetAsInteger(4);
    Row[ColumnPosition(Again, u"Must")].SetAsString(u"y");
    EXPECT_EQ(InsertValues(Again, *Row).Number, 2);
    ForceCloseTables(F);
  }
}

TEST_F(TableVerifyTest, MissingIndexEntryIsFoundSilentlyAndRebuilt) {
  StorageFixture F(Path("db"));
  TQRVBaseTable& T = *CreateTable(F, Spec(u"T"));
  TQRVTableManager& M = OpenWithRows(F, T, 5);
  const int32_t ByName = T.Indexes().FindByName(u"ByName", true)->Position();
  {
    StoredRow Three(M, 3);
    M.DeleteIndexKey(*Three, 3, ByName);
    M.KeyValues(ByName)->DeleteAll();
  }
  M.MarkFilesModified();
  M.Flush();
  EXPECT_EQ(Walk(M, ByName), u"1,2,4,5");
  bool Found = false;
  EXPECT_EQ(Run(F, T, false, Found), Lines{});
  EXPECT_TRUE(Found);
  EXPECT_TRUE(T.Indexes().GetIndex(ByName)->RequiresRebuild());
  F.Session().StatusLines.clear();
  EXPECT_EQ(Run(F, T, true, Found), Lines{});
  EXPECT_TRUE(Found);
  const auto& Statuses = F.Session().StatusLines;
  EXPECT_NE(std::find(Statuses.begin(), Statuses.end(), u"Verifying the table T - Rebuilding index ByName..."),
            Statuses.end());
  EXPECT_EQ(std::count_if(Statuses.begin(), Statuses.end(),
                          [](const std::u16string& L) { return L.find(u"Rebuilding index") != std::u16string::npos; }),
            1);
  TQRVTableManager& After = OpenTable(F, T);
  EXPECT_EQ(Walk(After, ByName), u"1,2,3,4,5");
  EXPECT_FALSE(F.Files()->FileExists(After.GetIndexManager()->FullBackupCopyFileName()));
  EXPECT_EQ(Run(F, T, false, Found), Lines{});
  EXPECT_FALSE(Found);
  ForceCloseTables(F);
}

// Two rows forced onto one key: the repair keeps the first, and no index
// keeps an entry of the other. Over a sound index the key check finds
// the duplicate. Over an index file without entries it finds none, and
// the rebuild of the primary key deletes the row, whose entry the unique
// key, rebuilt before it, still holds: every index is built again, or
// that entry would point at whatever takes the slot next.
TEST_F(TableVerifyTest, DuplicateKeyKeepsOneRowAndNoIndexKeepsTheOther) {
  for (bool EmptyIndexes : {false, true}) {
    SCOPED_TRACE(EmptyIndexes ? "index file without entries" : "sound index file");
    StorageFixture F(Path(EmptyIndexes ? "empty" : "sound"));
    TableSpec S = Spec(u"T");
    // The unique key's index first, then the primary key's.
    if (EmptyIndexes) std::swap(S.Constraints[0], S.Constraints[1]);
    TQRVBaseTable& T = *CreateTable(F, S);
    TQRVTableManager& M = OpenTable(F, T);
    const std::u16string IndexFile = M.GetIndexManager()->FullFileName();
    const Bytes Empty = ReadWholeFile(*F.Files(), IndexFile);
    Insert(M, 1, u"A");
    Insert(M, 2, u"B");
    Insert(M, 3, u"C");
    Damage(M, 3, [&](TQRVRowsetRow&, TQRVRowsetRowValues& V) {
      if (EmptyIndexes)
        V.Items(ColumnPosition(M, u"K"))->SetAsInteger(1);
      else
        V.Items(ColumnPosition(M, u"Code"))->SetAsString(u"A");
    });
    if (EmptyIndexes) {
      ForceCloseTables(F);
      WriteWholeFile(*F.Files(), IndexFile, Empty);
    }
    bool Found = false;
    const Lines Logged = Run(F, T, true, Found);
    EXPECT_TRUE(Found);
    if (EmptyIndexes) {
      EXPECT_EQ(Logged, Lines{});
    } else {
      ASSERT_EQ(Logged.size(), 1u);
      EXPECT_EQ(Logged[0].rfind(u"Verification error for the T table (Row 3 deleted (Vantrel Error #1004 ", 0), 0u)
          << platform::Utf16ToUtf8(Logged[0]);
    }
    TQRVTableManager& After = OpenTable(F, T);
    EXPECT_EQ(RowCount(After), 2);
    EXPECT_EQ(FreeList(After), std::vector<int32_t>{3});
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Walk(After, I), u"1,2") << I;
    // A new row takes the slot and shows in every index once.
    Insert(After, 9, u"Z");
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Walk(After, I), u"1,2,9") << I;
    EXPECT_EQ(Run(F, T, false, Found), Lines{});
    EXPECT_FALSE(Found);
    ForceCloseTables(F);
  }
}

// A row deleted under an index write that was cut off: the index still
// has its entries and its pages look sound. The interrupted write alone
// has every index rebuilt from the rows.
TEST_F(TableVerifyTest, InterruptedIndexWriteHasEveryIndexRebuilt) {
  StorageFixture F(Path("db"));
  TQRVBaseTable& T = *CreateTable(F, Spec(u"T"));
  TQRVTableManager& M = OpenWithRows(F, T, 3);
  Damage(M, 2, [&](TQRVRowsetRow& Row, TQRVRowsetRowValues&) { M.DeleteRowInPlace(Row); });
  const std::u16string IndexFile = M.GetIndexManager()->FullFileName();
  ForceCloseTables(F);
  Bytes Index = ReadWholeFile(*F.Files(), IndexFile);
  Index[53] = 1;
  WriteWholeFile(*F.Files(), IndexFile, Index);
  bool Found = false;
  const Lines Logged = Run(F, T, true, Found);
  EXPECT_EQ(Logged, (Lines{u"Verification error for the T table file " + IndexFile + u" (Write interrupted) - Fixed"}));
  TQRVTableManager& After = OpenTable(F, T);
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Walk(After, I), u"1,3") << I;
  EXPECT_EQ(Run(F, T, false, Found), Lines{});
  EXPECT_FALSE(Found);
  ForceCloseTables(F);
}

// Entries an index holds beyond those of the live rows (of a row
// deleted behind the indexes' back, with no interrupted write to tell, or
// a second entry of a row) show in a walk of the index: reported through
// the rebuild they ask for, as a missing entry is.
TEST_F(TableVerifyTest, EntriesBeyondTheLiveRowsAreFoundAndRebuilt) {
  struct Case {
    const char* Name;
    std::function<void(TQRVTableManager& M, int32_t ByName)> Damage;
    std::u16string Walked;
  };
  const std::vector<Case> Cases = {
      {"a row deleted behind the indexes' back",
       [](TQRVTableManager& M, int32_t) {
         Damage(M, 2, [&](TQRVRowsetRow& Row, TQRVRowsetRowValues&) { M.DeleteRowInPlace(Row); });
       },
       u"1,3"},
      {"a second entry of a row",
       [](TQRVTableManager& M, int32_t ByName) {
         {
           StoredRow One(M, 1);
           One->Items(ColumnPosition(M, u"Name"))->SetAsString(u"another name");
           M.InsertIndexKey(*One, 1, ByName);
           M.KeyValues(ByName)->DeleteAll();
         }
         M.MarkFilesModified();
         M.Flush();
       },
       u"1,2,3"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StorageFixture F(Path(std::string(C.Name).substr(0, 8)));
    TQRVBaseTable& T = *CreateTable(F, Spec(u"T"));
    TQRVTableManager& M = OpenWithRows(F, T, 3);
    const int32_t ByName = T.Indexes().FindByName(u"ByName", true)->Position();
    C.Damage(M, ByName);
    bool Found = false;
    EXPECT_EQ(Run(F, T, false, Found), Lines{});
    EXPECT_TRUE(Found);
    EXPECT_TRUE(T.Indexes().GetIndex(ByName)->RequiresRebuild());
    EXPECT_EQ(Run(F, T, true, Found), Lines{});
    EXPECT_TRUE(Found);
    TQRVTableManager& After = OpenTable(F, T);
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Walk(After, I), C.Walked) << I;
    EXPECT_EQ(Run(F, T, false, Found), Lines{});
    EXPECT_FALSE(Found);
    ForceCloseTables(F);
  }
}

TEST_F(TableVerifyTest, StalePrimaryKeyEntryDeletesNoValidRow) {
  StorageFixture F(Path("db"));
  TQRVBaseTable& T = *CreateTable(F, Spec(u"T"));
  TQRVTableManager& M = OpenTable(F, T);
  Insert(M, 1, u"A");
  Insert(M, 2, u"B");
  // Row 1 now holds 9 and row 2 holds 1: the index still says 1 is row 1.
  Damage(M, 1, [&](TQRVRowsetRow&, TQRVRowsetRowValues& V) { V.Items(ColumnPosition(M, u"K"))->SetAsInteger(9); });
  Damage(M, 2, [&](TQRVRowsetRow&, TQRVRowsetRowValues& V) { V.Items(ColumnPosition(M, u"K"))->SetAsInteger(1); });
  bool Found = false;
  EXPECT_EQ(Run(F, T, true, Found), Lines{});
  EXPECT_TRUE(Found);
  TQRVTableManager& After = OpenTable(F, T);
  EXPECT_EQ(RowCount(After), 2);
  EXPECT_EQ(Walk(After, 0), u"1,9");
  EXPECT_EQ(Run(F, T, false, Found), Lines{});
  EXPECT_FALSE(Found);
  ForceCloseTables(F);
}

TEST_F(TableVerifyTest, RowFileStructureFindingsAreTheOnlyLinesOfAStructureCheck) {
  struct Case {
    const char* Name;
    // Applied to the closed row file's bytes.
    std::function<void(Bytes& File, int32_t HeaderArea, int32_t RowSize)> Damage;
    int32_t Rows;
    std::u16string Detail;
  };
  const std::vector<Case> Cases = {
      {"partial last row", [](Bytes& B, int32_t, int32_t Size) { B.resize(B.size() + static_cast<size_t>(Size) / 2); },
       2, u"Invalid row boundary detected"},
      {"no rows, NextNumber 5", [](Bytes& B, int32_t, int32_t) { PutInt32(B, 49, 5); }, 0,
       u"Invalid total row count (4)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    StorageFixture F(Path(std::string(C.Name).substr(0, 7)));
    TQRVBaseTable& T = *CreateTable(F, Spec(u"T"));
    TQRVTableManager& M = OpenWithRows(F, T, C.Rows);
    const std::u16string Name = M.GetRowsetManager()->FullFileName();
    const int32_t HeaderArea = M.GetRowsetManager()->AvailableHeaderSize();
    const int32_t RowSize = M.GetRowsetManager()->BufferSize();
    ForceCloseTables(F);
    Bytes File = ReadWholeFile(*F.Files(), Name);
    C.Damage(File, HeaderArea, RowSize);
    WriteWholeFile(*F.Files(), Name, File);
    bool Found = false;
    EXPECT_EQ(Run(F, T, false, Found, true),
              (Lines{u"Verification error for the T table file " + Name + u" (" + C.Detail + u") - Not Fixed"}));
    EXPECT_TRUE(Found);
    // A whole check finds the same; the repair mends it.
    EXPECT_EQ(Run(F, T, true, Found).front(),
              u"Verification error for the T table file " + Name + u" (" + C.Detail + u") - Fixed");
    EXPECT_EQ(Run(F, T, false, Found), Lines{});
    EXPECT_FALSE(Found);
  }
}

}  // namespace
}  // namespace qrv::test::table_verify_test
