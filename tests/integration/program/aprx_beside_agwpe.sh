#!/usr/bin/env bash
# aprx, a KISS digipeater, beside an AGWPE client on the headless program (receiving from an
# audio file at real pace, transmitting into another): aprx digipeats a frame heard on the air
# with its call marked as repeated, but never the AGWPE client's beacon, which it must not take
# for a frame heard; aprx's own beacon (its first comes 30 s after it starts) goes out too. Every
# frame goes on the air exactly once.
set -euo pipefail
tonegate=$1
decode=$2
source "$(dirname "$0")/pulse_env.sh" aprx aprx gen_packets sox

kiss=$((20000 + RANDOM % 20000))
agw=$((kiss + 1))
file_station_ini "Port=$agw" "Server=1
Port=$kiss"

cat >"$work/aprx.conf" <<CONF
mycall N0DIG
<logging>
pidfile $work/aprx.pid
rflog $work/aprx-rf.log
aprxlog $work/aprx-events.log
</logging>
<interface>
  tcp-device 127.0.0.1 $kiss KISS
  <kiss-subif 0>
    callsign N0DIG
    tx-ok true
  </kiss-subif>
</interface>
<beacon>
  beaconmode radio
  beacon symbol "R&" lat "4807.03N" lon "01131.00E" comment "aprx beacon"
</beacon>
<digipeater>
  transmitter N0DIG
  <source>
    source N0DIG
  </source>
</digipeater>
CONF

# The air: a frame asking for WIDE1-1 after 3 s, then quiet until 36 s.
air_with_frame "N0AIR>APRS,WIDE1-1:heard on the air" 3 32

start_on_air
aprx -dd -f "$work/aprx.conf" >"$work/aprx.log" 2>&1 &
pids+=("$!")

# The AGWPE client's beacon via WIDE1-1 ('V'), once the digipeated frame has gone out.
wait_for 15 grep -q "N0DIG\*" "$work/monitor.log" || fail "aprx did not digipeat the frame heard on the air"
{
  printf '\x00\x00\x00\x00V\x00\xf0\x00N0AGW\x00\x00\x00\x00\x00APRS\x00\x00\x00\x00\x00\x00'
  printf '\x1c\x00\x00\x00\x00\x00\x00\x00\x01WIDE1-1\x00\x00\x00beacon from agwpe'
} >"/dev/tcp/127.0.0.1/$agw"

# The program ends after its input, once everything queued has gone out.
wait "$tnc" || fail "the program did not end cleanly"
decode_sent --all
[ "$(grep -c "heard on the air" "$work/decoded.log")" -eq 1 ] || fail "the heard frame was not digipeated exactly once"
grep -q "N0AIR>APRS,N0DIG\*" "$work/decoded.log" || fail "the digipeated frame lacks aprx's call"
[ "$(grep -c "beacon from agwpe" "$work/decoded.log")" -eq 1 ] || fail "the beacon went on the air other than once"
grep -q "N0AGW>APRS,WIDE1-1:beacon from agwpe" "$work/decoded.log" || fail "the beacon went out changed"
[ "$(grep -c "N0DIG>APRX[0-9]*:!4807.03NR01131.00E&aprx beacon" "$work/decoded.log")" -eq 1 ] ||
  fail "aprx's own beacon was not on the air once"
echo "PASS"
