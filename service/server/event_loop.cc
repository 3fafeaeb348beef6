/*
 * Runs a single-threaded epoll loop that serves the service socket. create sets up epoll and a
 * signalfd for SIGTERM and SIGINT, and watches the listener, the signals and, when there is a
 * network, its wake descriptor. Each accepted connection carries one request: it moves from
 * Reading to Writing, or to Held and later Writing, and is closed once its reply is sent. turn
 * waits until the nearest deadline or poll, handles the ready descriptors, then polls the network
 * and expires deadlines; run repeats turn until a signal arrives. Whenever the change clock's
 * sequence has moved, wake_held hands held requests to the dispatcher again. buffered_ tracks
 * request bytes across all connections against kMaxBufferedBytes.
 */
#include "service/server/event_loop.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <vector>

#include "node/ipc/frame.h"
#include "service/base/service_log.h"

namespace tovanel::service {

namespace {

using node::ipc::UniqueFd;

// Turns an errno value into the system's message text.
std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

// Prefixes the JSON with its length as four little-endian bytes. A 300-byte reply (0x12C) starts
// with 0x2C 0x01 0x00 0x00.
std::string framed(std::string_view json) {
  const auto n = static_cast<std::uint32_t>(json.size());
  std::string out;
  out.reserve(4 + json.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out.append(json);
  return out;
}

}  // namespace

Result<EventLoop> EventLoop::create(ServiceSocket& socket, Dispatcher& dispatcher,
                                    const ChangeClock& clock, uid_t uid, Network* network,
                                    std::chrono::milliseconds network_poll, TimeSource now) {
  UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) return fail("epoll: " + system_text(errno));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  UniqueFd signals(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals.valid()) return fail("signalfd: " + system_text(errno));
  // An empty TimeSource falls back to the steady clock. The handed-in source drives every deadline
  // and poll time except the shutdown grace.
  if (!now) now = SteadyClock::now;
  EventLoop loop(socket, dispatcher, clock, uid, network, std::move(now), std::move(epoll),
                 std::move(signals));
  // Starting from the current sequence keeps the first wake_held from handling held requests again
  // for changes made before the loop existed.
  loop.seen_sequence_ = clock.current().sequence;
  // A zero or negative poll interval becomes 1 ms.
  loop.network_poll_ = std::max(network_poll, std::chrono::milliseconds{1});
  loop.next_poll_ = loop.now_() + loop.network_poll_;
  loop.watch(socket.fd(), EPOLLIN, true);
  loop.watch(loop.signals_.get(), EPOLLIN, true);
  // Without a network there is no wake descriptor, and both poll_network and next_timeout ignore
  // next_poll_.
  if (network != nullptr) loop.watch(network->wake_fd(), EPOLLIN, true);
  return loop;
}

EventLoop::~EventLoop() = default;

// Adds or modifies the watch. A failure is only logged.
void EventLoop::watch(int fd, std::uint32_t events, bool add) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_.get(), add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0) {
    log_line("epoll_ctl: " + system_text(errno));
  }
}

void EventLoop::set_accepting(bool on) {
  // Does nothing when the state is already set or the listener has been closed.
  if (on == accepting_ || socket_->fd() < 0) return;
  accepting_ = on;
  if (on) {
    watch(socket_->fd(), EPOLLIN, true);
  } else {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, socket_->fd(), nullptr);
  }
}

void EventLoop::close(int fd) {
  // Closing the descriptor removes it from the epoll set.
  if (auto it = connections_.find(fd); it != connections_.end()) buffered_ -= it->second->counted;
  connections_.erase(fd);
  // Freeing a slot below kMaxConnections turns accepting back on.
  if (connections_.size() < kMaxConnections && socket_->fd() >= 0) set_accepting(true);
}

void EventLoop::accept_all() {
  while (connections_.size() < kMaxConnections) {
    int fd = ::accept4(socket_->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors: stop accepting until a connection closes, rather
      // than spinning on a listener that stays readable.
      log_line("accept: " + system_text(errno));
      // With no open connections, no close would ever turn accepting back on, so the listener
      // stays watched.
      if (!connections_.empty()) set_accepting(false);
      return;
    }
    UniqueFd conn(fd);
    ucred cred{};
    socklen_t len = sizeof cred;
    // On each refusal the UniqueFd goes out of scope and closes the descriptor.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
      log_line("refused a connection whose peer cannot be identified");
      continue;
    }
    if (cred.uid != uid_) {
      log_line("refused a connection from user id " + std::to_string(cred.uid));
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = std::move(conn);
    // The whole request must arrive within kRequestTimeLimit of being accepted.
    c->deadline = now_() + kRequestTimeLimit;
    // EPOLLRDHUP reports a peer that hangs up.
    watch(fd, EPOLLIN | EPOLLRDHUP, true);
    connections_.emplace(fd, std::move(c));
  }
  set_accepting(false);
}

