/*
 * Reads back the stored results, layouts, embeddings and compositions of a bundle, each through
 * its own loader, and records what loads and what does not. One DerivedAudit is handed by
 * reference through four passes: an entry that loads raises its store's count, one that fails adds
 * a line to `damaged`. A failure never stops the audit, so one run names the damage found in all
 * four stores.
 */
#include "cli/derived_audit.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/result_store.hpp"
#include "cli/bundle_checks.hpp"
#include "compose/store.hpp"
#include "store/derived_meta.hpp"
#include "store/layout/slots.hpp"
#include "store/staging.hpp"

namespace orbel::cli {

namespace fs = std::filesystem;

namespace {

// A result counts only when both its columns and its tables load.
void audit_results(store::Dataset const& dataset, DerivedAudit& audit) {
  auto const listing = analysis::list_stored_results(dataset.root(), dataset.manifest().dataset_id);
  for (auto const& entry : listing.damaged)
    audit.damaged.push_back(store::damaged_entry_error("result", entry).text());
  for (auto const& meta : listing.readable) {
    auto columns = analysis::load_result_columns(dataset, meta.name);
    // Tables are read only after the columns loaded; otherwise the columns' error is carried over
    // into `tables`, so the one check below covers both and a result with both parts damaged still
    // gives a single line.
    auto tables = columns ? analysis::load_result_tables(dataset, meta.name)
                          : core::Result<std::vector<analysis::Table>>(std::unexpected(columns.error()));
    if (!tables) {
      audit.damaged.push_back(
          store::damaged_entry_error("result", {meta.name, tables.error().display()}).text());
      continue;
    }
    ++audit.results;
  }
}

void audit_layouts(store::Dataset const& dataset, fs::path const& typed_root, DerivedAudit& audit) {
  auto const listing = store::list_layout_slots(dataset);
  for (auto const& entry : listing.damaged)
    audit.damaged.push_back(store::damaged_entry_error("layout", entry).text());
  for (auto const& meta : listing.readable) {
    if (auto loaded = store::load_layout_slot(dataset, meta.slot); !loaded) {
      audit.damaged.push_back(
          store::damaged_entry_error("layout", {meta.slot, loaded.error().display()}).text());
      continue;
    }
    ++audit.layouts;
  }
  // The active-layout pointer is checked apart from the slots: a bad pointer adds a line but
  // leaves the layout count as it was.
  if (auto active = active_layout(dataset, typed_root); !active) audit.damaged.push_back(active.error().text());
}

// Every folder of the embedding store is an embedding; the listing the
// commands use passes over those it cannot load.
void audit_embeddings(store::Dataset const& dataset, DerivedAudit& audit) {
  // The name serves only to reach the folder that holds all embeddings.
  fs::path const folder = analysis::embedding_dir(dataset, "fastrp").parent_path();
  std::error_code ec;
  std::vector<std::string> names;
  // Errors land in `ec` instead of being thrown, so a bundle without this folder yields no names
  // and zero embeddings, not a failure.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Directory order is unspecified; sorting keeps the damage lines in the same order from run to
  // run.
  std::sort(names.begin(), names.end());
  for (auto const& name : names) {
    // A commit's staging folder (a dot name) and an interrupted commit's
    // leftover are no embeddings.
    if (name.starts_with('.') || store::is_aside_name(name)) continue;
    if (auto loaded = analysis::load_embedding(dataset, name); !loaded) {
      audit.damaged.push_back(
          store::damaged_entry_error("embedding", {name, loaded.error().display()}).text());
      continue;
    }
    ++audit.embeddings;
  }
}

void audit_compositions(store::Dataset const& dataset, DerivedAudit& audit) {
  for (auto const& name : compose::list_compositions(dataset)) {
    if (auto loaded = compose::load_composition(dataset, name); !loaded) {
      audit.damaged.push_back(
          store::damaged_entry_error("composition", {name, loaded.error().display()}).text());
      continue;
    }
    ++audit.compositions;
  }
}

}  // namespace

// The order of the passes is the order of the lines in `damaged`.
DerivedAudit audit_derived_stores(store::Dataset const& dataset, fs::path const& typed_root) {
  DerivedAudit audit;
  audit_results(dataset, audit);
  audit_layouts(dataset, typed_root, audit);
  audit_embeddings(dataset, audit);
  audit_compositions(dataset, audit);
  return audit;
}

}  // namespace orbel::cli
