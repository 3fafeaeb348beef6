#include "desktop/shell/shell.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/shell/device_recovery.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "store/invitation.h"
#include "tests/desktop/shell/shell_harness.h"

namespace tovanel::desktop {
namespace {

using namespace shell_testing;

class ShellTest : public ::testing::Test, public Harness {};

// --- Opening ----------------------------------------------------------------

TEST_F(ShellTest, OpenOperationHoldsAtMostFourApps) {
  struct Case {
    const char* name;
    int windows;
    int opening;
    bool reopen_window;  // open a session that already has a window
    OpenOutcome outcome;
  };
  const Case cases[] = {
      {"three windows, one opening", 3, 1, false, OpenOutcome::Limit},
      {"four opening", 0, 4, false, OpenOutcome::Limit},
      {"three windows", 3, 0, false, OpenOutcome::Queued},
      {"two windows, one opening", 2, 1, false, OpenOutcome::Queued},
      {"four windows, bring one forward", 4, 0, true, OpenOutcome::Queued},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;
    Shell& shell = *fresh.shell_;
    char next = 'a';
    for (int i = 0; i < c.windows; ++i) fresh.show(session_id(next++), true);
    for (int i = 0; i < c.opening; ++i) {
      ASSERT_EQ(shell.open_session(session_id(next++)), OpenOutcome::Queued);
    }
    (void)fresh.sent();
    const std::string target = c.reopen_window ? session_id('a') : session_id('z');
    EXPECT_EQ(shell.open_session(target), c.outcome);
    if (c.outcome == OpenOutcome::Limit) {
      EXPECT_EQ(shell.error(), kFourAppsText);
      EXPECT_EQ(shell.error(),
                "Four apps are already opening or running. Close an app before opening another.");
      EXPECT_TRUE(fresh.sent().empty());
      EXPECT_FALSE(shell.launch_pending());
    } else {
      EXPECT_EQ(fresh.sent(), std::vector<std::string>{start_run(target)});
      EXPECT_EQ(shell.opening().back(), target);
      EXPECT_TRUE(shell.error().empty());
    }
  }
}

TEST_F(ShellTest, OpeningTwiceQueuesOnce) {
  EXPECT_EQ(shell_->open_session(session_id('a')), OpenOutcome::Queued);
  EXPECT_EQ(shell_->open_session(session_id('a')), OpenOutcome::AlreadyOpening);
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('a'))});
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{session_id('a')});
}

TEST_F(ShellTest, AnErrorForAnOpeningSessionFreesItsPlace) {
  ASSERT_EQ(shell_->open_session(session_id('a')), OpenOutcome::Queued);
  fail("no such session", session_id('a'));
  EXPECT_TRUE(shell_->opening().empty());
  EXPECT_EQ(shell_->error(), "no such session");
}

// --- The sidebar ------------------------------------------------------------

TEST_F(ShellTest, SessionRowsRaiseOpenOrPauseTheLaunch) {
  // A row whose session has a window brings it forward and ends the launch.
  show(session_id('a'), true);
  (void)host_.take();
  (void)sent();
  shell_->select_session(session_id('a'));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"raise_window " + session_id('a')});
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(shell_->launch_session());
  EXPECT_FALSE(shell_->launch_pending());

  // Any other row opens its session and shows the launch.
  shell_->select_session(session_id('b'));
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('b'))});
  EXPECT_EQ(shell_->launch_session(), session_id('b'));
  EXPECT_TRUE(shell_->launch_pending());

  // Over the limit the launch stays recorded but paused, with the banner.
  ASSERT_EQ(shell_->open_session(session_id('c')), OpenOutcome::Queued);
  ASSERT_EQ(shell_->open_session(session_id('d')), OpenOutcome::Queued);
  (void)sent();
  shell_->select_session(session_id('e'));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->launch_session(), session_id('e'));
  EXPECT_FALSE(shell_->launch_pending());
  EXPECT_EQ(shell_->error(), kFourAppsText);
}

TEST_F(ShellTest, JoinReturnsHomeAndAccountOpensThePanel) {
  const Link other = make_link(9);
  respond(preview_reply(other.session, false));
  ASSERT_TRUE(shell_->preview());
  (void)sent();

  shell_->open_account_panel();
  EXPECT_TRUE(shell_->account().recovery_open);
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"status\"}"});

  shell_->show_home();
  EXPECT_FALSE(shell_->account().recovery_open);
  EXPECT_FALSE(shell_->preview());
  EXPECT_FALSE(shell_->presentation());
  EXPECT_TRUE(sent().empty());
}

