/*
 * Files the open rule refuses are answered at once on the caller's thread. Allowed ones start the
 * system opener on a detached thread, and the resolver hears the outcome from there. The component
 * takes only "open": it reads the "path" argument and returns false for any other command.
 */
#include "app/shell_open.h"

#include <thread>
#include <utility>

#include "app/app_messages.h"
#include "app/open_rule.h"
#include "dispatch/arguments.h"
#include "lib/fill.h"
#include "platform/os/spawn.h"
#include "platform/os/system_opener.h"

namespace orveth::app {

void open_address(std::string address, Resolver done) {
  if (!may_open_address(address)) {
    if (done) done(make_error(fill(kOpenRefused, {address})));
    return;
  }
  // The thread is detached, so the address and resolver are moved into it and outlive this call.
  std::thread([address = std::move(address), done = std::move(done)] {
    auto ran = os::run_program(std::string(os::system_opener()), address);
    if (!done) return;
    if (!ran) return done(make_error(fill(kOpenFailed, {ran.error()})));
    if (!ran->success()) return done(make_error(fill(kOpenFailed, {ran->text()})));
    // A successful open resolves with the JSON text null.
    done(std::string("null"));
  }).detach();
}

bool ShellOpenComponent::call(std::string_view command, const Json& args, Resolver& resolve) {
  if (command != "open") return false;
  auto path = argument(args, "open", "path", &read_string);
  if (!path) {
    resolve(make_error(path.error()));
    return true;
  }
  open_address(std::move(path).value(), std::move(resolve));
  return true;
}

}  // namespace orveth::app
