#pragma once
// Starting another program and waiting for it, or reading what it prints: an argument vector handed to
// posix_spawn (never a shell, so no argument is ever read as shell syntax),
// the caller's environment, standard streams and working directory
// inherited.

#include <filesystem>
#include <span>
#include <string>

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
// A program that cannot be started is an I/O error at its path.
Result<ProcessExit> run_program(std::filesystem::path const& program, std::span<const std::string> args);

// Runs `program` (looked up on PATH when it holds no slash) with `args` after
// its name as argv[0], standard input and error on /dev/null, and returns
// everything it wrote to standard output once it has ended, whatever its exit
// status. A program that cannot be started is an I/O error naming it.
Result<std::string> program_output(std::string const& program, std::span<const std::string> args);

}  // namespace orbel::core
