// The icons of the saved sessions' apps, for the sidebar's rows: read from
// each app's bundle in the profile's `builds` directory and decoded at the
// rows' icon size on a background pool, never on the UI thread. The cache
// (build identifier -> icon, absence of one, or the failure text) is
// touched only on the UI thread, where finished loads are applied, and
// shrinks at every refresh to the builds currently listed.
//
// A load that fails writes "App icon <build>: <failure>" to standard error
// once and is kept as a failure, so the sidebar can say that artwork is
// unavailable; it is not retried while the build stays listed.
//
// Ownership: owns its pool; destroying the cache waits for the loads
// under way (each reads at most one bundle's header and a 64 KiB icon).
// UI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace tovanel::desktop {

inline constexpr std::string_view kInvalidAppIdentityText = "invalid app identity";

// What loading one build's icon gave.
struct SessionIcon {
  // The decoded icon (kRowIconSize square, RGBA); null when there is none.
  QImage image;
  // Why loading failed; empty when it did not. An app whose bundle names no
  // icon has neither an image nor a failure.
  std::string failure;
};

class SessionIcons : public QObject {
  Q_OBJECT

 public:
  explicit SessionIcons(std::filesystem::path builds_directory, QObject* parent = nullptr);
  ~SessionIcons() override;
  SessionIcons(const SessionIcons&) = delete;
  SessionIcons& operator=(const SessionIcons&) = delete;

  // Called on the UI thread after a load was applied (to re-render).
  void set_on_changed(std::function<void()> on_changed) { on_changed_ = std::move(on_changed); }

  // Takes the builds of the sessions the status record lists (none when it
  // lists more than the sidebar shows), forgets the others and starts
  // loading those not yet loaded or loading.
  void refresh(const json::Value& status);
  // The same with the build identifiers themselves.
  void refresh(const std::vector<std::string>& build_ids);

  // The loaded entry of a build, or null while it is not loaded.
  [[nodiscard]] const SessionIcon* icon(std::string_view build_id) const;
  // How many listed builds failed to load.
  [[nodiscard]] std::size_t failures() const;
  // The sidebar's line about them ("" when none failed).
  [[nodiscard]] std::string artwork_line() const;
  // Loads started and not yet applied.
  [[nodiscard]] std::size_t loading() const { return loading_.size(); }

 private:
  void apply(const std::string& build_id, SessionIcon icon);

  std::filesystem::path builds_;
  QThreadPool pool_;
  std::map<std::string, SessionIcon, std::less<>> cache_;
  std::set<std::string, std::less<>> listed_;
  std::set<std::string, std::less<>> loading_;
  std::function<void()> on_changed_;
};

}  // namespace tovanel::desktop
