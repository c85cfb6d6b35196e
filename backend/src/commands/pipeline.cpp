#include "commands/pipeline.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_messages.h"
#include "lib/fill.h"
#include "lib/percent.h"
#include "platform/codec/codec_messages.h"
#include "platform/codec/colour_profile.h"
#include "platform/codec/decode.h"
#include "platform/codec/encode.h"
#include "platform/codec/orientation.h"
#include "platform/codec/probe.h"
#include "platform/codec/resample.h"
#include "lib/os_error.h"
#include "lib/path_text.h"
#include "platform/metadata/metadata.h"
#include "platform/pngopt/pngopt.h"

namespace orveth {
namespace {

namespace fs = std::filesystem;

enum class Encoder { Jpeg, Png, Webp, Avif };

// Files in process_file now, over every batch of the process: when fewer than
// the workers that may run, encoders may use the idle cores.
std::atomic<int> files_in_flight{0};

class InFlight {
 public:
  InFlight() { files_in_flight.fetch_add(1); }
  ~InFlight() { files_in_flight.fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

bool cores_to_spare() {
  return files_in_flight.load() < tbb::this_task_arena::max_concurrency();
}

std::optional<Encoder> encoder_for(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return Encoder::Jpeg;
  if (ext == "png") return Encoder::Png;
  if (ext == "webp") return Encoder::Webp;
  if (ext == "avif") return Encoder::Avif;
  return std::nullopt;
}

int png_preset(PngOptLevel level) {
  if (level == PngOptLevel::Fast) return 1;
  if (level == PngOptLevel::Medium) return 3;
  return 6;
}

std::string with_prefix(std::string_view prefix, std::string_view text) {
  std::string message(prefix);
  message += text;
  return message;
}

// Every buffer of pixels one file holds at once (decoded, converted, resized,
// turned, and the encoder's own picture) stays within the decoding limit:
// each step checks what it would hold before it allocates.
Status within_budget(std::uint64_t bytes_at_once) {
  if (bytes_at_once <= kMaxRasterBytes) return {};
  return make_error(codec::memory_budget_message(bytes_at_once));
}

std::string encoder_error(Encoder encoder, std::string_view text) {
  switch (encoder) {
    case Encoder::Jpeg:
      return with_prefix(kJpegError, text);
    case Encoder::Png:
      return with_prefix(kPngError, text);
    case Encoder::Webp:
      return with_prefix(kWebpError, text);
    case Encoder::Avif:
      return with_prefix(kAvifError, text);
  }
  return std::string(text);
}

std::string resize_error(const PixelSize& target, std::string_view text) {
  return fill(kResizeLimitError,
              {std::to_string(target.width), std::to_string(target.height), std::string(text)});
}

// Refuses a resize target before any of its pixels exist: larger than the
// encoder takes, more memory than the budget allows on its own, or more beside
// the `held` bytes of the raster it is made from. The raster (from_w x from_h
// in layout `from`) is resized as stored: to the transposed target when
// `swapped`, into layout `to`.
Status check_resize(Encoder encoder, std::uint32_t from_w, std::uint32_t from_h,
                    codec::PixelLayout from, const PixelSize& target, bool swapped,
                    codec::PixelLayout to, std::uint64_t held) {
  if (encoder == Encoder::Jpeg) {
    if (Status taken = codec::jpeg_size_limit(target.width, target.height); !taken) {
      return make_error(with_prefix(kJpegError, taken.error()));
    }
  } else if (encoder == Encoder::Webp) {
    if (Status taken = codec::webp_size_limit(target.width, target.height); !taken) return taken;
  }
  const PixelSize stored = swapped ? PixelSize{target.height, target.width} : target;
  const std::uint64_t resizing =
      codec::resize_bytes(from_w, from_h, from, stored.width, stored.height, to);
  if (resizing > kMaxRasterBytes) {
    return make_error(resize_error(target, codec::kRasterLimitMessage));
  }
  if (Status fits = within_budget(held + resizing); !fits) {
    return make_error(resize_error(target, fits.error()));
  }
  return {};
}

// The bytes of `raster` converted to the 8-bit `layout`, beside the raster
// itself: nothing when it is in that layout already.
std::uint64_t converted_bytes(const codec::Raster& raster, codec::PixelLayout layout) {
  if (raster.layout == layout) return 0;
  return std::uint64_t{raster.width} * raster.height * codec::channel_count(layout);
}

// The pixels the encoder gets: resized, turned upright and in a layout it
// takes (JPEG and WebP convert any layout a row at a time; PNG and AVIF take
// 8-bit RGBA). Pixels in an embedded profile's colour space are brought into
// sRGB first, in place at the decoded precision, unless the output keeps that
// profile (keep_profile). The resampler reads the decoded layout itself,
// converting rows as it goes, so no converted copy of the full-size picture
// exists. Opaque sources are resized as RGB and widened to RGBA afterwards (a
// constant alpha stays constant), so that a photo bound for WebP or PNG is
// neither widened at full size nor filtered on a fourth channel. Resizing the
// stored raster to the transposed target before turning it equals turning
// first and resizing after (the filter is separable and symmetric), and moves
// far fewer pixels through the rotation. A picture turned at its full size is
// turned in the decoded layout when that is no larger than the encoder's, and
// otherwise while it is converted. Each raster is dropped as soon as the next
// one exists, and each step first checks the memory budget.
Result<codec::Raster> encoder_pixels(codec::DecodedImage decoded, Encoder encoder,
                                     const OptimizeOptions& options, bool keep_profile,
                                     StopFlag stop) {
  const bool rgb = encoder == Encoder::Jpeg;
  const bool converts_rows = rgb || encoder == Encoder::Webp;
  const bool swapped = codec::swaps_axes(decoded.orientation);
  // The target comes from the picture's full size, also when the decoder
  // shrank it on the way.
  const std::uint32_t upright_w = swapped ? decoded.full_height : decoded.full_width;
  const std::uint32_t upright_h = swapped ? decoded.full_width : decoded.full_height;
  const std::optional<PixelSize> target = resize_target(upright_w, upright_h, options);
  const bool keep_alpha = !rgb && codec::has_alpha(decoded.raster.layout);
  const codec::PixelLayout eight =
      keep_alpha ? codec::PixelLayout::Rgba8 : codec::PixelLayout::Rgb8;
  if (target) {
    if (Status fits = check_resize(encoder, decoded.raster.width, decoded.raster.height,
                                   decoded.raster.layout, *target, swapped, eight,
                                   decoded.raster.pixels.size());
        !fits) {
      return make_error(fits.error());
    }
  }
  codec::Raster raster = keep_profile
                             ? std::move(decoded.raster)
                             : codec::to_srgb(std::move(decoded.raster), decoded.icc_profile);
  if (target) {
    raster =
        swapped
            ? codec::resize_lanczos3(std::move(raster), target->height, target->width, eight, stop)
            : codec::resize_lanczos3(std::move(raster), target->width, target->height, eight, stop);
    if (decoded.orientation != codec::Orientation::Normal) {
      if (Status fits = within_budget(2 * std::uint64_t{raster.pixels.size()}); !fits) {
        return make_error(encoder_error(encoder, fits.error()));
      }
      raster = codec::apply_orientation(std::move(raster), decoded.orientation);
    }
  } else if (converts_rows) {
    // Pixels neither resized nor turned reach the encoder as decoded.
    if (decoded.orientation == codec::Orientation::Normal) return raster;
    const bool as_decoded = raster.bytes_per_pixel() <= codec::channel_count(eight);
    const std::uint64_t turned = as_decoded ? raster.pixels.size() : converted_bytes(raster, eight);
    if (Status fits = within_budget(raster.pixels.size() + turned); !fits) {
      return make_error(encoder_error(encoder, fits.error()));
    }
    return as_decoded ? codec::apply_orientation(std::move(raster), decoded.orientation)
                      : codec::apply_orientation(std::move(raster), decoded.orientation, eight);
  } else {
    const std::uint64_t made = raster.layout == codec::PixelLayout::Rgba8 &&
                                       decoded.orientation != codec::Orientation::Normal
                                   ? raster.pixels.size()
                                   : converted_bytes(raster, codec::PixelLayout::Rgba8);
    if (Status fits = within_budget(raster.pixels.size() + made); !fits) {
      return make_error(encoder_error(encoder, fits.error()));
    }
    return codec::apply_orientation(std::move(raster), decoded.orientation,
                                    codec::PixelLayout::Rgba8);
  }
  if (converts_rows) return raster;
  if (Status fits =
          within_budget(raster.pixels.size() + converted_bytes(raster, codec::PixelLayout::Rgba8));
      !fits) {
    return make_error(encoder_error(encoder, fits.error()));
  }
  return codec::to_rgba8(std::move(raster));
}

// What the encoder holds besides its input and output, counted with the input
// against the budget before it starts. The PNG optimizer takes the pixels as
// its working image and fits its trials into the rest of the budget itself.
std::uint64_t encoder_bytes(Encoder encoder, const codec::Raster& pixels) {
  switch (encoder) {
    case Encoder::Jpeg:
      return codec::jpeg_encoder_bytes(pixels.width);
    case Encoder::Webp:
      return codec::webp_encoder_bytes(pixels.width, pixels.height,
                                       codec::has_alpha(pixels.layout));
    case Encoder::Png:
    case Encoder::Avif:
      return 0;
  }
  return 0;
}

// The planes the encoder gets from a JPEG's YCbCr planes: resized as
// encoder_pixels resizes (from the stored orientation to the transposed
// target, then turned), chroma straight to the sampling the encoder writes.
// At its own size (WebP), halving the chroma and turning hold less beside the
// planes than the encoder's picture does, so the budget is checked for that.
Result<codec::YcbcrPlanes> encoder_planes(codec::DecodedImage decoded, Encoder encoder,
                                          const OptimizeOptions& options, StopFlag stop) {
  const bool swapped = codec::swaps_axes(decoded.orientation);
  const std::uint32_t upright_w = swapped ? decoded.full_height : decoded.full_width;
  const std::uint32_t upright_h = swapped ? decoded.full_width : decoded.full_height;
  codec::YcbcrPlanes planes = std::move(*decoded.planes);
  PixelSize stored{planes.y.width, planes.y.height};
  const std::uint64_t held =
      planes.y.pixels.size() + planes.cb.pixels.size() + planes.cr.pixels.size();
  if (const std::optional<PixelSize> target = resize_target(upright_w, upright_h, options)) {
    const codec::PixelLayout eight =
        encoder == Encoder::Jpeg ? codec::PixelLayout::Rgb8 : codec::PixelLayout::Rgba8;
    if (Status fits = check_resize(encoder, stored.width, stored.height, eight, *target, swapped,
                                   eight, held);
        !fits) {
      return make_error(fits.error());
    }
    stored = swapped ? PixelSize{target->height, target->width} : *target;
  } else if (Status fits =
                 within_budget(held + codec::webp_encoder_bytes(stored.width, stored.height, false));
             !fits) {
    return make_error(encoder_error(encoder, fits.error()));
  }
  const codec::ChromaSampling chroma =
      encoder == Encoder::Jpeg ? codec::ChromaSampling::Full : codec::ChromaSampling::Half;
  planes = codec::resize_planes(std::move(planes), stored.width, stored.height, chroma,
                                decoded.orientation, stop);
  return codec::orient_planes(std::move(planes), decoded.orientation);
}

// An AVIF encoder can spread one picture over several threads: it takes the
// processors the other files in flight leave free (all of them for a file
// alone).
int encoder_threads() {
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  return std::max(1, processors / std::max(1, files_in_flight.load(std::memory_order_relaxed)));
}

// How small the decoder may make the picture: when the file is to be shrunk,
// at least twice the target in both directions, so that Lanczos3 still does a
// real reduction from what the decoder gives and the result stays as sharp as
// from the full-size picture.
codec::ShrinkBound shrink_bound(const OptimizeOptions& options) {
  return [&options](std::uint32_t width, std::uint32_t height,
                    codec::Orientation orientation) -> std::optional<codec::MinimumSize> {
    const bool swapped = codec::swaps_axes(orientation);
    const std::optional<PixelSize> target =
        swapped ? resize_target(height, width, options) : resize_target(width, height, options);
    if (!target) return std::nullopt;
    const auto twice = [](std::uint32_t side) {
      return static_cast<std::uint32_t>(
          std::min<std::uint64_t>(2 * std::uint64_t{side}, UINT32_MAX));
    };
    return swapped ? codec::MinimumSize{twice(target->height), twice(target->width)}
                   : codec::MinimumSize{twice(target->width), twice(target->height)};
  };
}

// The PNG optimizer takes the pixels over: `pixels` keeps only its size then.
Result<codec::Bytes> encode(Encoder encoder, codec::Raster& pixels,
                            const OptimizeOptions& options, StopFlag stop) {
  if (encoder == Encoder::Jpeg) {
    auto bytes = codec::encode_jpeg(pixels, std::clamp<int>(options.quality, 1, 100), stop);
    if (!bytes) return make_error(with_prefix(kJpegError, bytes.error()));
    return bytes;
  }
  if (encoder == Encoder::Png) {
    // The optimizer starts from the pixels; an empty raster is refused here so
    // that it still fails as the PNG encoder's error.
    if (pixels.width == 0 || pixels.height == 0) {
      return make_error(with_prefix(
          kPngError,
          fill(kInvalidDimensions, {std::to_string(pixels.width), std::to_string(pixels.height)})));
    }
    // The pixels are all the file holds while the optimizer runs: the whole
    // budget is its allowance, the pixels included.
    auto bytes = pngopt::optimize_rgba8(pixels.width, pixels.height, std::move(pixels.pixels),
                                        png_preset(options.png_opt_level), stop, kMaxRasterBytes);
    if (!bytes) return make_error(with_prefix(kPngOptError, bytes.error()));
    return bytes;
  }
  if (encoder == Encoder::Avif) {
    return codec::encode_avif(pixels, std::clamp<int>(options.quality, 1, 100), encoder_threads());
  }
  // WebP takes the quality as it comes: 0 to 255, where above 100 fails. The
  // codec's text already names WebP, the failing libwebp step and its code.
  return codec::encode_webp(pixels, static_cast<float>(options.quality), stop, cores_to_spare());
}

// The WebP encoder takes the planes over.
Result<codec::Bytes> encode_planes(Encoder encoder, codec::YcbcrPlanes planes,
                                   const OptimizeOptions& options, StopFlag stop) {
  if (encoder == Encoder::Jpeg) {
    auto bytes = codec::encode_jpeg_planes(planes, std::clamp<int>(options.quality, 1, 100), stop);
    if (!bytes) return make_error(with_prefix(kJpegError, bytes.error()));
    return bytes;
  }
  return codec::encode_webp_planes(std::move(planes), static_cast<float>(options.quality), stop,
                                   cores_to_spare());
}

// An output name for the rest of one file. Beside the source, and under a
// target folder, the name is held in the claims until this goes out of scope,
// which is after the rename; when another program takes it meanwhile, write()
// claims the next free one. Overwriting under a target replaces what was there
// before the run but never an output of the run: a name written that way stays
// held. Overwriting beside the source claims nothing; the last rename wins.
class OutputName {
 public:
  OutputName(const fs::path& placed, bool under_target, std::string_view ext, bool overwrite,
             OutputClaims& claims)
      : claims_(overwrite && !under_target ? nullptr : &claims),
        replace_(overwrite),
        under_target_(under_target),
        placed_(placed),
        ext_(ext),
        path_(!claims_       ? output_path_for(placed, ext, true)
              : under_target ? claims.claim_under(placed, ext, overwrite)
                             : claims.claim_beside(placed, ext)) {}
  ~OutputName() {
    if (claims_ != nullptr && !kept_) claims_->release(path_);
  }
  OutputName(const OutputName&) = delete;
  OutputName& operator=(const OutputName&) = delete;

  const fs::path& path() const { return path_; }

  // Writes the output: replacing in overwrite mode, otherwise as a new file
  // under the held name or the next free one. Returns the path written.
  Result<fs::path> write(std::span<const std::uint8_t> bytes) {
    if (replace_) {
      Status written = write_atomically(output_folder(path_), path_, bytes);
      if (!written) return make_error(written.error());
      kept_ = claims_ != nullptr;
      return path_;
    }
    return write_new_file(output_folder(path_), path_, bytes, [this](const fs::path&) {
      // The taken name is still held, so the search passes over it.
      fs::path next = under_target_ ? claims_->claim_under(placed_, ext_, false)
                                    : claims_->claim_beside(placed_, ext_);
      claims_->release(path_);
      path_ = next;
      return next;
    });
  }

 private:
  OutputClaims* claims_;
  bool replace_;
  bool under_target_;
  bool kept_ = false;
  fs::path placed_;
  std::string ext_;
  fs::path path_;
};

// Whether the PNG encoder gets the PNG source's own pixels unchanged: 8-bit
// samples (widening to RGBA loses nothing), no resize, no turn and no
// profile to convert from.
bool keeps_source_pixels(const fs::path& source, Encoder encoder,
                         const codec::DecodedImage& decoded, const OptimizeOptions& options) {
  const std::string extension = source.extension().string();
  return encoder == Encoder::Png && extension.size() > 1 &&
         codec::format_from_extension(std::string_view(extension).substr(1)) ==
             codec::ImageFormat::Png &&
         codec::bytes_per_sample(decoded.raster.layout) == 1 &&
         decoded.orientation == codec::Orientation::Normal && decoded.icc_profile.empty() &&
         !resize_target(decoded.full_width, decoded.full_height, options);
}

// The whole source file; nothing when it cannot be read (or is past the
// source limit).
std::optional<std::vector<std::uint8_t>> read_source(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > codec::kMaxSourceBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

Status create_output_folder(const fs::path& output) {
  const fs::path folder = output.parent_path();
  if (folder.empty()) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(with_prefix(kCreateFolderError, os_error_text(ec)));
  return {};
}

}  // namespace

std::optional<PixelSize> resize_target(std::uint32_t width, std::uint32_t height,
                                       const OptimizeOptions& options) {
  const std::uint32_t bound_w = options.max_width.value_or(width);
  const std::uint32_t bound_h = options.max_height.value_or(height);
  if (options.resize_mode == ResizeMode::None) return std::nullopt;
  if (options.resize_mode == ResizeMode::Exact) {
    if (bound_w == width && bound_h == height) return std::nullopt;
    return PixelSize{bound_w, bound_h};
  }
  if (width == 0 || height == 0 || (bound_w >= width && bound_h >= height)) return std::nullopt;
  const double ratio =
      std::min(static_cast<double>(bound_w) / width, static_cast<double>(bound_h) / height);
  const auto scaled = [ratio](std::uint32_t side) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(side * ratio)));
  };
  return PixelSize{scaled(width), scaled(height)};
}

namespace {

// Where an encoder's output keeps metadata; nullopt for an output that keeps
// none (its pixels are then converted to sRGB as when stripping). Every
// encoder is listed, so that a new one is decided here.
std::optional<metadata::Container> container_for(Encoder encoder) {
  switch (encoder) {
    case Encoder::Jpeg:
      return metadata::Container::Jpeg;
    case Encoder::Png:
      return metadata::Container::Png;
    case Encoder::Webp:
      return metadata::Container::Webp;
    case Encoder::Avif:
      return std::nullopt;
  }
  return std::nullopt;
}

// With metadata kept, the source's profile goes into the output and the pixels
// stay in its colour space. The encoders take RGB, so a profile of another
// colour model (grey) is applied to the pixels instead, as when metadata is
// stripped.
bool keeps_profile(const OptimizeOptions& options, Encoder encoder,
                   std::span<const std::uint8_t> icc) {
  return !options.strip_metadata && container_for(encoder) && icc.size() >= 20 &&
         std::string_view(reinterpret_cast<const char*>(icc.data()) + 16, 4) == "RGB ";
}

// A YCbCr JPEG bound for JPEG or WebP keeps its planes from decoder to
// encoder (ycbcr_planes.h) when its colours need no conversion (no profile,
// an sRGB one, or one the output keeps) and it is resized, or bound for WebP
// at its own size: WebP's half-size chroma is then formed from the chroma
// planes alone, instead of libjpeg upsampling them and converting every pixel
// to RGB and libwebp converting every pixel back. Bound for JPEG
// at its own size it stays RGB: libjpeg's vectorised upsampling and colour
// conversion cost less than filtering the chroma planes up (measured: 36 %
// more CPU for corpus photos re-encoded as JPEG at full size).
codec::PlanesWanted planes_wanted(std::optional<Encoder> encoder, const OptimizeOptions& options) {
  if (encoder != Encoder::Jpeg && encoder != Encoder::Webp) return {};
  return [&options, encoder](std::uint32_t width, std::uint32_t height,
                             codec::Orientation orientation, std::span<const std::uint8_t> icc) {
    const bool resized = codec::swaps_axes(orientation)
                             ? resize_target(height, width, options).has_value()
                             : resize_target(width, height, options).has_value();
    return (resized || encoder == Encoder::Webp) &&
           (keeps_profile(options, *encoder, icc) || !codec::changes_colours(icc));
  };
}

// Whether every pixel of an 8-bit RGBA raster is grey (R = G = B): the PNG
// optimizer may then write greyscale, which an RGB profile cannot describe.
bool all_grey(const codec::Raster& rgba8) {
  const codec::PixelBuffer& p = rgba8.pixels;
  for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
    if (p[i] != p[i + 1] || p[i] != p[i + 2]) return false;
  }
  return true;
}

// A source the encoder cannot take at its size, when no resize changes that
// size, fails before any of it is decoded: its header tells the size, and the
// pixels would only be made to be refused. A header that cannot be read is
// left to the decoder to report.
Status check_source_size(Encoder encoder, const fs::path& source, const OptimizeOptions& options) {
  if (encoder != Encoder::Jpeg && encoder != Encoder::Webp) return {};
  const std::string ext = source.extension().string();
  const Result<codec::Dimensions> dims = codec::read_dimensions(
      source, codec::format_from_extension(ext.empty() ? ext : ext.substr(1)));
  if (!dims) return {};
  // Either side may be the upright width, by the orientation decoding finds.
  if (resize_target(dims->width, dims->height, options) ||
      resize_target(dims->height, dims->width, options)) {
    return {};
  }
  if (encoder == Encoder::Jpeg) {
    if (Status taken = codec::jpeg_size_limit(dims->width, dims->height); !taken) {
      return make_error(with_prefix(kJpegError, taken.error()));
    }
    return {};
  }
  return codec::webp_size_limit(dims->width, dims->height);
}

}  // namespace

