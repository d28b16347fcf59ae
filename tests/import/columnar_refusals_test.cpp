// Damaged, unsupported and hostile Arrow IPC and Parquet files: each gives a
// format error naming the file and what is wrong, and no mutation of a small
// file crashes either reader.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/random.hpp"
#include "import/parquet/parquet_reader.hpp"
#include "ipc_craft.hpp"
#include "parquet_craft.hpp"
#include "store/arrow/ipc.hpp"
#include "store/arrow/value_display.hpp"
#include "test_paths.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

namespace arrow = store::arrow;
namespace fb = store::arrow::fb;
using ipc_craft::BatchSpec;
using ipc_craft::FieldSpec;
using parquet_craft::int32s;
using parquet_craft::le32;

std::string doubles(std::size_t n) { return std::string(n * 8, '\0'); }

FieldSpec int_field(std::string name) { return {name, fb::TypeTag::Int}; }
FieldSpec dict_field() {
  FieldSpec f{"d", fb::TypeTag::Utf8};
  f.dictionary_id = 7;
  return f;
}
BatchSpec dictionary(std::int64_t id, bool delta = false) {
  BatchSpec d{2, {{2, 0}}, {"", int32s({0, 3, 5}), "redgr"}};
  d.dictionary_id = id;
  d.delta = delta;
  return d;
}
BatchSpec indices(std::vector<std::int32_t> const& v) {
  return {static_cast<std::int64_t>(v.size()), {{static_cast<std::int64_t>(v.size()), 0}}, {"", int32s(v)}};
}

// A view: its length, then the text inline (up to 12 bytes) or its first 4
// bytes, the data buffer's index and the offset in it.
std::string view(std::string const& text, std::int32_t buffer = 0, std::int32_t offset = 0) {
  std::string v(16, '\0');
  auto len = static_cast<std::int32_t>(text.size());
  std::memcpy(v.data(), &len, 4);
  if (len <= 12) {
    std::memcpy(v.data() + 4, text.data(), text.size());
  } else {
    std::memcpy(v.data() + 4, text.data(), 4);
    std::memcpy(v.data() + 8, &buffer, 4);
    std::memcpy(v.data() + 12, &offset, 4);
  }
  return v;
}

// Three Utf8View rows: inline, in the data buffer at `offset`, and null.
std::string view_ipc(std::int32_t offset) {
  std::string long_text = "a view longer than twelve bytes";
  BatchSpec b{3, {{3, 1}}, {std::string("\x03", 1), view("short") + view(long_text, 0, offset) + std::string(16, '\0'), "xyz" + long_text}};
  b.variadic = {1};
  return ipc_craft::file({{"v", fb::TypeTag::Utf8View}}, {}, {b});
}

std::string valid_ipc() { return ipc_craft::file({int_field("n")}, {}, {indices({1, 2, 3})}); }

// A list column and a dictionary column, with a delta dictionary.
std::string nested_ipc() {
  FieldSpec list{"l", fb::TypeTag::List};
  list.children.push_back({"item", fb::TypeTag::FloatingPoint});
  BatchSpec b{2, {{2, 0}, {3, 0}, {2, 0}}, {"", int32s({0, 1, 3}), "", doubles(3), "", int32s({0, 3})}};
  return ipc_craft::file({list, dict_field()}, {dictionary(7), dictionary(7, true)}, {b});
}

parquet_craft::Column int_column(std::vector<std::int32_t> const& v) {
  parquet_craft::Column c;
  c.pages.push_back({0, static_cast<int>(v.size()), 0, 3, int32s(v)});
  return c;
}

std::string valid_parquet() { return parquet_craft::file(int_column({1, 2, 3}), 3); }

