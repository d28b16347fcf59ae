#include "gen/files.hpp"

#include <chrono>
#include <iterator>
#include <string>
#include <string_view>

#include <date/date.h>
#include <fmt/format.h>

#include "core/csv_field.hpp"
#include "core/durable.hpp"
#include "core/durable_stream.hpp"
#include "core/json/writer.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "gen/attributes.hpp"
#include "gen/edge_list.hpp"
#include "store/commit_group.hpp"
#include "store/props.hpp"
#include "store/staging.hpp"

namespace orbel::gen {

namespace fs = std::filesystem;

namespace {

// Records are formatted in parallel in batches and written in index order, so
// the bytes do not depend on the thread count; a round holds a few batches per
// thread.
constexpr std::uint64_t kBatchRecords = 2048;

struct Scratch {
  GeneratedProperties props;
  std::string text;
};

template <class FormatRecord>
core::Status write_records(core::DurableStream& out, std::uint64_t count, FormatRecord const& format_record,
                           core::ProgressCell const* progress) {
  const std::size_t batches_per_round = std::max<std::size_t>(core::thread_count() * 4, 1);
  std::vector<Scratch> scratch(batches_per_round);
  for (std::uint64_t first = 0; first < count;) {
    const std::uint64_t round = std::min<std::uint64_t>(count - first, batches_per_round * kBatchRecords);
    const std::size_t batches = static_cast<std::size_t>((round + kBatchRecords - 1) / kBatchRecords);
    core::parallel_pieces(round, batches, [&](std::size_t b, std::size_t lo, std::size_t hi) {
      Scratch& s = scratch[b];
      s.text.clear();
      for (std::size_t i = lo; i < hi; ++i) format_record(first + i, s.props, s.text);
    });
    for (std::size_t b = 0; b < batches; ++b) ORBEL_TRY_VOID(out.write(scratch[b].text));
    first += round;
    if (progress) core::add_progress_done(*progress, round);
  }
  return {};
}

// ---- value text ----------------------------------------------------------------

void csv_float(std::string& out, std::optional<double> const& v) {
  if (v) out += store::float_cell_text(*v);
}
void csv_text(std::string& out, std::optional<std::string_view> const& v) {
  if (v) core::append_csv_field(out, *v);
}

// YYYY-MM-DDTHH:MM:SSZ in UTC.
void csv_time(std::string& out, std::int64_t seconds) {
  const auto tp = date::sys_seconds{std::chrono::seconds{seconds}};
  const auto day = date::floor<date::days>(tp);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::seconds> hms{tp - day};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                 hms.minutes().count(), hms.seconds().count());
}

void json_key(std::string& out, std::string_view key) {
  json::append_string(out, key);
  out += ':';
}
void json_float(std::string& out, std::optional<double> const& v) {
  if (v)
    json::append_f64(out, *v);
  else
    out += "null";
}
void json_text(std::string& out, std::optional<std::string_view> const& v) {
  if (v)
    json::append_string(out, *v);
  else
    out += "null";
}
std::optional<std::string_view> region_of(GeneratedProperties const& p) {
  return p.region ? std::optional<std::string_view>(*p.region) : std::nullopt;
}
void json_id(std::string& out, std::string_view key, char prefix, std::uint64_t i) {
  json_key(out, key);
  out += '"';
  prefix == 'n' ? append_node_id(out, i) : append_edge_id(out, i);
  out += '"';
}

// The members of a property object shared by JSON Lines records and
// node-link properties, each followed by a comma.
void json_kind(std::string& out, GeneratedProperties const& p) {
  json_key(out, "kind");
  json_text(out, p.kind);
  out += ',';
}
void json_region_score(std::string& out, GeneratedProperties const& p) {
  json_key(out, "region");
  json_text(out, region_of(p));
  out += ',';
  json_key(out, "score");
  json_float(out, p.score);
  out += ',';
}
// "weight", "x2", "x3" without a final comma.
void json_weight_x2_x3(std::string& out, GeneratedProperties const& p) {
  json_key(out, "weight");
  json_float(out, p.weight);
  out += ",";
  json_key(out, "x2");
  json_float(out, p.x2);
  out += ",";
  json_key(out, "x3");
  json_float(out, p.x3);
}

// ---- property types --------------------------------------------------------------

struct PropertyDecl {
  std::string_view name;
  std::string_view type;
  bool nullable;
};

constexpr PropertyDecl kNodeProps[] = {{"label", "utf8", true},        {"weight", "float64", true},
                                       {"score", "float64", true},      {"x2", "float64", true},
                                       {"x3", "float64", true},         {"kind", "categorical", true},
                                       {"region", "categorical", true}, {"planted_block", "int64", false}};
constexpr PropertyDecl kEdgeProps[] = {{"weight", "float64", true},     {"score", "float64", true},
                                       {"x2", "float64", true},         {"x3", "float64", true},
                                       {"kind", "categorical", true},   {"region", "categorical", true},
                                       {"time", "timestamp", true}};

template <std::size_t N>
json::Value property_types(PropertyDecl const (&decls)[N], bool with_field) {
  json::Object o;
  for (auto const& d : decls) {
    json::Object t;
    t.set("nullable", json::Value(d.nullable));
    t.set("type", json::Value(d.type));
    if (d.type == "timestamp") t.set("unit", json::Value("s"));
    if (with_field) t.set("field", json::Value(d.name));
    o.set(std::string(d.name), json::Value(std::move(t)));
  }
  return json::Value(std::move(o));
}

json::Value table_set_manifest(GeneratorParams const& params, GeneratedFormat format, std::string_view nodes_path,
                               std::string_view edges_path) {
  const bool csv = format == GeneratedFormat::Csv;
  auto id = [] {
    json::Object o;
    o.set("field", json::Value("id"));
    o.set("type", json::Value("utf8"));
    return json::Value(std::move(o));
  };
  auto null_tokens = [&] {
    json::Value::Array a;
    if (csv) a.emplace_back("");
    return json::Value(std::move(a));
  };
  json::Object nodes;
  nodes.set("format", json::Value(csv ? "csv" : "jsonl"));
  nodes.set("id", id());
  nodes.set("label", json::Value("label"));
  nodes.set("null_tokens", null_tokens());
  nodes.set("path", json::Value(nodes_path));
  nodes.set("properties", property_types(kNodeProps, true));
  json::Object edges;
  edges.set("endpoint_id_type", json::Value("utf8"));
  edges.set("format", json::Value(csv ? "csv" : "jsonl"));
  edges.set("id", id());
  edges.set("null_tokens", null_tokens());
  edges.set("path", json::Value(edges_path));
  edges.set("properties", property_types(kEdgeProps, true));
  edges.set("roles", generated_edge_roles());
  edges.set("source", json::Value("source"));
  edges.set("target", json::Value("target"));
  json::Object top;
  top.set("directed", json::Value(params.directed));
  top.set("edges", json::Value(std::move(edges)));
  top.set("format", json::Value("property-graph-table-set"));
  top.set("format_version", json::Value(std::uint64_t{1}));
  top.set("id_normalization", json::Value("none"));
  top.set("invalid_record_policy", json::Value("reject"));
  top.set("nodes", json::Value(std::move(nodes)));
  return json::Value(std::move(top));
}

core::Result<std::string> json_text_of(json::Value const& v, json::Layout layout) {
  json::Writer w(layout);
  w.value(v);
  auto text = w.finish();
  if (!text) return std::unexpected(text.error().to_core());
  return std::move(*text);
}

// ---- the three layouts -------------------------------------------------------------

class Files {
 public:
  Files(fs::path const& folder, GeneratorParams const& params, EdgeList const& edges,
        core::ProgressCell const* progress)
      : folder_(folder), p_(params), src_(edges.source()), dst_(edges.target()), progress_(progress) {}

