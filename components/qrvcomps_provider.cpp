// Provider support of the datasets and the update object link.
#include <exception>
#include <memory>

#include "components/qrvcomps_database.h"
#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_params.h"
#include "components/qrvcomps_query.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvcursor.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_params.h"

namespace qrv {

// ---------------------------------------------------------------------------
// Every dataset

std::exception_ptr TQRVDataSet::PSGetUpdateException(std::exception_ptr E, std::exception_ptr Prev) {
  // A null exception has nothing to wrap, so the host's own handling decides the result.
  if (!E) return host::TDataSet::PSGetUpdateException(E, Prev);
  // The previous error's code is carried into the new update error only when Prev holds a host
  // EUpdateError; any other kind of previous exception, or none, leaves 0.
  int32_t PrevCode = 0;
  if (Prev) {
    try {
      std::rethrow_exception(Prev);
    } catch (const host::EUpdateError& P) {
      PrevCode = P.ErrorCode();
    } catch (...) {
    }
  }
  // Rethrowing is the only way to see the type held by an exception_ptr. Engine exceptions and
  // component errors both become a host EUpdateError that keeps their message and code, the
  // previous code and E itself; any other type falls through to the host.
  try {
    std::rethrow_exception(E);
  } catch (const EQRVException& X) {
    return std::make_exception_ptr(host::EUpdateError(X.Message(), X.ErrorCode(), PrevCode, E));
  } catch (const EQRVError& X) {
    return std::make_exception_ptr(host::EUpdateError(X.Message(), X.ErrorCode(), PrevCode, E));
  } catch (...) {
  }
  return host::TDataSet::PSGetUpdateException(E, Prev);
}

// Runs the host's reset first; with no engine handle there is no cursor to refresh. An abort from
// the engine during the refresh is dropped quietly, and any other failure is raised again as a
// component error.
void TQRVDataSet::PSReset() {
  host::TDataSet::PSReset();
  if (FHandle == nullptr) return;
  try {
    FHandle->Refresh();
  } catch (const EQRVAbortException&) {
  } catch (...) {
    RaiseComponentError();
  }
}

// With no OnUpdateRecord handler, false leaves the update to the provider. Action starts as
// uaFail, so a handler that never sets it reports the record as not applied.
bool TQRVDataSet::PSUpdateRecord(host::TUpdateKind UpdateKind, host::TDataSet* Delta) {
  if (!OnUpdateRecord) return false;
  host::TUpdateAction Action = host::uaFail;
  OnUpdateRecord(Delta, UpdateKind, Action);
  return Action == host::uaApplied;
}

// FUpdateObject is cleared before Old is told anything, so should Old's SetDataSet(nullptr) call
// back here with nullptr, the first check returns at once.
void TQRVDataSet::SetUpdateObject(TQRVDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr) {
    TQRVDataSetUpdateObject* Old = FUpdateObject;
    FUpdateObject = nullptr;
    Old->RemoveFreeNotification(this);
    // Old is detached only while it still names this dataset, so an object already handed to
    // another dataset is not taken from it.
    if (Old->GetDataSet() == this) Old->SetDataSet(nullptr);
  }
  if (Value == nullptr) return;
  // One object serves one dataset: the one it served lets go of it.
  if (auto* Previous = dynamic_cast<TQRVDataSet*>(Value->GetDataSet()); Previous != nullptr && Previous != this)
    Previous->SetUpdateObject(nullptr);
  FUpdateObject = Value;
  // Told when the object goes first, so that no dangling link is left.
  Value->FreeNotification(this);
  Value->SetDataSet(this);
}

void TQRVDataSet::Notification(host::TComponent* AComponent, host::TOperation Operation) {
  host::TDataSet::Notification(AComponent, Operation);
  // Only the removal of the linked update object clears the link; other components' notifications
  // leave it alone.
  if (Operation == host::opRemove && AComponent != nullptr && AComponent == FUpdateObject) FUpdateObject = nullptr;
}

// ---------------------------------------------------------------------------
// Database-bound datasets

int32_t TQRVDBDataSet::PSExecuteStatement(const std::u16string& ASQL, host::TParams* AParams) {
  return PSExecuteStatement(ASQL, AParams, nullptr);
}

int32_t TQRVDBDataSet::PSExecuteStatement(const std::u16string& ASQL, host::TParams* AParams,
                                          host::TDataSet** ResultSet) {
  // SetDBFlag returns the flag's earlier value. TRestore puts it back on every exit, a throw
  // included, and swallows its own errors because a throw from a destructor during unwinding would
  // end the program.
  const bool Previous = SetDBFlag(dbfProvider, true);
  struct TRestore {
    TQRVDBDataSet* DataSet;
    bool Previous;
    ~TRestore() {
      try {
        DataSet->SetDBFlag(dbfProvider, Previous);
      } catch (...) {
      }
    }
  } Restore{this, Previous};
  // An empty list is passed on as null: an AParams with Count 0 reaches Execute as nullptr and
  // skips DefaultParamTypes.
  host::TParams* Params = AParams != nullptr && AParams->Count() > 0 ? AParams : nullptr;
  if (Params != nullptr) DefaultParamTypes(*Params);
  if (ResultSet == nullptr) return Database()->Execute(ASQL, Params);
  // The query has no owner, so on success whoever reads *ResultSet owns it.
  auto* Query = host::TComponent::Create<TQRVQuery>(nullptr);
  try {
    const int32_t Result = Database()->Execute(ASQL, Params, Query);
    *ResultSet = Query;
    return Result;
  } catch (...) {
    // The caller is unwinding: a half-made query would be nobody's.
    *ResultSet = nullptr;
    Query->Free();
    throw;
  }
}

std::u16string TQRVDBDataSet::PSGetQuoteChar() { return u"\""; }

// Looks the session and database up without opening them: a missing session or database gives
// false rather than an error.
bool TQRVDBDataSet::PSInTransaction() {
  TQRVSession* Session = DefaultEngine()->Instance().GetSessionByName(SessionName());
  TQRVDatabase* Database = Session != nullptr ? Session->FindDatabase(DatabaseName()) : nullptr;
  return Database != nullptr && Database->InTransaction();
}

// The flag is set first so the database stays held for the transaction. On failure it is cleared
// again; an error while clearing is dropped so that the original error E is the one raised.
void TQRVDBDataSet::PSStartTransaction() {
  SetDBFlag(dbfProvider, true);
  try {
    Database()->StartTransaction(std::vector<std::u16string>{}, -1);
  } catch (...) {
    std::exception_ptr E = std::current_exception();
    try {
      SetDBFlag(dbfProvider, false);
    } catch (...) {
    }
    RaiseComponentError(E);
  }
}

// The flag is cleared whether the commit or rollback worked; the error is kept and raised only
// after that.
void TQRVDBDataSet::PSEndTransaction(bool Commit) {
  std::exception_ptr E;
  try {
    if (Database() != nullptr) {
      if (Commit)
        Database()->Commit(true);
      else
        Database()->Rollback();
    }
  } catch (...) {
    E = std::current_exception();
  }
  SetDBFlag(dbfProvider, false);
  if (E) RaiseComponentError(E);
}

bool TQRVDBDataSet::PSUpdateRecord(host::TUpdateKind UpdateKind, host::TDataSet* Delta) {
  return TQRVDataSet::PSUpdateRecord(UpdateKind, Delta);
}

}  // namespace qrv
