"""Bytes and fidelity of two tools' outputs of one folder of sources, per source:
each output's size and its PSNR over R, G and B (times alpha) against the
source resized to the output's size with Pillow's Lanczos (the picture a
Lanczos3 resize of the full source gives), decoded by Pillow. A peer whose
output is smaller and further from that picture has traded detail for bytes.
Output names start with the source's stem (ours: stem.webp, sharp's:
name.ext.webp).
usage: fidelity.py SOURCES OURS PEER PEER_NAME"""
import os
import sys

import numpy as np
from PIL import Image


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0**2 / mse)


def rgb_of(image):
    """R, G and B with alpha applied (transparent colours do not count)."""
    rgba = np.asarray(image.convert("RGBA"), dtype=np.float64)
    return rgba[..., :3] * rgba[..., 3:] / 255.0


def output_of(folder, source):
    stem = source.rsplit(".", 1)[0]
    return next(os.path.join(folder, f) for f in os.listdir(folder)
                if f == source + ".webp" or f.rsplit(".", 1)[0] == stem)


sources, ours, peer, name = sys.argv[1:5]
print(f"{'source':32} {'bytes ours':>10} {name + ' bytes':>12} {'ours/' + name:>11}"
      f" {'dB ours':>8} {'dB ' + name:>9}")
total_ours = total_peer = 0
for source in sorted(os.listdir(sources)):
    src = Image.open(os.path.join(sources, source)).convert("RGBA")
    row = []
    for folder in (ours, peer):
        path = output_of(folder, source)
        out = Image.open(path)
        ref = src if src.size == out.size else src.resize(out.size, Image.LANCZOS)
        row.append((os.path.getsize(path), psnr(rgb_of(out), rgb_of(ref))))
    (ob, od), (pb, pd) = row
    total_ours += ob
    total_peer += pb
    print(f"{source:32} {ob:10d} {pb:12d} {ob / pb:11.3f} {od:8.2f} {pd:9.2f}")
print(f"{'total':32} {total_ours:10d} {total_peer:12d} {total_ours / total_peer:11.3f}")
