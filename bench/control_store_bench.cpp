// The control server's durable bookkeeping beside the bare file operations
// underneath it, measured in the same run on the same disk:
// - a journalled receipt (lock, append, fdatasync) against a bare O_APPEND
//   write of the same line plus fdatasync, interleaved call by call; p50 and
//   p99 of each;
// - the start-up clean-up of an artifact cache holding 10,000 info files
//   (all recent and within the budget, so the work is listing, reading,
//   parsing and sorting) against reading the same files whole; best of runs.
//
// Aims: the receipt's p50 within 1.2x of the bare append; the clean-up
// within 2x of the plain reads.
//
// ORBEL_CONTROL_STORE_BENCH_DIR names the folder to work in (default
// /var/tmp, a disk rather than memory); ORBEL_CONTROL_STORE_BENCH_RECEIPTS
// (default 2000) and ORBEL_CONTROL_STORE_BENCH_FILES (default 10000) set the
// sizes.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "latency_stats.hpp"

#include "control/artifact_store.hpp"
#include "control/fingerprint.hpp"
#include "control/journal.hpp"
#include "control_api/agent_files.hpp"
#include "core/fd_io.hpp"

namespace {

namespace fs = std::filesystem;
namespace ca = orbel::control_api;
namespace control = orbel::control;
namespace json = orbel::json;
using Clock = std::chrono::steady_clock;

using orbel::bench::env_size;
using orbel::bench::micros_since;
using orbel::bench::percentiles;

ca::Receipt receipt(std::size_t i) {
  json::Object response;
  response.set("ok", true);
  response.set("request_id", fmt::format("req_0123abcd_{}", i));
  response.set("data", json::Value("x"));
  ca::Receipt r;
  r.t = control::unix_now_seconds().value_or(0);
  r.operation_id = fmt::format("6f1c2b4e-0000-4000-8000-{:012}", i);
  r.tool = "orbel_view_apply";
  r.args_hash = "0123456789abcdef";
  r.session_id = "ses_0123456789abcdef_1";
  r.dataset_fingerprint = "fp_0123456789abcdef";
  r.response = json::Value(std::move(response));
  r.actor = "desktop via bench";
  return r;
}

// Reads every "*.json" file of the folder whole: the floor of the clean-up.
std::size_t read_all_info_files(fs::path const& folder) {
  std::size_t bytes = 0;
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = ::fdopendir(::dup(dirfd));
  std::string text;
  while (dirent const* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.ends_with(".json")) continue;
    if (orbel::core::read_regular_file_at(dirfd, e->d_name, text)) bytes += text.size();
  }
  ::closedir(dir);
  ::close(dirfd);
  return bytes;
}

}  // namespace

int main() {
  const char* base_env = std::getenv("ORBEL_CONTROL_STORE_BENCH_DIR");
  fs::path const base = fs::path(base_env && *base_env ? base_env : "/var/tmp") /
                        fmt::format("orbel-control-store-bench-{}", ::getpid());
  fs::remove_all(base);
  fs::create_directories(base);
  ::setenv("ORBEL_AGENT_DIR", (base / "agent").c_str(), 1);
  std::size_t const receipts = std::max<std::size_t>(env_size("ORBEL_CONTROL_STORE_BENCH_RECEIPTS", 2000), 1);
  std::size_t const files = env_size("ORBEL_CONTROL_STORE_BENCH_FILES", 10000);

  // Receipts, interleaved with the bare appends.
  auto journal = control::open_journal("desktop");
  if (!journal.path) {
    fmt::print(stderr, "no journal folder under {}\n", base.string());
    return 1;
  }
  fs::path const bare_path = base / "bare.jsonl";
  int bare = ::open(bare_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  std::vector<double> ours, floor;
  ours.reserve(receipts);
  floor.reserve(receipts);
  for (std::size_t i = 0; i < receipts; ++i) {
    auto r = receipt(i);
    std::string const line = ca::receipt_line(r);
    auto start = Clock::now();
    control::journal_record(journal, std::move(r));
    ours.push_back(micros_since(start));
    start = Clock::now();
    bool const ok = orbel::core::write_all(bare, line.data(), line.size()) && orbel::core::fdatasync_retry(bare);
    floor.push_back(micros_since(start));
    if (!ok) {
      fmt::print(stderr, "bare append failed\n");
      return 1;
    }
  }
  ::close(bare);
  auto const o = percentiles(ours), f = percentiles(floor);
  fmt::print("{:<34} {:>10} {:>10}\n", "receipt append + fdatasync", "p50 us", "p99 us");
  fmt::print("{:<34} {:>10.1f} {:>10.1f}\n", "journal_record", o.p50, o.p99);
  fmt::print("{:<34} {:>10.1f} {:>10.1f}\n", "bare O_APPEND write", f.p50, f.p99);
  fmt::print("journal/bare p50: {:6.2f}x (aim <= 1.2)   p99: {:6.2f}x\n\n", o.p50 / f.p50, o.p99 / f.p99);

  // The clean-up of a full cache: every artifact recent and small, so none is deleted.
  fs::path const cache = base / "agent" / "cache" / "desktop";
  fs::create_directories(cache);
  std::uint64_t const now = control::unix_now_seconds().value_or(0);
  for (std::size_t i = 0; i < files; ++i) {
    ca::StoredArtifact a;
    a.info.artifact_id = fmt::format("art_{:016x}", i);
    a.info.kind = "workbench_preview";
    a.info.media_type = "image/png";
    a.info.bytes = 1000;
    a.info.width = 640;
    a.info.height = 480;
    a.info.created = control::timestamp_text(now);
    a.info.expires = control::timestamp_text(now + control::kArtifactMaxAgeSeconds);
    a.session_id = "ses_0123456789abcdef_1";
    a.created_unix = now - i % 1000;
    if (!ca::write_private_file_atomic(cache / (a.info.artifact_id + ".json"), ca::stored_artifact_text(a))) {
      fmt::print(stderr, "could not write the cache\n");
      return 1;
    }
  }
  constexpr int kRuns = 5;
  double best_clean = 1e300, best_read = 1e300;
  std::size_t read_bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    read_bytes = read_all_info_files(cache);
    best_read = std::min(best_read, micros_since(start));
    start = Clock::now();
    control::clean_artifact_cache(cache, now);
    best_clean = std::min(best_clean, micros_since(start));
  }
  std::size_t left = 0;
  for ([[maybe_unused]] auto const& e : fs::directory_iterator(cache)) ++left;
  fmt::print("{:<34} {:>10}\n", fmt::format("cache of {} info files", files), "best ms");
  fmt::print("{:<34} {:>10.2f}\n", "clean_artifact_cache", best_clean / 1000);
  fmt::print("{:<34} {:>10.2f}   ({} bytes)\n", "read every info file whole", best_read / 1000, read_bytes);
  fmt::print("clean-up/reads: {:6.2f}x (aim <= 2)   files left: {}\n", best_clean / best_read, left);

  fs::remove_all(base);
  return left == files ? 0 : 1;
}
