// A table for the row, BLOB and published-updates file tests: a real
// table definition on the table-file test owner, its three files, and the
// owner's row side (BLOB values go straight to the BLOB file, computed
// columns to a function of the test). Rows are written the way the table
// manager writes them: row ID and version from the row file's counters.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvfixedclock.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablefile_testowner.h"
#include "storage/table_file_test_util.h"
#include "helpers/qrvtestdata.h"

namespace qrv::test {

struct TTestColumn {
  std::u16string Name;
  int32_t DataType = 0;
  int32_t SubType = 0;
  int32_t Length = 0;
  bool Identity = false;
  int32_t Seed = 0;
  int32_t Increment = 1;
  bool Computed = false;
};

inline TTestColumn IntegerColumn(const std::u16string& Name, bool Identity, int32_t Seed, int32_t Increment) {
  return {Name, dtInteger, 0, 0, Identity, Seed, Increment, false};
}
inline TTestColumn VarCharColumn(const std::u16string& Name, int32_t Length) {
  return {Name, dtCharacter, subVariable, Length, false, 0, 1, false};
}
inline TTestColumn ComputedIntegerColumn(const std::u16string& Name) {
  return {Name, dtInteger, 0, 0, false, 0, 1, true};
}
inline TTestColumn BlobColumn(const std::u16string& Name) { return {Name, dtLargeObject, subBLOB, 0, false, 0, 1, false}; }

enum TRowFiles : int32_t { rfMemory = 0, rfDisk = 1, rfLargeDisk = 2 };

struct TRowTableSetup {
  int32_t CharacterSet = csAnsi;
  // The columns after "__RowID".
  std::vector<TTestColumn> Columns;
  bool System = false;
  int32_t BlobBlockSize = 4096;
  int32_t PublishBlockSize = 1024;
  TRowFiles Files = rfMemory;
};

struct TInserted {
  int32_t Number = 0;
  int32_t Version = 0;
  int32_t UpdateCounter = 0;
};

// A row as stored: its header fields and the first columns' values.
struct TStoredRow {
  uint8_t Status = 0;
  int32_t NextNumber = 0;
  int32_t Version = 0;
  int32_t UpdateCounter = 0;
  int32_t RowID = 0;
  int32_t Qty = 0;
  int32_t BlobBlock = 0;
  std::string Blob;
};

inline std::string KnownHex(const std::string& Name) {
  static const auto Cases = ReadHexRecordMap(::qrv::test::DataPath("rowfile_known.txt"));
  auto It = Cases.find({Name, 0});
  EXPECT_NE(It, Cases.end()) << Name;
  return It == Cases.end() ? std::string() : It->second;
}

class TRowTable : public TQRVRowsetOwner {
 public:
  // Files on memory, or on disk in Dir (created when missing).
  TRowTable(const TRowTableSetup& Setup, const std::string& Dir) : FSetup(Setup) {
    std::u16string DiskPath;
    if (Setup.Files != rfMemory) {
      std::filesystem::create_directories(Dir);
      DiskPath = platform::Utf8ToUtf16(Dir + "/");
    }
    Owner = std::make_unique<TestTableOwner>(DiskPath, u"T");
    if (Setup.Files == rfLargeDisk) Owner->Files = Owner->Engine.Engine->LargeOSFileManager();
    BuildTable();
    FRows = std::make_unique<TQRVRowsetManager>(Owner.get(), this);
    FBlobs = std::make_unique<TQRVBlobManager>(Owner.get(), this);
    FPublished = std::make_unique<TQRVPublishedUpdatesManager>(Owner.get(), this);
    Owner->TableFiles = {FRows.get(), FBlobs.get(), FPublished.get()};
  }
  ~TRowTable() override {
    Owner->TableFiles.clear();
    FNavigator.reset();
    FPublished.reset();
    FBlobs.reset();
    FRows.reset();
  }

