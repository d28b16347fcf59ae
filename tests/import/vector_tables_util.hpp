#pragma once
// The vector-table fixtures: apache-arrow writes one table as an Arrow IPC
// file and parquet-wasm writes it as Parquet files over a grid of codecs,
// writer versions, dictionary use and encodings (tests/store/js/
// vector_tables.cjs, run once per test program), with the cells our value
// display must show.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "store/arrow/column.hpp"
#include "store/arrow/value_display.hpp"
#include "store/arrow_peer.hpp"

namespace orbel::import::vector_test {

namespace arrow = store::arrow;
using nlohmann::json;

// Empty when the peers are present, else the reason to skip.
inline std::string fixture_peers_missing() {
  auto missing = arrow::arrow_test::peer_missing();
  if (!missing.empty()) return missing;
  if (!std::filesystem::exists(arrow::arrow_test::peer_modules() / "parquet-wasm" / "package.json"))
    return "parquet-wasm is not installed in " + arrow::arrow_test::peer_modules().string() + " (run scripts/install-deps.sh)";
  return {};
}

// The fixture folder, written on first use; empty path when writing failed.
inline std::filesystem::path const& fixtures() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("orbel-vector-tables-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    if (!arrow::arrow_test::run_peer("vector_tables.cjs", {d.string()})) return std::filesystem::path();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("orbel-vector-tables-" + std::to_string(::getpid())),
                                  ec);
    });
    return d;
  }();
  return dir;
}

inline json expected_cells() {
  std::ifstream in(fixtures() / "expected.json");
  return json::parse(in);
}

// One cell as expected.json writes it: null, "<valid>" for a type without a
// text form, the display text, or for lists the array of element cells.
inline json cell_json(arrow::Column const& c, std::uint64_t i) {
  if (c.is_null(i)) return nullptr;
  auto const& t = c.type();
  if (t.is_list()) {
    auto const& child = c.child();
    auto display = arrow::ValueDisplay::make(child.type(), "");
    json out = json::array();
    std::uint64_t lo = t.id == arrow::TypeId::List ? static_cast<std::uint64_t>(c.offsets()[i]) : i * static_cast<std::uint64_t>(t.list_size);
    std::uint64_t hi = t.id == arrow::TypeId::List ? static_cast<std::uint64_t>(c.offsets()[i + 1]) : lo + static_cast<std::uint64_t>(t.list_size);
    for (auto k = lo; k < hi; ++k) out.push_back(child.is_null(k) ? json(nullptr) : json(display->text(child, k)));
    return out;
  }
  auto display = arrow::ValueDisplay::make(t, "");
  if (!display) return "<valid>";
  return display->text(c, i);
}

// Every column's cells over all batches, by field name.
inline json table_cells(arrow::IpcFile const& f) {
  json out = json::object();
  for (std::size_t c = 0; c < f.schema.fields.size(); ++c) {
    json cells = json::array();
    for (auto const& b : f.batches)
      for (std::uint64_t i = 0; i < b.rows; ++i) cells.push_back(cell_json(b.columns[c], i));
    out[f.schema.fields[c].name] = cells;
  }
  return out;
}

}  // namespace orbel::import::vector_test

#define ORBEL_REQUIRE_VECTOR_FIXTURES()                                                   \
  do {                                                                                    \
    auto missing = ::orbel::import::vector_test::fixture_peers_missing();                 \
    if (!missing.empty()) GTEST_SKIP() << "apache-arrow and parquet-wasm peers: " << missing; \
    ASSERT_FALSE(::orbel::import::vector_test::fixtures().empty()) << "fixture script failed"; \
  } while (0)
