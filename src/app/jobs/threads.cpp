/*
 * Names threads and turns an exception that escapes a thread's body into a fault report. A spawned
 * thread first records its name and then enters run_guarded, so the name is already in place if
 * the body fails. The full name stays in a thread-local string, while the system gets a cut copy.
 */
#include "app/jobs/threads.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <system_error>
#include <thread>

#include "app/shell/crash.hpp"

namespace orbel::app {
namespace {

thread_local std::string t_thread_name;

}  // namespace

std::string system_thread_name(std::string_view name) {
  constexpr std::size_t kMax = 15;
  if (name.size() <= kMax) return std::string(name);
  // name[cut] is the first byte dropped. With 14 ASCII bytes and a two-byte character, byte 15 is
  // a continuation byte, so the cut moves to 14 and drops the character whole.
  std::size_t cut = kMax;
  // Step back over continuation bytes (10xxxxxx) so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  set_signal_thread_name(name);
  ::pthread_setname_np(::pthread_self(), system_thread_name(name).c_str());
}

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  return on_main_thread() ? "main" : "unnamed";
}

void run_guarded(std::function<void()> const& body, FaultHandler const& on_fault) {
  std::string message;
  try {
    body();
    return;
  } catch (...) {
    message = report_thread_fault(std::current_exception());
  }
  // Runs outside the try block, so the handler itself must not throw.
  if (on_fault) on_fault(message);
}

core::Status spawn_named_thread(std::string name, std::function<void()> body, FaultHandler on_fault) {
  try {
    std::thread t([name = std::move(name), body = std::move(body), on_fault = std::move(on_fault)] {
      set_current_thread_name(name);
      run_guarded(body, on_fault);
    });
    t.detach();
  } catch (std::system_error const& e) {
    return std::unexpected(core::CoreError::message(e.code().message()));
  }
  return {};
}

}  // namespace orbel::app
