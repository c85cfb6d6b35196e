// Helpers every test suite shares: a scratch folder, whole-file reads and
// writes, running an external tool through the shell, decoding an image
// with Pillow (a decoder nobody here wrote) to check what the code wrote, and
// Python that draws photo-like test pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orveth::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything
// in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The file's bytes; empty when it cannot be read.
std::string read_file(const fs::path& path);
std::vector<std::uint8_t> read_bytes(const fs::path& path);
// Creates the parent folders and writes exactly `bytes`.
void write_file(const fs::path& path, std::string_view bytes);
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes);

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder);

// A shell script at `path` running `body`, executable by its owner.
void write_script(const fs::path& path, const std::string& body);

// The path in single quotes for a shell command line.
std::string quote(const fs::path& path);

// What a command printed on standard output and its exit status (-1 when it
// did not exit normally or could not start).
struct CommandOutput {
  int status = -1;
  std::string out;
};
// Runs a shell command line and captures its standard output.
CommandOutput capture(const std::string& command);
// Runs a program (argv[0] its path, see child.h) to its end; fails the test,
// showing what it wrote on standard error, and returns false on a non-zero exit.
bool run(std::vector<std::string> argv, const std::string& input = "");

// An image as Pillow decodes it: "WxH" and its pixels as RGBA.
struct PilImage {
  std::string size;
  std::string rgba;
};
// Fails the test when Pillow cannot decode the file.
PilImage pil_decode(const fs::path& path);

// Python, for a script that has imported Image and ImageChops from PIL,
// defining photo(W, H, sizes): a W x H RGB picture with a photo's mix of
// content, soft gradients (a sky) under textures at every scale (noise of
// each of `sizes` samples across, summed as octaves).
extern const char kPhotoPython[];

}  // namespace orveth::test
