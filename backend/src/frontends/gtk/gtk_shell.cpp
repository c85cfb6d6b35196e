#include "frontends/gtk/gtk_shell.h"

#include <optional>
#include <utility>
#include <vector>

#include "frontends/gtk/dialog_component.h"
#include "frontends/gtk/main_thread.h"
#include "frontends/gtk/process_component.h"
#include "frontends/gtk/window.h"
#include "lib/fatal.h"

namespace orveth::gtk_host {
namespace {

class GtkShellApp final : public app::ShellApp {
 public:
  GtkShellApp(std::shared_ptr<Host> host, app::Context context, app::InvocationRouter router,
              app::SetupStep setup)
      : host_(std::move(host)),
        context_(std::move(context)),
        router_(std::move(router)),
        setup_(std::move(setup)) {}

  Status register_component(std::unique_ptr<app::Component> component) override {
    return router_.add(std::move(component));
  }

  Result<int> run() override {
    // Once the loop runs: the window, then the setup step, before the loop
    // delivers anything from the page.
    on_main_thread([this] {
      create_window(*host_, context_, router_);
      if (auto ready = setup_(*this); !ready) {
        setup_error_ = ready.error();
        gtk_main_quit();
      }
    });
    gtk_main();
    if (setup_error_) return make_error(*setup_error_);
    return host_->exit_status;
  }

 private:
  std::shared_ptr<Host> host_;
  const app::Context context_;
  app::InvocationRouter router_;
  app::SetupStep setup_;
  std::optional<std::string> setup_error_;
};

class GtkShellBuilder final : public app::ShellBuilder {
 public:
  explicit GtkShellBuilder(std::shared_ptr<Host> host) : host_(std::move(host)) {}

  std::unique_ptr<app::Component> dialog_component() override {
    return make_dialog_component(*host_);
  }
  std::unique_ptr<app::Component> process_component() override {
    return make_process_component(*host_);
  }

  EventSink event_sink() override {
    return [host = host_](std::string_view name, std::string_view payload) {
      on_main_thread([host, event = app::PageEvent{std::string(name), std::string(payload)}] {
        emit_to_page(*host, event);
      });
    };
  }

  void register_component(std::unique_ptr<app::Component> component) override {
    components_.push_back(std::move(component));
  }
  void set_setup(app::SetupStep setup) override { setup_ = std::move(setup); }
  void set_command_handler(app::CommandHandler handler) override { handler_ = std::move(handler); }

  Result<std::unique_ptr<app::ShellApp>> build(app::Context context) override {
    app::InvocationRouter router(context.permissions, std::move(handler_));
    for (auto& component : components_) {
      if (auto ready = router.add(std::move(component)); !ready) return make_error(ready.error());
    }
    return std::unique_ptr<app::ShellApp>(std::make_unique<GtkShellApp>(
        host_, std::move(context), std::move(router), std::move(setup_)));
  }

 private:
  std::shared_ptr<Host> host_;
  std::vector<std::unique_ptr<app::Component>> components_;
  app::SetupStep setup_;
  app::CommandHandler handler_;
};

// The executable's path as it is now: after an update replaced the bundle,
// a restart must start the new file, not the one still mapped.
std::string executable_path(const char* fallback) {
  gchar* path = g_file_read_link("/proc/self/exe", nullptr);
  std::string text = path ? path : fallback;
  g_free(path);
  return text;
}

// GTK's accessibility bridge, and WebKit's in the web process, look for the
// accessibility bus through the session bus, and say on stderr when they find
// none. Where there is neither an accessibility bus address nor a session bus
// (no address, no socket at the usual place), no assistive technology can
// reach the window either, so both are left off through their own switches
// (NO_AT_BRIDGE; WEBKIT_A11Y_BUS_ADDRESS empty: no bus) and the start stays
// quiet. Values the user set are kept.
void leave_out_unreachable_accessibility_bridge() {
  if (g_getenv("AT_SPI_BUS_ADDRESS") || g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
  const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
  if (runtime_dir) {
    gchar* socket = g_build_filename(runtime_dir, "bus", nullptr);
    const bool has_bus = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (has_bus) return;
  }
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", FALSE);
}

}  // namespace

std::unique_ptr<app::ShellBuilder> new_shell(int argc, char** argv) {
  g_set_prgname("orveth");
  // Before GTK starts, while the program runs no thread of its own.
  leave_out_unreachable_accessibility_bridge();
  if (!gtk_init_check(nullptr, nullptr)) fatal("the window system cannot be reached (no display)");
  auto host = std::make_shared<Host>();
  host->argv.push_back(executable_path(argv[0]));
  for (int i = 0; i < argc; ++i) host->argv.emplace_back(argv[i]);
  return std::make_unique<GtkShellBuilder>(std::move(host));
}

}  // namespace orveth::gtk_host
