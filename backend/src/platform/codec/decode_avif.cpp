// AVIF through libavif with dav1d: the primary image (the first frame of an
// image sequence) as 8- or 16-bit luma or RGB, with alpha when the file has
// an alpha plane. The 'irot' and 'imir' transforms become the orientation the
// pipeline applies, and the colour information becomes the profile it takes
// to sRGB: the embedded ICC profile, or for nclx primaries or a transfer other
// than sRGB's a matrix/TRC profile built from them.
//
// libavif reads the source through the buffered reader: boxes as they are
// parsed, the AV1 payload when it is decoded. Its parse reads no pixel data,
// so the raster size is checked against the decoding limit after it, before
// the AV1 decoder runs; dav1d is then held to the container's pixel count.
#include <avif/avif.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<avifDecoder, DecoderDeleter>;

// libavif's reads served from a SourceReader: small reads straight from its
// buffer, larger ones (the AV1 payload) copied into one scratch buffer. Both
// stay valid until the next read, which is what libavif asks of a
// non-persistent source.
class SourceIO {
 public:
  explicit SourceIO(SourceReader& reader) : reader_(reader) {
    io_.destroy = nullptr;  // owned here, not by the decoder
    io_.read = &SourceIO::read;
    io_.write = nullptr;
    io_.sizeHint = reader.size();
    io_.persistent = AVIF_FALSE;
    io_.data = this;
  }
  SourceIO(const SourceIO&) = delete;
  SourceIO& operator=(const SourceIO&) = delete;

  avifIO* io() { return &io_; }

 private:
  static avifResult read(avifIO* io, uint32_t flags, uint64_t offset, size_t size,
                         avifROData* out) {
    auto* self = static_cast<SourceIO*>(io->data);
    SourceReader& reader = self->reader_;
    if (flags != 0 || offset > reader.size()) return AVIF_RESULT_IO_ERROR;
    size = static_cast<size_t>(std::min<std::uint64_t>(size, reader.size() - offset));
    reader.seek(offset);
    Result<std::span<const std::uint8_t>> buffered = reader.peek();
    if (!buffered) return AVIF_RESULT_IO_ERROR;
    if (buffered->size() >= size) {
      out->data = buffered->data();
      out->size = size;
      return AVIF_RESULT_OK;
    }
    self->scratch_.resize(size);
    Result<std::size_t> n = reader.read(self->scratch_);
    if (!n) return AVIF_RESULT_IO_ERROR;
    out->data = self->scratch_.data();
    out->size = *n;
    return AVIF_RESULT_OK;
  }

  avifIO io_{};
  SourceReader& reader_;
  std::vector<std::uint8_t> scratch_;
};

Error damaged(avifResult result, const avifDecoder& decoder) {
  std::string detail = avifResultToString(result);
  if (decoder.diag.error[0] != '\0') {
    detail += ": ";
    detail += decoder.diag.error;
  }
  return make_error(damaged_message("Avif", detail));
}

// A decoder over the source, parsed: the container read, no pixel decoded.
Result<DecoderPtr> parsed(SourceIO& io) {
  DecoderPtr decoder(avifDecoderCreate());
  if (!decoder) return make_error(damaged_message("Avif", "out of memory"));
  decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
  decoder->maxThreads = 1;  // one file per worker
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  // What browsers show, we read: files from encoders that leave out a box the
  // format requires (pixi, a clean aperture's rules) still decode.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  // Parsing holds the header to the most pixels libavif takes (16384 x 16384,
  // more than any 3-channel layout fits in the decoding limit); ours, which
  // depends on the layout, is checked once the parse has given it.
  decoder->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
  avifDecoderSetIO(decoder.get(), io.io());
  if (avifResult r = avifDecoderParse(decoder.get()); r != AVIF_RESULT_OK) {
    return damaged(r, *decoder);
  }
  return decoder;
}

PixelLayout layout_of(const avifImage& image, bool alpha) {
  const bool wide = image.depth > 8;
  if (image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400 && !alpha) {
    return wide ? PixelLayout::L16 : PixelLayout::L8;
  }
  if (alpha) return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
}

