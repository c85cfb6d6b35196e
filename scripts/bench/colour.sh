#!/usr/bin/env bash
# Colour-profile cost: a 20-megapixel photo (the corpus's largest photo scaled up) saved twice
# with the same pixels, once tagged with an Adobe RGB compatible profile and once untagged;
# process_file on each for the web and email workloads, best of three. The difference is what
# bringing the tagged photo into sRGB costs, as a share of the untagged file's time (target:
# under 10 %).
# usage: colour.sh CORPUS_FOLDER   (needs the release build: make bench)
set -euo pipefail
CORPUS=${1:?usage: colour.sh CORPUS_FOLDER}
source "$(dirname "$0")/common.bash"  # ROOT, BIN, WORK

/usr/bin/python3 - "$CORPUS/jpeg" "$WORK" <<'PY'
import sys
from pathlib import Path
from PIL import Image
photos = sorted(Path(sys.argv[1]).glob("*.jpg"), key=lambda p: Image.open(p).size[0] * Image.open(p).size[1])
photo = Image.open(photos[-1]).convert("RGB").resize((5472, 3648), Image.LANCZOS)
profile = Path("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc").read_bytes()
photo.save(Path(sys.argv[2]) / "untagged.jpg", quality=90)
photo.save(Path(sys.argv[2]) / "tagged.jpg", quality=90, icc_profile=profile)
PY

out=$("$BIN/orveth-colour-bench" "$WORK/tagged.jpg" "$WORK/untagged.jpg" "$WORK/out" 3)
field() { sed -n "s/^$1=//p" <<<"$out"; }
echo "colour: $(field megapixels) MP photo, Adobe RGB tagged vs untagged, best of 3"
echo "  transform alone (to_srgb on the decoded raster): $(field transform_seconds) s, processor $(field transform_cpu_seconds) s"
# Processor time (all threads) is the steadier figure on a shared machine.
for w in web email; do
  awk -v w="$w" -v u="$(field "${w}_untagged_seconds")" -v t="$(field "${w}_tagged_seconds")" \
    -v uc="$(field "${w}_untagged_cpu_seconds")" -v tc="$(field "${w}_tagged_cpu_seconds")" 'BEGIN {
    printf "  %-5s untagged %.3f s  tagged %.3f s  cost %+.1f %%   processor: untagged %.3f s  tagged %.3f s  cost %+.1f %% (target < 10 %%)\n",
      w, u, t, 100 * (t - u) / u, uc, tc, 100 * (tc - uc) / uc }'
done
