#!/usr/bin/env bash
# Two headless TNCs joined by real ALSA audio (a private PulseAudio server with the sinks a2b and
# b2a). Dire Wolf's appserver, an independent AGWPE application, serves the call N0APP on TNC A;
# a client on TNC B connects to it over the air, asks for help and disconnects. Dire Wolf's
# aclients monitors TNC B's raw frames meanwhile.
set -euo pipefail
tonegate=$1
client=$2
source "$(dirname "$0")/pulse_env.sh" agwpe appserver aclients
start_pulse a2b b2a

base=$((20000 + RANDOM % 20000))
start_tnc() {  # name capture-sink playback-sink port
  pulse_station_ini "$work/$1.ini" "$2" "$3" "Server=1
Port=$4" ""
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
