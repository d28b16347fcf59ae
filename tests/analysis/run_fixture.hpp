#pragma once
// Calling one run adapter directly on an in-memory view, and reading back
// the columns, statistics and tables of its result by name.

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"

namespace orbel::analysis::testing {

struct AdapterCall {
  ParamValues params;
  std::vector<std::string> notes;  // the declared clamps' notes, added as the run path adds them
  core::JobHandle job = core::new_job_handle("test");
  core::MemoryBudget budget{1ull << 32};

  core::Result<AnalysisResult> operator()(AnalysisRunFn fn, GraphView const& view) const {
    auto r = fn(RunContext{view, params, job, budget});
    if (r)
      for (auto const& note : notes) add_summary_note(r->meta.summary, note);
    return r;
  }
  void cancel() const { job.cancel->store(true); }
};

inline ColumnMeta const* find_column(AnalysisResult const& r, std::string_view name) {
  for (auto const& c : r.meta.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

template <class T>
std::vector<T> column_of(AnalysisResult const& r, std::string_view name) {
  for (std::size_t i = 0; i < r.meta.columns.size(); ++i) {
    if (r.meta.columns[i].name == name) return std::get<std::vector<T>>(r.values[i]);
  }
  ADD_FAILURE() << "no column " << name;
  return {};
}

inline double stat_of(AnalysisResult const& r, std::string const& name) {
  auto it = r.meta.stats.find(name);
  if (it == r.meta.stats.end()) {
    ADD_FAILURE() << "no stat " << name;
    return std::nan("");
  }
  return it->second.value;
}

inline Table const* find_table(AnalysisResult const& r, std::string_view name) {
  for (auto const& t : r.tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

inline double json_number(json::Value const& v) {
  if (auto const* u = v.as_unsigned()) return static_cast<double>(*u);
  if (auto const* i = v.as_signed()) return static_cast<double>(*i);
  if (auto const* f = v.as_float()) return *f;
  return std::nan("");
}

// A table's cells as numbers (null as NaN), row by row.
inline std::vector<std::vector<double>> table_numbers(AnalysisResult const& r, std::string_view name) {
  std::vector<std::vector<double>> out;
  auto const* t = find_table(r, name);
  if (!t) {
    ADD_FAILURE() << "no table " << name;
    return out;
  }
  for (auto const& row : t->rows) {
    std::vector<double> cells;
    for (auto const& cell : row) cells.push_back(json_number(cell));
    out.push_back(cells);
  }
  return out;
}

// A table's rows as texts, cells joined by "|": integers in decimal, other
// numbers as printed by the stream, texts as they are, null as "null".
inline std::vector<std::string> table_row_texts(AnalysisResult const& r, std::string_view name) {
  std::vector<std::string> out;
  auto const* t = find_table(r, name);
  if (!t) {
    ADD_FAILURE() << "no table " << name;
    return out;
  }
  for (auto const& row : t->rows) {
    std::string line;
    for (auto const& cell : row) {
      if (&cell != &row.front()) line += '|';
      if (auto const* u = cell.as_unsigned()) line += std::to_string(*u);
      else if (auto const* i = cell.as_signed()) line += std::to_string(*i);
      else if (auto const* text = cell.as_string()) line += *text;
      else if (auto const* f = cell.as_float()) line += (std::ostringstream() << *f).str();
      else line += "null";
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace orbel::analysis::testing
