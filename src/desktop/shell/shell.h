// The desktop's user-visible state and the decisions made on it. The Shell
// coordinates plain parts that each decide one thing and send nothing:
// Launches (app windows, opening sessions, the launch and the four-app
// limit), AccountPanel (sign-in, recovery and device approval) and
// PersonalReview (personal volume access). The Shell holds what they share:
// the last status of the local service, the invitation shown, the error
// banner, the running transfer, the shell's form texts and its buttons; it
// sends what its parts ask for and carries their decisions out through the
// ShellHost.
//
// Input arrives one item at a time: worker responses, admission refusals
// and session-link entries, each taken from its channel by the UI loop
// (take_one) or handed in directly (on_response, on_rejection, on_link).
// A response is read by the request it answers (WorkerResponse::answers).
// Each handler changes the state and reports whether the views must be
// drawn again.
//
// Ownership: the Shell owns its state, the UI ends of the three channels
// and its RequestSender; it borrows the ShellHost, which must outlive it.
// Threads: the UI thread only. Nothing here blocks: requests are admitted
// or refused at once, and channels are only read with try_recv.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/account_panel.h"
#include "desktop/shell/commands.h"
#include "desktop/shell/host_button.h"
#include "desktop/shell/launches.h"
#include "desktop/shell/personal_review.h"
#include "desktop/shell/recovery_panel.h"
#include "desktop/shell/session_link_entry.h"
#include "desktop/shell/shell_host.h"
#include "desktop/workers/channel.h"
#include "desktop/workers/request_sender.h"
#include "desktop/workers/worker_response.h"
#include "json/document.h"
#include "node/records.h"
#include "node/request.h"
#include "store/local/invitation_preview.h"

namespace tovanel::desktop {

// The UI ends of the channels the Shell listens on.
struct ShellChannels {
  Receiver<WorkerResponse> responses;
  Receiver<std::string_view> rejections;
  Receiver<SessionLinkEntry> links;
};

enum class Inbox : std::uint8_t { Links, Rejections, Responses };

// What take_one found.
enum class Taken : std::uint8_t {
  // Nothing waits now.
  Nothing,
  // The channel is closed and empty: stop watching it.
  Closed,
  // One item was handled and nothing visible changed.
  Unchanged,
  // One item was handled and the views must be drawn again.
  Changed,
};

// What the validating send did with a request.
enum class ActionOutcome : std::uint8_t {
  Sent,
  // Refused by the shell's own checks, silently.
  Dropped,
  // Refused by admission; the refusal is the banner.
  Refused,
};

class Shell {
 public:
  // Queues the first `status` request. `host` must outlive the Shell.
  Shell(worker_queue::RequestSender requests, ShellChannels channels, ShellHost& host);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // --- Listening --------------------------------------------------------

  // The channel's wake descriptor (-1 when it has none).
  [[nodiscard]] int wake_descriptor(Inbox inbox) const;
  // Clears the channel's wake-up; call before draining it.
  void clear_wake(Inbox inbox);
  // Takes at most one item from the channel and handles it.
  Taken take_one(Inbox inbox);

  // A session-link entry: an error entry becomes the banner; a link to a
  // session kept on this device starts it, any other link is previewed.
  // Returns whether the views must be drawn again.
  bool on_link(SessionLinkEntry entry);
  // An admission refusal becomes the banner.
  bool on_rejection(std::string_view text);
  // Applies one worker response.
  bool on_response(WorkerResponse response);

  // --- Operations -------------------------------------------------------

  // Routes a view reply to the session's window, opening or raising it,
  // and ends the launch of this session (or of the invitation joined).
  void present(const node::Presentation& presentation, const PresentOptions& options,
               const std::string& session);
  // Opens `session` the one way every path uses: the launch is recorded
  // and shown, the four-app limit applies, a session with a window is
  // brought forward, and a refused start leaves the launch paused.
  void start_launch(const std::string& session, LaunchOrigin origin);
  // The validating send of the shell's own buttons (a user action).
  ActionOutcome send_action(node::Request request);
  // The sidebar's "join": closes the account panel and the volume-access
  // review and drops the presentation and the invitation, so that the main
  // content returns to the home view.
  void show_home();
  // The sidebar's "account": opens the account panel and asks for a fresh
  // status, so that it shows current account data.
  void open_account_panel();
  // A session row of the sidebar: closes the panel and the review, drops
  // any invitation, and starts the session's launch.
  void select_session(const std::string& session);
  // The session's window went away without the Shell closing it.
  void window_gone(const std::string& session);

  // A form editor's text changed / was submitted.
  void set_form_text(FormField field, std::string text);
  void submit_form(FormField field, std::string text);

  // --- Buttons ----------------------------------------------------------

  // Starts a render: forgets the buttons built by the previous one.
  void begin_render();
  // The button of `command` as it stands now, recorded for this render;
  // the reference stays valid until the next begin_render.
  const HostButton& button(Command command);
  // Runs the click of the button built under `id` in this render. Returns
  // false when there is no such button or it is disabled.
  bool click(std::string_view id);
  // Runs a command as its button would.
  void run(Command command);

  // The account panel for this render; its buttons are recorded like
  // those of button(). Call after begin_render.
  [[nodiscard]] RecoveryPanel recovery_panel(PanelPlace place);

