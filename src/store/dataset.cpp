// Opening a bundle.
//
// Opening is O(files): the manifest is parsed, every listed file is sized,
// every array is mapped (headers only) and its length compared with the
// manifest's counts, and two offsets of each row set are read. The O(n + m)
// structural rules run later, once, when the first traversal asks for them.

#include "store/dataset.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <functional>
#include <limits>

#include <fmt/format.h>

#include "core/reads.hpp"
#include "core/regular_file.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "store/verify.hpp"

namespace orbel::store {

namespace fs = std::filesystem;

namespace {

// The three arrays of one direction, kept together so that view() can describe them as one row
// set. The mappings live on in Dataset::Files for as long as the Dataset holds views made from
// them.
struct RowFiles {
  MappedArray<std::uint64_t> off;
  MappedArray<std::uint32_t> nbr;
  MappedArray<std::uint32_t> eid;
  CompressedRows view() const { return {off.values(), nbr.values(), eid.values()}; }
};

// The weight array w is engaged only when the projection was opened as weighted, and view() passes
// that distinction on: without it the view's w stays nullopt rather than becoming an empty array.
struct SymFiles {
  MappedArray<std::uint64_t> off;
  MappedArray<std::uint32_t> nbr;
  MappedArray<std::uint32_t> mult;
  std::optional<MappedArray<float>> w;
  SymmetricProjection view() const {
    SymmetricProjection p{off.values(), nbr.values(), mult.values(), std::nullopt};
    if (w) p.w = w->values();
    return p;
  }
};

// An inode number is unique only within its device, so both are needed to tell one folder from
// another; the defaulted comparison covers both.
struct FolderIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(FolderIdentity const&) const = default;
};

// Since stat follows symbolic links, a link pointed at another folder yields another identity even
// though the path is unchanged. Any failure, whether a missing folder or a denied one, gives
// nullopt.
std::optional<FolderIdentity> folder_identity(fs::path const& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino};
}

// Maps the three files of one direction and accepts them only if their lengths and outer offsets
// fit the counts. With n = 3 and m = 5, off must hold 4 elements, begin with 0 and end with 5,
// while nbr and eid hold 5 each. Offsets in between are not looked at here.
Result<RowFiles> open_compressed_rows(fs::path const& root, std::string_view base, std::uint64_t n,
                                      std::uint64_t m) {
  RowFiles rows;
  ORBEL_TRY(rows.off, open_array_u64(root / fmt::format("{}.off.u64", base)));
  ORBEL_TRY(rows.nbr, open_array_u32(root / fmt::format("{}.nbr.u32", base)));
  ORBEL_TRY(rows.eid, open_array_u32(root / fmt::format("{}.eid.u32", base)));
  // n + 1 offsets; a node count with no successor cannot match any file.
  if (n == std::numeric_limits<std::uint64_t>::max() || rows.off.count() != n + 1 || rows.nbr.count() != m ||
      rows.eid.count() != m) {
    return std::unexpected(CoreError::format(fmt::format("{}: CSR dimensions do not match counts", base)));
  }
  // The count test above guarantees n + 1 elements, so both indices exist. In a graph with no
  // nodes, off[0] and off[n] are the same element, and the bundle is accepted only if m is 0 as
  // well.
  auto off = rows.off.values();
  if (off[0] != 0 || off[n] != m) {
    return std::unexpected(CoreError::format(fmt::format("{}: CSR offsets do not span the edge range", base)));
  }
  return rows;
}