void EventLoop::on_readable(Connection& c) {
  const int fd = c.fd.get();
  std::array<char, 64 * 1024> buffer{};
  // Reads until a frame is complete or too large, or until the socket has nothing more for now.
  while (c.reader.state() == FrameReader::State::NeedMore) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      close(fd);
      return;
    }
    if (n == 0) {
      // A connection closed before its frame was complete: there is no one
      // left to answer. Probes that connect and leave send nothing at all.
      if (c.reader.started()) log_line("a client closed its connection in the middle of a request");
      close(fd);
      return;
    }
    const std::size_t before = c.reader.held();
    c.reader.feed(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)));
    // grown counts the bytes the reader actually kept, which may be fewer than were received.
    const std::size_t grown = c.reader.held() - before;
    // The limit covers all connections together. The refused request's bytes are released and its
    // payload thrown away, and the client gets kBusyText.
    if (buffered_ + grown > kMaxBufferedBytes) {
      log_line("refused a request: too many request bytes held at once");
      buffered_ -= c.counted;
      c.counted = 0;
      (void)c.reader.take_payload();
      reply(c, error_reply(kBusyText));
      return;
    }
    buffered_ += grown;
    c.counted += grown;
  }
  if (c.reader.state() == FrameReader::State::TooLarge) {
    log_line("refused a request frame above 4 MiB");
    reply(c, error_reply("local message exceeds limit"));
    return;
  }
  // Only one frame is taken; the connection then moves on to reply or hold.
  const std::string payload = c.reader.take_payload();
  // The bytes are released before dispatch, so a held request counts nothing against the limit.
  buffered_ -= c.counted;
  c.counted = 0;
  auto handled = dispatcher_->handle_payload(payload);
  apply(c, std::move(handled.step), std::move(handled.request));
  // Handling may have advanced the clock, so held requests get another look.
  wake_held();
}

void EventLoop::apply(Connection& c, Step step, std::optional<node::Request> request) {
  if (auto* outcome = std::get_if<Outcome>(&step)) {
    reply(c, outcome->has_value() ? std::move(**outcome) : error_reply(outcome->error()));
    return;
  }
  auto& hold = std::get<Hold>(step);
  // A request handled again comes with no request value, so the stored request and the first
  // deadline are kept. Only the deadline reply is updated.
  if (c.phase != Phase::Held) {
    c.phase = Phase::Held;
    c.held = std::move(request);
    c.hold_deadline = hold.deadline;
    // Only a hang-up matters now: the client gave up waiting.
    watch(c.fd.get(), EPOLLRDHUP, false);
  }
  // The deadline reply reflects the most recent handling.
  c.hold_reply = std::move(hold.on_deadline);
}

void EventLoop::reply(Connection& c, std::string json) {
  // Size is checked against the frame limit before the length prefix is added.
  if (json.size() > node::ipc::kMaxFrame) {
    log_line("a reply exceeded 4 MiB and was replaced by an error");
    json = error_reply("the reply exceeds the 4 MiB message limit");
  }
  c.out = framed(json);
  c.sent = 0;
  c.phase = Phase::Writing;
  // Dropping the held request stops wake_held from handling it again.
  c.held.reset();
  c.deadline = now_() + kReplyTimeLimit;
  // Watches only for writability and then tries to send at once; most replies go out here.
  watch(c.fd.get(), EPOLLOUT, false);
  on_writable(c);
}

void EventLoop::on_writable(Connection& c) {
  const int fd = c.fd.get();
  // Partial sends resume from sent. EAGAIN waits for the next EPOLLOUT.
  while (c.sent < c.out.size()) {
    ssize_t n = ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      close(fd);
      return;
    }
    c.sent += static_cast<std::size_t>(n);
  }
  // The connection closes once the whole reply is sent: one request per connection.
  close(fd);
}

void EventLoop::wake_held() {
  const std::uint64_t sequence = clock_->current().sequence;
  if (sequence == seen_sequence_) return;
  seen_sequence_ = sequence;
  // Descriptors are gathered first, because handling can reply, finish and erase a connection
  // while the map is being walked.
  std::vector<int> held;
  for (const auto& [fd, c] : connections_) {
    if (c->phase == Phase::Held && c->held) held.push_back(fd);
  }
  for (int fd : held) {
    auto it = connections_.find(fd);
    // Skips a connection closed earlier in this pass.
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    // Held requests only read, so handling them cannot advance the clock.
    apply(c, dispatcher_->handle(*c.held), std::nullopt);
  }
}

void EventLoop::poll_network(SteadyClock::time_point now) {
  // Only the first call after next_poll_ does any work; the interval restarts from now.
  if (network_ == nullptr || now < next_poll_) return;
  next_poll_ = now + network_poll_;
  absorb_network();
}

void EventLoop::absorb_network() {
  dispatcher_->absorb_network_changes();
  // A settle that found the network busy is tried again soon, not only at
  // the next poll.
  if (auto retry = dispatcher_->settle_retry_in())
    next_poll_ = std::min(next_poll_, now_() + *retry);
  // Wakes held requests whether or not absorbing advanced the clock; wake_held itself checks the
  // sequence.
  wake_held();
}

