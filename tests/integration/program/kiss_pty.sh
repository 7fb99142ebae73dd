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
start_tonegate "$tonegate" "Server=0
PtyLink=$link"
[ -c "$(readlink "$link")" ] || fail "the link does not lead to the pseudo-terminal"

start_kissutil -p "$link"

printf 'N0RX-1>APZTG,WIDE1-1:heard over the pty\nN0RX-2>APZTG:second one\n' >"$work/rx.txt"
play_frames rx
wait_for 10 grep -q "second one" "$work/monitor.log" || fail "the program did not decode the played frames"
wait_for 10 grep -q "N0RX-2>APZTG:second one" "$work/kiss.log" || fail "kissutil did not receive frame two"
grep -q "N0RX-1>APZTG,WIDE1-1:heard over the pty" "$work/kiss.log" || fail "kissutil did not receive frame one"

transmit_from_kissutil "N0TX>APZTG:sent by kissutil over the pty"

kill -TERM "$tnc"
wait "$tnc" || fail "the program did not end cleanly"
[ ! -L "$link" ] || fail "the link was left behind"
exec 4>&-
echo "PASS"
