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
cat >"$work/tonegate.ini" <<INI
[Init]
SndRXDeviceName=pulse:rx.monitor
SndTXDeviceName=pulse:tx
Priority=0
[AX25_A]
Persist=255
[Modem]
ModemType1=1
[AGWHost]
Server=0
[KISS]
Server=1
Port=$port
INI

"$tonegate" --headless --config "$work/tonegate.ini" >"$work/monitor.log" 2>"$work/tonegate.log" &
tnc=$!
pids+=("$tnc")
wait_for 10 grep -q "settings in" "$work/tonegate.log" || fail "the program did not start"

# A client that never reads, one that sends garbage, and kissutil.
exec 3<>"/dev/tcp/127.0.0.1/$port"
mkfifo "$work/kiss.in"
kissutil -h 127.0.0.1 -p "$port" <"$work/kiss.in" >"$work/kiss.log" 2>&1 &
pids+=("$!")
exec 4>"$work/kiss.in"
head -c 300000 /dev/urandom | tr -d '\300' >"/dev/tcp/127.0.0.1/$port" 2>/dev/null || true

# Receive: frames played into the receive sink after a second of silence (the start of a capture
# stream can be lost).
printf 'N0RX-1>APZTG,WIDE1-1:heard number one\nN0RX-2>APZTG:heard number two\n' >"$work/rx.txt"
gen_packets -r 11025 -a 50 -o "$work/rx.wav" "$work/rx.txt" 2>/dev/null
sox -n -r 11025 -c 1 -b 16 "$work/lead.wav" trim 0 1.5
sox "$work/lead.wav" "$work/rx.wav" "$work/rx-play.wav"
aplay -q -D pulse:rx "$work/rx-play.wav"
wait_for 10 grep -q "heard number two" "$work/monitor.log" || fail "the program did not decode the played frames"
grep -q "Fm N0RX-1 To APZTG Via WIDE1-1 <UI R Pid=F0 Len=17>" "$work/monitor.log" || fail "monitor line format"
wait_for 10 grep -q "heard number two" "$work/kiss.log" || fail "kissutil did not receive the frames"
grep -q "N0RX-1>APZTG,WIDE1-1:heard number one" "$work/kiss.log" || fail "kissutil did not receive frame one"

# Transmit: a frame from kissutil goes on the air.
arecord -q -D pulse:tx.monitor -r 11025 -c 2 -f S16_LE -t wav "$work/tx.wav" &
recorder=$!
pids+=("$recorder")
sleep 1.5
echo "N0TX>APZTG:sent by kissutil" >&4
wait_for 10 grep -q "sent by kissutil" "$work/monitor.log" || fail "the program did not transmit the client's frame"
sleep 3
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
atest "$work/tx.wav" 2>&1 | sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' >"$work/atest.log" || true
grep -q "N0TX>APZTG:sent by kissutil" "$work/atest.log" || fail "atest did not find the transmitted frame"

kill -0 "$tnc" || fail "the program died"
kill -TERM "$tnc"
wait "$tnc" || fail "the program did not end cleanly"
grep -q "ModemType1=1" "$work/tonegate.ini" || fail "the settings were not saved"
exec 3>&- 4>&-
echo "PASS"
