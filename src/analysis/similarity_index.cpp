/*
 * Folds the non-zero rows of a stored embedding into distinct points, builds an HNSW graph over
 * them and keeps both on disk beside the embedding. A build runs from row selection through
 * grouping and insertion to four files, written in the order graph, members, record, descriptor. A
 * load walks the chain the other way, from descriptor to record to graph to members, and compares
 * each payload with the record before it is parsed. Stale files give an empty optional, while
 * files that contradict each other give an error. The member lists reach a SimilarityIndex only
 * through a load, since a build writes them out and discards its in-memory index.
 */
#include "analysis/similarity_index.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/held_temporary.hpp"
#include "core/hnsw_index.hpp"
#include "core/json/json.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

namespace fs = std::filesystem;

namespace {

constexpr char kDescriptorFile[] = "hnsw.json";
constexpr char kGraphFile[] = "hnsw.hnsw.graph";
constexpr char kRecordFile[] = "hnsw.hnsw.data";
constexpr char kMembersFile[] = "hnsw.members";
// Shared by the missing, resized and altered cases in load_similarity_index, so the text does not
// tell which check failed.
constexpr char kMismatch[] = "index dump does not match its record";

// Our record of a dump (hnsw.hnsw.data). A record without the member file's
// size and checksum is of an index built before equal rows were folded: it
// is treated as stale, so the exact scan answers until the index is rebuilt.
struct DumpRecord {
  std::uint64_t dim = 0;
  std::uint64_t points = 0;
  // Ties the index to the exact matrix it was built from: an embedding recomputed for the same
  // dataset revision has the same dimensions but another checksum, and the load then gives no
  // index.
  std::uint64_t embedding_checksum = 0;
  std::uint64_t graph_bytes = 0;
  std::uint64_t graph_checksum = 0;
  // Optional so that a record lacking these two still parses and can be told apart from a damaged
  // one.
  std::optional<std::uint64_t> members_bytes;
  std::optional<std::uint64_t> members_checksum;
};

core::CoreError dump_error(std::string_view message) {
  return core::CoreError::message(fmt::format("HNSW dump: {}", message));
}

}  // namespace

}  // namespace orbel::analysis

// A specialization must be declared in a namespace that encloses orbel::json, so orbel::analysis
// is closed before it and reopened after. It also has to precede the first json::read or
// json::write_compact of a DumpRecord below.
template <>
struct orbel::json::Describe<orbel::analysis::DumpRecord> {
  using R = orbel::analysis::DumpRecord;
  // The quoted names are the keys on disk, so renaming one breaks the match with records already
  // stored.
  static constexpr auto record =
      json::record<R>("DumpRecord", json::field("dim", &R::dim), json::field("points", &R::points),
                      json::field("embedding_checksum", &R::embedding_checksum),
                      json::field("graph_bytes", &R::graph_bytes), json::field("graph_checksum", &R::graph_checksum),
                      json::field("members_bytes", &R::members_bytes).skip_when_absent(),
                      json::field("members_checksum", &R::members_checksum).skip_when_absent());
};

