/*
 * Turns node positions, community labels and edges into the data behind community drawings. One
 * path samples the visible nodes into a cell grid, finds each cell's dominant label and mean
 * colour, and derives two images plus an outline and an anchor per large region. A second path
 * folds communities into weighted meta-nodes and meta-edges, which can then be merged into
 * super-communities and given centroids. The rest orders the rows of a matrix and counts edges
 * between value and community buckets. The parallel passes write to their own slots or tables and
 * merge in a fixed order or with integers, so results do not depend on scheduling.
 */
#include "render/community.hpp"

// Region grid: one 64-bit key (cell << 32 | label) per sampled node, sorted,
// so that a walk over the keys meets every (cell, label) group as one run;
// that is the only per-node allocation, bounded by the sampling budget.
//
// Meta-graph: per-label statistics go through a compact label table (dense
// ids of the labels present, never a table as long as the largest label), in a
// fixed number of node pieces whose f64 sums are added in piece order, so the
// centroids do not depend on the thread count. The edge pass reads one
// meta-node id per endpoint from a per-node table and collects the
// cross-community pairs, which are then sorted and counted by runs.

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "core/pool.hpp"
#include "render/palette.hpp"

namespace orbel::render {
namespace {

constexpr std::size_t kNodeGrain = 1 << 16;
constexpr std::size_t kEdgeGrain = 16384;
// Keeps every cell index below 2^32 - 1, so a cell index fits the key's upper
// half and no real key equals the drop marker.
constexpr std::uint64_t kMaxGridSide = 65535;
// The highest cell index on a 65535 by 65535 grid is 4294836224, while the upper half of this
// marker is 4294967295. A key for an unlabelled node in the last cell therefore still differs from
// it.
constexpr std::uint64_t kDroppedKey = std::numeric_limits<std::uint64_t>::max();

// A label list shorter than the node list is allowed: the nodes past its end count as unlabelled.
std::uint32_t label_of(std::span<const std::uint32_t> labels, std::uint64_t node) {
  return node < labels.size() ? labels[node] : kNoCommunity;
}

// Pieces for a parallel pass over n items: about four per thread, none
// shorter than `grain`. Only for passes whose merge is exact (integers).
std::size_t piece_count(std::size_t n, std::size_t grain) {
  // The division rounds down, so 100000 items with a grain of 16384 give at most 6 pieces, and on
  // one thread the cap reduces that to 4. Zero items still give one piece, so callers can size
  // their tables by the result.
  std::size_t const by_size = std::max<std::size_t>(1, n / grain);
  return std::min(by_size, 4 * std::max<std::size_t>(1, core::thread_count()));
}

// The keys key_of(0 ... n - 1) (cell << 32 | label, or the drop marker) in
// ascending order without the dropped ones: a counting sort by cell in fixed
// pieces, each key computed once to count and once to place, then each
// cell's short run sorted by label. Same result as sorting a list of all
// keys, in linear time and with one key array.
template <class KeyOf>
Column<std::uint64_t> sorted_cell_keys(std::size_t n, std::size_t cells, KeyOf const& key_of) {
  // key_of must return the same key each time it is called for an index, because the counting pass
  // and the placing pass both call it.
  std::size_t const buckets = cells + 1;  // the last one takes the dropped samples
  auto bucket = [&](std::uint64_t key) { return key == kDroppedKey ? cells : static_cast<std::size_t>(key >> 32); };
  // Piece tables together stay within about n / 4 counters.
  std::size_t const pieces = std::clamp<std::size_t>(n / std::max<std::size_t>(kNodeGrain, 4 * buckets), 1, 16);
  std::vector<std::vector<std::uint32_t>> counts(pieces);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::vector<std::uint32_t> c(buckets, 0);
    for (std::size_t i = lo; i < hi; ++i) ++c[bucket(key_of(i))];
    counts[p] = std::move(c);
  });
  // Prefix sums over buckets and, inside a bucket, over pieces. If two pieces hold 2 and 3 keys of
  // bucket 0, their offsets become 0 and 2 and start[1] becomes 5. Each piece then owns a separate
  // stretch of each bucket and can write without locks.
  std::vector<std::size_t> start(buckets + 1, 0);
  for (std::size_t b = 0; b < buckets; ++b) {
    std::size_t at = start[b];
    for (auto& c : counts) {
      std::size_t const k = c[b];
      c[b] = static_cast<std::uint32_t>(at - start[b]);  // where this piece's keys start in the bucket
      at += k;
    }
    start[b + 1] = at;
  }
  Column<std::uint64_t> sorted(n);
  // This pass must cut the same ranges as the counting pass, hence the same n and pieces. With
  // other ranges the offsets would no longer match the keys and pieces would overwrite each other.
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& c = counts[p];
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint64_t const key = key_of(i);
      std::size_t const b = bucket(key);
      sorted[start[b] + c[b]++] = key;
    }
  });
  // start[cells] is where the bucket of dropped samples begins, so cutting there removes exactly
  // those keys.
  sorted.resize(start[cells]);
  // Keys of one bucket share their upper half, so comparing whole keys orders them by label. The
  // buckets are disjoint ranges and can be sorted in parallel.
  core::parallel_for(0, cells, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b)
      std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(start[b]),
                sorted.begin() + static_cast<std::ptrdiff_t>(start[b + 1]));
  });
  return sorted;
}

// The pixel argument counts pixels, not bytes. Shifting out the lowest byte first gives the same
// byte order in memory on any machine.
void put_pixel(std::vector<std::uint8_t>& image, std::size_t pixel, Rgba colour) {
  std::uint32_t const packed = pack_color_rgba8(colour);
  for (std::size_t k = 0; k < 4; ++k) image[4 * pixel + k] = static_cast<std::uint8_t>(packed >> (8 * k));
}

}  // namespace

