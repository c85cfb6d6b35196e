#include "frontends/gtk/process_component.h"

#include <limits>
#include <string>
#include <vector>

#include "frontends/gtk/main_thread.h"

namespace orveth::gtk_host {
namespace {

// Ends the loop once the reply to the page has been sent.
void end_loop(Host& host, int status) {
  host.exit_status = status;
  on_main_thread([] { gtk_main_quit(); });
}

class ProcessComponent final : public app::Component {
 public:
  explicit ProcessComponent(Host& host) : host_(host) {}

  std::string_view name() const override { return "process"; }

  bool call(std::string_view command, const Json& args, Resolver& resolve) override {
    if (command == "exit") {
      const auto code = args.is_object() ? args.find("code") : args.end();
      int status = 0;
      if (code != args.end() && !code->is_null()) {
        if (!code->is_number_integer() || *code < std::numeric_limits<int>::min() ||
            *code > std::numeric_limits<int>::max()) {
          resolve(make_error("invalid args `code` for command `exit`: expected an integer"));
          return true;
        }
        status = code->get<int>();
      }
      resolve(std::string("null"));
      end_loop(host_, status);
      return true;
    }
    if (command == "restart") {
      // Another instance of this executable, with the same arguments; GLib
      // closes every descriptor above 2 in the child.
      std::vector<char*> argv;
      for (std::string& arg : host_.argv) argv.push_back(arg.data());
      argv.push_back(nullptr);
      GError* error = nullptr;
      if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr,
                         nullptr, nullptr, &error)) {
        resolve(make_error(std::string("Failed to restart: ") + error->message));
        g_error_free(error);
        return true;
      }
      resolve(std::string("null"));
      end_loop(host_, 0);
      return true;
    }
    return false;
  }

 private:
  Host& host_;
};

}  // namespace

std::unique_ptr<app::Component> make_process_component(Host& host) {
  return std::make_unique<ProcessComponent>(host);
}

}  // namespace orveth::gtk_host
