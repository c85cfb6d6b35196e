"""Bytes and fidelity of several tools' outputs of one folder of sources, per
source: each output's size, its PSNR over R, G and B (times alpha) and the SSIM
of its luma, against one reference for all: the source decoded by Pillow,
brought into sRGB through its embedded RGB profile (Little CMS), premultiplied
and resized to the output's size channel by channel in floating point with
Pillow's Lanczos (Lanczos3 over the full source: no rounding, no reduced-scale
decoding). Outputs are decoded by Pillow (libwebp). An output that is smaller
and further from the reference has traded detail for bytes.
Output names start with the source's stem (ours: stem.webp; the peers':
name.ext.webp).
usage: fidelity.py SOURCES OURS NAME=FOLDER...   (the first tool is ours)"""
import io
import os
import sys

import numpy as np
from PIL import Image, ImageCms

SRGB = ImageCms.createProfile("sRGB")


def source_rgba(path):
    """The source's R, G, B in sRGB and its alpha, as floats."""
    image = Image.open(path)
    image.load()
    alpha = image.getchannel("A") if "A" in image.getbands() else None
    rgb = image.convert("RGB")
    icc = image.info.get("icc_profile")
    if icc and icc[16:20] == b"RGB ":
        rgb = ImageCms.profileToProfile(rgb, ImageCms.ImageCmsProfile(io.BytesIO(icc)), SRGB,
                                        outputMode="RGB")
    a = np.asarray(alpha, np.float64) if alpha else np.full(rgb.size[::-1], 255.0)
    return np.asarray(rgb, np.float64), a


def resized(plane, size):
    image = Image.fromarray(plane.astype(np.float32), "F")
    return np.asarray(image.resize(size, Image.LANCZOS), np.float64)


def reference(rgb, alpha, size):
    """Colour times alpha, resized to `size` when it differs."""
    colour = rgb * alpha[..., None] / 255
    if (rgb.shape[1], rgb.shape[0]) == size:
        return colour
    return np.clip(np.stack([resized(colour[..., c], size) for c in range(3)], -1), 0, 255)


def decoded(path):
    """An output's colour times alpha."""
    rgba = np.asarray(Image.open(path).convert("RGBA"), np.float64)
    return rgba[..., :3] * rgba[..., 3:] / 255


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0**2 / mse)


def blurred(plane):
    """An 11-tap Gaussian (sigma 1.5) along both axes, over the window's valid area."""
    taps = np.exp(-0.5 * (np.arange(-5, 6) / 1.5) ** 2)
    taps /= taps.sum()
    for axis in (0, 1):
        n = plane.shape[axis] - 10
        plane = sum(w * np.take(plane, range(k, k + n), axis=axis) for k, w in enumerate(taps))
    return plane


def ssim(a, b):
    """Mean SSIM of the BT.601 luma of two pictures (Wang et al., 2004)."""
    if min(a.shape[:2]) < 11:
        return 1.0 if np.array_equal(a, b) else float("nan")
    luma = np.array([0.299, 0.587, 0.114])
    x, y = a @ luma, b @ luma
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = blurred(x), blurred(y)
    vx, vy, cxy = blurred(x * x) - mx**2, blurred(y * y) - my**2, blurred(x * y) - mx * my
    return float(np.mean((2 * mx * my + c1) * (2 * cxy + c2) /
                         ((mx**2 + my**2 + c1) * (vx + vy + c2))))


def output_of(folder, source):
    stem = source.rsplit(".", 1)[0]
    return next(os.path.join(folder, f) for f in os.listdir(folder)
                if f == source + ".webp" or f.rsplit(".", 1)[0] == stem)


sources, ours = sys.argv[1], sys.argv[2]
tools = [("ours", ours)] + [tuple(arg.split("=", 1)) for arg in sys.argv[3:]]
header = f"{'source':30} {'size':>9}"
for name, _ in tools:
    header += f" | {name + ' bytes':>11} {'dB':>6} {'SSIM':>6}"
header += "".join(f" | {'ours/' + name:>10}" for name, _ in tools[1:])
print(header)
totals = [0] * len(tools)
for source in sorted(os.listdir(sources)):
    rgb, alpha = source_rgba(os.path.join(sources, source))
    cells, sizes = "", []
    for i, (name, folder) in enumerate(tools):
        path = output_of(folder, source)
        out = decoded(path)
        ref = reference(rgb, alpha, (out.shape[1], out.shape[0]))
        sizes.append(os.path.getsize(path))
        totals[i] += sizes[-1]
        cells += f" | {sizes[-1]:11d} {psnr(out, ref):6.2f} {ssim(out, ref):6.4f}"
        if i == 0:
            dims = f"{out.shape[1]}x{out.shape[0]}"
    cells += "".join(f" | {sizes[0] / s:10.3f}" for s in sizes[1:])
    print(f"{source:30} {dims:>9}{cells}", flush=True)
print(f"{'total':40}" + "".join(f" | {t:11d} {'':13}" for t in totals) +
      "".join(f" | {totals[0] / t:10.3f}" for t in totals[1:]))
