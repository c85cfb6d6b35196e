// WebDriver automation, in the test build only (ORVETH_TEST_BUILD): the web
// context accepts automation sessions, the one web view is handed to them,
// and the client's quit closes the window. In any other build these do nothing.
#pragma once

#include "frontends/gtk/host.h"

namespace orveth::gtk_host {

gboolean automation_allowed();

void allow_automation(WebKitWebContext* web_context, Host& host);

// Closes the window when an automation client asks the view to close.
void close_on_automation_quit(Host& host);

}  // namespace orveth::gtk_host