// --- Session links ----------------------------------------------------------

TEST_F(ShellTest, LinksAreStartedWhenKeptAndPreviewedOtherwise) {
  const Link kept = make_link(7);
  const Link other = make_link(9);
  respond(status_reply({kept.session}, "true"));
  (void)sent();

  struct Case {
    SessionLinkEntry entry;
    std::vector<std::string> requests;
    std::string error;
  };
  const Case cases[] = {
      {SessionLinkEntry::link(kept.text), {start_run(kept.session)}, ""},
      {SessionLinkEntry::link(other.text),
       {"{\"op\":\"preview-invitation\",\"invitation\":\"" + other.text + "\"}"},
       ""},
      {SessionLinkEntry::link("not a link"),
       {"{\"op\":\"preview-invitation\",\"invitation\":\"not a link\"}"},
       ""},
      {SessionLinkEntry::error("Session link exceeds 64 KiB"), {}, "Session link exceeds 64 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.text);
    ASSERT_EQ(links_.try_send(c.entry), SendStatus::Sent);
    EXPECT_EQ(shell_->take_one(Inbox::Links), Taken::Changed);
    EXPECT_EQ(shell_->take_one(Inbox::Links), Taken::Nothing);
    EXPECT_EQ(sent(), c.requests);
    EXPECT_EQ(shell_->error(), c.error);
  }
  // The kept session was started directly: no invitation is shown.
  EXPECT_FALSE(shell_->preview().has_value());
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{kept.session});
  EXPECT_EQ(shell_->launch_session(), kept.session);
  EXPECT_TRUE(shell_->launch_pending());
  EXPECT_TRUE(shell_->acted());

  links_.reset();
  EXPECT_EQ(shell_->take_one(Inbox::Links), Taken::Closed);
}

TEST_F(ShellTest, ARefusedLaunchDoesNotKeepTheSessionOpening) {
  const Link kept = make_link(7);
  respond(status_reply({kept.session}, "true"));
  (void)sent();
  // Fill the admission budget without letting the worker take anything.
  std::vector<worker_queue::Message> held;
  for (std::uint64_t i = 0; i < worker_queue::kMaxQueued; ++i) {
    ASSERT_TRUE(sender_->send_revision(node::Status{}));
    held.push_back(*queue_.try_recv());
  }
  EXPECT_TRUE(shell_->on_link(SessionLinkEntry::link(kept.text)));
  EXPECT_EQ(shell_->error(), worker_queue::kBusy);
  EXPECT_TRUE(shell_->opening().empty());
  EXPECT_FALSE(shell_->launch_session().has_value());
  EXPECT_FALSE(shell_->launch_pending());
}

TEST_F(ShellTest, ARetainedPreviewStartsTheSession) {
  respond(preview_reply(session_id('r'), true));
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('r'))});
  EXPECT_FALSE(shell_->preview().has_value());
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{session_id('r')});
}

TEST_F(ShellTest, AFailedPreviewKeepsThePreviousOne) {
  respond(preview_reply(session_id('p'), false));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"watch-invitation\",\"session\":\"" +
                                             session_id('p') + "\"}"});
  ASSERT_TRUE(shell_->preview().has_value());

  EXPECT_TRUE(fail("invalid session link"));
  ASSERT_TRUE(shell_->preview().has_value());
  EXPECT_EQ(shell_->preview()->session, session_id('p'));
  EXPECT_EQ(shell_->error(), "invalid session link");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellTest, RejectionsBecomeTheBanner) {
  const auto refused = sender_->send_revision(node::Input{"s", 2, 1, node::Bytes(65537)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Changed);
  EXPECT_EQ(shell_->error(), worker_queue::kInputTooLong);
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Nothing);
}

// --- Status -----------------------------------------------------------------

TEST_F(ShellTest, AnIdenticalStatusChangesNothing) {
  const std::string status = status_reply({session_id('a')}, "true");
  EXPECT_TRUE(respond(status));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"refresh_session_icons"});
  EXPECT_FALSE(respond(status));
  EXPECT_TRUE(host_.take().empty());
  EXPECT_TRUE(respond(status_reply({session_id('b')}, "true")));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"refresh_session_icons"});
  EXPECT_EQ(shell_->status().find("sessions")->items()[0].find("id")->string(), session_id('b'));
}