// Counts the visible nodes to choose a stride, keys each sampled node by cell and label, then
// reads the cell statistics off the sorted runs. The grid stores the clamped cols and rows, so
// callers must go on with those rather than with the values they passed in.
RegionGrid sample_region_grid(SpatialIndex const& index, std::span<const Point> positions,
                              std::span<const std::uint32_t> node_labels, Rect const& view, std::uint64_t cols,
                              std::uint64_t rows, std::uint64_t budget, LabelColourFn const& colour) {
  cols = std::min(cols, kMaxGridSide);
  rows = std::min(rows, kMaxGridSide);
  RegionGrid grid;
  grid.view = view;
  grid.cols = cols;
  grid.rows = rows;
  std::uint64_t const visible = count_visible_nodes(index, view, positions);
  std::uint64_t const per = std::max<std::uint64_t>(1, budget);
  // Rounds up so that the sample stays within the budget: 250 visible nodes with a budget of 100
  // give stride 3 and 84 samples. A budget of 0 is treated as 1.
  grid.stride = std::max<std::uint64_t>(1, (visible + per - 1) / per);

  std::vector<std::uint32_t> list;
  list.reserve(visible);
  collect_nodes_in_rect(index, view, positions, list);

  // The lower bound on the extent avoids a division by zero when the view has no width or height.
  float const scale_x = static_cast<float>(cols) / std::max(view[2] - view[0], 1e-12f);
  float const scale_y = static_cast<float>(rows) / std::max(view[3] - view[1], 1e-12f);
  float const fcols = static_cast<float>(cols), frows = static_cast<float>(rows);
  std::uint64_t const stride = grid.stride;
  std::uint64_t const sampled = (list.size() + stride - 1) / stride;

  // Sample j is list position j * stride, so the sample does not depend on
  // how the work is split.
  std::size_t const cells = cols * rows;
  auto key_of = [&](std::size_t j) -> std::uint64_t {
    std::uint32_t const node = list[j * stride];
    Point const p = positions[node];
    float const fx = (p[0] - view[0]) * scale_x, fy = (p[1] - view[1]) * scale_y;
    // Written so that NaN is dropped too.
    if (!(fx >= 0 && fy >= 0 && fx < fcols && fy < frows)) return kDroppedKey;
    // With a view from x = 0 to 10 and 5 columns, x = 7 gives fx = 3.5 and column 3; in row 2 that
    // is cell 3 + 5 * 2 = 13. A grid with no columns or rows never gets here, since the range test
    // above has already dropped the sample, so the subtraction cannot wrap.
    std::uint64_t const cx = std::min<std::uint64_t>(static_cast<std::uint64_t>(fx), cols - 1);
    std::uint64_t const cy = std::min<std::uint64_t>(static_cast<std::uint64_t>(fy), rows - 1);
    return (cx + cols * cy) << 32 | label_of(node_labels, node);
  };
  Column<std::uint64_t> const keys = sorted_cell_keys(sampled, cells, key_of);
  // Frees the node list before the cell arrays are allocated. key_of reads that list and must not
  // be called after this point.
  std::vector<std::uint32_t>().swap(list);

  grid.labels.assign(cells, kNoCommunity);
  grid.shares.assign(cells, 0.0f);
  grid.densities.assign(cells, 0.0f);
  grid.blends.assign(cells, RegionBlend{});

  // The outer loop handles one cell per turn and the inner one each run of equal keys, that is,
  // one label in that cell. Cells without samples are never visited and keep the defaults assigned
  // above.
  for (std::size_t i = 0; i < keys.size();) {
    std::uint64_t const cell = keys[i] >> 32;
    std::uint64_t total = 0, best = 0;
    std::uint32_t dominant = kNoCommunity;
    float sum_l = 0, sum_a = 0, sum_b = 0, weight = 0;
    while (i < keys.size() && keys[i] >> 32 == cell) {
      std::size_t j = i;
      while (j < keys.size() && keys[j] == keys[i]) ++j;
      std::uint64_t const n = j - i;
      auto const label = static_cast<std::uint32_t>(keys[i]);
      // Unlabelled samples count toward the total but not toward the dominant label or the blend.
      // With 6 samples of one label, 2 of another and 2 unlabelled, the share is 0.6; at stride 3
      // the density is 30.
      total += n;
      if (label != kNoCommunity) {
        // Labels ascend within a cell, so the strict comparison gives a tie to the smallest label.
        if (n > best) {
          best = n;
          dominant = label;
        }
        Rgba const c = colour ? colour(label) : Rgba{0, 0, 0, 1};
        // Colours are averaged in Oklab, weighted by sample count, and converted back once per
        // cell. Averaging the sRGB values directly would give a different mix.
        auto const lab = srgb_to_oklab(Rgb{c[0], c[1], c[2]});
        float const fn = static_cast<float>(n);
        sum_l += fn * lab[0];
        sum_a += fn * lab[1];
        sum_b += fn * lab[2];
        weight += fn;
      }
      i = j;
    }
    grid.labels[cell] = dominant;
    grid.shares[cell] = static_cast<float>(best) / static_cast<float>(std::max<std::uint64_t>(total, 1));
    grid.densities[cell] = static_cast<float>(total * stride);
    if (weight > 0) {
      Rgb const rgb = oklab_to_srgb({sum_l / weight, sum_a / weight, sum_b / weight});
      grid.blends[cell] = RegionBlend{rgb[0], rgb[1], rgb[2], 1.0f};
    }
  }
  return grid;
}

// Uses the same test as region_cells but returns a full-size mask. Passing kNoCommunity selects
// cells that have no labelled sample.
std::vector<float> region_mask(RegionGrid const& grid, float threshold, std::uint32_t community) {
  std::vector<float> mask(grid.labels.size(), 0.0f);
  for (std::size_t c = 0; c < mask.size(); ++c)
    if (grid.labels[c] == community && grid.densities[c] >= threshold) mask[c] = 1.0f;
  return mask;
}

