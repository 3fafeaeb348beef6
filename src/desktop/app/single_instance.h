// One running `tovanel` per profile. The first program started for a
// profile listens on a Unix-domain socket named after the profile; a
// program started later for the same profile hands its links (its
// command-line arguments: session links, web links or bare codes) to the
// running one, waits for its acknowledgement and exits, and the running one
// feeds them to its link handler and raises its main window.
//
// The socket lives in $XDG_RUNTIME_DIR when that names an absolute
// directory, else in "/tmp/tovanel-<uid>", created with mode 0700 and used
// only while it is a real directory of ours that nobody else may enter. Its
// name is "tovanel-<hash>.sock", the hash (64-bit FNV-1a, hexadecimal) of the
// resolved profile path, so two spellings of one profile meet. Claiming is
// serialised by an exclusive lock on "tovanel-<hash>.lock" beside it, so two
// programs started at once never both listen; a socket file nobody answers
// on is stale and replaced.
//
// Wire, client to server: two messages of the forwarded-links form (a
// 32-bit little-endian count, then each entry as a 32-bit little-endian
// length and its bytes). The first holds the client's activation token, or
// nothing: the token its launcher gave it (XDG_ACTIVATION_TOKEN on Wayland,
// DESKTOP_STARTUP_ID on X11), with which the running instance may bring its
// window forward where the compositor would otherwise refuse focus to a
// program the person did not just start. The second holds the links (at
// most kMaxForwardedLinks, each at most kMaxForwardedLinkBytes). Server to
// client: one byte, kAck, once the links were taken. Anything over a bound
// (more than one token, a token that is not valid_activation_token), a
// connection from another user (checked with SO_PEERCRED, both ways), or a
// message not complete within kForwardTimeout is refused whole: the
// connection is closed without an acknowledgement and nothing is delivered.
//
// A client cuts what it sends to the bounds: the first kMaxForwardedLinks
// links, each at most kMaxForwardedLinkBytes bytes. That is one byte more
// than the link handler passes on, so an over-long link still arrives as
// over-long and is reported as such.
//
// Every descriptor is close-on-exec. Threads: claim() may run before the
// application object exists; start() and everything after on the UI
// thread. The running instance never blocks: connections are read as data
// arrives.
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "desktop/shell/forwarded_links.h"

class QSocketNotifier;

namespace tovanel::desktop {

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::size_t kMaxActivationTokenBytes = 1024;
inline constexpr std::chrono::milliseconds kForwardTimeout{5000};
// Connections being read at once; more are closed at once.
inline constexpr std::size_t kMaxPendingConnections = 8;

// Where the socket for `profile` lives. `runtime_dir` is the value of
// XDG_RUNTIME_DIR (none when unset); `temp_root` is where the private
// fallback directory is made. Fails with a message when the fallback
// directory exists but is not a private directory of `uid`, or the path is
// too long for a socket address.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> instance_socket_path(
    const std::filesystem::path& profile, const std::optional<std::string>& runtime_dir,
    const std::filesystem::path& temp_root = "/tmp", unsigned uid = 0);
// The same for this process: its XDG_RUNTIME_DIR, "/tmp" and its uid.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> instance_socket_path(
    const std::filesystem::path& profile);

// Whether `token` may be handed on as an activation token: 1 to
// kMaxActivationTokenBytes printable ASCII characters (spaces included).
[[nodiscard]] bool valid_activation_token(std::string_view token);

// The activation token a launcher gave: `xdg_activation_token` (the value
// of XDG_ACTIVATION_TOKEN) when valid, else `desktop_startup_id` (that of
// DESKTOP_STARTUP_ID) when valid, else empty.
[[nodiscard]] std::string activation_token_from(
    std::optional<std::string_view> xdg_activation_token,
    std::optional<std::string_view> desktop_startup_id);
// The same for this process's environment, which it leaves as it is: a
// program that becomes the running instance lets the platform use its own
// token for its first window.
[[nodiscard]] std::string launch_activation_token();

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Becomes the running instance at `socket_path`, or hands `links` and
  // `activation_token` (empty for none; an invalid one is not sent) to the
  // one that runs there. Returns the listening instance (not yet accepting:
  // call start()), or null when the links were taken by a running instance
  // and this program should exit. Fails with a message when neither works
  // (a running instance that did not acknowledge, a socket that cannot be
  // made); the caller may then run without single-instance behaviour.
  [[nodiscard]] static tl::expected<std::unique_ptr<SingleInstance>, std::string> claim(
      const std::filesystem::path& socket_path, std::span<const std::string> links,
      std::string_view activation_token = {});

  ~SingleInstance() override;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  using LinksCallback = std::function<void(std::vector<std::string> links)>;
  // Gets the client's activation token, empty when it sent none.
  using RaiseCallback = std::function<void(std::string activation_token)>;

  // Starts accepting on the UI loop. For each forwarded message,
  // `on_links` gets its links (when there are any) and then `on_raise`
  // runs. Call once, after the application object exists.
  void start(LinksCallback on_links, RaiseCallback on_raise);

  [[nodiscard]] const std::filesystem::path& socket_path() const { return path_; }

 private:
  struct Connection;

  SingleInstance(std::filesystem::path path, int fd);
  void accept_all();
  void read_from(Connection& connection);
  void drop(Connection& connection);

  std::filesystem::path path_;
  int fd_ = -1;
  // The socket file's inode, so that only our own file is removed.
  std::uint64_t inode_ = 0;
  QSocketNotifier* accept_notifier_ = nullptr;
  std::vector<std::unique_ptr<Connection>> connections_;
  LinksCallback on_links_;
  RaiseCallback on_raise_;
};

}  // namespace tovanel::desktop
