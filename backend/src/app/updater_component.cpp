#include "app/updater_component.h"

#include <utility>

#include "platform/updater/updater.h"

namespace orveth::app {

UpdaterComponent::UpdaterComponent(UpdateEnvironment env, CommandHandler handler)
    : env_(std::move(env)), handler_(std::move(handler)) {}

Status UpdaterComponent::init() {
  auto updater =
      updater::make_updater(env_.settings, config::kVersion, env_.ca_file, env_.bundle_path);
  if (!updater) return make_error(updater.error());
  return {};
}

bool UpdaterComponent::call(std::string_view command, const Json& args, Resolver& resolve) {
  if (command == "check") {
    handler_("check_for_update", args, std::move(resolve));
    return true;
  }
  if (command == "download_and_install") {
    handler_("download_and_install", args, std::move(resolve));
    return true;
  }
  return false;
}

}  // namespace orveth::app
