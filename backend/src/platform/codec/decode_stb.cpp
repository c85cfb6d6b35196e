// BMP, TGA and Radiance HDR through stb_image, read from the source through
// stb's callbacks. The header is read with stbi_info first so the limit holds
// before stb allocates; HDR gives float layouts, the others 8-bit layouts with
// the file's channel count.
#include <stb_image.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <span>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

struct StbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

// stb reads from the current position of the reader, and each of its calls
// starts over from the start of the file.
int read_source(void* user, char* out, int size) {
  if (size <= 0) return 0;
  Result<std::size_t> n = static_cast<SourceReader*>(user)->read(
      {reinterpret_cast<std::uint8_t*>(out), static_cast<std::size_t>(size)});
  return n ? static_cast<int>(*n) : 0;
}

// A negative count steps back over bytes already read.
void skip_source(void* user, int count) {
  auto* reader = static_cast<SourceReader*>(user);
  const std::uint64_t position = reader->position();
  reader->seek(count < 0 && static_cast<std::uint64_t>(-std::int64_t{count}) > position
                   ? 0
                   : position + static_cast<std::uint64_t>(std::int64_t{count}));
}

int at_end(void* user) {
  Result<std::span<const std::uint8_t>> rest = static_cast<SourceReader*>(user)->peek();
  return !rest || rest->empty();
}

constexpr stbi_io_callbacks kCallbacks = {read_source, skip_source, at_end};

constexpr PixelLayout kLayouts8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8,
                                     PixelLayout::Rgba8};

// stb_image reads past the end of an uncompressed BMP as zeros; a file too
// short for the rows its header announces is damaged. `data` is the start of
// the file, `size` its length.
bool bmp_is_truncated(FileBytes data, std::uint64_t size) {
  if (data.size() < 30) return true;
  const std::uint64_t offset = read_le32(&data[10]);
  const bool core = read_le32(&data[14]) == 12;
  const std::uint64_t width = core ? read_le16(&data[18]) : read_le32(&data[18]);
  std::int64_t height = core ? std::int64_t{read_le16(&data[20])}
                             : std::int64_t{static_cast<std::int32_t>(read_le32(&data[22]))};
  const std::uint64_t bpp = core ? read_le16(&data[24]) : read_le16(&data[28]);
  const std::uint64_t compression = core || data.size() < 34 ? 0 : read_le32(&data[30]);
  if (compression != 0 && compression != 3 && compression != 6) return false;  // run-length coded
  if (height < 0) height = -height;
  const std::uint64_t row = (width * bpp + 31) / 32 * 4;
  return size < offset + row * static_cast<std::uint64_t>(height);
}

// The same for uncompressed TGA (image types 1 to 3).
bool tga_is_truncated(FileBytes data, std::uint64_t size) {
  if (data.size() < 18) return true;
  if (data[2] < 1 || data[2] > 3) return false;  // run-length coded
  const std::uint64_t colour_map =
      data[1] == 1 ? std::uint64_t{read_le16(&data[5])} * ((data[7] + 7u) / 8) : 0;
  const std::uint64_t pixels =
      std::uint64_t{read_le16(&data[12])} * read_le16(&data[14]) * ((data[16] + 7u) / 8);
  return size < 18 + data[0] + colour_map + pixels;
}

