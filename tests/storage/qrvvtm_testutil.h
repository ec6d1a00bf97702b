// Support of the virtual table manager tests: triggers built in memory with
// a token tree the scripted evaluator recognises by name, a table manager
// double that records what the public row operations ask of it, and row
// values over a buffer of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstream.h"
#include "sql/qrvexpr.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv::test {

// A trigger body the scripted evaluator runs: a ttTRIGGER node named after
// the trigger whose two arguments are the row variables OLDROW and NEWROW.
// The condition, when asked for, is a ttCONST node named "<name>:when".
inline TQRVTrigger* AddTestTrigger(TQRVVirtualTable& Table, const std::u16string& Name, int32_t ActionTime,
                                   int32_t ActionType, const std::vector<std::u16string>& UpdateOf = {},
                                   bool WithCondition = false,
                                   const std::vector<std::u16string>& OldRowColumns = {}) {
  std::unique_ptr<TQRVConfigObject> Obj = Table.Triggers().GetNewObject();
  auto* Trigger = static_cast<TQRVTrigger*>(Obj.get());
  Trigger->SetName(Name);
  Trigger->SetActionTime(ActionTime);
  Trigger->SetActionType(ActionType);
  for (const std::u16string& ColumnName : UpdateOf) {
    std::unique_ptr<TQRVConfigObject> Ref = Trigger->TriggerColumns().GetNewObject();
    static_cast<TQRVTriggerColumn*>(Ref.get())
        ->SetColumn(static_cast<TQRVColumn*>(Table.Columns().FindByName(ColumnName, true)));
    Trigger->TriggerColumns().Add(std::move(Ref));
  }
  auto* Body = new TQRVExprToken(ttTRIGGER, toNONE);
  Body->SetName(Name);
  auto* OldRow = new TQRVExprToken(ttROWVARIABLE, toNONE);
  OldRow->SetName(u"OLDROW");
  auto* NewRow = new TQRVExprToken(ttROWVARIABLE, toNONE);
  NewRow->SetName(u"NEWROW");
  Body->AddArgument(OldRow);
  Body->AddArgument(NewRow);
  Trigger->Definition().SetTokens(Body);
  FreeTokenTree(Body);
  if (WithCondition) {
    auto* When = new TQRVExprToken(ttCONST, toNONE);
    When->SetName(Name + u":when");
    When->SetDataType(4);  // Boolean
    When->SetTokenConstant(u"False");
    Trigger->ConditionExpr().SetTokens(When);
    FreeTokenTree(When);
  }
  TQRVTrigger* Added = static_cast<TQRVTrigger*>(Table.Triggers().Add(std::move(Obj)));
  // What compiling the body would have found read through OLDROW.
  for (const std::u16string& ColumnName : OldRowColumns)
    Added->ReferencedOldRowColumns().Add(Table.Columns().FindByName(ColumnName, true));
  return Added;
}

// The trigger a body token belongs to (its name), "" for another tree.
inline std::u16string TriggerNameOf(TQRVExprToken* Body) {
  return Body != nullptr && Body->TokenType() == ttTRIGGER ? Body->Name() : std::u16string();
}

// The row variables the scripted evaluator bound for a body.
inline TQRVExprToken* OldRowVariable(TQRVExprToken* Body) { return Body->ArgumentTokens(0); }
inline TQRVExprToken* NewRowVariable(TQRVExprToken* Body) { return Body->ArgumentTokens(1); }

// Row values over a zeroed buffer of the columns' row size.
class BufferRowValues : public TQRVRowValues {
 public:
  BufferRowValues(int32_t CharacterSet, TQRVColumns* Columns)
      : TQRVRowValues(CharacterSet, Columns, false), FBuffer(CharacterSet) {
    FBuffer.SetSize(Columns->RowsetRowSize());
  }
  void AfterConstruction() override {
    TQRVRowValues::AfterConstruction();
    SetBufferStream(&FBuffer);
    Clear();
  }
  void ReadBlobStream(int32_t, TQRVMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, int32_t&, int32_t, TQRVMemoryStream&) override {}
  void EvaluateComputedColumn(TQRVExprToken*, TQRVValue&) override {}
  TQRVRowValue& Column(const std::u16string& Name) {
    return *RowValue(Columns()->FindByName(Name, true)->Position());
  }

