// Property shards: write and read 10 million rows x 5 columns (an i64, an f64,
// an f32, a text and a category; ORBEL_BENCH_ARROW_ROWS overrides the rows)
// through the property writer and the IPC reader, in rows/s and MB/s, each
// printed as a multiple of a plain write + fdatasync (writes) or read (reads)
// of the same number of bytes, measured in the same run.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fmt/format.h>

#include "store/arrow/ipc.hpp"
#include "store/props.hpp"
#include "store/staging.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel::store;

// An unset or empty variable gives the default of 10 million. Text that does not start with a
// number parses as 0, which means a run with no rows.
std::uint64_t row_count() {
  if (const char* v = std::getenv("ORBEL_BENCH_ARROW_ROWS"); v && *v) return std::strtoull(v, nullptr, 10);
  return 10'000'000;
}

// The process id keeps concurrent runs apart, while every call within one run gives the same
// folder, so the benchmarks find each other's files.
fs::path bench_dir() { return fs::temp_directory_path() / fmt::format("orbel-arrow-bench-{}", ::getpid()); }

// The order is a contract: write_props fills cells 0 to 4 by position, and read_columns asks for
// columns 1 (x) and 4 (kind) by index.
std::vector<FieldDef> fields() {
  return {{"n", PropType::of(PropKind::I64), false},
          {"x", PropType::of(PropKind::F64), true},
          {"w", PropType::of(PropKind::F32), true},
          {"name", PropType::of(PropKind::Utf8), true},
          {"kind", PropType::of(PropKind::Categorical), true}};
}

// The bundle written by the last write run, kept for the read runs.
struct Written {
  fs::path root;
  std::vector<ShardEntry> shards;
  std::uint64_t bytes = 0;
};
// Shared state between the benchmarks: write_props fills it, the others read it. Until a write run
// succeeds it holds no shards and 0 bytes.
Written& written() {
  static Written w;
  return w;
}

void write_props(benchmark::State& state) {
  auto rows = row_count();
  std::vector<std::string> kinds;
  for (int k = 0; k < 50; ++k) kinds.push_back(fmt::format("kind-{}", k));
  for (auto _ : state) {
    // Each iteration starts from an empty folder. This also deletes plain.bin, so the plain write
    // has to come after.
    fs::remove_all(bench_dir());
    auto staging = create_staging_dir(bench_dir() / "bundle");
    // A staging error is carried over into w, so the one check below covers both failures.
    auto w = staging ? new_property_writer("props/nodes", fields()) : std::unexpected(staging.error());
    if (!w) {
      state.SkipWithError(w.error().display().c_str());
      return;
    }
    std::vector<PropValue> cells(5);
    for (std::uint64_t i = 0; i < rows; ++i) {
      cells[0] = PropValue::I64{static_cast<std::int64_t>(i)};
      // Every 97th row, starting with row 0, has no value, so the nullable path is exercised:
      // 103,093 of 10 million rows.
      cells[1] = i % 97 == 0 ? PropValue{} : PropValue::F64{static_cast<double>(i) * 0.25};
      // The cell is passed as F64 although the column is F32; whole numbers from 0 to 999 fit a
      // float exactly.
      cells[2] = PropValue::F64{static_cast<double>(i % 1000)};
      cells[3] = PropValue::Str{fmt::format("node-{}", i)};
      // The 50 labels repeat in turn: row 49 gets kind-49 and row 50 gets kind-0 again.
      cells[4] = PropValue::Str{kinds[i % kinds.size()]};
      if (auto st = append_property_row(*w, *staging, cells); !st) {
        state.SkipWithError(st.error().display().c_str());
        return;
      }
    }
    auto shards = finish_property_writer(std::move(*w), *staging);
    if (!shards) {
      state.SkipWithError(shards.error().display().c_str());
      return;
    }
    // The whole record is replaced with bytes at 0 before the sum below, so a repeated iteration
    // does not add to the previous total.
    written() = {staging->root, *shards, 0};
    for (auto const& [name, entry] : staging->file_table) written().bytes += entry.bytes;
    staging->committed = true;  // keep the folder for the read runs
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows * state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(written().bytes * state.iterations()));
}

void read_shards(benchmark::State& state) {
  auto const& w = written();
  if (w.shards.empty()) {
    state.SkipWithError("no shards written");
    return;
  }
  std::uint64_t rows = 0;
  for (auto _ : state) {
    // Reset on each pass so that rows counts one pass; the rate below multiplies it by the
    // iterations.
    rows = 0;
    for (auto const& s : w.shards) {
      auto f = arrow::read_ipc_file(w.root / s.path);
      if (!f) {
        state.SkipWithError(f.error().display().c_str());
        return;
      }
      for (auto const& b : f->batches) rows += b.rows;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows * state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(w.bytes * state.iterations()));
}

void read_columns(benchmark::State& state) {
  auto const& w = written();
  // Opened before the timed loop, so the figure covers the column reads without the cost of
  // opening.
  auto table = open_property_table(w.root, "props/nodes", fields(), w.shards);
  if (!table) {
    state.SkipWithError(table.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    auto x = property_column_f64(*table, 1);
    auto k = categorical_codes(*table, 4);
    if (!x || !k) state.SkipWithError("column read failed");
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(k);
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(table->row_count() * state.iterations()), benchmark::Counter::kIsRate);
}

// Baselines: the same number of bytes written with write + fdatasync, and read back.
void plain_write(benchmark::State& state) {
  std::vector<char> buf(1 << 20, 'x');
  auto total = written().bytes;
  auto path = bench_dir() / "plain.bin";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (std::uint64_t done = 0; done < total;) {
      // The last chunk is shortened to hit the total exactly: 2,500,000 bytes go out as 1,048,576
      // twice, then 402,848.
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), total - done));
      if (::write(fd, buf.data(), n) != static_cast<ssize_t>(n)) state.SkipWithError("write failed");
      done += n;
    }
    ::fdatasync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total * state.iterations()));
}

void plain_read(benchmark::State& state) {
  std::vector<char> buf(1 << 20);
  auto path = bench_dir() / "plain.bin";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The bytes are discarded; the loop ends when read returns 0 at the end of the file.
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written().bytes * state.iterations()));
}

// Registration order is run order, and it matters: PropertyWrite fills the shared record,
// PlainWrite takes its size from it and leaves plain.bin, and the three reads use what those two
// left.
BENCHMARK(write_props)->Name("PropertyWrite")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(plain_write)->Name("PlainWrite")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(read_shards)->Name("ShardRead")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(read_columns)->Name("ColumnReads")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plain_read)->Name("PlainRead")->Unit(benchmark::kMillisecond)->Iterations(3);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter({{"PropertyWrite", "PlainWrite"}, {"ShardRead", "PlainRead"}, {"ColumnReads", "PlainRead"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  // Deleted only after all runs, since the reads need the files. The error_code form does not
  // throw on a filesystem error, so a failed cleanup leaves the exit status at 0.
  fs::remove_all(bench_dir(), ec);
  return 0;
}
