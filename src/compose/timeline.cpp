/*
 * Parses animation scripts into keyframe tracks, writes times and numbers in the form scripts use,
 * and puts camera keyframes into script text. A tokenizer cuts the script into segments at line
 * ends and semicolons, without comments; the parser and the camera capture both work from these
 * segments, so they agree on where a command starts and ends. Tokens carry byte offsets into the
 * script, from which come the line numbers in errors and the places where capture cuts the text.
 * Parsing stops at the first error, and tracks are sorted by time only after the last segment.
 */
#include "compose/timeline.hpp"

#include <algorithm>
#include <charconv>
#include <compare>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "compose/look.hpp"
#include "core/unicode_space.hpp"

namespace orbel::compose {

namespace {

// Views the script's own bytes, so a token must not outlive the script text.
struct Token {
  std::string_view text;
  std::uint64_t offset = 0;
  std::uint64_t end() const { return offset + text.size(); }
};

// One command with the raw range it came from. The range leaves out the ';' or comment that ended
// it but keeps surrounding white space, so it can be wider than the tokens.
struct Segment {
  std::vector<Token> tokens;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t line_end = 0;  // the '\n' that ends its line, or the script's end
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of a white-space character at s[i], or 0. Bytes that are not
// UTF-8 are content.
std::size_t space_at(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  std::size_t n = core::decode_utf8_at(s, i, cp);
  return n != 0 && core::is_unicode_white_space(cp) ? n : 0;
}

// Where the comment of line [begin, end) starts, or end.
std::size_t comment_start(std::string_view s, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (s[i] != '#') continue;
    // A '#' is a colour only when six hex digits follow and then the line's end, a ';' or white
    // space. In `background #101820 # dusk` the first '#' is kept and the second starts the
    // comment; `#1018201` has a seventh digit and is a comment from its '#'.
    bool colour = i + 7 <= end;
    for (std::size_t k = 1; colour && k <= 6; ++k) colour = is_hex(s[i + k]);
    if (colour) {
      const std::size_t after = i + 7;
      colour = after == end || s[after] == ';' || space_at(s.substr(0, end), after) != 0;
    }
    if (!colour) return i;
    // Together with the loop's own step this passes the '#' and its six digits.
    i += 6;
  }
  return end;
}

void split_tokens(std::string_view s, Segment& seg) {
  std::size_t i = seg.start;
  while (i < seg.end) {
    // The view is cut at the segment's end, so the decoder cannot take in bytes beyond it.
    if (std::size_t n = space_at(s.substr(0, seg.end), i)) {
      i += n;
      continue;
    }
    const std::size_t begin = i;
    while (i < seg.end && space_at(s.substr(0, seg.end), i) == 0) {
      char32_t cp = 0;
      std::size_t n = core::decode_utf8_at(s.substr(0, seg.end), i, cp);
      // A byte that does not decode still moves the scan on by one; otherwise the loop would not
      // end.
      i += n == 0 ? 1 : n;
    }
    seg.tokens.push_back(Token{s.substr(begin, i - begin), begin});
  }
}

// Segments with at least one token, in script order.
std::vector<Segment> tokenize_timeline(std::string_view s) {
  std::vector<Segment> out;
  std::size_t line = 0;
  while (line <= s.size()) {
    std::size_t nl = s.find('\n', line);
    const std::size_t line_end = nl == std::string_view::npos ? s.size() : nl;
    const std::size_t content_end = comment_start(s, line, line_end);
    std::size_t seg_start = line;
    for (;;) {
      // The search stops where the comment starts, so a ';' inside a comment does not begin a new
      // command.
      std::size_t semi = s.substr(0, content_end).find(';', seg_start);
      const std::size_t seg_end = semi == std::string_view::npos ? content_end : semi;
      Segment seg;
      seg.start = seg_start;
      seg.end = seg_end;
      seg.line_end = line_end;
      split_tokens(s, seg);
      // Blank segments are dropped here, which is why the parser and the capture may read
      // tokens[0] without a test.
      if (!seg.tokens.empty()) out.push_back(std::move(seg));
      if (semi == std::string_view::npos) break;
      seg_start = semi + 1;
    }
    if (nl == std::string_view::npos) break;
    line = nl + 1;
  }
  return out;
}

std::uint64_t line_of(std::string_view s, std::uint64_t offset) {
  offset = std::min<std::uint64_t>(offset, s.size());
  return 1 + static_cast<std::uint64_t>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The decimal number grammar: optional sign, digits with an optional
// fraction (or a fraction alone), optional exponent. Checked before the
// conversion, which alone would refuse "+5" and accept "inf" or "0x1p3".
std::optional<double> parse_number(std::string_view t) {
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t mantissa = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      // Further digits are still checked but no longer added. The value stays below ten thousand
      // million, far from overflow and far beyond what a double's exponent can hold.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;

  // The sign is left out here and put back on return, so "+5" converts and "-0" gives negative
  // zero.
  std::string_view body = t.substr(mantissa);
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinite when large, zero when tiny. The
    // magnitude is the power of ten of the first nonzero mantissa digit.
    long long magnitude = std::numeric_limits<long long>::min();
    // For "1e400" the first digit stands at power 0, so the magnitude is 400 and the value
    // infinite. For "0.001e-400" the power falls to -3 before the 1 is met, so the magnitude is
    // -403 and the value zero.
    long long power = static_cast<long long>(int_digits) - 1;
    for (std::size_t k = mantissa; k < mantissa_end; ++k) {
      if (t[k] == '.') continue;
      if (t[k] != '0') {
        magnitude = power + exponent;
        break;
      }
      --power;
    }
    value = magnitude >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// parse_number reads "1e400" as infinity; here that is refused like text that is no number.
std::optional<double> parse_finite(std::string_view t) {
  auto v = parse_number(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<Easing> parse_easing(std::string_view t) {
  if (t == "linear") return Easing::Linear;
  if (t == "in") return Easing::In;
  if (t == "out") return Easing::Out;
  if (t == "in-out") return Easing::InOut;
  return std::nullopt;
}

// The hint begins with its own "; " so that it can be appended to the error as it is. Other words
// get no hint.
std::string_view untimed_hint(std::string_view word) {
  if (word == "zoom" || word == "center") return "; use `look <x> <y> <zoom>` (Capture camera writes it)";
  for (std::string_view w : {"size", "color", "scale", "filter", "window", "palette", "edge-types"})
    if (word == w) return "; set it in the Scene or Look controls";
  if (word == "wait") return "; use `at <time>`";
  return "";
}

// The shortest text that reads back as the same 32-bit float: "20", "0.05".
std::string shortest_f32(float v) {
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

// Rounds half away from zero at `decimals`, writes them, drops trailing
// zeros and the point, and never writes "-0".
std::string fixed_trimmed(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = v * scale;
  // From 2^53 on, v has no digits at this scale to round, and dividing back
  // would only add error.
  if (std::abs(scaled) < 9007199254740992.0) v = std::round(scaled) / scale;
  std::string s = fmt::format("{:.{}f}", v, decimals);
  // Only text with a point is trimmed; without this test "100" written with no decimals would lose
  // its zeros. At three decimals 1.25 goes from "1.250" to "1.25", and 6 from "6.000" to "6".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value rounds to negative zero: -0.0001 at three decimals is "-0.000", then
  // "-0" after trimming.
  if (s == "-0") s = "0";
  return s;
}

// Good for one run, since run() moves the finished timeline out.
class Parser {
 public:
  explicit Parser(std::string_view script) : s_(script) {}

  std::expected<Timeline, TimelineError> run() {
    for (Segment const& seg : tokenize_timeline(s_)) {
      if (auto st = segment(seg); !st) return std::unexpected(std::move(st).error());
    }
    // Commands may stand in the script in any order of time, but timeline_end takes a track's last
    // key as its latest. Sorting waits until here because segment() appends in script order.
    for (auto& [kind, keys] : timeline_)
      std::ranges::stable_sort(keys, [](Keyframe const& a, Keyframe const& b) {
        return std::strong_order(a.time, b.time) < 0;
      });
    return std::move(timeline_);
  }

 private:
  TimelineError error(std::string message, Token const& at) const {
    return TimelineError{std::move(message), at.offset, line_of(s_, at.offset)};
  }

  // Strips the segment from both ends, first `at <time>` and then `ease <name>`, and reads the
  // rest as a command word with its arguments: `at 2s look 10 20 1.5 ease out` leaves `look 10 20
  // 1.5`. Without `at` the time is 0, and without `ease` the easing is in-out. Nothing is added to
  // the timeline unless the whole segment is valid.
  std::expected<void, TimelineError> segment(Segment const& seg) {
    std::span<const Token> toks = seg.tokens;
    double time = 0.0;
    std::span<const Token> cmd = toks;
    if (toks[0].text == "at") {
      if (toks.size() == 1) return std::unexpected(error("`at` needs a time", toks[0]));
      auto t = parse_timeline_time(toks[1].text);
      if (!t)
        return std::unexpected(
            error(fmt::format("`{}` is not a time (e.g. 6s, 1.5s, 500ms, 0:12)", toks[1].text), toks[1]));
      if (toks.size() == 2) return std::unexpected(error("a time needs a command after it", toks[1]));
      time = *t;
      cmd = toks.subspan(2);
    }
    Easing easing = Easing::InOut;
    // Recognised only as the second token from the end. A lone `ease`, as in `fit ease`, stays
    // among the arguments and fails the count instead.
    if (cmd.size() >= 2 && cmd[cmd.size() - 2].text == "ease") {
      Token const& name = cmd.back();
      auto e = parse_easing(name.text);
      if (!e) return std::unexpected(error(fmt::format("`{}` is not one of linear, in, out, in-out", name.text), name));
      easing = *e;
      cmd = cmd.first(cmd.size() - 2);
    }
    if (cmd.empty()) return std::unexpected(error("`ease` needs a command before it", toks[0]));

    Token const& word = cmd[0];
    std::span<const Token> args = cmd.subspan(1);
    auto count = [&](std::size_t expected) -> std::expected<void, TimelineError> {
      if (args.size() == expected) return {};
      return std::unexpected(error(fmt::format("`{}` takes {} argument{}, got {}", word.text, expected,
                                               expected == 1 ? "" : "s", args.size()),
                                   word));
    };
    auto number = [&](Token const& t) -> std::expected<double, TimelineError> {
      if (auto v = parse_finite(t.text)) return *v;
      return std::unexpected(error(fmt::format("`{}` is not a number", t.text), t));
    };

    TrackKind kind = 0;
    KeyframeValue value;
    if (word.text == "fit") {
      if (auto st = count(0); !st) return st;
      kind = kCameraTrack;
      // A NaN centre marks a fit: number() accepts finite values only, so a `look` cannot produce
      // the same key.
      value = CameraKey{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1.0};
    } else if (word.text == "look") {
      if (auto st = count(3); !st) return st;
      // The zoom is read before x and y, so when several arguments are wrong the error names the
      // zoom.
      auto zoom = number(args[2]);
      if (!zoom) return std::unexpected(std::move(zoom).error());
      if (*zoom <= 0.0) return std::unexpected(error("zoom must be positive", args[2]));
      auto x = number(args[0]);
      if (!x) return std::unexpected(std::move(x).error());
      auto y = number(args[1]);
      if (!y) return std::unexpected(std::move(y).error());
      kind = kCameraTrack;
      value = CameraKey{*x, *y, *zoom};
    } else if (word.text == "background") {
      if (auto st = count(1); !st) return st;
      std::string_view c = args[0].text;
      bool ok = c.size() == 7 && c[0] == '#';
      for (std::size_t k = 1; ok && k < 7; ++k) ok = is_hex(c[k]);
      if (!ok) return std::unexpected(error(fmt::format("`{}` is not a colour like #101820", c), args[0]));
      ColourKey rgb{};
      for (std::size_t ch = 0; ch < 3; ++ch) {
        unsigned byte = 0;
        // Channel ch takes the two digits from 1 + 2·ch on. In #101820 the green pair is "18",
        // which is 24, stored as 24 / 255, about 0.094.
        std::from_chars(c.data() + 1 + 2 * ch, c.data() + 3 + 2 * ch, byte, 16);
        rgb[ch] = static_cast<float>(byte) / 255.0f;
      }
      kind = kBackgroundTrack;
      value = rgb;
    } else if (auto param = find_look_param(word.text)) {
      if (auto st = count(1); !st) return st;
      auto v = number(args[0]);
      if (!v) return std::unexpected(std::move(v).error());
      const LookParamRange r = look_param_range(*param);
      // Compared as doubles, before narrowing to float, so a value just outside a limit cannot
      // round onto it and pass.
      if (*v < static_cast<double>(r.min) || *v > static_cast<double>(r.max))
        return std::unexpected(error(fmt::format("`{}` takes a value from {} to {}", word.text, shortest_f32(r.min),
                                                 shortest_f32(r.max)),
                                     args[0]));
      // The parameter's own number serves as its track key, and track_name casts it back.
      kind = static_cast<TrackKind>(*param);
      value = static_cast<float>(*v);
    } else {
      return std::unexpected(
          error(fmt::format("`{}` has no timed meaning in a render{}", word.text, untimed_hint(word.text)), word));
    }

    // Created on first use. A key always follows, so no track of a parsed timeline is empty.
    std::vector<Keyframe>& track = timeline_[kind];
    for (Keyframe const& k : track) {
      // The tolerance makes `0.5s` and `500ms` the same moment. `fit` and `look` share the camera
      // track, so they also clash at one time. The whole track is scanned because it is not sorted
      // yet.
      if (std::abs(k.time - time) < 1e-6)
        return std::unexpected(error(fmt::format("{} already has a keyframe at {} (line {})", track_name(kind),
                                                 format_timeline_time(time), line_of(s_, k.span.first)),
                                     word));
    }
    track.push_back(Keyframe{std::move(value), time, {seg.start, seg.end}, easing});
    return {};
  }

  std::string_view s_;
  Timeline timeline_;
};

}  // namespace

std::string TimelineError::display() const { return fmt::format("line {}: {}", line, message); }

std::expected<Timeline, TimelineError> parse_timeline_script(std::string_view script) { return Parser(script).run(); }

// Look parameters take the kinds below kLookParamCount; a kind that is none of the three sorts
// gets an empty name.
std::string_view track_name(TrackKind kind) {
  if (kind == kCameraTrack) return "camera";
  if (kind == kBackgroundTrack) return "background";
  if (kind < kLookParamCount) return look_param_name(static_cast<LookParam>(kind));
  return "";
}

// Null when the script never touched that track. The pointer is into the timeline and lives no
// longer than it.
std::vector<Keyframe> const* timeline_track(Timeline const& timeline, TrackKind kind) {
  auto it = timeline.find(kind);
  return it == timeline.end() ? nullptr : &it->second;
}

// Relies on each track being sorted by time, so that the last key is the latest. A timeline
// without keys ends at 0.
double timeline_end(Timeline const& timeline) {
  double end = 0.0;
  for (auto const& [kind, keys] : timeline) {
    if (keys.empty()) continue;
    const double t = keys.back().time;
    if (!std::isnan(t) && t > end) end = t;
  }
  return end;
}

std::optional<double> parse_timeline_time(std::string_view t) {
  std::optional<double> v;
  // Tested before "s", because "500ms" ends with both; the other way round, "500m" would be left
  // and refused as a number.
  if (t.ends_with("ms")) {
    v = parse_number(t.substr(0, t.size() - 2));
    if (v) *v /= 1000.0;
  } else if (t.ends_with("s")) {
    v = parse_number(t.substr(0, t.size() - 1));
  } else if (std::size_t colon = t.find(':'); colon != std::string_view::npos) {
    std::string_view minutes = t.substr(0, colon);
    // The integer conversion does not take a plus sign, so one is removed first. A minus is
    // refused, since the target is unsigned.
    if (minutes.starts_with('+')) minutes.remove_prefix(1);
    if (minutes.empty()) return std::nullopt;
    std::uint32_t m = 0;
    auto [ptr, ec] = std::from_chars(minutes.data(), minutes.data() + minutes.size(), m, 10);
    if (ec != std::errc() || ptr != minutes.data() + minutes.size()) return std::nullopt;
    auto seconds = parse_number(t.substr(colon + 1));
    if (!seconds) return std::nullopt;
    // The seconds are not held below 60: "0:12" is 12 and "1:90" is 150.
    v = static_cast<double>(m) * 60.0 + *seconds;
  } else {
    v = parse_number(t);
  }
  if (!v || !std::isfinite(*v) || *v < 0.0) return std::nullopt;
  return *v == 0.0 ? 0.0 : *v;  // negative zero counts as 0
}

// Rounded to whole milliseconds, so 1.23456 is written as "1.235s".
std::string format_timeline_time(double seconds) { return fixed_trimmed(seconds, 3) + "s"; }

std::string format_timeline_number(double value) { return fixed_trimmed(value, 4); }

// Returns the script with a `look` command at time t. A `fit` or `look` already at that time is
// replaced; otherwise the command gets a line of its own. The script need not parse: segments with
// an unreadable time are passed over, and the rest of the text is carried over unchanged.
std::string capture_camera_keyframe(std::string_view script, double t, double x, double y, double zoom) {
  const std::string line = fmt::format("at {} look {} {} {}", format_timeline_time(t), format_timeline_number(x),
                                       format_timeline_number(y), format_timeline_number(zoom));
  struct Visited {
    Segment const* seg;
    double time;
    std::string_view word;
  };
  // `visited` points into this vector, so it must not change while those pointers are in use.
  const std::vector<Segment> segments = tokenize_timeline(script);
  std::vector<Visited> visited;
  for (Segment const& seg : segments) {
    auto const& toks = seg.tokens;
    if (toks[0].text == "at" && toks.size() >= 3) {
      auto time = parse_timeline_time(toks[1].text);
      if (!time) continue;
      visited.push_back({&seg, *time, toks[2].text});
    } else {
      visited.push_back({&seg, 0.0, toks[0].text});
    }
  }
  for (Visited const& v : visited) {
    // Half the millisecond step in which times are written: a capture at 1.2346 replaces a key at
    // 1.235s, which is how its own time would be written.
    if (std::abs(v.time - t) < 0.0005 && (v.word == "fit" || v.word == "look")) {
      const std::uint64_t from = v.seg->tokens.front().offset;
      // The cut runs from the first token to the last, so an `ease` on the old command goes with
      // it, while a trailing comment and other commands on the line stay.
      const std::uint64_t to = v.seg->tokens.back().end();
      return std::string(script.substr(0, from)) + line + std::string(script.substr(to));
    }
  }
  // Ends up at the last segment in script order whose time is not after t, whatever its command.
  // With `at 1s fit` and `at 5s fit` on two lines, a capture at 3 goes between them. The end of
  // the line is used, not of the segment, so that a comment or further commands there are not
  // split.
  std::optional<std::uint64_t> insert;
  for (Visited const& v : visited)
    if (v.time <= t) insert = v.seg->line_end;
  if (insert)
    return std::string(script.substr(0, *insert)) + "\n" + line + std::string(script.substr(*insert));
  // A script of white space alone is replaced by the new line.
  if (core::trim_unicode_white_space(script).empty()) return line + "\n";
  // Every readable command comes after t, so the new line goes first.
  return line + "\n" + std::string(script);
}

}  // namespace orbel::compose
