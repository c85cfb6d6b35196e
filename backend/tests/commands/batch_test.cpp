#include "commands/batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/memory_gate.h"
#include "lib/percent.h"
#include "platform/codec/encode.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace orveth;

namespace {

// Keeps both the exact emitted text, for byte-for-byte comparison, and its parsed form, for
// looking up fields such as "id".
struct Event {
  std::string name;
  std::string text;  // the payload as emitted
  Json payload;      // the same, parsed
};

// Collects events from any thread.
class Recorder {
 public:
  // The returned callback captures this, so the Recorder must outlive the run_batch call it is
  // given to. Parsing happens before the lock is taken, so only the append is serialized.
  EventSink sink() {
    return [this](std::string_view name, std::string_view text) {
      Json payload = Json::parse(text);
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::string(text), std::move(payload)});
    };
  }
  // Returns a copy taken under the lock, so callers can iterate it without holding the mutex while
  // other threads append.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Event& e : events()) out.push_back(e.name);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

FileEntry entry(int n, std::uint64_t size = 1000) {
  const std::string name = "f" + std::to_string(n);
  return {.id = "id-" + name,
          .path = "/nowhere/" + name + ".png",
          .filename = name + ".png",
          .format = "png",
          .width = 1,
          .height = 1,
          .size = size};
}

OptimizeRequest request_of(std::vector<FileEntry> files) {
  OptimizeRequest request;
  request.files = std::move(files);
  return request;
}

// A successful result whose output path is the source path plus ".out" and whose savings come from
// savings_percent over the entry's size and the given output size.
FileResult written(const FileEntry& e, std::uint64_t output_size) {
  FileResult r;
  r.id = e.id;
  r.success = true;
  r.output_path = e.path + ".out";
  r.original_size = e.size;
  r.output_size = output_size;
  r.savings_percent = savings_percent(e.size, output_size);
  return r;
}

// A decode failure: success and the output fields keep FileResult's defaults, and only the id,
// original size and error are set.
FileResult failed(const FileEntry& e) {
  FileResult r;
  r.id = e.id;
  r.original_size = e.size;
  r.error = "Failed to decode image: broken";
  return r;
}

// Shared so that the test and run_batch's threads read and write the same flag.
CancelFlag new_flag(bool value) {
  return std::make_shared<std::atomic<bool>>(value);
}

// With one file the whole stream is fixed: exactly four events, and the file_done and batch_done
// payloads embed the same JSON text that to_json_text gives for the file result and the batch
// result.
TEST(Batch, OneFileEmitsStartedFileEventsAndDoneInOrder) {
  Recorder recorder;
  const FileEntry file = entry(1);
  const BatchResult batch = run_batch(request_of({file}), new_flag(false), recorder.sink(),
                                      [](const FileEntry& e, const OptimizeOptions&, bool,
                                         OutputClaims&) { return written(e, 250); });
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "batch_started");
  EXPECT_EQ(events[0].text, R"({"total":1})");
  EXPECT_EQ(events[1].name, "file_started");
  EXPECT_EQ(events[1].text, R"({"id":"id-f1","filename":"f1.png"})");
  EXPECT_EQ(events[2].name, "file_done");
  EXPECT_EQ(events[2].text, R"({"id":"id-f1","result":)" + to_json_text(written(file, 250)) + "}");
  EXPECT_EQ(events[3].name, "batch_done");
  EXPECT_EQ(events[3].text, R"({"result":)" + to_json_text(batch) + "}");
  ASSERT_EQ(batch.results.size(), 1u);
  EXPECT_EQ(batch.results[0], written(file, 250));
}

// f0's processor waits, for up to 10 seconds, until f1's has finished, so when files run
// concurrently f1 finishes first. The results must still come back in request order. Run one at a
// time, the wait would time out and finish_order would read f0, f1, failing the first check.
TEST(Batch, ResultsKeepRequestOrderWhenALaterFileFinishesFirst) {
  std::mutex mutex;
  std::condition_variable changed;
  bool second_done = false;
  std::vector<std::string> finish_order;
  // One mutex guards both second_done and finish_order, since both processors touch them from
  // different threads.
  const auto process = [&](const FileEntry& e, const OptimizeOptions&, bool, OutputClaims&) {
    std::unique_lock lock(mutex);
    if (e.id == "id-f0") {
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return second_done; });
    } else {
      second_done = true;
      changed.notify_all();
    }
    finish_order.push_back(e.id);
    return written(e, 10);
  };
  Recorder recorder;
  const BatchResult batch =
      run_batch(request_of({entry(0), entry(1)}), new_flag(false), recorder.sink(), process);
  EXPECT_EQ(finish_order, (std::vector<std::string>{"id-f1", "id-f0"}));
  ASSERT_EQ(batch.results.size(), 2u);
  EXPECT_EQ(batch.results[0].id, "id-f0");
  EXPECT_EQ(batch.results[1].id, "id-f1");
}

