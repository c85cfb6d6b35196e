#!/usr/bin/env bash
# Whole-batch benchmark: orveth-cli as a whole process (start to exit, intake
# included) against sharp (bench/node) and the vips CLI as whole processes, two
# files in flight each, same settings, paired in one run: each round runs the
# three one after another, and the ratios are the medians of the rounds' ratios.
# Peak memory is each whole process's maximum resident set (/usr/bin/time).
#   web:    corpus photos -> WebP q80, fit within 1920x1920 (orveth-cli --preset web)
#   email:  corpus photos -> JPEG q75 4:4:4, fit within 1600 (orveth-cli --preset email)
#   keep:   corpus photos -> JPEG q80 4:4:4, full size
#   mixed:  the corpus's mixed JPEG/PNG/WebP -> WebP q80, fit within 1920
#   small:  2,000 small JPEGs (made from the corpus photos) -> WebP q80
#   20mp:   one 20-megapixel photo (made from a corpus photo) -> WebP q80
# JPEG output uses standard Huffman tables everywhere (sharp: optimiseCoding false).
# Orveth's in-process figures for web and email (batch_bench) follow the table.
# usage: batch.sh CORPUS_FOLDER   (needs the release build: make bench)
#   WORKLOADS="web email" runs only those rows; REPEATS=N rounds (default 3).
set -euo pipefail
CORPUS=${1:?usage: batch.sh CORPUS_FOLDER}
source "$(dirname "$0")/common.bash"  # ROOT, BIN, WORK
REPEATS=${REPEATS:-3}
WORKLOADS=${WORKLOADS:-web email keep mixed small 20mp}