void EventLoop::expire(SteadyClock::time_point now) {
  std::vector<int> due;
  for (const auto& [fd, c] : connections_) {
    // A held request without a deadline never expires.
    const bool held_due = c->phase == Phase::Held && c->hold_deadline && *c->hold_deadline <= now;
    const bool io_due = c->phase != Phase::Held && c->deadline <= now;
    if (held_due || io_due) due.push_back(fd);
  }
  for (int fd : due) {
    Connection& c = *connections_.at(fd);
    if (c.phase == Phase::Held) {
      // The stored deadline reply is sent as it is, not wrapped as an error.
      reply(c, std::move(c.hold_reply));
    } else if (c.phase == Phase::Reading && c.reader.started()) {
      log_line("a request frame did not arrive in time");
      reply(c, error_reply("the request did not arrive within 30 seconds"));
    } else {
      close(fd);
    }
  }
}

// Returns the epoll timeout: -1 when nothing is due, 0 when something is overdue, otherwise the
// milliseconds rounded up. For example, 2.3 ms gives 3.
int EventLoop::next_timeout(SteadyClock::time_point now) const {
  std::optional<SteadyClock::time_point> next;
  for (const auto& [fd, c] : connections_) {
    std::optional<SteadyClock::time_point> t;
    if (c->phase == Phase::Held) {
      t = c->hold_deadline;
    } else {
      t = c->deadline;
    }
    if (t && (!next || *t < *next)) next = t;
  }
  // The next network poll counts as a deadline, so polling happens even with no connections.
  if (network_ != nullptr && (!next || next_poll_ < *next)) next = next_poll_;
  if (!next) return -1;
  if (*next <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  // Waits at most 60 seconds.
  return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
}

void EventLoop::shut_down() {
  // Closing the listener first stops new connections during shutdown.
  socket_->close();
  std::vector<int> drop;
  for (const auto& [fd, c] : connections_) {
    if (c->phase != Phase::Writing) drop.push_back(fd);
  }
  for (int fd : drop) connections_.erase(fd);
  // Replies already being written get a short grace to drain, in real time:
  // this wait is the loop's last, and nothing advances a handed-in clock now.
  const auto until = SteadyClock::now() + kShutdownGrace;
  std::array<epoll_event, 64> events{};
  while (!connections_.empty()) {
    const auto now = SteadyClock::now();
    if (now >= until) break;
    const int wait =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), wait);
    // An interrupted wait tries again; other errors end the drain.
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      auto it = connections_.find(events[static_cast<std::size_t>(i)].data.fd);
      // Only writing connections remain, so each event moves a reply forward.
      if (it != connections_.end()) on_writable(*it->second);
    }
  }
  // Whatever has not drained by the grace period is closed.
  connections_.clear();
}

Result<void> EventLoop::run() {
  for (;;) {
    auto going = turn(std::nullopt);
    // The loop stops with an error only when epoll_wait fails; a signal ends it normally.
    if (!going) return tl::unexpected(going.error());
    if (!*going) return {};
  }
}

// Returns false after a stop signal. at_most lets a caller bound a single wait.
Result<bool> EventLoop::turn(std::optional<std::chrono::milliseconds> at_most) {
  std::array<epoll_event, 128> events{};
  int timeout = next_timeout(now_());
  if (at_most) {
    // With at_most of 100 ms and nothing due, the wait is 100 ms. If a deadline is 20 ms away, it
    // is 20 ms.
    const auto limit = static_cast<int>(std::clamp<std::int64_t>(at_most->count(), 0, 60'000));
    timeout = timeout < 0 ? limit : std::min(timeout, limit);
  }
  int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout);
  if (n < 0) {
    // An interrupted wait returns before the poll and expiry steps; the next turn does them.
    if (errno == EINTR) return true;
    return fail("epoll_wait: " + system_text(errno));
  }
  for (int i = 0; i < n; ++i) {
    const epoll_event& ev = events[static_cast<std::size_t>(i)];
    const int fd = ev.data.fd;
    if (fd == signals_.get()) {
      signalfd_siginfo info{};
      // A short read is ignored, and the loop keeps going.
      if (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        log_line(std::string("stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
        shut_down();
        return false;
      }
      continue;
    }
    if (fd == socket_->fd()) {
      accept_all();
      continue;
    }
    if (network_ != nullptr && fd == network_->wake_fd()) {
      // Absorbs only when drain_wakes reports true.
      if (network_->drain_wakes()) absorb_network();
      continue;
    }
    auto it = connections_.find(fd);
    // The descriptor may belong to a connection closed earlier in the same batch.
    if (it == connections_.end()) continue;
    Connection& c = *it->second;
    switch (c.phase) {
      case Phase::Reading:
        on_readable(c);
        break;
      case Phase::Held:
        // A held connection watches only for hang-ups, and closing drops its held request.
        if (ev.events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) close(fd);
        break;
      case Phase::Writing:
        on_writable(c);
        break;
    }
  }
  // Polling and expiry run after every wait, whether it was woken by events or by the timeout.
  const auto now = now_();
  poll_network(now);
  expire(now);
  return true;
}

}  // namespace tovanel::service
