// The server's job runner: the schedule check, one thread per running job
// in a private session of its own, and the wait for running jobs when the
// server closes.
#include <exception>
#include <string>

#include "catalog/qrvconfig.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvuser.h"
#include "clientserver/qrvserver.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvthread.h"
#include "session/qrvlocalbind.h"

namespace qrv {

namespace {

// The function code of a job's run in the event log, also for what fails
// around it (opening the job's session, logging in its user).
constexpr int32_t JobExecuteFunction = 94;

std::u16string JobKey(const std::u16string& JobName) { return UpperText(JobName); }

}  // namespace

// One running job. It knows the job by name only: the job's object belongs
// to the job session's configuration, which may reload or drop it while
// the job runs.
class TQRVServerJobThread : public TQRVThread {
 public:
  TQRVServerJobThread(TQRVServerEngineManager* EngineManager, std::u16string JobName, std::u16string RunUserName,
                      std::u16string Description)
      : TQRVThread(true),
        FEngineManager(EngineManager),
        FJobName(std::move(JobName)),
        FRunUserName(std::move(RunUserName)),
        FDescription(std::move(Description)) {}

 protected:
  void Execute() override {
    bool Barred = false;
    try {
      Barred = !RunInPrivateSession();
    } catch (const std::exception& E) {
      FEngineManager->HandleServerException(E, JobExecuteFunction);
    } catch (...) {
    }
    // Last: the server may go as soon as no job is marked running.
    FEngineManager->JobFinished(FJobName, Barred);
  }

