#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests whose names match the
# given ctest regular expression (all tests when none is given).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVANTREL_TSAN=ON
cmake --build "$build"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${1:+-R "$1"}
