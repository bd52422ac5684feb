#!/usr/bin/env bash
# Starts the cross-built Windows executable under Wine (Debian's wine64) on a virtual X server, from the
# repository root as a user runs it, and checks its start: the three loggers' first lines, the renderer's
# start, the window "Quiet Lantern Hour", then the stop at the adapter step through the reporting path
# ("Error: <call>", the "pause" command, exit code 1), since Wine's Direct3D 12 offers no adapter with
# feature level 12_1 on a machine without a GPU. A crash, a missing DLL, a hang or any other text fails.
#   scripts/check-windows-start.sh <QuietLanternHour.exe>
# The run is bounded in time; the Wine prefix is a throwaway one in a temporary folder.
set -euo pipefail

# Runs in the virtual X server's session (the script calls itself there with --session, in the repository
# root with the environment set below): makes the prefix, then runs the program once. A step that fails
# leaves its reason in $run/failure.
session() {
  if ! timeout -k 10 120 "$wine" wineboot --init >"$run/wine.log" 2>&1; then
    cat "$run/wine.log"
    echo "check-windows: the Wine prefix was not made" >"$run/failure"
    return
  fi
  # The machine has no sound device: Wine's audio driver is turned off, so that the program's sound call finds
  # none rather than have the sound library complain on standard error.
  if ! timeout -k 10 60 "$wine" reg add 'HKEY_CURRENT_USER\Software\Wine\Drivers' /v Audio /d '' /f \
    >"$run/wine.log" 2>&1; then
    cat "$run/wine.log"
    echo "check-windows: Wine's audio driver could not be turned off" >"$run/failure"
    return
  fi
  # No standard input, so that the "pause" of the reporting path returns at once. The window shows in Wine's
  # window trace; Wine's errors about loading modules (a missing DLL) are kept.
  local status=0
  WINEDEBUG=-all,err+module,trace+win timeout -k 10 60 "$wine" "$executable" </dev/null >"$run/stdout" \
    2>"$run/stderr" || status=$?
  echo "$status" >"$run/status"
  timeout 30 "$wineserver" -k || true
}
if [ "${1:-}" = "--session" ]; then
  session
  exit 0
fi

self=$(realpath "$0")
executable=$(realpath "$1")
cd "$(dirname "$self")/.."
wine=${LANTERN_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
export WINEPREFIX=$run/prefix WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Wine's .NET and HTML engines into the new prefix. Wine's crash debugger is off: a crash
# then ends the program at once, with Wine's line naming the fault on standard error, instead of leaving the
# debugger waiting until the time limit.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export wine wineserver executable run

echo "check-windows: starting QuietLanternHour.exe under Wine"
xvfb-run -a -s "-screen 0 1280x1024x24" "$self" --session || true
[ -f "$run/failure" ] || [ -f "$run/status" ] || echo "check-windows: the virtual X server did not start" >"$run/failure"
if [ -f "$run/failure" ]; then
  cat "$run/failure" >&2
  exit 1
fi

status=$(cat "$run/status")
# spdlog's lines begin with the time; Windows ends lines with CR LF.
output=$(sed -e 's/\r$//' -e 's/^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\] //' "$run/stdout")
# What the program prints, in order, when it stops at the adapter step: either the enumeration of the
# software adapter or the device creation on it fails, depending on what the Wine offers.
expected_start=$'CORE: Initialized Log!\nMESH_SHADER: Initialized Log!\nRAYTRACER: Initialized Log!\nCORE: Initializing DirectX 12 Renderer'
adapter_errors=(
  'Error: factory->EnumWarpAdapter(IID_PPV_ARGS(&warpAdapter))'
  'Error: D3D12CreateDevice(warpAdapter, D3D_FEATURE_LEVEL_12_1, IID_PPV_ARGS(&device))'
)
# The prompt of the "pause" command ("Press any key to continue" and dots, as the command interpreter writes it).
pause_prompt='^Press any key to continue[ .]*$'

problems=()
case "$status" in
  1) ;;
  124 | 137) problems+=("it did not end within 60 seconds") ;;
  *) problems+=("it ended with status $status instead of 1 (the reporting path's)") ;;
esac
start=$(head -n 4 <<<"$output")
error=$(sed -n 5p <<<"$output")
prompt=$(sed -n 6p <<<"$output")
lines=$(wc -l <<<"$output")
[ "$start" = "$expected_start" ] || problems+=("its first lines are not the loggers' and the renderer's start")
adapter_error=0
for text in "${adapter_errors[@]}"; do
  [ "$error" = "$text" ] && adapter_error=1
done
[ "$adapter_error" = 1 ] || problems+=("it did not report the adapter step's failure after them")
grep -Eq "$pause_prompt" <<<"$prompt" || problems+=("the reporting path's pause did not follow")
[ "$lines" -le 6 ] || problems+=("it printed more than that")
# Wine's trace of the window's creation: the window made, then its title set.
grep -A1 ':trace:win:NtUserCreateWindowEx hwnd ' "$run/stderr" |
  grep -q ':trace:win:set_window_text L"Quiet Lantern Hour"$' || problems+=("it created no window")
unexpected=$(grep -Ev '^[0-9a-f]+:trace:win:' "$run/stderr" || true)
[ -z "$unexpected" ] || problems+=("Wine or the program wrote to standard error")

if [ ${#problems[@]} -gt 0 ]; then
  echo "--- standard output"
  cat "$run/stdout"
  echo
  echo "--- standard error, without the window trace"
  echo "$unexpected"
  printf 'check-windows: under Wine, QuietLanternHour.exe did not start as expected: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "check-windows: under Wine, QuietLanternHour.exe logs its start, creates its window and stops at the" \
  "adapter step through the reporting path: $error"
