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
#pragma once

#include <cstdint>
#include <optional>

#include "commands/output.h"
#include "lib/records.h"

namespace orveth {

// `claims` is the registry of output names in use (see output.h); batches
// pass OutputClaims::process_wide().
FileResult process_file(const FileEntry& entry, const OptimizeOptions& options, bool overwrite,
                        OutputClaims& claims);

// The same with the output placed under `target` instead of beside the source.
FileResult process_file_under(const OutputTarget& target, const FileEntry& entry,
                              const OptimizeOptions& options, bool overwrite, OutputClaims& claims);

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

}  // namespace orveth