 private:
  // False when the job failed to prepare.
  bool RunInPrivateSession() {
    auto* Session = CreateSessionManager<TQRVServerSystemSessionManager>(FEngineManager, false, true);
    std::exception_ptr Failure;
    bool Prepared = true;
    try {
      Session->Open(MixedProcessName(*FEngineManager->Environment()), FJobName, FDescription);
      Session->LoginJobUser(FRunUserName);
      try {
        Prepared = FEngineManager->RunJob(*Session, FJobName);
      } catch (...) {
        Failure = std::current_exception();
      }
      try {
        Session->LogoutJobUser();
      } catch (...) {
        if (!Failure) Failure = std::current_exception();
      }
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
    try {
      Session->Close();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
    Session->Free();
    if (Failure) std::rethrow_exception(Failure);
    return Prepared;
  }

  TQRVServerEngineManager* FEngineManager = nullptr;  // not owned
  std::u16string FJobName;
  std::u16string FRunUserName;
  std::u16string FDescription;
};

template <class F>
void TQRVServerEngineManager::WithJobSession(F&& Work) {
  TQRVServerSystemSessionManager* Session = FJobSessionManager;
  if (Session == nullptr) return;
  while (!TryLockSessionManager(Session, 1000, 1)) {
  }
  struct TUnlock {
    TQRVServerEngineManager& Engine;
    TQRVServerSystemSessionManager* Session;
    ~TUnlock() { Engine.UnlockSessionManager(Session); }
  } Unlock{*this, Session};
  Work(*Session);
}

void TQRVServerEngineManager::CheckJobs(bool IsStartup) { ScheduleJobs(IsStartup); }

bool TQRVServerEngineManager::RunJob(TQRVServerSystemSessionManager& Session, const std::u16string& JobName) {
  // Both steps log their own failures (93 preparing, 94 running) and
  // swallow them; only a session that is not logged in raises. A job that
  // cannot be prepared is reported to the caller so that it is barred
  // rather than logged again at every check.
  TQRVJob* Job = Session.PrepareJob(JobName);
  if (Job == nullptr) return false;
  Session.ExecuteJob(Job);
  return true;
}

void TQRVServerEngineManager::ScheduleJobs(bool IsStartup) {
  if (FClosing.load()) return;
  WithJobSession([&](TQRVServerSystemSessionManager& Session) {
    // The read takes in what other sessions changed (a finished job's
    // LastRun among them).
    TQRVConfigReadScope Reading(*Session.ConfigManager());
    TQRVJobs& Jobs = Session.Config()->Jobs();
    for (int32_t I = 0; I < Jobs.Count(); ++I) {
      auto* Job = static_cast<TQRVJob*>(Jobs.Objects(I));
      if (!Job->Enabled()) continue;
      if (!FJobRunCategory.empty() && !TextEqualsNoCase(Job->RunCategory(), FJobRunCategory)) continue;
      const std::u16string Key = JobKey(Job->Name());
      {
        std::lock_guard<std::mutex> Guard(FJobStateSection);
        if (FDisabledJobs.count(Key) != 0 || FRunningJobs.count(Key) != 0 || FBarredJobs.count(Key) != 0) continue;
      }
      if (!Job->RequiresScheduling(IsStartup)) continue;
      TQRVUser* RunUser = Job->RunUser();
      const std::u16string RunUserName = RunUser != nullptr ? RunUser->Name() : std::u16string();
      {
        // Under the lock WaitForJobs counts with: a close that began
        // meanwhile either waits for this job or sees it never start.
        std::lock_guard<std::mutex> Guard(FJobStateSection);
        if (FClosing.load()) return;
        FRunningJobs.insert(Key);
      }
      try {
        StartJobThread(Job->Name(), RunUserName, Job->Description());
      } catch (...) {
        JobFinished(Job->Name(), false);
        throw;
      }
    }
  });
}

void TQRVServerEngineManager::StartJobThread(const std::u16string& JobName, const std::u16string& RunUserName,
                                             const std::u16string& Description) {
  std::unique_ptr<TQRVServerJobThread> Thread =
      Create<TQRVServerJobThread>(this, JobName, RunUserName, Description);
  Thread->SetFreeOnTerminate(true);
  Thread->SetPriority(tpLower);
  Thread.release()->Resume();
}

void TQRVServerEngineManager::JobFinished(const std::u16string& JobName, bool Barred) noexcept {
  try {
    const std::u16string Key = JobKey(JobName);
    std::lock_guard<std::mutex> Guard(FJobStateSection);
    if (Barred) FBarredJobs.insert(Key);
    FRunningJobs.erase(Key);
  } catch (...) {
  }
}

void TQRVServerEngineManager::WaitForJobs() {
  while (RunningJobCount() > 0) SleepMS(JobWaitStep);
}

bool TQRVServerEngineManager::JobInProgress(const std::u16string& JobName) {
  std::lock_guard<std::mutex> Guard(FJobStateSection);
  return FRunningJobs.count(JobKey(JobName)) != 0;
}

bool TQRVServerEngineManager::JobBarred(const std::u16string& JobName) {
  std::lock_guard<std::mutex> Guard(FJobStateSection);
  return FBarredJobs.count(JobKey(JobName)) != 0;
}

int32_t TQRVServerEngineManager::RunningJobCount() {
  std::lock_guard<std::mutex> Guard(FJobStateSection);
  return static_cast<int32_t>(FRunningJobs.size());
}

namespace {

// Sets the switch of one job (Name) or of every job (empty Name).
void SwitchJobs(TQRVServerSystemSessionManager& Session, const std::u16string* Name, bool Enabled,
                std::mutex& Section, std::set<std::u16string>& Disabled) {
  TQRVConfigReadScope Reading(*Session.ConfigManager());
  TQRVJobs& Jobs = Session.Config()->Jobs();
  auto Switch = [&](TQRVJob& Job) {
    Job.SetEnabled(Enabled);
    std::lock_guard<std::mutex> Guard(Section);
    if (Enabled)
      Disabled.erase(JobKey(Job.Name()));
    else
      Disabled.insert(JobKey(Job.Name()));
  };
  if (Name != nullptr) {
    Switch(*static_cast<TQRVJob*>(Jobs.FindByName(*Name, true)));
    return;
  }
  for (int32_t I = 0; I < Jobs.Count(); ++I) Switch(*static_cast<TQRVJob*>(Jobs.Objects(I)));
}

}  // namespace

void TQRVServerEngineManager::EnableJob(const std::u16string& JobName) {
  WithJobSession([&](TQRVServerSystemSessionManager& S) { SwitchJobs(S, &JobName, true, FJobStateSection, FDisabledJobs); });
}

void TQRVServerEngineManager::EnableJobs() {
  WithJobSession([&](TQRVServerSystemSessionManager& S) { SwitchJobs(S, nullptr, true, FJobStateSection, FDisabledJobs); });
}

void TQRVServerEngineManager::DisableJob(const std::u16string& JobName) {
  WithJobSession([&](TQRVServerSystemSessionManager& S) { SwitchJobs(S, &JobName, false, FJobStateSection, FDisabledJobs); });
}

void TQRVServerEngineManager::DisableJobs() {
  WithJobSession([&](TQRVServerSystemSessionManager& S) { SwitchJobs(S, nullptr, false, FJobStateSection, FDisabledJobs); });
}

bool TQRVServerEngineManager::JobEnabled(const std::u16string& JobName) {
  bool Enabled = false;
  WithJobSession([&](TQRVServerSystemSessionManager& S) {
    TQRVConfigReadScope Reading(*S.ConfigManager());
    auto* Job = static_cast<TQRVJob*>(S.Config()->Jobs().FindByName(JobName, false));
    if (Job == nullptr) return;
    std::lock_guard<std::mutex> Guard(FJobStateSection);
    Enabled = Job->Enabled() && FDisabledJobs.count(JobKey(Job->Name())) == 0;
  });
  return Enabled;
}

}  // namespace qrv
