# Shared by the program tests: a private PulseAudio server as the sound card, a scratch folder,
# background processes stopped at the end, and small waiting and failing helpers.
# Usage: source pulse_env.sh NAME TOOL...   (skips the test when a tool is missing)

for tool in pulseaudio pactl "${@:2}"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegate-$1.XXXXXX")
export XDG_RUNTIME_DIR=$work HOME=$work
unset PULSE_SERVER
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' "$f" | tail -n 30; done
  exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Starts the server with a null sink of 11025 Hz stereo for each name given.
start_pulse() {
  pulseaudio -D -n -F /dev/null --exit-idle-time=-1 --disallow-exit --enable-memfd=no \
    --load=module-native-protocol-unix --log-target=file:"$work/pulse.log"
  for sink in "$@"; do
    pactl load-module module-null-sink sink_name="$sink" rate=11025 channels=2 format=s16le >/dev/null
  done
}

# Plays the frames of $work/NAME.txt (one per line) into the sink pulse:$2 (default rx) after
# 1.5 s of silence: the start of a capture stream can be lost.
play_frames() {
  gen_packets -r 11025 -a 50 -o "$work/$1.wav" "$work/$1.txt" 2>/dev/null
  sox -n -r 11025 -c 1 -b 16 "$work/lead.wav" trim 0 1.5
  sox "$work/lead.wav" "$work/$1.wav" "$work/$1-play.wav"
  aplay -q -D "pulse:${2:-rx}" "$work/$1-play.wav"
}

# Starts the headless program on the sinks rx (receive, from its monitor) and tx (transmit), AFSK
# 1200 on channel A, the AGWPE server off, with the lines given for section [KISS]; its pid in tnc.
start_tonegate() {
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
$2
INI
  "$1" --headless --config "$work/tonegate.ini" >"$work/monitor.log" 2>"$work/tonegate.log" &
  tnc=$!
  pids+=("$tnc")
  wait_for 10 grep -q "settings in" "$work/tonegate.log" || fail "the program did not start"
}

# Starts kissutil with the arguments given: it sends the lines written to file descriptor 4 and
# writes what it receives to kiss.log; its pid in client.
start_kissutil() {
  mkfifo "$work/kiss.in"
  kissutil "$@" <"$work/kiss.in" >"$work/kiss.log" 2>&1 &
  client=$!
  pids+=("$client")
  exec 4>"$work/kiss.in"
}

# kissutil sends the frame (SRC>DST:text); the program must transmit it into the sink tx, where
# atest finds it in the recording of the sink's monitor.
transmit_from_kissutil() {
  arecord -q -D pulse:tx.monitor -r 11025 -c 2 -f S16_LE -t wav "$work/tx.wav" &
  local recorder=$!
  pids+=("$recorder")
  sleep 1.5
  echo "$1" >&4
  wait_for 15 grep -qF "${1#*:}" "$work/monitor.log" || fail "the program did not transmit: $1"
  sleep 3
  kill -INT "$recorder"
  wait "$recorder" 2>/dev/null || true
  atest "$work/tx.wav" 2>&1 | sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' >"$work/atest.log" || true
  grep -qF "$1" "$work/atest.log" || fail "atest did not find the transmitted frame: $1"
}
