// The desktop's user-visible state and the decisions made on it: the last
// status of the local service, the invitation shown, the error banner, the
// running transfer and launch, which sessions have windows or are opening,
// the account and personal-access state, and the shell's own buttons.
//
// Input arrives one item at a time: worker responses, admission refusals
// and session-link entries, each taken from its channel by the UI loop
// (take_one) or handed in directly (on_response, on_rejection, on_link).
// Each handler changes the state, sends requests through the RequestSender
// and reports whether the views must be drawn again; the effects on
// windows go through the ShellHost.
//
// Ownership: the Shell owns its state, the UI ends of the three channels
// and its RequestSender; it borrows the ShellHost, which must outlive it.
// Threads: the UI thread only. Nothing here blocks: requests are admitted
// or refused at once, and channels are only read with try_recv.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/account_state.h"
#include "desktop/shell/host_button.h"
#include "desktop/shell/host_callback.h"
#include "desktop/shell/recovery_panel.h"
#include "desktop/shell/personal_review.h"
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

// At most this many sessions are opening or running through the open
// operation.
inline constexpr std::size_t kMaxOpenApps = 4;
inline constexpr std::string_view kFourAppsText =
    "Four apps are already opening or running. Close an app before opening another.";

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
  // Refused by admission; the refusal reaches the banner through the
  // rejection channel.
  Refused,
};

