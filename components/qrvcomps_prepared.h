// What the query and script components share around a prepared statement
// or script: the SQL text list they watch, the session manager's message
// handlers bound for one run, and freeing prepared engine objects.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/qrvsession.h"

namespace qrv {

class TQRVDatabaseManager;
class TQRVDBDataSet;
class TQRVPreparedManager;

// The session manager of the dataset's session component while it is
// connected, else null.
TQRVSessionManager* RunSessionManager(const TQRVDBDataSet& DataSet);

// The text without the blanks and line breaks (codes 0 to 32) at its ends:
// the form in which the components compare an old and a new SQL text.
std::u16string TrimSQLText(std::u16string_view Text);

// Binds the session manager's progress, status and log handlers for one
// run of Manager: a handler is bound and the manager told to send those
// reports only where the component has an event for them; the others are
// cleared. Session may be null (a session that is not connected): only the
// manager's switches are set. The destructor clears all three handlers,
// however the run ends, so that no handler outlives the run and calls a
// component that may be gone by the next operation of the session.
class TQRVRunMessages {
 public:
  TQRVRunMessages(TQRVSessionManager* Session, TQRVPreparedManager& Manager, TQRVProgressEvent Progress,
                  TQRVStatusMessageEvent Status, TQRVLogMessageEvent Log);
  ~TQRVRunMessages();
  TQRVRunMessages(const TQRVRunMessages&) = delete;
  TQRVRunMessages& operator=(const TQRVRunMessages&) = delete;

  // Leaves the handlers bound (a debug run keeps them until it is ended).
  void Keep() { FSession = nullptr; }

 private:
  TQRVSessionManager* FSession = nullptr;
};

// Clears the session manager's progress, status and log handlers.
void ClearRunMessages(TQRVSessionManager* Session);

// Frees a prepared or opened engine object. Each one leaves the handle
// tables of its database and session itself as it goes: it is registered
// under a handle of each table, and only it knows both.
template <class T>
void FreeEngineObject(T*& Object) {
  T* Freed = Object;
  Object = nullptr;
  delete Freed;
}

// Runs Query on Database with a live result and hands Visit the text of
// the second column of each row (the name column of the system tables)
// until Visit answers False. The statement and cursor are freed however
// it ends.
void ForEachSecondColumn(TQRVDatabaseManager& Database, std::u16string_view Query,
                         const std::function<bool(const std::u16string& Name)>& Visit);

}  // namespace qrv
