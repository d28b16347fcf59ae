/*
 * Turns an in-memory sample into CSV tables and a JSON manifest describing them, and converts
 * between epoch seconds and UTC dates. write_sample_tables drives the work: it creates the folder,
 * streams the node and edge tables through write_table, then renders and writes the manifest.
 * Column position carries meaning: the node ID is column 0 and the edge endpoints are columns 0
 * and 1, so declared describes only the columns after them. The first error ends the run, and
 * files committed before it stay in place.
 */
#include "gen/samples/tables.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/csv_field.hpp"
#include "core/try.hpp"
#include "core/durable.hpp"
#include "core/durable_stream.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace orbel::gen {

namespace fs = std::filesystem;

namespace {

// Keys each property by its column name, starting at index first: an edge table with columns a, b,
// w and first = 2 yields an entry for w alone.
json::Value declared(SampleTable const& table, std::size_t first) {
  json::Object o;
  for (std::size_t c = first; c < table.columns.size(); ++c) {
    auto const& col = table.columns[c];
    json::Object t;
    t.set("field", json::Value(col.name));
    t.set("nullable", json::Value(true));
    t.set("type", json::Value(col.type));
    if (col.type == "timestamp") t.set("unit", json::Value("s"));
    o.set(col.name, json::Value(std::move(t)));
  }
  return json::Value(std::move(o));
}

json::Value manifest(SampleTables const& s) {
  auto id = [] {
    json::Object o;
    // Fixed name, unlike the edge endpoints, which are taken from the columns: the first node
    // column must be called id to match.
    o.set("field", json::Value("id"));
    o.set("type", json::Value("utf8"));
    return json::Value(std::move(o));
  };
  auto null_tokens = [] {
    json::Value::Array a;
    a.emplace_back("");
    return json::Value(std::move(a));
  };
  json::Object nodes;
  nodes.set("format", json::Value("csv"));
  nodes.set("id", id());
  nodes.set("label", json::Value(s.label));
  nodes.set("null_tokens", null_tokens());
  nodes.set("path", json::Value("nodes.csv"));
  nodes.set("properties", declared(s.nodes, 1));
  json::Object roles;
  if (s.type_role) roles.set("type", json::Value(*s.type_role));
  if (s.time_role) {
    json::Object time;
    time.set("semantics", json::Value("event"));
    time.set("start", json::Value(*s.time_role));
    roles.set("time", json::Value(std::move(time)));
  }
  json::Object edges;
  edges.set("endpoint_id_type", json::Value("utf8"));
  edges.set("format", json::Value("csv"));
  edges.set("null_tokens", null_tokens());
  edges.set("path", json::Value("edges.csv"));
  edges.set("properties", declared(s.edges, 2));
  edges.set("roles", json::Value(std::move(roles)));
  // at() throws std::out_of_range if the edge table has fewer than two columns, so both endpoints
  // must be declared even when there are no rows.
  edges.set("source", json::Value(s.edges.columns.at(0).name));
  edges.set("target", json::Value(s.edges.columns.at(1).name));
  json::Object top;
  top.set("directed", json::Value(s.directed));
  top.set("edges", json::Value(std::move(edges)));
  top.set("format", json::Value("property-graph-table-set"));
  top.set("format_version", json::Value(std::uint64_t{1}));
  top.set("id_normalization", json::Value("none"));
  top.set("invalid_record_policy", json::Value("reject"));
  top.set("name", json::Value(s.name));
  top.set("nodes", json::Value(std::move(nodes)));
  return json::Value(std::move(top));
}

// Row lengths are not compared with the header, so each row must hold one cell per column.
core::Status write_table(fs::path const& path, SampleTable const& table) {
  ORBEL_TRY(auto out, core::DurableStream::open(path));
  std::string line;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) line += ',';
    core::append_csv_field(line, table.columns[c].name);
  }
  line += '\n';
  for (auto const& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += ',';
      core::append_csv_field(line, row[c]);
    }
    line += '\n';
    // Rows gather in one buffer that is written out once it passes 65536 bytes; testing after a
    // full row makes each flush end on a row boundary.
    if (line.size() > (1u << 16)) {
      ORBEL_TRY_VOID(out.write(line));
      line.clear();
    }
  }
  ORBEL_TRY_VOID(out.write(line));
  return out.commit();
}

}  // namespace

std::string utc_text(std::int64_t seconds) {
  using namespace std::chrono;
  sys_seconds const tp{std::chrono::seconds{seconds}};
  // floor rounds to the earlier day, which keeps the time of day non-negative before 1970: -1
  // gives 1969-12-31 and 23:59:59.
  auto const day = floor<days>(tp);
  year_month_day const ymd{day};
  hh_mm_ss<std::chrono::seconds> const hms{tp - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// A day past the month's end rolls over: 2023-02-30 gives the seconds of 2023-03-02. The month
// must be 1 to 12.
std::int64_t utc_day(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_seconds{sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}}
      .time_since_epoch()
      .count();
}

core::Result<std::vector<fs::path>> write_sample_tables(SampleTables const& tables, fs::path const& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(core::io_error_at(folder, core::SystemError::from_code(ec.value())));
  std::vector<fs::path> written;
  for (auto [name, table] : {std::pair{"nodes.csv", &tables.nodes}, std::pair{"edges.csv", &tables.edges}}) {
    ORBEL_TRY_VOID(write_table(folder / name, *table));
    written.push_back(folder / name);
  }
  json::Writer w(json::Layout::Pretty);
  w.value(manifest(tables));
  auto text = w.finish();
  if (!text) return std::unexpected(text.error().to_core());
  // Comes after both tables, so a failure in either returns before a new manifest is written.
  ORBEL_TRY_VOID(core::write_file_durable(folder / "graph.json", *text));
  written.push_back(folder / "graph.json");
  if (!tables.positions.empty()) {
    SampleTable pos;
    // The types stay empty because write_table reads only the names and the manifest does not list
    // this table. Coordinates get six decimals, so 0.5 becomes 0.500000.
    pos.columns = {{"id", ""}, {"x", ""}, {"y", ""}};
    pos.rows.reserve(tables.positions.size());
    for (auto const& [id, xy] : tables.positions)
      pos.rows.push_back({id, fmt::format("{:.6f}", xy[0]), fmt::format("{:.6f}", xy[1])});
    ORBEL_TRY_VOID(write_table(folder / "positions.csv", pos));
    written.push_back(folder / "positions.csv");
  }
  return written;
}

}  // namespace orbel::gen
