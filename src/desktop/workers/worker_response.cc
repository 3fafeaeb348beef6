/*
 * Classifies each request type with compile-time tables, so the UI can tell replies apart.
 * answers_of, account_operation_of and answered_session visit the request variant and read those
 * tables. WorkerResponse::answering combines them with the request's own fields to tag a reply.
 * json_result and error_result build the ReplyResult both workers send.
 */
#include "desktop/workers/worker_response.h"

#include <type_traits>

#include "runtime/input_kind.h"

namespace tovanel::desktop {

namespace {

// Only the eight listed account types have a code. Every other type, the device-recovery ones
// included, stays None.
template <class Op>
constexpr AccountOperation kAccountOperation = AccountOperation::None;
template <>
constexpr AccountOperation kAccountOperation<node::RecoveryStatus> =
    AccountOperation::RecoveryStatus;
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

// A type without a specialization answers Other. The account types also fall to Other here, but
// answers_of checks them first.
template <class Op>
constexpr Answers kAnswers = Answers::Other;
template <>
constexpr Answers kAnswers<node::Status> = Answers::Status;
template <>
constexpr Answers kAnswers<node::TransferStatus> = Answers::Transfer;
template <>
constexpr Answers kAnswers<node::StartJoin> = Answers::Transfer;
template <>
constexpr Answers kAnswers<node::CancelTransfer> = Answers::Transfer;
template <>
constexpr Answers kAnswers<node::StartRun> = Answers::Presentation;
template <>
constexpr Answers kAnswers<node::Run> = Answers::Presentation;
template <>
constexpr Answers kAnswers<node::Frame> = Answers::Presentation;
template <>
constexpr Answers kAnswers<node::Input> = Answers::Presentation;
template <>
constexpr Answers kAnswers<node::CheckUpdates> = Answers::Presentation;
template <>
constexpr Answers kAnswers<node::Stop> = Answers::Stop;
template <>
constexpr Answers kAnswers<node::ForgetSession> = Answers::Stop;
template <>
constexpr Answers kAnswers<node::PreviewInvitation> = Answers::Preview;
template <>
constexpr Answers kAnswers<node::WatchInvitation> = Answers::InvitationStatus;
template <>
constexpr Answers kAnswers<node::PauseInvitation> = Answers::InvitationStatus;
template <>
constexpr Answers kAnswers<node::ResumeInvitation> = Answers::InvitationStatus;
template <>
constexpr Answers kAnswers<node::PersonalVolumes> = Answers::PersonalVolumes;
template <>
constexpr Answers kAnswers<node::SelectPersonalVolumes> = Answers::SelectPersonalVolumes;
template <>
constexpr Answers kAnswers<node::BeginDeviceRecovery> = Answers::DeviceRecovery;
template <>
constexpr Answers kAnswers<node::InspectDeviceRecovery> = Answers::DeviceRecovery;
template <>
constexpr Answers kAnswers<node::ApproveDeviceRecovery> = Answers::DeviceRecovery;
template <>
constexpr Answers kAnswers<node::DeviceRecoveryStatus> = Answers::DeviceRecovery;
template <>
constexpr Answers kAnswers<node::CancelDeviceRecovery> = Answers::DeviceRecovery;

// Operations whose reply names the request's session for the UI.
template <class Op>
constexpr bool kAnswersForSession = false;
template <>
constexpr bool kAnswersForSession<node::ForgetSession> = true;
template <>
constexpr bool kAnswersForSession<node::StartRun> = true;
template <>
constexpr bool kAnswersForSession<node::Run> = true;
template <>
constexpr bool kAnswersForSession<node::Stop> = true;
template <>
constexpr bool kAnswersForSession<node::Frame> = true;
template <>
constexpr bool kAnswersForSession<node::Input> = true;

}  // namespace

// The account table wins over this one. SignIn, for example, yields Account although kAnswers
// gives it Other. A device-recovery request has no account code, so it yields DeviceRecovery.
Answers answers_of(const node::Request& request) {
  return std::visit(
      []<class Op>(const Op&) {
        if constexpr (kAccountOperation<Op> != AccountOperation::None) {
          return Answers::Account;
        } else {
          return kAnswers<Op>;
        }
      },
      request);
}

// The pointer points into `request`, so it is valid only while that request lives. answering
// copies the string out at once.
const std::string* answered_session(const node::Request& request) {
  return std::visit(
      []<class Op>(const Op& op) -> const std::string* {
        if constexpr (kAnswersForSession<Op>) {
          return &op.session;
        } else {
          return nullptr;
        }
      },
      request);
}

AccountOperation account_operation_of(const node::Request& request) {
  return std::visit([]<class Op>(const Op&) { return kAccountOperation<Op>; }, request);
}

// A parse failure becomes the failure text, so a bad constant reaches the UI as an error, not a
// crash.
ReplyResult json_result(std::string_view json) {
  auto doc = json::Document::parse(json);
  if (!doc) return tl::unexpected(doc.error().to_string());
  return std::move(*doc);
}

ReplyResult error_result(std::string text) {
  return tl::unexpected(std::move(text));
}

// The delivery interval starts here, so its length covers the time from making the reply until the
// UI drops it.
WorkerResponse::WorkerResponse(ReplyResult result)
    : delivery("ui.response_delivery"), result(std::move(result)) {}

WorkerResponse WorkerResponse::answering(const node::Request& request, ReplyResult result) {
  WorkerResponse response(std::move(result));
  response.answers = answers_of(request);
  response.account_operation = account_operation_of(request);
  if (const std::string* session = answered_session(request)) response.session = *session;
  // Only an input whose kind is the animation-frame code sets tick_session; every other input
  // leaves it empty.
  if (const auto* input = std::get_if<node::Input>(&request);
      input != nullptr &&
      input->kind == runtime::input_kind_code(runtime::InputKind::animation_frame)) {
    response.tick_session = input->session;
  }
  // Lets the UI know which version a select-personal-volumes reply is for.
  if (const auto* select = std::get_if<node::SelectPersonalVolumes>(&request)) {
    response.selected_version = select->version;
  }
  return response;
}

}  // namespace tovanel::desktop