// Here s is the arc count from the manifest's statistics, not the edge count: a pair of nodes
// joined by several edges takes one entry per direction, and self-loops take none.
Result<SymFiles> open_symmetric_projection(fs::path const& root, std::uint64_t n, std::uint64_t s, bool weighted) {
  SymFiles sym;
  ORBEL_TRY(sym.off, open_array_u64(root / "topology/sym.off.u64"));
  ORBEL_TRY(sym.nbr, open_array_u32(root / "topology/sym.nbr.u32"));
  ORBEL_TRY(sym.mult, open_array_u32(root / "topology/sym.mult.u32"));
  if (weighted) {
    ORBEL_TRY(sym.w, open_array_f32(root / "topology/sym.w.f32"));
  }
  // The order of the terms matters. The maximum is ruled out before n + 1 could wrap to 0, the
  // length of off is settled before element n is read, and sym.w is dereferenced only when
  // weighted, the one case in which it was filled.
  const bool ok = n != std::numeric_limits<std::uint64_t>::max() && sym.off.count() == n + 1 &&
                  sym.off.values()[n] == s && sym.nbr.count() == s && sym.mult.count() == s &&
                  (!weighted || sym.w->count() == s);
  if (!ok) return std::unexpected(CoreError::format("symmetric projection dimensions do not match counts"));
  return sym;
}

// Separates three outcomes: a role the manifest does not declare gives a successful but empty
// optional, a declared array of the right length gives its mapping, and a declared array that
// cannot be opened or has the wrong length gives an error.
template <class T>
Result<std::optional<MappedArray<T>>> open_role_array(fs::path const& root, std::string_view name, bool declared,
                                                      std::uint64_t m) {
  // Returns before the disk is touched, so a stray file of that name has no effect when the role
  // is undeclared.
  if (!declared) return std::optional<MappedArray<T>>{};
  ORBEL_TRY(auto a, open_array<T>(root / name));
  if (a.count() != m) {
    return std::unexpected(CoreError::format(fmt::format("{}: {} values for {} edges", name, a.count(), m)));
  }
  return std::optional<MappedArray<T>>(std::move(a));
}

