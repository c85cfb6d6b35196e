#include "platform/codec/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"
#include "lib/c_path.h"
#include "lib/os_error.h"

namespace orveth::codec {

namespace {

constexpr std::array<ExtensionFormat, 23> kExtensions = {{
    {"jpg", ImageFormat::Jpeg, true},   {"jpeg", ImageFormat::Jpeg, true},
    {"jfif", ImageFormat::Jpeg, false}, {"png", ImageFormat::Png, true},
    {"apng", ImageFormat::Png, false},  {"webp", ImageFormat::Webp, true},
    {"avif", ImageFormat::Avif, true},  {"gif", ImageFormat::Gif, false},
    {"tif", ImageFormat::Tiff, false},  {"tiff", ImageFormat::Tiff, false},
    {"tga", ImageFormat::Tga, false},   {"dds", ImageFormat::Dds, false},
    {"bmp", ImageFormat::Bmp, false},   {"ico", ImageFormat::Ico, false},
    {"hdr", ImageFormat::Hdr, false},   {"exr", ImageFormat::OpenExr, false},
    {"pbm", ImageFormat::Pnm, false},   {"pam", ImageFormat::Pnm, false},
    {"ppm", ImageFormat::Pnm, false},   {"pgm", ImageFormat::Pnm, false},
    {"pnm", ImageFormat::Pnm, false},   {"ff", ImageFormat::Farbfeld, false},
    {"qoi", ImageFormat::Qoi, false},
}};

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An open file, closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct OpenedSource {
  int fd;
  std::uint64_t size;  // when opened
};

// Opened without blocking, so that a named pipe or a device node cannot stall
// the worker before its type is known; only regular files are read.
Result<OpenedSource> open_for_reading(const std::filesystem::path& path) {
  if (has_nul(path.native())) return make_error(os_error_text(EINVAL));
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A file under another program's lease answers EWOULDBLOCK until that
    // program lets go, which the kernel enforces within its lease-break time.
    if (fd >= 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0) {
    refused = os_error_text(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = os_error_text(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    refused = kNotRegularFileMessage;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxSourceBytes) {
    refused = source_size_message(static_cast<std::uint64_t>(st.st_size));
  }
  if (!refused.empty()) {
    ::close(fd);
    return make_error(std::move(refused));
  }
  return OpenedSource{fd, static_cast<std::uint64_t>(st.st_size)};
}

// The decoder of `format` over the source. Formats whose library reads only
// from memory (ICO, DDS, OpenEXR, QOI) get the whole file.
Result<DecodedImage> decode_source(SourceReader& source, ImageFormat format,
                                   const ShrinkBound& shrink, const PlanesWanted& planes) {
  switch (format) {
    case ImageFormat::Jpeg:
      return decode_jpeg(source, shrink, planes);
    case ImageFormat::Png:
      return decode_png(source);
    case ImageFormat::Gif:
      return decode_gif(source);
    case ImageFormat::Tiff:
      return decode_tiff(source);
    case ImageFormat::Pnm:
      return decode_pnm(source);
    case ImageFormat::Farbfeld:
      return decode_farbfeld(source);
    case ImageFormat::Webp:
      return decode_webp(source);
    case ImageFormat::Avif:
      return decode_avif(source);
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Hdr:
      return decode_stb(source, format);
    default:
      break;
  }
  Result<std::vector<std::uint8_t>> bytes = source.read_rest();
  if (!bytes) return make_error(std::move(bytes).error());
  const FileBytes data(*bytes);
  switch (format) {
    case ImageFormat::Ico:
      return decode_ico(data);
    case ImageFormat::Qoi:
      return decode_qoi(data);
    case ImageFormat::Dds:
      return decode_dds(data);
    case ImageFormat::OpenExr:
      return decode_exr(data);
    default:
      break;
  }
  return make_error(unsupported_format_message(format_name(format)));
}

}  // namespace

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg:
      return "Jpeg";
    case ImageFormat::Png:
      return "Png";
    case ImageFormat::Webp:
      return "WebP";
    case ImageFormat::Gif:
      return "Gif";
    case ImageFormat::Tiff:
      return "Tiff";
    case ImageFormat::Tga:
      return "Tga";
    case ImageFormat::Dds:
      return "Dds";
    case ImageFormat::Bmp:
      return "Bmp";
    case ImageFormat::Ico:
      return "Ico";
    case ImageFormat::Hdr:
      return "Hdr";
    case ImageFormat::OpenExr:
      return "OpenExr";
    case ImageFormat::Pnm:
      return "Pnm";
    case ImageFormat::Farbfeld:
      return "Farbfeld";
    case ImageFormat::Qoi:
      return "Qoi";
    case ImageFormat::Avif:
      return "Avif";
  }
  return "Unknown";
}

const ExtensionFormat* find_extension(std::string_view extension) {
  for (const ExtensionFormat& row : kExtensions) {
    if (std::equal(extension.begin(), extension.end(), row.extension.begin(), row.extension.end(),
                   [](char a, char b) { return ascii_lower(a) == b; })) {
      return &row;
    }
  }
  return nullptr;
}

std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  const ExtensionFormat* row = find_extension(extension);
  if (row == nullptr) return std::nullopt;
  return row->format;
}

Status check_raster_limit(std::uint64_t width, std::uint64_t height,
                          std::uint64_t bytes_per_pixel) {
  // Each factor is at most 2^32, so dividing first keeps the test exact.
  if (width == 0 || height == 0) return {};
  if (bytes_per_pixel > kMaxRasterBytes / width / height)
    return make_error(std::string(kRasterLimitMessage));
  return {};
}

Result<DecodedImage> decode_file(const std::filesystem::path& path, const ShrinkBound& shrink,
                                 const PlanesWanted& planes) {
  // The file is opened before its extension is looked at, so a missing or
  // unreadable file reports the system's reason whatever its name.
  Result<OpenedSource> opened = open_for_reading(path);
  if (!opened) return make_error(std::move(opened).error());
  const OpenFile file(opened->fd);
  // A name without an extension says nothing of the format; one with an
  // unknown extension (an empty one after a final dot included) is named.
  if (!path.has_extension()) return make_error(std::string(kUndeterminedFormatMessage));
  const std::string extension = path.extension().string().substr(1);
  const std::optional<ImageFormat> format = format_from_extension(extension);
  if (!format) return make_error(unknown_extension_message(extension));
  SourceReader source(file.fd(), opened->size);
  Result<DecodedImage> decoded = decode_source(source, *format, shrink, planes);
  // A library reports a failed read as damaged data (or, like stb, as zeros
  // it decodes); the read's own reason is the one to give.
  if (!source.failure().empty()) return make_error(source.failure());
  if (decoded && decoded->full_width == 0 && decoded->full_height == 0) {
    decoded->full_width = decoded->raster.width;
    decoded->full_height = decoded->raster.height;
  }
  return decoded;
}

}  // namespace orveth::codec
