// The dataset bound to a database component by name: the database flags
// that open and release the database, and the name setters.
#include <exception>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_enginecall.h"
#include "components/qrvcomps_prepared.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvcursor.h"
#include "foundation/qrvcollate.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_strings.h"

namespace qrv {

TQRVDBDataSet::TQRVDBDataSet(host::TComponent* AOwner) : TQRVDataSet(AOwner) {}

TQRVDBDataSet::~TQRVDBDataSet() {
  // A cursor handed to OpenWithHandle that never became the dataset's.
  delete FExistingHandle;
  FExistingHandle = nullptr;
}

// Null whenever no database is held, which the flag methods keep true whenever the flag set is
// empty.
TQRVDatabaseManager* TQRVDBDataSet::DBHandle() const { return FDatabase != nullptr ? FDatabase->Handle() : nullptr; }

// The held database's session wins. Otherwise the session is looked up by name, where an empty
// name yields the default session. The default session is the last fallback and may itself be
// null.
TQRVSession* TQRVDBDataSet::DBSession() const {
  if (FDatabase != nullptr && FDatabase->Session() != nullptr) return FDatabase->Session();
  if (TQRVEngineInstance* Engine = EngineInstance())
    if (TQRVSession* Session = Engine->FindSession(FSessionName)) return Session;
  return DefaultSession();
}

// Raises when there is no engine instance or no session of that name. An empty name means the
// default session, and it raises too when there is none.
TQRVDatabase* TQRVDBDataSet::OpenDatabase() {
  TQRVSession* Session = RequireEngineInstance().GetSessionByName(FSessionName);
  return Session->OpenDatabase(FDatabaseName);
}

void TQRVDBDataSet::CloseDatabase(TQRVDatabase* Database) {
  // A null database, or one with no session, is left alone.
  if (Database != nullptr && Database->Session() != nullptr) Database->Session()->CloseDatabase(Database);
}

// Returns whether the flag was set before the call. The flags work as a shared hold on one
// database: the first flag added opens it and registers this dataset as a client, and removing the
// last flag releases it. For example, with dbfPrepared held, setting dbfOpened opens nothing, and
// clearing dbfOpened later leaves the database open for dbfPrepared.
bool TQRVDBDataSet::SetDBFlag(TQRVDatabaseFlag Flag, bool Value) {
  const bool Previous = FDatabaseFlags.Contains(Flag);
  if (Previous == Value) return Previous;
  if (Value) {
    if (FDatabaseFlags.Empty()) {
      TQRVDatabase* Database = OpenDatabase();
      // If registering fails, the database is closed again and the flag is not added, so a failed
      // call leaves both the flags and FDatabase as they were.
      try {
        Database->RegisterClient(this);
      } catch (...) {
        CloseDatabase(Database);
        throw;
      }
      // FDatabase is assigned only after registration succeeded, so it is never left pointing at a
      // database this dataset is not a client of.
      FDatabase = Database;
    }
    FDatabaseFlags.Include(Flag);
    return Previous;
  }
  FDatabaseFlags.Exclude(Flag);
  if (FDatabaseFlags.Empty()) {
    // The pointer is cleared before unregistering and closing, so an error from either still
    // leaves the dataset holding no database with an empty flag set.
    TQRVDatabase* Database = FDatabase;
    FDatabase = nullptr;
    if (Database != nullptr) {
      Database->UnRegisterClient(this);
      CloseDatabase(Database);
    }
  }
  return Previous;
}

void TQRVDBDataSet::OpenCursor(bool InfoQuery) {
  // The database is held before the base opens the cursor. An info query drops the hold again once
  // the cursor is open, so the database is not kept open for it.
  SetDBFlag(dbfOpened, true);
  try {
    TQRVDataSet::OpenCursor(InfoQuery);
  } catch (...) {
    // Errors from releasing the flag are swallowed so the caller sees the error from opening the
    // cursor.
    try {
      SetDBFlag(dbfOpened, false);
    } catch (...) {
    }
    throw;
  }
  if (InfoQuery) SetDBFlag(dbfOpened, false);
}

void TQRVDBDataSet::CloseCursor() {
  // Both steps always run. If both fail, the error from closing the cursor is the one rethrown.
  std::exception_ptr First;
  try {
    TQRVDataSet::CloseCursor();
  } catch (...) {
    First = std::current_exception();
  }
  try {
    SetDBFlag(dbfOpened, false);
  } catch (...) {
    if (!First) First = std::current_exception();
  }
  if (First) std::rethrow_exception(First);
}

TQRVCursor* TQRVDBDataSet::CreateHandle() {
  // Hands over a cursor only while OpenWithHandle is opening with one. The field is cleared, so
  // ownership passes to the caller and the destructor will not delete it.
  if (!FUseExistingHandle) return nullptr;
  TQRVCursor* Cursor = FExistingHandle;
  FExistingHandle = nullptr;
  return Cursor;
}

void TQRVDBDataSet::OpenWithHandle(TQRVCursor* Cursor) {
  // A null cursor means there is nothing to show, so only the hold on the database is dropped.
  if (Cursor == nullptr) {
    SetDBFlag(dbfOpened, false);
    return;
  }
  FUseExistingHandle = true;
  FExistingHandle = Cursor;
  try {
    Open();
  } catch (...) {
    // If CreateHandle already took the cursor, FExistingHandle is null here and the delete does
    // nothing.
    FUseExistingHandle = false;
    delete FExistingHandle;
    FExistingHandle = nullptr;
    throw;
  }
  FUseExistingHandle = false;
}

void TQRVDBDataSet::CloseDataSet() { Close(); }

bool TQRVDBDataSet::ClearsLastFlag(TQRVDatabaseFlag Flag, bool Value) const {
  // True only when the call would clear a set flag that is the last one left, that is, when it
  // would release the database. Flags {dbfPrepared} with Flag dbfPrepared and Value false give
  // true; flags {dbfPrepared, dbfOpened} give false.
  if (Value || !FDatabaseFlags.Contains(Flag)) return false;
  TQRVDatabaseFlags Rest = FDatabaseFlags;
  Rest.Exclude(Flag);
  return Rest.Empty();
}

void TQRVDBDataSet::SetPreparedFlag(bool Value, const std::function<void(bool)>& Step) {
  if (!Value) {
    CallEngineQuietAbort([&] {
      Step(false);
      SetDBFlag(dbfPrepared, false);
    });
    return;
  }
  // The flag is taken before Step runs, so the database is open while preparing. WasSet records
  // whether an earlier call already held it.
  const bool WasSet = SetDBFlag(dbfPrepared, true);
  try {
    Step(true);
  } catch (...) {
    try {
      // Only a hold that this call took is given back on failure.
      if (!WasSet) SetDBFlag(dbfPrepared, false);
    } catch (...) {
    }
    RaiseComponentError();
  }
}

void TQRVDBDataSet::ExecuteWithHandle(const std::function<TQRVCursor*()>& Run) {
  // The dataset must be inactive. The database stays held while Run executes, and OpenWithHandle
  // then either keeps the hold for the opened cursor or drops it when Run returned null.
  CheckInactive();
  SetDBFlag(dbfOpened, true);
  try {
    OpenWithHandle(Run());
  } catch (...) {
    try {
      SetDBFlag(dbfOpened, false);
    } catch (...) {
    }
    throw;
  }
}

void TQRVDBDataSet::AssignSQLLines(host::TStrings& Target, const host::TStrings& Value) {
  // The trimmed texts are compared, so a change only in leading or trailing whitespace, as
  // TrimSQLText treats it, neither closes the dataset nor assigns.
  if (TrimSQLText(Value.Text()) == TrimSQLText(Target.Text())) return;
  // While the form is loading, the dataset is not closed.
  if (!ComponentState().Contains(host::csLoading)) CloseDataSet();
  Target.BeginUpdate();
  try {
    Target.Assign(Value);
  } catch (...) {
    Target.EndUpdate();
    throw;
  }
  Target.EndUpdate();
}

void TQRVDBDataSet::SetDatabaseName(const std::u16string& Value) {
  // While loading, the name is stored with no checks.
  if (ComponentState().Contains(host::csLoading)) {
    FDatabaseName = Value;
    return;
  }
  // The name is compared case-insensitively. The held-database check runs after ReleasePrepared,
  // so it sees the state that call leaves.
  if (TextEqualsNoCase(Value, FDatabaseName)) return;
  CheckInactive();
  ReleasePrepared();
  if (FDatabase != nullptr) host::DatabaseError(std::u16string(SDatabaseOpen));
  FDatabaseName = Value;
  DataEvent(host::dePropertyChange);
}

void TQRVDBDataSet::SetSessionName(const std::u16string& Value) {
  if (ComponentState().Contains(host::csLoading)) {
    FSessionName = Value;
    return;
  }
  // Unlike the database name, the session name is compared case-sensitively, and there is no
  // held-database check.
  if (Value == FSessionName) return;
  CheckInactive();
  ReleasePrepared();
  FSessionName = Value;
  DataEvent(host::dePropertyChange);
}

const host::TClassDescriptor& QRVDBDataSetClass() {
  // The descriptor is built once: the static flag's initializer registers every property on the
  // first call, and later calls return the same descriptor.
  static host::TClassOf<TQRVDBDataSet> C(u"TQRVDBDataSet");
  static const bool Described = [] {
    using D = TQRVDBDataSet;
    C.String(u"DatabaseName", [](D& DS, const std::u16string& V) { DS.SetDatabaseName(V); }, &D::DatabaseName)
        .String(u"SessionName", [](D& DS, const std::u16string& V) { DS.SetSessionName(V); }, &D::SessionName)
        .Boolean(u"Active", [](D& DS, bool V) { DS.SetActive(V); }, &D::Active)
        .Boolean(u"AutoCalcFields", [](D& DS, bool V) { DS.SetAutoCalcFields(V); }, &D::AutoCalcFields, true)
        .Boolean(u"AutoDisplayLabels", [](D& DS, bool V) { DS.SetAutoDisplayLabels(V); }, &D::AutoDisplayLabels)
        .Boolean(u"CopyOnAppend", [](D& DS, bool V) { DS.SetCopyOnAppend(V); }, &D::CopyOnAppend)
        .Boolean(u"ReadOnly", [](D& DS, bool V) { DS.SetReadOnly(V); }, &D::ReadOnly)
        .String(u"Filter", [](D& DS, const std::u16string& V) { DS.SetFilter(V); }, &D::Filter)
        .Boolean(u"Filtered", [](D& DS, bool V) { DS.SetFiltered(V); }, &D::Filtered);
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv
