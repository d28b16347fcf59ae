#pragma once
// The per-process test home: HOME, XDG_CONFIG_HOME and XDG_STATE_HOME in a
// temporary folder, and stub zenity, xdg-open, wl-copy, xclip and curl
// programs first on PATH. Each stub call records its arguments
// and, for the programs that read it, its standard input, then prints
// answers/{name}.out and exits with answers/{name}.status (0 when absent).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbel::test {

struct StubCall {
  std::vector<std::string> args;
  std::string input;
};

class TestHome {
 public:
  // The process's home, set up on first use.
  static TestHome& get();
  // Empties the recorded calls, the answers, the configuration and state
  // folders.
  void reset();

  std::filesystem::path root() const { return root_; }
  std::filesystem::path config_dir() const { return root_ / "config" / "orbel"; }
  std::filesystem::path logs_dir() const { return root_ / "state" / "orbel" / "logs"; }
  std::filesystem::path stub_dir() const { return root_ / "bin"; }

  // The recorded calls of one stub, in order.
  std::vector<StubCall> calls(std::string const& name) const;
  // Waits (polling) until `name` has at least `count` calls; for programs
  // started without waiting.
  std::vector<StubCall> wait_calls(std::string const& name, std::size_t count) const;
  void answer(std::string const& name, int status, std::string const& out = {});
  // Removes a stub from PATH's first folder (the real program, if any, is
  // found further on).
  void remove_stub(std::string const& name);

 private:
  TestHome();
  std::filesystem::path root_;
};

}  // namespace orbel::test
