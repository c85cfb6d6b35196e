// TIFF through libtiff's RGBA interface, reading and seeking in the source:
// the first directory as RGBA8, turned upright by libtiff itself (so the
// reported orientation stays Normal); the ICC profile from its tag.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

struct TiffSource {
  SourceReader* reader;
  std::string error;  // libtiff's last error message
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
  if (size <= 0) return 0;
  Result<std::size_t> n = static_cast<TiffSource*>(handle)->reader->read(
      {static_cast<std::uint8_t*>(out), static_cast<std::size_t>(size)});
  return n ? static_cast<tmsize_t>(*n) : -1;
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  SourceReader& reader = *static_cast<TiffSource*>(handle)->reader;
  const toff_t base = whence == SEEK_CUR   ? reader.position()
                      : whence == SEEK_END ? reader.size()
                                           : 0;
  reader.seek(base + offset);
  return reader.position();
}

int close_proc(thandle_t) {
  return 0;
}
toff_t size_proc(thandle_t handle) {
  return static_cast<TiffSource*>(handle)->reader->size();
}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffSource*>(user)->error = text;
  return 1;  // handled: nothing reaches standard error
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Error damaged(const TiffSource& file) {
  return make_error(damaged_message("Tiff", file.error.empty() ? "unreadable file" : file.error));
}

// libtiff's RGBA interface premultiplies unassociated alpha; the raster
// carries straight alpha, so the colour is divided back out.
void unpremultiply(Raster& rgba) {
  std::uint8_t* p = rgba.pixels.data();
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    const unsigned a = p[i + 3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      p[i + c] = static_cast<std::uint8_t>(std::min(255u, (p[i + c] * 255u + a / 2) / a));
    }
  }
}

}  // namespace

Result<DecodedImage> decode_tiff(SourceReader& reader) {
  // TIFFReadRGBAImage packs R in the lowest byte of each 32-bit word, which
  // is byte order R, G, B, A only on little-endian machines.
  static_assert(std::endian::native == std::endian::little);
  TiffSource file{&reader, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxRasterBytes));
  std::unique_ptr<TIFF, TiffCloser> tif(
      TIFFClientOpenExt("source", "rm", &file, read_proc, write_proc, seek_proc, close_proc,
                        size_proc, nullptr, nullptr, options.get()));
  if (!tif) return damaged(file);
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return damaged(file);
  }
  if (Status limit = check_raster_limit(width, height, 4); !limit) return make_error(limit.error());
  DecodedImage image;
  image.raster = Raster{width, height, PixelLayout::Rgba8, {}};
  image.raster.pixels.resize(image.raster.stride() * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height,
                                 reinterpret_cast<std::uint32_t*>(image.raster.pixels.data()),
                                 ORIENTATION_TOPLEFT, 1)) {
    return damaged(file);
  }
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types) &&
      extra_count > 0 && extra_types[0] == EXTRASAMPLE_UNASSALPHA) {
    unpremultiply(image.raster);
  }
  std::uint32_t profile_size = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    image.icc_profile.assign(bytes, bytes + profile_size);
  }
  return image;
}

}  // namespace orveth::codec
