// libFuzzer target: the update manifest reader never crashes, and a manifest
// it accepts names a package: either platforms, or both `url` and `signature`.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest =
      orveth::updater::parse_update_manifest({reinterpret_cast<const char*>(data), size});
  if (!manifest) return 0;
  if (manifest->version.empty()) std::abort();
  if (!manifest->platforms && (!manifest->url || !manifest->signature)) std::abort();
  const auto package = orveth::updater::choose_package(*manifest, {"linux-x86_64", "linux"});
  if (!manifest->platforms && !package) std::abort();
  return 0;
}
