/*
 * Tests launch_files, which keeps only absolute paths from the arguments and drops the values of
 * options, and drop_event_payload, whose JSON carries the event type and, for a drop, the paths.
 */
#include "app/drop_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/json.h"

using orveth::app::drop_event_payload;
using orveth::app::launch_files;
using Paths = std::vector<std::string>;

TEST(LaunchFiles, OnlyAbsolutePathsAreTakenAndOptionValuesNever) {
  struct Case {
    std::vector<std::string> args;
    Paths files;
  };
  // An absolute path right after --bundle-path counts as that option's value, not as a file, and
  // an option at the end with no value is tolerated.
  const Case cases[] = {
      {{}, {}},
      {{"/home/me/a b.png", "/tmp/x.jpg"}, {"/home/me/a b.png", "/tmp/x.jpg"}},
      {{"relative.png", "./x.png", "~/y.png", "-", "/kept.png"}, {"/kept.png"}},
      {{"--bundle-path", "/tmp/bundle", "/tmp/photo.png"}, {"/tmp/photo.png"}},
      {{"/a.png", "--update-endpoint"}, {"/a.png"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The copies give argv mutable char buffers that outlive the call.
    std::vector<std::string> storage = c.args;
    for (std::string& arg : storage) argv.push_back(arg.data());
    // PrintToString labels a failing case with its arguments.
    EXPECT_EQ(launch_files(argv), c.files) << testing::PrintToString(c.args);
  }
}

TEST(DropEvent, PayloadsCarryTheTypeAndOnDropThePaths) {
  EXPECT_EQ(drop_event_payload("over"), R"({"type":"over"})");
  // A path with quotes and a space checks that the payload escapes them into valid JSON.
  const Paths paths = {"/tmp/a \"quoted\".png", "/tmp/b.jpg"};
  const orveth::Json drop = orveth::Json::parse(drop_event_payload("drop", &paths));
  EXPECT_EQ(drop["type"], "drop");
  EXPECT_EQ(drop["paths"], orveth::Json(paths));
}
