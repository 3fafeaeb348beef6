/*
 * Tests the main management window over MainWindowTest's offscreen Shell. Each case hands the
 * Shell worker replies, failures or links, clicks controls by identifier, and then reads the drawn
 * page. It reads the page through the window's body kind, numbered text slots, controls, form
 * fields and banner. Requests the window causes are read back from the queue as encoded JSON,
 * while FakeHost records raised windows, clipboard text, opened URLs and quits. Slot numbers stay
 * fixed across pages, and a slot the current page does not use reads "(unused)", so tests can
 * check both what is shown and what was given up.
 */
#include "desktop/app/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/shell/shell.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/log_view.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "store/invitation.h"
#include "tests/desktop/app/main_window_fixture.h"

namespace tovanel::desktop {
namespace {

using namespace main_window_testing;

TEST_F(MainWindowTest, OpensAsSessionsWindowAndBringsTheSameOneForward) {
  EXPECT_EQ(window_->windowTitle(), "Sessions");
  // 1024 x 560 where the screen has room; fitted to it, frame included,
  // where it has not (the offscreen screen is 800 x 600).
  const QRect available = window_->screen()->availableGeometry();
  // Whatever size is chosen, the whole frame, title bar included, has to fit inside the screen's
  // available area.
  EXPECT_TRUE(available.contains(window_->frameGeometry()));
  const QSize wanted(MainWindow::kWidth, MainWindow::kHeight);
  // The full size needs 100 spare in each direction. Offscreen, 1024 + 100 = 1124 exceeds 800, so
  // the else branch runs: the window must come out narrower than kWidth and no taller than
  // kHeight.
  if (available.width() >= wanted.width() + 100 && available.height() >= wanted.height() + 100) {
    EXPECT_EQ(window_->size(), wanted);
  } else {
    EXPECT_LT(window_->width(), wanted.width());
    EXPECT_LE(window_->height(), wanted.height());
  }
  // A second call finds the existing window through holder_ and returns it, instead of building
  // another.
  EXPECT_EQ(&show_management(holder_, *shell_, host_), window_);
}

TEST_F(MainWindowTest, StartupWaitsThenShowsTheFailureWithQuit) {
  EXPECT_EQ(window_->body(), HomeBody::Startup);
  EXPECT_EQ(slot(7), "Tovanel");
  EXPECT_EQ(slot(0), "Opening Tovanel…");
  EXPECT_EQ(slot(1), "Your account and sessions have not been loaded.");
  EXPECT_EQ(slot(3), "Loading sessions…");
  // The quit button exists only once start-up has failed, and the banner stays empty while
  // loading.
  EXPECT_EQ(window_->control("quit-startup"), nullptr);
  EXPECT_EQ(window_->banner(), "");

  // A failure before any status reply turns the start-up page into its error form, with the
  // failure text in the banner.
  fail("Missing application directory");
  EXPECT_EQ(window_->body(), HomeBody::Startup);
  EXPECT_EQ(slot(0), "Tovanel couldn’t start");
  EXPECT_EQ(slot(3), "Sessions unavailable");
  EXPECT_EQ(window_->banner(), "Missing application directory");
  click("quit-startup");
  EXPECT_EQ(host_.quits, 1);
}

TEST_F(MainWindowTest, WelcomePageOpensTheExampleAndItsSource) {
  // A status reply for an account that is not enrolled leads to the welcome page.
  respond(node::Status{}, status("[]", false));
  (void)sent();  // the first status of a new user prepares sign-in
  EXPECT_EQ(window_->body(), HomeBody::Welcome);
  EXPECT_EQ(slot(7), "Open a session");
  EXPECT_EQ(slot(40), "Welcome to Tovanel");
  EXPECT_EQ(slot(42), "Shared TODO");
  EXPECT_EQ(slot(3), "No saved sessions");
  // Slots of the start-up body were given up.
  EXPECT_EQ(slot(0), "(unused)");

  // Opening the example queues a preview of the example's fixed invitation link.
  click("example-open-1");
  EXPECT_EQ(
      sent(),
      std::vector<std::string>{
          R"({"op":"preview-invitation","invitation":"https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs"})"});
  click("example-source-1");
  // The source link goes to the host's open_url, not to the request queue.
  EXPECT_EQ(host_.opened, kSharedTodo.source);

  // The link field's button waits for a link.
  ASSERT_NE(window_->control("preview-link"), nullptr);
  EXPECT_TRUE(window_->control("preview-link")->is_disabled());
  // set_form_text puts text in the link field as typing would; the redraw is what enables the
  // button before it is clicked.
  shell_->set_form_text(FormField::SessionLink, "https://tovanel.app/s#abc");
  redraw();
  click("preview-link");
  EXPECT_EQ(sent(), std::vector<std::string>{
                        R"({"op":"preview-invitation","invitation":"https://tovanel.app/s#abc"})"});
}

TEST_F(MainWindowTest, ControlsKeepTheirIdentityAcrossRenders) {
  respond(node::Status{}, status("[]", false));
  Control* open = window_->control("example-open-1");
  ASSERT_NE(open, nullptr);
  // The identities are captured before two redraws; rendering again reuses the same widgets, so
  // pointers and accessibility ids stay equal.
  const std::uint32_t identity = open->accessibility_id();
  const std::uint32_t title_identity = window_->text(40)->accessibility_id();
  redraw();
  redraw();
  EXPECT_EQ(window_->control("example-open-1"), open);
  EXPECT_EQ(open->accessibility_id(), identity);
  EXPECT_EQ(window_->text(40)->accessibility_id(), title_identity);
}

TEST_F(MainWindowTest, SessionRowsSelectAndOpen) {
  const std::string a = session_id('a');
  const std::string b = session_id('b');
  // Two sessions with different builds; rows use app_name as their label and the session id as
  // their control identifier.
  respond(node::Status{},
          status(R"([{"id":")" + a + R"(","resolved_build_id":")" + build_id('1') +
                     R"(","app_name":"Notes"},{"id":")" + b + R"(","resolved_build_id":")" +
                     build_id('2') + R"(","app_name":"Chess"}])",
                 true));
  (void)sent();
  Control* row_a = window_->control(a);
  ASSERT_NE(row_a, nullptr);
  EXPECT_EQ(row_a->spec().label, "Notes");
  EXPECT_EQ(window_->control(b)->spec().label, "Chess");
  EXPECT_EQ(row_a->row_selection(), RowSelection::Unselected);
  // Slot 3 holds the empty-list text, unused once there are sessions.
  EXPECT_EQ(slot(3), "(unused)");

