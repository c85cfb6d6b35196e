// The texts orveth-cli shares with the page: sizes, savings and the summary.
#include "frontends/cli/report_text.h"

#include <gtest/gtest.h>

namespace orveth::cli {
namespace {

// The cases show binary units with one decimal. 1048575 bytes rounds to 1024.0 but still prints in
// KB, and 5 TiB prints as 5120.0 GB, so GB is the largest unit.
TEST(ReportText, SizesReadAsThePageShowsThem) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1280, "1.3 KB"},  // an exact half rounds up
      {5ull << 40, "5120.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// Positive savings (a smaller file) print with a minus sign and negative ones with a plus. Zero
// takes the plus. 12.25 rounds up to 12.3.
TEST(ReportText, SavingsSignIsThePagesOne) {
  EXPECT_EQ(savings_text(12.34), "-12.3%");
  EXPECT_EQ(savings_text(-5), "+5.0%");
  EXPECT_EQ(savings_text(0), "+0.0%");
  EXPECT_EQ(savings_text(12.25), "-12.3%");
}

// A "Cancelled" error counts as cancelled rather than failed. Failed and cancelled counts of zero
// are left out, while optimized appears even at zero.
TEST(ReportText, SummaryCountsOptimizedFailedAndCancelled) {
  FileResult ok;
  ok.success = true;
  FileResult failed;
  failed.error = "Failed to open image: x";
  FileResult cancelled;
  cancelled.error = "Cancelled";
  EXPECT_EQ(summary_line({{ok, ok, ok, failed}, 4404019, 1992294, 54.76}),
            "Done: 3 optimized, 1 failed | 4.2 MB -> 1.9 MB (54.8% saved)");
  EXPECT_EQ(summary_line({{ok, ok, cancelled, cancelled, cancelled}, 2048, 1024, 50.0}),
            "Done: 2 optimized, 3 cancelled | 2.0 KB -> 1.0 KB (50.0% saved)");
  EXPECT_EQ(summary_line({{}, 0, 0, 0.0}), "Done: 0 optimized | 0 B -> 0 B (0.0% saved)");
}

}  // namespace
}  // namespace orveth::cli