// Every processor call sets the cancel flag, so files already started finish normally while files
// not yet started come back cancelled. 64 files make it likely that some have not started when the
// first call sets the flag; the test expects at least one of each kind.
TEST(Batch, CancelDuringBatchSkipsFilesNotYetStarted) {
  constexpr int kFiles = 64;
  std::vector<FileEntry> files;
  for (int i = 0; i < kFiles; ++i) files.push_back(entry(i));
  const CancelFlag flag = new_flag(false);
  Recorder recorder;
  const BatchResult batch =
      run_batch(request_of(files), flag, recorder.sink(),
                [&](const FileEntry& e, const OptimizeOptions&, bool, OutputClaims&) {
                  flag->store(true);  // the user cancels while the first files run
                  return written(e, 500);
                });

  ASSERT_EQ(batch.results.size(), static_cast<std::size_t>(kFiles));
  std::map<std::string, std::vector<std::string>> events_of;
  for (const Event& e : recorder.events()) {
    if (e.name == "file_started" || e.name == "file_done")
      events_of[e.payload["id"]].push_back(e.name);
  }
  EXPECT_EQ(recorder.names().front(), "batch_started");
  EXPECT_EQ(recorder.names().back(), "batch_done");
  int started = 0;
  for (int i = 0; i < kFiles; ++i) {
    const FileResult& result = batch.results[i];
    ASSERT_EQ(result.id, files[i].id);
    if (result.success) {
      ++started;
      EXPECT_EQ(events_of[result.id], (std::vector<std::string>{"file_started", "file_done"}));
    } else {
      // A cancelled result carries only the id, the original size and the error "Cancelled"; every
      // other field must equal FileResult's defaults.
      FileResult cancelled;
      cancelled.id = files[i].id;
      cancelled.original_size = files[i].size;
      cancelled.error = "Cancelled";
      EXPECT_EQ(result, cancelled);
      EXPECT_TRUE(is_cancelled(result));
      EXPECT_EQ(events_of.count(result.id), 0u);
    }
  }
  // A written file, and one that failed for another reason, are not cancelled ones.
  EXPECT_FALSE(is_cancelled(written(files[0], 500)));
  // A longer error that merely begins with "Cancelled" does not count as a cancellation.
  FileResult failed;
  failed.error = "Cancelled by the user";
  EXPECT_FALSE(is_cancelled(failed));
  EXPECT_GE(started, 1);
  EXPECT_LT(started, kFiles);
}

// The flag is already true when run_batch is called, yet every file is written and the flag reads
// false afterwards: the test expects run_batch to clear a stale cancellation at the start instead
// of skipping the batch.
TEST(Batch, CancelBeforeBatchHasNoEffect) {
  const CancelFlag flag = new_flag(true);
  Recorder recorder;
  const BatchResult batch =
      run_batch(request_of({entry(0), entry(1), entry(2)}), flag, recorder.sink(),
                [](const FileEntry& e, const OptimizeOptions&, bool, OutputClaims&) {
                  return written(e, 100);
                });
  for (const FileResult& result : batch.results) EXPECT_TRUE(result.success) << result.id;
  EXPECT_FALSE(flag->load());
}

// No file means the processor must never be called. The totals are zero and the percentage is 0.0,
// not the result of dividing by a zero original total.
TEST(Batch, EmptyBatchAnnouncesAndReportsZeroTotals) {
  Recorder recorder;
  const BatchResult batch =
      run_batch(request_of({}), new_flag(false), recorder.sink(),
                [](const FileEntry&, const OptimizeOptions&, bool, OutputClaims&) -> FileResult {
                  ADD_FAILURE() << "no file to process";
                  return {};
                });
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"batch_started", "batch_done"}));
  EXPECT_EQ(recorder.events()[0].text, R"({"total":0})");
  EXPECT_EQ(to_json_text(batch),
            R"({"results":[],"total_original":0,"total_output":0,"total_savings_percent":0.0})");
}

