#pragma once
// Starting another program and waiting for it, or reading what it prints: an argument vector handed to
// posix_spawn (never a shell, so no argument is ever read as shell syntax),
// the caller's environment, standard streams and working directory
// inherited.

#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orbel::core {

// How a child ended: its exit code, or the signal that killed it.
struct ProcessExit {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal number when signalled
  bool success() const { return !signalled && code == 0; }
};

// The running program's own file (the link /proc/self/exe); an I/O error at
// that link when it cannot be read.
Result<std::filesystem::path> running_program_path();

// Runs `program` with `args` after its own path as argv[0] and waits for it.
// A program that cannot be started is an I/O error at its path. The child
// is registered for a stop of this process (core::StopChild): a stop ends it
// first, and none is started once a stop is under way.
Result<ProcessExit> run_program(std::filesystem::path const& program, std::span<const std::string> args);

// What a child wrote and how it ended.
struct ProgramOutput {
  ProcessExit exit;
  std::string out;
  std::string err;
};

enum class ChildOutput : unsigned char { Collect, Discard };

// A way for another thread to end the child a `run_program_io` call waits
// for (a dialog left open when its program quits). `end` sends the child
// SIGTERM while it runs, and a child started after `end` gets it as soon as
// it has started: once ended, a stop stays ended. The child is signalled
// only before it is reaped, so the signal never reaches another process
// that took its id.
class ChildStop {
 public:
  // Ends the child running now and every later one.
  void end();
  // Ends the child running now, or the next one to start if none is running
  // yet; later children run as usual. `arm_one` forgets such a request left
  // over from a child that had ended before it came.
  void end_one();
  void arm_one();
  // For `run_program_io`: the child it started, then none before it reaps it.
  void attach(int pid);
  void detach();

 private:
  std::mutex mutex_;
  int pid_ = -1;
  bool ended_ = false;
  bool end_next_ = false;
};

// Like `run_program`, with `input` written to the child's standard input
// (then closed) and its standard output and error collected, both read
// together with poll so that neither pipe can fill and stall the child, or
// sent to /dev/null (for programs that leave a helper process running with
// the streams open, such as clipboard owners). A program name without a
// slash is looked up on PATH.
Result<ProgramOutput> run_program_io(std::filesystem::path const& program, std::span<const std::string> args,
                                     std::string_view input = {}, ChildOutput output = ChildOutput::Collect,
                                     ChildStop* stop = nullptr);

// Starts `program` and does not wait for it: a short-lived intermediate child
// starts it and exits at once, so the program is reaped by init and never
// left a zombie of ours. A program name without a slash is looked up on PATH.
// Fails with an I/O error at the program when it cannot be started.
Status spawn_detached(std::filesystem::path const& program, std::span<const std::string> args);

// Whether `program` can be started: a path holding a slash names an
// executable regular file itself; a bare name is looked up in the folders of
// `path_value` (a PATH text, empty entries skipped).
bool program_available(std::filesystem::path const& program, std::string_view path_value);

// Runs `program` (looked up on PATH when it holds no slash) with `args` after
// its name as argv[0], an empty standard input and its standard error read and
// dropped, and returns
// everything it wrote to standard output once it has ended, whatever its exit
// status. A program that cannot be started is an I/O error naming it.
Result<std::string> program_output(std::string const& program, std::span<const std::string> args);

}  // namespace orbel::core
