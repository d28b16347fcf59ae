// Properties of the view record writers on random finite records, and the
// same texts checked by Python's json module.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/random.hpp"
#include "render/style.hpp"
#include "viewmodel/composition.hpp"
#include "viewmodel/saved_view.hpp"
#include "test_paths.hpp"

namespace orbel::viewmodel {
namespace {

// Draws repeatable random view records from a seeded generator and checks that their JSON texts
// survive a round trip, write stably and are read by outside programs. The draws share one random
// state, so records depend on the seed and on the order of calls: adding or moving a draw changes
// later records. Small draws build up to a style and then a whole view, with empty texts and
// absent parts among them. The first test stays in memory, while the other two hand a temporary
// file to python3 or jq and judge what is printed.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  std::uint64_t below(std::uint64_t n) { return rng_.below(n); }
  bool coin() { return below(2) == 1; }
  // Draws run from 0 to 2000000, which become -1000 to 1000 and, after the factor, about -370 to
  // 370. Draw 1500000 gives 500 and then about 185.
  float f32() { return static_cast<float>(static_cast<double>(below(2000001)) / 1000.0 - 1000.0) * 0.37f; }
  // The shift keeps 53 bits, which a double holds exactly; dividing by 2 to the power 53 gives 0
  // up to but not including 1, so results run from -500000 to just below 500000.
  double f64() { return (static_cast<double>(rng_.next() >> 11) / 9007199254740992.0 - 0.5) * 1e6; }
  render::Rgb rgb() { return {f32(), f32(), f32()}; }
  // Texts with quotes, escapes, control characters and multi-byte letters.
  std::string text() {
    static const char* const kPieces[] = {"a", "Z", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", " ", "é", "中", "😀",
                                          "\x7f", "layout:", "0"};
    std::string s;
    // Zero to five pieces are joined, so a text can be empty and two draws can be equal.
    const auto n = below(6);
    for (std::uint64_t i = 0; i < n; ++i) s += kPieces[below(std::size(kPieces))];
    return s;
  }
  // The enumerators of E must count up from 0 and n must not exceed their number, or the cast
  // yields a value without a name.
  template <class E>
  E pick(std::uint64_t n) {
    return static_cast<E>(below(n));
  }
  render::MappingSource source() {
    switch (below(5)) {
      case 0: return render::MappingSource::none();
      case 1: return render::MappingSource::property(text());
      case 2: return render::MappingSource::analysis(text());
      case 3: return render::MappingSource::in_degree();
      default: return render::MappingSource::out_degree();
    }
  }
  render::Style style() {
    render::Style s;
    auto& c = s.color;
    c.source = source();
    c.scale = pick<render::ScaleKind>(5);
    c.palette = pick<render::Palette>(9);
    if (coin()) c.domain = std::pair{f64(), f64()};
    c.categorical = coin();
    c.group_rule = pick<render::GroupRule>(2);
    if (coin()) c.top_k = static_cast<std::uint32_t>(rng_.next());
    if (coin()) c.cvd_sim = pick<render::Cvd>(3);
    // The count is drawn apart from the breaks, which are up to three copies of one number, so the
    // two need not agree.
    if (coin()) c.classes = render::Classes{pick<render::ClassMethod>(4), static_cast<std::uint32_t>(below(20)),
                                            std::vector<double>(below(4), f64())};
    // Equal texts share one key, so the map can end up with fewer entries than draws.
    for (auto n = below(3); n > 0; --n) c.category_colors[text()] = rgb();
    for (auto n = below(4); n > 0; --n) c.class_colors[static_cast<std::uint32_t>(rng_.next())] = rgb();
    s.size = render::SizeMap{source(), pick<render::ScaleKind>(5), f32(), f32()};
    s.base_node_px = f32();
    s.edge_px = f32();
    s.edge_alpha = f32();
    s.show_edges = coin();
    s.show_arrows = coin();
    s.show_labels = coin();
    if (coin()) s.label_field = text();
    s.taper = coin();
    s.edge_norm = pick<render::EdgeNorm>(3);
    s.crossing_dim = coin();
    s.contours = coin();
    s.meta_graph = coin();
    s.composite = coin();
    s.bundle = coin();
    s.node_color = rgb();
    if (coin()) s.edge_color = rgb();
    for (auto n = below(3); n > 0; --n) {
      std::vector<std::string> ids(below(4));
      for (auto& id : ids) id = text();
      s.marks.push_back(render::Mark{text(), coin() ? std::optional(rgb()) : std::nullopt, f32(), coin(), coin(),
                                     render::make_members(std::move(ids))});
    }
    s.dim_unmarked = f32();
    return s;
  }
  SavedView view() {
    SavedView v;
    v.dataset_id = text();
    if (coin()) v.camera = render::Camera{{f64(), f64()}, f64()};
    v.style = style();
    for (auto n = below(3); n > 0; --n)
      v.filters.push_back({{pick<render::Field::Kind>(4), text()}, pick<render::PredicateOp>(9), text()});
    // Fields of a degree kind get an empty name, so the comparison of whole records does not hang
    // on a name drawn for them.
    for (auto& f : v.filters)
      if (f.field.kind == render::Field::Kind::InDegree || f.field.kind == render::Field::Kind::OutDegree)
        f.field.name.clear();
    if (coin()) v.selected_node = text();
    if (coin()) v.layout = text();
    // The start can be any 64-bit value, negative ones included; most lie beyond 2 to the power
    // 53, where a detour through double would lose digits.
    if (coin()) v.edges.window = render::TimeWindow{static_cast<std::int64_t>(rng_.next()), 5};
    if (coin()) v.edges.baseline = render::TimeWindow{-3, static_cast<std::int64_t>(rng_.next() >> 1)};
    if (coin()) v.edges.types = std::vector<std::string>(below(3), text());
    for (auto n = below(3); n > 0; --n) v.fingerprints[text()] = text();
    v.orbel_version = text();
    return v;
  }

