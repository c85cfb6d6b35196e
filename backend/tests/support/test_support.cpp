/*
 * Implements the shared helpers: a temporary folder that lives as long as its object, whole-file
 * reads and writes in binary mode, shell commands captured through popen, and a Pillow decode that
 * runs Python through capture. run hands its arguments to run_to_end from child.h and turns a
 * non-zero exit into a test failure. pil_decode builds its shell line with quote, so a path with
 * spaces or quotes reaches Python as one argument.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/child.h"

namespace orveth::test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, which is why the pattern
  // is a mutable string whose data() is passed.
  std::string pattern = (fs::temp_directory_path() / "orveth-test-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload of remove_all reports failure instead of throwing, so the destructor
  // does not throw.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  // A bare file name has no parent path, so no folders are created for it.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // owner_all replaces every permission bit, leaving the script readable, writable and executable
  // by its owner alone.
  fs::permissions(path, fs::perms::owner_all);
}

std::string quote(const fs::path& path) {
  std::string out = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen); for example a'b comes out as
  // 'a'\''b'.
  for (char c : path.native()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandOutput capture(const std::string& command) {
  CommandOutput result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 65536> buffer;
  std::size_t n = 0;
  // fread returns 0 at the end of the output or on an error, and either ends the loop.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status: a normal exit yields its code, and a signal yields -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool run(std::vector<std::string> argv, const std::string& input) {
  // The program name is copied before argv is moved into run_to_end, so the failure message can
  // still name it.
  const std::string program = argv.at(0);
  const Finished finished = run_to_end(std::move(argv), {.input = input});
  EXPECT_EQ(finished.status, 0) << program << ": " << finished.err;
  return finished.status == 0;
}

PilImage pil_decode(const fs::path& path) {
  // The Python prints "WxH" and a newline and flushes it, so the size comes before the binary
  // data, then writes the raw RGBA bytes; the output is split at the first newline.
  const CommandOutput decoded = capture(
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "sys.stdout.write(\"%dx%d\\n\" % im.size)\nsys.stdout.flush()\n"
      "sys.stdout.buffer.write(im.convert(\"RGBA\").tobytes())' " +
      quote(path));
  EXPECT_EQ(decoded.status, 0) << path;
  const std::size_t newline = decoded.out.find('\n');
  // Without a newline, for example when Pillow failed, an empty PilImage follows the failed
  // expectation.
  if (newline == std::string::npos) return {};
  return {decoded.out.substr(0, newline), decoded.out.substr(newline + 1)};
}

const char kPhotoPython[] =
    "def photo(W, H, sizes):\n"
    "    def clouds(seed):\n"
    "        out = Image.new('L', (W, H), 128)\n"
    "        for octave, size in enumerate(sizes):\n"
    "            layer = Image.effect_noise((size, size * H // W + 1), 64 + seed * 8)\n"
    "            layer = layer.resize((W, H), Image.BICUBIC)\n"
    "            out = Image.blend(out, layer, 0.5 / (octave + 1))\n"
    "        return out\n"
    "    sky = Image.linear_gradient('L').resize((W, H))\n"
    "    return Image.merge('RGB', (ImageChops.add(clouds(0), sky, 2.0),\n"
    "                               clouds(1), ImageChops.blend(clouds(2), sky, 0.4)))\n";

}  // namespace orveth::test
