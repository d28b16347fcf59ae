// The index loader against damaged and crafted dumps: every field and link
// of a dump the library would trust is refused in words before a search.

#include "core/hnsw_dump.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hnsw_index.hpp"

namespace orbel::core {
namespace {

// Offsets in the header (six size_t, an int, a u32, three size_t, a double,
// a size_t) and the first element after it.
constexpr std::size_t kCapacityAt = 8, kElementsAt = 16, kElementBytesAt = 24, kTopLevelAt = 48,
                      kEnterPointAt = 52, kMaxM0At = 64, kMAt = 72, kLevelFactorAt = 80, kHeaderBytes = 96;
// The expected messages below spell out numbers that follow from these: 60 elements, 4 and 8 link
// slots, and 20-byte levels (4 links of 4 bytes plus a 4-byte count). Changing a constant means
// changing those texts.
constexpr std::size_t kDim = 4, kPoints = 60, kM = 4;

// Copies the bytes out because a position in the dump need not be aligned for T. There is no
// bounds check: `at + sizeof(T)` must lie within the string.
template <class T>
T get(std::string const& bytes, std::size_t at) {
  T v{};
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}
// Overwrites in place and never grows the string, so the dump keeps its length and the later
// offsets stay valid.
template <class T>
void put(std::string& bytes, std::size_t at, T v) {
  std::memcpy(bytes.data() + at, &v, sizeof v);
}

// Where things are in a dump of kPoints elements.
struct Layout {
  std::size_t element_bytes = 0, label_at = 0;
  std::vector<std::uint32_t> levels;
  std::vector<std::size_t> upper_at;  // each element's byte count; its level-1 list follows
  // An element starts with its level-0 list, whose first word holds the link count and whose
  // neighbour ids follow 4 bytes in.
  std::size_t level0(std::size_t i) const { return kHeaderBytes + i * element_bytes; }
  // Levels count from 1 here. The 4 skips the element's byte count and each level takes 20 bytes,
  // so level 1 starts at `upper_at[i] + 4` and level 2 at `upper_at[i] + 24`. The level must not
  // exceed `levels[i]`.
  std::size_t upper_list(std::size_t i, std::size_t level) const {
    return upper_at[i] + 4 + (level - 1) * (kM * 4 + 4);
  }
  // Returns the number of elements when none reaches the level; that is no valid index, so the
  // pristine test checks the result before the corruption cases depend on it.
  std::size_t first_with_level(std::uint32_t level) const {
    for (std::size_t i = 0; i < levels.size(); ++i)
      if (levels[i] >= level) return i;
    return levels.size();
  }
  std::size_t first_of_level(std::uint32_t level) const {
    for (std::size_t i = 0; i < levels.size(); ++i)
      if (levels[i] == level) return i;
    return levels.size();
  }
};

// The upper links sit behind the fixed-size elements and vary in length, so their positions are
// found by walking from one byte count to the next. A count of 40 means two levels and puts the
// next element's count 44 bytes on; a count of 0 means level 0 and a step of 4. The walk believes
// what it reads, so give it only an undamaged dump.
Layout layout_of(std::string const& bytes) {
  Layout l;
  l.element_bytes = get<std::size_t>(bytes, kElementBytesAt);
  l.label_at = get<std::size_t>(bytes, 32);
  std::size_t at = kHeaderBytes + kPoints * l.element_bytes;
  for (std::size_t i = 0; i < kPoints; ++i) {
    l.upper_at.push_back(at);
    auto const size = get<std::uint32_t>(bytes, at);
    l.levels.push_back(size / (kM * 4 + 4));
    at += 4 + size;
  }
  return l;
}

class HnswDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orbel-hnsw-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    rows_.resize(kPoints * kDim);
    // Fixed values from -50 to 50, the same on each run: the first row is -50, -9, 32, -28. The
    // sequence repeats after 101 values, and the 60 rows start at different places in it, so no
    // two rows are equal.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = static_cast<float>((i * 7919) % 101) - 50;
    // The capacity equals the number of points, which is why raising the element count by one is
    // already "61 elements in room for 60".
    auto index = HnswIndex::create(HnswDistance::Cosine, kDim, kPoints, kM, 40);
    // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
    // `pristine_`.
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->insert_parallel(rows_));
    ASSERT_TRUE(index->save(dir_ / "pristine"));
    std::ifstream in(dir_ / "pristine", std::ios::binary);
    pristine_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call replaces the same file, so a path from an earlier call then names the new bytes.
  // Truncating matters for the shortened dumps, which would otherwise keep an old tail. The
  // temporary stream closes at the end of its statement, before the path is handed out.
  std::filesystem::path write(std::string const& bytes) {
    auto const path = dir_ / "graph";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  std::filesystem::path dir_;
  std::vector<float> rows_;
  std::string pristine_;
};

TEST_F(HnswDump, PristineDumpLoadsAndSearches) {
  auto const shape = check_hnsw_dump(write(pristine_), kPoints);
  ASSERT_TRUE(shape) << shape.error().display();
  EXPECT_EQ(shape->elements, kPoints);
  EXPECT_EQ(shape->m, kM);
  auto index = HnswIndex::load(HnswDistance::Cosine, kDim, write(pristine_), kPoints);
  ASSERT_TRUE(index) << index.error().display();
  index->set_breadth(64);
  std::vector<std::pair<std::uint64_t, float>> found;
  ASSERT_TRUE(index->search(rows_.data(), 5, found));
  ASSERT_EQ(found.size(), 5u);
  // The query is row 0 itself, and rows inserted without labels are numbered by position.
  EXPECT_EQ(found.front().first, 0u);
  // The index this fixture builds has upper levels to corrupt.
  auto const l = layout_of(pristine_);
  EXPECT_LT(l.first_with_level(1), kPoints);
  // An element on level 0 alone is needed as well: the corruption cases use it as a bad enter
  // point and as a neighbour that lacks level 1.
  EXPECT_LT(l.first_of_level(0), kPoints);
}

TEST_F(HnswDump, EveryCorruptionIsRefusedInWords) {
  auto const l = layout_of(pristine_);
  auto const upper = l.first_with_level(1);
  auto const flat = l.first_of_level(0);
  auto const top = get<int>(pristine_, kTopLevelAt);
  struct Case {
    char const* name;
    std::function<void(std::string&)> corrupt;
    std::string refusal;
    // Only the "label past the nodes" case lowers this. Its bytes stay untouched, and label 59 is
    // refused because the limit is 59.
    std::uint64_t label_limit = kPoints;
  };
  // Sets a valid count of 1 and writes the id into the first slot, so the refusal must come from
  // the neighbour and not from the count.
  auto const one_link = [](std::string& b, std::size_t list, std::uint32_t id) {
    put<std::uint32_t>(b, list, 1);
    put<std::uint32_t>(b, list + 4, id);
  };
  // Each refusal is a part of the full message. The numbers follow from the bytes written:
  // 0xFFFFFFF0 is 4294967280, neighbour 65 is 60 + 5, and 0xFFFF gives 65535 links against 8 slots
  // at level 0 or 4 above it. An upper byte count of 7 fails because it is no multiple of 20.
  Case const cases[] = {
      {"enter point past the elements", [](std::string& b) { put<std::uint32_t>(b, kEnterPointAt, 0xFFFFFFF0u); },
       "the enter point 4294967280 is not one of the 60 elements"},
      {"enter point below the top level",
       [&](std::string& b) { put<std::uint32_t>(b, kEnterPointAt, static_cast<std::uint32_t>(flat)); },
       "the enter point " + std::to_string(flat) + " has level 0, not the top level " + std::to_string(top)},
      {"top level of a million", [](std::string& b) { put<int>(b, kTopLevelAt, 1000000); },
       "not the top level 1000000"},
      {"top level below 0", [](std::string& b) { put<int>(b, kTopLevelAt, -1); }, "the top level -1 is below 0"},
      {"M of 0", [](std::string& b) { put<std::size_t>(b, kMAt, 0); }, "M is 0, not from 2 to 10000"},
      {"M that the lists do not follow", [](std::string& b) { put<std::size_t>(b, kMAt, 5); },
       "the list sizes 4 and 8 do not follow from M = 5"},
      {"level-0 lists of no size", [](std::string& b) { put<std::size_t>(b, kMaxM0At, 0); },
       "the list sizes 4 and 0 do not follow from M = 4"},
      {"element size beyond its layout",
       [&](std::string& b) { put<std::size_t>(b, kElementBytesAt, l.element_bytes + 8); }, "the element layout"},
      {"level factor not a number",
       [](std::string& b) { put<double>(b, kLevelFactorAt, std::numeric_limits<double>::quiet_NaN()); },
       "the level factor nan is no positive number"},
      {"more elements than room", [](std::string& b) { put<std::size_t>(b, kElementsAt, kPoints + 1); },
       "the index holds 61 elements in room for 60"},
      {"more elements than the file holds",
       [](std::string& b) {
         // The capacity rises together with the element count; otherwise the dump would be refused
         // for holding more elements than it has room for, as in the case before, and the file
         // size would go untested.
         put<std::size_t>(b, kElementsAt, std::size_t{1} << 40);
         put<std::size_t>(b, kCapacityAt, std::size_t{1} << 40);
       },
       "cannot hold 1099511627776 elements"},
      {"link count of 0xFFFF at level 0", [&](std::string& b) { put<std::uint32_t>(b, l.level0(3), 0xFFFFu); },
       "element 3: 65535 links at level 0, more than its 8 slots"},
      {"neighbour past the elements at level 0", [&](std::string& b) { one_link(b, l.level0(3), kPoints + 5); },
       "element 3: neighbour 65 at level 0 is not one of the 60 elements"},
      {"deletion mark", [&](std::string& b) { put<std::uint32_t>(b, l.level0(2), get<std::uint32_t>(b, l.level0(2)) | 0x10000u); },
       "element 2: its level-0 list is marked deleted or damaged"},
      {"link count of 0xFFFF at level 1",
       [&](std::string& b) { put<std::uint32_t>(b, l.upper_list(upper, 1), 0xFFFFu); },
       "element " + std::to_string(upper) + ": 65535 links at level 1, more than its 4 slots"},
      {"neighbour past the elements at level 1",
       [&](std::string& b) { one_link(b, l.upper_list(upper, 1), 0xFFFFFFFFu); },
       "element " + std::to_string(upper) + ": neighbour 4294967295 at level 1 is not one of the 60 elements"},
      {"neighbour without the level",
       [&](std::string& b) { one_link(b, l.upper_list(upper, 1), static_cast<std::uint32_t>(flat)); },
       "element " + std::to_string(upper) + ": neighbour " + std::to_string(flat) + " at level 1 has no level 1"},
      {"upper links of no whole level", [&](std::string& b) { put<std::uint32_t>(b, l.upper_at[upper], 7); },
       "bytes of upper links are no whole number of 20-byte levels"},
      {"label held twice",
       [&](std::string& b) { put<std::size_t>(b, l.level0(1) + l.label_at, get<std::size_t>(b, l.level0(0) + l.label_at)); },
       "is held by two elements"},
      {"label past the nodes", [](std::string&) {}, "label 59 is not below 59", kPoints - 1},
      {"a byte cut off", [](std::string& b) { b.pop_back(); }, "cut short"},
      {"a byte past the end", [](std::string& b) { b.push_back('\0'); }, "the file has 1 bytes past the index"},
      {"header cut short", [](std::string& b) { b.resize(40); }, "the index header is cut short"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy, so one corruption cannot hide or cause another's
    // refusal.
    std::string bytes = pristine_;
    c.corrupt(bytes);
    auto const path = write(bytes);
    auto const checked = check_hnsw_dump(path, c.label_limit);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().display().find(c.refusal), std::string::npos) << checked.error().display();
    auto const loaded = HnswIndex::load(HnswDistance::Cosine, kDim, path, c.label_limit);
    ASSERT_FALSE(loaded);
    // The loader must give the checker's exact words, which ties `HnswIndex::load` to the same
    // refusals as `check_hnsw_dump`.
    EXPECT_EQ(loaded.error().display(), checked.error().display());
  }
}

}  // namespace
}  // namespace orbel::core
