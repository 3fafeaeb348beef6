// The account panel as the Shell builds it: which texts, editors and
// buttons each state shows, and what the controls send.
#include "desktop/shell/recovery_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/shell/device_recovery.h"
#include "desktop/shell/shell.h"
#include "tests/desktop/shell/shell_harness.h"

namespace tovanel::desktop {
namespace {

using namespace shell_testing;
using Texts = std::vector<std::string>;

// Each test gets a Shell, worker responses and recorded host calls through the Harness.
class RecoveryPanelTest : public ::testing::Test, public Harness {
 protected:
  // An enrolled device whose recovery status is `recovery` (a JSON object
  // text, or empty for none yet).
  void signed_in(const std::string& recovery, const std::string& status_extra = "") {
    status(status_reply({}, "true", status_extra));
    // Recovery status is answered only when given, so signed_in("") leaves the section waiting for
    // it.
    if (!recovery.empty()) account_answer(recovery, AccountOperation::RecoveryStatus);
    (void)sent();
  }
  // A device that is not signed in, with the sign-in check answered.
  void signed_out() {
    status(status_reply({}, "false"));
    // The sign-in check is answered here. The sent requests and the host calls made so far are
    // then discarded, so tests see only what follows.
    account_answer(R"({"sign_in_available":false})", AccountOperation::PrepareSignIn);
    (void)sent();
    (void)host_.take();
  }
  // The device-recovery answer record of the account worker.
  bool device_answer(const std::string& record, const std::string& action,
                     const std::string& inspected = "null") {
    // Wraps a record as the account worker's device-recovery answer, with the action that produced
    // it and the inspected code, which is null unless given.
    return respond(node::DeviceRecoveryStatus{}, R"({"device_recovery":)" + record +
                                                     R"(,"device_action":")" + action +
                                                     R"(","inspected_code":)" + inspected + "}");
  }
};

// Recovery-status records for the locked, setup and ready kinds, none with a backup pending.
constexpr const char* kLocked = R"({"kind":"locked","pending_save":false})";
constexpr const char* kSetup = R"({"kind":"setup","pending_save":false})";
constexpr const char* kReady = R"({"kind":"ready","pending_save":false})";

// --- Sign-in ------------------------------------------------------------------

TEST_F(RecoveryPanelTest, SignInFormTakesShorterIdsInsideAnInvitation) {
  signed_out();
  // The surrounding spaces are kept and show up later in the code-sent line.
  shell_->set_form_text(FormField::Email, " ada@example ");

  // The main place has a Back button and "recovery-" ids. The invitation place has neither, and
  // its texts are shorter.
  RecoveryPanel main = panel(PanelPlace::Main);
  EXPECT_EQ(main.button_ids(), (Texts{"close-recovery", "recovery-send-code"}));
  EXPECT_EQ(main.texts(), (Texts{"Back", "Sign in to Tovanel",
                                 "Email identifies your account. Your recovery secret or an "
                                 "enrolled device separately unlocks private keys.",
                                 "Send code"}));
  EXPECT_NE(main.editor(FormField::Email), nullptr);
  RecoveryPanel invited = panel(PanelPlace::Invitation);
  EXPECT_EQ(invited.button_ids(), (Texts{"send-code"}));
  EXPECT_EQ(invited.texts(),
            (Texts{"Sign in to join. Your invitation will stay here.", "Send code"}));

  // Once a code is sent, the email editor gives way to the code editor, and sign-in, resend and
  // change-email appear.
  account_answer(R"({"code_sent":true})", AccountOperation::RequestCode);
  main = panel(PanelPlace::Main);
  EXPECT_EQ(main.button_ids(), (Texts{"close-recovery", "recovery-sign-in", "recovery-resend-code",
                                      "recovery-change-email"}));
  // The address is shown as typed.
  ASSERT_NE(main.line(PanelText::CodeSentTo), nullptr);
  // The line carries the email exactly as typed, hence the double spaces.
  EXPECT_EQ(main.line(PanelText::CodeSentTo)->text,
            "Enter the eight-digit code sent to  ada@example .");
  EXPECT_EQ(main.editor(FormField::Email), nullptr);
  EXPECT_NE(main.editor(FormField::EmailCode), nullptr);
  invited = panel(PanelPlace::Invitation);
  EXPECT_EQ(invited.button_ids(), (Texts{"sign-in", "resend-code", "change-email"}));

  // change-email clears code_sent and brings the email editor back.
  ASSERT_TRUE(shell_->click("change-email"));
  EXPECT_FALSE(shell_->account().code_sent);
  EXPECT_NE(panel().editor(FormField::Email), nullptr);
}

