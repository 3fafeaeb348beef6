/*
 * Exercises the desktop Shell through the Harness: each test drives it through its inboxes,
 * start_launch, select_session, click and worker responses built the way the worker builds them,
 * then compares the encoded requests drained from the queue, the host's recorded calls and the
 * Shell's accessors. Fixture tests share one Harness whose constructor has already drained the
 * Shell's opening status request. Table-driven tests build a fresh Harness for each case so that
 * windows, launches and acted flags do not carry over between cases. fill_queue exhausts the
 * admission budget so that the Shell's next send is refused and reaches the rejections inbox
 * instead of the queue.
 */
#include "desktop/shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/shell/device_recovery.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "store/invitation.h"
#include "tests/desktop/shell/shell_harness.h"

namespace tovanel::desktop {
namespace {

using namespace shell_testing;

// Inheriting Harness as well as Test lets TEST_F bodies call show, sent, respond and status
// directly and reach host_, shell_, links_ and responses_; each test gets its own Harness, so its
// opening status request has already been checked and drained.
class ShellTest : public ::testing::Test, public Harness {};

// --- Opening ----------------------------------------------------------------

// Fills the admission budget so that the next request is refused; the held
// messages keep their credits until the returned vector goes.
std::vector<worker_queue::Message> fill_queue(Harness& h) {
  // The popped messages are kept here rather than dropped: while they live their credits are not
  // returned, so the budget stays exhausted for as long as the caller holds the vector.
  std::vector<worker_queue::Message> held;
  // Exactly kMaxQueued sends, each required to succeed, go straight through sender_ and bypass the
  // Shell; each is popped at once, so the queue itself stays empty and only the credits are used
  // up.
  for (std::uint64_t i = 0; i < worker_queue::kMaxQueued; ++i) {
    EXPECT_TRUE(h.sender_->send_revision(node::Status{}));
    held.push_back(*h.queue_.try_recv());
  }
  return held;
}

// Checks the four-app limit for every combination of case and launch origin: 4 cases × 5 origins
// gives 20 fresh Harnesses.
TEST_F(ShellTest, EveryLaunchHoldsAtMostFourApps) {
  // windows counts sessions shown with a window and opening counts launches still waiting for
  // their first view; their sum decides the outcome.
  struct Case {
    const char* name;
    int windows;
    int opening;
    bool reopen_window;  // launch a session that already has a window
    bool queued;
  };
  // A sum of four refuses the launch and a sum of three queues it: for example, two windows plus
  // one opening leave one place for 'z', while three windows plus one opening leave none.
  const Case cases[] = {
      {"three windows, one opening", 3, 1, false, false},
      {"four opening", 0, 4, false, false},
      {"three windows", 3, 0, false, true},
      {"two windows, one opening", 2, 1, false, true},
  };
  const LaunchOrigin origins[] = {LaunchOrigin::Retained, LaunchOrigin::SessionRow,
                                  LaunchOrigin::Resume, LaunchOrigin::Join, LaunchOrigin::Consent};
  for (const Case& c : cases) {
    for (const LaunchOrigin origin : origins) {
      // The origin is printed as its integer value so that a failure names the exact case and
      // origin pair.
      SCOPED_TRACE(std::string(c.name) + ", origin " + std::to_string(static_cast<int>(origin)));
      // A new Harness for each pair; it shadows the fixture's own, which this test leaves unused.
      Harness fresh;
      Shell& shell = *fresh.shell_;
      char next = 'a';
      // activate=true opens a window for each session; next walks 'a', 'b', 'c', … so that no two
      // sessions share an identifier.
      for (int i = 0; i < c.windows; ++i) fresh.show(session_id(next++), true);
      for (int i = 0; i < c.opening; ++i) {
        // Opening launches always use SessionRow, whatever origin is under test, so only the final
        // launch varies.
        shell.start_launch(session_id(next++), LaunchOrigin::SessionRow);
      }
      (void)fresh.sent();
      // 'z' is never among the sessions already open or opening, so the final launch is always a
      // new app and never a raise.
      const std::string target = session_id('z');
      shell.start_launch(target, origin);
      // The launch is shown for target whether or not it was queued.
      EXPECT_EQ(shell.launch_session(), target);
      if (!c.queued) {
        // A refused launch queues nothing and stays unpaused, keeping its place as the shown
        // launch.
        EXPECT_EQ(shell.error(),
                  "Four apps are already opening or running. Close an app before opening another.");
        EXPECT_TRUE(fresh.sent().empty());
        // The launch stays shown, paused: "Resume opening" can try again.
        EXPECT_FALSE(shell.launch_pending());
      } else {
        // Exactly one start-run, for target only, and it joins the end of the opening list.
        EXPECT_EQ(fresh.sent(), std::vector<std::string>{start_run(target)});
        EXPECT_EQ(shell.opening().back(), target);
        EXPECT_TRUE(shell.launch_pending());
      }
    }
  }
}

// With four windows already open, launching one of them is a raise: it is not counted against the
// limit, sends nothing, sets no error and leaves no launch shown.
TEST_F(ShellTest, ALaunchOfAnAppWithAWindowBringsItForward) {
  for (const char c : {'a', 'b', 'c', 'd'}) show(session_id(c), true);
  (void)host_.take();
  (void)sent();
  shell_->start_launch(session_id('a'), LaunchOrigin::Retained);
  EXPECT_EQ(host_.take(), std::vector<std::string>{"raise_window " + session_id('a')});
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(shell_->error().empty());
  EXPECT_FALSE(shell_->launch_session());
}

// A repeated SessionRow or Retained launch of a session that is already opening queues nothing
// more; only Resume sends start-run again.
TEST_F(ShellTest, LaunchingTwiceQueuesOnceUnlessAskedAgain) {
  shell_->start_launch(session_id('a'), LaunchOrigin::SessionRow);
  shell_->start_launch(session_id('a'), LaunchOrigin::Retained);
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('a'))});
  // One entry after two launches: duplicates are not added to the opening list.
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{session_id('a')});
  // "Resume opening" sends it again: the first may be held behind a
  // transfer that paused.
  shell_->start_launch(session_id('a'), LaunchOrigin::Resume);
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('a'))});
  // The Resume resend still leaves a single entry, so the session holds only one of the four
  // places.
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{session_id('a')});
}

