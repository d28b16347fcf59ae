// The headless view: camera resolution, script commands applied to a view
// (or skipped), view files and the default view of a bundle.

#include "cli/headless/headless_view.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/headless/prepare.hpp"
#include "headless_fixture.hpp"
#include "layout/packing.hpp"
#include "render/source.hpp"
#include "script/parser.hpp"

namespace orbel::cli::headless {
namespace {

namespace fs = std::filesystem;
// As a relative camera's centre, NaN asks for the fitted centre; as a zoom or an absolute centre
// it is refused. NaN also compares unequal to itself, which is why cameras are compared as text
// below.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

// Gives equal text for equal cameras even when a centre is NaN, since NaN prints as a word, while
// comparing the numbers would report a difference. The fit and relative cases must be ruled out
// first, because std::get throws when the variant holds another camera.
std::string camera_text(CameraSetting const& c) {
  if (std::holds_alternative<FitCamera>(c)) return "fit";
  if (auto const* r = std::get_if<RelativeCamera>(&c))
    return fmt::format("relative ({}, {}) x{}", r->center[0], r->center[1], r->factor);
  auto const& a = std::get<AbsoluteCamera>(c);
  return fmt::format("absolute ({}, {}) zoom {}", a.center[0], a.center[1], a.zoom);
}

// Each row resolves one camera setting on a 1000 x 1000 canvas. A relative factor multiplies the
// fitted zoom, so 4.6 with factor 0.5 gives 2.3. An absolute setting skips the fit and only has
// its numbers checked. With every x NaN, the bounds run from +inf to -inf, their midpoint is NaN,
// and the centre check refuses it.
TEST(HeadlessCamera, Resolution) {
  struct Case {
    char const* what;
    // Minimum x, minimum y, maximum x, maximum y, in layout units.
    render::Rect bounds;
    CameraSetting setting;
    std::string result;  // "(cx, cy) zoom z" or the error
    // Right and bottom extent in pixels of the area taken at the top left; the default covers
    // nothing. Worked row: a 400 x 100 corner leaves a strip 1000 x 900 below or 600 x 1000
    // beside. The 200 x 100 layout gets 5 px per unit below and 3 beside, so below wins, at 5 *
    // 0.92 = 4.6. The strip's centre lies 50 px under the canvas centre, so the camera's y rises
    // by 50 / 4.6, from 50 to about 60.87.
    CoveredCorner covered{};
  } const cases[] = {
      // 200 x 100 units on 1000 x 1000 pixels: the width limits, 1000 / 200 * 0.92.
      {"fit", {0, 0, 200, 100}, FitCamera{}, "(100, 50) zoom 4.6000000000000005"},
      {"relative with a NaN centre takes the fitted one", {0, 0, 200, 100}, RelativeCamera{{kNan, 7}, 2},
       "(100, 50) zoom 9.200000000000001"},
      {"relative keeps its centre", {0, 0, 200, 100}, RelativeCamera{{3, 4}, 0.5}, "(3, 4) zoom 2.3000000000000003"},
      {"absolute as it is", {0, 0, 200, 100}, AbsoluteCamera{{-1, 2}, 7}, "(-1, 2) zoom 7"},
      {"all nodes at one point: extent 0.001", {5, 5, 5, 5}, FitCamera{}, "(5, 5) zoom 919999.9563023469"},
      {"zero factor", {0, 0, 1, 1}, RelativeCamera{{kNan, kNan}, 0}, "zoom must be a positive number, not 0"},
      {"negative zoom", {0, 0, 1, 1}, AbsoluteCamera{{0, 0}, -2}, "zoom must be a positive number, not -2"},
      {"NaN zoom", {0, 0, 1, 1}, AbsoluteCamera{{0, 0}, kNan}, "zoom must be a positive number, not NaN"},
      {"every x NaN: bounds +inf and -inf", {kInfF, 0, -kInfF, 1}, FitCamera{},
       "camera centre must be finite, not (NaN, 0.5)"},
      {"absolute centre not finite", {0, 0, 1, 1}, AbsoluteCamera{{kNanF, 1}, 1},
       "camera centre must be finite, not (NaN, 1)"},
      // A legend corner: the bounds go into the larger free strip, centred in it.
      {"wide layout below a 400 x 100 corner: same zoom, moved down 50 px", {0, 0, 200, 100}, FitCamera{},
       "(100, 60.869565217391305) zoom 4.6000000000000005", {400, 100}},
      {"beside a 100 x 800 corner: 900 px of width", {0, 0, 200, 100}, FitCamera{},
       "(87.92270531400966, 50) zoom 4.140000000000001", {100, 800}},
      {"relative scales the fit that leaves the corner free", {0, 0, 200, 100}, RelativeCamera{{kNan, kNan}, 2},
       "(100, 60.869565217391305) zoom 9.200000000000001", {400, 100}},
      {"absolute ignores the corner", {0, 0, 200, 100}, AbsoluteCamera{{-1, 2}, 7}, "(-1, 2) zoom 7", {400, 100}},
      {"a corner covering the canvas leaves the plain fit", {0, 0, 200, 100}, FitCamera{},
       "(100, 50) zoom 4.6000000000000005", {1000, 1000}},
  };
  for (auto const& c : cases) {
    auto r = resolve_camera(c.bounds, {1000, 1000}, c.setting, c.covered);
    // Success and failure go into one string, so a row that should fail but resolves shows its
    // camera in the message. Doubles print with enough digits to be read back exactly, so the
    // expected texts pin the last bit, as in 4.6000000000000005.
    std::string got = r ? fmt::format("({}, {}) zoom {}", r->center[0], r->center[1], r->zoom) : r.error().text();
    EXPECT_EQ(got, c.result) << c.what;
  }
}

// Three nodes at known places in one bundle, built once per suite because building writes files.
// The commands under test change a HeadlessView in memory, so the tests can share the bundle.
// ViewFiles inherits this and gets its own build, as the set-up runs again for that suite.
class HeadlessCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Suite-level state has to be static, and pointers let the folder be created at set-up and
    // deleted at tear-down instead of at program start and exit.
    dir_ = new store::testing::ScratchDir();
    testing::DrawFixture f;
    f.party = {"a", "b", "c"};
    f.positions = {{0, 0}, {10, 0}, {0, 10}};
    root_ = new fs::path(testing::build_draw_bundle(dir_->path() / "b", f));
  }
  static void TearDownTestSuite() {
    delete root_;
    delete dir_;
  }
  static inline store::testing::ScratchDir* dir_ = nullptr;
  static inline fs::path* root_ = nullptr;
};