// Failed files add to neither total. Worked cases: one file written at 400 of 1000 gives 60.0;
// outputs of 1500 and 1250 from 2000 bytes give (2000 - 2750) / 2000 = -37.5; 2667 of 3000 gives
// 333 / 3000 = 11.1 to one decimal.
TEST(Batch, TotalsCountWrittenFilesOnly) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::uint64_t>> outputs;  // nullopt: the file failed
    std::uint64_t total_original;
    std::uint64_t total_output;
    double percent;
  };
  const Case cases[] = {
      {"one written, one failed", {400, std::nullopt}, 1000, 400, 60.0},
      {"all failed", {std::nullopt, std::nullopt}, 0, 0, 0.0},
      {"outputs grew", {1500, 1250}, 2000, 2750, -37.5},
      {"thirds round half away", {667, 1000, 1000}, 3000, 2667, 11.1},
  };
  for (const Case& c : cases) {
    std::vector<FileEntry> files;
    for (std::size_t i = 0; i < c.outputs.size(); ++i) files.push_back(entry(static_cast<int>(i)));
    std::map<std::string, std::optional<std::uint64_t>> output_of;
    for (std::size_t i = 0; i < files.size(); ++i) output_of[files[i].id] = c.outputs[i];
    Recorder recorder;
    const BatchResult batch =
        run_batch(request_of(files), new_flag(false), recorder.sink(),
                  [&](const FileEntry& e, const OptimizeOptions&, bool, OutputClaims&) {
                    // at() rather than operator[], so an id missing from the map throws instead of
                    // silently counting as failed.
                    const auto out = output_of.at(e.id);
                    return out ? written(e, *out) : failed(e);
                  });
    EXPECT_EQ(batch.total_original, c.total_original) << c.name;
    EXPECT_EQ(batch.total_output, c.total_output) << c.name;
    EXPECT_EQ(batch.total_savings_percent, c.percent) << c.name;
  }
}

// A 16 x 8 PNG at `path`, and its entry.
FileEntry png_entry(const fs::path& path, std::string id) {
  // Pixels are i * 7 in wrapping bytes, not a flat colour, so the encoders have real content to
  // work on. The entry's size is the PNG's actual byte count.
  codec::Raster raster{.width = 16, .height = 8, .layout = codec::PixelLayout::Rgba8};
  raster.pixels.assign(std::size_t{16} * 8 * 4, 0);
  for (std::size_t i = 0; i < raster.pixels.size(); ++i)
    raster.pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto png = codec::encode_png(raster);
  EXPECT_TRUE(png) << png.error();
  test::write_bytes(path, *png);
  return {.id = std::move(id),
          .path = path.native(),
          .filename = path.filename().native(),
          .format = "png",
          .width = 16,
          .height = 8,
          .size = png->size()};
}

// No processor is passed, so the default pipeline decodes the PNGs and writes JPEGs. Six events
// are expected: batch_started, file_started and file_done for each of the two files, and
// batch_done.
TEST(Batch, RealFilesGoThroughThePipeline) {
  const test::TempDir temp;
  const fs::path& dir = temp.path();
  std::vector<FileEntry> files;
  for (int i = 0; i < 2; ++i) {
    files.push_back(
        png_entry(dir / ("img" + std::to_string(i) + ".png"), "id" + std::to_string(i)));
  }
  OptimizeRequest request = request_of(files);
  request.options.format = OutputFormat::Jpg;
  Recorder recorder;
  const BatchResult batch = run_batch(request, new_flag(false), recorder.sink());
  ASSERT_EQ(batch.results.size(), 2u);
  std::uint64_t written_bytes = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const FileResult& result = batch.results[i];
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.id, files[i].id);
    // Without overwrite, the output sits beside its source with _OPTIMIZED before the new
    // extension.
    EXPECT_EQ(result.output_path, (dir / ("img" + std::to_string(i) + "_OPTIMIZED.jpg")).native());
    // The reported size must match what is actually on disk.
    EXPECT_EQ(fs::file_size(*result.output_path), *result.output_size);
    written_bytes += *result.output_size;
  }
  EXPECT_EQ(batch.total_output, written_bytes);
  EXPECT_EQ(recorder.names().size(), 6u);
}

// The request's output_dir is carried but not read: outputs go beside their
// sources, and the named folder is neither written into nor created.
TEST(Batch, OutputDirDoesNotMoveOutputs) {
  const test::TempDir temp;
  const fs::path& root = temp.path();
  const fs::path existing = root / "existing";
  const fs::path absent = root / "absent";
  fs::create_directory(existing);
  struct Case {
    fs::path output_dir;
    bool overwrite;
    std::string output_name;
  };
  for (const Case& c :
       {Case{existing, false, "img_OPTIMIZED.jpg"}, Case{absent, false, "img_OPTIMIZED.jpg"},
        Case{existing, true, "img.jpg"}, Case{absent, true, "img.jpg"}}) {
    const fs::path sources = root / "sources";
    // The sources folder is recreated for each case, so every case starts from img.png alone, with
    // no output left by the case before.
    fs::remove_all(sources);
    fs::create_directory(sources);
    OptimizeRequest request = request_of({png_entry(sources / "img.png", "id")});
    request.options.format = OutputFormat::Jpg;
    request.output_dir = c.output_dir.native();
    request.overwrite = c.overwrite;
    Recorder recorder;
    const BatchResult batch = run_batch(request, new_flag(false), recorder.sink());
    ASSERT_EQ(batch.results.size(), 1u);
    ASSERT_TRUE(batch.results[0].success) << batch.results[0].error.value_or("");
    // With overwrite the output takes the source's stem and the new extension, img.jpg; without
    // it, img_OPTIMIZED.jpg. Either way it sits in the sources folder.
    EXPECT_EQ(batch.results[0].output_path, (sources / c.output_name).native());
    EXPECT_TRUE(fs::is_regular_file(sources / c.output_name)) << c.output_name;
    // Neither folder named as output_dir may be touched: the existing one stays empty and the
    // absent one is never created.
    EXPECT_TRUE(fs::is_empty(existing)) << c.output_dir;
    EXPECT_FALSE(fs::exists(absent)) << c.output_dir;
  }
}

}  // namespace

