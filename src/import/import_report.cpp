/*
 * Reopens a committed bundle, counts its self-loops and duplicate edges, words the notes and
 * renders the report as JSON. finish_import drives the first part: one set of counts feeds both
 * the summary note and the report fields. A failed reopen ends it with an error, while an
 * unreadable weight column only drops its note. The streamed text and the value tree carry the
 * same keys, so a new report field has to go into both.
 */
#include "import/import_report.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "core/json/writer.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::import {

LoopsAndDuplicates count_self_loops_and_duplicates(store::Dataset const& dataset) {
  LoopsAndDuplicates out;
  auto const& stats = dataset.manifest().stats;
  out.self_loops = stats.self_loops;
  const std::uint64_t edges = dataset.edge_count();
  if (!dataset.directed()) {
    // The projection holds each distinct unordered non-loop pair twice.
    const std::uint64_t pairs = stats.sym_arcs / 2;
    // The min keeps the unsigned subtraction from wrapping. With 10 edges, 2 self-loops and 12
    // arcs there are 6 distinct pairs and 8 non-loops, so 2 edges are duplicates.
    const std::uint64_t non_loops = edges - std::min(edges, out.self_loops);
    out.duplicate_edges = non_loops > pairs ? non_loops - pairs : 0;
    return out;
  }
  // Each row's neighbours sorted in a scratch copy: a repeat of the same
  // neighbour is a duplicate. Per-range sums added once keep this exact for
  // any thread count.
  auto const& rows = dataset.out_rows();
  // The offsets hold one entry more than there are rows; an empty array must give 0 rows, as 0 - 1
  // would wrap to a huge count.
  const std::size_t n = rows.off.empty() ? 0 : rows.off.size() - 1;
  std::atomic<std::uint64_t> total{0};
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint32_t> scratch;
    std::uint64_t dups = 0;
    for (std::size_t u = lo; u < hi; ++u) {
      // The row's end is held to the neighbour array's size. A start beyond that end is caught by
      // the next test, so the iterators below stay in range.
      const std::uint64_t a = rows.off[u], b = std::min<std::uint64_t>(rows.off[u + 1], rows.nbr.size());
      if (b <= a + 1) continue;
      // The dataset's rows are const and keep their order, hence the copy; assign reuses the
      // scratch memory from row to row within a range.
      scratch.assign(rows.nbr.begin() + static_cast<std::ptrdiff_t>(a), rows.nbr.begin() + static_cast<std::ptrdiff_t>(b));
      std::sort(scratch.begin(), scratch.end());
      // Equal neighbours are adjacent after the sort, so a neighbour found k times adds k - 1: the
      // row 3, 7, 3, 3 sorts to 3, 3, 3, 7 and adds 2.
      for (std::size_t i = 1; i < scratch.size(); ++i) dups += scratch[i] == scratch[i - 1];
    }
    // Relaxed order is enough for a plain sum, as no other data is handed over through it.
    total.fetch_add(dups, std::memory_order_relaxed);
  });
  out.duplicate_edges = total.load();
  return out;
}

std::string import_summary_note(std::uint64_t nodes, std::uint64_t edges, LoopsAndDuplicates const& c) {
  std::string_view suffix;
  // Loops and duplicates together give "; both kept", one of them alone "; kept", and neither
  // leaves the suffix empty.
  if (c.self_loops > 0 && c.duplicate_edges > 0) suffix = "; both kept";
  else if (c.self_loops > 0 || c.duplicate_edges > 0) suffix = "; kept";
  return fmt::format("{}, {} ({}, {}{})", core::count_text(nodes, "node", "nodes"),
                     core::count_text(edges, "edge", "edges"), core::count_text(c.self_loops, "self-loop", "self-loops"),
                     core::count_text(c.duplicate_edges, "duplicate edge", "duplicate edges"), suffix);
}

std::optional<std::string> nonfinite_weights_note(store::Dataset const& dataset) {
  auto const& weight = dataset.manifest().edge_semantics.weight;
  // With no missing weight recorded, no value can have been turned into one, so the column need
  // not be read.
  if (!weight || weight->nulls == 0) return std::nullopt;
  auto const& table = dataset.edge_props();
  auto const& fields = table.fields();
  std::size_t field = 0;
  while (field < fields.size() && fields[field].name != weight->field) ++field;
  // The role names its field by text; when no edge property has that name there is nothing to
  // count.
  if (field == fields.size()) return std::nullopt;
  auto values = store::property_column_f64(table, field);
  if (!values) return std::nullopt;
  // The edge property keeps the cell as read; the weight role holds a
  // missing value where it is no finite single-precision number.
  std::uint64_t count = 0;
  // A NaN is not counted, so the number can be lower than the manifest's nulls. The cast matters:
  // 1e39 is finite as a double but becomes infinite in single precision, so it counts.
  for (double x : *values) count += !std::isnan(x) && !std::isfinite(static_cast<float>(x));
  if (count == 0) return std::nullopt;
  return fmt::format("weight `{}`: {} {} no finite single-precision number (inf, -inf or beyond ±3.4e38), stored as "
                     "missing weights",
                     weight->field, count, count == 1 ? "value is" : "values are");
}

