// The command layer's error and warning texts, in one place. Texts ending in
// ": " are prefixes the caller completes with a lower layer's text; "{}" marks
// a placeholder, filled with fill() from lib/fill.h.
#pragma once

#include <string_view>

namespace orveth {

// Batch runner.
inline constexpr std::string_view kCancelledError = "Cancelled";
inline constexpr std::string_view kProcessingThreadFailed = "Processing thread failed: ";
// A file whose processing threw: "Processing failed: out of memory", or the
// exception's own text after the prefix.
inline constexpr std::string_view kFileFailed = "Processing failed: ";

// Image pipeline.
inline constexpr std::string_view kOpenError = "Failed to open image: ";
inline constexpr std::string_view kUnsupportedOutputFormat = "Unsupported output format: ";
// A resize target refused before resampling: "{width}x{height}", the reason.
inline constexpr std::string_view kResizeLimitError = "Cannot resize to {}x{}: {}";
inline constexpr std::string_view kCreateFolderError = "Cannot create output directory: ";
inline constexpr std::string_view kJpegError = "JPEG encode error: ";
inline constexpr std::string_view kPngError = "PNG encode error: ";
// The PNG encoder's refusal of an empty raster, "{width}x{height}".
inline constexpr std::string_view kInvalidDimensions = "Invalid image dimensions: {}x{}";
inline constexpr std::string_view kPngOptError = "pngopt optimization error: ";
// The prefixes the WebP and AVIF encoders' own texts begin with, for a
// failure the pipeline reports in their name (a file past its memory budget).
inline constexpr std::string_view kWebpError = "WebP encoding failed: ";
inline constexpr std::string_view kAvifError = "AVIF encoding failed: ";
inline constexpr std::string_view kWriteError = "Failed to write output: ";
// An overwrite that kept its source because the new copy was not smaller.
inline constexpr std::string_view kKeptOriginalWarning =
    "Kept the original: the optimized file was not smaller";
// Metadata kept on request that could not be written into the encoded output.
inline constexpr std::string_view kMetadataError = "Failed to write metadata: ";

// Output placement.
inline constexpr std::string_view kWriteTempError = "Failed to write temp file: ";
inline constexpr std::string_view kRenameError = "Failed to rename temp to output: ";

// Folder reveal.
inline constexpr std::string_view kOpenFolderFailed = "Failed to open folder: ";
// Follows kOpenFolderFailed: opener, folder, exit status.
inline constexpr std::string_view kLauncherFailed = "Launcher \"{}\" \"{}\" failed with {}";

// Update.
inline constexpr std::string_view kNoUpdateAvailable = "No update available";

}  // namespace orveth
