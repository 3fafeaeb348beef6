// The service a long-running caller has made sure of, remembered so that a
// later call needs only a look at the process behind its own connection
// instead of a full service_start::ensure (a handshake on a connection of
// its own, the running and the installed executables read and compared).
//
// What is remembered cannot have changed while it is reused: the service is
// one process instance, held by a pidfd, and a pid names no other process
// while that one lives; build ids come from a BuildIdCache keyed by file
// identity. Everything that can change is looked at again on every call, on
// the connection that carries the request:
// - the peer's account (another user's process on the socket),
// - the peer's process id, and that the remembered process has not exited
//   (a service replaced, or gone and its socket file left behind),
// - the build id of the file the peer runs and of the installed executable,
//   by their identities (another build installed, or the peer now running
//   another program).
// When any of these differ, or no connection is made, connect() gives
// nothing and forgets: the caller runs ensure, which launches, replaces or
// refuses exactly as it does on a first call, and remembers what it found.
#pragma once

#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>

#include "node/build_id_cache.h"
#include "node/ipc/unique_fd.h"
#include "node/service_process.h"

namespace tovanel::node {

class KnownService {
 public:
  // A blocking connection to `profile`'s socket whose peer runs under this
  // process's effective user id and is the process remembered for this
  // profile and installed `executable`, still running a file of the
  // installed build; nothing otherwise (see above). Runs the testing-profile
  // guard first, as ensure does (its failure also gives nothing, for ensure
  // to report).
  [[nodiscard]] std::optional<ipc::UniqueFd> connect(const std::filesystem::path& profile,
                                                     const std::filesystem::path& executable);

  // Remembers `peer`, which service_start::ensure has just found ready for
  // `profile` with `executable` installed.
  void remember(const std::filesystem::path& profile, const std::filesystem::path& executable,
                service_process::Peer peer);

  void forget() { peer_.reset(); }

  [[nodiscard]] bool remembers() const { return peer_.has_value(); }
  [[nodiscard]] const BuildIdCache& build_ids() const { return build_ids_; }

 private:
  // Whether the process behind `socket` is the remembered one, running the
  // installed build.
  [[nodiscard]] bool is_remembered_peer(int socket);

  std::filesystem::path profile_;
  std::filesystem::path executable_;
  std::optional<service_process::Peer> peer_;
  // Worked out once for the remembered profile and process.
  sockaddr_un address_{};
  std::filesystem::path marker_;
  std::filesystem::path running_;  // the process's executable link in /proc
  BuildIdCache build_ids_;
};

}  // namespace tovanel::node
