// The query engine's orders and its label search beside their peers, on
// values already in memory:
//   top_k (k = 10 and 1000) beside numpy's argpartition + argsort,
//   the table order (whole ranking) beside numpy's stable argsort,
//   a case-insensitive search of 10^6 texts (ASCII and non-ASCII) beside
//   GNU grep -c -i -F over the same texts, one per line;
//   first of all, a 100-row table page of 32 f64 columns ordered by one of
//   them on a bundle of the largest size (built in a child process, kept in
//   FOLDER for later runs), with the process's peak memory beside the size
//   of two whole columns.
// Usage: query_bench FOLDER [NODES ...]  (default 1000000 10000000); FOLDER
// receives the peers' inputs and the bundle. ORBEL_BENCH_PEERS=0 skips the
// peers.

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/fingerprint.hpp"
#include "control/query.hpp"
#include "control/query_order.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "core/utf8.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"

namespace fs = std::filesystem;
using namespace orbel;

namespace {

// Times rank_top at both values of k, then table_order, on one generated column, with a single
// timed call each. The generator is seeded with n, so a given n and standard library yield the
// same values on each run. That is what lets a .npy file left in the folder by an earlier run
// stand for the values in memory.
void bench_orders(fs::path const& folder, std::size_t n) {
  std::mt19937_64 rng(n);
  std::lognormal_distribution<double> dist(0, 2);
  std::vector<double> values(n);
  // One draw in 50 on average becomes NaN. The others are rounded to two decimals, 1.2345 becoming
  // 123 / 100 = 1.23, so equal values occur and the orders have ties to settle.
  for (auto& v : values) v = rng() % 50 == 0 ? std::nan("") : std::round(dist(rng) * 100) / 100;
  std::vector<std::uint32_t> rows(n);
  // Starts from the identity order, row i at place i. The counter and the row numbers are 32-bit,
  // so n has to fit in 32 bits.
  for (std::uint32_t i = 0; i < n; ++i) rows[i] = i;
  fmt::print("{} values (log-normal, rounded to 0.01, 2% NaN)\n", n);
  for (std::uint32_t k : {10u, 1000u}) {
    double const ours = bench::seconds_of([&] { (void)control::rank_top(values, rows, k, false); });
    fmt::print("  top_k k={:<5} ours {:>9.4f} s", k, ours);
    if (bench::peers_wanted()) {
      auto const file = folder / fmt::format("query_values_{}.npy", n);
      // Written at the first k and reused by the second, by the table order below and by later
      // runs with the same n. After a change to the generator above, old files must be deleted, or
      // numpy is timed on other values than ours.
      if (!fs::exists(file)) bench::write_npy(file, values, "<f8");
      auto m = bench::run_peer_metrics("query_numpy.py", {file.string(), std::to_string(k)});
      if (m) {
        double const peer = std::stod(m->at("top_k_s"));
        // Peer over ours, so 2.00 means ours took half of numpy's time. The table order further
        // down prints the inverse, where a figure below 1 favours ours.
        fmt::print("  numpy {:>9.4f} s  ratio numpy/ours {:.2f}", peer, peer / ours);
      } else {
        fmt::print("  numpy did not run (python3-numpy)");
      }
    }
    fmt::print("\n");
  }
  double const ours = bench::seconds_of([&] { (void)control::table_order(values, rows, false); });
  fmt::print("  table order    ours {:>9.4f} s", ours);
  if (bench::peers_wanted()) {
    // Relies on the file the loop above left in the folder. The script is passed a k here as well,
    // but only its algorithm_s figure is read.
    auto m =
        bench::run_peer_metrics("query_numpy.py", {(folder / fmt::format("query_values_{}.npy", n)).string(), "10"});
    if (m) {
      double const peer = std::stod(m->at("algorithm_s"));
      fmt::print("  numpy stable argsort {:>9.4f} s  ratio ours/numpy {:.2f}", peer, ours / peer);
    }
  }
  fmt::print("\n");
}

// Builds a million short texts, counts those containing the needle, then has grep count the same
// texts from a file. The two hit counts are printed side by side so that a difference in matching
// shows up next to the times.
void bench_search(fs::path const& folder, bool ascii) {
  std::size_t const n = 1'000'000;
  std::mt19937_64 rng(ascii ? 1 : 2);
  std::vector<std::string> texts(n);
  std::string const letters = ascii ? "abcdefghijKLMNOPQRST " : "abcdéèÉçÇΣσ ";
  for (auto& t : texts) {
    // Lengths run from 8 to 31 characters. They are characters and not bytes, so a non-ASCII text
    // can take up to twice as many bytes.
    std::size_t const len = 8 + rng() % 24;
    for (std::size_t i = 0; i < len; ++i) {
      if (ascii) {
        t.push_back(letters[rng() % letters.size()]);
      } else {
        // Pick whole characters of the mixed alphabet.
        static std::vector<std::string> const chars = {"a", "b", "c", "d", "é", "è", "É", "ç", "Ç", "Σ", "σ", " "};
        // Indexing a std::string picks single bytes, which would cut a two-byte character such as
        // é in half and leave invalid UTF-8. Hence the list of whole characters.
        t += chars[rng() % chars.size()];
      }
    }
  }
  // Lowercased once before the clock starts, so "kLm" is searched as "klm" and this cost is not in
  // our time. grep receives the same lowered needle.
  std::string const needle = core::lowercase_full(ascii ? "kLm" : "éç");
  std::size_t hits = 0;
  double const ours = bench::seconds_of([&] {
    // A text counts once however often the needle occurs in it, as grep -c counts lines and not
    // matches.
    for (auto const& t : texts) hits += core::contains_case_insensitive(t, needle) ? 1 : 0;
  });
  fmt::print("  label search {}  ours {:>9.4f} s ({} hits)", ascii ? "ASCII    " : "non-ASCII", ours, hits);
  if (bench::peers_wanted()) {
    auto const file = folder / (ascii ? "query_texts_ascii.txt" : "query_texts_utf8.txt");
    {
      // The inner block closes the stream, which flushes it, before grep opens the file. Neither
      // alphabet contains a line feed, so each text is exactly one line.
      std::ofstream out(file, std::ios::binary);
      for (auto const& t : texts) out << t << '\n';
    }
    std::string const cmd = fmt::format("LC_ALL=C.UTF-8 grep -c -i -F '{}' '{}'", needle, file.string());
    std::string count;
    // This time includes starting the shell and grep and reading the file, while ours covers only
    // the search in memory.
    double const grep_s = bench::seconds_of([&] {
      if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p)) count += buf;
        ::pclose(p);
      }
    });
    // Cuts the line feed off grep's output. If popen failed, count is empty, find returns npos and
    // an empty string is printed.
    fmt::print("  grep {:>9.4f} s ({} hits)  ratio ours/grep {:.2f}", grep_s, count.substr(0, count.find('\n')),
               ours / grep_s);
  }
  fmt::print("\n");
}

