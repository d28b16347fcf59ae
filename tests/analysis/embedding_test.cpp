// Half floats, the FastRP kernel and run, and the embedding store.

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/file_checksum.hpp"
#include "analysis/fastrp.hpp"
#include "core/half_float.hpp"
#include "core/json/json.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "embedding_fixture.hpp"
#include "python_peer.hpp"
#include "run_fixture.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::EmbeddingTest;
using testing::read_text;
using testing::write_text;

// Checks half-float conversion, the FastRP kernel and the stored embedding from the arithmetic up
// to the files on disk. Conversions are compared with numpy and then over all 65536 half patterns.
// Kernel tests call the projection, propagation and embedding functions directly on small graphs.
// The EmbeddingTest cases run the whole adapter, which writes a matrix and its metadata under the
// dataset, and read them back with load_embedding, so a load succeeds only after a run. The last
// case edits the stored metadata to show which mismatches a load refuses.
float bits_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(HalfFloat, BitsEqualNumpyFloat16Peer) {
  if (!testing::python_module_available("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  // The values sit on rounding edges. 65504 is the largest finite half: 65519.99 still rounds down
  // to it, while 65520 is halfway to 65536 and becomes infinity. 2049 lies between 2048 and 2050
  // and goes to the even 2048; 2051 goes up to 2052.
  std::vector<float> inputs = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1.0f / 3, 65504.0f, 65519.99f, 65520.0f, 1e6f, -1e6f,
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               // subnormal halves, the halfway points around them, and below them
                               5.960464477539063e-08f, 2.9802322387695312e-08f, 2.98023259e-08f, 8.940696716308594e-08f,
                               6.097555160522461e-05f, 6.103515625e-05f, 1e-7f, 3e-8f, 1e-10f, bits_float(1),
                               // a tie that rounds to even, up and down
                               1.00048828125f, 1.00146484375f, 2049.0f, 2051.0f};
  core::Xoshiro256 rng(7);
  for (int i = 0; i < 400; ++i) {
    // Raw bit patterns spread over all exponents, so many of these inputs overflow or vanish in
    // half precision.
    auto const bits = static_cast<std::uint32_t>(rng.next() >> 32);
    float const v = bits_float(bits);
    // Random NaN payloads are left out; the one quiet NaN in the list above stands for that case.
    if (!std::isnan(v)) inputs.push_back(v);
  }
  // The top 53 bits scaled by 2^-53 give a value in [0, 1), which is then stretched to the span
  // from -1 to 1, where the entries of unit rows lie.
  for (int i = 0; i < 200; ++i) inputs.push_back(static_cast<float>((rng.next() >> 11) * 0x1.0p-53 * 2 - 1));
  std::ostringstream script;
  script << "import numpy as np\nbits = np.array([";
  // Passing the bits as integers gives the peer exactly the same floats, including -0 and NaN,
  // with no decimal rounding in between.
  for (float v : inputs) script << std::bit_cast<std::uint32_t>(v) << ",";
  script << "], dtype=np.uint32)\n"
            "with np.errstate(over='ignore'):\n"
            "    h = bits.view(np.float32).astype(np.float16).view(np.uint16)\n"
            "print(' '.join(str(int(x)) for x in h))\n";
  std::istringstream peer(testing::run_python_peer(script.str(), testing::TestGraph{}, "orbel-half"));
  for (float v : inputs) {
    unsigned expected = 0;
    // The peer prints one number per input in the same order, so a short output must stop the loop
    // before stale values are compared.
    ASSERT_TRUE(peer >> expected) << "peer output ended early";
    EXPECT_EQ(core::f32_to_f16(v), expected) << "input bits " << std::hex << std::bit_cast<std::uint32_t>(v);
  }
}

TEST(HalfFloat, HalfToSingleIsExactForEveryPattern) {
  for (std::uint32_t h = 0; h < 65536; ++h) {
    float const f = core::f16_to_f32(static_cast<std::uint16_t>(h));
    // All exponent bits set with a non-zero fraction is a NaN; with a zero fraction it is an
    // infinity, which takes the round trip below.
    bool const nan = (h & 0x7c00u) == 0x7c00u && (h & 0x3ffu) != 0;
    if (nan) {
      EXPECT_TRUE(std::isnan(f)) << h;
      EXPECT_EQ(std::signbit(f), (h & 0x8000u) != 0);
    } else {
      // Each half value is exactly representable as a float, so converting back must return the
      // same bits, subnormals and -0 included.
      EXPECT_EQ(core::f32_to_f16(f), h) << h;
    }
  }
  // Pattern 1 is the smallest subnormal half, 2^-24.
  EXPECT_EQ(core::f16_to_f32(1), std::ldexp(1.0f, -24));
  EXPECT_EQ(core::f16_to_f32(0x3c00), 1.0f);
}

// Every stored row is all zeros or of unit length up to half rounding.
void expect_unit_or_zero_rows(LoadedEmbedding const& e) {
  for (std::uint32_t u = 0; u < e.meta.nodes; ++u) {
    auto const row = embedding_row_f32(e, u);
    // Summing in double keeps the error of the check itself far below the tolerance.
    double squares = 0;
    for (float v : row) squares += double(v) * v;
    if (squares != 0) {
      // Rounding to 11 significant bits changes a value by at most about 2^-11 of itself, so the
      // sum of squares moves by roughly 0.001, inside the 0.002 allowed.
      EXPECT_NEAR(squares, 1.0, 2e-3) << "row " << u;
    }
  }
}

TEST_F(EmbeddingTest, RunStoresUnitRowsMetaAndMask) {
  // Three cliques of five give nodes 0 to 14, and the isolated node becomes number 15.
  auto ds = open(testing::with_isolated(testing::cliques(3, 5)));
  ASSERT_TRUE(ds);
  auto r = fastrp(*ds, {{"dim", "40"}, {"seed", "9"}});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.algorithm, "FastRP (sparse random projection, row-normalised propagation)");
  EXPECT_EQ(r->meta.direction, "symmetric projection");
  auto const embedded = testing::column_of<std::uint8_t>(*r, "embedded");
  std::vector<std::uint8_t> expected(16, 1);
  // A node without edges has nothing to propagate, so it is marked as not embedded and its stored
  // row is zero.
  expected[15] = 0;
  EXPECT_EQ(embedded, expected);
  EXPECT_EQ(testing::find_column(*r, "embedded")->kind, ColumnKind(column_kind::Mask{}));
  EXPECT_EQ(testing::stat_of(*r, "dim"), 40);
  EXPECT_EQ(testing::stat_of(*r, "hops"), 3);

  // The text is compared byte for byte, so key order and indentation are part of the format. The
  // default of 3 hops is written out although the caller did not give it.
  EXPECT_EQ(read_text(fastrp_dir(*ds) / "meta.json"),
            "{\n  \"name\": \"fastrp\",\n  \"dataset_id\": \"" + ds->manifest().dataset_id +
                "\",\n  \"dim\": 40,\n  \"nodes\": 16,\n  \"method\": \"FastRP\",\n  \"params\": {\n    \"dim\": 40,\n"
                "    \"hops\": 3,\n    \"seed\": 9\n  }\n}");
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e) << e.error().display();
  EXPECT_EQ(e->values.values().size(), 16u * 40);
  expect_unit_or_zero_rows(*e);
  auto const iso = embedding_row_f32(*e, 15);
  EXPECT_TRUE(std::all_of(iso.begin(), iso.end(), [](float v) { return v == 0; }));
  // Members of one clique are closer to each other than to another clique's.
  auto dot = [&](std::uint32_t a, std::uint32_t b) {
    auto x = embedding_row_f32(*e, a), y = embedding_row_f32(*e, b);
    double s = 0;
    for (std::size_t i = 0; i < x.size(); ++i) s += double(x[i]) * y[i];
    return s;
  };
  EXPECT_GT(dot(0, 1), dot(0, 11));
}

