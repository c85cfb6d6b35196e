// ICO and CUR: the largest entry of the directory (then the deepest colour),
// decoded as PNG when it holds one, otherwise as the BMP bitmap it stores with
// its AND mask turned into alpha.
#include <cstring>
#include <vector>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"

namespace orveth::codec {

namespace {

Error damaged(std::string_view detail) {
  return make_error(damaged_message("Ico", detail));
}

// Clears alpha where the 1-bit AND mask (bottom-up rows padded to 32 bits)
// marks a pixel transparent.
void apply_and_mask(Raster& rgba, const std::uint8_t* mask, std::size_t mask_size) {
  // Each mask row is padded to 32 bits: a width of 20 gives (20 + 31) / 32 * 4 = 4 bytes.
  const std::size_t row_bytes = (std::size_t{rgba.width} + 31) / 32 * 4;
  // A short mask is ignored as a whole, so the image keeps the alpha it decoded with.
  if (mask_size < row_bytes * rgba.height) return;  // no usable mask: keep opaque
  for (std::uint32_t y = 0; y < rgba.height; ++y) {
    // Rows are stored bottom-up, so raster row y reads mask row height - 1 - y.
    const std::uint8_t* row = mask + row_bytes * (rgba.height - 1 - y);
    for (std::uint32_t x = 0; x < rgba.width; ++x) {
      // Bits are read most significant first; a set bit makes the pixel transparent.
      if ((row[x / 8] >> (7 - x % 8)) & 1)
        rgba.pixels[(std::size_t{y} * rgba.width + x) * 4 + 3] = 0;
    }
  }
}

Result<DecodedImage> decode_dib(FileBytes dib) {
  if (dib.size() < 40) return damaged("the bitmap header is truncated");
  const std::uint32_t header_size = read_le32(dib.data());
  const auto width = static_cast<std::int32_t>(read_le32(dib.data() + 4));
  // This height covers the colour image and the AND mask stacked together, so the image height is
  // half of it.
  const auto double_height = static_cast<std::int32_t>(read_le32(dib.data() + 8));
  const std::uint32_t bpp = read_le16(dib.data() + 14);
  const std::uint32_t compression = read_le32(dib.data() + 16);
  const std::uint32_t colours_used = read_le32(dib.data() + 32);
  if (header_size < 40 || header_size > dib.size() || width <= 0 || double_height <= 0 ||
      bpp == 0 || bpp > 32) {
    return damaged("invalid bitmap header");
  }
  const auto height = static_cast<std::uint32_t>(double_height / 2);
  if (Status limit = check_raster_limit(static_cast<std::uint32_t>(width), height, 4); !limit) {
    return make_error(limit.error());
  }
  // The palette holds colours_used entries, or 2^bpp when that is zero and bpp is at most 8, at 4
  // bytes each. Compression 3 adds 12 bytes of bitfield masks. A 4-bit bitmap with colours_used 0
  // has 64 bytes.
  const std::uint64_t palette = (colours_used != 0 ? colours_used
                                 : bpp <= 8        ? 1u << bpp
                                                   : 0) *
                                    4ull +
                                (compression == 3 ? 12 : 0);
  const std::uint64_t pixel_offset = header_size + palette;
  if (pixel_offset > dib.size()) return damaged("the bitmap is truncated");

  // A BMP file is the DIB behind a 14-byte file header; the DIB's height
  // counts the AND mask too, so it is halved.
  std::vector<std::uint8_t> bmp(14 + dib.size());
  bmp[0] = 'B';
  bmp[1] = 'M';
  store_le32(bmp.data() + 2, static_cast<std::uint32_t>(bmp.size()));
  // The pixel data offset counts the 14-byte file header in front of the header and palette.
  store_le32(bmp.data() + 10, static_cast<std::uint32_t>(14 + pixel_offset));
  std::memcpy(bmp.data() + 14, dib.data(), dib.size());
  // Overwrites the height field of the copied header with the halved height, so the BMP decoder
  // reads only the colour image.
  store_le32(bmp.data() + 14 + 8, height);
  SourceReader bmp_reader(bmp);
  Result<DecodedImage> decoded = decode_stb(bmp_reader, ImageFormat::Bmp);
  if (!decoded) return damaged("unreadable bitmap");
  DecodedImage image{to_rgba8(std::move(decoded->raster)), Orientation::Normal};
  // 32-bit bitmaps are handed to the BMP decoder with their fourth channel, so no AND mask is
  // applied to them.
  if (bpp < 32) {
    // The colour image's rows are padded to 32 bits: a width of 16 at 24 bpp gives 48 bytes per
    // row.
    const std::uint64_t xor_size =
        (std::uint64_t{static_cast<std::uint32_t>(width)} * bpp + 31) / 32 * 4 * height;
    const std::uint64_t mask_offset = pixel_offset + xor_size;
    if (mask_offset <= dib.size()) {
      apply_and_mask(image.raster, dib.data() + mask_offset, dib.size() - mask_offset);
    }
  }
  return image;
}

}  // namespace

const std::uint8_t* ico_chosen_entry(FileBytes directory, std::uint32_t count) {
  const std::uint8_t* best = nullptr;
  std::uint64_t best_area = 0;
  std::uint32_t best_bpp = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = directory.data() + 6 + std::size_t{i} * 16;
    // A width or height byte of 0 stands for 256.
    const std::uint64_t area =
        std::uint64_t{entry[0] ? entry[0] : 256u} * (entry[1] ? entry[1] : 256u);
    const std::uint32_t bpp = read_le16(entry + 6);
    // The largest area wins, and a tie goes to the higher bit depth; when both are equal the
    // earlier entry stays.
    if (best == nullptr || area > best_area || (area == best_area && bpp > best_bpp)) {
      best = entry;
      best_area = area;
      best_bpp = bpp;
    }
  }
  return best;
}

Result<DecodedImage> decode_ico(FileBytes data) {
  // Reserved field 0, then type 1 for an icon or 2 for a cursor.
  if (data.size() < 6 || read_le16(data.data()) != 0 ||
      (read_le16(data.data() + 2) != 1 && read_le16(data.data() + 2) != 2)) {
    return damaged("invalid header");
  }
  const std::uint32_t count = read_le16(data.data() + 4);
  // The 6-byte header is followed by count 16-byte entries, and all of them must be present.
  if (count == 0 || data.size() < 6 + std::size_t{count} * 16) return damaged("invalid directory");
  const std::uint8_t* best = ico_chosen_entry(data, count);
  const std::uint32_t size = read_le32(best + 8);
  const std::uint32_t offset = read_le32(best + 12);
  // Written as a subtraction so that offset + size cannot overflow.
  if (offset > data.size() || size > data.size() - offset)
    return damaged("the entry lies outside the file");
  const FileBytes payload = data.subspan(offset, size);
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A payload that begins with the PNG signature is decoded as PNG; anything else is read as a
  // headerless BMP bitmap.
  if (payload.size() >= 8 && std::memcmp(payload.data(), kPngSignature, 8) == 0) {
    SourceReader png(payload);
    return decode_png(png);
  }
  return decode_dib(payload);
}

}  // namespace orveth::codec