  TQRVRowsetManager& Rows() { return *FRows; }
  TQRVBlobManager& Blobs() { return *FBlobs; }
  TQRVPublishedUpdatesManager& Published() { return *FPublished; }
  TQRVBaseTable& Table() { return *Owner->TableDef; }
  TQRVEngineManager& Engine() { return *Owner->Engine.Engine; }
  std::vector<TQRVTableFileManager*> Files() { return {FRows.get(), FBlobs.get(), FPublished.get()}; }

  void Create() {
    for (TQRVTableFileManager* F : Files()) F->CreateAndOpen();
  }
  void Open() {
    for (TQRVTableFileManager* F : Files()) F->Open();
  }
  void Flush() {
    for (TQRVTableFileManager* F : Files())
      if (F->Opened()) F->FlushHeader(false);
  }
  // Closes and opens every file: all caches start empty.
  void Reopen() {
    FNavigator.reset();
    for (TQRVTableFileManager* F : Files()) F->Close();
    Open();
  }

  std::vector<uint8_t> FileBytes(TQRVTableFileManager& File) {
    return ReadWholeFile(*Owner->Files, File.FullFileName());
  }
  std::string NativeFileName(TQRVTableFileManager& File) { return platform::Utf16ToUtf8(File.FullFileName()); }
  // Buffers of File still held by someone.
  int32_t HeldBuffers(TQRVTableFileManager& File) {
    int32_t Held = 0;
    for (TQRVTableFileBuffer* B = File.FirstBuffer(); B != nullptr; B = B->NextBuffer())
      if (B->UseCount() > 0) ++Held;
    return Held;
  }

  // Changes a stored row or block through the cache and flushes.
  void PatchRow(int32_t Number, const std::function<void(TQRVRowsetRow&)>& Change) {
    TQRVRowsetRow* Row = FRows->GetRow(Number, false, ReadDirectionForward, 1);
    Change(*Row);
    Row->SetModified(true);
    FRows->PutRow(Row);
    Flush();
  }
  void PatchBlock(TQRVChainFileManager& File, int32_t Number, const std::function<void(TQRVChainBlock&)>& Change) {
    TQRVChainBlock* Block = File.GetBlock(Number, false, 1);
    Change(*Block);
    Block->SetModified(true);
    File.PutBlock(Block);
    Flush();
  }
  void PatchBlock(int32_t Number, const std::function<void(TQRVChainBlock&)>& Change) {
    PatchBlock(*FBlobs, Number, Change);
  }

  // Row values over a private row buffer of their own, all NULL.
  struct TScratchValues {
    std::unique_ptr<TQRVRowsetRow> Row;
    std::unique_ptr<TQRVRowsetRowValues> Values;
    TQRVRowsetRowValues* operator->() const { return Values.get(); }
    TQRVRowsetRowValues& operator*() const { return *Values; }
  };
  TScratchValues NewValues() {
    TScratchValues Scratch{FRows->CreateNewRow(), qrv::Create<TQRVRowsetRowValues>(FRows.get())};
    Scratch.Values->SetRow(Scratch.Row.get());
    Scratch.Values->Clear();
    return Scratch;
  }