TEST_F(EmbeddingTest, ClampsShowInMetaAndStats) {
  auto ds = open(testing::cliques(2, 4));
  ASSERT_TRUE(ds);
  struct Case {
    std::vector<ParamText> params;
    std::uint64_t dim, hops;
    std::string note;  // empty: none
  } const cases[] = {
      {{{"dim", "2"}}, 4, 3, "`dim=2` is outside 4–512: ran with 4"},
      {{{"dim", "1000"}}, 512, 3, "`dim=1000` is outside 4–512: ran with 512"},
      {{{"hops", "0"}}, 64, 1, "`hops=0` is outside 1–8: ran with 1"},
      {{{"hops", "20"}}, 64, 8, "`hops=20` is outside 1–8: ran with 8"},
      {{{"dim", "0"}, {"hops", "9"}}, 4, 8, "`dim=0` is outside 4–512: ran with 4; `hops=9` is outside 1–8: ran with 8"},
      {{{"dim", "512"}, {"hops", "1"}}, 512, 1, ""},
  };
  // All cases write to the same dataset, so each run after the first also reports the dimension
  // left by the case before it. The second case therefore expects the note about 4 replaced
  // dimensions, then its own clamp to 512.
  std::optional<std::uint64_t> stored_dim;
  for (auto const& c : cases) {
    auto r = fastrp(*ds, c.params);
    ASSERT_TRUE(r) << r.error().display();
    // Every clamp is a note of its own, after the one that says which
    // embedding the run replaced.
    std::string notes;
    // A summary may hold a single text under "note" and further ones in the array "notes"; both
    // are joined with "; " for the comparison.
    if (auto const* note = r->meta.summary.find("note")) notes = *note->as_string();
    if (auto const* more = r->meta.summary.find("notes"))
      for (auto const& n : *more->as_array()) notes += "; " + *n.as_string();
    std::string expected =
        stored_dim ? fmt::format("replaced the embedding `fastrp` of {} dimensions stored under this name", *stored_dim)
                   : std::string();
    if (!c.note.empty()) expected += (expected.empty() ? "" : "; ") + c.note;
    EXPECT_EQ(notes, expected);
    stored_dim = c.dim;
    EXPECT_EQ(testing::stat_of(*r, "dim"), double(c.dim));
    EXPECT_EQ(testing::stat_of(*r, "hops"), double(c.hops));
    auto e = load_embedding(*ds, "fastrp");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->meta.dim, c.dim);
    // The stored parameters are the clamped values, not the requested ones, so the record
    // describes the matrix that was really computed.
    EXPECT_EQ(*e->meta.params.find("dim")->as_unsigned(), c.dim);
    EXPECT_EQ(*e->meta.params.find("hops")->as_unsigned(), c.hops);
  }
}

