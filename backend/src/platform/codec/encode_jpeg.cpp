// Baseline JPEG through libjpeg-turbo with its defaults pinned down: JFIF
// APP0, YCbCr 4:4:4 with ids 1/2/3, tables 0 for Y and 1 for Cb/Cr, Annex K
// quantisation scaled by jpeg_set_quality, standard Huffman tables, ISLOW DCT.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/byte_order.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/encode.h"
#include "platform/codec/jpeg_error.h"

namespace orveth::codec {

namespace {

void silent_output(j_common_ptr) {}

// Destination that grows a byte vector, so the output needs no extra copy.
struct VectorDestination {
  jpeg_destination_mgr base;
  Bytes* out;
};

void init_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->base.next_output_byte = dest->out->data();
  dest->base.free_in_buffer = dest->out->size();
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = dest->out->size();
  dest->out->resize(used * 2);
  dest->base.next_output_byte = dest->out->data() + used;
  dest->base.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

// Every libjpeg call sits in this function, which owns no object with a
// destructor, so a longjmp out of libjpeg skips nothing.
// `row_buffer` holds one row of 8-bit RGB when the raster is in another layout.
bool run_encoder(const Raster& rgb, std::uint8_t* row_buffer, int quality, StopFlag stop,
                 Bytes* out, char* error) {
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
  dest.base.init_destination = init_destination;
  dest.base.empty_output_buffer = empty_output_buffer;
  dest.base.term_destination = term_destination;
  dest.out = out;
  cinfo.dest = &dest.base;
  cinfo.image_width = rgb.width;
  cinfo.image_height = rgb.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);  // YCbCr, ids 1/2/3, JFIF, standard Huffman tables
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = rgb.stride();
  while (cinfo.next_scanline < cinfo.image_height) {
    if (stop_requested(stop)) {
      std::memcpy(error, kStoppedMessage.data(), kStoppedMessage.size());
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    JSAMPROW row = row_buffer;
    if (row_buffer == nullptr) {
      row = const_cast<JSAMPROW>(rgb.pixels.data() + stride * cinfo.next_scanline);
    } else {
      to_rgb8_row(rgb, cinfo.next_scanline, row_buffer);
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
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
  // compresses well costs no more than its output; the destination doubles it
  // when it runs out.
  Bytes out(std::clamp<std::size_t>(std::size_t{pixels.width} * pixels.height * 3 / 8, 4096,
                                    std::size_t{4} << 20));
  char error[JMSG_LENGTH_MAX] = {};
  if (!run_encoder(pixels, row.empty() ? nullptr : row.data(), std::clamp(quality, 1, 100), stop,
                   &out, error)) {
    return make_error(error);
  }
  put_frame_header_before_tables(out);
  return out;
}

}  // namespace orveth::codec
