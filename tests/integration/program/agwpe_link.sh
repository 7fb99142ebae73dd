#!/usr/bin/env bash
# Two headless TNCs joined by real ALSA audio (a private PulseAudio server with the sinks a2b and
# b2a). Dire Wolf's appserver, an independent AGWPE application, serves the call N0APP on TNC A;
# a client on TNC B connects to it over the air, asks for help and disconnects. Dire Wolf's
# aclients monitors TNC B's raw frames meanwhile.
set -euo pipefail
tonegate=$1
client=$2
for tool in pulseaudio pactl appserver aclients; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegate-agwpe.XXXXXX")
export XDG_RUNTIME_DIR=$work HOME=$work
unset PULSE_SERVER
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' "$f" | tail -n 30; done; exit 1; }
wait_for() {
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

pulseaudio -D -n -F /dev/null --exit-idle-time=-1 --disallow-exit --enable-memfd=no \
  --load=module-native-protocol-unix --log-target=file:"$work/pulse.log"
for sink in a2b b2a; do
  pactl load-module module-null-sink sink_name=$sink rate=11025 channels=2 format=s16le >/dev/null
done

base=$((20000 + RANDOM % 20000))
start_tnc() {  # name capture-sink playback-sink port
  cat >"$work/$1.ini" <<INI
[Init]
SndRXDeviceName=pulse:$2.monitor
SndTXDeviceName=pulse:$3
Priority=0
[AX25_A]
Persist=255
[Modem]
ModemType1=1
[AGWHost]
Server=1
Port=$4
INI
  "$tonegate" --headless --config "$work/$1.ini" >"$work/$1-monitor.log" 2>"$work/$1.log" &
  pids+=("$!")
  wait_for 10 grep -q "settings in" "$work/$1.log" || fail "TNC $1 did not start"
}
start_tnc a b2a a2b "$base"
start_tnc b a2b b2a $((base + 1))

appserver -p "$base" N0APP >"$work/appserver.log" 2>&1 &
pids+=("$!")
aclients "$((base + 1))=Tonegate" >"$work/aclients.log" 2>&1 &
pids+=("$!")
wait_for 10 grep -q "Channel 0" "$work/appserver.log" || fail "appserver did not get the port list"
sleep 1.5  # the first moment of a capture stream can be lost

"$client" $((base + 1)) N1CLI N0APP help "Help not yet available" 60 >"$work/client.log" ||
  fail "the connected-mode exchange did not complete"
grep -q "^C N0APP N1CLI \*\*\* CONNECTED With Station N0APP" "$work/client.log" || fail "no connect notice"
grep -q "^D N0APP N1CLI Welcome!" "$work/client.log" || fail "no greeting from appserver"
grep -q "^d N0APP N1CLI \*\*\* DISCONNECTED From Station N0APP" "$work/client.log" || fail "no disconnect notice"
wait_for 10 grep -q "CONNECTED To Station N1CLI" "$work/appserver.log" || fail "appserver saw no connection"
wait_for 10 grep -q "N0APP>N1CLI:Welcome!" "$work/aclients.log" || fail "aclients did not monitor the link"
echo "PASS"
