// Table manager: the flush bracket, index creation and removal, large
// objects, session tables, on-demand Information tables, expressions that
// cannot be prepared, and the whole-file operations.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "engine/qrvrowlock.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvtempdir.h"
#include "qrvtablemgr_test_util.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexnav.h"

namespace qrv {
namespace {

using test::InsertVideo;
using test::MemoryTableSession;
using test::StreamBytes;
using test::TableSession;
using test::VideoKeys;

// Adds an index of Type on Column to Table's definition; its number.
int32_t AddIndex(TQRVBaseTable& Table, const std::u16string& Name, const std::u16string& Column,
                 int32_t Type = itIndex) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(Obj.get());
  Index->SetName(Name);
  Index->SetIndexType(Type);
  std::unique_ptr<TQRVConfigObject> ColumnObj = Index->IndexColumns().GetNewObject();
  static_cast<TQRVIndexColumn*>(ColumnObj.get())
      ->SetSourceColumn(static_cast<TQRVColumn*>(Table.Columns().FindByName(Column, true)));
  Index->IndexColumns().Add(std::move(ColumnObj));
  EnsureIndexPageSize(Table, *Index);
  Table.Indexes().Add(std::move(Obj));
  return Table.Indexes().Count() - 1;
}

// Gives row Number the name Name, as a cursor's update does.
void RenameVideo(TQRVTableManager& M, int32_t Number, const std::u16string& Name) {
  std::unique_ptr<TQRVRowsetRow> Row = M.CreateNewRow();
  auto Values = Create<TQRVRowsetRowValues>(M.GetRowsetManager());
  {
    TQRVTableReadScope Scope(M);
    M.CheckForChanges(false);
    ASSERT_TRUE(M.ReadRowByNumber(Number, *Row));
  }
  Values->SetRow(Row.get());
  Values->SetModified(false);
  Values->Items(M.Table()->Columns().FindByName(u"Name", true)->Position())->SetAsString(Name);
  int32_t Counter = Row->UpdateCounter();
  M.UpdateRow(*Values, Number, Row->Version(), Counter);
  Values->SetRow(nullptr);
}

class TableManagerFilesTest : public test::TempDirTest {};

TEST_F(TableManagerFilesTest, EveryFlushBracketsAllFilesPhaseByPhase) {
  MemoryTableSession S(Path("db"));
  TQRVTableManager* M = S.Open(S.F.VideoList());
  InsertVideo(*M, u"K0");
  S.Files.Log.Calls.clear();
  InsertVideo(*M, u"K1");
  // Both files marked (the Writing byte, then the new header) before any
  // buffer, both marks cleared after.
  EXPECT_EQ(S.Files.Log.Calls,
            (std::vector<std::string>{"mark", "header", "mark", "header", "run", "run", "mark", "mark"}));
  S.F.Session().SetFlushWrites(true);
  S.Files.Log.Calls.clear();
  InsertVideo(*M, u"K2");
  EXPECT_EQ(S.Files.Log.Folded(), "mark header mark header sync run sync mark sync");
  // A change that leaves the index as it was flushes the row file alone.
  S.F.Session().SetFlushWrites(false);
  S.Files.Log.Calls.clear();
  RenameVideo(*M, 2, u"Another name");
  EXPECT_EQ(S.Files.Log.Calls, (std::vector<std::string>{"mark", "header", "run", "mark"}));
  M->Close(false, true, true);
}

// A flush that runs out of space partway, at any of its writes (a header
// or a run, of either file), raises the file layer's error with the
// system's reason, and the row write is undone on disk too: the files hold
// what they held (but the update counter, which others watch), no Writing
// mark is left, and the table takes the row once there is room.
TEST_F(TableManagerFilesTest, AFlushOutOfSpaceIsUndoneOnDiskAtEveryWrite) {
  MemoryTableSession S(Path("db"));
  TQRVTableManager* M = S.Open(S.F.VideoList());
  for (const char16_t* Key : {u"K0", u"K1", u"K2"}) InsertVideo(*M, Key);
  const std::vector<TQRVTableFileManager*> Files = {M->GetRowsetManager(), M->GetIndexManager()};
  std::vector<std::string> Before;
  for (TQRVTableFileManager* File : Files) Before.push_back(StreamBytes(*File->FileStream()));
  // What every header write stamps anew: the update counter (41..44 of
  // every table file) and, in the row file, the time of the write (67..74).
  const auto Unstamped = [](std::string Bytes, bool RowFile) {
    Bytes.replace(41, 4, 4, '\0');
    if (RowFile) Bytes.replace(67, 8, 8, '\0');
    return Bytes;
  };
  int32_t Failures = 0;
  for (int32_t N = 1;; ++N) {
    SCOPED_TRACE(N);
    S.Files.Log.FailAt = N;
    std::string Raised;
    try {
      InsertVideo(*M, u"New");
    } catch (const EQRVException& E) {
      Raised = "#" + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.ErrorMsg());
    }
    S.Files.Log.FailAt = 0;
    if (Raised.empty()) break;
    ++Failures;
    EXPECT_TRUE(Raised == "#600 File manager error (Cannot write the file " +
                              platform::Utf16ToUtf8(Files[0]->FullFileName()) +
                              " (OS Error: No space left on device))" ||
                Raised == "#600 File manager error (Cannot write the file " +
                              platform::Utf16ToUtf8(Files[1]->FullFileName()) + " (OS Error: No space left on device))")
        << Raised;
    for (size_t I = 0; I < Files.size(); ++I)
      EXPECT_TRUE(Unstamped(StreamBytes(*Files[I]->FileStream()), I == 0) == Unstamped(Before[I], I == 0)) << "file " << I;
    EXPECT_EQ(VideoKeys(*M), u"K0,K1,K2");
  }
  // Both headers marked, the runs of both files, both headers cleared.
  EXPECT_GE(Failures, 6);
  EXPECT_EQ(VideoKeys(*M), u"K0,K1,K2,New");
  M->Close(false, true, true);
}

