#!/usr/bin/env bash
# AVIF against sharp's (libvips + libaom) on the corpus's photos, both fit
# within 1920x1920 with Lanczos3, two files in flight, same run:
#   - Orveth at quality 80; sharp at qualities 45/55/65 with effort 1 (libaom
#     speed 8, ours) and effort 4 (its default, speed 5). SSIM (luma, against
#     the source resized by Pillow) and bytes of each, decoded by avifdec;
#     sharp's bytes and time read at Orveth's SSIM between its two nearest
#     qualities. Reported: bytes ÷ sharp's and time ÷ sharp's at equal SSIM.
#   - Decoding one 12-megapixel AVIF (4000x3000, 4:2:0, 8-bit): decode_file
#     (to an RGB raster) against avifdec writing y4m (no RGB conversion, no
#     PNG compression), both one thread, best of ROUNDS.
# usage: avif.sh CORPUS_FOLDER   (needs the release build: make bench)
set -euo pipefail
CORPUS=${1:?usage: avif.sh CORPUS_FOLDER}
source "$(dirname "$0")/common.bash"  # ROOT, BIN, WORK
FILES=${AVIF_FILES:-6}
ROUNDS=${ROUNDS:-3}

(cd "$ROOT/bench/node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
mkdir -p "$WORK/src"
ls "$CORPUS/jpeg" | sort | head -n "$FILES" | while read -r f; do cp "$CORPUS/jpeg/$f" "$WORK/src/"; done

field() { sed -n "s/^$1=//p"; }
measure() {  # out_folder -> "ssim bytes"
  local m
  m=$(/usr/bin/python3 "$ROOT/scripts/bench/avif_ssim.py" "$WORK/src" "$1")
  echo "$(field ssim <<<"$m") $(field bytes <<<"$m")"
}

start=$EPOCHREALTIME
"$BIN/orveth-cli" --format avif --quality 80 --resize fit-within --max-width 1920 \
  --max-height 1920 --jobs 2 --quiet --out-dir "$WORK/ours" "$WORK/src"
ours_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
read -r ours_ssim ours_bytes <<<"$(measure "$WORK/ours")"
printf 'orveth q80: %.2f s, %d bytes, SSIM %.4f\n' "$ours_s" "$ours_bytes" "$ours_ssim"

for effort in 1 4; do
  rows=()
  for q in 45 55 65; do
    s=$(node "$ROOT/bench/node/avif.mjs" "$WORK/src" "$q" "$effort" "$WORK/sharp" | field seconds)
    read -r ssim bytes <<<"$(measure "$WORK/sharp")"
    printf 'sharp effort %d q%d: %.2f s, %d bytes, SSIM %.4f\n' "$effort" "$q" "$s" "$bytes" "$ssim"
    rows+=("$ssim $bytes $s")
  done
  printf '%s\n' "${rows[@]}" | /usr/bin/python3 -c "
import sys
rows = sorted(tuple(map(float, l.split())) for l in sys.stdin if l.strip())
target, ours_b, ours_s = $ours_ssim, $ours_bytes, $ours_s
for (s0, b0, t0), (s1, b1, t1) in zip(rows, rows[1:]):
    if s0 <= target <= s1:
        f = (target - s0) / (s1 - s0) if s1 != s0 else 0
        b, t = b0 + f * (b1 - b0), t0 + f * (t1 - t0)
        print(f'effort $effort at equal SSIM: bytes ÷ sharp {ours_b / b:.2f}, time ÷ sharp {ours_s / t:.2f}')
        break
else:
    print('effort $effort: our SSIM lies outside sharp\\'s measured range', rows[0][0], rows[-1][0])
"
done

# Decoding a 12-megapixel AVIF.
big=$(ls -S "$WORK/src" | head -n1)
/usr/bin/python3 -c "
from PIL import Image
Image.open('$WORK/src/$big').convert('RGB').resize((4000, 3000), Image.LANCZOS).save('$WORK/big.png')"
avifenc -s 10 -j 2 -y 420 --min 20 --max 20 "$WORK/big.png" "$WORK/big.avif" >/dev/null
ours_dec=$("$BIN/orveth-avif-decode-bench" "$WORK/big.avif" "$ROUNDS" | field seconds)
best=
for ((i = 0; i < ROUNDS; i++)); do
  start=$EPOCHREALTIME
  avifdec -j 1 "$WORK/big.avif" "$WORK/big.y4m" >/dev/null
  t=$(echo "$EPOCHREALTIME - $start" | bc -l)
  if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
done
printf '12 MP AVIF decode: ours %.3f s, avifdec (to y4m, one thread) %.3f s, ratio %.2f\n' \
  "$ours_dec" "$best" "$(echo "$ours_dec / $best" | bc -l)"
