#pragma once
// A time zone as a timestamp column names it: "UTC", a fixed offset
// ("+01:00", "-0530") or a name of the system's zone database ("Europe/Paris",
// read from /usr/share/zoneinfo, or from $TZDIR). The offset of an instant
// comes from the zone file's transitions, and past its last transition from
// the rule its footer states (the POSIX TZ form, "CET-1CEST,M3.5.0,M10.5.0/3").
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::core {

struct ZoneOffset {
  std::int64_t seconds = 0;  // east of UTC
  std::string abbreviation;  // "CEST", "+0530"; may be empty
};

class TimeZone {
 public:
  static TimeZone utc();
  // Errors are texts: "unknown time zone `{}`", "time zone `{}`: {reason}".
  static std::expected<TimeZone, std::string> named(std::string_view name);
  // As `named`, with the zone files under `folder`.
  static std::expected<TimeZone, std::string> named_in(std::string_view name, std::filesystem::path const& folder);

  bool is_utc() const { return utc_; }
  ZoneOffset offset_at(std::int64_t unix_seconds) const;

 private:
  struct Type {
    std::int64_t offset = 0;
    bool dst = false;
    std::string abbreviation;
  };
  // A rule of the footer: standard and daylight types and the two changes,
  // each a day rule (month, week 1..5 with 5 the last, weekday 0 Sunday) and a
  // local time of day in seconds.
  struct Change {
    unsigned month = 1, week = 1, weekday = 0;
    std::int64_t time = 7200;
  };
  struct Rule {
    Type standard, daylight;
    bool has_daylight = false;
    Change start, end;  // into and out of daylight time
  };
  bool utc_ = false;
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> type_of_;  // per transition
  std::vector<Type> types_;
  std::optional<Rule> rule_;

  static std::optional<Rule> parse_rule(std::string_view text);
  static std::int64_t change_at(Change const& change, std::int64_t year, std::int64_t offset);
};

}  // namespace orbel::core
