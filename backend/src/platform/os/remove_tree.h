// Removing a file, or a folder with everything below it, whatever modes its
// folders were given: a folder that refuses to give up its entries (no write
// or search permission for us) is made ours to empty first. Only folders
// inside the tree are changed, and symbolic links are removed, never followed.
#pragma once

#include <filesystem>

namespace orveth::os {

// True when nothing is left at `path`.
bool remove_tree(const std::filesystem::path& path);

}  // namespace orveth::os