// fail answers the StartRun with an error result; the session leaves the opening list and the
// error text becomes the banner.
TEST_F(ShellTest, AnErrorForAnOpeningSessionFreesItsPlace) {
  shell_->start_launch(session_id('a'), LaunchOrigin::SessionRow);
  fail(node::StartRun{session_id('a')}, "no such session");
  EXPECT_TRUE(shell_->opening().empty());
  EXPECT_EQ(shell_->error(), "no such session");
}

// A start refused by admission leaves the launch paused with "Resume
// opening" and "Cancel for now", wherever it was asked for; resuming obeys
// the limit like every other launch.
TEST_F(ShellTest, ARefusedStartOffersResumeWhichObeysTheLimit) {
  {
    // held lives only inside this block, so the closing brace returns the credits before the four
    // later shows, which would otherwise be refused too.
    std::vector<worker_queue::Message> held = fill_queue(*this);
    // 'e' has no window, so selecting it tries a start-run that admission refuses; the Shell
    // learns of the refusal only when it takes from the rejections inbox.
    shell_->select_session(session_id('e'));
    EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Changed);
    EXPECT_EQ(shell_->error(), worker_queue::kBusy);
  }
  // After the refusal the launch remains shown for 'e' but is neither pending nor counted as
  // opening.
  EXPECT_EQ(shell_->launch_session(), session_id('e'));
  EXPECT_FALSE(shell_->launch_pending());
  EXPECT_TRUE(shell_->opening().empty());
  shell_->begin_render();
  // A button must be built during a render before click accepts its identifier; building it here
  // also shows that Resume opening is enabled.
  EXPECT_FALSE(shell_->button(Command::ResumeOpening).disabled);

  // Four other apps open meanwhile: resuming is refused by the limit.
  for (const char c : {'a', 'b', 'c', 'd'}) show(session_id(c), false);
  (void)sent();
  ASSERT_EQ(shell_->launch_session(), session_id('e'));
  // click returns true because the button exists, but the Shell refuses the start by its own
  // limit: nothing is queued and kFourAppsText is shown.
  ASSERT_TRUE(shell_->click("resume-opening"));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->error(), kFourAppsText);

  // One closes: resuming starts it.
  WorkerResponse closed = WorkerResponse::answering(node::Stop{session_id('a')}, json_result("{}"));
  // A Stop answer marked session_closed closes 'a', bringing the count down to three.
  closed.session_closed = true;
  shell_->on_response(std::move(closed));
  // A new render starts a new build, so the button is built again before the second click is
  // accepted.
  shell_->begin_render();
  (void)shell_->button(Command::ResumeOpening);
  ASSERT_TRUE(shell_->click("resume-opening"));
  // Now three places are taken, so the resume goes out as start-run and the launch becomes
  // pending.
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('e'))});
  EXPECT_TRUE(shell_->launch_pending());
}

// --- The sidebar ------------------------------------------------------------

TEST_F(ShellTest, SessionRowsRaiseOrOpen) {
  // A row whose session has a window brings it forward and ends the launch.
  show(session_id('a'), true);
  (void)host_.take();
  (void)sent();
  // 'a' has a window, so its row raises it: no request is sent and no launch remains shown.
  shell_->select_session(session_id('a'));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"raise_window " + session_id('a')});
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(shell_->launch_session());
  EXPECT_FALSE(shell_->launch_pending());

  // Any other row opens its session and shows the launch.
  shell_->select_session(session_id('b'));
  // 'b' has no window, so its row queues start-run and shows a pending launch.
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('b'))});
  EXPECT_EQ(shell_->launch_session(), session_id('b'));
  EXPECT_TRUE(shell_->launch_pending());
}

TEST_F(ShellTest, JoinReturnsHomeAndAccountOpensThePanel) {
  // Seed 9 gives a session absent from any status, so its preview is shown rather than started.
  const Link other = make_link(9);
  preview(preview_reply(other.session, false));
  ASSERT_TRUE(shell_->preview());
  (void)sent();

  // Opening the account panel queues a fresh status request.
  shell_->open_account_panel();
  EXPECT_TRUE(shell_->account().recovery_open);
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"status\"}"});

  // Going home closes the panel, the preview and the presentation without sending anything.
  shell_->show_home();
  EXPECT_FALSE(shell_->account().recovery_open);
  EXPECT_FALSE(shell_->preview());
  EXPECT_FALSE(shell_->presentation());
  EXPECT_TRUE(sent().empty());
}

