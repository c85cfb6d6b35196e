/*
 * Gathers the window, policy directives, permissions, page table and icon into one Context, and
 * fails with kPageMissing when the window's page has no table entry.
 */
#include "app/context.h"

#include "app/app_messages.h"
#include "lib/fill.h"

namespace orveth::app {

Result<Context> build_context() {
  Context context{
      .window = config::main_window(),
      .csp = config::csp_directives(),
      .permissions = page_permissions(),
      .pages = page_files(),
      .window_icon = window_icon_rgba(),
  };
  // Table keys start with "/" and the window setting is looked up with one prefixed, so a page
  // "index.html" is found as "/index.html".
  if (!find_page_file("/" + context.window.page)) {
    return make_error(fill(kPageMissing, {context.window.page}));
  }
  return context;
}

}  // namespace orveth::app
