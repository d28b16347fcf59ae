#pragma once
// The dataset builder: the write side of a bundle. A producer declares the
// edge roles, appends node and edge rows, and finishes with the endpoint
// arrays and the provenance; the finish writes the remaining files, computes
// the statistics and the dataset identity, writes the manifest and commits.
//
//   ORBEL_TRY(auto b, new_dataset_builder(dest, "web", true, nodes, edges, true));
//   ORBEL_TRY_VOID(declare_edge_roles(b, roles));
//   ORBEL_TRY(auto row, push_node_row(b, IdRef{std::string_view("a")}, cells));
//   ...
//   ORBEL_TRY(auto path, finish_dataset_build(std::move(b), src, dst, provenance, budget, &job));
//
// Rows stream to disk; the builder's memory does not grow with the rows. Roles
// are edge property columns; after a failed push the builder is only good for
// dropping, and dropping it removes the staging folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "store/edge_semantics.hpp"
#include "store/ids.hpp"
#include "store/prop_value.hpp"
#include "store/props.hpp"
#include "store/provenance.hpp"
#include "store/schema.hpp"
#include "store/staging.hpp"

namespace orbel::store {

// What a build expects, for the first room of its property writers and the
// memory reserved for them.
struct BuildCapacity {
  std::uint64_t nodes = 0;  // rows expected; 0 when not known
  std::uint64_t edges = 0;
  // The property writers' memory is reserved from this budget for the whole
  // build; none: from a budget of core::default_memory_limit_bytes() of its own.
  std::optional<core::MemoryBudget> budget;
  // Rows of either table a producer holds at once before they reach the
  // builder (its batches), and what one cell of them costs it: reserved with
  // the writers, for every field, so that a wide table is refused before its
  // batches are made.
  std::uint64_t rows_in_flight = 0;
  std::uint64_t cell_bytes_in_flight = 0;
};

class DatasetBuilder {
 public:
  DatasetBuilder(DatasetBuilder&&) noexcept;
  DatasetBuilder& operator=(DatasetBuilder&&) noexcept;
  ~DatasetBuilder();

  // The build's staging folder; callers may place extra files under it with
  // bundle_child_path (recorded only if they record them).
  StagingDir staging;

  std::string const& name() const;
  bool directed() const;
  EdgeIdMode edge_id_mode() const;
  std::uint64_t node_count() const;
  std::uint64_t edge_count() const;

  struct State;

 private:
  DatasetBuilder(StagingDir staging, std::unique_ptr<State> state);
  std::unique_ptr<State> s_;

  friend Result<DatasetBuilder> new_dataset_builder(std::filesystem::path const& destination, std::string name,
                                                    bool directed, EntitySchema node_schema,
                                                    EntitySchema edge_schema, bool generated_edge_ids,
                                                    BuildCapacity const& capacity);
  friend Status declare_edge_roles(DatasetBuilder& builder, EdgeRoles const& roles);
  friend Result<std::uint64_t> push_node_row(DatasetBuilder& builder, IdRef const& id,
                                             std::span<const PropValue> cells);
  friend Result<std::uint64_t> push_edge_row(DatasetBuilder& builder, std::optional<IdRef> const& id,
                                             std::span<const PropValue> cells);
  friend Status push_plain_edge_rows(DatasetBuilder& builder, std::uint64_t count);
  friend Result<std::filesystem::path> finish_dataset_build(DatasetBuilder&& builder,
                                                            std::span<const std::uint32_t> src,
                                                            std::span<const std::uint32_t> dst,
                                                            Provenance provenance, core::MemoryBudget const& budget,
                                                            core::JobHandle const* job, StagedCheck const& with_bundle);
};

// Opens a staging folder beside `destination` and the ID and property writers.
// The schemas' shard lists are ignored; the builder fills them. The property
// writers' memory (property_writer_bytes) is reserved first, so a column count
// the budget cannot hold is refused with the budget's message
// ("a table of {} node properties needs ...") before anything is created.
Result<DatasetBuilder> new_dataset_builder(std::filesystem::path const& destination, std::string name, bool directed,
                                           EntitySchema node_schema, EntitySchema edge_schema,
                                           bool generated_edge_ids, BuildCapacity const& capacity = {});

// Names the type, weight and time properties of edges. Allowed until the
// first edge row; a later successful declaration replaces an earlier one.
Status declare_edge_roles(DatasetBuilder& builder, EdgeRoles const& roles);

// One cell per field, in field order. Return the new row number.
Result<std::uint64_t> push_node_row(DatasetBuilder& builder, IdRef const& id, std::span<const PropValue> cells);
// The ID is required with explicit edge IDs and ignored with generated ones.
Result<std::uint64_t> push_edge_row(DatasetBuilder& builder, std::optional<IdRef> const& id,
                                    std::span<const PropValue> cells);

// Appends `count` edge rows at once where edges have no properties, no roles
// and generated IDs (otherwise the rows go one by one through push_edge_row,
// with its checks and messages).
Status push_plain_edge_rows(DatasetBuilder& builder, std::uint64_t count);

// Writes everything else and commits the bundle at the destination; returns
// the destination. The projection's memory is reserved from `budget` before it
// is built. With a job, each stage is reported on its progress cell and a
// cancellation is honoured between stages. The files are the same for any
// thread count. `with_bundle` runs on the staged bundle once it reads back,
// before the commit: what it adds there (an imported layout) lands in the
// same commit; its error commits nothing.
Result<std::filesystem::path> finish_dataset_build(DatasetBuilder&& builder, std::span<const std::uint32_t> src,
                                                   std::span<const std::uint32_t> dst, Provenance provenance,
                                                   core::MemoryBudget const& budget,
                                                   core::JobHandle const* job = nullptr,
                                                   StagedCheck const& with_bundle = {});

}  // namespace orbel::store
