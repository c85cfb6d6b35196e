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

}  // namespace

std::unique_ptr<app::ShellBuilder> new_shell(int argc, char** argv) {
  g_set_prgname("orveth");
  if (!gtk_init_check(nullptr, nullptr)) fatal("the window system cannot be reached (no display)");
  auto host = std::make_shared<Host>();
  host->argv.push_back(executable_path(argv[0]));
  for (int i = 0; i < argc; ++i) host->argv.emplace_back(argv[i]);
  return std::make_unique<GtkShellBuilder>(std::move(host));
}

}  // namespace orveth::gtk_host