 private:
  core::Xoshiro256 rng_;
};

TEST(ViewRecordProperties, RandomViewsRoundTripAndWriteStably) {
  Gen g(20260101);
  for (int i = 0; i < 200; ++i) {
    const SavedView v = g.view();
    SCOPED_TRACE(i);
    // A non-finite float would be written as null and fail the read below, so the generator's
    // output is checked first.
    ASSERT_EQ(first_non_finite(v), std::nullopt);
    const std::string pretty = json::write_pretty(v).value();
    auto back = json::read<SavedView>(pretty);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, v);
    EXPECT_EQ(json::write_pretty(*back).value(), pretty);
    // Compact text is byte-stable, also for a copy built apart.
    SavedView copy = v;
    EXPECT_EQ(json::write_compact(copy.style).value(), json::write_compact(v.style).value());
    // The value tree gives the record back, and so does the tree's own text.
    const json::Value tree = json::to_value(v);
    EXPECT_EQ(json::from_value<SavedView>(tree).value(), v);
    EXPECT_EQ(json::read<SavedView>(json::write_compact(tree).value()).value(), v);
  }
}

// Blocks for the peer script: "<kind> <length>\n<text>".
void add_block(std::string& out, std::string_view kind, const std::string& text) {
  // The length counts bytes and lets a reader cut out texts that hold newlines themselves. Kind
  // "doc" with text "{}" appends "doc 2", a newline and "{}", and the next header follows
  // directly.
  out += std::string(kind) + " " + std::to_string(text.size()) + "\n" + text;
}

std::filesystem::path source_dir() {
  // The environment variable, when set, wins over the path compiled in.
  if (auto const* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

TEST(ViewRecordProperties, PythonJsonReadsEveryTextAlike) {
  if (std::system("/usr/bin/python3 -c 'import json' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 is missing (scripts/install-deps.sh)";
  Gen g(7);
  std::string input;
  for (int i = 0; i < 100; ++i) {
    const SavedView v = g.view();
    add_block(input, "doc", json::write_pretty(v).value());
    add_block(input, "doc", json::write_compact(v).value());
    add_block(input, "doc", json::write_pretty(json::to_value(v)).value());
    add_block(input, "str", json::write_compact(g.text()).value());
    Composition c;
    c.style = v.style;
    c.scope.filters = v.filters;
    c.fingerprints = v.fingerprints;
    c.name = g.text();
    add_block(input, "doc", composition_to_compact_json(c).value());
  }
  const auto in = std::filesystem::temp_directory_path() / ("orbel-viewmodel-" + std::to_string(::getpid()) + ".txt");
  // The unnamed stream closes at the end of this statement, so the whole text is on disk before
  // the script starts.
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd = "/usr/bin/python3 '" + (source_dir() / "tests/viewmodel/peers/check_texts.py").string() +
                          "' '" + in.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    ::pclose(p);
  }
  std::filesystem::remove(in);
  // Each of the 100 rounds adds four "doc" blocks and one "str" block, which makes 500. If the
  // script cannot start, the output stays empty and fails here.
  EXPECT_EQ(out, "ok 500\n");
}

// Returns what the command prints on standard output. The exit status is dropped, and a command
// that cannot be started gives an empty string.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    ::pclose(p);
  }
  return out;
}

// Value-tree printouts already hold their keys sorted: jq with and without
// sorting prints them alike.
TEST(ViewRecordProperties, JqSortsValueTreePrintoutsNoFurther) {
  if (std::system("command -v jq > /dev/null 2>&1") != 0) GTEST_SKIP() << "jq is missing (scripts/install-deps.sh)";
  Gen g(11);
  const auto file = std::filesystem::temp_directory_path() / ("orbel-viewmodel-jq-" + std::to_string(::getpid()) + ".json");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    std::ofstream(file, std::ios::binary) << json::write_pretty(json::to_value(g.view())).value();
    const std::string sorted = run("jq -S . '" + file.string() + "'");
    // Without this check, two failed jq runs would both give empty text and compare as equal.
    EXPECT_FALSE(sorted.empty());
    EXPECT_EQ(sorted, run("jq . '" + file.string() + "'"));
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace orbel::viewmodel