// An optional "+", then hexadecimal digits, as an unsigned 128-bit number; 0
// for anything else or for more than 128 bits.
DatasetKey parse_dataset_key(std::string_view text) {
  // Only one sign is dropped. A lone "+" leaves nothing and ends as 0 in the next line, and a
  // second "+" fails as a non-digit in the loop.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  DatasetKey value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    // If any of the top four bits is set, the shift below would lose them. Thirty-two digits "f"
    // still pass, because only 124 bits are filled before the last one; a thirty-third gives 0.
    // Leading zeros use up no room, so the limit is on the value and not on the length of the
    // text.
    if (value >> 124) return 0;
    // Each digit moves the earlier ones up by four bits: "+1f" goes from 1 to 1 * 16 + 15 = 31.
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

// Owns what the Dataset's views are taken from, so it has to stay with the Dataset. The optional
// arrays are empty when the manifest does not declare their role, and identity is empty when the
// folder could not be examined at opening.
struct Dataset::Files {
  fs::path root;
  Manifest manifest;
  std::optional<FolderIdentity> identity;
  MappedArray<std::uint32_t> src, dst;
  RowFiles out_rows, in_rows;
  SymFiles sym;
  std::optional<MappedArray<std::uint16_t>> etype;
  std::optional<MappedArray<float>> weight;
  std::optional<MappedArray<std::int64_t>> t0, t1;
  MappedArray<std::uint32_t> node_id_index;
  PropertyTable node_props, edge_props;
};

// Constructor and destructor are defined at this point because Files is a complete type here,
// which destroying it requires.
Dataset::Dataset() = default;
Dataset::~Dataset() = default;

// These accessors dereference files_, which open_dataset fills before it gives out the handle.
fs::path const& Dataset::root() const { return files_->root; }
Manifest const& Dataset::manifest() const { return files_->manifest; }
PropertyTable const& Dataset::node_props() const { return files_->node_props; }
PropertyTable const& Dataset::edge_props() const { return files_->edge_props; }

// The first caller does the work while concurrent callers wait in call_once; afterwards each gets
// the same stored outcome. A failure is therefore permanent for this Dataset and is not tried
// again.
Status Dataset::check_structure() const {
  std::call_once(structure_once_, [&] {
    // Checking that the type codes are in range makes nothing from them, and
    // runs once for whichever work asks first: it is no read of that work.
    core::ReadScope const unrecorded(nullptr);
    if (auto st = check_dataset_structure(*this); !st) structure_error_ = std::move(st).error();
  });
  // Copies the stored error instead of moving it, so that later callers still find it.
  if (structure_error_) return std::unexpected(*structure_error_);
  return {};
}

// Has a once flag and an error of its own, so that work needing only one of the two checks does
// not pay for the other, and a failure in one leaves the other's result alone.
Status Dataset::check_ids() const {
  std::call_once(ids_once_, [&] {
    if (auto st = check_dataset_ids(*this); !st) ids_error_ = std::move(st).error();
  });
  if (ids_error_) return std::unexpected(*ids_error_);
  return {};
}

// Compares the folder now at the path with the one seen at opening. If the bundle was opened at
// inode 50 and another folder has since been renamed into place with inode 51, this fails. A
// folder that has vanished fails too, since nullopt never equals an engaged identity, and so does
// a dataset whose identity could not be taken at opening. Files changed inside the same folder are
// not noticed here.
Status Dataset::check_not_replaced() const {
  if (files_->identity && folder_identity(files_->root) == files_->identity) return {};
  return std::unexpected(CoreError::message(
      fmt::format("{}: the bundle was replaced since it was opened; reopen it", core::path_text(files_->root))));
}

// Goes from cheap to costly: manifest, format and version, file sizes, then the mappings. The
// results collect in a Files object, and a Dataset is made only once they all fit, so an early
// return leaves no half-opened dataset behind.
Result<DatasetHandle> open_dataset(fs::path const& root) {
  auto files = std::make_unique<Dataset::Files>();
  files->root = root;
  // Taken before any file is opened. If the folder is swapped during opening, the stored identity
  // is the old one and check_not_replaced reports it; taken at the end, it would match the new
  // folder while some files came from the old one.
  files->identity = folder_identity(root);

  const fs::path manifest_path = root / "manifest.json";
  // A FIFO in its place is refused, not waited on.
  ORBEL_TRY(auto text, core::read_regular_file_text(manifest_path));
  auto parsed = read_manifest_json(text);
  if (!parsed) {
    return std::unexpected(
        CoreError::format(fmt::format("{}: {}", core::path_text(manifest_path), parsed.error().display())));
  }
  files->manifest = std::move(*parsed);
  // Refers into the heap object that files owns, so it is unaffected when the pointer itself is
  // moved at the end.
  Manifest const& mf = files->manifest;
  // Tested before the version, since a version number means nothing until the format is known to
  // be this one.
  if (mf.format != kBundleFormat) {
    return std::unexpected(CoreError::format(fmt::format("{} is not an Orbel dataset", core::path_text(root))));
  }
  // A newer bundle is not fixed by importing again with this build: the
  // build is what is old.
  if (mf.format_version > kBundleFormatVersion) {
    return std::unexpected(CoreError::unsupported(
        fmt::format("{}: bundle format v{} (this build reads v{}) was written by a newer Orbel; update Orbel to open it",
                    core::path_text(root), mf.format_version, kBundleFormatVersion)));
  }
  // Newer versions have already returned, so only older ones get here, and for those importing
  // again is the right advice.
  if (mf.format_version != kBundleFormatVersion) {
    return std::unexpected(CoreError::unsupported(
        fmt::format("{}: bundle format v{} (this build reads v{}); re-import the source data with this version",
                    core::path_text(root), mf.format_version, kBundleFormatVersion)));
  }
  if (mf.index_width != kIndexWidth) {
    return std::unexpected(CoreError::unsupported(fmt::format("index width {}", mf.index_width)));
  }
  // Covers the files the manifest lists. The arrays opened below are also checked against the node
  // and edge counts, because a size that agrees with the manifest's file entry can still disagree
  // with its counts.
  for (auto const& [relative, entry] : mf.files) {
    const fs::path full = root / relative;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) return std::unexpected(core::last_io_error_at(full));
    // A folder in a file's place is not a file of another size.
    if (S_ISDIR(st.st_mode)) return std::unexpected(core::io_error_at(full, core::SystemError::from_code(EISDIR)));
    if (static_cast<std::uint64_t>(st.st_size) != entry.bytes) {
      return std::unexpected(CoreError::format(
          fmt::format("{}: {} bytes, manifest says {}", relative, static_cast<std::uint64_t>(st.st_size), entry.bytes)));
    }
  }

  const std::uint64_t n = mf.node_count;
  const std::uint64_t m = mf.edge_count;
  ORBEL_TRY(files->src, open_array_u32(root / "topology/src.u32"));
  ORBEL_TRY(files->dst, open_array_u32(root / "topology/dst.u32"));
  if (files->src.count() != m || files->dst.count() != m) {
    return std::unexpected(CoreError::format("endpoint arrays do not match edge count"));
  }
  ORBEL_TRY(files->out_rows, open_compressed_rows(root, "topology/out", n, m));
  ORBEL_TRY(files->in_rows, open_compressed_rows(root, "topology/in", n, m));
  auto const& roles = mf.edge_semantics;
  // Whether the projection has weights follows from the same role that decides on weight.f32
  // below, so the two are present or absent together.
  ORBEL_TRY(files->sym, open_symmetric_projection(root, n, mf.stats.sym_arcs, roles.weight.has_value()));
  ORBEL_TRY(files->etype, open_role_array<std::uint16_t>(root, "topology/etype.u16", roles.type.has_value(), m));
  ORBEL_TRY(files->weight, open_role_array<float>(root, "topology/weight.f32", roles.weight.has_value(), m));
  ORBEL_TRY(files->t0, open_role_array<std::int64_t>(root, "topology/t0.i64", roles.time.has_value(), m));
  // The end array needs a time role that also names an end. The first test guards the dereference
  // in the second, and it means t1 is never present without t0.
  ORBEL_TRY(files->t1, open_role_array<std::int64_t>(root, "topology/t1.i64",
                                                     roles.time.has_value() && roles.time->end.has_value(), m));
  ORBEL_TRY(auto node_ids, open_id_column(root, "ids/node", mf.nodes.id_type, n));
  ORBEL_TRY(files->node_id_index, open_array_u32(root / "ids/node_sorted.u32"));
  if (files->node_id_index.count() != n) return std::unexpected(CoreError::format("node ID index has wrong length"));
  // Stays empty unless the manifest says edge IDs are explicit; edge_id_text then makes up labels
  // from row numbers.
  std::optional<IdColumn> edge_ids;
  if (mf.edge_ids == EdgeIdMode::Explicit) {
    ORBEL_TRY(edge_ids, open_id_column(root, "ids/edge", mf.edges.id_type, m));
  }
  ORBEL_TRY(files->node_props, open_property_table(root, "props/nodes", mf.nodes.fields, mf.nodes.shards, &mf.files));
  ORBEL_TRY(files->edge_props, open_property_table(root, "props/edges", mf.edges.fields, mf.edges.shards, &mf.files));

  // No step below returns an error, so the views are only ever taken from arrays that passed the
  // checks above.
  auto ds = std::shared_ptr<Dataset>(new Dataset());
  ds->node_count_ = n;
  ds->edge_count_ = m;
  ds->directed_ = mf.directed;
  ds->src_ = files->src.values();
  ds->dst_ = files->dst.values();
  ds->out_rows_ = files->out_rows.view();
  ds->in_rows_ = files->in_rows.view();
  ds->sym_ = files->sym.view();
  if (files->etype) ds->etype_ = files->etype->values();
  if (files->weight) ds->weight_ = files->weight->values();
  if (files->t0) ds->t0_ = files->t0->values();
  if (files->t1) ds->t1_ = files->t1->values();
  ds->node_ids_ = std::move(node_ids);
  ds->node_id_index_ = files->node_id_index.values();
  ds->edge_ids_ = std::move(edge_ids);
  ds->dataset_key_ = parse_dataset_key(mf.dataset_id);
  // Has to come last: the views above are read through files, which is null after the move. The
  // Files object itself stays at its address.
  ds->files_ = std::move(files);
  return DatasetHandle(std::move(ds));
}