  std::vector<fs::path> written;

  template <class FormatRecord>
  core::Status write_table(std::string_view name, std::string_view head, std::uint64_t count,
                           FormatRecord const& format_record, std::string_view tail = {}) {
    const fs::path path = folder_ / name;
    ORBEL_TRY(auto out, core::DurableStream::open(path));
    ORBEL_TRY_VOID(out.write(head));
    if (progress_) core::set_progress_stage(*progress_, fmt::format("write {}", name), count, "records");
    ORBEL_TRY_VOID(write_records(out, count, format_record, progress_));
    ORBEL_TRY_VOID(out.write(tail));
    ORBEL_TRY_VOID(out.commit());
    written.push_back(path);
    return {};
  }

  core::Status manifest(GeneratedFormat format, std::string_view nodes_path, std::string_view edges_path) {
    const fs::path path = folder_ / "graph.json";
    ORBEL_TRY(auto text, json_text_of(table_set_manifest(p_, format, nodes_path, edges_path), json::Layout::Pretty));
    ORBEL_TRY_VOID(core::write_file_durable(path, text));
    written.push_back(path);
    return {};
  }

  core::Status csv() {
    ORBEL_TRY_VOID(write_table("nodes.csv", "id,label,weight,score,x2,x3,kind,region,planted_block\n", p_.nodes,
                               [&](std::uint64_t i, GeneratedProperties& g, std::string& out) {
                                 draw_properties(p_, i, true, g);
                                 append_node_id(out, i);
                                 out += ',';
                                 core::append_csv_field(out, g.label);
                                 csv_floats(out, g);
                                 csv_text(out, g.kind);
                                 out += ',';
                                 csv_text(out, region_of(g));
                                 fmt::format_to(std::back_inserter(out), ",{}\n", planted_block_of(p_, i));
                               }));
    ORBEL_TRY_VOID(write_table("edges.csv", "id,source,target,weight,score,x2,x3,kind,region,time\n", p_.edges,
                               [&](std::uint64_t i, GeneratedProperties& g, std::string& out) {
                                 draw_properties(p_, i, false, g);
                                 append_edge_id(out, i);
                                 out += ',';
                                 append_node_id(out, src_[i]);
                                 out += ',';
                                 append_node_id(out, dst_[i]);
                                 csv_floats(out, g);
                                 csv_text(out, g.kind);
                                 out += ',';
                                 csv_text(out, region_of(g));
                                 out += ',';
                                 csv_time(out, edge_time_of(p_, i));
                                 out += '\n';
                               }));
    return manifest(GeneratedFormat::Csv, "nodes.csv", "edges.csv");
  }

