/*
 * Resolves a time zone name and answers which offset from UTC holds at an instant. `named` picks
 * the folder and hands over to `named_in`, which tries the UTC names, then a fixed offset, then a
 * zone file, whose blocks fill the transitions and types and whose footer becomes a rule.
 * `offset_at` then answers from that rule or from the transition table. The rule helpers cut what
 * they read off the front of their text, so their calls must follow the text's order.
 */
#include "core/time_zone.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "core/civil_date.hpp"
#include "core/fd_io.hpp"

namespace orbel::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

std::string offset_text(std::int64_t seconds) {
  char const sign = seconds < 0 ? '-' : '+';
  std::int64_t const a = seconds < 0 ? -seconds : seconds;
  if (a % 60 != 0) return fmt::format("{}{:02}:{:02}:{:02}", sign, a / 3600, a / 60 % 60, a % 60);
  return fmt::format("{}{:02}:{:02}", sign, a / 3600, a / 60 % 60);
}

// "+01:00", "-0530", "+01": seconds east of UTC; none for other text.
std::optional<std::int64_t> fixed_offset(std::string_view text) {
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  std::string digits;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':' && (i == 3 || i == 6)) continue;
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    digits += text[i];
  }
  if (digits.size() != 2 && digits.size() != 4 && digits.size() != 6) return std::nullopt;
  std::int64_t const h = std::stoll(digits.substr(0, 2));
  std::int64_t const m = digits.size() >= 4 ? std::stoll(digits.substr(2, 2)) : 0;
  std::int64_t const s = digits.size() == 6 ? std::stoll(digits.substr(4, 2)) : 0;
  if (h > 24 || m > 59 || s > 59) return std::nullopt;
  std::int64_t const total = h * 3600 + m * 60 + s;
  return text[0] == '-' ? -total : total;
}

// A zone name as the database spells them; never a path out of its folder.
bool valid_zone_name(std::string_view name) {
  // A leading slash would make the path join in `named_in` drop its folder, and ".." would climb
  // out of it.
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.find("..") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+';
  });
}

// Reads big-endian numbers within bounds. `ok` never returns to true once cleared, so a caller can
// read a run of fields and test it once.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t be(std::size_t n) {
    if (at + n > bytes.size()) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += n;
    return v;
  }
  void skip(std::uint64_t n) {
    // Comparing with what is left, instead of adding first, keeps a huge `n` from wrapping past
    // the check.
    if (n > bytes.size() - std::min(at, bytes.size())) ok = false;
    at = ok ? at + static_cast<std::size_t>(n) : bytes.size();
  }
};

// POSIX TZ pieces: a name (letters, or <...>) and an offset [+-]hh[:mm[:ss]].
std::optional<std::string> rule_name(std::string_view& text) {
  std::string name;
  if (!text.empty() && text.front() == '<') {
    auto const close = text.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    name = std::string(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    return name;
  }
  while (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) {
    name += text.front();
    text.remove_prefix(1);
  }
  if (name.size() < 3) return std::nullopt;
  return name;
}

std::optional<std::int64_t> rule_time(std::string_view& text) {
  std::int64_t sign = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  std::int64_t parts[3] = {0, 0, 0};
  for (int p = 0; p < 3; ++p) {
    if (p > 0) {
      // The time ends where no colon follows, and the rest stays for the caller: "-1CEST" gives
      // -3600 and leaves "CEST".
      if (text.empty() || text.front() != ':') break;
      text.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < text.size() && n < 3 && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
    if (n == 0) return std::nullopt;
    parts[p] = std::stoll(std::string(text.substr(0, n)));
    text.remove_prefix(n);
  }
  // The sign covers the minutes and seconds too: "-1:30" is -5400.
  return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

}  // namespace

TimeZone TimeZone::utc() {
  TimeZone zone;
  zone.utc_ = true;
  return zone;
}

// For "CET-1CEST,M3.5.0,M10.5.0/3", "-1" is negated to 3600, CEST gets 7200, the start keeps 02:00
// and the end takes 10800 seconds. One unreadable piece gives up the whole rule.
std::optional<TimeZone::Rule> TimeZone::parse_rule(std::string_view text) {
  Rule rule;
  auto std_name = rule_name(text);
  auto std_offset = std_name ? rule_time(text) : std::nullopt;
  if (!std_offset) return std::nullopt;
  // POSIX offsets count west of UTC.
  rule.standard = Type{-*std_offset, false, *std_name};
  if (text.empty()) return rule;
  auto dst_name = rule_name(text);
  if (!dst_name) return std::nullopt;
  rule.daylight = Type{rule.standard.offset + 3600, true, *dst_name};
  if (!text.empty() && text.front() != ',') {
    auto dst_offset = rule_time(text);
    if (!dst_offset) return std::nullopt;
    rule.daylight.offset = -*dst_offset;
  }
  // Only the month.week.day form of the changes is read; the Julian forms
  // leave the zone on its last transition's type.
  auto change = [&](Change& c) {
    if (text.size() < 2 || text[0] != ',' || text[1] != 'M') return false;
    text.remove_prefix(2);
    unsigned v[3];
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        if (text.empty() || text.front() != '.') return false;
        text.remove_prefix(1);
      }
      std::size_t n = 0;
      while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
      if (n == 0 || n > 2) return false;
      v[i] = static_cast<unsigned>(std::stoul(std::string(text.substr(0, n))));
      text.remove_prefix(n);
    }
    if (v[0] < 1 || v[0] > 12 || v[1] < 1 || v[1] > 5 || v[2] > 6) return false;
    c = Change{v[0], v[1], v[2], 7200};
    if (!text.empty() && text.front() == '/') {
      text.remove_prefix(1);
      auto t = rule_time(text);
      if (!t) return false;
      c.time = *t;
    }
    return true;
  };
  if (!change(rule.start) || !change(rule.end)) return std::nullopt;
  rule.has_daylight = true;
  return rule;
}