// Divides by the number of neighbours that exist, which is 4 in a corner, 6 on a side and 9 inside
// a grid of at least 3 by 3, so a region is not thinned where it meets the border. An isolated
// inner cell smooths to 1/9, below the 0.5 contour level, and so gets no outline. Input shorter
// than the grid gives zeros.
std::vector<float> smooth_box3x3(std::span<const float> values, std::uint64_t cols, std::uint64_t rows) {
  std::vector<float> out(values.size(), 0.0f);
  if (cols == 0 || rows == 0 || values.size() < cols * rows) return out;
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t c = 0; c < cols; ++c) {
      float sum = 0;
      int count = 0;
      for (std::uint64_t rr = r == 0 ? 0 : r - 1; rr <= std::min(r + 1, rows - 1); ++rr)
        for (std::uint64_t cc = c == 0 ? 0 : c - 1; cc <= std::min(c + 1, cols - 1); ++cc) {
          sum += values[cc + cols * rr];
          ++count;
        }
      out[c + cols * r] = sum / static_cast<float>(count);
    }
  return out;
}

namespace {

// Marching squares over a window of a larger grid whose cell (0, 0) is cell
// (col0, row0) of that grid; coordinates are the larger grid's.
std::vector<Segment> trace_window(std::span<const float> values, std::uint64_t cols, std::uint64_t rows,
                                  std::uint64_t col0, std::uint64_t row0) {
  std::vector<Segment> out;
  if (cols < 2 || rows < 2 || values.size() < cols * rows) return out;
  constexpr float kLevel = 0.5f;
  for (std::uint64_t row = 0; row + 1 < rows; ++row)
    for (std::uint64_t col = 0; col + 1 < cols; ++col) {
      // The four corners are the values of neighbouring cells, numbered around the square: bit 1
      // for (col, row), 2 for the next column, 4 for the diagonal and 8 for the next row.
      float const v00 = values[col + cols * row], v10 = values[col + 1 + cols * row];
      float const v11 = values[col + 1 + cols * (row + 1)], v01 = values[col + cols * (row + 1)];
      unsigned const bits = (v00 >= kLevel ? 1u : 0u) | (v10 >= kLevel ? 2u : 0u) | (v11 >= kLevel ? 4u : 0u) |
                            (v01 >= kLevel ? 8u : 0u);
      if (bits == 0 || bits == 15) continue;
      // Linear position of the level between two corners: from 0.25 to 1.0 the crossing lies at
      // 0.25 / 0.75, a third of the way.
      auto t = [](float a, float b) { return std::clamp((kLevel - a) / (b - a), 0.0f, 1.0f); };
      // Values belong to cell centres, so the square's first corner lies half a cell in from the
      // corner of its cell.
      float const x = static_cast<float>(col + col0) + 0.5f, y = static_cast<float>(row + row0) + 0.5f;
      // Only edges whose ends straddle the level are asked for, so b != a.
      auto edge = [&](int e) -> Point {
        // Edge 0 joins v00 and v10, edge 1 joins v10 and v11, edge 2 joins v01 and v11, and edge 3
        // joins v00 and v01.
        switch (e) {
          case 0: return {x + t(v00, v10), y};
          case 1: return {x + 1.0f, y + t(v10, v11)};
          case 2: return {x + t(v01, v11), y + 1.0f};
          default: return {x, y + t(v00, v01)};
        }
      };
      auto add = [&](int from, int to) {
        Point const p = edge(from), q = edge(to);
        out.push_back({p[0], p[1], q[0], q[1]});
      };
      // Decides the two saddle cases, where diagonal corners are high. A high mean joins the high
      // corners, so the segments cut off the low ones; a low mean separates them. With 0.6 and 0.1
      // alternating, the mean is 0.35 and each high corner gets its own segment.
      bool const centre_high = (v00 + v10 + v11 + v01) / 4.0f >= kLevel;
      // A pattern and its inverse, such as 1 and 14, give the same segment in the same direction,
      // so the direction does not tell which side is inside.
      switch (bits) {
        case 1: case 14: add(3, 0); break;
        case 2: case 13: add(0, 1); break;
        case 3: case 12: add(3, 1); break;
        case 4: case 11: add(1, 2); break;
        case 6: case 9: add(0, 2); break;
        case 7: case 8: add(3, 2); break;
        case 5:
          if (centre_high) { add(3, 2); add(0, 1); } else { add(3, 0); add(1, 2); }
          break;
        case 10:
          if (centre_high) { add(3, 0); add(1, 2); } else { add(0, 1); add(3, 2); }
          break;
        default: break;
      }
    }
  return out;
}

}  // namespace

// Returns loose segments in cell units, not joined into paths; a cell's centre has coordinates
// ending in .5.
std::vector<Segment> trace_iso_segments(std::span<const float> values, std::uint64_t cols, std::uint64_t rows) {
  return trace_window(values, cols, rows, 0, 0);
}

// Cell indices come out in ascending order, which build_region_label relies on to settle ties for
// its anchor.
std::vector<std::uint64_t> region_cells(RegionGrid const& grid, float threshold, std::uint32_t community) {
  std::vector<std::uint64_t> out;
  for (std::size_t c = 0; c < grid.labels.size(); ++c)
    if (grid.labels[c] == community && grid.densities[c] >= threshold) out.push_back(c);
  return out;
}

