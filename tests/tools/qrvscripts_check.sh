#!/usr/bin/env bash
# The scripts' job cap and narrow test runs, without building anything:
# - "-j N" (anywhere) or JOBS=N is taken out of the arguments, and a count
#   that is not a positive whole number ends the script with status 2;
# - with VANTREL_JOBS a Release tree links with -flto=N after the compile
#   flags (which stay as they were) and one such link at a time; without
#   it nothing of the sort;
# - scripts/test_programs.py picks, in the test build, the programs a
#   `ctest -R` run needs, and nothing (build everything) when unsure.
#
#   qrvscripts_check.sh <source dir> <test build dir> <cmake>
set -euo pipefail
src=$1 build=$2 cmake=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect() {  # expect <what> <expected> <actual>
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

# take_jobs <arguments...> in a subshell: "status|jobs|args".
jobs_of() {
  (
    source "$src/scripts/packages.sh"
    take_jobs "$@" 2>/dev/null
    echo "0|$jobs|${args[*]}"
  ) || echo "$?||"
}
expect "-j N first" "0|3|-R X" "$(jobs_of -j 3 -R X)"
expect "-jN last" "0|4|-R X" "$(jobs_of -R X -j4)"
expect "no count" "0||--rounds 5" "$(JOBS= jobs_of --rounds 5)"
expect "JOBS" "0|5|--headless" "$(JOBS=5 jobs_of --headless)"
expect "-j wins over JOBS" "0|2|" "$(JOBS=5 jobs_of -j 2)"
expect "-j without count" "2||" "$(jobs_of -R X -j)"
expect "count 0" "2||" "$(jobs_of -j 0)"
expect "count not a number" "2||" "$(jobs_of -jx)"

# A Release tree's link lines, configured only.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
configure() {
  "$cmake" -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF "$@" >/dev/null
}
link_flags() { grep -A12 "^build vantrel_generator: " "$tree/build.ninja" | grep -m1 '^  LINK_FLAGS' || true; }
link_pool() { grep -A14 "^build vantrel_generator: " "$tree/build.ninja" | grep -m1 '^  pool' || true; }
compile_flags() { grep -m1 -A3 'FBugMain.cpp.o: ' "$tree/build.ninja" | grep -m1 '^  FLAGS' || true; }
configure -DVANTREL_JOBS=2
if grep -q 'CMAKE_INTERPROCEDURAL_OPTIMIZATION:.*=ON' "$tree/CMakeCache.txt" ||
   grep -q -- '-flto' <<<"$(compile_flags)"; then
  expect "link line with a cap" "  LINK_FLAGS = -flto=2" "$(link_flags)"
  expect "link pool with a cap" "  pool = vantrel_lto_link" "$(link_pool)"
  grep -q -- '-flto=auto' <<<"$(compile_flags)" || fail "compile flags changed by the cap: $(compile_flags)"
  configure -DVANTREL_JOBS=
  expect "link line without a cap" "" "$(link_flags)"
  expect "link pool without a cap" "" "$(link_pool)"
else
  echo "the compiler has no link-time optimisation: its cap is not checked"
fi

# The programs of narrow runs, from the test build's own lists.
programs() { python3 "$src/scripts/test_programs.py" "$build" "$@" | tr '\n' ' '; }
launcher=tests/vantrel_test_launcher
expect "one program" "foundation_tests $launcher " "$(programs -R '^FormatMsgTest\.' --output-on-failure)"
expect "two programs" "foundation_tests platform_tests $launcher " "$(programs -R '^(FormatMsgTest|HostGuiTest)\.')"
expect "a parameterised test" "catalog_tests $launcher " "$(programs -R 'BothForms/ModuleRoutineCall\.')"
expect "a typed test" "catalog_tests $launcher " "$(programs --tests-regex 'CatalogBases\.OnlyStored')"
expect "a test of the test tree" "vantrel_generator vantrel_setup $launcher " "$(programs -R '^app_generator_window_xvfb$')"
expect "a script of the sources" "$launcher " "$(programs -R '^sql_syntax_texts_current$')"
expect "no -R" "" "$(programs --output-on-failure)"
expect "another selection" "" "$(programs -R FormatMsg -E Cases)"
expect "labels" "" "$(programs -R FormatMsg -L x)"
expect "no test found" "" "$(programs -R 'NoSuchTestAnywhere')"
expect "an expression Python cannot read" "" "$(programs -R '(')"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all checks passed"
