/*
 * Checks how colour and size sources become per-node positions, palettes, cell colours, legends
 * and marks. One fixture opens a bundle on disk and reads its properties, degrees and stored
 * analysis results through load_source_values. The other builds scenes on a grid and feeds them
 * either hand-made SourceValues through resolve, which skips loading, or a whole Style through
 * map_style, which loads sources and places marks. A position is a fraction of a 256-entry
 * palette, so slot k lies at k / 255, and NaN stands for a node without a value. Many expected
 * colours are read from the mapping's own palette, which ties cells and legend to it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/pool.hpp"
#include "layout/test_bundle.hpp"
#include "property_bundle.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/source.hpp"

namespace orbel::render {
namespace {

using namespace testing;
// NaN is unequal to itself, so same_numbers, bits and std::isnan stand in for == wherever one may
// occur.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kNone = kNoCategory;

// ---- source values ----------------------------------------------------------

class SourceValuesTest : public ::testing::Test {
 protected:
  // gtest runs this before each test, so results that one test stores in its bundle cannot show up
  // in the next; the check that no community source exists yet depends on that.
  void SetUp() override {
    dir_ = fresh_temp_dir("orbel-source-values");
    ds_ = open_bundle(build_property_bundle(dir_ / "props", false));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  store::DatasetHandle ds_;
};

// Lists match when the lengths agree and each pair is equal or NaN on both sides; a NaN against a
// number is a mismatch.
bool same_numbers(std::vector<double> const& a, std::vector<double> const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

// Results come in two layers: the outer one holds a value or an error, the inner one may be empty.
// MappingSource::none() is a success with an empty inner layer, which is why the later checks test
// both before dereferencing.
TEST_F(SourceValuesTest, PropertiesAndDegrees) {
  auto none = load_source_values(*ds_, MappingSource::none());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto party = load_source_values(*ds_, MappingSource::property("party"));
  ASSERT_TRUE(party && *party) << party.error().display();
  auto const& cat = std::get<CategoricalValues>((*party)->data);
  // A code is an index into labels: node 4 has code 2, so its label is green. Nodes 2 and 5 carry
  // kNone, which must not be used as an index.
  EXPECT_EQ(cat.codes, (std::vector<std::uint32_t>{0, 1, kNone, 0, 2, kNone, 1, 0, 1, 2}));
  EXPECT_EQ(cat.labels, (std::vector<std::string>{"red", "blue", "green"}));
  EXPECT_FALSE(cat.partition);
  EXPECT_EQ((*party)->title, "party");

  struct Numeric {
    std::string name;
    std::vector<double> want;
  };
  // Numeric sources arrive as doubles, one entry per node, with NaN for a node without a number;
  // index 2 is NaN in all three lists.
  for (auto const& [name, want] : std::vector<Numeric>{
           {"flag", {1, 0, kNan, 1, 0, 1, 0, 1, kNan, 1}},
           {"score", {1.5, -2, kNan, kNan, 3, 42, 0, 10, 1.5, -7.25}},
           {"when", {100, 200, kNan, 300, 400, 500, 600, 700, kNan, 800}},
       }) {
    auto v = load_source_values(*ds_, MappingSource::property(name));
    ASSERT_TRUE(v && *v) << name;
    EXPECT_TRUE(same_numbers(std::get<NumericValues>((*v)->data).values, want)) << name;
    EXPECT_EQ((*v)->title, name);
  }

  auto in = load_source_values(*ds_, MappingSource::in_degree());
  ASSERT_TRUE(in && *in);
  // Five edges in total, one into each of nodes 1 to 5; nodes without edges get 0 and not NaN.
  EXPECT_EQ(std::get<NumericValues>((*in)->data).values, (std::vector<double>{0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ((*in)->title, "in-degree");
  auto out = load_source_values(*ds_, MappingSource::out_degree());
  ASSERT_TRUE(out && *out);
  EXPECT_EQ((*out)->title, "out-degree");

  struct Refused {
    MappingSource source;
    std::string error;
  };
  // Two different failures: `name` exists but its kind cannot be mapped, `none` does not exist.
  // The whole text is compared, so rewording a message means changing it here too.
  for (auto const& [source, error] : std::vector<Refused>{
           {MappingSource::property("name"), "unsupported: `name` is free text; map a categorical or numeric property"},
           {MappingSource::property("none"), "validation error: no node property `none`"},
       }) {
    auto v = load_source_values(*ds_, source);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().display(), error);
  }
}

// Stores results of several column kinds and loads them back by name. Partition, mask and
// categorical columns become codes with labels, a numeric one becomes doubles, and an edge column
// is refused because a mapping needs one value per node.
TEST_F(SourceValuesTest, StoredResultColumns) {
  namespace ck = analysis::column_kind;
  using analysis::ColumnEntity;
  // The IDs 1023 and 1024 straddle the point where generated labels stop: the kind declares 5000
  // communities, but 1024 labels come back. Codes are not cut with them, so a code such as 4999
  // lies past the end of labels and a reader must check the size first.
  std::vector<std::uint32_t> comm{0, 1, 2, 1023, 1024, 4999, 0, 0, 1, 2};
  store_result(*ds_, "leiden", "leiden-test", "community", ColumnEntity::Node, ck::Partition{5000, 0}, comm);
  store_result(*ds_, "core", "mask-test", "in_core", ColumnEntity::Node, ck::Mask{},
               std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1});
  store_result(*ds_, "kinds", "float-test", "kind", ColumnEntity::Node, ck::Categorical{{"a", "b", "c"}},
               std::vector<double>{2.9, -1.0, kNan, 0, 1, 1.5, 5e9, 0, 0, 0});
  store_result(*ds_, "rank", "rank-test", "score", ColumnEntity::Node, ck::Numeric{},
               std::vector<float>{0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  store_result(*ds_, "ew", "edge-test", "w", ColumnEntity::Edge, ck::Numeric{}, std::vector<double>(5, 1.0));

  // The result name alone is enough for this result with its one column; `core/in_core` below
  // names the column as well.
  auto leiden = load_source_values(*ds_, MappingSource::analysis("leiden"));
  ASSERT_TRUE(leiden && *leiden) << leiden.error().display();
  auto const& part = std::get<CategoricalValues>((*leiden)->data);
  EXPECT_EQ(part.codes, comm);
  ASSERT_EQ(part.labels.size(), 1024u);
  EXPECT_EQ(part.labels[0], "community #0");
  EXPECT_EQ(part.labels[1023], "community #1023");
  EXPECT_TRUE(part.partition);
  EXPECT_EQ((*leiden)->title, "leiden · leiden-test");

  auto mask = load_source_values(*ds_, MappingSource::analysis("core/in_core"));
  ASSERT_TRUE(mask && *mask);
  auto const& m = std::get<CategoricalValues>((*mask)->data);
  // A mask is loaded as a two-way category and not as numbers: 0 reads as no and 1 as yes, which
  // fixes the order of the labels.
  EXPECT_EQ(m.labels, (std::vector<std::string>{"no", "yes"}));
  EXPECT_EQ(m.codes, (std::vector<std::uint32_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(m.partition);

  auto kinds = load_source_values(*ds_, MappingSource::analysis("kinds"));
  ASSERT_TRUE(kinds && *kinds);
  auto const& k = std::get<CategoricalValues>((*kinds)->data);
  // Doubles turned into codes lose their fraction and are held to the 32-bit range: 2.9 gives 2,
  // 1.5 gives 1, -1 and NaN give 0, and 5e9 gives 4294967295. NaN therefore lands in category 0
  // here.
  EXPECT_EQ(k.codes, (std::vector<std::uint32_t>{2, 0, 0, 0, 1, 1, 4294967295u, 0, 0, 0}));
  EXPECT_EQ(k.labels, (std::vector<std::string>{"a", "b", "c"}));

  auto rank = load_source_values(*ds_, MappingSource::analysis("rank"));
  ASSERT_TRUE(rank && *rank);
  EXPECT_EQ(std::get<NumericValues>((*rank)->data).values, (std::vector<double>{0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  struct Refused {
    std::string text, error;
  };
  // Opens with the backtick that closes the quoted name, so the expected text is prefix, name and
  // this tail; for the empty name the two backticks meet.
  std::string const name_rule = "`: result and column names use letters, digits, `_`, `-` and `.`";
  // `..` consists of permitted characters and is still refused as a whole, with the same message
  // as the empty name.
  for (auto const& [text, error] : std::vector<Refused>{
           {"ew", "validation error: `ew` is not a node column"},
           {"..", "validation error: `.." + name_rule},
           {"", "validation error: `" + name_rule},
           {"leiden/nope", "validation error: analysis `leiden` has no column `nope`"},
       }) {
    auto v = load_source_values(*ds_, MappingSource::analysis(text));
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().display(), error);
  }
}

// Leiden is preferred over louvain when both are stored. The order of the two store calls matters:
// with leiden in place first, the louvain answer could not be seen.
TEST_F(SourceValuesTest, DefaultCommunitySource) {
  namespace ck = analysis::column_kind;
  std::vector<std::uint32_t> const labels(kNodes, 0);
  EXPECT_FALSE(default_community_source(*ds_));
  store_result(*ds_, "louvain", "louvain", "community", analysis::ColumnEntity::Node, ck::Partition{1, 0}, labels);
  EXPECT_EQ(default_community_source(*ds_), MappingSource::analysis("louvain"));
  store_result(*ds_, "leiden", "leiden", "community", analysis::ColumnEntity::Node, ck::Partition{1, 0}, labels);
  EXPECT_EQ(default_community_source(*ds_), MappingSource::analysis("leiden"));
}

// ---- mapping ------------------------------------------------------------------

class MappingTest : public layout::testing::TempBundles {
 protected:
  // A scene of n nodes on a 1000-wide grid (one f64 property `rank` when given).
  Scene scene(std::uint32_t n, std::vector<double> rank = {}) {
    auto ds = bundle(n, {}, std::move(rank));
    Positions pos(n);
    // Integer division fills rows of 1000, so a scene of up to 1000 nodes lies on the line y = 0
    // with x equal to the node's index; the view tests rely on this.
    for (std::uint32_t i = 0; i < n; ++i) pos[i] = {float(i % 1000), float(i / 1000)};
    auto s = build_scene(ds, std::make_shared<const Positions>(std::move(pos)), 1);
    EXPECT_TRUE(s) << s.error().display();
    return std::move(*s);
  }
};

// Values are indexed by node, so a list needs as many entries as the scene has nodes; NaN stands
// for no value.
SourceValues numeric(std::vector<double> v, std::string title = "values") {
  return SourceValues{NumericValues{std::move(v)}, std::move(title)};
}
// Without labels the legend falls back on the code, as in #0. With `partition` set the codes are
// communities, which changes the wording of the notes and brings in a minimum size.
SourceValues categories(std::vector<std::uint32_t> codes, std::vector<std::string> labels = {}, bool partition = false) {
  return SourceValues{CategoricalValues{std::move(codes), std::move(labels), partition}, "cats"};
}

// Viridis is a continuous ramp, so Linear positions stay unrounded unless classes apply; tests
// that need snapping change the palette or add classes. The `rank` source matters to map_style,
// which loads it, while resolve is handed its values.
ColorMap color_map(ScaleKind scale) {
  ColorMap m;
  m.source = MappingSource::property("rank");
  m.scale = scale;
  m.palette = Palette::Viridis;
  return m;
}

// Passes no size source; tests that look at size positions call resolve_color_mapping themselves
// or go through map_style.
StyleMapping resolve(Scene const& s, SourceValues const& v, ColorMap const& m) {
  return resolve_color_mapping(s, 5, &v, m, nullptr, SizeMap{});
}

// Bit patterns, so that NaN entries compare equal.
std::vector<std::uint32_t> bits(std::vector<float> const& v) {
  // Apart from NaN this is stricter than ==, since 0.0 and -0.0 have different patterns; that
  // suits runs that must agree bit for bit.
  std::vector<std::uint32_t> out;
  for (float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
  return out;
}

// Labels stay in legend order, so a comparison checks the ranking too, with the roll-up row last
// when there is one.
std::vector<std::string> category_labels(Legend const& l) {
  std::vector<std::string> out;
  for (auto const& c : l.categories) out.push_back(c.label);
  return out;
}

// Having no colour source still gives a full mapping: all nodes at position 0 and node_color in
// the palette, with slot 17 checked as a sample.
TEST_F(MappingTest, UniformMappingTakesTheNodeColour) {
  Scene const s = scene(40);
  Style style = default_style();
  style.node_color = {1.2f, 0.5f, -0.1f};
  auto m = map_style(s, 9, style);
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->revision, 9u);
  EXPECT_EQ(m->legend.title, "uniform");
  EXPECT_EQ(m->legend.population, 40u);
  ASSERT_EQ(m->palette.size(), 256u);
  EXPECT_EQ(m->palette[17], (Rgba{1.2f, 0.5f, -0.1f, 1.0f}));
  ASSERT_EQ(m->cell_colors.size(), s.spatial->cells.size());
  // The palette keeps the out-of-range channels, but packing clamps them: red 1.2 becomes 0xFF in
  // the lowest byte, green 0.5 is 127.5 and rounds to 0x80, blue -0.1 becomes 0, and alpha 1 fills
  // the top byte.
  for (auto c : m->cell_colors) EXPECT_EQ(c, 0xFF0080FFu);
  EXPECT_EQ(*m->color_t, std::vector<float>(40, 0.0f));
  ASSERT_EQ(m->size_t->size(), 40u);
  // A node without a size value gets NaN and not 0, which would be the low end of the size scale.
  EXPECT_TRUE(std::isnan((*m->size_t)[0]));
  EXPECT_FLOAT_EQ(m->glow, 1.0f);
  // No marks means an empty list and not 40 zeros, so code that indexes mark_of by node must test
  // for empty first.
  EXPECT_TRUE(m->mark_of->empty());
  EXPECT_TRUE(m->mark_slots.empty());
  EXPECT_TRUE(m->legend.marks.empty());
  EXPECT_EQ(m->unmarked_dim.load(), 0.0f);
}

TEST_F(MappingTest, NumericLegendTextsAndPositions) {
  Scene const s = scene(100);
  std::vector<double> heavy(100, 1.0);
  // Ninety-nine equal values and one a million times larger are enough for Auto to pick the log
  // scale and to say so in a note.
  heavy[99] = 1e6;
  auto auto_log = resolve(s, numeric(heavy), color_map(ScaleKind::Auto));
  EXPECT_EQ(auto_log.legend.notes, (std::vector<std::string>{"scale chosen automatically: log (heavy-tailed values)"}));
  EXPECT_EQ(auto_log.legend.scale, "Log");
  EXPECT_EQ(auto_log.legend.aggregate_rule,
            "group color = mean of members' scaled values (sum/count roll-up); nulls excluded");
  EXPECT_FLOAT_EQ(auto_log.glow, 0.25f);

  std::vector<double> with_zeros(100);
  // Nodes 0 to 2 hold 0 and node 50 holds NaN. The log domain starts at the smallest positive
  // value, 3, so the zeros take position 0 and still count as valued: nulls is 1, count 99 and
  // non_positive 3.
  for (int i = 0; i < 100; ++i) with_zeros[i] = i < 3 ? 0.0 : i;
  with_zeros[50] = kNan;
  ColorMap log = color_map(ScaleKind::Log);
  log.group_rule = GroupRule::Max;
  auto zeros = resolve(s, numeric(with_zeros), log);
  EXPECT_EQ(zeros.legend.notes, (std::vector<std::string>{"3; values ≤ 0 drawn at the low end (outside the log domain)"}));
  EXPECT_EQ((*zeros.color_t)[0], 0.0f);
  EXPECT_EQ((*zeros.color_t)[99], 1.0f);
  EXPECT_EQ(zeros.legend.domain, (std::pair{3.0, 99.0}));
  EXPECT_EQ(zeros.legend.nulls, 1u);
  EXPECT_EQ(zeros.legend.aggregate_rule,
            "group color = the member with the highest value (max roll-up); nulls excluded");
  ASSERT_TRUE(zeros.legend.stats);
  EXPECT_EQ(zeros.legend.stats->count, 99u);
  EXPECT_EQ(zeros.legend.stats->non_positive, 3u);
  EXPECT_EQ(zeros.legend.stats->pos_min, 3.0);

  // Explicit Sqrt over a negative minimum: every value rejected.
  std::vector<double> negative(100);
  for (int i = 0; i < 100; ++i) negative[i] = i - 10;
  auto sqrt = resolve(s, numeric(negative), color_map(ScaleKind::Sqrt));
  EXPECT_EQ(sqrt.legend.nulls, 100u);
  // Node 50 holds 40, which has a square root, yet it is NaN too: a negative minimum rejects the
  // scale for the whole column and not value by value.
  EXPECT_TRUE(std::isnan((*sqrt.color_t)[50]));
  EXPECT_EQ(sqrt.legend.scale, "Sqrt");
  for (auto c : sqrt.cell_colors) EXPECT_EQ(c, kEmptyGroupPacked);
  // For a numeric source the share stays 1 even in a cell without usable values; an empty cell of
  // a categorical mapping has share 0.
  for (auto share : sqrt.cell_shares) EXPECT_EQ(share, 1.0f);

  // Nothing usable: Linear over (0, 1), no statistics.
  auto empty = resolve(s, numeric(std::vector<double>(100, kNan)), color_map(ScaleKind::Auto));
  EXPECT_EQ(empty.legend.scale, "Linear");
  EXPECT_EQ(empty.legend.domain, (std::pair{0.0, 1.0}));
  EXPECT_FALSE(empty.legend.stats);
  EXPECT_EQ(empty.legend.nulls, 100u);
}

TEST_F(MappingTest, ClassesAndGroupRules) {
  // Four nodes in one leaf cell: Linear positions 0, 1/3, 2/3, 1.
  Scene const s = scene(4);
  // The group colours below hold only if one cell contains all four nodes, so a change in how
  // cells are split stops the test here.
  ASSERT_EQ(s.spatial->cells.size(), 1u);
  auto const mean = resolve(s, numeric({0, 1, 2, 3}), color_map(ScaleKind::Linear));
  // (0 + 1/3 + 2/3 + 1) / 4 = 0.5, which lies at 127.5 on the scale of 0 to 255 and takes entry
  // 128.
  EXPECT_EQ(mean.cell_colors[0], pack_color_rgba8(mean.palette[128]));  // mean 0.5
  ColorMap max_map = color_map(ScaleKind::Linear);
  max_map.group_rule = GroupRule::Max;
  auto const max = resolve(s, numeric({0, 1, 2, 3}), max_map);
  // Max takes the position of the highest member, which is 1, hence the last entry.
  EXPECT_EQ(max.cell_colors[0], pack_color_rgba8(max.palette[255]));

  // Classes without breaks: one class over the whole domain at slot 128.
  ColorMap one_class = color_map(ScaleKind::Linear);
  // One class comes out although 2 is asked for: with Custom the list of breaks sets the number of
  // classes.
  one_class.classes = Classes{ClassMethod::Custom, 2, {}};
  one_class.class_colors[0] = {1, 0, 0};
  auto const single = resolve(s, numeric({0, 1, 2, kNan}), one_class);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*single.color_t)[i], 128.0f / 255);  // the centre of the class's slot
  EXPECT_TRUE(std::isnan((*single.color_t)[3]));
  ASSERT_EQ(single.legend.classes.size(), 1u);
  EXPECT_EQ(single.legend.classes[0].lo, 0.0);
  EXPECT_EQ(single.legend.classes[0].hi, 2.0);
  // The NaN node belongs to no class, so three of the four nodes are counted.
  EXPECT_EQ(single.legend.classes[0].count, 3u);
  EXPECT_EQ(single.legend.classes[0].color, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(single.palette[128], (Rgba{1, 0, 0, 1}));

  // Three breaks: four classes; a colour for class 5 is ignored.
  ColorMap custom = color_map(ScaleKind::Linear);
  custom.classes = Classes{ClassMethod::Custom, 4, {0.5, 1.5, 2.5}};
  custom.class_colors[5] = {0, 1, 0};
  custom.class_colors[3] = {0, 0, 1};
  auto const four = resolve(s, numeric({0, 1, 2, 3}), custom);
  // Class k of four sits at k / 3, so the classes use entries 0, 85, 170 and 255, which are whole
  // numbers and need no snapping.
  EXPECT_EQ(*four.color_t, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3, 1.0f}));
  ASSERT_EQ(four.legend.classes.size(), 4u);
  EXPECT_EQ(four.legend.classes[1].lo, 0.5);
  EXPECT_EQ(four.legend.classes[1].hi, 1.5);
  EXPECT_EQ(four.legend.classes[3].color, (Rgba{0, 0, 1, 1}));
  PaletteRamp const viridis = build_palette_ramp(Palette::Viridis);
  // The colour chosen for class 3 replaces entry 255 and leaves the rest of the ramp as it was,
  // the entries of the other classes included.
  for (std::size_t i = 0; i < 255; ++i) EXPECT_EQ(four.palette[i], viridis[i]) << i;
  // The group value snaps to the nearest class: mean 0.5 -> 2/3 -> slot 170.
  EXPECT_EQ(four.cell_colors[0], pack_color_rgba8(four.palette[170]));
}

// Where neighbouring entries are unrelated colours (the categorical palette,
// a class's own colour), each position is the centre of the entry the CPU
// drawers pick, which the shader's halves-to-even rounding picks too: 3 of
// 0 ... 10 lies at 76.5 entries and takes entry 77; 0.3 of ten classes too.
TEST_F(MappingTest, DiscretePalettesPositionAtTheirEntriesCentres) {
  Scene const s = scene(11);
  std::vector<double> values;
  for (int i = 0; i <= 10; ++i) values.push_back(i);
  ColorMap categorical = color_map(ScaleKind::Linear);
  categorical.palette = Palette::Categorical;
  ColorMap classed = color_map(ScaleKind::Linear);
  // Ten breaks at the halves give eleven classes, one for each value, so both maps put value i at
  // i / 10 before snapping.
  classed.classes = Classes{ClassMethod::Custom, 11, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}};
  for (ColorMap const* map : {&categorical, &classed}) {
    auto const m = resolve(s, numeric(values), *map);
    for (std::size_t i = 0; i < values.size(); ++i) {
      float const entries = (*m.color_t)[i] * 255.0f;
      // This also makes the cast below exact; a fraction would be cut off and could name the entry
      // beneath.
      EXPECT_EQ(entries, std::nearbyint(entries)) << i;  // no half for a rounding rule to split
      EXPECT_EQ(node_color_at(m, static_cast<std::uint32_t>(i)), m.palette[static_cast<std::size_t>(entries)]) << i;
    }
    EXPECT_EQ((*m.color_t)[3], 77.0f / 255);
  }
  // A continuous ramp keeps its positions.
  auto const ramp = resolve(s, numeric(values), color_map(ScaleKind::Linear));
  // Snapping would have given 77 / 255, about 0.302.
  EXPECT_EQ((*ramp.color_t)[3], 0.3f);
}

TEST_F(MappingTest, QuantileSamplingAndSizePositions) {
  // The two counts lie on either side of the sampling threshold: at 2,000,000 nodes the quantiles
  // come from a sample and the legend says so, while one node fewer gives no such note.
  for (std::uint32_t n : {1'999'999u, 2'000'000u}) {
    Scene const s = scene(n);
    std::vector<double> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = double(i % 1000);
    SizeMap size;
    size.scale = ScaleKind::Quantile;
    SourceValues const values = numeric(v);
    // One list serves as both colour and size source. Quantile means different things for the two:
    // colour gets quantiles in the legend, size gets plain linear positions.
    auto const m = resolve_color_mapping(s, 1, &values, color_map(ScaleKind::Quantile), &values, size);
    ASSERT_TRUE(m.legend.quantiles);
    EXPECT_EQ(m.legend.quantiles->size(), 101u);
    EXPECT_EQ(m.legend.approximate.has_value(), n == 2'000'000u) << n;
    if (m.legend.approximate) {
      EXPECT_EQ(*m.legend.approximate, "quantiles computed from a systematic 1-in-k sample");
    }
    // A Quantile size scale positions linearly over the finite range.
    EXPECT_EQ((*m.size_t)[999], 1.0f);
    EXPECT_FLOAT_EQ((*m.size_t)[333], 333.0f / 999.0f);
  }
}

TEST_F(MappingTest, CategoriesOtherRowAndNotes) {
  // Category c has 40 - c nodes; 820 nodes in all, then two without a value.
  std::vector<std::uint32_t> codes;
  // Sizes fall strictly, so rank equals code and no tie rule is involved. Codes come in runs:
  // nodes 0 to 39 have code 0, nodes 40 to 78 code 1, and the last valued node, n - 3, has code
  // 39.
  for (std::uint32_t c = 0; c < 40; ++c) codes.insert(codes.end(), 40 - c, c);
  codes.push_back(kNone);
  codes.push_back(kNone);
  auto const n = static_cast<std::uint32_t>(codes.size());
  Scene const s = scene(n);
  ColorMap map = color_map(ScaleKind::Auto);
  auto const m = resolve(s, categories(codes), map);
  EXPECT_EQ(m.legend.scale, "categorical");
  EXPECT_TRUE(m.categorical);
  EXPECT_FLOAT_EQ(m.glow, 0.6f);
  ASSERT_EQ(m.legend.categories.size(), 33u);
  EXPECT_EQ(m.legend.categories[0].label, "#0");
  EXPECT_EQ(m.legend.categories[0].count, 40u);
  EXPECT_EQ(m.legend.categories[32].label, "Other (8 categories)");
  // Codes 32 to 39 are rolled up, 36 nodes together.
  EXPECT_EQ(m.legend.categories[32].count, 8u + 7 + 6 + 5 + 4 + 3 + 2 + 1);
  // The roll-up row has no single code, so its entry is empty and category_codes still runs
  // parallel to categories.
  EXPECT_EQ(m.legend.category_codes[32], std::nullopt);
  EXPECT_EQ(m.legend.notes,
            (std::vector<std::string>{"40 categories: 32 in colour (largest first), 8 grouped as Other"}));
  EXPECT_EQ(m.legend.nulls, 2u);
  EXPECT_EQ(m.legend.aggregate_rule,
            "group color = dominant category; share of dominant category shown on inspection (not uniform membership)");
  EXPECT_EQ((*m.color_t)[0], 0.0f);
  EXPECT_EQ((*m.color_t)[40], 1.0f / 255);
  EXPECT_EQ((*m.color_t)[n - 3], 32.0f / 255);  // category 39, in Other
  EXPECT_TRUE(std::isnan((*m.color_t)[n - 1]));
  ASSERT_TRUE(m.category_info);
  // Codes rolled into Other keep their own count here, while their colour is the shared Other
  // entry.
  EXPECT_EQ(m.category_info->count_of_code.size(), 40u);
  EXPECT_EQ(m.category_info->color_of_code.at(39), pack_color_rgba8(m.palette[kOtherSlot]));

  // top_k 0 keeps one; 50 keeps twelve; the note names the scope.
  map.top_k = 0;
  // top_k is clamped: 0 becomes 1 and 50 becomes 12, and the legend adds the Other row to that.
  // The note on scope comes before the note on the number of categories.
  auto const top1 = resolve(s, categories(codes), map);
  EXPECT_EQ(top1.legend.categories.size(), 2u);
  EXPECT_EQ(top1.legend.notes[0], "the 1 largest overall; the rest grey");
  EXPECT_EQ(top1.legend.notes[1], "40 categories: 1 in colour (largest first), 39 grouped as Other");
  map.top_k = 50;
  // This view holds all the nodes, so the counts do not change; having a view is what turns
  // `overall` into `in view`.
  map.view = std::array<float, 4>{0, 0, 999, 999};
  auto const top12 = resolve(s, categories(codes), map);
  EXPECT_EQ(top12.legend.categories.size(), 13u);
  EXPECT_EQ(top12.legend.notes[0], "the 12 largest in view; the rest grey");
}

// Ranks categories by what the view shows and not by the whole scene. Code 5 is the largest with
// 50 nodes, but 5 of them are in view, so codes 3 and 4 take the two places and code 5 falls into
// Other.
TEST_F(MappingTest, CategoryViewColoursAndEmptyCells) {
  // Nodes 0..99 at x = 0..99, y = 0. Codes: 0-49 -> 5, 50-79 -> 3, 80-89 -> 4,
  // 90-94 -> 7, 95-99 none.
  std::vector<std::uint32_t> codes(100, kNone);
  for (int i = 0; i < 95; ++i) codes[i] = i < 50 ? 5 : i < 80 ? 3 : i < 90 ? 4 : 7;
  Scene const s = scene(100);
  std::vector<std::string> const labels{"a", "b", "c", "d", "e", "f", "g", "h"};
  ColorMap map = color_map(ScaleKind::Auto);
  map.top_k = 2;
  // The limits are inclusive: x = 45 to 49 gives the five nodes of code 5, and x = 80 to 89 the
  // ten of code 4. The view has no height and still meets the nodes on y = 0.
  map.view = std::array<float, 4>{45, 0, 89, 0};  // 5 nodes of code 5, 30 of code 3, 10 of code 4
  map.category_colors["e"] = {0, 0, 1};            // code 4, kept
  map.category_colors["h"] = {1, 0, 0};            // code 7, only outside the view
  auto const m = resolve(s, categories(codes, labels), map);
  EXPECT_EQ(category_labels(m.legend), (std::vector<std::string>{"d", "e", "Other (1 category)"}));
  EXPECT_EQ(m.legend.categories[0].count, 30u);
  EXPECT_EQ(m.legend.categories[1].color, (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(m.legend.categories[2].count, 5u);
  // Nulls are counted over the whole scene, as nodes 95 to 99 lie outside the view, while the
  // category counts cover the view.
  EXPECT_EQ(m.legend.nulls, 5u);
  // A code absent from the view has no count and no row, and the colour chosen for `h` does not
  // earn it a slot.
  EXPECT_EQ(m.category_info->count_of_code.count(7), 0u);
  EXPECT_EQ((*m.color_t)[60], 0.0f);
  EXPECT_EQ((*m.color_t)[85], 1.0f / 255);
  EXPECT_EQ((*m.color_t)[92], float(kOtherSlot) / 255);  // outside the view: Other
  EXPECT_TRUE(std::isnan((*m.color_t)[97]));
  for (std::size_t c = 0; c < s.spatial->cells.size(); ++c) {
    auto const& cell = s.spatial->cells[c];
    bool any = false;
    // A cell is a range of places in spatial->order, which holds the node indices, so codes must
    // be looked up through it and not by k.
    for (auto k = cell.node_start; k < cell.node_end; ++k) any |= codes[s.spatial->order[k]] != kNone;
    if (!any) {
      EXPECT_EQ(m.cell_colors[c], kEmptyGroupPacked);
      EXPECT_EQ(m.cell_shares[c], 0.0f);
    }
  }
  // The root holds every node: the Other slot (codes 5 and 7) dominates with 55 of 95.
  EXPECT_EQ(m.cell_colors[0], pack_color_rgba8(m.palette[kOtherSlot]));
  // Nodes without a value are left out of the share, which is 50 + 5 of 95 and not of 100. Cells
  // take in nodes outside the view as well, unlike the legend's counts.
  EXPECT_FLOAT_EQ(m.cell_shares[0], 55.0f / 95.0f);
  // A scene without any value: the empty-group colour and share 0.
  auto const none = resolve(scene(4), categories({kNone, kNone, kNone, kNone}), map);
  EXPECT_EQ(none.cell_colors, (std::vector<std::uint32_t>{kEmptyGroupPacked}));
  EXPECT_EQ(none.cell_shares, (std::vector<float>{0.0f}));
}

TEST_F(MappingTest, CategoryTiesAndExtraSlots) {
  // Codes 2 and 1 have three nodes each: the smaller code comes first.
  Scene const small = scene(7);
  // Code 0 is the smallest code but has one node and comes last, so count goes before code. Node 3
  // has code 1 and therefore slot 0.
  auto const tie = resolve(small, categories({2, 2, 2, 1, 1, 1, 0}), color_map(ScaleKind::Auto));
  EXPECT_EQ(tie.legend.category_codes,
            (std::vector<std::optional<std::uint32_t>>{1u, 2u, 0u}));
  EXPECT_EQ((*tie.color_t)[3], 0.0f);

  // 50 categories of 50 - c nodes: 32 kept; colours for the other 18 give 16
  // extra slots, the last two stay in Other.
  std::vector<std::uint32_t> codes;
  std::vector<std::string> labels;
  for (std::uint32_t c = 0; c < 50; ++c) {
    codes.insert(codes.end(), 50 - c, c);
    labels.push_back("c" + std::to_string(c));
  }
  Scene const s = scene(static_cast<std::uint32_t>(codes.size()));
  ColorMap map = color_map(ScaleKind::Auto);
  // Blue is c / 100, so a colour tells which category it belongs to: 0.32 is c32.
  for (std::uint32_t c = 32; c < 50; ++c) map.category_colors[labels[c]] = {0.5f, 0.25f, float(c) / 100};
  auto const m = resolve(s, categories(codes, labels), map);
  // Colours chosen for categories beyond the 32 largest earn extra slots, 16 at most, handed out
  // from the largest down; the Other row stays last.
  ASSERT_EQ(m.legend.categories.size(), 32u + 16 + 1);
  EXPECT_EQ(m.legend.categories[32].label, "c32");
  EXPECT_EQ(m.legend.categories[32].color, (Rgba{0.5f, 0.25f, 0.32f, 1}));
  EXPECT_EQ(m.legend.categories[47].label, "c47");
  EXPECT_EQ(m.legend.categories[48].label, "Other (2 categories)");
  EXPECT_EQ(m.legend.notes, (std::vector<std::string>{"50 categories: 48 in colour (largest first), 2 grouped as Other"}));
  EXPECT_EQ(m.palette[kFirstExtraSlot], (Rgba{0.5f, 0.25f, 0.32f, 1}));
  // c49 has a colour in the map too, but with the extra slots used up it gets the Other colour.
  EXPECT_EQ(m.category_info->color_of_code.at(49), pack_color_rgba8(m.palette[kOtherSlot]));
}

// A property's codes number its values as the node table first lists them.
// Listed the other way round, categories of one count keep their colour and
// legend row: ties go by the category's text (numbers in it as numbers).
TEST_F(MappingTest, CategoryTiesFollowTheTextNotTheTableOrder) {
  // Per node (by ID): conferences of 12, 12, 9, 9, 9 and 5 teams, interleaved.
  std::vector<std::string> team;
  std::vector<std::pair<std::string, int>> const sizes{{"SEC", 12}, {"Big Ten", 12}, {"Conference 10", 9},
                                                       {"Conference 9", 9}, {"Big East", 9}, {"Independents", 5}};
  // Round r adds a team to each conference with more than r of them, 56 in all. The first team met
  // is from SEC when read from the front and from Big Ten when read from the back, so the two
  // listings number the categories differently.
  for (int round = 0; round < 12; ++round)
    for (auto const& [name, n] : sizes)
      if (round < n) team.push_back(name);
  auto const n = static_cast<std::uint32_t>(team.size());
  // The codes and node order a table listed forwards, and one listed backwards, give.
  auto coded = [&](bool reversed) {
    // Numbers the labels as they are first met. When reversed, index k stands for team n - 1 - k,
    // so codes and node order both change while the grouping stays the same.
    std::vector<std::uint32_t> codes(n);
    std::vector<std::string> labels;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint32_t const v = reversed ? n - 1 - k : k;
      auto it = std::find(labels.begin(), labels.end(), team[v]);
      if (it == labels.end()) it = labels.insert(labels.end(), team[v]);
      codes[k] = static_cast<std::uint32_t>(it - labels.begin());
    }
    return categories(std::move(codes), std::move(labels));
  };
  Scene const s = scene(n);
  auto const forwards = resolve(s, coded(false), color_map(ScaleKind::Auto));
  auto const backwards = resolve(s, coded(true), color_map(ScaleKind::Auto));
  // Count goes first, then text. Among the nines, Conference 9 precedes Conference 10 because 9 <
  // 10 as numbers; compared character by character it would follow.
  std::vector<std::string> const rows{"Big Ten", "SEC", "Big East", "Conference 9", "Conference 10", "Independents"};
  EXPECT_EQ(category_labels(forwards.legend), rows);
  EXPECT_EQ(category_labels(backwards.legend), rows);
  for (std::size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(forwards.legend.categories[r].color, backwards.legend.categories[r].color) << rows[r];
  // Index v in one scene and n - 1 - v in the other are the same team, so the colour must follow
  // the team and not the index.
  for (std::uint32_t v = 0; v < n; ++v)
    EXPECT_EQ(node_color_at(forwards, v), node_color_at(backwards, n - 1 - v)) << "node " << v << " (" << team[v] << ")";
}

// Four communities are far below the limit of 32, so the minimum size alone sends some to Other:
// at 150,000 nodes the one of size 1, at 350,000 those of sizes 2 and 1.
TEST_F(MappingTest, PartitionMinimumSizeFollowsNodeCount) {
  struct Case {
    std::uint32_t n;
    std::string note;
  };
  for (auto const& [n, note] : std::vector<Case>{
           {150'000, "4 communities: 3 in colour (largest first), 1 grouped as Other (single nodes always are)"},
           {350'000, "4 communities: 2 in colour (largest first), 2 grouped as Other (those under 3 nodes always are)"},
       }) {
    // Communities of 5, 3, 2 and 1 nodes; everything else without a value.
    std::vector<std::uint32_t> codes(n, kNone);
    // The first 11 nodes get a community. The rest have no value and are there to raise the
    // scene's node count, which sets the minimum, without adding communities.
    std::uint32_t next = 0;
    for (std::uint32_t c = 0; c < 4; ++c)
      for (std::uint32_t k = 0; k < std::vector<std::uint32_t>{5, 3, 2, 1}[c]; ++k) codes[next++] = c;
    Scene const s = scene(n);
    auto const m = resolve(s, categories(codes, {}, true), color_map(ScaleKind::Auto));
    EXPECT_TRUE(m.legend.partition);
    ASSERT_FALSE(m.legend.notes.empty());
    EXPECT_EQ(m.legend.notes.back(), note);
    EXPECT_TRUE(m.legend.categories.back().label.starts_with("Other (")) << m.legend.categories.back().label;
    // The noun agrees with the number rolled up, and a partition says community where other
    // sources say category.
    EXPECT_TRUE(m.legend.categories.back().label.ends_with(n == 150'000 ? "1 community)" : "2 communities)"));
  }
}

// The simulation applies to finished colours: palette, legend and cells must each equal the plain
// mapping's colour passed through simulate_cvd once.
TEST_F(MappingTest, ColourVisionAndSizeSources) {
  Scene const s = scene(30);
  std::vector<std::uint32_t> codes(30);
  for (std::uint32_t i = 0; i < 30; ++i) codes[i] = i % 3;
  ColorMap map = color_map(ScaleKind::Auto);
  map.cvd_sim = Cvd::Deutan;
  SourceValues const cats = categories(codes);
  auto const plain = resolve_color_mapping(s, 1, &cats, color_map(ScaleKind::Auto), &cats, SizeMap{});
  auto const seen = resolve_color_mapping(s, 1, &cats, map, &cats, SizeMap{});
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(seen.palette[i], simulate_cvd(plain.palette[i], Cvd::Deutan));
  EXPECT_EQ(seen.legend.categories[0].color, simulate_cvd(plain.legend.categories[0].color, Cvd::Deutan));
  // Cells are simulated after packing: the expected value unpacks the 8-bit colour, red in the
  // lowest byte, simulates it and packs it again. Starting from the palette's floats would skip
  // one rounding and could differ by a step in a channel.
  EXPECT_EQ(seen.cell_colors[0],
            pack_color_rgba8(simulate_cvd(
                Rgba{float(plain.cell_colors[0] & 0xFF) / 255, float((plain.cell_colors[0] >> 8) & 0xFF) / 255,
                     float((plain.cell_colors[0] >> 16) & 0xFF) / 255, float(plain.cell_colors[0] >> 24) / 255},
                Cvd::Deutan)));
  // A categorical size source leaves every size position NaN.
  for (float t : *seen.size_t) EXPECT_TRUE(std::isnan(t));
}

// mark_of holds 0 for an unmarked node and slot + 1 for a marked one. Node 2 is in two marks and
// the earlier one in the list wins. Hidden marks take no slot but keep their legend row, so slot
// numbers and legend rows need not run parallel.
TEST_F(MappingTest, Marks) {
  Scene const s = scene(20);
  Style style = default_style();
  auto mark = [](std::string name, std::vector<std::string> ids, bool visible = true) {
    Mark m;
    m.name = std::move(name);
    m.nodes = make_members(std::move(ids));
    m.visible = visible;
    return m;
  };
  style.marks.push_back(mark("first", {"1", "2", "nope"}));
  style.marks.back().color = Rgb{1, 0, 0};
  // Size factors are held to the range 0.1 to 10: 50 becomes 10, and the 0.01 of the next mark
  // becomes 0.1.
  style.marks.back().size = 50;
  style.marks.push_back(mark("second", {"2", "3"}));
  style.marks.back().size = 0.01f;
  style.marks.push_back(mark("hidden", {"4"}, false));
  style.marks.push_back(mark("ghost", {"x", "y"}));
  // The dimming is clamped to 0 to 1: 1.5 gives 1, and the -0.2 set later gives 0.
  style.dim_unmarked = 1.5f;
  auto m = map_style(s, 1, style);
  ASSERT_TRUE(m) << m.error().display();
  std::vector<std::uint8_t> bytes(20, 0);
  bytes[1] = bytes[2] = 1;
  bytes[3] = 2;
  EXPECT_EQ(*m->mark_of, bytes);
  // Node 2 is listed once although two marks name it, and node 4 is absent because its mark is
  // hidden.
  EXPECT_EQ(*m->marked_nodes, (std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_EQ(m->mark_slots.size(), 3u);  // the hidden mark gets none; the ghost keeps its slot
  EXPECT_EQ(m->mark_slots[0].size_factor, 10.0f);
  EXPECT_TRUE(m->mark_slots[0].has_color);
  EXPECT_EQ(m->mark_slots[1].size_factor, 0.1f);
  EXPECT_FALSE(m->mark_slots[1].has_color);
  EXPECT_EQ(m->mark_slots[2].name, "ghost");
  ASSERT_EQ(m->legend.marks.size(), 4u);
  // `second` finds both its nodes but draws one, since node 2 went to `first`; `hidden` finds its
  // node and draws none; `ghost` has two missing IDs.
  auto counts = [](LegendMark const& l) { return std::array<std::uint64_t, 3>{l.present, l.missing, l.drawn}; };
  EXPECT_EQ(counts(m->legend.marks[0]), (std::array<std::uint64_t, 3>{2, 1, 2}));
  EXPECT_EQ(counts(m->legend.marks[1]), (std::array<std::uint64_t, 3>{2, 0, 1}));
  EXPECT_EQ(counts(m->legend.marks[2]), (std::array<std::uint64_t, 3>{1, 0, 0}));
  EXPECT_EQ(counts(m->legend.marks[3]), (std::array<std::uint64_t, 3>{0, 2, 0}));
  EXPECT_EQ(m->legend.marks[0].color, (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(m->unmarked_dim.load(), 1.0f);
  style.dim_unmarked = -0.2f;
  EXPECT_EQ(map_style(s, 1, style)->unmarked_dim.load(), 0.0f);

  // Only a mark without found members: no bytes drawn, no fading.
  Style ghost_only = default_style();
  ghost_only.marks.push_back(mark("ghost", {"x"}));
  ghost_only.dim_unmarked = 0.5f;
  auto g = map_style(s, 1, ghost_only);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->mark_of->empty());
  EXPECT_EQ(g->mark_slots.size(), 1u);
  // With no marked node the dimming is dropped; otherwise the 0.5 would fade the whole scene.
  EXPECT_EQ(g->unmarked_dim.load(), 0.0f);

  // 65 visible marks: 64 slots, the last draws nothing, one notice; 64 visible
  // among many hidden: no notice.
  Style many = default_style();
  // The IDs repeat after 20 because the scene has 20 nodes, so later marks share nodes with
  // earlier ones.
  for (int i = 0; i < 65; ++i) many.marks.push_back(mark("m" + std::to_string(i), {std::to_string(i % 20)}));
  many.marks[64].nodes = make_members({"19"});
  many.marks[19].nodes = make_members({"0"});
  auto sixty_five = map_style(s, 1, many);
  ASSERT_TRUE(sixty_five);
  EXPECT_EQ(sixty_five->mark_slots.size(), 64u);
  EXPECT_EQ(sixty_five->legend.marks[64].drawn, 0u);
  EXPECT_EQ(sixty_five->legend.notes, (std::vector<std::string>{"only the first 64 visible marks are drawn"}));
  many.marks[64].visible = false;
  // The limit counts visible marks: the list now has 75, of which 64 are visible, and no notice
  // appears.
  for (int i = 0; i < 10; ++i) many.marks.push_back(mark("h" + std::to_string(i), {"1"}, false));
  auto sixty_four = map_style(s, 1, many);
  ASSERT_TRUE(sixty_four);
  EXPECT_TRUE(sixty_four->legend.notes.empty());
}

// One thread and four must give the same result, so the comparisons are exact. The scene is built
// once outside the pools, which leaves the mapping as the part that varies.
TEST_F(MappingTest, SameMappingFromOneThreadAndMany) {
  std::uint32_t const n = 300'000;
  std::vector<double> rank(n);
  // The product wraps modulo 2^32, which is defined for unsigned numbers, and scatters
  // neighbouring indices. Exponents run from 0 to 9.99, so values reach about 21,800, and one node
  // in eleven has none.
  for (std::uint32_t i = 0; i < n; ++i) rank[i] = i % 11 == 0 ? kNan : std::exp(double((i * 2654435761u) % 1000) / 100);
  Scene const s = scene(n, rank);
  for (ScaleKind scale : {ScaleKind::Auto, ScaleKind::Quantile}) {
    Style style = default_style();
    style.color = color_map(scale);
    // No breaks are given, so Jenks has to work them out from the values; a difference there could
    // move nodes between classes and show in color_t.
    style.color.classes = Classes{ClassMethod::Jenks, 5, {}};
    style.size.source = MappingSource::property("rank");
    auto one = core::PrivatePool(1).run([&] { return map_style(s, 1, style); });
    auto many = core::PrivatePool(4).run([&] { return map_style(s, 1, style); });
    ASSERT_TRUE(one && many);
    EXPECT_EQ(bits(*one->color_t), bits(*many->color_t));
    EXPECT_EQ(bits(*one->size_t), bits(*many->size_t));
    EXPECT_EQ(one->cell_colors, many->cell_colors);
    ASSERT_TRUE(one->legend.stats && many->legend.stats);
    // Rounding makes a floating-point sum depend on the order of addition, so equality here needs
    // partial sums that do not follow the number of threads.
    EXPECT_EQ(one->legend.stats->mean, many->legend.stats->mean);
    EXPECT_EQ(one->legend.stats->hist, many->legend.stats->hist);
    EXPECT_EQ(one->legend.classes.size(), many->legend.classes.size());
  }
  std::vector<std::uint32_t> codes(n);
  // 45 codes are more than the 32 kept, so the Other roll-up takes part in the comparison.
  for (std::uint32_t i = 0; i < n; ++i) codes[i] = (i * 2654435761u) % 45;
  SourceValues const cats = categories(codes);
  auto one = core::PrivatePool(1).run([&] { return resolve(s, cats, color_map(ScaleKind::Auto)); });
  auto many = core::PrivatePool(4).run([&] { return resolve(s, cats, color_map(ScaleKind::Auto)); });
  EXPECT_EQ(bits(*one.color_t), bits(*many.color_t));
  EXPECT_EQ(one.cell_colors, many.cell_colors);
  EXPECT_EQ(one.cell_shares, many.cell_shares);
  EXPECT_EQ(category_labels(one.legend), category_labels(many.legend));
}

// A failing size source ends the whole mapping even though the default colour is uniform and needs
// no source; the message is the one load_source_values gives for an unknown property.
TEST_F(MappingTest, SourceErrorsEndTheMapping) {
  Scene const s = scene(5);
  Style style = default_style();
  style.size.source = MappingSource::property("missing");
  auto m = map_style(s, 1, style);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().display(), "validation error: no node property `missing`");
}

}  // namespace
}  // namespace orbel::render