TEST_F(TableManagerFilesTest, CancelledIndexBuildLeavesTheIndexFileAsItWas) {
  MemoryTableSession S(Path("db"));
  TQRVBaseTable& T = S.F.VideoList();
  TQRVTableManager* M = S.Open(T);
  for (int I = 0; I < 20; ++I) InsertVideo(*M, u"K" + platform::Utf8ToUtf16(std::to_string(I)));
  const std::string Before = StreamBytes(*M->GetIndexManager()->FileStream());
  const int32_t N = AddIndex(T, u"ByName", u"Name");
  // The start of the run is announced first; the build's first report stops it.
  S.F.Session().ProgressAnswers = {true, false};
  EXPECT_FALSE(M->CreateIndex(N, false));
  EXPECT_TRUE(StreamBytes(*M->GetIndexManager()->FileStream()) == Before);
  EXPECT_FALSE(S.Files.FileExists(M->GetIndexManager()->FullBackupCopyFileName()));
  // Not cancelled: built; the copy stays for the caller to drop.
  EXPECT_TRUE(M->CreateIndex(N, false));
  EXPECT_NE(M->GetIndexManager()->IndexHeader(N).RootNumber, 0)
      << platform::Utf16ToUtf8(M->DumpIndex(N, true)) << " reports " << S.F.Session().ProgressReports.size()
      << " rows " << M->GetRowCount() << " ext " << M->GetIndexManager()->IndexHeader(N).ExternalKeys;
  M->Close(false, true, true);
}

TEST_F(TableManagerFilesTest, FullFileDuringTheBuildRaisesAndRestores) {
  MemoryTableSession S(Path("db"));
  TQRVBaseTable& T = S.F.VideoList();
  TQRVTableManager* M = S.Open(T);
  for (int I = 0; I < 20; ++I) InsertVideo(*M, u"K" + platform::Utf8ToUtf16(std::to_string(I)));
  TQRVFileStream& Index = *M->GetIndexManager()->FileStream();
  const std::string Before = StreamBytes(Index);
  const int32_t N = AddIndex(T, u"ByName", u"Name");
  S.Files.MaxFileSize = Index.Size();
  try {
    M->CreateIndex(N, false);
    FAIL() << "built past the file size limit";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 407);
  }
  S.Files.MaxFileSize = 2000000000;
  EXPECT_TRUE(StreamBytes(Index) == Before);
  EXPECT_FALSE(S.Files.FileExists(M->GetIndexManager()->FullBackupCopyFileName()));
  M->Close(false, true, true);
}