// The orientation that shows the picture as 'irot' (a counter-clockwise turn
// by quarters) followed by 'imir' (mode 0 exchanges top and bottom, mode 1
// left and right) show it.
Orientation orientation_of(const avifImage& image) {
  const int quarters = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle & 3 : 0;
  if (!(image.transformFlags & AVIF_TRANSFORM_IMIR)) {
    static constexpr Orientation kTurns[] = {Orientation::Normal, Orientation::Rotate270,
                                             Orientation::Rotate180, Orientation::Rotate90};
    return kTurns[quarters];
  }
  // A turn then a flip: each row is [top-bottom flip, left-right flip].
  static constexpr Orientation kFlips[4][2] = {
      {Orientation::FlipVertical, Orientation::FlipHorizontal},
      {Orientation::Transpose, Orientation::Transverse},
      {Orientation::FlipHorizontal, Orientation::FlipVertical},
      {Orientation::Transverse, Orientation::Transpose},
  };
  return kFlips[quarters][image.imir.mode == 0 ? 0 : 1];
}

struct ProfileDeleter {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// A matrix/TRC RGB profile for nclx colour information, or nothing when the
// pixels are sRGB already (BT.709 primaries with an sRGB-like transfer) or
// the primaries are unknown. sRGB's curve also stands for the video curves
// (BT.709, BT.601, BT.2020) that encoders write for pictures meant to be shown
// like sRGB ones, and for transfers without a simple curve (PQ, HLG,
// logarithmic): no tone mapping is attempted. Gamma 2.2, 2.8 and linear
// transfers get their own curve.
std::vector<std::uint8_t> nclx_profile(const avifImage& image) {
  const avifColorPrimaries primaries = image.colorPrimaries;
  const bool srgb_primaries = primaries == AVIF_COLOR_PRIMARIES_BT709 ||
                              primaries == AVIF_COLOR_PRIMARIES_UNSPECIFIED ||
                              primaries == AVIF_COLOR_PRIMARIES_UNKNOWN;
  const avifTransferCharacteristics transfer = image.transferCharacteristics;
  double gamma = 0;  // 0: sRGB's curve
  if (transfer == AVIF_TRANSFER_CHARACTERISTICS_BT470M) gamma = 2.2;
  if (transfer == AVIF_TRANSFER_CHARACTERISTICS_BT470BG) gamma = 2.8;
  if (transfer == AVIF_TRANSFER_CHARACTERISTICS_LINEAR) gamma = 1.0;
  if (srgb_primaries && gamma == 0) return {};
  float xy[8];  // red, green, blue and white as CIE x, y
  avifColorPrimariesGetValues(
      srgb_primaries ? avifColorPrimaries{AVIF_COLOR_PRIMARIES_BT709} : primaries, xy);
  const cmsCIExyY white{xy[6], xy[7], 1.0};
  const cmsCIExyYTRIPLE colorants{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
  // sRGB's piecewise curve as Little CMS's parametric type 4.
  static constexpr cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92,
                                                      0.04045};
  cmsToneCurve* curve = nullptr;
  if (gamma == 0) {
    curve = cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
  } else {
    curve = cmsBuildGamma(nullptr, gamma);
  }
  if (curve == nullptr) return {};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const std::unique_ptr<void, ProfileDeleter> profile(
      cmsCreateRGBProfile(&white, &colorants, curves));
  cmsFreeToneCurve(curve);
  if (!profile) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  return bytes;
}

// Monochrome without alpha: the luma plane, brought to full range, as L8 or
// L16 (the chroma planes of 4:0:0 are absent and every matrix gives R = G = B
// = Y).
void copy_luma(const avifImage& image, Raster& raster) {
  const std::uint32_t max_in = (1u << image.depth) - 1;
  const bool limited = image.yuvRange == AVIF_RANGE_LIMITED;
  const double black = limited ? 16 << (image.depth - 8) : 0;
  const double span = limited ? 219 << (image.depth - 8) : max_in;
  const double max_out = raster.layout == PixelLayout::L16 ? 65535.0 : 255.0;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    const std::uint8_t* row = image.yuvPlanes[AVIF_CHAN_Y] + std::size_t{y} * image.yuvRowBytes[AVIF_CHAN_Y];
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      std::uint32_t in = row[x];
      if (image.depth > 8) {
        std::uint16_t wide;
        std::memcpy(&wide, row + std::size_t{x} * 2, 2);
        in = wide;
      }
      const double value = std::clamp((in - black) / span, 0.0, 1.0) * max_out + 0.5;
      if (raster.layout == PixelLayout::L16) {
        const auto out = static_cast<std::uint16_t>(value);
        std::memcpy(&raster.pixels[(std::size_t{y} * raster.width + x) * 2], &out, 2);
      } else {
        raster.pixels[std::size_t{y} * raster.width + x] = static_cast<std::uint8_t>(value);
      }
    }
  }
}

}  // namespace

