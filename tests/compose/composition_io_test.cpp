// Reading and writing composition documents.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "compose/composition_io.hpp"
#include "compose/look.hpp"
#include "compose_fixture.hpp"
#include "peer_script.hpp"

namespace orbel::compose {
namespace {

using testing::minimal_doc;
using testing::style_text;

// The reader is given its text directly, so no file has to exist here; the path serves to name the
// document in the messages.
const std::filesystem::path kPath = "bundle/renders/x.json";

// One text for the reader, with either the refusal it must give or a check of the composition it
// makes.
struct ReadCase {
  std::string label;
  std::string text;
  std::string message;  // empty: reads, then `check` holds
  // Empty by default, so that refusal cases can leave it out; the loop tests it before the call,
  // as calling an empty std::function throws.
  std::function<void(Composition const&)> check = {};
};

// The default style's text with one top-level member's value replaced.
std::string style_with(std::string_view key, std::string_view value) {
  std::string text = style_text();
  // The quotes and the colon make the whole key match, not the tail of a longer one. This relies
  // on compact text, with no space before the colon, and takes the first place where the key
  // occurs.
  std::string const member = fmt::format("\"{}\":", key);
  std::size_t const at = text.find(member);
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded and
  // the text goes back unchanged.
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return text;
  std::size_t const begin = at + member.size();
  std::size_t end = begin;
  // Walks to the end of the value by counting open brackets. In [1,2,3], the inner commas are at
  // depth 1 and are passed over. The value must not hold brackets or commas inside a string,
  // because quotes are not tracked.
  for (int depth = 0; end < text.size(); ++end) {
    char const ch = text[end];
    if (ch == '[' || ch == '{') ++depth;
    if (ch == ']' || ch == '}') --depth;
    // A plain value ends at the comma after it or, for the last member, at the brace that closes
    // the style, which takes the depth to -1.
    if (depth < 0 || (depth == 0 && ch == ',')) break;
    // A list or object ends with its own closing bracket, so end moves one past it before the loop
    // stops.
    if (depth == 0 && (ch == ']' || ch == '}')) { ++end; break; }
  }
  return text.replace(begin, end - begin, value);
}

TEST(CompositionReader, TextsGiveCompositionsOrExactMessages) {
  const std::string style = style_text();
  const std::string camera = R"("camera":{"center":[1.0,2.0],"zoom":3.0})";
  // The first elements of a composition written as an array, where the position stands for the
  // key: schema, name, dataset_id, layout. The fifteen-element case adds the eleven others, from
  // the scope to the version.
  std::vector<std::string> four{R"(1,"n","ds","main")"};
  // Index 10 is the schema digit, since the brace, the quoted key and the colon take ten
  // characters. The cases that pass a second style or time rely on the later of two equal keys
  // being read. 0.01e309 and 8.5e74 both fit a double, so those two refusals come from the
  // narrower 32-bit field.
  const std::vector<ReadCase> cases = {
      {"six keys take every default", minimal_doc(), "",
       [](Composition const& c) {
         EXPECT_EQ(c.schema, 1u);
         EXPECT_EQ(c.name, "n");
         EXPECT_EQ(c.layout, "main");
         EXPECT_EQ(c.camera, (render::Camera{{1.0, 2.0}, 3.0}));
         EXPECT_EQ(c.mode, Mode::Image);
         EXPECT_EQ(c.time, 0.0);
         // An absent seed reads as 0, whereas a composition made from the view starts with 1.
         EXPECT_EQ(c.seed, 0u);
         EXPECT_EQ(c.animation.script, "");
         EXPECT_EQ(c.animation.duration, 10.0);
         // A document that says nothing of its output reads as H.264, unlike a new composition
         // from the view, which starts on PNG frames. Changing this default would change what
         // short documents mean.
         EXPECT_EQ(c.output, (Output{1920, 1080, Quality::Standard, 30.0, VideoFormat::H264, false, std::nullopt}));
         // A missing look becomes the full default look, not a record of zeros.
         EXPECT_EQ(c.look, default_look());
         EXPECT_TRUE(c.scope.filters.empty());
         EXPECT_EQ(c.scope.edges, render::EdgeView{});
         EXPECT_TRUE(c.fingerprints.empty());
         EXPECT_EQ(c.orbel_version, "");
       }},
      {"schema 2 is newer", R"({"schema":2})", "bundle/renders/x.json was saved by a newer Orbel (schema 2)"},
      {"the schema rule comes before missing keys", minimal_doc().replace(10, 1, "7"),
       "bundle/renders/x.json was saved by a newer Orbel (schema 7)"},
      {"schema 0 reads", minimal_doc().replace(10, 1, "0"), "", [](Composition const& c) { EXPECT_EQ(c.schema, 0u); }},
      {"schema as a string", R"({"schema":"2"})", R"(invalid type: string "2", expected u32)"},
      {"schema negative", R"({"schema":-1})", "invalid value: integer `-1`, expected u32"},
      {"schema fractional", R"({"schema":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {"name and camera missing", R"({"schema":1,"dataset_id":"d","layout":"l","style":)" + style + "}",
       "missing field `name`"},
      {"output empty", minimal_doc(R"(,"output":{})"), "",
       [](Composition const& c) { EXPECT_EQ(c.output, Output{}); }},
      {"output fps only", minimal_doc(R"(,"output":{"fps":24})"), "",
       [](Composition const& c) {
         // A whole number is accepted for a floating-point field, while the width cases show that
         // an integer field refuses 1920.0. The output keys left out keep their own defaults.
         EXPECT_EQ(c.output.fps, 24.0);
         EXPECT_EQ(c.output.width, 1920u);
         EXPECT_EQ(c.output.format, VideoFormat::H264);
       }},
      {"quality in capitals", minimal_doc(R"(,"output":{"quality":"ULTRA"})"),
       "unknown variant `ULTRA`, expected one of `draft`, `standard`, `high`, `ultra`"},
      {"mode movie", minimal_doc(R"(,"mode":"movie")"), "unknown variant `movie`, expected `image` or `video`"},
      {"format unknown", minimal_doc(R"(,"output":{"format":"gif"})"),
       "unknown variant `gif`, expected one of `h264`, `hevc`, `prores`, `frames`"},
      {"quality as a one-key map", minimal_doc(R"(,"output":{"quality":{"high":null}})"), "",
       [](Composition const& c) { EXPECT_EQ(c.output.quality, Quality::High); }},
      {"quality map with a value", minimal_doc(R"(,"output":{"quality":{"high":1}})"),
       "invalid type: integer `1`, expected unit"},
      {"quality map with two keys", minimal_doc(R"(,"output":{"quality":{"high":null,"draft":null}})"),
       "invalid value: map, expected map with a single key"},
      {"quality a number", minimal_doc(R"(,"output":{"quality":2})"),
       "invalid type: integer `2`, expected string or map"},
      {"width negative", minimal_doc(R"(,"output":{"width":-1})"), "invalid value: integer `-1`, expected u32"},
      {"width too large", minimal_doc(R"(,"output":{"width":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"width fractional", minimal_doc(R"(,"output":{"width":1920.0})"),
       "invalid type: floating point `1920.0`, expected u32"},
      {"seed at its largest", minimal_doc(R"(,"seed":18446744073709551615)"), "",
       [](Composition const& c) { EXPECT_EQ(c.seed, 18446744073709551615ull); }},
      {"time as a string", minimal_doc(R"(,"time":"0")"), R"(invalid type: string "0", expected f64)"},
      {"keep_frames as a number", minimal_doc(R"(,"output":{"keep_frames":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {"destination null", minimal_doc(R"(,"output":{"destination":null})"), "",
       [](Composition const& c) { EXPECT_FALSE(c.output.destination); }},
      {"destination a number", minimal_doc(R"(,"output":{"destination":1})"),
       "invalid type: integer `1`, expected a string"},
      {"destination a text", minimal_doc(R"(,"output":{"destination":"/tmp/x.png"})"), "",
       [](Composition const& c) { EXPECT_EQ(c.output.destination, std::filesystem::path("/tmp/x.png")); }},
      {"fingerprint value not a string", minimal_doc(R"(,"fingerprints":{"a":1})"),
       "invalid type: integer `1`, expected a string"},
      {"fingerprints not a map", minimal_doc(R"(,"fingerprints":[])"), "invalid type: sequence, expected a map"},
      {"filters not a list", minimal_doc(R"(,"scope":{"filters":{}})"), "invalid type: map, expected a sequence"},
      {"scope empty", minimal_doc(R"(,"scope":{})"), "",
       [](Composition const& c) { EXPECT_EQ(c.scope, render::Scope{}); }},
      {"four elements", "[" + four[0] + "]", "invalid length 5, expected struct Composition with 15 elements"},
      {"sixteen elements",
       "[" + four[0] + ",{}," + style + R"(,[[0.0,0.0],1.0],{},{},"image",{},0.0,0,{},"",0])",
       "invalid length 16, expected fewer elements in array"},
      {"fifteen elements", "[" + four[0] + ",{}," + style + R"(,[[0.0,0.0],1.0],{},{},"video",{},0.5,7,{},"v"])", "",
       [](Composition const& c) {
         // Mode is the tenth element, seed the thirteenth and the version the last. The empty
         // objects between them stand for records that take their defaults.
         EXPECT_EQ(c.mode, Mode::Video);
         EXPECT_EQ(c.seed, 7u);
         EXPECT_EQ(c.orbel_version, "v");
       }},
      {"not an object", "3", "invalid type: integer `3`, expected struct Composition"},
      {"output not a record", minimal_doc(R"(,"output":"x")"), R"(invalid type: string "x", expected struct Output)"},
      {"a repeated key reads its later value", minimal_doc(R"(,"time":1.0,"time":2.5)"), "",
       [](Composition const& c) { EXPECT_EQ(c.time, 2.5); }},
      // A text that is not JSON is told in words, with its file and where
      // the reader stopped, as a manifest is.
      {"a syntax error names its position", "{\n  \"schema\": 1,\n  x\n}",
       "bundle/renders/x.json does not read as a composition (at line 3 column 3): it was changed or overwritten "
       "since Orbel wrote it"},
      {"an unfinished text", R"({"schema":1,)",
       "bundle/renders/x.json ends in the middle (at line 1 column 12): it was cut short, as an interrupted copy "
       "leaves it"},
      {"zero bytes after the text", std::string("{\"schema\":1}\0\0", 14),
       "bundle/renders/x.json holds zero bytes or other control characters inside its text (at line 1 column 13): "
       "it was cut off or overwritten"},
      // Past a 32-bit float, or past a double: infinite, and never written back.
      {"a style number past a 32-bit float", minimal_doc(R"(,"style":)" + style_with("dim_unmarked", "0.01e309")),
       "`style.dim_unmarked` is not a finite number"},
      {"a colour channel past a 32-bit float",
       minimal_doc(R"(,"style":)" + style_with("node_color", "[8.5e74,0.5,0.5]")),
       "`style.node_color[0]` is not a finite number"},
  };
  for (ReadCase const& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = read_composition_text(c.text, kPath);
    if (c.message.empty()) {
      // An ASSERT leaves the whole test, so the first text that wrongly fails to read also ends
      // the cases after it; going on would dereference an error.
      ASSERT_TRUE(r) << r.error();
      if (c.check) c.check(*r);
    } else {
      // Every refusal names the file; a decoding one also the position of
      // the value where the text shows it.
      ASSERT_FALSE(r);
      // Some messages in the table already begin with the path, such as those for a newer schema
      // or a syntax error; the others get it put in front here.
      std::string const expected = c.message.starts_with(kPath.string()) ? c.message : kPath.string() + ": " + c.message;
      // A position may follow the message but is not checked here, because a missing field or a
      // non-finite style number is expected without one. The next test compares positions exactly.
      EXPECT_TRUE(r.error() == expected || r.error().starts_with(expected + " at line ")) << r.error();
    }
  }
}

// What a hand-edited composition gets wrong is told with its file and the
// line and column of the value; a zoom at or below 0 is refused.
TEST(CompositionReader, RefusalsNameTheFileAndWhereTheValueStands) {
  struct Case {
    std::string text;
    std::string message;
  };
  std::string const doc = minimal_doc({});
  auto with_line = [&](std::string_view extra) {
    // The document with `extra` on a line of its own before its last brace.
    std::string text = doc;
    // The comma ends the line before, so the added member starts at column 1 of its own line and
    // its column can be counted by hand. The closing brace lands on the line after it.
    text.insert(text.rfind('}'), std::string(",\n") + std::string(extra) + "\n");
    return text;
  };
  auto const lines = static_cast<std::uint64_t>(std::count(doc.begin(), doc.end(), '\n'));
  // The column is that of the value's last character: in the time case the value fills columns 9
  // to 14. The camera cases repeat a key the document already has, so the later one is judged;
  // their message gives the number, without a position.
  Case const cases[] = {
      {with_line(R"("time": "soon")"),
       fmt::format("{}: invalid type: string \"soon\", expected f64 at line {} column 14", kPath.string(), lines + 2)},
      {with_line(R"("mode": "film")"),
       fmt::format("{}: unknown variant `film`, expected `image` or `video` at line {} column 14", kPath.string(),
                   lines + 2)},
      {with_line(R"("camera": {"center": [0.0, 0.0], "zoom": -5.0})"),
       kPath.string() + ": `camera.zoom` must be a positive number, not -5"},
      {with_line(R"("camera": {"center": [0.0, 0.0], "zoom": 0})"),
       kPath.string() + ": `camera.zoom` must be a positive number, not 0"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_composition_text(c.text, kPath);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(CompositionReader, UnknownKeysAreDroppedAndEveryKeyIsWrittenBack) {
  // One unknown key at the top level and one inside a record, so that dropping is checked at both
  // depths.
  auto c = read_composition_text(minimal_doc(R"(,"extra":{"deep":[1,2]},"output":{"fps":24,"bogus":1})"), kPath);
  ASSERT_TRUE(c) << c.error();
  const std::string pretty = composition_to_json(*c).value();
  EXPECT_EQ(pretty.find("extra"), std::string::npos);
  EXPECT_EQ(pretty.find("bogus"), std::string::npos);
  // The input said 24, but a floating-point field is written with a decimal point. The comma
  // belongs to the search: other output keys follow fps.
  EXPECT_NE(pretty.find("\"fps\": 24.0,"), std::string::npos);
  auto tree = json::parse(pretty).value();
  ASSERT_NE(tree.as_object(), nullptr);
  // The input had six required keys and output; the writer adds the absent ones with their
  // defaults, so a saved document does not depend on later defaults for them.
  EXPECT_EQ(tree.as_object()->size(), 15u);
  // An unset destination is written as null rather than left out, which the reader takes back as
  // unset.
  EXPECT_EQ(*tree.find("output")->find("destination"), json::Value());
}

// A composition with a bit of everything, for the golden texts.
Composition golden_composition() {
  Composition c;
  c.schema = 1;
  // The quotes in the name and the line feed in the script make the goldens show escaping.
  c.name = "Trip \"one\"";
  c.dataset_id = "abc";
  c.layout = "main";
  c.style = render::default_style();
  c.camera = render::Camera{{0.0, -1.5}, 2.0};
  // Only the frame rate is set; the rest of the output, and the whole look, show their defaults in
  // the goldens.
  c.output.fps = 24.0;
  c.mode = Mode::Video;
  c.animation = Animation{"at 0s fit\nat 2s look 0 0 2", 12.0};
  c.time = 1.0;
  c.seed = 1;
  // The keys are added out of order on purpose: the goldens expect them sorted, with
  // analysis:leiden first.
  c.fingerprints["layout:main"] = "00000000000000ff";
  c.fingerprints["analysis:pagerank"] = "0123456789abcdef";
  c.fingerprints["analysis:leiden"] = "fedcba9876543210";
  c.orbel_version = "1.4.0";
  return c;
}

// The pretty style text, moved one level in.
std::string nested_style() {
  std::string s = json::write_pretty(render::default_style()).value();
  std::string out;
  // A line feed inside a JSON string is written as an escape, so each one found here really ends a
  // line and the two spaces are pure indentation.
  for (char ch : s) {
    out += ch;
    if (ch == '\n') out += "  ";
  }
  return out;
}

TEST(CompositionWriter, PrettyAndCompactGoldens) {
  const Composition c = golden_composition();
  // The style part comes from the JSON writer itself, so this golden fixes the keys around it,
  // their order and their indentation, but follows the default style when that changes.
  // Floating-point fields show a decimal point even when whole (24.0), integer fields such as
  // width do not.
  const std::string pretty = std::string("{\n") +
      "  \"schema\": 1,\n"
      "  \"name\": \"Trip \\\"one\\\"\",\n"
      "  \"dataset_id\": \"abc\",\n"
      "  \"layout\": \"main\",\n"
      "  \"scope\": {\n"
      "    \"filters\": [],\n"
      "    \"edges\": {\n"
      "      \"window\": null,\n"
      "      \"baseline\": null,\n"
      "      \"types\": null\n"
      "    }\n"
      "  },\n"
      "  \"style\": " + nested_style() + ",\n"
      "  \"camera\": {\n"
      "    \"center\": [\n"
      "      0.0,\n"
      "      -1.5\n"
      "    ],\n"
      "    \"zoom\": 2.0\n"
      "  },\n"
      "  \"look\": {\n"
      "    \"preset\": \"soft-glow\",\n"
      "    \"background\": [\n"
      "      0.0,\n"
      "      0.0,\n"
      "      0.0\n"
      "    ],\n"
      "    \"nodes\": true,\n"
      "    \"node_scale\": 1.0,\n"
      "    \"node_shading\": 0.6,\n"
      "    \"node_glow\": 0.5,\n"
      "    \"zoom_scaling\": 0.0,\n"
      "    \"edges\": true,\n"
      "    \"edge_width\": 0.9,\n"
      "    \"edge_opacity\": 0.25,\n"
      "    \"curvature\": 0.15,\n"
      "    \"gradient\": 1.0,\n"
      "    \"edge_glow\": 0.1,\n"
      "    \"glow_radius\": 24.0,\n"
      "    \"bloom\": 0.5,\n"
      "    \"exposure\": 0.0,\n"
      "    \"twinkle\": 0.0,\n"
      "    \"twinkle_rate\": 0.15,\n"
      "    \"pulses\": 0.0,\n"
      "    \"pulse_speed\": 120.0,\n"
      "    \"pulse_spacing\": 360.0,\n"
      "    \"pulse_share\": 0.25\n"
      "  },\n"
      "  \"output\": {\n"
      "    \"width\": 1920,\n"
      "    \"height\": 1080,\n"
      "    \"quality\": \"standard\",\n"
      "    \"fps\": 24.0,\n"
      "    \"format\": \"h264\",\n"
      "    \"keep_frames\": false,\n"
      "    \"destination\": null\n"
      "  },\n"
      "  \"mode\": \"video\",\n"
      "  \"animation\": {\n"
      "    \"script\": \"at 0s fit\\nat 2s look 0 0 2\",\n"
      "    \"duration\": 12.0\n"
      "  },\n"
      "  \"time\": 1.0,\n"
      "  \"seed\": 1,\n"
      "  \"fingerprints\": {\n"
      "    \"analysis:leiden\": \"fedcba9876543210\",\n"
      "    \"analysis:pagerank\": \"0123456789abcdef\",\n"
      "    \"layout:main\": \"00000000000000ff\"\n"
      "  },\n"
      "  \"orbel_version\": \"1.4.0\"\n"
      "}";
  EXPECT_EQ(composition_to_json(c).value(), pretty);

  // The same composition and key order without white space between tokens. The line feed in the
  // script remains as an escape, so the whole document is one line.
  const std::string compact = std::string(R"({"schema":1,"name":"Trip \"one\"","dataset_id":"abc","layout":"main",)") +
      R"("scope":{"filters":[],"edges":{"window":null,"baseline":null,"types":null}},"style":)" + style_text() +
      R"(,"camera":{"center":[0.0,-1.5],"zoom":2.0},"look":{"preset":"soft-glow","background":[0.0,0.0,0.0],)"
      R"("nodes":true,"node_scale":1.0,"node_shading":0.6,"node_glow":0.5,"zoom_scaling":0.0,"edges":true,)"
      R"("edge_width":0.9,"edge_opacity":0.25,"curvature":0.15,"gradient":1.0,"edge_glow":0.1,"glow_radius":24.0,)"
      R"("bloom":0.5,"exposure":0.0,"twinkle":0.0,"twinkle_rate":0.15,"pulses":0.0,"pulse_speed":120.0,)"
      R"("pulse_spacing":360.0,"pulse_share":0.25},"output":{"width":1920,"height":1080,"quality":"standard",)"
      R"("fps":24.0,"format":"h264","keep_frames":false,"destination":null},"mode":"video",)"
      R"("animation":{"script":"at 0s fit\nat 2s look 0 0 2","duration":12.0},"time":1.0,"seed":1,)"
      R"("fingerprints":{"analysis:leiden":"fedcba9876543210","analysis:pagerank":"0123456789abcdef",)"
      R"("layout:main":"00000000000000ff"},"orbel_version":"1.4.0"})";
  EXPECT_EQ(composition_to_compact_json(c).value(), compact);
}

TEST(CompositionWriter, DestinationThatIsNotUtf8FailsTheWriter) {
  Composition c = golden_composition();
  // A path may hold any bytes here, but JSON text must be UTF-8. The writer returns an error
  // instead of altering the path, as a changed path would name another file.
  c.output.destination = std::filesystem::path("/tmp/\xff.png");
  auto r = composition_to_json(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
}

// Valid compositions with random texts, numbers and choices.
Composition random_composition(std::mt19937_64& rng) {
  // Gives a number from 0 to n - 1; n must not be 0, as it is the divisor.
  auto pick = [&](std::uint64_t n) { return static_cast<std::uint64_t>(rng() % n); };
  auto text = [&] {
    // Characters that need escaping beside letters of two and three bytes. Each part is complete
    // UTF-8, so any sequence of them is valid and the writer cannot refuse it.
    static const std::vector<std::string> parts = {"a", "Ω", "\"", "\\", "\n", "\t", " ", "\x01", "漢", "/", "é"};
    std::string s;
    // Joins none to five parts, so empty texts occur as well.
    for (std::uint64_t i = pick(6); i > 0; --i) s += parts[pick(parts.size())];
    return s;
  };
  auto f32 = [&] {
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    // About a quarter of the values are whole numbers, which have to keep their decimal point in
    // the text; the others need many digits to come back as the same float.
    return pick(4) == 0 ? static_cast<float>(pick(100)) : d(rng);
  };
  auto f64 = [&] {
    std::uniform_real_distribution<double> d(0.0, 1e6);
    // The results lie between 0 and a million. Dividing by up to 1000 spreads them over several
    // magnitudes, so the digits needed vary.
    return pick(3) == 0 ? static_cast<double>(pick(1000)) : d(rng) / (1.0 + static_cast<double>(pick(1000)));
  };
  Composition c;
  // Gives 0 or 1, because a document with schema 2 is refused as newer.
  c.schema = static_cast<std::uint32_t>(pick(2));
  c.name = text();
  c.dataset_id = text();
  c.layout = text();
  if (pick(2)) c.scope.filters.push_back(render::Predicate{{render::Field::Kind::Analysis, text()}, render::PredicateOp::Gt, text()});
  // The start lies between -999 and 0, so the window does not end before it begins.
  if (pick(2)) c.scope.edges.window = render::TimeWindow{-static_cast<std::int64_t>(pick(1000)), 5};
  c.style = render::default_style();
  c.style.edge_px = f32();
  c.style.show_edges = pick(2) == 0;
  // Half is added because the reader refuses a zoom of 0, and f64 can return 0.
  c.camera = render::Camera{{f64(), -f64()}, f64() + 0.5};
  Look& l = c.look;
  l.preset = text();
  l.background = {f32(), f32(), f32()};
  l.nodes = pick(2) == 0;
  l.edges = pick(2) == 0;
  // Sets each numbered parameter through its setter. The direct assignments below must stay after
  // this loop, or it could overwrite their values.
  for (std::size_t p = 0; p < kLookParamCount; ++p) set_look_param(static_cast<LookParam>(p), l, f32());
  l.exposure = f32();  // outside the range: documents keep it
  l.zoom_scaling = f32();
  l.twinkle_rate = f32();
  l.pulse_spacing = f32();
  l.pulse_share = f32();
  // The limits of 4 match the four names that quality and format each have in a document; a larger
  // number would be a value without a name. The braces evaluate from left to right, so a seed
  // draws the fields in a fixed order.
  c.output = Output{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(pick(5000)),
                    static_cast<Quality>(pick(4)), f64(), static_cast<VideoFormat>(pick(4)), pick(2) == 0,
                    pick(2) ? std::optional<std::filesystem::path>(text()) : std::nullopt};
  c.mode = static_cast<Mode>(pick(2));
  c.animation = Animation{text(), f64()};
  c.time = f64();
  c.seed = rng();
  // Short texts often repeat, and a repeated key replaces the earlier value, so the map can end up
  // smaller than the number drawn.
  for (std::uint64_t i = pick(4); i > 0; --i) c.fingerprints[text()] = text();
  c.orbel_version = text();
  return c;
}

TEST(CompositionWriter, WriteReadWriteIsAFixpointOnRandomCompositions) {
  // The fixed seed gives the same compositions on each run, so a failure can be repeated.
  std::mt19937_64 rng(58);
  for (int i = 0; i < 300; ++i) {
    const Composition c = random_composition(rng);
    const std::string first = composition_to_json(c).value();
    auto back = read_composition_text(first, kPath);
    ASSERT_TRUE(back) << back.error() << "\n" << first;
    // Comparing values shows that reading lost nothing. The text comparison after it is stricter
    // in one way: 0.0 and -0.0 compare equal but are written differently, and the negated camera
    // coordinate can be -0.0.
    EXPECT_EQ(*back, c) << first;
    EXPECT_EQ(composition_to_json(*back).value(), first);
    // The compact form is written from both compositions, so a difference that only this writer
    // would show is caught too.
    EXPECT_EQ(composition_to_compact_json(*back).value(), composition_to_compact_json(c).value());
  }
}

TEST(CompositionWriter, PythonJsonReadsDocumentsInOrderWithoutDuplicates) {
  // Without a Python that has the json module the test is skipped, not failed, since it then says
  // nothing about the writer.
  if (auto why = orbel::test::python_module_missing("json"); !why.empty()) GTEST_SKIP() << why;
  std::mt19937_64 rng(7);
  std::string input;
  for (int i = 0; i < 20; ++i) {
    const Composition c = random_composition(rng);
    input += composition_to_json(c).value();
    // Ends each document. This control character cannot occur inside one, because JSON strings
    // hold it only as an escape, so the script can split on it.
    input += '\x1e';
    input += composition_to_compact_json(c).value();
    input += '\x1e';
  }
  auto out = orbel::test::run_peer(orbel::test::kPython, "compose", "check_documents.py", input);
  ASSERT_TRUE(out) << "the peer refused a document";
  // Twenty compositions, each in pretty and compact form, make 40. The exact count also catches a
  // document lost or split on the way to the script.
  EXPECT_EQ(*out, "40 documents\n");
}

}  // namespace
}  // namespace orbel::compose
