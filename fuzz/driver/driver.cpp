// A small coverage-guided driver for targets in the libFuzzer form. Targets
// are compiled with -fsanitize-coverage=trace-pc,trace-cmp (this file is
// not): every instrumented block calls __sanitizer_cov_trace_pc, whose edge
// (this block's address hashed with the previous one's) counts into a hit
// map; inputs whose hits reach a new bucket join the corpus. Comparison
// operands feed the mutator's tokens, so magic values and keywords are found
// without a hand-written dictionary.
//
//   fuzz_<target> [-flags] [corpus folders...]   fuzz; new inputs go to the first folder
//   fuzz_<target> [-flags] file...               run each file once
// Flags: -max_total_time=S -runs=N -seed=N -max_len=N -timeout=S -dict=FILE
// -artifact_prefix=DIR/ (crash-<hash> and timeout-<hash> files).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mutator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers' runtime, when linked (not in the test build's smoke runs).
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace fs = std::filesystem;
using orbel::fuzz::Bytes;

namespace {

std::uint8_t g_hits[orbel::fuzz::kMapSize];
thread_local std::uintptr_t t_prev = 0;
orbel::fuzz::Mutator* g_mutator = nullptr;
bool g_tracing = false;
// Comparison hooks record on the main thread only (the mutator is not shared)
// and not from inside themselves (the mutator's own compares call memcmp).
thread_local bool t_hooks_on = false;
struct HookScope {
  bool ok = t_hooks_on && g_tracing && g_mutator != nullptr;
  HookScope() { t_hooks_on = false; }
  ~HookScope() { t_hooks_on = ok; }
};

// The input now running, for the death callback and the alarm handler.
Bytes const* g_current = nullptr;
std::string g_artifact_prefix;

void save_artifact(char const* kind) {
  if (g_current == nullptr) return;
  char name[64];
  std::snprintf(name, sizeof name, "%s-%016llx", kind,
                static_cast<unsigned long long>(orbel::fuzz::input_hash(*g_current)));
  const std::string path = g_artifact_prefix + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < g_current->size()) {
    const ssize_t n = ::write(fd, g_current->data() + done, g_current->size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string msg = "==fuzz== input saved as " + path + "\n";
  (void)!::write(2, msg.data(), msg.size());
}

void on_death() { save_artifact("crash"); }

void on_alarm(int) {
  const char msg[] = "==fuzz== timeout: one input ran past the limit\n";
  (void)!::write(2, msg, sizeof msg - 1);
  save_artifact("timeout");
  ::_exit(70);
}

void on_abort(int) {
  save_artifact("crash");
  ::signal(SIGABRT, SIG_DFL);
  ::abort();
}

std::optional<Bytes> read_file(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(fs::path const& path, Bytes const& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<char const*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void run_one(Bytes const& input, unsigned timeout) {
  std::memset(g_hits, 0, sizeof g_hits);
  g_current = &input;
  if (timeout != 0) ::alarm(timeout);
  t_prev = 0;
  g_tracing = true;
  // A copy of exactly the input's size, so reads past its end are caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  g_tracing = false;
  if (timeout != 0) ::alarm(0);
  g_current = nullptr;
}

struct Flags {
  double max_total_time = 0;
  std::uint64_t runs = 0;  // 0: no limit
  std::uint64_t seed = 0;
  std::size_t max_len = 0;  // 0: the larger of 4096 and the largest seed
  unsigned timeout = 10;
  std::string dict;
  std::vector<std::string> paths;
};

bool parse_flag(std::string const& arg, Flags& f) {
  const auto eq = arg.find('=');
  if (arg.size() < 2 || arg[0] != '-' || eq == std::string::npos) return false;
  const std::string name = arg.substr(1, eq - 1), value = arg.substr(eq + 1);
  if (name == "max_total_time") f.max_total_time = std::strtod(value.c_str(), nullptr);
  else if (name == "runs") f.runs = std::strtoull(value.c_str(), nullptr, 10);
  else if (name == "seed") f.seed = std::strtoull(value.c_str(), nullptr, 10);
  else if (name == "max_len") f.max_len = std::strtoull(value.c_str(), nullptr, 10);
  else if (name == "timeout") f.timeout = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
  else if (name == "dict") f.dict = value;
  else if (name == "artifact_prefix") g_artifact_prefix = value;
  else std::fprintf(stderr, "==fuzz== flag -%s ignored\n", name.c_str());
  return true;
}

}  // namespace

extern "C" {

// Called on every instrumented block of the targets.
void __sanitizer_cov_trace_pc() {
  if (!g_tracing) return;
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t cur = (pc ^ (pc >> 15)) * 0x9e3779b1u;
  const std::size_t slot = ((cur >> 7) ^ t_prev) & (orbel::fuzz::kMapSize - 1);
  g_hits[slot] = static_cast<std::uint8_t>(g_hits[slot] + 1);
  t_prev = (cur >> 8);
}

// Comparison hooks: constant operands become tokens (in both byte orders for
// wider values); the plain forms only count.
#define ORBEL_FUZZ_KEEP(T, value)                                                        \
  do {                                                                                   \
    HookScope scope;                                                                     \
    if (!scope.ok) break;                                                                \
    T v = (value);                                                                       \
    std::uint8_t b[sizeof(T)];                                                           \
    std::memcpy(b, &v, sizeof(T));                                                       \
    g_mutator->add_compared(b);                                                          \
    if (sizeof(T) > 1) {                                                                 \
      std::reverse(b, b + sizeof(T));                                                    \
      g_mutator->add_compared(b);                                                        \
    }                                                                                    \
  } while (false)

void __sanitizer_cov_trace_cmp1(std::uint8_t, std::uint8_t) {}
void __sanitizer_cov_trace_cmp2(std::uint16_t, std::uint16_t) {}
void __sanitizer_cov_trace_cmp4(std::uint32_t, std::uint32_t) {}
void __sanitizer_cov_trace_cmp8(std::uint64_t, std::uint64_t) {}
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
void __sanitizer_cov_trace_const_cmp1(std::uint8_t a, std::uint8_t) { ORBEL_FUZZ_KEEP(std::uint8_t, a); }
void __sanitizer_cov_trace_const_cmp2(std::uint16_t a, std::uint16_t) {
  if (a > 0xff) ORBEL_FUZZ_KEEP(std::uint16_t, a);
}
void __sanitizer_cov_trace_const_cmp4(std::uint32_t a, std::uint32_t) {
  if (a > 0xffff) ORBEL_FUZZ_KEEP(std::uint32_t, a);
}
void __sanitizer_cov_trace_const_cmp8(std::uint64_t a, std::uint64_t) {
  if (a > 0xffffffffull) ORBEL_FUZZ_KEEP(std::uint64_t, a);
}
void __sanitizer_cov_trace_switch(std::uint64_t, std::uint64_t*) {}

// The sanitizer's memcmp and strcmp interceptors report both operands; the
// one that is not the input is most often a keyword.
void __sanitizer_weak_hook_memcmp(void*, const void* s1, const void* s2, std::size_t n, int result) {
  HookScope scope;
  if (!scope.ok || result == 0 || n < 2) return;
  g_mutator->add_compared({static_cast<std::uint8_t const*>(s1), std::min<std::size_t>(n, 64)});
  g_mutator->add_compared({static_cast<std::uint8_t const*>(s2), std::min<std::size_t>(n, 64)});
}
void __sanitizer_weak_hook_strncmp(void* pc, const char* s1, const char* s2, std::size_t n, int result) {
  __sanitizer_weak_hook_memcmp(pc, s1, s2, std::min({n, std::strlen(s1), std::strlen(s2)}), result);
}
void __sanitizer_weak_hook_strcmp(void* pc, const char* s1, const char* s2, int result) {
  __sanitizer_weak_hook_memcmp(pc, s1, s2, std::min(std::strlen(s1), std::strlen(s2)), result);
}

const char* __asan_default_options() { return "detect_leaks=0:allocator_may_return_null=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1:abort_on_error=1"; }

}  // extern "C"

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  Flags flags;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!parse_flag(arg, flags)) flags.paths.push_back(arg);
  }
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(on_death);
  t_hooks_on = true;
  ::signal(SIGALRM, on_alarm);
  ::signal(SIGABRT, on_abort);