// Finds one array by its path relative to the bundle root, which must match exactly. The table
// holds callables rather than results, so only the array asked for is verified.
Status verify_mapped_array(Dataset const& dataset, std::string_view name) {
  auto const& f = *dataset.files_;
  const std::pair<std::string_view, std::function<Status()>> arrays[] = {
      {"topology/src.u32", [&] { return verify_array(f.src); }},
      {"topology/dst.u32", [&] { return verify_array(f.dst); }},
      {"topology/out.off.u64", [&] { return verify_array(f.out_rows.off); }},
      {"topology/out.nbr.u32", [&] { return verify_array(f.out_rows.nbr); }},
      {"topology/out.eid.u32", [&] { return verify_array(f.out_rows.eid); }},
      {"topology/in.off.u64", [&] { return verify_array(f.in_rows.off); }},
      {"topology/in.nbr.u32", [&] { return verify_array(f.in_rows.nbr); }},
      {"topology/in.eid.u32", [&] { return verify_array(f.in_rows.eid); }},
      {"topology/sym.off.u64", [&] { return verify_array(f.sym.off); }},
      {"topology/sym.nbr.u32", [&] { return verify_array(f.sym.nbr); }},
      {"topology/sym.mult.u32", [&] { return verify_array(f.sym.mult); }},
      {"ids/node_sorted.u32", [&] { return verify_array(f.node_id_index); }},
  };
  for (auto const& [array_name, verify] : arrays) {
    if (array_name == name) return verify();
  }
  // Generic because the optional arrays differ in element type. An array this bundle does not have
  // gives the same message as an unknown name.
  auto optional_array = [&](auto const& a) -> Status {
    if (!a) return std::unexpected(CoreError::message(fmt::format("{}: not mapped by this dataset", name)));
    return verify_array(*a);
  };
  if (name == "topology/sym.w.f32") return optional_array(f.sym.w);
  if (name == "topology/etype.u16") return optional_array(f.etype);
  if (name == "topology/weight.f32") return optional_array(f.weight);
  if (name == "topology/t0.i64") return optional_array(f.t0);
  if (name == "topology/t1.i64") return optional_array(f.t1);
  return std::unexpected(CoreError::message(fmt::format("{}: not mapped by this dataset", name)));
}

