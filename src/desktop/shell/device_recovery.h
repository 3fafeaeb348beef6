// The small rules of the device-recovery sections: the expiry line of a
// request's code, the guard that only lets an inspected code be approved,
// and the name this device gives itself when it asks another device for
// its private data. Plain functions; nothing here keeps state except the
// device name, which is read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tovanel::desktop {

// The expiry line of a device-recovery record at Unix time `now` (seconds):
// "Expires in N minutes." (rounded up, "minute" for one) while `expires_at`
// is an unsigned integer later than `now`, else "This code has expired.".
[[nodiscard]] std::string device_expiry(const json::Value& record, std::uint64_t now);
// The same at the current system time (0 before the epoch).
[[nodiscard]] std::string device_expiry(const json::Value& record);

// Whether approval may go ahead: an inspected code exists, is not empty and
// equals, byte for byte, the editor's text without surrounding White_Space.
[[nodiscard]] bool inspected_device_matches(const std::optional<std::string>& inspected,
                                            std::string_view editor_text);

// A device name is refused (and the next source tried) beyond this size.
inline constexpr std::size_t kMaxDeviceNameBytes = 255;
// The machine-info file is not read beyond this size.
inline constexpr std::size_t kMaxMachineInfoBytes = 64 * 1024;

// The PRETTY_HOSTNAME of a machine-info text (KEY=value lines, values
// optionally quoted, '#' comments; the last assignment wins), when it is a
// usable device name: valid UTF-8, no control characters, not empty after
// trimming and at most kMaxDeviceNameBytes.
[[nodiscard]] std::optional<std::string> pretty_host_name(std::string_view machine_info);

// The name this device sends with its own recovery request, read on first
// use and kept: "Mac" on macOS; elsewhere the machine's pretty host name
// from /etc/machine-info, else the host name, else "Linux computer".
[[nodiscard]] const std::string& local_device_name();

// How the device-section texts refer to this kind of machine ("your Mac",
// "your computer").
[[nodiscard]] std::string_view local_device_noun();

}  // namespace tovanel::desktop
