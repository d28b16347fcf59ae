/*
 * Builds the text of a dataset summary as plain strings, without any output of its own. Two
 * builders assemble whole blocks, one from the manifest and one from a list of stored results, and
 * both use the UTC time formatter. The float formatter serves the optional-value text, while the
 * summary lines format their weights directly. The largest incident degree is computed from the
 * row offsets separately and reaches the summary as a plain number, so a caller must settle the
 * empty result first.
 */
#include "cli/summary_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/civil_date.hpp"

namespace orbel::cli {
namespace {

// The enumerator's value indexes the table unchecked, so the names must follow the declaration
// order, and a new enumerator needs an entry here. The same holds for the two functions below.
std::string_view weight_kind_name(store::WeightKind k) {
  constexpr std::string_view names[] = {"Count", "Similarity", "Strength", "Distance", "Cost"};
  return names[static_cast<std::size_t>(k)];
}
std::string_view distance_name(store::DistanceConversion d) {
  constexpr std::string_view names[] = {"Inverse", "NegLogShare", "Identity"};
  return names[static_cast<std::size_t>(d)];
}
std::string_view semantics_name(store::TimeSemantics s) {
  constexpr std::string_view names[] = {"Event", "ValidInterval", "ObservedFirst", "ObservedInterval", "Unknown"};
  return names[static_cast<std::size_t>(s)];
}

std::string join_names(std::vector<store::FieldDef> const& fields) {
  std::string out;
  for (auto const& f : fields) out += fmt::format("{}{}", out.empty() ? "" : ", ", f.name);
  return out;
}

}  // namespace

// Takes the shortest digits and the exponent from to_chars and places the decimal point itself.
// NaN, infinities and zeros are answered first, because the steps after them expect a mantissa and
// an exponent. Negative zero keeps its sign and gives "-0.0".
std::string float_debug_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest digits in scientific form, e.g. "1.2345e+16".
  char buf[64];
  // Without a precision argument to_chars emits the fewest digits that read back to the same
  // double; at most 17 digits plus sign, point and exponent fit the buffer easily.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto e = sci.find('e');
  std::string digits;
  // Drops the point, leaving bare digits with the point implied after the first: 1234.5 arrives as
  // "1.2345e+03" and becomes "12345" with exponent 3.
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // atoi accepts the explicit sign and leading zero, so "+03" gives 3 and "-05" gives -5. The copy
  // supplies the terminating null that a string_view lacks.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string out = negative ? "-" : "";
  double magnitude = std::fabs(value);
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}", exponent);
    return out;
  }
  if (exponent < 0) {
    // The exponent counts the zeros after the point plus one: 0.05 is digit "5" with exponent -2,
    // so one zero is inserted.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // An exponent of 3 means four integer digits. 1200 has digits "12", padded to "1200" and
    // closed with ".0"; 1234.5 has five digits, split into "1234" and "5".
    auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  }
  return out;
}

std::string optional_float_text(std::optional<double> const& value) {
  return value ? fmt::format("Some({})", float_debug_text(*value)) : std::string("None");
}

// Splits the time into whole seconds, then into days and a second of the day, rounding down at
// both steps. C++ division truncates toward zero, so each step needs its own correction for
// negative times.
std::string utc_time_text(std::int64_t micros) {
  // Floor division so that -1 µs lies in the last second of 1969.
  std::int64_t secs = micros / 1000000;
  if (micros % 1000000 < 0) --secs;
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // For -1 µs, secs is -1 and rem is -1, which become second 86399 of day -1:
  // 1969-12-31T23:59:59Z.
  if (rem < 0) rem += 86400, --days;
  auto const [year, month, day] = core::civil_from_days(days);
  // Reachable, since 64-bit microseconds span more than 290,000 years either side of 1970.
  if (year < -262144 || year > 262143) return fmt::format("{}", micros);
  // Years outside 0 to 9999 carry a sign, and negative ones are still padded: -5 becomes "-0005",
  // 12000 becomes "+12000".
  std::string year_text = year >= 0 && year <= 9999 ? fmt::format("{:04}", year)
                          : year < 0                ? fmt::format("-{:04}", -year)
                                                    : fmt::format("+{}", year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day, rem / 3600, rem % 3600 / 60,
                     rem % 60);
}

// Node v's row runs from off[v] to off[v + 1], so n nodes need n + 1 offsets. With out offsets 0,
// 2, 3 and in offsets 0, 1, 3, both nodes have degree 3.
std::optional<std::uint64_t> max_incident_degree(store::CompressedRows const& out_rows,
                                                 store::CompressedRows const& in_rows) {
  std::uint64_t best = 0;
  std::size_t n = out_rows.off.empty() ? 0 : out_rows.off.size() - 1;
  // Directions that disagree on the number of nodes give 0 rather than the empty result.
  if (in_rows.off.size() != out_rows.off.size()) return 0;
  for (std::size_t v = 0; v < n; ++v) {
    // Tested before subtracting, and the first decreasing pair ends the scan, so no partial
    // maximum is returned.
    if (out_rows.off[v + 1] < out_rows.off[v] || in_rows.off[v + 1] < in_rows.off[v]) return std::nullopt;
    std::uint64_t d = (out_rows.off[v + 1] - out_rows.off[v]) + (in_rows.off[v + 1] - in_rows.off[v]);
    if (d > best) best = d;
  }
  return best;
}

