// Orveth's desktop program: the GTK window shell driven by run_app. The
// release program takes no options; absolute paths among its arguments (the
// desktop entry's %F) reach the page as a drop. The test build also accepts
// the update service's test-only options (app/update_options.h).
#include <span>

#include "app/drop_event.h"
#include "app/run_app.h"
#include "frontends/gtk/gtk_shell.h"
#include "platform/os/heap_reuse.h"

#ifdef ORVETH_TEST_BUILD
#include <cstdio>
#include <vector>

#include "app/update_options.h"
#endif

int main(int argc, char** argv) {
  orveth::os::keep_freed_buffers();
  const std::span<char* const> args(argv + 1, argc > 0 ? argc - 1 : 0);
  orveth::UpdateEnvironment update_env;
#ifdef ORVETH_TEST_BUILD
  // The options and their values, without the files.
  std::vector<char*> options = {argv[0]};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::string_view(args[i]).starts_with("--")) {
      options.push_back(args[i]);
      if (i + 1 < args.size()) options.push_back(args[++i]);
    }
  }
  auto parsed = orveth::app::parse_update_options(static_cast<int>(options.size()), options.data());
  if (!parsed) {
    std::fprintf(stderr, "orveth: %s\n", parsed.error().c_str());
    return 2;
  }
  update_env = std::move(parsed).value();
#endif
  orveth::app::run_app([argc, argv] { return orveth::gtk_host::new_shell(argc, argv); },
                       std::move(update_env), orveth::app::launch_files(args));
}
