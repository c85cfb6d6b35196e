// bare_webview: the start-up benchmark's peer — a plain GTK window holding a
// WebKitGTK web view with its default settings, the same size as Orveth's,
// loading an empty page. Writes "page loaded" to standard error when the load
// has finished (as Orveth's test build does) and runs until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 750);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::fputs("page loaded\n", stderr);
                     std::fflush(stderr);
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[]() { gtk_main_quit(); }), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title></title>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
