// Input lines of the headless host, each bounded in length so that one line
// cannot exhaust memory.
//
// A line ends at "\n" or at the end of input. A line longer than the bound is
// read to its end and dropped; the caller answers it with kLineTooLong.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace orveth::stdio_host {

inline constexpr std::size_t kMaxLineBytes = 64u * 1024 * 1024;
inline constexpr std::string_view kLineTooLong = "a request line may hold at most 67108864 bytes";

enum class LineRead { Line, TooLong, End };

// Reads the next line into `line` (without its "\n"). End: no more input.
LineRead read_line(std::streambuf& in, std::string& line, std::size_t max_bytes = kMaxLineBytes);

}  // namespace orveth::stdio_host
