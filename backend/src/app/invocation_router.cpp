/*
 * Owns the initialised components and sends each page invocation either to the command handler or,
 * once the permission set allows it, to a component with a matching name that accepts the command;
 * every other outcome is answered with an error through the resolver.
 */
#include "app/invocation_router.h"

#include <utility>

#include "app/app_messages.h"
#include "lib/fill.h"

namespace orveth::app {

InvocationRouter::InvocationRouter(PermissionSet permissions, CommandHandler handler)
    : permissions_(std::move(permissions)), handler_(std::move(handler)) {}

Status InvocationRouter::add(std::unique_ptr<Component> component) {
  // A component whose init fails is never stored; its error is prefixed with its name, as in
  // "updater: {error}".
  if (auto ready = component->init(); !ready) {
    return make_error(fill(kComponentFailed, {component->name(), ready.error()}));
  }
  components_.push_back(std::move(component));
  return {};
}

bool InvocationRouter::has(std::string_view name) const {
  for (const auto& component : components_) {
    if (component->name() == name) return true;
  }
  return false;
}

void InvocationRouter::route(std::string_view window, std::string_view name, Json args,
                             Resolver resolve) {
  const auto shell_command = parse_shell_command(name);
  // Names that are not of the shell form bypass the permission check and go to the handler
  // unchanged.
  if (!shell_command) return handler_(name, std::move(args), std::move(resolve));
  if (!permissions_.allows(window, *shell_command)) {
    return resolve(make_error(refused_text(*shell_command, window)));
  }
  for (const auto& component : components_) {
    // Components may share a name: a false from call moves on to the next one, and since call
    // takes args as const, each candidate sees the same value.
    if (component->name() == shell_command->component &&
        component->call(shell_command->command, args, resolve)) {
      return;
    }
  }
  // Reached when no component has the name or none implements the command.
  resolve(make_error(not_supported_text(*shell_command)));
}

}  // namespace orveth::app
