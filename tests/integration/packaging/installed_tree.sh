# Installs the build into a scratch folder (DESTDIR) and checks the installed tree, then runs the
# installed programs from it.
# Usage: installed_tree.sh BUILD_DIR VERSION PREFIX APP_ID
set -uo pipefail
build=$1 version=$2 prefix=$3 app_id=$4

for tool in desktop-file-validate appstreamcli systemd-analyze man lexgrog setpriv pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonegate-installed.XXXXXX")
# The programs also run as nobody from here.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${XDG_RUNTIME_DIR:-}" ] && pulseaudio --kill 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }; done
  exit 1
}

root=$work/root
DESTDIR=$root cmake --install "$build" >"$work/install.log" 2>&1 || fail "cmake --install failed"
installed=$root$prefix
bin=$installed/bin
share=$installed/share

# ---- The tree
expected=(
  bin/tonegate bin/tonegate-decode bin/tonegate-encode
  share/man/man1/tonegate.1.gz share/man/man1/tonegate-decode.1.gz share/man/man1/tonegate-encode.1.gz
  share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml
  share/icons/hicolor/scalable/apps/$app_id.svg
  share/doc/tonegate/copyright share/doc/tonegate/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
for file in "${expected[@]}"; do [ -f "$installed/$file" ] || fail "not installed: $file"; done
for program in tonegate tonegate-decode tonegate-encode; do [ -x "$bin/$program" ] || fail "$program is not executable"; done
unit=$(find "$root" -name tonegate.service) && [ -n "$unit" ] || fail "no tonegate.service installed"
service_config=$(sed -n 's/^ExecStart=.* --config \([^ ]*\).*/\1/p' "$unit")
[ -f "$root$service_config" ] || fail "the service's settings $service_config are not installed"

# Each PNG is the size its folder says (width and height from the IHDR chunk).
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$w $h" = "$size $size" ] || fail "$png is ${w}x$h"
done

# ---- Validators
desktop-file-validate "$share/applications/$app_id.desktop" >"$work/desktop.log" 2>&1 \
  || fail "desktop-file-validate: $(cat "$work/desktop.log")"
[ -s "$work/desktop.log" ] && fail "desktop-file-validate: $(cat "$work/desktop.log")"
grep -qx "Exec=tonegate" "$share/applications/$app_id.desktop" || fail "the desktop entry does not start tonegate"
grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "the desktop entry names another icon"
appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || fail "appstreamcli: $(cat "$work/appstream.log")"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$share/metainfo/$app_id.metainfo.xml" \
  || fail "the metainfo launches another desktop entry"
grep -q "<release version=\"$version\"" "$share/metainfo/$app_id.metainfo.xml" || fail "metainfo release is not $version"
zcat "$share/doc/tonegate/changelog.gz" | head -n 1 | grep -q "^tonegate ($version) " || fail "changelog is not for $version"
# systemd checks that the program exists and that the manual page it names is there: point the
# unit at the staged program.
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
sed "s|^ExecStart=$exec_start|ExecStart=$root$exec_start|" "$unit" >"$work/tonegate.service"
MANPATH=$share/man systemd-analyze verify "$work/tonegate.service" >"$work/systemd.log" 2>&1 \
  || fail "systemd-analyze verify: $(cat "$work/systemd.log")"
[ -s "$work/systemd.log" ] && fail "systemd-analyze verify: $(cat "$work/systemd.log")"
for directive in "DynamicUser=yes" "SupplementaryGroups=audio dialout" "Restart=on-failure" "NoNewPrivileges=yes" \
  "ProtectSystem=strict" "PrivateTmp=yes" "StateDirectory=tonegate" "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6"; do
  grep -qx "$directive" "$unit" || fail "the unit lacks $directive"
done

# Manual pages: groff finds nothing to warn about, and each has a NAME line for whatis.
for page in tonegate tonegate-decode tonegate-encode; do
  MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/man.log" \
    || fail "man $page failed"
  [ -s "$work/man.log" ] && fail "man $page: $(cat "$work/man.log")"
  lexgrog "$share/man/man1/$page.1.gz" | grep -q ": \"$page - " || fail "$page.1 has no whatis entry"
done
for section in OPTIONS FILES EXAMPLES; do grep -q "^$section" "$work/tonegate.txt" || fail "tonegate(1) has no $section"; done

# ---- The installed programs
"$bin/tonegate" --version | grep -qx "tonegate $version" || fail "tonegate --version"
"$bin/tonegate" --help | grep -q -- "--list-devices" || fail "tonegate --help"
"$bin/tonegate" --no-such-option >/dev/null 2>"$work/wrong.log"
[ $? -eq 2 ] || fail "a wrong option did not exit with 2"
grep -q "unknown option '--no-such-option'" "$work/wrong.log" || fail "a wrong option was not named"
"$bin/tonegate-decode" --help | grep -q "Usage: tonegate-decode" || fail "tonegate-decode --help"

# A recording for the service's default modem (AFSK 300), made by the installed encoder.
echo "N0CALL>APRS:hello from the installed tree" | "$bin/tonegate-encode" -m 0 -o "$work/frame.wav" >/dev/null \
  || fail "tonegate-encode"
chmod 644 "$work/frame.wav"

# The service's command line, with its settings (the installed defaults, on a port of our own)
# in a scratch XDG folder, on a machine without a sound card: the servers run, the one line about
# the sound card says what ALSA said and what to do, every line carries its priority for the
# journal, and SIGTERM ends it cleanly without touching the settings.
xdg=$work/xdg
mkdir -p "$xdg/tonegate"
port=$((20000 + RANDOM % 20000))
sed "/^\[AGWHost\]/,/^\[/ s/^Port=.*/Port=$port/" "$root$service_config" >"$xdg/tonegate/tonegate.ini"
cp "$xdg/tonegate/tonegate.ini" "$work/settings-before.ini"
read -r -a command < <(sed -n 's/^ExecStart=//p' "$unit")
command[0]=$root${command[0]}
for i in "${!command[@]}"; do [ "${command[$i]}" = "$service_config" ] && command[$i]=$xdg/tonegate/tonegate.ini; done
: >"$work/service.log"
mkdir "$work/state"
(
  cd "$work/state" || exit 1
  JOURNAL_STREAM=$(stat -c %d:%i "$work/service.log") XDG_CONFIG_HOME=$xdg exec env -u DISPLAY -u WAYLAND_DISPLAY \
    -u QT_QPA_PLATFORM -u PULSE_SERVER XDG_RUNTIME_DIR="$work/no-runtime" "${command[@]}" >/dev/null 2>>"$work/service.log"
) &
service=$!
pids+=("$service")
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "the service's AGWPE server does not listen on $port"
kill -TERM "$service"
wait "$service" || fail "the service did not end cleanly"
grep -q "^<3>tonegate: error: Error opening wave input device (.*ALSA: .*). 'tonegate --list-devices' shows the sound devices; set SndRXDeviceName in $xdg/tonegate/tonegate.ini, or receive from an audio file with --audio-in FILE.$" \
  "$work/service.log" || fail "no clear line about the missing sound card"
grep -q "^<6>tonegate: info: .*; settings in $xdg/tonegate/tonegate.ini$" "$work/service.log" || fail "no start line"
grep -v -q "^<[0-7]>" "$work/service.log" && fail "a line without its priority"
grep -q "ALSA lib" "$work/service.log" && fail "raw ALSA output"
cmp -s "$work/settings-before.ini" "$xdg/tonegate/tonegate.ini" || fail "the service rewrote settings it did not change"

# A user without a settings file: the program's folder is not theirs, so the settings are made
# in their XDG folder; the frame of the recording is on stdout, plain text.
home=$work/home
mkdir -m 777 "$home"
run_as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    -u JOURNAL_STREAM HOME="$home" XDG_CONFIG_HOME="$home/cfg" "$@"
}
run_as_nobody "$bin/tonegate" --headless --audio-in "$work/frame.wav" --fast >"$work/monitor.txt" 2>"$work/user.log" \
  || fail "the installed program failed for a user"
