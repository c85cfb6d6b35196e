// JPEG through libjpeg-turbo, read from the source through a source manager of
// our own: RGB for colour, L8 for greyscale, CMYK and YCCK converted to RGB
// (through their ICC profile when they carry a CMYK one); the orientation
// comes from the APP1 Exif segment, the ICC profile from the APP2 ICC_PROFILE
// segments.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// The message codes, for the premature-end warning.
#include <jerror.h>

#include "platform/codec/codec_messages.h"
#include "platform/codec/colour_profile.h"
#include "platform/codec/decoders.h"
#include "platform/codec/jpeg_error.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

namespace {

// Warnings that the compressed data is damaged fail the decode: libjpeg would
// otherwise fill what it could not decode with grey or garbage and succeed.
// Extra bytes between segments (JWRN_EXTRANEOUS_DATA) leave every pixel
// intact and, like the other warnings, stay silent.
bool is_damage(int msg_code) {
  switch (msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && is_damage(cinfo->err->msg_code)) jpeg_error_exit(cinfo);
}

void silent_output(j_common_ptr) {}

Orientation exif_orientation(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      return orientation_from_exif({m->data, m->data_length});
    }
  }
  return Orientation::Normal;
}

// The ICC profile split over APP2 segments of "ICC_PROFILE\0", a sequence
// number from 1 and the segment count, joined in sequence order. Empty when
// there is none or the segments do not add up (a number missing, repeated or
// beyond the count, counts that disagree).
std::vector<std::uint8_t> icc_profile(j_decompress_ptr cinfo) {
  static constexpr char kTag[] = "ICC_PROFILE";  // with its NUL: 12 bytes
  constexpr std::size_t kHeader = sizeof kTag + 2;
  std::array<jpeg_saved_marker_ptr, 256> parts{};
  unsigned count = 0;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < kHeader ||
        std::memcmp(m->data, kTag, sizeof kTag) != 0) {
      continue;
    }
    const unsigned sequence = m->data[sizeof kTag];
    const unsigned total = m->data[sizeof kTag + 1];
    if (sequence == 0 || sequence > total || (count != 0 && total != count) ||
        parts[sequence] != nullptr) {
      return {};
    }
    count = total;
    parts[sequence] = m;
  }
  std::vector<std::uint8_t> profile;
  for (unsigned i = 1; i <= count; ++i) {
    if (parts[i] == nullptr) return {};
    profile.insert(profile.end(), parts[i]->data + kHeader, parts[i]->data + parts[i]->data_length);
  }
  return profile;
}

// Adobe writes CMYK inverted (0 = full ink), which is what nearly every CMYK
// JPEG in the wild carries; without the Adobe marker the values are plain ink.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t count, bool inverted) {
  for (std::size_t i = 0; i < count; ++i, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// What libjpeg holds besides the output: a file of several scans (every
// progressive file) keeps all DCT coefficients of the image until the last
// scan, two bytes per sample of each component, rounded up to whole MCUs.
// Raster and coefficients together stay within the decoding limit.
std::uint64_t coefficient_bytes(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const auto round_up = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) *
             DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

// libjpeg's view of a SourceReader: the reader's buffer is handed over as it
// is, so no byte is copied. The end of the source (or a failed read, whose
// reason the reader keeps) ends the data as libjpeg's memory source does: an
// empty file is an error, a short one gets an end-of-image marker and the
// premature-end warning that fails the decode as damage.
struct ReaderSource {
  jpeg_source_mgr base;
  SourceReader* reader;
  std::size_t held;  // bytes of the reader's buffer handed to libjpeg
};

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  static constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<ReaderSource*>(cinfo->src);
  src->reader->consume(src->held);
  src->held = 0;
  // libjpeg may jump out of the calls below, so nothing with a destructor is
  // alive then; a failed read's reason stays with the reader.
  std::span<const std::uint8_t> bytes;
  if (Result<std::span<const std::uint8_t>> next = src->reader->peek(); next) bytes = *next;
  if (!bytes.empty()) {
    src->held = bytes.size();
    src->base.next_input_byte = bytes.data();
    src->base.bytes_in_buffer = bytes.size();
    return TRUE;
  }
  if (src->reader->position() == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  WARNMS(cinfo, JWRN_JPEG_EOF);
  src->base.next_input_byte = kEndOfImage;
  src->base.bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<ReaderSource*>(cinfo->src);
  if (count <= 0) return;
  if (static_cast<std::size_t>(count) <= src->base.bytes_in_buffer) {
    src->base.next_input_byte += count;
    src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
    return;
  }
  // Past what libjpeg holds: the reader moves on and the next fill reads there.
  const std::uint64_t consumed = src->held - src->base.bytes_in_buffer;
  src->reader->seek(src->reader->position() + consumed + static_cast<std::uint64_t>(count));
  src->held = 0;
  src->base.next_input_byte = nullptr;
  src->base.bytes_in_buffer = 0;
}

void term_source(j_decompress_ptr) {}

}  // namespace

