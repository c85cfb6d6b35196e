/*
 * Builds test images from unpacked samples and passes them through libpng in memory. `patterned`
 * fills a Fixture with a seeded pseudo-random pattern. `encode_with_libpng` packs each row with
 * `pack_row` and has libpng write into a Buffer through `write_to_buffer`. `decode_with_libpng`
 * reads a Buffer through `read_from_buffer`, counts warnings and jumps out on errors, and expands
 * every pixel to 16-bit RGBA. `chunk_types` walks the chunk headers, and `pngcheck_accepts` runs
 * the external checker on a temporary file.
 */
#include "png_fixtures.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "lib/byte_order.h"
#include "support/test_support.h"

namespace orveth::pngopt::testing {
namespace {

// Byte store handed to libpng as its io pointer; `read_at` is the next unread offset and is used
// only when decoding.
struct Buffer {
  std::vector<std::uint8_t> bytes;
  std::size_t read_at = 0;
};

void write_to_buffer(png_structp png, png_bytep data, png_size_t size) {
  auto* buffer = static_cast<Buffer*>(png_get_io_ptr(png));
  buffer->bytes.insert(buffer->bytes.end(), data, data + size);
}

void read_from_buffer(png_structp png, png_bytep data, png_size_t size) {
  auto* buffer = static_cast<Buffer*>(png_get_io_ptr(png));
  // A short read raises a libpng error, which does not return, so the copy is skipped; `read_at`
  // only grows after this check, so the subtraction cannot wrap.
  if (buffer->bytes.size() - buffer->read_at < size) png_error(png, "read past end");
  std::memcpy(data, buffer->bytes.data() + buffer->read_at, size);
  buffer->read_at += size;
}

// The error pointer is the `int` that `decode_with_libpng` registers, so each libpng warning
// increments `Decoded::warnings`.
void count_warning(png_structp png, png_const_charp) {
  ++*static_cast<int*>(png_get_error_ptr(png));
}

// Jumps back to the setjmp in `decode_with_libpng`, which then returns nothing; the message is
// dropped.
void raise_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// Packs one row of unpacked samples the way PNG stores it.
std::vector<std::uint8_t> pack_row(const Fixture& f, std::size_t y) {
  // Counts samples, not pixels: width 5 in RGB gives 15.
  const std::size_t per_row = std::size_t{f.width} * channels_of(f.color_type);
  const std::uint16_t* s = &f.samples[y * per_row];
  // Bytes are rounded up from bits: 5 grey samples at depth 2 are 10 bits, so (10 + 7) / 8 = 2
  // bytes.
  std::vector<std::uint8_t> row((per_row * f.bit_depth + 7) / 8, 0);
  for (std::size_t i = 0; i < per_row; ++i) {
    if (f.bit_depth == 16) {
      row[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
      row[2 * i + 1] = static_cast<std::uint8_t>(s[i] & 0xff);
    } else {
      const std::size_t bit = i * f.bit_depth;
      // Sub-byte samples fill each byte from the high bits down: at depth 2, sample 1 has bit = 2
      // and shifts by 8 - 2 - 2 = 4, landing in bits 5..4.
      row[bit / 8] |= static_cast<std::uint8_t>(s[i] << (8 - f.bit_depth - bit % 8));
    }
  }
  return row;
}

}  // namespace

// Samples per pixel for each PNG colour type; grey (0), indexed (3) and any unlisted value give 1.
int channels_of(int color_type) {
  switch (color_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

Fixture patterned(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth,
                  std::uint32_t levels) {
  Fixture f;
  f.width = width;
  f.height = height;
  f.color_type = color_type;
  f.bit_depth = bit_depth;
  // `count` is the number of distinct levels and `step` spreads them over the depth: depth 8 with
  // levels 16 gives step 16, so the values are 0, 16, …, 240.
  const std::uint32_t range = 1u << bit_depth;
  const std::uint32_t count = levels == 0 ? range : levels;
  const std::uint32_t step = range / count;
  const int ch = channels_of(color_type);
  // A fixed seed makes every call with the same arguments produce the same samples.
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < ch; ++c) {
        // Linear congruential step; bits 16–17 of the state add 0–3 of noise to the gradient
        // below.
        state = state * 1103515245u + 12345u;
        // Smooth gradient plus noise, so filters and palettes both matter.
        const std::uint32_t v = (x * 7 + y * 3 + c * 11 + ((state >> 16) & 3)) % count;
        f.samples.push_back(static_cast<std::uint16_t>(v * step));
      }
    }
  }
  // Indexed fixtures get one palette entry for each possible index: 256 at depth 8. The products
  // wrap modulo 256 in the casts.
  if (color_type == 3) {
    for (std::uint32_t i = 0; i < range; ++i) {
      f.palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 11)});
    }
  }
  return f;
}

