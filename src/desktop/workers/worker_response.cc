#include "desktop/workers/worker_response.h"

#include <type_traits>

namespace tovanel::desktop {

namespace {

template <class Op>
constexpr AccountOperation kAccountOperation = AccountOperation::None;
template <>
constexpr AccountOperation kAccountOperation<node::RecoveryStatus> = AccountOperation::RecoveryStatus;
template <>
constexpr AccountOperation kAccountOperation<node::PrepareRecovery> =
    AccountOperation::PrepareRecovery;
template <>
constexpr AccountOperation kAccountOperation<node::SaveRecovery> = AccountOperation::SaveRecovery;
template <>
constexpr AccountOperation kAccountOperation<node::RecoverCredentials> =
    AccountOperation::RecoverCredentials;
template <>
constexpr AccountOperation kAccountOperation<node::PrepareSignIn> = AccountOperation::PrepareSignIn;
template <>
constexpr AccountOperation kAccountOperation<node::RequestCode> = AccountOperation::RequestCode;
template <>
constexpr AccountOperation kAccountOperation<node::SignIn> = AccountOperation::SignIn;
template <>
constexpr AccountOperation kAccountOperation<node::SetDisplayName> =
    AccountOperation::SetDisplayName;

}  // namespace

AccountOperation account_operation_of(const node::Request& request) {
  return std::visit([]<class Op>(const Op&) { return kAccountOperation<Op>; }, request);
}

ReplyResult json_result(std::string_view json) {
  auto doc = json::Document::parse(json);
  if (!doc) return tl::unexpected(doc.error().to_string());
  return std::move(*doc);
}

ReplyResult error_result(std::string text) { return tl::unexpected(std::move(text)); }

WorkerResponse::WorkerResponse(ReplyResult result)
    : delivery("ui.response_delivery"), result(std::move(result)) {}

}  // namespace tovanel::desktop
