/*
 * Keeps a connection that LISTENs on the network database's channel behind one epoll descriptor,
 * and drives its reconnection as a small state machine in phase_. open() connects and subscribes
 * through PostgresConnection, then puts the retry timer and the socket into the epoll set. After
 * that, each drain() first consumes any timer expiry and then acts on phase_: it reads
 * notifications while Listening, takes one connection step while Connecting or Subscribing, or
 * starts a new attempt once Waiting's timer fires. watched_ records which socket is in the set, so
 * each re-registration removes the old one first.
 */
#include "service/network/postgresql/postgres_wake.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "service/base/service_log.h"

namespace tovanel::service {

namespace {

// Turns an errno value into its message; callers pass errno straight after the failing call,
// before anything else can overwrite it.
std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

}  // namespace

PostgresWake::PostgresWake(std::string channel, std::unique_ptr<PostgresConnection> conn,
                           node::ipc::UniqueFd epoll, node::ipc::UniqueFd timer)
    : channel_(std::move(channel)),
      conn_(std::move(conn)),
      epoll_(std::move(epoll)),
      timer_(std::move(timer)) {}

PostgresWake::~PostgresWake() = default;

Result<std::unique_ptr<PostgresWake>> PostgresWake::open(const std::string& uri,
                                                         std::string_view channel) {
  auto conn = PostgresConnection::open(uri);
  if (!conn) return tl::unexpected(conn.error());
  if (auto r = (*conn)->listen(channel); !r) return tl::unexpected(r.error());
  // The epoll set and the timer are created only once here, and they outlive every connection the
  // object later replaces.
  node::ipc::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) return fail("epoll: " + system_text(errno));
  node::ipc::UniqueFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer.valid()) return fail("timerfd: " + system_text(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = timer.get();
  if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, timer.get(), &ev) != 0) {
    return fail("epoll: " + system_text(errno));
  }
  std::unique_ptr<PostgresWake> wake(
      new PostgresWake(std::string(channel), std::move(*conn), std::move(epoll), std::move(timer)));
  // phase_ starts as Listening, and the socket is watched for reads because the LISTEN above
  // already succeeded.
  if (!wake->watch_socket(EPOLLIN)) return fail("epoll: " + system_text(errno));
  return wake;
}

// Replaces whatever socket is in the set with the connection's current one. It fails when the
// connection has no socket (fd < 0) or epoll refuses it, and in both cases the set is left empty.
bool PostgresWake::watch_socket(std::uint32_t events) {
  unwatch();
  const int fd = conn_->socket();
  if (fd < 0) return false;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  watched_ = fd;
  return true;
}

void PostgresWake::unwatch() {
  if (watched_ < 0) return;
  // The old socket may already be closed (it then left the set itself).
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, watched_, nullptr);
  watched_ = -1;
}

// A zero `after` leaves it_value at zero, which disarms the timer instead of arming it.
void PostgresWake::arm(std::chrono::seconds after) {
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(after.count());
  ::timerfd_settime(timer_.get(), 0, &spec, nullptr);
}

void PostgresWake::retry_later(const std::string& why) {
  log_line("network wake-ups: " + why + " (retrying)");
  // Removing the socket keeps a dead or half-open connection from waking the loop while the timer
  // waits; only the timer can then make fd() readable.
  unwatch();
  phase_ = Phase::Waiting;
  arm(kWakeRetryDelay);
}

void PostgresWake::begin_connect() {
  // The old socket leaves the set before start_connect, which may replace it. The limit armed here
  // covers both the connect and the LISTEN, because Subscribing does not re-arm it.
  unwatch();
  auto wait = conn_->start_connect();
  if (!wait) return retry_later(wait.error());
  phase_ = Phase::Connecting;
  arm(kWakeConnectLimit);
  if (!watch_socket(EPOLLOUT)) retry_later("epoll: " + system_text(errno));
}

// Each call answers one readiness of the socket. For example, if continue_connect reports
// Readable, the socket is re-registered for EPOLLIN and the call returns false. The next readable
// event calls this again, until the result is Connected and the LISTEN is sent.
bool PostgresWake::proceed() {
  using Wait = PostgresConnection::ConnectWait;
  if (phase_ == Phase::Connecting) {
    auto wait = conn_->continue_connect();
    if (!wait) {
      retry_later(wait.error());
      return false;
    }
    if (*wait != Wait::Connected) {
      if (!watch_socket(*wait == Wait::Readable ? EPOLLIN : EPOLLOUT)) {
        retry_later("epoll: " + system_text(errno));
      }
      return false;
    }
    if (auto r = conn_->send_listen(channel_); !r) {
      retry_later(r.error());
      return false;
    }
    // Once the LISTEN is sent, success is learned only from the server's answer, so the socket is
    // watched for reads.
    phase_ = Phase::Subscribing;
    if (!watch_socket(EPOLLIN)) retry_later("epoll: " + system_text(errno));
    return false;
  }
  auto answered = conn_->listen_answered();
  if (!answered) {
    retry_later(answered.error());
    return false;
  }
  // The answer has not arrived yet; the next readable event tries again.
  if (!*answered) return false;
  phase_ = Phase::Listening;
  arm(std::chrono::seconds{0});  // disarms the attempt's limit
  log_line("network wake-ups: connected again");
  return true;
}

bool PostgresWake::read_notifications() {
  bool lost = false;
  bool any = false;
  // A server that ends the connection sends its reason first and closes
  // after: read until nothing more is waiting, so the close is seen now.
  for (int round = 0; round < 8 && !lost; ++round) {
    // Reads at most 8 rounds: each round consumes what arrived, and a zero-timeout poll then
    // checks whether more is already waiting, without blocking the loop.
    any = conn_->consume_notifications(lost) || any;
    pollfd p{conn_->socket(), POLLIN, 0};
    if (lost || ::poll(&p, 1, 0) != 1) break;
  }
  // If the connection is still up, the result reports only whether a notification actually
  // arrived.
  if (!lost) return any;
  log_line("network wake-ups: the connection was lost");
  begin_connect();
  // A notification may have been lost with the connection.
  return true;
}

bool PostgresWake::drain() {
  std::uint64_t expirations = 0;
  // The timer is non-blocking, so the read fails unless the timer expired. Reading it also clears
  // its readiness, so the epoll set does not stay readable for it.
  const bool timer_due = ::read(timer_.get(), &expirations, sizeof expirations) > 0;
  switch (phase_) {
    // The timer is disarmed while Listening, so only the socket matters here.
    case Phase::Listening:
      return read_notifications();
    case Phase::Waiting:
      if (timer_due) begin_connect();
      return false;
    case Phase::Connecting:
    case Phase::Subscribing:
      // A timer expiry here means kWakeConnectLimit passed since begin_connect without reaching
      // Listening.
      if (timer_due) {
        retry_later("no connection within " + std::to_string(kWakeConnectLimit.count()) +
                    " seconds");
        return false;
      }
      // Otherwise the socket became ready, so the connection moves one step on.
      return proceed();
  }
  return false;
}

}  // namespace tovanel::service
