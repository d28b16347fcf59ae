#pragma once
// What one piece of work read of the data. While a log is active on a
// thread, every accessor through which the data is read (a property column
// by its field, an edge role, a stored result, a part of the view such as a
// mark, the node set, the focus or the shown positions) adds what it read,
// as a token, to the log; whatever the work makes is made from the union.
// Work nested in other work (a command of a script) adds to every log it is
// nested in.
//
// The tokens are texts: a node or edge field by its name, a stored result as
// "analysis:<name>", an edge role as "role:weight", "role:time" or
// "role:types", input nobody recorded as "input:unknown".

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace orbel::core {

inline constexpr std::string_view kReadWeightRole = "role:weight";
inline constexpr std::string_view kReadTimeRole = "role:time";
inline constexpr std::string_view kReadTypeRole = "role:types";

class ReadLog {
 public:
  using Tokens = std::set<std::string, std::less<>>;

  void add(std::string_view token);
  void add(Tokens const& tokens);
  Tokens tokens() const;

 private:
  friend class ReadScope;
  mutable std::mutex mutex_;
  Tokens tokens_;
  // The log of the work this one is nested in, set when it becomes active.
  std::shared_ptr<ReadLog> outer_;
};

// Makes `log` the calling thread's active log until the scope ends; the log
// active before stays its outer log. Scopes end in the reverse order of
// their start.
class ReadScope {
 public:
  explicit ReadScope(std::shared_ptr<ReadLog> log);
  ~ReadScope();
  ReadScope(ReadScope const&) = delete;
  ReadScope& operator=(ReadScope const&) = delete;

 private:
  std::shared_ptr<ReadLog> previous_;
};

// The calling thread's active log, or none.
std::shared_ptr<ReadLog> active_reads();
// Whether a log is active on the calling thread: the check the accessors
// make on every read, without taking a reference to the log.
bool reads_active();
// Adds to the active log and to each log it is nested in; nothing while no
// log is active.
void note_read(std::string_view token);
void note_reads(ReadLog::Tokens const& tokens);

}  // namespace orbel::core
