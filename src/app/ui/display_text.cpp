/*
 * Turns stored values into the short texts the panels draw. A timestamp cell goes from
 * property_cell_for_display, which splits the integer into whole seconds and nanoseconds, to
 * format_time_in_zone, which takes the zone's offset from a cache shared by the whole process and
 * guarded by a mutex. Times are rounded down, not towards zero, so that an instant before 1970
 * falls in the right second and day. The other functions stand alone and keep no state between
 * calls.
 */
#include "app/ui/display_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/time_columns.hpp"
#include "core/civil_date.hpp"
#include "core/json/json.hpp"
#include "core/time_zone.hpp"
#include "script/time_text.hpp"
#include "store/ids.hpp"
#include "store/props.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::size_t kArrayItemsShown = 6;

}  // namespace

// The index is checked against the row count before the ID is read. A cache entry may hold no
// label, so the entry, its value and its emptiness are tested before the label is joined to the
// ID.
std::string node_label(std::optional<Workspace> const& workspace, std::uint32_t node) {
  if (!workspace || !workspace->dataset) return fmt::format("{}", node);
  auto const& ids = workspace->dataset->node_id_column();
  if (node >= ids.rows()) return fmt::format("{}", node);
  std::string id = store::id_text(store::external_id_at(ids, node));
  auto const it = workspace->labels.find(node);
  if (it != workspace->labels.end() && it->second && !it->second->empty()) {
    return fmt::format("{} \u2014 {}", id, *it->second);
  }
  return id;
}

std::string format_time_for_display(std::int64_t micros) {
  std::int64_t seconds = micros / kMicrosPerSecond;
  // Division truncates towards zero, so a negative remainder takes off one more second: -1 gives 0
  // with remainder -1, hence second -1, the last one of 1969.
  if (micros % kMicrosPerSecond < 0) --seconds;
  // The very lowest times have no whole second below them in 64 bits; they
  // are far outside the calendar the time text covers and stay as they are.
  bool const representable = seconds >= std::numeric_limits<std::int64_t>::min() / kMicrosPerSecond;
  // The fraction is cut off before formatting, so half a second past midnight also ends in the
  // midnight suffix and shows as the date alone.
  std::string text = script::format_timestamp_micros(representable ? seconds * kMicrosPerSecond : micros);
  constexpr std::string_view kMidnight = "T00:00:00Z";
  if (text.ends_with(kMidnight)) {
    text.resize(text.size() - kMidnight.size());
    return text;
  }
  if (auto const t = text.find('T'); t != std::string::npos) text[t] = ' ';
  while (!text.empty() && text.back() == 'Z') text.pop_back();
  text += " UTC";
  return text;
}