// Gives the UTC instant of a change in `year`. `offset` is the one in force just before it, since
// the rule states its time on that clock.
std::int64_t TimeZone::change_at(Change const& c, std::int64_t year, std::int64_t offset) {
  std::int64_t const first = days_from_civil(year, c.month, 1);
  // 1970-01-01 was a Thursday (weekday 4).
  std::int64_t const first_weekday = ((first + 4) % 7 + 7) % 7;
  // The first such weekday, plus whole weeks. For M10.5.0 in 2024, 1 October is a Tuesday (2), so
  // 1 + 5 + 28 = 34, which the loop takes back to 27, the last Sunday.
  std::int64_t day = 1 + (static_cast<std::int64_t>(c.weekday) - first_weekday + 7) % 7 + (c.week - 1) * 7;
  while (day > static_cast<std::int64_t>(days_in_month(year, c.month))) day -= 7;
  return (first + day - 1) * kSecondsPerDay + c.time - offset;
}

std::expected<TimeZone, std::string> TimeZone::named(std::string_view name) {
  // An empty TZDIR counts as unset.
  char const* dir = std::getenv("TZDIR");
  return named_in(name, dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/usr/share/zoneinfo"));
}

std::expected<TimeZone, std::string> TimeZone::named_in(std::string_view name, std::filesystem::path const& folder) {
  if (name == "UTC" || name == "Z" || name == "Etc/UTC" || name == "GMT" || name == "Etc/GMT") return utc();
  if (auto const fixed = fixed_offset(name)) {
    TimeZone zone;
    // With one type and no transitions or rule, `offset_at` returns this type for every instant.
    zone.types_.push_back(Type{*fixed, false, offset_text(*fixed)});
    return zone;
  }
  auto unknown = [&] { return std::unexpected(fmt::format("unknown time zone `{}`", name)); };
  if (!valid_zone_name(name)) return unknown();
  std::string bytes;
  if (!read_file_text((folder / std::string(name)).c_str(), bytes)) return unknown();
  Reader r{bytes};
  auto broken = [&](std::string_view why) { return std::unexpected(fmt::format("time zone `{}`: {}", name, why)); };
  // 44 bytes make one header: magic 4, version 1, reserved 15 and six counts of 4.
  if (bytes.size() < 44 || bytes.compare(0, 4, "TZif") != 0) return broken("not a zone file");
  char const version = bytes[4];
  // Reads one data block; `wide` for the 64-bit block of version 2 and later.
  auto block = [&](bool wide, TimeZone& zone) -> bool {
    r.skip(4 + 1 + 15);
    std::uint64_t const isut = r.be(4), isstd = r.be(4), leap = r.be(4), times = r.be(4), types = r.be(4),
                        chars = r.be(4);
    // The counts are bounded before the loops below grow vectors by them. A transition names its
    // type in one byte, so more than 256 types could not be reached.
    if (!r.ok || types == 0 || types > 256 || times > (1u << 20) || chars > (1u << 16)) return false;
    std::size_t const width = wide ? 8 : 4;
    zone.transitions_.clear();
    zone.type_of_.clear();
    zone.types_.clear();
    for (std::uint64_t i = 0; i < times; ++i) {
      std::uint64_t const v = r.be(width);
      // The 32-bit value goes through int32_t to keep its sign: 0xFFFFFFFF is -1, one second
      // before 1970.
      zone.transitions_.push_back(wide ? static_cast<std::int64_t>(v)
                                       : static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
    }
    for (std::uint64_t i = 0; i < times; ++i) zone.type_of_.push_back(static_cast<std::uint8_t>(r.be(1)));
    std::vector<std::pair<Type, std::uint64_t>> read_types;
    for (std::uint64_t i = 0; i < types; ++i) {
      auto const offset = static_cast<std::int32_t>(r.be(4));
      bool const dst = r.be(1) != 0;
      std::uint64_t const index = r.be(1);
      read_types.emplace_back(Type{offset, dst, {}}, index);
    }
    std::size_t const chars_at = r.at;
    r.skip(chars);
    if (!r.ok) return false;
    for (auto& [type, index] : read_types) {
      if (index < chars) {
        std::string_view const rest(bytes.data() + chars_at + index, chars - index);
        type.abbreviation = std::string(rest.substr(0, rest.find('\0')));
      }
      zone.types_.push_back(std::move(type));
    }
    // `offset_at` indexes `types_` without a check and searches the transitions by halves, so both
    // this and the order tested below must hold.
    for (std::uint8_t const t : zone.type_of_)
      if (t >= zone.types_.size()) return false;
    if (!std::is_sorted(zone.transitions_.begin(), zone.transitions_.end())) return false;
    // A leap record is a time plus a 4-byte correction. Stepping over these and the flags leaves
    // `r.at` at the next header or the footer.
    r.skip(leap * (width + 4) + isstd + isut);
    return r.ok;
  };
  TimeZone zone;
  // The 32-bit block is read even when a 64-bit one follows, as walking it is what finds the
  // second header.
  if (!block(false, zone)) return broken("its data is cut short or out of range");
  if (version >= '2') {
    if (!block(true, zone)) return broken("its data is cut short or out of range");
    // The footer: "\n" TZ "\n", the rule after the last transition.
    if (r.at < bytes.size() && bytes[r.at] == '\n') {
      // A footer without its closing newline, or with an unreadable rule, is no error: the zone
      // loads without a rule.
      auto const end = bytes.find('\n', r.at + 1);
      if (end != std::string::npos) zone.rule_ = parse_rule(std::string_view(bytes).substr(r.at + 1, end - r.at - 1));
    }
  }
  return zone;
}

ZoneOffset TimeZone::offset_at(std::int64_t t) const {
  if (utc_) return {0, "UTC"};
  auto as_offset = [](Type const& type) { return ZoneOffset{type.offset, type.abbreviation}; };
  bool const past_last = transitions_.empty() || t >= transitions_.back();
  if (past_last && rule_) {
    if (!rule_->has_daylight) return as_offset(rule_->standard);
    // Division rounds toward zero, so a negative remainder takes one day off: local second -1 is
    // day -1, 31 December 1969.
    std::int64_t const local_days =
        (t + rule_->standard.offset) / kSecondsPerDay - ((t + rule_->standard.offset) % kSecondsPerDay < 0 ? 1 : 0);
    std::int64_t const year = civil_from_days(local_days).year;
    // Each change is measured by the clock it ends: the start by standard time, the end by
    // daylight time.
    std::int64_t const start = change_at(rule_->start, year, rule_->standard.offset);
    std::int64_t const end = change_at(rule_->end, year, rule_->daylight.offset);
    // Where the start falls after the end, as in the southern hemisphere, daylight time runs over
    // the new year, so the test is for lying outside the standard stretch.
    bool const daylight = start < end ? (t >= start && t < end) : !(t >= end && t < start);
    return as_offset(daylight ? rule_->daylight : rule_->standard);
  }
  if (types_.empty()) return {0, "UTC"};
  if (transitions_.empty() || t < transitions_.front()) return as_offset(types_.front());
  // Finds the first transition after `t`, so the one before it is in force, and an instant equal
  // to a transition has the new type. The check above rules out the beginning, so subtracting 1
  // cannot wrap.
  auto const it = std::upper_bound(transitions_.begin(), transitions_.end(), t);
  return as_offset(types_[type_of_[static_cast<std::size_t>(it - transitions_.begin()) - 1]]);
}

}  // namespace orbel::core
