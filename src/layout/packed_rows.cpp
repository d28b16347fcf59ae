/*
 * Turns a graph's targets and weights into one byte string and back, block by block in parallel.
 * pack_rows settles whether the weights are whole numbers, then runs encode_block over each block
 * twice, first with a sink that counts bytes, then with one that writes them where the counts say.
 * unpack_rows mirrors encode_block value by value, so the two must change together. Row lengths
 * are not in the bytes: both directions take them from the offsets.
 */
#include "layout/packed_rows.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/pool.hpp"

namespace orbel::layout {

namespace {

// Rows per block: the unit of parallel work and of the byte index.
constexpr std::size_t kBlockRows = 4096;
// The largest whole f32 below which every whole number is exact.
constexpr float kWholeLimit = 16777216.0f;

// Must equal the number of bytes put_varint writes, as the buffer is sized from it: 127 takes 1,
// 128 (8 bits) takes 1 + 7/7 = 2, 16384 (15 bits) takes 1 + 14/7 = 3.
std::size_t varint_size(std::uint32_t x) { return x < 0x80u ? 1 : 1 + (std::bit_width(x) - 1) / 7; }

std::uint8_t* put_varint(std::uint8_t* at, std::uint32_t x) {
  // Lowest seven bits first, the high bit set on each byte but the last: 300 becomes 0xAC 0x02.
  while (x >= 0x80u) {
    *at++ = static_cast<std::uint8_t>(x | 0x80u);
    x >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(x);
  return at;
}

std::uint8_t const* get_varint(std::uint8_t const* at, std::uint32_t& x) {
  x = 0;
  for (unsigned shift = 0;; shift += 7) {
    std::uint8_t const b = *at++;
    x |= std::uint32_t(b & 0x7Fu) << shift;
    if (b < 0x80u) return at;
  }
}

// Zero is refused because weights are stored less one; NaN fails the comparisons.
bool whole(float w) { return w >= 1.0f && w <= kWholeLimit && w == std::floor(w); }

// Folds the sign into the lowest bit, so small steps either way stay short: 0, −1, 1, −2 become 0,
// 1, 2, 3.
std::uint32_t zigzag(std::uint32_t d) { return (d << 1) ^ (0u - (d >> 31)); }
std::uint32_t unzigzag(std::uint32_t z) { return (z >> 1) ^ (0u - (z & 1u)); }

// A row's first target is told as a signed step from the first target of
// the row before it in the block (neighbouring nodes have neighbouring
// neighbours), the rest as gaps from the target before. All of it modulo
// 2^32, so any row round-trips; ascending rows give small numbers.
template <class Sink>
void encode_block(LayoutGraph const& g, bool whole_weights, std::size_t block, Sink&& sink) {
  std::size_t const n = g.node_count();
  // Starting each block from 0 lets blocks be decoded independently. An empty row leaves the
  // anchor as it was.
  std::uint32_t anchor = 0;
  for (std::size_t i = block * kBlockRows; i < std::min(n, (block + 1) * kBlockRows); ++i) {
    for (auto k = g.offsets[i]; k < g.offsets[i + 1]; ++k) {
      std::uint32_t const t = g.targets[k];
      if (k == g.offsets[i]) {
        sink.varint(zigzag(t - anchor));
        anchor = t;
      } else {
        // After 5, the targets 6 and 9 are stored as 0 and 2; a repeated target wraps to 2^32 − 1
        // and takes five bytes.
        sink.varint(t - g.targets[k - 1] - 1u);
      }
      if (g.weighted()) {
        if (whole_weights) sink.varint(static_cast<std::uint32_t>(g.weights[k]) - 1u);
        else sink.raw(g.weights[k]);
      }
    }
  }
}

}  // namespace

PackedRows pack_rows(LayoutGraph& g) {
  PackedRows p;
  std::size_t const n = g.node_count();
  std::size_t const blocks = (n + kBlockRows - 1) / kBlockRows;
  p.weighted = g.weighted();
  std::atomic<bool> fractional{false};
  if (p.weighted) {
    core::parallel_for(0, g.weights.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t k = lo; k < hi; ++k)
        if (!whole(g.weights[k])) {
          fractional.store(true, std::memory_order_relaxed);
          return;
        }
    });
  }
  p.whole_weights = p.weighted && !fractional.load();

  struct Count {
    std::size_t bytes = 0;
    void varint(std::uint32_t x) { bytes += varint_size(x); }
    void raw(float) { bytes += sizeof(float); }
  };
  // One entry more than there are blocks, so even a graph without nodes counts as holding rows.
  p.block_bytes.assign(blocks + 1, 0);
  core::parallel_for(0, blocks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) {
      Count c;
      encode_block(g, p.whole_weights, b, c);
      p.block_bytes[b + 1] = c.bytes;
    }
  });
  // Turns sizes into start positions: 10, 7, 12 give 0, 10, 17, 29. The ranges do not overlap, so
  // blocks can be written in parallel.
  for (std::size_t b = 0; b < blocks; ++b) p.block_bytes[b + 1] += p.block_bytes[b];

  struct Write {
    std::uint8_t* at;
    void varint(std::uint32_t x) { at = put_varint(at, x); }
    void raw(float w) {
      std::memcpy(at, &w, sizeof w);
      at += sizeof w;
    }
  };
  p.bytes.resize(p.block_bytes[blocks]);
  core::parallel_for(0, blocks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) {
      Write w{p.bytes.data() + p.block_bytes[b]};
      encode_block(g, p.whole_weights, b, w);
    }
  });
  p.offsets = std::move(g.offsets);
  g.offsets = {};
  // The swap gives the memory back at once, where clear() would keep the capacity.
  std::vector<std::uint32_t>().swap(g.targets);
  std::vector<float>().swap(g.weights);
  return p;
}

void unpack_rows(PackedRows&& p, LayoutGraph& g) {
  std::size_t const blocks = p.block_bytes.empty() ? 0 : p.block_bytes.size() - 1;
  std::size_t const n = p.offsets.empty() ? 0 : p.offsets.size() - 1;
  std::size_t const m = p.offsets.empty() ? 0 : p.offsets.back();
  g.targets.assign(m, 0);
  g.weights.assign(p.weighted ? m : 0, 0.0f);
  core::parallel_for(0, blocks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) {
      std::uint8_t const* at = p.bytes.data() + p.block_bytes[b];
      std::uint32_t anchor = 0;
      for (std::size_t i = b * kBlockRows; i < std::min(n, (b + 1) * kBlockRows); ++i) {
        for (auto k = p.offsets[i]; k < p.offsets[i + 1]; ++k) {
          std::uint32_t x = 0;
          at = get_varint(at, x);
          if (k == p.offsets[i]) {
            anchor += unzigzag(x);
            g.targets[k] = anchor;
          } else {
            g.targets[k] = g.targets[k - 1] + 1u + x;
          }
          if (!p.weighted) continue;
          if (p.whole_weights) {
            std::uint32_t w = 0;
            at = get_varint(at, w);
            g.weights[k] = static_cast<float>(w + 1u);
          } else {
            // Copied bytewise, since the varints before it leave the weight at any alignment.
            std::memcpy(&g.weights[k], at, sizeof(float));
            at += sizeof(float);
          }
        }
      }
    }
  });
  g.offsets = std::move(p.offsets);
  // A default-made PackedRows has no offsets; g then gets the single 0 of a graph without nodes.
  if (g.offsets.empty()) g.offsets = {0};
  p = PackedRows{};
}

}  // namespace orbel::layout