  // Clicking a row queues start-run for it, moves to the Launch page and selects the row.
  click(a);
  EXPECT_EQ(sent(), std::vector<std::string>{R"({"op":"start-run","session":")" + a + R"("})"});
  EXPECT_EQ(window_->body(), HomeBody::Launch);
  EXPECT_EQ(slot(32), "Downloading the app and restoring shared data…");
  EXPECT_EQ(row_a->row_selection(), RowSelection::Selected);
  // A second click while it opens queues nothing more.
  click(a);
  EXPECT_TRUE(sent().empty());

  // The running session's row is the selected one; opening it again only
  // brings its window forward.
  node::Presentation shown;
  shown.session.id = a;
  shown.invitation = "https://tovanel.app/s#link";
  std::string reply = json::to_json(shown);
  // reply.size() - 1 is the index of the encoded presentation's closing brace, so the
  // activate_session field is added inside the object.
  reply.insert(reply.size() - 1, R"(,"activate_session":true)");
  respond(node::StartRun{a}, reply);
  EXPECT_EQ(window_->control(a), row_a);
  EXPECT_EQ(row_a->row_selection(), RowSelection::Selected);
  // With the session running, its row click only asks the host to raise that session's window.
  click(a);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(host_.raised, std::vector<std::string>{a});
}

TEST_F(MainWindowTest, ArrowKeysMoveFocusBetweenSessionRowsAndStopAtTheEnds) {
  const std::string a = session_id('a');
  const std::string b = session_id('b');
  respond(node::Status{}, status(R"([{"id":")" + a + R"(","app_name":"Notes"},{"id":")" + b +
                                     R"(","app_name":"Chess"}])",
                                 true));
  Control* row_a = window_->control(a);
  Control* row_b = window_->control(b);
  ASSERT_NE(row_a, nullptr);
  ASSERT_NE(row_b, nullptr);
  row_a->setFocus();
  // Down on the last row and Up on the first keep focus where it is, so the list does not wrap.
  QTest::keyClick(row_a, Qt::Key_Down);
  EXPECT_EQ(window_->focusWidget(), row_b);
  QTest::keyClick(row_b, Qt::Key_Down);
  EXPECT_EQ(window_->focusWidget(), row_b);
  QTest::keyClick(row_b, Qt::Key_Up);
  EXPECT_EQ(window_->focusWidget(), row_a);
  QTest::keyClick(row_a, Qt::Key_Up);
  EXPECT_EQ(window_->focusWidget(), row_a);
  // The keys moved focus only; nothing was opened.
  EXPECT_TRUE(sent().empty());
}

