#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those named).
set -euo pipefail
cd "$(dirname "$0")/.."
# The index, table-round and generator benchmarks compare with SQLite.
if ! dpkg -s libsqlite3-dev >/dev/null 2>&1; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q libsqlite3-dev
fi
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVANTREL_TESTS=OFF -DVANTREL_BENCH=ON
cmake --build "$build"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b") "* ]]; then
    "$b"
  fi
done
