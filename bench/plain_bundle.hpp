#pragma once
// A bundle of n nodes with IDs "n0" ... and the given edges, without
// properties, kept under `root` between runs: an existing bundle with the
// same node and edge counts is reopened rather than built again.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::bench {

inline store::DatasetHandle cached_plain_bundle(std::filesystem::path const& root, std::string_view name,
                                                std::uint64_t nodes, std::span<std::uint32_t const> src,
                                                std::span<std::uint32_t const> dst) {
  if (auto ds = store::open_dataset(root); ds && (*ds)->node_count() == nodes && (*ds)->edge_count() == src.size())
    return *ds;
  fmt::print("building {} ...\n", root.string());
  std::filesystem::remove_all(root);
  auto b = store::new_dataset_builder(root, std::string(name), true, {}, {}, true);
  if (!b) {
    fmt::print("builder: {}\n", b.error().display());
    return nullptr;
  }
  std::string id;
  for (std::uint64_t i = 0; i < nodes; ++i) {
    id = fmt::format("n{}", i);
    if (auto r = store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}); !r) {
      fmt::print("node {}: {}\n", i, r.error().display());
      return nullptr;
    }
  }
  if (auto r = store::push_plain_edge_rows(*b, src.size()); !r) {
    fmt::print("edges: {}\n", r.error().display());
    return nullptr;
  }
  auto done = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          core::MemoryBudget(std::uint64_t{1} << 36));
  if (!done) {
    fmt::print("finish: {}\n", done.error().display());
    return nullptr;
  }
  auto ds = store::open_dataset(root);
  return ds ? *ds : nullptr;
}

// A bundle of n nodes with the integer IDs 0 ... and the given edges,
// without properties, built afresh at `root`; a failure throws.
inline store::DatasetHandle integer_id_bundle(std::filesystem::path const& root, std::uint64_t nodes,
                                              std::span<std::uint32_t const> src, std::span<std::uint32_t const> dst,
                                              bool directed) {
  store::EntitySchema node_schema, edge_schema;
  node_schema.id_type = store::IdType::U64;
  auto b = store::new_dataset_builder(root, "bench", directed, node_schema, edge_schema, true);
  if (!b) throw std::runtime_error(b.error().display());
  for (std::uint64_t i = 0; i < nodes; ++i)
    if (!store::push_node_row(*b, store::IdRef{i}, {})) throw std::runtime_error("node row");
  for (std::size_t k = 0; k < src.size(); ++k)
    if (!store::push_edge_row(*b, std::nullopt, {})) throw std::runtime_error("edge row");
  auto done = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          core::MemoryBudget(std::uint64_t{1} << 36));
  if (!done) throw std::runtime_error(done.error().display());
  auto ds = store::open_dataset(*done);
  if (!ds) throw std::runtime_error(ds.error().display());
  return *ds;
}

}  // namespace orbel::bench
