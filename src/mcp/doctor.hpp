#pragma once
// `orbel-mcp doctor`: one line per check of the adapter's setup for a profile
// (credential, runtime folder, every running window serving the profile),
// then a fixed note. Never prints a credential.

#include <string>

#include "mcp/routing.hpp"

namespace orbel::mcp {

inline constexpr std::string_view kDoctorClient = "orbel-mcp doctor";

struct DoctorReport {
  std::string text;  // every line, each ending with a line feed
  bool passed = false;
};

// Runs every check for `profile`; `executable` is the program's own path or
// the error text when it could not be found.
DoctorReport run_doctor(const std::string& profile, const std::string& executable);

// The running program's path from /proc/self/exe, or that lookup's error text.
std::string executable_path();

}  // namespace orbel::mcp