// The worker's start failure stays on screen, with its Quit button, until
// the person quits: nothing the sidebar or later refusals do replaces it.
TEST_F(ShellTest, AStartFailureStaysUntilQuit) {
  // A WorkerResponse built without answering a request, carrying an error, is taken as the
  // worker's start failure.
  const std::string text = "Missing application directory";
  shell_->on_response(WorkerResponse(error_result(text)));
  ASSERT_EQ(shell_->start_failure(), text);
  EXPECT_EQ(shell_->error(), text);

  // Home, the account panel, a rejection and a link error are each tried in turn; none of them
  // displaces the start failure.
  shell_->show_home();
  shell_->open_account_panel();
  // The panel does not open while the start failure stands.
  EXPECT_FALSE(shell_->account().recovery_open);
  shell_->on_rejection(worker_queue::kWorkerUnavailable);
  shell_->on_link(SessionLinkEntry::error("Too many session links; reopen the intended link"));
  EXPECT_EQ(shell_->error(), text);
  // No status was ever accepted, so it is still null.
  EXPECT_TRUE(shell_->status().is_null());

  // Quit startup must be built in this render before its click counts.
  shell_->begin_render();
  (void)shell_->button(Command::QuitStartup);
  (void)host_.take();
  ASSERT_TRUE(shell_->click("quit-startup"));
  // The click calls the host's quit and nothing else.
  EXPECT_EQ(host_.take(), std::vector<std::string>{"quit"});
}

// --- Session links ----------------------------------------------------------

TEST_F(ShellTest, LinksAreStartedWhenKeptAndPreviewedOtherwise) {
  // Seeds 7 and 9 give two different sessions; only kept appears in the status below, and being
  // listed there is what makes a link start directly.
  const Link kept = make_link(7);
  const Link other = make_link(9);
  status(status_reply({kept.session}, "true"));
  (void)sent();

  struct Case {
    SessionLinkEntry entry;
    std::vector<std::string> requests;
    std::string error;
  };
  // A kept link starts its session; another session's link or unreadable text is sent for preview
  // exactly as given; a link error sends nothing and becomes the banner.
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
    // The entry goes onto the real link channel, so the test also covers how the Shell takes from
    // it.
    ASSERT_EQ(links_.try_send(c.entry), SendStatus::Sent);
    // take_one takes a single entry, so the second call finds nothing left.
    EXPECT_EQ(shell_->take_one(Inbox::Links), Taken::Changed);
    EXPECT_EQ(shell_->take_one(Inbox::Links), Taken::Nothing);
    EXPECT_EQ(sent(), c.requests);
    // The banner is empty for the three link cases and carries the entry's text for the error
    // case.
    EXPECT_EQ(shell_->error(), c.error);
  }
  // The kept session was started directly: no invitation is shown.
  EXPECT_FALSE(shell_->preview().has_value());
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{kept.session});
  EXPECT_EQ(shell_->launch_session(), kept.session);
  EXPECT_TRUE(shell_->launch_pending());
  // Handling a link counts as the person acting.
  EXPECT_TRUE(shell_->acted());

  // Resetting the only sender closes the channel, which take_one reports as Closed.
  links_.reset();
  EXPECT_EQ(shell_->take_one(Inbox::Links), Taken::Closed);
}

// With the budget full, the kept link's start-run is refused.
TEST_F(ShellTest, ARefusedLaunchDoesNotKeepTheSessionOpening) {
  const Link kept = make_link(7);
  status(status_reply({kept.session}, "true"));
  (void)sent();
  std::vector<worker_queue::Message> held = fill_queue(*this);
  // on_link reports a change even though its send failed, and the banner stays empty until the
  // rejection is taken.
  EXPECT_TRUE(shell_->on_link(SessionLinkEntry::link(kept.text)));
  // The refusal is reported once, through the rejection channel.
  EXPECT_TRUE(shell_->error().empty());
  // Taking the one rejection sets kBusy; a second take finds nothing, so the refusal is not
  // reported twice.
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Changed);
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Nothing);
  EXPECT_EQ(shell_->error(), worker_queue::kBusy);
  // The refused session is not counted as opening, yet its launch stays shown and unpaused.
  EXPECT_TRUE(shell_->opening().empty());
  EXPECT_EQ(shell_->launch_session(), kept.session);
  EXPECT_FALSE(shell_->launch_pending());
}

// A preview of a session that is retained starts it at once instead of showing the invitation.
TEST_F(ShellTest, ARetainedPreviewStartsTheSession) {
  preview(preview_reply(session_id('r'), true));
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(session_id('r'))});
  EXPECT_FALSE(shell_->preview().has_value());
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{session_id('r')});
}

TEST_F(ShellTest, AFailedOrUnreadablePreviewKeepsThePreviousOne) {
  // A preview that is not retained is shown and watched with one watch-invitation request.
  preview(preview_reply(session_id('p'), false));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"watch-invitation\",\"session\":\"" +
                                             session_id('p') + "\"}"});
  ASSERT_TRUE(shell_->preview().has_value());

  // A failed preview returns true because the banner changes, while the shown invitation stays.
  EXPECT_TRUE(fail(node::PreviewInvitation{"x"}, "invalid session link"));
  ASSERT_TRUE(shell_->preview().has_value());
  EXPECT_EQ(shell_->preview()->session, session_id('p'));
  EXPECT_EQ(shell_->error(), "invalid session link");

  // A reply the preview decoder refuses says why, and the invitation stays.
  EXPECT_TRUE(preview("{\"session\":7,\"paused\":false,\"retained\":false}"));
  ASSERT_TRUE(shell_->preview().has_value());
  EXPECT_EQ(shell_->preview()->session, session_id('p'));
  EXPECT_NE(shell_->error(), "invalid session link");
  EXPECT_NE(shell_->error(), "");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellTest, RejectionsBecomeTheBanner) {
  // This Input goes straight through sender_ and is refused at once; the same refusal also reaches
  // the rejections inbox.
  const auto refused = sender_->send_revision(node::Input{"s", 2, 1, node::Bytes(65537)});
  ASSERT_FALSE(refused);
  // That single rejection sets kInputTooLong, and nothing else is waiting behind it.
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Changed);
  EXPECT_EQ(shell_->error(), worker_queue::kInputTooLong);
  EXPECT_EQ(shell_->take_one(Inbox::Rejections), Taken::Nothing);
}

