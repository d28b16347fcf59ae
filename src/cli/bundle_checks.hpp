#pragma once
// Opening a bundle named on the command line, and checking that the stored
// results and the embedding a command names are there, so that a user reads
// what is missing and how to make it rather than which file failed to open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_error.hpp"
#include "store/dataset.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {

// What a command reads of the bundle it opens, and so what is checked before
// it reads: opening checks sizes and lengths only, and over damaged offsets
// or indices the accessors read empty IDs or rows of other nodes, which a
// command would write out as its answer.
enum class BundleReads : std::uint8_t {
  Graph,     // the topology with the rest: the one-time structural check
  Ids,       // IDs, properties and positions, no traversal: its ID group
  Manifest,  // the manifest, the file table and derived files' names only
};

// open_dataset, except that a path holding no manifest.json fails with "{}
// is not an Orbel dataset" and what it is instead ("no such folder", "it is
// a file", "it has no manifest.json"); then the check of what the command
// reads, whose fault is the command's error.
// A bundle that is missing because a writer ended while it replaced it
// (store::ended_replaced_copies) is told so, with the copy left aside.
std::expected<store::DatasetHandle, CommandError> open_bundle(std::filesystem::path const& root,
                                                             BundleReads reads = BundleReads::Graph);

// The refusal for a bundle a writer that ended while replacing it left
// aside, when nothing stands at `root`; none otherwise.
std::optional<CommandError> bundle_left_aside(std::filesystem::path const& root);

// The bundle's writer lock for `program`, with the command-line texts of its
// refusals: "WRITER_BUSY: " and the holder, a bundle left aside as
// open_bundle tells it, else "writer lock: " and the error.
std::expected<store::WriterLock, CommandError> lock_bundle(std::filesystem::path const& root,
                                                           std::string_view program);

// "no stored result `{}` (stored: {})" when nothing is stored under the name.
// A result that is stored but unreadable, or of another revision, passes:
// its loader says what is wrong with it.
std::optional<CommandError> missing_result(store::Dataset const& dataset, std::string_view name);

// The result an analysis scope (`result[/column][=value]`) reads.
std::string_view scope_result(std::string_view scope);

// The result a group source reads: "analysis:R[/column]", or a bare name
// that is no node property; none for "prop:P" and property names.
std::optional<std::string_view> group_source_result(store::Dataset const& dataset, std::string_view spec);

// "no FastRP embedding stored; run `orbel-graph analyze {} --only fastrp`
// first" (with the bundle path as typed) when the bundle has none under
// `name`; for another name, "no embedding `{}` stored; run … --name {} first".
std::optional<CommandError> missing_fastrp(store::Dataset const& dataset, std::filesystem::path const& typed_root,
                                           std::string_view name = "fastrp");

// The active layout (store::read_active_layout): none when the bundle has no
// layout; a damaged active.json is refused with "the active layout is
// unreadable: {problem}; make one active with `orbel-graph layouts {} --activate
// NAME`" (the bundle path as typed), never taken for the first slot.
std::expected<std::optional<std::string>, CommandError> active_layout(store::Dataset const& dataset,
                                                                      std::filesystem::path const& typed_root);
// The slot a command reads: `named` when the user named one, else the
// active layout as above.
std::expected<std::optional<std::string>, CommandError> layout_to_read(store::Dataset const& dataset,
                                                                       std::optional<std::string> const& named,
                                                                       std::filesystem::path const& typed_root);

}  // namespace orbel::cli
