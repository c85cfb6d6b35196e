// Drives the real orveth-headless binary through its standard streams.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/json.h"
#include "platform/codec/encode.h"
#include "support/child.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using orveth::Json;

namespace {

// The host as a child process: lines in through one pipe, lines out through another.
class Headless {
 public:
  // Input stays open until close_input(), so a test can send, read replies and send again.
  Headless() : child_({ORVETH_BIN_DIR "/orveth-headless"}, {.keep_input_open = true}) {}

  void send(const std::string& line) { child_.send(line + "\n"); }
  void close_input() { child_.close_input(); }
  // The next output line, parsed; null at end of output.
  Json next() {
    const std::optional<std::string> line = child_.next_line();
    return line ? Json::parse(*line) : Json();
  }
  std::vector<Json> rest() {
    std::vector<Json> lines;
    // Reads until the host closes its output, so callers close input or kill the host first, or
    // this blocks.
    for (Json line = next(); !line.is_null(); line = next()) lines.push_back(std::move(line));
    return lines;
  }
  // Ends the host at once, as a crash or a power cut would.
  void kill_now() {
    child_.signal(SIGKILL);
    // Waiting reaps the killed child, so it cannot outlive the test.
    child_.wait();
  }
  // -1 when wait() gives no exit status.
  int exit_code() { return child_.wait().value_or(-1); }

 private:
  orveth::test::Child child_;
};

class HeadlessTest : public ::testing::Test {
 protected:
  // Bytes follow i*13 mod 251 (i=20 gives 9), a non-flat pattern; one encoding is written count
  // times, so all files are identical.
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
    // The request sits under the "request" key, converting to jpg with no output folder and
    // without overwriting.
    return Json{{"id", id}, {"cmd", "optimize_batch"}, {"args", {{"request", request}}}}.dump();
  }

