// Which apps are running or being opened, and the launch the person is
// waiting for: the app windows (one per running session, with the state
// the window shows besides the app's view), the sessions asked to start
// whose first view has not arrived, the launch shown in the main window,
// the update waiting for access consent, and the limit of four apps.
//
// Plain decisions, no requests: start_launch says what to do (send
// `start-run`, bring a window forward, nothing, or refuse over the limit)
// and the Shell sends the request and reports back whether admission took
// it (started / refused). Every way of opening an app goes through
// start_launch, so the limit and the launch record are the same for all.
//
// Ownership: held by the Shell. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovanel::desktop {

// At most this many sessions are opening or running at once.
inline constexpr std::size_t kMaxOpenApps = 4;
inline constexpr std::string_view kFourAppsText =
    "Four apps are already opening or running. Close an app before opening another.";

// Where a launch was asked for.
enum class LaunchOrigin : std::uint8_t {
  // A session link to a session kept on this device, or an invitation
  // preview that says the session is kept here.
  Retained,
  // A session row of the sidebar.
  SessionRow,
  // "Resume opening" of a paused launch.
  Resume,
  // A join whose transfer completed.
  Join,
  // Access was saved for the update the launch waited on.
  Consent,
};

// What start_launch decided.
enum class LaunchStep : std::uint8_t {
  // Send `start-run` for the session, then report started or refused.
  Start,
  // The session has a window: bring it forward; the launch is over.
  Raise,
  // A `start-run` for the session is already under way.
  AlreadyOpening,
  // Four apps are open or opening: the launch is shown paused (with
  // "Resume opening"), and kFourAppsText is the error to show.
  Limit,
};

// One app window, and what it shows besides the app's view.
struct AppWindow {
  std::string session;
  // The banner under the app's view: the failure of the last input, stop or
  // service restart. The next presentation clears it.
  std::string error;
  // The window's unsent field texts were marked to go out again after the
  // service stopped; armed again by the next presentation, so a later stop
  // marks them again.
  bool recovery_prepared = false;

  friend bool operator==(const AppWindow&, const AppWindow&) = default;
};

class Launches {
 public:
  // Records the launch of `session` (shown in the main window as "Opening
  // your app") and decides how it starts. A session row also closes a
  // window's launch at once: it only brings the window forward.
  [[nodiscard]] LaunchStep start_launch(const std::string& session, LaunchOrigin origin);
  // Admission took the `start-run`: the session is opening.
  void started(const std::string& session);
  // Admission refused the `start-run`: the launch stays shown, paused, so
  // that the person can resume it.
  void refused(const std::string& session);

  // A join was sent for the shown invitation: the launch waits for its
  // transfer.
  void join_sent() { pending_ = true; }
  // A transfer that completed, of `session`: whether it is the one a launch
  // waits for (then start_launch(session, Join) follows).
  [[nodiscard]] bool completes_launch(std::string_view session) const;
  // A transfer failed; with a consent update for `session` the launch
  // waits for the person's consent to `build`.
  void transfer_failed(const std::optional<std::string>& session,
                       const std::optional<std::string>& build);
  // A transfer or an invitation paused, or a request failed: the launch no
  // longer waits.
  void pause() { pending_ = false; }
  // "Cancel for now" of a paused launch: its transfer is canceled, and a
  // `start-run` held behind that transfer goes with it unanswered, so the
  // session no longer holds a place.
  void cancel();
  // Forgets the launch (a new invitation was opened).
  void clear();

  // A presentation of `session` arrived; `invitation` is the session of the
  // invitation shown, if any. Opens the session's window when it has none
  // (returns true then). The launch ends only when the presentation is of
  // the launching session, or of the invitation's (a join): an app that is
  // already running keeps presenting without touching another launch.
  // Returns whether the launch (and the shown invitation) ended.
  struct Presented {
    bool window_opened = false;
    bool launch_ended = false;
  };
  Presented presented(const std::string& session, bool activate,
                      const std::optional<std::string>& invitation);
  // A request about `session` failed: it is no longer opening; its window,
  // if any, shows `text`.
  void failed(const std::string& session, const std::string& text);
  // The session's window closed (its app stopped, or the window went).
  // Returns whether it had one.
  bool window_closed(std::string_view session);

  [[nodiscard]] bool has_window(std::string_view session) const;
  [[nodiscard]] bool is_opening(std::string_view session) const;
  // The window of `session`, or null.
  [[nodiscard]] const AppWindow* window(std::string_view session) const;
  [[nodiscard]] AppWindow* window(std::string_view session);
  // In the order the windows opened.
  [[nodiscard]] const std::vector<AppWindow>& windows() const { return windows_; }
  [[nodiscard]] std::vector<AppWindow>& windows() { return windows_; }
  [[nodiscard]] std::vector<std::string> window_sessions() const;
  // Sessions asked to start whose first view has not arrived, in order.
  [[nodiscard]] const std::vector<std::string>& opening() const { return opening_; }
  // The launch shown in the main window.
  [[nodiscard]] const std::optional<std::string>& session() const { return session_; }
  // The launch waits for its transfer or its start.
  [[nodiscard]] bool pending() const { return pending_; }
  // The build of an update that waits for access consent.
  [[nodiscard]] const std::optional<std::string>& consent_build() const { return consent_build_; }

 private:
  void remove_opening(std::string_view session);
  // Apps that hold a place: windows, and opening sessions without one.
  [[nodiscard]] std::size_t apps() const;

  std::vector<AppWindow> windows_;
  std::vector<std::string> opening_;
  std::optional<std::string> session_;
  bool pending_ = false;
  std::optional<std::string> consent_build_;
};

}  // namespace tovanel::desktop
