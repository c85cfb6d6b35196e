#include "frontends/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontends/cli/report_text.h"

namespace orveth::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;
constexpr int kMaxBarCells = 30;
constexpr int kMinBarCells = 10;
constexpr std::string_view kClearLine = "\r\x1b[K";

int terminal_columns(std::FILE* out) {
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

std::string duration_text(double seconds) {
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

void Progress::expect(const Json& entries) {
  std::lock_guard lock(mutex_);
  for (const Json& entry : entries) {
    sources_.emplace(entry.at("id").get<std::string>(), entry.at("path").get<std::string>());
  }
}

void Progress::on_event(std::string_view name, std::string_view payload) {
  if (name == "batch_started") {
    std::lock_guard lock(mutex_);
    total_ = Json::parse(payload).at("total").get<std::uint64_t>();
    started_ = Clock::now();
    if (style_ == ProgressStyle::Bar) draw_bar(true);
  } else if (name == "file_done") {
    file_done(Json::parse(payload));
  }
}

void Progress::file_done(const Json& payload) {
  const Json& result = payload.at("result");
  const bool success = result.at("success").get<bool>();
  std::lock_guard lock(mutex_);
  ++done_;
  const auto found = sources_.find(payload.at("id").get<std::string>());
  const std::string source = found == sources_.end() ? std::string() : found->second;
  if (success) {
    saved_ += static_cast<std::int64_t>(result.at("original_size").get<std::uint64_t>()) -
              static_cast<std::int64_t>(result.at("output_size").get<std::uint64_t>());
  } else {
    clear_bar();
    std::fprintf(stderr, "orveth-cli: %s: %s\n", source.c_str(),
                 result.at("error").get<std::string>().c_str());
    std::fflush(stderr);
  }
  if (style_ == ProgressStyle::Lines) {
    std::fprintf(out_, "%s\n", file_line(source, result).c_str());
    std::fflush(out_);
  } else if (style_ == ProgressStyle::Bar) {
    draw_bar(done_ == total_ || !success);
  }
}

void Progress::cancelling() {
  std::lock_guard lock(mutex_);
  cancelling_ = true;
  if (style_ == ProgressStyle::Bar) {
    draw_bar(true);
  } else {
    std::fputs("orveth-cli: cancelling: files in progress stop (Ctrl-C again to quit at once)\n",
               stderr);
    std::fflush(stderr);
  }
}

void Progress::finish() {
  std::lock_guard lock(mutex_);
  clear_bar();
}

void Progress::draw_bar(bool now) {
  const Clock::time_point time = Clock::now();
  if (!now && time - drawn_ < kRedrawInterval) return;
  drawn_ = time;
  const std::string text = bar_text(terminal_columns(out_));
  std::fprintf(out_, "%.*s%s", static_cast<int>(kClearLine.size()), kClearLine.data(),
               text.c_str());
  std::fflush(out_);
  bar_shown_ = true;
}

void Progress::clear_bar() {
  if (!bar_shown_) return;
  std::fprintf(out_, "%.*s", static_cast<int>(kClearLine.size()), kClearLine.data());
  std::fflush(out_);
  bar_shown_ = false;
}

std::string Progress::bar_text(int columns) const {
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0.0;
  std::string tail = "  " + std::to_string(done_) + "/" + std::to_string(total_) + " files  ";
  tail += (saved_ < 0 ? "-" : "") + size_text(static_cast<std::uint64_t>(std::llabs(saved_))) +
          " saved";
  if (cancelling_) {
    tail += "  Cancelling... (Ctrl-C again to quit at once)";
  } else if (done_ > 0) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "  %.1f files/s", rate);
    tail += speed;
    tail += "  " + duration_text(static_cast<double>(total_ - done_) / rate) + " left";
  }
  const int cells =
      std::clamp(columns - 3 - static_cast<int>(tail.size()), kMinBarCells, kMaxBarCells);
  const int filled =
      total_ == 0 ? cells : static_cast<int>(static_cast<double>(done_) / total_ * cells);
  std::string bar = "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "]";
  std::string line = bar + tail;
  // Never wrap: a wrapped line could not be redrawn in place.
  if (static_cast<int>(line.size()) >= columns) line.resize(std::max(columns - 1, 0));
  return line;
}

}  // namespace orveth::cli
