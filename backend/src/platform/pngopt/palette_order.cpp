/*
 * Reorders an indexed image's palette and renumbers its pixels to match. There are two orders: in
 * place by transparency then luma, or into a copy along greedy chains of colours that touch each
 * other. Both build an order where position i names the old entry that becomes entry i, and
 * renumber applies it. Either returns false or nullopt when the order is already the identity, so
 * a caller can tell that nothing changed. Both orders put non-opaque entries first.
 */
#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>

#include "platform/pngopt/reductions.h"

namespace orveth::pngopt {
namespace {

bool opaque(const Rgba& c) {
  return c[3] == 0xff;
}

int luma(const Rgba& c) {
  // Integer weights summing to 1000, so white scores 255000 and stays well within int.
  return 299 * c[0] + 587 * c[1] + 114 * c[2];
}

bool is_identity(const std::vector<std::uint8_t>& order) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) return false;
  }
  return true;
}

// Renumbers the palette so that entry order[i] becomes entry i.
void renumber(Image& image, const std::vector<std::uint8_t>& order) {
  // Maps old index to new index. Indices are bytes, so 256 entries cover any palette.
  std::array<std::uint8_t, 256> remap{};
  // A copy is needed because image.palette is overwritten while old entries are still being read.
  const std::vector<Rgba> palette = image.palette;
  for (std::size_t i = 0; i < order.size(); ++i) {
    image.palette[i] = palette[order[i]];
    remap[order[i]] = static_cast<std::uint8_t>(i);
  }
  // For example, order {2,0,1} gives remap 2→0, 0→1, 1→2, and each pixel value is replaced through
  // it.
  for (auto& v : image.data) v = remap[v];
}

std::vector<std::uint8_t> identity_order(std::size_t n) {
  std::vector<std::uint8_t> order(n);
  std::iota(order.begin(), order.end(), std::uint8_t{0});
  return order;
}

// Greedy path cover of the co-occurrence graph: take edges heaviest first when
// both ends still have a free side and the edge closes no cycle. The paths
// found are then laid end to end, the busiest first.
std::vector<std::uint8_t> cooccurrence_order(const Image& image) {
  const std::size_t n = image.palette.size();
  // Upper-triangle matrix: weight[a*n+b] with a<b counts how often colours a and b are horizontal
  // or vertical neighbours.
  std::vector<std::uint64_t> weight(n * n, 0);
  std::vector<std::uint64_t> frequency(n, 0);
  const std::size_t w = image.width;
  const auto& d = image.data;
  for (std::size_t p = 0; p < d.size(); ++p) {
    ++frequency[d[p]];
    // p % w != 0 skips the first column, so a row's last pixel is never paired with the next row's
    // first.
    if (p % w != 0 && d[p - 1] != d[p])
      ++weight[std::min(d[p - 1], d[p]) * n + std::max(d[p - 1], d[p])];
    if (p >= w && d[p - w] != d[p])
      ++weight[std::min(d[p - w], d[p]) * n + std::max(d[p - w], d[p])];
  }

  std::vector<std::tuple<std::uint64_t, std::uint8_t, std::uint8_t>> edges;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (weight[a * n + b] != 0) {
        edges.emplace_back(weight[a * n + b], static_cast<std::uint8_t>(a),
                           static_cast<std::uint8_t>(b));
      }
    }
  }
  // Heaviest first; equal weights fall back to tuple order, which makes the result independent of
  // the sort's tie handling.
  std::sort(edges.begin(), edges.end(), [](const auto& x, const auto& y) {
    return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) > std::get<0>(y) : x < y;
  });

  // Union-find with path halving: equal roots mean a and b already lie on one path, so the edge
  // would close a cycle.
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  // Each colour's two path neighbours, -1 for a free side. Slots fill 0 then 1, so degree() also
  // names the next free slot.
  std::vector<std::array<int, 2>> links(n, {-1, -1});
  auto degree = [&](int v) { return (links[v][0] >= 0) + (links[v][1] >= 0); };
  for (const auto& [wt, a, b] : edges) {
    if (degree(a) == 2 || degree(b) == 2 || root(a) == root(b)) continue;
    parent[root(a)] = root(b);
    links[a][degree(a)] = b;
    links[b][degree(b)] = a;
  }

  // Walk each path from its busier end; paths in order of their busiest colour.
  std::vector<std::uint8_t> by_frequency = identity_order(n);
  // Stable, so equally frequent colours keep index order. Colours absent from the image have
  // frequency 0 and come last.
  std::stable_sort(by_frequency.begin(), by_frequency.end(),
                   [&](std::uint8_t x, std::uint8_t y) { return frequency[x] > frequency[y]; });
  std::vector<bool> placed(n, false);
  std::vector<std::uint8_t> order;
  for (std::uint8_t start : by_frequency) {
    if (placed[start]) continue;
    // Find both ends of start's path and begin at the busier one.
    std::array<int, 2> ends{};
    for (int side = 0; side < 2; ++side) {
      int prev = start, cur = links[start][side];
      ends[side] = start;
      while (cur >= 0) {
        ends[side] = cur;
        // The neighbour that is not the one just left; at an end the other slot is -1 and the walk
        // stops.
        const int next = links[cur][0] == prev ? links[cur][1] : links[cur][0];
        prev = cur;
        cur = next;
      }
    }
    // prev = -1 lets the first step take whichever slot holds the end's only neighbour. An
    // isolated colour is emitted alone.
    int prev = -1, cur = frequency[ends[0]] >= frequency[ends[1]] ? ends[0] : ends[1];
    while (cur >= 0) {
      order.push_back(static_cast<std::uint8_t>(cur));
      placed[cur] = true;
      const int next = links[cur][0] == prev ? links[cur][1] : links[cur][0];
      prev = cur;
      cur = next;
    }
  }
  return order;
}

}  // namespace

bool sort_palette_by_luma(Image& image) {
  if (image.color != ColorType::Indexed) return false;
  const auto& pal = image.palette;
  std::vector<std::uint8_t> order = identity_order(pal.size());
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t x, std::uint8_t y) {
    const Rgba& a = pal[x];
    const Rgba& b = pal[y];
    // Non-opaque entries sort before opaque ones, then by ascending alpha, then by luma. The
    // stable sort keeps old order on ties.
    if (opaque(a) != opaque(b)) return !opaque(a);
    if (a[3] != b[3]) return a[3] < b[3];
    return luma(a) < luma(b);
  });
  if (is_identity(order)) return false;
  renumber(image, order);
  return true;
}

std::optional<Image> sort_palette_by_cooccurrence(const Image& image) {
  if (image.color != ColorType::Indexed) return std::nullopt;
  std::vector<std::uint8_t> order = cooccurrence_order(image);
  // Stable, so path order survives within each group. With opaque entries last, the writer can
  // trim them from tRNS.
  std::stable_partition(order.begin(), order.end(),
                        [&](std::uint8_t i) { return !opaque(image.palette[i]); });
  if (is_identity(order)) return std::nullopt;
  Image out = image;
  renumber(out, order);
  return out;
}

}  // namespace orveth::pngopt
