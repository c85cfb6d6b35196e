// The codec layer's fixed error texts, in one place. Callers add their own
// prefixes ("Failed to open image: ", "JPEG encode error: " ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orveth::codec {

inline constexpr std::string_view kJpegDimensionsMessage =
    "The Image's dimensions are either too small or too large";
inline constexpr std::string_view kWebpInvalidConfigMessage =
    "WebP encoding failed: invalid configuration";
// An encoder that gave up because its caller's stop flag was set.
inline constexpr std::string_view kStoppedMessage = "Stopped before the end";

// "The image format Avif is not supported"
std::string unsupported_format_message(std::string_view format_name);
inline constexpr std::string_view kUndeterminedFormatMessage =
    "The image format could not be determined";

// "The file extension `.\"xyz\"` was not recognized as an image format": the
// extension quoted and escaped (\", \\, \n, \u{1b}, bytes that are not UTF-8
// as \xFF), behind a dot, in backquotes.
std::string unknown_extension_message(std::string_view extension);
// A raster larger than the decoding limit (kMaxRasterBytes), refused before
// any pixel is allocated.
inline constexpr std::string_view kRasterLimitMessage = "Memory limit exceeded";
// "Memory limit exceeded: {bytes} bytes at once of at most 536870912": the
// buffers one file would hold together, refused before the one that would
// cross the limit is allocated.
std::string memory_budget_message(std::uint64_t bytes);
// A source that is a named pipe, a device or a socket rather than a file.
inline constexpr std::string_view kNotRegularFileMessage = "The path is not a regular file";
// "The file is larger than the source limit: {size} bytes of at most {kMaxSourceBytes}"
std::string source_size_message(std::uint64_t size);
// "Format error decoding Png: {detail}"
std::string damaged_message(std::string_view format_name, std::string_view detail);
// "WebP encoding failed: {step}: error code 5 (bad dimension)", or
// "WebP encoding failed: {step}: no error code" when libwebp set none.
std::string webp_step_message(std::string_view step, int error_code);
// "Cannot open {path}: {cause}" and the two other probe forms.
std::string probe_open_message(std::string_view path, std::string_view cause);
std::string probe_guess_message(std::string_view path, std::string_view cause);
std::string probe_dimensions_message(std::string_view path, std::string_view cause);

}  // namespace orveth::codec
