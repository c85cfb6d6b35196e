// orveth-cli's machine-readable output. Each result is the FileResult record
// with one more key last, "source": the path of the file it is about.
//
// --json: the BatchResult with such results, on one line. --json-lines: one
// result per line as each file finishes, then one line with the totals
// ("total_original", "total_output", "total_savings_percent"), so that the
// lines of several runs (shards) concatenate into one account.
#pragma once

#include <string>
#include <unordered_map>

#include "lib/records.h"

namespace orveth::cli {

// Paths by FileEntry id.
using Sources = std::unordered_map<std::string, std::string>;

std::string result_json(const FileResult& result, const std::string& source);
std::string batch_json(const BatchResult& batch, const Sources& sources);
std::string totals_json(const BatchResult& batch);

}  // namespace orveth::cli
