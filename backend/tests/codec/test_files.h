// Test helpers: scratch folders, files, external tools and the decoder
// fixtures written by make_fixtures.py (once per test process).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orveth::codec::testing {

// A fresh folder under the system's temporary folder, removed on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Runs a shell command; returns its exit status and fills `output` with its
// standard output when given.
int run(const std::string& command, std::string* output = nullptr);

// The folder holding the generated decoder fixtures and expected.txt.
const std::filesystem::path& fixture_dir();

}  // namespace orveth::codec::testing
