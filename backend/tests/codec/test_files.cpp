/*
 * Builds the decoder fixtures lazily: the first call runs make_fixtures.py into a temporary folder
 * kept for the whole process, and each call returns that folder, flagging a failure if the script
 * failed.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace orveth::codec::testing {

const std::filesystem::path& fixture_dir() {
  static const test::TempDir dir;
  static const bool made = [] {
    const std::string script =
        std::string(ORVETH_SOURCE_DIR) + "/backend/tests/codec/make_fixtures.py";
    return test::capture("/usr/bin/python3 " + script + " " + dir.path().string()).status == 0;
  }();
  if (!made) ADD_FAILURE() << "make_fixtures.py failed";
  return dir.path();
}

}  // namespace orveth::codec::testing
