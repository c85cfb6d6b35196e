#include "platform/metadata/metadata.h"

#include <libdeflate.h>
#include <webp/mux.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include <exiv2/exiv2.hpp>

#include "platform/pngopt/png_writer.h"

namespace orveth::metadata {
namespace {

// Exiv2 reports what it skips while reading (a bad offset, an entry past the
// end) as warnings and errors on its log, and goes on with the rest. These
// count them per thread, so that an EXIF block read with complaints is left
// out instead of copied in part. Nothing is printed.
thread_local int exif_complaints = 0;

void count_complaint(int /*level*/, const char* message) {
  // XMP that fails to parse is noticed on its own, below.
  if (message != nullptr && std::string_view(message).find("XMP") != std::string_view::npos) {
    return;
  }
  ++exif_complaints;
}

std::mutex xmp_mutex;

void lock_xmp(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock) {
    mutex->lock();
  } else {
    mutex->unlock();
  }
}

// Once per process: the XMP toolkit, which is not thread-safe by itself, gets
// a lock, and Exiv2's log goes to the counter instead of stderr.
void set_up_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize(lock_xmp, &xmp_mutex);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(count_complaint);
  });
}

bool kept_source(const std::filesystem::path& source) {
  std::string ext = source.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".jfif" || ext == ".png" || ext == ".webp";
}

Bytes adjusted_exif(Exiv2::ExifData exif, Exiv2::ByteOrder order, std::uint32_t width,
                    std::uint32_t height) {
  // The thumbnail shows the source as it was stored; it is dropped whole
  // (IFD1 and the image it points to).
  Exiv2::ExifThumb(exif).erase();
  for (auto it = exif.begin(); it != exif.end();) {
    it = it->groupName() == "Thumbnail" ? exif.erase(it) : std::next(it);
  }
  if (auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end()) {
    it->setValue("1");
  }
  exif["Exif.Photo.PixelXDimension"] = width;
  exif["Exif.Photo.PixelYDimension"] = height;
  if (exif.findKey(Exiv2::ExifKey("Exif.Image.ImageWidth")) != exif.end()) {
    exif["Exif.Image.ImageWidth"] = width;
  }
  if (exif.findKey(Exiv2::ExifKey("Exif.Image.ImageLength")) != exif.end()) {
    exif["Exif.Image.ImageLength"] = height;
  }
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order,
                            exif);
  return Bytes(blob.begin(), blob.end());
}

std::string adjusted_xmp(const std::string& packet, std::uint32_t width, std::uint32_t height) {
  Exiv2::XmpData xmp;
  if (Exiv2::XmpParser::decode(xmp, packet) != 0 || xmp.empty()) return {};
  const auto set_present = [&xmp](const char* key, const std::string& value) {
    if (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end()) it->setValue(value);
  };
  set_present("Xmp.tiff.Orientation", "1");
  set_present("Xmp.tiff.ImageWidth", std::to_string(width));
  set_present("Xmp.tiff.ImageLength", std::to_string(height));
  set_present("Xmp.exif.PixelXDimension", std::to_string(width));
  set_present("Xmp.exif.PixelYDimension", std::to_string(height));
  std::string out;
  if (Exiv2::XmpParser::encode(out, xmp, Exiv2::XmpParser::useCompactFormat) != 0) return {};
  return out;
}

// JPEG segments are at most 65535 bytes, their length field included.
constexpr std::size_t kSegmentPayload = 65533;
constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

Result<Bytes> embed_jpeg(Bytes encoded, const Blocks& blocks) {
  auto image = Exiv2::ImageFactory::open(encoded.data(), static_cast<long>(encoded.size()));
  image->readMetadata();
  if (!blocks.exif.empty() && blocks.exif.size() + 6 <= kSegmentPayload) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, blocks.exif.data(),
                              static_cast<std::uint32_t>(blocks.exif.size()));
    image->setExifData(exif);
  }
  if (!blocks.xmp.empty() && blocks.xmp.size() + kXmpNamespace.size() + 1 <= kSegmentPayload) {
    image->setXmpPacket(blocks.xmp);
    image->writeXmpFromPacket(true);
  }
  if (!blocks.icc.empty()) {
    Exiv2::DataBuf icc(blocks.icc.data(), static_cast<long>(blocks.icc.size()));
    image->setIccProfile(icc, false);
  }
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf out = io.read(static_cast<long>(io.size()));
  return Bytes(out.pData_, out.pData_ + out.size_);
}

