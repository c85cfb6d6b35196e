#!/usr/bin/env bash
# Fuzzes the PNG optimizer: builds its libFuzzer target with clang in build/fuzz
# and runs it for a bounded time over a small seed corpus made here.
# Usage: scripts/fuzz-pngopt.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
budget=${1:-60}
source scripts/fuzz-configure.sh
cmake --build "$build" --target fuzz_optimize -j2

# Seeds: one small PNG per colour type and depth, written by Pillow.
seeds="$build/pngopt-seeds"
mkdir -p "$seeds" "$build/pngopt-corpus"
/usr/bin/python3 - "$seeds" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
def pattern(mode, size, values):
    im = Image.new(mode, size)
    w, h = size
    im.putdata([values(x, y) for y in range(h) for x in range(w)])
    return im
pattern("1", (13, 5), lambda x, y: (x + y) % 2).save(f"{out}/grey1.png")
pattern("L", (9, 7), lambda x, y: x * 17 + y).save(f"{out}/grey8.png")
pattern("LA", (6, 6), lambda x, y: (x * 40, y * 50)).save(f"{out}/grey_alpha8.png")
pattern("I;16", (5, 4), lambda x, y: x * 3000 + y).save(f"{out}/grey16.png")
pattern("RGB", (8, 8), lambda x, y: (x * 30, y * 30, 99)).save(f"{out}/rgb8.png")
pattern("RGBA", (7, 5), lambda x, y: (x * 30, y * 40, 7, 255 if x % 3 else 0)).save(f"{out}/rgba8.png")
p = pattern("P", (10, 6), lambda x, y: (x + 2 * y) % 5)
p.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
p.save(f"{out}/palette.png")
p.save(f"{out}/palette_trns.png", transparency=bytes([0, 128, 255, 255, 255]))
PY

"$build/bin/fuzz_optimize" -max_total_time="$budget" -max_len=8192 -timeout=20 -artifact_prefix="$build/" \
  -rss_limit_mb=2048 -print_final_stats=1 "$build/pngopt-corpus" "$seeds"
