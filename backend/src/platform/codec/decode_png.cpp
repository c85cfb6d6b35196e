// PNG through libspng, read from the source as a stream: every colour type
// and bit depth, palette and tRNS expanded, interlacing undone, 16-bit samples
// kept in 16-bit layouts. An APNG gives its default image; the orientation
// comes from eXIf, the ICC profile from iCCP. Ancillary chunks the decoder does
// not use never reach libspng.
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

constexpr std::uint64_t kMetadataLimit = 64ull * 1024 * 1024;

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

// The source as libspng sees it: the signature and only the chunks this
// decoder uses (the critical ones, tRNS, iCCP and eXIf). Every other ancillary
// chunk (text, private data, hints we do not apply) is read past here, so that
// no size or damage of one can make libspng allocate memory for it or refuse
// the file. Chunks stand alone with their own CRC, so leaving some out
// keeps the stream a valid PNG.
class UsedChunks {
 public:
  explicit UsedChunks(SourceReader& source) : source_(source) {}

  // Fills `out` whole; false at a failed read or the end of the source.
  bool read(std::uint8_t* out, std::size_t length) {
    while (length > 0) {
      if (left_ == 0 && !next_chunk()) return false;
      std::size_t n = 0;
      if (header_used_ < header_size_) {
        n = std::min(length, header_size_ - header_used_);
        std::copy_n(header_.data() + header_used_, n, out);
        header_used_ += n;
      } else {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, left_));
        Result<std::size_t> got = source_.read({out, want});
        if (!got || *got != want) return false;
        n = want;
      }
      out += n;
      length -= n;
      left_ -= n;
    }
    return true;
  }

 private:
  static bool used(const std::uint8_t* type) {
    const auto is = [type](const char* name) { return std::equal(type, type + 4, name); };
    const bool critical = (type[0] & 0x20) == 0;
    return critical || is("tRNS") || is("iCCP") || is("eXIf");
  }

  // Moves to the next used chunk (the signature first) and buffers its start.
  bool next_chunk() {
    if (!signature_done_) {
      signature_done_ = true;
      return load_header(8) && (left_ = 8, true);
    }
    for (;;) {
      if (!load_header(8)) return false;
      const std::uint64_t body = std::uint64_t{read_be32(header_.data())} + 4;  // data and CRC
      if (used(header_.data() + 4)) {
        left_ = 8 + body;
        return true;
      }
      if (!pass_over(body)) return false;
    }
  }

  // Reads past `n` bytes through the source's buffer, copying none: a skipped
  // chunk is still read, so that a file cut short or failing to read inside
  // one fails as it would in any other chunk.
  bool pass_over(std::uint64_t n) {
    while (n > 0) {
      Result<std::span<const std::uint8_t>> bytes = source_.peek();
      if (!bytes || bytes->empty()) return false;
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes->size()));
      source_.consume(step);
      n -= step;
    }
    return true;
  }

  bool load_header(std::size_t size) {
    Result<std::size_t> got = source_.read({header_.data(), size});
    if (!got || *got != size) return false;
    header_size_ = size;
    header_used_ = 0;
    return true;
  }

  SourceReader& source_;
  std::array<std::uint8_t, 8> header_{};
  std::size_t header_size_ = 0;
  std::size_t header_used_ = 0;
  std::uint64_t left_ = 0;  // bytes of the current chunk (or signature) still to give
  bool signature_done_ = false;
};

// libspng asks for exactly `length` bytes each time.
int read_source(spng_ctx*, void* user, void* out, std::size_t length) {
  return static_cast<UsedChunks*>(user)->read(static_cast<std::uint8_t*>(out), length)
             ? 0
             : SPNG_IO_EOF;
}

Error damaged(int code) {
  return make_error(damaged_message("Png", spng_strerror(code)));
}

}  // namespace

Result<DecodedImage> decode_png(SourceReader& reader) {
  std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return make_error(damaged_message("Png", "out of memory"));
  UsedChunks chunks(reader);
  if (int rc = spng_set_png_stream(ctx.get(), read_source, &chunks)) return damaged(rc);
  // What libspng keeps of the chunks it reads (an ICC profile inflated, the
  // EXIF block) is bounded by the larger of the file and kMetadataLimit: room
  // for any real profile, which may inflate to far more than its chunk.
  const auto chunk_limit = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(std::max(reader.size(), kMetadataLimit), 1, INT32_MAX));
  if (int rc = spng_set_chunk_limits(ctx.get(), chunk_limit, chunk_limit)) return damaged(rc);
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
