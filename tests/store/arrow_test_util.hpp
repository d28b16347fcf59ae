#pragma once
// Shared fixtures of the Arrow IPC tests: a scratch folder per test and a
// small batch builder that covers every written type with nulls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "store/arrow/column.hpp"

namespace orbel::store::arrow::arrow_test {

class ScratchDir {
 public:
  ScratchDir() {
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("orbel-") + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path const& path() const { return path_; }
  std::filesystem::path operator/(std::string const& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Every column type the writer produces, each with nulls where nullable.
inline Schema all_types_schema() {
  return Schema{{
      {"flag", DataType::boolean(), true},
      {"count", DataType::int64(), true},
      {"big", DataType::uint64(), false},
      {"code", DataType::uint32(), true},
      {"ratio", DataType::float32(), true},
      {"score", DataType::float64(), true},
      {"name", DataType::large_utf8(), true},
      {"at", DataType::timestamp(TimeUnit::Millisecond, "Europe/Paris"), true},
      {"at_plain", DataType::timestamp(TimeUnit::Nanosecond, std::nullopt), true},
  }};
}

// Row r of the all-types batch starting at `first`; every third row is null
// in the nullable columns.
inline RecordBatch all_types_batch(std::uint64_t first, std::uint64_t rows) {
  auto schema = all_types_schema();
  RecordBatch b;
  b.rows = rows;
  for (auto const& f : schema.fields) b.columns.emplace_back(f.type);
  for (std::uint64_t i = first; i < first + rows; ++i) {
    bool null = i % 3 == 1;
    auto& c = b.columns;
    null ? c[0].append_null() : c[0].append_bool(i % 2 == 0);
    null ? c[1].append_null() : c[1].append<std::int64_t>(-static_cast<std::int64_t>(i) * 1000003);
    c[2].append<std::uint64_t>(18446744073709551615ull - i);
    null ? c[3].append_null() : c[3].append<std::uint32_t>(static_cast<std::uint32_t>(i * 7));
    null ? c[4].append_null() : c[4].append<float>(0.5f + static_cast<float>(i));
    null ? c[5].append_null() : c[5].append<double>(0.1 * static_cast<double>(i));
    null ? c[6].append_null() : c[6].append_text(i % 4 == 0 ? "" : "n\xC3\xA4me " + std::to_string(i));
    null ? c[7].append_null() : c[7].append<std::int64_t>(1700000000000 + static_cast<std::int64_t>(i));
    null ? c[8].append_null() : c[8].append<std::int64_t>(-5 + static_cast<std::int64_t>(i));
  }
  return b;
}

}  // namespace orbel::store::arrow::arrow_test