FileResult process_file_placed(const Placement& placement, const FileEntry& entry,
                               const OptimizeOptions& options, bool overwrite,
                               OutputClaims& claims, StopFlag stop) {
  const OutputTarget* target = placement.target ? &*placement.target : nullptr;
  const InFlight in_flight;
  FileResult result;
  result.id = entry.id;
  result.original_size = entry.size;
  const auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };
  const fs::path source = path_from_text(entry.path);

  const std::string ext(options.format == OutputFormat::Keep ? std::string_view(entry.format)
                                                             : to_string(options.format));
  const std::optional<Encoder> encoder = encoder_for(ext);
  if (encoder) {
    if (Status fits = check_source_size(*encoder, source, options); !fits) {
      return fail(fits.error());
    }
  }

  auto decoded = codec::decode_file(source, shrink_bound(options), planes_wanted(encoder, options));
  if (stop_requested(stop)) return fail(std::string(kCancelledError));
  if (!decoded) return fail(with_prefix(kOpenError, decoded.error()));
  if (!encoder) return fail(with_prefix(kUnsupportedOutputFormat, ext));

  const bool swapped = codec::swaps_axes(decoded->orientation);
  const PixelSize upright = swapped ? PixelSize{decoded->full_height, decoded->full_width}
                                    : PixelSize{decoded->full_width, decoded->full_height};
  const bool source_pixels = keeps_source_pixels(source, *encoder, *decoded, options);
  std::vector<std::uint8_t> kept_icc;
  const bool keep_profile = keeps_profile(options, *encoder, decoded->icc_profile);
  if (keep_profile) kept_icc = decoded->icc_profile;
  std::optional<codec::YcbcrPlanes> planes;
  Result<codec::Raster> converted = codec::Raster{};
  if (decoded->planes) {
    Result<codec::YcbcrPlanes> resized =
        encoder_planes(std::move(decoded).value(), *encoder, options, stop);
    if (resized) planes = std::move(resized).value();
    if (!resized) converted = make_error(std::move(resized).error());
  } else {
    converted = encoder_pixels(std::move(decoded).value(), *encoder, options, keep_profile, stop);
  }
  if (stop_requested(stop)) return fail(std::string(kCancelledError));
  if (!converted) return fail(std::move(converted).error());
  codec::Raster pixels = std::move(converted).value();
  const PixelSize output_size = planes ? PixelSize{planes->y.width, planes->y.height}
                                       : PixelSize{pixels.width, pixels.height};
  if (keep_profile && *encoder == Encoder::Png && all_grey(pixels)) {
    // The profile could not go into a greyscale PNG, so the pixels are
    // brought into sRGB as when it is not kept.
    pixels = codec::to_srgb(std::move(pixels), kept_icc);
    kept_icc.clear();
  }

  const fs::path placed = placed_source(source, target);
  OutputName output(placed, target != nullptr, ext, overwrite, claims);
  if (Status made = create_output_folder(output.path()); !made) return fail(made.error());

  if (!planes) {
    if (Status fits = within_budget(pixels.pixels.size() + encoder_bytes(*encoder, pixels));
        !fits) {
      return fail(encoder_error(*encoder, fits.error()));
    }
  }
  auto bytes = planes ? encode_planes(*encoder, std::move(*planes), options, stop)
                      : encode(*encoder, pixels, options, stop);
  // A file cancelled while it was encoded is not written, even when the
  // encoder had just finished.
  if (stop_requested(stop)) return fail(std::string(kCancelledError));
  if (!bytes) return fail(std::move(bytes).error());
  // A lossless PNG never comes out larger than the source's own image data.
  if (source_pixels) {
    if (auto own = read_source(source)) {
      *bytes = pngopt::no_larger_than_source(std::move(bytes).value(), *own);
    }
  }

  if (const std::optional<metadata::Container> container = container_for(*encoder);
      container && !options.strip_metadata) {
    const metadata::Blocks blocks =
        metadata::read_adjusted(source, output_size.width, output_size.height, std::move(kept_icc));
    bytes = metadata::embed(*container, std::move(bytes).value(), blocks);
    if (!bytes) return fail(with_prefix(kMetadataError, bytes.error()));
  }

  // Re-encoding a photo at the same size and format can make it larger; the
  // source is then worth more than the copy that would replace it for good.
  if (overwrite && !placement.allow_larger && output.path() == source && output_size == upright &&
      bytes->size() >= entry.size) {
    result.success = true;
    result.output_path = path_text(source);
    result.output_size = entry.size;
    result.savings_percent = savings_percent(entry.size, entry.size);
    result.warnings.emplace_back(kKeptOriginalWarning);
    return result;
  }

  const Result<fs::path> written = output.write(*bytes);
  if (!written) return fail(with_prefix(kWriteError, written.error()));

  result.success = true;
  result.output_path = path_text(*written);
  result.output_size = bytes->size();
  result.savings_percent = savings_percent(entry.size, bytes->size());
  return result;
}

