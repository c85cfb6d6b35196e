// Orveth's desktop program: the GTK window shell driven by run_app. The
// release program takes no options; the test build accepts the update
// service's test-only options (app/update_options.h).
#include "app/run_app.h"
#include "frontends/gtk/gtk_shell.h"

#ifdef ORVETH_TEST_BUILD
#include <cstdio>

#include "app/update_options.h"
#endif

int main(int argc, char** argv) {
  orveth::UpdateEnvironment update_env;
#ifdef ORVETH_TEST_BUILD
  auto options = orveth::app::parse_update_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "orveth: %s\n", options.error().c_str());
    return 2;
  }
  update_env = std::move(options).value();
#endif
  orveth::app::run_app([argc, argv] { return orveth::gtk_host::new_shell(argc, argv); },
                       std::move(update_env));
}
