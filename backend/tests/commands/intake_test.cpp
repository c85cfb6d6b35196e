/*
 * Tests add_paths, which turns a list of file and folder paths into FileEntry records. It walks
 * folders recursively, resolves links to real paths, accepts files by extension, reads dimensions
 * from the image header when it can, and drops duplicates, loops and unusable paths. IntakeTest
 * writes each test's files under a fresh temporary root and builds small valid PNG, JPEG and GIF
 * bytes for them. Results are checked by filename, by order, or by path.
 */
#include "commands/intake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/codec/encode.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace orveth;

namespace {

// The expected entry for one listed file. The width and height are 0 where the header cannot give
// them.
struct Expected {
  std::string format;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t size;
  fs::path real;  // the resolved path
};

// root_ is declared after temp_ and initialized from it, so reordering the two members would read
// a folder that has not been made yet.
class IntakeTest : public ::testing::Test {
 protected:
  // Writes under the test's root and returns the full path, creating parent folders as
  // test::write_bytes does.
  fs::path write(const fs::path& relative, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = root_ / relative;
    test::write_bytes(path, bytes);
    return path;
  }
  fs::path write_text(const fs::path& relative, const std::string& text) {
    return write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  // A flat-colour image; value() throws if encoding fails, so a broken encoder stops the test
  // rather than writing an empty file.
  static std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
    codec::Raster raster{.width = w, .height = h, .layout = codec::PixelLayout::Rgba8};
    raster.pixels.assign(std::size_t{w} * h * 4, 200);
    return codec::encode_png(raster).value();
  }
  static std::vector<std::uint8_t> jpeg(std::uint32_t w, std::uint32_t h) {
    codec::Raster raster{.width = w, .height = h, .layout = codec::PixelLayout::Rgb8};
    raster.pixels.assign(std::size_t{w} * h * 3, 90);
    return codec::encode_jpeg(raster, 80).value();
  }
  // A GIF header and logical screen descriptor, then the trailer.
  static std::vector<std::uint8_t> gif(std::uint8_t w, std::uint8_t h) {
    // Width and height are little-endian 16-bit fields; a byte each plus a zero high byte, so
    // gif(7, 9) gives 14 bytes in all, the size expected for gif.png.
    return {'G', 'I', 'F', '8', '9', 'a', w, 0, h, 0, 0, 0, 0, 0x3B};
  }

  const test::TempDir temp_;
  const fs::path root_ = temp_.path();
};

// The map points into entries, which must outlive it; a filename seen twice is flagged, because
// every expected name here is unique.
std::map<std::string, const FileEntry*> by_filename(const std::vector<FileEntry>& entries) {
  std::map<std::string, const FileEntry*> out;
  for (const FileEntry& e : entries) {
    EXPECT_TRUE(out.emplace(e.filename, &e).second) << "twice: " << e.filename;
  }
  return out;
}

// Listed are hidden folders, extensions in any case, files whose header is unreadable or empty
// (with 0 x 0), and format taken from the extension even when the bytes are a GIF. Left out are
// names that are only an extension, a trailing dot, unaccepted extensions, broken links and a
// folder link that loops back.
TEST_F(IntakeTest, FolderWalkListsEveryAcceptedImageOnce) {
  const fs::path dir = root_ / "drop";
  const auto a = png(3, 2);
  const auto b = jpeg(4, 5);
  write("drop/a.png", a);
  write("drop/sub/b.jpg", b);
  write("drop/.cache/img.png", a);
  write("drop/Photo.JPEG", b);
  write("drop/.png", a);
  write("drop/photo.", a);
  write("drop/photo.gif", gif(7, 9));
  write_text("drop/notes.jpg", "just text");
  write_text("drop/readme.txt", "just text");
  write("drop/empty.png", {});
  write_text("drop/pic.avif", std::string("\0\0\0\x1c"
                                          "ftypavif",
                                          12));
  write("drop/gif.png", gif(7, 9));
  write("outside/real.dat", a);
  write("outside2/c.webp", {});
  fs::create_symlink(root_ / "outside/real.dat", dir / "link.webp");
  fs::create_directory_symlink(root_ / "outside2", dir / "folderlink");
  // sub/loop points back at the walked folder itself, so following it would revisit every file; it
  // must yield nothing new.
  fs::create_directory_symlink(dir, dir / "sub/loop");
  fs::create_symlink(root_ / "missing.png", dir / "broken.png");

  // a.png is reached both by the walk and directly, yet must be listed once.
  const auto entries = add_paths({dir.native(), (dir / "a.png").native()});
  const std::map<std::string, Expected> expected = {
      {"a.png", {"png", 3, 2, a.size(), dir / "a.png"}},
      {"b.jpg", {"jpg", 4, 5, b.size(), dir / "sub/b.jpg"}},
      {"img.png", {"png", 3, 2, a.size(), dir / ".cache/img.png"}},
      {"Photo.JPEG", {"jpg", 4, 5, b.size(), dir / "Photo.JPEG"}},
      {"notes.jpg", {"jpg", 0, 0, 9, dir / "notes.jpg"}},
      {"empty.png", {"png", 0, 0, 0, dir / "empty.png"}},
      {"pic.avif", {"avif", 0, 0, 12, dir / "pic.avif"}},
      {"gif.png", {"png", 7, 9, 14, dir / "gif.png"}},
      {"link.webp", {"webp", 3, 2, a.size(), root_ / "outside/real.dat"}},
      {"c.webp", {"webp", 0, 0, 0, root_ / "outside2/c.webp"}},
  };
  const auto found = by_filename(entries);
  ASSERT_EQ(found.size(), expected.size());
  std::set<std::string> ids;
  for (const auto& [name, want] : expected) {
    ASSERT_EQ(found.count(name), 1u) << name;
    const FileEntry& got = *found.at(name);
    EXPECT_EQ(got.format, want.format) << name;
    EXPECT_EQ(got.width, want.width) << name;
    EXPECT_EQ(got.height, want.height) << name;
    EXPECT_EQ(got.size, want.size) << name;
    // Paths are resolved: link.webp reports the real.dat it points to, not the link's own
    // location.
    EXPECT_EQ(got.path, fs::canonical(want.real).native()) << name;
    EXPECT_EQ(got.id.size(), 36u) << name;
    ids.insert(got.id);
  }
  EXPECT_EQ(ids.size(), expected.size());
}

// A relative path is resolved against the current folder. The folder walk then finds x.png again,
// and shot.png, which points to it, so only y.webp is new. A missing file is dropped silently.
TEST_F(IntakeTest, FirstOccurrenceWinsAndPathsAreResolved) {
  const auto a = png(2, 2);
  const fs::path file = write("dir/x.png", a);
  write("dir/y.webp", a);
  fs::create_symlink(file, root_ / "dir/shot.png");
  const fs::path relative = fs::relative(file, fs::current_path());
  ASSERT_TRUE(relative.is_relative());

  const auto entries =
      add_paths({relative.native(), (root_ / "dir").native(), "/no/such/file.png"});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].filename, "x.png");
  EXPECT_EQ(entries[0].path, fs::canonical(file).native());
  EXPECT_EQ(entries[1].filename, "y.webp");
}

