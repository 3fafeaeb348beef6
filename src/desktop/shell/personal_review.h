// The review of which personal volumes one app build may use: the answer
// of `personal-volumes` checked and held while the review is open, the
// user's ticks (read, or read and write, per volume), the save in flight
// and what its answer means.
//
// Plain data and decisions, no requests: the Shell sends what this class
// asks for (the `select-personal-volumes` request, then `start-run` or
// `check-updates`) and shows the texts it returns in its error banner.
//
// Ownership: held by the Shell; the answer documents it reads are copied,
// nothing is borrowed past a call. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "desktop/workers/worker_response.h"
#include "json/document.h"
#include "node/request.h"
#include "store/id.h"

namespace tovanel::desktop {

// Bounds of one answer: the volumes listed and their names together.
inline constexpr std::size_t kMaxPersonalVolumes = 128;
inline constexpr std::size_t kMaxPersonalNameBytes = 64 * 1024;

inline constexpr std::string_view kAccessNotConfirmedText =
    "Access was not confirmed. Review your choices and retry.";

struct PersonalVolume {
  store::Id id;
  std::string name;

  friend bool operator==(const PersonalVolume&, const PersonalVolume&) = default;
};

// A `personal-volumes` answer that passed every check.
struct VolumeAccess {
  // The build the access is for: 64 hexadecimal characters, as the
  // service wrote them (either case).
  std::string version;
  // In the answer's order, each id once.
  std::vector<PersonalVolume> volumes;
  // The current grants: volume -> write. Every key is one of `volumes`.
  std::map<store::Id, bool> grants;

  friend bool operator==(const VolumeAccess&, const VolumeAccess&) = default;
};

// Checks a `personal-volumes` answer (an object with `version`, `volumes`
// and optional `grants`) and returns it, or the text of the first check
// that failed. Decoding failures of an id or of the grants are worded with
// their line and column in the answer's text.
[[nodiscard]] tl::expected<VolumeAccess, std::string> read_volume_access(
    const json::Document& answer);

// The two check boxes of a volume's row.
enum class Permission : std::uint8_t { Read, Write };

[[nodiscard]] constexpr std::string_view permission_label(Permission permission) {
  return permission == Permission::Read ? "Read" : "Write";
}

// What one check box shows in this render.
struct PersonalCheck {
  std::string_view label;
  bool checked = false;
  bool disabled = false;

  friend bool operator==(const PersonalCheck&, const PersonalCheck&) = default;
};

// The last `personal-volumes` request made for a session.
struct PersonalRequest {
  std::string session;
  std::string build;
};

// A save of the review in flight.
struct PersonalSave {
  std::string build;
  // The launch under way when the user saved, if any.
  std::optional<std::string> launching_session;
  // The session the review was asked for, when it was asked for this build.
  std::optional<std::string> requested_session;
};

class PersonalReview {
 public:
  // --- Asking -------------------------------------------------------------

  // Records a `personal-volumes` request for `build`: made for `session`,
  // or for no session (then any answer for any build is accepted).
  void requested(const std::string& build, std::optional<std::string> session);
  [[nodiscard]] const std::optional<PersonalRequest>& request() const { return request_; }

  // --- The answer ---------------------------------------------------------

  enum class Outcome : std::uint8_t {
    // Not for this review (a save is under way, or another build or
    // session was asked for): nothing changed.
    Ignored,
    // A check failed: `error` is the banner text; the review is as it was.
    Rejected,
    // The review is open on this answer, its ticks are the answer's grants.
    Opened,
  };
  struct Answer {
    Outcome outcome = Outcome::Ignored;
    std::string error;
  };
  // `shown_session` is the session of the presentation the Shell holds.
  [[nodiscard]] Answer on_answer(const json::Document& answer,
                                 const std::optional<std::string>& shown_session);

  // --- The open review ----------------------------------------------------

  [[nodiscard]] bool is_open() const { return access_.has_value(); }
  // The open review's answer; none while closed.
  [[nodiscard]] const std::optional<VolumeAccess>& access() const { return access_; }
  // The ticked volumes with their write permission, in Id order.
  [[nodiscard]] const std::map<store::Id, bool>& selection() const { return selection_; }
  [[nodiscard]] bool saving() const { return pending_save_.has_value(); }
  [[nodiscard]] const std::optional<PersonalSave>& pending_save() const { return pending_save_; }
  // Changes each time a review opens: the check boxes of an earlier review
  // are not reused by a new one.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  // A check box of `volume` (one of the open review's volumes).
  [[nodiscard]] PersonalCheck check(const store::Id& volume, Permission permission) const;
  // A click on a check box: Read adds the volume (read only) or removes it
  // with its write permission; Write flips the write permission of a ticked
  // volume and does nothing for another. Ignored while closed or saving.
  // Returns whether the selection changed.
  bool toggle(const store::Id& volume, Permission permission);

  // --- Saving -------------------------------------------------------------

  // The request that saves the selection (grants in ascending volume Id
  // order); none while closed or saving.
  [[nodiscard]] std::optional<node::SelectPersonalVolumes> save_request() const;
  // The save request was admitted: the review waits for its answer.
  // `launching_session` is the launch under way now, if any.
  void save_sent(std::optional<std::string> launching_session);

  // Closes the review unless a save is under way. Returns whether it closed.
  bool cancel();
  // Closes the review whatever is under way (the user went elsewhere); a
  // save's answer still ends the save but continues nothing.
  void close();

  enum class SaveOutcome : std::uint8_t {
    // No save is waiting, or it is for another build.
    Ignored,
    // The service refused: `error` is the banner text.
    Failed,
    // The service did not confirm: `error` is the banner text.
    NotConfirmed,
    // Confirmed, but the review was closed or moved to another build:
    // nothing more happens.
    Confirmed,
    // Confirmed and the review closed: `save` tells what to continue.
    Closed,
  };
  struct SaveAnswer {
    SaveOutcome outcome = SaveOutcome::Ignored;
    std::string error;
    // The save that was answered (set for every outcome but Ignored).
    std::optional<PersonalSave> save;
  };
  // The answer to the `select-personal-volumes` sent for `version`.
  [[nodiscard]] SaveAnswer on_save_answer(std::string_view version, const ReplyResult& result);

 private:
  std::optional<PersonalRequest> request_;
  std::optional<VolumeAccess> access_;
  std::map<store::Id, bool> selection_;
  std::optional<PersonalSave> pending_save_;
  std::uint64_t generation_ = 0;
};

}  // namespace tovanel::desktop
