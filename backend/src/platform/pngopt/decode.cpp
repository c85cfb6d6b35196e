/*
 * Decodes PNG bytes with libspng into the working RGBA Image, or wraps caller-supplied 8-bit RGBA
 * pixels as one. decode_png checks the signature, reads the header and sizes the output from it.
 * The raster limit is checked before allocating. It then decodes the pixels and the remaining
 * chunks and finally rewrites 16-bit samples as big-endian. Each failure maps to one of the
 * errors.h messages.
 */
#include "platform/pngopt/decode.h"

#include <spng.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "lib/raster_limit.h"
#include "platform/pngopt/errors.h"

namespace orveth::pngopt {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The message is kCorruptPng followed by libspng's text for the code.
Error corrupt(int code) {
  return make_error(std::string(kCorruptPng) + spng_strerror(code));
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> png) {
  if (png.size() < sizeof kSignature || !std::equal(kSignature, kSignature + 8, png.begin())) {
    return make_error(std::string(kNotPng));
  }
  std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
  if (!ctx) return make_error(std::string(kOutOfMemory));
  // Checksum mismatches in critical and ancillary chunks alike are errors rather than skipped.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return corrupt(rc);

  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return corrupt(rc);
  const bool wide = ihdr.bit_depth == 16;
  // Every input is widened to RGBA, with 16 bits per sample only when the file has 16-bit samples.
  const int fmt = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), fmt, &size)) return corrupt(rc);
  if (size > kMaxRasterBytes) return make_error(std::string(kTooLarge));

  Image image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.color = ColorType::Rgba;
  image.depth = wide ? 16 : 8;
  image.data.resize(size);
  if (int rc = spng_decode_image(ctx.get(), image.data.data(), size, fmt, SPNG_DECODE_TRNS)) {
    return corrupt(rc);
  }
  // Read on to IEND so that a truncated tail or a bad CRC after the image
  // data is an error too.
  if (int rc = spng_decode_chunks(ctx.get())) return corrupt(rc);
  if (wide) {
    // libspng hands out host-endian samples; the working image is big-endian.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      std::uint16_t v;
      std::copy_n(&image.data[i], 2, reinterpret_cast<std::uint8_t*>(&v));
      image.data[i] = static_cast<std::uint8_t>(v >> 8);
      image.data[i + 1] = static_cast<std::uint8_t>(v & 0xff);
    }
  }
  return image;
}

Result<Image> image_from_rgba8(std::uint32_t width, std::uint32_t height,
                               PixelBuffer rgba) {
  if (width == 0 || height == 0) return make_error(std::string(kEmptyImage));
  // The product is taken in size_t rather than in uint32_t arithmetic.
  const std::size_t size = std::size_t{width} * height * 4;
  if (size > kMaxRasterBytes) return make_error(std::string(kTooLarge));
  // The buffer must hold exactly width × height × 4 bytes; e.g. 3 × 2 needs 24.
  if (rgba.size() != size) return make_error(std::string(kPixelBufferSize));
  Image image;
  image.width = width;
  image.height = height;
  image.color = ColorType::Rgba;
  image.depth = 8;
  image.data = std::move(rgba);
  return image;
}

}  // namespace orveth::pngopt
