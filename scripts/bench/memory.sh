#!/usr/bin/env bash
# Peak memory of one file through orveth-cli, measured by /usr/bin/time -v, on the source
# whose conversions once grew far past the 512 MiB decoding limit: a greyscale PNG of
# 23000 x 23000 (about 500 KB on disk, 504 MiB decoded), to JPEG and to WebP. The peak is
# shown against the limit; the target is the limit plus the output. 23000 pixels is more than
# WebP takes, so that case must fail at once from the header, before any pixel is decoded.
# usage: memory.sh [CORPUS_FOLDER]   (needs the release build: make bench; no corpus is read)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${ORVETH_BIN:-$ROOT/build/release/bin}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 - "$WORK" <<'PY'
import struct, sys, zlib
from pathlib import Path
out = Path(sys.argv[1])
# Greyscale 8-bit PNG of 23000 x 23000 zeros, written a row at a time.
w = h = 23000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
z = zlib.compressobj(9)
row = b"\0" * (w + 1)
idat = b"".join(z.compress(row) for _ in range(h)) + z.flush()
(out / "grey.png").write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
                               + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
PY

limit_kib=$((512 * 1024))
echo "memory: peak resident size of one file (limit 512 MiB + output)"
for src in grey.png; do
  for fmt in jpg webp; do
    mkdir -p "$WORK/out-$fmt"
    status=0
    /usr/bin/time -v -o "$WORK/time.txt" "$BIN/orveth-cli" --format "$fmt" --out-dir "$WORK/out-$fmt" \
      "$WORK/$src" >/dev/null 2>"$WORK/err.txt" || status=$?
    peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    secs=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
    out=$(find "$WORK/out-$fmt" -type f -printf '%s\n' | head -n 1)
    awk -v s="$src" -v f="$fmt" -v p="$peak" -v l="$limit_kib" -v o="${out:-0}" -v st="$status" -v t="$secs" 'BEGIN {
      printf "  %-10s -> %-4s peak %7.1f MiB  (%.2f x the limit; output %.1f KiB; exit %d; %s)\n",
        s, f, p / 1024, p / l, o / 1024, st, t }'
    rm -rf "${WORK:?}/out-$fmt"
  done
done