constexpr std::size_t kPageColumns = 32;

// 32 f64 columns "c0".."c31" of pseudo-random values.
bool build_page_bundle(fs::path const& dest, std::size_t n) {
  using namespace store;
  EntitySchema nodes;
  for (std::size_t c = 0; c < kPageColumns; ++c)
    nodes.fields.push_back(FieldDef{fmt::format("c{}", c), PropType::of(PropKind::F64), true});
  auto b = new_dataset_builder(dest, "query-page", true, nodes, EntitySchema{}, true);
  if (!b) return false;
  std::mt19937_64 rng(3);
  std::vector<PropValue> cells(kPageColumns, PropValue::Null{});
  std::string id;
  for (std::size_t i = 0; i < n; ++i) {
    for (auto& c : cells) c = PropValue::F64{static_cast<double>(rng() % 1000000) / 1000};
    // The IdRef is built on a view into this string, so id must stay alive and unchanged until
    // push_node_row returns.
    id = fmt::format("n{}", i);
    if (!push_node_row(*b, IdRef{std::string_view(id)}, cells)) return false;
  }
  std::vector<std::uint32_t> none;
  auto done = finish_dataset_build(std::move(*b), none, none, Provenance{}, core::MemoryBudget(std::uint64_t{1} << 36));
  if (!done) fmt::print(stderr, "{}\n", done.error().display());
  return done.has_value();
}

// Reuses or builds the bundle, opens it, times one query and reports the memory peak. A failure to
// build or open it prints a line and returns, so the other benchmarks still run.
void bench_page(fs::path const& folder, std::size_t n) {
  auto const dest = folder / fmt::format("query_page_{}", n);
  if (!fs::exists(dest / "manifest.json")) {
    // Built in a child so its memory does not count in this process's peak.
    pid_t const child = ::fork();
    // _exit skips the exit handlers and stdio buffers inherited from the parent, so output still
    // buffered there is not written twice. The exit status is all the parent learns of the build.
    if (child == 0) ::_exit(build_page_bundle(dest, n) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The test for a negative child is needed on its own: after a failed fork, status may still be
    // 0, which reads as a normal exit with code 0.
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fmt::print("  32-column page: could not build {}\n", dest.string());
      return;
    }
  }
  auto ds = store::open_dataset(dest);
  if (!ds) {
    fmt::print("  32-column page: {}\n", ds.error().display());
    return;
  }
  control::FrozenScope scope;
  scope.scope_id = "scp_bench";
  scope.dataset_fingerprint = control::dataset_fingerprint(**ds);
  control_api::query::Table q;
  for (std::size_t c = 0; c < kPageColumns; ++c)
    q.columns.push_back(control_api::column_ref::Property{fmt::format("c{}", c)});
  q.order_by = control_api::OrderBy{control_api::column_ref::Property{"c0"}, true};
  q.limit = 100;
  auto const profile = control_api::default_profile("bench");
  // ru_maxrss is a high-water mark, so this first reading shows how much of the final peak was
  // already reached before the query.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  bool ok = false;
  double const seconds = bench::seconds_of([&] { ok = control::run_query(**ds, scope, q, profile).has_value(); });
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
  double const peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  // Two columns of 8-byte values: 10,000,000 nodes make 160,000,000 bytes, about 153 MiB.
  double const two_columns_mib = 2.0 * 8 * static_cast<double>(n) / (1 << 20);
  fmt::print(
      "  32-column page of {} nodes: {:.3f} s{}, peak memory {:.0f} MiB, {:.0f} MiB before the query "
      "(two whole columns {:.0f} MiB)\n",
      n, seconds, ok ? "" : " (failed)", peak_mib, static_cast<double>(before.ru_maxrss) / 1024, two_columns_mib);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: {} FOLDER [NODES ...]\n", argv[0]);
    return 2;
  }
  fs::path const folder = argv[1];
  fs::create_directories(folder);
  std::vector<std::size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::stoull(argv[i]));
  if (sizes.empty()) sizes = {1'000'000, 10'000'000};
  // Has to come first: the peak never falls again, so the large vectors of the later benchmarks
  // would hide what the query itself needs. The default sizes above ensure that max_element has
  // something to find.
  bench_page(folder, *std::max_element(sizes.begin(), sizes.end()));
  for (auto n : sizes) bench_orders(folder, n);
  bench_search(folder, true);
  bench_search(folder, false);
  return 0;
}
