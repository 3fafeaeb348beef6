/*
 * Claims the profile's service endpoint. listen creates the profile directory, takes an exclusive
 * non-blocking flock on service.lock and keeps that descriptor in the ServiceSocket. It then
 * probes the socket path, removes the file only when a connect is refused, and binds a fresh
 * socket under a narrowed umask before listening. The socket file's device and inode are recorded
 * at the end, so close(), which the destructor also calls, unlinks only the file this process
 * created.
 */
#include "service/server/service_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "node/ipc/socket.h"

namespace tovanel::service {

namespace {

using node::ipc::UniqueFd;

std::string system_text(int code) {
  return std::error_code(code, std::system_category()).message();
}

// Errors creating parent directories are dropped here, and a missing parent then makes mkdir fail
// with its own message. EEXIST is accepted, so the stat check below catches a file of that name.
Result<void> make_profile(const std::filesystem::path& profile) {
  std::error_code ec;
  if (profile.has_parent_path()) std::filesystem::create_directories(profile.parent_path(), ec);
  if (::mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create the profile directory " + profile.string() + ": " +
                system_text(errno));
  }
  struct stat st {};
  if (::stat(profile.c_str(), &st) != 0) return fail(profile.string() + ": " + system_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(profile.string() + " is not a directory");
  return {};
}

enum class Existing : unsigned char { None, Stale };

// What is at the socket path now: nothing, or a socket nobody listens on.
// A listening service, or a file that is not a socket, is a failure.
Result<Existing> probe(const std::filesystem::path& path, const sockaddr_un& address) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at the path counts as not a socket.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Existing::None;
    return fail(path.string() + ": " + system_text(errno));
  }
  if (!S_ISSOCK(st.st_mode)) return fail(path.string() + " exists and is not a socket");
  auto s = node::ipc::open_stream_socket(node::ipc::Blocking::NonBlocking);
  if (!s) return fail(s.error().message());
  int rc = ::connect(s->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno == ECONNREFUSED) return Existing::Stale;
  // ENOENT here means the file vanished between lstat and connect.
  if (rc != 0 && errno == ENOENT) return Existing::None;
  // Connected, or the connection is pending (a full backlog): a service
  // answers there.
  if (rc == 0 || errno == EAGAIN || errno == EINPROGRESS) {
    return fail("another tovanel-service answers on " + path.string());
  }
  return fail(path.string() + ": " + system_text(errno));
}

}  // namespace

Result<ServiceSocket> ServiceSocket::listen(const std::filesystem::path& profile) {
  if (auto r = make_profile(profile); !r) return tl::unexpected(r.error());

  // The lock is taken before the probe and unlink, so only the lock holder can remove a stale
  // socket.
  const auto lock_path = profile / "service.lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return fail(lock_path.string() + ": " + system_text(errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail("another tovanel-service runs for " + profile.string());
    return fail(lock_path.string() + ": " + system_text(errno));
  }

  const auto path = node::ipc::endpoint_path(profile);
  auto address = node::ipc::socket_address(path);
  if (!address) return fail(address.error().message());
  auto existing = probe(path, *address);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing == Existing::Stale && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail("cannot remove the stale socket " + path.string() + ": " + system_text(errno));
  }

  auto socket = node::ipc::open_stream_socket(node::ipc::Blocking::NonBlocking);
  if (!socket) return fail(socket.error().message());
  // The file gets its mode from the umask at bind time; no moment with a
  // wider mode exists.
  const mode_t old_mask = ::umask(0177);
  int rc = ::bind(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  // errno is saved before the mask is restored, so the message reports bind's own failure.
  const int bind_errno = errno;
  ::umask(old_mask);
  if (rc != 0) return fail("cannot listen on " + path.string() + ": " + system_text(bind_errno));
  // chmod sets 0600 explicitly as well, whatever mode the mask produced.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(socket->get(), SOMAXCONN) != 0) {
    return fail("cannot listen on " + path.string() + ": " + system_text(errno));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(path.string() + ": " + system_text(errno));
  return ServiceSocket(std::move(lock), std::move(*socket), path, st.st_dev, st.st_ino);
}

void ServiceSocket::close() {
  if (!socket_.valid()) return;
  socket_.reset();
  struct stat st {};
  // Matching device and inode show the path still names this process's socket file. A file put
  // there by another process is kept.
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

ServiceSocket::~ServiceSocket() {
  close();
}

}  // namespace tovanel::service