TEST_F(ShellTest, OnlyTheFirstStatusOfAnUnenrolledUserPreparesSignIn) {
  struct Case {
    const char* name;
    std::string enrolled;
    bool acted_before;
    bool invitation;
    bool prepares;
  };
  const Case cases[] = {
      {"unenrolled", "false", false, false, true},
      {"enrolled", "true", false, false, false},
      {"enrolled unknown", "null", false, false, false},
      {"user acted first", "false", true, false, false},
      {"invitation shown", "false", false, true, false},
  };
  const std::string prepare = "{\"op\":\"prepare-sign-in\"}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;
    if (c.acted_before) fresh.shell_->on_link(SessionLinkEntry::link("x"));
    (void)fresh.sent();
    const std::string invitations =
        c.invitation ? ",\"invitations\":[" + preview_reply(session_id('i'), false) + "]" : "";
    std::string first = status_reply({}, c.enrolled);
    if (c.invitation) first.replace(first.find(",\"invitations\":[]"), 17, invitations);
    fresh.respond(first);
    std::vector<std::string> requests = fresh.sent();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), prepare), c.prepares ? 1 : 0);
    // Later status replies never prepare sign-in.
    fresh.respond(status_reply({session_id('a')}, "false"));
    requests = fresh.sent();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), prepare), 0);
  }
}

TEST_F(ShellTest, SignInAnswerOpensThePanelOnlyOnAFreshStart) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: an error answer
    bool opens;
  };
  const Case cases[] = {
      {"available", "{\"sign_in_available\":true}", true},
      {"unavailable", "{\"sign_in_available\":false}", false},
      {"missing", "{}", false},
      {"error", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;
    fresh.respond(status_reply({}, "false"));
    ASSERT_EQ(fresh.shell_->account().pending_operation, AccountOperation::PrepareSignIn);
    EXPECT_FALSE(fresh.shell_->acted());
    WorkerResponse r(c.answer ? json_result(*c.answer) : error_result("offline"));
    r.account_operation = AccountOperation::PrepareSignIn;
    fresh.shell_->on_response(std::move(r));
    EXPECT_EQ(fresh.shell_->account().recovery_open, c.opens);
    EXPECT_EQ(fresh.shell_->account().pending_operation, AccountOperation::None);
    EXPECT_TRUE(fresh.shell_->acted());
    // The error of the answer is not shown: it only served the rule.
    EXPECT_TRUE(fresh.shell_->error().empty());
  }
}

TEST_F(ShellTest, StatusShowsItsInvitationAndWatchesIt) {
  const std::string preview = preview_reply(session_id('i'), false);
  std::string status = status_reply({}, "true");
  status.replace(status.find(",\"invitations\":[]"), 17, ",\"invitations\":[" + preview + "]");
  respond(status);
  ASSERT_TRUE(shell_->preview().has_value());
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"watch-invitation\",\"session\":\"" +
                                             session_id('i') + "\"}"});

  // A status that carries the invitation's state sets it instead.
  status.pop_back();
  status += ",\"invitation_status\":{\"session\":\"" + session_id('i') +
            "\",\"state\":{\"kind\":\"ready\"}}}";
  respond(status);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->invitation_state().find("kind")->string(), "ready");
}

// --- Transfers --------------------------------------------------------------

TEST_F(ShellTest, ACompletingTransferStartsThePendingLaunch) {
  const Link kept = make_link(7);
  respond(status_reply({kept.session}, "true"));
  shell_->on_link(SessionLinkEntry::link(kept.text));
  (void)sent();
  respond("{\"transfer\":{\"kind\":\"running\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_TRUE(sent().empty());
  // The same transfer again changes nothing.
  EXPECT_FALSE(respond("{\"transfer\":{\"kind\":\"running\",\"session\":\"" + kept.session +
                       "\"}}"));
  respond("{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(kept.session)});
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{kept.session});

  // Its first view ends the launch and opens its window.
  show(kept.session, true);
  EXPECT_FALSE(shell_->launch_session().has_value());
  EXPECT_FALSE(shell_->launch_pending());
  EXPECT_TRUE(shell_->opening().empty());
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{kept.session});
}

