// App names for the sessions of a status reply, read from the headers of
// the apps' bundle files and cached per build.
//
// `Names` belongs to the request worker and is used on its thread only. The
// cache holds at most 256 builds and only builds the latest reply listed, so
// a bundle header is read once per app while that app stays listed, and
// again after it was gone from a listing (or was forgotten because a run
// may have brought a new bundle for it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/document.h"

namespace tovanel::node {

// Build identifiers name bundles in the profile's `builds` directory: exactly
// 64 lowercase hexadecimal characters.
inline constexpr std::size_t kBuildIdLength = 64;
[[nodiscard]] bool is_build_id(std::string_view text);

inline constexpr std::size_t kMaxListedSessions = 256;
inline constexpr std::size_t kMaxNamedBuilds = 256;

inline constexpr std::string_view kTooManySessions =
    "Session list exceeds its 256-session display limit";
inline constexpr std::string_view kMissingBuildIdentity =
    "The background service returned a session without its build identity. Your sessions could "
    "not be loaded; your local data is retained.";
inline constexpr std::string_view kInvalidAppIdentity = "Invalid app identity";
inline constexpr std::string_view kTooManyApps =
    "Session display metadata exceeds its 256-app limit";
inline constexpr std::string_view kAppUnavailable = "App unavailable locally";

class Names {
 public:
  // Reads the display name from the bundle file at the path, or none when
  // the file is missing, unreadable or has no name.
  using HeaderReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

  // Reads real bundle files.
  Names();
  explicit Names(HeaderReader reader) : reader_(std::move(reader)) {}

  // Gives every element of the reply's `sessions` array an `app_name`
  // (replacing one it had), reading the bundle "<profile>/builds/<build>"
  // for builds not cached. Returns the error text that replaces the whole
  // reply, with the reply left as it was. A reply without a `sessions`
  // array is left alone.
  [[nodiscard]] std::optional<std::string> enrich(const std::filesystem::path& profile,
                                                  json::Document& reply);

  // Drops the cached name of `build`, so that the next listing reads it.
  void forget(std::string_view build);

  [[nodiscard]] std::size_t size() const { return cache_.size(); }

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> cache_;
  HeaderReader reader_;
};

}  // namespace tovanel::node