// --- Status -----------------------------------------------------------------

TEST_F(ShellTest, AnIdenticalStatusChangesNothing) {
  const std::string status = status_reply({session_id('a')}, "true");
  EXPECT_TRUE(this->status(status));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"refresh_session_icons"});
  EXPECT_FALSE(this->status(status));
  EXPECT_TRUE(host_.take().empty());
  // A changed session list counts as new and refreshes the icons again.
  EXPECT_TRUE(this->status(status_reply({session_id('b')}, "true")));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"refresh_session_icons"});
  // The stored status is the latest one, whose first session is 'b'.
  EXPECT_EQ(shell_->status().find("sessions")->items()[0].find("id")->string(), session_id('b'));
}

// Sign-in is prepared only by the first status, and only when it reports enrolled false, the
// person has not acted and no invitation is listed.
TEST_F(ShellTest, OnlyTheFirstStatusOfAnUnenrolledUserPreparesSignIn) {
  struct Case {
    const char* name;
    std::string enrolled;
    bool acted_before;
    bool invitation;
    bool prepares;
  };
  // Only the "unenrolled" row prepares; "null" for enrolled counts as unknown, not as unenrolled.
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
    // A link entry handled before any status marks the person as having acted.
    if (c.acted_before) fresh.shell_->on_link(SessionLinkEntry::link("x"));
    (void)fresh.sent();
    const std::string invitations =
        c.invitation ? ",\"invitations\":[" + preview_reply(session_id('i'), false) + "]" : "";
    std::string first = status_reply({}, c.enrolled);
    // The 17 characters replaced are exactly ,"invitations":[] (comma, quote, the 11-letter key,
    // quote, colon and both brackets).
    if (c.invitation) first.replace(first.find(",\"invitations\":[]"), 17, invitations);
    fresh.status(first);
    std::vector<std::string> requests = fresh.sent();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), prepare), c.prepares ? 1 : 0);
    // Later status replies never prepare sign-in.
    fresh.status(status_reply({session_id('a')}, "false"));
    requests = fresh.sent();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), prepare), 0);
  }
}

// Only an answer with sign_in_available true opens the panel; every answer ends the operation and
// marks the Shell as acted.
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
    fresh.status(status_reply({}, "false"));
    // The first unenrolled status left PrepareSignIn pending without counting as an action by the
    // person.
    ASSERT_EQ(fresh.shell_->account().pending_operation, AccountOperation::PrepareSignIn);
    EXPECT_FALSE(fresh.shell_->acted());
    // The response answers no request; its account_operation alone ties it to the sign-in
    // preparation.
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

// An invitation listed in the status is shown and watched, just as a preview reply would be.
TEST_F(ShellTest, StatusShowsItsInvitationAndWatchesIt) {
  const std::string preview = preview_reply(session_id('i'), false);
  std::string status = status_reply({}, "true");
  // The same 17-character replacement as above, here with one invitation in the list.
  status.replace(status.find(",\"invitations\":[]"), 17, ",\"invitations\":[" + preview + "]");
  this->status(status);
  ASSERT_TRUE(shell_->preview().has_value());
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"watch-invitation\",\"session\":\"" +
                                             session_id('i') + "\"}"});

  // A status that carries the invitation's state sets it instead.
  status.pop_back();
  status += ",\"invitation_status\":{\"session\":\"" + session_id('i') +
            "\",\"state\":{\"kind\":\"ready\"}}}";
  // With the invitation's state carried in the status, no new watch is sent and the state is
  // stored as is.
  this->status(status);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->invitation_state().find("kind")->string(), "ready");
}

// --- Transfers --------------------------------------------------------------

TEST_F(ShellTest, ACompletingTransferStartsThePendingLaunch) {
  // A kept link starts a start-run whose launch then waits for the session's transfer.
  const Link kept = make_link(7);
  status(status_reply({kept.session}, "true"));
  shell_->on_link(SessionLinkEntry::link(kept.text));
  (void)sent();
  transfer("{\"transfer\":{\"kind\":\"running\",\"session\":\"" + kept.session + "\"}}");
  // A running transfer sends nothing.
  EXPECT_TRUE(sent().empty());
  // The same transfer again changes nothing.
  EXPECT_FALSE(
      transfer("{\"transfer\":{\"kind\":\"running\",\"session\":\"" + kept.session + "\"}}"));
  // Completion of the waiting session's transfer sends start-run again, and the session stays a
  // single opening entry.
  transfer("{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_EQ(sent(), std::vector<std::string>{start_run(kept.session)});
  EXPECT_EQ(shell_->opening(), std::vector<std::string>{kept.session});

  // Its first view ends the launch and opens its window.
  show(kept.session, true);
  // The session's first view ends the launch, removes it from the opening list and gives it a
  // window.
  EXPECT_FALSE(shell_->launch_session().has_value());
  EXPECT_FALSE(shell_->launch_pending());
  EXPECT_TRUE(shell_->opening().empty());
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{kept.session});
}

