/*
 * Maps each account operation to the progress line shown while that request is in flight; the
 * texts are string literals, so the returned views stay valid for the whole program.
 */
#include "desktop/shell/account_state.h"

namespace tovanel::desktop {

std::string_view progress_text(AccountOperation operation) {
  switch (operation) {
    case AccountOperation::RecoveryStatus:
      return "Checking private-data recovery…";
    case AccountOperation::PrepareRecovery:
      return "Preparing your recovery secret…";
    case AccountOperation::SaveRecovery:
      return "Saving your encrypted recovery backup…";
    case AccountOperation::RecoverCredentials:
      return "Recovering private credentials…";
    case AccountOperation::PrepareSignIn:
      return "Connecting for sign-in…";
    case AccountOperation::RequestCode:
      return "Sending login code…";
    case AccountOperation::SignIn:
      return "Signing in…";
    case AccountOperation::SetDisplayName:
      return "Saving display name…";
    case AccountOperation::None:
      break;
  }
  // None, and any value the switch does not name, falls through to an empty view.
  return {};
}

}  // namespace tovanel::desktop
