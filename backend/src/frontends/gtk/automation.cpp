/*
 * Lets WebDriver automation drive the single web view in the test build, and does nothing in any
 * other build. allow_automation turns on automation for the web context. When a session starts, it
 * names the application with the product name and answers each of the session's create-web-view
 * requests with the host's existing view. close_on_automation_quit destroys the window when that
 * view receives close, so a client's quit ends the program's window. Both register the Host by
 * address, so it must outlive the context and the view.
 */
#include "frontends/gtk/automation.h"

#include "lib/config.h"

namespace orveth::gtk_host {

#ifdef ORVETH_TEST_BUILD

gboolean automation_allowed() {
  return TRUE;
}

void allow_automation(WebKitWebContext* web_context, Host& host) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(
      web_context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        // WebDriver clients ask for this browser name.
        webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // A session asking for a new view gets the host's one view back, so the client drives the
        // same page the user would see.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                           return static_cast<Host*>(data)->view;
                         }),
                         data);
      }),
      &host);
}

void close_on_automation_quit(Host& host) {
  g_signal_connect(host.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto& host = *static_cast<Host*>(data);
                     // Does nothing once the host holds no window.
                     if (host.window) gtk_widget_destroy(host.window);
                   }),
                   &host);
}

#else

gboolean automation_allowed() {
  return FALSE;
}

void allow_automation(WebKitWebContext*, Host&) {}

void close_on_automation_quit(Host&) {}

#endif

}  // namespace orveth::gtk_host
