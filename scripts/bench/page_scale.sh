#!/usr/bin/env bash
# Page scale in the real window against the back end's own time (see page_scale.mjs),
# over a generated folder of 10,000 small images.
# usage: page_scale.sh [CORPUS_FOLDER]   (the corpus is not used)
# Release flags with automation allowed, in the window benchmark's build folder, so the
# release build stays free of test code.
set -euo pipefail
source "$(dirname "$0")/common.bash"  # ROOT, WORK
BUILD=$ROOT/build/release-window
cmake --preset release -B "$BUILD" -DORVETH_TEST_BUILD=ON >/dev/null
cmake --build "$BUILD" --target orveth orveth-headless >/dev/null
export ORVETH_BIN=$BUILD/bin

(cd "$ROOT/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

# 100 folders of 100 files each, PNG and JPEG alternating.
small_image_tree "$WORK/tree" f0{0..9}{0..9}  # f000 to f099

node "$ROOT/scripts/bench/page_scale.mjs" "$WORK/tree"
