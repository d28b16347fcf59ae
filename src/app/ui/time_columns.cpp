/*
 * Answers whether a timestamp column holds any value off a whole day, by finding the column by
 * name, consulting a process-wide table of answers, and scanning the shards only when no answer is
 * stored. The scan stops at the first value that settles the question, so only columns of whole
 * days are read to the end.
 */
#include "app/ui/time_columns.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "store/props.hpp"

namespace orbel::app::ui {

namespace {

// The largest result, 86,400 · 10⁹ for nanoseconds, fits easily in 64 bits.
std::int64_t units_per_day(std::string_view unit) {
  constexpr std::int64_t kDay = 86'400;
  switch (store::timestamp_unit(unit)) {
    case store::TimeUnit::Second: return kDay;
    case store::TimeUnit::Millisecond: return kDay * 1'000;
    case store::TimeUnit::Microsecond: return kDay * 1'000'000;
    case store::TimeUnit::Nanosecond: return kDay * 1'000'000'000;
  }
  return kDay;
}

bool scan_for_time_of_day(store::PropertyTable const& table, std::size_t column, std::int64_t per_day) {
  for (std::size_t s = 0; s < table.shards().size(); ++s) {
    auto file = store::read_property_shard(table, s, column);
    // What cannot be read is shown with all it could hold.
    if (!file) return true;
    for (auto const& batch : file->batches) {
      if (batch.columns.empty()) return true;
      // The shard is read for one column only, so its values sit at index 0 whatever `column` is.
      auto const& values = batch.columns[0];
      // In seconds, 172,800 leaves 0 and 172,801 leaves 1. A time before 1970 leaves a negative
      // remainder, which is why the test is for nonzero and not for greater than zero. Nulls
      // decide nothing.
      for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(values.length()); ++k)
        if (!values.is_null(k) && values.int_at(k) % per_day != 0) return true;
    }
  }
  return false;
}

}  // namespace

bool timestamp_column_has_time_of_day(store::Dataset const& dataset, store::PropertyEntity entity,
                                      std::string_view field) {
  store::PropertyTable const& table =
      entity == store::PropertyEntity::Nodes ? dataset.node_props() : dataset.edge_props();
  auto const& fields = table.fields();
  std::size_t column = 0;
  while (column < fields.size() && fields[column].name != field) ++column;
  // Returns before the table is consulted, so unknown and non-timestamp fields are never stored.
  if (column == fields.size() || !fields[column].type.is_timestamp()) return false;

  // The dataset ID is the digest of the bundle's content: one key, one column.
  using Key = std::tuple<std::string, store::PropertyEntity, std::string>;
  static std::mutex lock;
  static std::map<Key, bool> decided;
  Key key{dataset.manifest().dataset_id, entity, std::string(field)};
  {
    // The lock is released before the scan, so a long read does not hold up questions about other
    // columns. Two threads may then scan the same column; `emplace` keeps the first answer stored.
    std::lock_guard const held(lock);
    if (auto it = decided.find(key); it != decided.end()) return it->second;
  }
  bool const has = scan_for_time_of_day(table, column, units_per_day(fields[column].type.unit));
  std::lock_guard const held(lock);
  decided.emplace(std::move(key), has);
  return has;
}

}  // namespace orbel::app::ui