TEST(FastRpKernel, SameMatrixOnOneThreadAndManyWithBlockProgress) {
  auto const g = testing::random_graph(3000, 15000, 5, false);
  auto view = build_full_view(g.arrays(), {});
  ASSERT_TRUE(view);
  auto const csr = build_symmetric_csr(*view);
  std::vector<float> const weights(3, 1.0f);
  std::vector<std::uint64_t> progress;
  auto embed = [&](std::size_t threads) {
    // The list is shared by both runs, so without clearing it the second would append to the
    // first.
    progress.clear();
    return core::PrivatePool(threads).run([&] {
      // Both callback arguments are packed into one number: 16040 means 16 of 40 dimensions done.
      return fastrp_embed(csr, {}, 40, weights, 3, nullptr,
                          [&](std::uint64_t done, std::uint64_t dim) { progress.push_back(done * 1000 + dim); });
    });
  };
  auto one = embed(1);
  ASSERT_TRUE(one);
  // Work goes in blocks of 16 dimensions, and the last block holds the remaining 8.
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{16040, 32040, 40040}));
  auto many = embed(4);
  ASSERT_TRUE(many);
  // The match must be exact, so no sum may depend on how rows are shared out among threads.
  EXPECT_EQ(*one, *many);

  auto job = core::new_job_handle("t");
  report_fastrp_progress(job.progress, 32, 40);
  auto const snap = core::progress_snapshot(job.progress);
  EXPECT_EQ(snap.stage, "32 of 40 dimensions");
  // The count is already in the stage text, so total and unit stay unset and are not shown a
  // second time.
  EXPECT_FALSE(snap.total);
  EXPECT_EQ(snap.unit, "");

  // The flag is set before the call, which must then return an error and not a partly filled
  // matrix.
  core::CancelFlag cancelled{true};
  auto stopped = fastrp_embed(csr, {}, 40, weights, 3, &cancelled, {});
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(core::CoreError::Kind::Cancelled));
}

