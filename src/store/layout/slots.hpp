#pragma once
// Layout slots: computed layouts stored side by side in a bundle's
// derived/layout/<slot>/ (positions.f32, status.u8, optional hub.u32,
// meta.json), with the active one named in derived/layout/active.json.
//
// A slot is written whole into a staging folder and committed together with
// the active.json that makes it the active one (one group: readers and a
// stop see the earlier pair or the new one); active.json alone changes by an
// atomic rename. Readers need no lock: they see a complete old or a complete
// new state. Writers hold the bundle's writer lock (the callers' business).
//
// Slot names use ASCII letters, digits, '-', '_', '+' and '.', and do not
// begin with '.'. Every operation checks a name by that rule before it forms
// a path, so an invalid name simply finds nothing.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "store/derived_meta.hpp"
#include "store/layout/meta.hpp"

namespace orbel::store {

class Dataset;

// A stored or computed layout: one f32 pair and one status byte per node
// (0 solved, k inherited from level k, 253 stripped fringe, 254 packed), the
// optional hub per node (0xFFFFFFFF for no hub) and the metadata.
struct LayoutSlotData {
  std::vector<std::array<float, 2>> positions;
  std::vector<std::uint8_t> status;
  std::optional<std::vector<std::uint32_t>> hub;
  LayoutMeta meta;
};
using LayoutResult = LayoutSlotData;

inline constexpr std::uint32_t kNoHub = 0xFFFFFFFFu;

// What keeps positions from being a layout that can be drawn, in the words of
// a refusal naming the slot and the first such node by its row: a coordinate
// that is infinite or beyond the position range of core/coordinate_range.hpp, or no
// node placed at all. A NaN coordinate leaves its node unplaced on that axis
// (both: unplaced), which drawings leave out. None when the positions can be
// drawn. Saving, loading
// and importing a slot refuse such positions, so no reader meets them.
std::optional<std::string> layout_positions_problem(std::string_view slot,
                                                    std::span<const std::array<float, 2>> positions);

// What the slot operations use of a bundle.
struct BundleRef {
  std::filesystem::path root;
  std::uint64_t node_count = 0;
  std::string dataset_id;
  MetaSums meta_sums = MetaSums::AsFound;  // the manifest's record
};
BundleRef bundle_ref(Dataset const& dataset);

bool is_valid_slot_name(std::string_view name);
// The default slot name of an algorithm (its JSON text).
std::string_view default_slot_name(AlgorithmId id);
// "multilevel" and "default" first, then "snap-tfdp", "graph-ne",
// "community-first", then every other name; equal ranks by bytes.
int slot_rank(std::string_view name);
bool slot_name_order(std::string_view a, std::string_view b);

std::filesystem::path layout_dir(BundleRef const& bundle);

// The directory name serving `name`: itself when its meta.json exists, the
// legacy "default" for "multilevel" when only that exists; none otherwise
// (invalid names included). A legacy "default" is a multilevel layout whose
// meta.json names no slot (or "multilevel"); a slot saved under the name
// "default" is an ordinary slot, never served for nor removed by "multilevel".
std::optional<std::string> resolve_slot_name(BundleRef const& bundle, std::string_view name);
bool layout_slot_exists(BundleRef const& bundle, std::string_view name);

core::Result<LayoutMeta> read_layout_meta(BundleRef const& bundle, std::string_view name);
// Stores the slot and makes it the active layout, both in one commit.
core::Status save_layout_slot(BundleRef const& bundle, LayoutResult const& result);
core::Result<LayoutSlotData> load_layout_slot(BundleRef const& bundle, std::string_view name);
core::Status set_active_slot(BundleRef const& bundle, std::string_view name);
// What active.json says, in words where it says nothing usable: none when
// the bundle has no active.json, else the slot it names, or an error naming
// the file and what is wrong with it (cut or not a record, a folder, a name
// that is no slot of this bundle).
core::Result<std::optional<std::string>> read_active_pointer(BundleRef const& bundle);
// The active layout, the one reading of it: the slot active.json names;
// where the bundle has no active.json, the first readable slot (none when
// it has none). A damaged active.json is read_active_pointer's error, never
// the first slot in its place, so nothing draws a layout the user did not
// make active.
core::Result<std::optional<std::string>> read_active_layout(BundleRef const& bundle);
// read_active_layout, with none for a damaged active.json, for a caller that
// draws nothing then and says so itself.
std::optional<std::string> read_active_slot(BundleRef const& bundle);
// The slots of this dataset revision in slot_name_order, and those whose
// meta.json cannot be read (damaged, by folder name); slots of an earlier
// revision are neither.
using LayoutListing = DerivedListing<LayoutMeta>;
LayoutListing list_layout_slots(BundleRef const& bundle);

// The same operations on an opened dataset.
std::optional<std::string> resolve_slot_name(Dataset const& dataset, std::string_view name);
bool layout_slot_exists(Dataset const& dataset, std::string_view name);
core::Result<LayoutMeta> read_layout_meta(Dataset const& dataset, std::string_view name);
core::Status save_layout_slot(Dataset const& dataset, LayoutResult const& result);
core::Result<LayoutSlotData> load_layout_slot(Dataset const& dataset, std::string_view name);
core::Status set_active_slot(Dataset const& dataset, std::string_view name);
std::optional<std::string> read_active_slot(Dataset const& dataset);
core::Result<std::optional<std::string>> read_active_pointer(Dataset const& dataset);
core::Result<std::optional<std::string>> read_active_layout(Dataset const& dataset);
LayoutListing list_layout_slots(Dataset const& dataset);

// Coordinates that came with an imported graph file, as a layout of the
// algorithm "imported": one finite pair per node or a validation error.
core::Result<LayoutResult> import_layout_positions(BundleRef const& bundle, std::vector<std::array<float, 2>> positions,
                                                   std::string_view name, std::string_view source);
core::Result<LayoutResult> import_layout_positions(Dataset const& dataset, std::vector<std::array<float, 2>> positions,
                                                   std::string_view name, std::string_view source);

}  // namespace orbel::store
