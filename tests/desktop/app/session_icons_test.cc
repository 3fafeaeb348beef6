// Session icons loaded from a temporary builds directory.

#include "desktop/app/session_icons.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "json/document.h"
#include "package/artwork/artwork.h"
#include "package/bundle_writer.h"

namespace tovanel::desktop {
namespace {

namespace fs = std::filesystem;

// Exercises SessionIcons against bundles written into a temporary builds directory, one bundle per
// build id. The fixture writes a bundle with an SVG icon, one whose icon is in a format the loader
// refuses, and one with no icon, and writes no file for kMissingBuild. Each test calls refresh
// with a session list or with build ids, then pumps the Qt loop until loading() is zero before it
// reads the cached icons, the failure texts and the summary line. Results reach the cache only
// through that loop. The ids are 64 characters long; kBadId differs only in its upper-case last
// character, and the test expects it to fail as an invalid identity.
const std::string kSvgBuild(64, 'a');
const std::string kGifBuild(64, 'b');
const std::string kMissingBuild(64, 'c');
const std::string kPlainBuild(64, 'd');
const std::string kBadId = std::string(63, 'e') + "E";

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Writes a bundle named App at `path`. With an icon, the bundle declares the resource "icon" as
// its icon and stores the bytes under that name; without one, it declares no icon at all.
void write_bundle(const fs::path& path, std::optional<std::vector<std::uint8_t>> icon) {
  package::BundleWriter writer("App", icon ? std::optional<std::string>("icon") : std::nullopt);
  if (icon) writer.resource("icon", std::move(*icon));
  ASSERT_TRUE(writer.write_file(path.string()));
}

// Pumps the Qt event loop in 10 ms slices for at most 10 s, because finished loads are delivered
// through that loop. Returns true once no load is pending.
bool wait_until_loaded(const SessionIcons& icons) {
  QElapsedTimer timer;
  timer.start();
  while (icons.loading() > 0 && timer.elapsed() < 10'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return icons.loading() == 0;
}

class SessionIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    builds_ = fs::path(dir_.path().toStdString()) / "builds";
    fs::create_directories(builds_);
    write_bundle(builds_ / kSvgBuild,
                 bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                          R"(<rect width="10" height="10" fill="#3070f0"/></svg>)"));
    // These bytes open with a GIF header, a format the loader refuses with the message checked
    // below.
    write_bundle(builds_ / kGifBuild, bytes_of("GIF89a\x01\x00\x01\x00"));
    write_bundle(builds_ / kPlainBuild, std::nullopt);
  }

  QTemporaryDir dir_;
  fs::path builds_;
};

TEST_F(SessionIconsTest, LoadsInTheBackgroundAndKeepsFailures) {
  SessionIcons icons(builds_);
  int changes = 0;
  icons.set_on_changed([&] { ++changes; });
  // Seven sessions: s6 repeats the SVG build and s7 names no build, so only five distinct ids are
  // loaded.
  auto status =
      json::Document::parse(R"({"sessions":[{"id":"s1","resolved_build_id":")" + kSvgBuild +
                            R"("},)"
                            R"({"id":"s2","resolved_build_id":")" +
                            kGifBuild +
                            R"("},)"
                            R"({"id":"s3","resolved_build_id":")" +
                            kMissingBuild +
                            R"("},)"
                            R"({"id":"s4","resolved_build_id":")" +
                            kPlainBuild +
                            R"("},)"
                            R"({"id":"s5","resolved_build_id":")" +
                            kBadId +
                            R"("},)"
                            R"({"id":"s6","resolved_build_id":")" +
                            kSvgBuild +
                            R"("},)"
                            R"({"id":"s7"}]})");
  ASSERT_TRUE(status);

  // Each failure is also written to stderr as "App icon <id>: <failure>". The output is captured
  // here and matched line by line below.
  testing::internal::CaptureStderr();
  icons.refresh(status->root());
  EXPECT_EQ(icons.loading(), 5u) << "one load per distinct build";
  EXPECT_EQ(icons.icon(kSvgBuild), nullptr) << "results arrive through the UI loop";
  ASSERT_TRUE(wait_until_loaded(icons));
  const std::string errors = testing::internal::GetCapturedStderr();
  // The test expects one change notice per finished load, and the plain bundle's load counts too.
  EXPECT_EQ(changes, 5);

  const SessionIcon* svg = icons.icon(kSvgBuild);
  ASSERT_NE(svg, nullptr);
  EXPECT_TRUE(svg->failure.empty());
  EXPECT_EQ(svg->image.size(),
            QSize(package::artwork::kRowIconSize, package::artwork::kRowIconSize));
  EXPECT_EQ(svg->image.pixelColor(24, 24), QColor(0x30, 0x70, 0xf0));

  // A bundle without an icon is cached as an entry with no image and no failure, and it does not
  // count as a failure.
  const SessionIcon* plain = icons.icon(kPlainBuild);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->image.isNull());
  EXPECT_TRUE(plain->failure.empty());

  struct Failed {
    const std::string& build;
    std::string failure;
  };
  for (const Failed& f : {Failed{kGifBuild, "app icons support PNG, JPEG or simple SVG"},
                          Failed{kMissingBuild, "No such file or directory"},
                          Failed{kBadId, "invalid app identity"}}) {
    const SessionIcon* icon = icons.icon(f.build);
    ASSERT_NE(icon, nullptr) << f.build;
    EXPECT_TRUE(icon->image.isNull()) << f.build;
    EXPECT_NE(icon->failure.find(f.failure), std::string::npos) << icon->failure;
    EXPECT_NE(errors.find("App icon " + f.build + ": " + icon->failure + "\n"), std::string::npos)
        << errors;
  }
  // Only the GIF, missing and bad-id builds count, which makes three failures.
  EXPECT_EQ(icons.failures(), 3u);
  EXPECT_EQ(icons.artwork_line(), "Artwork unavailable for 3 apps");

  // The cache shrinks to what is listed; what stays is not loaded again.
  icons.refresh(std::vector<std::string>{kSvgBuild, kGifBuild});
  // Both builds kept are already cached, so nothing new is queued. The missing and bad-id entries
  // are dropped, which leaves the GIF as the only failure.
  EXPECT_EQ(icons.loading(), 0u);
  EXPECT_EQ(icons.icon(kMissingBuild), nullptr);
  EXPECT_EQ(icons.artwork_line(), "Artwork unavailable for one app");
  icons.refresh(std::vector<std::string>{kSvgBuild});
  EXPECT_EQ(icons.artwork_line(), "");
}

