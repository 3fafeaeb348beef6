/*
 * Keeps one running program per profile over a Unix-domain socket. claim() holds an exclusive lock
 * on a sibling ".lock" file and tries to connect. If a listener answers, forward() sends a token
 * message and a links message, then waits for a one-byte acknowledgement. If nobody answers,
 * claim() removes a stale socket file and binds a nonblocking listener. After start(), the
 * returned SingleInstance accepts peers from the Qt loop in accept_all, reads each in read_from as
 * data arrives, and passes each Connection to drop when it completes, fails or its timer fires.
 */
#include "desktop/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tovanel::desktop {

namespace {

// The longest token message: a count of one, the token's length and bytes.
constexpr std::size_t kMaxTokenMessageBytes = 4 + 4 + kMaxActivationTokenBytes;

// Joins a description with strerror's text for `error`, giving "what: reason".
std::string system_message(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  // -1 means no descriptor, so reset() and the destructor then close nothing.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes its own descriptor first, then takes the other's and leaves the other at -1, so exactly
  // one object closes it; the self check stops it from closing the descriptor it is about to keep.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  // Gives up ownership, so the caller must close the returned descriptor.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Xors each byte, read as unsigned so bytes above 0x7f are not sign-extended, then multiplies;
// equal path strings always give equal names.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Fills from the right, four bits per digit, so the result is always 16 lowercase digits with
// leading zeros: 0x1f gives "000000000000001f".
std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

// The whole address is zeroed and the length must stay strictly below sun_path, so the final zero
// byte is left as the terminator; a path exactly as long as sun_path is refused.
bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

// Fails closed: a failed getsockopt or a short answer counts as a different user.
bool same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::getuid();
}

// Hands the token and links to the instance on `fd` and waits for its
// acknowledgement.
tl::expected<void, std::string> forward(int fd, std::span<const std::string> links,
                                        std::string_view activation_token) {
  // Checked before anything is sent, so links never reach a listener run by another uid.
  if (!same_user(fd)) return tl::unexpected(std::string("Tovanel is running for another user"));
  // The timeout is split for timeval: 5000 ms gives 5 s and 0 µs. Both directions get it, so a
  // running instance that never reads or never answers makes send or recv fail instead of hanging
  // claim().
  const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(kForwardTimeout);
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
  limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::vector<std::string> token;
  // An invalid or empty token still sends a first message, one with no entries, because the server
  // always reads two messages.
  if (valid_activation_token(activation_token)) token.emplace_back(activation_token);
  // Both messages go out as one byte stream; the server splits them by parsing the first.
  const std::string message = encode_forwarded_links(token) + encode_forwarded_links(links);
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE that would end
    // the program.
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return tl::unexpected(system_message("Could not hand links to the running Tovanel", errno));
    sent += static_cast<std::size_t>(n);
  }
  unsigned char ack = 0;
  ssize_t n = 0;
  do {
    n = ::recv(fd, &ack, 1, 0);
  } while (n < 0 && errno == EINTR);
  // End of stream (n == 0), a receive timeout and any byte other than kAck all count as not
  // accepted.
  if (n != 1 || ack != kAck) {
    return tl::unexpected(std::string("The running Tovanel did not accept the links"));
  }
  return {};
}

}  // namespace

// The descriptor is owned here. The notifier and timer are children of the SingleInstance and are
// deleted later by drop(). Two readers parse the two wire messages in turn.
struct SingleInstance::Connection {
  Fd fd;
  QSocketNotifier* notifier = nullptr;
  QTimer* timer = nullptr;
  // The first message: the activation token, if any, and its bytes so far.
  ForwardedLinksReader token;
  // Bytes fed to `token` so far, capped at kMaxTokenMessageBytes (4 + 4 + 1024 = 1032), so a first
  // message that never completes cannot take the whole stream.
  std::size_t token_bytes = 0;
  ForwardedLinksReader reader;
};

// Accepts 1 to 1024 bytes from space to tilde: "a b" passes, while a tab, a newline or 1025 bytes
// fail.
bool valid_activation_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxActivationTokenBytes) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

std::string activation_token_from(std::optional<std::string_view> xdg_activation_token,
                                  std::optional<std::string_view> desktop_startup_id) {
  // XDG_ACTIVATION_TOKEN wins. When it is unset or invalid, DESKTOP_STARTUP_ID is tried next.
  for (const auto& candidate : {xdg_activation_token, desktop_startup_id}) {
    if (candidate && valid_activation_token(*candidate)) return std::string(*candidate);
  }
  return {};
}

std::string launch_activation_token() {
  // Unset and set-but-empty are kept apart here, but an empty value is rejected later by
  // valid_activation_token anyway.
  auto variable = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  return activation_token_from(variable("XDG_ACTIVATION_TOKEN"), variable("DESKTOP_STARTUP_ID"));
}

