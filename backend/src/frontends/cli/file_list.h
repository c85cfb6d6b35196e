// The list of files one run works on, beyond what intake finds: paths read
// from a list (--files-from), names that look like our own outputs, and the
// share of one machine among several (--shard).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/records.h"

namespace orveth::cli {

// The paths in `in`, one per line, or separated by NUL bytes with `nul`
// (for names that hold line breaks). Empty entries are skipped; nothing else
// is trimmed.
std::vector<std::string> read_path_list(std::FILE* in, bool nul);

// One part of a run split across machines: the `index`-th (1-based) of
// `count` parts.
struct Shard {
  std::size_t index = 1;
  std::size_t count = 1;
};

// `entries` sorted by path (byte order), then the shard's contiguous part:
// entries [n * (index - 1) / count, n * index / count). Every run that sees
// the same files computes the same list, so the parts of all shards together
// take every file exactly once.
std::vector<FileEntry> shard_of(std::vector<FileEntry> entries, const Shard& shard);

}  // namespace orveth::cli
