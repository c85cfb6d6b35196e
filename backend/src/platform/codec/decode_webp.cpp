// WebP through libwebp: the first frame (the whole image when still) as RGB8
// or RGBA8; the orientation comes from the EXIF chunk, the ICC profile from
// the ICCP chunk.
#include <webp/decode.h>
#include <webp/demux.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"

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

}  // namespace

Result<DecodedImage> decode_webp(FileBytes data) {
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

  WebPBitstreamFeatures features;
  if (VP8StatusCode rc = WebPGetFeatures(fragment.bytes, fragment.size, &features);
      rc != VP8_STATUS_OK) {
    return make_error(damaged_message("WebP", status_text(rc)));
  }
  DecodedImage image;
  Raster& raster = image.raster;
  raster.width = static_cast<std::uint32_t>(features.width);
  raster.height = static_cast<std::uint32_t>(features.height);
  raster.layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  if (Status limit = check_raster_limit(raster.width, raster.height, raster.bytes_per_pixel());
      !limit) {
    return make_error(limit.error());
  }
  raster.pixels.resize(raster.stride() * raster.height);
  const int stride = static_cast<int>(raster.stride());
  const std::uint8_t* done =
      features.has_alpha ? WebPDecodeRGBAInto(fragment.bytes, fragment.size, raster.pixels.data(),
                                              raster.pixels.size(), stride)
                         : WebPDecodeRGBInto(fragment.bytes, fragment.size, raster.pixels.data(),
                                             raster.pixels.size(), stride);
  if (done == nullptr)
    return make_error(damaged_message("WebP", "the image data cannot be decoded"));
  image.orientation = exif_orientation(demux.get());
  image.icc_profile = icc_profile(demux.get());
  return image;
}

}  // namespace orveth::codec