// 7/8 is left out: measured on photos, decoding at 7/8 and resizing from there
// costs more than the full decode does (libjpeg-turbo has no SIMD path for
// its 7×7 inverse DCT, and the resampler reads only a quarter fewer pixels).
// 1/8 … 6/8 each cost less than the scales above them.
unsigned jpeg_scale_eighths(std::uint32_t width, std::uint32_t height, MinimumSize least) {
  for (unsigned eighths = 1; eighths <= 6; ++eighths) {
    // libjpeg's output size at eighths/8: each side rounded up.
    const std::uint64_t w = (std::uint64_t{width} * eighths + 7) / 8;
    const std::uint64_t h = (std::uint64_t{height} * eighths + 7) / 8;
    if (w >= least.width && h >= least.height) return eighths;
  }
  return 8;
}

namespace {

enum class Outcome { Decoded, Damaged, OverLimit };

struct JpegJob {
  ReaderSource* source;
  DecodedImage* out;
  std::vector<std::uint8_t>* row;           // one CMYK row
  std::optional<CmykToSrgb>* cmyk_profile;  // set when a CMYK source's profile serves
  const ShrinkBound* shrink;
  char message[JMSG_LENGTH_MAX];  // libjpeg's text when Damaged
  const PlanesWanted* planes;
  std::vector<std::uint8_t>* plane_rows;  // one iMCU row of every component
  std::optional<ChromaHalving>* halving;  // set for PlanesForm::ChromaHalved
};

// YCbCr whose chroma is sampled 1x1 under luma at the frame's largest factors:
// the layouts whose planes resize_planes takes.
bool has_planes(j_decompress_ptr cinfo) {
  if (cinfo->jpeg_color_space != JCS_YCbCr || cinfo->num_components != 3) return false;
  const jpeg_component_info* comp = cinfo->comp_info;
  return comp[0].h_samp_factor == cinfo->max_h_samp_factor &&
         comp[0].v_samp_factor == cinfo->max_v_samp_factor && comp[1].h_samp_factor == 1 &&
         comp[1].v_samp_factor == 1 && comp[2].h_samp_factor == 1 && comp[2].v_samp_factor == 1;
}

// The components as libjpeg stores them (raw data out): each iMCU row comes
// in whole blocks at the component's own scaled size, straight into a plane
// as wide as its blocks, otherwise into plane_rows and copied into the plane
// without the padding. Chroma to be halved goes from plane_rows into the
// halving instead, so its planes never exist at their stored size. At a
// reduced scale libjpeg may decode the chroma at a larger DCT size than luma,
// so its step is read from the sizes it chose. Called with the header read
// and the scale set; ends the decompression.
void read_planes(j_decompress_ptr cinfo, JpegJob& job, PlanesForm form) {
  cinfo->raw_data_out = TRUE;
  jpeg_start_decompress(cinfo);
  const bool halve = form == PlanesForm::ChromaHalved;
  YcbcrPlanes& planes = job.out->planes.emplace();
  Raster* const plane[3] = {&planes.y, &planes.cb, &planes.cr};
  // At most 4 (sampling) x 16 (DCT size) rows per component and iMCU row.
  constexpr int kMaxRows = 64;
  JSAMPROW rows[3][kMaxRows];
  JSAMPARRAY data[3] = {rows[0], rows[1], rows[2]};
  std::size_t row_count[3];
  std::size_t stride[3];
  std::size_t offset[3];
  std::size_t total = 0;
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const std::size_t blocks =
        (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
    stride[c] = blocks * comp.DCT_scaled_size;
    row_count[c] = std::size_t(comp.v_samp_factor) * comp.DCT_scaled_size;
    if (row_count[c] > kMaxRows) ERREXIT(cinfo, JERR_BAD_SAMPLING);
    offset[c] = total;
    total += stride[c] * row_count[c];
    plane[c]->width = comp.downsampled_width;
    plane[c]->height = comp.downsampled_height;
    plane[c]->layout = PixelLayout::L8;
    if (c == 0 || !halve) {
      plane[c]->pixels.resize(std::size_t{comp.downsampled_width} * comp.downsampled_height);
    }
  }
  // Powers of two over each other: a whole number.
  const jpeg_component_info* comp = cinfo->comp_info;
  planes.chroma_step_x = static_cast<std::uint32_t>(
      std::max(1, comp[0].h_samp_factor * comp[0].DCT_scaled_size / comp[1].DCT_scaled_size));
  planes.chroma_step_y = static_cast<std::uint32_t>(
      std::max(1, comp[0].v_samp_factor * comp[0].DCT_scaled_size / comp[1].DCT_scaled_size));
  if (halve) {
    job.halving->emplace(planes.y.width, planes.y.height, planes.cb.width, planes.cb.height,
                         planes.chroma_step_x, planes.chroma_step_y, exif_orientation(cinfo));
  }
  job.plane_rows->resize(total);
  for (std::size_t group = 0; cinfo->output_scanline < cinfo->output_height; ++group) {
    // Rows whole blocks wide that lie inside the plane are decoded in place.
    bool in_place[3];
    for (int c = 0; c < 3; ++c) {
      const std::size_t first = group * row_count[c];
      in_place[c] = (c == 0 || !halve) && stride[c] == plane[c]->width &&
                    first + row_count[c] <= plane[c]->height;
      for (std::size_t r = 0; r < row_count[c]; ++r) {
        rows[c][r] = in_place[c] ? plane[c]->pixels.data() + (first + r) * stride[c]
                                 : job.plane_rows->data() + offset[c] + r * stride[c];
      }
    }
    jpeg_read_raw_data(cinfo, data, cinfo->max_v_samp_factor * cinfo->min_DCT_scaled_size);
    if (halve) {
      // The last group may reach below the planes.
      const std::size_t first = std::min<std::size_t>(group * row_count[1], planes.cb.height);
      const std::size_t rows_in = std::min<std::size_t>(row_count[1], planes.cb.height - first);
      (*job.halving)->add_rows(rows[1], rows[2], static_cast<std::uint32_t>(rows_in));
    }
    for (int c = 0; c < 3; ++c) {
      if (in_place[c] || (c > 0 && halve)) continue;
      const std::size_t first = group * row_count[c];
      const std::size_t width = plane[c]->width;
      for (std::size_t r = 0; r < row_count[c] && first + r < plane[c]->height; ++r) {
        std::memcpy(plane[c]->pixels.data() + (first + r) * width, rows[c][r], width);
      }
    }
  }
  job.out->orientation = exif_orientation(cinfo);
  jpeg_finish_decompress(cinfo);
  if (halve) planes = std::move(**job.halving).planes(std::move(planes.y));
}

// Everything between setjmp and the last libjpeg call lives in this function;
// it owns no object with a destructor, so the longjmp skips nothing.
Outcome run_decoder(JpegJob& job) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg_error_exit;
  err.base.emit_message = on_message;
  err.base.output_message = silent_output;
  if (setjmp(err.jump)) {
    std::memcpy(job.message, err.message, sizeof job.message);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Damaged;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &job.source->base;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  job.out->icc_profile = icc_profile(&cinfo);
  if (cmyk) {
    // YCCK comes out of libjpeg as CMYK, inverted like Adobe's CMYK.
    *job.cmyk_profile = CmykToSrgb::from_profile(job.out->icc_profile, cinfo.saw_Adobe_marker);
    job.out->icc_profile = {};
  }
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  job.out->full_width = cinfo.image_width;
  job.out->full_height = cinfo.image_height;
  // The Exif segment comes before the frame header, so it is saved by now.
  if (*job.shrink) {
    if (const std::optional<MinimumSize> least =
            (*job.shrink)(cinfo.image_width, cinfo.image_height, exif_orientation(&cinfo))) {
      cinfo.scale_num = jpeg_scale_eighths(cinfo.image_width, cinfo.image_height, *least);
      cinfo.scale_denom = 8;
    }
  }
  jpeg_calc_output_dimensions(&cinfo);
  const std::size_t channels = grey ? 1 : 3;
  if (!check_raster_limit(cinfo.output_width, cinfo.output_height, channels) ||
      coefficient_bytes(&cinfo) +
              std::uint64_t{cinfo.output_width} * cinfo.output_height * channels >
          kMaxRasterBytes) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::OverLimit;
  }
  const PlanesForm form = *job.planes && has_planes(&cinfo)
                              ? (*job.planes)(cinfo.image_width, cinfo.image_height,
                                              exif_orientation(&cinfo), job.out->icc_profile)
                              : PlanesForm::None;
  if (form != PlanesForm::None) {
    read_planes(&cinfo, job, form);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Decoded;
  }
  jpeg_start_decompress(&cinfo);
  Raster& raster = job.out->raster;
  raster.width = cinfo.output_width;
  raster.height = cinfo.output_height;
  raster.layout = grey ? PixelLayout::L8 : PixelLayout::Rgb8;
  raster.pixels.resize(raster.stride() * raster.height);
  if (cmyk) job.row->resize(std::size_t{cinfo.output_width} * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* dest = raster.pixels.data() + raster.stride() * cinfo.output_scanline;
    JSAMPROW row = cmyk ? job.row->data() : dest;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk && *job.cmyk_profile) {
      (*job.cmyk_profile)->convert(row, dest, cinfo.output_width);
    } else if (cmyk) {
      cmyk_to_rgb(row, dest, cinfo.output_width, cinfo.saw_Adobe_marker);
    }
  }
  job.out->orientation = exif_orientation(&cinfo);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Outcome::Decoded;
}

}  // namespace

Result<DecodedImage> decode_jpeg(SourceReader& reader, const ShrinkBound& shrink,
                                 const PlanesWanted& planes) {
  ReaderSource source{};
  source.base.init_source = init_source;
  source.base.fill_input_buffer = fill_input_buffer;
  source.base.skip_input_data = skip_input_data;
  source.base.resync_to_restart = jpeg_resync_to_restart;
  source.base.term_source = term_source;
  source.reader = &reader;
  DecodedImage image;
  std::vector<std::uint8_t> row;
  std::optional<CmykToSrgb> cmyk_profile;
  std::vector<std::uint8_t> plane_rows;
  std::optional<ChromaHalving> halving;
  JpegJob job{&source, &image, &row, &cmyk_profile, &shrink, {}, &planes, &plane_rows, &halving};
  switch (run_decoder(job)) {
    case Outcome::Decoded:
      break;
    case Outcome::Damaged:
      return make_error(damaged_message("Jpeg", job.message));
    case Outcome::OverLimit:
      return make_error(std::string(kRasterLimitMessage));
  }
  return image;
}

}  // namespace orveth::codec
