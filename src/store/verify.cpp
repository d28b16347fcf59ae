// Structural checks and the deep verification of a bundle.
//
// Each rule is a parallel scan over ranges; a shared flag lets the other
// pieces stop as soon as one has found a fault. Rules run in a fixed order so
// that the first failing rule decides the message; within one rule, which
// element is named (only the UTF-8 rule names one) may vary between runs.

#include "store/verify.hpp"
#include "store/mapping_error.hpp"

#include "core/leftovers.hpp"
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <cerrno>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/arrow/ipc.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "store/staging.hpp"

namespace orbel::store {

namespace {

constexpr std::size_t kScanGrain = 1 << 15;
constexpr std::size_t kRowGrain = 1024;

// True when `bad(i)` holds for some i in [0, n); stops early.
template <class Bad>
bool any_index(std::size_t n, std::size_t grain, Bad bad) {
  std::atomic<bool> found{false};
  core::parallel_for(0, n, grain, [&](std::size_t lo, std::size_t hi) {
    if (found.load(std::memory_order_relaxed)) return;
    for (std::size_t i = lo; i < hi; ++i) {
      if (bad(i)) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

std::unexpected<CoreError> fault(std::string text) { return std::unexpected(CoreError::format(std::move(text))); }

bool offsets_monotone(std::span<const std::uint64_t> off) {
  if (off.empty()) return false;
  return !any_index(off.size() - 1, kScanGrain, [&](std::size_t v) { return off[v + 1] < off[v]; });
}

// Offsets never decreasing and spanning 0..m, neighbours below n.
Status check_row_shape(std::uint64_t node_count, std::uint64_t m, CompressedRows const& rows) {
  // Opening guarantees the lengths and the span; checked again because the
  // rules below index by them.
  if (rows.off.size() != node_count + 1 || rows.nbr.size() != m || rows.eid.size() != m || rows.off[0] != 0 ||
      rows.off[node_count] != m || !offsets_monotone(rows.off)) {
    return fault("CSR offsets not monotone");
  }
  if (any_index(m, kScanGrain, [&](std::size_t k) { return rows.nbr[k] >= node_count; })) {
    return fault("CSR neighbor out of range");
  }
  return {};
}

// Two keyed hashes of one (from, to, edge) triple. The keys are drawn once
// per process, so neither damage nor a crafted file can aim at a collision.
struct TripleKeys {
  std::uint64_t a, b;
};

TripleKeys const& triple_keys() {
  static TripleKeys const keys = [] {
    std::random_device device;
    auto draw = [&] { return (std::uint64_t(device()) << 32) ^ device(); };
    return TripleKeys{draw(), draw()};
  }();
  return keys;
}

std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

struct TripleSums {
  std::uint64_t a = 0, b = 0;
  void add(std::uint32_t from, std::uint32_t to, std::uint32_t edge, TripleKeys const& keys) {
    std::uint64_t const ends = (std::uint64_t(from) << 32) | to;
    a += mix64(mix64(keys.a ^ ends) ^ edge);
    b += mix64(mix64(keys.b ^ ends) + edge);
  }
};

// Every entry of the row of v names an edge whose `from` end is v and whose
// `to` end is the entry's neighbour, each edge once. Checked as the equality
// of two sums of keyed hashes, one over the row entries (v, nbr, eid) and one
// over the edges (from[e], to[e], e), so that both passes read their arrays
// in the order they lie: looking each entry's edge up in the endpoint arrays
// reads them at random, which at tens of millions of edges took longer than
// the analyses the check comes before. The sums agree when the rows hold
// exactly the edges, save for a collision of keyed 128-bit sums; the edge
// numbers are checked to be in range on their own, since traversals index by
// them.
Status check_row_agreement(std::uint64_t node_count, std::span<const std::uint32_t> from,
                           std::span<const std::uint32_t> to, CompressedRows const& rows) {
  const std::uint64_t m = from.size();
  if (any_index(m, kScanGrain, [&](std::size_t k) { return rows.eid[k] >= m; }))
    return fault("CSR entries disagree with original endpoints");
  TripleKeys const& keys = triple_keys();
  std::mutex merge;
  TripleSums by_rows, by_edges;
  core::parallel_for(0, node_count, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    TripleSums local;
    for (std::size_t v = lo; v < hi; ++v)
      for (std::uint64_t k = rows.off[v]; k < rows.off[v + 1]; ++k)
        local.add(static_cast<std::uint32_t>(v), rows.nbr[k], rows.eid[k], keys);
    std::lock_guard lock(merge);
    by_rows.a += local.a, by_rows.b += local.b;
  });
  core::parallel_for(0, m, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    TripleSums local;
    for (std::size_t e = lo; e < hi; ++e) local.add(from[e], to[e], static_cast<std::uint32_t>(e), keys);
    std::lock_guard lock(merge);
    by_edges.a += local.a, by_edges.b += local.b;
  });
  if (by_rows.a != by_edges.a || by_rows.b != by_edges.b) return fault("CSR entries disagree with original endpoints");
  return {};
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t j = 2; j < len; ++j) {
      if (s[i + j] < 0x80 || s[i + j] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

Status check_topology_structure(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                std::span<const std::uint32_t> dst, CompressedRows const& out_rows,
                                CompressedRows const& in_rows, ArrayVerifier const& verify) {
  auto verified = [&](std::initializer_list<const char*> names) -> Status {
    if (!verify) return {};
    for (const char* name : names) ORBEL_TRY_VOID(verify(name));
    return {};
  };
  if (src.size() != dst.size()) return fault("endpoint arrays do not match edge count");
  ORBEL_TRY_VOID(verified({"topology/src.u32", "topology/dst.u32"}));
  auto out_of_range = [&](std::span<const std::uint32_t> a) {
    return any_index(a.size(), kScanGrain, [&](std::size_t e) { return a[e] >= node_count; });
  };
  if (out_of_range(src) || out_of_range(dst)) return fault("endpoint out of range");
  ORBEL_TRY_VOID(verified({"topology/out.off.u64", "topology/out.nbr.u32", "topology/out.eid.u32"}));
  ORBEL_TRY_VOID(check_row_shape(node_count, src.size(), out_rows));
  ORBEL_TRY_VOID(verified({"topology/in.off.u64", "topology/in.nbr.u32", "topology/in.eid.u32"}));
  ORBEL_TRY_VOID(check_row_shape(node_count, src.size(), in_rows));
  ORBEL_TRY_VOID(check_row_agreement(node_count, src, dst, out_rows));
  return check_row_agreement(node_count, dst, src, in_rows);
}

Status check_projection_structure(std::uint64_t node_count, std::uint64_t edge_count, std::uint64_t self_loops,
                                  SymmetricProjection const& sym) {
  constexpr const char* kRows = "symmetric projection rows are not sorted, loop-free and in range";
  const std::uint64_t arcs = sym.nbr.size();
  if (sym.off.size() != node_count + 1 || sym.mult.size() != arcs) return fault(kRows);
  const bool bad_row = any_index(node_count, kRowGrain, [&](std::size_t v) {
    const std::uint64_t begin = sym.off[v];
    const std::uint64_t end = sym.off[v + 1];
    if (begin > end || end > arcs) return true;
    for (std::uint64_t k = begin; k < end; ++k) {
      const std::uint32_t u = sym.nbr[k];
      if (u == v || u >= node_count || (k > begin && sym.nbr[k - 1] >= u)) return true;
    }
    return false;
  });
  if (bad_row || any_index(arcs, kScanGrain, [&](std::size_t k) { return sym.mult[k] == 0; })) return fault(kRows);

  std::atomic<std::uint64_t> ends{0};
  core::parallel_for(0, arcs, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t local = 0;
    for (std::size_t k = lo; k < hi; ++k) local += sym.mult[k];
    ends.fetch_add(local, std::memory_order_relaxed);
  });
  // The endpoint arrays of an opened bundle hold m elements, so 2m fits in 64
  // bits; a corrupt self_loops count above m gives a negative expectation.
  const bool negative = self_loops > edge_count;
  const std::uint64_t magnitude = 2 * (negative ? self_loops - edge_count : edge_count - self_loops);
  if (negative || ends.load() != magnitude) {
    return fault(fmt::format("symmetric projection covers {} edge ends, expected {}{}", ends.load(),
                             negative ? "-" : "", magnitude));
  }
  return {};
}

Status check_edge_type_codes(std::span<const std::uint16_t> codes, std::size_t type_names) {
  if (any_index(codes.size(), kScanGrain,
                [&](std::size_t e) { return codes[e] != 0xFFFF && codes[e] >= type_names; })) {
    return fault("edge type code out of range");
  }
  return {};
}

Status check_id_column_structure(IdColumn const& column) {
  if (column.type != IdType::Utf8) return {};
  auto const& off = column.offsets;
  if (!offsets_monotone(off) || off.back() > column.bytes.size()) return fault("ID offsets are not monotone");
  std::atomic<std::uint64_t> bad_row{std::numeric_limits<std::uint64_t>::max()};
  any_index(off.size() - 1, kScanGrain, [&](std::size_t r) {
    if (valid_utf8(column.bytes.subspan(off[r], off[r + 1] - off[r]))) return false;
    bad_row.store(r, std::memory_order_relaxed);
    return true;
  });
  if (bad_row.load() != std::numeric_limits<std::uint64_t>::max()) {
    return fault(fmt::format("ID at row {} is not valid UTF-8", bad_row.load()));
  }
  return {};
}

Status check_node_id_index(IdColumn const& column, std::span<const std::uint32_t> sorted) {
  const std::uint64_t n = column.rows();
  const bool bad = sorted.size() != n ||
                   any_index(sorted.size(), kScanGrain, [&](std::size_t p) { return sorted[p] >= n; }) ||
                   (n > 1 && any_index(n - 1, kScanGrain, [&](std::size_t p) {
                      return compare_ids(external_id_at(column, sorted[p]), external_id_at(column, sorted[p + 1])) >= 0;
                    }));
  if (bad) return fault("node ID index is not strictly sorted (duplicate or corrupt)");
  return {};
}

Status check_dataset_structure(Dataset const& dataset) {
  Manifest const& mf = dataset.manifest();
  const std::uint64_t n = dataset.node_count();
  const std::uint64_t m = dataset.edge_count();
  ORBEL_TRY_VOID(check_topology_structure(n, dataset.src(), dataset.dst(), dataset.out_rows(), dataset.in_rows()));
  ORBEL_TRY_VOID(check_projection_structure(n, m, mf.stats.self_loops, dataset.sym()));
  if (dataset.etype() && mf.edge_semantics.type) {
    ORBEL_TRY_VOID(check_edge_type_codes(*dataset.etype(), mf.edge_semantics.type->names.size()));
  }
  return dataset.check_ids();
}

Status check_dataset_ids(Dataset const& dataset) {
  ORBEL_TRY_VOID(check_id_column_structure(dataset.node_id_column()));
  ORBEL_TRY_VOID(check_node_id_index(dataset.node_id_column(), dataset.node_id_index()));
  if (auto const* edges = dataset.edge_id_column()) ORBEL_TRY_VOID(check_id_column_structure(*edges));
  return {};
}

namespace {

// An open read-only descriptor, closed on every road out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<int> open_read_only(std::filesystem::path const& path, Fd& holder) {
  ORBEL_TRY(holder.fd, core::open_regular_file_for_reading(path));
  return holder.fd;
}

std::string hex16(std::uint64_t v) { return fmt::format("{:016x}", v); }

}  // namespace

Result<bool> is_array_file(std::filesystem::path const& path) {
  Fd f;
  ORBEL_TRY(int fd, open_read_only(path, f));
  char magic[8];
  std::size_t got = 0;
  while (got < sizeof magic) {
    const ssize_t r = ::read(fd, magic + got, sizeof magic - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::last_io_error_at(path));
    }
    if (r == 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return std::string_view(magic, sizeof magic) == "ORBLARR1";
}

Result<std::uint64_t> verify_array_file(std::filesystem::path const& path) {
  Fd f;
  ORBEL_TRY(int fd, open_read_only(path, f));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(core::last_io_error_at(path));
  const auto length = static_cast<std::uint64_t>(st.st_size);
  const std::string shown = core::path_text(path);
  if (length < kArrayHeaderBytes) return fault(fmt::format("{}: truncated array file", shown));
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return std::unexpected(mapping_error(path, length));
  struct Unmap {
    void* base;
    std::size_t length;
    ~Unmap() { ::munmap(base, length); }
  } unmap{base, length};
  const auto* bytes = static_cast<const std::byte*>(base);
  ORBEL_TRY(auto header, parse_array_header(path, std::span(bytes, length)));
  ORBEL_TRY(auto payload, core::checked_array_bytes(header.count, header.elem_size, "array"));
  if (payload > length - kArrayHeaderBytes || length - kArrayHeaderBytes != payload) {
    __extension__ using U128 = unsigned __int128;
    const U128 declared = U128(kArrayHeaderBytes) + payload;
    return fault(fmt::format("{}: file is {} bytes but header declares {}", shown, length,
                             declared > std::numeric_limits<std::uint64_t>::max()
                                 ? std::string("more than 18446744073709551615")
                                 : fmt::format("{}", static_cast<std::uint64_t>(declared))));
  }
  const std::uint64_t computed = checksum_bytes(std::span(bytes + kArrayHeaderBytes, payload));
  if (computed != header.checksum) {
    return fault(fmt::format("{}: checksum mismatch (header {}, payload {})", shown, hex16(header.checksum),
                             hex16(computed)));
  }
  return computed;
}

Result<std::vector<std::string>> verify_dataset(Dataset const& dataset) {
  Manifest const& mf = dataset.manifest();
  std::vector<std::string> lines;
  ORBEL_TRY_VOID(dataset.check_not_replaced());

  // 1. Every file of the file table against its recorded checksum.
  for (auto const& [relative, entry] : mf.files) {
    const std::filesystem::path full = dataset.root() / relative;
    ORBEL_TRY(bool is_array, is_array_file(full));
    std::uint64_t checksum = 0;
    if (is_array) {
      ORBEL_TRY(checksum, verify_array_file(full));
    } else {
      ORBEL_TRY(checksum, checksum_file(full));
    }
    if (checksum != entry.checksum) return std::unexpected(CoreError::format(fmt::format("{}: checksum mismatch", relative)));
  }
  lines.push_back(fmt::format("{} inventoried files present", mf.files.size()));

  // 2. Topology.
  const std::uint64_t n = dataset.node_count();
  ORBEL_TRY_VOID(check_topology_structure(n, dataset.src(), dataset.dst(), dataset.out_rows(), dataset.in_rows(),
                                          [&](std::string_view name) { return verify_mapped_array(dataset, name); }));
  lines.emplace_back("topology checksums, ranges and CSR/endpoint agreement OK");

  // 3. Projection and edge-role arrays.
  for (const char* name : {"topology/sym.off.u64", "topology/sym.nbr.u32", "topology/sym.mult.u32"}) {
    ORBEL_TRY_VOID(verify_mapped_array(dataset, name));
  }
  if (dataset.sym().w) ORBEL_TRY_VOID(verify_mapped_array(dataset, "topology/sym.w.f32"));
  ORBEL_TRY_VOID(check_projection_structure(n, dataset.edge_count(), mf.stats.self_loops, dataset.sym()));
  if (dataset.etype()) ORBEL_TRY_VOID(verify_mapped_array(dataset, "topology/etype.u16"));
  if (dataset.weight()) ORBEL_TRY_VOID(verify_mapped_array(dataset, "topology/weight.f32"));
  if (dataset.t0()) ORBEL_TRY_VOID(verify_mapped_array(dataset, "topology/t0.i64"));
  if (dataset.t1()) ORBEL_TRY_VOID(verify_mapped_array(dataset, "topology/t1.i64"));
  if (dataset.etype() && mf.edge_semantics.type) {
    ORBEL_TRY_VOID(check_edge_type_codes(*dataset.etype(), mf.edge_semantics.type->names.size()));
  }
  lines.emplace_back("symmetric projection and edge role arrays OK");

  // 4. ID columns and the sorted node-ID index.
  ORBEL_TRY_VOID(verify_id_column_arrays(dataset.node_id_column()));
  ORBEL_TRY_VOID(check_id_column_structure(dataset.node_id_column()));
  ORBEL_TRY_VOID(verify_mapped_array(dataset, "ids/node_sorted.u32"));
  ORBEL_TRY_VOID(check_node_id_index(dataset.node_id_column(), dataset.node_id_index()));
  if (auto const* edges = dataset.edge_id_column()) {
    ORBEL_TRY_VOID(verify_id_column_arrays(*edges));
    ORBEL_TRY_VOID(check_id_column_structure(*edges));
  }
  lines.emplace_back("ID columns and exact-ID index OK");

  // 5. Property shards, read whole one at a time.
  ORBEL_TRY_VOID(dataset.check_not_replaced());
  for (EntitySchema const* schema : {&mf.nodes, &mf.edges}) {
    for (ShardEntry const& shard : schema->shards) {
      ORBEL_TRY(auto file, arrow::read_ipc_file(dataset.root() / shard.path));
      std::uint64_t rows = 0;
      for (auto const& batch : file.batches) rows += batch.rows;
      if (rows != shard.rows) {
        return std::unexpected(
            CoreError::format(fmt::format("{}: {} rows, manifest says {}", shard.path, rows, shard.rows)));
      }
      for (auto const& batch : file.batches) {
        if (batch.columns.size() != schema->fields.size()) {
          return std::unexpected(CoreError::format(fmt::format("{}: schema width mismatch", shard.path)));
        }
      }
    }
  }
  lines.emplace_back("property shards OK");

  // 6. Nothing an interrupted writer left (its temporaries, staging or
  // scratch), at any depth.
  if (auto const left = core::ended_leftovers_below(dataset.root()); !left.empty()) {
    return std::unexpected(CoreError::format(
        fmt::format("{} is left over from an interrupted writer ({} such entries); the next writer in this bundle "
                    "removes it",
                    core::path_text(std::filesystem::relative(left.front(), dataset.root())), left.size())));
  }
  lines.emplace_back("no leftovers of interrupted writers");
  return lines;
}

}  // namespace orbel::store
