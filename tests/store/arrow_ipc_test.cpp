/*
 * Checks the Arrow IPC writer and reader against each other: batches built in memory go through
 * write_ipc_file, come back through read_ipc_file, and are compared cell by cell. Other tests feed
 * the writer batches that break the schema, or feed the reader damaged copies of a valid file, and
 * check the kind and text of the error. Each test works in its own ScratchDir, whose folder is
 * removed when the test ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "arrow_test_util.hpp"
#include "store/arrow/ipc.hpp"

namespace orbel::store::arrow {
namespace {

using namespace arrow_test;

std::string bytes_of(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  // The empty braces build a default istreambuf_iterator, which is the end-of-stream mark, so the
  // string takes the whole file.
  return {std::istreambuf_iterator<char>(in), {}};
}
void put_bytes(std::filesystem::path const& p, std::string const& s) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement.
  // read_bytes relies on that, because it opens the same path right afterwards.
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Reads `content` as an IPC file. Each call writes a new file and removes it
// afterwards: rewriting one file in place makes some file systems flush it on
// every close, which turns thousands of cases into minutes.
core::Result<IpcFile> read_bytes(std::filesystem::path const& dir, std::string const& content) {
  static int serial = 0;
  auto path = dir / ("case-" + std::to_string(serial++) + ".arrow");
  put_bytes(path, content);
  auto r = read_ipc_file(path);
  std::filesystem::remove(path);
  return r;
}

// Compares two columns cell by cell through the typed accessors.
void expect_same_column(Column const& a, Column const& b, std::string const& what) {
  // Type and length are asserted first because the loop reads both columns with a's type and
  // length. A failed ASSERT leaves only this helper, so the calling test goes on to its next
  // column.
  ASSERT_EQ(a.type(), b.type()) << what;
  ASSERT_EQ(a.length(), b.length()) << what;
  EXPECT_EQ(a.null_count(), b.null_count()) << what;
  for (std::uint64_t i = 0; i < a.length(); ++i) {
    ASSERT_EQ(a.is_null(i), b.is_null(i)) << what << " row " << i;
    // A null cell has no value to compare, so it is enough that both sides agree it is null.
    if (a.is_null(i)) continue;
    switch (a.type().id) {
      case TypeId::Bool: EXPECT_EQ(a.bool_at(i), b.bool_at(i)) << what << " row " << i; break;
      case TypeId::UInt32: EXPECT_EQ(a.value_at<std::uint32_t>(i), b.value_at<std::uint32_t>(i)) << what; break;
      case TypeId::Float32: EXPECT_EQ(a.value_at<float>(i), b.value_at<float>(i)) << what; break;
      case TypeId::Utf8:
      case TypeId::LargeUtf8: EXPECT_EQ(a.text_at(i), b.text_at(i)) << what << " row " << i; break;
      // The 64-bit types of all_types_schema (Int64, UInt64, Float64 and Timestamp) all land here
      // and are compared as 64-bit words. A narrower type needs its own case above.
      default: EXPECT_EQ(a.value_at<std::uint64_t>(i), b.value_at<std::uint64_t>(i)) << what << " row " << i; break;
    }
  }
}

TEST(ArrowIpc, RoundTripsEveryTypeWithNullsOverSeveralBatches) {
  ScratchDir dir;
  auto schema = all_types_schema();
  // The middle batch has no rows, so the reader must keep an empty batch in its place between two
  // filled ones. The third starts at row 37, where the first one stopped.
  std::vector<RecordBatch> batches{all_types_batch(0, 37), all_types_batch(37, 0), all_types_batch(37, 9)};
  auto path = dir / "all.arrow";
  ASSERT_TRUE(write_ipc_file(path, schema, batches));

  auto file = read_ipc_file(path);
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(file->schema, schema);
  ASSERT_EQ(file->batches.size(), batches.size());
  for (std::size_t b = 0; b < batches.size(); ++b) {
    EXPECT_EQ(file->batches[b].rows, batches[b].rows);
    ASSERT_EQ(file->batches[b].columns.size(), schema.fields.size());
    for (std::size_t c = 0; c < schema.fields.size(); ++c)
      expect_same_column(file->batches[b].columns[c], batches[b].columns[c],
                         schema.fields[c].name + " in batch " + std::to_string(b));
  }
}

TEST(ArrowIpc, ProjectionReturnsChosenColumnsInTheGivenOrder) {
  ScratchDir dir;
  auto schema = all_types_schema();
  std::vector<RecordBatch> batches{all_types_batch(0, 20), all_types_batch(20, 5)};
  auto path = dir / "p.arrow";
  ASSERT_TRUE(write_ipc_file(path, schema, batches));

  // Index 6 is `name` and 0 is `flag`. The order is not ascending and 6 comes twice, so the result
  // must have three columns, with `name` in both first and last place.
  std::vector<std::size_t> cols{6, 0, 6};
  auto file = read_ipc_file(path, cols);
  ASSERT_TRUE(file) << file.error().display();
  ASSERT_EQ(file->schema.fields.size(), 3u);
  EXPECT_EQ(file->schema.fields[0].name, "name");
  EXPECT_EQ(file->schema.fields[1].name, "flag");
  for (std::size_t b = 0; b < 2; ++b)
    for (std::size_t k = 0; k < cols.size(); ++k)
      expect_same_column(file->batches[b].columns[k], batches[b].columns[cols[k]], "projected");

  // The schema has nine fields, numbered 0 to 8, so 9 is the first index past the end.
  std::vector<std::size_t> beyond{9};
  auto bad = read_ipc_file(path, beyond);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), core::CoreError::Kind::Format);
  EXPECT_NE(bad.error().text().find("column 9 out of range"), std::string::npos) << bad.error().text();
}

TEST(ArrowIpc, EmptySchemaAndEmptyBatchesRoundTrip) {
  ScratchDir dir;
  auto path = dir / "e.arrow";
  Schema schema{{{"value", DataType::large_utf8(), false}}};
  RecordBatch empty;
  // A batch without rows still needs one column for each schema field, since the writer compares
  // the two counts.
  empty.columns.emplace_back(DataType::large_utf8());
  ASSERT_TRUE(write_ipc_file(path, schema, std::span(&empty, 1)));
  auto file = read_ipc_file(path);
  ASSERT_TRUE(file) << file.error().display();
  ASSERT_EQ(file->batches.size(), 1u);
  EXPECT_EQ(file->batches[0].rows, 0u);
  EXPECT_EQ(file->batches[0].columns[0].length(), 0u);
}

TEST(ArrowIpc, WriterRefusesBatchesThatDoNotFitTheSchema) {
  ScratchDir dir;
  Schema schema{{{"x", DataType::int64(), false}}};
  // The batch claims 3 rows whatever the column holds. Two values plus a null also make 3, so that
  // case passes the length check and reaches the null check.
  auto make = [](DataType t, int rows, bool with_null) {
    RecordBatch b;
    b.rows = 3;
    Column c(std::move(t));
    for (int i = 0; i < rows; ++i) c.append<std::int64_t>(i);
    if (with_null) c.append_null();
    b.columns.push_back(std::move(c));
    return b;
  };
  struct Case {
    const char* what;
    RecordBatch batch;
    const char* message;
  } cases[] = {
      {"wrong type", make(DataType::uint64(), 3, false), "column `x` is UInt64, schema says Int64"},
      {"wrong length", make(DataType::int64(), 2, false), "column `x` has 2 rows, batch has 3"},
      {"null in non-nullable", make(DataType::int64(), 2, true), "non-nullable but contains nulls"},
      {"missing column", RecordBatch{3, {}}, "batch 0 has 0 columns, schema has 1"},
  };
  for (auto& c : cases) {
    auto path = dir / "w.arrow";
    auto st = write_ipc_file(path, schema, std::span(&c.batch, 1));
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().kind(), core::CoreError::Kind::Format) << c.what;
    EXPECT_NE(st.error().text().find(c.message), std::string::npos) << c.what << ": " << st.error().text();
    // A refused write must leave no file behind. All cases share this path, so a leftover would
    // also show up in the cases after it.
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
}

TEST(ArrowIpc, FilesThatCannotBeOpenedAreIoErrorsAtTheirPath) {
  ScratchDir dir;
  auto r = read_ipc_file(dir / "none.arrow");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(r.error().text(), (dir / "none.arrow").string());

  auto target = dir / "missing-folder" / "x.arrow";
  // An empty schema with no batches gives the writer nothing to refuse, so the error comes from
  // the parent folder, which does not exist and is not created.
  auto w = write_ipc_file(target, Schema{}, {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(w.error().text(), target.string());
}

// Every truncation and many single-byte changes of a valid file must give
// either a format error or (for changes inside data buffers) a file that
// still reads; never a crash or an out-of-bounds read.
TEST(ArrowIpc, DamagedFilesAreFormatErrors) {
  ScratchDir dir;
  auto good = dir / "good.arrow";
  std::vector<RecordBatch> batches{all_types_batch(0, 11), all_types_batch(11, 6)};
  ASSERT_TRUE(write_ipc_file(good, all_types_schema(), batches));
  auto bytes = bytes_of(good);

  // Covers each proper prefix, from the empty file to one byte short of the whole.
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    auto r = read_bytes(dir.path(), bytes.substr(0, len));
    ASSERT_FALSE(r) << "truncated to " << len;
    EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Format) << "truncated to " << len;
    EXPECT_TRUE(r.error().text().starts_with("arrow: ")) << r.error().text();
  }

  const unsigned char patterns[] = {0xFF, 0x80, 0x01};
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    for (auto pat : patterns) {
      auto changed = bytes;
      // XOR with 0xFF flips all eight bits, 0x80 only the highest and 0x01 only the lowest, so
      // lengths and offsets are pushed both far off and off by one step.
      changed[pos] = static_cast<char>(static_cast<unsigned char>(changed[pos]) ^ pat);
      if (changed == bytes) continue;
      auto r = read_bytes(dir.path(), changed);
      // Success is allowed here, because a changed value byte still makes a well-formed file. Only
      // the kind of a reported error is checked.
      if (!r) {
        EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Format) << "byte " << pos;
      }
    }
  }

  // Bad magic at either end names the fault.
  for (std::size_t pos : {std::size_t{0}, bytes.size() - 1}) {
    auto changed = bytes;
    changed[pos] = 'x';
    auto bad = dir / "bad.arrow";
    put_bytes(bad, changed);
    auto r = read_ipc_file(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "arrow: " + bad.string() + ": bad magic");
  }
}

}  // namespace
}  // namespace orbel::store::arrow
