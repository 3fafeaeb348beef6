// What the main window's content shows, decided from the Shell's state
// without any widget: which body wins, the title above it, the texts whose
// wording depends on state (the start-up heading, the invitation's state
// line) and the error banner.
//
// Every function is pure: the window asks again at each render and draws
// what it is told, so nothing here keeps state between renders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace tovanel::desktop {

class Shell;

// The bodies of the main content, in priority order: the first whose
// condition holds is shown.
enum class HomeBody : std::uint8_t {
  // The service has not answered (or failed to start).
  Startup,
  // The account panel or a device section.
  Account,
  // The personal-volume access review.
  VolumeAccess,
  // An app is being fetched and started, or its opening is paused.
  Launch,
  // An invitation preview.
  Invitation,
  // The log and links of the running session.
  Running,
  Welcome,
};

// The Shell's state as far as the choice of body and title needs it.
struct HomeFacts {
  // A status reply has been applied.
  bool status_loaded = false;
  // The error banner holds a text.
  bool error = false;
  // The account panel is open or a device section is shown.
  bool account_open = false;
  // The personal-volume access review is open.
  bool volume_access_open = false;
  // A launch asked for by the user is still under way.
  bool launch_session = false;
  bool preview = false;
  bool presentation = false;

  friend bool operator==(const HomeFacts&, const HomeFacts&) = default;
};

struct HomeChoice {
  HomeBody body = HomeBody::Welcome;
  std::string_view title;

  friend bool operator==(const HomeChoice&, const HomeChoice&) = default;
};

[[nodiscard]] HomeFacts home_facts(const Shell& shell);
[[nodiscard]] HomeChoice choose_home(const HomeFacts& facts);

// The start-up body's heading: "Opening Tovanel…" while waiting, "Tovanel
// couldn’t start" once the start failed (an error is shown).
[[nodiscard]] std::string_view startup_heading(bool error);

// The launch body's second line.
[[nodiscard]] std::string_view launch_line(bool launch_pending);

// What the invitation body shows below its fixed lines, first match wins.
enum class InvitationPart : std::uint8_t {
  // Not enrolled: the sign-in hint and form.
  SignIn,
  // Enrolled, private data not recovered and not deferred: the account
  // panel in place.
  AccountPanel,
  Paused,
  // The state line with its buttons.
  State,
};

struct InvitationFacts {
  // `enrolled` of the status is true.
  bool enrolled = false;
  // The recovery status's kind is "ready".
  bool recovery_ready = false;
  // The user chose to continue without restoring private data.
  bool recovery_deferred = false;
  bool paused = false;
};

[[nodiscard]] InvitationPart invitation_part(const InvitationFacts& facts);

// The state line of a watched invitation, from its state's `kind` (absent
// reads as "checking"), and which buttons go with it.
struct InvitationLine {
  std::string_view text;
  // "Check again" and the state's message are offered.
  bool retry = false;
  // The invitation can be joined now.
  bool joinable = false;

  friend bool operator==(const InvitationLine&, const InvitationLine&) = default;
};

[[nodiscard]] InvitationLine invitation_line(std::optional<std::string_view> kind,
                                             bool launch_pending);

// The error banner's text, first match wins: the Shell's error, a problem
// the render itself found (a sidebar list over its limit), a failed transfer's
// message (or "Transfer failed"). Empty hides the banner.
[[nodiscard]] std::string_view banner_text(std::string_view shell_error,
                                           std::string_view render_problem,
                                           const json::Value& transfer);

// The one built-in example of the welcome page.
struct BuiltInExample {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  // A session link: the public web host, path /s, fragment the session code.
  std::string_view link;
  // A web page showing the example's source.
  std::string_view source;
};

inline constexpr BuiltInExample kSharedTodo{
    "shared-todo",
    "Shared TODO",
    "Try adding and completing a task. You and other beta testers share this list; everyone "
    "can see and edit its tasks. Keep personal information out of it.",
    "https://tovanel.app/s#Kq7wTzB3mXv9Hn2cRf8dPs",
    "https://github.com/tovanel/examples/tree/main/shared-todo",
};

}  // namespace tovanel::desktop
