// Lossless reductions of the working image, one pure function each.
//
// Each takes an image and returns the reduced image, or nothing when the
// reduction does not apply (a pixel would change). None of them changes what
// the image decodes to as RGBA. reduction_order.h decides which run and in
// what order.
#pragma once

#include <optional>

#include "platform/pngopt/image.h"

namespace orveth::pngopt {

// 16 → 8 bits when every sample (and the key colour) is a repeated byte.
std::optional<Image> reduce_16_to_8(const Image& image);

// RGBA → RGB and grey+alpha → grey when every alpha is at its maximum.
std::optional<Image> drop_opaque_alpha(const Image& image);

// RGB → grey and RGBA → grey+alpha when r = g = b in every pixel.
std::optional<Image> reduce_to_grey(const Image& image);

// RGBA → RGB and grey+alpha → grey with a tRNS key colour, when every alpha
// is either zero or maximal, all transparent pixels share one colour and that
// colour never appears opaque.
std::optional<Image> alpha_to_key(const Image& image);

// Any 8-bit image with at most 256 distinct RGBA values → indexed. The palette
// holds exactly the colours used, in order of first appearance, except that
// the non-opaque entries come first so that tRNS stays short.
std::optional<Image> reduce_to_palette(const Image& image);

// Indexed images with at most 16 entries → 4, 2 or 1 bits per index; 8-bit
// grey whose values all lie on the 4-, 2- or 1-bit scale → that depth.
std::optional<Image> reduce_bit_depth(const Image& image);

// Palette orders that help the filters and deflate. Both keep the non-opaque
// entries first. Luma: by brightness. Co-occurrence: colours that often stand
// next to each other (left or above) get neighbouring indices.
std::optional<Image> sort_palette_by_luma(const Image& image);
std::optional<Image> sort_palette_by_cooccurrence(const Image& image);

}  // namespace orveth::pngopt
