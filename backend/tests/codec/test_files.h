// The decoder fixtures written by make_fixtures.py (once per test process).
#pragma once

#include <filesystem>

namespace orveth::codec::testing {

// The folder holding the generated decoder fixtures and expected.txt.
const std::filesystem::path& fixture_dir();

}  // namespace orveth::codec::testing
