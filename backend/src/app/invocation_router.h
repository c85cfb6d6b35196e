// Routes the page's invocations: a shell command ("plugin:NAME|COMMAND") goes
// to its component once the permission set allows it for the calling window;
// any other name goes to the command handler (the dispatcher).
//
// Rejections of shell commands:
//   outside the permission set (or from another window): "{c}.{cmd} not allowed on window {w}"
//   granted, but no registered component implements it: "{c}.{cmd} is not supported by Orveth"
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/component.h"
#include "app/permissions.h"

namespace orveth::app {

using CommandHandler = std::function<void(std::string_view name, Json args, Resolver resolve)>;

class InvocationRouter {
 public:
  InvocationRouter(PermissionSet permissions, CommandHandler handler);

  // Initialises the component and, when that succeeds, routes its name to it.
  Status add(std::unique_ptr<Component> component);

  bool has(std::string_view component) const;

  void route(std::string_view window, std::string_view name, Json args, Resolver resolve);

 private:
  PermissionSet permissions_;
  CommandHandler handler_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace orveth::app
