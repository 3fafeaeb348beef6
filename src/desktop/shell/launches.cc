#include "desktop/shell/launches.h"

#include <algorithm>
#include <utility>

namespace tovanel::desktop {

LaunchStep Launches::start_launch(const std::string& session, LaunchOrigin origin) {
  session_ = session;
  pending_ = true;
  // A row opens the app as it is; an update that waited for consent is
  // asked about again when it is met again.
  if (origin == LaunchOrigin::SessionRow) consent_build_.reset();
  if (has_window(session)) {
    session_.reset();
    pending_ = false;
    return LaunchStep::Raise;
  }
  // Once its transfer completed, or asked again on purpose, a start goes
  // out again: the one under way was answered with the transfer, or held
  // behind one that paused or waited for consent.
  const bool again = origin == LaunchOrigin::Resume || origin == LaunchOrigin::Consent ||
                     origin == LaunchOrigin::Join;
  if (is_opening(session)) return again ? LaunchStep::Start : LaunchStep::AlreadyOpening;
  if (apps() >= kMaxOpenApps) {
    pending_ = false;
    return LaunchStep::Limit;
  }
  return LaunchStep::Start;
}

void Launches::started(const std::string& session) {
  if (!is_opening(session)) opening_.push_back(session);
}

void Launches::refused(const std::string& session) {
  // Nothing was admitted, so the session holds no place; the launch stays
  // on screen, paused, with "Resume opening".
  remove_opening(session);
  if (session_ == session) pending_ = false;
}

bool Launches::completes_launch(std::string_view session) const {
  return pending_ && (!session_ || *session_ == session);
}

void Launches::transfer_failed(const std::optional<std::string>& session,
                               const std::optional<std::string>& build) {
  pending_ = false;
  if (!build) return;
  if (session) session_ = *session;
  consent_build_ = *build;
}

void Launches::cancel() {
  pending_ = false;
  if (session_ && !has_window(*session_)) remove_opening(*session_);
}

void Launches::clear() {
  session_.reset();
  pending_ = false;
  consent_build_.reset();
}

Launches::Presented Launches::presented(const std::string& session, bool activate,
                                        const std::optional<std::string>& invitation) {
  Presented out;
  if (activate) remove_opening(session);
  if (AppWindow* shown = window(session)) {
    // The app answered: an earlier failure no longer stands, and a later
    // service stop marks the window's drafts again.
    shown->error.clear();
    shown->recovery_prepared = false;
  } else {
    windows_.push_back(AppWindow{session, {}, false});
    out.window_opened = true;
  }
  const bool launching = session_ ? *session_ == session : invitation == session;
  if (launching) {
    clear();
    out.launch_ended = true;
  }
  return out;
}

void Launches::failed(const std::string& session, const std::string& text) {
  remove_opening(session);
  if (AppWindow* shown = window(session)) shown->error = text;
}

bool Launches::window_closed(std::string_view session) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const AppWindow& w) { return w.session == session; });
  if (it == windows_.end()) return false;
  windows_.erase(it);
  return true;
}

bool Launches::has_window(std::string_view session) const {
  return window(session) != nullptr;
}

bool Launches::is_opening(std::string_view session) const {
  return std::find(opening_.begin(), opening_.end(), session) != opening_.end();
}

const AppWindow* Launches::window(std::string_view session) const {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const AppWindow& w) { return w.session == session; });
  return it == windows_.end() ? nullptr : &*it;
}

AppWindow* Launches::window(std::string_view session) {
  return const_cast<AppWindow*>(std::as_const(*this).window(session));
}

std::vector<std::string> Launches::window_sessions() const {
  std::vector<std::string> out;
  out.reserve(windows_.size());
  for (const AppWindow& w : windows_) out.push_back(w.session);
  return out;
}

void Launches::remove_opening(std::string_view session) {
  auto it = std::find(opening_.begin(), opening_.end(), session);
  if (it != opening_.end()) opening_.erase(it);
}

std::size_t Launches::apps() const {
  std::size_t apps = windows_.size();
  for (const std::string& s : opening_) {
    if (!has_window(s)) ++apps;
  }
  return apps;
}

}  // namespace tovanel::desktop
