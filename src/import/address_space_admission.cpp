#include "import/address_space_admission.hpp"

#include <algorithm>
#include <string>

#include <sys/resource.h>

#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/numeric.hpp"

namespace orbel::import {

namespace {
double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / double(1ull << 20); }
}  // namespace

std::uint64_t import_address_space_need(std::uint64_t edges, std::uint64_t input_bytes) {
  // Measured beyond what the program maps at its start. Generated edge
  // lists of 1 and 10 million edges (text IDs, a node for every five edges,
  // 48 bytes of input an edge): 187 and 827 MiB, that is 75 bytes an edge
  // (the endpoint arrays, the node IDs, the stored topology and both
  // compressed-row indexes with their sort) on a fixed part of about
  // 112 MiB (the blocks read ahead and their parsed lines). Generated table
  // sets of 100 thousand and 1 million edges with seven properties an edge
  // (21 and 212 MiB of tables): 175 and 347 MiB, where the properties, which
  // an edge count cannot tell, follow the input's size, 0.9 bytes a byte, on
  // a fixed part of about 156 MiB. The larger fixed part and the larger of
  // the two shares are taken, rounded up, so that what this admits fits.
  constexpr std::uint64_t kFixedBytes = 176ull << 20;
  constexpr std::uint64_t kEdgeBytes = 76;
  std::uint64_t const by_edges = core::saturating_mul(edges, kEdgeBytes);
  std::uint64_t const by_input = input_bytes;
  return core::saturating_add(kFixedBytes, std::max(by_edges, by_input));
}

std::uint64_t suggested_address_space_limit_kib(std::uint64_t limit, std::uint64_t need, std::uint64_t room) {
  // What is used now stays used, so the limit must grow by the shortfall,
  // and by a margin: what a process maps before its admission varies from
  // one start to the next by a few MiB (seen: 10 MiB at 0.23 GiB), and a
  // limit this suggests must admit the run it refused. Rounded up, never to
  // the nearest, to the next hundredth of a GiB that the words print, and
  // that figure given whole in KiB for ulimit -v.
  std::uint64_t const margin = std::max<std::uint64_t>(32ull << 20, need / 8);
  std::uint64_t const wanted =
      core::saturating_add(limit, need > room ? core::saturating_add(need - room, margin) : 0);
  __extension__ typedef unsigned __int128 U128;
  U128 const hundredths = (U128(wanted) * 100 + core::kGiB - 1) / core::kGiB;
  U128 const kib = (hundredths * (core::kGiB / 1024) + 99) / 100;
  return kib > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(kib);
}

namespace {

// The refusal of a run that maps about `need` where `room` is left: what
// was done, the limit, and a limit that would admit it.
core::Status refuse_address_space(std::string const& doing, std::uint64_t need, std::uint64_t room) {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_AS, &limit);
  std::uint64_t const suggested = suggested_address_space_limit_kib(limit.rlim_cur, need, room);
  return std::unexpected(core::CoreError::admission(fmt::format(
      "{} maps about {:.0f} MiB, and this process's address-space limit (ulimit -v, {:.2f} GiB) leaves {:.0f} MiB "
      "of it; nothing was written. Raise that limit to {:.2f} GiB or more (ulimit -v {}), or run without it",
      doing, mib(need), static_cast<double>(limit.rlim_cur) / double(core::kGiB), mib(room),
      static_cast<double>(suggested) / double(1ull << 20), suggested)));
}

}  // namespace

core::Status admit_import_address_space(std::filesystem::path const& input, std::uint64_t edges,
                                        std::uint64_t input_bytes) {
  auto const room = core::address_space_headroom_bytes();
  if (!room) return {};
  std::uint64_t const need = import_address_space_need(edges, input_bytes);
  if (need <= *room) return {};
  return refuse_address_space(
      fmt::format("importing {} ({:.0f} MiB, about {} edges)", core::path_text(input), mib(input_bytes), edges),
      need, *room);
}

std::uint64_t generate_address_space_need(std::uint64_t nodes, std::uint64_t edges) {
  // Measured beyond what the program maps at its start (about 66 MiB),
  // bundles of 200 thousand, 800 thousand and 1.6 million nodes with five
  // edges a node, and of 4 million nodes with 1 million edges: about 84
  // bytes an edge (the generated endpoints, the stored topology and both
  // compressed-row indexes) and 78 a node (IDs, properties, degree arrays),
  // on a fixed part of about 46 MiB. Rounded up, so that what this admits
  // fits.
  constexpr std::uint64_t kFixedBytes = 96ull << 20;
  constexpr std::uint64_t kEdgeBytes = 88;
  constexpr std::uint64_t kNodeBytes = 80;
  return core::saturating_add(
      kFixedBytes, core::saturating_add(core::saturating_mul(edges, kEdgeBytes), core::saturating_mul(nodes, kNodeBytes)));
}

core::Status admit_generate_address_space(std::filesystem::path const& out, std::uint64_t nodes,
                                          std::uint64_t edges) {
  auto const room = core::address_space_headroom_bytes();
  if (!room) return {};
  std::uint64_t const need = generate_address_space_need(nodes, edges);
  if (need <= *room) return {};
  return refuse_address_space(
      fmt::format("generating {} ({} nodes, {} edges)", core::path_text(out), nodes, edges), need, *room);
}

}  // namespace orbel::import