TEST_F(TableManagerFilesTest, RebuildAbsorbsOnlyDuplicateKeysAndOnlyWhenAsked) {
  MemoryTableSession S(Path("db"));
  TQRVBaseTable& T = S.F.VideoList();
  TQRVTableManager* M = S.Open(T);
  InsertVideo(*M, u"K1", u"Same");
  InsertVideo(*M, u"K2", u"Other");
  InsertVideo(*M, u"K3", u"Same");
  // Keys without a row ID, as a primary key's: equal names are equal keys.
  const int32_t N = AddIndex(T, u"NameKey", u"Name", itPrimaryKey);
  ASSERT_TRUE(M->CreateIndex(N, true));
  // Kept: the duplicate fails the rebuild, which puts the index file back.
  M->BeginAlterIndex(N);
  try {
    M->EndAlterIndex(N, false);
    FAIL() << "a duplicate key was accepted";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 601);
  }
  EXPECT_FALSE(M->IndexBuildDeletedRows());
  EXPECT_EQ(VideoKeys(*M), u"K1,K2,K3");
  // Asked to remove duplicate rows: the later row goes.
  M->BeginAlterIndex(N);
  EXPECT_TRUE(M->EndAlterIndex(N, true));
  EXPECT_TRUE(M->IndexBuildDeletedRows());
  EXPECT_EQ(VideoKeys(*M), u"K1,K2");
  M->ForceClose();
}

TEST_F(TableManagerFilesTest, ClosingInATransactionReleasesEveryRowLock) {
  TableSession S(Path("db"));
  TQRVTableManager* M = S.Open();
  InsertVideo(*M, u"K1");
  InsertVideo(*M, u"K2");
  TQRVRowsetManager& Rows = *M->GetRowsetManager();
  const std::u16string RowFile = Rows.FullFileName();
  int64_t Primary = 0, Secondary = 0;
  Rows.RowLockOffsets(1, Primary, Secondary);
  S.Table().StartTransaction();
  M->StartTransaction(true);
  // Row 1 held by a cursor, row 2 kept for the transaction.
  ASSERT_TRUE(Rows.LockRow(1));
  M->RowLocks()->Add(this, 1, true);
  ASSERT_TRUE(Rows.LockRow(2));
  M->TransactionRowLocks()->Add(M, 2, true);
  EXPECT_TRUE(test::BytesLocked(RowFile, Primary, 1));
  M->Rollback();
  // The transaction's end frees the deferred lock only.
  EXPECT_TRUE(test::BytesLocked(RowFile, Primary, 1));
  EXPECT_FALSE(test::BytesLocked(RowFile, Primary + 1, 1));
  M->ForceClose();
  S.Table().EndTransaction();
  EXPECT_FALSE(test::BytesLocked(RowFile, Primary, 2));
  if (Secondary != 0) {
    EXPECT_FALSE(test::BytesLocked(RowFile, Secondary, 2));
  }
}

TEST_F(TableManagerFilesTest, DroppingIndexZeroRenumbersTheNavigators) {
  MemoryTableSession S(Path("db"));
  TQRVBaseTable& T = S.F.VideoList();
  TQRVTableManager* M = S.Open(T);
  ASSERT_TRUE(M->CreateIndex(AddIndex(T, u"ByName", u"Name"), true));
  ASSERT_TRUE(M->CreateIndex(AddIndex(T, u"ByChannel", u"Channel"), true));
  ASSERT_EQ(M->IndexNavigatorCount(), 3);
  ASSERT_TRUE(M->DropIndex(0, true));
  ASSERT_EQ(M->IndexNavigatorCount(), 2);
  EXPECT_EQ(M->KeyValuesCount(), 2);
  EXPECT_EQ(M->IndexNavigator(0)->IndexNumber(), 0);
  EXPECT_EQ(M->IndexNavigator(1)->IndexNumber(), 1);
  M->ForceClose();
}

