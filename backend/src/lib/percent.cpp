/*
 * Computes savings percentages rounded to hundredths.
 */
#include "lib/percent.h"

#include <cmath>

namespace orveth {

double round_to_hundredths(double value) {
  return std::round(value * 100.0) / 100.0;
}

double savings_percent(std::uint64_t original, std::uint64_t output) {
  // A zero original returns 0.0 instead of dividing; 1000 to 250 gives (1000 - 250) / 1000 * 100 =
  // 75.0.
  if (original == 0) return 0.0;
  const double orig = static_cast<double>(original);
  const double out = static_cast<double>(output);
  return round_to_hundredths((orig - out) / orig * 100.0);
}

}  // namespace orveth
