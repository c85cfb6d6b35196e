#!/usr/bin/env bash
# Whole-batch benchmark: Orveth's process_file in process, and orveth-cli as a
# whole process (start to exit, intake included), against sharp and the vips CLI
# on the corpus's photos, two files in flight each, same settings, same run.
#   web:   WebP quality 80, fit within 1920x1920 (never enlarged), Lanczos3
#          (orveth-cli --preset web)
#   email: JPEG quality 75 (4:4:4), fit within 1600x1600 (never enlarged), Lanczos3
#          (orveth-cli --preset email)
# usage: batch.sh CORPUS_FOLDER   (needs the release build: make bench)
set -euo pipefail
CORPUS=${1:?usage: batch.sh CORPUS_FOLDER}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${ORVETH_BIN:-$ROOT/build/release/bin}
SRC=$CORPUS/jpeg
REPEATS=${REPEATS:-2}

(cd "$ROOT/bench/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

field() { sed -n "s/^$1=//p"; }
best() { sort -g | head -n1; }

run_vips() {  # workload out_folder -> seconds
  local box suffix
  if [ "$1" = web ]; then box=1920 suffix='.webp[Q=80]'; else box=1600 suffix='.jpg[Q=75,subsample_mode=off]'; fi
  rm -rf "$2" && mkdir -p "$2"
  local start end
  start=$(date +%s.%N)
  ls "$SRC" | xargs -P2 -I{} vips thumbnail "$SRC/{}" "$2/{}$suffix" "$box" --height "$box" --size down 2>/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

run_cli() {  # workload out_folder -> seconds from start to exit
  rm -rf "$2"
  local start=$EPOCHREALTIME
  "$BIN/orveth-cli" --preset "$1" --jobs 2 --quiet --out-dir "$2" "$SRC"
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

files=$(ls "$SRC" | wc -l)
echo "batch: $files photos from $SRC, two in flight, best of $REPEATS"
for workload in web email; do
  ours_s=() cli_s=() sharp_s=() vips_s=()
  for ((i = 0; i < REPEATS; i++)); do
    ours=$("$BIN/batch_bench" "$SRC" "$workload" "$WORK/ours")
    ours_s+=("$(field seconds <<<"$ours")")
    cli_s+=("$(run_cli "$workload" "$WORK/cli")")
    sharp=$(node "$ROOT/bench/node/batch.mjs" "$SRC" "$workload" "$WORK/sharp")
    sharp_s+=("$(field seconds <<<"$sharp")")
    vips_s+=("$(run_vips "$workload" "$WORK/vips")")
  done
  o=$(printf '%s\n' "${ours_s[@]}" | best)
  c=$(printf '%s\n' "${cli_s[@]}" | best)
  s=$(printf '%s\n' "${sharp_s[@]}" | best)
  v=$(printf '%s\n' "${vips_s[@]}" | best)
  vips_out=$(du -cb "$WORK"/vips/* | tail -n1 | cut -f1)
  printf '%s\n' "== $workload"
  cli_out=$(find "$WORK/cli" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')
  awk -v n="$files" -v o="$o" -v c="$c" -v s="$s" -v v="$v" 'BEGIN {
    printf "  orveth      %6.2f files/s  (%.2f s, in process)\n", n / o, o
    printf "  orveth-cli  %6.2f files/s  (%.2f s, start to exit)\n", n / c, c
    printf "  sharp       %6.2f files/s  (%.2f s)\n", n / s, s
    printf "  vips        %6.2f files/s  (%.2f s)\n", n / v, v
    printf "  ratio orveth/sharp %.2f   orveth/vips %.2f\n", s / o, v / o
    printf "  ratio orveth-cli/sharp %.2f   orveth-cli/vips %.2f   orveth-cli/in-process %.3f\n", s / c, v / c, o / c }'
  echo "  output bytes: orveth $(field bytes_out <<<"$ours")  orveth-cli $cli_out  sharp $(field bytes_out <<<"$sharp")  vips $vips_out"
  echo "  peak RSS: orveth +$(field peak_rss_delta_mib <<<"$ours") MiB (budget $(field memory_budget_mib <<<"$ours") MiB for two in flight)  sharp $(field peak_rss_mib <<<"$sharp") MiB (whole node process)"
  echo "  orveth split (one thread, $(field split_seconds <<<"$ours") s): decode $(field split_decode <<<"$ours")  convert+resize+orient $(field split_resize <<<"$ours")  encode $(field split_encode <<<"$ours")  write $(field split_write <<<"$ours")"
done
