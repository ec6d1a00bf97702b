// The query component: one SQL statement with ":name" parameters, run
// against a database component, its result set (when it has one) shown as
// a dataset.
//
// The SQL list is watched: a new text (compared without the blanks and
// line breaks at its ends) closes and unprepares the query and is turned
// into the text the engine prepares, every parameter replaced by "?", with
// a fresh parameter list in which the values of parameters whose names
// survive are kept. Preparing asks the bound database manager for a
// statement and types the parameters it left untyped from the engine's;
// running copies the parameters in, executes, copies output parameters
// back and keeps the plan, rows affected, elapsed time and statement
// result. A statement with a result set opens the query over its cursor.
//
// A data source makes the query a detail: unbound parameters take the
// master's field of the same name, and the query re-opens when the master
// opens or moves.
//
// Create it with TComponent::Create<TQRVQuery>(Owner).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_datalink.h"
#include "sql/qrvsqlscan.h"

namespace qrv::host {
class TClassDescriptor;
class TParam;
class TParams;
class TStrings;
}  // namespace qrv::host

namespace qrv {

class TQRVCursor;
class TQRVQuery;
class TQRVStatementManager;

// The query's link to its master's data source.
class TQRVQueryDataLink : public host::TDetailDataLink {
 public:
  explicit TQRVQueryDataLink(TQRVQuery* Query) : FQuery(Query) {}
  host::TDataSet* GetDetailDataSet() override;

 protected:
  // Both re-open an active query from the master.
  void ActiveChanged() override;
  void RecordChanged(host::TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TQRVQuery* FQuery = nullptr;
};

class TQRVQuery : public TQRVDBDataSet {
 public:
  static constexpr std::u16string_view EngineVersion = u"2.23 Build 1";

  explicit TQRVQuery(host::TComponent* AOwner);
  ~TQRVQuery() override;

  // ---- published properties
  bool Constrained() const { return FConstrained; }
  void SetConstrained(bool Value) { FConstrained = Value; }
  host::TDataSource* DataSource() const;
  // A source that would link the query to itself raises "Circular
  // datalinks are not allowed".
  void SetDataSource(host::TDataSource* Value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }
  bool RequestSensitive() const { return FRequestSensitive; }
  // A change needs a closed query and unprepares it.
  void SetRequestSensitive(bool Value);
  host::TStrings& SQL() const { return *FSQL; }
  // Nothing when the texts are equal without their outer blanks; else the
  // query is closed and the lines taken over (one change).
  void SetSQL(const host::TStrings& Value);
  host::TParams& Params() const { return *FParams; }
  // Copies the values of Value's parameters into the parameters of the
  // same names.
  void SetParams(const host::TParams& Value);

  TQRVProgressNotifyEvent OnProgress;
  TQRVMessageEvent OnStatusMessage;
  TQRVMessageEvent OnLogMessage;
  host::TNotifyEvent BeforePrepare;
  host::TNotifyEvent AfterPrepare;
  host::TNotifyEvent BeforeUnPrepare;
  host::TNotifyEvent AfterUnPrepare;

  // ---- public properties
  bool RequestPlan() const { return FRequestPlan; }
  // A change needs a closed query and unprepares it.
  void SetRequestPlan(bool Value);
  // The plan of the last run with RequestPlan.
  const host::TStrings& Plan() const { return *FPlan; }
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  int32_t ParamCount() const;
  // Whether the prepared statement gives a live result; False unprepared.
  bool Sensitive();
  TQRVStatementManager* StatementHandle() const { return FStatementHandle; }
  // The text the engine prepares: the SQL text with "?" for parameters.
  const std::u16string& Text() const { return FText; }
  TQRVSQLStatementType StatementType() const;
  int32_t RowsAffected() const { return FRowsAffected; }
  // Seconds of the last run.
  double ExecutionTime() const { return FExecutionTime; }
  bool ExecutionResult() const { return FExecutionResult; }

  // ---- operations
  // The query must be closed. Prepare holds the database open until
  // UnPrepare.
  void Prepare();
  void UnPrepare();
  // Runs the statement; one with a result set opens the query, any other
  // leaves it closed.
  void ExecSQL();
  // A missing name raises the host's "Parameter '%s' not found".
  host::TParam& ParamByName(std::u16string_view Name) const;
  void CloseDataSet() override;

  // ---- framework overrides
  host::TDataSource* GetDataSource() override;
  // Each parameter named like a master field: that field, and the query's
  // field of the name when it has one.
  void GetDetailLinkFields(std::vector<host::TField*>& MasterFields,
                           std::vector<host::TField*>& DetailFields) override;
  std::u16string PSGetTableName() override;
  void PSSetCommandText(const std::u16string& CommandText) override;
  void PSExecute() override;
  std::unique_ptr<host::TIndexDef> PSGetDefaultOrder() override;
  host::TParams* PSGetParams() override;
  void PSSetParams(host::TParams* AParams) override;

 protected:
  TQRVCursor* CreateHandle() override;
  // Clearing the flag that would leave none unprepares first, so that the
  // database is never released under a prepared statement.
  bool SetDBFlag(TQRVDatabaseFlag Flag, bool Value) override;
  void ReleasePrepared() override { UnPrepare(); }
  void BeforeDestruction() override;

  // New slots: each calls the event of that name when assigned.
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();

 private:
  friend class TQRVQueryDataLink;

  void QueryChanged();
  void SetQueryText(bool CreateParams);
  void PrepareQuery(bool Value);
  TQRVCursor* ExecuteQuery();
  void BindMasterParams();
  TQRVCursor* RunStatement();
  void RefreshParams();
  void FreeStatement();

  TQRVStatementManager* FStatementHandle = nullptr;  // owned while prepared
  std::unique_ptr<host::TStrings> FPlan;
  std::unique_ptr<host::TStrings> FSQL;
  // Trimmed.
  std::u16string FOldSQL;
  bool FRequestPlan = false;
  bool FPrepared = false;
  std::unique_ptr<host::TParams> FParams;
  std::u16string FText;
  std::unique_ptr<TQRVQueryDataLink> FDataLink;
  bool FRequestSensitive = false;
  bool FConstrained = false;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FExecutionResult = false;
  bool FParamCheck = true;
};

// The form class "TQRVQuery".
const host::TClassDescriptor& QRVQueryClass();

}  // namespace qrv
