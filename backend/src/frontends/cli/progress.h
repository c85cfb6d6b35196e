// What a run shows while its batch goes on, fed with the dispatcher's events
// from any thread.
//
// Bar: one line redrawn in place on a terminal: files done of the total, bytes
// saved so far, files per second and the time left. Lines: one plain line per
// finished file, for logs and pipes. Silent: nothing. In every style a failed
// file is named on standard error with its error text as soon as it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <vector>

#include "lib/records.h"
#include "lib/result.h"

namespace orveth::cli {

enum class ProgressStyle { Bar, Lines, Silent };

class Progress {
 public:
  Progress(ProgressStyle style, std::FILE* out) : style_(style), out_(out) {}

  // The files of the coming batch, so results can be named by their sources.
  void expect(const std::vector<FileEntry>& entries);
  // One event of the dispatcher, its payload as JSON text; an event that does
  // not read as its record changes nothing and yields the reader's text.
  Status on_event(std::string_view name, std::string_view payload);
  // Shown once Ctrl-C has asked the batch to stop.
  void cancelling();
  // Takes the bar off the screen; whatever follows starts on a clean line.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;

  void file_done(const FileDone& done);
  // Needs mutex_ held.
  void draw_bar(bool now);
  void clear_bar();
  std::string bar_text(int columns) const;

  const ProgressStyle style_;
  std::FILE* const out_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> sources_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::int64_t saved_ = 0;
  bool cancelling_ = false;
  bool bar_shown_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point drawn_{};
};

}  // namespace orveth::cli