(cd "$ROOT/bench/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

# The generated sources: small JPEGs and one 20 MP photo.
mkdir -p "$WORK/small" "$WORK/20mp"
i=0
while [[ " $WORKLOADS " == *" small "* ]] && [ "$i" -lt 2000 ]; do
  for f in "$CORPUS"/jpeg/*.jpg; do
    [ "$i" -lt 2000 ] || break
    vips thumbnail "$f" "$WORK/small/s$i.jpg[Q=85]" $((200 + i % 7 * 60)) 2>/dev/null
    i=$((i + 1))
  done
done
big=$(ls -S "$CORPUS"/jpeg/*.jpg | head -n1)
[[ " $WORKLOADS " != *" 20mp "* ]] || vips resize "$big" "$WORK/20mp/photo20mp.jpg[Q=90]" \
  "$(vipsheader -f width "$big" | awk '{ print 5760 / $1 }')" --kernel lanczos3 2>/dev/null

source_of() {
  case $1 in
    web | email | keep) echo "$CORPUS/jpeg" ;;
    mixed) echo "$CORPUS/mixed" ;;
    small) echo "$WORK/small" ;;
    20mp) echo "$WORK/20mp" ;;
  esac
}
cli_args() {
  case $1 in
    web | mixed) echo "--preset web" ;;
    email) echo "--preset email" ;;
    keep) echo "--format jpg --quality 80 --resize none" ;;
    small | 20mp) echo "--format webp --quality 80 --resize none" ;;
  esac
}
sharp_workload() {
  case $1 in
    mixed) echo web ;;
    small | 20mp) echo webp ;;
    *) echo "$1" ;;
  esac
}

# timed OUT_FILE command... : runs the command, writes "seconds peak_kib".
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null
}

run_vips() {  # workload source out
  local args
  case $1 in
    web | mixed) args=(thumbnail_webp 1920) ;;
    email) args=(thumbnail_jpg 1600) ;;
    keep) args=(copy_jpg) ;;
    *) args=(copy_webp) ;;
  esac
  rm -rf "$3" && mkdir -p "$3"
  ls "$2" | xargs -P2 -I{} bash -c '
    case $3 in
      thumbnail_webp) vips thumbnail "$1/{}" "$2/{}.webp[Q=80]" $4 --height $4 --size down ;;
      thumbnail_jpg) vips thumbnail "$1/{}" "$2/{}.jpg[Q=75,subsample_mode=off]" $4 --height $4 --size down ;;
      copy_jpg) vips copy "$1/{}" "$2/{}.jpg[Q=80,subsample_mode=off]" ;;
      copy_webp) vips copy "$1/{}" "$2/{}.webp[Q=80]" ;;
    esac 2>/dev/null' _ "$2" "$3" "${args[@]}"
}

bytes_in() { find "$1" -type f -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-7s %5s | %8s %8s %8s | %13s %11s | %9s %9s | %s\n' workload files orveth sharp vips \
  "sharp/orveth" "vips/orveth" "MiB ours" "MiB sharp" "bytes ours/sharp"
for workload in $WORKLOADS; do
  src=$(source_of "$workload")
  files=$(ls "$src" | wc -l)
  ratios=() vratios=() os=() ss=() vs=() om=() sm=()
  for ((r = 0; r < REPEATS; r++)); do
    rm -rf "$WORK/cli"
    # shellcheck disable=SC2046
    timed "$WORK/t.cli" "$BIN/orveth-cli" $(cli_args "$workload") --jobs 2 --quiet \
      --out-dir "$WORK/cli" "$src"
    timed "$WORK/t.sharp" node "$ROOT/bench/node/batch.mjs" "$src" "$(sharp_workload "$workload")" \
      "$WORK/sharp"
    start=$EPOCHREALTIME
    run_vips "$workload" "$src" "$WORK/vips"
    v=$(echo "$EPOCHREALTIME - $start" | bc -l)
    read -r o omem <"$WORK/t.cli"
    read -r s smem <"$WORK/t.sharp"
    os+=("$o") ss+=("$s") vs+=("$v") om+=("$omem") sm+=("$smem")
    ratios+=("$(echo "$s / $o" | bc -l)") vratios+=("$(echo "$v / $o" | bc -l)")
  done
  o=$(printf '%s\n' "${os[@]}" | median)
  s=$(printf '%s\n' "${ss[@]}" | median)
  v=$(printf '%s\n' "${vs[@]}" | median)
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  vratio=$(printf '%s\n' "${vratios[@]}" | median)
  omem=$(printf '%s\n' "${om[@]}" | sort -g | tail -n1)
  smem=$(printf '%s\n' "${sm[@]}" | sort -g | tail -n1)
  ob=$(bytes_in "$WORK/cli")
  sb=$(bytes_in "$WORK/sharp")
  awk -v w="$workload" -v n="$files" -v o="$o" -v s="$s" -v v="$v" -v r="$ratio" -v vr="$vratio" \
    -v om="$omem" -v sm="$smem" -v ob="$ob" -v sb="$sb" 'BEGIN {
    printf "%-7s %5d | %7.2fs %7.2fs %7.2fs | %12.2fx %10.2fx | %9.0f %9.0f | %.3f\n",
      w, n, o, s, v, r, vr, om / 1024, sm / 1024, ob / sb }'
  [ "$workload" != mixed ] ||
    /usr/bin/python3 "$ROOT/scripts/bench/fidelity.py" "$src" "$WORK/cli" sharp="$WORK/sharp" \
      vips="$WORK/vips" >"$WORK/fidelity"
done
echo "(sharp/orveth and vips/orveth: median over $REPEATS paired rounds of the peer's wall time"
echo " divided by orveth-cli's, so above 1 means orveth-cli is faster; MiB: peak resident set of"
echo " the whole process, the largest over the rounds)"
if [ -s "$WORK/fidelity" ]; then
  echo "== mixed, per source: bytes, PSNR and luma SSIM against a float Lanczos3 resize of the"
  echo "   full source in sRGB"
  cat "$WORK/fidelity"
fi

for workload in web email; do
  [[ " $WORKLOADS " == *" $workload "* ]] || continue
  ours=$("$BIN/batch_bench" "$CORPUS/jpeg" "$workload" "$WORK/ours")
  field() { sed -n "s/^$1=//p" <<<"$ours"; }
  echo "== $workload in process: $(field seconds) s; peak RSS +$(field peak_rss_delta_mib) MiB" \
    "(budget $(field memory_budget_mib) MiB for two in flight); split on one thread" \
    "($(field split_seconds) s): decode $(field split_decode)  convert+resize+orient" \
    "$(field split_resize)  encode $(field split_encode)  write $(field split_write)"
done