// Each row starts from a default view, applies `start`, then runs the command, and the outcome
// must equal the same start view after `expect`. A failing command must leave the view as it was,
// so those rows use `none` for the expected edit.
TEST_F(HeadlessCommands, EachCommandChangesTheViewOrFails) {
  using script::ScriptCommand;
  using Edit = std::function<void(HeadlessView&)>;
  // Serves both as an empty start and as the expectation that nothing changes.
  auto none = [](HeadlessView&) {};
  // Zooming multiplies whichever number the camera holds: absolute zoom 4 becomes 8 and relative
  // factor 2 becomes 4. Centring differs: from this absolute camera it yields a relative one with
  // factor 1, dropping the zoom of 4, while from a relative camera the factor stays.
  auto absolute = [](HeadlessView& v) { v.camera = AbsoluteCamera{{5, 5}, 4}; };
  auto relative = [](HeadlessView& v) { v.camera = RelativeCamera{{1, 1}, 2}; };
  struct Case {
    // Text goes through the script parser and may hold several commands, one per line. A
    // ready-made command goes straight to the apply step, which lets a row hand it a name such as
    // `Log` without the parser having a say.
    std::variant<char const*, ScriptCommand> command;
    Edit start;
    Edit expect;             // applied to the start view
    char const* error = "";  // non-empty: the command fails and the view stays
  };
  // Rows worth knowing before changing a command: two zooms on a fitted camera multiply to factor
  // 6 and keep the NaN centre. Top-k is held within 1 to 12, so 50 gives 12 and 0 gives 1, while
  // `off` clears it. Names are case-sensitive: `Log` and `Magma` fail, but the edge norm `Length`
  // gives no norm instead of an error. `wait` changes nothing and is not listed as skipped, unlike
  // `select` or `undo`.
  std::vector<Case> const cases = {
      {"look 1 2 3", none, [](HeadlessView& v) { v.camera = RelativeCamera{{1, 2}, 3}; }},
      {"zoom 2\nzoom 3", none, [](HeadlessView& v) { v.camera = RelativeCamera{{kNan, kNan}, 6}; }},
      {"zoom 2", absolute, [](HeadlessView& v) { v.camera = AbsoluteCamera{{5, 5}, 8}; }},
      {"zoom 2", relative, [](HeadlessView& v) { v.camera = RelativeCamera{{1, 1}, 4}; }},
      {"center n1", absolute, [](HeadlessView& v) { v.camera = RelativeCamera{{10, 0}, 1}; }},
      {"center n2", relative, [](HeadlessView& v) { v.camera = RelativeCamera{{0, 10}, 2}; }},
      {"center nope", none, none, "no node `nope`"},
      {"fit", relative, [](HeadlessView& v) { v.camera = FitCamera{}; }},
      {"color analysis:leiden", none,
       [](HeadlessView& v) { v.style.color.source = render::MappingSource::analysis("leiden"); }},
      // The fixture is undirected: a direction reads as its one degree, and
      // the report says so.
      {"size in-degree", none,
       [](HeadlessView& v) {
         // The source itself is replaced by the plain degree, so the view no longer holds the
         // direction; only the note keeps what was asked for.
         v.style.size.source = render::MappingSource::degree();
         v.notes = {"size in-degree: the dataset is undirected, so this reads the degree"};
       }},
      {"filter outdeg >= 2", none,
       [](HeadlessView& v) {
         // The value stays text in the predicate, so it is the string "2" here and not a number.
         v.filters.push_back({{render::Field::Kind::Degree, {}}, render::PredicateOp::Ge, "2"});
         v.notes = {"filter outdeg >= 2: the dataset is undirected, so this reads the degree"};
       }},
      {"scale lin", none, [](HeadlessView& v) { v.style.color.scale = render::ScaleKind::Linear; }},
      {"scale linear", none, [](HeadlessView& v) { v.style.color.scale = render::ScaleKind::Linear; }},
      {"size-scale quantile", none, [](HeadlessView& v) { v.style.size.scale = render::ScaleKind::Quantile; }},
      {script::ScaleCommand{"Log"}, none, none, "unknown scale `Log`"},
      {script::SizeScaleCommand{"cube"}, none, none, "unknown scale `cube`"},
      {"palette magma", none, [](HeadlessView& v) { v.style.color.palette = render::Palette::Magma; }},
      {script::PaletteCommand{"Magma"}, none, none, "unknown palette `Magma`"},
      {"groups max", none, [](HeadlessView& v) { v.style.color.group_rule = render::GroupRule::Max; }},
      {script::GroupsCommand{"median"}, none, none, "unknown rule `median`"},
      {"domain 0 10", none, [](HeadlessView& v) { v.style.color.domain = std::pair{0.0, 10.0}; }},
      {"hide edges\nhide crossing-dim\nshow labels", none,
       [](HeadlessView& v) {
         // Three lines of script edit one view in turn, so a later command must not reset what an
         // earlier one set.
         v.style.show_edges = false;
         v.style.crossing_dim = false;
         v.style.show_labels = true;
       }},
      {"hide labels", [](HeadlessView& v) { v.style.show_labels = true; },
       [](HeadlessView& v) { v.style.show_labels = false; }},
      {"hide charts\nshow contours", none,
       [](HeadlessView& v) { v.skipped = {"show Charts (interactive layer)", "show Contours (interactive layer)"}; }},
      {"show meta-graph\nhide bundling", none, [](HeadlessView& v) { v.skipped = {"show meta-graph", "hide bundling"}; }},
      {"node-px 6\nsize-range 2 30\nedge-width 2\nedge-alpha 0.5", none,
       [](HeadlessView& v) {
         v.style.base_node_px = 6;
         v.style.size.min_px = 2;
         v.style.size.max_px = 30;
         v.style.edge_px = 2;
         v.style.edge_alpha = 0.5f;
       }},
      {"edge-norm out-degree", none,
       [](HeadlessView& v) {
         // Unlike the size and filter rows, the view keeps the direction that was asked for, and
         // the note alone tells that the degree is read.
         v.style.edge_norm = render::EdgeNorm::OutDegree;
         v.notes = {"edge-norm out-degree: the dataset is undirected, so this reads the degree"};
       }},
      {script::EdgeNormCommand{"Length"}, [](HeadlessView& v) { v.style.edge_norm = render::EdgeNorm::Length; },
       [](HeadlessView& v) { v.style.edge_norm = render::EdgeNorm::None; }},
      {"top-k 50", none, [](HeadlessView& v) { v.style.color.top_k = 12; }},
      {"top-k 0", none, [](HeadlessView& v) { v.style.color.top_k = 1; }},
      {"top-k off", [](HeadlessView& v) { v.style.color.top_k = 3; }, [](HeadlessView& v) { v.style.color.top_k.reset(); }},
      {"cvd-sim deutan", none, [](HeadlessView& v) { v.style.color.cvd_sim = render::Cvd::Deutan; }},
      {"cvd-sim none", [](HeadlessView& v) { v.style.color.cvd_sim = render::Cvd::Protan; },
       [](HeadlessView& v) { v.style.color.cvd_sim.reset(); }},
      {script::CvdSimCommand{"achromat"}, none, none, "unknown colour vision"},
      {"classes quantile 4", none,
       [](HeadlessView& v) { v.style.color.classes = render::Classes{render::ClassMethod::Quantile, 4, {}}; }},
      {script::ClassesCommand{script::ClassMethod{"kmeans", 3}}, none, none, "unknown class method `kmeans`"},
      {ScriptCommand{script::WindowCommand{script::TimeRange{1, 5}}}, none,
       [](HeadlessView& v) { v.edges.window = render::TimeWindow{1, 5}; }},
      {ScriptCommand{script::BaselineCommand{script::TimeRange{2, 3}}}, none,
       [](HeadlessView& v) { v.edges.baseline = render::TimeWindow{2, 3}; }},
      {ScriptCommand{script::EdgeTypesCommand{std::vector<std::string>{"x", "y"}}}, none,
       [](HeadlessView& v) { v.edges.types = std::vector<std::string>{"x", "y"}; }},
      {"filter analysis:pagerank >= 0.5", none,
       [](HeadlessView& v) {
         // The `analysis:` prefix selects the kind of field and is cut off, leaving the bare
         // result name.
         v.filters.push_back({{render::Field::Kind::Analysis, "pagerank"}, render::PredicateOp::Ge, "0.5"});
       }},
      {ScriptCommand{script::FilterCommand{"age", "~", "3"}}, none, none, "unknown operator `~`"},
      {"clear filters", [](HeadlessView& v) { v.filters.push_back({}); }, [](HeadlessView& v) { v.filters.clear(); }},
      {"clear all", none, [](HeadlessView& v) { v.skipped = {"clear all"}; }},
      {"layout other", none, [](HeadlessView& v) { v.layout = "other"; }},
      {"wait 100", none, none},
      {"select n1\nsearch foo bar\nundo", none,
       [](HeadlessView& v) { v.skipped = {"select n1", "search \"foo bar\"", "undo"}; }},
      {"node-color #ff0000", none, [](HeadlessView& v) { v.style.node_color = {1, 0, 0}; }},
      {"mark-remove nosuch", none, none, "mark-remove nosuch: no mark `nosuch`"},
  };
  auto ds = render::testing::open_bundle(*root_);
  ASSERT_TRUE(ds);
  // The same coordinates as in the fixture, handed over beside the dataset. `center n1` looks up
  // the node's row and reads its position here, which gives (10, 0).
  std::vector<std::array<float, 2>> const positions{{0, 0}, {10, 0}, {0, 10}};
  for (auto const& c : cases) {
    std::vector<ScriptCommand> commands;
    std::string label;
    if (auto const* text = std::get_if<char const*>(&c.command)) {
      label = *text;
      auto parsed = script::parse_script(*text);
      ASSERT_TRUE(parsed) << label << ": " << parsed.error().display();
      commands = std::move(*parsed);
    } else {
      commands = {std::get<ScriptCommand>(c.command)};
      // A ready-made command has no text, so failures name it by its index in the variant.
      label = "command " + std::to_string(commands[0].index());
    }
    HeadlessView view;
    c.start(view);
    // Copied after the start edit and before any command, so both views share the same starting
    // point.
    HeadlessView expected = view;
    c.expect(expected);
    std::string error;
    for (auto const& command : commands) {
      // `**&ds` is the same as `*ds`: the address-of and one dereference cancel out.
      auto applied = apply_headless_command(view, **&ds, std::span<const std::array<float, 2>>(positions), command);
      if (!applied) {
        error = applied.error().text();
        // Later commands are not applied after a failure, so the view can be compared as the
        // failing command left it.
        break;
      }
    }
    // An unexpected failure shows up here as well, because a row that should succeed expects the
    // empty text.
    EXPECT_EQ(error, c.error) << label;
    EXPECT_EQ(camera_text(view.camera), camera_text(expected.camera)) << label;
    // The cameras were just compared as text. Both are now set to the same value, since a NaN
    // centre would make otherwise equal views differ in the comparison that follows.
    view.camera = expected.camera = FitCamera{};
    EXPECT_EQ(view, expected) << label;
  }
}

