// The text rules that the account forms and the shell's send operation
// share: what counts as an e-mail address, an e-mail code and a trimmed
// text. Plain functions over UTF-8; nothing here keeps state. The rules
// themselves are the store model's, which the service applies too.
#pragma once

#include <cstddef>
#include <string_view>

#include "store/account/record.h"

namespace tovanel::desktop::account_form {

// Addresses of this many bytes or more are refused before trimming.
inline constexpr std::size_t kMaxEmailBytes = store::kMaxEmailBytes;
// An e-mail code is exactly this many ASCII digits.
inline constexpr std::size_t kEmailCodeDigits = store::kEmailCodeDigits;

// `text` without the Unicode White_Space characters at either end. Bytes
// that are not valid UTF-8 are not white space and stay.
[[nodiscard]] std::string_view trim(std::string_view text);

// The e-mail rule: under 255 bytes; after trimming, exactly one '@' that is
// neither first nor last, and no White_Space or control character
// (U+0000-U+001F, U+007F-U+009F) anywhere. Malformed UTF-8 fails. The part
// after '@' needs no dot.
[[nodiscard]] bool email(std::string_view text);

// Exactly eight ASCII digits 0-9, untrimmed.
[[nodiscard]] bool email_code(std::string_view text);

}  // namespace tovanel::desktop::account_form