// Tab follows the reading order: the sidebar from top to bottom (rows that
// arrived after the content was built included), then the content; the
// lists around the rows and the window itself are not stops.
TEST_F(MainWindowTest, TabFollowsReadingOrder) {
  const std::string a = session_id('a');
  const std::string b = session_id('b');
  respond(node::Status{}, status(R"([{"id":")" + a + R"(","app_name":"Notes"},{"id":")" + b +
                                     R"(","app_name":"Chess"}])",
                                 false));
  Control* join = window_->control("join");
  ASSERT_NE(join, nullptr);
  std::vector<QWidget*> stops;
  QWidget* next = join;
  // The loop walks nextInFocusChain from join and keeps each widget Tab can reach: visible in the
  // window, enabled, and with a Tab focus policy. It stops when the chain comes back to join, with
  // 50 stops as an upper bound.
  do {
    if (next->isVisibleTo(window_) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
      stops.push_back(next);
    }
    next = next->nextInFocusChain();
  } while (next != join && stops.size() < 50);
  // The link field's preview button is missing because it is disabled while the field is empty.
  const std::vector<QWidget*> expected = {
      join,
      window_->control(a),
      window_->control(b),
      window_->control("account"),
      window_->control("example-open-1"),
      window_->control("example-source-1"),
      window_->session_link_field(),  // its button waits for a link
  };
  EXPECT_EQ(stops, expected);
}

// "Open invitation" in the sidebar takes the keyboard to the link field,
// also when the field is made anew for the welcome page.
TEST_F(MainWindowTest, OpenInvitationFocusesTheLinkField) {
  respond(node::Status{}, status("[]", false));
  click("example-open-1");
  // A preview reply moves to the Invitation page, where no link field exists.
  respond(node::PreviewInvitation{"link"},
          R"({"session":")" + session_id('c') +
              R"(","paused":false,"retained":false,"received":null})");
  ASSERT_EQ(window_->body(), HomeBody::Invitation);
  EXPECT_EQ(window_->session_link_field(), nullptr);
  // The welcome page is built again with a new link field, and the keyboard moves to it.
  click("join");
  ASSERT_EQ(window_->body(), HomeBody::Welcome);
  ASSERT_NE(window_->session_link_field(), nullptr);
  EXPECT_EQ(window_->focusWidget(), window_->session_link_field());
}

TEST_F(MainWindowTest, SessionListOverItsLimitShowsNoRowsAndTheBanner) {
  std::string sessions = "[";
  // 257 sessions is one over the 256 display limit; each id is two 32-character volume_id strings
  // joined, giving 64 characters.
  for (int i = 0; i < 257; ++i) {
    if (i > 0) sessions += ",";
    sessions += R"({"id":")" + volume_id(i) + volume_id(i) + R"(","app_name":"App"})";
  }
  sessions += "]";
  respond(node::Status{}, status(sessions, true));
  // Over the limit, no rows are drawn at all, not even the first 256.
  EXPECT_EQ(window_->control(volume_id(0) + volume_id(0)), nullptr);
  EXPECT_EQ(window_->banner(), "This session list exceeds the 256-session display limit.");
  EXPECT_EQ(slot(3), "Session list unavailable");
  // The Shell's own error wins over the render's.
  fail("Service stopped");
  EXPECT_EQ(window_->banner(), "Service stopped");
}

TEST_F(MainWindowTest, PausedLaunchOffersResumeAndCancel) {
  // The session code derives keys whose session id the saved session uses, so a web link built
  // from the same code refers to that session.
  store::SessionCode code{};
  code.fill(7);
  code[0] = 1;
  auto keys = store::SessionKeys::derive(code);
  ASSERT_TRUE(keys.has_value());
  const std::string session = keys->session_id();
  respond(node::Status{}, status(R"([{"id":")" + session + R"(","app_name":"Notes"}])", true));
  (void)sent();

  // A link to a session kept here starts it at once.
  shell_->on_link(SessionLinkEntry::link(store::session_web_link(code)));
  redraw();
  EXPECT_EQ(sent(),
            std::vector<std::string>{R"({"op":"start-run","session":")" + session + R"("})"});
  EXPECT_EQ(window_->body(), HomeBody::Launch);
  EXPECT_EQ(slot(31), "Opening your app");
  EXPECT_EQ(slot(32), "Downloading the app and restoring shared data…");
  EXPECT_EQ(window_->control(session)->row_selection(), RowSelection::Selected);
  EXPECT_EQ(window_->control("resume-opening"), nullptr);

  // A paused transfer status changes the launch message and offers resume.
  respond(node::TransferStatus{}, R"({"transfer":{"kind":"paused"}})");
  EXPECT_EQ(slot(32), "Opening paused. Your app and saved data are retained.");
  // Cancel queues cancel-transfer; Resume queues a new start-run for the same session.
  click("cancel-opening");
  EXPECT_EQ(sent(), std::vector<std::string>{R"({"op":"cancel-transfer"})"});
  click("resume-opening");
  EXPECT_EQ(sent(),
            std::vector<std::string>{R"({"op":"start-run","session":")" + session + R"("})"});
}

