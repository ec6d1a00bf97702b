/*
 * Runs the query component: text changes rebuild the engine text and parameter list, PrepareQuery
 * owns the engine statement handle, and ExecuteQuery is the one run path used both by opening
 * (CreateHandle) and by ExecSQL. A run goes PrepareQuery(true), then BindMasterParams when a data
 * source is set, then RunStatement, which moves parameters in and out and records the run's
 * results. Closing always unprepares, and the option setters need a closed query and unprepare it,
 * so a changed option or text is picked up by the next prepare. The data link calls RefreshParams
 * to close and re-open the query when the master changes.
 */
#include "components/qrvcomps_query.h"

#include <exception>
#include <utility>

#include "components/qrvcomps_enginecall.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_params.h"
#include "components/qrvcomps_prepared.h"
#include "engine/qrvcursor.h"
#include "engine/qrvmanager.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcollate.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvhost_strings.h"

namespace qrv {

// ---------------------------------------------------------------------------
// The master link

host::TDataSet* TQRVQueryDataLink::GetDetailDataSet() { return FQuery; }

// The master becoming active or inactive re-runs only an active query; a closed query stays
// closed.
void TQRVQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TQRVQueryDataLink::RecordChanged(host::TField* Field) {
  // Only a change with no field given re-opens the query; an edit of one master field does not.
  if (Field == nullptr && FQuery->Active()) FQuery->RefreshParams();
}

void TQRVQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// ---------------------------------------------------------------------------
// Construction

TQRVQuery::TQRVQuery(host::TComponent* AOwner)
    : TQRVDBDataSet(AOwner),
      FPlan(std::make_unique<host::TStrings>()),
      FSQL(std::make_unique<host::TStrings>()),
      FParams(std::make_unique<host::TParams>()),
      FDataLink(std::make_unique<TQRVQueryDataLink>(this)) {
  // Every change to the SQL list, from any source, goes through QueryChanged.
  FSQL->OnChange = [this](host::TObject*) { QueryChanged(); };
}

TQRVQuery::~TQRVQuery() {
  // Only for a query deleted without Free(): the statement goes with the
  // database's tables otherwise.
  FSQL->OnChange = nullptr;
}

// Each step has its own try so that a failure in one still lets the others run. Clearing the data
// source detaches the query from its master before the base class is torn down.
void TQRVQuery::BeforeDestruction() {
  try {
    CloseDataSet();
  } catch (...) {
  }
  // Whatever the close left: the statement must not outlive the query.
  try {
    if (FPrepared) PrepareQuery(false);
  } catch (...) {
  }
  try {
    SetDBFlag(dbfPrepared, false);
  } catch (...) {
  }
  FDataLink->SetDataSource(nullptr);
  TQRVDBDataSet::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// Text and parameters

void TQRVQuery::QueryChanged() {
  // The comparison uses trimmed text, so adding a trailing blank line leaves FOldSQL equal and
  // changes nothing.
  std::u16string Trimmed = TrimSQLText(FSQL->Text());
  if (Trimmed == FOldSQL) return;
  FOldSQL = std::move(Trimmed);
  // A form being read sets the text before the parameters it stored, which
  // must be neither closed over nor re-created.
  if (ComponentState().Contains(host::csLoading)) {
    SetQueryText(false);
    return;
  }
  // Closing also unprepares. The parameter list is rebuilt only with ParamCheck on or at design
  // time; otherwise only FText changes.
  CloseDataSet();
  SetQueryText(FParamCheck || ComponentState().Contains(host::csDesigning));
  DataEvent(host::dePropertyChange);
}

void TQRVQuery::SetQueryText(bool CreateParams) {
  if (!CreateParams) {
    FText = ReplaceSQLParams(FSQL->Text());
    return;
  }
  host::TParams NewParams;
  // AddParam runs for each parameter the scan finds, building the new list while the old one stays
  // untouched.
  FText = ReplaceSQLParams(FSQL->Text(), [&](const std::u16string& Name, int32_t ParamType) {
    AddParam(NewParams, Name, ParamType);
  });
  // Values are matched by name from the old list before the new list replaces it: old :A=1 and
  // :B=2 with new text using :A and :C gives A=1 and C with no value.
  NewParams.AssignValues(*FParams);
  FParams->Assign(NewParams);
}

// Goes through AssignSQLLines, so the list's OnChange and QueryChanged decide what the new text
// does.
void TQRVQuery::SetSQL(const host::TStrings& Value) { AssignSQLLines(*FSQL, Value); }

void TQRVQuery::SetParams(const host::TParams& Value) { FParams->AssignValues(Value); }

int32_t TQRVQuery::ParamCount() const { return FParams->Count(); }

host::TParam& TQRVQuery::ParamByName(std::u16string_view Name) const { return FParams->ParamByName(Name); }

// Classified from the SQL text on every call, not stored.
TQRVSQLStatementType TQRVQuery::StatementType() const { return ClassifySQLStatement(FSQL->Text()); }

// ---------------------------------------------------------------------------
// Settings

void TQRVQuery::SetRequestSensitive(bool Value) {
  // An unchanged value returns before CheckInactive, so setting the current value on an open query
  // does not raise.
  if (Value == FRequestSensitive) return;
  CheckInactive();
  UnPrepare();
  FRequestSensitive = Value;
}

void TQRVQuery::SetRequestPlan(bool Value) {
  if (Value == FRequestPlan) return;
  CheckInactive();
  UnPrepare();
  FRequestPlan = Value;
}


host::TDataSource* TQRVQuery::DataSource() const { return FDataLink->DataSource(); }

void TQRVQuery::SetDataSource(host::TDataSource* Value) { FDataLink->SetDataSource(Value); }

host::TDataSource* TQRVQuery::GetDataSource() { return FDataLink->DataSource(); }

// ---------------------------------------------------------------------------
// Preparing

void TQRVQuery::FreeStatement() { FreeEngineObject(FStatementHandle); }

// CheckInactive comes before the early return, so even a no-op call raises on an open query. An
// empty FText raises before BeforePrepare fires; a closed database raises after it.
void TQRVQuery::PrepareQuery(bool Value) {
  CheckInactive();
  if (Value == FPrepared) return;
  if (Value) {
    if (FText.empty()) host::DatabaseError(std::u16string(SNoSQLStatement));
    DoBeforePrepare();
    TQRVDatabaseManager* Database = DBHandle();
    if (Database == nullptr) host::DatabaseError(std::u16string(SDatabaseClosed));
    FStatementHandle = Database->PrepareStatement(FText);
    try {
      TQRVParamValues& Values = FStatementHandle->ParamValues();
      // Bounded by both counts: with 3 engine values and 2 parameters, only 2 are typed. Each
      // parameter's type always comes from the engine; its data type only when still ftUnknown, so
      // a type the user set is kept.
      for (int32_t I = 0; I < Values.Count() && I < FParams->Count(); ++I) {
        host::TParam& Param = FParams->Items(I);
        TQRVParamValue& Value = *Values.ParamValue(I);
        Param.SetParamType(ParamTypeToHostParamType(Value.ParamType()));
        if (Param.DataType() == host::ftUnknown) SetParamDataType(Param, Value);
      }
    } catch (...) {
      // A failure while typing frees the new handle, and FPrepared stays false.
      FreeStatement();
      throw;
    }
    FPrepared = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    // FPrepared is cleared before the handle is freed and before AfterUnPrepare fires.
    FPrepared = false;
    FreeStatement();
    DoAfterUnPrepare();
  }
}

void TQRVQuery::Prepare() {
  // PrepareQuery is handed to SetPreparedFlag as the step that prepares or unprepares.
  SetPreparedFlag(true, [this](bool Value) { PrepareQuery(Value); });
}

void TQRVQuery::UnPrepare() {
  SetPreparedFlag(false, [this](bool Value) { PrepareQuery(Value); });
}

void TQRVQuery::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

bool TQRVQuery::SetDBFlag(TQRVDatabaseFlag Flag, bool Value) {
  // When ClearsLastFlag reports that this change clears the last flag, the statement is unprepared
  // before the base class releases the flag.
  if (ClearsLastFlag(Flag, Value)) PrepareQuery(false);
  return TQRVDBDataSet::SetDBFlag(Flag, Value);
}

void TQRVQuery::CloseDataSet() {
  TQRVDBDataSet::CloseDataSet();
  // Every close unprepares, so the next open prepares the current text again.
  UnPrepare();
}

bool TQRVQuery::Sensitive() {
  // Unprepared gives false; an engine abort also gives false, and any other failure is raised as a
  // component error.
  if (FStatementHandle == nullptr) return false;
  try {
    return FStatementHandle->LiveResult();
  } catch (const EQRVAbortException&) {
    return false;
  } catch (...) {
    RaiseComponentError();
  }
}

// ---------------------------------------------------------------------------
// Executing

void TQRVQuery::BindMasterParams() {
  host::TDataSet* Master = FDataLink->DataSet();
  if (Master == nullptr) return;
  // The master's field definitions are updated so FindField can see its fields even before they
  // are created.
  Master->FieldDefs().Update();
  for (int32_t I = 0; I < FParams->Count(); ++I) {
    host::TParam& Param = FParams->Items(I);
    // Parameters the caller bound keep their values; only unbound ones take the master field's
    // value.
    if (Param.Bound()) continue;
    host::TField* Field = Master->FindField(Param.Name());
    if (Field == nullptr) continue;
    // Unbound, so that the next master record gives its value again.
    Param.AssignField(Field);
    Param.SetBound(false);
  }
}

TQRVCursor* TQRVQuery::RunStatement() {
  TQRVStatementManager& Statement = *FStatementHandle;
  Statement.SetWantLiveResult(FRequestSensitive);
  Statement.SetWantConstrained(FConstrained);
  Statement.SetWantExecutionPlan(FRequestPlan);
  TQRVProgressEvent Progress;
  TQRVStatusMessageEvent Status;
  TQRVLogMessageEvent Log;
  // Each engine callback is set only when the application assigned that event; otherwise it stays
  // empty.
  if (OnProgress) Progress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
  if (OnStatusMessage) Status = [this](const std::u16string& Message) { DoStatusMessage(Message); };
  if (OnLogMessage) Log = [this](const std::u16string& Message) { DoLogMessage(Message); };
  TQRVRunMessages Messages(RunSessionManager(*this), Statement, std::move(Progress), std::move(Status),
                           std::move(Log));
  CopyParamsToValues(*FParams, Statement.ParamValues());
  // The cursor is held in a unique_ptr so that a throw in the following steps frees it; it is
  // released to the caller only at the end.
  std::unique_ptr<TQRVCursor> Cursor(Statement.Execute());
  CopyOutputValuesToParams(*FParams, Statement.ParamValues());
  FPlan->SetText(Statement.ExecutionPlan());
  FRowsAffected = Statement.AffectedRowCount();
  // Dividing by 1000 turns ElapsedTime into seconds: 2500 becomes 2.5.
  FExecutionTime = Statement.ElapsedTime() / 1000.0;
  FExecutionResult = Statement.StmtResult();
  return Cursor.release();
}

// An empty SQL list raises before preparing; every failure on this path leaves through
// RaiseComponentError.
TQRVCursor* TQRVQuery::ExecuteQuery() {
  try {
    if (FSQL->Count() == 0) host::DatabaseError(std::u16string(SNoSQLStatement));
    PrepareQuery(true);
    if (FDataLink->DataSource() != nullptr) BindMasterParams();
    return RunStatement();
  } catch (...) {
    RaiseComponentError();
  }
}

TQRVCursor* TQRVQuery::CreateHandle() {
  if (UseExistingHandle()) return TQRVDBDataSet::CreateHandle();
  // Without a result set the dataset refuses to open ("Error creating
  // table handle").
  return ExecuteQuery();
}

void TQRVQuery::ExecSQL() {
  // ExecSQL and opening share ExecuteQuery; ExecuteWithHandle supplies the cursor handling around
  // it.
  ExecuteWithHandle([this] { return ExecuteQuery(); });
}

void TQRVQuery::RefreshParams() {
  // DisableControls is paired with EnableControls on both the normal and the throwing path. A
  // master that is closed or in dsSetKey state leaves the query as it is.
  DisableControls();
  try {
    host::TDataSet* Master = FDataLink->DataSet();
    if (Master != nullptr && Master->Active() && Master->State() != host::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TQRVQuery::GetDetailLinkFields(std::vector<host::TField*>& MasterFields,
                                    std::vector<host::TField*>& DetailFields) {
  // Both lists are cleared first. The detail list can be shorter than the master list when the
  // query has no field of a parameter's name.
  MasterFields.clear();
  DetailFields.clear();
  host::TDataSet* Master = FDataLink->DataSet();
  if (Master == nullptr) return;
  for (int32_t I = 0; I < FParams->Count(); ++I) {
    const std::u16string& Name = FParams->Items(I).Name();
    host::TField* MasterField = Master->FindField(Name);
    if (MasterField == nullptr) continue;
    MasterFields.push_back(MasterField);
    if (host::TField* Field = FindField(Name)) DetailFields.push_back(Field);
  }
}

// ---------------------------------------------------------------------------
// Provider support

std::u16string TQRVQuery::PSGetTableName() { return host::GetTableNameFromSQL(FSQL->Text()); }

void TQRVQuery::PSSetCommandText(const std::u16string& CommandText) {
  // Empty text leaves the SQL as it is.
  if (CommandText.empty()) return;
  host::TStrings Lines;
  Lines.SetText(CommandText);
  AssignSQLLines(*FSQL, Lines);
}

void TQRVQuery::PSExecute() { ExecSQL(); }

std::unique_ptr<host::TIndexDef> TQRVQuery::PSGetDefaultOrder() {
  // The base class's order wins; only when it gives none is the order taken from the SQL's ORDER
  // BY.
  if (std::unique_ptr<host::TIndexDef> Order = TQRVDBDataSet::PSGetDefaultOrder()) return Order;
  return host::GetIndexForOrderBy(FSQL->Text(), *this);
}

host::TParams* TQRVQuery::PSGetParams() { return FParams.get(); }

void TQRVQuery::PSSetParams(host::TParams* AParams) {
  // A null or empty list keeps the current parameters, but the query is closed either way.
  if (AParams != nullptr && AParams->Count() != 0) FParams->Assign(*AParams);
  Close();
}

// ---------------------------------------------------------------------------
// Events

void TQRVQuery::DoProgress(int32_t PercentDone, bool& Continue) {
  // These Do slots do nothing when their event is unassigned, so overrides may call them freely.
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}

void TQRVQuery::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(this, StatusMessage);
}

void TQRVQuery::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(this, LogMessage);
}

void TQRVQuery::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(this);
}

void TQRVQuery::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(this);
}

void TQRVQuery::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(this);
}

