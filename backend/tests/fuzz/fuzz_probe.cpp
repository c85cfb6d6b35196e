// libFuzzer target: the header probe never crashes, and when both the probe
// and the decoder accept a file, the probe's dimensions are the decoder's.
// The input is written to a file named for the format its first bytes show,
// since both work from a path.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codec/decode.h"
#include "platform/codec/probe.h"

namespace {

using orveth::codec::ImageFormat;

const char* extension_of(ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg:
      return "jpg";
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Webp:
      return "webp";
    case ImageFormat::Gif:
      return "gif";
    case ImageFormat::Tiff:
      return "tif";
    case ImageFormat::Tga:
      return "tga";
    case ImageFormat::Dds:
      return "dds";
    case ImageFormat::Bmp:
      return "bmp";
    case ImageFormat::Ico:
      return "ico";
    case ImageFormat::Hdr:
      return "hdr";
    case ImageFormat::OpenExr:
      return "exr";
    case ImageFormat::Pnm:
      return "ppm";
    case ImageFormat::Farbfeld:
      return "ff";
    case ImageFormat::Qoi:
      return "qoi";
    case ImageFormat::Avif:
      return nullptr;  // its AV1 payload may announce another size than its container
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto format = orveth::codec::guess_format({data, size < 16 ? size : 16});
  if (!format) return 0;
  const char* extension = extension_of(*format);
  if (extension == nullptr) return 0;
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-probe-XXXXXX").native();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  const std::filesystem::path file = folder / (std::string("input.") + extension);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const auto probed = orveth::codec::read_dimensions(file, format);
  const auto decoded = orveth::codec::decode_file(file);
  std::filesystem::remove(file);
  if (!probed || !decoded) return 0;
  if (probed->width != decoded->raster.width || probed->height != decoded->raster.height) {
    std::fprintf(stderr, "probe %ux%u, decoder %ux%u\n", probed->width, probed->height,
                 decoded->raster.width, decoded->raster.height);
    std::abort();
  }
  return 0;
}
