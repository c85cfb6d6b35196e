// Lossy WebP through libwebp, in the fixed call sequence: default preset at
// 75, then lossless 0, the given quality and alpha_compression 1; an ARGB
// picture imported from RGBA; validation; a memory writer; encode; free.
#include <webp/encode.h>

#include <atomic>
#include <memory>
#include <string>

#include "lib/fatal.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/encode.h"

namespace orveth::codec {

namespace {

struct PictureGuard {
  WebPPicture* picture;
  ~PictureGuard() { WebPPictureFree(picture); }
};

struct WriterGuard {
  WebPMemoryWriter* writer;
  ~WriterGuard() { WebPMemoryWriterClear(writer); }  // releases the memory with WebPFree
};

// libwebp's progress report; answering 0 aborts the encoding.
int keep_going(int, const WebPPicture* picture) {
  return stop_requested(static_cast<StopFlag>(picture->user_data)) ? 0 : 1;
}

}  // namespace

Status webp_size_limit(std::uint32_t width, std::uint32_t height) {
  // What WebPPictureImportRGBA answers for a side beyond the format's maximum.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    return make_error(webp_step_message("picture import", VP8_ENC_ERROR_BAD_DIMENSION));
  }
  return {};
}

Result<Bytes> encode_webp(const Raster& rgba8, float quality, StopFlag stop, bool spare_cores) {
  if (rgba8.layout != PixelLayout::Rgba8) fatal("encode_webp needs an 8-bit RGBA raster");
  WebPConfig config;
  if (!WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION)) {
    return make_error("WebP encoding failed: configuration init: libwebp version mismatch");
  }
  config.lossless = 0;
  config.quality = quality;
  config.alpha_compression = 1;
  config.thread_level = spare_cores ? 1 : 0;

  WebPPicture picture;
  if (!WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION)) {
    return make_error("WebP encoding failed: picture init: libwebp version mismatch");
  }
  PictureGuard picture_guard{&picture};
  picture.use_argb = 1;
  picture.width = static_cast<int>(rgba8.width);
  picture.height = static_cast<int>(rgba8.height);
  if (!WebPPictureImportRGBA(&picture, rgba8.pixels.data(), static_cast<int>(rgba8.width) * 4)) {
    return make_error(webp_step_message("picture import", picture.error_code));
  }
  if (!WebPValidateConfig(&config)) return make_error(std::string(kWebpInvalidConfigMessage));

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  WriterGuard writer_guard{&writer};
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (stop != nullptr) {
    picture.progress_hook = keep_going;
    picture.user_data = const_cast<std::atomic<bool>*>(stop);
  }
  if (!WebPEncode(&config, &picture)) {
    if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) {
      return make_error(std::string(kStoppedMessage));
    }
    return make_error(webp_step_message("encode", picture.error_code));
  }
  return Bytes(writer.mem, writer.mem + writer.size);
}

}  // namespace orveth::codec
