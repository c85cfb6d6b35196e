#include "app/uri_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orveth::app::paths_from_uri_list;
using Paths = std::vector<std::string>;

TEST(UriList, LocalFileUrisBecomeDecodedAbsolutePathsInOrder) {
  EXPECT_EQ(paths_from_uri_list("file:///home/me/a%20b.png\r\nfile://localhost/tmp/x.jpg\r\n"),
            (Paths{"/home/me/a b.png", "/tmp/x.jpg"}));
  // Bytes that are not UTF-8 stay as the file system spells them.
  EXPECT_EQ(paths_from_uri_list("file:///tmp/caf%E9.png"), (Paths{"/tmp/caf\xe9.png"}));
  // Escaped '#', '?' and '%' are part of the name.
  EXPECT_EQ(paths_from_uri_list("file:///tmp/a%23b%3Fc%25d"), (Paths{"/tmp/a#b?c%d"}));
  // A last line without a line break, and a bare LF, both count.
  EXPECT_EQ(paths_from_uri_list("file:///a\nfile:///b"), (Paths{"/a", "/b"}));
}

TEST(UriList, CommentsBlankLinesAndForeignUrisAreLeftOut) {
  EXPECT_EQ(paths_from_uri_list("# a comment\r\n\r\nhttps://example.org/x.png\r\n"
                                "file://otherhost/tmp/x.png\r\nfile:relative.png\r\n"
                                "/not/a/uri\r\nfile:///kept.png\r\n"),
            (Paths{"/kept.png"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(UriList, BrokenEscapesAndNulBytesDropTheEntry) {
  EXPECT_EQ(paths_from_uri_list("file:///a%2\r\nfile:///b%zz\r\nfile:///c%00d\r\nfile:///ok%41"),
            (Paths{"/okA"}));
}
