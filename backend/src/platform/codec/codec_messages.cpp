#include "platform/codec/codec_messages.h"

#include <array>

#include "platform/codec/decode.h"

namespace orveth::codec {

namespace {

std::string join(std::string_view a, std::string_view b, std::string_view c) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size());
  text.append(a).append(b).append(c);
  return text;
}

}  // namespace

std::string unsupported_format_message(std::string_view format_name) {
  return join("The image format ", format_name, " is not supported");
}

std::string unknown_extension_message(std::string_view extension) {
  return join("The file extension \"", extension, "\" was not recognized as an image format");
}

std::string raster_limit_message() {
  return join("The image exceeds the decoding limit of ", std::to_string(kMaxRasterBytes),
              " bytes");
}

std::string damaged_message(std::string_view format_name, std::string_view detail) {
  return join(join("The ", format_name, " data is damaged: "), detail, "");
}

std::string webp_step_message(std::string_view step, int error_code) {
  if (error_code == 0) return join("WebP encoding failed: ", step, ": no error code");
  // Names of libwebp's WebPEncodingError values, in enum order.
  static constexpr std::array<std::string_view, 11> kNames = {
      "ok",
      "out of memory",
      "bitstream out of memory",
      "null parameter",
      "invalid configuration",
      "bad dimension",
      "partition0 overflow",
      "partition overflow",
      "bad write",
      "file too big",
      "user abort",
  };
  const std::string_view name =
      error_code >= 0 && static_cast<std::size_t>(error_code) < kNames.size() ? kNames[error_code]
                                                                              : "unknown";
  return join(join("WebP encoding failed: ", step, ": error code "), std::to_string(error_code),
              join(" (", name, ")"));
}

std::string probe_open_message(std::string_view path, std::string_view cause) {
  return join(join("Cannot open ", path, ": "), cause, "");
}

std::string probe_guess_message(std::string_view path, std::string_view cause) {
  return join(join("Cannot guess format for ", path, ": "), cause, "");
}

std::string probe_dimensions_message(std::string_view path, std::string_view cause) {
  return join(join("Cannot read dimensions of ", path, ": "), cause, "");
}

}  // namespace orveth::codec