// Without positions, `center` fails even for a node that exists, while `select` does not need them
// and is merely listed as skipped.
TEST_F(HeadlessCommands, CenterNeedsALayoutAndThousandsOfSelectsAreListed) {
  auto ds = render::testing::open_bundle(*root_);
  HeadlessView view;
  auto r = apply_headless_command(view, *ds, std::nullopt, script::CenterCommand{"n1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no layout");
  // Repeats are neither merged nor cut off: a thousand equal commands must leave a thousand
  // entries.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(apply_headless_command(view, *ds, std::nullopt, script::SelectCommand{"n0"}));
  EXPECT_EQ(view.skipped.size(), 1000u);
  EXPECT_EQ(view.skipped.back(), "select n0");
  // Giving a default view the same skipped list and comparing shows that the selects touched
  // nothing else.
  HeadlessView fresh;
  fresh.skipped = view.skipped;
  EXPECT_EQ(view, fresh);
}

// Adds a way to write view files into the scratch folder of the shared bundle. The tests of this
// suite share that folder, so a reused name would overwrite an earlier file.
class ViewFiles : public HeadlessCommands {
 protected:
  fs::path write(std::string const& name, std::string const& text) {
    fs::path p = dir_->path() / name;
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before the path is returned for loading.
    std::ofstream(p) << text;
    return p;
  }
};

// A key that is absent leaves its part of the view at the default, and an unknown key such as
// `extra` is passed over, so a partial file is a valid view.
TEST_F(ViewFiles, KeysAreReadOneByOne) {
  HeadlessView defaults;
  {  // camera only: default style, absolute camera
    auto v = load_view_file(write("camera.json", R"({"camera": {"center": [1.5, -2], "zoom": 3}, "extra": [1, 2]})"));
    ASSERT_TRUE(v) << v.error().text();
    // A camera in a file is read as absolute: its zoom is taken as given, not as a factor on the
    // fit.
    EXPECT_EQ(camera_text(v->camera), "absolute (1.5, -2) zoom 3");
    EXPECT_EQ(v->style, defaults.style);
  }
  {  // a layout that is not a string is ignored; a null camera counts as absent
    auto v = load_view_file(write("numeric.json", R"({"layout": 3, "camera": null})"));
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v, defaults);
  }
  {
    auto v = load_view_file(write("named.json", R"({"layout": "snap-tfdp", "filters": []})"));
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->layout, "snap-tfdp");
    EXPECT_TRUE(v->filters.empty());
  }
  {  // a JSON array is the default view, without community colouring
    auto v = load_view_file(write("array.json", "[1, 2]"));
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v, defaults);
  }
  {
    auto v = load_view_file(write("filters.json",
                                  R"({"filters": [{"field": {"Prop": "age"}, "op": "Ge", "value": "3"}]})"));
    ASSERT_TRUE(v) << v.error().text();
    ASSERT_EQ(v->filters.size(), 1u);
    // The field is an object whose single key names the kind and whose value names the property.
    // The operator is written by its enumerator name, `Ge`, not as the `>=` of the script
    // language.
    EXPECT_EQ(v->filters[0], (render::Predicate{{render::Field::Kind::Prop, "age"}, render::PredicateOp::Ge, "3"}));
  }
}

