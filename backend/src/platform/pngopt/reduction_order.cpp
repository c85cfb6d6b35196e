#include "platform/pngopt/reduction_order.h"

#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {
namespace {

// Replaces `image` with the reduced one when the reduction applies.
void apply(Image& image, std::optional<Image> (*reduction)(const Image&)) {
  if (auto reduced = reduction(image)) image = std::move(*reduced);
}

Image with_bit_depth_reduced(Image image) {
  apply(image, reduce_bit_depth);
  return image;
}

}  // namespace

std::vector<Candidate> reduced_candidates(Image image, const Preset& preset) {
  // Cheapest first, each shrinking what the next one reads.
  apply(image, reduce_16_to_8);
  apply(image, drop_opaque_alpha);
  apply(image, reduce_to_grey);
  apply(image, alpha_to_key);

  std::vector<Candidate> candidates;
  if (auto indexed = reduce_to_palette(image)) {
    apply(*indexed, sort_palette_by_luma);
    if (preset.cooccurrence_palette) {
      if (auto ordered = sort_palette_by_cooccurrence(*indexed)) {
        candidates.push_back({with_bit_depth_reduced(std::move(*ordered)), true});
      }
    }
    candidates.push_back({with_bit_depth_reduced(std::move(*indexed))});
  }
  candidates.push_back({with_bit_depth_reduced(std::move(image))});
  return candidates;
}

}  // namespace orveth::pngopt