 private:
  TQRVMemoryStream FBuffer;
};

// A manager of a table that keeps no rows: every operation the public row
// operations call is recorded ("LockAndRefresh 7 F F T", "UpdateRow 7",
// ...) and may be scripted.
class RecordingTableManager : public TQRVVirtualTableManager {
 public:
  RecordingTableManager(TQRVStorageDatabaseManager* Database, TQRVVirtualTable* Table)
      : TQRVVirtualTableManager(Database, Table) {}

  std::vector<std::string> Calls;
  // Answer of LockAndRefresh (False: the owner held the row already).
  bool LockTaken = true;
  std::function<void()> OnInsertRow, OnUpdateRow, OnDeleteRow;

  static std::string Flag(bool Value) { return Value ? "T" : "F"; }

  TQRVRowsetManager* GetRowsetManager() override { return nullptr; }
  TQRVIndexManager* GetIndexManager() override { return nullptr; }
  TQRVBlobManager* GetBlobManager() override { return nullptr; }
  TQRVPublishedUpdatesManager* GetPublishedUpdatesManager() override { return nullptr; }
  int32_t GetRowCount() override { return 0; }
  int32_t GetPhysicalRowCount() override { return 0; }
  int32_t GetRowSize() override { return 0; }
  int32_t GetUpdateCounter() override { return 0; }
  int32_t GetBatchSize() override { return 0; }
  bool GetEncrypted() override { return false; }
  TQRVColumns* GetColumns() override { return &VirtualTable()->Columns(); }
  TQRVIndexes* GetIndexes() override { return &VirtualTable()->Indexes(); }

  void InsertRow(TQRVRowValues&, int32_t& RowNumber, int32_t&, int32_t&, bool) override {
    Calls.push_back("InsertRow");
    if (OnInsertRow) OnInsertRow();
    RowNumber = 1;
  }
  void UpdateRow(TQRVRowValues&, int32_t RowNumber, int32_t, int32_t&) override {
    Calls.push_back("UpdateRow " + std::to_string(RowNumber));
    if (OnUpdateRow) OnUpdateRow();
  }
  void DeleteRow(TQRVRowValues&, int32_t RowNumber, int32_t, int32_t&) override {
    Calls.push_back("DeleteRow " + std::to_string(RowNumber));
    if (OnDeleteRow) OnDeleteRow();
  }
  bool CheckForChanges(bool) override { return false; }
  void BeginBatchUpdate() override {}
  void FlushBatchUpdate() override {}
  void EndBatchUpdate() override {}
  void AbortBatchUpdate() override {}
  void Flush() override {}
  void Refresh(int32_t RowNumber, int32_t, int32_t, bool Skip, bool Force) override {
    Calls.push_back("Refresh " + std::to_string(RowNumber) + " " + Flag(Skip) + " " + Flag(Force));
  }
  bool LockAndRefresh(void*, int32_t RowNumber, int32_t, int32_t, bool Skip, bool Force, bool Keep) override {
    Calls.push_back("LockAndRefresh " + std::to_string(RowNumber) + " " + Flag(Skip) + " " + Flag(Force) + " " +
                    Flag(Keep));
    return LockTaken;
  }
  void CheckLockVisibility(int32_t, int32_t) override {}
  void Unlock(int32_t RowNumber) override { Calls.push_back("Unlock " + std::to_string(RowNumber)); }
  void UnlockAll(void*) override {}
  std::unique_ptr<TQRVRowsetRow> CreateNewRow() override { return nullptr; }
  TQRVRowsetRow* GetRow(int32_t, int32_t) override { return nullptr; }
  void PutRow(TQRVRowsetRow*) override {}
  bool CreateIndex(int32_t, bool) override { return true; }
  void BeginAlterIndex(int32_t) override {}
  bool EndAlterIndex(int32_t, bool) override { return true; }
  void CancelAlterIndex(int32_t) override {}
  bool DropIndex(int32_t, bool) override { return true; }
  void ReadBlobStream(int32_t, int32_t, TQRVMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TQRVMemoryStream&, int32_t, int32_t&) override {}
  void ReadPublishedUpdatesStream(int32_t&, TQRVMemoryStream&, bool) override {}
  void WritePublishedUpdatesStream(TQRVMemoryStream&, int32_t) override {}
};

}  // namespace qrv::test