std::uint64_t memory_estimate(const FileEntry& entry, const OptimizeOptions& options) {
  const fs::path source = path_from_text(entry.path);
  const std::string ext = source.extension().string();
  const Result<codec::Dimensions> dims = codec::read_dimensions(
      source, codec::format_from_extension(ext.empty() ? ext : ext.substr(1)));
  const std::uint64_t width = dims ? dims->width : entry.width;
  const std::uint64_t height = dims ? dims->height : entry.height;
  const std::optional<PixelSize> target = resize_target(
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), options);
  const std::uint64_t out_pixels =
      target ? std::uint64_t{target->width} * target->height : width * height;
  const std::uint64_t pixel_bytes =
      std::min(kMaxRasterBytes, 4 * (width * height + (target ? out_pixels : 0)));
  const bool png = options.format == OutputFormat::Png ||
                   (options.format == OutputFormat::Keep && entry.format == "png");
  return pixel_bytes + std::min(kMaxRasterBytes, png ? 4 * out_pixels : out_pixels);
}

FileResult process_file(const FileEntry& entry, const OptimizeOptions& options, bool overwrite,
                        OutputClaims& claims, StopFlag stop) {
  return process_file_placed(Placement{}, entry, options, overwrite, claims, stop);
}

}  // namespace orveth
