/*
 * Checks the device-recovery helpers: the expiry line for a record at a fixed clock, matching
 * editor text against the inspected code, reading the pretty host name from machine-info text, and
 * the local device name.
 */
#include "desktop/shell/device_recovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/document.h"

namespace tovanel::desktop {
namespace {

// The fixed now, in the same seconds as expires_at; each case sets expires_at relative to it.
constexpr std::uint64_t kNow = 1'700'000'000;

TEST(DeviceRecoveryTest, ExpiryLineRoundsMinutesUp) {
  struct Case {
    std::string record;
    std::string line;
  };
  // Minutes round up: 61 seconds left gives 2, while 60 and 1 give 1, and 0 or fewer is expired. A
  // missing, negative, fractional or string expires_at, or a null record, also reads as expired.
  const Case cases[] = {
      {R"({"expires_at":1700000061})", "Expires in 2 minutes."},
      {R"({"expires_at":1700000060})", "Expires in 1 minute."},
      {R"({"expires_at":1700000001})", "Expires in 1 minute."},
      {R"({"expires_at":1700000600})", "Expires in 10 minutes."},
      {R"({"expires_at":1700000000})", "This code has expired."},
      {R"({"expires_at":1699999999})", "This code has expired."},
      {R"({"kind":"waiting"})", "This code has expired."},
      {R"({"expires_at":-5})", "This code has expired."},
      {R"({"expires_at":1700000061.0})", "This code has expired."},
      {R"({"expires_at":"1700000061"})", "This code has expired."},
      {R"(null)", "This code has expired."},
  };
  for (const Case& c : cases) {
    auto record = json::Document::parse(c.record);
    ASSERT_TRUE(record.has_value()) << c.record;
    EXPECT_EQ(device_expiry(record->root(), kNow), c.line) << c.record;
  }
}

TEST(DeviceRecoveryTest, OnlyTheInspectedCodeMatches) {
  struct Case {
    std::optional<std::string> inspected;
    std::string editor;
    bool matches;
  };
  // The editor text is trimmed at the ends only, so case and inner spaces must match. An absent or
  // empty inspected code matches nothing.
  const Case cases[] = {
      {"tnd1-abc", "tnd1-abc", true},
      {"tnd1-abc", "  tnd1-abc \t", true},
      {"tnd1-abc", "tnd1-abd", false},
      {"tnd1-abc", "tnd1-ab c", false},
      {"tnd1-abc", "TND1-ABC", false},
      {std::nullopt, "tnd1-abc", false},
      {"", "", false},
      {"", "   ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inspected_device_matches(c.inspected, c.editor), c.matches)
        << c.inspected.value_or("(none)") << " / '" << c.editor << "'";
  }
}

TEST(DeviceRecoveryTest, PrettyHostNameFromMachineInfo) {
  struct Case {
    std::string info;
    std::optional<std::string> name;
  };
  // Lines may end in CRLF, # lines are skipped, and either quote kind is removed with backslash
  // escapes resolved. Outer spaces are trimmed and the last assignment wins. An empty, unclosed,
  // control-bearing or malformed value gives none, and 255 bytes pass where 256 do not.
  const Case cases[] = {
      {"PRETTY_HOSTNAME=Ada's laptop\n", "Ada's laptop"},
      {"PRETTY_HOSTNAME=\"Ada's \\\"work\\\" laptop\"\nCHASSIS=laptop\n", "Ada's \"work\" laptop"},
      {"# comment\nCHASSIS=desktop\r\nPRETTY_HOSTNAME='Büro'\r\n", "Büro"},
      {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second", "second"},
      {"  PRETTY_HOSTNAME=  spaced  \n", "spaced"},
      {"CHASSIS=laptop\n", std::nullopt},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"PRETTY_HOSTNAME=\"unclosed\n", std::nullopt},
      {"#PRETTY_HOSTNAME=commented\n", std::nullopt},
      {"PRETTY_HOSTNAME=bell\x07\n", std::nullopt},
      {"PRETTY_HOSTNAME=bad\xff\n", std::nullopt},
      {"PRETTY_HOSTNAME=" + std::string(255, 'n'), std::string(255, 'n')},
      {"PRETTY_HOSTNAME=" + std::string(256, 'n'), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pretty_host_name(c.info), c.name) << c.info;
  }
}

TEST(DeviceRecoveryTest, LocalDeviceNameIsUsable) {
  const std::string& name = local_device_name();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), kMaxDeviceNameBytes);
  // The same address on both calls shows the name lives in one object that outlasts each call.
  EXPECT_EQ(&name, &local_device_name());
}

}  // namespace
}  // namespace tovanel::desktop
