/*
 * Turns a fault into a report along two separate paths. An exception becomes a FaultInfo in
 * describe_fault, and report_fault prints, saves and logs it with ordinary allocating code. A
 * fatal signal goes to on_fatal_signal, which writes the same three outputs piece by piece from
 * g_signal, a block of fixed buffers that install_crash_hook and refresh_crash_diagnostics fill
 * beforehand. A change to the report's layout or file name therefore has to be made on both paths.
 */
#include "app/shell/crash.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fmt/format.h>

#include "app/jobs/threads.hpp"
#include "app/shell/app_log.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/diagnostics.hpp"
#include "core/civil_date.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "core/log.hpp"

namespace orbel::app {
namespace {

// on_fatal_signal spells this target out inside its own log line, so the two have to change
// together.
constexpr std::string_view kTarget = "orbel_app::support";

std::string location_text(std::source_location const& where) {
  return fmt::format("{}:{}", where.file_name(), where.line());
}

// What the signal path reads; filled before any handler can run, replaced
// only on the main thread.
struct SignalReady {
  // Stays empty when there is no logs folder or its path does not fit; the handler then writes no
  // report file.
  char folder[4096] = {};
  char diagnostics[16384] = {};
  // -1 makes the handler skip the log line.
  int log_fd = -1;
};
SignalReady g_signal;
std::mutex g_signal_mutex;

// The result is dropped: a failed write to the report or to standard error has nowhere left to be
// told.
void put(int fd, char const* s, std::size_t n) { core::write_all(fd, s, n); }
void put(int fd, char const* s) { put(fd, s, std::strlen(s)); }

// Decimal digits of `v` into `out` (at least 21 bytes); returns the length.
std::size_t digits(unsigned long long v, char* out, int width = 0) {
  char tmp[24];
  std::size_t n = 0;
  // Collects the digits from the last to the first, pads, then reverses: 7 with width 3 gives '7',
  // '0', '0' in tmp and "007" in out. The do-while runs once even for 0, which gives "0" and not
  // an empty text.
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (static_cast<int>(n) < width) tmp[n++] = '0';
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = '\0';
  return n;
}

// Returns string literals, so the handler can use the result without allocating.
char const* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault (SIGSEGV)";
    case SIGBUS: return "bus error (SIGBUS)";
    case SIGFPE: return "arithmetic fault (SIGFPE)";
    case SIGILL: return "illegal instruction (SIGILL)";
    case SIGABRT: return "abort (SIGABRT)";
    default: return "fatal signal";
  }
}

// One buffer per thread, so the handler reads the name of the thread it runs on without a lock.
// Empty until set_signal_thread_name is called there.
thread_local char t_signal_thread[64] = {};

