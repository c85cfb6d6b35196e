"""Writes the colour-profile fixtures of colour_test into the folder given as argv[1].

Tagged sources: a small photo-like pattern saved with an embedded profile
(Adobe RGB compatible, a linear grey and a CMYK profile written below), each
with NAME.ref beside it: the source as Pillow decodes it, colour-managed to
sRGB by Pillow's ImageCms (Little CMS, perceptual intent, unoptimised), as raw
RGBA (alpha copied from the source, 255 when it has none).

Same-output pairs: NAME and NAME's untagged twin plain-*.EXT hold the same
pixels; the tagged one carries an sRGB profile, a damaged profile or one that
does not fit its pixels, so both must give the same output.
"""
import io
import math
import struct
import sys
from pathlib import Path

from PIL import Image, ImageCms

ICC = Path("/usr/share/color/icc")
W, H = 48, 32
out = Path(sys.argv[1])
srgb = ImageCms.createProfile("sRGB")
adobe = (ICC / "compatibleWithAdobeRGB1998.icc").read_bytes()
grey = (ICC / "Gray.icc").read_bytes()  # linear tone curve
# Little CMS's exact pipeline: its optimised one strays in the shadows.
NOOPTIMIZE = 0x0100


def photo(mode="RGB"):
    im = Image.new("RGB", (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), (x * 5, y * 8, 255 - x * 3 - y * 2))
    for i, colour in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 255, 255)]):
        im.paste(colour, (i * 6, 0, i * 6 + 6, 6))
    if mode == "RGBA":
        im.putalpha(Image.linear_gradient("L").resize((W, H)))
    return im.convert(mode)


def cmyk_photo():
    im = Image.new("CMYK", (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), (x * 5, y * 8, (x + y) * 3, (x * y) % 200))
    return im


def cmyk_profile(grid=11):
    """An input-class CMYK profile: an A2B0 lut16 from a simple ink model to
    Lab. With 11 grid points it exceeds one JPEG segment (it takes two)."""
    m = [(0.4360747, 0.3850649, 0.1430804), (0.2225045, 0.7168786, 0.0606169),
         (0.0139322, 0.0971045, 0.7141733)]  # linear sRGB to XYZ (D50)
    white = (0.9642, 1.0, 0.8249)

    def lab(c, mg, yl, k):
        # Paper maps to white, as in the perceptual tables of real profiles.
        light = [(1 - 0.9 * c) * (1 - 0.08 * mg) * (1 - 0.04 * yl) * (1 - 0.93 * k),
                 (1 - 0.12 * c) * (1 - 0.88 * mg) * (1 - 0.06 * yl) * (1 - 0.93 * k),
                 (1 - 0.05 * c) * (1 - 0.15 * mg) * (1 - 0.92 * yl) * (1 - 0.93 * k)]
        xyz = [sum(m[i][j] * light[j] for j in range(3)) / white[i] for i in range(3)]
        f = [v ** (1 / 3) if v > 216 / 24389 else (24389 / 27 * v + 16) / 116 for v in xyz]
        return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])

    clut = b""
    steps = [i / (grid - 1) for i in range(grid)]
    for c in steps:
        for mg in steps:
            for yl in steps:
                for k in steps:
                    L, a, b = lab(c, mg, yl, k)
                    enc = [L * 0xFF00 / 100, (a + 128) * 256, (b + 128) * 256]
                    clut += struct.pack(">3H", *(max(0, min(0xFFFF, round(v))) for v in enc))
    identity = struct.pack(">2H", 0, 0xFFFF)
    matrix = struct.pack(">9i", 65536, 0, 0, 0, 65536, 0, 0, 0, 65536)
    a2b0 = (b"mft2" + bytes(4) + bytes([4, 3, grid, 0]) + matrix + struct.pack(">2H", 2, 2) +
            identity * 4 + clut + identity * 3)
    name = b"Small test CMYK\0"
    desc = (b"desc" + bytes(4) + struct.pack(">I", len(name)) + name + bytes(4 + 4 + 2 + 1 + 67))
    wtpt = b"XYZ " + bytes(4) + struct.pack(">3i", *(round(v * 65536) for v in white))
    cprt = b"text" + bytes(4) + b"No copyright\0"
    tags = [(b"desc", desc), (b"wtpt", wtpt), (b"cprt", cprt), (b"A2B0", a2b0)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = struct.pack(">I", len(tags)), b""
    for sig, body in tags:
        body += bytes(-len(body) % 4)
        table += sig + struct.pack(">2I", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = (struct.pack(">I", size) + bytes(4) + struct.pack(">I", 0x02100000) + b"scnrCMYKLab " +
              bytes(12) + b"acsp" + bytes(4 * 4 + 8 + 4) +
              struct.pack(">3i", *(round(v * 65536) for v in white)) + bytes(4 + 16 + 28))
    assert len(header) == 128
    return header + table + data


def reference(name, profile, mode="RGB"):
    """NAME.ref: the saved file as Pillow reads it, managed to sRGB by ImageCms."""
    im = Image.open(out / name)
    src = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    managed = ImageCms.profileToProfile(im.convert(im.mode.replace("A", "")), src, srgb,
                                        renderingIntent=ImageCms.Intent.PERCEPTUAL,
                                        outputMode="RGB", flags=NOOPTIMIZE)
    managed.putalpha(im.getchannel("A") if mode == "RGBA" else 255)
    (out / (name + ".ref")).write_bytes(managed.tobytes())


def save(im, name, **options):
    im.save(out / name, **options)


cmyk = cmyk_profile()
jpeg = {"quality": 95, "subsampling": 0}
save(photo(), "adobe.jpg", icc_profile=adobe, **jpeg)
reference("adobe.jpg", adobe)
save(photo(), "adobe.png", icc_profile=adobe)
reference("adobe.png", adobe)
save(photo("RGBA"), "adobe.webp", icc_profile=adobe, lossless=True)
reference("adobe.webp", adobe, "RGBA")
save(photo(), "adobe.tif", icc_profile=adobe)
reference("adobe.tif", adobe)
save(photo("L"), "grey.jpg", icc_profile=grey, **jpeg)
reference("grey.jpg", grey)
save(cmyk_photo(), "cmyk.jpg", icc_profile=cmyk, **jpeg)
reference("cmyk.jpg", cmyk)
(out / "cmyk.icc").write_bytes(cmyk)

damaged = bytearray(adobe)
damaged[128:] = bytes(len(damaged) - 128)  # tag table and tags wiped
srgb_bytes = ImageCms.ImageCmsProfile(srgb).tobytes()
save(photo(), "plain.jpg", **jpeg)
save(photo(), "srgb.jpg", icc_profile=(ICC / "sRGB.icc").read_bytes(), **jpeg)
save(photo(), "damaged.jpg", icc_profile=bytes(damaged), **jpeg)
save(photo(), "plain.png")
save(photo(), "srgb.png", icc_profile=srgb_bytes)
save(photo(), "truncated.png", icc_profile=adobe[:300])
save(photo(), "grey-profile-on-colour.png", icc_profile=grey)
save(photo("L"), "plain-grey.jpg", **jpeg)
save(photo("L"), "rgb-profile-on-grey.jpg", icc_profile=adobe, **jpeg)
save(cmyk_photo(), "plain-cmyk.jpg", **jpeg)
save(cmyk_photo(), "rgb-profile-on-cmyk.jpg", icc_profile=adobe, **jpeg)
