// libFuzzer target: minisign key and signature reading never crashes. The
// input is the public key's base64, a NUL, the signature's base64, a NUL and
// the signed data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  if (first == std::string_view::npos) return 0;
  const std::size_t second = input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string_view payload = input.substr(second + 1);
  (void)orveth::updater::verify_minisign(
      input.substr(0, first), input.substr(first + 1, second - first - 1),
      {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
  return 0;
}
