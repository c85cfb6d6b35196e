// The "shell" component: opens an address with the system's handler, for the
// page ("plugin:shell|open" with {"path": address}) and for links the page
// opens in a new window. Only addresses that pass the open rule
// (open_rule.h) are opened, by the system's opener (os::system_opener)
// started without a shell on a thread of its own, so a slow opener never
// holds up the window.
//
// Rejections: "Not allowed to open address {address}"; "Failed to open
// address: {cause}" when the opener cannot start or fails.
#pragma once

#include <string>

#include "app/component.h"

namespace orveth::app {

class ShellOpenComponent final : public Component {
 public:
  std::string_view name() const override { return "shell"; }
  bool call(std::string_view command, const Json& args, Resolver& resolve) override;
};

// Opens `address` when the rule allows it; `done` (may be empty) hears how it went, from
// the opener's thread.
void open_address(std::string address, Resolver done);

}  // namespace orveth::app
