// The service's single thread: accepts connections, reads one request frame
// from each, runs it through the dispatcher, writes one reply frame and
// closes the connection.
//
// Everything is non-blocking on one epoll set, so a held request (a change
// wait or a waiting log read) costs one descriptor and a few hundred bytes,
// not a thread. Held requests are handled again after every committed change,
// this service's own or (through the network watch) another service's that
// concerns it.
//
// Limits: a request frame must arrive within 30 seconds of the connection,
// a reply must drain within 30 seconds, at most kMaxConnections are open
// at once (further clients wait in the listen backlog), and at most
// kMaxBufferedBytes of request frames are held at once. Connections from
// another user id are closed before anything is read.
//
// Termination: SIGTERM or SIGINT (which the caller must have blocked, so that
// they arrive through the loop) stops accepting, closes held and unfinished
// connections, gives replies being written a short grace, and returns.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "node/ipc/unique_fd.h"
#include "node/request.h"
#include "service/network/network.h"
#include "service/server/dispatcher.h"
#include "service/server/frame_reader.h"
#include "service/server/service_socket.h"

namespace tovanel::service {

inline constexpr std::size_t kMaxConnections = 4096;
// Request bytes held across all connections at once. Each connection may
// send a frame of up to 4 MiB, so without this bound the open connections
// could make the service hold 16 GiB; a request that would go past it is
// refused with kBusyText while the others finish.
inline constexpr std::size_t kMaxBufferedBytes = std::size_t{64} << 20;
inline constexpr std::string_view kBusyText =
    "the service is receiving too many large requests at once; try again";
inline constexpr std::chrono::seconds kRequestTimeLimit{30};
inline constexpr std::chrono::seconds kReplyTimeLimit{30};
inline constexpr std::chrono::milliseconds kShutdownGrace{1000};
// How often the network's change log is read even when no wake arrived: a
// wake lost on the way (a replaced wake file, a dropped notification) then
// delays a notice by this much at most instead of until the next change.
inline constexpr std::chrono::milliseconds kNetworkPollInterval{30'000};

// Where the loop reads the time for its deadlines: the steady clock in the
// program; a test hands in a clock it advances itself, so that it can pass a
// deadline without waiting for it. Held requests get their deadlines from the
// steady clock, so a handed-in clock should not run behind it.
using TimeSource = std::function<SteadyClock::time_point()>;

class EventLoop {
 public:
  // `uid` is the only user id whose connections are served. `network`, when
  // given, is watched for other services' commits, and its change log is
  // read every `network_poll` besides; it outlives the loop. `now` gives
  // the time for connection deadlines and the network poll.
  [[nodiscard]] static Result<EventLoop> create(
      ServiceSocket& socket, Dispatcher& dispatcher, const ChangeClock& clock, uid_t uid,
      Network* network = nullptr, std::chrono::milliseconds network_poll = kNetworkPollInterval,
      TimeSource now = SteadyClock::now);

  // Runs until a termination signal; the socket is closed when it returns.
  [[nodiscard]] Result<void> run();

  // One round of run(): waits for something to happen, at most `at_most`
  // (forever when not given) and never past the next deadline, then handles
  // what is ready and every deadline that `now` has reached. False once a
  // termination signal stopped the loop (the socket is then closed); a
  // failure of the wait itself is an error.
  [[nodiscard]] Result<bool> turn(std::optional<std::chrono::milliseconds> at_most);

  // Connections accepted and not yet closed.
  [[nodiscard]] std::size_t open_connections() const { return connections_.size(); }

  EventLoop(EventLoop&&) noexcept = default;
  EventLoop& operator=(EventLoop&&) = delete;
  ~EventLoop();

 private:
  enum class Phase : unsigned char { Reading, Held, Writing };

  struct Connection {
    node::ipc::UniqueFd fd;
    FrameReader reader;
    Phase phase = Phase::Reading;
    SteadyClock::time_point deadline;
    std::optional<node::Request> held;
    std::optional<SteadyClock::time_point> hold_deadline;
    std::string hold_reply;
    std::string out;
    std::size_t sent = 0;
    std::size_t counted = 0;  // request bytes counted in buffered_
  };

  EventLoop(ServiceSocket& socket, Dispatcher& dispatcher, const ChangeClock& clock, uid_t uid,
            Network* network, TimeSource now, node::ipc::UniqueFd epoll,
            node::ipc::UniqueFd signals)
      : socket_(&socket),
        dispatcher_(&dispatcher),
        clock_(&clock),
        uid_(uid),
        network_(network),
        now_(std::move(now)),
        epoll_(std::move(epoll)),
        signals_(std::move(signals)) {}

  void accept_all();
  void on_readable(Connection& c);
  void on_writable(Connection& c);
  void apply(Connection& c, Step step, std::optional<node::Request> request);
  void reply(Connection& c, std::string json);
  void wake_held();
  void poll_network(SteadyClock::time_point now);
  void absorb_network();
  void expire(SteadyClock::time_point now);
  [[nodiscard]] int next_timeout(SteadyClock::time_point now) const;
  void watch(int fd, std::uint32_t events, bool add);
  void close(int fd);
  void set_accepting(bool on);
  void shut_down();

  ServiceSocket* socket_;
  Dispatcher* dispatcher_;
  const ChangeClock* clock_;
  uid_t uid_;
  Network* network_;
  TimeSource now_;
  node::ipc::UniqueFd epoll_;
  node::ipc::UniqueFd signals_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::uint64_t seen_sequence_ = 0;
  std::size_t buffered_ = 0;
  bool accepting_ = true;
  std::chrono::milliseconds network_poll_ = kNetworkPollInterval;
  SteadyClock::time_point next_poll_;
};

}  // namespace tovanel::service
