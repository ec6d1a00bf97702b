// Job administration of the local session: CREATE, ALTER, DROP, RENAME,
// ENABLE, DISABLE and RESET JOB, and the preparing and running of a job's
// body that the server's job runner uses through a session of its own.
//
// A job's exclusive lock in the configuration lock file keeps two sessions
// (or two server job threads, possibly in different processes) from
// running or changing the same job at once: ALTER, DROP, RENAME, RESET and
// EXECUTE take it. ENABLE and DISABLE only flip the run-time switch of the
// loaded job, which is never written, so they need no update and work on a
// read-only configuration too.
//
// Once the session is known to be logged in, preparing and running a job
// never raises: the server's scheduler must go on with its other jobs, so
// a failure becomes an Error event (93 preparing, 94 running).
#include <exception>
#include <memory>
#include <string>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvlockmgr.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvsysdb.h"
#include "storage/qrvevalservice.h"

namespace qrv {

namespace {

using adminsteps::Quietly;

constexpr std::u16string_view CreateJobOperation = u"CREATE JOB %s";
constexpr std::u16string_view AlterJobOperation = u"ALTER JOB %s";
constexpr std::u16string_view DropJobOperation = u"DROP JOB %s";
constexpr std::u16string_view RenameJobOperation = u"RENAME JOB %s TO %s";
constexpr std::u16string_view EnableJobOperation = u"ENABLE JOB %s";
constexpr std::u16string_view DisableJobOperation = u"DISABLE JOB %s";
constexpr std::u16string_view ResetJobOperation = u"RESET JOB %s";
constexpr std::u16string_view PrepareJobOperation = u"PREPARE JOB %s";
constexpr std::u16string_view ExecuteJobOperation = u"EXECUTE JOB %s";
constexpr std::u16string_view ExecuteJobDescription = u"Job: %s Description: %s";

constexpr int32_t EventPrepareJob = 93;
constexpr int32_t EventExecuteJob = 94;

void NoJobPreparation(TQRVConfigObject&) {}

}  // namespace

// ---------------------------------------------------------------- create

TQRVJob* TQRVLocalSessionManager::BeginCreateJob(const std::u16string& NewJobName) {
  return static_cast<TQRVJob*>(
      BeginCreateAuthorization(FConfig->Jobs(), NewJobName, CreateJobOperation, [this](TQRVConfigObject& New) {
        static_cast<TQRVJob&>(New).SetLockSlot(FConfig->GetNewJobLockSlot());
      }));
}

void TQRVLocalSessionManager::EndCreateJob(TQRVJob* NewJob) {
  EndCreateAuthorization(FConfig->Jobs(), NewJob, NoJobPreparation);
}

void TQRVLocalSessionManager::CancelCreateJob(TQRVJob* NewJob) { CancelCreateAuthorization(NewJob); }

// ----------------------------------------------------------------- alter

TQRVJob* TQRVLocalSessionManager::BeginAlterJob(const std::u16string& ExistingJobName) {
  return static_cast<TQRVJob*>(BeginAlterConfigObject(FConfig->Jobs(), ExistingJobName, AlterJobOperation, true));
}

void TQRVLocalSessionManager::EndAlterJob(TQRVJob* ExistingJob) { EndAlterConfigObject(ExistingJob); }

void TQRVLocalSessionManager::CancelAlterJob(TQRVJob* ExistingJob) { CancelAlterConfigObject(ExistingJob); }

// ------------------------------------------------------ drop and rename

void TQRVLocalSessionManager::DropJob(const std::u16string& JobName) {
  DropConfigObject(FConfig->Jobs(), JobName, DropJobOperation, [this](TQRVConfigObject& Job) {
    if (!IsSystemUser()) Job.CheckSystemObject();
    Job.CheckDependencies(u"dropped");
    // Waits for a run of the job (it holds the lock) to end.
    adminsteps::ExclusiveStep Locked(*FLockManager, Job);
  });
}

void TQRVLocalSessionManager::RenameJob(const std::u16string& ExistingJobName, const std::u16string& NewJobName) {
  RenameConfigObject(FConfig->Jobs(), ExistingJobName, NewJobName, RenameJobOperation, [&](TQRVConfigObject& Object) {
    auto& Job = static_cast<TQRVJob&>(Object);
    if (!IsSystemUser()) Job.CheckSystemObject();
    FConfig->Jobs().CheckRename(Job, NewJobName);
    adminsteps::ExclusiveStep Locked(*FLockManager, Job);
    Job.SetName(NewJobName);
    // The body's header names the job: "JOB <name> BEGIN ...".
    Job.Definition().Rename(NewJobName);
  });
}

// ------------------------------------------------------ enable, disable

void TQRVLocalSessionManager::SwitchJobs(const std::u16string& JobName, bool Enable) {
  const std::u16string Text = JobName.empty() ? std::u16string(Enable ? u"ENABLE JOBS" : u"DISABLE JOBS")
                                              : FormatMsg(Enable ? EnableJobOperation : DisableJobOperation, {JobName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  TQRVConfigReadScope Reading(*FConfigManager);
  auto Switch = [&](TQRVJob& Job) {
    if (!IsSystemUser()) Job.CheckSystemObject();
    Job.SetEnabled(Enable);
    StatusMessage(Enable ? EnableStatusText(Job) : DisableStatusText(Job), false);
  };
  if (!JobName.empty()) {
    Switch(*static_cast<TQRVJob*>(FConfig->Jobs().FindByName(JobName, true)));
    return;
  }
  for (int32_t I = 0; I < FConfig->Jobs().Count(); ++I) Switch(*FConfig->Jobs().GetJob(I));
}

void TQRVLocalSessionManager::EnableJob(const std::u16string& JobName) { SwitchJobs(JobName, true); }
void TQRVLocalSessionManager::DisableJob(const std::u16string& JobName) { SwitchJobs(JobName, false); }
void TQRVLocalSessionManager::EnableJobs() { SwitchJobs(u"", true); }
void TQRVLocalSessionManager::DisableJobs() { SwitchJobs(u"", false); }

void TQRVLocalSessionManager::NotifyJobRunner(const std::u16string& JobName, bool Enabled) {
  TQRVEngineManager* Engine = EngineManager();
  if (Engine == nullptr) return;
  if (JobName.empty()) {
    if (Enabled)
      Engine->EnableJobs();
    else
      Engine->DisableJobs();
  } else if (Enabled) {
    Engine->EnableJob(JobName);
  } else {
    Engine->DisableJob(JobName);
  }
}

bool TQRVLocalSessionManager::JobEnabled(const std::u16string& JobName) {
  TQRVConfigReadScope Reading(*FConfigManager);
  const auto* Job = static_cast<const TQRVJob*>(FConfig->Jobs().FindByName(JobName, false));
  return Job != nullptr && Job->Enabled();
}

// ----------------------------------------------------------------- reset

void TQRVLocalSessionManager::ResetJob(const std::u16string& JobName) {
  const std::u16string Text = FormatMsg(ResetJobOperation, {JobName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVJob* Job = nullptr;
  try {
    Job = static_cast<TQRVJob*>(FConfig->Jobs().FindByName(JobName, true));
    if (!IsSystemUser()) Job->CheckSystemObject();
    {
      adminsteps::ExclusiveStep Locked(*FLockManager, *Job);
      Job->SetLastRun(0);
    }
    FConfigManager->EndUpdate();
  } catch (...) {
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  StatusMessage(ResetStatusText(*Job), false);
}

void TQRVLocalSessionManager::ResetJobsTable() {
  if (auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(ConfigDatabaseManager()))
    MarkConfigurationTableNotLoaded(*Manager, TQRVJobs::ClassType().TableName);
}

// ------------------------------------------------------- prepare and run

TQRVJob* TQRVLocalSessionManager::PrepareJob(const std::u16string& JobName) {
  CheckLoggedIn(FormatMsg(PrepareJobOperation, {JobName}));
  try {
    TQRVConfigReadScope Reading(*FConfigManager);
    auto* Job = static_cast<TQRVJob*>(FConfig->Jobs().FindByName(JobName, true));
    // What compiling locked is released whether or not it succeeded.
    struct TUnlockDefinition {
      TQRVJob& Job;
      ~TUnlockDefinition() { Quietly([&] { Job.Definition().Unlock(); }); }
    } Unlocking{*Job};
    Job->Compile();
    TQRVLocalExprEvaluator& E = *LocalEvaluator();
    TQRVEvaluatorContextScope Scope(E, *FContext);
    Scope.Context().SetDatabaseManager(dynamic_cast<TQRVStorageDatabaseManager*>(FConfigDatabaseManager));
    E.Initialize(Job->Definition().Tokens());
    return Job;
  } catch (const std::exception& Failure) {
    LogException(Failure, EventPrepareJob);
    return nullptr;
  }
}

void TQRVLocalSessionManager::ExecuteJob(TQRVJob* Job) {
  if (Job == nullptr) throw Exception(u"ExecuteJob needs the job PrepareJob returned");
  const std::u16string JobName = Job->Name();
  CheckLoggedIn(FormatMsg(ExecuteJobOperation, {JobName}));
  try {
    // The lock is taken and given back through a stand-in carrying the
    // job's slot and name: while the body runs, other sessions may change
    // the configuration, and reading it again may move the job's object.
    std::unique_ptr<TQRVConfigObject> StandInObject = FConfig->Jobs().CreateObject();
    auto& StandIn = static_cast<TQRVJob&>(*StandInObject);
    StandIn.SetName(JobName);
    StandIn.SetLockSlot(Job->LockSlot());
    const bool Locked = FLockManager->LockObject(&StandIn, ltExclusive, TQRVLockManager::NoLockTimeout);
    try {
      LogEvent(lcInformation, EventExecuteJob, 0, FormatMsg(ExecuteJobDescription, {JobName, Job->Description()}));
      TQRVExprToken* Body = Job->Definition().Tokens();
      if (Body == nullptr) throw Exception(u"The job " + JobName + u" is not prepared");
      {
        TQRVLocalExprEvaluator& E = *LocalEvaluator();
        TQRVEvaluatorContextScope Scope(E, *FContext);
        Scope.Context().SetDatabaseManager(dynamic_cast<TQRVStorageDatabaseManager*>(FConfigDatabaseManager));
        E.ExecuteRoutineBody(Body);
        E.Reset(Body);
      }
      FConfigManager->BeginUpdate();
      try {
        auto* Current = static_cast<TQRVJob*>(FConfig->Jobs().FindByName(JobName, true));
        Current->SetLastRun(CurrentTimestamp(false));
        FConfigManager->EndUpdate();
      } catch (...) {
        Quietly([&] { FConfigManager->CancelUpdate(); });
        throw;
      }
    } catch (...) {
      if (Locked) Quietly([&] { FLockManager->UnlockObject(&StandIn, ltExclusive); });
      throw;
    }
    if (Locked) FLockManager->UnlockObject(&StandIn, ltExclusive);
  } catch (const std::exception& Failure) {
    LogException(Failure, EventExecuteJob);
  }
}

}  // namespace qrv
