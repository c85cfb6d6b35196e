// AVIF through libavif: 8-bit YUV (4:2:0 below quality 90, 4:4:4 from 90 on)
// tagged as sRGB (BT.709 primaries, sRGB transfer, BT.601 matrix, full
// range), with an alpha plane only when some pixel is not opaque. The quality
// number becomes one quantizer for colour and alpha (kQuantizers below).
#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "lib/fatal.h"
#include "platform/codec/encode.h"

namespace orveth::codec {

namespace {

struct ImageDeleter {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct OutputGuard {
  avifRWData* data;
  ~OutputGuard() { avifRWDataFree(data); }
};

// The AV1 quantizer (0 best to 63 worst) for quality 0, 10, ..., 100, read
// between the rows. Chosen so that a quality number gives about the SSIM
// (luma) libwebp gives at the same number: measured on three corpus photos
// at 1024 x 683 with libwebp at 30 to 95 and this encoder at quantizers 10
// to 50, each WebP quality paired with the quantizer of equal mean SSIM.
// libaom at speed 8. Measured on three corpus photos (1024 x 684, one
// thread, at the SSIM libwebp reaches at quality 80): libaom at speed 6 was
// 9 % smaller but took twice as long; rav1e at speed 10 was larger and slower
// than libaom at 8; SVT-AV1 at speed 10 was the fastest, but Debian's version
// refuses pictures under 64 pixels a side, odd sizes in 4:2:0, 4:4:4 and
// monochrome (so alpha), which rules it out for what users bring.
struct EncoderChoice {
  avifCodecChoice codec;
  int speed;
};
constexpr EncoderChoice kAvifEncoder{AVIF_CODEC_CHOICE_AOM, 8};

// The AV1 quantizer (0 best to 63 worst) for quality 0, 10, ..., 100, read
// between the rows. Chosen so that a quality number gives about the SSIM
// (luma) libwebp gives at the same number: on the photos above, each WebP
// quality from 30 to 95 was paired with the quantizer of equal SSIM (mean over
// the photos: 30 -> 36, 50 -> 31, 65 -> 28, 75 -> 26, 80 -> 23, 85 -> 18,
// 90 -> 11, 95 -> 8). Below 30 the rows are extrapolated toward the
// coarsest quantizers; 100 is near-lossless.
constexpr std::array<int, 11> kQuantizers = {55, 47, 41, 36, 33, 31, 29, 27, 23, 11, 2};

Error failed(std::string_view step, avifResult result, const avifEncoder* encoder) {
  std::string message = "AVIF encoding failed: ";
  message += step;
  message += ": ";
  message += avifResultToString(result);
  if (encoder != nullptr && encoder->diag.error[0] != '\0') {
    message += ": ";
    message += encoder->diag.error;
  }
  return make_error(std::move(message));
}

bool opaque(const Raster& rgba8) {
  for (std::size_t i = 3; i < rgba8.pixels.size(); i += 4) {
    if (rgba8.pixels[i] != 255) return false;
  }
  return true;
}

}  // namespace

int avif_quantizer(int quality) {
  const int q = std::clamp(quality, 0, 100);
  const int row = std::min(q / 10, 9);
  const int within = q - row * 10;
  return kQuantizers[row] + (kQuantizers[row + 1] - kQuantizers[row]) * within / 10;
}

Result<Bytes> encode_avif(const Raster& rgba8, int quality, int threads) {
  if (rgba8.layout != PixelLayout::Rgba8) fatal("encode_avif needs an 8-bit RGBA raster");
  if (rgba8.width == 0 || rgba8.height == 0) {
    return make_error("AVIF encoding failed: the image has no pixels");
  }
  const std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreate(
      rgba8.width, rgba8.height, 8,
      quality >= 90 ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420));
  if (!image) return make_error("AVIF encoding failed: out of memory");
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  image->yuvRange = AVIF_RANGE_FULL;

  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.ignoreAlpha = opaque(rgba8) ? AVIF_TRUE : AVIF_FALSE;
  rgb.pixels = const_cast<std::uint8_t*>(rgba8.pixels.data());  // read only
  rgb.rowBytes = static_cast<std::uint32_t>(rgba8.stride());
  if (avifResult r = avifImageRGBToYUV(image.get(), &rgb); r != AVIF_RESULT_OK) {
    return failed("colour conversion", r, nullptr);
  }

  const std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!encoder) return make_error("AVIF encoding failed: out of memory");
  encoder->codecChoice = kAvifEncoder.codec;
  encoder->speed = kAvifEncoder.speed;
  encoder->maxThreads = std::max(1, threads);
  const int quantizer = avif_quantizer(quality);
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
  // Tiles let the encoder's threads work on one picture side by side.
  encoder->autoTiling = threads > 1 ? AVIF_TRUE : AVIF_FALSE;

  avifRWData output = AVIF_DATA_EMPTY;
  const OutputGuard output_guard{&output};
  if (avifResult r = avifEncoderWrite(encoder.get(), image.get(), &output); r != AVIF_RESULT_OK) {
    return failed("encode", r, encoder.get());
  }
  return Bytes(output.data, output.data + output.size);
}

}  // namespace orveth::codec