Result<DecodedImage> decode_avif(SourceReader& reader) {
  SourceIO io(reader);
  Result<DecoderPtr> decoder_or = parsed(io);
  if (!decoder_or) return make_error(std::move(decoder_or).error());
  avifDecoder& decoder = **decoder_or;
  DecodedImage image;
  Raster& raster = image.raster;
  const auto fits = [&](const avifImage& header) -> Status {
    raster.width = header.width;
    raster.height = header.height;
    raster.layout = layout_of(header, decoder.alphaPresent);
    if (raster.width == 0 || raster.height == 0) {
      return make_error(damaged_message("Avif", "the image has no pixels"));
    }
    return check_raster_limit(raster.width, raster.height, raster.bytes_per_pixel());
  };
  if (Status ok = fits(*decoder.image); !ok) return make_error(ok.error());
  decoder.imageSizeLimit = raster.width * raster.height;
  if (avifResult r = avifDecoderNextImage(&decoder); r != AVIF_RESULT_OK) {
    return damaged(r, decoder);
  }
  const avifImage& decoded = *decoder.image;
  // The AV1 payload may disagree with the container; what was decoded counts.
  if (Status ok = fits(decoded); !ok) return make_error(ok.error());
  if (decoded.yuvPlanes[AVIF_CHAN_Y] == nullptr ||
      (decoder.alphaPresent && decoded.alphaPlane == nullptr)) {
    return make_error(damaged_message("Avif", "a plane is missing"));
  }
  raster.pixels.resize(raster.stride() * raster.height);
  if (raster.layout == PixelLayout::L8 || raster.layout == PixelLayout::L16) {
    copy_luma(decoded, raster);
  } else {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &decoded);
    rgb.depth = bytes_per_sample(raster.layout) == 2 ? 16 : 8;
    rgb.format = has_alpha(raster.layout) ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.pixels = raster.pixels.data();
    rgb.rowBytes = static_cast<uint32_t>(raster.stride());
    if (avifResult r = avifImageYUVToRGB(&decoded, &rgb); r != AVIF_RESULT_OK) {
      return damaged(r, decoder);
    }
  }
  image.orientation = orientation_of(decoded);
  if (decoded.icc.size > 0) {
    image.icc_profile.assign(decoded.icc.data, decoded.icc.data + decoded.icc.size);
  } else if (raster.layout != PixelLayout::L8 && raster.layout != PixelLayout::L16) {
    image.icc_profile = nclx_profile(decoded);
  }
  return image;
}

Status avif_dimensions(SourceReader& reader, std::uint32_t& width, std::uint32_t& height) {
  SourceIO io(reader);
  Result<DecoderPtr> decoder = parsed(io);
  if (!decoder) return make_error(std::move(decoder).error());
  width = (*decoder)->image->width;
  height = (*decoder)->image->height;
  if (width == 0 || height == 0) return make_error(damaged_message("Avif", "invalid header"));
  return {};
}

}  // namespace orveth::codec
