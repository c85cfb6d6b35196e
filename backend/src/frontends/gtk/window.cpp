/*
 * Builds the one web view and its top-level window from the configured settings and wires the
 * view's signals. create_window sets up a sandboxed web context with the page scheme, a content
 * manager with the bridge, and settings. It then connects the policy, crash, load and dialog
 * handlers, and only after the view sits in the window does it load the page. The decide-policy
 * handler owns a small Policy record; load-changed reads the Host directly.
 */
#include "frontends/gtk/window.h"

#include <cstdio>

#include "app/shell_open.h"
#include "frontends/gtk/automation.h"
#include "frontends/gtk/bridge.h"
#include "frontends/gtk/dialog_component.h"
#include "frontends/gtk/drag_drop.h"
#include "frontends/gtk/page_scheme.h"

namespace orveth::gtk_host {
namespace {

// A heap record handed to decide-policy so the handler can reach the router; it holds the router
// by reference and does not own it.
struct Policy {
  app::InvocationRouter& router;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Returning FALSE leaves response decisions to WebKit's default handling; only navigation and
  // new-window actions are decided here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(
      webkit_navigation_policy_decision_get_navigation_action(navigation));
  const std::string uri = webkit_uri_request_get_uri(request);
  // Only same-window navigations to the page origin go ahead; every other case, a new-window
  // request to the page origin included, ends in ignore below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_address(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      static_cast<Policy*>(data)->router.has("shell")) {
    app::open_address(uri, nullptr);  // refused quietly unless the open rule allows it
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  // A termination requested through the API is expected and gets no reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Any reason besides a crash is printed as running out of memory.
  std::fprintf(stderr, "orveth: the page's web process %s; reloading the page\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
  webkit_web_view_reload(view);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document: its listeners are not registered yet.
  if (event == WEBKIT_LOAD_STARTED) static_cast<Host*>(data)->events.page_loading();
#ifdef ORVETH_TEST_BUILD
  // The start-up benchmark times the program up to this line.
  if (event == WEBKIT_LOAD_FINISHED) {
    // The line is flushed at once so a reader of stderr sees it as soon as the load finishes.
    std::fputs("orveth: page loaded\n", stderr);
    std::fflush(stderr);
  }
#endif
}

GdkPixbuf* window_icon(const app::Context& context) {
  // The buffer is side × side RGBA pixels of 4 bytes each, so a row is side * 4 bytes; with null
  // destroy arguments the pixbuf borrows context.window_icon, which must outlive it.
  constexpr int side = static_cast<int>(app::kWindowIconSide);
  return gdk_pixbuf_new_from_data(context.window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, side,
                                  side, side * 4, nullptr, nullptr);
}

}  // namespace

void create_window(Host& host, const app::Context& context, app::InvocationRouter& router) {
  const config::WindowSettings& settings = context.window;

  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  register_page_scheme(web_context, context);
  allow_automation(web_context, host);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, host, router, settings.label);

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(web_settings, TRUE);
#endif

  // The view takes its own references to the web context, content manager and settings, so the
  // three local references are dropped just after.
  host.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
      web_settings, "is-controlled-by-automation", automation_allowed(), nullptr));
  g_object_unref(web_settings);
  g_object_unref(content);
  g_object_unref(web_context);

  // The destroy notify frees the Policy when the handler is disconnected, as happens when the view
  // is finalised.
  g_signal_connect_data(
      host.view, "decide-policy", G_CALLBACK(on_decide_policy), new Policy{router},
      [](gpointer p, GClosure*) { delete static_cast<Policy*>(p); }, GConnectFlags(0));
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);
  // The Host is passed as a raw pointer, so it must outlive the view.
  g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
  // No error page: WebKit's would be a scriptable document under the failed
  // address. The view keeps what it showed.
  g_signal_connect(host.view, "load-failed", G_CALLBACK(+[]() -> gboolean { return TRUE; }),
                   nullptr);
#ifdef NDEBUG
  // Returning TRUE from context-menu stops the menu from showing; this handler is connected in
  // release builds only.
  g_signal_connect(host.view, "context-menu", G_CALLBACK(+[]() -> gboolean { return TRUE; }),
                   nullptr);
#endif
  if (settings.drag_drop) connect_drag_drop(host.view, host);
  connect_script_dialogs(host.view, host);
  close_on_automation_quit(host);

  host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(host.window);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.inner_size.width, settings.inner_size.height);
  // Zero-initialised so the unused max fields stay 0; with max_inner_size empty, only
  // GDK_HINT_MIN_SIZE is passed and GDK ignores the max fields.
  GdkGeometry limits{};
  limits.min_width = settings.min_inner_size.width;
  limits.min_height = settings.min_inner_size.height;
  auto hints = GDK_HINT_MIN_SIZE;
  if (settings.max_inner_size) {
    limits.max_width = settings.max_inner_size->width;
    limits.max_height = settings.max_inner_size->height;
    hints = GdkWindowHints(hints | GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_geometry_hints(window, nullptr, &limits, hints);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  // Without centring, the window manager chooses the position.
  gtk_window_set_position(window, settings.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  GdkPixbuf* icon = window_icon(context);
  gtk_window_set_icon(window, icon);
  // The window keeps its own reference to the icon, so ours is released.
  g_object_unref(icon);
  // Closing the window ends the main loop as the process component's exit does, but leaves
  // host.exit_status as it is.
  g_signal_connect(host.window, "destroy", G_CALLBACK(+[]() { gtk_main_quit(); }), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.view));
  // The load starts after every handler is connected, so load-changed sees the first LOAD_STARTED
  // and the policy lock covers the first navigation.
  webkit_web_view_load_uri(host.view, page_address(settings.page).c_str());
  if (settings.visible) gtk_widget_show_all(host.window);
  if (settings.focused) gtk_window_present(window);
}

}  // namespace orveth::gtk_host
