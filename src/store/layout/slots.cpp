#include "store/layout/slots.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/coordinate_range.hpp"
#include "core/held_temporary.hpp"
#include "core/reads.hpp"
#include "core/regular_file.hpp"
#include "core/try.hpp"
#include "core/utf8.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/commit_group.hpp"
#include "store/derived_meta.hpp"
#include "store/staging.hpp"

namespace orbel::store {

namespace fs = std::filesystem;

static_assert(sizeof(std::array<float, 2>) == 2 * sizeof(float));

namespace {

constexpr char const* kMetaFile = kDerivedMetaFile;
constexpr char kActiveFile[] = "active.json";
constexpr char kLegacyDefault[] = "default";
// The one layout format this release reads and writes.
constexpr std::uint32_t kLayoutFormatVersion = 2;

CoreError not_found(std::string_view name) {
  return CoreError::validation(fmt::format("no `{}` layout in this dataset", core::shown_name(name)));
}

bool file_exists(fs::path const& p) {
  std::error_code ec;
  return fs::exists(p, ec);  // follows symbolic links
}

core::Result<std::string> read_whole_file(fs::path const& path) { return core::read_regular_file_text(path); }

template <class T>
core::Result<std::vector<T>> read_array_copy(fs::path const& path) {
  ORBEL_TRY(auto a, open_verified_array<T>(path));
  auto v = a.values();
  return std::vector<T>(v.begin(), v.end());
}

template <class T>
core::Status write_and_record(StagingDir& staging, std::string_view name, std::span<T const> values) {
  ORBEL_TRY(auto path, bundle_child_path(staging, name));
  ORBEL_TRY(auto checksum, write_array<T>(path, values));
  return record_bundle_file(staging, name, checksum);
}

// Whether derived/layout/default is a slot of the older single-layout bundles:
// a multilevel layout stored before slots had names of their own, so its
// meta.json names no slot or "multilevel". A slot the user named "default"
// (any algorithm, imported positions too) records that name and is the
// user's own: it neither serves "multilevel" nor goes when one is saved.
bool is_legacy_default(fs::path const& dir) {
  // Only which folder serves the name is asked here; the read of the slot
  // holds it to the bundle's record of sums.
  auto text = read_derived_meta(dir / kLegacyDefault, MetaSums::AsFound, DerivedKind::LayoutSlot);
  if (!text) return false;
  auto meta = parse_layout_meta(*text);
  if (!meta) return false;
  return meta->algorithm_id == AlgorithmId::Multilevel && (meta->slot.empty() || meta->slot == "multilevel");
}

// A slot directory may be replaced by a new save of the same name.
ReplaceRule replace_slot() {
  return ReplaceRule{[](fs::path const& p) { return file_exists(p / kMetaFile); }, "a layout slot"};
}

}  // namespace

BundleRef bundle_ref(Dataset const& dataset) {
  return BundleRef{dataset.root(), dataset.node_count(), dataset.manifest().dataset_id,
                   meta_sums_of(dataset.manifest())};
}

bool is_valid_slot_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '+' || c == '.';
  });
}

std::string_view default_slot_name(AlgorithmId id) { return algorithm_id_name(id); }

int slot_rank(std::string_view name) {
  if (name == "multilevel" || name == kLegacyDefault) return 0;
  if (name == "snap-tfdp") return 1;
  if (name == "graph-ne") return 2;
  if (name == "community-first") return 3;
  return 4;
}

bool slot_name_order(std::string_view a, std::string_view b) {
  int const ra = slot_rank(a), rb = slot_rank(b);
  if (ra != rb) return ra < rb;
  return a < b;  // bytewise; a prefix comes first
}

fs::path layout_dir(BundleRef const& bundle) { return bundle.root / "derived" / "layout"; }

std::optional<std::string> resolve_slot_name(BundleRef const& bundle, std::string_view name) {
  if (!is_valid_slot_name(name)) return std::nullopt;
  fs::path const dir = layout_dir(bundle);
  if (file_exists(dir / std::string(name) / kMetaFile)) return std::string(name);
  if (name == "multilevel" && is_legacy_default(dir)) return std::string(kLegacyDefault);
  return std::nullopt;
}

