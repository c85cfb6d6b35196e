// What a run shows while its batch goes on, fed with the batch's events (read
// back into records) from any thread.
//
// Bar: one line redrawn in place on a terminal, of one width whatever its
// counters: files done of the total, bytes saved so far, files per second and
// the time left. Lines: one plain line per written file, for logs and pipes.
// Silent: nothing. In every style a failed file is named on standard error
// with its error text as soon as it ends, and only there.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/records.h"

namespace orveth::cli {

enum class ProgressStyle { Bar, Lines, Silent };

class Progress {
 public:
  Progress(ProgressStyle style, std::FILE* out) : style_(style), out_(out) {}

  void started(const BatchStarted& batch);
  void file_done(const std::string& source, const FileResult& result);
  // Shown once Ctrl-C has asked the batch to stop.
  void cancelling();
  // Takes the bar off the screen; whatever follows starts on a clean line.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;

  // Needs mutex_ held.
  void draw_bar(bool now);
  void clear_bar();
  std::string bar_text(int columns) const;

  const ProgressStyle style_;
  std::FILE* const out_;
  std::mutex mutex_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::int64_t saved_ = 0;
  bool cancelling_ = false;
  bool bar_shown_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point drawn_{};
};

}  // namespace orveth::cli
