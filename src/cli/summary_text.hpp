#pragma once
// Texts of the dataset summary that `info` prints: the fixed-layout lines and
// the number and time forms they use.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::cli {

// A float in its shortest round-trip form, always with a fraction digit in
// fixed notation ("3.0", "0.5"), and in exponent form when its magnitude is at
// least 1e16 or below 1e-4 ("1e16", "1.5e-5"); zero is "0.0".
std::string float_debug_text(double value);
// "Some(3.0)" or "None".
std::string optional_float_text(std::optional<double> const& value);

// Microseconds since the epoch as "%Y-%m-%dT%H:%M:%SZ" in UTC, flooring the
// sub-second part (also for negative values); the plain integer when the day
// lies outside the calendar range of years -262144..=262143.
std::string utc_time_text(std::int64_t micros);

// The largest out-row plus in-row length over all nodes (a self-loop counts
// twice); 0 without nodes.
// None when the offsets of either direction decrease somewhere: damaged rows,
// whose lengths would read as huge numbers.
std::optional<std::uint64_t> max_incident_degree(store::CompressedRows const& out_rows,
                                                 store::CompressedRows const& in_rows);

// One stored analysis result as `info` lists it.
struct StoredResultLine {
  std::string name;
  std::string analysis;
  std::string status;                 // result_status_text
  std::optional<std::int64_t> stored; // when its metadata was written, microseconds since the epoch
  std::vector<std::string> node_columns;
  std::vector<std::string> edge_columns;
  std::uint64_t tables = 0;
  // What is wrong with a result whose metadata cannot be read; its columns
  // are then unknown, and the line says so in their place.
  std::string problem;
};

// "results     none", or "results     {count}" and one aligned line per
// result: name, analysis, status, when it was stored, its node and edge
// columns and its number of tables (or, for one that cannot be read, what is
// wrong with it).
std::string results_listing(std::vector<StoredResultLine> const& results);

// The summary lines, each ending in a line break. For an undirected bundle
// `max_incident` is shown instead of the stored out/in maxima.
std::string info_summary(store::Manifest const& manifest, std::uint64_t max_incident);

}  // namespace orbel::cli
