// process_file: one image of a batch from source to written output.
//
// Decode (by extension), turn upright by the EXIF orientation, resize, pick the
// encoder from the output extension, name the output, create its folder,
// encode, write atomically and report. Never throws and never aborts the
// batch: every failure is a FileResult with success false and its message.
// Reentrant; many files run at once on the worker pool.
#pragma once

#include "commands/output.h"
#include "lib/records.h"

namespace orveth {

// `claims` is the batch's registry of output names in use (see output.h);
// files of one batch share one.
FileResult process_file(const FileEntry& entry, const OptimizeOptions& options, bool overwrite,
                        OutputClaims& claims);

// Convenience for a single file outside a batch.
FileResult process_file(const FileEntry& entry, const OptimizeOptions& options, bool overwrite);

}  // namespace orveth
