// A thread with a chosen name and stack size, joined when the handle is
// dropped (unless detached).
//
// Names: Linux keeps at most 15 bytes of a thread name, so longer names are
// cut to their first 15 bytes ("tovanel-local-watch" shows as
// "tovanel-local-w"); a name of none keeps the default.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovanel::desktop {

inline constexpr std::size_t kMaxThreadName = 15;

class WorkerThread {
 public:
  // Starts `body` on a new thread. `name` empty keeps the inherited name;
  // `stack_bytes` 0 keeps the default stack size. Fails with the system's
  // message, having started nothing.
  [[nodiscard]] static tl::expected<WorkerThread, std::string> start(std::string_view name,
                                                                     std::size_t stack_bytes,
                                                                     std::function<void()> body);

  WorkerThread() = default;
  ~WorkerThread() { join(); }
  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  [[nodiscard]] bool joinable() const { return running_; }
  // Waits for the thread to end (no effect when not joinable).
  void join();
  // Lets the thread run on by itself.
  void detach();

 private:
  pthread_t thread_{};
  bool running_ = false;
};

// The name as the system keeps it.
[[nodiscard]] std::string system_thread_name(std::string_view name);

}  // namespace tovanel::desktop
