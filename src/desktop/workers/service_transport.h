// How the request worker's requests reach the local service: one request,
// one reply. The desktop sends them over the local socket (IpcTransport);
// tests answer them in-process, so that the worker's scheduling can be
// checked without a service process.
//
// Called from the request worker thread only, one call at a time. A call
// that fails returns the failure's display text, shown to the user
// unchanged.
#pragma once

#include <string>
#include <tl/expected.hpp>

#include "json/document.h"
#include "node/request.h"

namespace tovanel::desktop {

class ServiceTransport {
 public:
  virtual ~ServiceTransport() = default;

  // The service's reply to `request`, or the text of the failure (a
  // transport failure, or the service's own `error` text).
  [[nodiscard]] virtual tl::expected<json::Document, std::string> call(
      const node::Request& request) = 0;

 protected:
  ServiceTransport() = default;
  ServiceTransport(const ServiceTransport&) = default;
  ServiceTransport& operator=(const ServiceTransport&) = default;
};

}  // namespace tovanel::desktop