  // A click on a check box of the open personal volume review.
  void toggle_personal(const store::Id& volume, Permission permission);

  // --- State, for the views ---------------------------------------------

  // Null until the first status reply.
  [[nodiscard]] const json::Value& status() const;
  [[nodiscard]] bool first_status_applied() const { return first_status_applied_; }
  // The status says this device is signed in and enrolled.
  [[nodiscard]] bool enrolled() const;
  // The recovery status says private data is available here.
  [[nodiscard]] bool recovery_ready() const;
  // The service did not start: the text stays shown, with "Quit Tovanel",
  // until the person quits.
  [[nodiscard]] const std::optional<std::string>& start_failure() const { return start_failure_; }
  [[nodiscard]] const std::optional<node::Presentation>& presentation() const {
    return presentation_;
  }
  [[nodiscard]] const std::optional<store::InvitationPreview>& preview() const { return preview_; }
  [[nodiscard]] const json::Value& invitation_state() const;
  // The `kind` and `message` of the watched invitation's state.
  [[nodiscard]] std::optional<std::string_view> invitation_kind() const;
  [[nodiscard]] std::optional<std::string_view> invitation_message() const;
  [[nodiscard]] bool invitation_paused() const { return invitation_paused_; }
  [[nodiscard]] const json::Value& transfer() const;
  [[nodiscard]] const Launches& launches() const { return launches_; }
  [[nodiscard]] const std::optional<std::string>& launch_session() const {
    return launches_.session();
  }
  [[nodiscard]] const std::optional<std::string>& consent_build() const {
    return launches_.consent_build();
  }
  [[nodiscard]] bool launch_pending() const { return launches_.pending(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  // Sessions with a window, in the order their windows opened.
  [[nodiscard]] std::vector<std::string> windows() const { return launches_.window_sessions(); }
  // What the session's window shows besides the app's view; null when it
  // has no window.
  [[nodiscard]] const AppWindow* app_window(std::string_view session) const {
    return launches_.window(session);
  }
  // Sessions asked to start whose first view has not arrived, in order.
  [[nodiscard]] const std::vector<std::string>& opening() const { return launches_.opening(); }
  [[nodiscard]] bool acted() const { return acted_; }
  [[nodiscard]] const std::vector<std::string>& built_controls() const { return built_controls_; }
  [[nodiscard]] const AccountState& account() const { return account_.state(); }
  [[nodiscard]] const PersonalReview& personal() const { return personal_; }
  [[nodiscard]] const std::string& form_text(FormField field) const {
    return form_texts_[static_cast<std::size_t>(field)];
  }

 private:
  // Response steps, by what the response answers.
  bool apply_selected_version(const WorkerResponse& response);
  bool apply_failure(const WorkerResponse& response);
  bool apply_reply(const WorkerResponse& response);
  bool apply_presentation(const WorkerResponse& response);
  bool apply_view(const WorkerResponse& response, const json::Document& reply);
  bool apply_transfer(const json::Value& transfer);
  bool apply_grants(const json::Document& reply);
  bool apply_status(const json::Document& reply);
  bool apply_received(const json::Document& reply);
  bool apply_invitation_status(const json::Value& status);
  bool apply_account(const WorkerResponse& response);
  // Carries out what the account panel asked for.
  bool carry_out(AccountStep step, bool user_action);

  // Sends `request`; a refusal becomes the banner. Returns whether it was
  // admitted.
  bool send(node::Request request);
  // The validating send; a user action marks the shell acted on.
  ActionOutcome send_checked(node::Request request);
  // The banner: the one path by which failures and refusals are shown. A
  // start failure is never replaced.
  void report(std::string text);
  void clear_error();
  // Queues watch-invitation for the shown preview.
  void watch_preview();
  // personal-volumes for `build`, for `session` when given.
  void request_personal(const std::string& build, std::optional<std::string> session);
  // After access was saved: resumes the launch it was saved for, or lets
  // the session's pending update proceed.
  void continue_after_save(const PersonalSave& save);
  void save_personal();
  void cancel_personal();
  [[nodiscard]] bool button_disabled(Command command) const;
  const HostButton& record(HostButton button);
  // Marks a user action and empties the banner.
  void user_acted();
  // Closes the account panel and the volume-access review.
  void close_side_views();
  [[nodiscard]] AccountFacts account_facts();
  [[nodiscard]] bool session_retained(std::string_view session) const;

  worker_queue::RequestSender requests_;
  ShellChannels channels_;
  ShellHost& host_;

  std::optional<json::Document> status_;
  bool first_status_applied_ = false;
  std::optional<std::string> start_failure_;
  std::optional<node::Presentation> presentation_;
  std::optional<store::InvitationPreview> preview_;
  std::optional<json::Document> invitation_state_;
  bool invitation_paused_ = false;
  std::optional<json::Document> transfer_;
  std::string error_;
  bool acted_ = false;

  std::map<std::string, HostButton, std::less<>> buttons_;
  std::vector<std::string> built_controls_ = [] {
    std::vector<std::string> ids;
    ids.reserve(64);
    return ids;
  }();
  FormTexts form_texts_{};

  Launches launches_;
  AccountPanel account_;
  PersonalReview personal_;
};

}  // namespace tovanel::desktop