void on_fatal_signal(int sig) {
  // Only async-signal-safe calls from here on.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A clock before 1970 counts as 0, since the casts to unsigned below would turn a negative value
  // into a huge one.
  long long const secs = now.tv_sec < 0 ? 0 : now.tv_sec;
  char stamp[64] = {};
  {
    // Each digits call leaves p on the terminator it wrote, and the next character overwrites it.
    // For secs = 90061 the day number is 1 and sod is 3661, which gives "1970-01-02 01:01:01"
    // before the milliseconds.
    auto const day = core::civil_from_days(secs / 86400);
    long long const sod = secs % 86400;
    char* p = stamp;
    p += digits(static_cast<unsigned long long>(day.year), p, 4);
    *p++ = '-';
    p += digits(day.month, p, 2);
    *p++ = '-';
    p += digits(day.day, p, 2);
    *p++ = ' ';
    p += digits(static_cast<unsigned long long>(sod / 3600), p, 2);
    *p++ = ':';
    p += digits(static_cast<unsigned long long>(sod / 60 % 60), p, 2);
    *p++ = ':';
    p += digits(static_cast<unsigned long long>(sod % 60), p, 2);
    *p++ = '.';
    p += digits(static_cast<unsigned long long>(now.tv_nsec / 1000000), p, 3);
    *p++ = 'Z';
    *p = '\0';
  }
  // On Linux the main thread's id equals the process id, which tells "main" from "unnamed" when no
  // name was set.
  char const* thread = t_signal_thread[0] ? t_signal_thread : (::getpid() == static_cast<pid_t>(::gettid()) ? "main" : "unnamed");
  put(STDERR_FILENO, "Orbel: fatal signal: ");
  put(STDERR_FILENO, signal_text(sig));
  put(STDERR_FILENO, "\n");
  // Large enough for the longest case: 4095 bytes of folder, 7 for "/crash-", two numbers of up to
  // 20 digits, the dash, ".txt" and the terminator make 4148.
  char path[4200] = {};
  int fd = -1;
  if (g_signal.folder[0] != '\0') {
    char* p = path;
    std::size_t const flen = std::strlen(g_signal.folder);
    std::memcpy(p, g_signal.folder, flen);
    p += flen;
    std::memcpy(p, "/crash-", 7);
    p += 7;
    p += digits(static_cast<unsigned long long>(secs), p);
    *p++ = '-';
    p += digits(static_cast<unsigned long long>(::getpid()), p);
    // Five bytes, so that the terminator is copied along with ".txt".
    std::memcpy(p, ".txt", 5);
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd >= 0) {
    put(fd, "Orbel crash report, ");
    put(fd, stamp);
    put(fd, "\n\nPanic on thread '");
    put(fd, thread);
    put(fd, "': ");
    put(fd, signal_text(sig));
    put(fd, "\nAt: unknown\n\n");
    put(fd, g_signal.diagnostics);
    put(fd, "\nBacktrace:\n");
    // The frames go straight to the descriptor through backtrace_symbols_fd, because
    // backtrace_symbols would call malloc, whose heap or lock may be in a broken state here.
    void* frames[64];
    int const n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
  }
  if (g_signal.log_fd >= 0) {
    put(g_signal.log_fd, stamp);
    put(g_signal.log_fd, " ERROR orbel_app::support: panic on thread '");
    put(g_signal.log_fd, thread);
    put(g_signal.log_fd, "': ");
    put(g_signal.log_fd, signal_text(sig));
    put(g_signal.log_fd, " at unknown; report: ");
    if (fd >= 0) put(g_signal.log_fd, path);
    put(g_signal.log_fd, "\n");
  }
  ::_exit(101);
}

// Leaving through _exit means no abort() follows, so the SIGABRT handler does not write a second
// report for the same fault.
[[noreturn]] void on_terminate() {
  FaultInfo fault = describe_fault(std::current_exception());
  report_fault(fault);
  // A thread other than main that reached terminate cannot go on either.
  ::_exit(101);
}

}  // namespace

// The stack is captured in the constructor because unwinding has already removed those frames by
// the time a catch block runs.
ProgramFault::ProgramFault(std::string const& message, std::source_location where)
    : std::runtime_error(message), where_(where), backtrace_(capture_backtrace()) {}

std::string capture_backtrace() {
  void* frames[64];
  int const n = ::backtrace(frames, 64);
  // One malloc block holds the array and its strings, so a single free releases both. It is null
  // when memory runs out; the frames are then listed as "?".
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{:>4}: {}\n", i, symbols ? symbols[i] : "?");
  std::free(symbols);
  return out;
}

FaultInfo describe_fault(std::exception_ptr const& e) {
  FaultInfo f;
  f.thread = current_thread_name();
  f.message = "unknown panic";
  f.location = "unknown";
  // Rethrowing is the way to reach the type behind an exception_ptr. A null pointer, or a type not
  // derived from std::exception, keeps the "unknown" texts set above.
  try {
    if (e) std::rethrow_exception(e);
  } catch (ProgramFault const& pf) {
    f.message = pf.what();
    f.location = location_text(pf.where());
    f.backtrace = pf.backtrace();
  } catch (std::exception const& ex) {
    f.message = ex.what();
  } catch (...) {
  }
  // Other exceptions carry no stack, so this one shows where the fault is being described and not
  // where it was thrown.
  if (f.backtrace.empty()) f.backtrace = capture_backtrace();
  return f;
}

std::string crash_report_text(FaultInfo const& fault, std::string_view timestamp, std::string_view diagnostics) {
  std::string out = "Orbel crash report, ";
  out += timestamp;
  out += "\n\nPanic on thread '";
  out += fault.thread;
  out += "': ";
  out += fault.message;
  out += "\nAt: ";
  out += fault.location;
  out += "\n\n";
  out += diagnostics;
  out += "\nBacktrace:\n";
  out += fault.backtrace;
  // out starts with the heading and is never empty, so back() is valid even without a backtrace.
  if (out.back() != '\n') out += '\n';
  return out;
}