// The cells argument is stored as given and not checked against the grid. A community with no cell
// at the threshold returns early with just its label and that count filled in.
RegionLabel build_region_label(RegionGrid const& grid, float threshold, std::array<float, 2> cell_size,
                               std::uint32_t community, std::uint64_t cells) {
  RegionLabel out;
  out.cells = cells;
  out.label = community;
  float const x0 = grid.view[0], y0 = grid.view[1];
  auto const list = region_cells(grid, threshold, community);
  if (list.empty() || grid.cols == 0) return out;
  // Mask, smoothing and tracing over the region's bounding box widened by two
  // cells: a cell two away from every region cell smooths to 0 whatever its
  // divisor, so no square outside the window (or on its rim) holds a segment,
  // and the result equals the whole grid's, segment for segment.
  std::uint64_t c_lo = grid.cols, c_hi = 0, r_lo = grid.rows, r_hi = 0;
  for (std::uint64_t c : list) {
    c_lo = std::min(c_lo, c % grid.cols);
    c_hi = std::max(c_hi, c % grid.cols);
    r_lo = std::min(r_lo, c / grid.cols);
    r_hi = std::max(r_hi, c / grid.cols);
  }
  // Indices are unsigned, so the window is clamped before subtracting: column 1 gives 0 rather
  // than wrapping, and column 7 gives 5.
  c_lo = c_lo < 2 ? 0 : c_lo - 2;
  r_lo = r_lo < 2 ? 0 : r_lo - 2;
  c_hi = std::min(c_hi + 2, grid.cols - 1);
  r_hi = std::min(r_hi + 2, grid.rows - 1);
  std::uint64_t const wc = c_hi - c_lo + 1, wr = r_hi - r_lo + 1;
  std::vector<float> mask(wc * wr, 0.0f);
  // Translates a grid index into a window index. For a region made up of just cell 1203 on a
  // 100-column grid (column 3, row 12), the window starts at column 1, row 10 and is 5 wide, so
  // the cell lands at 2 + 5 * 2 = 12, the middle of the window.
  for (std::uint64_t c : list) mask[(c % grid.cols - c_lo) + wc * (c / grid.cols - r_lo)] = 1.0f;
  // Fewer than two grid columns or rows give no squares, whatever the window.
  if (grid.cols >= 2 && grid.rows >= 2) out.outline = trace_window(smooth_box3x3(mask, wc, wr), wc, wr, c_lo, r_lo);
  // The traced coordinates are still in cells of the whole grid; scaling them and adding the
  // view's lower corner puts them in the space of the node positions.
  for (Segment& s : out.outline) {
    s[0] = x0 + cell_size[0] * s[0];
    s[1] = y0 + cell_size[1] * s[1];
    s[2] = x0 + cell_size[0] * s[2];
    s[3] = y0 + cell_size[1] * s[3];
  }
  float mean_c = 0, mean_r = 0;
  for (std::uint64_t c : list) {
    mean_c += static_cast<float>(c % grid.cols);
    mean_r += static_cast<float>(c / grid.cols);
  }
  mean_c /= static_cast<float>(list.size());
  mean_r /= static_cast<float>(list.size());
  // The anchor is the region's own cell nearest to the mean, because the mean of a ring or
  // crescent can lie outside it. The strict comparison keeps the lowest cell index on a tie, and
  // the first flag accepts the first cell whatever its distance.
  std::uint64_t best = list.front();
  float best_d = std::numeric_limits<float>::infinity();
  bool first = true;
  for (std::uint64_t c : list) {
    float const dc = static_cast<float>(c % grid.cols) - mean_c, dr = static_cast<float>(c / grid.cols) - mean_r;
    float const d = dc * dc + dr * dr;
    if (first || std::strong_order(d, best_d) < 0) {
      best = c;
      best_d = d;
      first = false;
    }
  }
  out.anchor = {x0 + cell_size[0] * (static_cast<float>(best % grid.cols) + 0.5f),
                y0 + cell_size[1] * (static_cast<float>(best / grid.cols) + 0.5f)};
  return out;
}

// Samples the grid, paints the fill and blend images from it, then picks the largest communities
// and builds a label for each. The regions come out by descending cell count.
CommunityRegions build_community_regions(SpatialIndex const& index, std::span<const Point> positions,
                                         std::span<const std::uint32_t> node_labels, Rect const& view,
                                         std::uint64_t cols, std::uint64_t rows, std::uint64_t budget,
                                         LabelColourFn const& colour, std::uint64_t max_regions,
                                         std::uint64_t min_cells) {
  CommunityRegions out;
  out.grid = sample_region_grid(index, positions, node_labels, view, cols, rows, budget, colour);
  RegionGrid const& grid = out.grid;
  cols = grid.cols;
  rows = grid.rows;
  // One sample adds exactly the stride to a cell's density, so this threshold admits each cell
  // that received at least one sample.
  float const threshold = static_cast<float>(grid.stride);
  // Starting at 1 keeps log_max at log 2 or more, so the division for the blend opacity cannot be
  // by zero.
  float max_density = 1.0f;
  for (float d : grid.densities) max_density = std::max(max_density, d);
  float const log_max = std::log1p(max_density);

  out.fill.assign(cols * rows * 4, 0);
  out.blend.assign(cols * rows * 4, 0);
  for (std::uint64_t row = 0; row < rows; ++row)
    for (std::uint64_t col = 0; col < cols; ++col) {
      std::size_t const cell = col + cols * row;
      float const density = grid.densities[cell];
      if (!(density >= threshold)) continue;
      // Grid row 0 is at the view's lower y and goes to the last image row. With 3 columns and 4
      // rows, the cell at column 2, row 0 becomes pixel 3 * 3 + 2 = 11.
      std::size_t const pixel = (rows - 1 - row) * cols + col;
      if (grid.labels[cell] != kNoCommunity) {
        Rgba const c = colour ? colour(grid.labels[cell]) : Rgba{0, 0, 0, 1};
        // Opacity follows the dominant label's share: a share of 0.5 gives 0.21 and a full share
        // 0.32.
        put_pixel(out.fill, pixel, {c[0], c[1], c[2], grid.shares[cell] * 0.22f + 0.1f});
      }
      RegionBlend const& b = grid.blends[cell];
      // Opacity grows with the logarithm of the density and reaches 0.85 in the densest cell, so
      // sparse cells stay visible beside crowded ones.
      if (b.weight > 0) put_pixel(out.blend, pixel, {b.r, b.g, b.b, std::log1p(density) / log_max * 0.6f + 0.25f});
    }

  std::unordered_map<std::uint32_t, std::uint64_t> counts;
  for (std::size_t c = 0; c < grid.labels.size(); ++c)
    if (grid.labels[c] != kNoCommunity && grid.densities[c] >= threshold) ++counts[grid.labels[c]];
  std::vector<std::pair<std::uint64_t, std::uint32_t>> chosen;  // (cells, label)
  for (auto const& [label, n] : counts)
    if (n >= min_cells) chosen.emplace_back(n, label);
  // The map's iteration order is unspecified, so ties on cell count are broken by label. Without
  // that, the cut at max_regions could keep different regions from run to run.
  std::sort(chosen.begin(), chosen.end(), [](auto const& x, auto const& y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  if (chosen.size() > max_regions) chosen.resize(max_regions);

  std::array<float, 2> const cell_size{(view[2] - view[0]) / static_cast<float>(cols),
                                       (view[3] - view[1]) / static_cast<float>(rows)};
  // Sized beforehand so that each task writes its own element and the order of chosen is kept.
  out.regions.resize(chosen.size());
  core::parallel_for(0, chosen.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      out.regions[i] = build_region_label(grid, threshold, cell_size, chosen[i].second, chosen[i].first);
  });
  return out;
}

// ---------------------------------------------------------------------------
// Meta-graph

namespace {

// Running sums for one community. sum_sq adds x * x + y * y, which lets the spread be computed
// later without a second pass over the nodes.
struct LabelStats {
  std::uint64_t count = 0;
  double sum_x = 0, sum_y = 0, sum_sq = 0;
};

// Dense ids 0 ... D-1 of the labels present among the first n nodes, in
// ascending label order. Labels up to about the node count index a direct
// table; larger ones go through the sorted list of distinct labels.
struct CompactLabels {
  // When direct is set, a dense id is the label itself and distinct also lists labels that no node
  // carries.
  bool direct = true;
  std::vector<std::uint32_t> distinct;  // dense id -> label (sorted)
  std::uint64_t size() const { return distinct.size(); }
  // In the sorted form the label must be one of those collected; for another one the search
  // returns the id of a different label or the table size.
  std::uint32_t dense(std::uint32_t label) const {
    if (direct) return label;
    return static_cast<std::uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), label) - distinct.begin());
  }
};