bool layout_slot_exists(BundleRef const& bundle, std::string_view name) {
  return resolve_slot_name(bundle, name).has_value();
}

namespace {

// The one reading of a slot folder's meta.json, for a named slot and for the
// listing alike.
// A meta.json that names another slot than its folder (folders swapped, or
// one slot's record copied into another) would serve that slot's
// description for this one's positions, so it is damage. A record that
// names no slot is an older release's and is read as it was; the legacy
// "default" folder may name "multilevel".
core::Result<LayoutMeta> read_slot_folder_meta(BundleRef const& bundle, fs::path const& folder) {
  ORBEL_TRY(std::string text, read_derived_meta(folder, bundle.meta_sums, DerivedKind::LayoutSlot));
  fs::path const path = folder / kMetaFile;
  auto meta = parse_layout_meta(text);
  if (!meta) return std::unexpected(derived_record_fault(path, "a layout record", meta.error(), text));
  std::string const folder_name = folder.filename().string();
  if (meta->version != kLayoutFormatVersion)
    return std::unexpected(CoreError::unsupported(fmt::format(
        "{}: layout `{}` uses layout format v{}; run the layout again", path.string(), folder_name, meta->version)));
  bool const legacy_name = folder_name == kLegacyDefault && meta->slot == "multilevel" &&
                           meta->algorithm_id == AlgorithmId::Multilevel;
  if (!meta->slot.empty() && meta->slot != folder_name && !legacy_name)
    return std::unexpected(CoreError::format(fmt::format("{}: names `{}`, but its folder is `{}`", path.string(),
                                                         core::shown_name(meta->slot), folder_name)));
  if (meta->slot.empty()) meta->slot = std::string(default_slot_name(meta->algorithm_id));
  return std::move(*meta);
}

}  // namespace

core::Result<LayoutMeta> read_layout_meta(BundleRef const& bundle, std::string_view name) {
  auto dir_name = resolve_slot_name(bundle, name);
  if (!dir_name) return std::unexpected(not_found(name));
  return read_slot_folder_meta(bundle, layout_dir(bundle) / *dir_name);
}

namespace {

// active.json naming `name`, written complete under a temporary name in the
// layout folder; the caller moves it into place.
core::Result<core::HeldTemporary> staged_active_record(fs::path const& dir, std::string_view name) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(CoreError::io_at(dir, core::SystemError::from_code(ec.value())));
  auto text = active_to_text(Active{std::string(name)});
  if (!text) return std::unexpected(CoreError::message(text.error().message));
  ORBEL_TRY(core::HeldTemporary tmp, core::HeldTemporary::create(dir / kActiveFile));
  ORBEL_TRY_VOID(write_file_synced(tmp.path(), *text));
  return tmp;
}

}  // namespace

core::Status set_active_slot(BundleRef const& bundle, std::string_view name) {
  if (!resolve_slot_name(bundle, name)) return std::unexpected(not_found(name));
  // A slot the listing shows as unreadable would be refused by every
  // command that uses the active layout.
  if (auto meta = read_layout_meta(bundle, name); !meta)
    return std::unexpected(damaged_entry_error("layout", DamagedEntry{std::string(name), meta.error().display()}));
  fs::path const dir = layout_dir(bundle);
  // Leave nothing behind on failure: the earlier active.json stays as it was.
  ORBEL_TRY(core::HeldTemporary tmp, staged_active_record(dir, name));
  ORBEL_TRY_VOID(tmp.rename_into_place());
  sync_directory(dir);
  return {};
}

