#include "platform/pngopt/reductions.h"

#include <algorithm>
#include <array>

namespace orveth::pngopt {
namespace {

constexpr std::size_t kMaxEntries = 256;

std::uint32_t pack(const Rgba& c) {
  return std::uint32_t{c[0]} << 24 | std::uint32_t{c[1]} << 16 | std::uint32_t{c[2]} << 8 | c[3];
}

// Colour → index with room for 256 colours; open addressing, never resized.
class ColourTable {
 public:
  // The colour's index, adding it when new; -1 once a 257th colour shows up.
  int find_or_add(const Rgba& colour) {
    const std::uint32_t key = pack(colour);
    std::size_t slot = (key * 2654435761u) >> (32 - kBits);
    while (true) {
      if (index_[slot] < 0) {
        if (colours_.size() == kMaxEntries) return -1;
        index_[slot] = static_cast<int>(colours_.size());
        keys_[slot] = key;
        colours_.push_back(colour);
        return index_[slot];
      }
      if (keys_[slot] == key) return index_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
  }
  const std::vector<Rgba>& colours() const { return colours_; }

 private:
  static constexpr int kBits = 10;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<int, kSlots> index_ = [] {
    std::array<int, kSlots> a{};
    a.fill(-1);
    return a;
  }();
  std::vector<Rgba> colours_;
};

Rgba rgba_of(const Image& image, const std::uint8_t* px) {
  Rgba c{};
  switch (image.color) {
    case ColorType::Grey:
      c = {px[0], px[0], px[0], 0xff};
      break;
    case ColorType::GreyAlpha:
      c = {px[0], px[0], px[0], px[1]};
      break;
    case ColorType::Rgb:
      c = {px[0], px[1], px[2], 0xff};
      break;
    case ColorType::Rgba:
    case ColorType::Indexed:
      c = {px[0], px[1], px[2], px[3]};
      break;
  }
  if (image.key && c[3] == 0xff && c[0] == (*image.key)[0] && c[1] == (*image.key)[1] &&
      c[2] == (*image.key)[2]) {
    c[3] = 0;
  }
  return c;
}

// Gives `out` (indexed, its data the colour indices in order of first
// appearance) its palette: the non-opaque entries first, each group in order
// of first appearance, the indices renumbered to match.
void order_palette(Image& out, const ColourTable& table) {
  const auto& colours = table.colours();
  std::vector<std::uint8_t> order(colours.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  std::stable_partition(order.begin(), order.end(),
                        [&](std::uint8_t i) { return colours[i][3] != 0xff; });
  std::array<std::uint8_t, kMaxEntries> remap{};
  out.palette.resize(colours.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.palette[i] = colours[order[i]];
    remap[order[i]] = static_cast<std::uint8_t>(i);
  }
  for (auto& v : out.data) v = remap[v];
}

bool can_index(const Image& image) {
  return image.depth == 8 && image.color != ColorType::Indexed;
}

}  // namespace

std::optional<Image> reduce_to_palette(const Image& image) {
  if (!can_index(image)) return std::nullopt;
  const std::size_t stride = pixel_stride(image);
  const std::size_t n = pixel_count(image);
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.color = ColorType::Indexed;
  out.depth = 8;
  out.data.resize(n);

  ColourTable table;
  for (std::size_t p = 0; p < n; ++p) {
    const int index = table.find_or_add(rgba_of(image, &image.data[p * stride]));
    if (index < 0) return std::nullopt;
    out.data[p] = static_cast<std::uint8_t>(index);
  }
  order_palette(out, table);
  return out;
}

bool reduce_to_palette_in_place(Image& image) {
  if (!can_index(image)) return false;
  const std::size_t stride = pixel_stride(image);
  const std::size_t n = pixel_count(image);
  // Every colour is found before any pixel is written over, so that an image
  // of too many colours is left as it was.
  ColourTable table;
  for (std::size_t p = 0; p < n; ++p) {
    if (table.find_or_add(rgba_of(image, &image.data[p * stride])) < 0) return false;
  }
  // Pixel p's index goes to offset p, at or below where the pixel was read.
  for (std::size_t p = 0; p < n; ++p) {
    image.data[p] =
        static_cast<std::uint8_t>(table.find_or_add(rgba_of(image, &image.data[p * stride])));
  }
  image.data.resize(n);
  image.color = ColorType::Indexed;
  image.key.reset();
  order_palette(image, table);
  return true;
}

}  // namespace orveth::pngopt