CompactLabels compact_labels(std::span<const std::uint32_t> labels, std::size_t n) {
  CompactLabels out;
  std::size_t const pieces = piece_count(n, kNodeGrain);
  std::vector<std::uint64_t> top(pieces, 0);  // largest label + 1 per piece
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint64_t t = 0;
    for (std::size_t i = lo; i < hi; ++i)
      if (labels[i] != kNoCommunity) t = std::max<std::uint64_t>(t, std::uint64_t{labels[i]} + 1);
    top[p] = t;
  });
  std::uint64_t const k = n == 0 ? 0 : *std::max_element(top.begin(), top.end());
  // With 1000 nodes, a largest label of 1000 still gives a direct table of 1001 entries, while
  // 1001 switches to the sorted list. If no node is labelled, k is 0 and the table is empty.
  if (k <= n + 1) {
    out.distinct.resize(k);
    std::iota(out.distinct.begin(), out.distinct.end(), 0u);
    return out;
  }
  out.direct = false;
  out.distinct.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] != kNoCommunity) out.distinct.push_back(labels[i]);
  core::parallel_sort(out.distinct.begin(), out.distinct.end());
  out.distinct.erase(std::unique(out.distinct.begin(), out.distinct.end()), out.distinct.end());
  return out;
}

}  // namespace

MetaGraph build_meta_graph(store::Dataset const& dataset, std::span<const Point> positions,
                           std::span<const std::uint32_t> node_labels, std::uint64_t min_members,
                           std::uint64_t max_nodes) {
  MetaGraph out = build_meta_graph(dataset.src(), dataset.dst(), dataset.edge_count(), positions, node_labels,
                                   min_members, max_nodes);
  // The overload on plain edge spans has no notion of direction, so the flag is set here.
  out.directed = dataset.directed();
  return out;
}

