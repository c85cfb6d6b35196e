#include "platform/codec/source_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codec/decode.h"
#include "platform/codec/decoders.h"
#include "support/test_support.h"
#include "test_files.h"

namespace orveth::codec {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

constexpr std::size_t kBuffer = SourceReader::kBufferSize;

class Fd {
 public:
  Fd(const fs::path& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::uint8_t> numbered(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// One step: move to `seek` (unless negative), then read `count` bytes.
struct Step {
  long long seek;
  std::size_t count;
};

// Runs `steps` on `reader` and checks each read against the source's bytes.
void check_steps(SourceReader& reader, const std::vector<std::uint8_t>& source,
                 const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.seek >= 0) reader.seek(static_cast<std::uint64_t>(step.seek));
    const std::uint64_t from = reader.position();
    const std::size_t expected =
        from >= source.size() ? 0 : std::min<std::size_t>(step.count, source.size() - from);
    std::vector<std::uint8_t> out(step.count, 0xEE);
    const Result<std::size_t> n = reader.read(out);
    ASSERT_TRUE(n) << n.error();
    ASSERT_EQ(*n, expected) << "at " << from;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(expected),
                           source.begin() + static_cast<long>(from)))
        << "at " << from << ", " << step.count << " bytes";
    EXPECT_EQ(reader.position(), from + expected);
  }
  EXPECT_TRUE(reader.failure().empty());
}

// Reads that start, end or lie inside a buffer, cross one or several buffer
// edges, go back, and run into the end give the file's bytes, from a file and
// from memory alike.
TEST(SourceReader, ReadsAcrossBufferEdgesAndSeeks) {
  TempDir dir;
  const std::vector<std::uint8_t> source = numbered(3 * kBuffer + 123);
  write_bytes(dir / "source", source);
  const std::vector<std::vector<Step>> cases = {
      {{-1, 1}, {-1, kBuffer - 2}, {-1, 2}, {-1, kBuffer}},       // up to an edge, then over it
      {{-1, 3 * kBuffer + 123}},                                  // all at once, past the buffer
      {{-1, 10}, {-1, 2 * kBuffer + 7}, {-1, 500}},               // buffered, then straight through
      {{100, 50}, {40, 20}, {kBuffer - 1, 2}, {5, kBuffer * 2}},  // back and forth
      {{3 * kBuffer + 100, 50}, {-1, 10}},                        // a short read, then the end
      {{3 * kBuffer + 123, 1}, {1ll << 50, 16}},                  // at and far past the end
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Fd fd(dir / "source", O_RDONLY);
    SourceReader file(fd.get(), source.size());
    check_steps(file, source, cases[i]);
    SourceReader memory(source);
    check_steps(memory, source, cases[i]);
  }
}

// peek shows what is buffered without moving; consume moves within it; the
// rest of the source comes whole from any position.
TEST(SourceReader, PeekConsumeAndTheRest) {
  TempDir dir;
  const std::vector<std::uint8_t> source = numbered(kBuffer + 10);
  write_bytes(dir / "source", source);
  const Fd fd(dir / "source", O_RDONLY);
  SourceReader reader(fd.get(), source.size());
  Result<std::span<const std::uint8_t>> first = reader.peek();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), kBuffer);
  EXPECT_EQ((*first)[0], source[0]);
  reader.consume(kBuffer - 4);
  Result<std::span<const std::uint8_t>> tail = reader.peek();
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->size(), 4u);
  EXPECT_EQ((*tail)[0], source[kBuffer - 4]);
  reader.consume(4);
  Result<std::span<const std::uint8_t>> next = reader.peek();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->size(), 10u);
  reader.seek(3);
  Result<std::vector<std::uint8_t>> rest = reader.read_rest();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, std::vector<std::uint8_t>(source.begin() + 3, source.end()));
  Result<std::span<const std::uint8_t>> end = reader.peek();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->empty());
}