std::vector<std::uint8_t> encode_with_libpng(const Fixture& f) {
  Buffer buffer;
  // No error callbacks are given, so libpng errors longjmp to the jump buffer set at the setjmp
  // below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Rows, palette, key and text are all built before the setjmp and outlive `png_write_png`,
  // because libpng keeps only pointers to them.
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::size_t y = 0; y < f.height; ++y) rows.push_back(pack_row(f, y));
  std::vector<png_bytep> row_pointers;
  for (auto& r : rows) row_pointers.push_back(r.data());
  std::vector<png_color> plte;
  for (const auto& c : f.palette) plte.push_back({c[0], c[1], c[2]});
  std::vector<std::uint8_t> palette_alpha = f.palette_alpha;
  // Grey images read only `gray` and RGB images only red, green and blue, so the first key value
  // serves both `gray` and `red`.
  png_color_16 key{};
  if (f.key) {
    key.gray = (*f.key)[0];
    key.red = (*f.key)[0];
    key.green = (*f.key)[1];
    key.blue = (*f.key)[2];
  }
  png_text text{};
  // Plain char arrays, because the `png_text` fields are non-const `char*`.
  char text_key[] = "Comment";
  char text_value[] = "made by a test";
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = text_key;
  text.text = text_value;

  // On any libpng error, the write struct is freed and an empty vector is returned instead of a
  // partial file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &buffer, write_to_buffer, nullptr);
  png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.color_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE is written only when the fixture has a palette, so non-indexed fixtures carry none.
  if (!plte.empty()) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
  if (!palette_alpha.empty()) {
    png_set_tRNS(png, info, palette_alpha.data(), static_cast<int>(palette_alpha.size()), nullptr);
  }
  if (f.key) png_set_tRNS(png, info, nullptr, 0, &key);
  if (f.with_text_chunk) png_set_text(png, info, &text, 1);
  png_set_rows(png, info, row_pointers.data());
  // Identity transform: rows go out exactly as `pack_row` packed them, and libpng interlaces them
  // itself when Adam7 is set.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return buffer.bytes;
}

std::optional<Decoded> decode_with_libpng(std::span<const std::uint8_t> bytes) {
  // The decoder reads its own copy of the bytes, starting at offset 0.
  Buffer buffer{{bytes.begin(), bytes.end()}, 0};
  Decoded out;
  // `&out.warnings` becomes the error pointer that `count_warning` increments.
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.warnings, raise_error, count_warning);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &buffer, read_from_buffer);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.color_type = png_get_color_type(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  // These fields report the stored format, read before any of the transforms below apply.
  out.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // Everything to 16-bit RGBA: palette and tRNS expanded, grey copied to RGB.
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  // This makes `png_read_image` deinterlace Adam7 images into full rows.
  png_set_interlace_handling(png);
  // Row bytes are read only after this update, so they reflect the expanded format: width 20 gives
  // 20 × 8 = 160 bytes.
  png_read_update_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  pixels.resize(row_bytes * out.height);
  for (std::size_t y = 0; y < out.height; ++y) rows.push_back(&pixels[y * row_bytes]);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Joins big-endian byte pairs into samples, in R, G, B, A order.
  for (std::size_t i = 0; i + 1 < pixels.size(); i += 2) {
    out.rgba16.push_back(static_cast<std::uint16_t>(pixels[i] << 8 | pixels[i + 1]));
  }
  return out;
}

std::vector<std::string> chunk_types(std::span<const std::uint8_t> png) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature. Each chunk is length, type, data and CRC, so the next one
  // is length + 12 bytes on: an IHDR of length 13 moves `at` from 8 to 33. The loop stops once
  // fewer than 12 bytes remain.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = read_be32(&png[at]);
    types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += length + 12;
  }
  return types;
}

bool pngcheck_accepts(std::span<const std::uint8_t> png, const std::string& name) {
  const test::TempDir dir;
  const std::filesystem::path path = dir / "checked.png";
  test::write_bytes(path, png);
  // Stderr is merged into the captured output, so the message printed on rejection includes it;
  // exit status 0 means the file was accepted.
  const test::CommandOutput check = test::capture("pngcheck -q " + test::quote(path) + " 2>&1");
  if (check.status != 0) std::fprintf(stderr, "pngcheck rejects %s: %s", name.c_str(), check.out.c_str());
  return check.status == 0;
}

}  // namespace orveth::pngopt::testing