// The counterpart of the lenient cases: a null camera counts as absent but null filters are an
// error, and a layout of the wrong type is ignored while a style of the wrong type is not.
TEST_F(ViewFiles, KeysThatDoNotFitFailUnderThePath) {
  for (auto const& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"filters-object.json", R"({"filters": {}})"},
           {"filters-null.json", R"({"filters": null})"},
           {"camera-text.json", R"({"camera": "near"})"},
           {"style-number.json", R"({"style": 4})"},
           {"edges-array.json", R"({"edges": [1]})"},
           {"broken.json", R"({"camera": )"},
       }) {
    fs::path const p = write(name, text);
    auto v = load_view_file(p);
    ASSERT_FALSE(v) << name;
    // The full report is searched, not just the error's own text, so the path may come from any
    // level of context around the cause.
    EXPECT_NE(error_report(v.error()).find(p.string()), std::string::npos) << name << ": " << error_report(v.error());
  }
  // A file that was asked for by path and does not exist is an error and does not fall back to the
  // default view.
  auto missing = load_view_file(dir_->path() / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(error_report(missing.error()).find("missing.json"), std::string::npos);
}

// The steps build on one bundle and their order matters: each adds something that must take
// precedence over what was there before, from no partition to louvain, to leiden, to a stored
// default view.
TEST(DefaultView, ColouredByLeidenElseLouvainElseDefaultFile) {
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  f.party = {"a", "b"};
  f.positions = {{0, 0}, {1, 1}};
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", f);
  auto plain = load_default_view(root);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(*plain, HeadlessView{});
  testing::store_partition(root, "louvain", {0, 1});
  EXPECT_EQ(load_default_view(root)->style.color.source, render::MappingSource::analysis("louvain"));
  // These labels put both nodes into one community, against two for louvain. Leiden still wins, so
  // the choice goes by the result's name and not by how much it divides the graph.
  testing::store_partition(root, "leiden", {0, 0});
  EXPECT_EQ(load_default_view(root)->style.color.source, render::MappingSource::analysis("leiden"));

  fs::create_directories(root / "views" / "default.json");  // a folder is not a view file
  EXPECT_EQ(load_default_view(root)->style.color.source, render::MappingSource::analysis("leiden"));
  // The folder has to go first, since a file of the same name cannot be created while it exists.
  // It is empty, so a plain remove is enough.
  fs::remove(root / "views" / "default.json");
  std::ofstream(root / "views" / "default.json") << R"({"layout": "mine"})";
  auto from_file = load_default_view(root);
  ASSERT_TRUE(from_file) << from_file.error().text();
  EXPECT_EQ(from_file->layout, "mine");
  // A stored file replaces the automatic colouring altogether: it names no colour source, so there
  // is none, although both partitions are still in the bundle.
  EXPECT_EQ(from_file->style.color.source, render::MappingSource::none());
}


