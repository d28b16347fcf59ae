#pragma once
// Runs the apache-arrow peer scripts of tests/store/js with node. The peer is
// installed by scripts/install-deps.sh into .npm-peers; tests that need it
// skip with a message naming what is missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peer_script.hpp"

#include "store/arrow/column.hpp"

namespace orbel::store::arrow::arrow_test {

inline std::filesystem::path source_dir() { return ::orbel::test::source_dir(); }

inline std::filesystem::path peer_modules() { return source_dir() / ".npm-peers" / "node_modules"; }

// Empty when node and apache-arrow are present, else the reason to skip.
inline std::string peer_missing() {
  if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
  if (!std::filesystem::exists(peer_modules() / "apache-arrow" / "package.json"))
    return "apache-arrow is not installed in " + peer_modules().string() + " (run scripts/install-deps.sh)";
  return {};
}

// Runs `node tests/store/js/{script} args...` from an argument vector and
// returns its standard output parsed as JSON (null for no output), or none
// when it failed.
inline std::optional<nlohmann::json> run_peer(std::string const& script, std::vector<std::string> const& args) {
  std::vector<std::string> argv{::orbel::test::find_on_path("node"), ::orbel::test::kNodeSingleThreaded,
                                (source_dir() / "tests" / "store" / "js" / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto const run = ::orbel::test::run_program(argv, {{"NODE_PATH", peer_modules().string()}});
  if (!run || run->status != 0) {
    ADD_FAILURE() << "peer " << script << " failed" << (run ? ":\n" + run->err : std::string(" to start"));
    return std::nullopt;
  }
  if (run->out.empty()) return nlohmann::json();
  return nlohmann::json::parse(run->out, nullptr, false);
}

using nlohmann::json;

// A cell as the peer script prints it: 64-bit integers as decimal strings.
inline json cell_json(Column const& c, std::uint64_t i) {
  if (c.is_null(i)) return nullptr;
  switch (c.type().id) {
    case TypeId::Bool: return c.bool_at(i);
    case TypeId::Int64:
    case TypeId::Timestamp: return std::to_string(c.value_at<std::int64_t>(i));
    case TypeId::UInt64: return std::to_string(c.value_at<std::uint64_t>(i));
    case TypeId::UInt32: return c.value_at<std::uint32_t>(i);
    case TypeId::Int8:
    case TypeId::Int16:
    case TypeId::Int32:
    case TypeId::UInt8:
    case TypeId::UInt16: return c.int_at(i);
    case TypeId::Float32: return static_cast<double>(c.value_at<float>(i));
    case TypeId::Float64: return c.value_at<double>(i);
    case TypeId::Utf8:
    case TypeId::LargeUtf8: return std::string(c.text_at(i));
    case TypeId::Other: return "<valid>";
    default: break;  // the shard files these tests write hold no other type
  }
  return nullptr;
}

inline json type_json(DataType const& t) {
  switch (t.id) {
    case TypeId::Bool: return {{"kind", "bool"}};
    case TypeId::Int64: return {{"kind", "int"}, {"bits", 64}, {"signed", true}};
    case TypeId::UInt64: return {{"kind", "int"}, {"bits", 64}, {"signed", false}};
    case TypeId::UInt32: return {{"kind", "int"}, {"bits", 32}, {"signed", false}};
    case TypeId::Float32: return {{"kind", "float"}, {"precision", 1}};
    case TypeId::Float64: return {{"kind", "float"}, {"precision", 2}};
    case TypeId::Utf8: return {{"kind", "utf8"}};
    case TypeId::LargeUtf8: return {{"kind", "large_utf8"}};
    case TypeId::Timestamp:
      return {{"kind", "timestamp"},
              {"unit", static_cast<int>(t.unit)},
              {"tz", t.timezone ? json(*t.timezone) : json(nullptr)}};
    case TypeId::Other: return {{"kind", t.name()}};
    default: break;
  }
  return nullptr;
}

// What read_arrow.cjs prints for a file holding `schema` and `batches`.
inline json expected_peer_view(Schema const& schema, std::vector<RecordBatch> const& batches) {
  json out{{"batches", json::array()}, {"fields", json::array()}, {"columns", json::array()}};
  for (auto const& b : batches) out["batches"].push_back(b.rows);
  for (std::size_t c = 0; c < schema.fields.size(); ++c) {
    auto const& f = schema.fields[c];
    out["fields"].push_back({{"name", f.name}, {"nullable", f.nullable}, {"type", type_json(f.type)}});
    json cells = json::array();
    for (auto const& b : batches)
      for (std::uint64_t i = 0; i < b.rows; ++i) cells.push_back(cell_json(b.columns[c], i));
    out["columns"].push_back(cells);
  }
  return out;
}

}  // namespace orbel::store::arrow::arrow_test

#define ORBEL_REQUIRE_ARROW_PEER()                                         \
  do {                                                                     \
    auto missing = ::orbel::store::arrow::arrow_test::peer_missing();      \
    if (!missing.empty()) GTEST_SKIP() << "apache-arrow peer: " << missing; \
  } while (0)
