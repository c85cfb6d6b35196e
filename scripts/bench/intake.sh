#!/usr/bin/env bash
# add_paths over a generated tree of 10,000 small images in nested folders,
# against the floor of listing the same tree with `find -type f` and reading
# the first 16 bytes of every file (head), best of five (floor) and of five (add_paths), same run.
# usage: intake.sh [CORPUS_FOLDER]   (the corpus is not used; needs the release build)
set -euo pipefail
source "$(dirname "$0")/common.bash"  # ROOT, BIN, WORK

# 10 x 10 folders of 100 files each, PNG and JPEG alternating.
small_image_tree "$WORK/tree" a{0..9}/b{0..9}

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