namespace {

// Zones by name, read once per run of the program (a table draws many cells
// of one column a frame); an unknown name is remembered as such.
core::TimeZone const* zone_named(std::string const& name) {
  static std::mutex lock;
  // The pointer handed out stays valid after the lock is released: a std::map does not move its
  // elements on insertion, and no entry is changed or erased once stored.
  static std::map<std::string, std::optional<core::TimeZone>> zones;
  std::lock_guard const held(lock);
  auto it = zones.find(name);
  if (it == zones.end()) {
    auto zone = core::TimeZone::named(name);
    it = zones.emplace(name, zone ? std::optional(std::move(*zone)) : std::nullopt).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace

std::string format_time_in_zone(std::int64_t seconds, std::uint32_t nanos, int digits,
                                std::optional<std::string> const& zone_name, bool dates) {
  core::TimeZone const* zone = zone_name ? zone_named(*zone_name) : nullptr;
  core::ZoneOffset const offset = zone ? zone->offset_at(seconds) : core::ZoneOffset{0, "UTC"};
  std::int64_t local = seconds;
  // A sum beyond 64 bits falls back to the unshifted seconds; a time that large then fails the day
  // range check below and is shown as a number.
  if (__builtin_add_overflow(seconds, offset.seconds, &local)) local = seconds;
  std::int64_t days = local / 86'400, in_day = local % 86'400;
  // Second -1 gives day 0 and -1 within it; this turns it into second 86,399 of day -1, which is
  // 23:59:59 on 1969-12-31.
  if (in_day < 0) in_day += 86'400, --days;
  // Far outside the calendar the time text covers: the seconds as they are.
  if (days < -1'000'000'000 || days > 1'000'000'000) return fmt::format("{}", seconds);
  core::CivilDate const date = core::civil_from_days(days);
  // Years outside 0 to 9999 carry a sign: 12345 reads +12345 and -5 reads -0005.
  std::string out = date.year >= 0 && date.year <= 9999 ? fmt::format("{:04}", date.year)
                                                        : fmt::format("{:+05}", date.year);
  fmt::format_to(std::back_inserter(out), "-{:02}-{:02}", date.month, date.day);
  bool const utc = !zone || zone->is_utc();
  // A date alone stands for a whole day in UTC, so it is not used for another zone; a value with a
  // time of day keeps it even when `dates` is set.
  if (dates && utc && in_day == 0 && nanos == 0) return out;
  fmt::format_to(std::back_inserter(out), " {:02}:{:02}:{:02}", in_day / 3600, in_day / 60 % 60, in_day % 60);
  if (nanos != 0 && digits > 0) {
    std::uint32_t scaled = nanos;
    // The nine digits are cut, not rounded, to the wanted number: 5,000,000 ns at 3 digits is
    // divided by ten six times, giving 5, and padded to .005.
    for (int d = 9; d > digits; --d) scaled /= 10;
    fmt::format_to(std::back_inserter(out), ".{:0{}}", scaled, digits);
  }
  std::string const& name = utc ? std::string("UTC") : offset.abbreviation;
  out += " ";
  out += name.empty() ? fmt::format("{:+03}:{:02}", offset.seconds / 3600, std::abs(offset.seconds) / 60 % 60) : name;
  return out;
}

// The text counts as an integer only if from_chars uses it up to its last character. An empty
// cell, one with other text in it and a field the table does not have come back untouched.
std::string property_cell_for_display(store::Dataset const& dataset, store::PropertyEntity entity,
                                      std::string_view field, std::string text) {
  store::PropertyTable const& table =
      entity == store::PropertyEntity::Nodes ? dataset.node_props() : dataset.edge_props();
  for (auto const& def : table.fields()) {
    if (def.name != field) continue;
    if (!def.type.is_timestamp()) return text;
    std::int64_t value = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return text;
    // Whole seconds (rounded down) and the nanoseconds within them, shown to
    // the column's own precision.
    std::int64_t per_second = 1;
    int digits = 0;
    switch (store::timestamp_unit(def.type.unit)) {
      case store::TimeUnit::Second: break;
      case store::TimeUnit::Millisecond: per_second = 1'000, digits = 3; break;
      case store::TimeUnit::Microsecond: per_second = 1'000'000, digits = 6; break;
      case store::TimeUnit::Nanosecond: per_second = 1'000'000'000, digits = 9; break;
    }
    std::int64_t seconds = value / per_second, within = value % per_second;
    // At milliseconds, -1 gives second 0 and -1 within it, which becomes second -1 and 999, or
    // 999,000,000 ns. The product below stays under 10^9 and so fits 32 bits.
    if (within < 0) within += per_second, --seconds;
    auto const nanos = static_cast<std::uint32_t>(within * (1'000'000'000 / per_second));
    return format_time_in_zone(seconds, nanos, digits, def.type.tz,
                               !timestamp_column_has_time_of_day(dataset, entity, field));
  }
  return text;
}

// Items of an array come back through this function, so a nested array gets no brackets of its
// own: [[1,2],3] reads 1, 2, 3. The accessors are dereferenced unchecked because the kind has just
// been matched.
std::string format_json_cell(json::Value const& value) {
  using Kind = json::Value::Kind;
  switch (value.kind()) {
    case Kind::Unsigned: return format_grouped_u64(*value.as_unsigned());
    case Kind::Signed: return format_compact_number(static_cast<double>(*value.as_signed()));
    case Kind::Float: return format_compact_number(*value.as_float());
    case Kind::String: return *value.as_string();
    case Kind::Array: {
      auto const& items = *value.as_array();
      std::string joined;
      for (std::size_t i = 0; i < items.size() && i < kArrayItemsShown; ++i) {
        if (i > 0) joined += ", ";
        joined += format_json_cell(items[i]);
      }
      if (items.size() > kArrayItemsShown) return fmt::format("{} \u2026 ({} values)", joined, items.size());
      return joined;
    }
    case Kind::Null:
    case Kind::Bool:
    case Kind::Object: break;
  }
  auto text = json::write_compact(value);
  // A value the writer refuses is shown as null.
  return text ? std::move(*text) : std::string("null");
}

// Interpolates in the scale's own domain and maps back. For t = 0.5, Sqrt over 0..100 runs from 0
// to 10, takes 5 and returns 25; Log over 1..100 returns 10; a Quantile sample of five takes k =
// 2, its third value. Only the Quantile branch limits t to the ends; the others extrapolate.
double scale_value_at(std::string_view scale, std::span<double const> sample, double lo, double hi, double t) {
  if (scale == "Sqrt") {
    double const a = std::sqrt(std::max(lo, 0.0));
    double const b = std::sqrt(std::max(hi, 0.0));
    double const r = a + t * (b - a);
    return r * r;
  }
  if (scale == "Log" && lo > 0.0) return std::exp(std::log(lo) + t * (std::log(hi) - std::log(lo)));
  if (scale == "Quantile" && sample.size() > 1) {
    double const last = static_cast<double>(sample.size() - 1);
    double const k = std::round(t * last);
    // Below 0 (and NaN) reads the first value; beyond the end the last.
    if (!(k > 0.0)) return sample.front();
    if (k >= last) return sample.back();
    return sample[static_cast<std::size_t>(k)];
  }
  return lo + t * (hi - lo);
}

bool ChoiceKey::operator==(ChoiceKey const& other) const {
  if (kind != other.kind) return false;
  return (kind != 1 && kind != 2) || name == other.name;
}

// The view points into `choices`, so it must not be kept longer than they live.
std::string_view keyed_choice_text(std::span<KeyedChoice const> choices, ChoiceKey const& current) {
  for (auto const& c : choices) {
    if (c.key == current) return c.label;
  }
  return "?";
}

}  // namespace orbel::app::ui
