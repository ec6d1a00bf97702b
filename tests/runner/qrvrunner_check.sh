#!/usr/bin/env bash
# Checks the test launcher and fork server against the probe program's
# misbehaving tests: usage qrvrunner_check.sh <launcher> <probe> <ctest> <case>.
# Each case runs on a copy of the probe of its own, so it meets a server it
# started itself, and compares a forked run with a direct one
# (VANTREL_TEST_FORK=0) where both apply.
set -uo pipefail
launcher=$1 probe_src=$2 ctest=$3 case=$4

work=$(mktemp -d)
probe=$work/probe
cp "$probe_src" "$probe"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*"; [[ -f $work/out ]] && sed 's/^/  | /' "$work/out"; exit 1; }

# run <test> [env assignments...]: runs one probe test through the launcher;
# sets $status, $launched (the launcher's pid) and leaves the output in
# $work/out.
run() {
  local test=$1; shift
  env "$@" "$launcher" "$probe" "--gtest_filter=RunnerProbe.$test" >"$work/out" 2>&1 &
  launched=$!
  wait $launched
  status=$?
}
probe_field() { sed -n "s/^probe-$1=//p" "$work/out" | head -1; }

# expect <mode> <test> <status: nonzero or a number> <output pattern>
expect() {
  local mode=$1 test=$2 want=$3 pattern=$4
  if [[ $mode == forked ]]; then run "$test"; else run "$test" VANTREL_TEST_FORK=0; fi
  if [[ $want == nonzero ]]; then
    ((status != 0)) || fail "$mode $test exited 0"
  else
    ((status == want)) || fail "$mode $test exited $status, not $want"
  fi
  grep -Eq "$pattern" "$work/out" || fail "$mode $test printed no /$pattern/"
  local pid
  pid=$(probe_field pid)
  if [[ $mode == forked ]]; then
    [[ -n $pid && $pid != "$launched" ]] || fail "$test did not run in a forked process"
  else
    [[ $pid == "$launched" ]] || fail "$test did not run in the launcher's process"
  fi
}

both() { expect forked "$@"; expect direct "$@"; }

case $case in
  failures)
    both FailingAssertion 1 'qrvrunner_probe\.cpp:[0-9]+: Failure'
    both FailingAssertion 1 'probe-assertion'
    both Leak nonzero 'LeakSanitizer: detected memory leaks'
    both HeapOverflow nonzero 'AddressSanitizer: heap-buffer-overflow'
    both UndefinedShift nonzero 'qrvrunner_probe\.cpp:[0-9]+:[0-9]+: runtime error: shift exponent 40'
    both WritesAReadOnlyPage nonzero 'AddressSanitizer: SEGV'
    # Death by a signal is relayed as death by that signal (bash: 128+15).
    both Terminated 143 'probe-pid='
    both GlobalFirst 0 'probe-pid='
    ;;
  isolation)
    # Two tests writing one global each see it as the program started it;
    # run in one process, the second would see the first's write.
    expect forked GlobalFirst 0 'OK'
    expect forked GlobalSecond 0 'OK'
    expect forked GlobalFirst 0 'OK'
    "$probe" '--gtest_filter=RunnerProbe.Global*' >"$work/out" 2>&1 &&
      fail "the probe's two global tests passed in one process"
    # The environment, working directory and umask are the caller's, not
    # those of the launcher that started the server.
    mkdir "$work/one" "$work/two"
    (cd "$work/one" && umask 027 &&
      run EnvironmentAndDirectory RUNNER_PROBE_VALUE=one RUNNER_PROBE_EXTRA=set)
    grep -q 'probe-extra=set' "$work/out" || fail "first run lost its environment"
    (cd "$work/one" && umask 022 && run EnvironmentAndDirectory RUNNER_PROBE_VALUE=one)
    (cd "$work/two" && umask 077 && run EnvironmentAndDirectory RUNNER_PROBE_VALUE=two &&
      ((status == 0)) && [[ $(probe_field pid) != "$launched" ]]) || fail "second run failed"
    [[ $(probe_field value) == two ]] || fail "the test did not get its own environment"
    [[ $(probe_field extra) == "(unset)" ]] || fail "the test saw another test's environment"
    [[ $(probe_field cwd) == "$work/two" ]] || fail "the test did not run in its own directory"
    [[ $(probe_field umask) == 077 ]] || fail "the test did not get its own umask"
    ;;
  replaced)
    # A server serves one build of its program: a rebuilt program gets a
    # new server, and the old one leaves.
    expect forked GlobalFirst 0 'OK'
    old=$(probe_field server)
    [[ -n $old ]] && kill -0 "$old" 2>/dev/null || fail "no server after the first run"
    cp "$probe_src" "$probe.new" && touch -d '+1 min' "$probe.new" && mv "$probe.new" "$probe"
    expect forked GlobalFirst 0 'OK'
    [[ $(probe_field server) != "$old" ]] || fail "the old server ran a test of the new program"
    for _ in $(seq 50); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$old" 2>/dev/null && fail "the old server stayed after its program changed"
    ;;
  timeout)
    # ctest's own time-out kills the launcher; the test and what it started
    # must go with it.
    mkdir "$work/ctest"
    cat >"$work/ctest/CTestTestfile.cmake" <<EOF
add_test(hang "$launcher" "$probe" "--gtest_filter=RunnerProbe.Hangs")
set_tests_properties(hang PROPERTIES TIMEOUT 3 ENVIRONMENT "RUNNER_PROBE_PIDFILE=$work/pids")
EOF
    "$ctest" --test-dir "$work/ctest" --output-on-failure >"$work/out" 2>&1 &&
      fail "the hanging test passed"
    grep -q 'Timeout' "$work/out" || fail "ctest did not time the test out"
    read -r test_pid helper_pid <"$work/pids" || fail "the hanging test never started"
    for _ in $(seq 50); do
      kill -0 "$test_pid" 2>/dev/null || kill -0 "$helper_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$test_pid" 2>/dev/null && fail "the timed-out test $test_pid is still running"
    kill -0 "$helper_pid" 2>/dev/null && fail "the timed-out test's helper $helper_pid is still running"
    ;;
  *)
    fail "unknown case $case"
    ;;
esac
echo "passed: $case"
