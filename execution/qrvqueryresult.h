// The managers that tie result tables and views to the query manager.
//
//   TQRVQueryResultTableManager  the table manager the table-manager list
//                                makes for a table flagged as a result set:
//                                its update counter follows the sources of
//                                the query that fills it, so a cursor on a
//                                canned result notices when they change;
//   TQRVLocalViewQueryManager    the query of a view: storage's view
//                                manager drives it through the abstract
//                                TQRVViewQueryManager of storage/qrvviewmgr.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "execution/qrvquerymgr.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

class TQRVQueryResultTableManager : public TQRVTableManager {
 public:
  using TQRVTableManager::TQRVTableManager;

  // The query whose rows the table holds (not owned); nil when none.
  TQRVQueryManager* QueryManager() const { return FQueryManager; }
  void SetQueryManager(TQRVQueryManager* Value);

  // The table's own counter while the query fills it (or without a
  // query), else the sum of the query's sources' counters now.
  int32_t GetUpdateCounter() override;
  // Asked by hand (or for a view's query), brings the result up to date
  // and tells whether it was built again; otherwise False.
  bool CheckForChanges(bool ManualRefresh) override;
  // Counted, so that the batch's pace over a large result can be seen.
  void FlushBatchUpdate() override;
  int64_t BatchFlushCount() const { return FBatchFlushCount; }

 private:
  TQRVQueryManager* FQueryManager = nullptr;
  // The query is a view's: a step of its result cursor (which asks
  // whether the sources changed) brings the result up to date.
  bool FViewQuery = false;
  int64_t FBatchFlushCount = 0;
};

// Makes the table-manager list create TQRVQueryResultTableManager for
// result-set tables (idempotent).
void InstallQueryResultTableManagers();

class TQRVLocalViewQueryManager : public TQRVQueryManager, public TQRVViewQueryManager {
 public:
  // The view's query, run by the view manager's evaluator.
  explicit TQRVLocalViewQueryManager(TQRVViewManager& ViewManagerToUse);
  ~TQRVLocalViewQueryManager() override;

  TQRVViewManager* ViewManager() const { return FViewManager; }

  // --- TQRVQueryManager ------------------------------------------------------
  // The view's own indexes on the result table.
  void CreateResultIndexes() override;
  // Live: the base's cursor, recording the view manager. Canned: a
  // read-only cursor on the view manager itself, named after the view.
  TQRVLocalCursor* OpenResultCursor(std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                                    bool IndexedCursor) override;

  // --- TQRVViewQueryManager --------------------------------------------------
  void SetWantLiveResult(bool Value) override { TQRVQueryManager::SetWantLiveResult(Value); }
  void SetWantConstrained(bool Value) override { TQRVQueryManager::SetWantConstrained(Value); }
  void Prepare() override;
  void PrepareResult(bool WantLive) override;
  TQRVVirtualTableManager* ResultTableManager() override { return TQRVQueryManager::ResultTableManager(); }
  using TQRVQueryManager::Execute;
  TQRVCursor* Execute(bool GenerateCursor, std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                      bool IndexedCursor, bool& FoundChanges, bool ShowProgress) override;
  void PushFilterLayer(TQRVCursor& Cursor) override;
  void CloseResultTable() override { TQRVQueryManager::CloseResultTable(); }

 private:
  TQRVViewManager* FViewManager = nullptr;
};

}  // namespace qrv
