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
