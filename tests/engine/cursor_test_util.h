// An in-memory cursor for the tests of cursor rows and of the cursor's own
// routines: rows kept as cursor rows in a vector, large objects in a map
// of block numbers, computed columns evaluated as twice the first
// column, and every hook call counted.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"

namespace qrv::test {

class TTestCursor : public TQRVCursor {
 public:
  using TQRVCursor::TQRVCursor;

  // Adds columns with IDs 1, 2, … and lays the row out.
  void AddColumns(std::initializer_list<ColumnSpec> Specs) {
    for (const ColumnSpec& Spec : Specs) {
      TQRVColumn* Column = AddColumn(Columns(), Spec);
      Column->SetID(Columns().Count());
    }
    Columns().Validate();
  }

  // An index over the columns at the given positions.
  TQRVIndex* AddIndex(std::u16string_view Name, int32_t IndexType, std::initializer_list<int32_t> Positions,
                      std::initializer_list<int32_t> Collations = {}) {
    std::unique_ptr<TQRVConfigObject> Obj = Indexes().GetNewObject();
    auto* Index = static_cast<TQRVIndex*>(Obj.get());
    Index->SetName(Name);
    Index->SetIndexType(IndexType);
    Indexes().Add(std::move(Obj));
    auto Collation = Collations.begin();
    for (int32_t Position : Positions) {
      std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
      auto* Key = static_cast<TQRVIndexColumn*>(KeyObj.get());
      Index->IndexColumns().Add(std::move(KeyObj));
      Key->SetSourceColumn(Columns().GetColumn(Position));
      if (Collation != Collations.end()) Key->SetCollation(*Collation++);
    }
    return Index;
  }

  // Appends a stored row whose first column is RowID and whose next
  // INTEGER column, when there is one, is Value.
  void AddRow(int32_t RowID, int32_t Value) {
    auto Row = CreateRow(false);
    Row->Values().Items(0)->SetAsInteger(RowID);
    for (int32_t I = 1; I < Row->Values().Count(); ++I) {
      if (Columns().GetColumn(I)->DataType() != dtInteger) continue;
      Row->Values().Items(I)->SetAsInteger(Value);
      break;
    }
    Row->SetNumber(static_cast<int32_t>(Rows.size()) + 1);
    Row->Values().SetModified(false);
    Rows.push_back(std::move(Row));
  }

  void SetPos(int32_t Index) {
    Pos = Index;
    InternalBOF = InternalEOF = false;
    RefreshBOFEOF();
  }

