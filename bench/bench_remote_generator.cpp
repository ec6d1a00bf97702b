// The load generator's form, headless, for 200,000 rounds from an empty
// table over a remote session to a server process on the loopback
// (vantrel_server on the set-up's folder, the form's DBSession switched
// to the server as the program's --remote does), and in the same run the
// same form on a local session and the generator loop on SQLite in WAL
// and DELETE modes (helpers/qrvgenround_sqlite.h), all drawing the same
// sequence, so that New and Edit counts must agree. The figures are the
// rounds per second of the four, the remote requests per round (counted
// from the remote session's trace, which costs little beside a round trip)
// and the remote side's ratios to the others, and beside them a bare
// loopback round trip of a request's and a find reply's size between two
// threads placed like client and server (bench_loopback.h).
//
// VANTREL_GENERATOR_ROUNDS in the environment runs fewer rounds,
// VANTREL_GENERATOR_SIDE=remote runs the remote side alone (so that
// bench/strace_rounds.sh can count its calls), and VANTREL_SERVER_CPU=N
// starts the server pinned to core N (through taskset), so that a run
// pinned with taskset keeps client and server on cores of their own. For
// the breakdown of a request's cost, VANTREL_REMOTE_ENCRYPTION=0 runs the
// remote form without the form's encryption and VANTREL_REMOTE_READ_SIZE=N
// with N rows read ahead instead of the table's 10; the figures then are
// not the form's.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/qrvapp_process.h"
#include "bench_genform.h"
#include "bench_loopback.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_table.h"
#include "helpers/qrvgenround_draws.h"
#include "helpers/qrvgenround_sqlite.h"

