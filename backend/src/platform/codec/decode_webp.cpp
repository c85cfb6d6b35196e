// WebP through libwebp: the first frame (the whole image when still) as RGB8
// or RGBA8; the orientation comes from the EXIF chunk, the ICC profile from
// the ICCP chunk. Of a still image in a RIFF container only the chunks needed
// are read, and a lossy one is decoded as its chunks are read (libwebp's
// incremental decoder keeps little of a lossy bitstream it has decoded);
// anything else (an animation, a bare bitstream, a container whose chunks do
// not fit the file) is read whole and taken apart by libwebp's demuxer.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

std::string_view status_text(VP8StatusCode status) {
  static constexpr std::array<std::string_view, 8> kTexts = {
      "ok",        "out of memory", "invalid parameter", "bitstream error", "unsupported feature",
      "suspended", "user abort",    "not enough data"};
  const auto index = static_cast<std::size_t>(status);
  return index < kTexts.size() ? kTexts[index] : "unknown error";
}

Orientation exif_orientation(WebPDemuxer* demux) {
  WebPChunkIterator chunk;
  Orientation orientation = Orientation::Normal;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    orientation = orientation_from_exif({chunk.chunk.bytes, chunk.chunk.size});
  }
  WebPDemuxReleaseChunkIterator(&chunk);
  return orientation;
}

std::vector<std::uint8_t> icc_profile(WebPDemuxer* demux) {
  WebPChunkIterator chunk;
  std::vector<std::uint8_t> profile;
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  }
  WebPDemuxReleaseChunkIterator(&chunk);
  return profile;
}

// A raster of the size the bitstream starting at `head` announces (its first
// bytes are enough), with alpha when the bitstream has some or an alpha chunk
// came with it; the decoding limit holds before it is allocated.
Result<DecodedImage> image_for(FileBytes head, bool alpha_chunk) {
  WebPBitstreamFeatures features;
  if (VP8StatusCode rc = WebPGetFeatures(head.data(), head.size(), &features);
      rc != VP8_STATUS_OK) {
    return make_error(damaged_message("WebP", status_text(rc)));
  }
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = static_cast<std::uint32_t>(features.width);
  raster.height = static_cast<std::uint32_t>(features.height);
  raster.layout = features.has_alpha || alpha_chunk ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  if (Status limit = check_raster_limit(raster.width, raster.height, raster.bytes_per_pixel());
      !limit) {
    return make_error(limit.error());
  }
  raster.pixels.resize(raster.stride() * raster.height);
  return image;
}

// A still image whose canvas is not its bitstream's size, which libwebp's own
// decoder refuses: which of the two sizes is meant cannot be told.
Error canvas_mismatch() {
  return make_error(damaged_message("WebP", "the canvas size differs from the image's"));
}

Error undecodable() {
  return make_error(damaged_message("WebP", "the image data cannot be decoded"));
}

// Decodes a whole bitstream into the raster image_for made for it.
Status decode_into(FileBytes bitstream, Raster& raster) {
  const int stride = static_cast<int>(raster.stride());
  const std::uint8_t* done =
      raster.layout == PixelLayout::Rgba8
          ? WebPDecodeRGBAInto(bitstream.data(), bitstream.size(), raster.pixels.data(),
                               raster.pixels.size(), stride)
          : WebPDecodeRGBInto(bitstream.data(), bitstream.size(), raster.pixels.data(),
                              raster.pixels.size(), stride);
  if (done == nullptr) return undecodable();
  return {};
}

// Where a still image's chunks lie, and its metadata.
struct StillImage {
  std::uint64_t begin = 0;      // the ALPH chunk's header, or the bitstream's
  std::uint64_t bitstream = 0;  // the VP8 or VP8L chunk's header
  std::uint64_t end = 0;        // the end of the VP8 or VP8L chunk
  bool alpha_chunk = false;
  bool lossless = false;                                          // VP8L
  std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas;  // from VP8X
  std::vector<std::uint8_t> icc_profile;
  std::vector<std::uint8_t> exif;
};

Result<std::vector<std::uint8_t>> read_exactly(SourceReader& reader, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  Result<std::size_t> n = reader.read(bytes);
  if (!n) return make_error(std::move(n).error());
  bytes.resize(*n);
  return bytes;
}