  // Writes a row: "__RowID" from the counter, then Qty, Name and (when the
  // table has one) the BLOB column; the row version from the counter.
  TInserted Insert(int32_t Qty, const std::u16string& Name, const std::string& Blob = std::string()) {
    auto Values = NewValues();
    Values->Items(0)->SetAsInteger(FRows->GetLastRowID());
    Fill(*Values, Qty, Name, &Blob);
    TInserted Result;
    Result.Version = FRows->GetLastVersion();
    Navigator().Insert(Result.Version, *Values, Result.UpdateCounter, Result.Number);
    return Result;
  }
  void Update(int32_t Number, int32_t Qty, const std::u16string& Name) {
    auto Values = CurrentValues(Number);
    Fill(*Values, Qty, Name, nullptr);
    int32_t Counter = 0;
    Navigator().Update(*Values, Number, Counter);
  }
  // Row Number's values as they stand now, to be written back later
  // (WriteBack), maybe after other writes.
  TScratchValues Copy(int32_t Number) { return CurrentValues(Number); }
  // Writes Values back as row Number with Qty and Name and, when given, a
  // new large object.
  void WriteBack(TScratchValues& Values, int32_t Number, int32_t Qty, const std::u16string& Name,
                 const std::string* Blob) {
    Fill(*Values, Qty, Name, Blob);
    int32_t Counter = 0;
    Navigator().Update(*Values, Number, Counter);
  }
  void Delete(int32_t Number) {
    auto Values = CurrentValues(Number);
    int32_t Counter = 0;
    Navigator().Delete(*Values, Number, Counter);
  }
  TStoredRow ReadRow(int32_t Number) {
    TStoredRow Stored;
    TQRVRowsetRow* Row = FRows->GetRow(Number, false, ReadDirectionForward, 1);
    Stored.Status = Row->Status();
    Stored.NextNumber = Row->NextNumber();
    Stored.Version = Row->Version();
    Stored.UpdateCounter = Row->UpdateCounter();
    Stored.RowID = Row->RowID();
    auto Values = qrv::Create<TQRVRowsetRowValues>(FRows.get());
    Values->SetRow(Row);
    try {
      if (!Values->Items(1)->Null()) Stored.Qty = Values->Items(1)->AsInteger();
      const int32_t Blob = BlobPosition();
      if (Blob >= 0) {
        Stored.BlobBlock = Values->RowValue(Blob)->BlobBlockNumber();
        if (Stored.Status == 0) Stored.Blob = BlobBytes(*Values->RowValue(Blob));
      }
    } catch (...) {
      Values->SetRow(nullptr);
      FRows->PutRow(Row);
      throw;
    }
    Values->SetRow(nullptr);
    FRows->PutRow(Row);
    return Stored;
  }

  // The bytes of a large-object value.
  static std::string BlobBytes(TQRVRowValue& Value) {
    TQRVMemoryStream* Stream = Value.BlobStream();
    return std::string(reinterpret_cast<const char*>(Stream->Memory()), static_cast<size_t>(Stream->Size()));
  }
  // How the session's log lines about File begin.
  std::u16string VerifyPrefix(TQRVTableFileManager& File) {
    return u"Verification error for the T table file " + File.FullFileName() + u" (";
  }

  // The session's log and status lines; progress answers.
  const std::vector<std::u16string>& LogLines() const { return Owner->Engine.Session->LogLines; }
  const std::vector<std::u16string>& StatusLines() const { return Owner->Engine.Session->StatusLines; }
  void ClearLog() {
    Owner->Engine.Session->LogLines.clear();
    Owner->Engine.Session->StatusLines.clear();
  }
  // The progress check answers True Count times, then False.
  void CancelProgressAfter(int32_t Count) {
    auto& Answers = Owner->Engine.Session->ProgressAnswers;
    Answers.assign(static_cast<size_t>(Count), true);
    Answers.push_back(false);
  }

