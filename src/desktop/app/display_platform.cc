/*
 * Chooses the platform list handed to Qt from the environment. An unset or empty QT_QPA_PLATFORM,
 * together with a named Wayland display or socket, gives "wayland;xcb"; any other case leaves the
 * choice to Qt.
 */
#include "desktop/app/display_platform.h"

#include <cstdlib>

namespace tovanel::desktop {

namespace {

// An empty string counts the same as an unset variable, so an empty WAYLAND_DISPLAY does not ask
// for Wayland.
bool given(const std::optional<std::string_view>& value) {
  return value && !value->empty();
}

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

std::optional<std::string> preferred_platforms(std::optional<std::string_view> qt_qpa_platform,
                                               std::optional<std::string_view> wayland_display,
                                               std::optional<std::string_view> wayland_socket) {
  // A platform the person named wins even when a Wayland display is present: QT_QPA_PLATFORM=xcb
  // with WAYLAND_DISPLAY set gives nullopt.
  if (given(qt_qpa_platform)) return std::nullopt;
  if (!given(wayland_display) && !given(wayland_socket)) return std::nullopt;
  return std::string("wayland;xcb");
}

std::optional<std::string> preferred_platforms() {
  return preferred_platforms(variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"),
                             variable("WAYLAND_SOCKET"));
}

// A prefix match, so every Wayland variant counts; any other name, xcb included, places its own
// windows.
bool platform_places_windows(std::string_view platform_name) {
  // "wayland", "wayland-egl", "wayland-brcm", ...
  return !platform_name.starts_with("wayland");
}

}  // namespace tovanel::desktop