  core::Status jsonl() {
    ORBEL_TRY_VOID(write_table("nodes.jsonl", {}, p_.nodes, [&](std::uint64_t i, GeneratedProperties& g, std::string& out) {
      draw_properties(p_, i, true, g);
      out += '{';
      json_id(out, "id", 'n', i);
      out += ',';
      json_node_members(out, i, g);
      out += "}\n";
    }));
    ORBEL_TRY_VOID(write_table("edges.jsonl", {}, p_.edges, [&](std::uint64_t i, GeneratedProperties& g, std::string& out) {
      draw_properties(p_, i, false, g);
      out += '{';
      json_id(out, "id", 'e', i);
      out += ',';
      json_kind(out, g);
      json_region_score(out, g);
      json_id(out, "source", 'n', src_[i]);
      out += ',';
      json_id(out, "target", 'n', dst_[i]);
      out += ',';
      json_time(out, i);
      json_weight_x2_x3(out, g);
      out += "}\n";
    }));
    return manifest(GeneratedFormat::Jsonl, "nodes.jsonl", "edges.jsonl");
  }

  // One line, no spaces, no final line feed; edges before nodes.
  core::Status node_link() {
    ORBEL_TRY(auto types, json_text_of(generated_property_types(), json::Layout::Compact));
    const fs::path path = folder_ / "graph.nodelink.json";
    ORBEL_TRY(auto out, core::DurableStream::open(path));
    ORBEL_TRY_VOID(out.write(p_.directed ? "{\"schema_version\":1,\"directed\":true,\"edges\":["
                                         : "{\"schema_version\":1,\"directed\":false,\"edges\":["));
    if (progress_) core::set_progress_stage(*progress_, "write graph.nodelink.json edges", p_.edges, "records");
    ORBEL_TRY_VOID(write_records(out, p_.edges, [&](std::uint64_t i, GeneratedProperties& g, std::string& s) {
      draw_properties(p_, i, false, g);
      if (i > 0) s += ',';
      s += '{';
      json_id(s, "id", 'e', i);
      s += ",\"properties\":{";
      json_kind(s, g);
      json_region_score(s, g);
      json_time(s, i);
      json_weight_x2_x3(s, g);
      s += "},";
      json_id(s, "source", 'n', src_[i]);
      s += ',';
      json_id(s, "target", 'n', dst_[i]);
      s += '}';
    }, progress_));
    ORBEL_TRY_VOID(out.write("],\"property_types\":"));
    ORBEL_TRY_VOID(out.write(types));
    ORBEL_TRY_VOID(out.write(",\"nodes\":["));
    if (progress_) core::set_progress_stage(*progress_, "write graph.nodelink.json nodes", p_.nodes, "records");
    ORBEL_TRY_VOID(write_records(out, p_.nodes, [&](std::uint64_t i, GeneratedProperties& g, std::string& s) {
      draw_properties(p_, i, true, g);
      if (i > 0) s += ',';
      s += '{';
      json_id(s, "id", 'n', i);
      s += ",\"properties\":{";
      json_node_members(s, i, g);
      s += "}}";
    }, progress_));
    ORBEL_TRY_VOID(out.write("]}"));
    ORBEL_TRY_VOID(out.commit());
    written.push_back(path);
    return {};
  }

