#!/usr/bin/env bash
# A sound card that goes away under the running headless TNC and comes back: its private
# PulseAudio server is stopped and started again. The TNC keeps running and says so once, its
# KISS client (Dire Wolf's kissutil) stays connected all along, and after the return frames played
# into the receive sink are decoded and reach the client, and the client's frame is transmitted.
set -euo pipefail
tonegate=$1
source "$(dirname "$0")/pulse_env.sh" sound-recovery aplay arecord gen_packets atest kissutil sox
start_pulse rx tx

port=$((20000 + RANDOM % 20000))
start_tonegate "$tonegate" "Server=1
Port=$port"
start_kissutil -h 127.0.0.1 -p "$port"

echo "N0RX-1>APZTG:before the card went away" >"$work/before.txt"
play_frames before
wait_for 10 grep -q "before the card went away" "$work/kiss.log" || fail "kissutil did not receive the first frame"

# The card goes away.
pulseaudio --kill
wait_for 10 grep -q "failed" "$work/tonegate.log" || fail "the program did not notice the card going away"
lost=$(date +%s.%N)
sleep 4
kill -0 "$tnc" || fail "the program died with the card"
[ "$(grep -c "failed" "$work/tonegate.log")" -eq 1 ] || fail "more than one message about the failure"

# It comes back.
back_start=$(date +%s.%N)
start_pulse rx tx
server_up=$(date +%s.%N)
wait_for 15 grep -q "is back" "$work/tonegate.log" || fail "the program did not take the card back"
back_end=$(date +%s.%N)
awk "BEGIN { printf \"recovery: card lost at 0 s, server starting at %.1f s, up at %.1f s, program resumed at %.1f s\n\", \
  $back_start - $lost, $server_up - $lost, $back_end - $lost }"

echo "N0RX-2>APZTG:after the card came back" >"$work/after.txt"
play_frames after
wait_for 10 grep -q "after the card came back" "$work/monitor.log" || fail "the program did not decode after the return"
wait_for 10 grep -q "after the card came back" "$work/kiss.log" || fail "kissutil did not receive the frame after the return"
kill -0 "$client" || fail "kissutil lost its connection"

# Transmitting goes on too.
transmit_from_kissutil "N0TX>APZTG:sent after the return"

kill -TERM "$tnc"
wait "$tnc" || fail "the program did not end cleanly"
exec 4>&-
echo "PASS"