  const orveth::test::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(HeadlessTest, AnswersSyncCommandsAndMalformedLinesInOrder) {
  write_pngs(1, 4);
  Headless host;
  host.send(Json{{"id", "a"}, {"cmd", "add_paths"}, {"args", {{"paths", {dir_.native()}}}}}.dump());
  // Invalid JSON, so no id can be echoed.
  host.send("{not json");
  // An array id is echoed back as given, with the unknown-command error.
  host.send(R"({"id": [1, 2], "cmd": "Add_paths", "args": {}})");
  // No cmd: the request is rejected as a whole and its id is not echoed.
  host.send(R"({"id": 3, "args": {}})");
  // cancel_batch is accepted with no args key at all.
  host.send(R"({"id": 4, "cmd": "cancel_batch"})");
  host.close_input();
  const auto lines = host.rest();
  EXPECT_EQ(host.exit_code(), 0);
  // One reply per input line, in input order, and the host exits 0 at end of input.
  ASSERT_EQ(lines.size(), 5u);

  ASSERT_EQ(lines[0]["id"], "a");
  const Json& entries = lines[0]["ok"];
  ASSERT_EQ(entries.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& item : entries[0].items()) keys.push_back(item.key());
  // The file entry's keys come out in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "filename", "format", "width", "height",
                                            "size"}));
  EXPECT_EQ(entries[0]["filename"], "img0.png");
  EXPECT_EQ(entries[0]["width"], 4);

  EXPECT_TRUE(lines[1]["id"].is_null());
  EXPECT_TRUE(lines[1]["err"].get<std::string>().starts_with("not a JSON value: ")) << lines[1];
  EXPECT_EQ(lines[2], Json::parse(R"({"id": [1, 2], "err": "Command Add_paths not found"})"));
  EXPECT_EQ(lines[3], Json::parse(R"({"id": null, "err": "`cmd` must be a string"})"));
  // Comparing the dumped text also fixes key order: id before ok.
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
  // A line carrying "event" is an event; the one other line is the batch's answer.
  for (const Json& line : lines) {
    if (line.contains("event")) {
      const std::string name = line["event"];
      // Per-file events are tagged with the file id, so each file's start can be checked against
      // its finish.
      order.push_back(name == "file_started" || name == "file_done"
                          ? name + ":" + line["payload"]["id"].get<std::string>()
                          : name);
    } else {
      answer = line;
    }
  }
  // 6 = batch_started + two files × (file_started, file_done) + batch_done.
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
  // The answer is the last line; the line before it is batch_done, and its payload repeats the
  // same result.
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
  // 120 files of 48×48 so the batch runs long enough to be cancelled partway.
  constexpr int kFiles = 120;
  write_pngs(kFiles, 48);
  Headless host;
  host.send(Json{{"id", 1}, {"cmd", "add_paths"}, {"args", {{"paths", {dir_.native()}}}}}.dump());
  const Json added = host.next();
  ASSERT_EQ(added["ok"].size(), static_cast<std::size_t>(kFiles));
  host.send(batch_line(2, added["ok"]));
  std::set<std::string> started;
  // Stops reading at the first file_started, so the cancel arrives while the batch runs.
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
      // The cancel must be answered before the batch is, proving it was served during the batch
      // rather than queued behind it.
      EXPECT_TRUE(batch.is_null()) << "cancel answered after the batch";
      cancel_answered = true;
    }
    if (line.contains("id") && line["id"] == 2) batch = line["ok"];
  }
  EXPECT_EQ(host.exit_code(), 0);
  ASSERT_TRUE(cancel_answered);
  ASSERT_EQ(batch["results"].size(), static_cast<std::size_t>(kFiles));
  // Every file that did not start is cancelled; one in progress at the cancel
  // may be cancelled too.
  std::size_t cancelled = 0;
  for (const Json& result : batch["results"]) {
    if (result["error"] == "Cancelled") ++cancelled;
    // A file never seen starting must have been cancelled; started ones may have either outcome.
    if (started.count(result["id"].get<std::string>()) == 0) {
      EXPECT_EQ(result["error"], "Cancelled") << result;
    }
  }
  // At least one file was cancelled and not every file started, so the cancel took effect
  // mid-batch.
  EXPECT_GT(cancelled, 0u);
  EXPECT_LT(started.size(), static_cast<std::size_t>(kFiles));
}

// A file in progress stops soon after cancel_batch: PNG "max" on a large
// photo-like image (minutes of trials) ends "Cancelled" with nothing written,
// no temporary left, and the batch answered well within the deadline. The
// deadline is generous, for a loaded machine; the host is killed past it.
TEST_F(HeadlessTest, CancelStopsAFileInProgress) {
  // Pillow writes a 4000×3000 RGBA image of noise and gradients at low compression; the noise
  // keeps PNG "max" busy long enough to cancel mid-file.
  ASSERT_TRUE(orveth::test::run({"/bin/sh", "-c", "/usr/bin/python3 - " + orveth::test::quote(dir_) +
      " <<'EOF'\n"
      "import sys\n"
      "from PIL import Image\n"
      "size = (4000, 3000)\n"
      "noise = Image.effect_noise(size, 50)\n"
      "rgba = Image.merge('RGBA', (noise, Image.linear_gradient('L').resize(size),\n"
      "                            noise.rotate(180), Image.radial_gradient('L').resize(size)))\n"
      "rgba.save(sys.argv[1] + '/large.png', compress_level=1)\n"
      "EOF\n"}));
  Headless host;
  host.send(Json{{"id", 1}, {"cmd", "add_paths"}, {"args", {{"paths", {dir_.native()}}}}}.dump());
  const Json added = host.next();
  ASSERT_EQ(added["ok"].size(), 1u);
  Json line = Json::parse(batch_line(2, added["ok"]));
  // Switches the batch to PNG at the slowest optimisation level.
  line["args"]["request"]["options"]["format"] = "png";
  line["args"]["request"]["options"]["png_opt_level"] = "max";
  host.send(line.dump());
  // Waits until the single file has started, so the cancel lands while it is in progress.
  for (Json event = host.next(); !event.is_null(); event = host.next()) {
    if (event.value("event", "") == "file_started") break;
  }

  std::mutex mutex;
  std::condition_variable settled;
  bool done = false;
  // Watchdog: if done is not set within 30 s it kills the host, so rest() returns and the test
  // fails instead of hanging.
  std::thread deadline([&] {
    std::unique_lock lock(mutex);
    if (!settled.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) host.kill_now();
  });
  host.send(R"({"id": 3, "cmd": "cancel_batch", "args": {}})");
  host.close_input();
  Json batch;
  for (const Json& out : host.rest()) {
    if (out.contains("id") && out["id"] == 2) batch = out["ok"];
  }
  {
    std::lock_guard lock(mutex);
    // done is set under the mutex before notifying; the wait's predicate then sees it even if the
    // notify comes first, and the host is left alone.
    done = true;
  }
  settled.notify_one();
  deadline.join();
  ASSERT_FALSE(batch.is_null()) << "no answer within the deadline";
  ASSERT_EQ(batch["results"].size(), 1u);
  EXPECT_EQ(batch["results"][0]["error"], "Cancelled");
  // Only the source remains: no output and no temporary file.
  EXPECT_EQ(orveth::test::names_in(dir_), std::vector<std::string>{"large.png"});
}

}  // namespace