// A file shorter than its size when opened (cut meanwhile) just ends early.
TEST(SourceReader, AFileShorterThanAnnouncedEndsEarly) {
  TempDir dir;
  const std::vector<std::uint8_t> source = numbered(2 * kBuffer);
  write_bytes(dir / "source", source);
  const Fd fd(dir / "source", O_RDONLY);
  SourceReader reader(fd.get(), source.size());
  fs::resize_file(dir / "source", kBuffer + 5);
  std::vector<std::uint8_t> out(source.size());
  const Result<std::size_t> n = reader.read(out);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, kBuffer + 5);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + kBuffer + 5, source.begin()));
  EXPECT_EQ(reader.size(), source.size());
  EXPECT_TRUE(reader.failure().empty());
}

// A failed read and a read past the source limit fail with their reason, and
// every later read repeats it: a library that sees only "no data" cannot make
// the reader forget.
TEST(SourceReader, FailuresAreKept) {
  TempDir dir;
  write_bytes(dir / "source", numbered(100));
  // Sparse: 10 bytes short of the limit, then 100 bytes past it.
  {
    std::ofstream(dir / "grown", std::ios::binary).put('x');
    fs::resize_file(dir / "grown", kMaxSourceBytes + 100);
  }
  struct Case {
    fs::path path;
    int flags;
    std::uint64_t start;
    std::string error;
  };
  for (const Case& c : {
           Case{dir / "source", O_WRONLY, 0, "Bad file descriptor (os error 9)"},
           Case{dir / "grown", O_RDONLY, kMaxSourceBytes - 10,
                "The file is larger than the source limit: 1073741924 bytes of at most "
                "1073741824"},
       }) {
    SCOPED_TRACE(c.path.filename().native());
    const Fd fd(c.path, c.flags);
    SourceReader reader(fd.get(), 100);
    reader.seek(c.start);
    std::vector<std::uint8_t> out(20);
    const Result<std::size_t> n = reader.read(out);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), c.error);
    EXPECT_EQ(reader.failure(), c.error);
    reader.seek(0);
    const Result<std::span<const std::uint8_t>> again = reader.peek();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), c.error);
    EXPECT_FALSE(reader.read_rest());
  }
}

// Every decoder that reads from the source fails, rather than decoding what it
// did not get, when the source cannot be read; the reader keeps the reason
// that decode_file gives.
TEST(SourceReader, StreamingDecodersFailOnAFailedRead) {
  struct Case {
    const char* file;
    Result<DecodedImage> (*decode)(SourceReader&);
  };
  const auto jpeg = [](SourceReader& r) { return decode_jpeg(r, {}); };
  const auto bmp = [](SourceReader& r) { return decode_stb(r, ImageFormat::Bmp); };
  const auto tga = [](SourceReader& r) { return decode_stb(r, ImageFormat::Tga); };
  const auto hdr = [](SourceReader& r) { return decode_stb(r, ImageFormat::Hdr); };
  for (const Case& c :
       {Case{"rgb.jpg", +jpeg}, Case{"rgba.png", decode_png}, Case{"rgb.gif", decode_gif},
        Case{"rgba.tiff", decode_tiff}, Case{"rgb.bmp", +bmp}, Case{"rgba.tga", +tga},
        Case{"grey.hdr", +hdr}, Case{"rgb.ppm", decode_pnm}, Case{"rgba.ff", decode_farbfeld}}) {
    SCOPED_TRACE(c.file);
    const fs::path path = testing::fixture_dir() / c.file;
    ASSERT_TRUE(fs::exists(path));
    const Fd fd(path, O_WRONLY);
    SourceReader reader(fd.get(), fs::file_size(path));
    EXPECT_FALSE(c.decode(reader));
    EXPECT_EQ(reader.failure(), "Bad file descriptor (os error 9)");
  }
}

}  // namespace
}  // namespace orveth::codec
