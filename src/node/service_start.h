// Making sure that exactly one genuine, compatible service answers on a
// profile's socket: a good running service is left alone, a service of
// another build is stopped and replaced, and the installed executable is
// launched when nothing answers. Launches are serialised across processes
// and threads by an exclusive lock on "<resolved profile>.launch.lock".
//
// Nothing is kept between calls. A failure never stops or kills a service:
// a foreign process on the socket is left running, and a launched child
// that did not become ready is left to exit by itself (its handle goes to
// the caller, who collects it).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "node/ipc/error.h"
#include "node/launched_service.h"
#include "node/service_process.h"

namespace tovanel::node::service_start {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kReadyTimeLimit{10};
inline constexpr std::chrono::seconds kStopTimeLimit{3};
inline constexpr std::string_view kReadyLine = "{\"ready\":true}\n";

inline constexpr const char* kInstallationIncomplete =
    "The Tovanel installation is incomplete. Reinstall Tovanel.";
inline constexpr const char* kAlreadyStarting =
    "Tovanel is already starting for this profile. Reopen the app when that launch finishes.";
inline constexpr const char* kExitedBeforeEndpoint =
    "Tovanel exited before its local endpoint became available.";

enum class ProbeState : unsigned char {
  // A service of the installed build answers and passed the protocol check.
  Ready,
  // Nothing usable listens (no socket file, refused, or the connection broke).
  Absent,
  // A separate service process of another build answers; `peer` names it.
  Replace,
};

struct Probe {
  ProbeState state = ProbeState::Absent;
  // Set for Replace; for Ready too when the peer was identified (an
  // installed executable was there to compare it with).
  std::optional<service_process::Peer> peer;
};

// Probes the profile's socket. When `executable` exists, the answering
// process's build id is compared with it; a process of another build must be
// a separate "tovanel-service" to be replaced, and its refusal fails the
// probe. Without an installed executable only the protocol check decides.
[[nodiscard]] ipc::Result<Probe> endpoint(const std::filesystem::path& profile,
                                          const std::filesystem::path& executable);

// What ensure did.
struct Ensured {
  // Fails with the message to show: the testing profile's,
  // kInstallationIncomplete, kAlreadyStarting, the replacement's, "Tovanel
  // could not start: <cause>. Reopen the app to retry; your local data is
  // retained.", kExitedBeforeEndpoint, or the system's.
  ipc::Result<void> outcome;
  // The child this call launched, also when the launch then failed (no
  // readiness, exited before its endpoint answered), so that the caller can
  // collect it; nothing when a good service already ran or another launcher
  // started it.
  std::optional<LaunchedService> launched;
  // On success, the process found ready when it was identified by its
  // process and build (see Probe), for a caller that remembers it between
  // calls (KnownService).
  std::optional<service_process::Peer> ready;
};

// Ensures the service for `profile`, launching `executable` when needed.
[[nodiscard]] Ensured ensure(const std::filesystem::path& profile,
                             const std::filesystem::path& executable);

// Reads the launched service's readiness line from `channel` before
// `deadline`. Failures: "service readiness deadline expired", "service exited
// before readiness", "invalid local service readiness result", or the
// system's message (a receive that reaches its time limit included).
[[nodiscard]] ipc::Result<void> read_ready(int channel, Clock::time_point deadline);

// "<resolved profile>.launch.lock".
[[nodiscard]] std::filesystem::path launch_lock_path(const std::filesystem::path& resolved_profile);

// The profile path as given with its extension replaced by "service.log"
// (a last component without one gets ".service.log"): app.tovanel.halvenreach
// gives app.tovanel.service.log beside it. Trailing separators are ignored;
// a profile whose last component is "." or ".." uses `resolved_profile`, so
// that the log is always a file beside the profile, never inside it.
[[nodiscard]] std::filesystem::path service_log_path(const std::filesystem::path& profile,
                                                     const std::filesystem::path& resolved_profile);

}  // namespace tovanel::node::service_start

namespace tovanel::node {

// The desktop's start of the service: ensures the service for `profile` from
// the "tovanel-service" file beside this program's executable. A launched
// child runs on by itself and is collected by a waiting thread when it
// exits. Returns the failure's text.
[[nodiscard]] tl::expected<void, std::string> start_local_service(
    const std::filesystem::path& profile);

}  // namespace tovanel::node