namespace orbel::analysis {

// Member lists are stored flat: owners[i] has the members from offsets[i] up to but not including
// offsets[i + 1]. An index made by build_index_in_memory alone has no owners, and members_of is
// then empty for every node.
struct SimilarityIndex::Impl {
  explicit Impl(core::HnswIndex built) : index(std::move(built)) {}
  core::HnswIndex index;
  // The points that have members, ascending, and their members back to back.
  std::vector<std::uint32_t> owners;
  // For owners {3, 9} with members {5, 7} and {12}, offsets is {0, 2, 3}. The leading 0 must be
  // there before the first owner is added, because read_members extends the list from its last
  // entry.
  std::vector<std::uint64_t> offsets{0};  // owners.size() + 1
  std::vector<std::uint32_t> members;
};

namespace {

using MemberPair = std::pair<std::uint32_t, std::uint32_t>;  // (point, member)

// A half row with −0 read as +0, so that rows equal in value are equal here.
void canonical_row(std::span<const std::uint16_t> row, std::span<std::uint16_t> out) {
  // The hash must see the same mapping that rows_equal applies. Otherwise two rows differing only
  // in the sign of a zero would get different hashes and never be compared.
  for (std::size_t d = 0; d < row.size(); ++d) out[d] = row[d] == 0x8000u ? std::uint16_t{0} : row[d];
}

// Compares bit patterns, not floating-point values, so a NaN matches a NaN of the same bits. `b`
// must be at least as long as `a`.
bool rows_equal(std::span<const std::uint16_t> a, std::span<const std::uint16_t> b) {
  for (std::size_t d = 0; d < a.size(); ++d) {
    std::uint16_t const x = a[d] == 0x8000u ? std::uint16_t{0} : a[d];
    std::uint16_t const y = b[d] == 0x8000u ? std::uint16_t{0} : b[d];
    if (x != y) return false;
  }
  return true;
}

struct RowGroups {
  std::vector<std::uint32_t> points;  // the lowest node of each set of equal rows, ascending
  std::vector<MemberPair> members;    // the others, ascending
};

// Equal rows among `ids` (ascending): hashed in parallel, then sorted by
// (hash, node), so that the result does not depend on the thread count;
// rows of one hash are compared value for value.
RowGroups group_equal_rows(LoadedEmbedding const& embedding, std::span<const std::uint32_t> ids) {
  // `ids` must be ascending and below the embedding's node count; `row` takes its slice without a
  // check.
  auto const dim = static_cast<std::size_t>(embedding.meta.dim);
  auto const values = embedding.values.values();
  auto row = [&](std::uint32_t node) { return values.subspan(std::size_t{node} * dim, dim); };
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(ids.size());
  core::parallel_for(0, ids.size(), 4096, [&](std::size_t lo, std::size_t hi) {
    // One buffer per chunk, so threads do not share it and it is not allocated again for each row.
    std::vector<std::uint16_t> buffer(dim);
    for (std::size_t p = lo; p < hi; ++p) {
      canonical_row(row(ids[p]), buffer);
      // Each position writes its own slot of the presized vector, so the chunks need no lock.
      keyed[p] = {store::checksum_bytes(std::as_bytes(std::span(buffer))), ids[p]};
    }
  });
  // Within a run of equal hashes the nodes now ascend, so the first node met with a given row is
  // the lowest one and becomes the point.
  core::parallel_sort(keyed.begin(), keyed.end());
  RowGroups groups;
  std::vector<std::uint32_t> firsts;  // distinct rows within one run of equal hashes
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) ++j;
    firsts.clear();
    for (std::size_t t = i; t < j; ++t) {
      std::uint32_t const node = keyed[t].second;
      // The list has more than one entry only when different rows collide on a hash. With nodes 4,
      // 7 and 9 under one hash and only 4 and 9 equal, 4 and 7 become points and (4, 9) a member
      // pair.
      auto const same = std::find_if(firsts.begin(), firsts.end(),
                                     [&](std::uint32_t first) { return rows_equal(row(first), row(node)); });
      if (same == firsts.end()) {
        firsts.push_back(node);
        groups.points.push_back(node);
      } else {
        groups.members.emplace_back(*same, node);
      }
    }
    i = j;
  }
  // The runs were visited in hash order, so both lists must be sorted again by node. The member
  // file relies on it: read_members refuses pairs that do not ascend.
  core::parallel_sort(groups.points.begin(), groups.points.end());
  core::parallel_sort(groups.members.begin(), groups.members.end());
  return groups;
}

// Eight bytes per pair, the point first and then the member, with no header or count. read_members
// derives the count from the size, so the two functions must change together.
std::string member_bytes(std::span<const MemberPair> members) {
  std::string bytes(members.size() * 8, '\0');
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::uint32_t const pair[2] = {members[i].first, members[i].second};
    std::memcpy(bytes.data() + i * 8, pair, 8);
  }
  return bytes;
}

// The member file into `impl`; false unless every pair is ascending, of two
// different nodes below `nodes`, and no member is itself an owner.
bool read_members(std::string_view bytes, std::uint64_t nodes, SimilarityIndex::Impl& impl) {
  // A size that is no multiple of 8 means a cut-off pair. An empty file is valid and leaves the
  // index without members. After a false return `impl` may be partly filled and must be discarded.
  if (bytes.size() % 8 != 0) return false;
  std::size_t const count = bytes.size() / 8;
  MemberPair previous{0, 0};
  impl.members.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pair[2];
    std::memcpy(pair, bytes.data() + i * 8, 8);
    MemberPair const p{pair[0], pair[1]};
    // The point is the lowest node of its set, so a member must be the greater of the two. The
    // strict comparison with the previous pair also rejects duplicates, such as (3, 5) twice.
    if (p.first >= nodes || p.second >= nodes || p.first >= p.second || (i > 0 && !(previous < p))) return false;
    // Pairs ascend, so those of one owner are adjacent and a look at the last owner is enough.
    if (impl.owners.empty() || impl.owners.back() != p.first) {
      impl.owners.push_back(p.first);
      // A new owner starts with an empty range, its end equal to its start; each member added then
      // moves the end by one.
      impl.offsets.push_back(impl.offsets.back());
    }
    impl.members.push_back(p.second);
    ++impl.offsets.back();
    previous = p;
  }
  // Members ascend only within one owner: the pairs (3, 9) and (4, 5) give 9, 5. The binary search
  // needs a sorted copy, while `impl.members` keeps the order that the offsets describe.
  std::vector<std::uint32_t> sorted_members = impl.members;
  std::sort(sorted_members.begin(), sorted_members.end());
  for (auto owner : impl.owners)
    if (std::binary_search(sorted_members.begin(), sorted_members.end(), owner)) return false;
  return true;
}

}  // namespace

