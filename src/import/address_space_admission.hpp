#pragma once
// An import under an address-space limit (ulimit -v) is admitted before its
// first step from what it will map and allocate, estimated from its input,
// so that it is refused in words at once rather than after reading the
// whole input, when a mapping of the bundle it builds fails.

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace orbel::import {

// What an import of about `edges` edges from `input_bytes` bytes of input
// maps and allocates beyond what the process maps before it starts.
std::uint64_t import_address_space_need(std::uint64_t edges, std::uint64_t input_bytes);

// The address-space limit, in KiB as ulimit -v takes it, that leaves `need`
// beside what a process under `limit` with `room` left already maps: rounded
// up to the next hundredth of a GiB, so that the limit the words suggest
// admits.
std::uint64_t suggested_address_space_limit_kib(std::uint64_t limit, std::uint64_t need, std::uint64_t room);

// Refuses, naming the limit and what to change, when the address space the
// process may still map (its pool's workers counted) is below that need;
// passes without a limit.
core::Status admit_import_address_space(std::filesystem::path const& input, std::uint64_t edges,
                                        std::uint64_t input_bytes);

// What generating a bundle of `nodes` and `edges` maps and allocates beyond
// what the process maps before it starts, and its admission, as above,
// before the first node is generated.
std::uint64_t generate_address_space_need(std::uint64_t nodes, std::uint64_t edges);
core::Status admit_generate_address_space(std::filesystem::path const& out, std::uint64_t nodes,
                                          std::uint64_t edges);

}  // namespace orbel::import