TEST_F(SessionIconsTest, ALoadForABuildNoLongerListedIsDropped) {
  SessionIcons icons(builds_);
  icons.refresh(std::vector<std::string>{kSvgBuild});
  // The list empties before the loop has delivered the SVG load, so that result must be discarded
  // instead of cached.
  icons.refresh(std::vector<std::string>{});
  ASSERT_TRUE(wait_until_loaded(icons));
  EXPECT_EQ(icons.icon(kSvgBuild), nullptr);
  // Listed again, it loads again.
  icons.refresh(std::vector<std::string>{kSvgBuild});
  EXPECT_EQ(icons.loading(), 1u);
  ASSERT_TRUE(wait_until_loaded(icons));
  EXPECT_NE(icons.icon(kSvgBuild), nullptr);
}

TEST_F(SessionIconsTest, OverLongSessionListLoadsNothing) {
  std::string text = R"({"sessions":[)";
  // 257 entries that all name the same build. A normal list would start one load here, so zero
  // loads shows that the list is refused for its length.
  for (int i = 0; i < 257; ++i) {
    text += std::string(i ? "," : "") + R"({"id":"s","resolved_build_id":")" + kSvgBuild + R"("})";
  }
  auto status = json::Document::parse(text + "]}");
  ASSERT_TRUE(status);
  SessionIcons icons(builds_);
  icons.refresh(status->root());
  EXPECT_EQ(icons.loading(), 0u);
}

}  // namespace
}  // namespace tovanel::desktop