  // --- The owner's row side ---
  [[noreturn]] void RaiseRowDeleted() override {
    throw EQRVException(1007, FormatMsg(Msg1007RowDeleted, {Table().GetTypeName(), Table().Name()}));
  }
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream, bool) override {
    BlobReads.push_back({RowVersion, BlockNumber});
    FBlobs->ReadStream(RowVersion, BlockNumber, Stream);
  }
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& Stream, int32_t,
                       int32_t& CompressedSize) override {
    CompressedSize = Stream.Size();
    // An empty value without a chain writes nothing.
    if (Stream.Size() == 0 && BlockNumber < 1) return;
    FBlobs->WriteStream(RowVersion, BlockNumber, Stream);
  }
  void ReleaseBlobChain(int32_t BlockNumber) override { ReleasedChains.push_back(BlockNumber); }
  void EvaluateComputedColumn(TQRVRowValues& Row, TQRVExprToken*, TQRVValue& ResultValue) override {
    ++ComputeCalls;
    if (Compute) Compute(Row, ResultValue);
  }

  struct TBlobRead {
    int32_t RowVersion;
    int32_t BlockNumber;
  };
  std::vector<TBlobRead> BlobReads;
  // The chains the navigator released, in order.
  std::vector<int32_t> ReleasedChains;
  std::function<void(TQRVRowValues& Row, TQRVValue& Result)> Compute;
  int32_t ComputeCalls = 0;

 private:
  // The definition lives in a catalog of the setup's character set, which
  // its columns' sizes follow.
  void BuildTable() {
    FConfig.SetCharacterSet(FSetup.CharacterSet);
    Owner->TableDef = std::make_unique<TQRVBaseTable>(&FConfig, nullptr, &FCatalog);
    TQRVBaseTable& T = *Owner->TableDef;
    T.SetName(u"T");
    T.SetSystemObject(FSetup.System);
    if (T.Columns().Count() == 0) T.CreateSystemColumns();
    for (const TTestColumn& Spec : FSetup.Columns) {
      std::unique_ptr<TQRVConfigObject> Obj = T.Columns().GetNewObject();
      auto* Column = static_cast<TQRVColumn*>(Obj.get());
      Column->SetName(Spec.Name);
      Column->SetDataType(Spec.DataType);
      Column->SetSubType(Spec.SubType);
      Column->SetLength(Spec.Length);
      if (Spec.Identity) {
        Column->SetIdentity(true);
        Column->SetSeedValue(Spec.Seed);
        Column->SetIncrementValue(Spec.Increment);
      }
      if (Spec.Computed) Column->SetComputed(true);
      T.Columns().Add(std::move(Obj));
    }
    T.Columns().Validate();
    T.SetRowsetRowSize(T.Columns().RowsetRowSize());
    T.SetBlobBlockSize(FSetup.BlobBlockSize);
    T.SetPublishBlockSize(FSetup.PublishBlockSize);
  }
  int32_t BlobPosition() {
    for (int32_t I = 0; I < Table().Columns().Count(); ++I)
      if (Table().Columns().GetColumn(I)->DataType() == dtLargeObject) return I;
    return -1;
  }
  void Fill(TQRVRowsetRowValues& Values, int32_t Qty, const std::u16string& Name, const std::string* Blob) {
    Values.Items(1)->SetAsInteger(Qty);
    if (Values.Count() > 2 && Table().Columns().GetColumn(2)->DataType() == dtCharacter)
      Values.Items(2)->SetAsString(Name);
    const int32_t Position = BlobPosition();
    if (Position >= 0 && Blob != nullptr) {
      TQRVMemoryStream* Stream = Values.RowValue(Position)->BlobStream();
      Stream->SetSize(0);
      Stream->Write(Blob->data(), static_cast<int32_t>(Blob->size()));
      Values.RowValue(Position)->SetModified(true);
    }
  }
  TScratchValues CurrentValues(int32_t Number) {
    TScratchValues Values = NewValues();
    TQRVRowsetRow* Row = FRows->GetRow(Number, false, ReadDirectionForward, 1);
    Values.Row->Assign(*Row);
    FRows->PutRow(Row);
    return Values;
  }
  TQRVRowsetNavigator& Navigator() {
    if (!FNavigator) FNavigator = std::make_unique<TQRVRowsetNavigator>(FRows.get());
    return *FNavigator;
  }

  // Header writes stamp the local time 2026-03-05 10:20:30.250.
  FixedClock FClock{{2026, 3, 4, 5, 10, 20, 30, 250}, {2026, 3, 4, 5, 9, 20, 30, 250}};
  TQRVScopedClockSource FClockScope{&FClock};
  TRowTableSetup FSetup;
  TQRVConfig FConfig;
  TQRVCatalog FCatalog{&FConfig};

 public:
  std::unique_ptr<TestTableOwner> Owner;

 private:
  std::unique_ptr<TQRVRowsetManager> FRows;
  std::unique_ptr<TQRVBlobManager> FBlobs;
  std::unique_ptr<TQRVPublishedUpdatesManager> FPublished;
  std::unique_ptr<TQRVRowsetNavigator> FNavigator;
};

}  // namespace qrv::test