tl::expected<std::filesystem::path, std::string> instance_socket_path(
    const std::filesystem::path& profile, const std::optional<std::string>& runtime_dir,
    const std::filesystem::path& temp_root, unsigned uid) {
  std::error_code error;
  // weakly_canonical resolves the parts that exist and does not need the profile itself to exist.
  // When it fails, an absolute, lexically normalised path is used, so "p/../q" and "q" still hash
  // alike.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(profile, error);
  if (error) resolved = std::filesystem::absolute(profile, error).lexically_normal();

  std::filesystem::path directory;
  // A relative or empty XDG_RUNTIME_DIR is ignored in favour of the private fallback directory.
  if (runtime_dir && !runtime_dir->empty() && std::filesystem::path(*runtime_dir).is_absolute()) {
    directory = *runtime_dir;
  } else {
    // A private directory of our own: made 0700, and used only while it is
    // a real directory of this user that nobody else may enter.
    directory = temp_root / ("tovanel-" + std::to_string(uid));
    // EEXIST is fine: the lstat checks below decide whether an existing entry may be used.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      return tl::unexpected(system_message("Cannot create " + directory.string(), errno));
    }
    struct stat info {};
    // lstat rather than stat, so a symlink at this name is seen as a non-directory and refused.
    if (::lstat(directory.c_str(), &info) != 0) {
      return tl::unexpected(system_message("Cannot inspect " + directory.string(), errno));
    }
    // Any group or other permission bit refuses the directory: mode 0755 fails, 0700 passes. So do
    // another owner and a non-directory.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
      return tl::unexpected("Unsafe instance directory " + directory.string());
    }
  }
  // The name comes from the 16-digit hash of the resolved path, so every spelling of one profile
  // maps to one socket.
  std::filesystem::path path = directory / ("tovanel-" + hex(fnv1a(resolved.native())) + ".sock");
  sockaddr_un address{};
  // Checked here so the length error comes from the path lookup; claim() checks again for paths
  // given directly.
  if (!fill_address(path, address)) {
    return tl::unexpected("Instance socket path is too long: " + path.string());
  }
  return path;
}

tl::expected<std::filesystem::path, std::string> instance_socket_path(
    const std::filesystem::path& profile) {
  std::optional<std::string> runtime_dir;
  if (const char* value = std::getenv("XDG_RUNTIME_DIR")) runtime_dir = value;
  return instance_socket_path(profile, runtime_dir, "/tmp", ::getuid());
}

tl::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(
    const std::filesystem::path& socket_path, std::span<const std::string> links,
    std::string_view activation_token) {
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) {
    return tl::unexpected("Instance socket path is too long: " + socket_path.string());
  }

  // Held while we look and bind, so that two programs started together
  // never both listen.
  std::filesystem::path lock_path = socket_path;
  // "tovanel-<hash>.sock" becomes "tovanel-<hash>.lock", in the same directory.
  lock_path.replace_extension(".lock");
  // O_NOFOLLOW refuses a symlink placed at the lock name. The flock lasts until `lock` closes when
  // claim() returns, so it covers connect, unlink, bind and listen.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0)
    return tl::unexpected(system_message("Cannot open " + lock_path.string(), errno));
  // Blocks while another program is claiming; interrupted waits are retried.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return tl::unexpected(system_message("Cannot lock " + lock_path.string(), errno));
  }

  {
    // The client socket lives in its own block, so it is closed before the server socket is made.
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return tl::unexpected(system_message("Cannot create a socket", errno));
    int result = 0;
    do {
      result = ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    // A listener answered, so an instance runs: the links are forwarded, and success returns null
    // so the caller exits.
    if (result == 0) {
      auto forwarded = forward(client.get(), links, activation_token);
      if (!forwarded) return tl::unexpected(forwarded.error());
      return std::unique_ptr<SingleInstance>();
    }
    // The file exists but nobody listens. Only a socket file is removed. When lstat fails, unlink
    // runs anyway and tolerates ENOENT.
    if (errno == ECONNREFUSED) {
      // Nobody answers: a file left by an instance that ended abruptly.
      struct stat info {};
      if (::lstat(socket_path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) {
        return tl::unexpected(socket_path.string() + " is not a socket");
      }
      if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
        return tl::unexpected(system_message("Cannot replace " + socket_path.string(), errno));
      }
    } else if (errno != ENOENT) {
      return tl::unexpected(system_message("Cannot reach " + socket_path.string(), errno));
    }
  }

  // Nonblocking, so accept4 in accept_all() ends with EAGAIN instead of blocking the UI loop.
  Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (server.get() < 0) return tl::unexpected(system_message("Cannot create a socket", errno));
  if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return tl::unexpected(system_message("Cannot listen on " + socket_path.string(), errno));
  }
  ::chmod(socket_path.c_str(), 0600);
  // Backlog of 16. errno is saved before unlink can change it, and the socket file just made is
  // removed so it does not look stale.
  if (::listen(server.get(), 16) != 0) {
    const int error = errno;
    ::unlink(socket_path.c_str());
    return tl::unexpected(system_message("Cannot listen on " + socket_path.string(), error));
  }
  // Ownership of the listening descriptor moves into the instance; the lock is released as `lock`
  // goes out of scope.
  return std::unique_ptr<SingleInstance>(new SingleInstance(socket_path, server.release()));
}