void TQRVQuery::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(this);
}

// ---------------------------------------------------------------------------
// Form class

const host::TClassDescriptor& QRVQueryClass() {
  // Function-local statics: the descriptor and its property list are built once, on the first
  // call, with initialisation guarded by the language. SQL.Strings collects the stored lines and
  // goes through SetSQL, so reading a form runs QueryChanged while csLoading is set.
  static host::TClassOf<TQRVQuery> C(u"TQRVQuery", &QRVDBDataSetClass());
  static const bool Described = [] {
    C.Strings(u"SQL.Strings",
              [](TQRVQuery& Q, const std::vector<std::u16string>& Lines) {
                host::TStrings List;
                for (const std::u16string& Line : Lines) List.Add(Line);
                Q.SetSQL(List);
              })
        .Boolean(u"Constrained", [](TQRVQuery& Q, bool V) { Q.SetConstrained(V); })
        .Boolean(u"ParamCheck", [](TQRVQuery& Q, bool V) { Q.SetParamCheck(V); })
        .Boolean(u"RequestSensitive", [](TQRVQuery& Q, bool V) { Q.SetRequestSensitive(V); })
        .Event<host::TNotifyEvent>(u"BeforePrepare", [](TQRVQuery& Q, const host::TNotifyEvent& E) { Q.BeforePrepare = E; })
        .Event<host::TNotifyEvent>(u"AfterPrepare", [](TQRVQuery& Q, const host::TNotifyEvent& E) { Q.AfterPrepare = E; })
        .Event<host::TNotifyEvent>(u"BeforeUnPrepare",
                                   [](TQRVQuery& Q, const host::TNotifyEvent& E) { Q.BeforeUnPrepare = E; })
        .Event<host::TNotifyEvent>(u"AfterUnPrepare",
                                   [](TQRVQuery& Q, const host::TNotifyEvent& E) { Q.AfterUnPrepare = E; });
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv
