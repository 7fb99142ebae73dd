#!/usr/bin/env bash
# The WIDEn-N digipeater beside Dire Wolf's: the same frames, heard one by one, go into the headless
# program (--fast, so its clock follows the audio) and into direwolf with the equivalent rule
# "DIGIPEAT 0 0 ^NOMATCH$ ^WIDE[12]-[1-7]$" and the same dupe time. Both transmit into audio files,
# which atest decodes; the frames on the air must be the same, and those of the table below.
# direwolf listens on every interface, so it runs in a network namespace of its own.
set -euo pipefail
tonegate=$1
for tool in direwolf gen_packets atest sox unshare ip split; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tonegate-aprs-digi.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' "$f" | tail -n 40; done
  exit 1
}

rate=11025
dupe=4
# Heard (one frame every 2 s) -> repeated by N0DIG with DigiWideN 2 ("" = not repeated).
table=(
  "N1AAA>APRS,WIDE1-1:fill-in hop|N1AAA>APRS,N0DIG*:fill-in hop"
  "N1AAA>APRS,WIDE2-2:two hops|N1AAA>APRS,N0DIG*,WIDE2-1:two hops"
  "N1AAA>APRS,WIDE2-1:last hop|N1AAA>APRS,N0DIG*:last hop"
  "N1AAA>APRS,WIDE1-1,WIDE2-1:fill-in then wide|N1AAA>APRS,N0DIG*,WIDE2-1:fill-in then wide"
  "N1AAA>APRS,N0XYZ*,WIDE2-2:after another|N1AAA>APRS,N0XYZ,N0DIG*,WIDE2-1:after another"
  "N1AAA>APRS,WIDE3-3:beyond the limit|"
  "N1AAA>APRS,N0XYZ*,WIDE2*:used up|"
  "N0DIG>APRS,WIDE2-2:our own|"
  "N1AAA>APRS,A1*,A2*,A3*,A4*,A5*,A6*,A7*,WIDE2-2:path full|N1AAA>APRS,A1,A2,A3,A4,A5,A6,A7*,WIDE2-1:path full"
  "N1BBB>APRS,WIDE2-1:duplicate|N1BBB>APRS,N0DIG*:duplicate"
  "N1BBB>APRS,N0XYZ*,WIDE2-1:duplicate|"
  "N1BBB>APRS,WIDE2-2:other text|N1BBB>APRS,N0DIG*,WIDE2-1:other text"
  "PAUSE|"
  "N1BBB>APRS,WIDE2-1:duplicate|N1BBB>APRS,N0DIG*:duplicate"
)

# The input: each frame after a gap, 2 s apart; PAUSE waits out the dupe time.
sox -n -r $rate -c 1 -b 16 -e signed -t raw "$work/gap.raw" trim 0 1.5
: >"$work/in.raw"
: >"$work/expected"
for row in "${table[@]}"; do
  heard=${row%%|*}
  sent=${row#*|}
  if [ "$heard" = PAUSE ]; then
    for _ in 1 2 3; do cat "$work/gap.raw" >>"$work/in.raw"; done
    continue
  fi
  echo "$heard" | gen_packets -r $rate -a 50 -o "$work/one.wav" - >/dev/null 2>&1
  sox "$work/one.wav" -t raw - >>"$work/in.raw"
  cat "$work/gap.raw" >>"$work/in.raw"
  if [ -n "$sent" ]; then echo "$sent" >>"$work/expected"; fi
done
sox -t raw -r $rate -c 1 -b 16 -e signed "$work/in.raw" -c 2 "$work/in.wav"

# What atest reads from an audio file: one frame per line in the order sent, without gen_packets'
# final newline.
on_air() {
  atest "$1" 2>/dev/null | sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' | sed -n 's/^\[0\] \(.*\)<0x0a>$/\1/p'
}

# Ours.
cat >"$work/tonegate.ini" <<INI
[Init]
Priority=0
[AX25_A]
MyDigiCall=N0DIG
DigiWideN=2
DigiDupeTime=$dupe
Persist=255
[Modem]
ModemType1=1
[AGWHost]
Server=0
INI
"$tonegate" --headless --config "$work/tonegate.ini" --audio-in "$work/in.wav" --audio-out "$work/ours.wav" --fast \
  >"$work/tonegate-monitor.log" 2>"$work/tonegate.log" || fail "the program failed"

# Dire Wolf, fed at the pace of the audio so that its dupe time passes as ours does; its
# transmitter writes into a file through a private ALSA configuration.
cat >"$work/asound.conf" <<CONF
pcm.txfile {
  type file
  slave.pcm { type null }
  file "$work/direwolf.raw"
  format "raw"
}
CONF
cat >"$work/direwolf.conf" <<CONF
ADEVICE stdin txfile
ARATE $rate
ACHANNELS 1
CHANNEL 0
MYCALL N0DIG
MODEM 1200
DIGIPEAT 0 0 ^NOMATCH$ ^WIDE[12]-[1-7]$
DEDUPE $dupe
CONF
split -b $((rate / 5)) -a 4 "$work/in.raw" "$work/chunk."
sox -n -r $rate -c 1 -b 16 -e signed -t raw "$work/quiet.raw" trim 0 0.1
(
  for chunk in "$work"/chunk.*; do cat "$chunk"; sleep 0.1; done
  for _ in $(seq 30); do cat "$work/quiet.raw"; sleep 0.1; done  # time to send the last repeat
) | ALSA_CONFIG_PATH="$work/asound.conf" unshare -rn sh -c \
  "ip link set lo up && cd '$work' && exec direwolf -c direwolf.conf -r $rate -t 0 -q hd -" >"$work/direwolf.log" 2>&1 ||
  fail "direwolf failed"
[ -s "$work/direwolf.raw" ] || fail "direwolf sent nothing"
sox -t raw -r $rate -c 1 -b 16 -e signed "$work/direwolf.raw" "$work/direwolf.wav"

on_air "$work/ours.wav" >"$work/ours.txt"
on_air "$work/direwolf.wav" >"$work/direwolf.txt"
diff "$work/expected" "$work/direwolf.txt" >"$work/direwolf-diff.log" || fail "direwolf did not send the table's frames"
diff "$work/direwolf.txt" "$work/ours.txt" >"$work/ours-diff.log" || fail "our frames differ from direwolf's"
echo "PASS: $(wc -l <"$work/ours.txt") repeated frames alike"