// Walks the chunks of a RIFF container, reading only the chunk headers, the
// VP8X flags and the first ICCP and EXIF chunks. Nothing when the source is
// not a still image whose every chunk lies within the container and the file.
std::optional<StillImage> find_still_image(SourceReader& reader) {
  Result<std::vector<std::uint8_t>> riff = read_exactly(reader, 12);
  if (!riff || riff->size() < 12 || std::memcmp(riff->data(), "RIFF", 4) != 0 ||
      std::memcmp(riff->data() + 8, "WEBP", 4) != 0) {
    return std::nullopt;
  }
  // A container longer than the file was cut short: the demuxer judges it.
  const std::uint64_t end = 8 + std::uint64_t{read_le32(riff->data() + 4)};
  if (end > reader.size()) return std::nullopt;
  StillImage image;
  for (std::uint64_t at = 12; at + 8 <= end;) {
    reader.seek(at);
    Result<std::vector<std::uint8_t>> header = read_exactly(reader, 8);
    if (!header || header->size() < 8) return std::nullopt;
    const std::string_view tag(reinterpret_cast<const char*>(header->data()), 4);
    const std::uint32_t size = read_le32(header->data() + 4);
    const std::uint64_t next = at + 8 + size;
    if (next > end) return std::nullopt;
    if (tag == "ANIM" || tag == "ANMF") return std::nullopt;
    if (tag == "VP8X") {
      if (size < 10) return std::nullopt;
      Result<std::vector<std::uint8_t>> vp8x = read_exactly(reader, 10);
      if (!vp8x || vp8x->size() < 10 || ((*vp8x)[0] & 0x02) != 0) return std::nullopt;  // animated
      image.canvas.emplace(read_le24(vp8x->data() + 4) + 1, read_le24(vp8x->data() + 7) + 1);
    } else if (image.end == 0 && tag == "ALPH") {
      if (!image.alpha_chunk) image.begin = at;
      image.alpha_chunk = true;
    } else if (image.end == 0 && (tag == "VP8 " || tag == "VP8L")) {
      if (!image.alpha_chunk) image.begin = at;
      image.bitstream = at;
      image.end = next;
      image.lossless = tag == "VP8L";
    } else if ((tag == "ICCP" && image.icc_profile.empty()) ||
               (tag == "EXIF" && image.exif.empty())) {
      Result<std::vector<std::uint8_t>> payload = read_exactly(reader, size);
      if (!payload || payload->size() < size) return std::nullopt;
      (tag == "ICCP" ? image.icc_profile : image.exif) = std::move(*payload);
    }
    at = next + (size & 1);
  }
  if (image.end == 0) return std::nullopt;
  return image;
}

struct IdecDeleter {
  void operator()(WebPIDecoder* idec) const { WebPIDelete(idec); }
};

// Decodes the still image's chunks into a raster, a lossy one as they are read.
Result<DecodedImage> decode_still(SourceReader& reader, StillImage still) {
  // The size and the alpha come from the bitstream's own header, which its
  // first bytes hold; an alpha chunk before it means alpha too.
  reader.seek(still.bitstream);
  Result<std::vector<std::uint8_t>> head = read_exactly(
      reader, static_cast<std::size_t>(std::min<std::uint64_t>(still.end - still.bitstream, 64)));
  if (!head) return make_error(std::move(head).error());
  Result<DecodedImage> image = image_for(*head, still.alpha_chunk);
  if (!image) return image;
  Raster& raster = image->raster;
  if (still.canvas && *still.canvas != std::pair(raster.width, raster.height)) {
    return canvas_mismatch();
  }
  reader.seek(still.begin);
  if (still.lossless) {
    // libwebp's incremental lossless decoder keeps all it was given, and more
    // besides: the bitstream is decoded from memory instead.
    Result<std::vector<std::uint8_t>> bytes =
        read_exactly(reader, static_cast<std::size_t>(still.end - still.begin));
    if (!bytes) return make_error(std::move(bytes).error());
    if (Status decoded = decode_into(*bytes, raster); !decoded) return make_error(decoded.error());
  } else {
    std::unique_ptr<WebPIDecoder, IdecDeleter> idec(
        WebPINewRGB(raster.layout == PixelLayout::Rgba8 ? MODE_RGBA : MODE_RGB,
                    raster.pixels.data(), raster.pixels.size(), static_cast<int>(raster.stride())));
    if (!idec) return undecodable();
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (status == VP8_STATUS_SUSPENDED && reader.position() < still.end) {
      Result<std::span<const std::uint8_t>> bytes = reader.peek();
      if (!bytes) return make_error(std::move(bytes).error());
      if (bytes->empty()) break;
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(bytes->size(), still.end - reader.position()));
      status = WebPIAppend(idec.get(), bytes->data(), n);
      reader.consume(n);
    }
    if (status != VP8_STATUS_OK) return undecodable();
  }
  image->icc_profile = std::move(still.icc_profile);
  if (!still.exif.empty()) image->orientation = orientation_from_exif(still.exif);
  return image;
}

// The whole file through the demuxer: its first frame.
Result<DecodedImage> decode_first_frame(FileBytes data) {
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&whole));
  if (!demux) return make_error(damaged_message("WebP", "not a WebP container"));
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    WebPDemuxReleaseIterator(&frame);
    return make_error(damaged_message("WebP", "no image frame"));
  }
  const WebPData fragment = frame.fragment;
  WebPDemuxReleaseIterator(&frame);

  const FileBytes bitstream(fragment.bytes, fragment.size);
  Result<DecodedImage> image = image_for(bitstream, false);
  if (!image) return image;
  const bool animated = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  if (!animated && (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != image->raster.width ||
                    WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != image->raster.height)) {
    return canvas_mismatch();
  }
  if (Status decoded = decode_into(bitstream, image->raster); !decoded) {
    return make_error(decoded.error());
  }
  image->orientation = exif_orientation(demux.get());
  image->icc_profile = icc_profile(demux.get());
  return image;
}

}  // namespace

Result<DecodedImage> decode_webp(SourceReader& reader) {
  if (std::optional<StillImage> still = find_still_image(reader)) {
    return decode_still(reader, std::move(*still));
  }
  reader.seek(0);
  Result<std::vector<std::uint8_t>> bytes = reader.read_rest();
  if (!bytes) return make_error(std::move(bytes).error());
  return decode_first_frame(*bytes);
}

}  // namespace orveth::codec