TEST_F(ShellTest, ACompletedTransferWithoutAPendingLaunchStartsNothing) {
  const Link kept = make_link(7);
  status(status_reply({kept.session}, "true"));
  shell_->on_link(SessionLinkEntry::link(kept.text));
  (void)sent();
  // Another session's transfer while this launch waits.
  transfer("{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + session_id('o') + "\"}}");
  EXPECT_TRUE(sent().empty());
  // A failure ends the wait; a later completion starts nothing.
  transfer("{\"transfer\":{\"kind\":\"failed\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_FALSE(shell_->launch_pending());
  transfer("{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + kept.session + "\"}}");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellTest, AFailedTransferWithAConsentUpdateAsksForConsent) {
  preview(preview_reply(session_id('p'), false));
  // The click fails because Join session has not been built in any render yet.
  ASSERT_FALSE(shell_->click("join-session"));  // not built yet
  shell_->begin_render();
  (void)shell_->button(Command::JoinSession);
  (void)sent();
  // Once built, Join session queues start-join for the previewed session and marks the launch
  // pending.
  ASSERT_TRUE(shell_->click("join-session"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"start-join\",\"session\":\"" +
                                             session_id('p') + "\"}"});
  EXPECT_TRUE(shell_->launch_pending());

  // A failed transfer that carries a consent update stops the wait, keeps the launch shown and
  // records the update's build_id for consent without sending anything.
  respond(node::StartJoin{session_id('p')},
          "{\"transfer\":{\"kind\":\"failed\",\"session\":\"" + session_id('p') +
              "\",\"update\":{\"kind\":\"consent\",\"build_id\":\"" + std::string(64, 'b') +
              "\"}}}");
  EXPECT_FALSE(shell_->launch_pending());
  EXPECT_EQ(shell_->launch_session(), session_id('p'));
  EXPECT_EQ(shell_->consent_build(), std::string(64, 'b'));
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShellTest, APausedTransferMarksTheInvitationPausedWhenNoneIsShown) {
  // A paused transfer with no session marks the invitation paused while no invitation is shown.
  transfer("{\"transfer\":{\"kind\":\"paused\"}}");
  EXPECT_TRUE(shell_->invitation_paused());
}

// A presentation ends only the launch of its own session: another app that
// keeps presenting (an animation) leaves the launch, the invitation shown
// and a join under way alone.
TEST_F(ShellTest, APresentationEndsOnlyTheLaunchOfItsOwnSession) {
  // The launch is set up in one of three ways: a plain launch, an invitation shown, or a join
  // under way from that invitation.
  enum class Launch { Launching, Previewed, Joined };
  struct Case {
    const char* name;
    Launch launch;
  };
  const Case cases[] = {
      {"launching", Launch::Launching},
      {"previewed", Launch::Previewed},
      {"joined", Launch::Joined},
  };
  const std::string running = session_id('r');
  const std::string invited = session_id('i');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;
    // running is listed and shown first, so it already has a window before the launch begins.
    fresh.status(status_reply({running}, "true"));
    fresh.show(running, true);
    switch (c.launch) {
      case Launch::Launching:
        fresh.shell_->start_launch(invited, LaunchOrigin::SessionRow);
        break;
      case Launch::Previewed:
        fresh.preview(preview_reply(invited, false));
        break;
      case Launch::Joined:
        fresh.preview(preview_reply(invited, false));
        fresh.shell_->begin_render();
        (void)fresh.shell_->button(Command::JoinSession);
        // Joining requires the button to have been built in this render before the click.
        ASSERT_TRUE(fresh.shell_->click("join-session"));
        break;
    }
    // The launch state is taken after setup so that the other app's frame can be shown not to
    // change it.
    const bool pending = fresh.shell_->launch_pending();
    const auto launching = fresh.shell_->launch_session();
    (void)fresh.sent();

    // The running app's next frame.
    fresh.respond(node::Input{running, 13, 1, node::Bytes(4)}, view_reply(running));
    EXPECT_EQ(fresh.shell_->launch_pending(), pending);
    EXPECT_EQ(fresh.shell_->launch_session(), launching);
    // Only the two invitation cases still show a preview.
    EXPECT_EQ(fresh.shell_->preview().has_value(), c.launch != Launch::Launching);

    if (c.launch == Launch::Joined) {
      // The join completes while the other app presents: its app starts.
      fresh.respond(node::StartJoin{invited},
                    "{\"transfer\":{\"kind\":\"complete\",\"session\":\"" + invited + "\"}}");
      EXPECT_EQ(fresh.sent(), std::vector<std::string>{start_run(invited)});
    }
    // Its own first view ends the launch and the invitation.
    fresh.show(invited, true);
    EXPECT_FALSE(fresh.shell_->launch_pending());
    EXPECT_FALSE(fresh.shell_->launch_session());
    EXPECT_FALSE(fresh.shell_->preview());
    // Windows are listed in the order they opened: running, then invited.
    EXPECT_EQ(fresh.shell_->windows(), (std::vector<std::string>{running, invited}));
  }
}

// --- Replies by what they answer --------------------------------------------

TEST_F(ShellTest, RepliesAreReadByTheRequestTheyAnswer) {
  // A status-shaped reply to another request is not a status.
  EXPECT_FALSE(respond(node::Sync{}, status_reply({session_id('a')}, "true")));
  // A status-shaped reply answering Sync leaves the status unset and returns false.
  EXPECT_TRUE(shell_->status().is_null());
  // A leftover `kind` is not an invitation state.
  preview(preview_reply(session_id('p'), false));
  // A kind field in a CancelTransfer answer is not taken as the invitation's state.
  EXPECT_FALSE(respond(node::CancelTransfer{}, "{\"kind\":\"joining\",\"message\":\"m\"}"));
  EXPECT_TRUE(shell_->invitation_state().is_null());
  // The invitation's own state is.
  EXPECT_TRUE(respond(node::WatchInvitation{session_id('p')},
                      "{\"invitation_status\":{\"session\":\"" + session_id('p') +
                          "\",\"state\":{\"kind\":\"ready\"}}}"));
  // Only the invitation_status answered to WatchInvitation sets the state.
  EXPECT_EQ(shell_->invitation_kind(), "ready");
}

// --- Windows ----------------------------------------------------------------

