/*
 * Runs both sides of device approval against the network's account store. The asking device
 * records a request under a fresh device code. An enrolled device holding the account key seals
 * that key to the request's device key. The asking device then moves its request from approved to
 * recovering to ready while installing the key. Requests count only for the current account, and a
 * waiting request past its expiry is reported as expired while its stored state is left unchanged.
 * The settle steps each act only in the state they expect and otherwise reply {} with nothing
 * written, and next_recovery_step says which one applies.
 */
#include "service/operations/device_approval_operations.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "service/account/account_codes.h"
#include "service/account/account_crypto.h"
#include "service/base/service_log.h"
#include "service/operations/account_access.h"
#include "store/account/record.h"

namespace tovanel::service {

namespace {

using account_access::bytes_of;
using account_access::held_key;
using account_access::hold_key;
using account_access::recovery_reply;
using account_access::RecoveryKind;
using account_access::signed_in;

constexpr std::string_view kAlreadyHeld = "This device already has your private data.";
constexpr std::string_view kNoRequest =
    "No device recovery request has this code. Check the code shown on your other device.";
constexpr std::string_view kOwnRequest =
    "This code belongs to this device's own request. Enter it on an enrolled device.";
constexpr std::string_view kCannotApprove =
    "This device cannot approve others until its own private data is available.";
constexpr std::string_view kDeviceName =
    "device name must contain 1\u2013256 UTF-8 bytes without surrounding whitespace or control "
    "characters";

// approve_device_recovery seals and install_approved_key opens with this prefix followed by the
// request code, so the two strings must stay identical.
constexpr std::string_view kApprovalContext = "tovanel device approval v1";

std::string kind_only(std::string_view kind) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.end_object();
  return out;
}

bool expired(const Context& ctx, const DeviceRecovery& r) {
  // Only a waiting request expires; an approved, recovering, ready or canceled one keeps its state
  // past expires_at. At exactly expires_at, a request already counts as expired.
  return r.state == DeviceRecoveryState::Waiting && ctx.now() >= r.expires_at;
}

// This device's own request, as its panel reads it.
void write_own_request(const Context& ctx, const DeviceRecovery& r, json::Writer& w) {
  // Expiry is checked first, so a waiting request past its time reads as expired even though the
  // store still says waiting.
  if (expired(ctx, r)) {
    w.raw(kind_only("expired"));
    return;
  }
  switch (r.state) {
    case DeviceRecoveryState::Canceled:
      w.raw(kind_only("canceled"));
      return;
    case DeviceRecoveryState::Ready:
      // A ready request answers like the recovery panel's ready state and no longer shows its
      // code.
      w.raw(recovery_reply(RecoveryKind::Ready));
      return;
    case DeviceRecoveryState::Waiting:
    case DeviceRecoveryState::Approved:
    case DeviceRecoveryState::Recovering:
      break;
  }
  // Waiting, approved and recovering requests show their code so it can be entered on an enrolled
  // device.
  w.begin_object();
  w.key("kind");
  w.string(state_name(r.state));
  w.key("code");
  w.string(r.code);
  w.key("expires_at");
  w.i64(r.expires_at);
  w.key("device_name");
  w.string(r.device_name);
  w.end_object();
}

// Another device's request, as the approving device's panel reads it. The
// code is left out: the approving panel would take it for its own.
std::string others_request(const Context& ctx, const DeviceRecovery& r) {
  // Recovering and ready requests both report as approved.
  std::string_view kind = "approved";
  if (expired(ctx, r)) {
    kind = "expired";
  } else if (r.state == DeviceRecoveryState::Waiting) {
    kind = "waiting";
  } else if (r.state == DeviceRecoveryState::Canceled) {
    kind = "canceled";
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.key("device_name");
  w.string(r.device_name);
  w.key("expires_at");
  w.i64(r.expires_at);
  w.end_object();
  return out;
}

// This device's latest request for its current account, if any.
Result<std::optional<DeviceRecovery>> own_request(Context& ctx, const AccountRecord& account) {
  // This is the store's latest request for this device. A request made while signed in to another
  // account is reported as none.
  auto latest = ctx.network.accounts().latest_device_recovery(ctx.device.id);
  if (!latest) return latest;
  if (*latest && (*latest)->account != account.id) return std::optional<DeviceRecovery>();
  return latest;
}

// Another device's request named by `code`, within this device's account.
Result<DeviceRecovery> others_request_by_code(Context& ctx, const AccountRecord& account,
                                              std::string_view text) {
  // An unreadable code, an unknown code and another account's code all fail with the same
  // kNoRequest message.
  auto code = account_codes::canonical_device_code(text);
  if (!code) return fail(kNoRequest);
  auto found = ctx.network.accounts().device_recovery(*code);
  if (!found) return tl::unexpected(found.error());
  if (!*found || (*found)->account != account.id) return fail(kNoRequest);
  // A device cannot approve its own request.
  if ((*found)->device == ctx.device.id) return fail(kOwnRequest);
  return std::move(**found);
}

}  // namespace

Outcome DeviceApprovalOperations::begin_device_recovery(Context& ctx,
                                                        const node::BeginDeviceRecovery& op) {
  if (!store::validate_display_name(op.device_name)) return fail(kDeviceName);
  auto held = account_access::require_signed_in_with_key(ctx);
  if (!held) return tl::unexpected(held.error());
  // A device that already holds the key has nothing to recover.
  if (held->key) return fail(kAlreadyHeld);
  const AccountRecord& account = held->account;
  AccountStore& accounts = ctx.network.accounts();
  // One request at a time: a new one replaces what this device asked before.
  auto earlier = own_request(ctx, account);
  if (!earlier) return tl::unexpected(earlier.error());
  // Only a waiting or approved earlier request is canceled. Expiry is not checked here, so an
  // expired waiting one is canceled too. Recovering, ready and canceled requests are left as they
  // are.
  if (*earlier && ((*earlier)->state == DeviceRecoveryState::Waiting ||
                   (*earlier)->state == DeviceRecoveryState::Approved)) {
    if (auto r = accounts.set_device_recovery_state((*earlier)->code, DeviceRecoveryState::Canceled,
                                                    std::nullopt, std::nullopt);
        !r) {
      return tl::unexpected(r.error());
    }
  }
  DeviceRecovery request;
  request.code = account_codes::device_code();
  request.account = account.id;
  request.device = ctx.device.id;
  request.device_name = op.device_name;
  request.device_key = ctx.device.keys.public_key;
  request.created_at = ctx.now();
  // For example, a request created at t = 1000 expires at 1600.
  request.expires_at = request.created_at + kDeviceRecoverySeconds;
  if (auto r = accounts.add_device_recovery(request); !r) return tl::unexpected(r.error());
  std::string out;
  json::Writer w(out);
  // The reply is written from the local request, not read back from the store.
  write_own_request(ctx, request, w);
  return out;
}

Outcome DeviceApprovalOperations::inspect_device_recovery(Context& ctx,
                                                          const node::InspectDeviceRecovery& op) {
  auto account = account_access::require_signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Inspecting writes nothing and needs only the sign-in, not the key.
  auto request = others_request_by_code(ctx, *account, op.code);
  if (!request) return tl::unexpected(request.error());
  return others_request(ctx, *request);
}

Outcome DeviceApprovalOperations::approve_device_recovery(Context& ctx,
                                                          const node::ApproveDeviceRecovery& op) {
  auto keyed = account_access::require_key(ctx, kCannotApprove);
  if (!keyed) return tl::unexpected(keyed.error());
  auto request = others_request_by_code(ctx, keyed->account, op.code);
  if (!request) return tl::unexpected(request.error());
  // Expired, canceled or already approved: the record says which.
  if (request->state != DeviceRecoveryState::Waiting || expired(ctx, *request)) {
    return others_request(ctx, *request);
  }
  std::string context(kApprovalContext);
  context += request->code;
  // The sealed key is stored with the approving device's id. The asking device can open it only
  // with the private key matching the public key it sent in its request.
  auto sealed = account_crypto::seal_to(request->device_key, keyed->key, bytes_of(context));
  if (!sealed) return tl::unexpected(sealed.error());
  if (auto r = ctx.network.accounts().set_device_recovery_state(
          request->code, DeviceRecoveryState::Approved, *sealed, ctx.device.id);
      !r) {
    return tl::unexpected(r.error());
  }
  // The state is updated locally so the reply says approved without reading the store again.
  request->state = DeviceRecoveryState::Approved;
  return others_request(ctx, *request);
}

Outcome DeviceApprovalOperations::device_recovery_status(Context& ctx,
                                                         const node::DeviceRecoveryStatus&) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  std::optional<DeviceRecovery> request;
  if (*account) {
    auto own = own_request(ctx, **account);
    if (!own) return tl::unexpected(own.error());
    request = std::move(*own);
  }
  // Being signed out and never having asked both reply null.
  if (!request) return std::string("null");
  std::string out;
  json::Writer w(out);
  write_own_request(ctx, *request, w);
  return out;
}

