// The "process" component: the page ends the program or restarts it.
//   exit    {code?: integer} → the loop ends and the process exits with `code` (default 0)
//   restart {}               → a new instance is started, then this one ends with status 0
// Both answer null before the loop ends. A restart that cannot start the new
// instance fails with "Failed to restart: {cause}" and the program keeps running.
#pragma once

#include <memory>

#include "app/component.h"
#include "frontends/gtk/host.h"

namespace orveth::gtk_host {

std::unique_ptr<app::Component> make_process_component(Host& host);

}  // namespace orveth::gtk_host
