// Small readers of our own: PNM (P1 to P7) and Farbfeld, read from the source
// as they go, and QOI through qoi.h (from the whole file in memory).
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

// ---- PNM ----

// Reads a PNM header and plain (text) samples byte by byte from the reader's
// buffer.
class PnmScanner {
 public:
  explicit PnmScanner(SourceReader& reader) : reader_(reader) {}

  // The next byte without moving past it; -1 at the end of the source.
  int peek() {
    // The window is refilled only once every byte of it has been taken: the bytes used are
    // consumed from the reader first, then the reader's next buffered bytes are looked at. A
    // failed peek counts the same as the end of the source.
    if (at_ == window_.size()) {
      reader_.consume(at_);
      at_ = 0;
      Result<std::span<const std::uint8_t>> next = reader_.peek();
      window_ = next ? *next : std::span<const std::uint8_t>();
      if (window_.empty()) return -1;
    }
    return window_[at_];
  }
  // Moves past the byte peek gave.
  void advance() { ++at_; }

  // Hands the position over to the reader, for reading the raster in rows.
  SourceReader& reader() {
    // The bytes taken so far are consumed so that the reader's position sits just past the header.
    // Emptying the window makes a later peek fetch afresh from that position, so the plain formats
    // can still go on reading samples through the scanner after this call.
    reader_.consume(at_);
    at_ = 0;
    window_ = {};
    return reader_;
  }

  // Skips whitespace and comments (a '#' runs to the end of the line).
  void skip_blank() {
    // A comment stops in front of its '\n', and the next pass of the loop takes that as
    // whitespace. The end of the source ends the loop like any other non-blank byte.
    for (int c = peek(); c >= 0; c = peek()) {
      if (c == '#') {
        while (c >= 0 && c != '\n') {
          advance();
          c = peek();
        }
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        advance();
      } else {
        return;
      }
    }
  }

  // Reads unsigned decimal digits after any blanks. The result is false when no digit is found, so
  // a sign or the end of the source fails, or when the value passes 32 bits: "4294967296" fails at
  // its last digit.
  bool number(std::uint32_t& out) {
    skip_blank();
    std::uint64_t value = 0;
    bool digits = false;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      // The check after each digit keeps the 64-bit value from ever exceeding 0xFFFFFFFF * 10 + 9.
      if (value > 0xFFFFFFFFu) return false;
      digits = true;
      advance();
    }
    out = static_cast<std::uint32_t>(value);
    return digits;
  }

  // A word runs until a byte at or below ' ', or until the end of the source (-1). At the end it
  // comes back empty.
  std::string word() {
    skip_blank();
    std::string text;
    for (int c = peek(); c > ' '; c = peek()) {
      text += static_cast<char>(c);
      advance();
    }
    return text;
  }

  // One plain-PBM bit: '0' or '1', separators optional.
  bool bit(std::uint32_t& out) {
    // Only one character is taken, so packed plain bits such as "0110" read as four samples.
    skip_blank();
    const int c = peek();
    if (c != '0' && c != '1') return false;
    out = static_cast<std::uint32_t>(c - '0');
    advance();
    return true;
  }

 private:
  SourceReader& reader_;
  std::span<const std::uint8_t> window_;  // what the reader has buffered
  std::size_t at_ = 0;                    // the position within it
};

struct PnmHeader {
  char kind = 0;  // '1' .. '7'
  std::uint32_t width = 0, height = 0, depth = 1, maxval = 1;
};

// The keys may come in any order, and a repeated key overwrites the earlier one. A key that is not
// known, or an empty word at the end of the source, fails the header. TUPLTYPE's value is read and
// thrown away.
bool read_pam_header(PnmScanner& in, PnmHeader& header) {
  bool width = false, height = false, depth = false, maxval = false;
  for (;;) {
    const std::string key = in.word();
    if (key.empty()) return false;
    if (key == "ENDHDR") break;
    if (key == "WIDTH")
      width = in.number(header.width);
    else if (key == "HEIGHT")
      height = in.number(header.height);
    else if (key == "DEPTH")
      depth = in.number(header.depth);
    else if (key == "MAXVAL")
      maxval = in.number(header.maxval);
    else if (key == "TUPLTYPE")
      in.word();
    else
      return false;
  }
  // Each of the four flags holds whether the last parse of its own key succeeded.
  return width && height && depth && maxval;
}

