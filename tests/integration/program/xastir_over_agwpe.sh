#!/usr/bin/env bash
# Xastir, an APRS client with a window, in a private X server on the headless program's AGWPE
# server (receiving from an audio file at real pace, transmitting into another). Xastir sends its
# position report on AGWPE port 255: it goes out on the first channel. A frame heard via WIDE1-1
# reaches Xastir as a raw frame; Xastir digipeats it with its own call marked as repeated, and it
# goes out with that digipeater's has-been-repeated bit set.
set -euo pipefail
tonegate=$1
decode=$2
source "$(dirname "$0")/pulse_env.sh" xastir xastir xvfb-run gen_packets sox

agw=$((20000 + RANDOM % 20000))
file_station_ini "Port=$agw" ""

# Xastir's own configuration, in a folder of its own: networked AGWPE, transmitting, digipeating
# for WIDE1-1, one position report at the start.
mkdir -p "$work/xastir/config"
cat >"$work/xastir/config/xastir.cnf" <<CNF
STATION_CALLSIGN:TG0TST-9
STATION_LAT:4807.030N
STATION_LONG:01131.000E
DEVICE0_TYPE:12
DEVICE0_HOST:127.0.0.1
DEVICE0_SPEED:$agw
DEVICE0_TXMT:1
DEVICE0_ONSTARTUP:1
DEVICE0_RELAY_DIGIPEAT:1
DEVICE0_UNPROTO1:WIDE1-1
RELAY_DIGIPEAT_CALLS:WIDE1-1
POSIT_RATE:1800
SMART_BEACONING:0
CNF

# The air: a frame asking for WIDE1-1 after 12 s, once Xastir runs and its report has gone out;
# then quiet until 20 s.
air_with_frame "N0AIR>APRS,WIDE1-1:!4800.00N/01100.00E-heard on the air" 12 7

start_on_air

# Xastir and its X server in a process group of their own, stopped together.
setsid xvfb-run -a xastir -c "$work/xastir" -p -m -geometry 400x300 >"$work/xastir.log" 2>&1 &
xastir_group=$!
trap 'kill -- -"$xastir_group" 2>/dev/null || true; cleanup' EXIT

wait_for 10 grep -q "TG0TST-9 To APX" "$work/monitor.log" || fail "Xastir's position report was not sent"
wait "$tnc" || fail "the program did not end cleanly"
decode_sent --all
[ "$(grep -c " TG0TST-9>APX[0-9]*,WIDE1-1:=4807.03N/01131.00E" "$work/decoded.log")" -eq 1 ] ||
  fail "Xastir's position report was not on the air once"
grep -q " N0AIR>APRS,TG0TST-9\*:!4800.00N/01100.00E-heard on the air" "$work/decoded.log" ||
  fail "Xastir's digipeated frame was not on the air with its call marked as repeated"
echo "PASS"
