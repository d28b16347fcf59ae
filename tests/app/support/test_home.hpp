#pragma once
// The per-process test home (shared with death-test children): HOME, XDG_CONFIG_HOME and XDG_STATE_HOME in a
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

// A file's whole content; empty when it cannot be read.
std::string read_text(std::filesystem::path const& path);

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
  // Shell text the stub runs (sourced, with $d the home) before it exits.
  void answer_script(std::string const& name, std::string const& script);
  // Removes a stub from PATH's first folder (the real program, if any, is
  // found further on).
  void remove_stub(std::string const& name);
  // reset(), in the process that made the home only (not in a death test's child).
  void reset_if_owned();
  // Removes the whole home at the end of the process that made it.
  void remove_if_owned();

 private:
  TestHome();
  std::filesystem::path root_;
  bool owned_ = true;
};

}  // namespace orbel::test