Outcome DeviceApprovalOperations::cancel_device_recovery(Context& ctx,
                                                         const node::CancelDeviceRecovery&) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  // Signed out, no request, or already canceled: all reply canceled without writing, so repeating
  // a cancel is harmless.
  if (!*account) return kind_only("canceled");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  if (!*own || (*own)->state == DeviceRecoveryState::Canceled) return kind_only("canceled");
  if ((*own)->state != DeviceRecoveryState::Waiting &&
      (*own)->state != DeviceRecoveryState::Approved) {
    // Recovering or recovered: the key stays; the record says so.
    std::string out;
    json::Writer w(out);
    write_own_request(ctx, **own, w);
    return out;
  }
  if (auto r = ctx.network.accounts().set_device_recovery_state(
          (*own)->code, DeviceRecoveryState::Canceled, std::nullopt, std::nullopt);
      !r) {
    return tl::unexpected(r.error());
  }
  return kind_only("canceled");
}

Result<void> DeviceApprovalOperations::write_device_recovery(Context& ctx, json::Writer& w) {
  // Reuses the status reply, so the status record embeds exactly what device-recovery-status
  // returns.
  auto reply = device_recovery_status(ctx, node::DeviceRecoveryStatus{});
  if (!reply) return tl::unexpected(reply.error());
  w.raw(*reply);
  return {};
}

