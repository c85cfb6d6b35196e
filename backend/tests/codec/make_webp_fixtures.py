"""Writes lossy WebP pictures with an ICC profile and an EXIF orientation (6),
with and without alpha, an animation of the two, and the profile itself.

usage: make_webp_fixtures.py FOLDER
  FOLDER/lossy.webp, alpha.webp, animated.webp, profile.icc
"""
import sys

from PIL import Image

d = sys.argv[1]
noise = Image.effect_noise((640, 480), 80)
rgb = Image.merge('RGB', (noise, noise.transpose(Image.FLIP_LEFT_RIGHT),
                          Image.linear_gradient('L').resize((640, 480))))
rgba = rgb.copy()
rgba.putalpha(Image.radial_gradient('L').resize((640, 480)))
exif = Image.Exif()
exif[0x0112] = 6
icc = bytes(range(256)) * 3
open(d + '/profile.icc', 'wb').write(icc)
rgb.save(d + '/lossy.webp', quality=95, icc_profile=icc, exif=exif.tobytes())
rgba.save(d + '/alpha.webp', quality=95, icc_profile=icc, exif=exif.tobytes())
rgb.save(d + '/animated.webp', save_all=True, append_images=[rgba], quality=90)
