#pragma once
// Edge-list generation: the edges are split into fixed chunks of 2^18, each
// filled in edge order from its own stream (seed xor chunk x K) by the
// topology's rule, on the shared pool. Chunk boundaries and streams depend on
// the edge index alone, so the arrays are the same for any thread count, and
// a longer run shares the edges of every shorter one's complete chunks.

#include <cstdint>
#include <memory>
#include <span>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "gen/params.hpp"

namespace orbel::gen {

inline constexpr std::uint64_t kChunkEdges = 1u << 18;

// Edge i is (source[i], target[i]), node indices below the node count. The
// arrays' memory stays reserved from the budget while the list lives.
class EdgeList {
 public:
  EdgeList() = default;
  std::span<const std::uint32_t> source() const { return {source_.get(), size_}; }
  std::span<const std::uint32_t> target() const { return {target_.get(), size_}; }
  std::uint64_t size() const { return size_; }

 private:
  friend core::Result<EdgeList> generate_edge_list(GeneratorParams const& params, core::MemoryBudget const& budget);
  std::unique_ptr<std::uint32_t[]> source_;
  std::unique_ptr<std::uint32_t[]> target_;
  std::size_t size_ = 0;
  core::MemoryReservation reservation_;
};

// Checks, in order: edges without nodes ("cannot generate edges without
// nodes"), node and edge counts below 2^32 ("nodes = {} exceeds u32 range"),
// and the temporal topology's four nodes; then reserves 8 bytes per edge from
// `budget` ("generate edge list") before anything is allocated.
core::Result<EdgeList> generate_edge_list(GeneratorParams const& params, core::MemoryBudget const& budget);

// The same checks alone, for writers that must refuse before touching disk.
core::Status validate_generator_params(GeneratorParams const& params);

}  // namespace orbel::gen
