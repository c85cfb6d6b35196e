// GIF through giflib, read from the source as a stream: the first frame,
// drawn on a transparent canvas of the logical screen's size, as RGBA8. Later
// frames are never read.
#include <gif_lib.h>

#include <memory>
#include <vector>

#include "platform/codec/codec_messages.h"
#include "platform/codec/decoders.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

// giflib's input callback: a failed read on the source is reported as 0 bytes read.
int read_source(GifFileType* gif, GifByteType* out, int length) {
  if (length <= 0) return 0;
  Result<std::size_t> n =
      static_cast<SourceReader*>(gif->UserData)->read({out, static_cast<std::size_t>(length)});
  return n ? static_cast<int>(*n) : 0;
}

// Closes the file when the unique_ptr releases it; the close status is discarded.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Turns a giflib error code into a damage message, with a fallback when the library has no text
// for the code.
Error damaged(int code) {
  const char* text = GifErrorString(code);
  return make_error(damaged_message("Gif", text != nullptr ? text : "unknown error"));
}

// Draws the frame whose descriptor was just read onto the canvas.
Status draw_frame(GifFileType* gif, Raster& canvas, int transparent) {
  const GifImageDesc& desc = gif->Image;
  // A frame's local colour table takes precedence over the global one.
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) return make_error(damaged_message("Gif", "the frame has no colour table"));
  if (desc.Width <= 0 || desc.Height <= 0) return {};
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  // Interlaced rows are stored in four passes: every 8th row from 0, every 8th from 4, every 4th
  // from 2, then every 2nd from 1. Each DGifGetLine call yields the next stored row, so the loops
  // must follow that order.
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kPassStart[pass] : 0;
    const int step = desc.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return damaged(gif->Error);
      const long y = long{desc.Top} + row;
      // Rows outside the canvas have still been read, which keeps the stream in step; they are
      // just not drawn.
      if (y < 0 || y >= canvas.height) continue;
      std::uint8_t* out = canvas.pixels.data() + canvas.stride() * static_cast<std::size_t>(y);
      for (int col = 0; col < desc.Width; ++col) {
        const long x = long{desc.Left} + col;
        const int index = line[static_cast<std::size_t>(col)];
        // Transparent indices and indices past the colour table leave the canvas pixel as zero,
        // which is transparent black.
        if (x < 0 || x >= canvas.width || index == transparent || index >= map->ColorCount) {
          continue;
        }
        const GifColorType& c = map->Colors[index];
        std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
  }
  return {};
}

}  // namespace

Result<DecodedImage> decode_gif(SourceReader& reader) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_source, &error));
  if (!gif) return damaged(error);
  // Taken from the last graphics control extension that comes before the first image.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return damaged(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) {
      return make_error(damaged_message("Gif", "the file holds no image"));
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return damaged(gif->Error);
      while (block != nullptr) {
        if (code == GRAPHICS_EXT_FUNC_CODE) {
          GraphicsControlBlock gcb{};
          // block[0] is the sub-block's length byte; the data follows it.
          if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
            transparent = gcb.TransparentColor;
          }
        }
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return damaged(gif->Error);
      }
      continue;
    }
    // Record types other than extensions and image descriptors are skipped.
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return damaged(gif->Error);
    const GifImageDesc& desc = gif->Image;
    DecodedImage image;
    Raster& canvas = image.raster;
    canvas.layout = PixelLayout::Rgba8;
    // The canvas takes the logical screen size, falling back to the frame's own size when the
    // screen's is zero.
    canvas.width = static_cast<std::uint32_t>(gif->SWidth > 0 ? gif->SWidth : desc.Width);
    canvas.height = static_cast<std::uint32_t>(gif->SHeight > 0 ? gif->SHeight : desc.Height);
    if (Status limit = check_raster_limit(canvas.width, canvas.height, 4); !limit) {
      return make_error(limit.error());
    }
    // Zero-filling makes every pixel that the frame does not draw transparent.
    canvas.pixels.assign(canvas.stride() * canvas.height, 0);
    if (Status drawn = draw_frame(gif.get(), canvas, transparent); !drawn) {
      return make_error(drawn.error());
    }
    return image;
  }
}

}  // namespace orveth::codec
