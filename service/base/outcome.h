// What a request handler produces: the reply's JSON text, or a failure whose
// message is sent to the client as {"error":"<message>"} and shown to the
// user unchanged.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovanel::service {

template <class T>
using Result = tl::expected<T, std::string>;

// A complete reply (compact JSON) or a failure message.
using Outcome = Result<std::string>;

[[nodiscard]] inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected(std::move(message));
}
[[nodiscard]] inline tl::unexpected<std::string> fail(std::string_view message) {
  return tl::unexpected(std::string(message));
}
[[nodiscard]] inline tl::unexpected<std::string> fail(const char* message) {
  return tl::unexpected(std::string(message));
}

// A stored row that this service could not have written: the profile's or
// the network's file was changed behind its back.
inline constexpr std::string_view kCorruptStore = "corrupt Halvenreach store";

// {"error":"<message>"}, compact.
[[nodiscard]] std::string error_reply(std::string_view message);

}  // namespace tovanel::service
