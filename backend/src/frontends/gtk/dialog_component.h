// The "dialog" component: native dialogs for the page, parented to the window.
//   open    {options: {multiple?, directory?, title?, filters?: [{name, extensions}]}}
//           → null when cancelled, a path, or (multiple) a list of paths
//   save    {options: {title?, filters?}} → null or a path
//   message {message, title?} → null          (an OK box)
//   ask     {message, title?} → true / false  (Yes / No)
//   confirm {message, title?} → true / false  (OK / Cancel)
// Every key marked "?" may be left out or null. Texts are bounded: a title at
// most 1024 bytes, a message 16384, a filter's name or extension 1024. A
// wrongly typed or too long value is refused with "invalid args `{key}` for
// command `{command}`: {detail}" (dispatch/arguments.h), the detail as
// lib/json.h describes it ("invalid length 5000000, expected a string of at
// most 16384 bytes").
// Dialogs do not block the loop: each answers when the user closes it. The
// page's own alert() and confirm() show the same native message and confirm
// boxes (see connect_script_dialogs).
#pragma once

#include <memory>

#include "app/component.h"
#include "frontends/gtk/host.h"

namespace orveth::gtk_host {

std::unique_ptr<app::Component> make_dialog_component(Host& host);

// Shows the page's alert() and confirm() as native dialogs.
void connect_script_dialogs(WebKitWebView* view, Host& host);

}  // namespace orveth::gtk_host
