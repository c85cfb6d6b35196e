// Non-interlaced 8-bit RGBA PNG through libspng with its default compression
// and filtering; libspng writes no ancillary chunk unless asked to.
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "lib/fatal.h"
#include "platform/codec/encode.h"

namespace orveth::codec {

namespace {

// Lets unique_ptr free the libspng context on every return path, including the early failures
// below.
struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Wraps a libspng error code into an Error carrying libspng's own message text.
Error failed(int code) {
  return make_error(spng_strerror(code));
}

}  // namespace

Result<Bytes> encode_png(const Raster& rgba8) {
  if (rgba8.layout != PixelLayout::Rgba8) fatal("encode_png needs an 8-bit RGBA raster");
  std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  // A null context is reported with SPNG_EMEM, so the message reads as libspng's out-of-memory
  // error.
  if (!ctx) return failed(SPNG_EMEM);
  // Encoding into an internal buffer is switched on before the header and image are set; the
  // finished file is fetched afterwards with spng_get_png_buffer.
  if (int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) return failed(rc);
  spng_ihdr ihdr{};
  ihdr.width = rgba8.width;
  ihdr.height = rgba8.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return failed(rc);
  // SPNG_ENCODE_FINALIZE ends the file in this call, so the buffer fetched below is complete.
  if (int rc = spng_encode_image(ctx.get(), rgba8.pixels.data(), rgba8.pixels.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE)) {
    return failed(rc);
  }
  std::size_t size = 0;
  int rc = 0;
  // The caller owns the returned buffer; it is released with std::free once copied into Bytes, and
  // rc explains a null result.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
      static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &rc)), &std::free);
  if (!buffer) return failed(rc);
  return Bytes(buffer.get(), buffer.get() + size);
}

}  // namespace orveth::codec