TEST_F(MainWindowTest, RunningSessionShowsItsLinkAndLog) {
  respond(node::Status{}, status("[]", true));
  const std::string a = session_id('a');
  node::Presentation shown;
  shown.session.id = a;
  shown.invitation = "https://tovanel.app/s#link";
  // The log lines are checked later in the order given.
  shown.logs = {"started", "ready"};
  respond(node::StartRun{a}, json::to_json(shown));
  EXPECT_EQ(window_->body(), HomeBody::Running);
  EXPECT_EQ(slot(7), "Log");
  EXPECT_EQ(slot(2), "https://tovanel.app/s#link");
  click("copy-invitation");
  EXPECT_EQ(host_.clipboard, "https://tovanel.app/s#link");
  ASSERT_NE(window_->log_view(), nullptr);
  EXPECT_EQ(*window_->log_view()->lines(), (std::vector<std::string>{"started", "ready"}));
  // No update pending: neither its message nor its buttons.
  EXPECT_EQ(window_->control("retry-update"), nullptr);
  EXPECT_EQ(slot(4), "(unused)");
}

TEST_F(MainWindowTest, InvitationAsksToSignInFirst) {
  respond(node::Status{}, status("[]", false));
  (void)sent();
  // An invitation preview for an account that is not enrolled replaces the join button with the
  // sign-in form, its email field and send-code button.
  respond(node::PreviewInvitation{"link"},
          R"({"session":")" + session_id('c') +
              R"(","paused":false,"retained":false,"received":null})");
  EXPECT_EQ(window_->body(), HomeBody::Invitation);
  EXPECT_EQ(slot(7), "Invitation");
  EXPECT_EQ(slot(33), "Join this session");
  EXPECT_EQ(slot(34), "Reading the session details…");
  EXPECT_EQ(slot(36), "Sign in to join. Your invitation will stay here.");
  EXPECT_EQ(window_->control("join-session"), nullptr);
  EXPECT_NE(window_->control("send-code"), nullptr);
  EXPECT_NE(window_->form_field(FormField::Email), nullptr);
}

TEST_F(MainWindowTest, AccountButtonFollowsEnrolment) {
  respond(node::Status{}, status("[]", false));
  ASSERT_NE(window_->control("account"), nullptr);
  EXPECT_EQ(window_->control("account")->spec().label, "Sign in & recovery");
  Control* account = window_->control("account");
  respond(node::Status{}, status("[]", true));
  // The same Control object is relabelled when enrolment changes, not replaced.
  EXPECT_EQ(window_->control("account"), account);
  EXPECT_EQ(account->spec().label, "Account & recovery");
}

// The accessible name of a widget, as assistive technology reads it.
std::string accessible_name(QWidget* widget) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  // Returns an empty string when the widget has no accessibility interface.
  return node == nullptr ? std::string() : node->text(QAccessible::Name).toStdString();
}