std::vector<std::string> filenames(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const FileEntry& e : entries) out.push_back(e.filename);
  return out;
}

TEST_F(IntakeTest, FirstOccurrenceKeepsItsPlaceAndItsName) {
  write("d/a.png", png(2, 2));
  write("d/x.webp", png(2, 2));
  write("d/photo", png(2, 2));
  fs::create_directories(root_ / "links");
  fs::create_symlink(root_ / "d/x.webp", root_ / "links/shot.webp");
  // d/self links back to d, so the walk meets d's files a second time through it.
  fs::create_directory_symlink(root_ / "d", root_ / "d/self");
  const auto at = [&](const char* relative) { return (root_ / relative).native(); };
  // Both the link and the file itself must report this resolved path, whichever name is listed.
  const std::string x_real = fs::canonical(root_ / "d/x.webp").native();

  // The link first: listed under the link's name; the walk's x.webp and the
  // second a.png are the same files again. d/self loops back and is dropped.
  auto entries = add_paths({at("links/shot.webp"), at("d"), at("d/a.png")});
  ASSERT_EQ(filenames(entries), (std::vector<std::string>{"shot.webp", "a.png"}));
  EXPECT_EQ(entries[0].path, x_real);
  // The file before its folder: the file keeps the first place.
  entries = add_paths({at("d/x.webp"), at("d"), at("links/shot.webp")});
  ASSERT_EQ(filenames(entries), (std::vector<std::string>{"x.webp", "a.png"}));
  EXPECT_EQ(entries[0].path, x_real);
  // Nothing usable: no dot, an unaccepted extension, a missing file.
  EXPECT_TRUE(add_paths({at("d/photo"), at("d/photo.gif"), at("none.png")}).empty());
}

// The system reads a path only up to a NUL; such a path names no file and must
// not be taken for the shorter one.
TEST_F(IntakeTest, PathsWithANulAreLeftOut) {
  write("dir/a.png", png(2, 2));
  write("dir/sub/b.png", png(2, 2));
  const std::string dir = (root_ / "dir").native();
  // A single NUL byte, built explicitly because a string literal would stop at it.
  const std::string nul(1, '\0');
  EXPECT_TRUE(add_paths({dir + "/a.png" + nul + "junk.png", dir + "/sub" + nul + "/zzz"}).empty());
}

// Listing the same folder twice must give the same paths in the same order, while each call hands
// out fresh ids.
TEST_F(IntakeTest, SameFolderTwiceGivesSamePathsAndNewIds) {
  write("dir/x.png", png(2, 2));
  write("dir/y.png", png(2, 3));
  const auto first = add_paths({(root_ / "dir").native()});
  const auto second = add_paths({(root_ / "dir").native()});
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(first[i].path, second[i].path);
    EXPECT_NE(first[i].id, second[i].id);
  }
}

// A name that is not UTF-8 is shown with U+FFFD, while the path carries its
// exact bytes (the invalid byte as NUL and hex digits) and leads back to it.
TEST_F(IntakeTest, NamesThatAreNotUtf8KeepTheirBytesInThePath) {
  write("dir/bad\xff.png", png(1, 1));
  // The empty path names no file and is dropped without affecting the folder's entry.
  const auto entries = add_paths({(root_ / "dir").native(), ""});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filename, "bad\xEF\xBF\xBD.png");
  using namespace std::string_literals;
  EXPECT_EQ(entries[0].path, fs::canonical(root_ / "dir").native() + "/bad\0ff.png"s);
  // Passing the encoded path back in must find the same file again.
  const auto again = add_paths({entries[0].path});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].path, entries[0].path);
  EXPECT_TRUE(add_paths({}).empty());
}

}  // namespace