  int32_t GetActiveIndex() override { return Active; }
  void SetActiveIndex(int32_t Value) override {
    ++SetActiveCalls;
    TQRVCursor::SetActiveIndex(Value);
    if (Value >= 0 && Value < Indexes().Count()) Active = Value;
  }
  bool GetRangeInEffect() override { return false; }
  TQRVKeyValues* GetRangeStartValues() override { return nullptr; }
  TQRVKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetInternalBOF() override { return InternalBOF; }
  bool GetInternalEOF() override { return InternalEOF; }
  bool GetFiltersInEffect() override { return false; }
  double GetFilterExecutionTime() override { return 0; }
  int32_t GetRowNumber() override {
    return Pos >= 0 && Pos < static_cast<int32_t>(Rows.size()) ? Rows[static_cast<size_t>(Pos)]->Number() : 0;
  }
  void SetRowNumber(int32_t Value) override { SetPos(Value - 1); }
  int32_t GetRowCount() override { return static_cast<int32_t>(Rows.size()); }
  int32_t GetTotalRowCount() override { return static_cast<int32_t>(Rows.size()); }
  void LoadCurrentRow(TQRVCursorRow& Row) override {
    ++LoadCalls;
    Row.Assign(*Rows[static_cast<size_t>(Pos)]);
  }
  // At either end the cursor stays on the row and sets the end's flag.
  void MoveNext() override {
    InternalBOF = false;
    if (Pos + 1 < static_cast<int32_t>(Rows.size()))
      ++Pos;
    else
      InternalEOF = true;
  }
  void MovePrior() override {
    InternalEOF = false;
    if (Pos > 0)
      --Pos;
    else
      InternalBOF = true;
  }
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream, bool /*Compressed*/) override {
    ++ReadBlobCalls;
    LastReadVersion = RowVersion;
    const std::vector<uint8_t>& Stored = Blobs[BlockNumber];
    Stream.SetPosition(0);
    Stream.Write(Stored.data(), std::min<int32_t>(static_cast<int32_t>(Stream.Size()), static_cast<int32_t>(Stored.size())));
  }
  void WriteBlobStream(int32_t /*RowVersion*/, int32_t& BlockNumber, int32_t& Size, int32_t /*BlobCompression*/,
                       TQRVMemoryStream& Stream) override {
    BlockNumber = NextBlock++;
    Size = static_cast<int32_t>(Stream.Size());
    Blobs[BlockNumber].assign(Stream.Memory(), Stream.Memory() + Size);
  }
  void EvaluateComputedColumn(TQRVExprToken* /*Tokens*/, TQRVRowValues& RowValues, TQRVValue& ResultValue) override {
    ++EvaluateCalls;
    if (OnEvaluate) {
      OnEvaluate(RowValues, ResultValue);
      return;
    }
    TQRVValue* First = RowValues.Items(0);
    if (First == nullptr || First->Null())
      ResultValue.SetNull(true);
    else
      ResultValue.SetAsInteger(First->AsInteger() * 2);
  }
  std::u16string GetCollationName(int32_t /*ID*/) override { return u""; }
  void First() override { SetPos(0); ApplyRowFilter(1); }
  void Next() override { MoveNext(); ApplyRowFilter(1); }
  void Prior() override { MovePrior(); ApplyRowFilter(2); }
  void Last() override { SetPos(static_cast<int32_t>(Rows.size()) - 1); ApplyRowFilter(2); }
  bool Refresh() override { return false; }
  void GetCurrentRow(TQRVCursorRow& CurrentRow, bool LockIt) override {
    LoadCurrentRow(CurrentRow);
    if (LockIt) LockRow(CurrentRow, 1, 0);
  }
  bool Insert(TQRVCursorRow& /*NewRow*/) override { CheckReadOnly(); return true; }
  bool Update(TQRVCursorRow& /*ExistingRow*/) override { CheckReadOnly(); return true; }
  bool Delete(TQRVCursorRow& /*ExistingRow*/) override { CheckReadOnly(); return true; }
  void Cancel(TQRVCursorRow& /*ExistingRow*/) override {}
  void Flush() override {}
  bool SetToBookmark(TQRVValues& /*BookmarkValues*/) override { return false; }
  void SetToSequenceNumber(int32_t Value) override { SetPos(Value - 1); }
  void SetToRowValues(TQRVValues& /*Values*/) override {}
  bool Locate(TQRVMappedCursorColumns& /*ColumnsToSearch*/, TQRVValues& /*ColumnValues*/, int32_t /*PartialLength*/,
              bool /*CaseInsensitive*/) override {
    return false;
  }
  bool Find(TQRVValues& /*Values*/, bool /*NearestMatch*/, bool /*CaseInsensitive*/) override { return false; }
  void SetRange(TQRVValues& /*StartValues*/, TQRVValues& /*EndValues*/) override {}
  void CancelRange() override {}
  void SetSequenceRange(int32_t /*StartSeqNumber*/, int32_t /*EndSeqNumber*/) override {}
  void CancelSequenceRange() override {}
  int32_t CreateFilter(std::u16string_view /*FilterExpression*/, bool /*CaseInsensitiveMatch*/,
                       bool /*NoPartialMatch*/, bool /*OptimizationCosts*/) override {
    return 0;
  }
  void DropFilter(int32_t /*FilterHandle*/) override {}
  void ActivateFilter(int32_t /*FilterHandle*/) override {}
  void DeactivateFilter(int32_t /*FilterHandle*/) override {}
  void LoadFromStream(TQRVStream& /*SourceStream*/, int64_t /*BytesToLoad*/) override { CheckReadOnly(); }
  void SaveToStream(TQRVStream& /*DestinationStream*/, bool /*WriteSize*/) override {}
  void Copy(TQRVCursor& /*DestinationCursor*/) override {}
  void Empty(bool /*IgnoreConstraints*/) override { CheckReadOnly(); }
  TQRVCursor* StartCachedUpdates() override { return this; }
  void ApplyCachedUpdates(bool /*IgnoreMissingUpdates*/) override {}
  void CancelCachedUpdates() override {}

  std::vector<std::unique_ptr<TQRVCursorRow>> Rows;
  int32_t Pos = 0;
  bool InternalBOF = false;
  bool InternalEOF = false;
  int32_t Active = -1;
  int32_t SetActiveCalls = 0;
  std::map<int32_t, std::vector<uint8_t>> Blobs;
  int32_t NextBlock = 1;
  int32_t ReadBlobCalls = 0;
  int32_t LastReadVersion = 0;
  int32_t EvaluateCalls = 0;
  std::function<void(TQRVRowValues&, TQRVValue&)> OnEvaluate;
  int32_t LoadCalls = 0;
};

// The error a damaged or short cursor-row stream gives, and the bytes of a
// memory stream written and read whole, for the row stream tests.
inline const std::u16string CursorStreamInvalid =
    u"An error occurred in the cursor stream (The stream data is truncated or invalid)";

inline std::vector<uint8_t> StreamContents(TQRVMemoryStream& S) {
  return std::vector<uint8_t>(S.Memory(), S.Memory() + S.Size());
}

inline void PutStream(TQRVMemoryStream& S, const std::vector<uint8_t>& B) {
  S.SetSize(0);
  if (!B.empty()) S.Write(B.data(), static_cast<int32_t>(B.size()));
  S.SetPosition(0);
}

}  // namespace qrv::test
