// The page transport. The shell injects `window.__SHELL__` at document start:
//   invoke(cmd, args)          → Promise of the result; rejects with the error string
//   listen(name, cb)           → Promise of an unlisten function; cb(payload)
//   window.onDragDrop(cb)      → Promise of an unlisten function; cb({type, paths})
//   dialog.open(options)       → invoke("plugin:dialog|open", {options})
//   process.restart(), process.exit(code)
// Invocations come back as JSON text through the script message handler
// "orveth" and are answered through its reply, always on the main thread, as
// {"ok": value} or {"err": text}. Events go to the page as a function call
// with the name and payload as arguments (never spliced into source), and only
// after the page has said it is ready (its load event), again after a reload.
#pragma once

#include <string>
#include <string_view>

#include "app/invocation_router.h"
#include "frontends/gtk/host.h"

namespace orveth::gtk_host {

// Adds the shell script and the message handler to `manager`. `router` and
// `host` must outlive the web view.
void install_bridge(WebKitUserContentManager* manager, Host& host, app::InvocationRouter& router,
                    std::string window_label);

}  // namespace orveth::gtk_host
