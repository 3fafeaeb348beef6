// Testing mode guard. Automated tests run the programs against a throw-away
// profile with fixed credentials; these checks make sure such credentials are
// never used with an ordinary profile, and an ordinary profile never becomes
// a testing one. Nothing here creates, changes or removes a file.
//
// Errors are message texts: the fixed texts below, the JSON decoder's
// message, the Id message, or the operating system's own message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "store/id.h"

namespace tovanel::node::testing_profile {

inline constexpr std::size_t kMaxCredentialsFile = 1024;
inline constexpr const char* kMarkerName = "testing-namespace";

// The content of the testing credentials file. The key is a credential of
// the test environment: it is read only to check its form and is never
// printed or written anywhere.
struct Credentials {
  store::Id key;
  store::Id namespace_;
};

// No credentials when TOVANEL_TESTING_CREDENTIALS is unset; an error when it
// is set without a non-empty TOVANEL_PROFILE; otherwise read(file).
[[nodiscard]] tl::expected<std::optional<Credentials>, std::string> from_environment();

// Reads and checks a credentials file: a private regular file of at most
// 1,024 bytes holding {"key": Id, "namespace": Id}, both non-zero.
[[nodiscard]] tl::expected<Credentials, std::string> read(const std::filesystem::path& file);

// Checks that `profile` may be used with (or without) `credentials`: a
// profile with a "testing-namespace" marker needs credentials of that
// namespace; credentials need such a profile or a fresh (missing or empty)
// directory.
[[nodiscard]] tl::expected<void, std::string> validate(
    const std::filesystem::path& profile, const std::optional<Credentials>& credentials);

// validate() with the marker's path given: `profile` / kMarkerName, for a
// caller that checks the same profile often.
[[nodiscard]] tl::expected<void, std::string> validate(
    const std::filesystem::path& profile, const std::filesystem::path& marker,
    const std::optional<Credentials>& credentials);

}  // namespace tovanel::node::testing_profile