 private:
  // ",weight,score,x2,x3," (empty fields for absent values).
  static void csv_floats(std::string& out, GeneratedProperties const& g) {
    for (auto const* v : {&g.weight, &g.score, &g.x2, &g.x3}) {
      out += ',';
      csv_float(out, *v);
    }
    out += ',';
  }
  void json_time(std::string& out, std::uint64_t edge) const {
    json_key(out, "time");
    json::append_i64(out, edge_time_of(p_, edge));
    out += ',';
  }
  // kind, label, planted_block, region, score, weight, x2, x3 (byte order).
  void json_node_members(std::string& out, std::uint64_t i, GeneratedProperties const& g) const {
    json_kind(out, g);
    json_key(out, "label");
    json::append_string(out, g.label);
    out += ',';
    json_key(out, "planted_block");
    json::append_i64(out, planted_block_of(p_, i));
    out += ',';
    json_region_score(out, g);
    json_weight_x2_x3(out, g);
  }

  fs::path folder_;
  GeneratorParams const& p_;
  std::span<const std::uint32_t> src_, dst_;
  core::ProgressCell const* progress_;  // none: no progress to report
};

}  // namespace

json::Value generated_edge_roles() {
  json::Object time;
  time.set("semantics", json::Value("event"));
  time.set("start", json::Value("time"));
  json::Object weight;
  weight.set("field", json::Value("weight"));
  weight.set("kind", json::Value("strength"));
  json::Object roles;
  roles.set("time", json::Value(std::move(time)));
  roles.set("type", json::Value("kind"));
  roles.set("weight", json::Value(std::move(weight)));
  return json::Value(std::move(roles));
}

json::Value generated_property_types() {
  json::Object o;
  o.set("edge_roles", generated_edge_roles());
  o.set("edges", property_types(kEdgeProps, false));
  o.set("nodes", property_types(kNodeProps, false));
  return json::Value(std::move(o));
}

core::Result<std::vector<fs::path>> write_generated_graph(fs::path const& out_folder, GeneratorParams const& params,
                                                          GeneratedFormat format, core::MemoryBudget const& budget,
                                                          core::ProgressCell const* progress) {
  if (progress) core::set_progress_stage(*progress, "generate edges");
  ORBEL_TRY(auto edges, generate_edge_list(params, budget));
  // The files are one table set: written complete into a staging folder in
  // out_folder, then moved into place as one group, so that the tables of
  // one run never stand beside those of another.
  ORBEL_TRY(store::StagingDir staging, store::create_staging_dir(out_folder / "graph.json"));
  Files files(staging.root, params, edges, progress);
  switch (format) {
    case GeneratedFormat::Csv: ORBEL_TRY_VOID(files.csv()); break;
    case GeneratedFormat::Jsonl: ORBEL_TRY_VOID(files.jsonl()); break;
    case GeneratedFormat::NodeLink: ORBEL_TRY_VOID(files.node_link()); break;
  }
  std::vector<store::GroupMove> moves;
  std::vector<fs::path> written;
  for (fs::path const& staged : files.written) {
    written.push_back(out_folder / staged.filename());
    moves.push_back({staged, written.back()});
  }
  ORBEL_TRY_VOID(store::commit_group(moves));
  return written;
}

}  // namespace orbel::gen
