/*
 * Opens and locks bundles for commands and turns what is absent into a refusal that says how to go
 * on. Opening and locking try the store first and look for a cause only after it has failed. Both
 * ask whether an interrupted replacement left the earlier copy aside before they fall back on more
 * general words. The result, embedding and layout checks work on a dataset that is already open,
 * and nothing is remembered between calls.
 */
#include "cli/bundle_checks.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/result_store.hpp"
#include "core/error.hpp"
#include "core/unicode_space.hpp"
#include "store/manifest.hpp"
#include "store/failure_words.hpp"
#include "store/layout/slots.hpp"
#include "store/staging.hpp"

namespace orbel::cli {

namespace fs = std::filesystem;

namespace {

// Without a default label the compiler can warn about an enumerator not handled here; the return
// after the switch is for a value outside the enumeration.
core::Status check_reads(store::Dataset const& dataset, BundleReads reads) {
  switch (reads) {
    case BundleReads::Graph: return dataset.check_structure();
    case BundleReads::Ids: return dataset.check_ids();
    case BundleReads::Manifest: return {};
  }
  return {};
}

}  // namespace

std::optional<CommandError> bundle_left_aside(fs::path const& root) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as something standing at
  // `root`. With `ec` passed, a failed look does not throw.
  if (fs::exists(fs::symlink_status(root, ec))) return std::nullopt;
  auto const aside = store::ended_replaced_copies(root);
  if (aside.empty()) return std::nullopt;
  return error_from_format(
      "{} is missing: a writer that ended while replacing it left the earlier bundle at {}; the next writer of {} "
      "puts it back, or rename it back yourself",
      core::path_text(root), core::path_text(aside.front()), core::path_text(root));
}

std::expected<store::WriterLock, CommandError> lock_bundle(fs::path const& root, std::string_view program) {
  auto lock = store::acquire_writer_lock(root, program);
  if (lock) return std::move(*lock);
  // A busy lock means another writer holds the bundle, so the holder is named at once; a copy left
  // aside is looked for only after another kind of failure.
  if (lock.error().is(core::CoreError::Kind::WriterBusy)) return std::unexpected(lock_error_to_command_error(lock.error()));
  if (auto aside = bundle_left_aside(root)) return std::unexpected(std::move(*aside));
  return std::unexpected(lock_error_to_command_error(lock.error()));
}

std::expected<store::DatasetHandle, CommandError> open_bundle(fs::path const& root, BundleReads reads) {
  auto opened = store::open_dataset(root);
  if (opened) {
    if (auto checked = check_reads(**opened, reads); !checked)
      return std::unexpected(error_from_typed(checked.error()));
    return std::move(*opened);
  }
  if (auto aside = bundle_left_aside(root)) return std::unexpected(std::move(*aside));
  // A folder the user may not look into is not "no such folder": it is
  // there, and the words say what keeps it closed.
  auto const state = store::path_state(root);
  if (state == store::PathState::Unreachable)
    return std::unexpected(error_from_string(store::bundle_open_words(root, opened.error())));
  if (store::path_state(root / "manifest.json") == store::PathState::Missing) {
    std::string_view why = "it has no manifest.json";
    if (state == store::PathState::Missing) why = "no such folder";
    else if (state == store::PathState::File) why = "it is a file; `orbel-graph import` makes a dataset of it";
    return std::unexpected(error_from_format("{} is not an Orbel dataset ({})", core::path_text(root), why));
  }
  return std::unexpected(error_from_typed(std::move(opened).error()));
}

std::optional<CommandError> missing_result(store::Dataset const& dataset, std::string_view name) {
  // A name the store refuses gets the store's own message.
  if (!analysis::validate_result_name(name)) return std::nullopt;
  std::error_code ec;
  if (fs::exists(analysis::results_folder(dataset.root()) / std::string(name) / "meta.json", ec)) return std::nullopt;
  // The names come from the readable results alone, so one whose meta.json is damaged passes the
  // test above but is not listed when another name is missing.
  std::vector<analysis::Meta> stored =
      analysis::list_stored_results(dataset.root(), dataset.manifest().dataset_id).readable;
  std::string names;
  for (auto const& meta : stored) names += fmt::format("{}{}", names.empty() ? "" : ", ", meta.name);
  return error_from_format("no stored result `{}` (stored: {})", name, names.empty() ? "none" : names);
}

std::string_view scope_result(std::string_view scope) {
  // For `leiden/community = 3` the cut at `=` leaves `leiden/community `, and the part before the
  // slash is `leiden`. Without `=`, find gives npos and substr keeps the whole text.
  std::string_view const reference = core::trim_unicode_white_space(scope.substr(0, scope.find('=')));
  return core::trim_unicode_white_space(analysis::split_at_slash(reference).first);
}

std::optional<std::string_view> group_source_result(store::Dataset const& dataset, std::string_view spec) {
  // 9 is the length of `analysis:`, so `analysis:leiden/community` gives `leiden`.
  if (spec.starts_with("analysis:")) return analysis::split_at_slash(spec.substr(9)).first;
  // Properties are asked before a bare name is taken for a result, so a property called `leiden`
  // hides a result of that name; `analysis:leiden` still reaches it.
  if (spec.starts_with("prop:") || analysis::find_node_field(dataset, spec)) return std::nullopt;
  return analysis::split_at_slash(spec).first;
}

std::optional<CommandError> missing_fastrp(store::Dataset const& dataset, fs::path const& typed_root,
                                           std::string_view name) {
  std::error_code ec;
  if (fs::exists(analysis::embedding_dir(dataset, name) / "meta.json", ec)) return std::nullopt;
  if (name == "fastrp")
    return error_from_format("no FastRP embedding stored; run `orbel-graph analyze {} --only fastrp` first",
                             core::path_text(typed_root));
  return error_from_format("no embedding `{}` stored; run `orbel-graph analyze {} --only fastrp --name {}` first", name,
                           core::path_text(typed_root), name);
}

std::expected<std::optional<std::string>, CommandError> active_layout(store::Dataset const& dataset,
                                                                      fs::path const& typed_root) {
  auto active = store::read_active_layout(dataset);
  if (!active)
    return std::unexpected(error_from_format(
        "the active layout is unreadable: {}; make one active with `orbel-graph layouts {} --activate NAME`",
        active.error().text(), core::path_text(typed_root)));
  // An empty optional means no layout and is a success; callers have to tell it from the error.
  return std::move(*active);
}

std::expected<std::optional<std::string>, CommandError> layout_to_read(store::Dataset const& dataset,
                                                                       std::optional<std::string> const& named,
                                                                       fs::path const& typed_root) {
  // A named slot is passed on as given, without reading the active layout, so a damaged
  // active.json does not stop a command that names its slot.
  if (named) return named;
  return active_layout(dataset, typed_root);
}

}  // namespace orbel::cli