[ -f "$home/cfg/tonegate/tonegate.ini" ] || fail "the settings were not saved in the XDG folder"
[ "$(stat -c %a "$home/cfg/tonegate")" = 700 ] || fail "the XDG folder is not private"
grep -q "settings in $home/cfg/tonegate/tonegate.ini$" "$work/user.log" || fail "the start line names another file"
grep -q "^1:Fm N0CALL To APRS " "$work/monitor.txt" || fail "the recording's frame was not decoded"
grep -q "hello from the installed tree" "$work/monitor.txt" || fail "the frame's text is missing"
grep -q $'\e' "$work/monitor.txt" "$work/user.log" && fail "escape sequences in the output"
# A save that fails is a line on stderr naming the file and the reason.
mkdir -m 555 "$work/readonly"
run_as_nobody "$bin/tonegate" --headless --config "$work/readonly/tonegate.ini" --audio-in "$work/frame.wav" --fast \
  >/dev/null 2>"$work/readonly.log"
grep -qx "tonegate: error: Cannot save settings to $work/readonly/tonegate.ini: Permission denied" "$work/readonly.log" \
  || fail "a failed save was not reported"

# ---- --list-devices on the virtual sound card: a private PulseAudio server.
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
pulseaudio -D -n -F /dev/null --exit-idle-time=-1 --disallow-exit --enable-memfd=no \
  --load=module-native-protocol-unix --log-target=file:"$work/pulse.log" || fail "pulseaudio did not start"
pactl load-module module-null-sink sink_name=radio rate=11025 channels=2 format=s16le >/dev/null \
  || fail "no null sink"
"$bin/tonegate" --list-devices >"$work/devices.txt" 2>"$work/devices.log" || fail "--list-devices failed"
[ -s "$work/devices.log" ] && fail "--list-devices wrote to stderr: $(cat "$work/devices.log")"
grep -A2 "^ *[0-9]* *[0-9]*  pulse - PulseAudio Sound Server$" "$work/devices.txt" >"$work/pulse.txt" \
  || fail "the pulse device is not listed: $(cat "$work/devices.txt")"
grep -q "capture:  [0-9-]* channels, [0-9-]* Hz$" "$work/pulse.txt" || fail "no capture figures for pulse"
grep -q "playback: [0-9-]* channels, [0-9-]* Hz$" "$work/pulse.txt" || fail "no playback figures for pulse"
grep -q "^PTT ports$" "$work/devices.txt" || fail "no PTT ports heading"
echo "PASS"
