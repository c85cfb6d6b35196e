"""Writes the sources of metadata_test.cpp into the folder given.

photo.jpg, photo.png and photo.webp (lossless): 64 x 48 stored pixels of
saturated colours, each with a camera's EXIF (Make, Model, DateTimeOriginal,
GPS, Copyright, Orientation 6 so that they show as 48 x 64, the stored size
as ImageWidth/ImageLength and PixelXDimension/PixelYDimension, a thumbnail),
XMP (keywords, tiff:Orientation 6, exif:PixelXDimension) and the Adobe RGB
compatible profile of icc-profiles-free. Beside each, NAME.ref: the pixels
as Pillow decodes them with no colour management, turned upright, as RGBA.
photo.icc: the profile as exiftool reads it back from photo.jpg.
damaged.jpg: photo.jpg with the offset of its EXIF Make entry pointing
past the end of the block. damaged_xmp.jpg: photo.jpg with its XMP
packet made malformed XML. grey.png: grey pixels with the profile and
Make, grey.png.ref: them as ImageCms manages them to sRGB. bare.jpg: photo.jpg with only its profile and
orientation left.
"""
import struct
import subprocess
import sys

from PIL import Image, ImageCms

ICC = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"
out = sys.argv[1]


def exiftool(*args):
    subprocess.run(["exiftool", "-q", "-q", "-overwrite_original", *args], check=True)


image = Image.new("RGB", (64, 48))
pixels = image.load()
for y in range(48):
    for x in range(64):
        pixels[x, y] = (x * 4, 255 - y * 5, 40 if (x // 8 + y // 8) % 2 else 220)
Image.new("RGB", (16, 12), (9, 9, 9)).save(out + "/thumb.jpg")
image.save(out + "/photo.jpg", quality=95)
image.save(out + "/photo.png")
image.save(out + "/photo.webp", lossless=True)

for ext in ("jpg", "png", "webp"):
    path = out + "/photo." + ext
    exiftool("-Make=Canon", "-Model=EOS R5", "-DateTimeOriginal=2020:01:02 03:04:05",
             "-GPSLatitude=48.5", "-GPSLatitudeRef=N", "-GPSLongitude=2.25",
             "-GPSLongitudeRef=E", "-Copyright=Jo Example", "-Orientation#=6",
             "-IFD0:ImageWidth=64", "-IFD0:ImageHeight=48", "-ExifImageWidth=64",
             "-ExifImageHeight=48", "-ThumbnailImage<=" + out + "/thumb.jpg",
             "-XMP-dc:Subject=alpha", "-XMP-dc:Subject=beta", "-XMP-tiff:Orientation#=6",
             "-XMP-exif:ExifImageWidth=64", "-ICC_Profile<=" + ICC, path)
    upright = Image.open(path).convert("RGBA").transpose(Image.Transpose.ROTATE_270)
    with open(path + ".ref", "wb") as ref:
        ref.write(upright.tobytes())

with open(out + "/photo.icc", "wb") as icc:
    icc.write(subprocess.run(["exiftool", "-b", "-ICC_Profile", out + "/photo.jpg"],
                             check=True, capture_output=True).stdout)

data = bytearray(open(out + "/photo.jpg", "rb").read())
tiff = data.find(b"Exif\0\0") + 6
order = ">" if data[tiff:tiff + 2] == b"MM" else "<"
ifd = tiff + struct.unpack(order + "I", data[tiff + 4:tiff + 8])[0]
for k in range(struct.unpack(order + "H", data[ifd:ifd + 2])[0]):
    entry = ifd + 2 + 12 * k
    if struct.unpack(order + "H", data[entry:entry + 2])[0] == 0x010F:
        data[entry + 8:entry + 12] = struct.pack(order + "I", 0x7FFFFFF0)
open(out + "/damaged.jpg", "wb").write(data)

data = open(out + "/photo.jpg", "rb").read()
end = data.find(b"</rdf:RDF>")
open(out + "/damaged_xmp.jpg", "wb").write(data[:end] + b"</rdf:RDX>" + data[end + 10:])

grey = Image.new("RGB", (32, 24))
for y in range(24):
    for x in range(32):
        grey.putpixel((x, y), (x * 8,) * 3)
grey.save(out + "/grey.png")
exiftool("-IFD0:Make=Canon", "-ICC_Profile<=" + ICC, out + "/grey.png")
managed = ImageCms.profileToProfile(Image.open(out + "/grey.png").convert("RGB"),
                                    ImageCms.ImageCmsProfile(ICC), ImageCms.createProfile("sRGB"),
                                    renderingIntent=ImageCms.Intent.PERCEPTUAL, outputMode="RGB",
                                    flags=0x0100)  # cmsFLAGS_NOOPTIMIZE
managed.putalpha(255)
with open(out + "/grey.png.ref", "wb") as ref:
    ref.write(managed.tobytes())

subprocess.run(["cp", out + "/photo.jpg", out + "/bare.jpg"], check=True)
exiftool("-all=", "-tagsfromfile", "@", "-ICC_Profile", "-Orientation", out + "/bare.jpg")
