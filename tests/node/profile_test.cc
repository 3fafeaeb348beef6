/*
 * Checks how the profile and the shared network directories are chosen from environment values,
 * and how testing credentials are read, matched to a profile directory and taken from the process
 * environment. The path tests feed plain ProfileEnvironment values to resolve_profile_path and
 * resolve_network_path in tables. A fixture gives each credential test its own temporary root,
 * where files and profile directories are written with chosen permissions. The last test changes
 * the real environment, so it sets and unsets its variables itself and leaves both unset at the
 * end.
 */
#include "node/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "node/testing_profile.h"

namespace tovanel::node {
namespace {

namespace fs = std::filesystem;

// Each case lists the profile override, the XDG data directory and the home directory. A set
// override is taken as given, even when it is relative or empty. Without one, a relative XDG value
// is passed over in favour of the home directory: "relative" with home "/home/u" gives
// "/home/u/.local/share/app.tovanel.halvenreach". An empty or absent home then gives nullopt.
TEST(ProfilePath, FollowsTheEnvironment) {
  struct Case {
    ProfileEnvironment env;
    std::optional<fs::path> expected;
  } cases[] = {
      {{"rel/profile", "/xdg", "/home/u"}, fs::path("rel/profile")},
      {{"", "/xdg", "/home/u"}, fs::path("")},
      {{std::nullopt, "/xdg", "/home/u"}, fs::path("/xdg/app.tovanel.halvenreach")},
      {{std::nullopt, "relative", "/home/u"},
       fs::path("/home/u/.local/share/app.tovanel.halvenreach")},
      {{std::nullopt, std::nullopt, "/home/u"},
       fs::path("/home/u/.local/share/app.tovanel.halvenreach")},
      {{std::nullopt, std::nullopt, ""}, std::nullopt},
      {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_profile_path(c.env), c.expected);
}

// The network is shared by every profile: a chosen profile does not move it.
TEST(NetworkPath, SharedBesideTheDefaultProfile) {
  // The profile override "/p" is set in every case, yet it never shows in a result. An explicit
  // network value is kept as given. Both nullopt and "" fall back to the data directory with
  // ".network" appended, so "" with no XDG and home "/home/u" lands under .local/share.
  struct Case {
    std::optional<std::string_view> network;
    ProfileEnvironment env;
    std::optional<fs::path> expected;
  } cases[] = {
      {"rel/net", {"/p", "/xdg", "/home/u"}, fs::path("rel/net")},
      {std::nullopt, {"/p", "/xdg", "/home/u"}, fs::path("/xdg/app.tovanel.halvenreach.network")},
      {"",
       {"/p", std::nullopt, "/home/u"},
       fs::path("/home/u/.local/share/app.tovanel.halvenreach.network")},
      {std::nullopt, {"/p", std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_network_path(c.network, c.env), c.expected);
}

class TestingProfile : public testing::Test {
 protected:
  // The root joins the pid and the test name so that parallel runs and the tests in one binary
  // never share a directory. A leftover from an earlier run with the same pid is removed first.
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("tovanel-profile-test-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // chmod runs after the write and sets the exact mode, so the umask at creation does not decide
  // the permission bits the cases test.
  fs::path write(const std::string& name, const std::string& content, mode_t mode = 0600) {
    fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
    return p;
  }

  // Builds the JSON by plain concatenation without escaping, so key and ns must not hold quotes or
  // backslashes.
  static std::string credentials(const std::string& key, const std::string& ns) {
    return R"({"key":")" + key + R"(","namespace":")" + ns + R"("})";
  }

  fs::path root_;
};

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kNamespace = "fedcba9876543210fedcba9876543210";
constexpr const char* kZero = "00000000000000000000000000000000";

TEST_F(TestingProfile, ReadAcceptsOnlyPrivateSmallWellFormedFiles) {
  const std::string good = credentials(kKey, kNamespace);
  // Pads the good text with spaces to exactly 1024 bytes, the largest size accepted. The case that
  // adds one more space is refused with the private-file message.
  const std::string padded = good + std::string(1024 - good.size(), ' ');
  const char* private_file = "testing credentials must be a private file of at most 1024 bytes";
  // Group-readable (0640) and other-readable (0604) files get the same message as an oversized
  // one. JSON errors carry a position: the missing namespace is reported at column 42, the closing
  // brace of the 42-character object.
  struct Case {
    std::string content;
    mode_t mode;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {padded, 0600, nullptr},
      {padded, 0640, private_file},
      {padded, 0604, private_file},
      {padded + " ", 0600, private_file},
      {credentials(kKey, kZero), 0600, "testing key and namespace must be nonzero"},
      {credentials(kZero, kNamespace), 0600, "testing key and namespace must be nonzero"},
      {credentials("XYZ", kNamespace), 0600, "ID must contain 32 lowercase hexadecimal characters"},
      {R"({"key":"0123456789abcdef0123456789abcdef"})", 0600,
       "missing field `namespace` at line 1 column 42"},
      {"not json", 0600, "expected ident at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto got = testing_profile::read(write("credentials.json", c.content, c.mode));
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->namespace_.to_string(), kNamespace);
    } else {
      ASSERT_FALSE(got.has_value()) << c.content;
      EXPECT_EQ(got.error(), c.error) << c.content;
    }
  }
  // A directory with private permissions is still refused with the private-file message, so good
  // mode bits alone do not pass.
  fs::create_directory(root_ / "dir");
  ::chmod((root_ / "dir").c_str(), 0700);
  EXPECT_EQ(testing_profile::read(root_ / "dir").error(), private_file);
  // A missing file reports the system's ENOENT text, not the private-file message.
  EXPECT_EQ(testing_profile::read(root_ / "missing").error(), "No such file or directory");
}

TEST_F(TestingProfile, ValidateMatchesMarkersCredentialsAndFreshProfiles) {
  testing_profile::Credentials creds{*store::Id::parse(kKey), *store::Id::parse(kNamespace)};
  // A path that does not exist yet is accepted with or without credentials, and so is an empty
  // directory.
  fs::path fresh = root_ / "not-yet";
  EXPECT_TRUE(testing_profile::validate(fresh, std::nullopt));
  EXPECT_TRUE(testing_profile::validate(fresh, creds));

  fs::path empty = root_ / "empty";
  fs::create_directory(empty);
  EXPECT_TRUE(testing_profile::validate(empty, creds));

  // A directory with other content, here a store.db, counts as an ordinary profile: it is accepted
  // without credentials and refused with them.
  fs::path used = root_ / "used";
  fs::create_directory(used);
  std::ofstream(used / "store.db") << "x";
  EXPECT_TRUE(testing_profile::validate(used, std::nullopt));
  EXPECT_EQ(testing_profile::validate(used, creds).error(),
            "testing requires a fresh profile; ordinary profiles cannot be reused");

  // A testing-namespace file marks a testing profile. Such a profile needs credentials, and their
  // namespace must match the file's text.
  fs::path marked = root_ / "marked";
  fs::create_directory(marked);
  std::ofstream(marked / "testing-namespace") << kNamespace;
  EXPECT_TRUE(testing_profile::validate(marked, creds));
  EXPECT_EQ(testing_profile::validate(marked, std::nullopt).error(),
            "this testing profile requires TOVANEL_TESTING_CREDENTIALS");

  // The ofstream truncates the file. The trailing newline alone makes validate refuse, so the
  // marker is not trimmed before it is compared.
  std::ofstream(marked / "testing-namespace") << kNamespace << "\n";
  EXPECT_EQ(testing_profile::validate(marked, creds).error(),
            "testing profile belongs to another namespace");

  // Bytes that are not UTF-8 are refused with the reader's own error text before any namespace
  // comparison.
  std::ofstream(marked / "testing-namespace") << "\xff\xfe";
  EXPECT_EQ(testing_profile::validate(marked, creds).error(), "stream did not contain valid UTF-8");
}

TEST_F(TestingProfile, FromEnvironmentNeedsAnExplicitProfile) {
  // With the credentials variable unset the call succeeds, and its inner optional is empty.
  unsetenv("TOVANEL_TESTING_CREDENTIALS");
  auto none = testing_profile::from_environment();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  fs::path file = write("c.json", credentials(kKey, kNamespace));
  setenv("TOVANEL_TESTING_CREDENTIALS", file.c_str(), 1);
  // Once credentials are named, nullptr stands for an unset TOVANEL_PROFILE and "" for an empty
  // one; both are refused.
  for (const char* profile : {static_cast<const char*>(nullptr), ""}) {
    if (profile) {
      setenv("TOVANEL_PROFILE", profile, 1);
    } else {
      unsetenv("TOVANEL_PROFILE");
    }
    EXPECT_EQ(testing_profile::from_environment().error(),
              "testing credentials require an explicit isolated TOVANEL_PROFILE");
  }
  // root_/p is never created, so the profile named here does not exist yet.
  setenv("TOVANEL_PROFILE", (root_ / "p").c_str(), 1);
  auto got = testing_profile::from_environment();
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->namespace_.to_string(), kNamespace);
  // Clears both variables so that later tests in the same process do not inherit them.
  unsetenv("TOVANEL_TESTING_CREDENTIALS");
  unsetenv("TOVANEL_PROFILE");
}

}  // namespace
}  // namespace tovanel::node
