#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those named).
#
#   scripts/bench.sh [-j N] [bench_name ...]
#
# -j N (or JOBS=N in the environment) caps the parallel compile and link
# jobs, link-time optimisation's included, so a shared machine keeps its
# other cores; the default is every core.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
take_jobs "$@"
set -- "${args[@]}"
# The index, table-round and generator benchmarks compare with SQLite.
install_missing "${build_packages[@]}" libsqlite3-dev
build=build/release
# Release trees are rebuilt often while tuning; the compiler cache makes a
# fresh worktree's first build cheap, as it does for the test build.
launcher=()
use_ccache
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVANTREL_TESTS=OFF -DVANTREL_BENCH=ON -DVANTREL_JOBS="$jobs" "${launcher[@]}"
cmake --build "$build" ${jobs:+--parallel "$jobs"}
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b") "* ]]; then
    "$b"
  fi
done