// stb_image detects the format by itself and would decode PNG, JPEG or GIF
// data behind a .bmp or .tga name; the named format is checked first. BMP
// starts with "BM". TGA has no signature, so its header is held to what the
// format allows: colour map type 0 or 1, a known image type that matches it,
// a colour map entry size and pixel depth of the given kinds, a non-empty
// image, and no more alpha bits than the pixel has.
bool has_named_signature(FileBytes data, ImageFormat format) {
  if (format == ImageFormat::Bmp) return data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
  if (format != ImageFormat::Tga) return true;
  if (data.size() < 18) return false;
  const unsigned map_type = data[1];
  const unsigned image_type = data[2];
  const unsigned base_type = image_type & ~8u;
  const bool mapped = base_type == 1;
  if (map_type > 1 || base_type < 1 || base_type > 3 || (mapped != (map_type == 1))) return false;
  if (map_type == 1) {
    const unsigned entry_bits = data[7];
    if (entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) return false;
    if (read_le16(&data[5]) == 0 || read_le16(&data[3]) + read_le16(&data[5]) > 65536) return false;
  } else if (read_le16(&data[3]) != 0 || read_le16(&data[5]) != 0 || data[7] != 0) {
    return false;
  }
  if (read_le16(&data[12]) == 0 || read_le16(&data[14]) == 0) return false;
  const unsigned depth = data[16];
  const bool depth_ok = base_type == 1   ? depth == 8 || depth == 16
                        : base_type == 3 ? depth == 8 || depth == 16
                                         : depth == 15 || depth == 16 || depth == 24 || depth == 32;
  const unsigned alpha_bits = data[17] & 0x0Fu;
  return depth_ok && alpha_bits <= depth && (data[17] & 0xC0u) == 0;
}

}  // namespace

Result<DecodedImage> decode_stb(SourceReader& reader, ImageFormat format) {
  // stb keeps its failure reason in a process-wide variable, so it is not
  // read here: decoding runs on many threads at once.
  const std::string damaged =
      damaged_message(format_name(format), "unreadable or unsupported file");
  // The longest header looked at here: a BMP's up to its compression field.
  std::array<std::uint8_t, 34> head_bytes{};
  Result<std::size_t> head_size = reader.read(head_bytes);
  if (!head_size) return make_error(damaged);
  const FileBytes head(head_bytes.data(), *head_size);
  if (!has_named_signature(head, format)) {
    return make_error(damaged_message(format_name(format),
                                      "not a " + std::string(format_name(format)) + " file"));
  }
  int width = 0, height = 0, channels = 0;
  reader.seek(0);
  if (!stbi_info_from_callbacks(&kCallbacks, &reader, &width, &height, &channels) || channels < 1 ||
      channels > 4 || width < 0 || height == INT_MIN) {
    return make_error(damaged);
  }
  // A BMP stored top-down announces a negative height.
  if (height < 0) height = -height;
  const bool hdr = format == ImageFormat::Hdr;
  reader.seek(0);
  if (hdr && stbi_is_hdr_from_callbacks(&kCallbacks, &reader) == 0) return make_error(damaged);
  // Radiance files always decode to three float channels.
  const std::size_t out_channels = hdr ? 3 : static_cast<std::size_t>(channels);
  if (Status limit =
          check_raster_limit(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             out_channels * (hdr ? 4 : 1));
      !limit) {
    return make_error(limit.error());
  }
  if ((format == ImageFormat::Bmp && bmp_is_truncated(head, reader.size())) ||
      (format == ImageFormat::Tga && tga_is_truncated(head, reader.size()))) {
    return make_error(damaged_message(format_name(format), "the pixel data is truncated"));
  }
  int w = 0, h = 0, file_channels = 0;
  reader.seek(0);
  std::unique_ptr<void, StbFree> pixels(
      hdr ? static_cast<void*>(
                stbi_loadf_from_callbacks(&kCallbacks, &reader, &w, &h, &file_channels, 3))
          : static_cast<void*>(
                stbi_load_from_callbacks(&kCallbacks, &reader, &w, &h, &file_channels, 0)));
  if (!pixels || file_channels < 1 || file_channels > 4) return make_error(damaged);
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = static_cast<std::uint32_t>(w);
  raster.height = static_cast<std::uint32_t>(h);
  raster.layout = hdr ? PixelLayout::Rgb32F : kLayouts8[file_channels - 1];
  raster.pixels.resize(raster.stride() * raster.height);
  // stb takes images of no pixels, whose vector holds no buffer to copy into.
  if (!raster.pixels.empty()) std::memcpy(raster.pixels.data(), pixels.get(), raster.pixels.size());
  return image;
}

}  // namespace orveth::codec
