#!/usr/bin/env bash
# Runs the load generator: installs what is missing, builds the programs
# in Release, creates database "Vostrel" with table "VideoList" beside
# them (the set-up leaves existing ones alone) and starts the generator.
# Arguments go to the generator:
#   bash scripts/run.sh               window when a display is set, else headless until Ctrl+C
#   bash scripts/run.sh --rounds 100  Cancel after 100 rounds
#   bash scripts/run.sh --headless    no window even with a display
# except -j N (or JOBS=N in the environment), which caps the compile and
# link jobs, link-time optimisation's included, on a shared machine; the
# default is every core.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
take_jobs "$@"
install_missing "${build_packages[@]}"

launcher=()
use_ccache
build=${VANTREL_RUN_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_JOBS="$jobs" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" ${jobs:+--parallel "$jobs"} --target vantrel_generator vantrel_setup
# The configuration and the database live in the programs' folder.
"$build/vantrel_setup"
exec "$build/vantrel_generator" "${args[@]}"
