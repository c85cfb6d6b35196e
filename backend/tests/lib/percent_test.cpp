/*
 * Tests half-away-from-zero rounding to hundredths and the savings percentage of an original and
 * an output size, compared exactly against decimal literals.
 */
#include "lib/percent.h"

#include <gtest/gtest.h>

namespace orveth {
namespace {

TEST(Percent, RoundsHalvesAwayFromZero) {
  struct Case {
    double in, out;
  };
  for (const Case& c : {Case{0.125, 0.13}, Case{-0.125, -0.13}, Case{12.5, 12.5}, Case{0.0, 0.0},
                        Case{99.994, 99.99}, Case{99.995000001, 100.0}, Case{-3.165, -3.17},
                        Case{1.0 / 3.0 * 100.0, 33.33}}) {
    EXPECT_DOUBLE_EQ(round_to_hundredths(c.in), c.out) << c.in;
  }
}

TEST(Percent, SavingsOfSizes) {
  EXPECT_EQ(savings_percent(1000, 750), 25.0);
  EXPECT_EQ(savings_percent(1000, 1000), 0.0);
  EXPECT_EQ(savings_percent(0, 10), 0.0);
  EXPECT_EQ(savings_percent(1000, 1250), -25.0);
  EXPECT_EQ(savings_percent(3, 2), 33.33);
  EXPECT_EQ(savings_percent(8, 7), 12.5);
  EXPECT_EQ(savings_percent(800, 799), 0.13);  // 0.125 rounds up
}

}  // namespace
}  // namespace orveth
