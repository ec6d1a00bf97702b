#!/usr/bin/env bash
# Counts the system calls of the load generator's rounds: the generator
# program headless (bench_app_generator, without its pause between rounds)
# and the same rounds on SQLite in WAL mode, each run alone under
# `strace -c -f`. Prints, for both sides, the calls per round by call:
# every call of the run (set-up included) divided by the rounds.
#
# With "remote" first, it counts the form over a remote session instead
# (bench_remote_generator's remote side under `strace -f`), the client's
# process and the server's apart, per request: every call of each process
# (set-up included) divided by the requests the client sent.
#
#   bench/strace_rounds.sh [-j N] [remote] [rounds]      (default 20000)
#
# Builds the benchmarks first (scripts/bench.sh, with -j N or JOBS=N as
# its compile job count; the default is every core); needs strace.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
take_jobs "$@"
set -- ${args[@]+"${args[@]}"}
remote=0
if [ "${1:-}" = "remote" ]; then
  remote=1
  shift
fi
rounds=${1:-20000}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
# A name that matches no benchmark: the script only builds.
bash scripts/bench.sh ${jobs:+-j "$jobs"} build-only >/dev/null
if ((remote)); then
  out=$(mktemp)
  err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  VANTREL_GENERATOR_ROUNDS=$rounds VANTREL_GENERATOR_SIDE=remote strace -f -qq -o "$out" \
    build/release/bench/bench_remote_generator >/dev/null 2>"$err"
  # The server is the process that ran vantrel_server, with every thread it
  # started; the rest is the client.
  python3 - "$out" "$err" "$rounds" <<'PY'
import collections, re, sys
trace, err, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
requests = sum(int(m.group(1)) for m in re.finditer(r"^request \d+: (\d+)", open(err).read(), re.M))
children, calls, server = collections.defaultdict(list), collections.defaultdict(collections.Counter), set()
for line in open(trace):
    m = re.match(r"(\d+) +(?:<\.\.\. )?(\w+)", line)
    if not m or m.group(2) in ("exited", "killed"):
        continue
    pid, call = int(m.group(1)), m.group(2)
    if "resumed>" not in line:
        calls[pid][call] += 1
    if call.startswith(("clone", "fork", "vfork")):
        r = re.search(r"= (\d+)$", line.strip())
        if r:
            children[pid].append(int(r.group(1)))
    if call == "execve" and "vantrel_server" in line:
        server.add(pid)
todo = list(server)
while todo:
    for c in children[todo.pop()]:
        if c not in server:
            server.add(c)
            todo.append(c)
if requests == 0:
    sys.exit("the run sent no request: " + open(err).read()[-2000:])
for side, pids in (("client", [p for p in calls if p not in server]), ("server", sorted(server))):
    total = collections.Counter()
    for p in pids:
        total.update(calls[p])
    print(f"remote {side}: {rounds} rounds, {requests} requests, calls per request: "
          f"{sum(total.values()) / requests:.2f}")
    for call, n in total.most_common():
        if n / requests >= 0.005:
            print(f"  {call:<12} {n:10d}  {n / requests:6.2f} per request")
PY
  exit 0
fi
bin=build/release/bench/bench_app_generator
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for side in generator wal; do
  VANTREL_GENERATOR_ROUNDS=$rounds VANTREL_GENERATOR_SIDE=$side strace -c -f -o "$out" "$bin" >/dev/null 2>&1
  # strace -c lines: % time, seconds, usecs/call, calls, [errors,] syscall.
  awk -v rounds="$rounds" '$1 ~ /^[0-9.]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { all += $4 }
    END { printf "%.2f\n", all / rounds }' "$out" | sed "s/^/$side: $rounds rounds, calls per round: /"
  awk -v rounds="$rounds" '$1 ~ /^[0-9.]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" && $4 / rounds >= 0.005 {
      printf "  %-12s %10d  %6.2f per round\n", $NF, $4, $4 / rounds }' "$out" | sort -k2 -nr
done
