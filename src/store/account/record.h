// Rules for account records that the desktop application checks before it
// sends them to the service, and that the service checks again on arrival.
#pragma once

#include <cstddef>
#include <string_view>
#include <tl/expected.hpp>

#include "store/error.h"

namespace tovanel::store {

inline constexpr std::size_t kMaxDisplayNameBytes = 256;
// Addresses of this many bytes or more are refused before trimming.
inline constexpr std::size_t kMaxEmailBytes = 255;
// An e-mail code is exactly this many ASCII digits.
inline constexpr std::size_t kEmailCodeDigits = 8;

// A display name is 1 to 256 bytes of UTF-8 (bytes, not characters), with no
// white space (the Unicode White_Space property) at either end and no control
// character (U+0000..U+001F, U+007F..U+009F) anywhere. Text that is not valid
// UTF-8 is refused too. Failure is `InvalidInput` with the message
// "display name must contain 1–256 UTF-8 bytes without surrounding whitespace
// or control characters".
[[nodiscard]] tl::expected<void, Error> validate_display_name(std::string_view name);

// `text` without the Unicode White_Space characters at either end. Bytes
// that are not valid UTF-8 are not white space and stay.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The e-mail rule: under 255 bytes; after trimming, exactly one '@' that is
// neither first nor last, and no White_Space or control character
// (U+0000-U+001F, U+007F-U+009F) anywhere. Malformed UTF-8 fails. The part
// after '@' needs no dot.
[[nodiscard]] bool is_email_address(std::string_view text);

// Exactly eight ASCII digits 0-9, untrimmed.
[[nodiscard]] bool is_email_code(std::string_view text);

}  // namespace tovanel::store
