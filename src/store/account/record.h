// Rules for account records that the desktop application checks before it
// sends them to the service.
#pragma once

#include <cstddef>
#include <string_view>
#include <tl/expected.hpp>

#include "store/error.h"

namespace tovanel::store {

inline constexpr std::size_t kMaxDisplayNameBytes = 256;

// A display name is 1 to 256 bytes of UTF-8 (bytes, not characters), with no
// white space (the Unicode White_Space property) at either end and no control
// character (U+0000..U+001F, U+007F..U+009F) anywhere. Text that is not valid
// UTF-8 is refused too. Failure is `InvalidInput` with the message
// "display name must contain 1–256 UTF-8 bytes without surrounding whitespace
// or control characters".
[[nodiscard]] tl::expected<void, Error> validate_display_name(std::string_view name);

}  // namespace tovanel::store