core::Result<ImportReport> finish_import(std::filesystem::path const& destination, std::string dataset,
                                         std::string_view format, bool directed, std::vector<std::string> notes,
                                         std::optional<std::string> layout, JoinStrategy join,
                                         std::chrono::steady_clock::time_point start,
                                         std::vector<Decision> decisions) {
  ORBEL_TRY(auto opened, store::open_dataset(destination));
  // Counted once from the reopened bundle, so the summary note and the report fields cannot
  // disagree.
  const auto counts = count_self_loops_and_duplicates(*opened);
  // Goes in before the summary, which keeps the decision texts as the last notes.
  if (auto note = nonfinite_weights_note(*opened)) notes.push_back(std::move(*note));
  notes.push_back(import_summary_note(opened->node_count(), opened->edge_count(), counts));
  // Every guess follows the summary, so that none goes unread.
  for (auto const& d : decisions) notes.push_back(d.text);

  ImportReport r;
  r.dataset = std::move(dataset);
  r.nodes = opened->node_count();
  r.edges = opened->edge_count();
  r.join = join;
  // The counts are those the bundle itself recorded as repairs. The samples, restarts and scratch
  // bytes keep their defaults in this function.
  r.counts = opened->manifest().provenance.repairs;
  const auto now = std::chrono::steady_clock::now();
  // A start that is not before now gives 0 seconds, never a negative duration.
  r.seconds = now > start ? std::chrono::duration<double>(now - start).count() : 0.0;
  r.format = std::string(format);
  r.directed = directed;
  r.self_loops = counts.self_loops;
  r.duplicate_edges = counts.duplicate_edges;
  r.layout = std::move(layout);
  r.notes = std::move(notes);
  // Moved only here, after the loop above has copied each decision's text into the notes.
  r.decisions = std::move(decisions);
  return r;
}

std::string import_report_json(ImportReport const& r) {
  json::Writer w(json::Layout::Pretty);
  w.begin_object();
  w.key("dataset");
  w.string(r.dataset);
  w.key("nodes");
  w.u64(r.nodes);
  w.key("edges");
  w.u64(r.edges);
  w.key("join");
  w.string(join_strategy_text(r.join));
  w.key("counts");
  w.begin_object();
  // The map iterates in key order, so equal counts give equal text whatever order they were added
  // in.
  for (auto const& [k, v] : r.counts) {
    w.key(k);
    w.u64(v);
  }
  w.end_object();
  w.key("samples");
  w.begin_array();
  for (auto const& s : r.samples) {
    w.begin_object();
    w.key("entity");
    w.string(s.entity);
    w.key("kind");
    w.string(s.kind);
    w.key("location");
    w.u64(s.location);
    w.key("message");
    w.string(s.message);
    w.end_object();
  }
  w.end_array();
  w.key("restarts");
  w.u64(r.restarts);
  w.key("scratch_bytes");
  w.u64(r.scratch_bytes);
  w.key("seconds");
  w.f64(r.seconds);
  w.key("format");
  w.string(r.format);
  w.key("directed");
  w.boolean(r.directed);
  w.key("self_loops");
  w.u64(r.self_loops);
  w.key("duplicate_edges");
  w.u64(r.duplicate_edges);
  w.key("layout");
  // The layout key is present in every report, as null when no layout was stored.
  if (r.layout) w.string(*r.layout);
  else w.null();
  w.key("notes");
  w.begin_array();
  for (auto const& n : r.notes) w.string(n);
  w.end_array();
  // Decisions only where the import took a guess: the reports of imports
  // that took none keep their form.
  if (!r.decisions.empty()) {
    w.key("decisions");
    w.value(decisions_value(r.decisions));
  }
  w.end_object();
  auto text = w.finish();
  // A writer that ends in an error gives an empty string, which is not valid JSON, so a caller can
  // tell it from a report.
  return text ? std::move(*text) : std::string();
}

json::Value decisions_value(std::vector<Decision> const& decisions) {
  json::Value::Array out;
  for (auto const& d : decisions) {
    json::Object one;
    one.set("kind", json::Value(d.kind));
    one.set("text", json::Value(d.text));
    one.set("option", json::Value(d.option));
    out.emplace_back(std::move(one));
  }
  return json::Value(std::move(out));
}

json::Value import_report_value(ImportReport const& r) {
  json::Object counts;
  for (auto const& [k, v] : r.counts) counts.set(k, json::Value(v));
  json::Value::Array samples;
  samples.reserve(r.samples.size());
  for (auto const& s : r.samples) {
    json::Object sample;
    sample.set("entity", json::Value(s.entity));
    sample.set("kind", json::Value(s.kind));
    sample.set("location", json::Value(s.location));
    sample.set("message", json::Value(s.message));
    samples.emplace_back(std::move(sample));
  }
  // The range constructor turns each note string into a JSON value of its own.
  json::Value::Array notes(r.notes.begin(), r.notes.end());
  json::Object o;
  o.set("dataset", json::Value(r.dataset));
  o.set("nodes", json::Value(r.nodes));
  o.set("edges", json::Value(r.edges));
  o.set("join", json::Value(join_strategy_text(r.join)));
  o.set("counts", json::Value(std::move(counts)));
  o.set("samples", json::Value(std::move(samples)));
  o.set("restarts", json::Value(r.restarts));
  o.set("scratch_bytes", json::Value(r.scratch_bytes));
  o.set("seconds", json::Value(r.seconds));
  o.set("format", json::Value(r.format));
  o.set("directed", json::Value(r.directed));
  o.set("self_loops", json::Value(r.self_loops));
  o.set("duplicate_edges", json::Value(r.duplicate_edges));
  o.set("layout", r.layout ? json::Value(*r.layout) : json::Value());
  o.set("notes", json::Value(std::move(notes)));
  // The same condition as in import_report_json, so both forms leave the key out when there was no
  // guess.
  if (!r.decisions.empty()) o.set("decisions", decisions_value(r.decisions));
  return json::Value(std::move(o));
}

}  // namespace orbel::import
