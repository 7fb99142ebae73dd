#!/usr/bin/env bash
# Connected mode between Tonegate and Dire Wolf over the simulated radio channel: each one calling
# the other, 8 kB each way, with no transmission lost and with a tenth of them lost; two Dire Wolfs
# on the same channel for comparison. All cases run at once, each in its own network namespace.
# Prints the set-up and transfer times side by side; fails when a case with Tonegate fails.
#   peer_link_suite.sh TONEGATE LINK_EXCHANGE RADIO
set -euo pipefail
script=$(dirname "$0")/peer_link.sh
out=$(mktemp -d "${TMPDIR:-/tmp}/tonegate-links.XXXXXX")
trap 'rm -rf "$out"' EXIT

names=()
pids=()
for loss in 0 0.1; do
  for pair in "tonegate direwolf" "direwolf tonegate" "direwolf direwolf"; do
    read -r caller callee <<<"$pair"
    name="$caller-$callee-$loss"
    bash "$script" "$1" "$2" "$3" "$caller" "$callee" "$loss" 7 >"$out/$name" 2>&1 &
    names+=("$name")
    pids+=("$!")
  done
done

failed=0
for i in "${!names[@]}"; do
  if ! wait "${pids[$i]}" && [[ ${names[$i]} == *tonegate* ]]; then failed=1; fi
done

echo "caller   callee   loss  set-up  transfer (8 kB each way at once)"
for name in "${names[@]}"; do grep -h -E '^(tonegate|direwolf) ' "$out/$name" || echo "$name: no result"; done
for name in "${names[@]}"; do
  if ! grep -q ' intact$' "$out/$name"; then
    echo "--- $name"
    cat "$out/$name"
  fi
done
exit "$failed"