bool read_pnm_header(PnmScanner& in, PnmHeader& header) {
  if (in.peek() != 'P') return false;
  in.advance();
  const int kind = in.peek();
  if (kind < '1' || kind > '7') return false;
  in.advance();
  // The signature needs something after it, as a header does.
  if (in.peek() < 0) return false;
  header.kind = static_cast<char>(kind);
  if (header.kind == '7') {
    if (!read_pam_header(in, header)) return false;
  } else {
    // P1 and P4 keep the default maxval of 1. P3 and P6 are RGB with depth 3, and the other kinds
    // have depth 1.
    if (!in.number(header.width) || !in.number(header.height)) return false;
    header.depth = header.kind == '3' || header.kind == '6' ? 3 : 1;
    if (header.kind != '1' && header.kind != '4' && !in.number(header.maxval)) return false;
  }
  const bool ascii = header.kind >= '1' && header.kind <= '3';
  // For the raw kinds, exactly one byte after the header is consumed before the raster. The plain
  // kinds skip their separators sample by sample instead.
  if (!ascii && in.peek() >= 0) in.advance();  // the single whitespace before the raster
  // A depth of 1 to 4 picks one of the four layouts, and a maxval of 1 to 65535 keeps every scaled
  // sample within 16 bits.
  return header.depth >= 1 && header.depth <= 4 && header.maxval >= 1 && header.maxval <= 65535;
}

}  // namespace

Result<DecodedImage> decode_pnm(SourceReader& reader) {
  PnmScanner in(reader);
  PnmHeader header;
  if (!read_pnm_header(in, header)) {
    return make_error(damaged_message("Pnm", "invalid header"));
  }
  // Both tables are indexed by depth - 1: grey, grey with alpha, RGB and RGBA.
  static constexpr PixelLayout kLayouts8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8,
                                              PixelLayout::Rgba8};
  static constexpr PixelLayout kLayouts16[] = {PixelLayout::L16, PixelLayout::La16,
                                               PixelLayout::Rgb16, PixelLayout::Rgba16};
  const bool wide = header.maxval > 255;
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = header.width;
  raster.height = header.height;
  raster.layout = (wide ? kLayouts16 : kLayouts8)[header.depth - 1];
  if (Status limit = check_raster_limit(raster.width, raster.height, raster.bytes_per_pixel());
      !limit) {
    return make_error(limit.error());
  }
  const std::string truncated = damaged_message("Pnm", "the pixel data is truncated");
  const std::size_t samples = std::size_t{raster.width} * raster.height * header.depth;
  const std::size_t sample_bytes = wide ? 2 : 1;
  const bool bitmap = header.kind == '1' || header.kind == '4';
  const bool ascii = header.kind <= '3';
  // Check the length before allocating, so a short file cannot announce a
  // large raster: plain files need at least one character per sample.
  const std::size_t row_bytes = ascii    ? std::size_t{raster.width} * header.depth
                                : bitmap ? (std::size_t{raster.width} + 7) / 8
                                         : std::size_t{raster.width} * header.depth * sample_bytes;
  SourceReader& source = in.reader();
  // The bytes left after the header are clamped at zero and compared with the minimum the raster
  // needs. For example, a P5 file 100 wide and 50 high with maxval 255 needs 5000 bytes. A P4 file
  // 10 wide needs 2 bytes per row.
  if (source.size() - std::min(source.size(), source.position()) <
      std::uint64_t{row_bytes} * raster.height) {
    return make_error(truncated);
  }
  raster.pixels.resize(samples * sample_bytes);
  const std::uint32_t full = wide ? 65535 : 255;
  const std::uint32_t maxval = header.maxval;
  // A value above maxval is clamped, then the value is scaled to the full range with rounding.
  // With maxval 15 and value 7, (7 * 255 + 7) / 15 gives 119. The largest product, 65535 * 65535 +
  // 32767, still fits in 32 bits.
  auto store = [&](std::size_t index, std::uint32_t value) {
    if (value > maxval) value = maxval;
    value = (value * full + maxval / 2) / maxval;
    // 16-bit samples are stored in host byte order.
    if (wide) {
      const auto v16 = static_cast<std::uint16_t>(value);
      std::memcpy(raster.pixels.data() + index * 2, &v16, 2);
    } else {
      raster.pixels[index] = static_cast<std::uint8_t>(value);
    }
  };
  // Raw files are read a row at a time.
  std::vector<std::uint8_t> raw(ascii ? 0 : row_bytes);
  const std::size_t row_samples = std::size_t{raster.width} * header.depth;
  // index runs over the whole raster. Raw rows come straight from the source, while plain samples
  // come through the scanner.
  for (std::size_t y = 0, index = 0; y < raster.height; ++y) {
    if (!ascii) {
      Result<std::size_t> n = source.read(raw);
      if (!n || *n < raw.size()) return make_error(truncated);
    }
    for (std::size_t x = 0; x < row_samples; ++x, ++index) {
      std::uint32_t value = 0;
      if (header.kind == '1') {
        if (!in.bit(value)) return make_error(truncated);
        // In PBM, 1 is black, so a 1 is stored as 0. With maxval 1, the store step scales this to
        // 0 or 255 (or 65535 when wide).
        value = value ? 0 : 1;  // PBM: 1 is black
      } else if (ascii) {
        if (!in.number(value)) return make_error(truncated);
      } else if (header.kind == '4') {
        // Bits are taken most significant first, and each row starts on a new byte.
        value = (raw[x / 8] >> (7 - x % 8)) & 1 ? 0 : 1;
      } else if (wide) {
        // Raw 16-bit samples are big-endian in the file.
        value = read_be16(&raw[x * 2]);
      } else {
        value = raw[x];
      }
      store(index, value);
    }
  }
  return image;
}

