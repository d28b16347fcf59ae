#pragma once
// Environment variables for one test: sets exactly the given variables,
// unsets the other listed names, and restores every listed name afterwards.

#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace orbel::test {

class ScopedEnv {
 public:
  ScopedEnv(std::span<const char* const> names, std::map<std::string, std::string> const& vars)
      : names_(names.begin(), names.end()) {
    for (auto name : names_) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    for (auto const& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
  }
  ScopedEnv(ScopedEnv const&) = delete;
  ScopedEnv& operator=(ScopedEnv const&) = delete;
  ~ScopedEnv() {
    for (auto name : names_) ::unsetenv(name);
    for (auto const& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  std::vector<const char*> names_;
  std::map<std::string, std::string> saved_;
};

}  // namespace orbel::test
