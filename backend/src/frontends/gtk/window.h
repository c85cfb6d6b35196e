// Creates the configured window and its web view: the page's scheme and
// policy, the shell bridge, native drops and script dialogs, the navigation
// lock (nothing but the page's own origin loads in the window; links to a new
// window that pass the open rule go to the system's handler when the "shell"
// component is active), the web process sandbox, the context menu off in
// release builds, and a reload after the web process has died.
#pragma once

#include "app/context.h"
#include "app/invocation_router.h"
#include "frontends/gtk/host.h"

namespace orveth::gtk_host {

// Fills host.window and host.view and loads the page. `context`, `router`
// and `host` must outlive the window.
void create_window(Host& host, const app::Context& context, app::InvocationRouter& router);

}  // namespace orveth::gtk_host
