// Look values: ranges, presets and the look's own JSON text.

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "compose/composition_io.hpp"
#include "compose/look.hpp"
#include "compose_fixture.hpp"

namespace orbel::compose {
namespace {

// Each row stores a value with set_look_param and reads it back. A value out of range lands on the
// nearer end, so an edge width of 0 becomes 0.05 and an exposure of -10 becomes -6, while a value
// in range comes back exactly, as 3.25 does for the node glow.
TEST(LookParam, SetClampsToTheRangeAndKeepsThePreset) {
  struct Case {
    LookParam param;
    float value;
    float stored;
  };
  const Case cases[] = {
      {LookParam::EdgeWidth, 0.0f, 0.05f},     {LookParam::GlowRadius, 0.5f, 1.0f},
      {LookParam::Exposure, -10.0f, -6.0f},    {LookParam::PulseSpeed, 10000.0f, 5000.0f},
      {LookParam::Curvature, -1.0f, -1.0f},    {LookParam::NodeScale, 20.0f, 20.0f},
      {LookParam::EdgeAlpha, 1.5f, 1.0f},      {LookParam::NodeGlow, 3.25f, 3.25f},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(look_param_name(c.param)));
    Look look = default_look();
    // A preset other than the default look's soft-glow, so a setter that put the default name back
    // would be caught as well as one that cleared it.
    look.preset = "luminous";
    Look expected = look;
    set_look_param(c.param, look, c.value);
    EXPECT_EQ(look_param_value(look, c.param), c.stored);
    EXPECT_EQ(look.preset, "luminous");
    // Nothing but the member's own field changed.
    set_look_param(c.param, expected, c.stored);
    // `expected` was given the value already clamped, so equality also shows that clamping twice
    // changes nothing: 0.05 stays 0.05.
    EXPECT_EQ(look, expected);
  }
  Look look = default_look();
  // This parameter and its field have different names, so the field is read directly here; the
  // table reads back only through look_param_value.
  set_look_param(LookParam::EdgeAlpha, look, 0.75f);
  EXPECT_EQ(look.edge_opacity, 0.75f);
}

// A document's look is read as written and drawn with every slider's value
// at most at its end, the composition told of each value so drawn, by its
// key in the document.
TEST(LookDrawn, ValuesBeyondASliderAreDrawnAtItsEndAndNoted) {
  struct Case {
    std::string look;
    LookParam param;
    float drawn;
    std::string note;  // empty: drawn as written
  };
  // A note gives the value as read (1e9 as 1000000000), the document's key and the parameter's
  // name, which can differ: `edge_opacity` is edge-alpha. The last two rows are drawn as written
  // and must give no note.
  const Case cases[] = {
      {R"({"glow_radius":1e30})", LookParam::GlowRadius, 400.0f,
       "`look.glow_radius` 1e+30: glow-radius runs from 1 to 400, so it is drawn at 400"},
      {R"({"edge_opacity":-3})", LookParam::EdgeAlpha, 0.0f,
       "`look.edge_opacity` -3: edge-alpha runs from 0 to 1, so it is drawn at 0"},
      {R"({"pulse_speed":1e9})", LookParam::PulseSpeed, 5000.0f,
       "`look.pulse_speed` 1000000000: pulse-speed runs from 0 to 5000, so it is drawn at 5000"},
      {R"({"node_scale":-0.5})", LookParam::NodeScale, 0.0f,
       "`look.node_scale` -0.5: node-scale runs from 0 to 20, so it is drawn at 0"},
      {R"({"exposure":6})", LookParam::Exposure, 6.0f, ""},
      {R"({"curvature":-1})", LookParam::Curvature, -1.0f, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.look);
    auto look = read_look_text(c.look);
    ASSERT_TRUE(look) << look.error().display();
    // The same look text is read alone and inside a composition, and both must give the same look.
    // Neither reader may clamp: the notes below quote the written value, such as 1e+30, which
    // would be lost if reading had already cut it to 400.
    auto composition = read_composition_text(testing::minimal_doc(",\"look\":" + c.look), "x");
    ASSERT_TRUE(composition) << composition.error();
    EXPECT_EQ(composition->look, *look);
    Look const drawn = drawn_look(*look);
    EXPECT_EQ(look_param_value(drawn, c.param), c.drawn);
    // Nothing else moves.
    Look expected = *look;
    set_look_param(c.param, expected, c.drawn);
    EXPECT_EQ(drawn, expected);
    auto const notes = look_drawn_otherwise(*look);
    if (c.note.empty()) {
      EXPECT_TRUE(notes.empty());
    } else {
      // Comparing with a whole one-element vector also rules out a second note about some other
      // field.
      EXPECT_EQ(notes, std::vector<std::string>{c.note});
    }
  }
  EXPECT_TRUE(look_drawn_otherwise(default_look()).empty());
  EXPECT_EQ(drawn_look(default_look()), default_look());
}

TEST(LookParam, NamesAndRangesFollowTheLookFields) {
  // The names stand in the order of the LookParam values, because the loop casts its index to the
  // enum. A parameter added or moved there needs the same change here, since the loop runs to
  // kLookParamCount and indexes this array.
  const char* names[] = {"node-scale", "node-shading", "node-glow", "edge-width", "edge-alpha",
                         "curvature",  "gradient",     "edge-glow", "glow-radius", "bloom",
                         "exposure",   "twinkle",      "pulses",    "pulse-speed"};
  for (std::size_t i = 0; i < kLookParamCount; ++i) {
    EXPECT_EQ(look_param_name(static_cast<LookParam>(i)), names[i]);
    EXPECT_EQ(find_look_param(names[i]), static_cast<LookParam>(i));
  }
  // Lookup is exact. The field's word edge-opacity does not find edge-alpha, and a capital, an
  // underscore, an empty word or a trailing space also finds nothing.
  for (const char* word : {"edge-opacity", "Exposure", "node_scale", "", "exposure "})
    EXPECT_FALSE(find_look_param(word)) << word;
  EXPECT_EQ(look_param_range(LookParam::EdgeWidth).min, 0.05f);
  EXPECT_EQ(look_param_range(LookParam::GlowRadius).max, 400.0f);
}

TEST(LookPreset, InkClearsTheEffectsAndLeavesTheRest) {
  // Every field set below differs from its default, so the test can tell a field the preset writes
  // from one it leaves alone.
  Look look = default_look();
  look.twinkle = 2.0f;
  look.pulses = 1.0f;
  look.exposure = 3.0f;
  look.gradient = 0.2f;
  look.node_scale = 4.0f;
  look.background = {0.1f, 0.2f, 0.3f};
  look.pulse_speed = 99.0f;
  look.pulse_share = 0.5f;
  look.nodes = false;
  // The copy is taken before the preset is applied, so whatever is not assigned below must
  // survive: node scale 4, the background, pulse speed 99, pulse share 0.5 and the hidden nodes.
  Look expected = look;
  apply_look_preset(LookPreset::Ink, look);
  expected.preset = "ink";
  expected.node_shading = 0.3f;
  expected.node_glow = 0.0f;
  expected.edge_width = 0.7f;
  expected.edge_opacity = 0.3f;
  expected.curvature = 0.12f;
  expected.edge_glow = 0.0f;
  expected.glow_radius = 24.0f;
  expected.bloom = 0.0f;
  expected.gradient = 1.0f;
  expected.exposure = 0.0f;
  expected.twinkle = 0.0f;
  expected.pulses = 0.0f;
  EXPECT_EQ(look, expected);
  // The look still shows ink with a node scale of 4 and its nodes off, so fields that the preset
  // leaves alone do not count against it.
  EXPECT_TRUE(look_shows_preset(look, LookPreset::Ink));
  EXPECT_FALSE(look_shows_preset(look, LookPreset::SoftGlow));
}

TEST(LookPreset, DefaultLookIsSoftGlowAndNamesAreExact) {
  // Applying soft-glow to the default look must change nothing, so the default values and that
  // preset have to be edited together.
  Look look = default_look();
  Look reapplied = look;
  apply_look_preset(LookPreset::SoftGlow, reapplied);
  EXPECT_EQ(reapplied, look);
  Look luminous = look;
  apply_look_preset(LookPreset::Luminous, luminous);
  EXPECT_EQ(luminous.glow_radius, 36.0f);
  EXPECT_EQ(luminous.bloom, 1.0f);
  EXPECT_EQ(find_look_preset("soft-glow"), LookPreset::SoftGlow);
  for (const char* name : {"Soft-Glow", "soft_glow", "INK", "", " ink"}) EXPECT_FALSE(find_look_preset(name)) << name;
  EXPECT_EQ(look_preset_label(LookPreset::Ink), "Restrained ink");
  EXPECT_EQ(look_preset_label(LookPreset::SoftGlow), "Soft glow");
  EXPECT_EQ(look_preset_label(LookPreset::Luminous), "Luminous edges");
}

TEST(LookText, ObjectsArraysAndFailures) {
  struct Case {
    std::string text;
    std::string message;  // empty: reads
    float exposure = 0.0f;
  };
  // Exposure 9 reads unclamped, and an unknown key is skipped with its nested value. An array
  // gives the fields in the order they are written out, and those past its end keep their
  // defaults. Columns count from 1 and mark the last character of the offending part: in the
  // duplicate row, column 26 is the closing quote of the second key.
  const Case cases[] = {
      {"{}", "", 0.0f},
      {R"({"exposure": 9})", "", 9.0f},
      {R"({"exposure": 1, "sparkle": [1, {"a": 2}]})", "", 1.0f},
      {R"(["soft-glow", [0, 0, 0], true])", "", 0.0f},
      {R"({"exposure": 1, "exposure": 2})", "duplicate field `exposure` at line 1 column 26"},
      {R"({"background": [0, 0]})", "invalid length 2, expected an array of length 3 at line 1 column 21"},
      {R"({"nodes": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"bloom": "x"})", "invalid type: string \"x\", expected f32 at line 1 column 13"},
      {R"({"preset": 3})", "invalid type: integer `3`, expected a string at line 1 column 12"},
      {R"({} x)", "trailing characters at line 1 column 4"},
      {"3", "invalid type: integer `3`, expected struct Look at line 1 column 1"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_look_text(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      // Starting from the default look checks that absent keys take their defaults rather than
      // zero.
      Look expected = default_look();
      expected.exposure = c.exposure;
      EXPECT_EQ(*r, expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.message);
    }
  }
  // More values than the look has keys.
  std::string long_array = "[\"ink\", [0, 0, 0], true";
  for (int i = 0; i < 20; ++i) long_array += ", 1";
  EXPECT_FALSE(read_look_text(long_array + "]"));
}

TEST(LookText, InsideACompositionTheValueTreeDecidesAndNothingIsClamped) {
  auto c = read_composition_text(
      testing::minimal_doc(R"(,"look":{"glow_radius":1000,"exposure":-9,"unknown":1,"background":[1,0.5,0]})"), "x");
  ASSERT_TRUE(c) << c.error();
  // Both values lie outside their sliders, which end at 400 and -6, yet stay as written;
  // drawn_look is what limits them. The unknown key is ignored, and node_shading, not given, keeps
  // its default of 0.6.
  EXPECT_EQ(c->look.glow_radius, 1000.0f);
  EXPECT_EQ(c->look.exposure, -9.0f);
  EXPECT_EQ(c->look.background, (render::Rgb{1.0f, 0.5f, 0.0f}));
  EXPECT_EQ(c->look.node_shading, 0.6f);
  auto bad = read_composition_text(testing::minimal_doc(R"(,"look":{"background":[0,0]})"), "x");
  ASSERT_FALSE(bad);
  // The error starts with the name passed to the reader. The column number is left out of the
  // comparison because it depends on the text minimal_doc puts around the look.
  EXPECT_TRUE(bad.error().starts_with("x: invalid length 2, expected an array of length 3 at line 1 column "))
      << bad.error();
}

// A number past the 32-bit float range would be drawn as infinity, saved
// as null and never read again; look files and compositions refuse it where
// it comes in, naming the key. Values inside the range stay unclamped.
TEST(LookText, NumbersPastTheFloatRangeAreRefused) {
  struct Case {
    std::string look;
    std::string message;  // empty: reads
  };
  // The rows close in on the largest float, 3.4028235e38: 3.5e38 is refused and 3.4e38 reads. Only
  // size is refused, so 1e-50, which is too small for a 32-bit float, still reads. A bad
  // background component is reported under the key of the whole array.
  const Case cases[] = {
      {R"({"bloom": 1e39})", "look value `bloom` is past the range of a 32-bit float (at most ±3.4028235e38)"},
      {R"({"edge_width": -1e300})",
       "look value `edge_width` is past the range of a 32-bit float (at most ±3.4028235e38)"},
      {R"({"background": [0, 1e39, 0]})",
       "look value `background` is past the range of a 32-bit float (at most ±3.4028235e38)"},
      {R"({"pulse_share": 3.5e38})",
       "look value `pulse_share` is past the range of a 32-bit float (at most ±3.4028235e38)"},
      {R"({"bloom": 3.4e38})", ""},
      {R"({"bloom": 1e-50})", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.look);
    auto r = read_look_text(c.look);
    auto in_composition = read_composition_text(testing::minimal_doc(",\"look\":" + c.look), "x");
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().display();
      EXPECT_TRUE(in_composition) << in_composition.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.message);
      ASSERT_FALSE(in_composition);
      // Both readers give the same message; the composition only puts its name in front.
      EXPECT_EQ(in_composition.error(), "x: " + c.message);
    }
  }
  Look look = default_look();
  EXPECT_FALSE(look_value_problem(look));
  // Not a number has to be caught on its own account, because every ordering comparison with it is
  // false and a plain test against the largest float would let it through. The check covers fields
  // without a slider too, such as this one.
  look.twinkle_rate = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(look_value_problem(look),
            "look value `twinkle_rate` is past the range of a 32-bit float (at most ±3.4028235e38)");
}