TEST_F(TableManagerFilesTest, LargeObjectsAreStoredAsZlibStreamsAndEmptyOnesNotAtAll) {
  MemoryTableSession S(Path("db"));
  TQRVBaseTable& T = S.F.VideoList();
  {
    std::unique_ptr<TQRVConfigObject> Obj = T.Columns().GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(u"Cover");
    Column->SetDataType(dtLargeObject);
    Column->SetSubType(subBLOB);
    Column->SetOldPosition(-1);
    T.Columns().Add(std::move(Obj));
    T.Columns().Validate();
    T.Compile();
    T.Decompile();
    T.SetCheckSum();
  }
  TQRVTableManager* M = S.Open(T);
  ASSERT_TRUE(M->HasBlobColumns());
  TQRVBlobManager& Blobs = *M->GetBlobManager();
  ASSERT_TRUE(Blobs.Opened()) << M->FileSet().size() << " " << Blobs.FullFileName().size();

  TQRVMemoryStream Empty(0);
  int32_t Block = 0, Size = -1;
  M->WriteBlobStream(1, Block, Empty, 6, Size);
  EXPECT_EQ(Block, 0);
  EXPECT_EQ(Size, 0);
  EXPECT_EQ(Blobs.LastNumber(), 0);

  std::vector<uint8_t> Data(10000);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>((I * 7 + I / 100) % 251);
  TQRVMemoryStream Value(0);
  Value.Write(Data.data(), static_cast<int32_t>(Data.size()));
  M->WriteBlobStream(1, Block, Value, 6, Size);
  EXPECT_NE(Block, 0);
  EXPECT_GT(Size, 0);
  EXPECT_LT(Size, 10000);
  M->Flush();

  TQRVMemoryStream Stored(0);
  M->ReadBlobStream(1, Block, Stored, false);
  ASSERT_EQ(Stored.Size(), Size);
  std::vector<uint8_t> Unpacked(20000);
  uLongf UnpackedSize = Unpacked.size();
  ASSERT_EQ(uncompress(Unpacked.data(), &UnpackedSize, Stored.Memory(), static_cast<uLong>(Stored.Size())), Z_OK);
  Unpacked.resize(UnpackedSize);
  EXPECT_EQ(Unpacked, Data);

  TQRVMemoryStream Back(0);
  M->ReadBlobStream(1, Block, Back, true);
  ASSERT_EQ(Back.Size(), 10000);
  EXPECT_EQ(std::vector<uint8_t>(Back.Memory(), Back.Memory() + Back.Size()), Data);
  M->Close(false, true, true);
}

TEST_F(TableManagerFilesTest, SessionTableFilesGoWithTheirManager) {
  TableSession S(Path("db"));
  S.F.Session().Settings()->SetTempTablesPath(Path("temp"));
  S.F.Files()->CreatePath(Path("temp"));
  TQRVBaseTable& T = S.Table();
  T.SetTemporaryForSession(true);
  TQRVTableManager* M = S.Open();
  const std::u16string Rows = M->GetRowsetManager()->FullFileName();
  const std::u16string Indexes = M->GetIndexManager()->FullFileName();
  InsertVideo(*M, u"K1");
  M->Close(false, true, true);
  EXPECT_TRUE(S.F.Files()->FileExists(Rows));
  EXPECT_TRUE(S.F.Files()->FileExists(Indexes));
  S.Managers().Remove(&T);
  EXPECT_FALSE(S.F.Files()->FileExists(Rows));
  EXPECT_FALSE(S.F.Files()->FileExists(Indexes));
  T.SetTemporaryForSession(false);
}

TEST_F(TableManagerFilesTest, InformationTableIsFilledOnceWhileLoaded) {
  MemoryTableSession S(Path("db"));
  TQRVCatalog& Catalog = S.Database.Vostrel().Catalog();
  TQRVSchema& Information = *Catalog.InformationSchema();
  std::unique_ptr<TQRVConfigObject> Obj = Information.Tables().GetNewObject(S.F.Vostrel().CurrentUser());
  auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
  Table->SetName(u"TableColumns");
  Table->SetInternalName(u"TableColumns");
  Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  test::FillVideoList(*Table);
  Information.Tables().Add(std::move(Obj));
  Table->SetCheckSum();

  int32_t Fills = 0;
  S.Database.OnLoadInformationTable = [&](TQRVTableManager& M) {
    ++Fills;
    InsertVideo(M, u"Row" + platform::Utf8ToUtf16(std::to_string(Fills)));
  };
  TQRVTableManager* M = S.Open(*Table);
  ASSERT_TRUE(M->InformationSchema());
  EXPECT_EQ(VideoKeys(*M), u"Row1");
  EXPECT_TRUE(Table->TableLoaded());
  EXPECT_EQ(VideoKeys(*M), u"Row1");
  EXPECT_FALSE(M->CheckForChanges(false));
  EXPECT_EQ(Fills, 1);
  // Closing forgets the rows were loaded; the next read fills again.
  M->Close(false, true, true);
  EXPECT_FALSE(Table->TableLoaded());
  M = S.Open(*Table);
  VideoKeys(*M);
  EXPECT_EQ(Fills, 2);
  M->Close(false, true, true);
}

