#!/usr/bin/env bash
# The generator's window under a virtual X display, driven as a user
# would: the programs are copied into a fresh folder, the set-up runs, the
# generator starts; its window is found by caption and clicked at the
# buttons' places (there is no window manager, so the window has no title
# bar and its client area starts at its position). Start must bring log
# lines to standard output, Cancel the cancel line; a screenshot is kept;
# SIGTERM must end the program with status 0. Then a generator without the
# set-up shows its error in a message box, and SIGTERM must end it at once
# with status 1, nobody clicking Close.
#
#   qrvapp_xvfb_test.sh <generator> <set-up> <screenshot.png> <lsan suppressions>
#
# Waits are bounded only so that a broken build cannot hang the tests.
set -euo pipefail
generator=$1 setup=$2 screenshot=$3 suppressions=$4

for tool in xvfb-run xdotool import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$generator" "$dir/vantrel_generator"
cp "$setup" "$dir/vantrel_setup"
mkdir "$dir/bare"
cp "$generator" "$dir/bare/vantrel_generator"
# The X and font libraries keep caches for the life of the process.
export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$dir/vantrel_setup"

cat >"$dir/inner.sh" <<'INNER'
set -euo pipefail
dir=$1 screenshot=$2
out="$dir/generator.out"
err="$dir/generator.err"
# On a busy machine the server can still be setting up when xvfb-run hands
# over; the generator would then find no display and run headless.
for ((i = 0; i < 600; i++)); do
  if xdotool getdisplaygeometry >/dev/null 2>&1; then break; fi
  sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "FAIL: the virtual display does not answer"; exit 1; }
"$dir/vantrel_generator" >"$out" 2>"$err" &
pid=$!
fail() {
  echo "FAIL: $*"
  echo "--- standard output"; tail -n 20 "$out" || true
  echo "--- standard error"; tail -n 40 "$err" || true
  kill -KILL "$pid" 2>/dev/null || true
  exit 1
}
# wait_for <tenths of a second> <command...>
wait_for() {
  local limit=$1; shift
  for ((i = 0; i < limit; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
window=
find_window() { window=$(xdotool search --name '^kavri Videolist Generator$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
wait_for 600 find_window || fail "no window with the generator's caption"
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
grep -q 'Geometry: 1018x630' <<<"$geometry" || fail "window is not 1018 x 630"

log_lines() { grep -c ' | ID: ' "$out" 2>/dev/null || true; }
has_log_lines() { [ "$(log_lines)" -ge 3 ]; }
# Start: 920, 8, 89 x 25; Cancel: 920, 39, 90 x 25 (client coordinates).
xdotool mousemove --window "$window" 964 20 click 1
wait_for 1200 has_log_lines || fail "no log lines after Start"
canceled() { grep -q -- '^--- Scan canceled ---$' "$out"; }
xdotool mousemove --window "$window" 965 51 click 1
wait_for 1200 canceled || fail "no cancel line after Cancel"
[ "$(tail -n 1 "$out")" = "--- Scan canceled ---" ] || fail "the cancel line is not the last line"
# A larger window: the log grows, the buttons keep to the top right. Start
# at its new place runs no round (Cancel stays set), only the cancel line.
xdotool windowsize "$window" 1200 720
resized() { xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1200x720'; }
wait_for 600 resized || fail "window not resized"
sleep 0.5
lines_before=$(wc -l <"$out")
two_cancels() { [ "$(grep -c -- '^--- Scan canceled ---$' "$out")" -ge 2 ]; }
xdotool mousemove --window "$window" 1146 20 click 1
wait_for 1200 two_cancels || fail "Start at the moved place did nothing"
[ "$(wc -l <"$out")" -eq $((lines_before + 1)) ] || fail "a run after Cancel logged more than the cancel line"
# The run has ended: Start is enabled again and the log shows the lines.
sleep 0.5
import -window root "$screenshot" || fail "no screenshot"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "status $status after SIGTERM"
echo "log lines: $(log_lines); screenshot: $screenshot"

# Without the set-up, Start ends in an error whose box waits for Close.
out="$dir/bare/generator.out"
err="$dir/bare/generator.err"
"$dir/bare/vantrel_generator" >"$out" 2>"$err" &
pid=$!
wait_for 600 find_window || fail "no window of the generator without the set-up"
xdotool mousemove --window "$window" 964 20 click 1
error_written() { grep -q '^Vantrel Error #401 ' "$err"; }
wait_for 1200 error_written || fail "no error after Start without the set-up"
# The box: a visible top-level window beside the generator's.
root=$(xdotool search --maxdepth 0 --name '.*' 2>/dev/null | head -n 1)
box=
find_box() {
  box=$(xdotool search --onlyvisible --maxdepth 1 --name '.*' 2>/dev/null | grep -vx -e "$window" -e "$root" | head -n 1)
  [ -n "$box" ]
}
wait_for 600 find_box || fail "no message box with the error"
kill -TERM "$pid"
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 300 ended || fail "SIGTERM did not end the program while its error box was shown"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "status $status after SIGTERM with an error shown"
echo "SIGTERM with the error box shown: status $status"
INNER

# Without -noreset the server starts over each time its last client leaves
# (the probe above is one): a program connecting during that moment finds
# no display.
xvfb-run -a -s "-screen 0 1600x900x24 -noreset" bash "$dir/inner.sh" "$dir" "$screenshot"
