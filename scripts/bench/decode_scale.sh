#!/usr/bin/env bash
# Decode-scale quality: every corpus JPEG resized as the web and email presets
# do, from the full-size decode and from the reduced-scale decode the pipeline
# uses; prints the PSNR of each pair (gate: at least 45 dB on every photo), how
# the two compare once encoded as JPEG q75 and WebP q80, and the decode +
# resize CPU time of both.
# usage: decode_scale.sh CORPUS_FOLDER   (needs the release build: make bench)
set -euo pipefail
CORPUS=${1:?usage: decode_scale.sh CORPUS_FOLDER}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${ORVETH_BIN:-$ROOT/build/release/bin}
for subset in jpeg mixed; do
  echo "== decode scale: $CORPUS/$subset"
  "$BIN/decode_scale_bench" "$CORPUS/$subset"
done
