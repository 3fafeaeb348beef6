#include "node/known_service.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "node/ipc/socket.h"
#include "node/testing_profile.h"

namespace tovanel::node {

namespace {

// Whether the process of `pidfd` has exited (a pidfd becomes readable then,
// a zombie included). An error counts as exited: nothing is vouched for.
bool exited(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  return ready != 0;
}

}  // namespace

void KnownService::remember(const std::filesystem::path& profile,
                            const std::filesystem::path& executable, service_process::Peer peer) {
  // ensure has just connected to this address: it fits.
  auto address = ipc::socket_address(ipc::endpoint_path(profile));
  if (!address) {
    forget();
    return;
  }
  address_ = *address;
  profile_ = profile;
  executable_ = executable;
  marker_ = profile / testing_profile::kMarkerName;
  running_ = "/proc/" + std::to_string(peer.pid()) + "/exe";
  peer_.emplace(std::move(peer));
  // Reading the installed file now, while it is known to match, spares the
  // next call that read.
  (void)build_ids_.read(executable);
}

bool KnownService::is_remembered_peer(int socket) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      length != sizeof(peer) || peer.uid != ::geteuid() || peer.pid != peer_->pid()) {
    return false;
  }
  // Only now, after the peer's pid was read: a process that still lives
  // then held that pid all along, so the peer is that very process.
  if (exited(peer_->pidfd())) return false;
  auto running = build_ids_.read(running_);
  if (!running) return false;
  auto installed = build_ids_.read(executable_);
  return installed && *installed == *running && *running == peer_->build_id();
}

std::optional<ipc::UniqueFd> KnownService::connect(const std::filesystem::path& profile,
                                                   const std::filesystem::path& executable) {
  if (!peer_) return std::nullopt;
  // The texts, not the paths' components: the same text is the same path.
  if (profile.native() != profile_.native() || executable.native() != executable_.native()) {
    forget();
    return std::nullopt;
  }
  auto credentials = testing_profile::from_environment();
  if (!credentials || !testing_profile::validate(profile, marker_, *credentials)) {
    return std::nullopt;
  }

  auto socket = ipc::open_stream_socket(ipc::Blocking::Blocking);
  if (!socket) return std::nullopt;
  if (!ipc::connect_socket(socket->get(), address_) || !is_remembered_peer(socket->get())) {
    forget();
    return std::nullopt;
  }
  return std::move(*socket);
}

}  // namespace tovanel::node