namespace {

// Common entry of the property readers below: each call first confirms that the folder is still
// the one opened. The pointer leads into the dataset and must not outlive it.
Result<PropertyTable const*> table_for_read(Dataset const& dataset, PropertyEntity entity) {
  ORBEL_TRY_VOID(dataset.check_not_replaced());
  return entity == PropertyEntity::Nodes ? &dataset.node_props() : &dataset.edge_props();
}

}  // namespace

Result<std::vector<PropertyCell>> dataset_property_row(Dataset const& dataset, PropertyEntity entity,
                                                       std::uint64_t row) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return read_property_row(*table, row);
}

Result<std::vector<std::vector<PropertyRowValue>>> dataset_property_table_values(Dataset const& dataset,
                                                                                PropertyEntity entity,
                                                                                std::span<const std::uint64_t> rows) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return property_table_values_for_rows(*table, rows);
}

Result<std::vector<PropertyRowValue>> dataset_property_values(Dataset const& dataset, PropertyEntity entity,
                                                              std::size_t column,
                                                              std::span<const std::uint64_t> rows) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return property_values_for_rows(*table, column, rows);
}

Result<std::vector<double>> dataset_property_column_f64(Dataset const& dataset, PropertyEntity entity,
                                                        std::size_t column) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return property_column_f64(*table, column);
}

