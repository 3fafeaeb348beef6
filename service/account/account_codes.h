// The texts a person carries between a device and an e-mail or another
// device: sign-in codes, recovery secrets and device recovery codes. Made
// from the kernel's random source; read back leniently (case, spacing and
// the dashes a person may leave out or add) but exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovanel::service::account_codes {

// Eight decimal digits, uniformly drawn.
[[nodiscard]] std::string sign_in_code();

// 24 characters of a 32-symbol alphabet without look-alikes (120 bits), in
// six dash-separated groups of four: "7KQM-3XTP-…".
inline constexpr std::size_t kSecretSymbols = 24;
[[nodiscard]] std::string recovery_secret();
// The secret's canonical form (24 symbols, upper case, no dashes) when
// `text` is one: spaces and dashes are ignored, lower case is upper case,
// and O, I and L read as 0, 1 and 1. Nullopt otherwise.
[[nodiscard]] std::optional<std::string> canonical_secret(std::string_view text);

// "tnd1-" and 16 lower-case symbols of the same alphabet in four groups
// (80 bits).
inline constexpr std::string_view kDeviceCodePrefix = "tnd1-";
[[nodiscard]] std::string device_code();
// `text` trimmed of ASCII spaces and lower-cased, when it has the shape of
// a device code; nullopt otherwise.
[[nodiscard]] std::optional<std::string> canonical_device_code(std::string_view text);

}  // namespace tovanel::service::account_codes