TEST_F(TableManagerFilesTest, DefaultTheEvaluatorRefusesFailsTheOpenCleanly) {
  TableSession S(Path("db"));
  TQRVBaseTable& T = S.Table();
  auto* Channel = static_cast<TQRVColumn*>(T.Columns().FindByName(u"Channel", true));
  Channel->SetDefaulted(true);
  Channel->DefaultExpr()->SetExpression(u"'none'");
  T.Columns().Validate();
  S.F.Evaluator().Refuse = true;
  try {
    S.Open();
    FAIL() << "opened with a default that cannot be evaluated";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_NE(E.ErrorMsg().find(u"The expression cannot be evaluated"), std::u16string::npos)
        << platform::Utf16ToUtf8(E.ErrorMsg());
  }
  EXPECT_EQ(S.Managers().Get(&T, false), nullptr);
  EXPECT_EQ(test::LockedRangesText(S.F.Database().LockManager()->FullFileName(), 8192, 1LL << 40), "");
  // Nothing of the table stays open: its files can be deleted.
  S.F.Files()->DeleteFile(S.TablePath(u".QRVTbl"));
  S.F.Files()->DeleteFile(S.TablePath(u".QRVIdx"));
  EXPECT_FALSE(S.F.Files()->FileExists(S.TablePath(u".QRVTbl")));
  S.F.Evaluator().Refuse = false;
  Channel->SetDefaulted(false);
  T.Columns().Validate();
}

TEST_F(TableManagerFilesTest, RenameBackupCopiesAndDrop) {
  TableSession S(Path("db"));
  TQRVTableManager* M = S.Open();
  InsertVideo(*M, u"K1");
  const std::string Rows = test::FileBytes(S.TablePath(u".QRVTbl"));
  // A copy of the open files, then more rows, then the copy back.
  M->CreateBackupCopy(false, true, true, true, true);
  EXPECT_TRUE(test::FileBytes(S.TablePath(u".QRVTbl.Old")) == Rows);
  InsertVideo(*M, u"K2");
  M->RestoreBackupCopy(false, true, true, true, true);
  M->ReloadFiles();
  EXPECT_TRUE(test::FileBytes(S.TablePath(u".QRVTbl")) == Rows);
  EXPECT_EQ(VideoKeys(*M), u"K1");
  M->DropBackupCopy();
  EXPECT_FALSE(S.F.Files()->FileExists(S.TablePath(u".QRVTbl.Old")));
  M->Close(false, true, true);

  // On closed files: by renaming.
  M->CreateBackupCopy(true, true, true, true, true);
  EXPECT_FALSE(S.F.Files()->FileExists(S.TablePath(u".QRVTbl")));
  EXPECT_TRUE(test::FileBytes(S.TablePath(u".QRVTbl.Old")) == Rows);
  M->RestoreBackupCopy(true, true, true, true, true);
  EXPECT_TRUE(test::FileBytes(S.TablePath(u".QRVTbl")) == Rows);
  EXPECT_FALSE(S.F.Files()->FileExists(S.TablePath(u".QRVTbl.Old")));
  M->Rename(u"Renamed", true, false, true, true);
  EXPECT_TRUE(S.F.Files()->FileExists(S.F.Database().GetDatabasePath() + u"/Renamed.QRVTbl"));
  EXPECT_TRUE(S.F.Files()->FileExists(S.TablePath(u".QRVIdx")));
  M->Drop();
  EXPECT_FALSE(S.F.Files()->FileExists(S.TablePath(u".QRVIdx")));
  M->Drop();
}

}  // namespace
}  // namespace qrv
