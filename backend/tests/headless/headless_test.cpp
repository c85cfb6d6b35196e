// Drives the real orveth-headless binary through its standard streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/json.h"
#include "platform/codec/encode.h"
#include "support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using orveth::Json;

namespace {

// The host as a child process: lines in through one pipe, lines out through another.
class Headless {
 public:
  Headless() {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = ORVETH_BIN_DIR "/orveth-headless";
    char* argv[] = {program.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = ::fdopen(in[1], "w");
    from_child_ = ::fdopen(out[0], "r");
  }
  ~Headless() {
    close_input();
    std::fclose(from_child_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  void send(const std::string& line) {
    std::fputs((line + "\n").c_str(), to_child_);
    std::fflush(to_child_);
  }
  void close_input() {
    if (to_child_ != nullptr) std::fclose(to_child_);
    to_child_ = nullptr;
  }
  // The next output line, parsed; null at end of output.
  Json next() {
    char* text = nullptr;
    std::size_t capacity = 0;
    const ssize_t length = ::getline(&text, &capacity, from_child_);
    Json line =
        length > 0 ? Json::parse(std::string(text, static_cast<std::size_t>(length))) : Json();
    std::free(text);
    return line;
  }
  std::vector<Json> rest() {
    std::vector<Json> lines;
    for (Json line = next(); !line.is_null(); line = next()) lines.push_back(std::move(line));
    return lines;
  }
  int exit_code() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  std::FILE* to_child_ = nullptr;
  std::FILE* from_child_ = nullptr;
};

class HeadlessTest : public ::testing::Test {
 protected:
  void write_pngs(int count, std::uint32_t side) {
    orveth::codec::Raster raster{
        .width = side, .height = side, .layout = orveth::codec::PixelLayout::Rgba8};
    raster.pixels.resize(std::size_t{side} * side * 4);
    for (std::size_t i = 0; i < raster.pixels.size(); ++i)
      raster.pixels[i] = static_cast<std::uint8_t>(i * 13 % 251);
    const auto png = orveth::codec::encode_png(raster).value();
    for (int i = 0; i < count; ++i) {
      orveth::test::write_bytes(dir_ / ("img" + std::to_string(i) + ".png"), png);
    }
  }

  static std::string batch_line(int id, const Json& files) {
    Json request = {{"files", files},
                    {"options",
                     {{"format", "jpg"},
                      {"quality", 80},
                      {"resize_mode", "none"},
                      {"png_opt_level", "fast"},
                      {"strip_metadata", true}}},
                    {"output_dir", ""},
                    {"overwrite", false}};
    return Json{{"id", id}, {"cmd", "optimize_batch"}, {"args", {{"request", request}}}}.dump();
  }

  const orveth::test::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(HeadlessTest, AnswersSyncCommandsAndMalformedLinesInOrder) {
  write_pngs(1, 4);
  Headless host;
  host.send(Json{{"id", "a"}, {"cmd", "add_paths"}, {"args", {{"paths", {dir_.native()}}}}}.dump());
  host.send("{not json");
  host.send(R"({"id": [1, 2], "cmd": "Add_paths", "args": {}})");
  host.send(R"({"id": 3, "args": {}})");
  host.send(R"({"id": 4, "cmd": "cancel_batch"})");
  host.close_input();
  const auto lines = host.rest();
  EXPECT_EQ(host.exit_code(), 0);
  ASSERT_EQ(lines.size(), 5u);

  ASSERT_EQ(lines[0]["id"], "a");
  const Json& entries = lines[0]["ok"];
  ASSERT_EQ(entries.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& item : entries[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "filename", "format", "width", "height",
                                            "size"}));
  EXPECT_EQ(entries[0]["filename"], "img0.png");
  EXPECT_EQ(entries[0]["width"], 4);

  EXPECT_TRUE(lines[1]["id"].is_null());
  EXPECT_TRUE(lines[1]["err"].get<std::string>().starts_with("not a JSON value: ")) << lines[1];
  EXPECT_EQ(lines[2], Json::parse(R"({"id": [1, 2], "err": "Command Add_paths not found"})"));
  EXPECT_EQ(lines[3], Json::parse(R"({"id": null, "err": "`cmd` must be a string"})"));
  EXPECT_EQ(lines[4].dump(), R"({"id":4,"ok":null})");
}

TEST_F(HeadlessTest, BatchEventsAndResultAreAwaitedAtEndOfInput) {
  write_pngs(2, 8);
  Headless host;
  host.send(Json{{"id", 1}, {"cmd", "add_paths"}, {"args", {{"paths", {dir_.native()}}}}}.dump());
  const Json added = host.next();
  ASSERT_EQ(added["ok"].size(), 2u) << added;
  host.send(batch_line(2, added["ok"]));
  host.close_input();  // the host must still finish the batch
  const auto lines = host.rest();
  EXPECT_EQ(host.exit_code(), 0);

  std::vector<std::string> order;
  Json answer;
  for (const Json& line : lines) {
    if (line.contains("event")) {
      const std::string name = line["event"];
      order.push_back(name == "file_started" || name == "file_done"
                          ? name + ":" + line["payload"]["id"].get<std::string>()
                          : name);
    } else {
      answer = line;
    }
  }
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order.front(), "batch_started");
  EXPECT_EQ(order.back(), "batch_done");
  for (const Json& entry : added["ok"]) {
    const std::string id = entry["id"];
    const auto started = std::find(order.begin(), order.end(), "file_started:" + id);
    const auto done = std::find(order.begin(), order.end(), "file_done:" + id);
    EXPECT_LT(started, done) << id;
  }
  ASSERT_EQ(answer["id"], 2);
  const Json& batch = answer["ok"];
  EXPECT_EQ(lines[lines.size() - 2]["payload"]["result"],
            batch);  // batch_done just before the answer
  ASSERT_EQ(batch["results"].size(), 2u);
  for (const Json& result : batch["results"]) {
    EXPECT_TRUE(result["success"].get<bool>()) << result;
    EXPECT_TRUE(fs::exists(result["output_path"].get<std::string>()));
  }
  EXPECT_TRUE(batch["total_savings_percent"].is_number_float());
}

TEST_F(HeadlessTest, CancelIsServedWhileABatchRuns) {
  constexpr int kFiles = 120;
  write_pngs(kFiles, 48);
  Headless host;
  host.send(Json{{"id", 1}, {"cmd", "add_paths"}, {"args", {{"paths", {dir_.native()}}}}}.dump());
  const Json added = host.next();
  ASSERT_EQ(added["ok"].size(), static_cast<std::size_t>(kFiles));
  host.send(batch_line(2, added["ok"]));
  std::set<std::string> started;
  for (Json line = host.next(); !line.is_null(); line = host.next()) {
    if (line.value("event", "") == "file_started") {
      started.insert(line["payload"]["id"].get<std::string>());
      break;
    }
  }
  host.send(R"({"id": 3, "cmd": "cancel_batch", "args": {}})");
  host.close_input();

  bool cancel_answered = false;
  Json batch;
  for (const Json& line : host.rest()) {
    if (line.value("event", "") == "file_started")
      started.insert(line["payload"]["id"].get<std::string>());
    if (line.contains("id") && line["id"] == 3) {
      EXPECT_TRUE(batch.is_null()) << "cancel answered after the batch";
      cancel_answered = true;
    }
    if (line.contains("id") && line["id"] == 2) batch = line["ok"];
  }
  EXPECT_EQ(host.exit_code(), 0);
  ASSERT_TRUE(cancel_answered);
  ASSERT_EQ(batch["results"].size(), static_cast<std::size_t>(kFiles));
  std::size_t cancelled = 0;
  for (const Json& result : batch["results"]) {
    if (result["error"] == "Cancelled") {
      ++cancelled;
      EXPECT_EQ(started.count(result["id"].get<std::string>()), 0u);
    }
  }
  EXPECT_GT(cancelled, 0u);
  EXPECT_EQ(cancelled + started.size(), static_cast<std::size_t>(kFiles));
}

}  // namespace
