#pragma once
// The error of a memory mapping of a bundle's file that the system refused.
// A mapping refused for want of memory (ENOMEM) is no fault of the file: the
// words say so, and name the limit that left too little when the process
// has one, since closing other programs does not help there.
#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace orbel::store {

// From errno as the failed mmap left it; `length` is the size asked for.
core::CoreError mapping_error(std::filesystem::path const& path, std::uint64_t length);

// Whether `error` is such a refusal of a file under the staging folder
// `staged_root`, whose name the user never gave.
bool is_staged_mapping_refusal(core::CoreError const& error, std::filesystem::path const& staged_root);

// The same refusal said of the bundle being made at `destination`, the name
// the user gave, when the mapping that failed was of one of its staged files.
core::CoreError bundle_mapping_refused(std::filesystem::path const& destination);

}  // namespace orbel::store