std::string info_summary(store::Manifest const& m, std::uint64_t max_incident) {
  std::string out;
  auto line = [&out](std::string text) { out += text + "\n"; };
  line(fmt::format("name        {}", m.name));
  line(fmt::format("dataset id  {}", m.dataset_id));
  line(fmt::format("directed    {}", m.directed));
  line(fmt::format("nodes       {}", m.node_count));
  line(fmt::format("edges       {}", m.edge_count));
  line(fmt::format("self loops  {}", m.stats.self_loops));
  line(fmt::format("isolated    {}", m.stats.isolated_nodes));
  if (m.directed)
    line(fmt::format("max out/in  {} / {}", m.stats.max_out_degree, m.stats.max_in_degree));
  else
    line(fmt::format("max degree  {} (incident edges; a loop counts twice)", max_incident));
  // The arc count is halved so that a neighbour pair counts once: 6 arcs print as 3 pairs.
  line(fmt::format("symmetric   {} neighbour pairs, max degree {}", m.stats.sym_arcs / 2, m.stats.max_sym_degree));
  // Type, weight and time are each optional, but an absent one still prints its label, so the
  // number of lines stays the same for every dataset.
  auto const& sem = m.edge_semantics;
  if (sem.type)
    line(fmt::format("edge types  `{}`: {} types, {} null", sem.type->field, sem.type->names.size(), sem.type->nulls));
  else
    line("edge types  (not declared)");
  if (sem.weight) {
    // Six significant digits: the weights are single-precision values.
    auto const& w = *sem.weight;
    // A range is shown only when both ends are known.
    std::string const range = w.min && w.max ? fmt::format("range {:.6g} to {:.6g}", *w.min, *w.max)
                                             : std::string("no weight values");
    line(fmt::format("weight      `{}` as {}, distance by {}, {}, {} null", w.field, weight_kind_name(w.kind),
                     distance_name(w.distance), range, w.nulls));
  } else {
    line("weight      (not declared)");
  }
  if (sem.time) {
    auto const& t = *sem.time;
    std::string end = t.end ? fmt::format(" – `{}`", *t.end) : std::string();
    // A missing first or last time leaves its side of ".." blank.
    line(fmt::format("time        `{}`{} as {}, {} .. {}, {} null", t.start, end, semantics_name(t.semantics),
                     t.min_us ? utc_time_text(*t.min_us) : std::string(),
                     t.max_us ? utc_time_text(*t.max_us) : std::string(), t.nulls));
  } else {
    line("time        (not declared)");
  }
  line(fmt::format("node fields {}", join_names(m.nodes.fields)));
  line(fmt::format("edge fields {}", join_names(m.edges.fields)));
  std::uint64_t bytes = 0;
  // Sizes come from the manifest's entries, not from the file system, and a megabyte here is
  // 1,000,000 bytes.
  for (auto const& [path, entry] : m.files) bytes += entry.bytes;
  line(fmt::format("files       {} ({:.1f} MB)", m.files.size(), static_cast<double>(bytes) / 1'000'000.0));
  return out;
}

// Works in two passes, because no line can be padded until the widest entry of every column is
// known. The formatted times are kept from the first pass, at the same index as their result.
std::string results_listing(std::vector<StoredResultLine> const& results) {
  if (results.empty()) return "results     none\n";
  std::vector<std::string> when;
  std::size_t widths[4] = {0, 0, 0, 0};
  for (auto const& r : results) {
    when.push_back(r.stored ? utc_time_text(*r.stored) : std::string("-"));
    widths[0] = std::max(widths[0], r.name.size());
    widths[1] = std::max(widths[1], r.analysis.size());
    widths[2] = std::max(widths[2], r.status.size());
    widths[3] = std::max(widths[3], when.back().size());
  }
  std::string out = fmt::format("results     {}\n", results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    auto const& r = results[i];
    // Each value is followed by its column width: beside a seven-letter name, "abc" gets four
    // spaces of padding.
    std::string line = fmt::format("  {:<{}}  {:<{}}  {:<{}}  {:<{}}", r.name, widths[0], r.analysis, widths[1],
                                   r.status, widths[2], when[i], widths[3]);
    // Ends the line here, so an unreadable result is not reported as having statistics only.
    if (!r.problem.empty()) {
      out += line + "  " + r.problem + "\n";
      continue;
    }
    if (!r.node_columns.empty()) line += fmt::format("  node: {}", fmt::join(r.node_columns, ", "));
    if (!r.edge_columns.empty()) line += fmt::format("  edge: {}", fmt::join(r.edge_columns, ", "));
    if (r.tables > 0) line += fmt::format("  tables: {}", r.tables);
    if (r.node_columns.empty() && r.edge_columns.empty() && r.tables == 0) line += "  (statistics only)";
    out += line + "\n";
  }
  return out;
}

}  // namespace orbel::cli