TEST_F(ShellTest, PresentOpensAWindowThenRaisesItOnActivate) {
  // The first view opens the window and then applies the presentation, in that order, with the
  // view bytes and activate passed through.
  show(session_id('a'), true);
  EXPECT_EQ(host_.take(), (std::vector<std::string>{"open_window " + session_id('a'),
                                                    "apply_presentation " + session_id('a')}));
  EXPECT_EQ(host_.last_view, (node::Bytes{1, 2, 3}));
  EXPECT_TRUE(host_.last_options.activate);

  // A refresh does not bring the window forward.
  show(session_id('a'), false);
  // activate=false refreshes the window without raising it.
  EXPECT_EQ(host_.take(), std::vector<std::string>{"apply_presentation " + session_id('a')});
  show(session_id('a'), true);
  // activate=true on an existing window raises it before the presentation is applied.
  EXPECT_EQ(host_.take(), (std::vector<std::string>{"raise_window " + session_id('a'),
                                                    "apply_presentation " + session_id('a')}));
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{session_id('a')});
  // The kept presentation has no view.
  ASSERT_TRUE(shell_->presentation().has_value());
  // The Shell keeps the presentation without its view bytes, though the host received them.
  EXPECT_TRUE(shell_->presentation()->view.empty());
  EXPECT_EQ(shell_->presentation()->session.id, session_id('a'));
}

TEST_F(ShellTest, InputResponsesCarryTheirRevisionToTheWindow) {
  // The adjust callback runs after answering has built the response, so the revision and target it
  // writes are the ones passed to the host; a lambda that captures nothing can serve as the
  // function pointer.
  respond(node::Input{session_id('a'), 14, 7, {}}, view_reply(session_id('a')),
          [](WorkerResponse& r) {
            r.revision = 42;
            r.target = 7;
          });
  // 42 and 7 reach last_options unchanged.
  EXPECT_EQ(host_.last_options.revision, 42u);
  EXPECT_EQ(host_.last_options.target, 7u);
}

TEST_F(ShellTest, AnUndecodableViewReplyShowsTheDecoderMessage) {
  // A view reply with a numeric session is refused by the decoder: the banner changes, so respond
  // returns true, but no host call is made.
  EXPECT_TRUE(respond(node::CheckUpdates{session_id('a')}, "{\"view\":[1],\"session\":7}"));
  EXPECT_FALSE(shell_->error().empty());
  EXPECT_TRUE(host_.take().empty());
}

// A frame answered without a view (nothing moved, or the session closed)
// frees the window's frame in flight, so the next frame is asked for.
TEST_F(ShellTest, AFrameAnsweredWithoutAViewFreesTheFrame) {
  show(session_id('a'), true);
  (void)host_.take();
  // Both "null" and "{}" count as a frame answered without a view.
  for (const char* reply : {"null", "{}"}) {
    SCOPED_TRACE(reply);
    // Each returns false because nothing visible changed, yet forget_in_flight is still called for
    // the window.
    EXPECT_FALSE(respond(node::Input{session_id('a'), 13, 1, node::Bytes(4)}, reply));
    EXPECT_EQ(host_.take(), std::vector<std::string>{"forget_in_flight " + session_id('a')});
  }
  // A failed frame frees it as well, and shows why.
  fail(node::Input{session_id('a'), 13, 1, node::Bytes(4)}, "app crashed");
  EXPECT_EQ(host_.take(),
            (std::vector<std::string>{"show_window_error " + session_id('a') + " app crashed",
                                      "forget_in_flight " + session_id('a')}));
}

// The window's banner is the failure of its last input or stop until the
// app answers again: the next presentation clears it.
TEST_F(ShellTest, APresentationClearsTheWindowsFailure) {
  show(session_id('a'), true);
  // The failed Input sets the window's own error text.
  fail(node::Input{session_id('a'), 2, 5, {}}, "Text delivery failed");
  ASSERT_NE(shell_->app_window(session_id('a')), nullptr);
  EXPECT_EQ(shell_->app_window(session_id('a'))->error, "Text delivery failed");
  // The next presentation, even a refresh, clears it.
  show(session_id('a'), false);
  EXPECT_EQ(shell_->app_window(session_id('a'))->error, "");
}

// A `stop` that fails leaves the window open, shows why, and lets the
// person close it again.
TEST_F(ShellTest, AFailedStopLetsThePersonCloseAgain) {
  show(session_id('a'), true);
  (void)host_.take();
  // A failed Stop shows its text and calls stop_failed, keeping the window and its error.
  fail(node::Stop{session_id('a')}, "service busy");
  EXPECT_EQ(host_.take(),
            (std::vector<std::string>{"show_window_error " + session_id('a') + " service busy",
                                      "stop_failed " + session_id('a')}));
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{session_id('a')});
  EXPECT_EQ(shell_->app_window(session_id('a'))->error, "service busy");

  // A later Stop answered with session_closed closes the window and empties the list.
  WorkerResponse closed = WorkerResponse::answering(node::Stop{session_id('a')}, json_result("{}"));
  closed.session_closed = true;
  EXPECT_TRUE(shell_->on_response(std::move(closed)));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"close_window " + session_id('a')});
  EXPECT_TRUE(shell_->windows().empty());
}

TEST_F(ShellTest, SessionClosedClosesTheWindow) {
  show(session_id('a'), true);
  show(session_id('b'), true);
  host_.take();
  // session_closed on a Stop answer closes only 'a'; 'b' stays.
  WorkerResponse r = WorkerResponse::answering(node::Stop{session_id('a')}, json_result("{}"));
  r.session_closed = true;
  EXPECT_TRUE(shell_->on_response(std::move(r)));
  EXPECT_EQ(host_.take(), std::vector<std::string>{"close_window " + session_id('a')});
  EXPECT_EQ(shell_->windows(), std::vector<std::string>{session_id('b')});
  // A window that went without the Shell closing it leaves the list too.
  shell_->window_gone(session_id('b'));
  EXPECT_TRUE(shell_->windows().empty());
}