namespace {

using namespace qrv;

const int64_t RemoteRoundCount = bench::GenFormRoundCount();
constexpr uint32_t RemoteSeed = 20121005;

struct TRemoteRun {
  test::GenRoundRunResult Result;
  int64_t Requests = 0;
  std::map<int32_t, int64_t> ByCode;
  // Bytes of the requests and of their replies, as framed, by request.
  std::map<int32_t, int64_t> RequestBytes, ReplyBytes;
};

// The server program on the folder, its port read from its first line.
int32_t StartServerProgram(std::unique_ptr<test::ProgramRun>& Server, const std::filesystem::path& Dir) {
  std::string Program = VANTREL_SERVER_PROGRAM;
  std::vector<std::string> Args{"--config", Dir.string(), "--port", "0", "--charset", "ansi"};
  if (const char* Cpu = std::getenv("VANTREL_SERVER_CPU"); Cpu != nullptr && *Cpu != 0) {
    Args.insert(Args.begin(), {"-c", Cpu, Program});
    Program = "/usr/bin/taskset";
  }
  Server = std::make_unique<test::ProgramRun>(Program, Args, (Dir / "server").string());
  const std::string Prefix = "Listening on port ";
  for (int Tick = 0; Tick < 600; ++Tick) {
    const std::vector<std::string> Out = Server->OutLines();
    if (!Out.empty() && Out[0].rfind(Prefix, 0) == 0) return std::stoi(Out[0].substr(Prefix.size()));
    timespec Pause{0, 50000000};
    nanosleep(&Pause, nullptr);
  }
  return 0;
}

TRemoteRun RunRemote(const std::filesystem::path& Dir) {
  TRemoteRun Remote;
  // The set-up alone first (zero rounds), then the server on its folder.
  bench::TGenFormRun SetUp;
  SetUp.Dir = Dir;
  SetUp.Rounds = 0;
  SetUp.Seed = RemoteSeed;
  SetUp.BeforeStart = [](TForm1& Form) { Form.btnCancel->Click(); };
  bench::RunGenForm(SetUp);
  std::unique_ptr<test::ProgramRun> Server;
  const int32_t Port = StartServerProgram(Server, Dir);
  if (Port == 0) {
    Remote.Result.Error = "the server did not start: " + Server->Err();
    return Remote;
  }
  bench::TGenFormRun Run;
  Run.Dir = Dir;
  Run.Rounds = RemoteRoundCount;
  Run.Seed = RemoteSeed;
  Run.SetUp = false;
  Run.BeforeStart = [&Remote, Port](TForm1& Form) {
    TQRVSession& S = *Form.DBSession;
    S.SetSessionType(stRemote);
    S.SetRemoteAddress(u"127.0.0.1");
    S.SetRemotePort(Port);
    S.SetRemoteTrace(true);
    if (const char* Encrypt = std::getenv("VANTREL_REMOTE_ENCRYPTION"); Encrypt != nullptr && std::string(Encrypt) == "0")
      S.SetRemoteEncryption(false);
    if (const char* ReadSize = std::getenv("VANTREL_REMOTE_READ_SIZE"); ReadSize != nullptr && std::atoi(ReadSize) > 0)
      Form.tblVideoList->SetRemoteReadSize(std::atoi(ReadSize));
    // Requests carry no result code; replies do.
    S.OnRemoteTrace = [&Remote](host::TObject*, const TQRVRemoteTrace& Trace) {
      if (Trace.ResultCode != -1) {
        Remote.ReplyBytes[Trace.FunctionCode] += Trace.Size;
        return;
      }
      ++Remote.Requests;
      ++Remote.ByCode[Trace.FunctionCode];
      Remote.RequestBytes[Trace.FunctionCode] += Trace.Size;
    };
  };
  Remote.Result = bench::RunGenForm(Run);
  Server->Signal(SIGTERM);
  if (Server->Wait() != 0 && Remote.Result.Error.empty()) Remote.Result.Error = "the server ended badly: " + Server->Err();
  return Remote;
}

// The remote side's own figures.
void ReportRemote(benchmark::State& State, const TRemoteRun& Remote) {
  State.counters["remote_rounds_per_s"] = test::GenRoundsPerSecond(Remote.Result, RemoteRoundCount);
  const double PerRound = static_cast<double>(Remote.Requests) / static_cast<double>(RemoteRoundCount);
  State.counters["remote_requests_per_round"] = PerRound;
  // A request's whole cost on the wire's both ends: the round's time over
  // its requests.
  State.counters["remote_us_per_request"] =
      1e6 / (test::GenRoundsPerSecond(Remote.Result, RemoteRoundCount) * std::max(PerRound, 1e-9));
  // What the loopback alone costs a request of the usual size with a find's
  // reply, between this thread and one on the server's core: the floor the
  // time per request stands on.
  const char* Cpu = std::getenv("VANTREL_SERVER_CPU");
  State.counters["loopback_us_per_round_trip"] =
      bench::LoopbackRoundTripMicros(200, 13300, 20000, Cpu != nullptr && *Cpu != 0 ? std::atoi(Cpu) : -1);
  // Which requests a run sends, for those who tune the round trips.
  for (const auto& [Code, Count] : Remote.ByCode) {
    const auto Bytes = [&](const std::map<int32_t, int64_t>& Sizes) {
      const auto Found = Sizes.find(Code);
      return Found == Sizes.end() ? 0LL : static_cast<long long>(Found->second / Count);
    };
    std::fprintf(stderr, "request %d: %lld (bytes out %lld, back %lld)\n", static_cast<int>(Code),
                 static_cast<long long>(Count), Bytes(Remote.RequestBytes), Bytes(Remote.ReplyBytes));
  }
}

void BM_RemoteGeneratorBesideLocalAndSQLite(benchmark::State& State) {
  const char* Side = std::getenv("VANTREL_GENERATOR_SIDE");
  const bool RemoteOnly = Side != nullptr && std::string(Side) == "remote";
  for (auto _ : State) {
    if (RemoteOnly) {
      test::GenRoundTempDir RemoteDir("vantrel_bench_remote_");
      const TRemoteRun Remote = RunRemote(RemoteDir.Path);
      if (!Remote.Result.Error.empty())
        State.SkipWithError(Remote.Result.Error.c_str());
      else
        ReportRemote(State, Remote);
      continue;
    }
    test::GenRoundTempDir RemoteDir("vantrel_bench_remote_");
    test::GenRoundTempDir LocalDir("vantrel_bench_local_");
    const TRemoteRun Remote = RunRemote(RemoteDir.Path);
    bench::TGenFormRun Local;
    Local.Dir = LocalDir.Path;
    Local.Rounds = RemoteRoundCount;
    Local.Seed = RemoteSeed;
    const test::GenRoundRunResult LocalResult = bench::RunGenForm(Local);
    const test::GenRoundRunResult Wal = test::RunGenRoundSQLite((LocalDir.Path / "generator_wal.db").string(), true,
                                                                RemoteRoundCount, test::GenRoundDraws(RemoteSeed));
    const test::GenRoundRunResult Journal = test::RunGenRoundSQLite(
        (LocalDir.Path / "generator_delete.db").string(), false, RemoteRoundCount, test::GenRoundDraws(RemoteSeed));
    // The local form against SQLite, with the shared report's names.
    test::ReportGenRoundRuns(State, RemoteRoundCount, LocalResult, Wal, Journal);
    if (!Remote.Result.Error.empty()) {
      State.SkipWithError(Remote.Result.Error.c_str());
      continue;
    }
    if (Remote.Result.Inserts != LocalResult.Inserts || Remote.Result.Edits != LocalResult.Edits) {
      State.SkipWithError("the remote and local runs counted different new rows or edits");
      continue;
    }
    const double RemoteRate = test::GenRoundsPerSecond(Remote.Result, RemoteRoundCount);
    ReportRemote(State, Remote);
    State.counters["remote_to_local"] = RemoteRate / test::GenRoundsPerSecond(LocalResult, RemoteRoundCount);
    State.counters["remote_to_wal"] = RemoteRate / test::GenRoundsPerSecond(Wal, RemoteRoundCount);
    State.counters["remote_to_journal"] = RemoteRate / test::GenRoundsPerSecond(Journal, RemoteRoundCount);
  }
}

BENCHMARK(BM_RemoteGeneratorBesideLocalAndSQLite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
