/*
 * Chooses the operating-system, package-kind and architecture names at compile time from the
 * compiler's target macros, so a build for an unlisted target stops with an error, and joins them
 * into the manifest keys.
 */
#include "platform/updater/platform_keys.h"

namespace orveth::updater {
namespace {

#if defined(__APPLE__)
constexpr const char* kOs = "darwin";
constexpr const char* kKind = "app";
#elif defined(__linux__)
constexpr const char* kOs = "linux";
constexpr const char* kKind = "tar";
#else
#error "The updater knows no platform key for this operating system"
#endif

#if defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#else
#error "The updater knows no platform key for this architecture"
#endif

}  // namespace

std::array<std::string, 2> platform_keys() {
  const std::string os_arch = std::string(kOs) + "-" + kArch;
  return {os_arch + "-" + kKind, os_arch};
}

}  // namespace orveth::updater
