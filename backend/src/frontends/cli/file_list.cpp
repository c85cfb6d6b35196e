/*
 * Splits a byte stream into paths at a separator, and cuts a path-sorted entry list into the
 * contiguous part one shard takes.
 */
#include "frontends/cli/file_list.h"

#include <algorithm>
#include <iterator>

namespace orveth::cli {

std::vector<std::string> read_path_list(std::FILE* in, bool nul) {
  const int separator = nul ? '\0' : '\n';
  std::vector<std::string> paths;
  std::string path;
  // A last path without a trailing separator is still kept at EOF, and a "\r" stays part of its
  // path.
  for (int c = std::getc(in);; c = std::getc(in)) {
    if (c == EOF || c == separator) {
      if (!path.empty()) paths.push_back(std::move(path));
      path.clear();
      if (c == EOF) break;
      continue;
    }
    path += static_cast<char>(c);
  }
  return paths;
}

std::vector<FileEntry> shard_of(std::vector<FileEntry> entries, const Shard& shard) {
  std::sort(entries.begin(), entries.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  const std::size_t n = entries.size();
  // Example: 10 entries, shard 3/4: begin 10*2/4 = 5, end 10*3/4 = 7, so entries 5 and 6.
  const std::size_t begin = n * (shard.index - 1) / shard.count;
  const std::size_t end = n * shard.index / shard.count;
  return std::vector<FileEntry>(std::make_move_iterator(entries.begin() + begin),
                                std::make_move_iterator(entries.begin() + end));
}

}  // namespace orveth::cli