// The render's own fit of a default picture, beside a legend of as many
// categories as it lists, shows at least the pixels per unit of the larger
// strip the legend leaves whole (over the whole canvas where the layout
// leaves the legend's corner free).
TEST(PrepareView, TheDefaultFitShowsAtLeastTheStripBesideTheLegend) {
  store::testing::ScratchDir dir;
  // The shapes differ so that the strip beside the legend and the strip below it can each be the
  // better one.
  struct Case {
    char const* label;
    float width, height;  // of the layout
  } const cases[] = {{"4:3", 400, 300}, {"square", 300, 300}, {"wide", 900, 200}, {"tall", 200, 700}};
  int k = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    testing::DrawFixture f;
    for (int i = 0; i < 400; ++i) {
      // 40 long names, each used by ten nodes, to give the legend a good size.
      f.party.push_back(fmt::format("a rather long category name {}", i % 40));
      // A 20 x 20 grid, column from the remainder and row from the integer division. Dividing by
      // 19 puts the last column and row exactly on the layout's width and height.
      f.positions.push_back({c.width * float(i % 20) / 19.0f, c.height * float(i / 20) / 19.0f});
    }
    fs::path const root = testing::build_draw_bundle(dir.path() / fmt::format("b{}", k++), f);
    auto prepared = prepare_view(root, HeadlessView{}, "color party", {1600, 1200}, RenderBudgets{}, false,
                                 LegendLayout::Raster);
    ASSERT_TRUE(prepared) << prepared.error().text();
    // Measured from the same columns, canvas and legend kind as the prepared view, so it describes
    // the corner that the fit had to deal with.
    CoveredCorner const corner = legend_corner(prepared->columns, {1600, 1200}, LegendLayout::Raster);
    ASSERT_FALSE(corner.empty());
    auto const& b = prepared->scene.bounds;
    double const w = double(b[2]) - b[0], h = double(b[3]) - b[1];
    // The larger of the two strip fits, with the 0.92 margin. For example, a 400 x 300 layout with
    // a 400 x 600 corner gets min(1200 / 400, 1200 / 300) = 3 beside it and min(1600 / 400, 600 /
    // 300) = 2 below it, so the bound is 0.92 * 3 = 2.76.
    double const strip = 0.92 * std::max(std::min((1600.0 - corner.right) / w, 1200.0 / h),
                                         std::min(1600.0 / w, (1200.0 - corner.bottom) / h));
    // A lower bound only, because a fit that uses free room next to the legend may zoom in
    // further. The small relative slack absorbs rounding.
    EXPECT_GE(prepared->camera.zoom, strip * (1 - 1e-4)) << "legend " << corner.right << " x " << corner.bottom;
  }
}

}  // namespace
}  // namespace orbel::cli::headless

