// PNG through libspng, read from the source as a stream: every colour type
// and bit depth, palette and tRNS expanded, interlacing undone, 16-bit samples
// kept in 16-bit layouts. An APNG gives its default image; the orientation
// comes from eXIf, the ICC profile from iCCP.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

struct Target {
  int fmt;
  PixelLayout layout;
};

Target target_for(const spng_ihdr& ihdr, bool trns) {
  const bool wide = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (trns)
        return wide ? Target{SPNG_FMT_GA16, PixelLayout::La16}
                    : Target{SPNG_FMT_GA8, PixelLayout::La8};
      return wide ? Target{SPNG_FMT_PNG, PixelLayout::L16} : Target{SPNG_FMT_G8, PixelLayout::L8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:  // stored as wanted; 16-bit comes host-endian
      return wide ? Target{SPNG_FMT_PNG, PixelLayout::La16}
                  : Target{SPNG_FMT_PNG, PixelLayout::La8};
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (trns)
        return wide ? Target{SPNG_FMT_RGBA16, PixelLayout::Rgba16}
                    : Target{SPNG_FMT_RGBA8, PixelLayout::Rgba8};
      return wide ? Target{SPNG_FMT_PNG, PixelLayout::Rgb16}
                  : Target{SPNG_FMT_RGB8, PixelLayout::Rgb8};
    case SPNG_COLOR_TYPE_INDEXED:
      return trns ? Target{SPNG_FMT_RGBA8, PixelLayout::Rgba8}
                  : Target{SPNG_FMT_RGB8, PixelLayout::Rgb8};
    default:
      return wide ? Target{SPNG_FMT_RGBA16, PixelLayout::Rgba16}
                  : Target{SPNG_FMT_RGBA8, PixelLayout::Rgba8};
  }
}

// libspng asks for exactly `length` bytes each time.
int read_source(spng_ctx*, void* user, void* out, std::size_t length) {
  Result<std::size_t> n =
      static_cast<SourceReader*>(user)->read({static_cast<std::uint8_t*>(out), length});
  if (!n) return SPNG_IO_ERROR;
  return *n == length ? 0 : SPNG_IO_EOF;
}

Error damaged(int code) {
  return make_error(damaged_message("Png", spng_strerror(code)));
}

}  // namespace

Result<DecodedImage> decode_png(SourceReader& reader) {
  std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return make_error(damaged_message("Png", "out of memory"));
  if (int rc = spng_set_png_stream(ctx.get(), read_source, &reader)) return damaged(rc);
  // No chunk is longer than the file, so a damaged length cannot make libspng
  // set aside more memory than the file holds.
  const auto chunk_limit =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(reader.size(), 1, INT32_MAX));
  if (int rc = spng_set_chunk_limits(ctx.get(), chunk_limit, SIZE_MAX)) return damaged(rc);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return damaged(rc);
  spng_trns trns{};
  const bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
  const Target target = target_for(ihdr, has_trns);

  DecodedImage image;
  image.raster.width = ihdr.width;
  image.raster.height = ihdr.height;
  image.raster.layout = target.layout;
  if (Status limit = check_raster_limit(ihdr.width, ihdr.height, image.raster.bytes_per_pixel());
      !limit) {
    return make_error(limit.error());
  }
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), target.fmt, &size)) return damaged(rc);
  if (size != image.raster.stride() * image.raster.height) return damaged(SPNG_EFMT);
  image.raster.pixels.resize(size);
  const int flags = has_trns ? SPNG_DECODE_TRNS : 0;
  if (int rc = spng_decode_image(ctx.get(), image.raster.pixels.data(), size, target.fmt, flags)) {
    return damaged(rc);
  }
  spng_iccp iccp{};
  if (spng_get_iccp(ctx.get(), &iccp) == 0) {
    const auto* profile = reinterpret_cast<const std::uint8_t*>(iccp.profile);
    image.icc_profile.assign(profile, profile + iccp.profile_len);
  }
  spng_exif exif{};
  if (spng_get_exif(ctx.get(), &exif) == 0) {
    image.orientation =
        orientation_from_exif({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
  }
  return image;
}

}  // namespace orveth::codec