// A two-row list of floats, [1, 2] and [3] (or [3, 4] when `even`), under an
// Arrow schema that calls it a fixed-size list of two.
std::string fixed_list_parquet(bool even) {
  parquet_craft::Column c;
  c.name = "v";
  c.physical = 4;  // FLOAT
  std::string rep = even ? std::string("\x03\x0a", 2) : std::string("\x03\x02", 2);  // levels 0,1,0(,1)
  std::string def = std::string("\x06\x02", 2);
  int n = even ? 4 : 3;
  if (even) def = std::string("\x08\x02", 2);
  std::vector<float> values{1, 2, 3, 4};
  values.resize(static_cast<std::size_t>(n));
  c.pages.push_back({0, n, 0, 3, le32(2) + rep + le32(2) + def + parquet_craft::floats(values)});
  FieldSpec fsl{"v", fb::TypeTag::FixedSizeList};
  fsl.list_size = 2;
  fsl.children.push_back({"item", fb::TypeTag::FloatingPoint, 32, 1});
  return parquet_craft::file(c, 2, ipc_craft::base64(ipc_craft::schema_message({fsl})), true);
}

struct Refusal {
  std::string name;
  bool parquet;
  std::function<std::string()> bytes;
  std::string what;  // after "arrow: {path}: " or "parquet: {path}: "
};

TEST(ColumnarRefusals, EachDamagedOrUnsupportedFileGivesItsFormatError) {
  std::vector<Refusal> cases{
      {"IPC stream", false,
       [] {
         auto f = valid_ipc();
         return f.substr(8, f.size() - 8 - 10);
       },
       "bad magic"},
      {"compressed body", false,
       [] {
         auto b = indices({1});
         b.codec = 1;
         return ipc_craft::file({int_field("n")}, {}, {b});
       },
       "record batch 0: compressed record batches (ZSTD) are not supported"},
      {"LZ4 body", false,
       [] {
         auto b = indices({1});
         b.codec = 0;
         return ipc_craft::file({int_field("n")}, {}, {b});
       },
       "record batch 0: compressed record batches (LZ4_FRAME) are not supported"},
      {"undefined dictionary", false, [] { return ipc_craft::file({dict_field()}, {}, {indices({0})}); },
       "record batch 0: column `d`: dictionary id 7 is not defined"},
      {"dictionary index out of range", false, [] { return ipc_craft::file({dict_field()}, {dictionary(7)}, {indices({1, 5})}); },
       "record batch 0: column `d`: dictionary index 5 at row 1 is out of range (the dictionary has 2 values)"},
      {"dictionary batch of another id", false, [] { return ipc_craft::file({dict_field()}, {dictionary(9)}, {indices({0})}); },
       "dictionary batch 0: dictionary id 9 is not in the schema"},
      {"descending list offsets", false,
       [] {
         FieldSpec list{"l", fb::TypeTag::List};
         list.children.push_back({"item", fb::TypeTag::FloatingPoint});
         return ipc_craft::file({list}, {}, {{2, {{2, 0}, {3, 0}}, {"", int32s({0, 3, 1}), "", doubles(3)}}});
       },
       "record batch 0: column `l`: offsets are not ascending"},
      {"list offsets past the child", false,
       [] {
         FieldSpec list{"l", fb::TypeTag::List};
         list.children.push_back({"item", fb::TypeTag::FloatingPoint});
         return ipc_craft::file({list}, {}, {{2, {{2, 0}, {3, 0}}, {"", int32s({0, 3, 4}), "", doubles(3)}}});
       },
       "record batch 0: column `l`: list offsets point past the child"},
      {"view outside its data buffers", false, [] { return view_ipc(10); },
       "record batch 0: column `v`: view 1 points outside its data buffers"},
      {"fixed-size list child too short", false,
       [] {
         FieldSpec fsl{"f", fb::TypeTag::FixedSizeList};
         fsl.list_size = 2;
         fsl.children.push_back({"item", fb::TypeTag::FloatingPoint, 32, 1});
         return ipc_craft::file({fsl}, {}, {{2, {{2, 0}, {3, 0}}, {"", "", std::string(12, '\0')}}});
       },
       "record batch 0: column `f`: fixed-size list child has 3 values, not 2 rows x 2"},

      {"LZ4_RAW pages", true,
       [] {
         auto c = int_column({1, 2, 3});
         c.codec = 7;
         return parquet_craft::file(c, 3);
       },
       "row group 0, column `x`: unsupported compression codec LZ4_RAW"},
      {"BROTLI pages", true,
       [] {
         auto c = int_column({1, 2, 3});
         c.codec = 4;
         return parquet_craft::file(c, 3);
       },
       "row group 0, column `x`: unsupported compression codec BROTLI"},
      {"bad magic", true,
       [] {
         auto f = valid_parquet();
         f[0] = 'Q';
         return f;
       },
       "bad magic (not a Parquet file)"},
      {"footer length past the file", true,
       [] {
         auto f = valid_parquet();
         std::uint32_t len = 1000000;
         std::memcpy(f.data() + f.size() - 8, &len, 4);
         return f;
       },
       "footer length 1000000 out of range"},
      {"truncated page", true,
       [] {
         auto c = int_column({1, 2, 3});
         c.pages[0].compressed_size = 100;
         return parquet_craft::file(c, 3);
       },
       "row group 0, column `x`: page runs past its column chunk"},
      {"dictionary index out of range", true,
       [] {
         parquet_craft::Column c;
         c.pages.push_back({2, 2, 0, 3, int32s({10, 20})});
         c.pages.push_back({0, 3, 8, 3, std::string("\x03\x06\x05", 3)});  // width 3, run of 3 x index 5
         return parquet_craft::file(c, 3);
       },
       "row group 0, column `x`: dictionary index 5 is out of range (the dictionary has 2 values)"},
      {"thrift nested 1000 deep", true,
       [] {
         std::string meta(1000, '\x1c');  // field 1, a struct, nested
         meta += std::string(1000, '\0');
         auto len = static_cast<std::uint32_t>(meta.size());
         return "PAR1" + meta + le32(len) + "PAR1";
       },
       "file metadata: thrift structures nest deeper than 64"},
      {"RLE run longer than its page", true,
       [] {
         auto c = int_column({});
         c.repetition = 1;
         c.pages[0] = {0, 3, 0, 3, le32(2) + std::string("\x14\x01", 2) + int32s({1, 2, 3})};
         return parquet_craft::file(c, 3);
       },
       "row group 0, column `x`: RLE run of 10 values is longer than the 3 values left in its page"},
      {"BIT_PACKED levels", true,
       [] {
         auto c = int_column({});
         c.repetition = 1;
         c.pages[0] = {0, 3, 0, 4, le32(1) + std::string("\x07", 1) + int32s({1, 2, 3})};
         return parquet_craft::file(c, 3);
       },
       "row group 0, column `x`: unsupported encoding BIT_PACKED"},
      {"fixed-size list row of the wrong length", true, [] { return fixed_list_parquet(false); },
       "row group 0, column `v`: row 1 holds 1 values, not the fixed-size list's 2"},
  };
  testing::TempDir dir;
  for (auto const& c : cases) {
    auto path = dir.write(c.parquet ? "f.parquet" : "f.arrow", c.bytes());
    auto r = c.parquet ? read_parquet_file(path) : arrow::read_ipc_file(path);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Format) << c.name;
    EXPECT_EQ(r.error().text(), (c.parquet ? "parquet: " : "arrow: ") + path.string() + ": " + c.what) << c.name;
  }
}

