// Native file drops on the web view, delivered to the page as the window's
// drag-and-drop stream: {"type":"over"} when files are dragged over the
// window, {"type":"leave"} when they leave, {"type":"drop","paths":[…]} with
// the absolute paths when they are dropped.
//
// Only drags from outside the program that offer text/uri-list are taken;
// drags that start inside the page are left to the web view. GTK sends a leave
// right before every drop, so a leave is reported only if no drop follows.
#pragma once

#include "frontends/gtk/host.h"

namespace orveth::gtk_host {

// `host` must outlive the view.
void connect_drag_drop(WebKitWebView* view, Host& host);

}  // namespace orveth::gtk_host
