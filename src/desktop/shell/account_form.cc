/*
 * Thin wrappers that hand the account form's trimming, e-mail and e-mail-code checks to the store
 * model's rules.
 */
#include "desktop/shell/account_form.h"

namespace tovanel::desktop::account_form {

std::string_view trim(std::string_view text) {
  return store::trim_white_space(text);
}

bool email(std::string_view text) {
  return store::is_email_address(text);
}

bool email_code(std::string_view text) {
  return store::is_email_code(text);
}

}  // namespace tovanel::desktop::account_form