TEST_F(RecoveryPanelTest, SignInFlow) {
  status(status_reply({}, "false"));
  // A signed-out status asks whether sign-in is available.
  EXPECT_EQ(sent(), Texts{R"({"op":"prepare-sign-in"})"});
  account_answer(R"({"sign_in_available":true})", AccountOperation::PrepareSignIn);
  // When sign-in is available, the recovery panel opens by itself.
  EXPECT_TRUE(shell_->account().recovery_open);

  // Send code stays disabled until an email is typed.
  EXPECT_TRUE(panel().button("recovery-send-code")->disabled);
  shell_->set_form_text(FormField::Email, "ada@example\t");
  // Renders so the button exists to be clicked.
  panel();
  ASSERT_TRUE(shell_->click("recovery-send-code"));
  // The trailing tab is trimmed from the email that is sent.
  EXPECT_EQ(sent(), Texts{R"({"op":"request-code","email":"ada@example"})"});
  const RecoveryPanel sending = panel();
  EXPECT_EQ(sending.button("recovery-send-code")->label, "Sending login code…");
  EXPECT_TRUE(sending.button("recovery-send-code")->disabled);

  (void)host_.take();
  account_answer(R"({"code_sent":true})", AccountOperation::RequestCode);
  // The code-sent answer makes exactly one host call, which clears a form field.
  EXPECT_EQ(host_.take(), Texts{"clear_form_field 1"});
  shell_->set_form_text(FormField::EmailCode, "1234567");
  // Seven digits leave sign-in disabled, and eight enable it.
  EXPECT_TRUE(panel().button("recovery-sign-in")->disabled);
  shell_->set_form_text(FormField::EmailCode, "12345678");
  RecoveryPanel code = panel();
  EXPECT_FALSE(code.button("recovery-sign-in")->disabled);
  EXPECT_FALSE(code.button("recovery-resend-code")->disabled);
  ASSERT_TRUE(shell_->click("recovery-sign-in"));
  EXPECT_EQ(sent(), Texts{R"({"op":"sign-in","code":"12345678"})"});
  code = panel();
  EXPECT_EQ(code.button("recovery-sign-in")->label, "Signing in…");
  // While signing in, all three code buttons are disabled.
  for (const char* id : {"recovery-sign-in", "recovery-resend-code", "recovery-change-email"}) {
    EXPECT_TRUE(code.button(id)->disabled) << id;
  }

  // Signed in: the status is fetched again and shows the enrolled device.
  account_answer(R"({"signed_in":true})", AccountOperation::SignIn);
  // A successful sign-in asks for the status again.
  EXPECT_EQ(sent(), Texts{R"({"op":"status"})"});
  status(status_reply({}, "true"));
  // With no recovery answer yet, the section shows the checking line and Retry.
  EXPECT_EQ(panel().texts(),
            (Texts{"Back", "Private data recovery", "Checking private-data recovery…", "Retry"}));
  ASSERT_TRUE(shell_->click("retry-recovery"));
  // Retry asks the worker for the recovery status.
  EXPECT_EQ(sent(), Texts{R"({"op":"recovery-status"})"});
}

TEST_F(RecoveryPanelTest, AFailedSignInShowsTheErrorAndKeepsTheForm) {
  signed_out();
  account_answer(R"({"code_sent":true})", AccountOperation::RequestCode);
  shell_->set_form_text(FormField::EmailCode, "12345678");
  panel();
  ASSERT_TRUE(shell_->click("recovery-sign-in"));
  fail_account("That code is not valid.", AccountOperation::SignIn);
  // The failure shows its message and clears the pending operation.
  EXPECT_EQ(shell_->error(), "That code is not valid.");
  EXPECT_EQ(shell_->account().pending_operation, AccountOperation::None);
  // Sign-in is enabled again, so the same code can be resent.
  EXPECT_FALSE(panel().button("recovery-sign-in")->disabled);
}

// --- Recovery section -----------------------------------------------------------

