#include "platform/pngopt/reduction_order.h"

#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {

std::vector<Candidate> reduced_candidates(Image image, const Preset& preset,
                                          std::uint64_t allowance) {
  // Cheapest first, each shrinking what the next one reads; all in place.
  reduce_16_to_8(image);
  drop_opaque_alpha(image);
  reduce_to_grey(image);
  alpha_to_key(image);

  std::vector<Candidate> candidates;
  // An indexed copy takes a byte a pixel beside the image, which still holds
  // the buffer it came in.
  const std::uint64_t held = image.data.capacity();
  const std::uint64_t indexed_bytes = pixel_count(image);
  if (held + indexed_bytes > allowance) {
    // Only a huge image: the indexed form, where there is one, replaces the
    // image instead, and is then the only candidate (an image of at most 256
    // colours is rarely smaller as anything else).
    if (reduce_to_palette_in_place(image)) sort_palette_by_luma(image);
    reduce_bit_depth(image);
    candidates.push_back({std::move(image)});
    return candidates;
  }
  if (auto indexed = reduce_to_palette(image)) {
    sort_palette_by_luma(*indexed);
    // The co-occurrence order is one more copy: left out where it would not
    // fit (only a huge image).
    if (preset.cooccurrence_palette && held + 2 * indexed_bytes <= allowance) {
      if (auto ordered = sort_palette_by_cooccurrence(*indexed)) {
        reduce_bit_depth(*ordered);
        candidates.push_back({std::move(*ordered), true});
      }
    }
    reduce_bit_depth(*indexed);
    candidates.push_back({std::move(*indexed)});
  }
  reduce_bit_depth(image);
  candidates.push_back({std::move(image)});
  return candidates;
}

}  // namespace orveth::pngopt
