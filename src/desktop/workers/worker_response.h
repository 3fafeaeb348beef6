// One reply handed to the UI: the service's answer (or an error text) and
// the facts the request worker adds about the request it answers.
//
// Made by the request worker or the account worker, moved through the
// response channel, owned and dropped by the UI. Its `delivery` interval
// runs from construction until the UI drops it, so a trace shows how long a
// reply waited for the UI.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "json/document.h"
#include "node/request.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

// Which account operation a reply answers.
enum class AccountOperation : std::uint8_t {
  RecoveryStatus = 0,
  PrepareRecovery = 1,
  SaveRecovery = 2,
  RecoverCredentials = 3,
  PrepareSignIn = 4,
  RequestCode = 5,
  SignIn = 6,
  SetDisplayName = 7,
  None = 8,
};

// The account operation code of `request` (None for every other request,
// the device-recovery requests included).
[[nodiscard]] AccountOperation account_operation_of(const node::Request& request);

// Which request a reply answers, as the UI tells replies apart. The reply of
// each request has its own shape, so the UI reads a reply by what it
// answers, never by which members happen to be present.
enum class Answers : std::uint8_t {
  // No request: the worker's own failure (the service did not start or
  // stopped, a helper thread could not start).
  Nothing,
  // `status`.
  Status,
  // `transfer-status`, `start-join` and `cancel-transfer`: a `transfer`.
  Transfer,
  // `start-run`, `run`, `frame`, `input` and `check-updates`: a
  // presentation (a `start-run` may answer with its `transfer` first, an
  // animation tick of a closed session with null).
  Presentation,
  // `stop` and `forget-session`.
  Stop,
  // `preview-invitation`: an invitation preview.
  Preview,
  // `watch-invitation`, `pause-invitation` and `resume-invitation`: an
  // `invitation_status`.
  InvitationStatus,
  // `personal-volumes`: the grants of a build.
  PersonalVolumes,
  // `select-personal-volumes` (`selected_version` says which choice).
  SelectPersonalVolumes,
  // An account operation (`account_operation` says which).
  Account,
  // The five device-recovery requests: a device-recovery answer record.
  DeviceRecovery,
  // Any other request; the desktop reads nothing from its reply.
  Other,
};

[[nodiscard]] Answers answers_of(const node::Request& request);

// The session a reply to `request` is about: for forget-session, start-run,
// run, stop, frame and input; null for every other request.
[[nodiscard]] const std::string* answered_session(const node::Request& request);

// A service reply value, or the text of a failure.
using ReplyResult = tl::expected<json::Document, std::string>;

// A result holding a parsed JSON value; `json` must be valid JSON (a
// programming error otherwise: the result is then the parser's message).
[[nodiscard]] ReplyResult json_result(std::string_view json);
[[nodiscard]] ReplyResult error_result(std::string text);

struct WorkerResponse {
  // Every other field empty, 0 or false; `account_operation` None. Opens
  // the "ui.response_delivery" interval.
  explicit WorkerResponse(ReplyResult result);

  // The response to `request`: `answers`, `account_operation`, and the
  // members that name what it was about (`session`, `tick_session`,
  // `selected_version`) are set from it; the rest as above.
  [[nodiscard]] static WorkerResponse answering(const node::Request& request, ReplyResult result);

  trace::Interval delivery;
  ReplyResult result;
  // What the reply answers.
  Answers answers = Answers::Nothing;
  // The request's session, for forget-session, start-run, run, stop, frame
  // and input.
  std::optional<std::string> session;
  // For an input of kind 13 (animation tick): its session.
  std::optional<std::string> tick_session;
  // For select-personal-volumes: its version.
  std::optional<std::string> selected_version;
  // The originating request's admission span.
  std::uint64_t trace = 0;
  // For an input that carried a revision: that revision and its target.
  std::uint64_t revision = 0;
  std::uint32_t target = 0;
  // A stop or forget-session succeeded.
  bool session_closed = false;
  // The local service stopped, or failed to restart.
  bool service_stopped = false;
  AccountOperation account_operation = AccountOperation::None;
};

}  // namespace tovanel::desktop
