// Finds where the last block of a raw deflate stream begins, so that streams
// compressed separately can be joined: clearing that block's BFINAL bit lets
// another stream follow. Reads the block structure only (Huffman tables and
// symbol lengths), never producing output. Returns nothing on a malformed
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orveth::pngopt {

// Bit offset of the final block's header (its BFINAL bit), and the stream's
// total length in bits.
struct FinalBlock {
  std::size_t header_bit = 0;
  std::size_t end_bit = 0;
};

std::optional<FinalBlock> find_final_block(std::span<const std::uint8_t> deflate);

}  // namespace orveth::pngopt