  // Replay: every path a file.
  const bool replay = !flags.paths.empty() &&
                      std::all_of(flags.paths.begin(), flags.paths.end(), [](auto const& p) { return fs::is_regular_file(p); });
  if (replay) {
    for (auto const& p : flags.paths) {
      auto data = read_file(p);
      if (!data) {
        std::fprintf(stderr, "==fuzz== cannot read %s\n", p.c_str());
        return 1;
      }
      std::fprintf(stderr, "==fuzz== running %s (%zu bytes)\n", p.c_str(), data->size());
      run_one(*data, flags.timeout);
    }
    std::fprintf(stderr, "==fuzz== %zu input(s) ran without a fault\n", flags.paths.size());
    return 0;
  }

  orbel::fuzz::Mutator mutator(flags.seed != 0 ? flags.seed
                                               : static_cast<std::uint64_t>(
                                                     std::chrono::steady_clock::now().time_since_epoch().count()));
  g_mutator = &mutator;
  if (!flags.dict.empty()) {
    auto text = read_file(flags.dict);
    if (!text) {
      std::fprintf(stderr, "==fuzz== cannot read dictionary %s\n", flags.dict.c_str());
      return 1;
    }
    auto tokens = orbel::fuzz::parse_dictionary({reinterpret_cast<char const*>(text->data()), text->size()});
    if (!tokens) {
      std::fprintf(stderr, "==fuzz== %s: %s\n", flags.dict.c_str(), tokens.error().c_str());
      return 1;
    }
    for (auto& t : *tokens) mutator.add_token(std::move(t));
  }

