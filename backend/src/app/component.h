// A shell component: a named set of shell commands the page reaches as
// "plugin:NAME|COMMAND" (after the permission check). Hosts provide the
// native ones ("dialog", "process"); the portable ones live beside this file.
#pragma once

#include <string_view>

#include "dispatch/dispatcher.h"
#include "lib/json.h"
#include "lib/result.h"

namespace orveth::app {

class Component {
 public:
  virtual ~Component() = default;

  virtual std::string_view name() const = 0;

  // Called once, when the application is built or the component is
  // registered on a running one. Error: the component cannot work with its
  // settings; the program cannot start.
  virtual Status init() { return {}; }

  // Runs `command`, settling `resolve` exactly once (possibly later, from any
  // thread). Returns false, leaving `resolve` untouched, for a command the
  // component does not implement.
  virtual bool call(std::string_view command, const Json& args, Resolver& resolve) = 0;
};

}  // namespace orveth::app
