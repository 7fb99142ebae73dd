#!/usr/bin/env bash
# The headless TNC on a real ALSA sound card (a private PulseAudio server with two null sinks)
# with Dire Wolf's kissutil as its KISS client: audio played into the receive sink is decoded and
# reaches the client; a frame the client sends is transmitted into the transmit sink, recorded
# from its monitor and decoded by atest. A stalled client, and a client sending an endless
# unframed stream of random bytes (closed after 64 KiB), disturb neither the program nor kissutil.
set -euo pipefail
tonegate=$1
source "$(dirname "$0")/pulse_env.sh" kiss-alsa aplay arecord gen_packets atest kissutil sox
start_pulse rx tx

port=$((20000 + RANDOM % 20000))
start_tonegate "$tonegate" "Server=1
Port=$port"

# A client that never reads, one that sends garbage, and kissutil.
exec 3<>"/dev/tcp/127.0.0.1/$port"
start_kissutil -h 127.0.0.1 -p "$port"
head -c 300000 /dev/urandom | tr -d '\300' >"/dev/tcp/127.0.0.1/$port" 2>/dev/null || true

# Receive: frames played into the receive sink.
printf 'N0RX-1>APZTG,WIDE1-1:heard number one\nN0RX-2>APZTG:heard number two\n' >"$work/rx.txt"
play_frames rx
wait_for 10 grep -q "heard number two" "$work/monitor.log" || fail "the program did not decode the played frames"
grep -q "Fm N0RX-1 To APZTG Via WIDE1-1 <UI R Pid=F0 Len=17>" "$work/monitor.log" || fail "monitor line format"
wait_for 10 grep -q "heard number two" "$work/kiss.log" || fail "kissutil did not receive the frames"
grep -q "N0RX-1>APZTG,WIDE1-1:heard number one" "$work/kiss.log" || fail "kissutil did not receive frame one"

# Transmit: a frame from kissutil goes on the air.
transmit_from_kissutil "N0TX>APZTG:sent by kissutil"

kill -0 "$tnc" || fail "the program died"
kill -TERM "$tnc"
wait "$tnc" || fail "the program did not end cleanly"
grep -q "ModemType1=1" "$work/tonegate.ini" || fail "the settings were not saved"
exec 3>&- 4>&-
echo "PASS"
