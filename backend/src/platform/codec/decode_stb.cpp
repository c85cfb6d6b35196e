// BMP, TGA and Radiance HDR through stb_image. The header is read with
// stbi_info first so the limit holds before stb allocates; HDR gives float
// layouts, the others 8-bit layouts with the file's channel count.
#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"

namespace orveth::codec {

namespace {

struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

constexpr PixelLayout kLayouts8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8,
                                     PixelLayout::Rgba8};

std::uint64_t le(FileBytes data, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[at + i];
  return v;
}

// stb_image reads past the end of an uncompressed BMP as zeros; a file too
// short for the rows its header announces is damaged.
bool bmp_is_truncated(FileBytes data) {
  if (data.size() < 30) return true;
  const std::uint64_t offset = le(data, 10, 4);
  const bool core = le(data, 14, 4) == 12;
  const std::uint64_t width = core ? le(data, 18, 2) : le(data, 18, 4);
  auto height = static_cast<std::int64_t>(core ? le(data, 20, 2)
                                               : static_cast<std::int32_t>(le(data, 22, 4)));
  const std::uint64_t bpp = core ? le(data, 24, 2) : le(data, 28, 2);
  const std::uint64_t compression = core || data.size() < 34 ? 0 : le(data, 30, 4);
  if (compression != 0 && compression != 3 && compression != 6) return false;  // run-length coded
  if (height < 0) height = -height;
  const std::uint64_t row = (width * bpp + 31) / 32 * 4;
  return data.size() < offset + row * static_cast<std::uint64_t>(height);
}

// The same for uncompressed TGA (image types 1 to 3).
bool tga_is_truncated(FileBytes data) {
  if (data.size() < 18) return true;
  if (data[2] < 1 || data[2] > 3) return false;  // run-length coded
  const std::uint64_t colour_map = data[1] == 1 ? le(data, 5, 2) * ((data[7] + 7u) / 8) : 0;
  const std::uint64_t pixels = le(data, 12, 2) * le(data, 14, 2) * ((data[16] + 7u) / 8);
  return data.size() < 18 + data[0] + colour_map + pixels;
}

}  // namespace

Result<DecodedImage> decode_stb(FileBytes data, ImageFormat format) {
  // stb keeps its failure reason in a process-wide variable, so it is not
  // read here: decoding runs on many threads at once.
  const std::string damaged =
      damaged_message(format_name(format), "unreadable or unsupported file");
  if (data.size() > INT_MAX) return make_error(damaged);
  const auto* bytes = data.data();
  const int length = static_cast<int>(data.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels) || channels < 1 ||
      channels > 4) {
    return make_error(damaged);
  }
  const bool hdr = format == ImageFormat::Hdr;
  if (hdr && stbi_is_hdr_from_memory(bytes, length) == 0) return make_error(damaged);
  // Radiance files always decode to three float channels.
  const std::size_t out_channels = hdr ? 3 : static_cast<std::size_t>(channels);
  if (Status limit =
          check_raster_limit(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             out_channels * (hdr ? 4 : 1));
      !limit) {
    return make_error(limit.error());
  }
  if ((format == ImageFormat::Bmp && bmp_is_truncated(data)) ||
      (format == ImageFormat::Tga && tga_is_truncated(data))) {
    return make_error(damaged_message(format_name(format), "the pixel data is truncated"));
  }
  int w = 0, h = 0, file_channels = 0;
  std::unique_ptr<void, StbFree> pixels(
      hdr ? static_cast<void*>(stbi_loadf_from_memory(bytes, length, &w, &h, &file_channels, 3))
          : static_cast<void*>(stbi_load_from_memory(bytes, length, &w, &h, &file_channels, 0)));
  if (!pixels || file_channels < 1 || file_channels > 4) return make_error(damaged);
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = static_cast<std::uint32_t>(w);
  raster.height = static_cast<std::uint32_t>(h);
  raster.layout = hdr ? PixelLayout::Rgb32F : kLayouts8[file_channels - 1];
  raster.pixels.resize(raster.stride() * raster.height);
  std::memcpy(raster.pixels.data(), pixels.get(), raster.pixels.size());
  return image;
}

}  // namespace orveth::codec
