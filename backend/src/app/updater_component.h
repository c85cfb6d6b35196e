// The "updater" component, registered by the setup step: the page's shell
// commands "check" and "download_and_install" run the program's update
// commands (check_for_update, download_and_install) through the command
// handler. Separate download and install steps are not offered: the update
// service verifies and installs in the same step it downloads.
//
// init() fails when the update settings cannot be used (no endpoint, an
// unreadable version), with the update service's text.
#pragma once

#include "app/component.h"
#include "app/invocation_router.h"
#include "commands/update.h"

namespace orveth::app {

class UpdaterComponent final : public Component {
 public:
  UpdaterComponent(UpdateEnvironment env, CommandHandler handler);

  std::string_view name() const override { return "updater"; }
  Status init() override;
  bool call(std::string_view command, const Json& args, Resolver& resolve) override;

 private:
  const UpdateEnvironment env_;
  const CommandHandler handler_;
};

}  // namespace orveth::app