// Exiv2 0.27 writes PNG EXIF as a "Raw profile type exif" text chunk, which
// few readers look at; the registered eXIf chunk is written here instead,
// with the XMP (iTXt) and the profile (iCCP) beside it, all right after IHDR
// so that they precede PLTE and IDAT as PNG requires.
Result<Bytes> embed_png(Bytes encoded, const Blocks& blocks) {
  constexpr std::size_t kAfterIhdr = 8 + 8 + 13 + 4;
  if (encoded.size() < kAfterIhdr || std::memcmp(encoded.data() + 12, "IHDR", 4) != 0) {
    return make_error("The PNG written has no IHDR chunk first");
  }
  const std::uint8_t colour_type = encoded[8 + 8 + 9];
  const bool grey = colour_type == 0 || colour_type == 4;
  Bytes chunks;
  // The profile must describe the colour model of the written pixels.
  if (blocks.icc.size() >= 20 &&
      std::memcmp(blocks.icc.data() + 16, grey ? "GRAY" : "RGB ", 4) == 0) {
    Bytes data = {'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(9), &libdeflate_free_compressor);
    const std::size_t head = data.size();
    data.resize(head + libdeflate_zlib_compress_bound(compressor.get(), blocks.icc.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), blocks.icc.data(), blocks.icc.size(),
                                 data.data() + head, data.size() - head);
    if (size != 0) {
      data.resize(head + size);
      pngopt::append_chunk(chunks, "iCCP", data);
    }
  }
  if (!blocks.exif.empty()) pngopt::append_chunk(chunks, "eXIf", blocks.exif);
  if (!blocks.xmp.empty()) {
    constexpr std::string_view kKeyword = "XML:com.adobe.xmp";
    Bytes data(kKeyword.begin(), kKeyword.end());
    // Keyword end, no compression (flag and method), empty language tag and
    // translated keyword.
    data.insert(data.end(), {0, 0, 0, 0, 0});
    data.insert(data.end(), blocks.xmp.begin(), blocks.xmp.end());
    pngopt::append_chunk(chunks, "iTXt", data);
  }
  encoded.insert(encoded.begin() + kAfterIhdr, chunks.begin(), chunks.end());
  return encoded;
}

Result<Bytes> embed_webp(const Bytes& encoded, const Blocks& blocks) {
  const WebPData input{encoded.data(), encoded.size()};
  std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&input, 0), &WebPMuxDelete);
  if (!mux) return make_error("The WebP written could not be read by libwebpmux");
  const auto set = [&mux](const char* fourcc, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return true;
    const WebPData chunk{data, size};
    return WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
  };
  if (!set("ICCP", blocks.icc.data(), blocks.icc.size()) ||
      !set("EXIF", blocks.exif.data(), blocks.exif.size()) ||
      !set("XMP ", reinterpret_cast<const std::uint8_t*>(blocks.xmp.data()), blocks.xmp.size())) {
    return make_error("libwebpmux could not add a metadata chunk");
  }
  WebPData output;
  WebPDataInit(&output);
  const WebPMuxError assembled = WebPMuxAssemble(mux.get(), &output);
  if (assembled != WEBP_MUX_OK) {
    WebPDataClear(&output);
    return make_error("libwebpmux could not assemble the WebP: error " +
                      std::to_string(static_cast<int>(assembled)));
  }
  Bytes out(output.bytes, output.bytes + output.size);
  WebPDataClear(&output);
  return out;
}

}  // namespace

Blocks read_adjusted(const std::filesystem::path& source, std::uint32_t width, std::uint32_t height,
                     Bytes icc) {
  Blocks blocks;
  blocks.icc = std::move(icc);
  if (!kept_source(source)) return blocks;
  set_up_exiv2();
  try {
    auto image = Exiv2::ImageFactory::open(source.string());
    exif_complaints = 0;
    image->readMetadata();
    if (exif_complaints == 0 && !image->exifData().empty()) {
      blocks.exif = adjusted_exif(image->exifData(), image->byteOrder(), width, height);
    }
    if (!image->xmpPacket().empty()) blocks.xmp = adjusted_xmp(image->xmpPacket(), width, height);
  } catch (const std::exception&) {
    // A file Exiv2 cannot read gives no blocks; one it fails on part way
    // keeps only the blocks finished before.
  }
  return blocks;
}

Result<Bytes> embed(Container container, Bytes encoded, const Blocks& blocks) {
  if (blocks.exif.empty() && blocks.xmp.empty() && blocks.icc.empty()) return encoded;
  set_up_exiv2();
  try {
    if (container == Container::Jpeg) return embed_jpeg(std::move(encoded), blocks);
    if (container == Container::Png) return embed_png(std::move(encoded), blocks);
    return embed_webp(encoded, blocks);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace orveth::metadata
