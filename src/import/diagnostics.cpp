/*
 * Counts, samples and serialises the repairs of a record import, and turns record numbers back
 * into places a message can name. record_diagnostic raises a count first, then adds a JSON line
 * and a sample while their separate caps allow, so the counts go on after the other two stop.
 * RecordPlaces depends on order: note must see records as they are read, since place finds the
 * governing step by binary search.
 */
#include "import/diagnostics.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace orbel::import {

std::string record_place_text(std::string_view entity, RecordPlace place) {
  return place.is_line ? fmt::format("{} record on line {}", entity, place.number)
                       : fmt::format("{} record {}", entity, place.number);
}

void RecordPlaces::note(std::uint64_t number, std::uint64_t location) {
  auto const delta = static_cast<std::int64_t>(location - number);
  if (steps_.empty() || (number > steps_.back().first && delta != steps_.back().second))
    steps_.emplace_back(number, delta);
}

RecordPlace RecordPlaces::place(std::uint64_t number, bool lines) const {
  auto after = std::upper_bound(steps_.begin(), steps_.end(), number,
                                [](std::uint64_t n, auto const& step) { return n < step.first; });
  // A record never noted is placed by its number, from 1.
  if (after == steps_.begin()) return RecordPlace{number + 1, false};
  // The distance may be negative; the unsigned addition wraps and still lands on the right place.
  return RecordPlace{number + static_cast<std::uint64_t>(std::prev(after)->second), lines};
}

void record_diagnostic(ImportDiagnostics& log, std::string_view entity, std::string_view kind,
                       std::uint64_t location, std::string message) {
  std::string key;
  key.reserve(entity.size() + 1 + kind.size());
  key.append(entity).append(".").append(kind);
  ++log.counts[key];
  // The cap is tested before the line goes in, so the buffer may end a little
  // past it; the counts stay exact either way.
  if (log.lines.size() < kDiagnosticLinesCap) {
    std::string& out = log.lines;
    out += "{\"entity\":";
    json::append_string(out, entity);
    out += ",\"kind\":";
    json::append_string(out, kind);
    out += ",\"location\":";
    json::append_u64(out, location);
    out += ",\"message\":";
    json::append_string(out, message);
    out += "}\n";
  }
  if (log.samples.size() < kDiagnosticSampleLimit)
    log.samples.push_back(Diagnostic{std::string(entity), std::string(kind), location, std::move(message)});
}

void count_ignored_field(ImportDiagnostics& log, std::string_view entity, std::string_view field,
                         std::uint64_t count) {
  std::string key(entity == "nodes" ? "nodes" : "edges");
  key.append(".undeclared_field_ignored:").append(field);
  log.counts[key] += count;
}

}  // namespace orbel::import
