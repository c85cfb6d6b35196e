/*
 * Moves each work item onto the heap and queues it as a one-shot GLib idle source on the default
 * main context; the destroy notify frees the item after it has run.
 */
#include "frontends/gtk/main_thread.h"

#include <glib.h>

namespace orveth::gtk_host {

void on_main_thread(std::function<void()> work) {
  using Work = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace orveth::gtk_host