// Hostile lines are answered with an error and the host goes on: nesting past
// the reader's depth (as a whole line and as an `id` that would be echoed),
// and a line past the length bound.
TEST_F(HeadlessTest, RefusesDeepNestingAndOverlongLinesAndGoesOn) {
  Headless host;
  const std::size_t deep = 100000;
  // 100000 nested brackets as the whole line, far past the 64-level limit.
  host.send(std::string(deep, '[') + std::string(deep, ']'));
  host.send(R"({"id":)" + std::string(deep, '[') + std::string(deep, ']') +
            R"(,"cmd":"cancel_batch"})");
  // 64 levels are fine.
  host.send(R"({"id":)" + std::string(63, '[') + std::string(63, ']') +
            R"(,"cmd":"cancel_batch"})");
  // 65u << 20 is 68157440 bytes of padding, over the 67108864-byte bound in the expected error.
  host.send(R"({"id":1,"cmd":"cancel_batch","args":{"pad":")" + std::string(65u << 20, 'x') +
            R"("}})");
  host.send(R"({"id":2,"cmd":"cancel_batch"})");
  host.close_input();
  const auto lines = host.rest();
  EXPECT_EQ(host.exit_code(), 0);
  ASSERT_EQ(lines.size(), 5u);
  for (int i : {0, 1}) {
    EXPECT_TRUE(lines[i]["id"].is_null()) << lines[i];
    EXPECT_EQ(lines[i]["err"],
              "not a JSON value: [json.exception.parse_error.101] parse error at byte " +
                  std::to_string(i == 0 ? 65 : 70) + ": nesting deeper than 64 levels");
  }
  // 63 brackets plus the enclosing object make 64 levels, which is accepted.
  EXPECT_EQ(lines[2]["ok"], nullptr) << lines[2];
  EXPECT_EQ(lines[3],
            Json::parse(R"({"id":null,"err":"a request line may hold at most 67108864 bytes"})"));
  EXPECT_EQ(lines[4].dump(), R"({"id":2,"ok":null})");
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrite batches over copies of a photo, each ended by SIGKILL at a random
// moment: afterwards every source decodes whole and is either the original or
// a complete output, and nothing but temporary files has appeared beside them.
TEST_F(HeadlessTest, KilledOverwriteBatchNeverLeavesABrokenSource) {
  ::signal(SIGPIPE, SIG_IGN);
  // A camera-sized picture with smooth areas, edges and noise, as Pillow writes it.
  const fs::path photo = dir_ / "photo.jpg";
  // make_photo.py writes the source photo; a nonzero status fails with its stderr.
  const auto made = orveth::test::run_to_end(
      {"/usr/bin/python3", ORVETH_SOURCE_DIR "/backend/tests/headless/make_photo.py", photo});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string original = file_bytes(photo);
  constexpr int kCopies = 6;

  // One folder of copies and the batch line that overwrites them all.
  const auto prepare = [&](const fs::path& folder) {
    fs::create_directory(folder);
    Json files = Json::array();
    for (int i = 0; i < kCopies; ++i) {
      const fs::path copy = folder / ("photo" + std::to_string(i) + ".jpg");
      fs::copy_file(photo, copy);
      files.push_back({{"id", "f" + std::to_string(i)},
                       {"path", copy.native()},
                       {"filename", copy.filename().native()},
                       {"format", "jpg"},
                       {"width", 1600},
                       {"height", 1200},
                       {"size", original.size()}});
    }
    Json line = Json::parse(batch_line(1, files));
    // Overwrite, so each output replaces its source in place.
    line["args"]["request"]["overwrite"] = true;
    return line.dump();
  };

  // A whole run gives the complete output and the time a batch takes.
  const auto started = std::chrono::steady_clock::now();
  {
    Headless host;
    host.send(prepare(dir_ / "reference"));
    host.close_input();
    host.rest();
    ASSERT_EQ(host.exit_code(), 0);
  }
  const auto whole = std::chrono::steady_clock::now() - started;
  const std::string output = file_bytes(dir_ / "reference" / "photo0.jpg");
  // Every copy converts to the same bytes, differing from the original, so each source can be
  // classed as original or complete output.
  ASSERT_NE(output, original);
  for (int i = 1; i < kCopies; ++i) {
    ASSERT_EQ(file_bytes(dir_ / "reference" / ("photo" + std::to_string(i) + ".jpg")), output);
  }

  // The seed goes into the trace so a failing round can be reproduced.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Kill moments are uniform over [0, whole run] in microseconds.
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  for (int round = 0; round < 12; ++round) {
    const fs::path folder = dir_ / ("round" + std::to_string(round));
    const std::string line = prepare(folder);
    const auto delay = std::chrono::microseconds(moment(random));
    {
      Headless host;
      host.send(line);
      std::this_thread::sleep_for(delay);
      // SIGKILL gives the host no chance to clean up.
      host.kill_now();
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                 std::to_string(delay.count()) + " us");
    for (const auto& item : fs::directory_iterator(folder)) {
      const std::string name = item.path().filename();
      // Temporary files left by a killed run are allowed.
      if (name.starts_with(".orveth-tmp-")) continue;
      // Accepts only photo0.jpg … photo5.jpg: ten characters with a digit below '0' + kCopies at
      // index 5.
      const bool source = name.size() == 10 && name.starts_with("photo") &&
                          name.ends_with(".jpg") && name[5] >= '0' && name[5] < '0' + kCopies;
      ASSERT_TRUE(source) << "unexpected file " << name;
      const std::string bytes = file_bytes(item.path());
      EXPECT_TRUE(bytes == original || bytes == output) << name << " is neither whole version";
      // djpeg decodes to /dev/null; any output on stderr or stdout counts as not decoding cleanly.
      const auto decoded =
          orveth::test::run_to_end({"/usr/bin/djpeg", "-outfile", "/dev/null", item.path()});
      EXPECT_TRUE(decoded.status == 0 && decoded.err.empty() && decoded.out.empty())
          << name << " does not decode cleanly";
    }
    for (int i = 0; i < kCopies; ++i) {
      // Every source still exists, so a kill never leaves one removed mid-replacement.
      EXPECT_TRUE(fs::exists(folder / ("photo" + std::to_string(i) + ".jpg"))) << i;
    }
  }
}
