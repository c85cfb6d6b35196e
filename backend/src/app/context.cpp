#include "app/context.h"

namespace orveth::app {

Result<Context> build_context() {
  const std::vector<config::PermissionGrant> grants = config::permission_grants();
  Context context{
      .window = config::main_window(),
      .csp = config::csp_directives(),
      .permissions = PermissionSet(config::kPermissionWindow, grants),
      .pages = page_files(),
      .window_icon = config::window_icon_rgba(),
  };
  if (!find_page_file("/" + context.window.page)) {
    return make_error("the page table has no " + context.window.page);
  }
  return context;
}

}  // namespace orveth::app
