/*
 * Tests the dispatcher by issuing commands with JSON arguments and checking each settled result,
 * the error text the host would see, and the events emitted. The DispatchTest fixture wraps the
 * dispatcher's callback in a blocking call() and records every event name through a sink that also
 * checks the payload is JSON. A second group runs update checks against a loopback listener that
 * queues connections but never accepts them. That group proves a batch still finishes while those
 * checks hang, and that the checks settle once the listener closes.
 */
#include "dispatch/dispatcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/updater/bundle_marker.h"
#include "support/test_support.h"

using namespace orveth;

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  // The sink takes mutex_ before appending because events() may read events_ from the test thread
  // while the dispatcher is emitting; every payload must parse as JSON.
  DispatchTest()
      : dispatcher_(state_, UpdateEnvironment{},
                    [this](std::string_view name, std::string_view payload) {
                      EXPECT_TRUE(Json::accept(payload)) << payload;
                      std::lock_guard lock(mutex_);
                      events_.emplace_back(name);
                    }) {}

  // Dispatches and waits for the settlement; checks that it came exactly once.
  // A value comes back as the JSON text the host receives.
  Result<std::string> call(std::string_view name, const Json& args) {
    // The promise and counter are shared so the callback stays valid if it is invoked after call()
    // returns; only the first settlement fulfils the promise, since a second set_value on a
    // std::promise throws, and the count exposes any extra settlement.
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto settled = std::make_shared<std::atomic<int>>(0);
    dispatcher_.dispatch(name, args, [promise, settled](Result<std::string> result) {
      if (settled->fetch_add(1) == 0) promise->set_value(std::move(result));
    });
    Result<std::string> result = promise->get_future().get();
    // Waiting for the dispatcher to go idle before reading the count gives a duplicate settlement
    // time to arrive.
    dispatcher_.wait_idle();
    EXPECT_EQ(settled->load(), 1) << name;
    return result;
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The file list is empty, so a format the reader accepts yields an empty batch and a rejected
  // one yields an argument error.
  static Json request_with_format(const char* format) {
    return Json::parse(R"({"request": {"files": [], "options": {"format": ")" +
                       std::string(format) +
                       R"(", "quality": 80, "resize_mode": "none", "png_opt_level": "fast",
                       "strip_metadata": true}, "output_dir": "", "overwrite": false}})");
  }

  AppState state_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  // Members initialise in declaration order, so state_, mutex_ and events_ exist before the
  // dispatcher that uses them, and the dispatcher is destroyed first.
  Dispatcher dispatcher_;
};

TEST_F(DispatchTest, RejectsUnknownNamesAndUnreadableArguments) {
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  // Command names match exactly, so case and spelling matter. Null arguments count as a missing
  // key, and each argument error names the key and the command.
  const Case cases[] = {
      {"Add_paths", Json::object({{"paths", Json::array()}}), "Command Add_paths not found"},
      {"optimise_batch", Json::object(), "Command optimise_batch not found"},
      {"add_paths", Json::object(),
       "invalid args `paths` for command `add_paths`: command add_paths missing required key "
       "paths"},
      {"add_paths", nullptr,
       "invalid args `paths` for command `add_paths`: command add_paths missing required key "
       "paths"},
      {"add_paths", Json::object({{"paths", "a.png"}}),
       "invalid args `paths` for command `add_paths`: invalid type: string \"a.png\", expected a "
       "sequence"},
      {"open_in_folder", Json::object({{"folder", "/"}}),
       "invalid args `path` for command `open_in_folder`: command open_in_folder missing required "
       "key path"},
      {"optimize_batch", Json::object(),
       "invalid args `request` for command `optimize_batch`: command optimize_batch missing "
       "required key request"},
      {"optimize_batch", request_with_format("jpeg"),
       "invalid args `request` for command `optimize_batch`: unknown variant `jpeg`, expected one "
       "of "
       "`keep`, `jpg`, `png`, `webp`, `avif`"},
  };
  for (const Case& c : cases) {
    const auto result = call(c.name, c.args);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error);
  }
  // Rejected calls must emit no events at all.
  EXPECT_TRUE(events().empty());
}

