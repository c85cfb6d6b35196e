"""Mean SSIM (luma) of the AVIF files in argv[2] against the sources in argv[1]
(resized with Pillow's Lanczos to each output's size), decoded by avifdec.
Prints ssim=… and bytes=… (the outputs' total)."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity


def luma(im):
    a = np.asarray(im.convert("RGB"), dtype=np.float64)
    return a[..., 0] * 0.299 + a[..., 1] * 0.587 + a[..., 2] * 0.114


sources, outputs = sys.argv[1], sys.argv[2]
scores, total = [], 0
with tempfile.TemporaryDirectory() as tmp:
    for name in sorted(os.listdir(outputs)):
        avif = os.path.join(outputs, name)
        total += os.path.getsize(avif)
        png = os.path.join(tmp, "out.png")
        subprocess.run(["avifdec", avif, png], check=True, stdout=subprocess.DEVNULL)
        out = Image.open(png)
        stem = name.rsplit(".", 1)[0].removesuffix("_OPTIMIZED")
        source = next(f for f in os.listdir(sources) if f.rsplit(".", 1)[0] == stem)
        ref = Image.open(os.path.join(sources, source)).resize(out.size, Image.LANCZOS)
        scores.append(structural_similarity(luma(ref), luma(out), data_range=255))
print(f"ssim={sum(scores) / len(scores):.5f}")
print(f"bytes={total}")
