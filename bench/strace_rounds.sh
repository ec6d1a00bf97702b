#!/usr/bin/env bash
# Counts the system calls of the load generator's rounds: the generator
# program headless (bench_app_generator, without its pause between rounds)
# and the same rounds on SQLite in WAL mode, each run alone under
# `strace -c -f`. Prints, for both sides, the calls per round by call:
# every call of the run (set-up included) divided by the rounds.
#
#   bench/strace_rounds.sh [-j N] [rounds]      (default 20000)
#
# Builds the benchmarks first (scripts/bench.sh, with -j N or JOBS=N as
# its compile job count; the default is every core); needs strace.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
take_jobs "$@"
set -- ${args[@]+"${args[@]}"}
rounds=${1:-20000}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
# A name that matches no benchmark: the script only builds.
bash scripts/bench.sh ${jobs:+-j "$jobs"} build-only >/dev/null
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
