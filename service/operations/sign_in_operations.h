// Accounts on the network: sign-in by e-mail code and the display name.
//
// Each profile is one device. A device signs in to an account (by e-mail
// address, with a code written to the service log); the account has an
// X25519 key pair whose private half the devices that hold it keep in their
// profiles. The first device of an account makes the key ("setup" until its
// recovery secret is saved, see RecoveryOperations); a device that signs in
// to an existing account is "locked" until it recovers the key with the
// secret or an enrolled device approves it (DeviceApprovalOperations).
//
// Replies (compact JSON, members in this order):
// - prepare-sign-in: {"sign_in_available":true}
// - request-code: {"code_sent":true}; sign-in: {"signed_in":true}
// - set-display-name: {"display_name":"<name>"}
#pragma once

#include <cstdint>

#include "json/writer.h"
#include "node/request.h"
#include "service/base/outcome.h"
#include "service/operations/context.h"

namespace tovanel::service {

// A sign-in code is good for ten minutes and five wrong tries.
inline constexpr std::int64_t kSignInCodeSeconds = 600;
inline constexpr std::int64_t kSignInAttempts = 5;

class SignInOperations {
 public:
  [[nodiscard]] static Outcome prepare_sign_in(Context& ctx, const node::PrepareSignIn& op);
  [[nodiscard]] static Outcome request_code(Context& ctx, const node::RequestCode& op);
  [[nodiscard]] static Outcome sign_in(Context& ctx, const node::SignIn& op);
  [[nodiscard]] static Outcome set_display_name(Context& ctx, const node::SetDisplayName& op);

  // The members `enrolled` and `account_profile` of the status record,
  // written into an open object.
  [[nodiscard]] static Result<void> write_status(Context& ctx, json::Writer& w);

  // A settle step: the profile adopts the network account it is signed in
  // to as its own (its rows naming the old account name the new one).
  [[nodiscard]] static Outcome adopt_account(Context& ctx);
};

}  // namespace tovanel::service
