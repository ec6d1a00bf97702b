/*
 * Gives the query and script components their shared plumbing around a run. The connected
 * session's manager is looked up, and TQRVRunMessages binds the progress, status and log handlers
 * on it for the run. Those handlers are dropped when the binding object is destroyed.
 * ForEachSecondColumn drives a prepared statement's live result row by row.
 */
#include "components/qrvcomps_prepared.h"

#include <memory>
#include <utility>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"

namespace qrv {

// Any character at or below code 32 counts as blank, control characters included. An all-blank
// text gives an empty string.
std::u16string TrimSQLText(std::u16string_view Text) {
  size_t Begin = 0;
  size_t End = Text.size();
  while (Begin < End && Text[Begin] <= u' ') ++Begin;
  while (End > Begin && Text[End - 1] <= u' ') --End;
  return std::u16string(Text.substr(Begin, End - Begin));
}

TQRVSessionManager* RunSessionManager(const TQRVDBDataSet& DataSet) {
  TQRVSession* Session = DataSet.DBSession();
  return Session != nullptr && Session->Connected() ? Session->Handle() : nullptr;
}

TQRVRunMessages::TQRVRunMessages(TQRVSessionManager* Session, TQRVPreparedManager& Manager,
                                 TQRVProgressEvent Progress, TQRVStatusMessageEvent Status,
                                 TQRVLogMessageEvent Log)
    : FSession(Session) {
  Manager.SetWantProgress(static_cast<bool>(Progress));
  Manager.SetWantStatusMessages(static_cast<bool>(Status));
  Manager.SetWantLogMessages(static_cast<bool>(Log));
  // Without a session only the manager's switches change, and the destructor then clears nothing.
  if (FSession == nullptr) return;
  FSession->SetOnProgress(std::move(Progress));
  FSession->SetOnStatusMessage(std::move(Status));
  FSession->SetOnLogMessage(std::move(Log));
}

TQRVRunMessages::~TQRVRunMessages() { ClearRunMessages(FSession); }

void ClearRunMessages(TQRVSessionManager* Session) {
  if (Session == nullptr) return;
  Session->SetOnProgress(nullptr);
  Session->SetOnStatusMessage(nullptr);
  Session->SetOnLogMessage(nullptr);
}

void ForEachSecondColumn(TQRVDatabaseManager& Database, std::u16string_view Query,
                         const std::function<bool(const std::u16string& Name)>& Visit) {
  TQRVStatementManager* Statement = nullptr;
  TQRVCursor* Cursor = nullptr;
  // TFree holds references to both locals, so at scope exit it frees whatever they point to then.
  // That is null for any object not yet made when PrepareStatement or Execute throws.
  struct TFree {
    TQRVStatementManager*& Statement;
    TQRVCursor*& Cursor;
    ~TFree() {
      // The cursor first: the statement frees a result cursor it still
      // finds registered.
      FreeEngineObject(Cursor);
      FreeEngineObject(Statement);
    }
  } Free{Statement, Cursor};
  Statement = Database.PrepareStatement(Query);
  Statement->SetWantLiveResult(true);
  Cursor = Statement->Execute();
  // A null cursor means there is no result set, so nothing is visited.
  if (Cursor == nullptr) return;
  // One row buffer is reused for every row of the walk.
  std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(false);
  for (Cursor->First(); !Cursor->EoF(); Cursor->Next()) {
    Cursor->GetCurrentRow(*Row, false);
    // A row with fewer than two values is skipped rather than ending the walk.
    if (Row->Values().Count() > 1 && !Visit(Row->Values().Items(1)->AsString())) return;
  }
}

}  // namespace qrv