SimilarityIndex::SimilarityIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The destructor and the moves are defaulted here because std::unique_ptr needs the complete Impl
// to delete it, and the header only declares that type. A moved-from index holds a null pointer
// and may only be assigned to or destroyed.
SimilarityIndex::~SimilarityIndex() = default;
SimilarityIndex::SimilarityIndex(SimilarityIndex&&) noexcept = default;
SimilarityIndex& SimilarityIndex::operator=(SimilarityIndex&&) noexcept = default;

std::uint64_t SimilarityIndex::dim() const { return impl_->index.dim(); }
std::uint64_t SimilarityIndex::points() const { return impl_->index.points(); }

// The span views the index's own storage and must not outlive it. A member node asked about itself
// gets an empty span, because only points are owners.
std::span<const std::uint32_t> SimilarityIndex::members_of(std::uint32_t node) const {
  auto const& owners = impl_->owners;
  auto const it = std::lower_bound(owners.begin(), owners.end(), node);
  if (it == owners.end() || *it != node) return {};
  auto const i = static_cast<std::size_t>(it - owners.begin());
  return std::span(impl_->members).subspan(impl_->offsets[i], impl_->offsets[i + 1] - impl_->offsets[i]);
}

std::vector<std::pair<std::uint32_t, float>> SimilarityIndex::search(std::span<const float> query, std::size_t k,
                                                                     std::size_t ef) {
  std::vector<std::pair<std::uint32_t, float>> hits;
  // The component receives a bare pointer without a length, so a query of the wrong width has to
  // be stopped here. That case, k of 0 and a failed search all look like no hits to the caller.
  if (k == 0 || query.size() != impl_->index.dim()) return hits;
  // Changes the index shared by all callers, so two concurrent searches could run with each
  // other's width.
  impl_->index.set_breadth(ef);
  std::vector<std::pair<std::uint64_t, float>> found;
  if (!impl_->index.search(query.data(), k, found)) return hits;
  hits.reserve(found.size());
  // Labels are 64-bit in the component; one that does not fit a node index is dropped, since a
  // narrowing cast would name some other node.
  for (auto const& [label, distance] : found)
    if (label <= 0xffffffffu) hits.emplace_back(static_cast<std::uint32_t>(label), distance);
  return hits;
}

core::CoreError hnsw_load_error(std::string_view message) {
  return core::CoreError::message(fmt::format("HNSW load: {}", message));
}

// Accepts 2 to 256. At 1 the logarithm is 0 and the level factor has no finite value.
core::Status check_index_connections(std::size_t m) {
  if (m > kMaxIndexConnections)
    return std::unexpected(core::CoreError::message(std::string(kTooManyConnections)));
  // Levels are drawn with a factor 1 / ln M.
  if (m < 2) return std::unexpected(core::CoreError::message("`--m` must be at least 2"));
  return {};
}

core::Result<SimilarityIndex> build_index_in_memory(std::span<const float> vectors,
                                                    std::span<const std::uint32_t> ids, std::uint64_t dim,
                                                    std::size_t m, std::size_t ef_construction) {
  ORBEL_TRY_VOID(check_index_connections(m));
  ORBEL_TRY(auto index, core::HnswIndex::create(core::HnswDistance::Cosine, static_cast<std::size_t>(dim), ids.size(),
                                                m, ef_construction));
  // Dividing avoids an overflow in ids.size() * dim, and the maximum avoids a division by zero.
  // With 12 floats and dim 4 there are 3 rows, so 4 ids fail. The test must come before
  // vectors.first, which is undefined past the end of the span.
  if (vectors.size() / std::max<std::uint64_t>(dim, 1) < ids.size())
    return std::unexpected(core::CoreError::message("HNSW index: fewer vectors than ids"));
  ORBEL_TRY_VOID(index.insert_parallel(vectors.first(ids.size() * dim), ids));
  // No folding happens here: equal rows passed in become separate points, so a caller that wants
  // them merged has to group them first.
  auto impl = std::make_unique<SimilarityIndex::Impl>(std::move(index));
  return SimilarityIndex(std::move(impl));
}

