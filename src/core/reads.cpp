#include "core/reads.hpp"

#include <utility>

namespace orbel::core {
namespace {

thread_local std::shared_ptr<ReadLog> t_active;

}  // namespace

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
    std::lock_guard lock(log->mutex_);
    if (!cycle && !log->outer_) log->outer_ = previous_;
  }
  t_active = std::move(log);
}

ReadScope::~ReadScope() { t_active = std::move(previous_); }

std::shared_ptr<ReadLog> active_reads() { return t_active; }

bool reads_active() { return t_active != nullptr; }

void note_read(std::string_view token) {
  if (t_active) t_active->add(token);
}

void note_reads(ReadLog::Tokens const& tokens) {
  if (t_active) t_active->add(tokens);
}

}  // namespace orbel::core
