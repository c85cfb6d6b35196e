// drag_source: a small window at the top-left corner of the screen that
// offers the files named on its command line as a text/uri-list drag, so a
// window test can perform a real file drop with xdotool (which cannot be a
// drag source itself). Prints "ready" once its window is on screen and exits
// when the drag ends.
//
// usage: drag_source FILE...
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  static std::vector<gchar*> uris;
  for (int i = 1; i < argc; ++i) uris.push_back(g_filename_to_uri(argv[i], nullptr, nullptr));
  uris.push_back(nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), area);

  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint,
                                  guint) { gtk_selection_data_set_uris(data, uris.data()); }),
                   nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[]() { gtk_main_quit(); }), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[]() -> gboolean {
                     std::puts("ready");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[]() { gtk_main_quit(); }), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