enum class OpenOutcome : std::uint8_t { Queued, AlreadyOpening, Limit, Refused };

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
  // and ends a launch that this presentation completes.
  void present(const node::Presentation& presentation, const PresentOptions& options,
               const std::string& session);
  // Records the launch of a retained session and returns its start-run
  // request, which the caller queues (and reports with launch_refused when
  // admission refuses it).
  [[nodiscard]] node::Request open_retained(const std::string& session);
  // Undoes open_retained's record after its start-run was refused.
  void launch_refused(const std::string& session);
  // The open operation of the sessions list (at most four apps).
  OpenOutcome open_session(const std::string& session);
  // The validating send of the shell's own buttons (a user action).
  ActionOutcome send_action(node::Request request);
  // The sidebar's "join": closes the account panel and the volume-access
  // review and drops the presentation and the invitation, so that the main
  // content returns to the home view.
  void show_home();
  // The sidebar's "account": opens the account panel and asks for a fresh
  // status, so that it shows current account data (a refusal reaches the
  // banner through the rejection channel).
  void open_account_panel();
  // A session row of the sidebar: closes the panel and the review, records
  // the launch and drops any invitation; then brings the session's window
  // forward, or opens the session (the open operation's limit applies;
  // over it, the launch stays shown as paused).
  void select_session(const std::string& session);
  // The session's window went away without the Shell closing it.
  void window_gone(const std::string& session);

  // A form editor's text changed / was submitted.
  void set_form_text(FormField field, std::string text);
  void submit_form(FormField field, std::string text);

  // --- Control builders -------------------------------------------------

  // Starts a render: forgets the buttons built by the previous one.
  void begin_render();
  // Each builder records its button under its identifier for this render
  // and returns it; the reference stays valid until the next begin_render.
  const HostButton& host_button(std::string_view id, std::string_view label, bool disabled,
                                HostClick click);
  // A button that sends a copy of `request`; disabled while it is an
  // account operation and one is pending.
  const HostButton& action(std::string_view id, std::string_view label, node::Request request);
  // A button whose request is built from a form editor's text when it is
  // clicked; shows the progress text while its own operation is pending.
  const HostButton& input_action(std::string_view id, std::string_view label,
                                 InputRequest input);
  // A device-recovery button; disabled while a device request is under
  // way, except the cancel button.
  const HostButton& device_action(std::string_view id, std::string_view label,
                                  node::Request request);
  // A button of the host-callback table.
  const HostButton& host_callback(HostCallback callback);
  // Runs the click of the button built under `id` in this render. Returns
  // false when there is no such button or it is disabled.
  bool click(std::string_view id);

  // The account panel for this render, built with the builders above: the
  // sign-in form until the status reports an enrolled device, else the
  // device section chosen by the device mode, else the recovery section;
  // in the main content it starts with "Back". Call after begin_render.
  // Opens the display-name editor when the account has no name yet.
  [[nodiscard]] RecoveryPanel recovery_panel(PanelPlace place);

  // --- Personal volume access review ------------------------------------

  // "Save access" (`save-volume-access`) and "Cancel"
  // (`cancel-volume-access`); both disabled while a save is under way.
  const HostButton& save_access_button();
  const HostButton& cancel_access_button();
  // A click on a check box of the open review.
  void toggle_personal(const store::Id& volume, Permission permission);
  // Sends the review's choice; a refusal becomes the banner.
  void save_personal();
  // Closes the review, unless a save is under way.
  void cancel_personal();

  // --- State, for the views ---------------------------------------------

  // Null until the first status reply.
  [[nodiscard]] const json::Value& status() const;
  [[nodiscard]] bool first_status_applied() const { return first_status_applied_; }
  [[nodiscard]] const std::optional<node::Presentation>& presentation() const {
    return presentation_;
  }
  [[nodiscard]] const std::optional<store::InvitationPreview>& preview() const {
    return preview_;
  }
  [[nodiscard]] const json::Value& invitation_state() const;
  [[nodiscard]] bool invitation_paused() const { return invitation_paused_; }
  [[nodiscard]] const json::Value& transfer() const;
  [[nodiscard]] const std::optional<std::string>& launch_session() const {
    return launch_session_;
  }
  [[nodiscard]] const std::optional<std::string>& consent_build() const {
    return consent_build_;
  }
  [[nodiscard]] bool launch_pending() const { return launch_pending_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  // Sessions with a window, in the order their windows opened.
  [[nodiscard]] const std::vector<std::string>& windows() const { return windows_; }
  // Sessions asked to start whose first view has not arrived, in order.
  [[nodiscard]] const std::vector<std::string>& opening() const { return opening_; }
  [[nodiscard]] bool acted() const { return acted_; }
  [[nodiscard]] const std::vector<std::string>& built_controls() const {
    return built_controls_;
  }
  [[nodiscard]] const AccountState& account() const { return account_; }
  [[nodiscard]] const PersonalReview& personal() const { return personal_; }
  [[nodiscard]] const std::string& form_text(FormField field) const {
    return form_texts_[static_cast<std::size_t>(field)];
  }

 private:
  // Response steps.
  bool apply_selected_version(const WorkerResponse& response);
  bool apply_sign_in_availability(const WorkerResponse& response);
  bool apply_error(const WorkerResponse& response, const std::string& text);
  bool apply_reply(const WorkerResponse& response, const json::Document& reply);
  bool apply_view(const WorkerResponse& response, const json::Document& reply);
  bool apply_transfer(const json::Value& transfer);
  bool apply_grants(const json::Document& reply);
  bool apply_status(const json::Document& reply);
  bool apply_received(const json::Document& reply);
  bool apply_invitation_status(const json::Value& status);
  bool apply_account_answer(const json::Document& reply);
  bool apply_device_state(const json::Value& record);
  bool recovery_follow_up();

  // Queues start-run for a retained session after recording its launch;
  // a refusal becomes the banner.
  void start_retained(const std::string& session);
  // Queues watch-invitation for the shown preview.
  void watch_preview();
  // The validating send without marking a user action (automatic sends).
  ActionOutcome send_checked(node::Request request);
  // personal-volumes for `build`, for `session` when given.
  void request_personal(const std::string& build, std::optional<std::string> session);
  // After access was saved: resumes the launch it was saved for, or lets
  // the session's pending update proceed.
  void continue_after_save(const PersonalSave& save);
  void run_callback(HostCallback callback);
  void run_input(InputRequest input);
  void run_device(const node::Request& request);
  void run_account_control(AccountControl control);

  // Parts of the account panel.
  void sign_in_form(RecoveryPanel& panel, PanelPlace place);
  void recovery_section(RecoveryPanel& panel);
  void account_profile(RecoveryPanel& panel);
  void use_enrolled_device_section(RecoveryPanel& panel);
  void approve_device_section(RecoveryPanel& panel);
  // Opens the display-name editor holding the current name (empty when
  // none is known).
  void edit_display_name();
  // Marks a user action and empties the banner.
  void user_acted();
  // Closes the account panel and the volume-access review.
  void close_side_views();

  [[nodiscard]] bool has_window(std::string_view session) const;
  [[nodiscard]] bool is_opening(std::string_view session) const;
  void add_opening(const std::string& session);
  void remove_opening(std::string_view session);
  [[nodiscard]] bool session_retained(std::string_view session) const;

  worker_queue::RequestSender requests_;
  ShellChannels channels_;
  ShellHost& host_;

  std::optional<json::Document> status_;
  bool first_status_applied_ = false;
  std::optional<node::Presentation> presentation_;
  std::optional<store::InvitationPreview> preview_;
  std::optional<json::Document> invitation_state_;
  bool invitation_paused_ = false;
  std::optional<json::Document> transfer_;
  std::optional<std::string> launch_session_;
  std::optional<std::string> consent_build_;
  bool launch_pending_ = false;
  std::string error_;
  std::vector<std::string> windows_;
  std::vector<std::string> opening_;
  bool acted_ = false;

  std::map<std::string, HostButton, std::less<>> buttons_;
  std::vector<std::string> built_controls_ = [] {
    std::vector<std::string> ids;
    ids.reserve(64);
    return ids;
  }();
  std::array<std::string, kFormFieldCount> form_texts_{};

  AccountState account_;
  PersonalReview personal_;
};

}  // namespace tovanel::desktop
