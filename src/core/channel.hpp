#pragma once
// Hand-over channels between threads.
//
// Queue: unbounded, many senders, one consumer. Closing it (explicitly or by
// dropping the receiver) makes every later send fail; what was queued before
// stays takeable. Taking never blocks unless asked to wait. A consumer that
// sleeps somewhere else (an event loop) gives the queue a hook that each send
// runs after queueing its item, to wake it.
//
// Reply channel: room for exactly one value. Its sending end can be copied
// (each copy is one more sender: a deferred job may carry one to its own
// thread); a send never blocks and fails quietly once the slot is filled or
// the receiver is gone. The receiver waits with a time-out and learns at once
// that the value will never come when the last sender is dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orbel::core {

namespace channel_detail {

template <class T>
struct QueueState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  bool closed = false;
  std::shared_ptr<std::function<void()> const> on_send;
};

template <class T>
struct ReplyState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool taken = false;  // the slot was filled once; later sends fail
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class QueueReceiver;
template <class T>
class ReplyReceiver;

template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  // False when the queue is closed; the item is then dropped.
  bool send(T item) const {
    if (!state_) return false;
    std::shared_ptr<std::function<void()> const> hook;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return false;
      state_->items.push_back(std::move(item));
      hook = state_->on_send;
    }
    state_->ready.notify_one();
    if (hook && *hook) (*hook)();
    return true;
  }
  bool closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue();
  explicit QueueSender(std::shared_ptr<channel_detail::QueueState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<channel_detail::QueueState<T>> state_;
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver() = default;
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { close(); }

  // The oldest item, without waiting.
  std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }
  // The oldest item, waiting up to `wait` for one; none on time-out, or at
  // once when the queue is closed and empty.
  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> wait) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, wait, [&] { return !state_->items.empty() || state_->closed; });
    return pop_locked();
  }
  // Runs `hook` on the sending thread after every later send has queued its
  // item (outside the queue's lock); an empty hook removes it. A send that
  // took the previous hook just before may still run it once.
  void set_on_send(std::function<void()> hook) {
    if (!state_) return;
    auto shared = hook ? std::make_shared<std::function<void()> const>(std::move(hook)) : nullptr;
    std::lock_guard lock(state_->mutex);
    state_->on_send = std::move(shared);
  }
  // Refuses every later send; queued items stay takeable.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->ready.notify_all();
  }

 private:
  template <class U>
  friend std::pair<QueueSender<U>, QueueReceiver<U>> make_queue();
  explicit QueueReceiver(std::shared_ptr<channel_detail::QueueState<T>> s) : state_(std::move(s)) {}
  std::optional<T> pop_locked() {
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> out(std::move(state_->items.front()));
    state_->items.pop_front();
    return out;
  }
  std::shared_ptr<channel_detail::QueueState<T>> state_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_queue() {
  auto state = std::make_shared<channel_detail::QueueState<T>>();
  return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  ReplySender(const ReplySender& other) : state_(other.state_) { attach(); }
  ReplySender(ReplySender&& other) noexcept : state_(std::move(other.state_)) {}
  ReplySender& operator=(ReplySender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ReplySender() { detach(); }

  // Another sending end of the same slot.
  ReplySender clone() const { return ReplySender(*this); }
  // False when a value was already sent or nobody is receiving any more.
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->taken || !state_->receiver_alive) return false;
      state_->value.emplace(std::move(value));
      state_->taken = true;
    }
    state_->ready.notify_all();
    return true;
  }
  // Whether a receiver still waits for a value (a job may stop early when not).
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> make_reply_channel();
  explicit ReplySender(std::shared_ptr<channel_detail::ReplyState<T>> s) : state_(std::move(s)) { attach(); }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<channel_detail::ReplyState<T>> state_;
};

enum class ReplyEnd : unsigned char { TimedOut, Dropped };

template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver() { release(); }

  // The value, or why none came: the wait ran out, or every sender was
  // dropped without sending.
  template <class Rep, class Period>
  std::pair<std::optional<T>, ReplyEnd> receive_for(std::chrono::duration<Rep, Period> wait) {
    if (!state_) return {std::nullopt, ReplyEnd::Dropped};
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, wait, [&] { return state_->value.has_value() || state_->senders == 0; });
    if (state_->value) {
      std::optional<T> out(std::move(state_->value));
      state_->value.reset();
      return {std::move(out), ReplyEnd::Dropped};
    }
    return {std::nullopt, state_->senders == 0 ? ReplyEnd::Dropped : ReplyEnd::TimedOut};
  }

 private:
  template <class U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> make_reply_channel();
  explicit ReplyReceiver(std::shared_ptr<channel_detail::ReplyState<T>> s) : state_(std::move(s)) {}
  // Later sends fail; a value already in the slot is dropped with it.
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->value.reset();
    }
    state_.reset();
  }
  std::shared_ptr<channel_detail::ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
  auto state = std::make_shared<channel_detail::ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace orbel::core
