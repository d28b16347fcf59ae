#include "core/reads.hpp"

#include <atomic>
#include <utility>

namespace orbel::core {
namespace {

thread_local std::shared_ptr<ReadLog> t_active;

// The roles this thread has noted in the log with this serial number.
thread_local std::uint64_t t_noted_serial = 0;
thread_local std::uint8_t t_noted_roles = 0;

std::atomic<std::uint64_t> g_serials{0};

}  // namespace

namespace detail {
thread_local constinit ReadLog const* t_reading = nullptr;
}  // namespace detail

std::uint64_t ReadLog::next_serial() { return g_serials.fetch_add(1, std::memory_order_relaxed) + 1; }

void ReadLog::add(std::string_view token) {
  std::shared_ptr<ReadLog> outer;
  {
    std::lock_guard lock(mutex_);
    if (tokens_.find(token) == tokens_.end()) tokens_.emplace(token);
    outer = outer_;
  }
  if (outer) outer->add(token);
}

void ReadLog::add(Tokens const& tokens) {
  for (auto const& token : tokens) add(token);
}

ReadLog::Tokens ReadLog::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

ReadScope::ReadScope(std::shared_ptr<ReadLog> log) : previous_(t_active) {
  if (log && previous_) {
    // A log never becomes nested in itself.
    bool cycle = false;
    for (auto at = previous_; at && !cycle; at = [&] {
           std::lock_guard lock(at->mutex_);
           return at->outer_;
         }())
      cycle = at == log;
    ReadLog::Tokens earlier;
    {
      std::lock_guard lock(log->mutex_);
      if (!cycle && !log->outer_) {
        log->outer_ = previous_;
        earlier = log->tokens_;
      }
    }
    // What the log read before it was nested is in the outer work too, as
    // it would be had the log been nested from its start.
    previous_->add(earlier);
  }
  t_active = std::move(log);
  detail::t_reading = t_active.get();
}

ReadScope::~ReadScope() {
  t_active = std::move(previous_);
  detail::t_reading = t_active.get();
}

std::shared_ptr<ReadLog> active_reads() { return t_active; }

void note_read(std::string_view token) {
  if (t_active) t_active->add(token);
}

void note_reads(ReadLog::Tokens const& tokens) {
  if (t_active) t_active->add(tokens);
}

void note_role_read(EdgeRole role) {
  ReadLog* const log = t_active.get();
  if (!log) return;
  auto const bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(role));
  if (t_noted_serial != log->serial_) {
    t_noted_serial = log->serial_;
    t_noted_roles = 0;
  }
  if (t_noted_roles & bit) return;
  log->add(edge_role_token(role));
  t_noted_roles |= bit;
}

}  // namespace orbel::core
