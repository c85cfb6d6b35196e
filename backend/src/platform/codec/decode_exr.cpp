// OpenEXR through the library's RGBA interface: the first part's data window
// as 32-bit float RGB(A), half samples widened. Luminance/chroma files come
// out as RGB; values outside 0..1 are kept (the 8-bit conversions clamp).
//
// OpenEXR reports every failure by exception; none leaves this file.
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfVersion.h>

#include <cstring>
#include <exception>
#include <vector>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"

namespace orveth::codec {

namespace {

constexpr std::string_view kName = "OpenExr";

// The whole file in memory as an OpenEXR input stream.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(FileBytes data) : Imf::IStream("memory"), data_(data) {}

  bool read(char c[], int n) override {
    if (n < 0 || pos_ > data_.size() || data_.size() - pos_ < static_cast<std::size_t>(n)) {
      throw Iex::InputExc("unexpected end of file");
    }
    std::memcpy(c, data_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return pos_ < data_.size();
  }
  std::uint64_t tellg() override { return pos_; }
  void seekg(std::uint64_t pos) override { pos_ = pos; }

 private:
  FileBytes data_;
  std::uint64_t pos_ = 0;
};

// Checks the data window of the first header against the raster limit, so
// that no pixel memory (ours or the library's) is sized from a huge header.
Status check_header(MemoryStream& stream) {
  char magic[4];
  int version = 0;
  stream.read(magic, 4);
  stream.read(reinterpret_cast<char*>(&version), 4);  // little-endian on our targets
  if (!Imf::isImfMagic(magic)) return make_error(damaged_message(kName, "invalid header"));
  Imf::Header header;
  header.readFrom(stream, version);
  const Imath::Box2i& window = header.dataWindow();
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width <= 0 || height <= 0) return make_error(damaged_message(kName, "empty data window"));
  const bool alpha = header.channels().findChannel("A") != nullptr;
  return check_raster_limit(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                            alpha ? 16 : 12);
}

Result<DecodedImage> read_pixels(MemoryStream& stream) {
  Imf::RgbaInputFile file(stream, 0);
  const Imath::Box2i& window = file.dataWindow();
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = static_cast<std::uint32_t>(std::int64_t{window.max.x} - window.min.x + 1);
  raster.height = static_cast<std::uint32_t>(std::int64_t{window.max.y} - window.min.y + 1);
  const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
  raster.layout = alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
  raster.pixels.resize(raster.stride() * raster.height);

  // One scan line at a time: a y stride of 0 lands every line in `row`.
  std::vector<Imf::Rgba> row(raster.width);
  file.setFrameBuffer(row.data() - window.min.x, 1, 0);
  const std::size_t channels = alpha ? 4 : 3;
  auto* out = raster.pixels.data();
  for (int y = window.min.y; y <= window.max.y; ++y) {
    file.readPixels(y);
    for (const Imf::Rgba& texel : row) {
      const float samples[4] = {texel.r, texel.g, texel.b, texel.a};
      std::memcpy(out, samples, channels * sizeof(float));
      out += channels * sizeof(float);
    }
  }
  return image;
}

}  // namespace

Result<DecodedImage> decode_exr(FileBytes data) {
  try {
    MemoryStream stream(data);
    if (Status header = check_header(stream); !header) return make_error(header.error());
    stream.seekg(0);
    return read_pixels(stream);
  } catch (const std::exception& e) {
    return make_error(damaged_message(kName, e.what()));
  }
}

}  // namespace orveth::codec