// Each stop of the service marks the windows' drafts to go out again, once
// per stop: a presentation in between arms it again.
TEST_F(ShellTest, AStoppedServicePreparesEveryWindowOncePerStop) {
  show(session_id('a'), true);
  show(session_id('b'), true);
  host_.take();
  const std::string text =
      "Local service stopped. Activate a control to reconnect. Your draft is retained.";
  // The stop response answers no request; service_stopped together with its error text is what
  // marks the service as stopped.
  const auto stop = [&] {
    WorkerResponse r(error_result(text));
    r.service_stopped = true;
    shell_->on_response(std::move(r));
  };
  // For every window, each stop frees the frame in flight and then shows the stop text.
  const auto failed = [&](const std::string& session) {
    return std::vector<std::string>{"forget_in_flight " + session,
                                    "show_window_error " + session + " " + text};
  };
  stop();
  // The first stop calls prepare_recovery for each window before its other calls, in window order:
  // a, then b.
  std::vector<std::string> expected{"prepare_recovery " + session_id('a')};
  for (const std::string& line : failed(session_id('a'))) expected.push_back(line);
  expected.push_back("prepare_recovery " + session_id('b'));
  for (const std::string& line : failed(session_id('b'))) expected.push_back(line);
  EXPECT_EQ(host_.take(), expected);
  // The stop text also becomes the Shell's banner, while both windows stay open.
  EXPECT_EQ(shell_->error(), text);
  EXPECT_EQ(shell_->windows().size(), 2u);

  // The same stop reported again prepares nothing more.
  stop();
  expected = failed(session_id('a'));
  for (const std::string& line : failed(session_id('b'))) expected.push_back(line);
  EXPECT_EQ(host_.take(), expected);

  // After a presentation of `a`, a second stop prepares `a` again.
  show(session_id('a'), false);
  host_.take();
  stop();
  expected = {"prepare_recovery " + session_id('a')};
  for (const std::string& line : failed(session_id('a'))) expected.push_back(line);
  for (const std::string& line : failed(session_id('b'))) expected.push_back(line);
  EXPECT_EQ(host_.take(), expected);
}

TEST_F(ShellTest, ResponsesAreTakenOneAtATimeFromTheChannel) {
  const auto status_response = [] {
    return WorkerResponse::answering(node::Status{}, json_result(status_reply({}, "true")));
  };
  // The responses channel was made with capacity one, so each response is taken before the next is
  // sent.
  ASSERT_EQ(responses_.try_send(status_response()), SendStatus::Sent);
  // The first status changes the Shell, and a second take finds the channel empty.
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Changed);
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Nothing);
  ASSERT_EQ(responses_.try_send(status_response()), SendStatus::Sent);
  // An identical status taken from the channel is reported as Unchanged rather than Nothing.
  EXPECT_EQ(shell_->take_one(Inbox::Responses), Taken::Unchanged);
  // Resetting the sender closes the channel, which take_one reports as Closed.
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
  // Seven digits, a trailing space, 257 characters, a line break and a name of only spaces are all
  // dropped; a name with spaces around it is sent.
  cases.push_back({node::RequestCode{"nobody"}, ActionOutcome::Dropped});
  cases.push_back({node::SignIn{"1234567"}, ActionOutcome::Dropped});
  cases.push_back({node::SignIn{"12345678 "}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{std::string(257, 'n')}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{"two\nlines"}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{"   "}, ActionOutcome::Dropped});
  cases.push_back({node::SetDisplayName{" Ada "}, ActionOutcome::Sent});
  // The Case is not const because its request is moved into send_action.
  for (Case& c : cases) {
    Harness fresh;
    const std::string encoded = node::encode_request(c.request);
    SCOPED_TRACE(encoded);
    EXPECT_EQ(fresh.shell_->send_action(std::move(c.request)), c.outcome);
    // A dropped request still counts as the person acting.
    EXPECT_TRUE(fresh.shell_->acted());
    EXPECT_EQ(fresh.sent().size(), c.outcome == ActionOutcome::Sent ? 1u : 0u);
  }
}

TEST_F(ShellTest, OneAccountOperationAtATime) {
  // A rejection text is set first to show that a successful account send clears it.
  shell_->on_rejection("old");
  EXPECT_EQ(shell_->send_action(node::RequestCode{"a@b"}), ActionOutcome::Sent);
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::RequestCode);
  EXPECT_TRUE(shell_->error().empty());
  // While RequestCode is pending, a second account request is dropped.
  EXPECT_EQ(shell_->send_action(node::SignIn{"12345678"}), ActionOutcome::Dropped);
  // Other requests still go.
  EXPECT_EQ(shell_->send_action(node::Status{}), ActionOutcome::Sent);
  EXPECT_EQ(sent().size(), 2u);

  // An answer for another operation does not end it; its own does.
  account_answer("{}", AccountOperation::SignIn);
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::RequestCode);
  // RequestCode's own answer ends it, records code_sent and has the host clear one form field.
  account_answer("{\"code_sent\":true}", AccountOperation::RequestCode);
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::None);
  EXPECT_TRUE(shell_->account().code_sent);
  EXPECT_EQ(host_.take(), std::vector<std::string>{"clear_form_field 1"});
}

