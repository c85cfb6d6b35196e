#!/usr/bin/env bash
# Page scale in the real window against the back end's own time (see page_scale.mjs),
# over a generated folder of 10,000 small images.
# usage: page_scale.sh [CORPUS_FOLDER]   (the corpus is not used)
# Release flags with automation allowed, in the window benchmark's build folder, so the
# release build stays free of test code.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$ROOT/build/release-window
cmake --preset release -B "$BUILD" -DORVETH_TEST_BUILD=ON >/dev/null
cmake --build "$BUILD" --target orveth orveth-headless >/dev/null
export ORVETH_BIN=$BUILD/bin
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

(cd "$ROOT/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

# 100 folders of 100 files each, PNG and JPEG alternating.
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
for a in range(100):
    folder = os.path.join(root, f"f{a:03d}")
    os.makedirs(folder)
    for c in range(100):
        data, ext = blobs[n % 2]
        with open(os.path.join(folder, f"img{n}.{ext}"), "wb") as f:
            f.write(data)
        n += 1
PY

node "$ROOT/scripts/bench/page_scale.mjs" "$WORK/tree"
