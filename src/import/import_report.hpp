#pragma once
// The end of every import: the committed bundle is opened again through the
// store, its self-loops and duplicate edges are counted, the summary line is
// added to the notes, and the report the caller shows is built.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "import/decision.hpp"
#include "import/import_options.hpp"
#include "store/dataset.hpp"

namespace orbel::import {

struct DiagnosticSample {
  std::string entity;
  std::string kind;
  std::uint64_t location = 0;  // the record's position; 0 for a placeholder node
  std::string message;
  bool operator==(DiagnosticSample const&) const = default;
};

// Fields in the order of their JSON keys.
struct ImportReport {
  std::string dataset;  // the committed bundle's path
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  JoinStrategy join = JoinStrategy::Hash;
  std::map<std::string, std::uint64_t> counts;  // "entity.kind" -> count
  std::vector<DiagnosticSample> samples;
  std::uint32_t restarts = 0;
  std::uint64_t scratch_bytes = 0;
  double seconds = 0;
  std::string format;
  bool directed = true;
  std::uint64_t self_loops = 0;
  std::uint64_t duplicate_edges = 0;
  std::optional<std::string> layout;
  std::vector<std::string> notes;
  // The guesses the source did not force; their texts are the last notes.
  std::vector<Decision> decisions;
};

struct LoopsAndDuplicates {
  std::uint64_t self_loops = 0;
  // Edges repeating an earlier edge's endpoint pair: ordered pairs in a
  // directed bundle, unordered pairs in an undirected one.
  std::uint64_t duplicate_edges = 0;
  bool operator==(LoopsAndDuplicates const&) const = default;
};

// Self-loops from the manifest's statistics; duplicates by a parallel scan of
// the out-rows (directed) or from the projection's arc count (undirected).
LoopsAndDuplicates count_self_loops_and_duplicates(store::Dataset const& dataset);

// "weight `{}`: {} values are no finite single-precision number (…), stored
// as missing weights" when the weight role's column holds such values (inf,
// -inf, 1e39); none otherwise.
std::optional<std::string> nonfinite_weights_note(store::Dataset const& dataset);

// "{} nodes, {} edges ({} self-loops, {} duplicate edges{})".
std::string import_summary_note(std::uint64_t nodes, std::uint64_t edges, LoopsAndDuplicates const& counts);

// Opens the destination, appends the summary note and after it the text of
// each decision, and builds the report; only the reopen can fail, and its error is returned as it
// is (the bundle stays committed).
core::Result<ImportReport> finish_import(std::filesystem::path const& destination, std::string dataset,
                                         std::string_view format, bool directed, std::vector<std::string> notes,
                                         std::optional<std::string> layout, JoinStrategy join,
                                         std::chrono::steady_clock::time_point start,
                                         std::vector<Decision> decisions = {});

// The report as pretty JSON, keys in field order.
std::string import_report_json(ImportReport const& report);
// The report as a value tree (keys in byte order), for reports that embed it;
// a duration that is not finite is null.
json::Value import_report_value(ImportReport const& report);
// The guesses as the reports hold them: [{"kind", "text", "option"}, …].
json::Value decisions_value(std::vector<Decision> const& decisions);

}  // namespace orbel::import