TEST(FastRpKernel, ProjectionEntriesAndPropagation) {
  // Entries are −1, 0, +1 with about a third non-zero each sign together, and
  // zero outside the filter.
  std::array<int, 3> seen{};
  // Adding 1 turns the entries -1, 0 and 1 into the indices 0, 1 and 2. Each sign has probability
  // 1/6, so about 500 of 3000 draws are expected for either.
  for (std::uint32_t i = 0; i < 3000; ++i) seen[int(random_projection_entry(i, i % 16, 1, {})) + 1]++;
  EXPECT_NEAR(seen[0], 500, 100);
  EXPECT_NEAR(seen[2], 500, 100);
  // The set has room for four nodes but contains none, so node 2 is filtered out and its entry is
  // zero.
  BitSet const none = bitset_with_len(4);
  EXPECT_EQ(random_projection_entry(2, 0, 1, FastRpFilter{&none}), 0.0f);

  // Node 0 with neighbours 1 and 2 whose rows cancel keeps a zero row.
  auto const g = testing::make_graph(3, {{0, 1}, {0, 2}}, false);
  auto view = build_full_view(g.arrays(), {});
  ASSERT_TRUE(view);
  auto const csr = build_symmetric_csr(*view);
  // Rows of two values per node: node 1 has (1, -1) and node 2 has (-1, 1), so their sum has
  // length 0 and must not be divided by it.
  std::vector<float> const previous = {0, 0, 1, -1, -1, 1};
  // Starting from 5 shows that the output is overwritten, not added to.
  std::vector<float> out(2, 5.0f);
  propagate_row(0, previous, 2, csr, {}, out);
  EXPECT_EQ(out, (std::vector<float>{0, 0}));
  // The rows (3, 0) and (0, 4) add up to (3, 4), which has length 5 and normalises to (0.6, 0.8).
  std::vector<float> const other = {0, 0, 3, 0, 0, 4};
  propagate_row(0, other, 2, csr, {}, out);
  EXPECT_EQ(out, (std::vector<float>{0.6f, 0.8f}));
}

TEST_F(EmbeddingTest, NodesOutsideTheViewHaveZeroRows) {
  auto ds = open(testing::cliques(2, 4));
  ASSERT_TRUE(ds);
  BitSet scope = bitset_with_len(8);
  // Nodes 3, 6 and 7 are left out. The matrix still has eight rows, since rows are addressed by
  // the node's id in the dataset.
  for (std::uint32_t v : {0u, 1u, 2u, 4u, 5u}) bitset_insert(scope, v);
  auto r = fastrp(*ds, {{"dim", "8"}}, scope);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "embedded"), (std::vector<std::uint8_t>{1, 1, 1, 0, 1, 1, 0, 0}));
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->meta.nodes, 8u);
  for (std::uint32_t v : {3u, 6u, 7u}) {
    auto row = embedding_row_f32(*e, v);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float x) { return x == 0; })) << v;
  }
  expect_unit_or_zero_rows(*e);

  // An empty scope is not an error: the run stores 8 rows of 8 zeros.
  auto empty = fastrp(*ds, {{"dim", "8"}}, bitset_with_len(8));
  ASSERT_TRUE(empty);
  auto zeros = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(zeros);
  auto const all = zeros->values.values();
  EXPECT_EQ(all.size(), 64u);
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](std::uint16_t h) { return h == 0; }));
}

TEST_F(EmbeddingTest, LoadedEmbeddingStaysReadableWhileARunReplacesIt) {
  auto ds = open(testing::cliques(3, 4));
  ASSERT_TRUE(ds);
  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}, {"seed", "1"}}));
  auto before = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(before);
  // The copy records what the open embedding held, so a second run that wrote over the same
  // storage would show up as a difference.
  std::vector<std::uint16_t> const copy(before->values.values().begin(), before->values.values().end());
  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}, {"seed", "2"}}));
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), before->values.values().begin()));
  auto after = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(after);
  // The two seeds must give different matrices; otherwise the comparison above would prove
  // nothing.
  EXPECT_FALSE(std::equal(copy.begin(), copy.end(), after->values.values().begin()));
  // No temporary files are left beside the pair.
  std::vector<std::string> names;
  for (auto const& entry : std::filesystem::directory_iterator(fastrp_dir(*ds))) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"embedding.u16", "meta.json", "meta.sum"}));
}