core::Result<std::uint64_t> build_similarity_index(store::Dataset const& dataset, LoadedEmbedding const& embedding,
                                                   BitSet const* scope, std::size_t m, std::size_t ef_construction) {
  // Checked here as well as in build_index_in_memory, so that a bad value fails before the rows
  // are scanned.
  ORBEL_TRY_VOID(check_index_connections(m));
  auto const dim = static_cast<std::size_t>(embedding.meta.dim);
  std::size_t const nodes = static_cast<std::size_t>(embedding.meta.nodes);
  // Which rows are points: in scope and not all zeros.
  std::vector<std::uint8_t> take(nodes, 0);
  // `take` holds a whole byte per node, so chunks can set neighbouring entries without a data
  // race, which packed bits would not allow.
  core::parallel_for(0, nodes, 4096, [&](std::size_t lo, std::size_t hi) {
    auto const values = embedding.values.values();
    for (std::size_t i = lo; i < hi; ++i) {
      if (scope && !bitset_contains(*scope, i)) continue;
      // A row of zeros has norm 0 and therefore no defined cosine with anything, so it cannot be a
      // point.
      auto const row = values.subspan(i * dim, dim);
      // ±0 are the only half values that convert to a zero single.
      take[i] = std::any_of(row.begin(), row.end(), [](std::uint16_t h) { return (h & 0x7fffu) != 0; });
    }
  });
  // Collected in one sequential pass, which gives the ascending order that group_equal_rows
  // expects.
  std::vector<std::uint32_t> taken;
  for (std::size_t i = 0; i < nodes; ++i)
    if (take[i]) taken.push_back(static_cast<std::uint32_t>(i));
  auto groups = group_equal_rows(embedding, taken);
  taken = {};
  std::vector<std::uint32_t> const& ids = groups.points;
  // Position p holds the row of node ids[p], not of node p; the graph stores the node as the
  // label, so search results need no translation.
  std::vector<float> vectors(ids.size() * dim);
  core::parallel_for(0, ids.size(), 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p)
      embedding_row_f32(embedding, ids[p], std::span(vectors).subspan(p * dim, dim));
  });
  // Returns before any file is created, so an index stored earlier stays as it was.
  if (ids.empty()) return std::unexpected(dump_error("the index has no points"));
  ORBEL_TRY(auto built, build_index_in_memory(vectors, ids, dim, m, ef_construction));
  vectors = {};
  auto& index = built.impl_->index;

  fs::path const dir = embedding_dir(dataset, embedding.meta.name);
  fs::path const graph = dir / kGraphFile;
  // The dump library writes the file by its name; the temporary's lock is
  // held here until the rename.
  ORBEL_TRY(core::HeldTemporary held, core::HeldTemporary::create(graph));
  std::string const temporary = held.path().string();
  if (auto saved = index.save(temporary); !saved) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(dump_error(saved.error().text()));
  }
  // The component wrote the file itself, so it is read back for its checksum, and its length is
  // compared with the expected dump size to catch a short write.
  std::string bytes;
  bool const read = core::read_file_text(temporary.c_str(), bytes);
  if (!read || bytes.size() != index.dump_bytes()) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(dump_error(read ? fmt::format("{}: short write", graph.string())
                                           : fmt::format("{}: {}", graph.string(), std::strerror(errno))));
  }
  std::string const members = member_bytes(groups.members);
  // Filled by position, so the values must follow the declaration order in DumpRecord. All are
  // 64-bit integers, and a swapped pair would still compile.
  DumpRecord const record{dim,
                          ids.size(),
                          embedding.values.checksum(),
                          bytes.size(),
                          store::checksum_bytes(std::as_bytes(std::span(bytes))),
                          members.size(),
                          store::checksum_bytes(std::as_bytes(std::span(members)))};
  bytes = {};
  // The four files are one commit: a stop waits until the last is in place.
  core::CommitSection const section;
  // The graph goes first and the record follows only after the member file. If the process dies in
  // between, a changed graph does not match the old record's checksum and is not searched.
  if (auto renamed = held.rename_into_place(); !renamed)
    return std::unexpected(dump_error(fmt::format("{}: {}", graph.string(), renamed.error().system_error()
                                                                               ? std::strerror(renamed.error().system_error()->code)
                                                                               : renamed.error().display())));
  ORBEL_TRY_VOID(core::write_file_durable(dir / kMembersFile, members));
  auto record_text = json::write_compact(record);
  if (!record_text) return std::unexpected(record_text.error().to_core());
  ORBEL_TRY_VOID(core::write_file_durable(dir / kRecordFile, *record_text));
  // load_similarity_index compares only `dataset_id` and `points`; the two build parameters are
  // not checked there.
  json::Object descriptor;
  descriptor.append("dataset_id", json::Value(dataset.manifest().dataset_id));
  descriptor.append("ef_construction", json::Value(static_cast<std::uint64_t>(ef_construction)));
  descriptor.append("m", json::Value(static_cast<std::uint64_t>(m)));
  descriptor.append("points", json::Value(static_cast<std::uint64_t>(ids.size())));
  auto descriptor_text = json::write_compact(json::Value(std::move(descriptor)));
  if (!descriptor_text) return std::unexpected(descriptor_text.error().to_core());
  // Written last because a load starts from it: a first build interrupted earlier has no
  // descriptor and counts as no index.
  ORBEL_TRY_VOID(core::write_file_durable(dir / kDescriptorFile, *descriptor_text));
  // Counts nodes, not points: five nodes with rows A, A, B, B, B make 2 points and 3 members, and
  // the result is 5.
  return static_cast<std::uint64_t>(ids.size() + groups.members.size());
}