std::optional<std::string> layout_positions_problem(std::string_view slot,
                                                    std::span<const std::array<float, 2>> positions) {
  bool placed = false;
  for (std::size_t v = 0; v < positions.size(); ++v) {
    auto const [x, y] = positions[v];
    // A NaN coordinate leaves its node unplaced on that axis only.
    if (std::isnan(x) && std::isnan(y)) continue;
    placed = true;
    for (float const c : {x, y})
      if (auto fault = std::isnan(c) ? core::CoordinateFault::None : core::coordinate_fault(c, core::kPositionLimit);
          fault != core::CoordinateFault::None)
        return fmt::format("layout `{}`: node {} is at ({}, {}), and {} {}", slot, v, x, y, c,
                           core::coordinate_fault_words(fault, "position", core::kPositionLimit));
  }
  if (!placed && !positions.empty())
    return fmt::format("layout `{}` places no node: every position is NaN", slot);
  return std::nullopt;
}

core::Status save_layout_slot(BundleRef const& bundle, LayoutResult const& result) {
  std::string const name =
      result.meta.slot.empty() ? std::string(default_slot_name(result.meta.algorithm_id)) : result.meta.slot;
  if (!is_valid_slot_name(name)) {
    return std::unexpected(
        CoreError::validation(fmt::format("`{}`: layout slot names use letters, digits, `-`, `_`, `+` and `.`",
                                          core::shown_name(name))));
  }
  std::uint64_t const n = bundle.node_count;
  // A slot that does not cover the dataset node for node could never be
  // loaded again, so it is refused before anything is written.
  if (result.positions.size() != n) {
    return std::unexpected(CoreError::validation(fmt::format("{} positions for {} nodes", result.positions.size(), n)));
  }
  if (result.status.size() != n) {
    return std::unexpected(CoreError::validation(fmt::format("{} status bytes for {} nodes", result.status.size(), n)));
  }
  if (result.hub && result.hub->size() != n) {
    return std::unexpected(CoreError::validation(fmt::format("{} hub entries for {} nodes", result.hub->size(), n)));
  }
  if (auto problem = layout_positions_problem(name, result.positions))
    return std::unexpected(CoreError::validation(std::move(*problem)));

  fs::path const dir = layout_dir(bundle);
  {
    ORBEL_TRY(StagingDir staging, create_staging_dir(dir / name));
    // A pair of f32 has no padding, so the pairs are 2n consecutive floats.
    std::span<float const> flat(reinterpret_cast<float const*>(result.positions.data()), result.positions.size() * 2);
    ORBEL_TRY_VOID(write_and_record(staging, "positions.f32", flat));
    ORBEL_TRY_VOID(write_and_record(staging, "status.u8", std::span<std::uint8_t const>(result.status)));
    if (result.hub) {
      ORBEL_TRY_VOID(write_and_record(staging, "hub.u32", std::span<std::uint32_t const>(*result.hub)));
    }
    LayoutMeta meta = result.meta;
    meta.slot = name;
    auto text = layout_meta_to_text(meta);
    if (!text) return std::unexpected(CoreError::message(text.error().message));
    ORBEL_TRY_VOID(write_derived_meta(staging, *text));
    // The slot and the pointer that makes it the active one are one commit:
    // a new slot is never left stored but not active.
    ORBEL_TRY(core::HeldTemporary active, staged_active_record(dir, name));
    GroupMove const moves[] = {{staging.root, dir / name, replace_slot()}, {active.path(), dir / kActiveFile}};
    ORBEL_TRY_VOID(commit_group(moves));
    staging.committed = true;
  }
  if (name == "multilevel" && is_legacy_default(dir)) {
    std::error_code ec;
    fs::remove_all(dir / kLegacyDefault, ec);  // a failure leaves the legacy slot; it is only shadowed
  }
  return {};
}