Result<std::vector<double>> dataset_property_f64_for_rows(Dataset const& dataset, PropertyEntity entity,
                                                          std::size_t column, std::span<const std::uint64_t> rows) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return property_f64_for_rows(*table, column, rows);
}

Result<std::vector<std::uint32_t>> dataset_categorical_codes(Dataset const& dataset, PropertyEntity entity,
                                                             std::size_t column) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return categorical_codes(*table, column);
}

Result<arrow::IpcFile> dataset_property_shard(Dataset const& dataset, PropertyEntity entity, std::size_t shard,
                                              std::size_t column) {
  ORBEL_TRY(auto table, table_for_read(dataset, entity));
  return read_property_shard(*table, shard, column);
}

std::string node_id_text(Dataset const& dataset, std::uint32_t row) {
  if (row >= dataset.node_count()) return {};
  return id_text(external_id_at(dataset.node_id_column(), row));
}

// Without an ID column the label comes from the row alone, as "e7" for row 7, and the row is not
// compared with the edge count. With a column, a row past the end gives an empty string.
std::string edge_id_text(Dataset const& dataset, std::uint32_t row) {
  auto const* column = dataset.edge_id_column();
  if (!column) return fmt::format("e{}", row);
  if (row >= dataset.edge_count()) return {};
  return id_text(external_id_at(*column, row));
}

// Inverts the sorted index: by_id[k] is the row at sorted position k, and rank[v] is the position
// of row v. For by_id = {2, 0, 1} the result is {1, 2, 0}.
std::vector<std::uint32_t> node_id_ranks(Dataset const& dataset) {
  std::vector<std::uint32_t> rank(dataset.node_count());
  auto const by_id = dataset.node_id_index();
  // An index of another length cannot be inverted, so rows then rank in their stored order.
  if (by_id.size() != rank.size()) {
    for (std::size_t v = 0; v < rank.size(); ++v) rank[v] = static_cast<std::uint32_t>(v);
    return rank;
  }
  // Opening checks only the length of the index, so each entry is compared with the node count
  // before it is used as a position to write to. A row that no entry names keeps rank 0.
  for (std::size_t k = 0; k < by_id.size(); ++k)
    if (by_id[k] < rank.size()) rank[by_id[k]] = static_cast<std::uint32_t>(k);
  return rank;
}

// An empty result means that no ranks apply because the edges have a direction; an undirected
// graph without nodes gives an empty one too.
std::vector<std::uint32_t> undirected_id_ranks(Dataset const& dataset) {
  return dataset.directed() ? std::vector<std::uint32_t>{} : node_id_ranks(dataset);
}

// Puts the ends of an undirected edge in ID order, so that a pair reads the same whichever way it
// was stored. With integer IDs, source 9 and target 4 come back swapped. Equal IDs, as in a
// self-loop, keep their order.
std::pair<std::uint32_t, std::uint32_t> edge_ends_shown(Dataset const& dataset, std::uint32_t source,
                                                        std::uint32_t target) {
  // Rows out of range are handed back unchanged, before any ID is looked up for them.
  if (dataset.directed() || source >= dataset.node_count() || target >= dataset.node_count()) return {source, target};
  IdColumn const& ids = dataset.node_id_column();
  if (compare_ids(external_id_at(ids, target), external_id_at(ids, source)) < 0) return {target, source};
  return {source, target};
}

// A key that does not parse as the ID column's type gives nullopt, so callers see it as a node
// that was not found and not as an error.
std::optional<std::uint32_t> find_node_by_id(Dataset const& dataset, std::string_view key) {
  auto parsed = parse_id_key(dataset.node_id_column().type, key);
  if (!parsed) return std::nullopt;
  return find_id_row(dataset.node_id_column(), dataset.node_id_index(), *parsed);
}

std::vector<std::uint32_t> search_nodes_by_id_prefix(Dataset const& dataset, std::string_view key,
                                                     std::size_t limit) {
  return search_id_prefix(dataset.node_id_column(), dataset.node_id_index(), key, limit);
}

}  // namespace orbel::store