TEST_F(DispatchTest, SyncCommandsIgnoreExtraKeys) {
  // The unknown key "extra" is ignored, and an empty path list answers with an empty JSON array.
  const auto added = call("add_paths", Json::object({{"paths", Json::array()}, {"extra", 1}}));
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, "[]");

  // The flag is cleared first, so the check below shows that cancel_batch set it.
  state_.cancel_flag->store(false);
  const auto cancelled = call("cancel_batch", Json::object({{"now", true}}));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "null");
  EXPECT_TRUE(state_.cancel_flag->load());

  ::setenv("HOME", "/home/ann/", 1);
  // HOME ends in a slash, yet the expected path has a single slash before Pictures/Orveth, so the
  // join must not double it.
  const auto folder = call("get_default_output_dir", Json::object({{"unused", "x"}}));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, R"("/home/ann/Pictures/Orveth")");
}

TEST_F(DispatchTest, OptimizeBatchRunsAsyncAndClearsAnEarlierCancel) {
  // This leaves the cancel flag set; the batch that follows must clear it when it starts.
  ASSERT_TRUE(call("cancel_batch", Json::object()));
  const auto result = call("optimize_batch", request_with_format("keep"));
  ASSERT_TRUE(result) << result.error();
  // With no files, both totals are 0 and the savings percent is still written as the float 0.0.
  EXPECT_EQ(*result,
            R"({"results":[],"total_original":0,"total_output":0,"total_savings_percent":0.0})");
  // Exactly two events, in this order, for an empty batch.
  EXPECT_EQ(events(), (std::vector<std::string>{"batch_started", "batch_done"}));
  EXPECT_FALSE(state_.cancel_flag->load());
}

}  // namespace

namespace {

// A loopback port that takes connections into its backlog and never answers:
// a release server that hangs for as long as the socket stays open.
class SilentServer {
 public:
  // The zero-filled address asks for port 0, so the kernel picks a free loopback port that
  // getsockname reads back; the backlog of 64 holds all eight checks' connections.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(); }
  // Resets every waiting connection.
  void close() {
    // fd_ becomes -1 so the destructor does not close the descriptor a second time after an
    // explicit close().
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(DispatchUpdates, HangingChecksDoNotHoldUpABatch) {
  SilentServer server;
  // A marked bundle, so that each check reaches the server instead of being
  // refused for want of a bundle to update.
  const orveth::test::TempDir bundle;
  // The marker file is written inside the bundle folder that env.bundle_path names below.
  orveth::test::write_file(bundle / std::string(orveth::updater::kBundleMarker),
                           orveth::updater::bundle_marker_text());
  UpdateEnvironment env;
  // An https endpoint on the silent port, so each check connects and then waits on a handshake
  // that never comes.
  env.settings.endpoints = {"https://127.0.0.1:" + std::to_string(server.port()) + "/u.json"};
  env.bundle_path = bundle.path();
  AppState state;
  Dispatcher dispatcher(state, env, [](std::string_view, std::string_view) {});

  // More hanging checks than the runtime has threads.
  std::atomic<int> checks_settled = 0;
  for (int i = 0; i < 8; ++i) {
    dispatcher.dispatch("check_for_update", Json::object(),
                        [&](Result<std::string>) { ++checks_settled; });
  }
  std::promise<Result<std::string>> batch;
  dispatcher.dispatch(
      "optimize_batch",
      Json::parse(R"({"request": {"files": [], "options": {"format": "keep", "quality": 80,
        "resize_mode": "none", "png_opt_level": "fast", "strip_metadata": true},
        "output_dir": "", "overwrite": false}})"),
      [&](Result<std::string> result) { batch.set_value(std::move(result)); });
  auto answer = batch.get_future();
  // A liveness bound, not a speed target: the checks hang until the server closes.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The batch answered while every check was still pending, so hanging checks do not occupy what
  // the batch needs.
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(checks_settled.load(), 0);

  // Closing the listener ends the pending connections, so every check can now settle; the callback
  // ignores whether it failed.
  server.close();
  dispatcher.wait_idle();
  // All eight settle once the dispatcher is idle.
  EXPECT_EQ(checks_settled.load(), 8);
}

}  // namespace