core::Result<LayoutSlotData> load_layout_slot(BundleRef const& bundle, std::string_view name) {
  ORBEL_TRY(LayoutMeta meta, read_layout_meta(bundle, name));
  // Whatever is made from the positions is made from what they were made from.
  if (core::reads_active()) {
    if (meta.lineage)
      for (auto const& token : *meta.lineage) core::note_read(token);
    else core::note_read(core::kReadUnknownInput);
  }
  auto dir_name = resolve_slot_name(bundle, name);
  if (!dir_name) return std::unexpected(not_found(name));
  if (meta.dataset_id != bundle.dataset_id) {
    return std::unexpected(CoreError::validation("layout belongs to another dataset revision"));
  }
  fs::path const dir = layout_dir(bundle) / *dir_name;
  std::uint64_t const n = bundle.node_count;
  LayoutSlotData out;
  {
    ORBEL_TRY(auto positions, open_verified_array<float>(dir / "positions.f32"));
    if (positions.count() != 2 * n) return std::unexpected(CoreError::format("positions do not cover every node"));
    auto v = positions.values();
    out.positions.resize(n);
    std::copy(v.begin(), v.end(), reinterpret_cast<float*>(out.positions.data()));
  }
  if (auto problem = layout_positions_problem(name, out.positions))
    return std::unexpected(CoreError::format(std::move(*problem)));
  ORBEL_TRY(out.status, read_array_copy<std::uint8_t>(dir / "status.u8"));
  if (out.status.size() != n) return std::unexpected(CoreError::format("status does not cover every node"));
  if (file_exists(dir / "hub.u32")) {
    ORBEL_TRY(auto hub, read_array_copy<std::uint32_t>(dir / "hub.u32"));
    if (hub.size() != n) return std::unexpected(CoreError::format("hub does not cover every node"));
    for (std::size_t v = 0; v < hub.size(); ++v) {
      if (hub[v] != kNoHub && hub[v] >= n) {
        return std::unexpected(CoreError::format(fmt::format("hub of node {} is {}, outside {} nodes", v, hub[v], n)));
      }
    }
    out.hub = std::move(hub);
  }
  out.meta = std::move(meta);
  return out;
}

LayoutListing list_layout_slots(BundleRef const& bundle) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(layout_dir(bundle), ec);
  if (ec) return {};
  for (auto const& entry : it) {
    std::string name = entry.path().filename().string();
    if (!is_valid_slot_name(name)) continue;  // also drops dot names and non-UTF-8 bytes
    if (!file_exists(entry.path() / kMetaFile)) continue;
    names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end(), [](auto const& a, auto const& b) { return slot_name_order(a, b); });
  LayoutListing out;
  for (auto const& name : names) {
    // Read the directory itself, not what "multilevel" would resolve to.
    fs::path const folder = layout_dir(bundle) / name;
    auto meta = read_slot_folder_meta(bundle, folder);
    if (!meta) {
      if (is_aside_name(name)) continue;
      // The reader names the file at fault in every refusal.
      out.damaged.push_back(DamagedEntry{name, meta.error().display()});
      continue;
    }
    // A slot of an earlier revision is intact, only no longer this
    // dataset's: load_layout_slot refuses it by name.
    if (meta->dataset_id != bundle.dataset_id) continue;
    out.readable.push_back(std::move(*meta));
  }
  return out;
}

core::Result<std::optional<std::string>> read_active_pointer(BundleRef const& bundle) {
  fs::path const path = layout_dir(bundle) / kActiveFile;
  std::error_code ec;
  auto const state = fs::status(path, ec);
  if (!fs::exists(state)) return std::optional<std::string>{};
  auto problem = [&](std::string what) {
    return std::unexpected(CoreError::format(fmt::format("{}: {}", path.string(), what)));
  };
  if (fs::is_directory(state)) return problem("a folder, not the record of the active layout");
  ORBEL_TRY(std::string text, read_whole_file(path));
  auto active = read_active_record(text);
  if (!active) return problem("not a record of the active layout, which holds {\"slot\": NAME}");
  if (!resolve_slot_name(bundle, active->slot))
    return problem(
        fmt::format("names `{}`, which is no layout slot of this bundle", core::shown_name(active->slot)));
  return std::optional<std::string>{active->slot};
}

