#pragma once
// A generated graph written straight into a dataset bundle through the store's
// dataset builder: no intermediate files, no import. The bundle is staged
// beside its destination and committed at once, so a failed generation leaves
// no partial bundle. params.properties decides whether properties and edge
// roles exist, params.explicit_edge_ids whether edges store IDs.

#include <filesystem>
#include <string>

#include "core/budget.hpp"
#include "core/progress.hpp"
#include "core/error.hpp"
#include "gen/params.hpp"

namespace orbel::gen {

// "{display name}-{nodes}-{edges}" lower-cased, e.g. "sccchain-1000-5000".
std::string generated_dataset_name(GeneratorParams const& params);

// The destination is not checked here (callers run the import's destination
// check first); the commit replaces what the store's replace rule allows.
// Returns the committed bundle's path.
core::Result<std::filesystem::path> write_generated_bundle(
    GeneratorParams const& params, std::filesystem::path const& bundle_path,
    core::MemoryBudget const& budget = core::MemoryBudget(core::default_memory_limit_bytes()),
    core::ProgressCell const* progress = nullptr);

// As above; `may_replace` false (no --force) makes the commit leave whatever
// appeared at the destination while the run worked, failing with the store's
// exists refusal (store::is_exists_refusal).
core::Result<std::filesystem::path> write_generated_bundle(GeneratorParams const& params,
                                                           std::filesystem::path const& bundle_path, bool may_replace,
                                                           core::ProgressCell const* progress = nullptr);

}  // namespace orbel::gen
