// process_file: one image of a batch from source to written output.
//
// Decode (by extension), turn upright by the EXIF orientation, resize, pick the
// encoder from the output extension, name the output, create its folder,
// encode, write atomically and report. With strip_metadata off the pixels stay
// in the source's RGB profile, and the source's EXIF, XMP and profile are
// written into the output (platform/metadata/metadata.h). Never throws and
// never aborts the batch: every failure is a FileResult with success false and
// its message.
// Reentrant; many files run at once on the worker pool.
//
// Memory: the pixel buffers a file holds at once (decoded, converted to 8 bits,
// resized, turned, and the encoder's own picture) stay within kMaxRasterBytes;
// each step checks before it allocates, and one that would cross it fails the
// file in its own name ("Cannot resize to {w}x{h}: ", or the encoder's prefix)
// with "Memory limit exceeded: {n} bytes at once of at most 536870912". The
// JPEG and WebP encoders take the decoded pixels as they are, converting rows
// as they go, and every raster is dropped once the next exists.
//
// A set `stop` (the batch's cancel flag) ends the file at the next row of the
// resampler or the encoder, or the PNG optimizer's next trial, with the error
// "Cancelled"; nothing is written then.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/output.h"
#include "lib/records.h"
#include "lib/stop_flag.h"

namespace orveth {

// Where a host's batches put their outputs and what an overwrite may replace.
// The defaults are the window's.
struct Placement {
  // Outputs under this folder instead of beside their sources.
  std::optional<OutputTarget> target;
  // An overwrite that would replace a source with a copy of the same format
  // and pixel size that is not smaller keeps the source instead (a success
  // naming the source, its size, saving 0 and kKeptOriginalWarning), unless
  // this is set.
  bool allow_larger = false;
};

// `claims` is the registry of output names in use (see output.h); batches
// pass OutputClaims::process_wide().
FileResult process_file(const FileEntry& entry, const OptimizeOptions& options, bool overwrite,
                        OutputClaims& claims, StopFlag stop = nullptr);

// The same under a host's placement; a set `stop` ends the file early with
// the result "Cancelled" and nothing written.
FileResult process_file_placed(const Placement& placement, const FileEntry& entry,
                               const OptimizeOptions& options, bool overwrite,
                               OutputClaims& claims, StopFlag stop = nullptr);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size the resize step produces for an upright image of `width` x `height`,
// or nullopt when the pixels stay as they are. none: never. exact: max_width x
// max_height, a missing bound keeping that side. fit-within: only when a bound
// is smaller than its side; both sides scaled by the smaller ratio, rounded
// half away from zero, at least 1; never enlarged.
std::optional<PixelSize> resize_target(std::uint32_t width, std::uint32_t height,
                                       const OptimizeOptions& options);

// What one file is expected to hold in memory at its peak, from the size its
// header announces (no pixel is decoded; the entry's size when the header
// cannot be read): its pixel buffers, the decoded raster and the resized one
// at four bytes a pixel, which the per-file budget caps at kMaxRasterBytes,
// and the output, as large as its raster for PNG and a quarter of that for
// the lossy formats. For the batch to decide how many files may run at once.
std::uint64_t memory_estimate(const FileEntry& entry, const OptimizeOptions& options);

}  // namespace orveth