// Only the header is parsed, from the bytes given. Nothing is checked against the raster's length.
bool pnm_dimensions(FileBytes head, std::uint32_t& width, std::uint32_t& height) {
  SourceReader reader(head);
  PnmScanner in(reader);
  PnmHeader header;
  if (!read_pnm_header(in, header)) return false;
  width = header.width;
  height = header.height;
  return true;
}

// The 16-byte header holds the magic followed by a big-endian width and height. The pixels follow
// as RGBA with 16-bit big-endian samples, 8 bytes per pixel.
Result<DecodedImage> decode_farbfeld(SourceReader& reader) {
  std::array<std::uint8_t, 16> header{};
  Result<std::size_t> header_size = reader.read(header);
  if (!header_size || *header_size < header.size() ||
      std::memcmp(header.data(), "farbfeld", 8) != 0) {
    return make_error(damaged_message("Farbfeld", "invalid header"));
  }
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = read_be32(header.data() + 8);
  raster.height = read_be32(header.data() + 12);
  raster.layout = PixelLayout::Rgba16;
  if (Status limit = check_raster_limit(raster.width, raster.height, 8); !limit) {
    return make_error(limit.error());
  }
  const std::string truncated = damaged_message("Farbfeld", "the pixel data is truncated");
  const std::size_t size = raster.stride() * raster.height;
  // A file shorter than its header announces is refused before the raster
  // is allocated.
  if (reader.size() - std::min<std::uint64_t>(reader.size(), 16) < size) {
    return make_error(truncated);
  }
  raster.pixels.resize(size);
  Result<std::size_t> read = reader.read(raster.pixels);
  if (!read || *read < size) return make_error(truncated);
  // Each sample is turned from big-endian to host order in place.
  for (std::size_t i = 0; i < size; i += 2) {
    const auto v = static_cast<std::uint16_t>(read_be16(&raster.pixels[i]));
    std::memcpy(raster.pixels.data() + i, &v, 2);
  }
  return image;
}

Result<DecodedImage> decode_qoi(FileBytes data) {
  const std::string damaged = damaged_message("Qoi", "invalid or truncated file");
  // 14 bytes is the QOI header. The size must fit the int that qoi_decode takes.
  if (data.size() < 14 || data.size() > INT_MAX || std::memcmp(data.data(), "qoif", 4) != 0) {
    return make_error(damaged);
  }
  const std::uint32_t width = read_be32(data.data() + 4);
  const std::uint32_t height = read_be32(data.data() + 8);
  const std::uint8_t channels = data[12];
  // Checking the channels first keeps the limit check's bytes per pixel at 3 or 4.
  if (channels != 3 && channels != 4) return make_error(damaged);
  if (Status limit = check_raster_limit(width, height, channels); !limit) {
    return make_error(limit.error());
  }
  qoi_desc desc{};
  // A channel count of 0 makes qoi_decode output the file's own channel count. Its buffer is
  // malloc-allocated and freed here with std::free.
  std::unique_ptr<void, decltype(&std::free)> pixels(
      qoi_decode(data.data(), static_cast<int>(data.size()), &desc, 0), &std::free);
  if (!pixels) return make_error(damaged);
  DecodedImage image;
  // The raster takes its size and layout from desc, which qoi_decode fills from the same header
  // that was checked above.
  image.raster = Raster{
      desc.width, desc.height, desc.channels == 4 ? PixelLayout::Rgba8 : PixelLayout::Rgb8, {}};
  image.raster.pixels.resize(image.raster.stride() * image.raster.height);
  std::memcpy(image.raster.pixels.data(), pixels.get(), image.raster.pixels.size());
  return image;
}

}  // namespace orveth::codec
