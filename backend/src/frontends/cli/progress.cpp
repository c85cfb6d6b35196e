/*
 * Draws a batch's progress in one of three styles from events that may arrive on any thread, each
 * event taking mutex_ before it touches the counters or the screen. started() records the total
 * and start time, file_done() counts results and bytes saved, and cancelling() switches the bar's
 * pace field to a notice. In Bar style the line is redrawn in place by writing a carriage return
 * and erase-to-end before new text, with redraws limited to one per 100 ms unless an event forces
 * one. Failures are written to standard error in every style, after the bar is taken off the line
 * so the two never share it.
 */
#include "frontends/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontends/cli/report_text.h"

namespace orveth::cli {
namespace {

// Minimum gap between unforced redraws, so a burst of fast files does not flood the terminal.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;
constexpr int kMaxBarCells = 30;
constexpr int kMinBarCells = 10;
// Carriage return followed by the VT100 "erase to end of line" sequence; the bar is always drawn
// starting from column 0.
constexpr std::string_view kClearLine = "\r\x1b[K";
// "-1023.9 KB", the widest a saving is written.
constexpr std::size_t kSavedWidth = 10;
// "%7.1f files/s  %7s left" at its usual widest.
constexpr int kPaceWidth = 29;

// Asks the terminal behind out's descriptor for its width; when that fails, as for a pipe, or
// reports zero columns, 80 is assumed.
int terminal_columns(std::FILE* out) {
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

std::string duration_text(double seconds) {
  // Rounds up to whole seconds, then prints M:SS, or H:MM:SS from one hour on; 65.2 becomes 66 and
  // "1:06", and 3725 becomes "1:02:05".
  const auto total = static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

void Progress::started(const BatchStarted& batch) {
  std::lock_guard lock(mutex_);
  total_ = batch.total;
  // The clock restarts here, so the rate counts only time since the batch began; the forced draw
  // shows 0 of the total at once.
  started_ = Clock::now();
  if (style_ == ProgressStyle::Bar) draw_bar(true);
}

// Every result counts toward done_, failed or not, so the bar reaches the total even when files
// fail.
void Progress::file_done(const std::string& source, const FileResult& result) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (result.success) {
    // Adds original minus output size; an output larger than its source makes the saving negative,
    // and a missing output size counts as zero.
    saved_ += static_cast<std::int64_t>(result.original_size) -
              static_cast<std::int64_t>(result.output_size.value_or(0));
  } else {
    // The bar is removed first so the error line starts at column 0 instead of after the bar's
    // text.
    clear_bar();
    std::fprintf(stderr, "orveth-cli: %s: %s\n", source.c_str(), result.error.value_or("").c_str());
    std::fflush(stderr);
  }
  // Lines style prints only written files, since failures were already reported on standard error;
  // Silent prints nothing here.
  if (style_ == ProgressStyle::Lines && result.success) {
    std::fprintf(out_, "%s\n", file_line(source, result).c_str());
    std::fflush(out_);
  } else if (style_ == ProgressStyle::Bar) {
    // A redraw is forced for the last file, so the bar ends at the full count, and after a
    // failure, so the bar reappears under the error line at once.
    draw_bar(done_ == total_ || !result.success);
  }
}

void Progress::cancelling() {
  std::lock_guard lock(mutex_);
  cancelling_ = true;
  if (style_ == ProgressStyle::Bar) {
    // In Bar style the notice appears inside the bar; the other styles, Silent included, print it
    // on standard error.
    draw_bar(true);
  } else {
    std::fputs("orveth-cli: cancelling: files in progress stop (Ctrl-C again to quit at once)\n",
               stderr);
    std::fflush(stderr);
  }
}

// The bar is cleared under the lock, so a file_done() from another thread cannot redraw it between
// this call and the output that follows.
void Progress::finish() {
  std::lock_guard lock(mutex_);
  clear_bar();
}

void Progress::draw_bar(bool now) {
  const Clock::time_point time = Clock::now();
  // Unforced redraws within 100 ms of the last one are skipped; drawn_ starts at the clock's
  // epoch, so the first draw always passes.
  if (!now && time - drawn_ < kRedrawInterval) return;
  drawn_ = time;
  const std::string text = bar_text(terminal_columns(out_));
  std::fprintf(out_, "%.*s%s", static_cast<int>(kClearLine.size()), kClearLine.data(),
               text.c_str());
  std::fflush(out_);
  bar_shown_ = true;
}

// Does nothing when the bar is not on screen, so Lines and Silent styles never write the escape
// sequence.
void Progress::clear_bar() {
  if (!bar_shown_) return;
  std::fprintf(out_, "%.*s", static_cast<int>(kClearLine.size()), kClearLine.data());
  std::fflush(out_);
  bar_shown_ = false;
}

// Every field is padded to the widest it gets in this batch, so the bar keeps
// its place and length from the first file to the last.
std::string Progress::bar_text(int columns) const {
  // Rate is files per second since started(); it stays 0 until time has passed.
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0.0;
  const std::string total = std::to_string(total_);
  const std::string done = std::to_string(done_);
  // The done count is left-padded to the total's width: with 100 files, 5 is shown as "  5/100".
  std::string tail = "  " + std::string(total.size() - std::min(total.size(), done.size()), ' ') +
                     done + "/" + total + " files  ";
  std::string saved = saved_ < 0 ? "-" : "";
  // The magnitude is formatted and the sign added in front, so a loss of 1536 bytes shows as "-1.5
  // KB".
  saved += size_text(static_cast<std::uint64_t>(std::llabs(saved_)));
  tail += std::string(kSavedWidth - std::min(kSavedWidth, saved.size()), ' ') + saved + " saved";
  char pace[64] = "";
  if (cancelling_) {
    // The notice is left-aligned in the 29 columns the rate and time-left text take, so the bar
    // does not change length when cancelling begins.
    std::snprintf(pace, sizeof pace, "  %-*s", kPaceWidth, "Cancelling...");
  } else if (done_ > 0) {
    const std::string left = duration_text(static_cast<double>(total_ - done_) / rate);
    std::snprintf(pace, sizeof pace, "  %7.1f files/s  %7s left", rate, left.c_str());
  } else {
    // Before the first file there is no rate, so blanks of the same width hold the place.
    std::snprintf(pace, sizeof pace, "  %*s", kPaceWidth, "");
  }
  tail += pace;
  // Three columns go to the brackets plus one spare column, so the line ends one short of the
  // edge. With 80 columns and 100 files the tail is 64 characters and the bar gets 13 cells;
  // narrow or wide terminals are held to 10 to 30 cells.
  const int cells =
      std::clamp(columns - 3 - static_cast<int>(tail.size()), kMinBarCells, kMaxBarCells);
  // Truncates toward zero, so 50 of 100 files in 13 cells fills 6; an empty batch shows a full
  // bar.
  const int filled =
      total_ == 0 ? cells : static_cast<int>(static_cast<double>(done_) / total_ * cells);
  std::string bar = "[";
  bar.append(filled, '#').append(cells - filled, '.') += ']';
  std::string line = bar + tail;
  // Never wrap: a wrapped line could not be redrawn in place.
  if (static_cast<int>(line.size()) >= columns) line.resize(std::max(columns - 1, 0));
  return line;
}

}  // namespace orveth::cli
