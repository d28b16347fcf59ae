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

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orbel::core {

inline constexpr std::string_view kReadWeightRole = "role:weight";
inline constexpr std::string_view kReadTimeRole = "role:time";
inline constexpr std::string_view kReadTypeRole = "role:types";
inline constexpr std::string_view kReadUnknownInput = "input:unknown";

enum class EdgeRole : std::uint8_t { Weight, Time, Types };

class ReadLog {
 public:
  using Tokens = std::set<std::string, std::less<>>;

  void add(std::string_view token);
  void add(Tokens const& tokens);
  Tokens tokens() const;

 private:
  friend class ReadScope;
  friend void note_role_read(EdgeRole role);
  mutable std::mutex mutex_;
  Tokens tokens_;
  // The log of the work this one is nested in, set when it becomes active.
  std::shared_ptr<ReadLog> outer_;
  // Tells this log apart from any log made before or after it at the same
  // address, for the threads' memory of the roles already noted.
  std::uint64_t serial_ = next_serial();
  static std::uint64_t next_serial();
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
namespace detail {
// The active log's address, kept beside the owning pointer so that the check
// below is one thread-local load, inlined where values are read per element.
extern thread_local constinit ReadLog const* t_reading;
}  // namespace detail

// Whether a log is active on the calling thread: the check the accessors
// make on every read, without taking a reference to the log.
inline bool reads_active() { return detail::t_reading != nullptr; }
// Adds to the active log and to each log it is nested in; nothing while no
// log is active.
void note_read(std::string_view token);
void note_reads(ReadLog::Tokens const& tokens);

// The log that was active where it was made, carried to the threads that do
// parts of the same work (a pool's workers), so that what they read is added
// where the work's own reads go. A worker that takes on a piece of other
// work while it waits gets that work's log for the piece, not its own.
class CarriedReads {
 public:
  CarriedReads() : log_(active_reads()) {}
  template <class F>
  decltype(auto) run(F&& f) const {
    if (detail::t_reading == log_.get()) return std::forward<F>(f)();
    ReadScope const scope(log_);
    return std::forward<F>(f)();
  }

 private:
  std::shared_ptr<ReadLog> log_;
};

constexpr std::string_view edge_role_token(EdgeRole role) {
  switch (role) {
    case EdgeRole::Weight: return kReadWeightRole;
    case EdgeRole::Time: return kReadTimeRole;
    case EdgeRole::Types: return kReadTypeRole;
  }
  return kReadWeightRole;
}

// Adds `role` to the active log: a thread-local test while a log is active
// and the role was already noted in it on this thread, so that a read per
// node or per edge costs no lock.
void note_role_read(EdgeRole role);

// An edge role's values, borrowed from a dataset or a caller's arrays. Asking
// whether the role is declared reads nothing; every access to the values adds
// the role to the active log. So whatever is made from the weights, the times
// or the types is made from that role, whichever code reads them, and work
// that only checks that a role exists is made from nothing of it.
template <class T, EdgeRole R>
class RoleValues {
 public:
  using Span = std::span<const T>;
  RoleValues() = default;
  RoleValues(std::nullopt_t) {}
  RoleValues(Span values) : values_(values) {}
  RoleValues(std::optional<Span> values) : values_(values) {}

  // Whether the role is declared; reads none of its values.
  explicit operator bool() const { return values_.has_value(); }
  bool has_value() const { return values_.has_value(); }
  // The values, read.
  Span const& operator*() const { return read(); }
  Span const* operator->() const { return &read(); }
  Span const& value() const { return read(); }
  // The values without recording them: only for code that turns them into
  // other values of the same role, which record where they are read.
  std::optional<Span> const& unrecorded() const { return values_; }
  void reset() { values_.reset(); }
  RoleValues& operator=(std::nullopt_t) {
    values_.reset();
    return *this;
  }

 private:
  Span const& read() const {
    if (reads_active()) note_role_read(R);
    return values_.value();
  }
  std::optional<Span> values_;
};

using WeightValues = RoleValues<float, EdgeRole::Weight>;
using TimeValues = RoleValues<std::int64_t, EdgeRole::Time>;
using TypeValues = RoleValues<std::uint16_t, EdgeRole::Types>;

}  // namespace orbel::core
