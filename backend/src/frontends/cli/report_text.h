// The texts orveth-cli shows about files and batches, worded as the page words
// them: sizes as "0 B", "1023 B", "1.0 KB", "4.2 MB"; a saving as "-12.3%"
// (smaller) or "+5.0%" (larger); and the page's summary line,
// "Done: 3 optimized, 1 failed | 4.2 MB -> 1.9 MB (54.8% saved)".
#pragma once

#include <cstdint>
#include <string>

#include "lib/records.h"

namespace orveth::cli {

// Units B, KB, MB, GB (1024 apart); sizes past the GB range stay in GB.
std::string size_text(std::uint64_t bytes);

// One decimal, halves rounded up in magnitude, as the page prints them.
std::string one_decimal(double value);

// "-" for a saving above zero, "+" otherwise, then the magnitude and "%".
std::string savings_text(double savings_percent);

std::string summary_line(const BatchResult& batch);

// One finished file, for a log: "SOURCE -> OUTPUT  120.5 KB -> 30.2 KB (-75.0%)"
// and each warning after it in brackets, or "SOURCE: Error: MESSAGE" for a
// failed one.
std::string file_line(const std::string& source, const FileResult& result);

// One listed file of a dry run: "png    12.3 KB   640x480  PATH"; a header
// that could not be read shows "unknown" for its dimensions.
std::string entry_line(const FileEntry& entry);

}  // namespace orveth::cli
