#include "app/ui/display_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "core/json/json.hpp"
#include "script/time_text.hpp"
#include "store/ids.hpp"
#include "store/props.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::size_t kArrayItemsShown = 6;

}  // namespace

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
  if (micros % kMicrosPerSecond < 0) --seconds;
  // The very lowest times have no whole second below them in 64 bits; they
  // are far outside the calendar the time text covers and stay as they are.
  bool const representable = seconds >= std::numeric_limits<std::int64_t>::min() / kMicrosPerSecond;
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

std::string property_cell_for_display(store::PropertyTable const& table, std::string_view field, std::string text) {
  for (auto const& def : table.fields()) {
    if (def.name != field) continue;
    if (!def.type.is_timestamp()) return text;
    std::int64_t value = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return text;
    std::int64_t micros = value;
    switch (store::timestamp_unit(def.type.unit)) {
      case store::TimeUnit::Second:
        if (__builtin_mul_overflow(value, kMicrosPerSecond, &micros)) return text;
        break;
      case store::TimeUnit::Millisecond:
        if (__builtin_mul_overflow(value, std::int64_t{1000}, &micros)) return text;
        break;
      case store::TimeUnit::Microsecond: break;
      case store::TimeUnit::Nanosecond:
        micros = value / 1000 - (value % 1000 < 0 ? 1 : 0);
        break;
    }
    return format_time_for_display(micros);
  }
  return text;
}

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
  return text ? std::move(*text) : std::string("null");
}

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

std::string_view keyed_choice_text(std::span<KeyedChoice const> choices, ChoiceKey const& current) {
  for (auto const& c : choices) {
    if (c.key == current) return c.label;
  }
  return "?";
}

}  // namespace orbel::app::ui
