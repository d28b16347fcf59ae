#pragma once
// The repairs of one record import: every value set to null, record dropped or
// placeholder node created is counted by entity and kind, the first ones are
// kept as samples for the summary, and all of them (up to a byte cap) become
// the lines of the bundle's "diagnostics/import.jsonl".

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::import {

inline constexpr std::size_t kDiagnosticSampleLimit = 200;
// Once the line buffer holds this much, later diagnostics are counted and
// sampled but no longer written.
inline constexpr std::size_t kDiagnosticLinesCap = 64u << 20;
inline constexpr std::string_view kDiagnosticsFile = "diagnostics/import.jsonl";

struct Diagnostic {
  std::string entity;  // "nodes" or "edges"
  std::string kind;
  std::uint64_t location = 0;
  std::string message;
  bool operator==(Diagnostic const&) const = default;
};

struct ImportDiagnostics {
  std::vector<Diagnostic> samples;
  std::string lines;  // the file's content: one compact JSON object per line
  std::map<std::string, std::uint64_t> counts;  // "entity.kind" -> count
};

// Where an error message places one record, the same in every reader: its
// line where the file gives each record lines of its own (CSV, JSON Lines,
// edge lists), else its place among the records of its kind as a person
// counts them, from 1 (node-link arrays, the elements of GraphML, GEXF, GML).
struct RecordPlace {
  std::uint64_t number = 0;
  bool is_line = false;
};
// "node record on line 3" or "node record 2".
std::string record_place_text(std::string_view entity, RecordPlace place);

// The places of a table's records, for a join that sorted them away from
// their order (the external join names a duplicate or a missing endpoint
// after sorting): kept as the records where the distance between a record's
// number and its place changes (a quoted line break, a blank line, a
// comment), a few entries for a table of millions of records. Records are
// noted in the order they are read.
class RecordPlaces {
 public:
  void note(std::uint64_t number, std::uint64_t location);
  // Where messages place record `number` (0-based); `lines` as RecordPlace.
  RecordPlace place(std::uint64_t number, bool lines) const;

 private:
  std::vector<std::pair<std::uint64_t, std::int64_t>> steps_;  // (number, location - number), from that record on
};

void record_diagnostic(ImportDiagnostics& log, std::string_view entity, std::string_view kind,
                       std::uint64_t location, std::string message);

// Adds `count` to "{entity}.undeclared_field_ignored:{field}"; no line, no
// sample. Any entity other than "nodes" counts as "edges".
void count_ignored_field(ImportDiagnostics& log, std::string_view entity, std::string_view field,
                         std::uint64_t count);

}  // namespace orbel::import