// Gathers per-community sums, keeps the largest communities as meta-nodes, then folds the edges
// onto them. Nodes lacking either a position or a label entry add nothing to the sums.
MetaGraph build_meta_graph(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           std::uint64_t edge_count, std::span<const Point> positions,
                           std::span<const std::uint32_t> node_labels, std::uint64_t min_members,
                           std::uint64_t max_nodes) {
  MetaGraph out;
  out.edge_count = edge_count;
  std::size_t const n = std::min(positions.size(), node_labels.size());
  CompactLabels const compact = compact_labels(node_labels, n);
  std::size_t const d = compact.size();

  // A fixed number of pieces, from the sizes only: each adds its nodes in
  // order, and the pieces are added in order. Bounded so that all piece
  // tables together hold about n / 4 entries.
  std::size_t const pieces = d == 0 ? 1 : std::clamp<std::size_t>(n / (4 * d), 1, 64);
  std::vector<std::vector<LabelStats>> tables(pieces);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::vector<LabelStats> t(d);
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const label = node_labels[i];
      if (label == kNoCommunity) continue;
      LabelStats& s = t[compact.dense(label)];
      double const x = positions[i][0], y = positions[i][1];
      ++s.count;
      s.sum_x += x;
      s.sum_y += y;
      s.sum_sq += x * x + y * y;
    }
    tables[p] = std::move(t);
  });
  // The work is split by label, not by piece, so each label's sums are added by one task in piece
  // order and the rounding is the same for any thread count.
  std::vector<LabelStats> stats(d);
  core::parallel_for(0, d, 4096, [&](std::size_t lo, std::size_t hi) {
    for (auto const& t : tables)
      for (std::size_t i = lo; i < hi; ++i) {
        stats[i].count += t[i].count;
        stats[i].sum_x += t[i].sum_x;
        stats[i].sum_y += t[i].sum_y;
        stats[i].sum_sq += t[i].sum_sq;
      }
  });
  tables.clear();

  // A floor of at least 1 drops the labels that a direct table lists without any node, which would
  // otherwise lead to a division by zero below.
  std::uint64_t const floor = std::max<std::uint64_t>(1, min_members);
  std::vector<std::uint32_t> kept;  // dense ids
  std::uint64_t labelled = 0;
  for (std::size_t i = 0; i < d; ++i) {
    labelled += stats[i].count;
    if (stats[i].count >= floor) kept.push_back(static_cast<std::uint32_t>(i));
  }
  // Dense ids ascend with the label, so they break ties as the labels do.
  std::sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) {
    return stats[a].count != stats[b].count ? stats[a].count > stats[b].count : a < b;
  });
  if (kept.size() > max_nodes) kept.resize(max_nodes);
  std::size_t const m = kept.size();

  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> meta_of_dense(d, kNone);
  out.nodes.resize(m);
  std::uint64_t represented = 0;
  for (std::size_t i = 0; i < m; ++i) {
    meta_of_dense[kept[i]] = static_cast<std::uint32_t>(i);
    LabelStats const& s = stats[kept[i]];
    double const c = static_cast<double>(s.count);
    double const mx = s.sum_x / c, my = s.sum_y / c;
    MetaNode& node = out.nodes[i];
    node.members = s.count;
    node.centroid = {static_cast<float>(mx), static_cast<float>(my)};
    node.label = compact.distinct[kept[i]];
    // Root mean square distance from the centroid: for points (0, 0) and (2, 0) it is sqrt(4 / 2 -
    // 1) = 1. Rounding can push the difference slightly below zero, so it is clamped before the
    // root.
    node.spread = static_cast<float>(std::sqrt(std::max(0.0, s.sum_sq / c - mx * mx - my * my)));
    represented += s.count;
  }
  // Labelled nodes whose community fell to the member floor or to the max_nodes cut.
  out.unrepresented = labelled - represented;
  if (m == 0) return out;

  // Meta-node per endpoint: through the small per-label table when labels
  // index it directly, else from a per-node table filled once. Endpoints
  // beyond the label list, and labels absent from the statistics (nodes
  // without a position), have none.
  std::vector<std::uint32_t> meta_of_node;
  if (!compact.direct) {
    meta_of_node.assign(node_labels.size(), kNone);
    core::parallel_for(0, node_labels.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        auto it = std::lower_bound(compact.distinct.begin(), compact.distinct.end(), node_labels[i]);
        if (it != compact.distinct.end() && *it == node_labels[i])
          meta_of_node[i] = meta_of_dense[static_cast<std::size_t>(it - compact.distinct.begin())];
      }
    });
  }
  // The range check on d also turns away kNoCommunity and labels found only on nodes without a
  // position.
  auto meta = [&](std::uint32_t node) -> std::uint32_t {
    if (node >= node_labels.size()) return kNone;
    if (!compact.direct) return meta_of_node[node];
    std::uint32_t const label = node_labels[node];
    return label < d ? meta_of_dense[label] : kNone;
  };

  // Directed pairs between different meta-nodes as (lo * m + hi) * 2 + (a > b),
  // so that after sorting both directions of a pair sit together.
  std::size_t const edges = std::min<std::uint64_t>({edge_count, src.size(), dst.size()});
  std::size_t const epieces = piece_count(edges, kEdgeGrain);
  std::vector<std::vector<std::uint64_t>> counters(epieces);  // out, in, internal: 3 per meta-node
  std::vector<std::vector<std::uint64_t>> pairs(epieces);
  core::parallel_pieces(edges, epieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::vector<std::uint64_t> c(3 * m, 0);
    std::vector<std::uint64_t> keys;
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint32_t const a = meta(src[e]), b = meta(dst[e]);
      // An edge counts for each endpoint that has a meta-node, even if the other has none. An
      // internal edge therefore adds to out, in and internal of the same meta-node.
      if (a != kNone) ++c[3 * a];
      if (b == kNone) continue;
      ++c[3 * b + 1];
      if (a == kNone) continue;
      if (a == b) {
        ++c[3 * a + 2];
      } else {
        // With m = 10, an edge from 5 to 2 becomes (2 * 10 + 5) * 2 + 1 = 51 and one from 2 to 5
        // becomes 50. Shifting right gives 25 for both, from which division and remainder by m
        // recover 2 and 5.
        std::uint64_t const low = std::min(a, b), high = std::max(a, b);
        keys.push_back((low * m + high) << 1 | (a > b ? 1u : 0u));
      }
    }
    counters[p] = std::move(c);
    pairs[p] = std::move(keys);
  });
  for (auto const& c : counters)
    for (std::size_t i = 0; i < m; ++i) {
      out.nodes[i].out_edges += c[3 * i];
      out.nodes[i].in_edges += c[3 * i + 1];
      out.nodes[i].internal_edges += c[3 * i + 2];
    }
  std::vector<std::size_t> offset(epieces + 1, 0);
  for (std::size_t p = 0; p < epieces; ++p) offset[p + 1] = offset[p] + pairs[p].size();
  std::vector<std::uint64_t> all(offset.back());
  // Each piece's list is freed as soon as it is copied, which limits how long the pairs are held
  // twice.
  core::parallel_for(0, epieces, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) {
      std::copy(pairs[p].begin(), pairs[p].end(), all.begin() + static_cast<std::ptrdiff_t>(offset[p]));
      std::vector<std::uint64_t>().swap(pairs[p]);
    }
  });
  core::parallel_sort(all.begin(), all.end());
  std::size_t runs = all.empty() ? 0 : 1;
  for (std::size_t i = 1; i < all.size(); ++i) runs += (all[i] >> 1) != (all[i - 1] >> 1);
  out.edges.reserve(runs);
  for (std::size_t i = 0; i < all.size();) {
    std::uint64_t const pair = all[i] >> 1;
    MetaEdge e{pair / m, pair % m, 0, 0};
    while (i < all.size() && all[i] >> 1 == pair) {
      if (all[i] & 1)
        ++e.b_to_a;
      else
        ++e.a_to_b;
      ++i;
    }
    out.edges.push_back(e);
  }
  // Heaviest edges first. A pair occurs once in the list, so a and b settle each tie and the order
  // is fully determined.
  std::sort(out.edges.begin(), out.edges.end(), [](MetaEdge const& x, MetaEdge const& y) {
    if (x.total() != y.total()) return x.total() > y.total();
    return x.a != y.a ? x.a < y.a : x.b < y.b;
  });
  return out;
}

