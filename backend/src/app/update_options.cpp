#include "app/update_options.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace orveth::app {

Result<UpdateEnvironment> parse_update_options(int argc, char** argv) {
  UpdateEnvironment env;
  bool endpoints_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
#ifndef ORVETH_TEST_BUILD
    // A released program serves the compiled-in release server, key and its
    // own bundle only: anyone able to start it could otherwise install a
    // package signed with another key.
    return make_error("unknown option " + std::string(option));
#endif
    if (i + 1 >= argc) return make_error("missing value for " + std::string(option));
    const std::string value = argv[++i];
    if (option == "--update-endpoint") {
      if (!endpoints_given) env.settings.endpoints.clear();
      endpoints_given = true;
      env.settings.endpoints.push_back(value);
    } else if (option == "--update-pubkey") {
      env.settings.pubkey = value;
    } else if (option == "--update-ca-file") {
      env.ca_file = value;
    } else if (option == "--bundle-path") {
      env.bundle_path = value;
    } else if (option == "--update-stall-seconds") {
      char* end = nullptr;
      const long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds < 1) {
        return make_error("--update-stall-seconds needs a whole number of seconds from 1");
      }
      env.limits.stall_seconds = seconds;
    } else {
      return make_error("unknown option " + std::string(option));
    }
  }
  return env;
}

}  // namespace orveth::app