Outcome DeviceApprovalOperations::start_recovering(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return std::string("{}");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  // Only an approved request moves on; in any other state this step writes nothing.
  if (*own && (*own)->state == DeviceRecoveryState::Approved) {
    if (auto r = ctx.network.accounts().set_device_recovery_state(
            (*own)->code, DeviceRecoveryState::Recovering, std::nullopt, std::nullopt);
        !r) {
      return tl::unexpected(r.error());
    }
  }
  return std::string("{}");
}

Outcome DeviceApprovalOperations::install_approved_key(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return std::string("{}");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  if (!*own || (*own)->state != DeviceRecoveryState::Recovering) return std::string("{}");
  auto key = held_key(ctx, **account);
  if (!key) return tl::unexpected(key.error());
  // A key already held is not replaced, so repeating this step after it succeeded changes nothing.
  if (*key) return std::string("{}");
  std::string context(kApprovalContext);
  context += (*own)->code;
  auto plain =
      account_crypto::open_sealed(ctx.device.keys.private_key, (*own)->sealed, bytes_of(context));
  account_crypto::PrivateKey restored{};
  // A failed open or a plaintext of the wrong length is logged and skipped. The request stays
  // recovering and the step still replies {} without error.
  if (!plain || plain->size() != restored.size()) {
    log_line("an approved device recovery could not be opened on this device");
    return std::string("{}");
  }
  std::copy(plain->begin(), plain->end(), restored.begin());
  auto pub = account_crypto::public_key(restored);
  // The restored key must derive the account's recorded public key. An account without a public
  // key, and any mismatch, are refused the same way.
  if (!pub || !(*account)->public_key || *pub != *(*account)->public_key) {
    log_line("an approved device recovery carried a key of another account");
    return std::string("{}");
  }
  if (auto r = hold_key(ctx, **account, restored); !r) return tl::unexpected(r.error());
  return std::string("{}");
}

Result<DeviceApprovalOperations::RecoveryStep> DeviceApprovalOperations::next_recovery_step(
    Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return RecoveryStep::None;
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  if (!*own) return RecoveryStep::None;
  // Approved waits for Start. Recovering waits for InstallKey until the key is held, then for
  // Finish. Other states need no step.
  switch ((*own)->state) {
    case DeviceRecoveryState::Approved:
      return RecoveryStep::Start;
    case DeviceRecoveryState::Recovering: {
      auto key = held_key(ctx, **account);
      if (!key) return tl::unexpected(key.error());
      return *key ? RecoveryStep::Finish : RecoveryStep::InstallKey;
    }
    case DeviceRecoveryState::Waiting:
    case DeviceRecoveryState::Ready:
    case DeviceRecoveryState::Canceled:
      break;
  }
  return RecoveryStep::None;
}

Outcome DeviceApprovalOperations::finish_recovering(Context& ctx) {
  auto account = signed_in(ctx);
  if (!account) return tl::unexpected(account.error());
  if (!*account) return std::string("{}");
  auto own = own_request(ctx, **account);
  if (!own) return tl::unexpected(own.error());
  // Ready is set only once the key is held, so a service stopped before installing stays
  // recovering and resumes at the install step.
  if (!*own || (*own)->state != DeviceRecoveryState::Recovering) return std::string("{}");
  auto key = held_key(ctx, **account);
  if (!key) return tl::unexpected(key.error());
  if (!*key) return std::string("{}");
  if (auto r = ctx.network.accounts().set_device_recovery_state(
          (*own)->code, DeviceRecoveryState::Ready, std::nullopt, std::nullopt);
      !r) {
    return tl::unexpected(r.error());
  }
  return std::string("{}");
}

}  // namespace tovanel::service
