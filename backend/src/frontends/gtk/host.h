// What the GTK shell's parts share: the window, its web view, the events
// waiting for the page and the exit status the loop ends with. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app/event_queue.h"

namespace orveth::gtk_host {

struct Host {
  std::vector<std::string> argv;  // the program's own, for a restart
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  app::EventQueue events;
  int exit_status = 0;
};

// Offers an event to the page: delivered now when the page is ready, else
// held until it is. Main thread only.
void emit_to_page(Host& host, app::PageEvent event);

}  // namespace orveth::gtk_host
