/*
 * Tests InvocationRouter with the page permission set. Plain command names go to the handler given
 * at construction, unchecked. "plugin:component|command" names are checked against the window's
 * permissions and then passed to the registered component; those that are granted but that no
 * component handles are answered as not supported. The fixture logs every call that reaches the
 * handler or the fake dialog.
 */
#include "app/invocation_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/permissions.h"
#include "lib/config.h"

using namespace orveth;
using namespace orveth::app;

namespace {

// Implements "open" only; records what reached it.
class FakeDialog final : public Component {
 public:
  explicit FakeDialog(std::vector<std::string>& log) : log_(log) {}
  std::string_view name() const override { return "dialog"; }
  // Returning false declines the command, which the router answers as not supported, as with
  // dialog.save below.
  bool call(std::string_view command, const Json&, Resolver& resolve) override {
    if (command != "open") return false;
    log_.push_back("dialog " + std::string(command));
    resolve(std::string("null"));
    return true;
  }

 private:
  std::vector<std::string>& log_;
};

class FailingComponent final : public Component {
 public:
  std::string_view name() const override { return "updater"; }
  // add reports this error prefixed with the component's name and leaves the component
  // unregistered.
  Status init() override { return make_error("no endpoints"); }
  bool call(std::string_view, const Json&, Resolver&) override { return false; }
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : router_(page_permissions(),
                [this](std::string_view name, Json, Resolver resolve) {
                  log_.push_back("handler " + std::string(name));
                  resolve(std::string("[]"));
                }) {
    EXPECT_TRUE(router_.add(std::make_unique<FakeDialog>(log_)).ok());
  }

  // The settlement: the value's text, or "error: " and the error text.
  std::string route(std::string_view window, std::string_view name) {
    std::optional<std::string> settled;
    int count = 0;
    // count checks that the router settles exactly once; if it never settles, the result reads
    // "unsettled".
    router_.route(window, name, Json::object(), [&](Result<std::string> result) {
      ++count;
      settled = result ? *result : "error: " + result.error();
    });
    EXPECT_EQ(count, 1) << name;
    return settled.value_or("unsettled");
  }

  // Declared before router_ so that it is built before, and destroyed after, the router and the
  // FakeDialog that refers to it.
  std::vector<std::string> log_;
  InvocationRouter router_;
};

}  // namespace

TEST_F(RouterTest, ProgramCommandsGoToTheHandlerUnchecked) {
  EXPECT_EQ(route("main", "add_paths"), "[]");
  // The router passes unknown plain names on too; only the handler can reject them.
  EXPECT_EQ(route("main", "no_such_command"), "[]");  // the dispatcher answers "not found"
  EXPECT_EQ(log_, (std::vector<std::string>{"handler add_paths", "handler no_such_command"}));
}

TEST_F(RouterTest, GrantedShellCommandsReachTheirComponent) {
  EXPECT_EQ(route("main", "plugin:dialog|open"), "null");
  EXPECT_EQ(log_, (std::vector<std::string>{"dialog open"}));
}

TEST_F(RouterTest, CommandsOutsideThePermissionSetAreRefused) {
  struct Case {
    const char* window;
    const char* name;
    const char* error;
  };
  for (const Case& c : {
           Case{"main", "plugin:window|close", "error: window.close not allowed on window main"},
           Case{"main", "plugin:window|set_position",
                "error: window.set_position not allowed on window main"},
           Case{"main", "plugin:window|set_size",
                "error: window.set_size not allowed on window main"},
           Case{"main", "plugin:window|set_title",
                "error: window.set_title not allowed on window main"},
           Case{"main", "plugin:fs|read_file", "error: fs.read_file not allowed on window main"},
           Case{"main", "plugin:dialog|Open", "error: dialog.Open not allowed on window main"},
           Case{"other", "plugin:dialog|open", "error: dialog.open not allowed on window other"},
       }) {
    EXPECT_EQ(route(c.window, c.name), c.error) << c.name;
  }
  EXPECT_TRUE(log_.empty());
}

TEST_F(RouterTest, GrantedButUnimplementedCommandsSayTheyAreNotSupported) {
  EXPECT_EQ(route("main", "plugin:dialog|save"), "error: dialog.save is not supported by Orveth");
  EXPECT_EQ(route("main", "plugin:window|inner_size"),
            "error: window.inner_size is not supported by Orveth");
  // The updater area is granted, but this fixture registers no updater component.
  EXPECT_EQ(route("main", "plugin:updater|check"),
            "error: updater.check is not supported by Orveth");  // not registered here
  // One command of every granted area the program builds nothing for.
  for (const char* name :
       {"app|version", "event|emit_to", "image|rgba", "menu|set_as_windows_menu", "path|join",
        "resources|close", "tray|set_temp_dir_path", "webview|toggle_devtools",
        "window|toggle_maximize", "window|title", "updater|install", "updater|download"}) {
    const std::string text(name);
    // Rewrites "area|command" as "area.command", the form the router's messages use.
    const std::string dotted = text.substr(0, text.find('|')) + "." + text.substr(text.find('|') + 1);
    EXPECT_EQ(route("main", "plugin:" + text), "error: " + dotted + " is not supported by Orveth");
  }
  // minimize is not granted, so it is refused rather than reported as not supported.
  EXPECT_EQ(route("main", "plugin:window|minimize"),
            "error: window.minimize not allowed on window main");
  EXPECT_TRUE(log_.empty());
}

TEST_F(RouterTest, AComponentThatCannotInitialiseIsNotRegistered) {
  auto added = router_.add(std::make_unique<FailingComponent>());
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), "updater: no endpoints");
  EXPECT_FALSE(router_.has("updater"));
  EXPECT_TRUE(router_.has("dialog"));
}

TEST(ShellCommandName, OnlyWellFormedPluginNamesAreShellCommands) {
  auto call = parse_shell_command("plugin:process|restart");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->component, "process");
  EXPECT_EQ(call->command, "restart");
  // A shell command needs the exact lowercase "plugin:" prefix and non-empty names on both sides
  // of '|'.
  for (const char* name : {"add_paths", "plugin:", "plugin:dialog", "plugin:|open",
                           "plugin:dialog|", "Plugin:dialog|open"}) {
    EXPECT_FALSE(parse_shell_command(name)) << name;
  }
}
