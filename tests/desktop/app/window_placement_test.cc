/*
 * Checks four window helpers. fit_window sizes and places a window within a screen's available
 * area and frame margins. platform_places_windows decides which platforms let the program place
 * windows. place_window is tried on a real widget on the test display, and preferred_platforms
 * picks a platform list from three optional values. The fit cases form a table fed one by one to
 * fit_window, each checked on size, position and maximised flag, with a containment check for
 * placed windows not held at their minimum.
 */
#include "desktop/app/window_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/display_platform.h"

namespace tovanel::desktop {
namespace {

// One fit_window call: the client size wanted, the layout minimum, the available area, the frame
// margins around the client area, whether the platform lets the program place windows, and the
// placement expected.
struct FitCase {
  std::string name;
  QSize wanted;
  QSize minimum;
  QRect available;
  QMargins frame;
  bool can_place;
  WindowPlacement expected;
};

// Default QMargins are all zero, so the outer size equals the client size.
const QMargins kNoFrame;
// A title bar of 24 px and 1 px borders.
const QMargins kFrame(1, 24, 1, 1);

TEST(WindowPlacementTest, FitsWindowsToTheAvailableArea) {
  // Centring uses the outer size, frame included, and halves round down. In the second case the
  // outer size is 642 x 505, so the offsets are (1820 - 642) / 2 = 589 and (1048 - 505) / 2 = 271.
  // In the shrunk case the frame's 2 and 25 px come off 960 x 513, giving 958 x 488.
  const FitCase cases[] = {
      {"fits: centred",
       QSize(1024, 560),
       QSize(),
       QRect(0, 0, 1920, 1080),
       kNoFrame,
       true,
       {QSize(1024, 560), QPoint(448, 260)}},
      {"fits: centred with its frame, on an area that does not start at 0",
       QSize(640, 480),
       QSize(),
       QRect(100, 32, 1820, 1048),
       kFrame,
       true,
       {QSize(640, 480), QPoint(100 + 589, 32 + 271)}},
      // The main window on a 1080p screen at 200 %: 960 x 540 logical
      // pixels, less a 27 px panel.
      {"too large: shrunk to the area, frame counted",
       QSize(1024, 560),
       QSize(700, 400),
       QRect(0, 27, 960, 513),
       kFrame,
       true,
       {QSize(958, 488), QPoint(0, 27)}},
      {"too wide only: the height is kept and centred",
       QSize(1024, 400),
       QSize(),
       QRect(0, 0, 800, 600),
       kNoFrame,
       true,
       {QSize(800, 400), QPoint(0, 100)}},
      {"the layout needs more than the area: its minimum, at the top-left corner",
       QSize(1024, 560),
       QSize(900, 520),
       QRect(50, 20, 800, 500),
       kFrame,
       true,
       {QSize(900, 520), QPoint(50, 20)}},
      {"wanted below the minimum: the minimum",
       QSize(300, 200),
       QSize(400, 300),
       QRect(0, 0, 1000, 1000),
       kNoFrame,
       true,
       {QSize(400, 300), QPoint(300, 350)}},
      {"Wayland: too large: sized to the area and maximised, never placed",
       QSize(1024, 560),
       QSize(),
       QRect(0, 0, 960, 540),
       kNoFrame,
       false,
       {QSize(960, 540), std::nullopt, true}},
      {"Wayland: a window that fits keeps its size",
       QSize(640, 480),
       QSize(),
       QRect(0, 0, 1920, 1080),
       kNoFrame,
       false,
       {QSize(640, 480), std::nullopt}},
      {"no screen known: the wanted size, placed by the window manager",
       QSize(640, 480),
       QSize(),
       QRect(),
       kNoFrame,
       true,
       {QSize(640, 480), std::nullopt}},
      {"invalid sizes count as zero",
       QSize(-1, -1),
       QSize(-1, -1),
       QRect(0, 0, 100, 100),
       kNoFrame,
       true,
       {QSize(0, 0), QPoint(50, 50)}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlacement placed =
        fit_window(c.wanted, c.minimum, c.available, c.frame, c.can_place);
    EXPECT_EQ(placed.size, c.expected.size);
    EXPECT_EQ(placed.position, c.expected.position);
    EXPECT_EQ(placed.maximized, c.expected.maximized);
    // Skipped when there is no position, an empty size or a size held at the minimum, since a
    // minimum larger than the area, as in the fifth case, is expected to overflow it.
    if (placed.position && !placed.size.isEmpty() && placed.size != c.minimum) {
      // A window not held at its minimum lies wholly inside the area, frame
      // included.
      const QRect outer(*placed.position, placed.size + QSize(c.frame.left() + c.frame.right(),
                                                              c.frame.top() + c.frame.bottom()));
      EXPECT_TRUE(c.available.contains(outer));
    }
  }
}

TEST(WindowPlacementTest, OnlyWaylandLeavesPlacementToTheCompositor) {
  const struct {
    const char* platform;
    bool places;
  } cases[] = {
      {"xcb", true},          {"offscreen", true},     {"minimal", true}, {"wayland", false},
      {"wayland-egl", false}, {"wayland-brcm", false}, {"", true},
  };
  // The cases expect false for every name starting with wayland, and true for the rest, the empty
  // name included.
  for (const auto& c : cases) {
    EXPECT_EQ(platform_places_windows(c.platform), c.places) << c.platform;
  }
}

// On the display the test runs on (offscreen, or an X server without a
// window manager): a window larger than the screen takes the whole
// available area, a smaller one is centred on it.
TEST(WindowPlacementTest, PlacesARealWindowOnItsScreen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  ASSERT_FALSE(available.isEmpty());

  // The expected size is the whole available area with nothing taken off for a frame, which holds
  // on displays that add none.
  QWidget large;
  place_window(large, available.size() + QSize(300, 200));
  EXPECT_EQ(large.size(), available.size());
  EXPECT_EQ(large.pos(), available.topLeft());

  QWidget small;
  // Halving may round down, so the expected offset is computed from half rather than from a
  // quarter of the area.
  const QSize half = available.size() / 2;
  place_window(small, half);
  EXPECT_EQ(small.size(), half);
  EXPECT_EQ(small.pos(), available.topLeft() + QPoint((available.width() - half.width()) / 2,
                                                      (available.height() - half.height()) / 2));
}

// The cases expect wayland;xcb only when the first value is unset or empty and either of the other
// two is non-empty. A chosen platform such as xcb or offscreen, or no non-empty display or socket
// value, gives no list.
TEST(DisplayPlatformTest, WaylandFirstWhenADisplayIsNamedUnlessThePersonChose) {
  using Value = std::optional<std::string_view>;
  const std::optional<std::string> wayland_first = "wayland;xcb";
  const struct {
    Value qt_qpa_platform;
    Value wayland_display;
    Value wayland_socket;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, "wayland-0", std::nullopt, wayland_first},
      {"", "wayland-1", std::nullopt, wayland_first},
      {std::nullopt, std::nullopt, "5", wayland_first},
      {"xcb", "wayland-0", std::nullopt, std::nullopt},
      {"offscreen", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preferred_platforms(c.qt_qpa_platform, c.wayland_display, c.wayland_socket),
              c.expected)
        << c.qt_qpa_platform.value_or("(unset)") << " " << c.wayland_display.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tovanel::desktop
