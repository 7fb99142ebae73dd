#!/usr/bin/env bash
# Dire Wolf's kissutil on the headless program's KISS server (receiving from an audio file at real
# pace, transmitting into another): it receives the frame the program hears; its parameter
# commands set the channel for this run, each shown in the monitor and none saved; its frame goes
# on the air with the transmit delay and tail it asked for.
set -euo pipefail
tonegate=$1
decode=$2
source "$(dirname "$0")/pulse_env.sh" kissutil kissutil gen_packets sox soxi

kiss=$((20000 + RANDOM % 20000))
file_station_ini "Server=0" "Server=1
Port=$kiss" 128

# The air: a frame after 3 s, then quiet until 10 s.
air_with_frame "N0RX>APZTG,WIDE1-1:heard number one" 3 6

start_on_air
mkfifo "$work/kiss.in"
kissutil -h 127.0.0.1 -p "$kiss" <"$work/kiss.in" >"$work/kiss.log" 2>&1 &
pids+=("$!")
exec 4>"$work/kiss.in"

wait_for 10 grep -q "N0RX>APZTG,WIDE1-1:heard number one" "$work/kiss.log" || fail "kissutil did not receive the frame"
# TXDELAY 1 s, persistence 255, slot time 0, TXtail 200 ms, then a frame.
printf 'd 100\np 255\ns 0\nt 20\nN0TX>APZTG:sent by kissutil\n' >&4
wait "$tnc" || fail "the program did not end cleanly"
exec 4>&-

for said in "TxDelay 1000 ms" "Persist 255" "SlotTime 0 ms" "TxTail 200 ms"; do
  grep -q "^1: KISS client [0-9]* set $said for this run" "$work/monitor.log" || fail "the monitor did not show $said"
done
for key in TxDelay1=250 TxTail1=50 SlotTime=100 Persist=128; do
  grep -q "^$key" "$work/tonegate.ini" || fail "a client's parameter was saved in place of $key"
done
decode_sent
grep -q " N0TX>APZTG:sent by kissutil" "$work/decoded.log" || fail "kissutil's frame was not on the air"
# One transmission: 1 s of preamble, the frame, 200 ms of tail. With the saved 250 and 50 ms it
# would last about half a second.
seconds=$(soxi -D "$work/sent.wav")
awk "BEGIN { exit !($seconds >= 1.3 && $seconds <= 1.8) }" || fail "the transmission lasted $seconds s"
echo "PASS: the transmission lasted $seconds s"