std::optional<std::filesystem::path> write_crash_report(FaultInfo const& fault) {
  auto folder = core::logs_dir();
  if (!folder) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return std::nullopt;
  auto const secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // The same naming as in on_fatal_signal, e.g. "crash-1700000000-4242.txt". Two faults of one
  // process within the same second share a name, and O_TRUNC lets the later one replace the
  // earlier.
  auto path = *folder / fmt::format("crash-{}-{}.txt", secs < 0 ? 0 : secs, ::getpid());
  std::string const text = crash_report_text(fault, core::utc_timestamp(), diagnostics_text(nullptr));
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  bool ok = core::write_all(fd, text.data(), text.size());
  // A close can report a delayed write error, so it too decides whether the path is returned.
  if (::close(fd) != 0) ok = false;
  if (!ok) return std::nullopt;
  return path;
}

void report_fault(FaultInfo const& fault) {
  // The previous handler's part: the fault on standard error.
  std::string const first = fmt::format("thread '{}' panicked at {}:\n{}\n", fault.thread, fault.location, fault.message);
  put(STDERR_FILENO, first.data(), first.size());
  // Written before the log line and the box, since both name the file.
  auto report = write_crash_report(fault);
  std::string const report_text = report ? report->string() : std::string();
  core::log_error(kTarget, "panic on thread '{}': {} at {}; report: {}", fault.thread, fault.message, fault.location,
                  report_text);
  if (fault.thread != "main") return;
  MessageBox box;
  box.title = "Orbel quit unexpectedly";
  box.level = BoxLevel::Error;
  box.buttons = BoxButtons{"Show Report", "Quit"};
  box.text = report ? fmt::format(
                          "{}\n\nA report was saved to {}. Please send it with a description of what you were doing.",
                          fault.message, report_text)
                    : fault.message;
  bool const show = show_message_box(box);
  // Declining, closing the box and failing to show it all give false, and the process ends without
  // opening the folder.
  if (show && report) reveal_in_folder(*report);
  ::_exit(101);
}

std::string report_thread_fault(std::exception_ptr const& e) {
  FaultInfo fault = describe_fault(e);
  report_fault(fault);
  // Reached only off the main thread, as report_fault does not return on "main".
  return fault.message;
}

void refresh_crash_diagnostics() {
  // Built before the lock is taken, so the GPU cell's mutex inside diagnostics_text is not held
  // together with this one.
  std::string const diag = diagnostics_text(nullptr);
  std::lock_guard lock(g_signal_mutex);
  // Longer text is cut at 16383 bytes, leaving room for the terminator.
  std::size_t const n = std::min(diag.size(), sizeof g_signal.diagnostics - 1);
  std::memcpy(g_signal.diagnostics, diag.data(), n);
  g_signal.diagnostics[n] = '\0';
}

void install_crash_hook() {
  {
    // This scope ends before refresh_crash_diagnostics runs, which locks the same non-recursive
    // mutex and would otherwise deadlock.
    std::lock_guard lock(g_signal_mutex);
    if (auto folder = core::logs_dir()) {
      std::error_code ec;
      std::filesystem::create_directories(*folder, ec);
      std::string const text = folder->string();
      if (text.size() < sizeof g_signal.folder) std::memcpy(g_signal.folder, text.c_str(), text.size() + 1);
    }
    g_signal.log_fd = log_file_descriptor();
  }
  refresh_crash_diagnostics();
  // Loads the unwinder now: backtrace() may allocate on its first call.
  void* warm[2];
  ::backtrace(warm, 2);
  std::set_terminate(on_terminate);
  struct sigaction sa{};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // The default action is restored on entry, so the same signal raised again inside the handler
  // ends the process and does not start a second report.
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void set_signal_thread_name(std::string_view name) {
  // Names are cut to 63 bytes. An empty name brings back the "main" or "unnamed" fallback.
  std::size_t const n = std::min(name.size(), sizeof t_signal_thread - 1);
  std::memcpy(t_signal_thread, name.data(), n);
  t_signal_thread[n] = '\0';
}

}  // namespace orbel::app
