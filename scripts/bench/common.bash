# Sourced by the benchmark scripts (not run on its own, so not named *.sh, which
# scripts/bench.sh runs): the repository's root, the folder of the release
# binaries (ORVETH_BIN, else the release build's), and a scratch folder WORK
# removed when the script exits.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BIN=${ORVETH_BIN:-$ROOT/build/release/bin}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# small_image_tree DIR FOLDER...: 100 images of 32 x 24 pixels, PNG and JPEG
# alternating and numbered on across the folders, in each FOLDER (a path
# under DIR, made with its parents).
small_image_tree() {
  /usr/bin/python3 - "$@" <<'PY'
import io, os, sys
from PIL import Image
root, folders = sys.argv[1], sys.argv[2:]
blobs = []
for fmt, ext in (("PNG", "png"), ("JPEG", "jpg")):
    buf = io.BytesIO()
    Image.new("RGB", (32, 24), (120, 30, 200)).save(buf, fmt)
    blobs.append((buf.getvalue(), ext))
n = 0
for name in folders:
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for c in range(100):
        data, ext = blobs[n % 2]
        with open(os.path.join(folder, f"img{n}.{ext}"), "wb") as f:
            f.write(data)
        n += 1
PY
}
