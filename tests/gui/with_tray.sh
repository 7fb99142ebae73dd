#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb) with a system tray (trayer) on it.
# Usage: with_tray.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb trayer; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegate-tray.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb chooses a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export XDG_RUNTIME_DIR=$work
unset DBUS_SESSION_BUS_ADDRESS

trayer >"$work/trayer.log" 2>&1 &
pids+=($!)

export QT_QPA_PLATFORM=xcb
# Under the sanitizers, what the platform's own libraries never free is not ours to report.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/x11_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$@"
