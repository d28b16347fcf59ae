#pragma once
// What `verify` reads of a bundle's derived stores: every stored result,
// layout slot, the active-layout pointer, every embedding and composition,
// each through the reader the commands use, so that verify passes only what
// every command would read.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "store/dataset.hpp"

namespace orbel::cli {

struct DerivedAudit {
  std::size_t results = 0, layouts = 0, embeddings = 0, compositions = 0;  // read whole
  // One line per damaged entry, in the words its reader gives.
  std::vector<std::string> damaged;
};

DerivedAudit audit_derived_stores(store::Dataset const& dataset, std::filesystem::path const& typed_root);

}  // namespace orbel::cli
