/*
 * Starts a POSIX thread that runs a moved-in std::function, and keeps a movable handle that joins
 * the thread when destroyed unless it was detached. start puts the body on the heap and passes the
 * raw pointer to the run trampoline, which takes it back into a unique_ptr. Until pthread_create
 * succeeds, start still owns that allocation, so every failure path frees it. running_ is the
 * single flag saying the handle owns a live, unjoined thread: moves transfer it, and join and
 * detach clear it before acting, so each thread is joined or detached at most once.
 */
#include "desktop/workers/worker_thread.h"

#include <cstring>
#include <memory>
#include <utility>

namespace tovanel::desktop {

namespace {

void* run(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

std::string system_thread_name(std::string_view name) {
  return std::string(name.substr(0, kMaxThreadName));
}

tl::expected<WorkerThread, std::string> WorkerThread::start(std::string_view name,
                                                            std::size_t stack_bytes,
                                                            std::function<void()> body) {
  pthread_attr_t attributes;
  if (int rc = ::pthread_attr_init(&attributes); rc != 0) {
    return tl::unexpected(std::string(std::strerror(rc)));
  }
  int rc = 0;
  // A rejected stack size leaves rc nonzero, so pthread_create is skipped and the same error path
  // reports it.
  if (stack_bytes != 0) rc = ::pthread_attr_setstacksize(&attributes, stack_bytes);
  auto start = std::make_unique<std::function<void()>>(std::move(body));
  WorkerThread thread;
  // running_ stays false until creation succeeds, so a failed handle's destructor joins nothing.
  if (rc == 0) rc = ::pthread_create(&thread.thread_, &attributes, run, start.get());
  ::pthread_attr_destroy(&attributes);
  if (rc != 0) return tl::unexpected(std::string(std::strerror(rc)));
  (void)start.release();  // the thread owns it now
  thread.running_ = true;
  // Named from here rather than by the thread itself, so that the name is
  // in place as soon as start returns. A failure leaves the inherited name.
  if (!name.empty()) {
    (void)::pthread_setname_np(thread.thread_, system_thread_name(name).c_str());
  }
  return thread;
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    // The thread this handle already owns is joined first, so overwriting thread_ never loses it.
    join();
    thread_ = other.thread_;
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

void WorkerThread::join() {
  if (!running_) return;
  running_ = false;
  (void)::pthread_join(thread_, nullptr);
}

void WorkerThread::detach() {
  if (!running_) return;
  running_ = false;
  (void)::pthread_detach(thread_);
}

}  // namespace tovanel::desktop
