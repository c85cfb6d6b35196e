#!/usr/bin/python3
"""Draws Orveth's mark and writes the application icons beside this script.

The mark: a rounded blue square holding a white ring around a white dot, an
"O" that reads as a lens. It is drawn once at 1024 pixels and scaled down with
a Lanczos filter for every size, so all icons come from the same drawing.

usage: /usr/bin/python3 make_icons.py   (Pillow: Debian package python3-pil)
"""
from pathlib import Path

from PIL import Image, ImageDraw

SIDE = 1024
HERE = Path(__file__).resolve().parent


def draw_mark() -> Image.Image:
    image = Image.new("RGBA", (SIDE, SIDE), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    margin = SIDE // 16
    draw.rounded_rectangle(
        (margin, margin, SIDE - margin, SIDE - margin),
        radius=SIDE // 5,
        fill=(37, 99, 235, 255),
    )
    centre = SIDE // 2
    outer, ring = SIDE * 5 // 16, SIDE // 10
    draw.ellipse(
        (centre - outer, centre - outer, centre + outer, centre + outer),
        outline=(255, 255, 255, 255),
        width=ring,
    )
    dot = SIDE // 9
    draw.ellipse((centre - dot, centre - dot, centre + dot, centre + dot), fill=(255, 255, 255, 255))
    return image


def main() -> None:
    mark = draw_mark()

    def scaled(side: int) -> Image.Image:
        return mark.resize((side, side), Image.Resampling.LANCZOS)

    scaled(32).save(HERE / "32x32.png", optimize=True)
    scaled(128).save(HERE / "128x128.png", optimize=True)
    scaled(256).save(HERE / "128x128@2x.png", optimize=True)
    scaled(1024).save(
        HERE / "icon.icns",
        append_images=[scaled(side) for side in (16, 32, 64, 128, 256, 512)],
    )
    scaled(256).save(HERE / "icon.ico", sizes=[(s, s) for s in (16, 24, 32, 48, 64, 128, 256)])


if __name__ == "__main__":
    main()
