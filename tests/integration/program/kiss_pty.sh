#!/usr/bin/env bash
# KISS on a serial line: the headless TNC (TCP KISS server off) makes a pseudo-terminal behind a
# symlink, and Dire Wolf's kissutil, talking KISS over that serial device path, receives the
# frames the TNC decodes and has its own frame transmitted. The link goes at exit.
set -euo pipefail
tonegate=$1
source "$(dirname "$0")/pulse_env.sh" kiss-pty aplay arecord gen_packets atest kissutil sox
start_pulse rx tx

# kissutil takes serial device paths of at most 29 characters.
link=$(mktemp -u /tmp/tgkiss.XXXXXX)
trap 'cleanup; rm -f "$link"' EXIT
ln -s /dev/pts/tonegate-stale "$link"  # left over from an earlier run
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
Server=0
PtyLink=$link
INI

"$tonegate" --headless --config "$work/tonegate.ini" >"$work/monitor.log" 2>"$work/tonegate.log" &
tnc=$!
pids+=("$tnc")
wait_for 10 grep -q "settings in" "$work/tonegate.log" || fail "the program did not start"
[ -c "$(readlink "$link")" ] || fail "the link does not lead to the pseudo-terminal"

mkfifo "$work/kiss.in"
kissutil -p "$link" <"$work/kiss.in" >"$work/kiss.log" 2>&1 &
pids+=("$!")
exec 4>"$work/kiss.in"

printf 'N0RX-1>APZTG,WIDE1-1:heard over the pty\nN0RX-2>APZTG:second one\n' >"$work/rx.txt"
play_frames rx
wait_for 10 grep -q "second one" "$work/monitor.log" || fail "the program did not decode the played frames"
wait_for 10 grep -q "N0RX-2>APZTG:second one" "$work/kiss.log" || fail "kissutil did not receive frame two"
grep -q "N0RX-1>APZTG,WIDE1-1:heard over the pty" "$work/kiss.log" || fail "kissutil did not receive frame one"

arecord -q -D pulse:tx.monitor -r 11025 -c 2 -f S16_LE -t wav "$work/tx.wav" &
recorder=$!
pids+=("$recorder")
sleep 1.5
echo "N0TX>APZTG:sent by kissutil over the pty" >&4
wait_for 10 grep -q "sent by kissutil over the pty" "$work/monitor.log" || fail "the program did not transmit the frame"
sleep 3
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
atest "$work/tx.wav" 2>&1 | sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' >"$work/atest.log" || true
grep -q "N0TX>APZTG:sent by kissutil over the pty" "$work/atest.log" || fail "atest did not find the transmitted frame"

kill -TERM "$tnc"
wait "$tnc" || fail "the program did not end cleanly"
[ ! -L "$link" ] || fail "the link was left behind"
exec 4>&-
echo "PASS"
