// Which display platform the desktop runs on, and what that platform lets
// a program do with its windows.
//
// Under a Wayland session `tovanel` is a native Wayland client, not an X11
// client of the compatibility server: its windows then scale, take input
// and are activated the way the compositor does it for every other
// program. Qt alone would pick X11 in some Wayland sessions, so the
// program asks for Wayland first when a Wayland display is named, with X11
// as the fallback when the Wayland plugin is missing or the display cannot
// be reached. A platform named in QT_QPA_PLATFORM always stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovanel::desktop {

// The platform list to hand Qt (its "-platform" option), or none to leave
// the choice to Qt: `qt_qpa_platform`, `wayland_display` and
// `wayland_socket` are the values of QT_QPA_PLATFORM, WAYLAND_DISPLAY and
// WAYLAND_SOCKET. Empty values count as unset.
[[nodiscard]] std::optional<std::string> preferred_platforms(
    std::optional<std::string_view> qt_qpa_platform,
    std::optional<std::string_view> wayland_display,
    std::optional<std::string_view> wayland_socket);
// The same for this process's environment.
[[nodiscard]] std::optional<std::string> preferred_platforms();

// Whether programs on the platform named `platform_name` (as
// QGuiApplication::platformName() reports it) place and raise their own
// windows. On Wayland the compositor places every window, and gives focus
// only to a window that shows an activation token from the person's
// action.
[[nodiscard]] bool platform_places_windows(std::string_view platform_name);

}  // namespace tovanel::desktop
