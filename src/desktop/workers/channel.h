// The channel that every desktop thread below the UI talks through: a queue
// of values with any number of sending and receiving handles.
//
// - Bounded channels hold at most `capacity` values in a ring allocated once
//   when the channel is made, so sending never allocates. Unbounded channels
//   grow their ring as needed.
// - `try_send` never waits; `send` waits while the channel is full, and can
//   be abandoned through a std::stop_token; `recv` waits for a value;
//   `try_recv` never waits.
// - Closing: `close()` from either end refuses later sends at once and wakes
//   every waiter; receivers still take what was sent before, then see the
//   end. Dropping the last Sender closes the channel the same way. Dropping
//   the last Receiver closes it and destroys every value still inside, so
//   that whatever those values hold (admission credits) is given back.
// - An optional WakeSignal is raised after every successful send and on
//   close, for a receiver that lives in an event loop and must not poll.
//
// Values are never destroyed while the channel's lock is held: destroying
// one may drop the last handle onto this very channel.
//
// Threads: every handle may be used from any thread; one handle must not be
// used by two threads at once (copy it instead).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "desktop/workers/wake_signal.h"

namespace tovanel::desktop {

enum class SendStatus : std::uint8_t {
  Sent,
  // Bounded channel at capacity (try_send only).
  Full,
  // Closed from either end, or no receiver left.
  Closed,
  // The stop token of a waiting `send` was triggered first.
  Stopped,
};

// Whether a channel has a fixed capacity.
enum class Bound : std::uint8_t { Bounded, Unbounded };

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
class ChannelCore {
 public:
  ChannelCore(std::size_t capacity, Bound bound, std::shared_ptr<WakeSignal> wake)
      : slots_(bound == Bound::Bounded ? capacity : 8),
        bounded_(bound == Bound::Bounded),
        wake_(std::move(wake)) {}

  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  SendStatus try_send(T& value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return SendStatus::Closed;
      if (count_ == slots_.size()) {
        if (bounded_) return SendStatus::Full;
        grow();
      }
      push(value);
    }
    readable_.notify_one();
    if (wake_) wake_->raise();
    return SendStatus::Sent;
  }

  SendStatus send(T& value, const std::stop_token& stop) {
    {
      // Registered before the lock is taken: a callback that runs at once
      // (stop already requested) must not find the lock held by us.
      std::stop_callback on_stop(stop, [this] {
        std::lock_guard lock(mutex_);
        writable_.notify_all();
      });
      std::unique_lock lock(mutex_);
      if (!bounded_ && count_ == slots_.size() && !closed_) grow();
      writable_.wait(lock,
                     [&] { return closed_ || count_ < slots_.size() || stop.stop_requested(); });
      if (closed_) return SendStatus::Closed;
      // Checked even when there is room: once a stop was requested nothing
      // more is sent, so the requester can rely on silence after it.
      if (stop.stop_requested()) return SendStatus::Stopped;
      push(value);
    }
    readable_.notify_one();
    if (wake_) wake_->raise();
    return SendStatus::Sent;
  }

  std::optional<T> recv() {
    std::optional<T> out;
    {
      std::unique_lock lock(mutex_);
      readable_.wait(lock, [&] { return count_ > 0 || closed_; });
      if (count_ == 0) return out;
      out = pop();
    }
    writable_.notify_one();
    return out;
  }

  std::optional<T> try_recv() {
    std::optional<T> out;
    {
      std::lock_guard lock(mutex_);
      if (count_ == 0) return out;
      out = pop();
    }
    writable_.notify_one();
    return out;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    readable_.notify_all();
    writable_.notify_all();
    if (wake_) wake_->raise();
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = --senders_ == 0;
    }
    if (last) close();
  }
  void add_receiver() {
    std::lock_guard lock(mutex_);
    ++receivers_;
  }
  void drop_receiver() {
    std::vector<std::optional<T>> left;
    {
      std::lock_guard lock(mutex_);
      if (--receivers_ != 0) return;
      closed_ = true;
      left.swap(slots_);
      count_ = 0;
      head_ = 0;
    }
    readable_.notify_all();
    writable_.notify_all();
    if (wake_) wake_->raise();
    // `left` (and everything it holds) is destroyed here, unlocked.
  }

  [[nodiscard]] bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  [[nodiscard]] const std::shared_ptr<WakeSignal>& wake() const { return wake_; }

 private:
  void push(T& value) {
    slots_[(head_ + count_) % slots_.size()].emplace(std::move(value));
    ++count_;
  }
  T pop() {
    std::optional<T>& slot = slots_[head_];
    T out = std::move(*slot);
    slot.reset();
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return out;
  }
  // Unbounded channels only: doubles the ring, keeping the order.
  void grow() {
    std::vector<std::optional<T>> bigger(slots_.empty() ? 8 : slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) {
      bigger[i].emplace(std::move(*slots_[(head_ + i) % slots_.size()]));
    }
    slots_.swap(bigger);
    head_ = 0;
  }

  mutable std::mutex mutex_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::vector<std::optional<T>> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t senders_ = 0;
  std::size_t receivers_ = 0;
  bool closed_ = false;
  const bool bounded_;
  const std::shared_ptr<WakeSignal> wake_;
};

}  // namespace detail