namespace {

// Whatever one file's processing throws fails that file; the other files and
// the batch go on, and batch_done still comes.
TEST(Batch, AnExceptionFromOneFileFailsThatFileOnly) {
  // std::bad_alloc becomes "out of memory" in the error; any other exception contributes its
  // what() text. Both follow the "Processing failed: " prefix.
  const auto process = [](const FileEntry& e, const OptimizeOptions&, bool,
                          OutputClaims&) -> FileResult {
    if (e.id == "id-f1") throw std::bad_alloc();
    if (e.id == "id-f2") throw std::runtime_error("library gave up");
    return written(e, 10);
  };
  Recorder recorder;
  const BatchResult batch = run_batch(request_of({entry(0), entry(1), entry(2), entry(3)}),
                                      new_flag(false), recorder.sink(), process);
  ASSERT_EQ(batch.results.size(), 4u);
  EXPECT_TRUE(batch.results[0].success);
  EXPECT_EQ(batch.results[1].error, "Processing failed: out of memory");
  EXPECT_EQ(batch.results[1].id, "id-f1");
  EXPECT_EQ(batch.results[2].error, "Processing failed: library gave up");
  EXPECT_TRUE(batch.results[3].success);
  // Only f0 and f3 were written, so 2 x 1000 bytes; the two failed files add nothing.
  EXPECT_EQ(batch.total_original, 2000u);
  const auto names = recorder.names();
  // Each file, failed ones included, still gets exactly one file_done event.
  EXPECT_EQ(std::count(names.begin(), names.end(), "file_done"), 4);
  EXPECT_EQ(names.back(), "batch_done");
}

}  // namespace

// The hold-back rule: a file starts when what is in flight and its own need
// fit the share, and always when no file is in flight.
TEST(MemoryGate, AFileStartsWhenItFitsTheShareOrNothingRuns) {
  // A file may start when need plus in_flight is at most the share, or whenever running is zero.
  // With a share of 1000: 400 beside 600 totals exactly 1000 and starts; 401 totals 1001 and
  // waits.
  struct Case {
    std::uint64_t need, in_flight;
    std::size_t running;
    bool starts;
  };
  constexpr std::uint64_t share = 1000;
  for (const Case& c : {Case{5000, 0, 0, true},    // alone, larger than the share
                        Case{400, 600, 2, true},   // exactly the share
                        Case{401, 600, 2, false},  // one byte over
                        Case{0, 1200, 1, false},   // a lone large file in flight
                        Case{1, UINT64_MAX, 1, false}}) {
    EXPECT_EQ(may_start(c.need, c.in_flight, c.running, share), c.starts)
        << c.need << " beside " << c.in_flight << " in " << c.running << " files";
  }
}

// A file held back starts once a file in flight leaves, and gives up when the
// batch is cancelled meanwhile.
TEST(MemoryGate, HoldsAFileBackUntilAnotherLeavesOrTheBatchIsCancelled) {
  // With a share of 100, 80 bytes in flight leave room for 20; a 30-byte file would total 110 and
  // must wait.
  MemoryGate gate(100);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(gate.enter(80, cancel));
  std::atomic<int> state{0};  // 0 waiting, 1 started, 2 gave up
  std::thread second([&] { state = gate.enter(30, cancel) ? 1 : 2; });
  // The 200 ms sleep gives the second thread time to block in enter; state still reading 0
  // afterwards shows it is waiting, not that it could never pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(state.load(), 0);
  // Leaving 80 drops the in-flight total to 0, so the waiting 30-byte file fits and enter returns
  // true.
  gate.leave(80);
  second.join();
  EXPECT_EQ(state.load(), 1);
  gate.leave(30);

  // The same situation again, but this time no leave comes: only the cancel flag can release the
  // waiter, and enter must then return false.
  ASSERT_TRUE(gate.enter(80, cancel));
  std::thread third([&] { state = gate.enter(30, cancel) ? 1 : 2; });
  cancel = true;
  third.join();
  EXPECT_EQ(state.load(), 2);
  // The 80-byte entry is still counted, so it is left to balance the gate.
  gate.leave(80);
}
