// Wake-ups from the network's PostgreSQL database: a connection of its own
// that LISTENs on the change log's channel, behind one descriptor that stays
// the same for the service's life (an epoll set holding the connection's
// socket and a retry timer), so the event loop registers it once although
// the connection underneath may be replaced.
//
// When the connection is lost, drain() says "look again" (a notification
// may have gone with it) and connects again without ever waiting for the
// server: each step of the connection, and the LISTEN after it, runs when
// the socket is ready, so the event loop keeps serving meanwhile. An attempt
// that fails or takes longer than kWakeConnectLimit is retried a second
// later, and drain() says "look again" once more when the connection is
// back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "node/ipc/unique_fd.h"
#include "service/base/outcome.h"
#include "service/network/postgresql/postgres_connection.h"

namespace tovanel::service {

inline constexpr std::chrono::seconds kWakeConnectLimit{10};
inline constexpr std::chrono::seconds kWakeRetryDelay{1};

class PostgresWake {
 public:
  [[nodiscard]] static Result<std::unique_ptr<PostgresWake>> open(const std::string& uri,
                                                                  std::string_view channel);

  PostgresWake(const PostgresWake&) = delete;
  PostgresWake& operator=(const PostgresWake&) = delete;
  ~PostgresWake();

  // Non-blocking and close-on-exec; readable when drain() has work.
  [[nodiscard]] int fd() const { return epoll_.get(); }
  // Reads what arrived; true when another service may have committed.
  [[nodiscard]] bool drain();

 private:
  enum class Phase : unsigned char { Listening, Connecting, Subscribing, Waiting };

  PostgresWake(std::string channel, std::unique_ptr<PostgresConnection> conn,
               node::ipc::UniqueFd epoll, node::ipc::UniqueFd timer);
  [[nodiscard]] bool watch_socket(std::uint32_t events);
  void unwatch();
  void arm(std::chrono::seconds after);
  void begin_connect();
  void retry_later(const std::string& why);
  // One step of connecting or subscribing; true once listening again.
  [[nodiscard]] bool proceed();
  [[nodiscard]] bool read_notifications();

  std::string channel_;
  std::unique_ptr<PostgresConnection> conn_;
  node::ipc::UniqueFd epoll_;
  node::ipc::UniqueFd timer_;
  int watched_ = -1;  // the socket in the epoll set, if any
  Phase phase_ = Phase::Listening;
};

}  // namespace tovanel::service
