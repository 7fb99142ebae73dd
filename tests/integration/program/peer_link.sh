#!/usr/bin/env bash
# One connected-mode exchange between two TNCs over a simulated radio channel, in a network
# namespace of its own (Dire Wolf's servers listen on every interface). The stations' audio runs
# through pipes: the radio program reads what each one transmits and plays it to the other one in
# real time, losing a share of the transmissions. Tonegate reads and writes its audio on stdin and
# stdout; Dire Wolf reads stdin and transmits into an ALSA file device writing into a pipe (with
# the null device behind it), so the radio sets its pace. link_exchange then connects the caller
# to the callee through their AGWPE servers and sends BYTES each way at once.
#   peer_link.sh TONEGATE LINK_EXCHANGE RADIO CALLER CALLEE LOSS SEED [BYTES]
# CALLER and CALLEE are "tonegate" or "direwolf"; LOSS is the share of transmissions lost (0.1).
# Prints one line: caller, callee, loss, set-up time, transfer time, result. LINK_LOG_DIR keeps
# the logs.
set -euo pipefail
if [ -z "${PEER_LINK_NETNS:-}" ]; then
  exec unshare -n env PEER_LINK_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
tonegate=$1
exchange=$2
radio=$3
caller=$4
callee=$5
loss=$6
seed=$7
bytes=${8:-8192}
# The program tests' helpers; no sound server is needed here.
source "$(dirname "$0")/pulse_env.sh" "link-$caller-$callee" direwolf ip
keep_logs() { if [ -n "${LINK_LOG_DIR:-}" ]; then mkdir -p "$LINK_LOG_DIR" && cp "$work"/*.log "$LINK_LOG_DIR"/; fi; }
trap 'keep_logs; cleanup' EXIT

# A station: name (x or y), kind, AGWPE port. It reads its receive audio from the pipe NAME_rx and
# writes its transmit audio into NAME_tx.
start_station() {
  local name=$1 kind=$2 port=$3
  mkfifo "$work/${name}_rx" "$work/${name}_tx"
  if [ "$kind" = tonegate ]; then
    printf '[Init]\nPriority=0\n[Modem]\nModemType1=1\n[AGWHost]\nServer=1\nPort=%s\n' "$port" >"$work/$name.ini"
    "$tonegate" --headless --config "$work/$name.ini" --audio-in - --audio-out - \
      <"$work/${name}_rx" >"$work/${name}_tx" 2>"$work/$name.log" &
  else
    cat >>"$work/.asoundrc" <<ALSA
pcm.${name}_out { type file; slave.pcm "null"; file "$work/${name}_tx"; format "raw" }
ALSA
    printf 'ADEVICE stdin %s_out\nACHANNELS 1\nARATE 11025\nCHANNEL 0\nMYCALL N0DW\nMODEM 1200\nAGWPORT %s\nKISSPORT 0\n' \
      "$name" "$port" >"$work/$name.conf"
    direwolf -t 0 -c "$work/$name.conf" <"$work/${name}_rx" >"$work/$name.log" 2>&1 &
  fi
  pids+=("$!")
}
# Tonegate's audio pipes carry both channels; Dire Wolf's one.
channels() { if [ "$1" = tonegate ]; then echo 2; else echo 1; fi; }

start_station x "$caller" 8000
start_station y "$callee" 8001
"$radio" "$loss" "$seed" x "$work/x_tx" "$(channels "$caller")" "$work/x_rx" "$(channels "$caller")" \
  y "$work/y_tx" "$(channels "$callee")" "$work/y_rx" "$(channels "$callee")" 2>"$work/radio.log" &
pids+=("$!")

# Tonegate's client hands over blocks longer than PacLen; Dire Wolf's client blocks of its PACLEN.
block() { if [ "$1" = tonegate ]; then echo 1000; else echo 256; fi; }
result=$("$exchange" 8000 N1CALL "$(block "$caller")" 8001 N2ANSW-3 "$(block "$callee")" "$bytes" 900 \
  2>"$work/exchange.log") || true
setup=$(sed -n 's/^setup //p' <<<"$result")
transfer=$(sed -n 's/^transfer //p' <<<"$result")
outcome=$(grep -E '^(intact|fault)' <<<"$result" || echo "fault: no result")
printf '%-8s %-8s %4s%% %6s s %7s s  %s\n' "$caller" "$callee" "$(awk "BEGIN{print $loss*100}")" \
  "${setup:--}" "${transfer:--}" "$outcome"
[ "$outcome" = intact ] || fail "$outcome"