// A compressed page's header claims its size; the claim is checked against
// what the compressed bytes can hold, and against the budget, before a buffer
// of that size exists (a 7 KB page claiming 10^9 bytes once cost a gigabyte
// before its refusal).
TEST(ColumnarRefusals, PageSizeClaimsAreCheckedBeforeTheirBuffer) {
  // A zstd frame that does not state its size: one RLE block of 12 zero
  // bytes under a 128 KiB window.
  std::string const zstd_unsized("\x28\xb5\x2f\xfd\x00\x38\x63\x00\x00\x00", 10);
  // The same 12 bytes in a frame that states them.
  std::string const zstd_sized("\x28\xb5\x2f\xfd\x20\x0c\x63\x00\x00\x00", 10);
  auto page = [](int codec, std::string payload, int claim) {
    parquet_craft::Column c;
    c.codec = codec;
    c.pages.push_back({0, 3, 0, 3, std::move(payload), claim});
    return parquet_craft::file(c, 3);
  };
  std::string const gz = testing::gzip_member(int32s({1, 2, 3}));
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  Case const cases[] = {
      {"zstd without a stated size", page(6, zstd_unsized, 1'000'000'000),
       "row group 0, column `x`: zstd page holds at most 131072 bytes, its header says 1000000000"},
      {"zstd with its size", page(6, zstd_sized, 1'000'000'000),
       "row group 0, column `x`: zstd page holds 12 bytes, its header says 1000000000"},
      {"gzip", page(2, gz, 1'000'000'000),
       fmt::format("row group 0, column `x`: gzip page of {} bytes cannot hold the 1000000000 bytes its header says",
                   gz.size())},
  };
  testing::TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir.write("claim.parquet", c.bytes);
    auto r = read_parquet_file(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Format);
    EXPECT_EQ(r.error().text(), "parquet: " + path.string() + ": " + c.error);
  }
  // The 12 bytes are sound pages of three int32 values.
  auto sound = read_parquet_file(dir.write("sound.parquet", page(6, zstd_sized, 12)));
  ASSERT_TRUE(sound) << sound.error().display();
  // A claim the codec allows but the budget does not hold is refused by the
  // budget before the buffer exists.
  core::MemoryBudget const budget(64u << 10);
  auto refused = read_parquet_file(dir.write("budget.parquet", page(6, zstd_unsized, 100'000)), std::nullopt, &budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::AdmissionRefused) << refused.error().display();
  EXPECT_TRUE(refused.error().text().starts_with("a parquet page needs 0.00 GiB")) << refused.error().text();
  EXPECT_EQ(budget.reserved(), 0u);
}

// A DELTA_BINARY_PACKED page whose header announces `total` values: a block
// of 128 in 4 miniblocks, first value 7, then `tail` (its blocks).
std::string delta_page_parquet(std::uint64_t total, int page_values, std::string const& tail) {
  parquet_craft::Thrift h;
  h.varint(128);
  h.varint(4);
  h.varint(total);
  h.zigzag(7);
  parquet_craft::Column c;
  c.pages.push_back({0, page_values, 5, 3, h.bytes + tail});
  return parquet_craft::file(c, page_values);
}

// A delta header's value count is checked against its page's count and the
// bytes that could hold the values before anything is reserved: a 106-byte
// file announcing 2^40 values once reserved 8 TiB, and the allocation's
// exception left the pool's loop as an abort (of knn, and of the fuzz
// target; the file is its seed in fuzz/corpus/parquet).
TEST(ColumnarRefusals, DeltaCountsAreCheckedBeforeTheirValues) {
  testing::TempDir dir;
  std::string const hostile = delta_page_parquet(std::uint64_t{1} << 40, 3, std::string(8, '\0'));
  std::ifstream seed(std::filesystem::path(ORBEL_SOURCE_DIR) / "fuzz/corpus/parquet/delta-count.parquet",
                     std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seed), {}), hostile) << "the fuzz seed is this file";
  struct Case {
    char const* what;
    std::string bytes;
    std::string error;
  };
  Case const cases[] = {
      {"more than its page", hostile,
       "delta header announces 1099511627776 values, more than the 3 of its page"},
      // 1000 values need 8 blocks after the first, of at least 5 bytes each.
      {"more than its bytes", delta_page_parquet(1000, 1000, std::string(10, '\0')),
       "delta header announces 1000 values, more than its 10 bytes can hold"},
  };
  core::MemoryBudget const budget(256u << 20);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir.write("delta.parquet", c.bytes);
    for (auto const* b : {static_cast<core::MemoryBudget const*>(nullptr), &budget}) {
      auto r = read_parquet_file(path, std::nullopt, b);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "parquet: " + path.string() + ": row group 0, column `x`: " + c.error);
    }
  }
  // Sound: three values 7, 9, 11 (min delta 2, widths 0).
  parquet_craft::Thrift block;
  block.zigzag(2);
  auto sound = read_parquet_file(dir.write("sound.parquet", delta_page_parquet(3, 3, block.bytes + std::string(4, '\0'))));
  ASSERT_TRUE(sound) << sound.error().display();
  EXPECT_EQ(sound->batches[0].columns[0].value_at<std::int32_t>(2), 11);
}

TEST(ColumnarRefusals, TheCraftedFilesReadWhenTheyAreSound) {
  testing::TempDir dir;
  auto ipc = arrow::read_ipc_file(dir.write("n.arrow", nested_ipc()));
  ASSERT_TRUE(ipc) << ipc.error().display();
  auto const& d = ipc->batches[0].columns[1];
  EXPECT_EQ(d.dictionary().length(), 4u);  // the delta appended two values
  EXPECT_EQ(d.uint_at(1), 3u);  // an index into the delta
  EXPECT_EQ(d.dictionary().text_at(d.uint_at(1)), "gr");

  auto views = arrow::read_ipc_file(dir.write("v.arrow", view_ipc(3)));
  ASSERT_TRUE(views) << views.error().display();
  auto const& v0 = views->batches[0].columns[0];
  EXPECT_EQ(v0.type().id, arrow::TypeId::Utf8View);
  EXPECT_EQ(v0.text_at(0), "short");
  EXPECT_EQ(v0.text_at(1), "a view longer than twelve bytes");
  EXPECT_TRUE(v0.is_null(2));

  auto pq = read_parquet_file(dir.write("x.parquet", valid_parquet()));
  ASSERT_TRUE(pq) << pq.error().display();
  EXPECT_EQ(pq->batches[0].columns[0].value_at<std::int32_t>(2), 3);

  auto fsl = read_parquet_file(dir.write("v.parquet", fixed_list_parquet(true)));
  ASSERT_TRUE(fsl) << fsl.error().display();
  auto const& v = fsl->batches[0].columns[0];
  EXPECT_EQ(v.type(), arrow::DataType::fixed_size_list(arrow::DataType::float32(), 2));
  EXPECT_EQ(v.child().value_at<float>(3), 4.0f);
}

// Reads every cell of every column that has a text form, so that a reader
// returning inconsistent columns shows under the sanitizers.
void touch(arrow::IpcFile const& f) {
  std::string sink;
  for (auto const& b : f.batches)
    for (auto const& c : b.columns) {
      auto const* col = &c;
      if (c.type().is_list()) col = &c.child();
      auto display = arrow::ValueDisplay::make(col->type(), "");
      if (!display) continue;
      for (std::uint64_t i = 0; i < col->length(); ++i) display->append(sink, *col, i);
    }
}

TEST(ColumnarRefusals, EveryTruncationAndThousandsOfByteChangesGiveAnErrorOrSoundCells) {
  testing::TempDir dir;
  core::Xoshiro256 rng(50);
  struct Sample {
    std::string bytes;
    bool parquet;
  };
  std::vector<Sample> samples{{nested_ipc(), false}, {view_ipc(3), false}, {fixed_list_parquet(true), true}, {[] {
                                parquet_craft::Column c;
                                c.repetition = 1;
                                c.pages.push_back({2, 2, 0, 3, int32s({10, 20})});
                                c.pages.push_back({3, 3, 8, 3, std::string("\x06\x01", 2) + std::string("\x01\x06\x01", 3), -1, -1, 2});
                                return parquet_craft::file(c, 3);
                              }(), true}};
  for (auto const& s : samples) {
    auto path = dir.path() / (s.parquet ? "m.parquet" : "m.arrow");
    auto check = [&](std::string const& bytes, std::string const& what) {
      dir.write(path.filename().string(), bytes);
      auto r = s.parquet ? read_parquet_file(path) : arrow::read_ipc_file(path);
      if (r)
        touch(*r);
      else
        ASSERT_EQ(r.error().kind(), core::CoreError::Kind::Format) << what << ": " << r.error().display();
    };
    dir.write(path.filename().string(), s.bytes);
    auto whole = s.parquet ? read_parquet_file(path) : arrow::read_ipc_file(path);
    ASSERT_TRUE(whole) << whole.error().display();
    for (std::size_t n = 0; n < s.bytes.size(); ++n) check(s.bytes.substr(0, n), "truncated");
    for (int k = 0; k < 3000; ++k) {
      auto m = s.bytes;
      auto at = static_cast<std::size_t>(rng.next() % m.size());
      m[at] = static_cast<char>(rng.next() & 0xff);
      check(m, "changed byte " + std::to_string(at));
    }
  }
}

}  // namespace
}  // namespace orbel::import