namespace orbel::cli::headless {
namespace {

TEST(PrepareView, LastLayoutCommandWinsAndFiltersMaskThePacket) {
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  f.party = {"a", "b", "a"};
  f.edges = {{0, 1}, {1, 2}};
  f.positions = {{0, 0}, {1, 0}, {0, 1}};
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", f);
  {
    auto ds = render::testing::open_bundle(root);
    for (auto const& [name, x] : {std::pair{"first", 100.0f}, std::pair{"second", 200.0f}}) {
      auto slot = store::import_layout_positions(*ds, {{x, 0}, {x + 1, 0}, {x, 1}}, name, "test");
      ASSERT_TRUE(slot) << slot.error().display();
      ASSERT_TRUE(store::save_layout_slot(*ds, *slot));
    }
    // The active slot is neither of the two the script names, so the result can only come from the
    // script's layout command.
    ASSERT_TRUE(store::set_active_slot(*ds, "imported"));
  }
  HeadlessView view;
  view.filters.push_back({{render::Field::Kind::Prop, "party"}, render::PredicateOp::Eq, "a"});
  auto prepared = prepare_view(root, view, "layout first\nlayout second\nselect n0", {100, 100}, RenderBudgets{}, false);
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->view.layout, "second");
  EXPECT_EQ(prepared->view.skipped, std::vector<std::string>{"select n0"});
  // The fit covers the nodes hidden by the filter too. The second layout spans x from 200 to 201,
  // and only the hidden n1 is at 201; fitting the shown nodes alone would give 200.
  EXPECT_FLOAT_EQ(static_cast<float>(prepared->camera.center[0]), 200.5f);
  ASSERT_TRUE(prepared->mask);
  EXPECT_EQ(prepared->mask->shown, 2u);
  // The packet keeps the dataset's own node numbers: n1 is left out and n2 stays 2 rather than
  // moving up to 1.
  EXPECT_EQ(prepared->packet.node_ids, (std::vector<std::uint32_t>{0, 2}));

