// The service's end of "service.sock" in the profile directory.
//
// Taking the endpoint: the profile directory is created (0700) when missing;
// the profile's "service.lock" is locked for the life of the process, so two
// services of one profile never race for the socket; an existing socket
// file is replaced only after a connect to it was refused (a crashed
// service left it), while a service that answers makes this start fail.
// The socket file is created with mode 0600.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "node/ipc/unique_fd.h"
#include "service/base/outcome.h"

namespace tovanel::service {

class ServiceSocket {
 public:
  // A non-blocking, close-on-exec listening socket. Failures are messages
  // for the service log ("another tovanel-service answers on <path>", the
  // system's message with the path, ...).
  [[nodiscard]] static Result<ServiceSocket> listen(const std::filesystem::path& profile);

  ServiceSocket(ServiceSocket&&) noexcept = default;
  ServiceSocket& operator=(ServiceSocket&&) noexcept = default;
  ~ServiceSocket();

  [[nodiscard]] int fd() const { return socket_.get(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Stops listening and removes the socket file, unless another process has
  // replaced it with its own since.
  void close();

 private:
  ServiceSocket(node::ipc::UniqueFd lock, node::ipc::UniqueFd socket, std::filesystem::path path,
                dev_t dev, ino_t ino)
      : lock_(std::move(lock)),
        socket_(std::move(socket)),
        path_(std::move(path)),
        dev_(dev),
        ino_(ino) {}

  node::ipc::UniqueFd lock_;
  node::ipc::UniqueFd socket_;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace tovanel::service
