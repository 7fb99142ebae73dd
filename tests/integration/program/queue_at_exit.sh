#!/usr/bin/env bash
# What the headless program does with the frames still queued when it ends, receiving from an
# audio file at real pace and transmitting into another: after the end of the input it sends
# everything a KISS client handed in before it exits; at SIGTERM it stops promptly and says how
# many queued frames it did not send, and every frame the monitor reported as sent is whole in the
# transmitted audio.
set -euo pipefail
tonegate=$1
decode=$2
source "$(dirname "$0")/pulse_env.sh" queue-exit kissutil sox

port=$((20000 + RANDOM % 20000))
file_station_ini "Server=0" "Server=1
Port=$port"

# Starts the program on SECONDS of silence; its output goes to NAME.wav and NAME-*.log.
start() {  # name seconds
  sox -n -r 11025 -c 2 -b 16 "$work/$1-in.wav" trim 0 "$2"
  "$tonegate" --headless --config "$work/tonegate.ini" --audio-in "$work/$1-in.wav" \
    --audio-out "$work/$1.wav" >"$work/$1-monitor.log" 2>"$work/$1-stderr.log" &
  tnc=$!
  pids+=("$tnc")
  wait_for 10 grep -q "settings in" "$work/$1-stderr.log" || fail "$1: the program did not start"
}

# Hands COUNT frames with INFO bytes of padding to the program through kissutil.
send() {  # count padding
  local pad
  pad=$(printf '%*s' "$2" '' | tr ' ' 'x')
  for i in $(seq -w 1 "$1"); do echo "N0TX>APZTG:frame $i $pad"; done |
    kissutil -h 127.0.0.1 -p "$port" >"$work/kissutil.log" 2>&1
}

# The numbers of the frames decoded from NAME.wav, one a line.
decoded() {  # name
  sox "$work/$1.wav" "$work/$1-padded.wav" pad 0 1
  "$decode" "$work/$1-padded.wav" | grep -o "frame [0-9]*" | sort
}

# Ends within SECONDS, or fails.
ends_within() {  # seconds
  for _ in $(seq $(($1 * 10))); do kill -0 "$tnc" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# 1. The input ends after 3 s; 20 frames need about 9 s of air time. All go out, then it exits.
start drain 3
send 20 20
ends_within 60 || fail "drain: the program did not end after its input"
wait "$tnc" || fail "drain: the program did not end cleanly"
[ "$(decoded drain | uniq | wc -l)" -eq 20 ] || fail "drain: not every frame was sent ($(decoded drain | uniq | wc -l) of 20)"
[ "$(decoded drain | wc -l)" -eq 20 ] || fail "drain: a frame was sent twice"
grep -q "not sent" "$work/drain-stderr.log" && fail "drain: frames were left unsent"

# 2. SIGTERM after the third frame has gone out of 30 long ones.
start term 120
send 30 100
three_sent() { [ "$(grep -c "frame [0-9]*" "$work/term-monitor.log")" -ge 3 ]; }
wait_for 30 three_sent || fail "term: nothing was sent"
kill -TERM "$tnc"
ends_within 3 || fail "term: the program did not stop promptly"
wait "$tnc" || fail "term: the program did not end cleanly"
reported=$(grep -o "frame [0-9]*" "$work/term-monitor.log" | sort)
unsent=$(sed -n 's/.*notice: \([0-9]*\) queued frames were not sent.*/\1/p' "$work/term-stderr.log")
[ -n "$unsent" ] || fail "term: the program did not say how many frames it did not send"
[ "$reported" = "$(decoded term)" ] || fail "term: frames reported as sent differ from those on the air"
[ $((unsent + $(echo "$reported" | wc -l))) -eq 30 ] || fail "term: $unsent unsent and $(echo "$reported" | wc -l) sent of 30"
echo "PASS: $(echo "$reported" | wc -l) sent and $unsent not sent at SIGTERM"
