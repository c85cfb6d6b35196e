#include "frontends/gtk/process_component.h"

#include <limits>
#include <string>
#include <vector>

#include "dispatch/arguments.h"
#include "frontends/gtk/main_thread.h"

namespace orveth::gtk_host {
namespace {

// The exit status, as an int; the text is the detail this command has always
// answered with.
Result<int> read_exit_code(const Json& value) {
  if (!value.is_number_integer() || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max()) {
    return make_error("expected an integer");
  }
  return value.get<int>();
}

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
      auto code = optional_argument(args, command, "code", &read_exit_code);
      if (!code) {
        resolve(make_error(code.error()));
        return true;
      }
      resolve(std::string("null"));
      end_loop(host_, code->value_or(0));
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
