#!/usr/bin/env bash
# Counts the system calls of one execution of each single-table case of
# bench_sql on both sides: every case runs under `strace -c -f` after the
# load, and so does the load alone; the difference, divided by the
# executions, is printed per call. The SELECT cases run a fixed count
# (VANTREL_SQL_ITERATIONS), UPDATE and DELETE their own fixed count.
#
#   bench/strace_sql.sh [-j N] [executions]      (default 20000)
#
# Builds the benchmarks first (scripts/bench.sh, with -j N or JOBS=N as
# its compile job count); needs strace. Runs in a folder of its own under
# TMPDIR, so that it leaves a running bench_sql's data alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
take_jobs "$@"
set -- ${args[@]+"${args[@]}"}
executions=${1:-20000}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
# A name that matches no benchmark: the script only builds.
bash scripts/bench.sh ${jobs:+-j "$jobs"} build-only >/dev/null
bin=$PWD/build/release/bench/bench_sql
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
export VANTREL_SQL_ITERATIONS=$executions
# Calls by name in one strace -c summary: % time, seconds, usecs/call,
# calls, [errors,] syscall.
count() {
  awk '$1 ~ /^[0-9.]+$/ && $4 ~ /^[0-9]+$/ && $NF != "total" { print $NF, $4 }' "$1" | sort
}
run() {
  strace -c -f -o "$work/$2" "$bin" --benchmark_filter="$1" >/dev/null 2>&1
}
for side in Engine SQLite; do
  run "^BM_${side}Load" load.txt
  count "$work/load.txt" >"$work/load.calls"
  for case in PointSelect RangeSelect UpdateByKey DeleteByKey ComponentRange; do
    name=BM_${side}${case}
    [ "$side$case" = EngineComponentRange ] && name=BM_ComponentRange
    per=$executions
    [[ $case == *ByKey ]] && per=20000
    run "^${name}(/|\$)" case.txt
    count "$work/case.txt" >"$work/case.calls"
    join -a 1 -e 0 -o 0,1.2,2.2 "$work/case.calls" "$work/load.calls" |
      awk -v n="$per" -v name="$name" '{ d = ($2 - $3) / n; if (d >= 0.005 || d <= -0.005) { t += d; line = line sprintf("  %s %.2f", $1, d) } }
        END { printf "%-28s %6.2f calls per execution:%s\n", name, t, line }'
  done
done
