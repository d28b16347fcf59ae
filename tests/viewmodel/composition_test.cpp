// The one-line text of a composition.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "render/style.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::viewmodel {
namespace {

// Values are picked so that the golden text below can catch formatting slips; fields of the look
// not set here show their defaults in it.
Composition small_composition() {
  Composition c;
  c.schema = 1;
  c.name = "intro";
  c.dataset_id = "ds";
  c.layout = "main";
  c.style = render::default_style();
  c.camera = render::Camera{{1.5, -2.0}, 3.0};
  c.look.preset = "night";
  // Floats must come out in their shortest form, 0.1, and not as the widened double 0.10000000149.
  c.look.background = {0.1f, 0.2f, 0.3f};
  c.look.node_scale = 1.0f;
  c.output = Output{1920, 1080, Quality::High, 30.0, VideoFormat::Frames, true, std::nullopt};
  c.mode = Mode::Video;
  c.animation = Animation{"orbit 10s", 10.0};
  c.time = 0.5;
  // The largest 64-bit value, 2^64 - 1. A double cannot hold it exactly, so a writer that went
  // through one would change the digits.
  c.seed = 18446744073709551615ull;
  // Inserted as b, then a, while the text must list a first: the order of insertion must not show.
  c.fingerprints["b"] = "2";
  c.fingerprints["a"] = "1";
  c.orbel_version = "1.4.0";
  return c;
}

TEST(CompositionText, CompactGolden) {
  const Composition c = small_composition();
  // The style is written separately and spliced in, so this golden text fixes where the style goes
  // but not its contents.
  const std::string style = json::write_compact(c.style).value();
  const std::string expected =
      R"({"schema":1,"name":"intro","dataset_id":"ds","layout":"main",)"
      R"("scope":{"filters":[],"edges":{"window":null,"baseline":null,"types":null}},"style":)" +
      style +
      R"(,"camera":{"center":[1.5,-2.0],"zoom":3.0},)"
      R"("look":{"preset":"night","background":[0.1,0.2,0.3],"nodes":true,"node_scale":1.0,"node_shading":0.6,)"
      R"("node_glow":0.5,"zoom_scaling":0.0,"edges":true,"edge_width":0.9,"edge_opacity":0.25,"curvature":0.15,)"
      R"("gradient":1.0,"edge_glow":0.1,"glow_radius":24.0,"bloom":0.5,"exposure":0.0,"twinkle":0.0,)"
      R"("twinkle_rate":0.15,"pulses":0.0,"pulse_speed":120.0,"pulse_spacing":360.0,"pulse_share":0.25},)"
      R"("output":{"width":1920,"height":1080,"quality":"high","fps":30.0,"format":"frames","keep_frames":true,)"
      R"("destination":null},"mode":"video","animation":{"script":"orbit 10s","duration":10.0},"time":0.5,)"
      R"("seed":18446744073709551615,"fingerprints":{"a":"1","b":"2"},"orbel_version":"1.4.0"})";
  EXPECT_EQ(composition_to_compact_json(c).value(), expected);
  EXPECT_EQ(composition_to_compact_json(c).value(), composition_to_compact_json(Composition(c)).value());
  EXPECT_EQ(json::write_compact(c.fingerprints).value(), R"({"a":"1","b":"2"})");
}

TEST(CompositionText, ChangeKeysFollowTheRecord) {
  const Composition base = small_composition();
  // Takes the composition by value, so the caller's copy stays whole. Name, destination and
  // quality are levelled out; two compositions then give equal keys exactly when the rest of their
  // text agrees.
  auto draft = [](Composition c) {
    c.name.clear();
    c.output.destination.reset();
    c.output.quality = Quality::Draft;
    return composition_to_compact_json(c).value();
  };
  Composition other = base;
  other.name = "another";
  other.output.destination = std::filesystem::path("/tmp/out");
  other.output.quality = Quality::Ultra;
  // The full texts have to differ first; otherwise the equal drafts on the next line would prove
  // nothing.
  EXPECT_NE(composition_to_compact_json(other).value(), composition_to_compact_json(base).value());
  EXPECT_EQ(draft(other), draft(base));

  Composition t = base;
  t.time = 0.75;
  Composition s = base;
  s.seed = 1;
  Composition l = base;
  l.look.bloom = 0.25f;
  // Each copy differs from the base in one field (time 0.5 to 0.75, the seed, bloom 0.5 to 0.25),
  // and each change alone must give another key.
  for (const Composition* c : {&t, &s, &l}) EXPECT_NE(draft(*c), draft(base));

  // JSON has no NaN, so the field is written as null and the text as a whole still succeeds.
  Composition nan = base;
  nan.look.exposure = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(composition_to_compact_json(nan).value().find(R"("exposure":null)"), std::string::npos);
}

TEST(CompositionText, DestinationThatIsNotUtf8FailsWithoutText) {
  Composition c = small_composition();
  // The byte 0xFF occurs nowhere in valid UTF-8. The escape ends at the dot, which is not a hex
  // digit.
  c.output.destination = std::filesystem::path(std::string("/tmp/\xff.mp4"));
  auto text = composition_to_compact_json(c);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
  c.output.destination = std::filesystem::path("/tmp/ünï.mp4");
  EXPECT_NE(composition_to_compact_json(c).value().find(R"("destination":"/tmp/ünï.mp4")"), std::string::npos);
}

}  // namespace
}  // namespace orbel::viewmodel
