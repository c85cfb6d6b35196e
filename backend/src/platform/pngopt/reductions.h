// Lossless reductions of the working image, one function each.
//
// Most reduce the image in place and tell whether the reduction applied; an
// image it does not apply to (a pixel would change) is left as it was. Each
// pixel's new samples take no more bytes than its old ones, so they are
// written over the old ones from the front, and the buffer keeps its
// allocation (the smaller image is not copied to a new one). Those that make
// a second candidate beside the image return it, or nothing. None of them
// changes what the image decodes to as RGBA. reduction_order.h decides which
// run and in what order.
#pragma once

#include <optional>

#include "platform/pngopt/image.h"

namespace orveth::pngopt {

// 16 → 8 bits when every sample (and the key colour) is a repeated byte.
bool reduce_16_to_8(Image& image);

// RGBA → RGB and grey+alpha → grey when every alpha is at its maximum.
bool drop_opaque_alpha(Image& image);

// RGB → grey and RGBA → grey+alpha when r = g = b in every pixel.
bool reduce_to_grey(Image& image);

// RGBA → RGB and grey+alpha → grey with a tRNS key colour, when every alpha
// is either zero or maximal, all transparent pixels share one colour and that
// colour never appears opaque.
bool alpha_to_key(Image& image);

// Any 8-bit image with at most 256 distinct RGBA values → indexed. The palette
// holds exactly the colours used, in order of first appearance, except that
// the non-opaque entries come first so that tRNS stays short.
std::optional<Image> reduce_to_palette(const Image& image);
// Same, in place: the image becomes its indexed form (the colours are counted
// in a first pass, so that an image of too many colours is left as it was).
bool reduce_to_palette_in_place(Image& image);

// Indexed images with at most 16 entries → 4, 2 or 1 bits per index; 8-bit
// grey whose values all lie on the 4-, 2- or 1-bit scale → that depth.
bool reduce_bit_depth(Image& image);

// Palette orders that help the filters and deflate. Both keep the non-opaque
// entries first. Luma: by brightness. Co-occurrence: colours that often stand
// next to each other (left or above) get neighbouring indices. Luma sorts in
// place; co-occurrence returns the reordered copy. Neither applies when the
// order would not change.
bool sort_palette_by_luma(Image& image);
std::optional<Image> sort_palette_by_cooccurrence(const Image& image);

}  // namespace orveth::pngopt
