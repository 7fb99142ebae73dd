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