// A sending handle. Copies share the channel; the channel closes when the
// last sending handle is dropped. A moved-from handle is empty (every send
// reports Closed).
template <class T>
class Sender {
 public:
  Sender() = default;
  ~Sender() { reset(); }
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) core_->add_sender();
  }
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }

  // Puts `value` in without waiting. On any status but Sent the value is
  // destroyed by the caller's side (after the channel's lock is released).
  [[nodiscard]] SendStatus try_send(T value) {
    return core_ ? core_->try_send(value) : SendStatus::Closed;
  }
  // Waits while the channel is full; gives up with Stopped once `stop` is
  // triggered (also when there is room: nothing is sent after a stop was
  // requested), or Closed once the channel closes.
  [[nodiscard]] SendStatus send(T value, const std::stop_token& stop = {}) {
    return core_ ? core_->send(value, stop) : SendStatus::Closed;
  }
  // Closes the channel for every handle.
  void close() {
    if (core_) core_->close();
  }
  [[nodiscard]] bool closed() const { return !core_ || core_->closed(); }
  // Drops this handle now.
  void reset() {
    if (core_) core_->drop_sender();
    core_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel_with(std::size_t, Bound,
                                                             std::shared_ptr<WakeSignal>);
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    core_->add_sender();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A receiving handle. Copies share the channel; dropping the last one
// closes the channel and destroys what it still holds.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  ~Receiver() { reset(); }
  Receiver(const Receiver& other) : core_(other.core_) {
    if (core_) core_->add_receiver();
  }
  Receiver& operator=(const Receiver& other) {
    if (this != &other) {
      Receiver copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }

  // Waits for the next value; nullopt once the channel is closed and empty.
  [[nodiscard]] std::optional<T> recv() { return core_ ? core_->recv() : std::nullopt; }
  // The next value if one is waiting.
  [[nodiscard]] std::optional<T> try_recv() { return core_ ? core_->try_recv() : std::nullopt; }
  void close() {
    if (core_) core_->close();
  }
  [[nodiscard]] bool closed() const { return !core_ || core_->closed(); }
  // Values waiting now.
  [[nodiscard]] std::size_t size() const { return core_ ? core_->size() : 0; }
  // The channel's wake-up descriptor for an event loop, or -1 when the
  // channel was made without one.
  [[nodiscard]] int wake_descriptor() const {
    return core_ && core_->wake() ? core_->wake()->descriptor() : -1;
  }
  // Clears the wake-up before the loop drains the channel (see WakeSignal).
  void clear_wake() {
    if (core_ && core_->wake()) core_->wake()->clear();
  }
  void reset() {
    if (core_) core_->drop_receiver();
    core_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel_with(std::size_t, Bound,
                                                             std::shared_ptr<WakeSignal>);
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    core_->add_receiver();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel_with(std::size_t capacity, Bound bound,
                                                    std::shared_ptr<WakeSignal> wake) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity, bound, std::move(wake));
  return {Sender<T>(core), Receiver<T>(core)};
}

// A channel holding at most `capacity` (at least 1) values.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity,
                                               std::shared_ptr<WakeSignal> wake = {}) {
  return make_channel_with<T>(capacity == 0 ? 1 : capacity, Bound::Bounded, std::move(wake));
}

// A channel without a bound (the rejection texts: few, small and static).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel(std::shared_ptr<WakeSignal> wake = {}) {
  return make_channel_with<T>(0, Bound::Unbounded, std::move(wake));
}

}  // namespace tovanel::desktop
