// The timeline script: parsing, its texts and the camera capture edit.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "compose/timeline.hpp"

namespace orbel::compose {
namespace {

std::string_view easing_name(Easing e) {
  switch (e) {
    case Easing::Linear: return "linear";
    case Easing::In: return "in";
    case Easing::Out: return "out";
    case Easing::InOut: return "in-out";
  }
  // Reached only by a value that has no case above, so an unknown easing shows up as "?" in a
  // failed comparison.
  return "?";
}

// "track time value easing" per keyframe, tracks in kind order, "; " between.
std::string dump(Timeline const& t) {
  std::string out;
  // The map's own order decides the order of the text, not the script's: `at 2s bloom 1; at 2s
  // edge-glow 1` dumps edge-glow first.
  for (auto const& [kind, keys] : t)
    for (Keyframe const& k : keys) {
      std::string value;
      if (auto const* c = std::get_if<CameraKey>(&k.value)) {
        // A `fit` is stored as a camera key whose x is NaN, so x alone tells it from a `look`. The
        // test has to be isnan, since NaN compares unequal even to itself.
        value = std::isnan(c->x) ? fmt::format("fit*{}", format_timeline_number(c->zoom))
                                 : fmt::format("{},{},{}", format_timeline_number(c->x),
                                               format_timeline_number(c->y), format_timeline_number(c->zoom));
      } else if (auto const* rgb = std::get_if<ColourKey>(&k.value)) {
        // Channels are floats from 0 to 1. Rounding brings back the byte that was written, where
        // plain truncation could land one below it after the division by 255.
        value = fmt::format("#{:02x}{:02x}{:02x}", static_cast<int>(std::lround((*rgb)[0] * 255)),
                            static_cast<int>(std::lround((*rgb)[1] * 255)), static_cast<int>(std::lround((*rgb)[2] * 255)));
      } else {
        // The remaining alternative is a plain number. std::get throws if the variant holds
        // something else, so a new kind of value needs its own branch above.
        value = format_timeline_number(std::get<float>(k.value));
      }
      if (!out.empty()) out += "; ";
      out += fmt::format("{} {} {} {}", track_name(kind), format_timeline_time(k.time), value, easing_name(k.easing));
    }
  return out;
}

// Some cases fix the order of checks and the edges of ranges. `look x 0 -1` complains about the
// zoom although x is no number either, so the zoom is checked first. Limits are inclusive:
// exposure 6 passes and 6.0001 does not. A number too large for a double, 1e400, is refused, while
// 1e-400 is taken as 0.
TEST(TimelineScript, ScriptsGiveTimelinesOrLineNumberedMessages) {
  struct Case {
    std::string script;
    std::string expected;  // the dump, or "line N: message"
  };
  // A `#` opens a comment unless it starts a token of exactly six hex digits. That is why `#10182`
  // and `#1018200` leave `background` with 0 arguments, while `bloom 3 #ffffff` counts 2 and
  // `bloom 3 #fffff` counts 1.
  const Case cases[] = {
      {"", ""},
      {"# only a comment\n\n   \t\n#another\n", ""},
      {"at 1:30 look 0 0 2", "camera 90s 0,0,2 in-out"},
      {"at 500ms node-glow 2 ease out", "node-glow 0.5s 2 out"},
      {"node-glow 2", "node-glow 0s 2 in-out"},
      {"at 5s fit; at 10s look 1 -2.5 3 # and a comment", "camera 5s fit*1 in-out; camera 10s 1,-2.5,3 in-out"},
      {"at 1s fit;;; ;at 2s fit ease linear", "camera 1s fit*1 in-out; camera 2s fit*1 linear"},
      {"at 2s background #101820", "background 2s #101820 in-out"},
      {"background #A0b1C2 ease in", "background 0s #a0b1c2 in"},
      {"background #10182", "line 1: `background` takes 1 argument, got 0"},
      {"background 101820", "line 1: `101820` is not a colour like #101820"},
      {"background #1018200", "line 1: `background` takes 1 argument, got 0"},
      {"look 0 0 0", "line 1: zoom must be positive"},
      {"look x 0 -1", "line 1: zoom must be positive"},
      {"look x 0 1", "line 1: `x` is not a number"},
      {"look 1 2", "line 1: `look` takes 3 arguments, got 2"},
      {"fit now", "line 1: `fit` takes 0 arguments, got 1"},
      {"node-glow", "line 1: `node-glow` takes 1 argument, got 0"},
      {"edge-width 0.01", "line 1: `edge-width` takes a value from 0.05 to 20"},
      {"curvature -1.5", "line 1: `curvature` takes a value from -1 to 1"},
      {"exposure 6", "exposure 0s 6 in-out"},
      {"exposure 6.0001", "line 1: `exposure` takes a value from -6 to 6"},
      {"pulse-speed 5000.0001", "line 1: `pulse-speed` takes a value from 0 to 5000"},
      {"edge-alpha nan", "line 1: `nan` is not a number"},
      {"bloom inf", "line 1: `inf` is not a number"},
      {"bloom 1e400", "line 1: `1e400` is not a number"},
      {"bloom 0x1", "line 1: `0x1` is not a number"},
      {"bloom 1e-400", "bloom 0s 0 in-out"},
      {"bloom +.5", "bloom 0s 0.5 in-out"},
      {"bloom 5.", "bloom 0s 5 in-out"},
      {"bloom .", "line 1: `.` is not a number"},
      {"at 2s fit\n\n\nat 2.0000001 look 0 0 1", "line 4: camera already has a keyframe at 2s (line 1)"},
      {"at 2s bloom 1\nat 2.1s bloom 1\nat 2100ms bloom 2", "line 3: bloom already has a keyframe at 2.1s (line 2)"},
      {"at 2s bloom 1; at 2s edge-glow 1", "edge-glow 2s 1 in-out; bloom 2s 1 in-out"},
      {"at -1s fit", "line 1: `-1s` is not a time (e.g. 6s, 1.5s, 500ms, 0:12)"},
      {"at 1:30s fit", "line 1: `1:30s` is not a time (e.g. 6s, 1.5s, 500ms, 0:12)"},
      {"at 1:-5 fit", "camera 55s fit*1 in-out"},
      {"fit ease fast", "line 1: `fast` is not one of linear, in, out, in-out"},
      {"at 10s bloom 1\nat 2s bloom 2\nat 5s bloom 3", "bloom 2s 2 in-out; bloom 5s 3 in-out; bloom 10s 1 in-out"},
      {"ease in", "line 1: `ease` needs a command before it"},
      {"fit\n  at 3s ease in", "line 2: `ease` needs a command before it"},
      {"fit\n\nzoom 2",
       "line 3: `zoom` has no timed meaning in a render; use `look <x> <y> <zoom>` (Capture camera writes it)"},
      {"at 1s center 0 0",
       "line 1: `center` has no timed meaning in a render; use `look <x> <y> <zoom>` (Capture camera writes it)"},
      {"wait 2s", "line 1: `wait` has no timed meaning in a render; use `at <time>`"},
      {"palette viridis", "line 1: `palette` has no timed meaning in a render; set it in the Scene or Look controls"},
      {"edge-types a b", "line 1: `edge-types` has no timed meaning in a render; set it in the Scene or Look controls"},
      {"dance", "line 1: `dance` has no timed meaning in a render"},
      {"Fit", "line 1: `Fit` has no timed meaning in a render"},
      {"edge-opacity 0.5", "line 1: `edge-opacity` has no timed meaning in a render"},
      {"at", "line 1: `at` needs a time"},
      {"fit\nat 2s", "line 2: a time needs a command after it"},
      {"at 1s fit\r\nat 2s bloom 1\r\n", "bloom 2s 1 in-out; camera 1s fit*1 in-out"},
      {"at\u00a02s\u3000fit\u2003ease\tout", "camera 2s fit*1 out"},
      {"at 1s bloom 1 # at 2s bloom 2\nbloom 3 #fffff", "bloom 0s 3 in-out; bloom 1s 1 in-out"},
      {"bloom 3 #ffffff", "line 1: `bloom` takes 1 argument, got 2"},
      {"bloom 3 #ffffff;fit", "line 1: `bloom` takes 1 argument, got 2"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.script);
    auto t = parse_timeline_script(c.script);
    // The table does not say which outcome is meant. A wrong one still fails, because a dump and a
    // "line N:" message cannot be equal.
    if (t) {
      EXPECT_EQ(dump(*t), c.expected);
    } else {
      EXPECT_EQ(t.error().display(), c.expected);
    }
  }
}

TEST(TimelineScript, ErrorsPointAtTheirTokenAndKeyframesKeepTheirSegment) {
  const std::string script = "fit\n\n  zoom 2";
  auto t = parse_timeline_script(script);
  ASSERT_FALSE(t);
  // The offset counts from the start of the whole script, not of the line: two bytes of
  // indentation after "fit" and two newlines put `zoom` at 7.
  EXPECT_EQ(t.error().offset, script.find("zoom"));
  EXPECT_EQ(t.error().line, 3u);
  auto range = parse_timeline_script("look 1 2 3\nexposure 7");
  ASSERT_FALSE(range);
  // For a value out of range the offset is that of the argument, not the command: 11 bytes of
  // first line and newline plus the 9 of "exposure " give 20.
  EXPECT_EQ(range.error().offset, std::string("look 1 2 3\nexposure ").size());

  const std::string two = "at 1s fit ; at 2s bloom 1";
  auto ok = parse_timeline_script(two);
  ASSERT_TRUE(ok);
  // Spans are half-open and run from separator to separator, blanks included. The `;` sits at 10,
  // so the first segment is 0 to 10 with its trailing space, and the second starts at 11 with its
  // leading one.
  EXPECT_EQ(ok->at(kCameraTrack)[0].span, (std::pair<std::uint64_t, std::uint64_t>{0, 10}));
  EXPECT_EQ(ok->at(9)[0].span, (std::pair<std::uint64_t, std::uint64_t>{11, two.size()}));

  auto colour = parse_timeline_script("background #101820");
  ASSERT_TRUE(colour);
  EXPECT_EQ(std::get<ColourKey>(colour->at(kBackgroundTrack)[0].value),
            (ColourKey{16.0f / 255.0f, 24.0f / 255.0f, 32.0f / 255.0f}));
}

TEST(TimelineScript, EndAndTrackLookup) {
  EXPECT_EQ(timeline_end(Timeline{}), 0.0);
  // The latest keyframe is neither on the last line nor last in its track's script order, so
  // timeline_end has to look at times rather than positions.
  auto t = parse_timeline_script("at 3s fit\nat 12.5s bloom 1\nat 1s bloom 0\nat 7s background #000000");
  ASSERT_TRUE(t);
  EXPECT_EQ(timeline_end(*t), 12.5);
  ASSERT_NE(timeline_track(*t, 9), nullptr);
  EXPECT_EQ(timeline_track(*t, 9)->size(), 2u);
  EXPECT_EQ(timeline_track(*t, 0), nullptr);
  Timeline odd = *t;
  // A NaN time must not become the end. Comparisons with NaN are false, so a maximum taken
  // carelessly could depend on where the NaN stands.
  odd[3].push_back(Keyframe{1.0f, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(timeline_end(odd), 12.5);
  EXPECT_EQ(track_name(kCameraTrack), "camera");
  EXPECT_EQ(track_name(kBackgroundTrack), "background");
  EXPECT_EQ(track_name(4), "edge-alpha");
}

TEST(TimelineText, TimesAndNumbers) {
  struct TimeCase {
    std::string text;
    std::optional<double> seconds;
  };
  // A bare number is seconds, and a colon separates minutes from seconds. The seconds may be
  // negative as long as the total is not: 1:-5 is 60 - 5 = 55, but 1:-61 would be -1 and is
  // refused. Minutes end at 4294967295, the largest 32-bit unsigned value.
  const TimeCase times[] = {
      {"6s", 6.0},        {"1.5s", 1.5},      {"500ms", 0.5},     {"0:12", 12.0},     {"12", 12.0},
      {"1:30", 90.0},     {"1:-5", 55.0},     {"+1:00", 60.0},    {"+2s", 2.0},       {".5s", 0.5},
      {"1e3ms", 1.0},     {"-0", 0.0},        {"-0s", 0.0},       {"4294967295:0", 4294967295.0 * 60.0},
      {"-1s", {}},        {"1:30s", {}},      {"inf", {}},        {"nan", {}},        {"infs", {}},
      {"1e400s", {}},     {"", {}},           {"s", {}},          {"ms", {}},         {"1:", {}},
      {":30", {}},        {"+:30", {}},       {"-1:30", {}},      {"4294967296:0", {}}, {"1:2:3", {}},
      {"1 s", {}},        {"0x1s", {}},       {"1:-61", {}},      {"1.5m", {}},
  };
  for (TimeCase const& c : times) {
    SCOPED_TRACE(c.text);
    auto v = parse_timeline_time(c.text);
    EXPECT_EQ(v, c.seconds);
    // -0.0 equals 0.0, so the comparison above cannot see the sign; "-0" and "-0s" have to come
    // back as plain zero.
    if (v) {
      EXPECT_FALSE(std::signbit(*v));
    }
  }

  struct TextCase {
    double value;
    std::string time;
    std::string number;
  };
  // Times keep up to three decimals and numbers up to four, without trailing zeros: 1.23456 gives
  // 1.235s and 1.2346. A negative value that rounds to zero loses its minus sign, so -0.00001 is
  // "0", while -0.00005 still rounds to -0.0001.
  const TextCase texts[] = {
      {2.0, "2s", "2"},           {2.5, "2.5s", "2.5"},          {0.0004, "0s", "0.0004"},
      {0.0005, "0.001s", "0.0005"}, {-0.00001, "0s", "0"},       {12.0, "12s", "12"},
      {1.23456, "1.235s", "1.2346"}, {-2.25, "-2.25s", "-2.25"}, {0.00005, "0s", "0.0001"},
      {-0.00005, "0s", "-0.0001"}, {1e20, "100000000000000000000s", "100000000000000000000"},
      {90.0, "90s", "90"},
  };
  for (TextCase const& c : texts) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_timeline_time(c.value), c.time);
    EXPECT_EQ(format_timeline_number(c.value), c.number);
  }
  // Large values are written out without an exponent: a leading digit and 300 more. A short fixed
  // buffer would not hold them.
  EXPECT_EQ(format_timeline_number(1e300).size(), 301u);
}

TEST(TimelineCapture, InsertsReplacesOrLeads) {
  struct Case {
    std::string label;
    std::string script;
    double t;
    std::string expected;
  };
  const std::string two = "at 2s look 0 0 1\nat 6s fit";
  // A camera keyframe within half a millisecond of t is rewritten in place, so 2.0003 replaces the
  // one at 2s and is itself printed as 2s. Otherwise the new line goes after the line holding the
  // last keyframe at or before t, whatever its track, or to the top if there is none. The replaced
  // segment loses its ease clause but the rest of its line stays.
  const Case cases[] = {
      {"between two lines", two, 4.0, "at 2s look 0 0 1\nat 4s look 1 -2 1.5\nat 6s fit"},
      {"replacing one within half a millisecond", two, 2.0003, "at 2s look 1 -2 1.5\nat 6s fit"},
      {"an empty script", "", 4.0, "at 4s look 1 -2 1.5\n"},
      {"a blank script", "  \n\t", 4.0, "at 4s look 1 -2 1.5\n"},
      {"only later keyframes", "at 10s fit\n", 4.0, "at 4s look 1 -2 1.5\nat 10s fit\n"},
      {"the ease clause goes, the comment stays", "at 4s look 0 0 1 ease out # keep\nbloom 1", 4.0,
       "at 4s look 1 -2 1.5 # keep\nbloom 1"},
      {"after the line of a segment", "at 1s fit; at 8s fit\nat 9s bloom 1", 4.0,
       "at 1s fit; at 8s fit\nat 4s look 1 -2 1.5\nat 9s bloom 1"},
      {"untimed commands count as time 0", "bloom 2", 4.0, "bloom 2\nat 4s look 1 -2 1.5"},
      {"a fit at the same time is replaced", "fit\nat 1s bloom 1", 0.0, "at 0s look 1 -2 1.5\nat 1s bloom 1"},
      {"other commands at the time are not", "at 4s bloom 1", 4.0, "at 4s bloom 1\nat 4s look 1 -2 1.5"},
      {"segments with a bad time are passed over", "at soon look 0 0 1", 4.0,
       "at 4s look 1 -2 1.5\nat soon look 0 0 1"},
      {"the second of two close segments", "at 3s fit; at 4.0001s look 5 5 5", 4.0,
       "at 3s fit; at 4s look 1 -2 1.5"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = capture_camera_keyframe(c.script, c.t, 1.0, -2.0, 1.5);
    EXPECT_EQ(out, c.expected);
    // An edit must not break a script that was valid. The script with `at soon` does not parse to
    // begin with, so it is held only to the expected text.
    if (parse_timeline_script(c.script)) {
      EXPECT_TRUE(parse_timeline_script(out)) << out;
    }
  }
}

}  // namespace
}  // namespace orbel::compose