// Weighted label propagation: each meta-node starts in its own group and moves to the group it
// shares the most edges with. Moves take effect at once, so later nodes in the same pass already
// see them. It ends after a pass without changes or at max_passes; with 0 passes each node stays
// alone.
std::vector<std::uint64_t> find_super_communities(MetaGraph const& graph, std::uint64_t max_passes) {
  std::size_t const n = graph.nodes.size();
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> adjacency(n);
  for (MetaEdge const& e : graph.edges) {
    if (e.a >= n || e.b >= n) continue;
    adjacency[e.a].emplace_back(e.b, e.total());
    adjacency[e.b].emplace_back(e.a, e.total());
  }
  std::vector<std::uint64_t> group(n);
  std::iota(group.begin(), group.end(), 0);
  std::vector<std::uint64_t> score(n, 0);
  std::vector<std::uint64_t> touched;
  bool changed = true;
  for (std::uint64_t pass = 0; changed && pass < max_passes; ++pass) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      touched.clear();
      auto add = [&](std::uint64_t g, std::uint64_t w) {
        // A zero score marks a group not yet listed. The own group can be listed twice when it has
        // no internal edges, which is harmless because the second comparison is an exact tie.
        if (score[g] == 0) touched.push_back(g);
        score[g] += w;
      };
      // The own group takes part even with no internal edges.
      touched.push_back(group[i]);
      score[group[i]] += graph.nodes[i].internal_edges;
      for (auto const& [j, w] : adjacency[i]) add(group[j], w);
      std::uint64_t best = group[i], best_score = 0;
      bool any = false;
      for (std::uint64_t g : touched) {
        // Ties go to the lowest group number, even away from the own group. Two nodes with 5
        // internal edges each and 5 between them both end in group 0.
        if (!any || score[g] > best_score || (score[g] == best_score && g < best)) {
          best = g;
          best_score = score[g];
          any = true;
        }
      }
      // Resets just the entries used, so a node's cost follows its number of neighbours and not
      // the number of groups.
      for (std::uint64_t g : touched) score[g] = 0;
      if (best != group[i]) {
        group[i] = best;
        changed = true;
      }
    }
  }
  std::unordered_map<std::uint64_t, std::uint64_t> renumber;
  std::vector<std::uint64_t> out(n);
  // Numbers the groups by first appearance: 4, 4, 1 becomes 0, 0, 1. The size is read before the
  // insertion, so a new group gets the next free number.
  for (std::size_t i = 0; i < n; ++i) out[i] = renumber.try_emplace(group[i], renumber.size()).first->second;
  return out;
}

std::vector<Point> super_community_centroids(MetaGraph const& graph, std::span<const std::uint64_t> ids) {
  if (ids.empty()) return {};
  std::uint64_t const g = *std::max_element(ids.begin(), ids.end()) + 1;
  std::size_t const n = std::min(ids.size(), graph.nodes.size());
  // Ids come from the caller; one far beyond the meta-node count would size
  // the table by itself, so only the ids actually used get sums.
  std::unordered_map<std::uint64_t, std::array<double, 3>> sums;
  for (std::size_t i = 0; i < n; ++i) {
    MetaNode const& node = graph.nodes[i];
    // Weighting by members gives the centroid of the underlying nodes: 30 members at x = 0 and 10
    // at x = 4 give x = 1.
    double const w = static_cast<double>(node.members);
    auto& s = sums[ids[i]];
    s[0] += static_cast<double>(node.centroid[0]) * w;
    s[1] += static_cast<double>(node.centroid[1]) * w;
    s[2] += w;
  }
  // The result is indexed by id, and ids that no meta-node uses stay at the origin.
  std::vector<Point> out(g, Point{0, 0});
  for (auto const& [id, s] : sums) {
    double const w = std::max(s[2], 1.0);
    out[id] = {static_cast<float>(s[0] / w), static_cast<float>(s[1] / w)};
  }
  return out;
}

// ---------------------------------------------------------------------------
// Matrix orders and flows