TEST_F(ShellTest, ACompletedTransferWithoutAPendingLaunchStartsNothing) {
  const Link kept = make_link(7);
  respond(status_reply({kept.session}, "true"));
  shell_->on_link(SessionLinkEntry::link(kept.text));
  (void)sent();
  // Another session's transfer while this launch waits.
  respond("{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + session_id('o') + "\"}}");
  EXPECT_TRUE(sent().empty());
  // A failure ends the wait; a later completion starts nothing.
  respond("{\"transfer\":{\"kind\":\"failed\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_FALSE(shell_->launch_pending());
  respond("{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellTest, AFailedTransferWithAConsentUpdateAsksForConsent) {
  respond(preview_reply(session_id('p'), false));
  ASSERT_TRUE(shell_->click("join-session") == false);  // not built yet
  shell_->begin_render();
  shell_->host_callback(HostCallback::JoinSession);
  (void)sent();
  ASSERT_TRUE(shell_->click("join-session"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"start-join\",\"session\":\"" +
                                             session_id('p') + "\"}"});
  EXPECT_TRUE(shell_->launch_pending());

  respond("{\"transfer\":{\"kind\":\"failed\",\"session\":\"" + session_id('p') +
          "\",\"update\":{\"kind\":\"consent\",\"build_id\":\"" + std::string(64, 'b') + "\"}}}");
  EXPECT_FALSE(shell_->launch_pending());
  EXPECT_EQ(shell_->launch_session(), session_id('p'));
  EXPECT_EQ(shell_->consent_build(), std::string(64, 'b'));
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellTest, APausedTransferMarksTheInvitationPausedWhenNoneIsShown) {
  respond("{\"transfer\":{\"kind\":\"paused\"}}");
  EXPECT_TRUE(shell_->invitation_paused());
}

// --- Windows ----------------------------------------------------------------

TEST_F(ShellTest, PresentOpensAWindowThenRaisesItOnActivate) {
  show(session_id('a'), true);
  EXPECT_EQ(host_.take(),
            (std::vector<std::string>{"open_window " + session_id('a'),
                                      "apply_presentation " + session_id('a')}));
  EXPECT_EQ(host_.last_view, (node::Bytes{1, 2, 3}));
  EXPECT_TRUE(host_.last_options.activate);

  // A refresh does not bring the window forward.
  show(session_id('a'), false);
  EXPECT_EQ(host_.take(), std::vector<std::string>{"apply_presentation " + session_id('a')});
  show(session_id('a'), true);
  EXPECT_EQ(host_.take(), (std::vector<std::string>{"raise_window " + session_id('a'),
                                                    "apply_presentation " + session_id('a')}));
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{session_id('a')});
  // The kept presentation has no view.
  ASSERT_TRUE(shell_->presentation().has_value());
  EXPECT_TRUE(shell_->presentation()->view.empty());
  EXPECT_EQ(shell_->presentation()->session.id, session_id('a'));
}

TEST_F(ShellTest, InputResponsesCarryTheirRevisionToTheWindow) {
  WorkerResponse r(json_result(view_reply(session_id('a'))));
  r.session = session_id('a');
  r.revision = 42;
  r.target = 7;
  shell_->on_response(std::move(r));
  EXPECT_EQ(host_.last_options.revision, 42u);
  EXPECT_EQ(host_.last_options.target, 7u);
}

TEST_F(ShellTest, AnUndecodableViewReplyShowsTheDecoderMessage) {
  EXPECT_TRUE(respond("{\"view\":[1],\"session\":7}"));
  EXPECT_FALSE(shell_->error().empty());
  EXPECT_TRUE(host_.take().empty());
}

TEST_F(ShellTest, SessionClosedClosesTheWindow) {
  show(session_id('a'), true);
  show(session_id('b'), true);
  host_.take();
  WorkerResponse r(json_result("{}"));
  r.session = session_id('a');
  r.session_closed = true;
  EXPECT_TRUE(shell_->on_response(std::move(r)));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"close_window " + session_id('a')});
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{session_id('b')});
}