TEST_F(ShellTest, InputButtonsFollowTheirEditorsAndThePendingOperation) {
  struct Case {
    const char* name;
    Command command;
    FormField field;
    std::string text;
    bool disabled;
  };
  // Sign-in needs exactly eight digits with no trailing space; an address without @ disables Send
  // code; a link of only spaces disables Preview link.
  const Case cases[] = {
      {"seven digits", Command::SignIn, FormField::EmailCode, "1234567", true},
      {"eight digits and a space", Command::SignIn, FormField::EmailCode, "12345678 ", true},
      {"eight digits", Command::InvitationSignIn, FormField::EmailCode, "12345678", false},
      {"no address", Command::SendCode, FormField::Email, "ada", true},
      {"address", Command::ResendCode, FormField::Email, " ada@example ", false},
      {"secret", Command::RecoverCredentials, FormField::RecoverySecret, "s", false},
      {"empty link", Command::PreviewLink, FormField::SessionLink, " ", true},
      {"link", Command::PreviewLink, FormField::SessionLink, "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form text is set before the render, so the buttons built afterwards reflect it.
    shell_->set_form_text(c.field, c.text);
    shell_->begin_render();
    EXPECT_EQ(shell_->button(c.command).disabled, c.disabled);
  }

  // Pressing sends the trimmed address; while it runs the button shows the
  // progress text and every account button is disabled.
  shell_->set_form_text(FormField::Email, " ada@example ");
  shell_->begin_render();
  // The button is built so that the click below is accepted.
  shell_->button(Command::SendCode);
  (void)sent();
  // The click sends the address trimmed of its surrounding spaces.
  ASSERT_TRUE(shell_->click("recovery-send-code"));
  EXPECT_EQ(sent(),
            std::vector<std::string>{"{\"op\":\"request-code\",\"email\":\"ada@example\"}"});
  shell_->begin_render();
  const HostButton& send = shell_->button(Command::SendCode);
  // While the request runs, Send code shows its progress label and is disabled.
  EXPECT_EQ(send.label, "Sending login code…");
  EXPECT_TRUE(send.disabled);
  // Other account buttons are disabled too, while Retry invitation is not an account button and
  // stays enabled.
  EXPECT_TRUE(shell_->button(Command::SaveRecovery).disabled);
  EXPECT_FALSE(shell_->button(Command::RetryInvitation).disabled);
  // A click on a disabled button is refused.
  EXPECT_FALSE(shell_->click("recovery-send-code"));
  // built_controls lists the identifiers built in this render, in build order.
  EXPECT_EQ(shell_->built_controls(),
            (std::vector<std::string>{"recovery-send-code", "save-recovery", "retry-invitation"}));
}

TEST_F(ShellTest, ButtonsTakeTheirIdentifierAndLabelFromTheTable) {
  shell_->begin_render();
  // Every table entry gives its button the same id and label, and command_of maps the id back to
  // the same command.
  for (const CommandEntry& entry : kCommands) {
    const HostButton& button = shell_->button(entry.command);
    EXPECT_EQ(button.id, entry.id);
    EXPECT_EQ(button.label, entry.label);
    EXPECT_EQ(command_of(entry.id), entry.command);
  }
  EXPECT_EQ(command_entry(Command::PauseInvitation).label, "Cancel for now");
  // One control is built per table entry, so no command is built twice in a render.
  EXPECT_EQ(shell_->built_controls().size(), kCommands.size());
}

TEST_F(ShellTest, DeviceButtonsWaitForTheRunningRequestExceptCancel) {
  shell_->begin_render();
  shell_->button(Command::RequestEnrolledDevice);
  (void)sent();
  // Requesting the enrolled device sends BeginDeviceRecovery with this device's name and sets the
  // device mode.
  ASSERT_TRUE(shell_->click("request-enrolled-device"));
  EXPECT_EQ(sent(), std::vector<std::string>{
                        node::encode_request(node::BeginDeviceRecovery{local_device_name()})});
  EXPECT_TRUE(shell_->account().device_busy);
  EXPECT_EQ(shell_->account().device_mode, DeviceMode::UseEnrolledDevice);

  shell_->begin_render();
  // While busy, starting device recovery again is disabled but cancelling is not.
  EXPECT_TRUE(shell_->button(Command::BeginDeviceRecovery).disabled);
  EXPECT_FALSE(shell_->button(Command::CancelDeviceRecovery).disabled);
  ASSERT_TRUE(shell_->click("cancel-device-recovery"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"cancel-device-recovery\"}"});

  // The answer's record ends the wait and gives this device's code.
  respond(node::CancelDeviceRecovery{},
          "{\"device_recovery\":{\"kind\":\"waiting\",\"code\":\"tnd1-abc\"}}");
  EXPECT_FALSE(shell_->account().device_busy);
  EXPECT_EQ(shell_->account().device_code, "tnd1-abc");
}

TEST_F(ShellTest, ASetupRecoveryStatusPreparesRecoveryOnce) {
  // A setup status with pending_save false sends prepare-recovery by itself and makes it the
  // pending operation.
  account_answer("{\"kind\":\"setup\",\"pending_save\":false}", AccountOperation::RecoveryStatus);
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"prepare-recovery\"}"});
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::PrepareRecovery);
  // Its failure ends the operation but does not send it again.
  fail_account("offline", AccountOperation::PrepareRecovery);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->error(), "offline");
  // The automatic send is not a user action.
  EXPECT_FALSE(shell_->acted());
}

TEST_F(ShellTest, ADisplayNameAnswerUpdatesTheStatusProfile) {
  // The extra text places account_profile inside the status reply.
  status(status_reply({}, "true", ",\"account_profile\":{\"initialized\":true}"));
  // The display name answer is merged into that profile, and initialized is kept.
  account_answer("{\"display_name\":\"Ada\"}", AccountOperation::SetDisplayName);
  const json::Value* profile = shell_->status().find("account_profile");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->find("display_name")->string(), "Ada");
  EXPECT_TRUE(profile->find("initialized")->boolean());
}

}  // namespace
}  // namespace tovanel::desktop
