#pragma once
// Every thread the desktop program starts runs its body through one wrapper:
// the thread gets its name (kept for the crash report, and given to the
// system cut to what it accepts), and an exception escaping the body is
// reported as a fault of that thread instead of ending the process.
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::app {

// `name` cut to at most 15 bytes, the limit of pthread_setname_np, at a UTF-8
// character boundary.
std::string system_thread_name(std::string_view name);

// Records the calling thread's name for fault reports and gives the system
// its cut form.
void set_current_thread_name(std::string_view name);
// The name recorded for the calling thread; "main" for the process's main
// thread and "unnamed" for any other thread nobody named.
std::string current_thread_name();
bool on_main_thread();

// Called with the fault's message after the fault has been reported.
using FaultHandler = std::function<void(std::string const& message)>;

// Runs `body` under the wrapper on the calling thread: an escaping exception
// writes the fault report of a non-main thread, then calls `on_fault`.
void run_guarded(std::function<void()> const& body, FaultHandler const& on_fault);

// Starts a detached thread named `name` running `body` under the wrapper.
// A thread the system refuses is a message error with the system's reason;
// callers add their own context.
core::Status spawn_named_thread(std::string name, std::function<void()> body, FaultHandler on_fault = {});

}  // namespace orbel::app
