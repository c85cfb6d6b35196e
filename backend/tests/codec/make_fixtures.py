"""Writes the decoder fixtures of codec_test into the folder given as argv[1].

Every image shows the same 5x3 pattern; the files come from Pillow or, where
Pillow has no writer, from the few lines of format code below. expected.txt
lists, per file, the layout our decoder should deliver, the tolerance per
sample, and the pixels as 8-bit RGBA taken from the in-memory source image
(or from Pillow's own reading of the file where the writer chose colours).
"""
import io
import struct
import sys
import zlib
from pathlib import Path

from PIL import Image

W, H = 5, 3


def pattern(x, y):
    return (x * 40 + 10, y * 60 + 20, (x + y) * 20 + 5, 255 - x * 50)


def rgba_image():
    im = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), pattern(x, y))
    return im


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_file(width, height, depth, colour, rows, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def png16(colour, samples):
    """16-bit PNG of the pattern, every 8-bit sample v stored as v * 257."""
    raw = b""
    for y in range(H):
        raw += b"\0"
        for x in range(W):
            raw += b"".join(struct.pack(">H", v * 257) for v in samples(pattern(x, y)))
    return png_file(W, H, 16, colour, raw)


def png_adam7():
    """Interlaced 8-bit RGBA PNG of the pattern."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        for y in range(y0, H, dy):
            xs = range(x0, W, dx)
            if len(xs):
                raw += b"\0" + b"".join(bytes(pattern(x, y)) for x in xs)
    return png_file(W, H, 8, 6, raw, interlace=1)


def qoi(im):
    out = b"qoif" + struct.pack(">IIBB", W, H, 4, 0)
    for y in range(H):
        for x in range(W):
            out += b"\xff" + bytes(im.getpixel((x, y)))
    return out + b"\0" * 7 + b"\1"


def farbfeld(im):
    out = b"farbfeld" + struct.pack(">II", W, H)
    for y in range(H):
        for x in range(W):
            out += b"".join(struct.pack(">H", v * 257) for v in im.getpixel((x, y)))
    return out


def pam(im):
    out = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (W, H)
    return out + im.tobytes()


def radiance():
    """Flat (not run-length coded) RGBE: every pixel 0.5 * 2^(x - 1) grey."""
    out = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (H, W)
    for y in range(H):
        for x in range(W):
            out += bytes((128, 128, 128, 128 + x))  # mantissa 128/256, exponent x
    return out


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rgba = rgba_image()
    rgb = rgba.convert("RGB")
    grey = rgb.convert("L")
    rgba.save(out / "rgba.png")
    rgb.save(out / "rgb.png")
    grey.save(out / "grey.png")
    rgba.convert("LA").save(out / "grey_alpha.png")
    rgb.convert("1").save(out / "bits.png")
    rgb.quantize(8).save(out / "palette.png")
    pal = rgb.quantize(8)
    pal.info["transparency"] = 0
    pal.save(out / "palette_trns.png", transparency=0)
    (out / "rgb16.png").write_bytes(png16(2, lambda p: p[:3]))
    (out / "rgba16.png").write_bytes(png16(6, lambda p: p))
    (out / "grey16.png").write_bytes(png16(0, lambda p: p[:1]))
    (out / "interlaced.png").write_bytes(png_adam7())
    rgba.save(out / "rgba.webp", lossless=True)
    rgb.save(out / "rgb.webp", lossless=True)
    rgb.save(out / "rgb.jpg", quality=100, subsampling=0)
    grey.save(out / "grey.jpg", quality=100)
    rgb.convert("CMYK").save(out / "cmyk.jpg", quality=100)
    rgb.save(out / "rgb.gif")
    rgba.save(out / "rgba.tiff")
    rgb.save(out / "rgb.bmp")
    rgba.save(out / "rgba.tga")
    rgba.save(out / "rgba.dds")
    rgb.save(out / "rgb.ppm")
    grey.save(out / "grey.pgm")
    rgb.convert("1").save(out / "bits.pbm")
    (out / "rgba.pam").write_bytes(pam(rgba))
    (out / "rgba.qoi").write_bytes(qoi(rgba))
    (out / "rgba.ff").write_bytes(farbfeld(rgba))
    (out / "grey.hdr").write_bytes(radiance())
    rgba.save(out / "rgba.ico", sizes=[(W, H)])
    rgb.save(out / "rgb.ico", sizes=[(W, H)], bitmap_format="bmp")

    flat = lambda im: im.convert("RGBA").tobytes()
    grey16 = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            v = pattern(x, y)[0]
            grey16.putpixel((x, y), (v, v, v, 255))
    hdr = bytes(v for x in range(W) for v in (min(255, round(255 * 2.0 ** (x - 1))),) * 3 + (255,))
    expected = [
        ("rgba.png", "Rgba8", 0, flat(rgba)), ("rgb.png", "Rgb8", 0, flat(rgb)),
        ("grey.png", "L8", 0, flat(grey)), ("grey_alpha.png", "La8", 0, flat(rgba.convert("LA"))),
        ("bits.png", "L8", 0, flat(rgb.convert("1"))),
        ("palette.png", "Rgb8", 0, flat(Image.open(out / "palette.png"))),
        ("palette_trns.png", "Rgba8", 0, flat(Image.open(out / "palette_trns.png"))),
        ("rgb16.png", "Rgb16", 0, flat(rgb)), ("rgba16.png", "Rgba16", 0, flat(rgba)),
        ("grey16.png", "L16", 0, flat(grey16)), ("interlaced.png", "Rgba8", 0, flat(rgba)),
        ("rgba.webp", "Rgba8", 0, flat(rgba)), ("rgb.webp", "Rgb8", 0, flat(rgb)),
        ("rgb.jpg", "Rgb8", 3, flat(rgb)), ("grey.jpg", "L8", 2, flat(grey)),
        ("cmyk.jpg", "Rgb8", 4, flat(rgb)), ("rgb.gif", "Rgba8", 0, flat(Image.open(out / "rgb.gif"))),
        # libtiff hands unassociated alpha over premultiplied; undoing that costs precision.
        ("rgba.tiff", "Rgba8", 3, flat(rgba)), ("rgb.bmp", "Rgb8", 0, flat(rgb)),
        ("rgba.tga", "Rgba8", 0, flat(rgba)), ("rgba.dds", "Rgba8", 0, flat(rgba)),
        ("rgb.ppm", "Rgb8", 0, flat(rgb)),
        ("grey.pgm", "L8", 0, flat(grey)), ("bits.pbm", "L8", 0, flat(rgb.convert("1"))),
        ("rgba.pam", "Rgba8", 0, flat(rgba)), ("rgba.qoi", "Rgba8", 0, flat(rgba)),
        ("rgba.ff", "Rgba16", 0, flat(rgba)), ("grey.hdr", "Rgb32F", 0, hdr * H),
        ("rgba.ico", "Rgba8", 0, flat(rgba)), ("rgb.ico", "Rgba8", 0, flat(rgb)),
    ]
    with open(out / "expected.txt", "w") as f:
        for name, layout, tolerance, pixels in expected:
            f.write(f"{name} {layout} {tolerance} {W} {H} {' '.join(map(str, pixels))}\n")

    # Orientation: the stored pixels are the upright pattern turned the other
    # way, so applying the tag shows the pattern again.
    undo = {1: None, 2: Image.FLIP_LEFT_RIGHT, 3: Image.ROTATE_180, 4: Image.FLIP_TOP_BOTTOM,
            5: Image.TRANSPOSE, 6: Image.ROTATE_90, 7: Image.TRANSVERSE, 8: Image.ROTATE_270}
    for value, method in undo.items():
        stored = rgba if method is None else rgba.transpose(method)
        exif = Image.Exif()
        exif[0x0112] = value
        stored.save(out / f"orientation{value}.png", exif=exif.tobytes())
    exif = Image.Exif()
    exif[0x0112] = 6
    rgb.save(out / "orientation6.jpg", quality=95, exif=exif.tobytes())
    rgb.save(out / "orientation6.webp", lossless=True, exif=exif.tobytes())


if __name__ == "__main__":
    main()