TEST_F(ShellTest, AStoppedServicePreparesEveryWindowForRecovery) {
  show(session_id('a'), true);
  show(session_id('b'), true);
  host_.take();
  const std::string text =
      "Local service stopped. Activate a control to reconnect. Your draft is retained.";
  WorkerResponse r(error_result(text));
  r.service_stopped = true;
  shell_->on_response(std::move(r));
  EXPECT_EQ(host_.take(),
            (std::vector<std::string>{"prepare_recovery_failed " + session_id('a'),
                                      "show_window_error " + session_id('a') + " " + text,
                                      "prepare_recovery_failed " + session_id('b'),
                                      "show_window_error " + session_id('b') + " " + text}));
  EXPECT_EQ(shell_->error(), text);
  EXPECT_EQ(shell_->windows().size(), 2u);
}

TEST_F(ShellTest, ResponsesAreTakenOneAtATimeFromTheChannel) {
  ASSERT_EQ(responses_.try_send(WorkerResponse(json_result(status_reply({}, "true")))),
            SendStatus::Sent);
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Changed);
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Nothing);
  ASSERT_EQ(responses_.try_send(WorkerResponse(json_result(status_reply({}, "true")))),
            SendStatus::Sent);
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Unchanged);
  responses_.reset();
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Closed);
}

// --- The validating send and the buttons ------------------------------------

TEST_F(ShellTest, SendActionDropsInvalidAccountRequestsSilently) {
  struct Case {
    node::Request request;
    ActionOutcome outcome;
  };
  std::vector<Case> cases;
  cases.push_back({node::RequestCode{"nobody"}, ActionOutcome::Dropped});
  cases.push_back({node::SignIn{"1234567"}, ActionOutcome::Dropped});
  cases.push_back({node::SignIn{"12345678 "}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{std::string(257, 'n')}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{"two\nlines"}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{"   "}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{" Ada "}, ActionOutcome::Sent});
  for (Case& c : cases) {
    Harness fresh;
    const std::string encoded = node::encode_request(c.request);
    SCOPED_TRACE(encoded);
    EXPECT_EQ(fresh.shell_->send_action(std::move(c.request)), c.outcome);
    EXPECT_TRUE(fresh.shell_->acted());
    EXPECT_EQ(fresh.sent().size(), c.outcome == ActionOutcome::Sent ? 1u : 0u);
  }
}

TEST_F(ShellTest, OneAccountOperationAtATime) {
  shell_->on_rejection("old");
  EXPECT_EQ(shell_->send_action(node::RequestCode{"a@b"}), ActionOutcome::Sent);
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::RequestCode);
  EXPECT_TRUE(shell_->error().empty());
  EXPECT_EQ(shell_->send_action(node::SignIn{"12345678"}), ActionOutcome::Dropped);
  // Other requests still go.
  EXPECT_EQ(shell_->send_action(node::Status{}), ActionOutcome::Sent);
  EXPECT_EQ(sent().size(), 2u);

  // An answer for another operation does not end it; its own does.
  WorkerResponse other(json_result("{}"));
  other.account_operation = AccountOperation::SignIn;
  shell_->on_response(std::move(other));
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::RequestCode);
  WorkerResponse own(json_result("{\"code_sent\":true}"));
  own.account_operation = AccountOperation::RequestCode;
  shell_->on_response(std::move(own));
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::None);
  EXPECT_TRUE(shell_->account().code_sent);
  EXPECT_EQ(host_.take(), std::vector<std::string>{"clear_form_field 1"});
}