core::Result<std::optional<SimilarityIndex>> load_similarity_index(store::Dataset const& dataset,
                                                                   LoadedEmbedding const& embedding) {
  using None = std::optional<SimilarityIndex>;
  fs::path const dir = embedding_dir(dataset, embedding.meta.name);
  fs::path const descriptor_path = dir / kDescriptorFile;
  std::string text;
  if (!core::read_file_text(descriptor_path.c_str(), text)) return None{};
  auto descriptor = json::read<json::Value>(text);
  if (!descriptor) {
    return std::unexpected(
        core::CoreError::format(fmt::format("{}: {}", descriptor_path.string(), descriptor.error().display())));
  }
  auto const* id = descriptor->find("dataset_id");
  if (!descriptor->as_object() || !id || !id->as_string() || *id->as_string() != dataset.manifest().dataset_id)
    return None{};

  // The descriptor has claimed this dataset, so from here a file that cannot be read is damage and
  // not absence.
  if (!core::read_file_text((dir / kRecordFile).c_str(), text)) return std::unexpected(hnsw_load_error(kMismatch));
  auto record = json::read<DumpRecord>(text);
  if (!record) return std::unexpected(hnsw_load_error(kMismatch));
  // An index of an earlier embedding of this revision: stale, not broken.
  auto const* points = descriptor->find("points");
  // Comparing the two point counts catches a descriptor and a record from different builds. The
  // test on the optional fields must stay ahead of the member check below, which dereferences
  // them.
  if (record->dim != embedding.meta.dim || !points || !points->as_unsigned() ||
      *points->as_unsigned() != record->points || record->embedding_checksum != embedding.values.checksum() ||
      !record->members_bytes || !record->members_checksum)
    return None{};

  fs::path const graph = dir / kGraphFile;
  // The length is compared first, so a truncated file is refused without hashing it.
  if (!core::read_file_text(graph.c_str(), text) || text.size() != record->graph_bytes ||
      store::checksum_bytes(std::as_bytes(std::span(text))) != record->graph_checksum)
    return std::unexpected(hnsw_load_error(kMismatch));
  text = {};
  // Labels are node indices of the embedding's rows.
  auto loaded = core::HnswIndex::load(core::HnswDistance::Cosine, static_cast<std::size_t>(record->dim), graph,
                                      embedding.meta.nodes);
  if (!loaded) return std::unexpected(hnsw_load_error(loaded.error().text()));
  if (loaded->points() != record->points)
    return std::unexpected(hnsw_load_error(kMismatch));
  auto impl = std::make_unique<SimilarityIndex::Impl>(std::move(*loaded));
  // Parsing comes last, after size and checksum agree. If read_members fails, the half-filled
  // `impl` is destroyed on return and does not reach a caller.
  if (!core::read_file_text((dir / kMembersFile).c_str(), text) || text.size() != *record->members_bytes ||
      store::checksum_bytes(std::as_bytes(std::span(text))) != *record->members_checksum ||
      !read_members(text, embedding.meta.nodes, *impl))
    return std::unexpected(hnsw_load_error(kMismatch));
  // The constructor is private, so the index is made here under friend access and moved into the
  // optional, which could not construct it in place.
  return std::optional<SimilarityIndex>(SimilarityIndex(std::move(impl)));
}

}  // namespace orbel::analysis
