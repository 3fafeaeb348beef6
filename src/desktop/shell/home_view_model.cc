/*
 * Reduces the Shell's state to a few booleans and turns them, through fixed first-match orders,
 * into the main content's body and title. Plain inputs also decide the invitation section to show,
 * the texts that depend on state and the banner text. Only home_facts reads the Shell; every other
 * function works on the values passed to it.
 */
#include "desktop/shell/home_view_model.h"

#include "desktop/shell/shell.h"

namespace tovanel::desktop {

HomeFacts home_facts(const Shell& shell) {
  const AccountState& account = shell.account();
  return HomeFacts{
      .status_loaded = !shell.status().is_null(),
      .error = !shell.error().empty(),
      .account_open = account.recovery_open || account.device_mode != DeviceMode::None,
      .volume_access_open = shell.personal().is_open(),
      .launch_session = shell.launch_session().has_value(),
      .preview = shell.preview().has_value(),
      .presentation = shell.presentation().has_value(),
  };
}

HomeChoice choose_home(const HomeFacts& facts) {
  // The title follows its own order: a launch started from an invitation
  // is still titled by the invitation.
  std::string_view title = "Open a session";
  // Example: with status loaded and both preview and launch_session set, the body is Launch while
  // the title is "Invitation". Without the preview, the title falls to "Log" if presentation is
  // set, else "Open a session".
  if (!facts.status_loaded) {
    title = "Tovanel";
  } else if (facts.account_open) {
    title = "Account";
  } else if (facts.volume_access_open) {
    title = "Volume access";
  } else if (facts.preview) {
    title = "Invitation";
  } else if (facts.presentation) {
    title = "Log";
  }

  HomeBody body = HomeBody::Welcome;
  // Without a status reply the start-up body wins over every other flag, an open account panel
  // included.
  if (!facts.status_loaded) {
    body = HomeBody::Startup;
  } else if (facts.account_open) {
    body = HomeBody::Account;
  } else if (facts.volume_access_open) {
    body = HomeBody::VolumeAccess;
  } else if (facts.launch_session) {
    body = HomeBody::Launch;
  } else if (facts.preview) {
    body = HomeBody::Invitation;
  } else if (facts.presentation) {
    body = HomeBody::Running;
  }
  return {body, title};
}

std::string_view startup_heading(bool error) {
  return error ? "Tovanel couldn’t start" : "Opening Tovanel…";
}

std::string_view launch_line(bool launch_pending) {
  return launch_pending ? "Downloading the app and restoring shared data…"
                        : "Opening paused. Your app and saved data are retained.";
}

InvitationPart invitation_part(const InvitationFacts& facts) {
  // Sign-in comes before anything else. An enrolled user whose recovery is neither ready nor
  // deferred gets the account panel even when the invitation is paused.
  if (!facts.enrolled) return InvitationPart::SignIn;
  if (!facts.recovery_ready && !facts.recovery_deferred) return InvitationPart::AccountPanel;
  if (facts.paused) return InvitationPart::Paused;
  return InvitationPart::State;
}

InvitationLine invitation_line(std::optional<std::string_view> kind, bool launch_pending) {
  const std::string_view state = kind.value_or("checking");
  InvitationLine line;
  // retry and joinable follow the state even while a launch is pending; in that case only the text
  // is replaced.
  line.retry = state == "failed" || state == "denied";
  line.joinable = state == "ready";
  if (launch_pending) {
    line.text = "Downloading app and synchronizing shared data…";
  } else if (state == "ready") {
    line.text = "Ready to join.";
  } else if (state == "failed") {
    line.text =
        "Couldn’t check this invitation. Your invitation is saved. Try again when connected.";
  } else if (state == "denied") {
    line.text =
        "Access is unavailable. Ask the sender to check the app’s provisioning and your access, "
        "then retry.";
  } else if (state == "waiting_app") {
    line.text =
        "Waiting for the app upload to finish. This invitation will become available "
        "automatically.";
  } else if (state == "waiting_peer") {
    line.text =
        "This data needs an authorized participant online. Try joining when a participant is "
        "available.";
  } else if (state == "waiting_database") {
    line.text = "Waiting for shared data to finish synchronizing.";
  } else if (state == "waiting_registration") {
    line.text =
        "Waiting for the sender to connect and register this session. You can leave and resume "
        "later.";
  } else {
    // Any kind not named above, including an absent one read as "checking", shows the checking
    // text.
    line.text = "Checking invitation availability…";
  }
  return line;
}

std::string_view banner_text(std::string_view shell_error, std::string_view render_problem,
                             const json::Value& transfer) {
  if (!shell_error.empty()) return shell_error;
  if (!render_problem.empty()) return render_problem;
  // A transfer whose kind is not "failed", or that has no kind, adds nothing to the banner.
  if (transfer.string_member("kind") == "failed") {
    // An empty message would hide the failure.
    const auto message = transfer.string_member("message");
    return message && !message->empty() ? *message : "Transfer failed";
  }
  return {};
}

}  // namespace tovanel::desktop