TEST_F(MainWindowTest, AccountPanelSignsInThroughItsForm) {
  respond(node::Status{}, status("[]", false));
  // A PrepareSignIn answer comes before the panel opens, so the account page shows its sign-in
  // form.
  answer(R"({"sign_in_available":false})", AccountOperation::PrepareSignIn);
  click("account");
  EXPECT_EQ(window_->body(), HomeBody::Account);
  EXPECT_EQ(slot(7), "Account");
  EXPECT_EQ(slot(20), "Sign in to Tovanel");
  (void)sent();

  TextEditor* email = window_->form_field(FormField::Email);
  ASSERT_NE(email, nullptr);
  EXPECT_TRUE(email->isVisible());
  EXPECT_EQ(accessible_name(email), "Email address");
  Control* send = window_->control("recovery-send-code");
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(accessible_name(send), "Send code");
  // Send stays disabled while the email field is empty.
  EXPECT_TRUE(send->spec().disabled);

  email->setFocus();
  // Keys typed through QTest reach the field's text; only the redraw updates the button's disabled
  // state.
  QTest::keyClicks(email, QStringLiteral("ada@example"));
  redraw();
  EXPECT_FALSE(send->spec().disabled);
  click("recovery-send-code");
  EXPECT_EQ(sent(), std::vector<std::string>{R"({"op":"request-code","email":"ada@example"})"});
  EXPECT_EQ(send->spec().label, "Sending login code…");

  // Once the code is sent, the email field is removed, the code field appears, and slot 17 names
  // the address.
  answer(R"({"code_sent":true})", AccountOperation::RequestCode);
  EXPECT_EQ(slot(17), "Enter the eight-digit code sent to ada@example.");
  TextEditor* code = window_->form_field(FormField::EmailCode);
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->isVisible());
  EXPECT_EQ(accessible_name(code), "Email code");
  EXPECT_EQ(window_->form_field(FormField::Email), nullptr);
  for (const char* id : {"recovery-sign-in", "recovery-resend-code", "recovery-change-email"}) {
    EXPECT_NE(window_->control(id), nullptr) << id;
  }
  // Enter in the code field signs in.
  code->setFocus();
  QTest::keyClicks(code, QStringLiteral("12345678"));
  // Return in the code field submits the sign-in directly, with the code as typed.
  QTest::keyClick(code, Qt::Key_Return);
  EXPECT_EQ(sent(), std::vector<std::string>{R"({"op":"sign-in","code":"12345678"})"});

  // Closing the panel returns to the welcome page, as the account is still not enrolled.
  click("close-recovery");
  EXPECT_EQ(window_->body(), HomeBody::Welcome);
}

TEST_F(MainWindowTest, RecoverySecretIsShownReadOnlyAndCopied) {
  respond(node::Status{}, status("[]", true));
  click("account");
  // The recovery status answer comes first, then the prepared secret fills the read-only view.
  answer(R"({"kind":"setup","pending_save":false})", AccountOperation::RecoveryStatus);
  answer(R"({"secret":"tnr1-alpha beta"})", AccountOperation::PrepareRecovery);

  TextEditor* view = window_->secret_view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->text(), "tnr1-alpha beta");
  // The secret is shown for copying, not for editing.
  EXPECT_FALSE(view->input_enabled());
  EXPECT_EQ(accessible_name(view), "Your recovery secret");
  click("copy-recovery");
  EXPECT_EQ(host_.clipboard, "tnr1-alpha beta");
  ASSERT_NE(window_->control("save-recovery"), nullptr);
  EXPECT_EQ(window_->control("save-recovery")->spec().label, "I’ve saved my recovery secret");
}

TEST_F(MainWindowTest, DisplayNameEditorOpensFocusedWithTheName) {
  // The extra field adds an account profile whose display name the editor starts from.
  respond(node::Status{},
          status("[]", true, R"(,"account_profile":{"display_name":"Ada","initialized":true})"));
  click("account");
  answer(R"({"kind":"ready","pending_save":false})", AccountOperation::RecoveryStatus);
  EXPECT_EQ(window_->form_field(FormField::DisplayName), nullptr);
  click("edit-display-name");
  // Pending events are processed so the editor's focus request is applied before hasFocus is
  // checked.
  QApplication::processEvents();
  TextEditor* name = window_->form_field(FormField::DisplayName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Ada");
  EXPECT_EQ(accessible_name(name), "Display name");
  EXPECT_TRUE(name->hasFocus());
  // Cancelling removes the editor again.
  click("cancel-display-name");
  EXPECT_EQ(window_->form_field(FormField::DisplayName), nullptr);
}

TEST_F(MainWindowTest, VolumeListHeightAndInvalidIdentity) {
  std::string volumes = "[";
  for (int i = 1; i <= 10; ++i) {
    if (i > 1) volumes += ",";
    volumes += R"({"id":")" + volume_id(i) + R"(","name":"Volume )" + std::to_string(i) + "\"}";
  }
  volumes += "]";
  respond(node::Status{}, status("[]", true, R"(,"volumes":)" + volumes));
  // Ten volumes cap the list at four rows of 28, so 4 × 28 = 112.
  EXPECT_EQ(window_->volumes_height(), 4 * 28);
  EXPECT_EQ(window_->banner(), "");

  // The second volume's identity "ABC" is invalid, so the height drops to a single row of 28 and
  // the banner names the error.
  respond(node::Status{}, status("[]", true,
                                 R"(,"volumes":[{"id":")" + volume_id(1) +
                                     R"(","name":"One"},{"id":"ABC","name":"Bad"}])"));
  EXPECT_EQ(window_->volumes_height(), 28);
  EXPECT_EQ(window_->banner(), "A volume has an invalid identity.");
}

}  // namespace
}  // namespace tovanel::desktop
