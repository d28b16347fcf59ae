// Columnar files read from a path: Arrow IPC files (property shards, vector
// tables) and Parquet files, every buffer reserved from a bounded budget.
#include <cstdint>

#include "core/budget.hpp"
#include "targets/scratch.hpp"
#ifdef ORBEL_FUZZ_PARQUET
#include "import/parquet/parquet_reader.hpp"
#else
#include "store/arrow/ipc.hpp"
#endif

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const core::MemoryBudget budget{256ull << 20};
#ifdef ORBEL_FUZZ_PARQUET
  const auto path = fuzz::write_scratch("table.parquet", data, size);
  (void)import::read_parquet_file(path, std::nullopt, &budget);
  // The projection path: only the first column is decoded.
  const std::size_t first[] = {0};
  (void)import::read_parquet_file(path, std::span<const std::size_t>(first), &budget);
#else
  const auto path = fuzz::write_scratch("shard.arrow", data, size);
  (void)store::arrow::read_ipc_file(path, std::nullopt, &budget);
  // The projection path: only the first column is decoded.
  const std::size_t first[] = {0};
  (void)store::arrow::read_ipc_file(path, std::span<const std::size_t>(first), &budget);
#endif
  return 0;
}
