#pragma once
// The timeline script of a composition's animation: each line places
// keyframes (the camera, the background colour or one animatable look value
// at a time, with the easing of the transition arriving there). Parsing,
// the texts written for times and numbers, and the camera capture edit.
//
//   at 0s fit
//   at 1:30 look 0 0 2 ease out   # camera at 90 s, twice the fit zoom
//   at 500ms node-glow 2; at 2s background #101820
//
// Lines split at ';' into segments; '#' starts a comment unless it begins a
// colour (exactly six hexadecimal digits ending the token); tokens split at
// Unicode white space. Offsets count bytes of the whole script.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "render/style.hpp"

namespace orbel::compose {

// 0-13: the LookParam of that code; then the camera and the background.
using TrackKind = std::uint8_t;
inline constexpr TrackKind kCameraTrack = 14;
inline constexpr TrackKind kBackgroundTrack = 15;

// The shape of the transition that arrives at a keyframe.
enum class Easing : std::uint8_t { Linear, In, Out, InOut };

// Layout coordinates; zoom is a multiple of the fit zoom. A `fit` keyframe
// has x and y NaN (the bounds centre) and zoom 1.
struct CameraKey {
  double x = 0.0;
  double y = 0.0;
  double zoom = 1.0;
  bool operator==(CameraKey const&) const = default;
};

// sRGB, each channel 0..1.
using ColourKey = render::Rgb;
using KeyframeValue = std::variant<CameraKey, ColourKey, float>;

struct Keyframe {
  KeyframeValue value;
  double time = 0.0;  // seconds, finite and not negative
  std::pair<std::uint64_t, std::uint64_t> span{};  // bytes of the segment that wrote it
  Easing easing = Easing::InOut;
};

// Tracks by kind, each non-empty and sorted by time.
using Timeline = std::map<TrackKind, std::vector<Keyframe>>;

struct TimelineError {
  std::string message;
  std::uint64_t offset = 0;  // of the token the error is about
  std::uint64_t line = 1;    // 1-based
  // "line {}: {}"
  std::string display() const;
  bool operator==(TimelineError const&) const = default;
};

std::expected<Timeline, TimelineError> parse_timeline_script(std::string_view script);

// "camera", "background" or the look value's script word.
std::string_view track_name(TrackKind kind);
// The keyframes of one track, or null.
std::vector<Keyframe> const* timeline_track(Timeline const& timeline, TrackKind kind);
// The latest keyframe time over all tracks; 0 without keyframes.
double timeline_end(Timeline const& timeline);

// "6s", "1.5s", "500ms", "1:30" (minutes and seconds) or a bare number of
// seconds; none for anything else and for a negative or infinite result.
std::optional<double> parse_timeline_time(std::string_view text);
// Whole milliseconds, trailing zeros dropped, "s" appended: "2s", "2.5s".
std::string format_timeline_time(double seconds);
// Four decimals, trailing zeros dropped, never "-0".
std::string format_timeline_number(double value);

// Writes "at {t} look {x} {y} {zoom}" into the script: replacing a camera
// keyframe within half a millisecond of t, else after the line of the last
// keyframe not later than t, else first. `zoom` is a multiple of the fit zoom.
std::string capture_camera_keyframe(std::string_view script, double t, double x, double y, double zoom);

}  // namespace orbel::compose
