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

  trace::Interval delivery;
  ReplyResult result;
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
