#!/usr/bin/env bash
# Fuzzes every parser of ours beside the PNG optimizer (scripts/fuzz-pngopt.sh):
# builds the libFuzzer targets with clang, ASan and UBSan in build/fuzz, makes
# a small seed corpus for each, and runs each target for a bounded time.
# Usage: scripts/fuzz-parsers.sh [SECONDS_PER_TARGET]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
budget=${1:-15}
targets=(fuzz_probe fuzz_exif_orientation fuzz_dds fuzz_ico fuzz_farbfeld fuzz_records
         fuzz_request_line fuzz_manifest fuzz_minisign)

source scripts/fuzz-configure.sh
cmake --build "$build" --target "${targets[@]}" -j2

seeds="$build/parser-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
for target in "${targets[@]}"; do mkdir -p "$seeds/$target" "$build/corpus/$target"; done

# Images: the decoder fixtures, written by Pillow and a few lines of format code.
images="$seeds/images"
mkdir -p "$images"
/usr/bin/python3 backend/tests/codec/make_fixtures.py "$images" >/dev/null
cp "$images"/* "$seeds/fuzz_probe/"
rm -f "$seeds/fuzz_probe/expected.txt"
cp "$images"/*.dds "$seeds/fuzz_dds/"
cp "$images"/*.ico "$seeds/fuzz_ico/"
cp "$images"/*.ff "$seeds/fuzz_farbfeld/"

/usr/bin/python3 - "$seeds" <<'PY'
import sys
from pathlib import Path
from PIL import Image

out = Path(sys.argv[1])
# EXIF blocks with each orientation, in both byte orders.
for value in range(1, 9):
    exif = Image.Exif()
    exif[0x0112] = value
    block = exif.tobytes()
    (out / "fuzz_exif_orientation" / f"le{value}").write_bytes(b"Exif\0\0" + block)
    big = bytearray(b"MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0") + bytes([value, 0, 0, 0, 0, 0, 0])
    (out / "fuzz_exif_orientation" / f"be{value}").write_bytes(bytes(big))

# A still WebP whose VP8X canvas (1029 x 3) is not its bitstream's size (5 x 3):
# the probe and the decoder must both refuse it.
exif = Image.Exif()
exif[0x010F] = "camera"
small = out / "fuzz_probe" / "canvas-mismatch.webp"
Image.linear_gradient("L").resize((5, 3)).convert("RGB").save(small, exif=exif)
data = bytearray(small.read_bytes())
data[24:27] = (1028).to_bytes(3, "little")
small.write_bytes(bytes(data))

# Records: the first byte picks the record (0 entry, 1 options, 2 request).
entry = ('{"id":"a1","path":"/tmp/x.png","filename":"x.png","format":"png",'
         '"width":4,"height":3,"size":120}')
options = ('{"format":"webp","quality":80,"resize_mode":"fit-within","max_width":1920,'
           '"max_height":null,"png_opt_level":"max","strip_metadata":true}')
request = '{"files":[' + entry + '],"options":' + options + ',"output_dir":"","overwrite":false}'
for name, selector, text in (("entry", 0, entry), ("options", 1, options), ("request", 2, request)):
    (out / "fuzz_records" / name).write_bytes(bytes([selector]) + text.encode())

lines = [
    '{"id":1,"cmd":"add_paths","args":{"paths":["/tmp"]}}',
    '{"id":"x","cmd":"optimize_batch","args":{"request":' + request + '}}',
    '{"cmd":"cancel_batch"}\n{"id":[1,{"a":null}],"cmd":"get_default_output_dir","args":{}}',
]
for i, line in enumerate(lines):
    (out / "fuzz_request_line" / f"line{i}").write_bytes((line + "\n").encode())

manifests = [
    '{"version":"1.2.3","notes":"n","pub_date":"2024-01-02T03:04:05Z",'
    '"platforms":{"linux-x86_64":{"url":"https://e.test/p.tar.gz","signature":"c2ln"}}}',
    '{"name":"v2.0.0-beta.1+b","url":"https://e.test/p.tar.gz","signature":"c2ln"}',
]
for i, text in enumerate(manifests):
    (out / "fuzz_manifest" / f"manifest{i}").write_bytes(text.encode())
PY

# A real minisign key and signature over a small file.
keys=$(mktemp -d)
printf 'package bytes\n' >"$keys/data"
minisign -G -W -f -p "$keys/key.pub" -s "$keys/key.sec" >/dev/null
minisign -S -s "$keys/key.sec" -m "$keys/data" -x "$keys/data.minisig" >/dev/null
{
  base64 -w0 "$keys/key.pub"; printf '\0'
  base64 -w0 "$keys/data.minisig"; printf '\0'
  cat "$keys/data"
} >"$seeds/fuzz_minisign/signed"
rm -rf "$keys"

for target in "${targets[@]}"; do
  echo "== $target"
  log="$build/$target.log"
  if "$build/bin/$target" -max_total_time="$budget" -max_len=65536 -timeout=20 -artifact_prefix="$build/" \
      -rss_limit_mb=2048 -print_final_stats=1 "$build/corpus/$target" "$seeds/$target" >"$log" 2>&1; then
    tail -n 12 "$log"
  else
    cat "$log"
    echo "$target failed; the input that failed is named in the log above" >&2
    exit 1
  fi
done