TEST(LookText, DefaultLookWritesItsKeysInOrderWithShortFloats) {
  // The text is compared byte for byte, so a new field, a changed default or a different order
  // must be repeated here. Whole numbers keep their `.0`, and 0.6 is written as the shortest text
  // for the float, not widened to 0.6000000238418579.
  const std::string text = json::write_compact(default_look()).value();
  EXPECT_EQ(text,
            R"({"preset":"soft-glow","background":[0.0,0.0,0.0],"nodes":true,"node_scale":1.0,"node_shading":0.6,)"
            R"("node_glow":0.5,"zoom_scaling":0.0,"edges":true,"edge_width":0.9,"edge_opacity":0.25,)"
            R"("curvature":0.15,"gradient":1.0,"edge_glow":0.1,"glow_radius":24.0,"bloom":0.5,"exposure":0.0,)"
            R"("twinkle":0.0,"twinkle_rate":0.15,"pulses":0.0,"pulse_speed":120.0,"pulse_spacing":360.0,)"
            R"("pulse_share":0.25})");
}

// The quality labels use the multiplication sign ×, not the letter x, and the comparison is exact.
TEST(Labels, EnumerationsShowTheirTexts) {
  EXPECT_EQ(mode_label(Mode::Image), "Image");
  EXPECT_EQ(mode_label(Mode::Video), "Video");
  EXPECT_EQ(quality_label(Quality::Draft), "Draft");
  EXPECT_EQ(quality_label(Quality::Standard), "Standard (2×2)");
  EXPECT_EQ(quality_label(Quality::High), "High (3×3)");
  EXPECT_EQ(quality_label(Quality::Ultra), "Ultra (4×4)");
  EXPECT_EQ(video_format_label(VideoFormat::H264), "H.264 (MP4)");
  EXPECT_EQ(video_format_label(VideoFormat::Hevc), "HEVC (MP4)");
  EXPECT_EQ(video_format_label(VideoFormat::ProRes), "ProRes 422 HQ (MOV)");
  EXPECT_EQ(video_format_label(VideoFormat::Frames), "PNG frames");
}

}  // namespace
}  // namespace orbel::compose
