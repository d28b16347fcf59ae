#include "import/diagnostics.hpp"

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace orbel::import {

std::string record_place_text(std::string_view entity, RecordPlace place) {
  return place.is_line ? fmt::format("{} record on line {}", entity, place.number)
                       : fmt::format("{} record {}", entity, place.number);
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
