// Lossy WebP through libwebp, in the fixed call sequence: default preset at
// 75, then lossless 0, the given quality and alpha_compression 1; the picture
// from the pixels; validation; a writer into the returned bytes; encode; free.
//
// The picture is filled as YUV planes a band of rows at a time, each band
// imported by libwebp into a small band picture whose planes are copied into
// place: 8-bit RGB and RGBA rows straight from the raster, other layouts
// converted to RGBA first. libwebp's RGBA-to-YUV conversion works on pairs of
// rows, so the planes are the ones an ARGB picture imported whole would be
// converted to inside WebPEncode (the same bytes come out), without an RGBA
// copy of the image or an ARGB one. Its RGB import, which an opaque photo
// takes, converts the luma with vector instructions where its RGBA import does
// not: measured on small photos, about half the instructions of converting
// rows to RGBA and importing those, and the same planes.
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lib/fatal.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/encode.h"

namespace orveth::codec {

namespace {

struct PictureGuard {
  WebPPicture* picture;
  ~PictureGuard() { WebPPictureFree(picture); }
};

// libwebp's writer: appends its output to the Bytes at custom_ptr, so the
// file is built where it is returned, with no copy of it at the end. Answering
// 0 when the memory runs out fails the encoding as a write error, as
// libwebp's own memory writer does.
int append_output(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* out = static_cast<Bytes*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// libwebp's progress report; answering 0 aborts the encoding.
int keep_going(int, const WebPPicture* picture) {
  return stop_requested(static_cast<StopFlag>(picture->user_data)) ? 0 : 1;
}

// Rows per band: even, so that no pair of rows shares two bands.
constexpr int kBandRows = 64;

// Fills the YUV(A) planes of `picture` (already allocated) from the raster.
bool fill_planes(const Raster& pixels, WebPPicture& picture) {
  const int width = picture.width;
  const int uv_width = (width + 1) / 2;
  // 8-bit RGB and RGBA rows are imported where they are; other layouts are
  // converted to RGBA a band at a time.
  const bool eight = pixels.layout == PixelLayout::Rgb8 || pixels.layout == PixelLayout::Rgba8;
  std::vector<std::uint8_t> rgba(eight ? 0 : std::size_t(width) * 4 * kBandRows);
  for (int y0 = 0; y0 < picture.height; y0 += kBandRows) {
    const int rows = std::min(kBandRows, picture.height - y0);
    for (int r = 0; r < rows && !eight; ++r) {
      to_rgba8_row(pixels, static_cast<std::uint32_t>(y0 + r),
                   rgba.data() + std::size_t(r) * width * 4);
    }
    WebPPicture band;
    if (!WebPPictureInitInternal(&band, WEBP_ENCODER_ABI_VERSION)) return false;
    PictureGuard band_guard{&band};
    band.width = width;
    band.height = rows;
    const std::uint8_t* own_rows = pixels.pixels.data() + pixels.stride() * std::size_t(y0);
    const int own_stride = static_cast<int>(pixels.stride());
    const bool imported = pixels.layout == PixelLayout::Rgb8
                              ? WebPPictureImportRGB(&band, own_rows, own_stride)
                          : pixels.layout == PixelLayout::Rgba8
                              ? WebPPictureImportRGBA(&band, own_rows, own_stride)
                              : WebPPictureImportRGBA(&band, rgba.data(), width * 4);
    if (!imported) {
      picture.error_code = band.error_code;
      return false;
    }
    for (int r = 0; r < rows; ++r) {
      std::memcpy(picture.y + std::ptrdiff_t(y0 + r) * picture.y_stride,
                  band.y + std::ptrdiff_t(r) * band.y_stride, std::size_t(width));
      if (picture.a == nullptr) continue;
      std::uint8_t* a = picture.a + std::ptrdiff_t(y0 + r) * picture.a_stride;
      if (band.a != nullptr) {
        std::memcpy(a, band.a + std::ptrdiff_t(r) * band.a_stride, std::size_t(width));
      } else {
        std::memset(a, 0xff, std::size_t(width));
      }
    }
    for (int r = 0; r < (rows + 1) / 2; ++r) {
      const std::ptrdiff_t at = std::ptrdiff_t(y0 / 2 + r) * picture.uv_stride;
      std::memcpy(picture.u + at, band.u + std::ptrdiff_t(r) * band.uv_stride,
                  std::size_t(uv_width));
      std::memcpy(picture.v + at, band.v + std::ptrdiff_t(r) * band.uv_stride,
                  std::size_t(uv_width));
    }
  }
  return true;
}

}  // namespace

Status webp_size_limit(std::uint32_t width, std::uint32_t height) {
  // What WebPPictureImportRGBA answers for a side beyond the format's maximum.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    return make_error(webp_step_message("picture import", VP8_ENC_ERROR_BAD_DIMENSION));
  }
  return {};
}

std::uint64_t webp_encoder_bytes(std::uint32_t width, std::uint32_t height, bool alpha) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Y, U and V planes; with alpha the A plane, and the lossless coder of the
  // alpha plane with its ARGB picture and match search (about 10 bytes a pixel,
  // measured).
  return pixels * 3 / 2 + (alpha ? pixels * 11 : 0) + std::uint64_t{width} * kBandRows * 8;
}

