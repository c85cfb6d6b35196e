"""Writes a camera-sized picture with smooth areas, edges and noise as a JPEG.

usage: make_photo.py OUTPUT.jpg
"""
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

random.seed(7)
im = Image.radial_gradient('L').resize((1600, 1200)).convert('RGB')
d = ImageDraw.Draw(im)
for i in range(300):
    x, y = random.randrange(1600), random.randrange(1200)
    d.ellipse((x, y, x + random.randrange(9, 200), y + random.randrange(9, 200)),
              fill=tuple(random.randrange(256) for _ in range(3)))
im = im.filter(ImageFilter.GaussianBlur(2)).effect_spread(2)
im.save(sys.argv[1], quality=92)