core::Result<std::optional<std::string>> read_active_layout(BundleRef const& bundle) {
  ORBEL_TRY(auto pointer, read_active_pointer(bundle));
  if (pointer) return pointer;
  auto slots = list_layout_slots(bundle);
  if (slots.readable.empty() && slots.damaged.empty()) return std::optional<std::string>{};
  // Every slot of this release is saved with the pointer, so a bundle that
  // records its sums and has slots but no active.json has lost a file; only
  // an older bundle, whose release may not have written it, falls back to
  // the first slot.
  if (bundle.meta_sums == MetaSums::Recorded)
    return std::unexpected(CoreError::format(
        fmt::format("{}: missing; every layout of this bundle was saved with it, so it was deleted",
                    (layout_dir(bundle) / kActiveFile).string())));
  if (slots.readable.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{slots.readable.front().slot};
}

std::optional<std::string> read_active_slot(BundleRef const& bundle) {
  auto active = read_active_layout(bundle);
  if (!active) return std::nullopt;
  return std::move(*active);
}

core::Result<LayoutResult> import_layout_positions(BundleRef const& bundle, std::vector<std::array<float, 2>> positions,
                                                   std::string_view name, std::string_view source) {
  if (positions.size() != bundle.node_count) {
    return std::unexpected(
        CoreError::validation(fmt::format("{} positions for {} nodes", positions.size(), bundle.node_count)));
  }
  // NaN leaves a node unplaced on that axis, as in a computed layout (and
  // as export-positions writes it), so a slot exported and imported again
  // reads back the same; an infinity places it nowhere.
  for (auto const& p : positions) {
    if (std::isinf(p[0]) || std::isinf(p[1])) {
      return std::unexpected(CoreError::validation("positions must be finite"));
    }
  }
  if (auto problem = layout_positions_problem(name, positions))
    return std::unexpected(CoreError::validation(std::move(*problem)));
  LayoutResult r;
  r.status.assign(positions.size(), 0);
  LayoutMeta& m = r.meta;
  m.name = std::string(name);
  m.slot = std::string(name);
  m.algorithm = fmt::format("imported positions ({})", source);
  m.algorithm_id = AlgorithmId::Imported;
  m.stochastic = false;
  m.version = kLayoutFormatVersion;
  m.dataset_id = bundle.dataset_id;
  json::Object params;
  params.set("source", json::Value(source));
  m.params = json::Value(std::move(params));
  m.bounds = layout_bounds(positions);
  m.coordinate_system = "as supplied, +y up";
  m.wall_seconds = 0.0;
  m.status = "imported";
  m.backend = "none";
  // The positions a graph file carried are no field of the bundle (the
  // import keeps x and y out of the node fields when they become the
  // layout); a caller that read them from elsewhere records its own.
  m.lineage = std::vector<std::string>{};
  r.positions = std::move(positions);
  return r;
}

// ---- opened datasets --------------------------------------------------------

std::optional<std::string> resolve_slot_name(Dataset const& d, std::string_view name) {
  return resolve_slot_name(bundle_ref(d), name);
}
bool layout_slot_exists(Dataset const& d, std::string_view name) { return layout_slot_exists(bundle_ref(d), name); }
core::Result<LayoutMeta> read_layout_meta(Dataset const& d, std::string_view name) {
  return read_layout_meta(bundle_ref(d), name);
}
core::Status save_layout_slot(Dataset const& d, LayoutResult const& result) {
  return save_layout_slot(bundle_ref(d), result);
}
core::Result<LayoutSlotData> load_layout_slot(Dataset const& d, std::string_view name) {
  return load_layout_slot(bundle_ref(d), name);
}
core::Status set_active_slot(Dataset const& d, std::string_view name) { return set_active_slot(bundle_ref(d), name); }
std::optional<std::string> read_active_slot(Dataset const& d) { return read_active_slot(bundle_ref(d)); }
core::Result<std::optional<std::string>> read_active_pointer(Dataset const& d) {
  return read_active_pointer(bundle_ref(d));
}
core::Result<std::optional<std::string>> read_active_layout(Dataset const& d) {
  return read_active_layout(bundle_ref(d));
}
LayoutListing list_layout_slots(Dataset const& d) { return list_layout_slots(bundle_ref(d)); }
core::Result<LayoutResult> import_layout_positions(Dataset const& d, std::vector<std::array<float, 2>> positions,
                                                   std::string_view name, std::string_view source) {
  return import_layout_positions(bundle_ref(d), std::move(positions), name, source);
}

}  // namespace orbel::store
