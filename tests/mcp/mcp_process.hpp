#pragma once
// The built orbel-mcp run as a child over two pipes, the way an agent host
// runs it: lines are written to its standard input and its answers read line
// by line from its standard output; standard error goes to a file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "mcp_test_support.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::test {

class McpProcess {
 public:
  // `env` entries override the inherited ones; names in `unset` are removed.
  explicit McpProcess(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                      std::set<std::string> unset = {}) {
    static int serial = 0;
    err_path_ = std::filesystem::temp_directory_path() /
                ("orbel-mcp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".err");
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (!env.contains(name) && !unset.contains(name)) env_text.push_back(entry);
    }
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), ORBEL_MCP_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (spawned != 0) pid_ = -1;
  }
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;
  ~McpProcess() {
    close_input();
    wait();
    if (from_child_ >= 0) ::close(from_child_);
    std::error_code ec;
    std::filesystem::remove(err_path_, ec);
  }

  bool started() const { return pid_ > 0; }

  // Writes the bytes as they are (add the line feed yourself).
  void write_raw(std::string_view bytes) {
    std::size_t done = 0;
    while (to_child_ >= 0 && done < bytes.size()) {
      const ssize_t n = ::write(to_child_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void send(const json::Value& message) { write_raw(compact(message) + "\n"); }
  void send(std::string_view method, json::Value id, json::Value params = {}) {
    json::Object o;
    o.set("jsonrpc", "2.0");
    o.set("method", json::Value(method));
    if (!id.is_null()) o.set("id", std::move(id));
    if (!params.is_null()) o.set("params", std::move(params));
    send(json::Value(std::move(o)));
  }
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }

  // The next line of standard output without its line feed; none at its end.
  std::optional<std::string> read_line() {
    for (;;) {
      if (auto lf = pending_.find('\n'); lf != std::string::npos) {
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        lines_.push_back(line);
        return line;
      }
      char buffer[65536];
      const ssize_t n = from_child_ >= 0 ? ::read(from_child_, buffer, sizeof buffer) : 0;
      if (n <= 0) {
        if (pending_.empty()) return std::nullopt;
        std::string rest = std::move(pending_);
        pending_.clear();
        lines_.push_back(rest);
        return rest;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The next message, parsed (null with a failure when there is none).
  json::Value read_message() {
    auto line = read_line();
    if (!line) {
      ADD_FAILURE() << "orbel-mcp wrote no further line; standard error: " << err();
      return {};
    }
    auto v = json::parse(*line);
    EXPECT_TRUE(v) << *line;
    return v ? *v : json::Value();
  }
  // Sends a request and returns its answer; answers to other ids met on the
  // way are kept for `answer_to`.
  json::Value request(std::string_view method, json::Value id, json::Value params = {}) {
    send(method, id, std::move(params));
    return answer_to(id);
  }
  json::Value answer_to(const json::Value& id) {
    for (;;) {
      for (std::size_t i = 0; i < early_.size(); ++i) {
        if (const json::Value* got = early_[i].find("id"); got && *got == id) {
          json::Value found = std::move(early_[i]);
          early_.erase(early_.begin() + static_cast<std::ptrdiff_t>(i));
          return found;
        }
      }
      json::Value m = read_message();
      if (m.is_null()) return m;
      early_.push_back(std::move(m));
    }
  }
  json::Value initialize(std::string_view version = "2025-11-25") {
    json::Object params;
    params.set("protocolVersion", json::Value(version));
    params.set("capabilities", json::Value(json::Object{}));
    json::Object info;
    info.set("name", "test host");
    info.set("version", "1");
    params.set("clientInfo", json::Value(std::move(info)));
    json::Value answer = request("initialize", json::Value(std::uint64_t{0}), json::Value(std::move(params)));
    send("notifications/initialized", json::Value());
    return answer;
  }

  // Closes the input, reads what is left and waits for the exit status (-1
  // when it did not exit normally).
  int wait() {
    if (pid_ <= 0) return status_;
    close_input();
    while (read_line()) {
    }
    int wstatus = 0;
    ::waitpid(pid_, &wstatus, 0);
    pid_ = 0;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return status_;
  }
  std::string err() const {
    std::ifstream in(err_path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every line read from standard output so far.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::filesystem::path err_path_;
  std::string pending_;
  std::vector<std::string> lines_;
  std::vector<json::Value> early_;
};

// The `result` of an answer, or a failure naming the answer.
inline json::Value result_of(const json::Value& answer) {
  const json::Value* r = answer.find("result");
  EXPECT_NE(r, nullptr) << compact(answer);
  return r ? *r : json::Value();
}

// {"code", "message"} of an error answer.
inline std::pair<std::int64_t, std::string> error_of(const json::Value& answer) {
  const json::Value* e = answer.find("error");
  if (!e) {
    ADD_FAILURE() << "no error in " << compact(answer);
    return {0, {}};
  }
  const json::Value* code = e->find("code");
  const json::Value* message = e->find("message");
  std::int64_t c = 0;
  if (code && code->as_signed()) c = *code->as_signed();
  return {c, message && message->as_string() ? *message->as_string() : std::string()};
}

}  // namespace orbel::test