TEST_F(RecoveryPanelTest, RecoverySectionByStatusKind) {
  struct Case {
    const char* name;
    std::string recovery;
    bool invitation;
    Texts texts;
  };
  const std::string back = "Back";
  // An invitation adds its own line and button below the usual section. Ready shows the profile's
  // name. A pending backup swaps the ready line for a backup message with Retry backup. An unknown
  // kind falls back to the checking state.
  const Case cases[] = {
      {"locked",
       kLocked,
       false,
       {back, "Private data recovery",
        "You’re signed in. Enter your recovery secret to restore private keys. Email "
        "verification alone cannot unlock them.",
        "Recover private data", "Use an enrolled device"}},
      {"locked with an invitation",
       kLocked,
       true,
       {back, "Private data recovery",
        "You’re signed in. Enter your recovery secret to restore private keys. Email "
        "verification alone cannot unlock them.",
        "Recover private data", "Use an enrolled device",
        "This invitation can unlock its shared data. Your other private data stays locked, and "
        "your existing backup is preserved.",
        "Continue with this invitation"}},
      {"ready",
       kReady,
       false,
       {back, "Account", "Ada", "Edit display name",
        "Recovery is set up. Keep your recovery secret somewhere safe.", "Approve another device"}},
      {"ready, backup pending, with an invitation",
       R"({"kind":"ready","pending_save":true})",
       true,
       {back, "Account", "Ada", "Edit display name",
        "Your private credentials are available. Their backup still needs to finish saving.",
        "Retry backup", "Approve another device", "Continue invitation"}},
      {"unknown kind",
       R"({"kind":"migrating","pending_save":false})",
       false,
       {back, "Private data recovery", "Checking private-data recovery…", "Retry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row uses its own Harness, so no state carries over between rows.
    Harness fresh;
    // The profile's display name appears only in the rows whose kind is ready.
    fresh.status(status_reply({}, "true", R"(,"account_profile":{"display_name":"Ada"})"));
    if (c.invitation) fresh.preview(preview_reply(session_id('c'), false));
    fresh.account_answer(c.recovery, AccountOperation::RecoveryStatus);
    EXPECT_EQ(fresh.panel().texts(), c.texts);
  }
}

TEST_F(RecoveryPanelTest, SetupPreparesOnceThenShowsTheSecretUntilReady) {
  signed_in("");
  // The first setup status sends prepare-recovery by itself.
  account_answer(kSetup, AccountOperation::RecoveryStatus);
  EXPECT_EQ(sent(), Texts{R"({"op":"prepare-recovery"})"});
  RecoveryPanel preparing = panel();
  EXPECT_EQ(preparing.texts(),
            (Texts{"Back", "Private data recovery", "Preparing your recovery secret…",
                   "Save your recovery secret somewhere safe. If you lose every enrolled device "
                   "and this secret, signing in alone cannot recover your private data."}));

  // A failure is not retried by itself; the user retries.
  fail_account("offline", AccountOperation::PrepareRecovery);
  // After a failure, a new setup status sends nothing and a prepare-recovery button appears
  // instead.
  account_answer(kSetup, AccountOperation::RecoveryStatus);
  EXPECT_TRUE(sent().empty());
  EXPECT_NE(panel().button("prepare-recovery"), nullptr);
  ASSERT_TRUE(shell_->click("prepare-recovery"));
  EXPECT_EQ(sent(), Texts{R"({"op":"prepare-recovery"})"});

  account_answer(R"({"secret":"tnr1-secret words"})", AccountOperation::PrepareRecovery);
  RecoveryPanel shown = panel();
  ASSERT_NE(shown.secret(), nullptr);
  EXPECT_EQ(shown.secret()->text, "tnr1-secret words");
  // The secret gets its own line, with copy and save buttons.
  EXPECT_EQ(shown.button_ids(), (Texts{"close-recovery", "copy-recovery", "save-recovery"}));
  EXPECT_EQ(shown.button("save-recovery")->label, "I’ve saved my recovery secret");
  (void)host_.take();
  ASSERT_TRUE(shell_->click("copy-recovery"));
  // Copy puts the secret on the clipboard through one host call.
  EXPECT_EQ(host_.take(), Texts{"set_clipboard_text tnr1-secret words"});
  // Another setup status keeps the secret and sends nothing.
  account_answer(kSetup, AccountOperation::RecoveryStatus);
  EXPECT_NE(panel().secret(), nullptr);
  EXPECT_TRUE(sent().empty());

  ASSERT_TRUE(shell_->click("save-recovery"));
  EXPECT_EQ(sent(), Texts{R"({"op":"save-recovery"})"});
  EXPECT_EQ(panel().line(PanelText::Progress)->text, "Saving your encrypted recovery backup…");
  // A ready answer to the save clears both the shown secret and recovery_prepared.
  account_answer(kReady, AccountOperation::SaveRecovery);
  EXPECT_EQ(panel().secret(), nullptr);
  EXPECT_FALSE(shell_->account().recovery_prepared);
  // A later setup (a new account on this device) prepares again.
  account_answer(kSetup, AccountOperation::RecoveryStatus);
  // Since recovery_prepared was cleared, the next setup prepares by itself again.
  EXPECT_EQ(sent(), Texts{R"({"op":"prepare-recovery"})"});
}

TEST_F(RecoveryPanelTest, RecoverCredentialsSendsTheTrimmedSecret) {
  signed_in(kLocked);
  // The leading spaces and the trailing space and newline are trimmed before sending.
  shell_->set_form_text(FormField::RecoverySecret, "  tnr1-words \n");
  panel();
  ASSERT_TRUE(shell_->click("recover-credentials"));
  EXPECT_EQ(sent(), Texts{R"({"op":"recover-credentials","secret":"tnr1-words"})"});
  RecoveryPanel running = panel();
  EXPECT_EQ(running.button("recover-credentials")->label, "Recovering private credentials…");
  // Both the button label and the progress line show the recovery under way.
  EXPECT_EQ(running.line(PanelText::Progress)->text, "Recovering private credentials…");
}

// --- Display name -----------------------------------------------------------------

TEST_F(RecoveryPanelTest, DisplayNameEditorValidatesAsTyped) {
  // The profile is initialized but has no display name.
  signed_in(kReady, R"(,"account_profile":{"initialized":true})");
  // No name yet: the editor opens by itself, without a way to cancel.
  RecoveryPanel empty = panel();
  ASSERT_NE(empty.editor(FormField::DisplayName), nullptr);
  EXPECT_EQ(empty.button("cancel-display-name"), nullptr);
  // Opening the editor on its own leaves acted() false.
  EXPECT_FALSE(shell_->acted());

  struct Case {
    std::string text;
    const char* problem;  // null: none shown
    bool save_enabled;
  };
  // 256 one-byte characters are accepted and 257 are too long. Line breaks and all-space names get
  // the one-line message. An empty name shows no message but keeps save disabled.
  const Case cases[] = {
      {"", nullptr, false},
      {"Ada", nullptr, true},
      {"  Ada Lovelace ", nullptr, true},
      {std::string(256, 'n'), nullptr, true},
      {std::string(257, 'n'), "Use a shorter display name.", false},
      {"Ada\nLovelace", "Enter a display name using one line of text.", false},
      {"   ", "Enter a display name using one line of text.", false},
      // Trimming takes a trailing U+0085; inside, it is a control character.
      {"Ada\xC2\x85", nullptr, true},
      {"A\xC2\x85"
       "da",
       "Enter a display name using one line of text.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    shell_->set_form_text(FormField::DisplayName, c.text);
    RecoveryPanel p = panel();
    const PanelLine* problem = p.line(PanelText::NameProblem);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, nullptr);
    } else {
      ASSERT_NE(problem, nullptr);
      EXPECT_EQ(problem->text, c.problem);
    }
    EXPECT_EQ(p.button("save-display-name")->disabled, !c.save_enabled);
  }

  shell_->set_form_text(FormField::DisplayName, "  Ada ");
  panel();
  ASSERT_TRUE(shell_->click("save-display-name"));
  // The surrounding spaces are trimmed from the name that is sent.
  EXPECT_EQ(sent(), Texts{R"({"op":"set-display-name","name":"Ada"})"});
  account_answer(R"({"display_name":"Ada"})", AccountOperation::SetDisplayName);
  RecoveryPanel named = panel();
  // Once the name is saved, the editor closes and the name line shows the saved name.
  EXPECT_EQ(named.editor(FormField::DisplayName), nullptr);
  EXPECT_EQ(named.line(PanelText::Name)->text, "Ada");

  // Editing starts from the current name and can be abandoned.
  ASSERT_TRUE(shell_->click("edit-display-name"));
  EXPECT_EQ(shell_->form_text(FormField::DisplayName), "Ada");
  ASSERT_NE(panel().button("cancel-display-name"), nullptr);
  ASSERT_TRUE(shell_->click("cancel-display-name"));
  EXPECT_EQ(panel().editor(FormField::DisplayName), nullptr);
}

TEST_F(RecoveryPanelTest, ProfileStillLoadingShowsNoEditor) {
  signed_in(kReady);
  RecoveryPanel p = panel();
  EXPECT_EQ(p.editor(FormField::DisplayName), nullptr);
  // A ready account with no profile in its status shows this loading line instead of an editor.
  EXPECT_EQ(p.line(PanelText::Name)->text,
            "Your account data is still loading. Your display name will appear here.");
}

TEST_F(RecoveryPanelTest, SavingTheDisplayNameLocksEveryAccountControl) {
  signed_in(R"({"kind":"ready","pending_save":true})",
            R"(,"account_profile":{"display_name":"Ada","initialized":true})");
  panel();
  ASSERT_TRUE(shell_->click("edit-display-name"));
  shell_->set_form_text(FormField::DisplayName, "Ada L");
  panel();
  ASSERT_TRUE(shell_->click("save-display-name"));
  EXPECT_EQ(sent(), Texts{R"({"op":"set-display-name","name":"Ada L"})"});

  RecoveryPanel saving = panel();
  EXPECT_EQ(saving.line(PanelText::Progress)->text, "Saving display name…");
  // While saving, the editor turns read-only and every account button shown is disabled.
  EXPECT_TRUE(saving.editor(FormField::DisplayName)->read_only);
  for (const char* id : {"save-display-name", "cancel-display-name", "retry-recovery-backup"}) {
    EXPECT_TRUE(saving.button(id)->disabled) << id;
  }
  // Anything that slips through is dropped.
  EXPECT_EQ(shell_->send_action(node::SaveRecovery{}), ActionOutcome::Dropped);

  // A failure gives the editor back, still open.
  fail_account("name refused", AccountOperation::SetDisplayName);
  // The failed save leaves the editor open, writable and ready to save again.
  RecoveryPanel after = panel();
  EXPECT_FALSE(after.editor(FormField::DisplayName)->read_only);
  EXPECT_FALSE(after.button("save-display-name")->disabled);
}

// --- Device sections --------------------------------------------------------------

TEST_F(RecoveryPanelTest, UseAnEnrolledDeviceByRecord) {
  const std::string ask =
      "On an enrolled device, open Private data recovery → Approve another device. Enter this "
      "code and check that it names your " +
      std::string(local_device_noun()) + ".";
  // Shown beneath every state in which a request is still alive.
  const std::string later = "You can return to this request later. It expires after ten minutes.";
  struct Case {
    const char* name;
    std::string record;  // empty: no answer yet (request under way)
    Texts texts;
  };
  // The waiting record has no expires_at, and its row expects the expired line beside the code.
  // Canceling offers no button. A failed cancel offers a retry of the cancel, while other failures
  // offer a new code request.
  const Case cases[] = {
      {"under way", "", {"Preparing your device recovery request…", "Cancel request"}},
      {"waiting",
       R"({"kind":"waiting","code":"tnd1-abc"})",
       {ask, "tnd1-abc", "This code has expired.", "Copy device code", "Cancel request", later}},
      {"recovering",
       R"({"kind":"recovering"})",
       {"Approved. Recovering your private data…", "Cancel request", later}},
      {"connecting",
       R"({"kind":"connecting"})",
       {"Reconnecting to your saved recovery request…", "Cancel request", later}},
      {"canceling",
       R"({"kind":"canceling"})",
       {"Canceling your saved request. Any credentials already restored are retained."}},
      {"failed cancellation",
       R"({"kind":"failed","action":"cancel"})",
       {"Couldn’t cancel the request. Approval will not resume.", "Retry cancellation"}},
      {"failed cancellation with a message",
       R"({"kind":"failed","action":"cancel","message":"offline"})",
       {"offline", "Retry cancellation"}},
      {"failed",
       R"({"kind":"failed","message":"peer gone"})",
       {"peer gone", "Request a recovery code to continue on another enrolled device.",
        "Request code"}},
      {"failed without a message",
       R"({"kind":"failed"})",
       {"Couldn’t recover private data. Your request is saved.",
        "Request a recovery code to continue on another enrolled device.", "Request code"}},
      {"expired",
       R"({"kind":"expired"})",
       {"This code expired. Request a new one to continue.", "Request code"}},
      {"canceled",
       R"({"kind":"canceled"})",
       {"This recovery request was canceled.", "Request code"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness fresh;
    fresh.status(status_reply({}, "true"));
    fresh.account_answer(kLocked, AccountOperation::RecoveryStatus);
    fresh.panel();
    // Each row first asks for a code, so its record answers a begin action.
    ASSERT_TRUE(fresh.shell_->click("request-enrolled-device"));
    if (!c.record.empty()) {
      fresh.respond(node::DeviceRecoveryStatus{},
                    R"({"device_recovery":)" + c.record +
                        R"(,"device_action":"begin","inspected_code":null})");
    }
    // Each row's texts follow the Back button and the section title.
    Texts expected{"Back", "Use an enrolled device"};
    expected.insert(expected.end(), c.texts.begin(), c.texts.end());
    EXPECT_EQ(fresh.panel().texts(), expected);
  }
}

TEST_F(RecoveryPanelTest, RequestingACodeCanBeCanceledWhileUnderWay) {
  signed_in(kLocked);
  panel();
  ASSERT_TRUE(shell_->click("request-enrolled-device"));
  // The request carries this device's name from local_device_name().
  EXPECT_EQ(sent(), Texts{node::encode_request(node::BeginDeviceRecovery{local_device_name()})});
  // A canceled record leaves the section offering a new request.
  device_answer(R"({"kind":"canceled"})", "begin");
  panel();
  ASSERT_TRUE(shell_->click("begin-device-recovery"));
  (void)sent();
  RecoveryPanel busy = panel();
  // Cancel stays enabled while the new request is under way.
  EXPECT_FALSE(busy.button("cancel-device-recovery")->disabled);
  ASSERT_TRUE(shell_->click("cancel-device-recovery"));
  EXPECT_EQ(sent(), Texts{R"({"op":"cancel-device-recovery"})"});

  // Leaving the section while the request waits does not strand it: the
  // same button shows it again, without a second request.
  ASSERT_TRUE(shell_->click("close-recovery"));
  RecoveryPanel left = panel();
  EXPECT_FALSE(left.button("request-enrolled-device")->disabled);
  ASSERT_TRUE(shell_->click("request-enrolled-device"));
  // Showing the section again sends no second request and returns device_mode to
  // UseEnrolledDevice.
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(shell_->account().device_mode, DeviceMode::UseEnrolledDevice);
  EXPECT_FALSE(panel().button("cancel-device-recovery")->disabled);

  // The saved request's code is copied, and forgotten once canceled.
  device_answer(R"({"kind":"waiting","code":"tnd1-xyz","expires_at":99999999999})", "status");
  (void)host_.take();
  panel();
  ASSERT_TRUE(shell_->click("copy-device-code"));
  // The saved request's code goes to the clipboard through one host call.
  EXPECT_EQ(host_.take(), Texts{"set_clipboard_text tnd1-xyz"});
  device_answer(R"({"kind":"canceled"})", "cancel");
  // The canceled record forgets the saved code.
  EXPECT_EQ(shell_->account().device_code, "");

  // A status carries this device's saved request while the section shows.
  status(status_reply({}, "true", R"(,"device_recovery":{"kind":"recovering"})"));
  // A status carrying device_recovery updates the device line while the section is shown.
  EXPECT_EQ(panel().line(PanelText::DeviceLine)->text, "Approved. Recovering your private data…");
}

TEST_F(RecoveryPanelTest, AReadyDeviceRecordFinishesRecovery) {
  // Runs once in the main panel and once inside an invitation.
  for (const bool invitation : {false, true}) {
    SCOPED_TRACE(invitation ? "inside an invitation" : "alone");
    Harness fresh;
    fresh.status(status_reply({}, "true"));
    if (invitation) fresh.preview(preview_reply(session_id('c'), false));
    fresh.account_answer(kLocked, AccountOperation::RecoveryStatus);
    fresh.panel(invitation ? PanelPlace::Invitation : PanelPlace::Main);
    ASSERT_TRUE(fresh.shell_->click("request-enrolled-device"));
    fresh.respond(
        node::BeginDeviceRecovery{"d"},
        R"({"device_recovery":{"kind":"waiting","code":"tnd1-a"},"device_action":"begin","inspected_code":null})");
    fresh.respond(
        node::DeviceRecoveryStatus{},
        R"({"device_recovery":{"kind":"ready","pending_save":false},"device_action":"status","inspected_code":null})");
    const AccountState& account = fresh.shell_->account();
    // The ready record ends device mode and forgets the code.
    EXPECT_EQ(account.device_mode, DeviceMode::None);
    EXPECT_EQ(account.device_code, "");
    // The recovery panel stays open only outside an invitation, and both places show the Account
    // title.
    EXPECT_EQ(account.recovery_open, !invitation);
    EXPECT_EQ(fresh.panel().line(PanelText::Title)->text, "Account");
  }
}

TEST_F(RecoveryPanelTest, ApprovingAnotherDeviceNeedsTheInspectedCode) {
  signed_in(kReady, R"(,"account_profile":{"display_name":"Ada"})");
  panel();
  ASSERT_TRUE(shell_->click("open-device-approval"));
  RecoveryPanel open = panel();
  EXPECT_EQ(open.texts(), (Texts{"Back", "Approve another device",
                                 "Paste the code shown on your other device. Inspect its name "
                                 "before approving private-data recovery.",
                                 "Inspect device"}));
  EXPECT_NE(open.editor(FormField::DeviceCode), nullptr);
  shell_->set_form_text(FormField::DeviceCode, "   ");
  // A code of only spaces disables inspection.
  EXPECT_TRUE(panel().button("inspect-device-recovery")->disabled);

  shell_->set_form_text(FormField::DeviceCode, " tnd1-abc ");
  panel();
  ASSERT_TRUE(shell_->click("inspect-device-recovery"));
  // The code is trimmed before it is sent.
  EXPECT_EQ(sent(), Texts{R"({"op":"inspect-device-recovery","code":"tnd1-abc"})"});
  RecoveryPanel checking = panel();
  EXPECT_TRUE(checking.button("inspect-device-recovery")->disabled);
  EXPECT_EQ(checking.line(PanelText::DeviceProgress)->text, "Checking device recovery…");

  device_answer(R"({"kind":"waiting","expires_at":99999999999})", "inspect", R"("tnd1-abc")");
  RecoveryPanel asking = panel();
  // An inspected, waiting request asks the user to approve the device.
  EXPECT_EQ(asking.line(PanelText::DeviceState)->text,
            "Allow this device to recover your private data? Only approve a device you "
            "recognize.");
  EXPECT_FALSE(asking.button("approve-device-recovery")->disabled);
  // Approve is enabled only while the typed code matches the inspected one, so a different code
  // disables it.
  shell_->set_form_text(FormField::DeviceCode, " tnd1-abd ");
  EXPECT_TRUE(panel().button("approve-device-recovery")->disabled);
  shell_->set_form_text(FormField::DeviceCode, "tnd1-abc");
  panel();
  ASSERT_TRUE(shell_->click("approve-device-recovery"));
  EXPECT_EQ(sent(), Texts{R"({"op":"approve-device-recovery","code":"tnd1-abc"})"});
  // Approve stays disabled while the approval is under way.
  EXPECT_TRUE(panel().button("approve-device-recovery")->disabled);

  device_answer(R"({"kind":"approved","device_name":"Ada's laptop"})", "approve");
  EXPECT_EQ(panel().line(PanelText::DeviceState)->text,
            "Approved. Your other device can now recover private data.");

  // Back returns to the recovery section, then closes the panel.
  shell_->open_account_panel();
  panel();
  ASSERT_TRUE(shell_->click("open-device-approval"));
  panel();
  ASSERT_TRUE(shell_->click("close-recovery"));
  EXPECT_EQ(shell_->account().device_mode, DeviceMode::None);
  EXPECT_TRUE(shell_->account().recovery_open);
  panel();
  ASSERT_TRUE(shell_->click("close-recovery"));
  EXPECT_FALSE(shell_->account().recovery_open);
}

TEST_F(RecoveryPanelTest, AnExpiredInspectionNamesItsKind) {
  signed_in(kReady, R"(,"account_profile":{"display_name":"Ada"})");
  panel();
  ASSERT_TRUE(shell_->click("open-device-approval"));
  device_answer(R"({"kind":"expired","device_name":"Laptop"})", "inspect", R"("tnd1-a")");
  RecoveryPanel p = panel();
  EXPECT_EQ(p.line(PanelText::DeviceState)->text,
            "This recovery request is expired. Request a new code on the other device.");
  // An expired inspection shows the expired line and offers no approve button.
  EXPECT_EQ(p.button("approve-device-recovery"), nullptr);
}

}  // namespace
}  // namespace tovanel::desktop
