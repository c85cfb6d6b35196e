// Savings percentages as the user sees them: two decimals, halves away from zero.
#pragma once

#include <cstdint>

namespace orveth {

// Rounds to two decimals with halves away from zero (12.345 -> 12.35, -0.125 -> -0.13).
double round_to_hundredths(double value);

// (original - output) / original * 100, rounded to two decimals; 0.0 when original is 0.
// Negative when the output grew.
double savings_percent(std::uint64_t original, std::uint64_t output);

}  // namespace orveth
