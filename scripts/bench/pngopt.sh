#!/usr/bin/env bash
# PNG optimizer benchmark: our presets 1, 3 and 6 against optipng -o2/-o5/-o7
# and zopflipng over CORPUS/png, in one run. Reports total bytes and total time
# per tool and the ratios the presets are held to.
# Usage: scripts/bench/pngopt.sh CORPUS [--fast | --preset1]
#   --fast     skip the slow peers (optipng -o5, -o7, zopflipng: minutes each)
#   --preset1  only preset 1 against optipng -o2
set -euo pipefail
cd "$(dirname "$0")/../.."
corpus=${1:?usage: pngopt.sh CORPUS [--fast | --preset1]}
mode=${2:-}
build=${ORVETH_BUILD:-build/release}
bench="$build/bin/orveth-pngopt-bench"
[ -x "$bench" ] || cmake --build "$build" --target orveth-pngopt-bench -j2 >/dev/null
files=("$corpus"/png/*.png)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A bytes seconds
measure_peer() {  # name, command... (run once per file with IN and OUT set)
  local name=$1
  shift
  mkdir -p "$work/$name"
  local start end total=0
  start=$(date +%s.%N)
  for f in "${files[@]}"; do
    IN=$f OUT="$work/$name/$(basename "$f")" "$@"
  done
  end=$(date +%s.%N)
  for f in "$work/$name"/*.png; do total=$((total + $(stat -c %s "$f"))); done
  bytes[$name]=$total
  seconds[$name]=$(echo "$end - $start" | bc)
}
ours_at() {
  local line
  line=$("$bench" "$1" --out "$work/ours$1" "${files[@]}" | tail -1)
  bytes[ours$1]=$(echo "$line" | cut -d' ' -f3)
  seconds[ours$1]=$(echo "$line" | cut -d' ' -f4)
}

input=0
for f in "${files[@]}"; do input=$((input + $(stat -c %s "$f"))); done
presets=(1 3 6)
[ "$mode" = "--preset1" ] && presets=(1)
for p in "${presets[@]}"; do mkdir -p "$work/ours$p"; ours_at "$p"; done
measure_peer optipng-o2 bash -c 'optipng -quiet -o2 -out "$OUT" "$IN"'
if [ -z "$mode" ]; then
  measure_peer optipng-o5 bash -c 'optipng -quiet -o5 -out "$OUT" "$IN"'
  measure_peer optipng-o7 bash -c 'optipng -quiet -o7 -out "$OUT" "$IN"'
  measure_peer zopflipng bash -c 'zopflipng -y "$IN" "$OUT" >/dev/null'
fi

echo "pngopt: ${#files[@]} files, $input bytes in"
printf '%-12s %12s %8s %10s\n' tool bytes saved seconds
for t in ours1 ours3 ours6 optipng-o2 optipng-o5 optipng-o7 zopflipng; do
  [ -n "${bytes[$t]:-}" ] || continue
  printf '%-12s %12d %7.2f%% %10.2f\n' "$t" "${bytes[$t]}" \
    "$(echo "100 * ($input - ${bytes[$t]}) / $input" | bc -l)" "${seconds[$t]}"
done
ratio() {  # our tool, peer, time target as a fraction of the peer's time[, time peer]
  local ours=$1 peer=$2 target=$3 timepeer=${4:-$2}
  [ -n "${bytes[$ours]:-}" ] && [ -n "${bytes[$peer]:-}" ] && [ -n "${seconds[$timepeer]:-}" ] || return 0
  printf '%s vs %s: size %.4f (target <= 1), time vs %s %.3f (target <= %s)\n' "$ours" "$peer" \
    "$(echo "${bytes[$ours]} / ${bytes[$peer]}" | bc -l)" "$timepeer" \
    "$(echo "${seconds[$ours]} / ${seconds[$timepeer]}" | bc -l)" "$target"
}
ratio ours1 optipng-o2 0.25
ratio ours3 optipng-o5 1 optipng-o2
ratio ours3 optipng-o2 0.35
ratio ours6 optipng-o5 1
if [ -n "${bytes[zopflipng]:-}" ]; then
  peer=zopflipng
  ((${bytes[optipng-o7]} < ${bytes[zopflipng]})) && peer=optipng-o7
  ratio ours6 "$peer" 0.333 zopflipng
fi