// Records the inode of the file just bound. When stat fails, inode_ stays 0 and the destructor
// leaves the file in place.
SingleInstance::SingleInstance(std::filesystem::path path, int fd)
    : path_(std::move(path)), fd_(fd) {
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0) inode_ = info.st_ino;
}

SingleInstance::~SingleInstance() {
  // Notifiers go before their descriptors.
  for (auto& connection : connections_) {
    delete connection->notifier;
    connection->fd.reset();
  }
  delete accept_notifier_;
  if (fd_ >= 0) ::close(fd_);
  // Another instance may have replaced our file since; leave theirs alone.
  struct stat info {};
  // The file is removed only while its inode is still the one recorded at bind.
  if (inode_ != 0 && ::stat(path_.c_str(), &info) == 0 && info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

void SingleInstance::start(LinksCallback on_links, RaiseCallback on_raise) {
  // A second call is ignored, keeping the first callbacks.
  if (accept_notifier_ != nullptr) return;
  on_links_ = std::move(on_links);
  on_raise_ = std::move(on_raise);
  accept_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(accept_notifier_, &QSocketNotifier::activated, this, [this] { accept_all(); });
}

void SingleInstance::accept_all() {
  // Loops until accept4 fails, so every connection waiting at this wake is taken.
  for (;;) {
    Fd fd(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: all taken; anything else: try again at the next wake
    }
    // `continue` lets `fd` leave scope, closing the peer without a reply: another user, or
    // kMaxPendingConnections (8) already being read.
    if (!same_user(fd.get()) || connections_.size() >= kMaxPendingConnections) continue;
    auto connection = std::make_unique<Connection>();
    // The lambdas capture this raw pointer. It stays valid while the unique_ptr sits in
    // connections_, and drop() disables the notifier and stops the timer before removing it.
    Connection* raw = connection.get();
    raw->fd = Fd(fd.release());
    raw->notifier = new QSocketNotifier(raw->fd.get(), QSocketNotifier::Read, this);
    connect(raw->notifier, &QSocketNotifier::activated, this, [this, raw] { read_from(*raw); });
    raw->timer = new QTimer(this);
    raw->timer->setSingleShot(true);
    connect(raw->timer, &QTimer::timeout, this, [this, raw] { drop(*raw); });
    // Single shot: the whole exchange must finish within kForwardTimeout (5 s), or drop() closes
    // it without an acknowledgement.
    raw->timer->start(kForwardTimeout);
    connections_.push_back(std::move(connection));
  }
}

void SingleInstance::read_from(Connection& connection) {
  std::array<char, 16 * 1024> buffer{};
  for (;;) {
    // Reads until EAGAIN, so one notifier wake handles everything buffered.
    const ssize_t n = ::read(connection.fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Nothing more for now; the connection stays for the next wake.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;  // closed or failed before the message was whole
    std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    // The token message is small: it is fed a byte at a time so that the
    // links message that follows it in the same read starts where it ends.
    while (!bytes.empty() && connection.token.state() == ForwardedLinksReader::State::More &&
           connection.token_bytes < kMaxTokenMessageBytes) {
      connection.token.feed(bytes.substr(0, 1));
      bytes.remove_prefix(1);
      ++connection.token_bytes;
    }
    // Bytes left while the token message is unfinished means the 1032-byte cap was hit, so the
    // connection is refused.
    if (connection.token.state() != ForwardedLinksReader::State::Complete && !bytes.empty()) break;
    if (connection.token.state() == ForwardedLinksReader::State::Refused) break;
    // Every byte went to the token; the next read brings the links.
    if (bytes.empty()) continue;
    const auto state = connection.reader.feed(bytes);
    if (state == ForwardedLinksReader::State::Refused) break;
    if (state == ForwardedLinksReader::State::Complete) {
      std::vector<std::string> token = connection.token.take();
      // More than one token, or a token that fails valid_activation_token, refuses the message
      // without an acknowledgement.
      if (token.size() > 1 || (token.size() == 1 && !valid_activation_token(token[0]))) break;
      // The client sends nothing after its message, so a complete message
      // is answered at once; the acknowledgement is one byte on a fresh
      // socket and never blocks.
      const unsigned char ack = kAck;
      (void)::send(connection.fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // Links and token are moved out first, because drop() destroys `connection`. The callbacks
      // then run on local copies, and on_raise_ runs even when no links came.
      std::vector<std::string> links = connection.reader.take();
      drop(connection);
      if (!links.empty() && on_links_) on_links_(std::move(links));
      if (on_raise_) on_raise_(token.empty() ? std::string() : std::move(token[0]));
      return;
    }
  }
  // Every `break` path ends here: closed without an acknowledgement, nothing delivered.
  drop(connection);
}

void SingleInstance::drop(Connection& connection) {
  // The notifier and timer may be the senders of the signal being handled.
  connection.notifier->setEnabled(false);
  connection.notifier->deleteLater();
  connection.timer->stop();
  connection.timer->deleteLater();
  // Erasing destroys the Connection, whose Fd closes the socket.
  std::erase_if(connections_, [&](const auto& held) { return held.get() == &connection; });
}

}  // namespace tovanel::desktop
