#include "platform/codec/probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"
#include "lib/c_path.h"
#include "lib/os_error.h"
#include "lib/path_text.h"

namespace orveth::codec {

namespace {

bool starts_with(std::span<const std::uint8_t> head, std::size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() &&
         std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

using Bytes = std::vector<std::uint8_t>;

// Reads a file's header region through one block-sized buffer, refilled at the
// requested offset on a miss: the first block holds most headers whole, and
// walking segments (JPEG markers, a TIFF directory) costs one read call per
// block rather than one per field.
class FileReader {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  explicit FileReader(int fd) : fd_(fd) {}
  FileReader(const FileReader&) = delete;
  int fd() const { return fd_; }
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() { ::close(fd_); }

  // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
  Result<Bytes> read_at(std::uint64_t offset, std::size_t size) {
    if (has_block_ && offset >= block_offset_ && offset - block_offset_ + size <= block_size_) {
      return copy_from_block(offset, size);
    }
    if (size > kBlockSize) {
      Bytes out(size);
      std::size_t done = 0;
      while (done < size) {
        auto n = read_once(out.data() + done, offset + done, size - done);
        if (!n) return make_error(std::move(n).error());
        if (*n == 0) break;
        done += *n;
      }
      out.resize(done);
      return out;
    }
    // One call fills the block: a regular file returns less than asked only at
    // its end, and a request past a short block comes back here and reads again.
    auto n = read_once(block_.data(), offset, kBlockSize);
    if (!n) return make_error(std::move(n).error());
    block_offset_ = offset;
    block_size_ = *n;
    has_block_ = true;
    return copy_from_block(offset, size);
  }

 private:
  Bytes copy_from_block(std::uint64_t offset, std::size_t size) const {
    const std::size_t from = static_cast<std::size_t>(offset - block_offset_);
    const std::size_t n = std::min(size, block_size_ - from);
    return Bytes(block_.data() + from, block_.data() + from + n);
  }

  Result<std::size_t> read_once(std::uint8_t* into, std::uint64_t offset, std::size_t size) const {
    for (;;) {
      const ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return make_error(os_error_text(errno));
    }
  }

  int fd_;
  std::array<std::uint8_t, kBlockSize> block_;  // filled by reads, never cleared
  std::uint64_t block_offset_ = 0;
  std::size_t block_size_ = 0;
  bool has_block_ = false;
};

Error damaged(ImageFormat format) {
  return make_error(damaged_message(format_name(format), "invalid header"));
}

// Reads exactly `size` bytes at `offset`, or fails as a damaged header.
Result<Bytes> read_exact(FileReader& file, std::uint64_t offset, std::size_t size,
                         ImageFormat format) {
  Result<Bytes> bytes = file.read_at(offset, size);
  if (bytes && bytes->size() < size) return damaged(format);
  return bytes;
}

Result<Dimensions> jpeg_dimensions(FileReader& file) {
  std::uint64_t pos = 2;
  for (int segments = 0; segments < 4096; ++segments) {
    Result<Bytes> marker = read_exact(file, pos, 2, ImageFormat::Jpeg);
    if (!marker) return make_error(std::move(marker).error());
    if ((*marker)[0] != 0xFF) return damaged(ImageFormat::Jpeg);
    const std::uint8_t code = (*marker)[1];
    if (code == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    pos += 2;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    if (code == 0xD9 || code == 0xDA) break;  // image or scan data before a frame header
    Result<Bytes> segment = read_exact(file, pos, 7, ImageFormat::Jpeg);
    if (!segment) return make_error(std::move(segment).error());
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) return Dimensions{read_be16(segment->data() + 5), read_be16(segment->data() + 3)};
    const std::uint32_t length = read_be16(segment->data());
    if (length < 2) break;
    pos += length;
  }
  return damaged(ImageFormat::Jpeg);
}

Result<Dimensions> tiff_dimensions(FileReader& file, bool little) {
  auto u16 = [little](const std::uint8_t* p) { return little ? read_le16(p) : read_be16(p); };
  auto u32 = [little](const std::uint8_t* p) { return little ? read_le32(p) : read_be32(p); };
  Result<Bytes> head = read_exact(file, 0, 8, ImageFormat::Tiff);
  if (!head) return make_error(std::move(head).error());
  const std::uint32_t ifd = u32(head->data() + 4);
  Result<Bytes> count_bytes = read_exact(file, ifd, 2, ImageFormat::Tiff);
  if (!count_bytes) return make_error(std::move(count_bytes).error());
  const std::uint32_t count = u16(count_bytes->data());
  Result<Bytes> entries =
      read_exact(file, std::uint64_t{ifd} + 2, std::size_t{count} * 12, ImageFormat::Tiff);
  if (!entries) return make_error(std::move(entries).error());
  // A repeated tag counts once, as its first entry: libtiff ignores later duplicates.
  Dimensions dims;
  bool width_seen = false, height_seen = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries->data() + std::size_t{i} * 12;
    const std::uint32_t tag = u16(entry);
    const std::uint32_t type = u16(entry + 2);
    const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
    if (tag == 256 && !std::exchange(width_seen, true)) dims.width = value;
    if (tag == 257 && !std::exchange(height_seen, true)) dims.height = value;
  }
  if (dims.width == 0 || dims.height == 0) return damaged(ImageFormat::Tiff);
  return dims;
}

// The size a VP8 or VP8L bitstream announces, from its chunk's first 30 bytes.
std::optional<Dimensions> bitstream_dimensions(std::span<const std::uint8_t> c) {
  if (c.size() >= 18 && starts_with(c, 0, "VP8 ") && c[11] == 0x9D && c[12] == 0x01 &&
      c[13] == 0x2A) {
    return Dimensions{read_le16(&c[14]) & 0x3FFF, read_le16(&c[16]) & 0x3FFF};
  }
  if (c.size() >= 13 && starts_with(c, 0, "VP8L") && c[8] == 0x2F) {
    const std::uint32_t bits = read_le32(&c[9]);
    return Dimensions{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  return std::nullopt;
}

// A still extended file's canvas must be its bitstream's size (libwebp refuses
// it otherwise), so the chunks after VP8X are walked to the bitstream; an
// animation's frames may be smaller than its canvas. A file that ends before
// its bitstream is left to the decoder, as other formats' missing pixel data
// is.
Result<Dimensions> webp_dimensions(FileReader& file, const Bytes& h) {
  if (h.size() < 30 || !starts_with(h, 12, "VP8X")) {
    const auto dims = h.size() > 12 ? bitstream_dimensions(std::span(h).subspan(12)) : std::nullopt;
    if (!dims) return damaged(ImageFormat::Webp);
    return *dims;
  }
  const Dimensions canvas{read_le24(&h[24]) + 1, read_le24(&h[27]) + 1};
  if ((h[20] & 0x02) != 0) return canvas;  // animated
  std::uint64_t at = 12;
  for (int chunks = 0; chunks < 1024; ++chunks) {
    Result<Bytes> chunk = file.read_at(at, 8);
    if (!chunk) return make_error(std::move(chunk).error());
    if (chunk->size() < 8) return canvas;
    if (starts_with(*chunk, 0, "VP8 ") || starts_with(*chunk, 0, "VP8L")) {
      Result<Bytes> head = read_exact(file, at, 18, ImageFormat::Webp);
      if (!head) return make_error(std::move(head).error());
      const auto dims = bitstream_dimensions(*head);
      if (!dims || dims->width != canvas.width || dims->height != canvas.height) break;
      return canvas;
    }
    const std::uint32_t size = read_le32(chunk->data() + 4);
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return damaged(ImageFormat::Webp);
}

// The size stored inside the entry the decoder takes: its PNG's IHDR or its
// bitmap header (whose height counts the AND mask too). The directory's own
// width and height bytes are only hints and may disagree.
Result<Dimensions> ico_dimensions(FileReader& file, const Bytes& h) {
  if (h.size() < 6) return damaged(ImageFormat::Ico);
  const std::uint32_t count = read_le16(&h[4]);
  if (count == 0 || h.size() < 6 + std::size_t{count} * 16) return damaged(ImageFormat::Ico);
  const std::uint8_t* entry = ico_chosen_entry(h, count);
  Result<Bytes> payload = read_exact(file, read_le32(entry + 12), 24, ImageFormat::Ico);
  if (!payload) return make_error(std::move(payload).error());
  const Bytes& p = *payload;
  if (starts_with(p, 0, std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    if (!starts_with(p, 12, "IHDR")) return damaged(ImageFormat::Ico);
    return Dimensions{read_be32(&p[16]), read_be32(&p[20])};
  }
  const auto width = static_cast<std::int32_t>(read_le32(&p[4]));
  const auto double_height = static_cast<std::int32_t>(read_le32(&p[8]));
  if (width <= 0 || double_height < 2) return damaged(ImageFormat::Ico);
  return Dimensions{static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(double_height / 2)};
}

// The logical screen's size; where the screen names a zero side, the decoder
// takes the first frame's, so that frame's descriptor is found past the
// colour table and any extension blocks.
Result<Dimensions> gif_dimensions(FileReader& file, const Bytes& h) {
  const Dimensions screen{read_le16(&h[6]), read_le16(&h[8])};
  if (screen.width != 0 && screen.height != 0) return screen;
  std::uint64_t at = 13;
  if (h[10] & 0x80) at += 3u << ((h[10] & 7) + 1);
  for (;;) {
    Result<Bytes> introducer = read_exact(file, at, 1, ImageFormat::Gif);
    if (!introducer) return make_error(std::move(introducer).error());
    if ((*introducer)[0] == 0x2C) {
      Result<Bytes> desc = read_exact(file, at + 1, 8, ImageFormat::Gif);
      if (!desc) return make_error(std::move(desc).error());
      return Dimensions{screen.width != 0 ? screen.width : read_le16(&(*desc)[4]),
                        screen.height != 0 ? screen.height : read_le16(&(*desc)[6])};
    }
    if ((*introducer)[0] != 0x21) return damaged(ImageFormat::Gif);
    at += 2;  // the introducer and the extension's label
    for (;;) {
      Result<Bytes> length = read_exact(file, at, 1, ImageFormat::Gif);
      if (!length) return make_error(std::move(length).error());
      at += 1 + (*length)[0];
      if ((*length)[0] == 0) break;
    }
  }
}

Result<Dimensions> hdr_dimensions(const Bytes& h) {
  const std::string_view text(reinterpret_cast<const char*>(h.data()), h.size());
  const std::size_t blank = text.find("\n\n");
  if (blank == std::string_view::npos) return damaged(ImageFormat::Hdr);
  const std::size_t line_end = text.find('\n', blank + 2);
  const std::string line(text.substr(blank + 2, line_end - (blank + 2)));
  char axis1[3] = {}, axis2[3] = {};
  unsigned long size1 = 0, size2 = 0;
  if (std::sscanf(line.c_str(), "%2s %lu %2s %lu", axis1, &size1, axis2, &size2) != 4 ||
      size1 > 0xFFFFFFFFu || size2 > 0xFFFFFFFFu) {
    return damaged(ImageFormat::Hdr);
  }
  const auto a = static_cast<std::uint32_t>(size1), b = static_cast<std::uint32_t>(size2);
  if (axis1[1] == 'Y' && axis2[1] == 'X') return Dimensions{b, a};
  if (axis1[1] == 'X' && axis2[1] == 'Y') return Dimensions{a, b};
  return damaged(ImageFormat::Hdr);
}

Result<Dimensions> exr_dimensions(const Bytes& h) {
  std::size_t pos = 8;
  while (pos < h.size() && h[pos] != 0) {
    const auto* name = reinterpret_cast<const char*>(&h[pos]);
    const std::size_t name_len = strnlen(name, h.size() - pos);
    const std::size_t type_pos = pos + name_len + 1;
    if (type_pos >= h.size()) break;
    const std::size_t type_len =
        strnlen(reinterpret_cast<const char*>(&h[type_pos]), h.size() - type_pos);
    const std::size_t size_pos = type_pos + type_len + 1;
    if (size_pos + 4 > h.size()) break;
    const std::uint32_t size = read_le32(&h[size_pos]);
    const std::size_t value = size_pos + 4;
    if (std::string_view(name, name_len) == "dataWindow" && size == 16 && value + 16 <= h.size()) {
      const auto x0 = static_cast<std::int32_t>(read_le32(&h[value]));
      const auto y0 = static_cast<std::int32_t>(read_le32(&h[value + 4]));
      const auto x1 = static_cast<std::int32_t>(read_le32(&h[value + 8]));
      const auto y1 = static_cast<std::int32_t>(read_le32(&h[value + 12]));
      if (x1 < x0 || y1 < y0) break;
      return Dimensions{static_cast<std::uint32_t>(std::int64_t{x1} - x0 + 1),
                        static_cast<std::uint32_t>(std::int64_t{y1} - y0 + 1)};
    }
    pos = value + size;
  }
  return damaged(ImageFormat::OpenExr);
}

// How many leading bytes hold the header of `format`: text and directory
// headers (PNM comments, HDR lines, EXR attributes, ICO entries) may run long;
// every other reader needs at most the first 30 bytes.
std::size_t header_window(ImageFormat format) {
  switch (format) {
    case ImageFormat::Pnm:
    case ImageFormat::Hdr:
    case ImageFormat::OpenExr:
    case ImageFormat::Ico:
      return 65536;
    default:
      return 32;
  }
}

// AVIF keeps its size in an 'ispe' property, reached from the primary item
// through the item and property tables (or a track's header for a
// sequence): libavif's parse walks them, reading the container's boxes and
// none of the image data, so the size is the one the decoder will use.
Result<Dimensions> avif_header_dimensions(FileReader& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return make_error(os_error_text(errno));
  SourceReader reader(file.fd(), static_cast<std::uint64_t>(st.st_size));
  Dimensions dims;
  if (Status read = avif_dimensions(reader, dims.width, dims.height); !read) {
    if (!reader.failure().empty()) return make_error(reader.failure());
    return make_error(read.error());
  }
  return dims;
}

// Width and height of `format` from the file's header alone.
Result<Dimensions> header_dimensions(FileReader& file, ImageFormat format) {
  if (format == ImageFormat::Jpeg) return jpeg_dimensions(file);
  if (format == ImageFormat::Avif) return avif_header_dimensions(file);
  Result<Bytes> read = file.read_at(0, header_window(format));
  if (!read) return make_error(std::move(read).error());
  const Bytes& h = *read;
  auto need = [&](std::size_t n) { return h.size() >= n; };
  switch (format) {
    case ImageFormat::Png:
      if (!need(24) || !starts_with(h, 12, "IHDR")) return damaged(format);
      return Dimensions{read_be32(&h[16]), read_be32(&h[20])};
    case ImageFormat::Gif:
      if (!need(13)) return damaged(format);
      return gif_dimensions(file, h);
    case ImageFormat::Webp:
      return webp_dimensions(file, h);
    case ImageFormat::Tiff:
      if (!need(4)) return damaged(format);
      return tiff_dimensions(file, h[0] == 'I');
    case ImageFormat::Bmp: {
      if (!need(26)) return damaged(format);
      if (read_le32(&h[14]) == 12) return Dimensions{read_le16(&h[18]), read_le16(&h[20])};
      const auto height = static_cast<std::int32_t>(read_le32(&h[22]));
      return Dimensions{read_le32(&h[18]),
                        static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : height)};
    }
    case ImageFormat::Tga:
      if (!need(18) || (h[2] & ~8u) < 1 || (h[2] & ~8u) > 3) return damaged(format);
      return Dimensions{read_le16(&h[12]), read_le16(&h[14])};
    case ImageFormat::Qoi:
      if (!need(14)) return damaged(format);
      return Dimensions{read_be32(&h[4]), read_be32(&h[8])};
    case ImageFormat::Farbfeld:
      if (!need(16)) return damaged(format);
      return Dimensions{read_be32(&h[8]), read_be32(&h[12])};
    case ImageFormat::Dds:
      if (!need(20)) return damaged(format);
      return Dimensions{read_le32(&h[16]), read_le32(&h[12])};
    case ImageFormat::Pnm: {
      Dimensions d;
      if (!pnm_dimensions(h, d.width, d.height)) return damaged(format);
      return d;
    }
    case ImageFormat::Ico:
      return ico_dimensions(file, h);
    case ImageFormat::Hdr:
      return hdr_dimensions(h);
    case ImageFormat::OpenExr:
      return exr_dimensions(h);
    case ImageFormat::Jpeg:
    case ImageFormat::Avif:
      break;
  }
  return make_error(unsupported_format_message(format_name(format)));
}

}  // namespace

std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> head) {
  head = head.first(std::min<std::size_t>(head.size(), 16));
  if (starts_with(head, 0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(head, 0, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WEBP")) return ImageFormat::Webp;
  if (starts_with(head, 0, "GIF87a") || starts_with(head, 0, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(head, 0, std::string_view("II*\0", 4)) ||
      starts_with(head, 0, std::string_view("MM\0*", 4))) {
    return ImageFormat::Tiff;
  }
  if (starts_with(head, 0, "qoif")) return ImageFormat::Qoi;
  if (starts_with(head, 0, "farbfeld")) return ImageFormat::Farbfeld;
  if (starts_with(head, 4, "ftypavif") || starts_with(head, 4, "ftypavis"))
    return ImageFormat::Avif;
  if (starts_with(head, 0, "DDS ")) return ImageFormat::Dds;
  if (starts_with(head, 0, "#?RADIANCE") || starts_with(head, 0, "#?RGBE")) return ImageFormat::Hdr;
  if (starts_with(head, 0, std::string_view("\0\0\1\0", 4))) return ImageFormat::Ico;
  if (starts_with(head, 0, "\x76\x2F\x31\x01")) return ImageFormat::OpenExr;
  if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
      (head[2] == ' ' || head[2] == '\n' || head[2] == '\r' || head[2] == '\t')) {
    return ImageFormat::Pnm;
  }
  if (starts_with(head, 0, "BM")) return ImageFormat::Bmp;
  return std::nullopt;
}

Result<Dimensions> read_dimensions(const std::filesystem::path& path,
                                   std::optional<ImageFormat> by_extension) {
  const std::string shown = path_display(path);
  if (has_nul(path.native()))
    return make_error(probe_open_message(shown, os_error_text(EINVAL)));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_error(probe_open_message(shown, os_error_text(errno)));
  FileReader file(fd);
  Result<Bytes> head = file.read_at(0, 16);
  if (!head) return make_error(probe_guess_message(shown, head.error()));
  const std::optional<ImageFormat> format =
      guess_format(*head) ? guess_format(*head) : by_extension;
  if (!format) return make_error(probe_dimensions_message(shown, kUndeterminedFormatMessage));
  Result<Dimensions> dims = header_dimensions(file, *format);
  if (!dims) return make_error(probe_dimensions_message(shown, dims.error()));
  return dims;
}

}  // namespace orveth::codec
