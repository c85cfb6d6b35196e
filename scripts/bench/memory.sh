#!/usr/bin/env bash
# Peak memory of conversions through orveth-cli and orveth-headless, measured by
# /usr/bin/time -v, on sources whose conversions once grew far past the 512 MiB
# decoding limit: a greyscale PNG of 23000 x 23000 (about 500 KB on disk,
# 504 MiB decoded) to JPEG, WebP (more than WebP takes: refused from the
# header, before any pixel is decoded) and PNG, and two copies at once with
# --jobs 2; one of 12000 x 12000 to WebP; an opaque RGBA PNG of 11000 x 11000
# to PNG; a 35-byte GIF whose logical screen is 11000 x 11000 to JPEG, WebP
# and PNG at each level; greyscale PNGs of 20000 x 20000 (8-bit) and
# 14000 x 14000 (16-bit) shrunk to fit 1920 x 1920 for JPEG and WebP, which
# the resampler reads in their decoded layout. The peak is shown against the
# limit; the target is the limit plus the output per file in flight.
# usage: memory.sh [CORPUS_FOLDER]   (needs the release build: make bench; no corpus is read)
set -euo pipefail
source "$(dirname "$0")/common.bash"  # ROOT, BIN, WORK

/usr/bin/python3 - "$WORK" <<'PY'
import struct, sys, zlib
from pathlib import Path
out = Path(sys.argv[1])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
# Greyscale PNGs of zeros (8-bit unless named 16), written a row at a time.
for name, side, depth in (("grey.png", 23000, 8), ("grey-b.png", 23000, 8),
                          ("grey12k.png", 12000, 8), ("grey20k.png", 20000, 8),
                          ("grey16.png", 14000, 16)):
    z = zlib.compressobj(9)
    row = b"\0" * (side * depth // 8 + 1)
    idat = b"".join(z.compress(row) for _ in range(side)) + z.flush()
    (out / name).write_bytes(b"\x89PNG\r\n\x1a\n"
                             + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, depth, 0, 0, 0, 0))
                             + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
# An opaque RGBA PNG of 11000 x 11000 (484 MB decoded) with more than 256
# colours, written a row at a time.
side = 11000
z = zlib.compressobj(1)
ramp = bytes(range(256)) * (side // 256 + 2)
triple = bytes(i * 3 & 255 for i in range(256)) * (side // 256 + 2)
row = bytearray(side * 4)
row[3::4] = b"\xff" * side
parts = []
for y in range(side):
    row[0::4] = ramp[y % 256:y % 256 + side]
    row[1::4] = bytes([y & 255]) * side
    row[2::4] = triple[y % 7:y % 7 + side]
    parts.append(z.compress(b"\0" + row))
parts.append(z.flush())
(out / "rgba.png").write_bytes(b"\x89PNG\r\n\x1a\n"
                               + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
                               + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
# GIF: an 11000 x 11000 logical screen holding one 1 x 1 frame (35 bytes).
(out / "screen.gif").write_bytes(
    b"GIF89a" + struct.pack("<HHBBB", 11000, 11000, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    + b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00\x3b")
PY

limit_kib=$((512 * 1024))
# report LABEL STATUS: the peak of the last run and the outputs under $WORK/out.
report() {
  local peak secs out
  peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  secs=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")
  out=$(find "$WORK/out" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
  awk -v s="$1" -v p="$peak" -v l="$limit_kib" -v o="$out" -v st="$2" -v t="$secs" 'BEGIN {
    printf "  %-30s peak %7.1f MiB  (%.2f x the limit; output %.1f KiB; exit %d; %s)\n",
      s, p / 1024, p / l, o / 1024, st, t }'
  rm -rf "${WORK:?}/out"
}

# cli LABEL ARGS...: one orveth-cli run with its outputs under $WORK/out.
cli() {
  local label=$1 status=0
  shift
  mkdir -p "$WORK/out"
  /usr/bin/time -v -o "$WORK/time.txt" "$BIN/orveth-cli" --out-dir "$WORK/out" "$@" \
    >/dev/null 2>"$WORK/err.txt" || status=$?
  report "$label" "$status"
}

# gif FORMAT [PNG_LEVEL]: the GIF through orveth-headless (the command line
# takes only web formats), its output beside it.
gif() {
  local status=0
  mkdir -p "$WORK/out"
  cp "$WORK/screen.gif" "$WORK/out/screen.gif"
  printf '%s\n' '{"id":1,"cmd":"optimize_batch","args":{"request":{"files":[{"id":"g","path":"'"$WORK/out/screen.gif"'","filename":"screen.gif","format":"png","width":1,"height":1,"size":35}],"options":{"format":"'"$1"'","quality":80,"resize_mode":"none","max_width":null,"max_height":null,"png_opt_level":"'"${2:-fast}"'","strip_metadata":true},"output_dir":"","overwrite":false}}}' |
    /usr/bin/time -v -o "$WORK/time.txt" "$BIN/orveth-headless" >/dev/null 2>&1 || status=$?
  rm -f "$WORK/out/screen.gif"
  report "screen.gif -> $1${2:+ ($2)}" "$status"
}

echo "memory: peak resident size (limit 512 MiB per file + its output)"
for fmt in jpg webp png; do cli "grey.png -> $fmt" --format "$fmt" --png-level fast "$WORK/grey.png"; done
cli "grey12k.png -> webp" --format webp "$WORK/grey12k.png"
cli "2 x grey.png -> jpg, -j 2" --format jpg --jobs 2 "$WORK/grey.png" "$WORK/grey-b.png"
for src in grey20k grey16; do
  for fmt in jpg webp; do
    cli "$src.png -> $fmt, fit 1920" --format "$fmt" --resize fit-within --max-width 1920 \
      --max-height 1920 "$WORK/$src.png"
  done
done
cli "rgba.png -> png" --format png --png-level fast "$WORK/rgba.png"
for fmt in jpg webp; do gif "$fmt"; done
for level in fast medium max; do gif png "$level"; done
