#!/usr/bin/env bash
# PNG optimizer on small images: icons and 32x32 images of every colour type
# and depth, made here with Pillow (the corpus holds mostly large photos and
# screenshots). Runs presets 0 to 6 over the set and reports each preset's
# total bytes and time, and how many files come out larger at some preset
# than at a lower one (target: 0).
# Usage: scripts/bench/pngopt_small.sh CORPUS [ignored options]
#   CORPUS is not read; the argument keeps the form of the other benchmarks.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${ORVETH_BUILD:-build/release}
bench="$build/bin/orveth-pngopt-bench"
[ -x "$bench" ] || cmake --build "$build" --target orveth-pngopt-bench -j2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

/usr/bin/python3 - "$work/in" <<'PY'
import colorsys, math, random, struct, sys, zlib
from PIL import Image, ImageDraw

out = sys.argv[1]
N = 32

def save(im, name):
    # Saved quickly, as an editor's export would be, so that the optimizer's
    # own work shows rather than the source's encoding.
    im.save(f"{out}/{name}.png", compress_level=1)

def grey_png(name, depth, values, size=N):
    # Pillow writes grey at 8 bits only: 1, 2 and 4 bits are written here.
    rows = b""
    for y in range(size):
        bits = "".join(format(values(x, y), f"0{depth}b") for x in range(size))
        bits += "0" * (-len(bits) % 8)
        rows += b"\0" + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xffffffff)
    ihdr = struct.pack(">IIBBBBB", size, size, depth, 0, 0, 0, 0)
    with open(f"{out}/{name}.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))

def palette_image(name, colours, index):
    im = Image.new("P", (N, N))
    im.putpalette([v for c in colours for v in c])
    im.putdata([index(x, y) for y in range(N) for x in range(N)])
    save(im, name)

hue = [tuple(int(v * 255) for v in colorsys.hsv_to_rgb(i / 256, 1, 1)) for i in range(256)]
greys = [(i, i, i) for i in range(256)]
rng = random.Random(7)
noise = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(256)]

# 32x32 palette images using all 256 colours, in ramps and patterns.
for pname, pal in (("hue", hue), ("grey", greys), ("noise", noise)):
    palette_image(f"pal256-{pname}-ramp", pal, lambda x, y: (x + N * y) % 256)
    palette_image(f"pal256-{pname}-diagonal", pal, lambda x, y: (8 * x + y) % 256)
    palette_image(f"pal256-{pname}-xor", pal, lambda x, y: ((x ^ y) * 8 + y % 8) % 256)
# Few-colour palettes, with and without transparency.
for k in (2, 4, 16):
    colours = hue[:: 256 // k][:k]
    palette_image(f"pal{k}-stripes", colours, lambda x, y: (x // 3 + y // 5) % k)
    im = Image.open(f"{out}/pal{k}-stripes.png")
    im.info["transparency"] = 0
    save(im, f"pal{k}-stripes-trns")

# Grey at 1, 2, 4 and 8 bits: gradients, dither, a ring, sparse levels.
for depth in (1, 2, 4, 8):
    top = (1 << depth) - 1
    r = random.Random(depth)
    grey_png(f"grey{depth}-gradient", depth, lambda x, y: (x + y) * top // (2 * N - 2))
    grey_png(f"grey{depth}-dither", depth,
             lambda x, y: min(top, (x * top) // N + r.randrange(2)))
    grey_png(f"grey{depth}-ring", depth, lambda x, y: min(
        top, int(math.hypot(x - N / 2, y - N / 2) * top / (N * 0.7))))
for seed in range(6):
    r = random.Random(100 + seed)
    levels = sorted(r.sample(range(16), r.randrange(3, 16)))
    grey_png(f"grey4-levels{seed}", 4,
             lambda x, y: levels[(x * y // 7 + r.randrange(2)) % len(levels)])

# Icons: discs, rings and glyphs with anti-aliased edges, in RGBA, grey+alpha,
# RGB and quantized to a palette.
def icon(size, kind, seed):
    scale = 4
    big = Image.new("RGBA", (size * scale, size * scale), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    r = random.Random(seed)
    fill = tuple(r.randrange(40, 220) for _ in range(3)) + (255,)
    s = size * scale
    if kind == "disc":
        d.ellipse([s * 0.1, s * 0.1, s * 0.9, s * 0.9], fill=fill)
    elif kind == "ring":
        d.ellipse([s * 0.08, s * 0.08, s * 0.92, s * 0.92], outline=fill, width=s // 8)
    else:
        d.rounded_rectangle([s * 0.1, s * 0.1, s * 0.9, s * 0.9], radius=s // 6, fill=fill)
        d.line([s * 0.3, s * 0.3, s * 0.7, s * 0.7], fill=(255, 255, 255, 255), width=s // 10)
        d.line([s * 0.3, s * 0.7, s * 0.7, s * 0.3], fill=(255, 255, 255, 255), width=s // 10)
    return big.resize((size, size), Image.LANCZOS)

for size in (16, 24, 32, 48):
    for kind in ("disc", "ring", "glyph"):
        im = icon(size, kind, size)
        save(im, f"icon{size}-{kind}-rgba")
        save(im.convert("LA"), f"icon{size}-{kind}-la")
        save(im.convert("RGB"), f"icon{size}-{kind}-rgb")
        save(im.quantize(16), f"icon{size}-{kind}-pal16")

# 32x32 RGB and RGBA test-style images: gradient plus noise.
for seed in range(4):
    r = random.Random(seed)
    im = Image.new("RGBA", (N, N))
    im.putdata([(x * 7 + r.randrange(4), y * 5 + r.randrange(4), (x + y) * 3, 255 - seed * 60)
                for y in range(N) for x in range(N)])
    save(im, f"rgba-gradient{seed}")
    save(im.convert("RGB"), f"rgb-gradient{seed}")
PY

files=("$work"/in/*.png)
input=0
for f in "${files[@]}"; do input=$((input + $(stat -c %s "$f"))); done
echo "pngopt small images: ${#files[@]} files, $input bytes in"
printf '%-8s %10s %10s\n' preset bytes seconds
for p in 0 1 2 3 4 5 6; do
  "$bench" "$p" "${files[@]}" >"$work/preset$p.txt"
  read -r _ _ bytes seconds < <(tail -1 "$work/preset$p.txt")
  printf '%-8s %10d %10.2f\n' "$p" "$bytes" "$seconds"
done
# A file is counted once when any preset writes more bytes than a lower one.
grown=$(awk '$1 == "file" { size[$2, FILENAME] = $4; names[$2] = 1 }
  END {
    n = 0
    for (f in names) {
      low = -1
      for (p = 0; p <= 6; ++p) {
        s = size[f, dir "/preset" p ".txt"]
        if (low >= 0 && s > low) { n++; break }
        if (low < 0 || s < low) low = s
      }
    }
    print n
  }' dir="$work" "$work"/preset?.txt)
echo "files larger at a higher preset than at a lower one: $grown (target 0)"
