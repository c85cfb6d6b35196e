"""Writes a 64 x 64 progressive JPEG of a radial gradient, as Pillow makes it.

usage: make_progressive_jpeg.py OUTPUT.jpg
"""
import sys

from PIL import Image

Image.radial_gradient('L').convert('RGB').resize((64, 64)).save(
    sys.argv[1], progressive=True, quality=90)
