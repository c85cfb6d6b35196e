#include "app/updater_component.h"

#include <utility>

#include "platform/updater/semver.h"
#include "platform/updater/updater.h"

namespace orveth::app {

UpdaterComponent::UpdaterComponent(UpdateEnvironment env, CommandHandler handler)
    : env_(std::move(env)), handler_(std::move(handler)) {}

// The bundle to replace is looked up when an update is installed, not here: a
// program run from its build folder has none and must still start.
Status UpdaterComponent::init() {
  if (env_.settings.endpoints.empty()) return make_error(std::string(updater::kNoEndpoints));
  auto version = updater::parse_version(config::kVersion);
  if (!version) return make_error(version.error());
  return {};
}

// Neither command reads an argument, so the page's arguments are not passed on
// (nor copied).
bool UpdaterComponent::call(std::string_view command, const Json&, Resolver& resolve) {
  if (command == "check") {
    handler_("check_for_update", Json::object(), std::move(resolve));
    return true;
  }
  if (command == "download_and_install") {
    handler_("download_and_install", Json::object(), std::move(resolve));
    return true;
  }
  return false;
}

}  // namespace orveth::app