namespace {

Result<WebPConfig> configure(float quality, bool spare_cores) {
  WebPConfig config;
  if (!WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)) {
    return make_error("WebP encoding failed: configuration init: libwebp version mismatch");
  }
  config.lossless = 0;
  config.quality = quality;
  config.alpha_compression = 1;
  config.thread_level = spare_cores ? 1 : 0;
  return config;
}

Status init_picture(WebPPicture& picture) {
  if (!WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION)) {
    return make_error("WebP encoding failed: picture init: libwebp version mismatch");
  }
  return {};
}

// Validates the configuration and encodes the filled picture into memory.
Result<Bytes> encode_picture(const WebPConfig& config, WebPPicture& picture, StopFlag stop) {
  if (!WebPValidateConfig(&config)) return make_error(std::string(kWebpInvalidConfigMessage));

  Bytes out;
  picture.writer = append_output;
  picture.custom_ptr = &out;
  if (stop != nullptr) {
    picture.progress_hook = keep_going;
    picture.user_data = const_cast<std::atomic<bool>*>(stop);
  }
  if (!WebPEncode(&config, &picture)) {
    if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) {
      return make_error(std::string(kStoppedMessage));
    }
    return make_error(webp_step_message("encode", picture.error_code));
  }
  return out;
}

// Full-range samples onto the limited range of libwebp's YUV, as its own RGB
// conversion would give them, rounded to nearest: luma 16 + 219/255 Y =
// (219 Y + 4080) / 255, chroma 128 + 224/255 (C - 128) = (224 C + 3968) / 255.
// In 16-bit fixed point, which rounds every 8-bit sample the same way
// (checked below) and lets the compiler vectorise the rows.
struct RangeMap {
  std::uint32_t gain;
  std::uint32_t offset;
  constexpr std::uint8_t operator()(std::uint32_t v) const {
    return static_cast<std::uint8_t>((v * gain + offset) >> 16);
  }
};
constexpr RangeMap kLuma{56281, 1081700};
constexpr RangeMap kChroma{57567, 1052800};

// Whether `map` gives (gain v + offset) / 255 rounded to nearest (never a
// tie, 255 being odd) for every 8-bit v.
constexpr bool rounds_as(RangeMap map, std::uint32_t gain, std::uint32_t offset) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    if (map(v) != (2 * (gain * v + offset) + 255) / 510) return false;
  }
  return true;
}
static_assert(rounds_as(kLuma, 219, 4080));
static_assert(rounds_as(kChroma, 224, 3968));

// Every sample of one plane through `map`, in place.
template <RangeMap kMap>
std::uint8_t* map_plane(Raster& plane) {
  std::uint8_t* const samples = plane.pixels.data();
  const std::size_t count = plane.pixels.size();
  for (std::size_t i = 0; i < count; ++i) samples[i] = kMap(samples[i]);
  return samples;
}

}  // namespace

Result<Bytes> encode_webp(const Raster& pixels, float quality, StopFlag stop, bool spare_cores) {
  Result<WebPConfig> config = configure(quality, spare_cores);
  if (!config) return make_error(std::move(config).error());

  WebPPicture picture;
  if (Status ready = init_picture(picture); !ready) return make_error(ready.error());
  PictureGuard picture_guard{&picture};
  picture.use_argb = 0;
  picture.colorspace = has_alpha(pixels.layout) ? WEBP_YUV420A : WEBP_YUV420;
  picture.width = static_cast<int>(pixels.width);
  picture.height = static_cast<int>(pixels.height);
  if (pixels.width == 0 || pixels.height == 0) {
    return make_error(webp_step_message("picture import", VP8_ENC_OK));
  }
  if (!WebPPictureAlloc(&picture) || !fill_planes(pixels, picture)) {
    return make_error(webp_step_message("picture import", picture.error_code));
  }
  return encode_picture(*config, picture, stop);
}

Result<Bytes> encode_webp_planes(YcbcrPlanes planes, float quality, StopFlag stop,
                                 bool spare_cores) {
  const std::uint32_t width = planes.y.width;
  const std::uint32_t height = planes.y.height;
  if (planes.cb.width != width / 2 + width % 2 || planes.cb.height != height / 2 + height % 2 ||
      planes.cr.width != planes.cb.width || planes.cr.height != planes.cb.height) {
    fatal("encode_webp_planes needs chroma at half the luma size");
  }
  Result<WebPConfig> config = configure(quality, spare_cores);
  if (!config) return make_error(std::move(config).error());
  if (Status fits = webp_size_limit(width, height); !fits) return make_error(fits.error());

  WebPPicture picture;
  if (Status ready = init_picture(picture); !ready) return make_error(ready.error());
  PictureGuard picture_guard{&picture};
  picture.use_argb = 0;
  picture.colorspace = WEBP_YUV420;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  // An empty picture fails as importing RGBA fails it, without an error code.
  if (width == 0 || height == 0) return make_error(webp_step_message("picture import", VP8_ENC_OK));
  // The picture borrows the planes: WebPPictureFree leaves memory it did not
  // allocate alone.
  picture.y = map_plane<kLuma>(planes.y);
  picture.u = map_plane<kChroma>(planes.cb);
  picture.v = map_plane<kChroma>(planes.cr);
  picture.y_stride = static_cast<int>(width);
  picture.uv_stride = static_cast<int>(planes.cb.width);
  return encode_picture(*config, picture, stop);
}

}  // namespace orveth::codec
