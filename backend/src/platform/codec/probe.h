// Header-only probing for intake: which format a file holds and its pixel
// dimensions, without decoding pixels.
//
// Errors: "Cannot open {path}: {cause}", "Cannot guess format for {path}:
// {cause}" and "Cannot read dimensions of {path}: {cause}" (codec_messages.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "lib/result.h"
#include "platform/codec/decode.h"

namespace orveth::codec {

struct Dimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Matches the first bytes of a file (up to 16) against the signature table.
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> head);

// Opens `path`, detects the format from its first 16 bytes (falling back to
// `by_extension`) and reads width and height from the header alone. Errors:
// "Cannot open {}: {}", "Cannot guess format for {}: {}",
// "Cannot read dimensions of {}: {}" (path for display, then the cause).
Result<Dimensions> read_dimensions(const std::filesystem::path& path,
                                   std::optional<ImageFormat> by_extension);

}  // namespace orveth::codec
