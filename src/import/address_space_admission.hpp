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

// Refuses, naming the limit and what to change, when the address space the
// process may still map (its pool's workers counted) is below that need;
// passes without a limit.
core::Status admit_import_address_space(std::filesystem::path const& input, std::uint64_t edges,
                                        std::uint64_t input_bytes);

}  // namespace orbel::import
