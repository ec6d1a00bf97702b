#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
#
#   bash scripts/test.sh [-j N] [ctest arguments...]
#
# -j N (or JOBS=N in the environment) caps the compile, link and test jobs
# on a shared machine; the default is every core. With -R REGEX alone the
# build is only of the test programs that hold matching tests (see
# scripts/test_programs.py); any other selection builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
take_jobs "$@"
# The generator's window, and its test under a virtual display; Python
# reads the update files the engine writes, as an outside reader.
install_missing "${build_packages[@]}" xvfb xauth xdotool imagemagick python3

launcher=()
use_ccache
build=${VANTREL_BUILD_DIR:-build/asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVANTREL_SANITIZE=ON -DVANTREL_JOBS="$jobs" "${launcher[@]}"
targets=()
if ((${#args[@]})); then
  while IFS= read -r target; do
    targets+=(--target "$target")
  done < <(python3 scripts/test_programs.py "$build" "${args[@]}")
fi
cmake --build "$build" ${jobs:+--parallel "$jobs"} "${targets[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "${jobs:-$(nproc)}" "${args[@]}"