std::vector<std::uint64_t> reverse_cuthill_mckee_order(std::vector<std::vector<std::uint64_t>> const& adjacency) {
  // Breadth-first search from the lowest-degree unvisited node, taking neighbours by rising
  // degree, then reversed; this tends to gather the matrix entries near the diagonal. The outer
  // loop restarts the search for each further component. For the path 0-1-2 the visit order is 0,
  // 1, 2 and the result 2, 1, 0.
  std::size_t const n = adjacency.size();
  std::vector<std::uint64_t> order;
  if (n == 0) return order;
  order.reserve(n);
  auto degree = [&](std::uint64_t i) { return adjacency[i].size(); };
  auto by_degree = [&](std::uint64_t a, std::uint64_t b) {
    return degree(a) != degree(b) ? degree(a) < degree(b) : a < b;
  };
  std::vector<std::uint64_t> candidates(n);
  std::iota(candidates.begin(), candidates.end(), 0);
  std::stable_sort(candidates.begin(), candidates.end(), by_degree);
  std::vector<char> visited(n, 0);
  std::vector<std::uint64_t> queue, fresh;
  queue.reserve(n);
  for (std::uint64_t s : candidates) {
    if (visited[s]) continue;
    visited[s] = 1;
    queue.assign(1, s);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      std::uint64_t const u = queue[head];
      order.push_back(u);
      fresh.clear();
      for (std::uint64_t v : adjacency[u])
        if (v < n && !visited[v]) fresh.push_back(v);
      std::sort(fresh.begin(), fresh.end(), by_degree);
      // by_degree breaks ties by index, so repeated neighbours are adjacent after the sort and
      // unique removes them. Otherwise a node listed twice would be queued twice.
      fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
      for (std::uint64_t v : fresh) {
        visited[v] = 1;
        queue.push_back(v);
      }
    }
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// Orders items by the second eigenvector of the normalised similarity matrix, found by power
// iteration, so that strongly linked items end up close together. The input is read as k rows of k
// values and made symmetric by adding its transpose; the diagonal is ignored. Fewer than 3 items
// or too short a matrix give the identity order.
std::vector<std::uint64_t> spectral_seriation(std::span<const double> matrix, std::uint64_t k) {
  std::vector<std::uint64_t> order(k);
  std::iota(order.begin(), order.end(), 0);
  if (k < 3 || matrix.size() / k < k) return order;
  auto s = [&](std::size_t i, std::size_t j) { return matrix[i * k + j] + matrix[j * k + i]; };
  std::vector<double> deg(k, 0.0), r(k, 0.0), v(k, 0.0), x(k), y(k);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j)
      if (j != i) deg[i] += s(i, j);
  double norm_sq = 0;
  for (std::size_t i = 0; i < k; ++i) {
    r[i] = deg[i] > 0 ? 1.0 / std::sqrt(deg[i]) : 0.0;
    // v is the leading eigenvector of the normalised matrix, known in advance from the degrees. It
    // says nothing about order, so the iteration removes it. Items with no links get r = 0, which
    // avoids dividing by zero.
    v[i] = std::sqrt(deg[i]);
    norm_sq += v[i] * v[i];
  }
  double const vnorm = std::max(std::sqrt(norm_sq), 1e-300);
  for (double& e : v) e /= vnorm;
  // A fixed, uneven start vector instead of a random one, so the same matrix gives the same order
  // each time.
  for (std::size_t i = 0; i < k; ++i) x[i] = static_cast<double>((7919 * i) % 101) / 101.0 - 0.5;
  // The symmetric weights, scaled once: y = x + N x with N = D^-1/2 S D^-1/2.
  std::vector<double> scaled(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j)
      if (j != i) scaled[i * k + j] = s(i, j) * r[j];
  // Adding x itself shifts the eigenvalues from [-1, 1] to [0, 2] for non-negative weights;
  // otherwise a strongly negative one could win the iteration. The count is fixed, with no
  // convergence test, so the cost is 500 passes over k * k entries.
  for (int iteration = 0; iteration < 500; ++iteration) {
    for (std::size_t i = 0; i < k; ++i) {
      double sum = 0;
      double const* row = scaled.data() + i * k;
      for (std::size_t j = 0; j < k; ++j) sum += row[j] * x[j];
      y[i] = x[i] + r[i] * sum;
    }
    // The v component is removed in each round, because rounding brings it back and it would grow
    // faster than the one sought.
    double dot = 0;
    for (std::size_t i = 0; i < k; ++i) dot += y[i] * v[i];
    double nsq = 0;
    for (std::size_t i = 0; i < k; ++i) {
      y[i] -= dot * v[i];
      nsq += y[i] * y[i];
    }
    double const ynorm = std::max(std::sqrt(nsq), 1e-300);
    for (std::size_t i = 0; i < k; ++i) x[i] = y[i] / ynorm;
  }
  // IEEE total order as an unsigned key: negatives flipped whole, positives
  // with the sign bit set.
  std::vector<std::uint64_t> key(k);
  for (std::size_t i = 0; i < k; ++i) {
    auto const bits = std::bit_cast<std::uint64_t>(x[i] * r[i]);
    key[i] = bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
  }
  // Integer keys give a valid ordering even if a value is NaN, where comparing doubles directly
  // would break the sort's requirements. Equal keys keep index order.
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) { return key[a] < key[b]; });
  return order;
}

namespace {

// Codes that are not kept, or whose slot is not below other, share the bucket other. Results
// therefore never exceed other, which keeps the table indices in count_edge_flows within bounds.
std::vector<std::uint32_t> node_buckets(BucketMap const& map) {
  std::vector<std::uint32_t> out(map.codes.size(), map.other);
  core::parallel_for(0, map.codes.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      if (auto it = map.kept.find(map.codes[i]); it != map.kept.end() && it->second < map.other)
        out[i] = it->second;
  });
  return out;
}

}  // namespace

EdgeFlows count_edge_flows(store::Dataset const& dataset, BucketMap const& values, BucketMap const& communities) {
  std::uint64_t const e = dataset.edge_count();
  auto src = dataset.src(), dst = dataset.dst();
  return count_edge_flows(src.first(std::min<std::uint64_t>(e, src.size())),
                          dst.first(std::min<std::uint64_t>(e, dst.size())), values, communities);
}

// Counts each edge once in each of two tables: left by the source's value and the target's
// community, right by the source's community and the target's value.
EdgeFlows count_edge_flows(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           BucketMap const& values, BucketMap const& communities) {
  EdgeFlows out;
  // Widened to 64 bits before adding 1, so the largest 32-bit value of other cannot wrap to 0
  // buckets.
  std::uint64_t const nv = std::uint64_t{values.other} + 1, nc = std::uint64_t{communities.other} + 1;
  out.values = nv;
  out.communities = nc;
  out.left.assign(nv * nc, 0);
  out.right.assign(nc * nv, 0);
  auto const vb = node_buckets(values), cb = node_buckets(communities);
  auto value = [&](std::uint32_t node) { return node < vb.size() ? vb[node] : values.other; };
  auto community = [&](std::uint32_t node) { return node < cb.size() ? cb[node] : communities.other; };
  std::size_t const edges = std::min(src.size(), dst.size());
  std::size_t const pieces = piece_count(edges, kEdgeGrain);
  std::vector<std::vector<std::uint64_t>> tables(pieces);
  core::parallel_pieces(edges, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    // One buffer per piece holds left first and right from nv * nc on. With 3 value and 4
    // community buckets, a source value of 2 and a target community of 1 count at left[2 * 4 + 1],
    // which is 9.
    std::vector<std::uint64_t> t(2 * nv * nc, 0);
    std::uint64_t* left = t.data();
    std::uint64_t* right = t.data() + nv * nc;
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint32_t const s = src[e], d = dst[e];
      ++left[value(s) * nc + community(d)];
      ++right[community(s) * nv + value(d)];
    }
    tables[p] = std::move(t);
  });
  // The counts are integers, so the sums are exact although the number of pieces depends on the
  // thread count.
  for (auto const& t : tables)
    for (std::size_t i = 0; i < nv * nc; ++i) {
      out.left[i] += t[i];
      out.right[i] += t[nv * nc + i];
    }
  return out;
}

}  // namespace orbel::render
