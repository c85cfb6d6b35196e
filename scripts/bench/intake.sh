#!/usr/bin/env bash
# add_paths over a generated tree of 10,000 small images in nested folders,
# against the floor of listing the same tree with `find -type f` and reading
# the first 16 bytes of every file (head), best of five (floor) and of five (add_paths), same run.
# usage: intake.sh [CORPUS_FOLDER]   (the corpus is not used; needs the release build)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${ORVETH_BIN:-$ROOT/build/release/bin}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# 10 x 10 folders of 100 files each, PNG and JPEG alternating.
/usr/bin/python3 - "$WORK/tree" <<'PY'
import io, os, sys
from PIL import Image
root = sys.argv[1]
blobs = []
for fmt, ext in (("PNG", "png"), ("JPEG", "jpg")):
    buf = io.BytesIO()
    Image.new("RGB", (32, 24), (120, 30, 200)).save(buf, fmt)
    blobs.append((buf.getvalue(), ext))
n = 0
for a in range(10):
    for b in range(10):
        folder = os.path.join(root, f"a{a}", f"b{b}")
        os.makedirs(folder)
        for c in range(100):
            data, ext = blobs[n % 2]
            with open(os.path.join(folder, f"img{n}.{ext}"), "wb") as f:
                f.write(data)
            n += 1
PY

best() { sort -g | head -n1; }
floor_seconds() {
  local start end
  start=$(date +%s.%N)
  find "$WORK/tree" -type f -print0 | xargs -0 head -q -c 16 >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

find "$WORK/tree" -type f | wc -l >/dev/null  # warm the cache
FLOOR=$(for _ in 1 2 3 4 5; do floor_seconds; done | best)
OUT=$("$BIN/orveth-intake-bench" "$WORK/tree")
FILES=$(sed -n 's/.*files=\([0-9]*\).*/\1/p' <<<"$OUT")
OURS=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$OUT")
printf 'intake: %d files  add_paths %.1f us/file  floor (find + 16 bytes) %.1f us/file  ratio %.2fx (target <= 2x)\n' \
  "$FILES" "$(echo "$OURS * 1000000 / $FILES" | bc -l)" "$(echo "$FLOOR * 1000000 / $FILES" | bc -l)" \
  "$(echo "$OURS / $FLOOR" | bc -l)"
