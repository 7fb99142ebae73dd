# Shared by the program tests: a private PulseAudio server as the sound card, a scratch folder,
# background processes stopped at the end, and small waiting and failing helpers.
# Usage: source pulse_env.sh NAME TOOL...   (fails the test when a tool is missing: install-deps
# installs every one of them)

for tool in pulseaudio pactl "${@:2}"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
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

# Settings in FILE for a program on the private PulseAudio server: receiving from the monitor of
# the sink CAPTURE, transmitting into the sink PLAYBACK, AFSK 1200 on channel A, with the lines
# given for sections [AGWHost] and [KISS].
pulse_station_ini() {  # file capture-sink playback-sink agwhost-lines kiss-lines
  cat >"$1" <<INI
[Init]
SndRXDeviceName=pulse:$2.monitor
SndTXDeviceName=pulse:$3
Priority=0
[AX25_A]
Persist=255
[Modem]
ModemType1=1
[AGWHost]
$4
[KISS]
$5
INI
}

# Starts the headless program on the sinks rx (receive, from its monitor) and tx (transmit), AFSK
# 1200 on channel A, the AGWPE server off, with the lines given for section [KISS]; its pid in tnc.
start_tonegate() {
  pulse_station_ini "$work/tonegate.ini" rx tx "Server=0" "$2"
  "$1" --headless --config "$work/tonegate.ini" >"$work/monitor.log" 2>"$work/tonegate.log" &
  tnc=$!
  pids+=("$tnc")
  wait_for 10 grep -q "settings in" "$work/tonegate.log" || fail "the program did not start"
}

# Settings for a program on audio files: AFSK 1200 on channel A, no carrier wait, persistence
# PERSIST (default 255), with the lines given for sections [AGWHost] and [KISS].
file_station_ini() {  # agwhost-lines kiss-lines [persist]
  cat >"$work/tonegate.ini" <<INI
[Init]
Priority=0
[AX25_A]
Persist=${3:-255}
[Modem]
ModemType1=1
DCDThreshold=0
[AGWHost]
$1
[KISS]
$2
INI
}

# The air of a program fed from a file: the frame LINE (monitor form) after LEAD seconds, then
# QUIET seconds of silence, into $work/air.wav.
air_with_frame() {  # line lead quiet
  echo "$1" >"$work/air.txt"
  gen_packets -r 11025 -a 50 -o "$work/frame.wav" "$work/air.txt" 2>/dev/null
  sox -n -r 11025 -c 1 -b 16 "$work/lead.wav" trim 0 "$2"
  sox "$work/lead.wav" "$work/frame.wav" "$work/air.wav" pad 0 "$3"
}

# Starts the program $tonegate on $work/tonegate.ini, receiving $work/air.wav at real pace and
# transmitting into $work/sent.wav; its process id is $tnc.
start_on_air() {
  "$tonegate" --headless --config "$work/tonegate.ini" --audio-in "$work/air.wav" --audio-out "$work/sent.wav" \
    >"$work/monitor.log" 2>"$work/tonegate.log" &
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

# The frames in $work/sent.wav, decoded by $decode (with the options given) into $work/decoded.log.
decode_sent() {
  sox "$work/sent.wav" "$work/sent-padded.wav" pad 0 1
  "$decode" "$@" "$work/sent-padded.wav" >"$work/decoded.log"
}