  // `zoom` lacks its number, so the script fails to parse, and the message must carry the place in
  // the script.
  auto bad = prepare_view(root, HeadlessView{}, "zoom", {100, 100}, RenderBudgets{}, false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("script: line 1, column 1: ")) << bad.error().text();
}

// Projects each node to pixels with the prepared camera and checks it against the legend's corner,
// on canvases of different shapes and for both legend kinds.
TEST(PrepareView, TheFitLeavesTheLegendCornerFreeForEitherLegend) {
  store::testing::ScratchDir dir;
  testing::DrawFixture f;
  for (int i = 0; i < 49; ++i) {
    // Five one-letter categories, `a` to `e`, on a 7 x 7 grid whose outermost nodes would come
    // near the canvas corners in a plain fit.
    f.party.push_back(std::string(1, static_cast<char>('a' + i % 5)));
    f.positions.push_back({static_cast<float>(i % 7), static_cast<float>(i / 7)});
  }
  fs::path const root = testing::build_draw_bundle(dir.path() / "b", f);
  struct Case {
    LegendLayout legend;
    CanvasSize canvas;
  } const cases[] = {{LegendLayout::Raster, {1000, 800}}, {LegendLayout::Raster, {2400, 1200}},
                     {LegendLayout::Raster, {500, 900}},  {LegendLayout::Svg, {600, 450}}};
  for (auto const& c : cases) {
    auto prepared = prepare_view(root, HeadlessView{}, "color party", c.canvas, RenderBudgets{}, false, c.legend);
    ASSERT_TRUE(prepared) << prepared.error().text();
    CoveredCorner const corner = legend_corner(prepared->columns, c.canvas, c.legend);
    ASSERT_FALSE(corner.empty());
    auto const& positions = *prepared->scene.positions;
    // With no filter each node must be in the packet; otherwise the loop below would check
    // positions that are not drawn.
    ASSERT_EQ(prepared->packet.node_ids.size(), positions.size()) << c.canvas.width << "x" << c.canvas.height;
    for (auto const& p : positions) {
      // Layout units to pixels, with the camera's centre in the middle of the canvas. Pixel y
      // grows downwards and layout y upwards, hence the subtraction in y: at zoom 100 on 1000 x
      // 800, a node one unit above the centre lands at (500, 300).
      double const x = (p[0] - prepared->camera.center[0]) * prepared->camera.zoom + c.canvas.width / 2.0;
      double const y = c.canvas.height / 2.0 - (p[1] - prepared->camera.center[1]) * prepared->camera.zoom;
      // The corner starts at pixel (0, 0), so a node is under the legend only when both
      // coordinates are within it; being left of its right edge but below it is fine.
      EXPECT_FALSE(x <= corner.right && y <= corner.bottom)
          << c.canvas.width << "x" << c.canvas.height << ": node at " << x << ", " << y;
      // Making room for the legend shifts the layout, and that must not push nodes off the
      // opposite side.
      EXPECT_TRUE(x >= 0 && x <= c.canvas.width && y >= 0 && y <= c.canvas.height) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace orbel::cli::headless
