#pragma once
// Deep verification of an opened bundle, and the structural rules it shares
// with the one-time check a Dataset runs before its first traversal.
//
// The structural checks read the mapped arrays in parallel and stop early once
// a piece finds a fault; none of them reads outside a mapping, whatever the
// files hold. Only the verification also recomputes checksums.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"

namespace orbel::store {

// ---- Structural rules over plain arrays ---------------------------------------

// Recomputes the checksum of one array, named by its bundle-relative path.
using ArrayVerifier = std::function<Status(std::string_view name)>;

// Endpoints below n; for each direction offsets never decreasing and spanning
// 0..m and neighbours below n; then the rows listing every edge once with its
// ends as the endpoint arrays hold them (read in storage order, compared by
// keyed hash sums). Faults: "endpoint out of range", "CSR offsets not monotone", "CSR
// neighbor out of range", "CSR entries disagree with original endpoints".
// With a verifier, each array's checksum is verified just before the first
// rule that reads it.
Status check_topology_structure(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                std::span<const std::uint32_t> dst, CompressedRows const& out_rows,
                                CompressedRows const& in_rows, ArrayVerifier const& verify = {});

// Rows inside the arrays, neighbours strictly ascending, loop-free and below
// n, multiplicities at least 1 and adding up to 2 (m - self_loops).
Status check_projection_structure(std::uint64_t node_count, std::uint64_t edge_count, std::uint64_t self_loops,
                                  SymmetricProjection const& sym);

// Every code is 65535 or names one of `type_names` types.
Status check_edge_type_codes(std::span<const std::uint16_t> codes, std::size_t type_names);

// Text columns: offsets never decreasing and within the data, every row valid
// UTF-8. Integer columns have nothing to check.
Status check_id_column_structure(IdColumn const& column);

// Every entry a row of the column, and IDs strictly ascending along the index.
Status check_node_id_index(IdColumn const& column, std::span<const std::uint32_t> sorted);

// The ID group of the verification without its checksums: the node ID
// column, the sorted node-ID index and the edge ID column. What
// Dataset::check_ids runs.
Status check_dataset_ids(Dataset const& dataset);

// The topology and projection groups without their checksums, then
// Dataset::check_ids: what Dataset::check_structure runs.
Status check_dataset_structure(Dataset const& dataset);

// ---- Verification ---------------------------------------------------------------

// Whether the file begins with the typed-array magic.
Result<bool> is_array_file(std::filesystem::path const& path);

// The payload checksum of a typed array file of any element type, after
// checking its header, its length and the checksum the header holds.
Result<std::uint64_t> verify_array_file(std::filesystem::path const& path);

// Files, topology, projection and role arrays, ID columns, property shards:
// five report lines, or the first fault.
Result<std::vector<std::string>> verify_dataset(Dataset const& dataset);

}  // namespace orbel::store