TEST_F(EmbeddingTest, CancelledOrRefusedRunWritesNothing) {
  auto ds = open(testing::cliques(2, 4));
  ASSERT_TRUE(ds);
  // This comes to 4607 bytes, which the run must refuse before it computes or writes anything.
  budget_ = core::MemoryBudget((6 * 64 + 192) * 8 - 1);
  auto refused = fastrp(*ds);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_NE(refused.error().display().find("FastRP buffers"), std::string::npos);
  // With ample memory again, the second failure can only come from the cancel flag.
  budget_ = core::MemoryBudget(1ull << 30);
  job_.cancel->store(true);
  auto cancelled = fastrp(*ds);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));
  // No earlier run has used this dataset, so even an empty directory would show that a failed run
  // had touched the disk.
  EXPECT_FALSE(std::filesystem::exists(fastrp_dir(*ds)));
}

TEST_F(EmbeddingTest, StoreLoadFailures) {
  auto ds = open(testing::cliques(2, 4));
  ASSERT_TRUE(ds);
  auto const dir = fastrp_dir(*ds);
  // Nothing has been stored yet. The error names meta.json, which shows that the metadata is
  // opened before the matrix.
  auto missing = load_embedding(*ds, "fastrp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display_without_cause(), "I/O error at " + (dir / "meta.json").string());

  ASSERT_TRUE(fastrp(*ds, {{"dim", "8"}}));
  std::string const good = read_text(dir / "meta.json");
  std::string const meta_at = "format error: " + (dir / "meta.json").string() + ": ";
  auto const id = ds->manifest().dataset_id;
  // Takes the text by value, so the good record stays intact for the other cases. Only the first
  // match is replaced, and a pattern that is not found fails the test.
  auto replace = [&](std::string text, std::string const& from, std::string const& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // "dim" also occurs inside "params", so the patterns include the line after it to hit the outer
  // field. The first case removes the matrix as well, yet expects the revision error, so that
  // check comes before the matrix is read. In the last case 16 * 4 equals the stored 8 * 8 values,
  // so the size check passes and only the row count can fail.
  struct Case {
    std::string name, meta;
    bool remove_matrix;
    std::string error;  // empty: loads
  } const cases[] = {
      {"another revision, matrix missing", replace(good, id, std::string(32, '0')), true,
       "validation error: embedding `fastrp` belongs to another dataset revision; recompute it"},
      {"dim changed", replace(good, "\"dim\": 8,\n  \"nodes\"", "\"dim\": 9,\n  \"nodes\""), false,
       "format error: embedding size does not match its meta"},
      {"no params", replace(good, ",\n  \"params\": {\n    \"dim\": 8,\n    \"hops\": 3,\n    \"seed\": 1\n  }", ""),
       false, meta_at + "missing field `params` at line 7 column 1"},
      {"extra key", replace(good, "\"method\"", "\"note\": [1, 2],\n  \"method\""), false, ""},
      {"array form", "[\"fastrp\", \"" + id + "\", 8, 8, \"FastRP\", null]", false, ""},
      {"repeated key", replace(good, "\"method\"", "\"dim\": 8,\n  \"method\""), false,
       meta_at + "duplicate field `dim` at line 6 column 7"},
      {"negative dim", replace(good, "\"dim\": 8,\n  \"nodes\"", "\"dim\": -8,\n  \"nodes\""), false,
       meta_at},
      {"rows are not the nodes", replace(replace(good, "\"dim\": 8,\n  \"nodes\"", "\"dim\": 16,\n  \"nodes\""),
                                         "\"nodes\": 8", "\"nodes\": 4"),
       false, "format error: embedding `fastrp` has 4 rows; the dataset has 8 nodes"},
  };
  // Kept in memory because one case deletes the file; it is written back after each case so that
  // the next starts from a complete pair.
  auto const matrix = read_text(dir / "embedding.u16");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text with its checksum: what is tested is the record behind it.
    write_text(dir / "meta.json", c.meta);
    write_text(dir / "meta.sum", store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(c.meta)))));
    if (c.remove_matrix) std::filesystem::remove(dir / "embedding.u16");
    auto e = load_embedding(*ds, "fastrp");
    if (c.error.empty()) {
      EXPECT_TRUE(e) << e.error().display();
    } else {
      ASSERT_FALSE(e);
      // Only the beginning is compared, so a case may give just the file prefix and leave the
      // parser's wording open, as the negative dimension does.
      EXPECT_EQ(e.error().display().substr(0, c.error.size()), c.error);
    }
    write_text(dir / "embedding.u16", matrix);
  }
}

}  // namespace
}  // namespace orbel::analysis