TEST_F(ShellTest, InputButtonsFollowTheirEditorsAndThePendingOperation) {
  struct Case {
    const char* name;
    InputRequest input;
    FormField field;
    std::string text;
    bool disabled;
  };
  const Case cases[] = {
      {"seven digits", InputRequest::SignIn, FormField::EmailCode, "1234567", true},
      {"eight digits and a space", InputRequest::SignIn, FormField::EmailCode, "12345678 ", true},
      {"eight digits", InputRequest::SignIn, FormField::EmailCode, "12345678", false},
      {"no address", InputRequest::RequestCode, FormField::Email, "ada", true},
      {"address", InputRequest::RequestCode, FormField::Email, " ada@example ", false},
      {"secret", InputRequest::RecoverCredentials, FormField::RecoverySecret, "s", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_->set_form_text(c.field, c.text);
    shell_->begin_render();
    EXPECT_EQ(shell_->input_action("b", "Go", c.input).disabled, c.disabled);
  }

  // Pressing sends the trimmed address; while it runs the button shows the
  // progress text and every account button is disabled.
  shell_->set_form_text(FormField::Email, " ada@example ");
  shell_->begin_render();
  shell_->input_action("recovery-send-code", "Send code", InputRequest::RequestCode);
  (void)sent();
  ASSERT_TRUE(shell_->click("recovery-send-code"));
  EXPECT_EQ(sent(), std::vector<std::string>{
                        "{\"op\":\"request-code\",\"email\":\"ada@example\"}"});
  shell_->begin_render();
  const HostButton& send =
      shell_->input_action("recovery-send-code", "Send code", InputRequest::RequestCode);
  EXPECT_EQ(send.label, "Sending login code…");
  EXPECT_TRUE(send.disabled);
  EXPECT_TRUE(shell_->action("save-recovery", "Save", node::SaveRecovery{}).disabled);
  EXPECT_FALSE(shell_->action("retry", "Retry", node::Status{}).disabled);
  EXPECT_FALSE(shell_->click("recovery-send-code"));
  EXPECT_EQ(shell_->built_controls(),
            (std::vector<std::string>{"recovery-send-code", "save-recovery", "retry"}));
}

TEST_F(ShellTest, HostCallbacksTakeTheirIdentifierAndLabelFromTheTable) {
  shell_->begin_render();
  for (const HostCallbackEntry& entry : kHostCallbacks) {
    const HostButton& button = shell_->host_callback(entry.callback);
    EXPECT_EQ(button.id, entry.id);
    EXPECT_EQ(button.label, entry.label);
  }
  EXPECT_EQ(host_callback_entry(HostCallback::PauseInvitation).label, "Cancel for now");
  EXPECT_EQ(shell_->built_controls().size(), kHostCallbacks.size());
}

TEST_F(ShellTest, DeviceButtonsWaitForTheRunningRequestExceptCancel) {
  shell_->begin_render();
  shell_->host_callback(HostCallback::RequestEnrolledDevice);
  (void)sent();
  ASSERT_TRUE(shell_->click("request-enrolled-device"));
  EXPECT_EQ(sent(), std::vector<std::string>{node::encode_request(
                        node::BeginDeviceRecovery{local_device_name()})});
  EXPECT_TRUE(shell_->account().device_busy);
  EXPECT_EQ(shell_->account().device_mode, DeviceMode::UseEnrolledDevice);

  shell_->begin_render();
  EXPECT_TRUE(shell_->host_callback(HostCallback::RequestEnrolledDevice).disabled);
  EXPECT_TRUE(shell_->device_action("begin", "Request code",
                                    node::BeginDeviceRecovery{local_device_name()}).disabled);
  EXPECT_FALSE(
      shell_->device_action("cancel", "Cancel request", node::CancelDeviceRecovery{}).disabled);
  ASSERT_TRUE(shell_->click("cancel"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"cancel-device-recovery\"}"});

  // The answer's record ends the wait and gives this device's code.
  respond("{\"device_recovery\":{\"kind\":\"waiting\",\"code\":\"tnd1-abc\"}}");
  EXPECT_FALSE(shell_->account().device_busy);
  EXPECT_EQ(shell_->account().device_code, "tnd1-abc");
}

TEST_F(ShellTest, ASetupRecoveryStatusPreparesRecoveryOnce) {
  respond("{\"kind\":\"setup\",\"pending_save\":false}");
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"prepare-recovery\"}"});
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::PrepareRecovery);
  // Its failure ends the operation but does not send it again.
  WorkerResponse r(error_result("offline"));
  r.account_operation = AccountOperation::PrepareRecovery;
  shell_->on_response(std::move(r));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->error(), "offline");
  // The automatic send is not a user action.
  EXPECT_FALSE(shell_->acted());
}

TEST_F(ShellTest, ABareInvitationStateReplacesTheHeldOne) {
  respond("{\"kind\":\"joining\",\"message\":\"m\"}");
  EXPECT_EQ(shell_->invitation_state().find("kind")->string(), "joining");
  EXPECT_TRUE(shell_->error().empty());
}

TEST_F(ShellTest, ADisplayNameAnswerUpdatesTheStatusProfile) {
  respond(status_reply({}, "true", ",\"account_profile\":{\"initialized\":true}"));
  respond("{\"display_name\":\"Ada\"}");
  const json::Value* profile = shell_->status().find("account_profile");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->find("display_name")->string(), "Ada");
  EXPECT_TRUE(profile->find("initialized")->boolean());
}

}  // namespace
}  // namespace tovanel::desktop
