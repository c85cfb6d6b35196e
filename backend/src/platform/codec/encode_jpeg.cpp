// Baseline JPEG through libjpeg-turbo with its defaults pinned down: JFIF
// APP0, YCbCr 4:4:4 with ids 1/2/3, tables 0 for Y and 1 for Cb/Cr, Annex K
// quantisation scaled by jpeg_set_quality, standard Huffman tables, ISLOW DCT.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "lib/byte_order.h"
#include "lib/fatal.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/encode.h"
#include "platform/codec/jpeg_error.h"

namespace orveth::codec {

namespace {

void silent_output(j_common_ptr) {}

// Destination that appends libjpeg's output to a byte vector a block at a
// time. The vector is reserved for a first guess of the size and grows only
// by what is written, so none of it is zeroed first; each byte is copied once,
// from a block that stays in the cache.
struct VectorDestination {
  jpeg_destination_mgr base;
  Bytes* out;
  std::array<JOCTET, 16384> block;
};

void init_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->base.next_output_byte = dest->block.data();
  dest->base.free_in_buffer = dest->block.size();
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  // libjpeg hands over the whole block, whatever free_in_buffer says.
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->insert(dest->out->end(), dest->block.begin(), dest->block.end());
  init_destination(cinfo);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->insert(dest->out->end(), dest->block.data(),
                    dest->block.data() + (dest->block.size() - dest->base.free_in_buffer));
}

// The output and the settings every one of our JPEGs is written with, for
// pixels of `colour_space` (RGB, or YCbCr written as it is).
void set_up(j_compress_ptr cinfo, VectorDestination& dest, Bytes* out, std::uint32_t width,
            std::uint32_t height, J_COLOR_SPACE colour_space, int quality) {
  dest.base.init_destination = init_destination;
  dest.base.empty_output_buffer = empty_output_buffer;
  dest.base.term_destination = term_destination;
  dest.out = out;
  cinfo->dest = &dest.base;
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = colour_space;
  jpeg_set_defaults(cinfo);  // YCbCr, ids 1/2/3, JFIF, standard Huffman tables
  jpeg_set_quality(cinfo, quality, TRUE);
  for (int c = 0; c < cinfo->num_components; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  cinfo->optimize_coding = FALSE;
  cinfo->dct_method = JDCT_ISLOW;
}

// One JPEG of width x height into `out`: RGB rows that libjpeg converts, or
// with `raw_ycbcr` the YCbCr planes as raw data. `write_rows` hands libjpeg
// the rows from cinfo->next_scanline on, as many as it takes in one call,
// until the picture is whole or `stop` is asked for. Every libjpeg call runs
// inside this function or `write_rows`, neither of which owns an object with
// a destructor, so a longjmp out of libjpeg skips nothing.
template <class WriteRows>
bool run_encoder(std::uint32_t width, std::uint32_t height, bool raw_ycbcr, int quality,
                 StopFlag stop, Bytes* out, char* error, const WriteRows& write_rows) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  VectorDestination dest;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg_error_exit;
  err.base.output_message = silent_output;
  if (setjmp(err.jump)) {
    std::memcpy(error, err.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  set_up(&cinfo, dest, out, width, height, raw_ycbcr ? JCS_YCbCr : JCS_RGB, quality);
  cinfo.raw_data_in = raw_ycbcr ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    if (stop_requested(stop)) {
      std::memcpy(error, kStoppedMessage.data(), kStoppedMessage.size());
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    write_rows(&cinfo);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// `row_buffer` holds one row of 8-bit RGB when the raster is in another layout.
bool run_rgb_encoder(const Raster& rgb, std::uint8_t* row_buffer, int quality, StopFlag stop,
                     Bytes* out, char* error) {
  const std::size_t stride = rgb.stride();
  return run_encoder(
      rgb.width, rgb.height, false, quality, stop, out, error, [&](j_compress_ptr cinfo) {
        JSAMPROW row = row_buffer;
        if (row_buffer == nullptr) {
          row = const_cast<JSAMPROW>(rgb.pixels.data() + stride * cinfo->next_scanline);
        } else {
          to_rgb8_row(rgb, cinfo->next_scanline, row_buffer);
        }
        jpeg_write_scanlines(cinfo, &row, 1);
      });
}

// The planes as libjpeg takes raw data: eight rows of each component at a
// time, each row whole blocks wide. Rows of a plane whose width is a multiple
// of 8 are handed over in place; the others, and the rows past the bottom,
// are copied into `padded` (8 rows of each component) with the last column
// and row repeated, as libjpeg pads RGB input itself.
bool run_planes_encoder(const YcbcrPlanes& planes, std::uint8_t* padded, int quality, StopFlag stop,
                        Bytes* out, char* error) {
  const std::uint32_t width = planes.y.width;
  const std::uint32_t height = planes.y.height;
  const std::size_t padded_width = (std::size_t{width} + 7) / 8 * 8;
  const Raster* const plane[3] = {&planes.y, &planes.cb, &planes.cr};
  return run_encoder(width, height, true, quality, stop, out, error, [&](j_compress_ptr cinfo) {
    JSAMPROW rows[3][DCTSIZE];
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t* samples = plane[c]->pixels.data();
      for (std::uint32_t r = 0; r < DCTSIZE; ++r) {
        const std::size_t y = std::min<std::size_t>(cinfo->next_scanline + r, height - 1);
        const std::uint8_t* source = samples + y * width;
        if (padded_width == width && y == cinfo->next_scanline + r) {
          rows[c][r] = const_cast<JSAMPROW>(source);
          continue;
        }
        std::uint8_t* row = padded + (std::size_t(c) * DCTSIZE + r) * padded_width;
        std::memcpy(row, source, width);
        std::memset(row + width, source[width - 1], padded_width - width);
        rows[c][r] = row;
      }
    }
    JSAMPARRAY data[3] = {rows[0], rows[1], rows[2]};
    jpeg_write_raw_data(cinfo, data, DCTSIZE);
  });
}

// libjpeg writes the quantization tables right before the frame header; our
// JPEGs carry the frame header first: SOI, APP0, SOF0, DQT, DHT, SOS. Both
// orders are valid baseline JPEG (tables may come anywhere before the scan),
// so this only moves the SOF0 segment ahead of the DQT run that precedes it.
void put_frame_header_before_tables(Bytes& jpeg) {
  const auto length_at = [&](std::size_t at) { return read_be16(&jpeg[at + 2]); };
  std::size_t at = 2;  // after SOI
  std::size_t tables = 0;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xDB && tables == 0) tables = at;
    if (marker == 0xC0) {
      if (tables == 0) return;
      const std::size_t end = at + 2 + length_at(at);
      std::rotate(jpeg.begin() + static_cast<std::ptrdiff_t>(tables),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                  jpeg.begin() + static_cast<std::ptrdiff_t>(end));
      return;
    }
    if (marker == 0xDA) return;
    at += 2 + length_at(at);
  }
}

}  // namespace

Status jpeg_size_limit(std::uint32_t width, std::uint32_t height) {
  if (width > 65535 || height > 65535) return make_error(std::string(kJpegDimensionsMessage));
  return {};
}

std::uint64_t jpeg_encoder_bytes(std::uint32_t width) {
  // The converted row, libjpeg's eight rows of three components before and
  // after colour conversion (with room to spare), and its fixed tables.
  return std::uint64_t{width} * 64 + (std::uint64_t{1} << 20);
}

Result<Bytes> encode_jpeg(const Raster& pixels, int quality, StopFlag stop) {
  if (pixels.width < 1 || pixels.height < 1 || !jpeg_size_limit(pixels.width, pixels.height)) {
    return make_error(std::string(kJpegDimensionsMessage));
  }
  std::vector<std::uint8_t> row;
  if (pixels.layout != PixelLayout::Rgb8) row.resize(std::size_t{pixels.width} * 3);
  // A first guess of the size, at most 4 MiB so that a picture that
  // compresses well reserves no more than its output; the vector doubles
  // when it runs out.
  Bytes out;
  out.reserve(std::clamp<std::size_t>(std::size_t{pixels.width} * pixels.height * 3 / 8, 4096,
                                      std::size_t{4} << 20));
  char error[JMSG_LENGTH_MAX] = {};
  if (!run_rgb_encoder(pixels, row.empty() ? nullptr : row.data(), std::clamp(quality, 1, 100),
                       stop, &out, error)) {
    return make_error(error);
  }
  put_frame_header_before_tables(out);
  return out;
}

Result<Bytes> encode_jpeg_planes(const YcbcrPlanes& planes, int quality, StopFlag stop) {
  const std::uint32_t width = planes.y.width;
  const std::uint32_t height = planes.y.height;
  if (width < 1 || height < 1 || !jpeg_size_limit(width, height)) {
    return make_error(std::string(kJpegDimensionsMessage));
  }
  for (const Raster* chroma : {&planes.cb, &planes.cr}) {
    if (chroma->width != width || chroma->height != height) {
      fatal("encode_jpeg_planes needs chroma at luma size");
    }
  }
  std::vector<std::uint8_t> padded(3 * DCTSIZE * ((std::size_t{width} + 7) / 8 * 8));
  Bytes out;
  out.reserve(std::max<std::size_t>(4096, std::size_t{width} * height * 3 / 8));
  char error[JMSG_LENGTH_MAX] = {};
  if (!run_planes_encoder(planes, padded.data(), std::clamp(quality, 1, 100), stop, &out, error)) {
    return make_error(error);
  }
  put_frame_header_before_tables(out);
  return out;
}

}  // namespace orveth::codec