  // Seeds: every file of every folder given (the first is also where new
  // inputs go); an empty input when there are none.
  std::vector<Bytes> seeds;
  for (auto const& p : flags.paths) {
    std::error_code ec;
    fs::create_directories(p, ec);
    for (auto const& entry : fs::recursive_directory_iterator(p, ec)) {
      if (!entry.is_regular_file()) continue;
      if (auto data = read_file(entry.path())) seeds.push_back(std::move(*data));
    }
  }
  std::size_t max_len = flags.max_len;
  if (max_len == 0) {
    max_len = 4096;
    for (auto const& s : seeds) max_len = std::max(max_len, s.size());
  }
  if (seeds.empty()) seeds.emplace_back();
  std::sort(seeds.begin(), seeds.end(), [](auto const& a, auto const& b) { return a.size() < b.size(); });

  orbel::fuzz::CoverageMap coverage;
  std::vector<Bytes> corpus;
  const fs::path out_dir = flags.paths.empty() ? fs::path{} : fs::path(flags.paths.front());
  const auto keep = [&](Bytes const& input, bool save) {
    if (!coverage.merge(g_hits)) return false;
    corpus.push_back(input);
    if (save && !out_dir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(orbel::fuzz::input_hash(input)));
      if (!fs::exists(out_dir / name)) write_file(out_dir / name, input);
    }
    return true;
  };

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::uint64_t runs = 0;
  for (auto const& s : seeds) {
    run_one(s, flags.timeout);
    ++runs;
    keep(s, false);
  }
  if (corpus.empty()) corpus.push_back(seeds.front());
  std::fprintf(stderr, "==fuzz== seeds: %zu ran, %zu kept, %zu edges, %zu tokens\n", seeds.size(), corpus.size(),
               coverage.edges(), mutator.token_count());

  double next_status = 5;
  Bytes input;
  while ((flags.runs == 0 || runs < flags.runs) && (flags.max_total_time <= 0 || elapsed() < flags.max_total_time)) {
    // Later (usually richer) corpus entries a little more often.
    const std::size_t n = corpus.size();
    const std::size_t pick = mutator.below(2) == 0 ? mutator.below(n) : n - 1 - mutator.below(std::min<std::size_t>(n, 16));
    input = corpus[pick];
    Bytes const& other = corpus[mutator.below(n)];
    mutator.mutate(input, max_len, other);
    run_one(input, flags.timeout);
    ++runs;
    if (keep(input, true) || elapsed() >= next_status) {
      std::fprintf(stderr, "#%llu\tedges: %zu corpus: %zu exec/s: %.0f\n", static_cast<unsigned long long>(runs),
                   coverage.edges(), corpus.size(), static_cast<double>(runs) / std::max(elapsed(), 1e-3));
      if (elapsed() >= next_status) next_status = elapsed() + 5;
    }
  }
  const double secs = elapsed();
  std::fprintf(stderr, "==fuzz== done: %llu runs in %.0f s, execs/s: %.0f, corpus: %zu, edges: %zu\n",
               static_cast<unsigned long long>(runs), secs, static_cast<double>(runs) / std::max(secs, 1e-3),
               corpus.size(), coverage.edges());
  return 0;
}
